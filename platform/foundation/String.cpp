/*
 * Holds text as UTF-8 bytes but answers lengths, indexes and ranges in UTF-16 units. The
 * constructors here pass their bytes through one check that replaces malformed sequences and
 * stores a packed measure: the unit count and an all-ASCII flag. Index and range methods use that
 * flag to treat a unit index as a byte index, and otherwise decode from the start of the text.
 * Methods that derive text build a new autoreleased string and leave the receiver as it was, so
 * the cached measure and hash stay true. Numeric parsing, comparison and hashing work on the raw
 * bytes.
 */
#include "platform/foundation/Files.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Utf8.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/Words.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>

namespace pf {

namespace {

using utf8::appendUtf8;
using utf8::decodeUtf8;
using utf8::kInvalid;
using utf8::kReplacement;

// Leading white space, an optional sign, then digits; saturates at the limits.
long long parseLeadingInteger(std::string_view s, long long lo, long long hi) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    // Accumulate as a negative number so the minimum fits.
    long long v = 0;
    bool saturated = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int d = s[i] - '0';
        if (saturated) continue;
        // Tests for overflow before v * 10 - d is computed, as signed overflow is undefined.
        // Division truncates toward zero, so the bound is exact: with v at -922337203685477580, a
        // digit 8 gives (LLONG_MIN + 8) / 10 = -922337203685477580 and is accepted as LLONG_MIN
        // itself, while a digit 9 gives a bound of -922337203685477579 and saturates.
        if (v < (LLONG_MIN + d) / 10) {
            saturated = true;
            continue;
        }
        v = v * 10 - d;
    }
    if (saturated) return neg ? lo : hi;
    // A value that fits long long may still lie outside the caller's range: "-3000000000" read
    // with the int limits answers INT_MIN.
    if (neg) return v < lo ? lo : v;
    // Without a minus sign this magnitude is one more than LLONG_MAX, and negating it below would
    // overflow.
    if (v == LLONG_MIN) return hi;
    long long p = -v;
    return p > hi ? hi : p;
}

}  // namespace

// ----- construction ---------------------------------------------------------

String::String(std::string_view utf8) : Object(ValueKind::String), text_(utf8) { checkAndMeasure(); }
// Takes over the caller's buffer instead of copying it; the check then runs on the moved text.
String::String(std::string&& utf8) : Object(ValueKind::String), text_(std::move(utf8)) { checkAndMeasure(); }

namespace {

// True when no byte has its high bit set; eight bytes at a time.
bool allAscii(const std::string& text) {
    const char* p = text.data();
    size_t n = text.size(), i = 0;
    // Collects the bits of all bytes and tests them once at the end. Tail bytes land in the lowest
    // byte, which the mask covers too; empty text counts as ASCII.
    uint64_t high = 0;
    for (; i + 8 <= n; i += 8) high |= load64(p + i);
    for (; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
    return (high & 0x8080808080808080ull) == 0;
}

}  // namespace

// Sets measure_ to the UTF-16 length shifted left by one, with the low bit set for pure ASCII:
// "abc" stores 3 << 1 | 1 = 7, and a lone two-byte character stores 1 << 1 = 2. Anything that
// changes text_ must bring this value up to date.
void String::checkAndMeasure() {
    if (allAscii(text_)) {
        measure_.store(uint64_t{text_.size()} << 1 | 1, std::memory_order_relaxed);
        return;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
    size_t n = text_.size();
    size_t units = 0;
    bool valid = true;
    for (size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            ++i;
            ++units;
            continue;
        }
        char32_t cp = decodeUtf8(s, n, i);
        if (cp == kInvalid) {
            valid = false;
            // A malformed sequence counts as one unit because one kReplacement takes its place
            // below. Both passes must therefore step through the bytes in the same way.
            ++units;
        } else {
            units += cp >= 0x10000 ? 2 : 1;
        }
    }
    if (!valid) {
        // Built apart from text_ because s still points into its buffer; the move may happen only
        // once decoding is over.
        std::string clean;
        clean.reserve(n + 8);
        for (size_t i = 0; i < n;) {
            char32_t cp = decodeUtf8(s, n, i);
            appendUtf8(clean, cp == kInvalid ? kReplacement : cp);
        }
        text_ = std::move(clean);
    }
    measure_.store(uint64_t{units} << 1, std::memory_order_relaxed);
}

// Recounts without decoding, which is correct only because the text is already valid UTF-8.
// Threads that get here together compute and store the same value, so relaxed ordering is enough.
uint64_t String::measureNow() const {
    uint64_t m;
    if (allAscii(text_)) {
        m = uint64_t{text_.size()} << 1 | 1;
    } else {
        // Valid UTF-8: one unit per lead byte, two for four-byte sequences.
        uint64_t units = 0;
        for (char c : text_) {
            auto b = static_cast<unsigned char>(c);
            // Continuation bytes (10xxxxxx) add nothing. For a four-byte sequence starting with
            // F0, the lead byte adds one here and one on the next line, giving the two units of
            // its surrogate pair.
            units += (b & 0xC0) != 0x80;
            units += b >= 0xF0;
        }
        m = units << 1;
    }
    measure_.store(m, std::memory_order_relaxed);
    return m;
}

String* String::create(std::string_view utf8) { return autoreleased<String>(utf8); }

String* String::stringWithFormat(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return autoreleased<String>(std::move(s));
}

String* String::stringWithUTF16(const char16_t* units, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char32_t u = units[i];
        // Joins a high surrogate with the low one after it, checking the count before reading
        // ahead. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its
        // partner becomes kReplacement.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            appendUtf8(out, cp);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return autoreleased<String>(std::move(out));
}

// Refuses malformed input with nullptr, where create() would repair it. A null pointer with length
// zero gives an empty string.
String* String::stringWithUTF8Bytes(const void* bytes, size_t length) {
    if (!bytes && length) return nullptr;
    const auto* s = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length;) {
        if (decodeUtf8(s, length, i) == kInvalid) return nullptr;
    }
    // The loop above has already validated every byte, which is what the CheckedUtf8 tag tells the
    // constructor.
    return autoreleased<String>(std::string_view(static_cast<const char*>(bytes), length), CheckedUtf8{});
}

