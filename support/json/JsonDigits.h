// Byte-level helpers both JSON readers share.
#pragma once

#include "platform/foundation/Words.h"

namespace json {

inline bool isDigit(char b) { return static_cast<unsigned char>(b - '0') < 10; }

// Past the run of ASCII digits at p; eight bytes a step.
inline const char* skipDigits(const char* p, const char* end) {
    for (; end - p >= 8; p += 8) {
        int k = pf::leadingDigitBytes(pf::load64(p));
        if (k < 8) return p + k;
    }
    while (p != end && isDigit(*p)) ++p;
    return p;
}

inline const unsigned char* skipDigits(const unsigned char* p, const unsigned char* end) {
    auto* q = reinterpret_cast<const char*>(p);
    return p + (skipDigits(q, reinterpret_cast<const char*>(end)) - q);
}

}  // namespace json
