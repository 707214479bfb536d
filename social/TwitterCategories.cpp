/*
 * Converts between bytes and Base64 text, makes UUID strings and tests text for digits, without
 * keeping state between calls. The plain C++ functions do the work, and the pf:: forms wrap their
 * results in objects. A null data or string gives an empty result there.
 */
#include "social/TwitterCategories.h"

#include "platform/crypto/Crypto.h"

std::vector<uint8_t> decodeBase64Forgiving(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint8_t values[4];
    int pending = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            // "TQ==" stops here with 19 and 16 pending: 19 << 2 | 16 >> 4 is 77, the single byte
            // "M".
            if (pending >= 1) out.push_back(uint8_t(values[0] << 2 | (pending >= 2 ? values[1] >> 4 : 0)));
            if (pending == 3) out.push_back(uint8_t(values[1] << 4 | values[2] >> 2));
            return out;
        } else
            continue;
        values[pending++] = uint8_t(v);
        if (pending == 4) {
            // Four 6-bit values make three bytes, and the cast drops the bits above eight: "TWFu"
            // is 19, 22, 5, 46 and gives 77, 97, 110.
            out.push_back(uint8_t(values[0] << 2 | values[1] >> 4));
            out.push_back(uint8_t(values[1] << 4 | values[2] >> 2));
            out.push_back(uint8_t(values[2] << 6 | values[3]));
            pending = 0;
        }
    }
    return out;
}

pf::Data* dataWithBase64EncodedString(const pf::String* string) {
    if (!string) return pf::Data::create();
    auto* data = new pf::Data(decodeBase64Forgiving(string->str()));
    data->autorelease();
    return data;
}

std::string base64EncodingWithLineLength(const void* bytes, size_t length, unsigned lineLength) {
    // Rounds up to whole groups of four, so 70 becomes 72 and 0 stays 0. Widening to size_t first
    // keeps the + 3 from wrapping.
    return pf::crypto::base64Encode(bytes, length, (size_t(lineLength) + 3) / 4 * 4, "\n");
}

pf::String* base64EncodingWithLineLength(const pf::Data* data, unsigned lineLength) {
    return pf::String::create(data ? base64EncodingWithLineLength(data->bytes(), data->length(), lineLength) : "");
}

std::string newUUIDText() { return pf::crypto::uuidString(); }

pf::String* stringWithNewUUID() { return pf::String::create(newUUIDText()); }

bool oauthtwitter_isNumeric(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}
