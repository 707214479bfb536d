/*
 * Parses decimal text into a number and converts, prints, compares and hashes numbers of all
 * kinds. newDecimalNumber trims the text and tries scanShortDecimal, which handles up to 19 digits
 * in one machine word; what that can't settle goes to scanLongDecimal, which works on a digit
 * string and rounds. Both fill a Canonical, whose coefficient and exponent are stored in the
 * Number together with the source text. Integer conversions work from those two, while the nearest
 * double is computed on first use and cached. Comparing and hashing depend on each other: numbers
 * that compare equal as integers must also give the same double.
 */
#include "platform/foundation/Value.h"
#include "platform/foundation/Words.h"

#include <bit>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pf {

namespace {

// Any 38-digit number fits an unsigned 128-bit coefficient, whose largest value is about 3.4 x
// 10^38.
constexpr size_t kMaxDigits = 38;  // significant digits a decimal keeps
constexpr int kMinExponent = -128;
// "1e164" has one digit and exponent 164, which makes 165 and passes; "1e165" is refused.
constexpr int kMaxMagnitude = 165;  // digits + exponent above this overflow

template <class T>
T saturate(double v) {
    // Casting a NaN or an out-of-range double to an integer is undefined, so both are dealt with
    // before the cast.
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (v <= lo) return std::numeric_limits<T>::min();
    // For 64-bit types hi rounds up to 2^63 or 2^64, one past the real maximum. With >= that value
    // is clamped, and what remains below it fits.
    if (v >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// Rounds digits (half up) so that `drop` trailing digits go; adjusts exp.
void dropDigits(std::string& digits, int& exp, size_t drop) {
    if (drop == 0) return;
    // More digits go than there are, so the value is below a tenth of the last kept place and
    // rounds to zero. With drop equal to the size, "7" still rounds up to 1 in the next place.
    if (drop > digits.size()) {
        digits.clear();
        exp = 0;
        return;
    }
    // The first dropped digit decides alone. The sign is kept elsewhere, so halves round away from
    // zero. For "12997" with drop 2, the second 9 decides: "129" carries to "130", and the loop
    // below makes it "13" with exp raised by 3 in all.
    bool up = digits[digits.size() - drop] >= '5';
    digits.resize(digits.size() - drop);
    exp += static_cast<int>(drop);
    if (up) {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        // All kept digits were nines, or none were kept: "99" has become "00" and needs a leading
        // 1.
        if (i == 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[i - 1];
        }
    }
    // A carry or the cut can leave zeros at the end, which the canonical form doesn't allow.
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exp;
    }
    if (digits.empty()) exp = 0;
}

}  // namespace

Number* Number::numberWithBool(bool v) { return autoreleased<Number>(v); }
Number* Number::numberWithInt(int v) { return autoreleased<Number>(v); }
Number* Number::numberWithInteger(long v) { return autoreleased<Number>(v); }
Number* Number::numberWithLongLong(long long v) { return autoreleased<Number>(v); }
Number* Number::numberWithUnsignedLongLong(unsigned long long v) { return autoreleased<Number>(v); }
Number* Number::numberWithFloat(float v) { return autoreleased<Number>(v); }
Number* Number::numberWithDouble(double v) { return autoreleased<Number>(v); }

namespace {

// Powers of ten up to the largest that 64 bits hold, 10^19. An index must be below 20, which
// integerPart checks before it divides.
constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

// Powers of ten that doubles hold exactly.
constexpr double kExactPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

using u128 = unsigned __int128;

std::string digitsOf(u128 v) {
    char buf[40];
    // Zero takes this branch and gives "0"; the loop below would give an empty string for it.
    if (v <= UINT64_MAX) {  // one machine division a digit
        char* e = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(v)).ptr;
        return std::string(buf, static_cast<size_t>(e - buf));
    }
    // Filled from the back, as division yields the last digit first. 128 bits need at most 39
    // digits.
    char* p = buf + sizeof buf;
    while (v) {
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    }
    return std::string(p, static_cast<size_t>(buf + sizeof buf - p));
}

// A canonical decimal: value = coefficient x 10^exp, `digits` significant digits.
struct Canonical {
    // Not divisible by ten unless zero, so exp >= 0 holds exactly for integers, which isIntegral
    // relies on. "1.50" is 15 with exp -1; zero has exp 0, no digits and no sign.
    u128 coefficient = 0;
    int exp = 0;
    size_t digits = 0;
    bool negative = false;
    bool rounded = false;  // digits were dropped to fit
};

// Long is no verdict on the text: the short scan gave up, and scanLongDecimal decides from the
// start whether it is a number.
enum class Scan { Ok, Invalid, Long };

// Characters below '0' wrap round to large unsigned values, so one comparison checks both bounds.
inline bool isDigitChar(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The value of the first k digits (1 to 8) of the word at p, which the
// caller has found to be digits: the word moves up so that the bytes past
// them drop out and zeros lead in their place.
inline uint64_t leadingDigits(uint64_t w, int k) {
    w -= 0x3030303030303030ull;  // borrows only reach the bytes that drop out
    w <<= 8 * (8 - k);           // little-endian: the first digit is the low byte
    w = w * 10 + (w >> 8);       // pairs
    // Joins the pairs by two multiplications whose upper halves add up. For "12345678" the pairs
    // are 12, 34, 56 and 78: the first product gives 12 x 1000000 + 56 x 100, the second 34 x
    // 10000 + 78, together 12345678.
    return ((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
            ((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
           32;
}

// Takes the digits at p into coefficient, leading zeros skipped; false when
// there are more than 19 significant ones. Eight bytes a step; the last few
// bytes of a text of eight or more are read with the word that ends it.
[[gnu::always_inline]] inline bool takeDigits(const char*& p, const char* b, const char* e, uint64_t& coefficient,
                                              int& digits) {
    // Zeros are skipped only while no significant digit has been taken, also after the point: in
    // "0.005" they use no room, yet the caller still counts them as fraction digits by how far p
    // moved.
    if (digits == 0) {
        while (p != e && *p == '0') ++p;
    }
    // 19 nines are below 2^64, so the coefficient can't overflow within this room.
    int room = 19 - digits;
    for (;;) {
        uint64_t w;
        if (e - p >= 8) {
            w = load64(p);
        } else if (e - b >= 8 && p != e) {
            // Reads the last eight bytes of the text, not past its end, and shifts out those
            // before p: with three bytes left the shift is 40 bits. p != e keeps the shift below
            // 64.
            w = load64(e - 8) >> (8 * (8 - (e - p)));  // zero bytes past the end stop the run
        } else {
            break;
        }
        int k = leadingDigitBytes(w);
        // Must stop here: leadingDigits with k of 0 would shift by 64 bits, which is undefined.
        if (k == 0) break;
        // p and coefficient may have moved on already, so after false the caller has to drop them
        // and start over.
        if (k > room) return false;
        room -= k;
        coefficient = coefficient * kPow10[k] + leadingDigits(w, k);
        p += k;
        if (k < 8) break;
    }
    // A text under eight bytes can't be read as a word at all, so its digits are taken one by one.
    if (e - b < 8) {
        for (; p != e && isDigitChar(*p); ++p) {
            if (--room < 0) return false;
            coefficient = coefficient * 10 + static_cast<unsigned>(*p - '0');
        }
    }
    digits = 19 - room;
    return true;
}

// The common case in one pass: at most 19 significant digits (trailing zeros
// counted) and an exponent that needs no rounding. Long when the general path
// must decide. `plain` tells whether the text is already what stringText gives.
Scan scanShortDecimal(std::string_view t, Canonical& out, bool& plain) {
    const char* p = t.data();
    const char* const e = p + t.size();
    bool negative = false, signed_ = false;
    if (p != e && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        signed_ = *p == '+';
        ++p;
    }
    uint64_t coefficient = 0;
    int digits = 0;  // taken since the first nonzero digit
    const char* intStart = p;
    if (!takeDigits(p, t.data(), e, coefficient, digits)) return Scan::Long;
    // Measured by position, so it includes the leading zeros that digits leaves out.
    size_t intDigits = static_cast<size_t>(p - intStart);
    long long fraction = 0;
    bool point = false;
    if (p != e && *p == '.') {
        point = true;
        const char* fractionStart = ++p;
        if (!takeDigits(p, t.data(), e, coefficient, digits)) return Scan::Long;
        fraction = p - fractionStart;
    }
    // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and "-"
    // don't.
    if (intDigits == 0 && fraction == 0) return Scan::Invalid;
    long long exponent = 0;
    bool hasExponent = false;
    if (p != e && (*p == 'e' || *p == 'E')) {
        hasExponent = true;
        ++p;
        bool expNeg = false;
        if (p != e && (*p == '+' || *p == '-')) expNeg = *p++ == '-';
        if (p == e || !isDigitChar(*p)) return Scan::Invalid;
        for (; p != e && isDigitChar(*p); ++p) {
            // Stops growing once it reaches a million, far outside the range, so a long exponent
            // can't overflow; its remaining digits are still consumed.
            if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
        }
        if (expNeg) exponent = -exponent;
    }
    if (p != e) return Scan::Invalid;
    out = Canonical{};
    // "1.50", "007", "+5", ".5" and "-0" are valid but not plain, as stringText prints them as
    // "1.5", "7", "5", "0.5" and "0".
    plain = !signed_ && !hasExponent && intDigits > 0 && !(intDigits > 1 && *intStart == '0') &&
            (!point || (fraction > 0 && e[-1] != '0')) && !(negative && coefficient == 0);
    // Has to come before the loop below, which would not end for zero. It also makes "0e999999" a
    // zero and not an overflow.
    if (coefficient == 0) return Scan::Ok;  // zero, unsigned
    // "12.50e1" arrives as 1250 with two fraction digits and exponent 1, so exp is -1; stripping
    // the zero gives 125 with exp 0.
    long long exp = exponent - fraction;
    while (coefficient % 10 == 0) {
        coefficient /= 10;
        ++exp;
        --digits;
    }
    if (exp + digits > kMaxMagnitude) return Scan::Invalid;
    if (exp < -1000000) return Scan::Invalid;
    // Fits only after rounding, which the general path does.
    if (exp < kMinExponent) return Scan::Long;
    out.coefficient = coefficient;
    out.exp = static_cast<int>(exp);
    out.digits = static_cast<size_t>(digits);
    out.negative = negative;
    return Scan::Ok;
}

// The general path, on a digit string: any length, rounding as the decimal
// type does. False when the text is not a number or is out of range.
bool scanLongDecimal(std::string_view t, Canonical& out) {
    // Reads the text again from its first character and accepts the same forms as the short scan.
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    std::string digits;
    int fraction = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') digits += t[i++];
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            digits += t[i++];
            ++fraction;
        }
    }
    if (digits.empty()) return false;
    long long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool expNeg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) expNeg = t[i++] == '-';
        if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            if (exponent < 1000000) exponent = exponent * 10 + (t[i] - '0');
        }
        if (expNeg) exponent = -exponent;
    }
    if (i != t.size()) return false;

    // Canonical form: no leading or trailing zeros, value = digits x 10^exp.
    size_t lead = digits.find_first_not_of('0');
    digits.erase(0, lead == std::string::npos ? digits.size() : lead);
    long long exp = exponent - fraction;
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exp;
    }
    int exp32 = 0;
    bool rounded = false;
    if (digits.empty()) {
        negative = false;
    } else {
        // The range checks work on the wide exp, before it is narrowed to int.
        if (exp + static_cast<long long>(digits.size()) > kMaxMagnitude) return false;
        if (exp < -1000000) return false;
        exp32 = static_cast<int>(exp);
        // Worked out before the cuts, because dropDigits changes both digits and exp32.
        rounded = digits.size() > kMaxDigits || exp32 < kMinExponent;
        if (digits.size() > kMaxDigits) dropDigits(digits, exp32, digits.size() - kMaxDigits);
        // The first cut has raised exp32, so only what is still below the minimum goes. "5e-129"
        // rounds up to 1e-128, while "4e-129" leaves no digits and becomes zero.
        if (!digits.empty() && exp32 < kMinExponent)
            dropDigits(digits, exp32, static_cast<size_t>(kMinExponent - exp32));
        if (digits.empty()) negative = false;
        // Rounding can carry into a new place: 39 nines with exponent 126 pass the first check at
        // 165, then become 1 with exponent 165 and are out of range.
        if (!digits.empty() && exp32 + static_cast<long long>(digits.size()) > kMaxMagnitude) return false;
    }
    out = Canonical{};
    // At most 38 digits are left here, so this can't overflow.
    for (char c : digits) out.coefficient = out.coefficient * 10 + static_cast<unsigned>(c - '0');
    out.exp = digits.empty() ? 0 : exp32;
    out.digits = digits.size();
    out.negative = negative;
    out.rounded = rounded;
    return true;
}

