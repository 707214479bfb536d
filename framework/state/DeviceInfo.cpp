/*
 * Turns the Ethernet address of a named interface into text and passes on the bundle's version.
 */
#include "framework/state/DeviceInfo.h"

#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/foundation/Bundle.h"
#include "platform/gles/Device.h"

void formatMacAddress(const unsigned char* bytes, int length, char* out) {
    out[0] = '\0';
    // Six bytes give 12 digits, 5 colons and the terminator, which is exactly the 18 bytes callers
    // provide. A length of 0 or less leaves an empty string.
    length = std::clamp(length, 0, 6);
    char* p = out;
    for (int i = 0; i < length; ++i) {
        if (i) *p++ = ':';
        std::snprintf(p, 3, "%02X", bytes[i]);
        p += 2;
    }
    *p = '\0';
}

char* getMacAddress(const char* ifname, char* out) {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return nullptr;
    // The search goes on after a match, so a later matching entry overwrites an earlier one.
    for (struct ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_hatype != ARPHRD_ETHER || std::strcmp(a->ifa_name, ifname) != 0) continue;
        formatMacAddress(ll->sll_addr, ll->sll_halen, out);
    }
    freeifaddrs(list);
    return out;
}

std::string getMacAddressString() {
    // Zero-filled, so that an interface without a match yields "" and not stray bytes.
    char buffer[18] = {};
    const char* mac = getMacAddress(pf::device().networkInterface.c_str(), buffer);
    return mac ? mac : "";
}

std::string getBundleVersion() { return pf::Bundle::main().bundleVersion(); }
