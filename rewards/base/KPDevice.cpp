/*
 * Derives device and installation identifiers, holds the bundle identifier and orientation that
 * the whole client shares, and takes URL paths and queries apart. The device identifiers run from
 * the interface address through the SHA-1 helper, while the installation id is a UUID kept in the
 * user defaults. Set the bundle identifier before asking for the per-application device
 * identifier, since it is part of the hashed text.
 */
#include "rewards/base/KPDevice.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/UserDefaults.h"

using namespace pf;

namespace {

std::string& identifierSetting() {
    static std::string identifier = "kesklunge";
    return identifier;
}

// Neighbouring glue yields empty pieces: "a&&b" at "&" gives "a", "" and "b". The pieces are views
// into the text, which must outlive them. Empty glue returns the text whole, as searching for it
// would never advance.
std::vector<std::string_view> split(std::string_view text, std::string_view glue) {
    std::vector<std::string_view> pieces;
    if (glue.empty()) return {text};
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(glue, start);
        pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return pieces;
        start = at + glue.size();
    }
}

std::string digestHex(crypto::Algorithm algorithm, std::string_view text) {
    text = text.substr(0, text.find('\0'));
    return text.empty() ? std::string() : crypto::hex(crypto::digest(algorithm, text));
}

}  // namespace

namespace KPDevice {

std::string formatMacAddress(const uint8_t b[6]) {
    // Six pairs of digits and five colons take 17 characters, plus the closing zero.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

std::string macAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string chosen, first;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An entry may have no address at all, so that is tested before the family. Only AF_PACKET
        // entries can be read as sockaddr_ll below.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        if (link->sll_halen != 6) continue;
        if (std::all_of(link->sll_addr, link->sll_addr + 6, [](uint8_t b) { return b == 0; })) continue;
        const std::string text = formatMacAddress(link->sll_addr);
        if (std::strcmp(i->ifa_name, "en0") == 0) chosen = text;
        if (first.empty()) first = text;
    }
    // The addresses were already copied into strings, so the list can be released before choosing
    // between them.
    freeifaddrs(list);
    return chosen.empty() ? first : chosen;
}

std::string uniqueDeviceIdentifier() {
    const std::string mac = macAddress();
    // Without this test an empty address would still hash the bundle identifier, giving every
    // device the same value. The global variant needs no test because the digest of empty text is
    // "".
    return mac.empty() ? std::string() : KPString::stringFromSHA1(mac + bundleIdentifier());
}

std::string uniqueGlobalDeviceIdentifier() { return KPString::stringFromSHA1(macAddress()); }

const std::string& bundleIdentifier() { return identifierSetting(); }

void setBundleIdentifier(std::string identifier) { identifierSetting() = std::move(identifier); }

namespace {
int gGlobalOrientation = 0;
}  // namespace

int globalOrientation() { return gGlobalOrientation; }
void setGlobalOrientation(int orientation) { gGlobalOrientation = orientation; }
int orientation() { return gGlobalOrientation ? gGlobalOrientation : 1; }

}  // namespace KPDevice

namespace KPApplication {

std::string generateUUID() { return crypto::uuidString(); }

std::string installationID() {
    UserDefaults& defaults = UserDefaults::standard();
    // An empty stored value counts as none and is replaced by a new id.
    if (const String* stored = defaults.stringForKey(kInstallationIDKey); stored && !stored->empty())
        return stored->str();
    const std::string id = generateUUID();
    defaults.setObject(String::create(id), kInstallationIDKey);
    defaults.synchronize();
    return id;
}

}  // namespace KPApplication

namespace KPString {

std::string stringFromMD5(std::string_view text) { return digestHex(crypto::Algorithm::MD5, text); }

std::string stringFromSHA1(std::string_view text) { return digestHex(crypto::Algorithm::SHA1, text); }

}  // namespace KPString

namespace KPURL {

std::vector<std::string> pathArray(const URL* url) {
    std::string_view path = url ? std::string_view(url->path()) : std::string_view();
    const size_t first = path.find_first_not_of('/');
    if (first == std::string_view::npos) return {};
    // For "/a/b/" first is 1 and the last other character is at 3, so 3 characters remain: "a/b".
    path = path.substr(first, path.find_last_not_of('/') - first + 1);
    std::vector<std::string> out;
    for (std::string_view piece : split(path, "/")) out.emplace_back(piece);
    return out;
}

Dictionary* queryDictionary(const URL* url) {
    return explodeString(url ? std::string_view(url->query()) : std::string_view(), "=", "&");
}

Dictionary* explodeString(std::string_view text, std::string_view innerGlue, std::string_view outerGlue) {
    Dictionary* out = Dictionary::create();
    if (text.empty()) return out;
    for (std::string_view piece : split(text, outerGlue)) {
        const auto parts = split(piece, innerGlue);
        // In "a=1&b&c=2=3" only a is kept, since b splits into one part and c into three. "k="
        // still counts, with an empty value.
        if (parts.size() == 2) out->setObject(String::create(parts[1]), parts[0]);
    }
    return out;
}

}  // namespace KPURL