// True when t is already the plain form stringText gives for c: no sign but
// a minus on a nonzero value, no exponent, no needless zeros.
bool isPlainText(std::string_view t, const Canonical& c) {
    // A rounded value no longer equals its text, so the text can't stand in for it.
    if (c.rounded || t.empty()) return false;
    size_t i = 0;
    if (t[0] == '-') {
        if (c.coefficient == 0) return false;
        i = 1;
    }
    if (i == t.size() || t[i] < '0' || t[i] > '9') return false;
    // "0" and "0.5" pass, "05" doesn't.
    if (t[i] == '0' && i + 1 < t.size() && t[i + 1] != '.') return false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == t.size()) return true;
    // Turns down an exponent, a bare "1." and a fraction ending in zero such as "1.0".
    if (t[i] != '.' || i + 1 == t.size() || t.back() == '0') return false;
    for (++i; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
    }
    return true;
}

// The integer part of a positive canonical value, or false past 64 bits.
bool integerPart(const Canonical& c, uint64_t& mag) {
    // The coefficient is expected to be nonzero; truncated handles zero itself.
    if (c.exp >= 0) {
        if (c.coefficient > UINT64_MAX) return false;
        mag = static_cast<uint64_t>(c.coefficient);
        for (int k = 0; k < c.exp; ++k) {
            // Tested before multiplying, since the product would wrap silently.
            if (mag > UINT64_MAX / 10) return false;
            mag *= 10;
        }
        return true;
    }
    if (c.coefficient <= UINT64_MAX) {
        // A 64-bit coefficient is below 10^20, so shifting it by 20 or more places leaves 0; the
        // test also keeps the table index in bounds.
        mag = -c.exp < 20 ? static_cast<uint64_t>(c.coefficient) / kPow10[-c.exp] : 0;
        return true;
    }
    u128 q = c.coefficient;
    for (int k = 0; k < -c.exp && q; ++k) q /= 10;
    if (q > UINT64_MAX) return false;
    mag = static_cast<uint64_t>(q);
    return true;
}

}  // namespace

