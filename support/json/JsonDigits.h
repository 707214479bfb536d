// Byte-level helpers both JSON readers share.
#pragma once

#include <cstdint>
#include <cstring>

namespace json {

inline bool isDigit(char b) { return static_cast<unsigned char>(b - '0') < 10; }

// Past the run of ASCII digits at p; eight bytes a step.
inline const char* skipDigits(const char* p, const char* end) {
    constexpr uint64_t nibbles = 0xF0F0F0F0F0F0F0F0ull, threes = 0x3030303030303030ull;
    for (; end - p >= 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        // A digit has 3 for its high nibble both before and after adding 6; a
        // carry out of a byte only disturbs the bytes above it.
        uint64_t other = ((w & nibbles) ^ threes) | (((w + 0x0606060606060606ull) & nibbles) ^ threes);
        if (other) return p + (__builtin_ctzll(other) >> 3);
    }
    while (p != end && isDigit(*p)) ++p;
    return p;
}

inline const unsigned char* skipDigits(const unsigned char* p, const unsigned char* end) {
    auto* q = reinterpret_cast<const char*>(p);
    return p + (skipDigits(q, reinterpret_cast<const char*>(end)) - q);
}

}  // namespace json
