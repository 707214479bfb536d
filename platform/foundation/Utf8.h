// UTF-8 encoding and decoding shared by the strings, formatting and the JSON readers.
#pragma once

#include <cstddef>
#include <string>

namespace pf::utf8 {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;
inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i], advancing i; kInvalid (one byte consumed) for
// a malformed, overlong, truncated or surrogate sequence.
char32_t decodeUtf8(const unsigned char* s, size_t n, size_t& i);

// Appends the encoding of cp; surrogates and values past U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace pf::utf8