Number* Number::decimalNumberWithString(std::string_view text) { return autoreleaseNew(newDecimalNumber(text)); }

Number* Number::newDecimalNumber(std::string_view text) {
    // Spaces around the number are allowed and not kept. The rest must be a number as a whole:
    // "12abc" gives nullptr, as does a value out of range.
    size_t b = 0, e = text.size();
    while (b < e && isSpace(text[b])) ++b;
    while (e > b && isSpace(text[e - 1])) --e;
    std::string_view t = text.substr(b, e - b);

    Canonical c;
    bool plain = false;
    Scan scan = scanShortDecimal(t, c, plain);
    if (scan == Scan::Invalid) return nullptr;
    if (scan == Scan::Long) {
        if (!scanLongDecimal(t, c)) return nullptr;
        // The short scan can return Long before it sets plain, so the answer is worked out again
        // here.
        plain = isPlainText(t, c);
    }

    // textLength_ has 32 bits, and a longer text would be cut short in the cast below.
    if (t.size() > UINT32_MAX) return nullptr;
    // The trimmed text lies directly behind the object, which is why the copy goes to n + 1 and
    // the extra room must be asked for here.
    auto* n = new (TextRoom{t.size()}) Number();
    n->kind_ = Kind::Decimal;
    std::memcpy(reinterpret_cast<char*>(n + 1), t.data(), t.size());
    n->textLength_ = static_cast<uint32_t>(t.size());
    n->coefficientLow_ = static_cast<uint64_t>(c.coefficient);
    n->coefficientHigh_ = static_cast<uint64_t>(c.coefficient >> 64);
    n->exp_ = c.exp;
    n->negative_ = c.negative;
    n->plainText_ = plain;
    // The nearest double is worked out when first asked for: readers make far
    // more numbers than anyone converts.
    n->v_.u = c.coefficient == 0 ? 0 : kDoubleUnknown;
    return n;
}

