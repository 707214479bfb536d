/*
 * Turns Base64 text into bytes by gathering 6-bit values in an accumulator and writing three bytes
 * for every four characters of the alphabet. A 256-entry table built at compile time maps each
 * possible input byte to its value or to -1. base64DecodeAlloc sizes a buffer for the worst case
 * and hands it over only when decoding had no errors and gave at least one byte.
 */
#include "engine/core/base/ccBase64.h"

#include <cstdint>
#include <cstdlib>

#include "platform/foundation/Log.h"

namespace {

struct DecodeTable {
    int8_t value[256];
    constexpr DecodeTable() : value() {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    }
};
constexpr DecodeTable kTable;

}  // namespace

int base64Decode(const unsigned char* in, size_t inLength, unsigned char* out, size_t outCapacity, size_t* outLength) {
    size_t written = 0;
    uint32_t bits = 0;
    int pending = 0;
    int errors = 0;
    auto put = [&](unsigned char byte) {
        if (written >= outCapacity) return false;
        out[written++] = byte;
        return true;
    };
    bool fits = true;
    for (size_t i = 0; i < inLength && fits; ++i) {
        unsigned char c = in[i];
        if (c == '=') break;
        int v = kTable.value[c];
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++pending == 4) {
            // "TWFu" has the values 19, 22, 5 and 46, which join to 0x4D616E and come out as 4D,
            // 61, 6E. The first refused byte stops the chain, and bytes already written stay
            // counted.
            fits = put(static_cast<unsigned char>(bits >> 16)) && put(static_cast<unsigned char>(bits >> 8)) &&
                   put(static_cast<unsigned char>(bits));
            bits = 0;
            pending = 0;
        }
    }
    if (fits) {
        switch (pending) {
            case 3:  // 18 bits: two bytes
                // The two lowest bits are padding and are dropped: "TWE" gives 4D 61.
                fits = put(static_cast<unsigned char>(bits >> 10)) && put(static_cast<unsigned char>(bits >> 2));
                break;
            case 2:  // 12 bits: one byte
                fits = put(static_cast<unsigned char>(bits >> 4));
                break;
            case 1:
                pf::logLine("base64Decode: encoding incomplete: at least 2 bits missing");
                ++errors;
                break;
            default: break;
        }
    }
    if (!fits) {
        pf::logLine("base64Decode: output buffer too small");
        ++errors;
    }
    if (outLength) *outLength = written;
    return errors;
}

size_t base64DecodeAlloc(const unsigned char* in, size_t inLength, unsigned char** out) {
    *out = nullptr;
    // inLength * 3 / 4 without overflow.
    size_t capacity = inLength / 4 * 3 + (inLength % 4) * 3 / 4 + 1;
    // For 7 characters the capacity is 3 + 2 + 1 = 6, and at most 5 bytes are written. The extra
    // byte keeps the size above 0 for empty input.
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (!buffer) return 0;
    size_t length = 0;
    if (base64Decode(in, inLength, buffer, capacity, &length) > 0) {
        pf::logLine("Base64Utils: error decoding");
        std::free(buffer);
        return 0;
    }
    if (length == 0) {
        std::free(buffer);
        return 0;
    }
    *out = buffer;
    return length;
}