// ----- UTF-16 view ------------------------------------------------------------

char16_t String::characterAtIndex(size_t index) const {
    // Answers 0 when out of range, which a caller cannot tell from a NUL character in the text.
    // For non-ASCII text each call decodes from the start, so walking a long string by index takes
    // quadratic time; utf16() converts it in one pass.
    if (index >= length()) {
        logf("String: characterAtIndex %zu beyond length %zu", index, length());
        return 0;
    }
    if (ascii()) return static_cast<char16_t>(text_[index]);
    const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
    size_t unit = 0;
    for (size_t i = 0; i < text_.size();) {
        char32_t cp = decodeUtf8(s, text_.size(), i);
        if (cp < 0x10000) {
            if (unit == index) return static_cast<char16_t>(cp);
            ++unit;
        } else {
            // Splits the code point into its pair: 0x1F600 less 0x10000 is 0xF600, whose upper
            // bits give D83D and lower ten bits DE00.
            if (unit == index) return static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            if (unit + 1 == index) return static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            unit += 2;
        }
    }
    return 0;
}

std::u16string String::utf16() const {
    std::u16string out;
    out.reserve(length());
    const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
    for (size_t i = 0; i < text_.size();) {
        char32_t cp = decodeUtf8(s, text_.size(), i);
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

String* String::substringWithRange(size_t location, size_t length) const {
    size_t units = this->length();
    // Written as a subtraction because location + length could wrap around and pass the test.
    if (location > units || length > units - location) {
        logf("String: range {%zu, %zu} beyond length %zu", location, length, units);
        return nullptr;
    }
    if (ascii()) return String::create(std::string_view(text_).substr(location, length));
    size_t end = location + length;
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
    size_t unit = 0;
    for (size_t i = 0; i < text_.size() && unit < end;) {
        size_t start = i;
        char32_t cp = decodeUtf8(s, text_.size(), i);
        size_t width = cp >= 0x10000 ? 2 : 1;
        // The units this character covers, end excluded. Characters that end at or before location
        // are skipped, and those wholly inside the range are copied as their original bytes.
        size_t from = unit, to = unit + width;
        unit = to;
        if (to <= location) continue;
        if (from >= location && to <= end) {
            out.append(text_, start, i - start);
        } else {
            // With units a, high, low, b, the range {2, 2} starts on the low half: the pair covers
            // 1 to 3, so it yields kReplacement, and then b is copied.
            appendUtf8(out, kReplacement);  // a cut surrogate pair
        }
    }
    return String::create(out);
}

String* String::substringFromIndex(size_t from) const {
    // Must come before the subtraction below, which would wrap for a larger index. An index equal
    // to the length gives an empty string.
    if (from > length()) {
        logf("String: substringFromIndex %zu beyond length %zu", from, length());
        return nullptr;
    }
    return substringWithRange(from, length() - from);
}

String* String::substringToIndex(size_t to) const {
    if (to > length()) {
        logf("String: substringToIndex %zu beyond length %zu", to, length());
        return nullptr;
    }
    return substringWithRange(0, to);
}

// The joined text goes through the checking constructor, so malformed bytes in tail are replaced.
// Copying text_ first also lets tail be a view of this same string.
String* String::stringByAppendingString(std::string_view tail) const {
    std::string s = text_;
    s.append(tail);
    return autoreleased<String>(std::move(s));
}

// ----- comparison -------------------------------------------------------------

int String::compare(const String* other) const {
    if (!other) return 1;
    // Bytes compare as unsigned values, which for UTF-8 is code point order. Null sorts before any
    // string.
    int c = text_.compare(other->text_);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int String::caseInsensitiveCompare(const String* other) const {
    if (!other) return 1;
    const std::string& a = text_;
    const std::string& b = other->text_;
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Folds single bytes, so letters encoded in several bytes are not matched across case.
        // When one text is a prefix of the other, the shorter sorts first.
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// An empty prefix answers false, as does an empty suffix in hasSuffix().
bool String::hasPrefix(std::string_view prefix) const {
    return !prefix.empty() && std::string_view(text_).substr(0, prefix.size()) == prefix;
}

bool String::hasSuffix(std::string_view suffix) const {
    // The size test keeps the subtraction below from wrapping when the suffix is longer than the
    // text.
    return !suffix.empty() && text_.size() >= suffix.size() &&
           std::string_view(text_).substr(text_.size() - suffix.size()) == suffix;
}

bool String::isEqual(const Object* other) const {
    auto* s = dynamic_cast<const String*>(other);
    return s && s->text_ == text_;
}

// Word at a time, as keys are short; reads overlap at the end rather than
// copy a tail byte by byte.
size_t hashText(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    // The length is part of the seed because short texts can pack into the same word: "a", "aa"
    // and "aaa" all read as three equal bytes below.
    uint64_t h = 0xC2B2AE3D27D4EB4Full ^ (n * 0x100000001B3ull);
    auto mix = [&h](uint64_t w) {
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    };
    if (n >= 8) {
        // The final word ends at the last byte and may overlap the one before: 12 bytes mix bytes
        // 0 to 7, then 4 to 11. Exactly 8 bytes skip the loop and mix once.
        const char* last = p + n - 8;
        for (; p < last; p += 8) mix(load64(p));
        mix(load64(last));
    } else if (n >= 4) {
        mix(load32(p) | load32(p + n - 4) << 32);
    } else if (n) {
        auto b = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])}; };
        mix(b(0) | b(n / 2) << 8 | b(n - 1) << 16);
    }
    h *= 0xC4CEB9FE1A85EC53ull;
    return static_cast<size_t>(h ^ (h >> 29));
}