double Number::decimalDouble() const {
    // The slot holds either the marker or the bits of the finished double. Zero is stored as
    // finished from the start.
    uint64_t bits = __atomic_load_n(&v_.u, __ATOMIC_RELAXED);
    if (bits != kDoubleUnknown) return std::bit_cast<double>(bits);
    // One exact operation when both parts are exact, else the general
    // conversion of the canonical digits (the exact value unless digits were
    // dropped to fit, which the conversion then rounds from).
    double v = 0;
    // Integers below 2^53 and powers of ten up to 10^22 are exact as doubles, so the one rounding
    // of this multiplication or division gives the nearest double: 125 with exp -1 is 125 / 10 =
    // 12.5.
    if (coefficientHigh_ == 0 && coefficientLow_ < (uint64_t{1} << 53) && exp_ >= -22 && exp_ <= 22) {
        double m = static_cast<double>(coefficientLow_);
        v = exp_ >= 0 ? m * kExactPow10[exp_] : m / kExactPow10[-exp_];
    } else {
        // Room for 38 digits, the "e" and an exponent such as "-128". from_chars reads it without
        // regard to the C locale.
        char buf[64];
        std::string digits = digitsOf(coefficient());
        int n = std::snprintf(buf, sizeof buf, "%se%d", digits.c_str(), exp_);
        std::from_chars(buf, buf + n, v);
    }
    if (negative_) v = -v;
    // Threads that race here store the same value.
    __atomic_store_n(&v_.u, std::bit_cast<uint64_t>(v), __ATOMIC_RELAXED);
    return v;
}

