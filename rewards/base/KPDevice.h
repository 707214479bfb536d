// Identifiers of the device and the installation, hex digests of strings and
// the reading of URL paths and queries. An empty string stands for none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/net/URL.h"

namespace KPDevice {

// "%02X:%02X:%02X:%02X:%02X:%02X".
std::string formatMacAddress(const uint8_t bytes[6]);
// The link-level address of the first network interface ("en0" when there is
// one, else the first that is not the loopback and has a nonzero address).
std::string macAddress();
// The SHA-1 hex of the address followed by the bundle identifier: one per
// application on the device. "" without an address.
std::string uniqueDeviceIdentifier();
// The SHA-1 hex of the address alone: the same for every application.
std::string uniqueGlobalDeviceIdentifier();

// The identifier the rewards client gives its host application.
const std::string& bundleIdentifier();
void setBundleIdentifier(std::string identifier);

// The interface orientation (1 portrait, 2 upside down, 3 landscape right, 4
// landscape left) set for the whole client; 0 while none is set.
int globalOrientation();
void setGlobalOrientation(int orientation);
// The global orientation when set, else 1.
int orientation();

}  // namespace KPDevice

namespace KPApplication {

inline constexpr const char* kInstallationIDKey = "_kp_installationID";
// A new UUID in its standard upper-case form.
std::string generateUUID();
// The id kept in the standard user defaults, made and stored on first use.
std::string installationID();

}  // namespace KPApplication

namespace KPString {

// Lower-case hex digests of the UTF-8 bytes up to the first zero byte; "" for
// an empty string.
std::string stringFromMD5(std::string_view text);
std::string stringFromSHA1(std::string_view text);

}  // namespace KPString

namespace KPURL {

// The path without leading and trailing "/", split at each "/".
std::vector<std::string> pathArray(const pf::URL* url);
// The query's "key=value" pieces; nothing is decoded.
pf::Dictionary* queryDictionary(const pf::URL* url);
// Pieces split at the outer glue that split into exactly two at the inner glue
// become entries (a later key replaces an earlier one); others are skipped.
pf::Dictionary* explodeString(std::string_view text, std::string_view innerGlue, std::string_view outerGlue);

}  // namespace KPURL
