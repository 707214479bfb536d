// The three ways a payload names the device: the device identifier, a digest
// of the hardware address, and an identifier of the client's own kept on the
// general pasteboard with a checksum.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <vector>

#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/crypto/Crypto.h"
#include "platform/gles/Device.h"
#include "platform/ui/Pasteboard.h"
#include "services/analytics/TallySession.h"
#include "services/analytics/TallyUtil.h"

namespace {
// The digest is 20 bytes whatever the length of the text.
pf::Data* sha1Data(std::string_view text) {
    pf::crypto::Bytes digest = pf::crypto::sha1(text);
    return pf::Data::dataWithBytes(digest.data(), digest.size());
}

// This machine's own identifier: 40 lower-case hexadecimal digits that stay
// the same from run to run.
std::string uniqueIdentifier() {
    // The first non-empty first line wins. A missing file leaves seed empty, so the loop goes on
    // to the second path. The host name serves when neither file gives anything, and renaming the
    // host then changes the identifier.
    std::string seed;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        if (std::getline(in, seed) && !seed.empty()) break;
    }
    if (seed.empty()) {
        // One byte less than the buffer is offered to gethostname, since a truncated name may come
        // back without its terminator; the zeroed last byte then ends it.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        seed = host;
    }
    return pf::crypto::hex(pf::crypto::sha1(seed));
}

// NSScanner-style hexadecimal reading: leading white space, an optional 0x,
// then at least one digit.
bool scanHexInt(const std::string& text, uint32_t* out) {
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return false;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) i += 2;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        // Holding the value at one above the 32-bit maximum keeps value * 16 from overflowing on a
        // long run of digits and still marks it as too large: "123456789" ends as FFFFFFFF.
        if (value > UINT32_MAX) value = UINT32_MAX + uint64_t{1};
    }
    if (!digits) return false;
    *out = value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
    return true;
}
}  // namespace

// Looks for the Ethernet entry with this name and writes its bytes as upper-case pairs, 0A then 1B
// giving "0A:1B". An empty string comes back when the list cannot be read or no entry matches, and
// the callers hash that all the same.
std::string macAddressForInterface(const std::string& name) {
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string text;
    for (struct ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface can appear once per address family, and an entry may have no address, so
        // the null test has to come before sa_family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || name != a->ifa_name) continue;
        const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_hatype != ARPHRD_ETHER) continue;
        int n = std::min<int>(ll->sll_halen, 6);
        // Six pairs and five colons take 17 characters, plus the terminator. snprintf ends the
        // text after each pair, and the next colon overwrites that terminator.
        char buffer[18] = {};
        char* p = buffer;
        for (int i = 0; i < n; ++i) {
            if (i) *p++ = ':';
            std::snprintf(p, 3, "%02X", ll->sll_addr[i]);
            p += 2;
        }
        text = buffer;
        break;
    }
    ::freeifaddrs(list);
    return text;
}

std::string TallySession::phoneID() { return "IPHONE" + uniqueIdentifier(); }

pf::Data* TallySession::tallyID() {
    std::string id = phoneID();
    TallyUtil::debugLog("TallyAnalytics: uniqueDeviceID = %s", id.c_str());
    return sha1Data(id);
}

pf::Data* TallySession::hashData(const pf::Data* data) { return data ? sha1Data(data->view()) : sha1Data(""); }

std::string TallySession::hashDataToHexString(const uint8_t* bytes, size_t length) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

pf::Data* TallySession::getMACBasedUID() {
    // The prefix and the machine model still feed the digest when no hardware address is found, so
    // machines of one model without an address share this value.
    return sha1Data("IPHONE" + macAddressForInterface(pf::device().networkInterface) + devicePlatform());
}

pf::Data* TallySession::getMACUID() { return sha1Data(macAddressForInterface(pf::device().networkInterface)); }