int64_t Number::truncated() const {
    Canonical c;
    c.coefficient = coefficient();
    c.exp = exp_;
    uint64_t mag = 0;
    // Fraction digits are cut off, not rounded: "-1.9" is 19 with exp -1, has the magnitude 1 and
    // gives -1. A magnitude past 64 bits is clamped below like one past the signed range.
    bool over = c.coefficient != 0 && !integerPart(c, mag);
    // The negative side reaches one further, to 2^63; negating as unsigned avoids signed overflow
    // for that value.
    if (negative_)
        return over || mag > static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : static_cast<int64_t>(0 - mag);
    return over || mag > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(mag);
}

bool Number::isIntegral() const {
    switch (kind_) {
        case Kind::Bool:
        case Kind::Int:
        case Kind::UInt: return true;
        // Trailing zeros were stripped, so "2.0" is 2 with exp 0 and counts as integral. Float and
        // Double don't, whatever their value.
        case Kind::Decimal: return exp_ >= 0;
        default: return false;
    }
}

bool Number::boolValue() const {
    switch (kind_) {
        case Kind::Bool:
        case Kind::Int: return v_.i != 0;
        case Kind::UInt: return v_.u != 0;
        case Kind::Float: return v_.f != 0;
        case Kind::Double: return v_.d != 0;
        // Looks at the coefficient, not the double, so no conversion is needed.
        case Kind::Decimal: return (coefficientLow_ | coefficientHigh_) != 0;
    }
    return false;
}