size_t String::hash() const {
    // Kept once computed: keys are hashed on every insertion.
    size_t h = hash_.load(std::memory_order_relaxed);
    // Zero stands for "not computed yet"; a text that really hashes to zero is just hashed again
    // on each call.
    if (h == 0) {
        h = hashText(text_);
        hash_.store(h, std::memory_order_relaxed);
    }
    return h;
}

// Hands back this same object with one more reference, which the caller must release.
Object* String::copy() const { return const_cast<String*>(this)->retain(); }

// ----- numeric values ---------------------------------------------------------

int String::intValue() const { return static_cast<int>(parseLeadingInteger(text_, INT_MIN, INT_MAX)); }

long long String::longLongValue() const { return parseLeadingInteger(text_, LLONG_MIN, LLONG_MAX); }

// Finds the extent of the number first and parses only that, so trailing text is ignored ("12abc"
// gives 12) and words such as "inf" or "nan" give 0.
double String::doubleValue() const {
    std::string_view s = text_;
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        // The exponent is taken only if a digit follows: "1.5e" and "1.5e+" both read as 1.5.
        if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            i = j;
        }
    }
    bool neg = s[start] == '-';
    // from_chars accepts no leading plus sign, so either sign is stripped here and a minus is
    // applied to the result.
    if (s[start] == '+' || s[start] == '-') ++start;
    double v = 0;
    auto r = std::from_chars(s.data() + start, s.data() + i, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero, as strtod does.
        bool tiny = false;
        size_t e = std::string_view(s.data() + start, i - start).find_first_of("eE");
        if (e != std::string_view::npos && s[start + e + 1] == '-') tiny = true;
        v = tiny ? 0.0 : HUGE_VAL;
    }
    return neg ? -v : v;
}

float String::floatValue() const { return static_cast<float>(doubleValue()); }

// True for a first letter Y or T in either case, or for an optional sign and zeros followed by a
// digit 1 to 9. "007" is true; "0.5" is false, as the scan stops at the point.
bool String::boolValue() const {
    std::string_view s = text_;
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
    if (c == '+' || c == '-') ++i;
    while (i < s.size() && s[i] == '0') ++i;
    return i < s.size() && s[i] >= '1' && s[i] <= '9';
}

// ----- paths ------------------------------------------------------------------

String* String::lastPathComponent() const { return String::create(path::lastPathComponent(text_)); }
String* String::pathExtension() const { return String::create(path::pathExtension(text_)); }
String* String::stringByDeletingPathExtension() const { return String::create(path::deletingPathExtension(text_)); }
String* String::stringByDeletingLastPathComponent() const {
    return String::create(path::deletingLastPathComponent(text_));
}
// The result passes through create(), so malformed bytes brought in by component are replaced
// there.
String* String::stringByAppendingPathComponent(std::string_view component) const {
    return String::create(path::appendingPathComponent(text_, component));
}
String* String::stringByAppendingPathExtension(std::string_view extension) const {
    return String::create(path::appendingPathExtension(text_, extension));
}
bool String::isAbsolutePath() const { return path::isAbsolute(text_); }

}  // namespace pf