std::string TallySession::generateCFUUID() {
    static std::mutex lock;
    static std::random_device device;
    static std::mt19937_64 engine(device());
    uint8_t b[16];
    {
        std::lock_guard<std::mutex> guard(lock);
        for (int i = 0; i < 16; i += 8) {
            uint64_t r = engine();
            std::memcpy(b + i, &r, 8);
        }
    }
    // Version and variant bits of a random (version 4) UUID: a byte 6 of AB becomes 4B, and a byte
    // 8 of FF becomes BF.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string TallySession::generateCFUUIDBasedUID() { return "ID" + generateCFUUID(); }

// Binary long division of the text's bits by K: a 32-bit window moves along one bit at a time, K
// is subtracted where it fits, and the difference goes back into the bits for the next window. The
// result is the low 32 bits of the last difference, even a negative one: "ABCD" has one window,
// 41424344, and gives 8ECF0DAB. Text under four bytes gives 0.
uint32_t TallySession::generateCFUUIDBasedUIDChecksum(const std::string& text) {
    const size_t n = text.size() * 8;
    if (text.size() < 4) return 0;
    std::vector<uint8_t> bits(n);
    for (size_t i = 0; i < n; ++i) bits[i] = (static_cast<uint8_t>(text[i / 8]) >> (7 - i % 8)) & 1;
    const int64_t K = 0xB2733599;
    bool carry = false;
    uint32_t result = 0;
    for (size_t i = 0; i + 31 < n; ++i) {
        uint64_t w = 0;
        for (size_t j = 0; j < 32; ++j) w = (w << 1) | bits[i + j];
        // carry stands for a one bit that has just left the window on the left, worth 2^32 here.
        // That exceeds K, so a set carry leads to the subtracting branch below, where it is
        // cleared.
        if (carry) w += uint64_t{1} << 32;
        int64_t d = static_cast<int64_t>(w) - K;
        result = static_cast<uint32_t>(d);
        if (d < 0) {
            if ((w >> 31) & 1) carry = true;
        } else {
            if (carry) {
                bits[i - 1] = 0;
                carry = false;
            }
            if ((d >> 31) & 1) carry = true;
            for (size_t j = 0; j < 32; ++j) bits[i + j] = (static_cast<uint64_t>(d) >> (31 - j)) & 1;
        }
    }
    return result;
}

std::string TallySession::getCFUUIDBasedUIDWithChecksum(const std::string& identifier) {
    // Eight digits always, so that the stored value has the length it is checked for.
    char check[9];
    std::snprintf(check, sizeof check, "%08X", generateCFUUIDBasedUIDChecksum(identifier));
    return identifier + check;
}

// status is 1 when nothing is stored or there is no pasteboard, 2 for a stored identifier whose
// checksum agrees, 3 when the checksum does not agree, and 4 for a value that is no text or not 46
// long (38 of identifier, 8 of checksum). In cases 1, 3 and 4 a new identifier is made and stored.
std::string TallySession::getCFUUIDBasedUIDAndStatus(int* status) {
    pf::Pasteboard* board = pf::Pasteboard::generalPasteboard();
    pf::Data* value = board ? board->dataForPasteboardType(kPasteboardType) : nullptr;
    int found;
    if (!value) {
        found = 1;
    } else {
        pf::String* stored = pf::String::stringWithUTF8Bytes(value->bytes(), value->length());
        if (!stored || stored->length() != 46) {
            found = 4;
        } else {
            std::string identifier = stored->substringToIndex(38)->str();
            uint32_t check = 0;
            if (scanHexInt(stored->substringFromIndex(38)->str(), &check) &&
                check == generateCFUUIDBasedUIDChecksum(identifier)) {
                if (status) *status = 2;
                return identifier;
            }
            found = 3;
        }
    }
    if (status) *status = found;
    std::string identifier = generateCFUUIDBasedUID();
    std::string text = getCFUUIDBasedUIDWithChecksum(identifier);
    // Without a pasteboard the new identifier is returned but kept nowhere, so the next call makes
    // another.
    if (board) board->setData(pf::Data::dataWithBytes(text.data(), text.size()), kPasteboardType);
    return identifier;
}