long long Number::longLongValue() const {
    switch (kind_) {
        case Kind::Bool:
        case Kind::Int: return v_.i;
        // Wraps rather than clamps: 2^64 - 1 gives -1. Floating and decimal values are clamped
        // instead.
        case Kind::UInt: return static_cast<long long>(v_.u);
        case Kind::Float: return saturate<long long>(v_.f);
        case Kind::Double: return saturate<long long>(v_.d);
        case Kind::Decimal: return truncated();
    }
    return 0;
}

unsigned long long Number::unsignedLongLongValue() const {
    switch (kind_) {
        case Kind::Bool:
        case Kind::Int: return static_cast<unsigned long long>(v_.i);
        case Kind::UInt: return v_.u;
        case Kind::Float: return saturate<unsigned long long>(v_.f);
        case Kind::Double: return saturate<unsigned long long>(v_.d);
        case Kind::Decimal:
            // truncated stops at INT64_MAX, so that result may stand for something larger and the
            // double is used instead, with its 53 bits of precision. Negative values end there
            // too: "-5" is clamped to 0.
            if (int64_t t = truncated(); t >= 0 && t != INT64_MAX) return static_cast<unsigned long long>(t);
            return saturate<unsigned long long>(decimalDouble());
    }
    return 0;
}

int Number::intValue() const {
    switch (kind_) {
        case Kind::Float: return saturate<int>(v_.f);
        case Kind::Double: return saturate<int>(v_.d);
        // Each int is exact as a double, so passing through one only serves the clamp:
        // "3000000000" gives 2147483647.
        case Kind::Decimal: return saturate<int>(static_cast<double>(truncated()));
        // Integer kinds keep their low 32 bits and are not clamped: 4294967296 gives 0.
        default: return static_cast<int>(longLongValue());
    }
}

unsigned Number::unsignedIntValue() const {
    switch (kind_) {
        case Kind::Float: return saturate<unsigned>(v_.f);
        case Kind::Double: return saturate<unsigned>(v_.d);
        // Negative decimals become 0 here, whereas an integer kind wraps: -1 gives 4294967295.
        case Kind::Decimal: return saturate<unsigned>(static_cast<double>(truncated()));
        default: return static_cast<unsigned>(longLongValue());
    }
}

double Number::doubleValue() const {
    switch (kind_) {
        case Kind::Bool:
        case Kind::Int: return static_cast<double>(v_.i);
        case Kind::UInt: return static_cast<double>(v_.u);
        case Kind::Float: return v_.f;
        case Kind::Double: return v_.d;
        case Kind::Decimal: return decimalDouble();
    }
    return 0;
}

float Number::floatValue() const { return kind_ == Kind::Float ? v_.f : static_cast<float>(doubleValue()); }

std::string Number::stringText() const {
    char buf[64];
    switch (kind_) {
        case Kind::Bool: return v_.i ? "1" : "0";
        case Kind::Int: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v_.i)); return buf;
        case Kind::UInt: std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v_.u)); return buf;
        case Kind::Float: std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v_.f)); return buf;
        // 16 digits hide the usual binary noise: 0.1 + 0.2 prints as "0.3". The text therefore
        // doesn't always read back as the same double.
        case Kind::Double: std::snprintf(buf, sizeof buf, "%.16g", v_.d); return buf;
        case Kind::Decimal: break;
    }
    if (plainText_) return std::string(decimalText());
    // Reached by zeros written in another way, such as "0.00" or "-0".
    if ((coefficientLow_ | coefficientHigh_) == 0) return "0";
    std::string digits = digitsOf(coefficient());
    std::string out = negative_ ? "-" : "";
    long long len = static_cast<long long>(digits.size());
    // Integers get their stripped zeros back: 5 with exp 3 is "5000".
    if (exp_ >= 0) {
        out += digits;
        out.append(static_cast<size_t>(exp_), '0');
    } else if (-exp_ < len) {
        // The point falls inside the digits: 1234 with exp -2 is "12.34".
        out.append(digits, 0, static_cast<size_t>(len + exp_));
        out += '.';
        out.append(digits, static_cast<size_t>(len + exp_), std::string::npos);
    } else {
        out += "0.";
        // Zeros fill the places between point and first digit: 5 with exp -3 needs two and gives
        // "0.005".
        out.append(static_cast<size_t>(-exp_ - len), '0');
        out += digits;
    }
    return out;
}

