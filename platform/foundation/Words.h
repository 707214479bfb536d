// Helpers of the text scans: the C locale's white space, and word-at-a-time
// loads for the scans and hashes that read text eight or four bytes at a time
// (little-endian: the first byte is the lowest).
#pragma once

#include <cstdint>
#include <cstring>

namespace pf {

// Space, tab, line feed, vertical tab, form feed or carriage return.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline uint64_t load64(const void* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Four bytes, zero-extended so that two of them combine into one word.
inline uint64_t load32(const void* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// How many of the eight bytes of w, from the first, are ASCII digits before
// the first other byte (8 when all are).
inline int leadingDigitBytes(uint64_t w) {
    constexpr uint64_t nibbles = 0xF0F0F0F0F0F0F0F0ull, threes = 0x3030303030303030ull;
    // A digit has 3 for its high nibble both before and after adding 6; a
    // carry out of a byte only disturbs the bytes above it.
    uint64_t other = ((w & nibbles) ^ threes) | (((w + 0x0606060606060606ull) & nibbles) ^ threes);
    return other ? __builtin_ctzll(other) >> 3 : 8;
}

}  // namespace pf
