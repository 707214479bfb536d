// The device's link-layer address and the bundle's version, as the game log,
// the offer wall and the prompts send them.
#pragma once

#include <string>

// The link-layer (Ethernet) address of the interface `ifname` written into `out`
// (at least 18 bytes) as "0A:1B:2C:3D:4E:5F". Returns `out`; nullptr when the
// interface list cannot be read. `out` is left as it was when no entry matches.
char* getMacAddress(const char* ifname, char* out);
// Writes `length` address bytes (at most 6) as upper-case hex pairs joined by ":".
void formatMacAddress(const unsigned char* bytes, int length, char* out);
// The address of the configured network interface; "" when the interface list
// cannot be read or the interface has no Ethernet address.
std::string getMacAddressString();
// "CFBundleVersion" of the bundle's "Info.plist"; "" when there is none.
std::string getBundleVersion();