void Number::appendStringText(std::string& out) const {
    // The longest 64-bit value takes 20 characters, and to_chars adds no terminator; the text ends
    // at the returned pointer. Kinds handled here must give the same text as stringText.
    char buf[24];
    switch (kind_) {
        case Kind::Int: out.append(buf, std::to_chars(buf, buf + sizeof buf, v_.i).ptr); return;
        case Kind::UInt: out.append(buf, std::to_chars(buf, buf + sizeof buf, v_.u).ptr); return;
        case Kind::Decimal:
            if (plainText_) {
                out += decimalText();
                return;
            }
            break;
        default: break;
    }
    out += stringText();
}

String* Number::stringValue() const { return String::create(stringText()); }

namespace {
// The exact integer value when there is one that fits 128 bits.
bool exactInteger(const Number* n, __int128& out) {
    switch (n->kind()) {
        case Number::Kind::Bool:
        case Number::Kind::Int: out = n->longLongValue(); return true;
        case Number::Kind::UInt: out = static_cast<__int128>(n->unsignedLongLongValue()); return true;
        case Number::Kind::Float:
        case Number::Kind::Double: {
            double d = n->doubleValue();
            // 10^38 lies below 2^127, so what passes can be cast without overflow. Infinity and
            // NaN are turned away first.
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 1.0e38) return false;
            out = static_cast<__int128>(d);
            return true;
        }
        case Number::Kind::Decimal: break;
    }
    // Only decimals get here. Their integer is rebuilt from the printed digits, which include the
    // zeros that exp stands for.
    if (!n->isIntegral()) return false;
    std::string plain = n->stringText();
    bool neg = !plain.empty() && plain[0] == '-';
    if (plain.size() - (neg ? 1 : 0) > 38) return false;  // 39 digits may overflow 128 bits
    __int128 v = 0;
    for (size_t i = neg ? 1 : 0; i < plain.size(); ++i) v = v * 10 + (plain[i] - '0');
    out = neg ? -v : v;
    return true;
}
}  // namespace

int Number::compare(const Number* other) const {
    // A number sorts after nullptr.
    if (!other) return 1;
    __int128 a, b;
    // Doubles would merge neighbours past 2^53: 9007199254740993 and 9007199254740992 differ only
    // in this exact comparison.
    if (exactInteger(this, a) && exactInteger(other, b)) return a < b ? -1 : (a > b ? 1 : 0);
    // With a fraction or a very large value on either side both go through double, so decimals
    // that differ only beyond its precision compare as equal.
    double x = doubleValue(), y = other->doubleValue();
    bool nx = std::isnan(x), ny = std::isnan(y);
    // NaN equals NaN and sorts before other numbers; a plain < would call it equal to anything.
    if (nx || ny) return nx && ny ? 0 : (nx ? -1 : 1);
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool Number::isEqual(const Object* other) const {
    auto* n = dynamic_cast<const Number*>(other);
    // Kinds don't matter, only values: a Bool true equals an Int 1. Another type or nullptr fails
    // the cast and is unequal.
    return n && compare(n) == 0;
}

size_t Number::hash() const {
    // Equal numbers of different kinds must hash alike, so all go through double. Large integers
    // that differ may share a hash, which costs only a collision.
    double d = doubleValue();
    // NaN has many bit patterns but compares equal to itself here, so they share one hash.
    if (std::isnan(d)) return 0x7ff8;
    if (d == 0) d = 0;  // -0 and 0 hash alike
    return std::hash<double>()(d);
}

// Gives back the same object with one more reference, which the caller has to release as it would
// a real copy.
Object* Number::copy() const { return const_cast<Number*>(this)->retain(); }

}  // namespace pf
