/*
 * Walks a cursor over a block of bytes and matches text, byte sets, JSON numbers, raw data and
 * comments at it. The state is three pointers into the block, and the scans move only current_,
 * keeping it between start_ and end_. A scan that fails leaves the cursor where the call found it,
 * so a caller can try alternatives in turn. Out pointers may be null and are written only on
 * success. Both number scans take their syntax check from numberRunLength and differ in the
 * conversion that follows.
 */
#include "support/cjson/CDataScanner.h"

#include "platform/foundation/Format.h"
#include "support/json/JsonDigits.h"

#include <algorithm>
#include <charconv>
#include <cstring>

using namespace pf;

namespace {

bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }

// Length of the JSON number -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? at
// the start of [p, end), or 0.
size_t jsonNumberLength(const uint8_t* p, const uint8_t* end, bool& integer) {
    const uint8_t* s = p;
    integer = true;
    if (p != end && *p == '-') ++p;
    if (p == end || !isDigit(*p)) return 0;
    // A leading zero is the whole integer part, so "012" gives length 1 here, and numberRunLength
    // then rejects it for the digit that follows.
    if (*p == '0') {
        ++p;
    } else {
        p = json::skipDigits(p, end);
    }
    if (p != end && *p == '.') {
        integer = false;
        ++p;
        // A point with no digit after it fails the whole number: "1." gives 0, not the length of
        // "1".
        if (p == end || !isDigit(*p)) return 0;
        p = json::skipDigits(p, end);
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        integer = false;
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !isDigit(*p)) return 0;
        while (p != end && isDigit(*p)) ++p;
    }
    // For "-12.5e3," this is 7, with integer already cleared by the point.
    return static_cast<size_t>(p - s);
}

String* stringFromBytes(const uint8_t* p, size_t n) {
    // Invalid UTF-8 becomes U+FFFD rather than failing.
    return String::create(std::string_view(reinterpret_cast<const char*>(p), n));
}

}  // namespace

const CDataScanner::ByteSet& CDataScanner::numberSet() {
    static constexpr ByteSet set("0123456789eE-+.");
    return set;
}

// The virtual call resolves to this class's setData during construction, even when a derived
// object is being built.
CDataScanner::CDataScanner(Data* data) { setData(data); }

void CDataScanner::setData(Data* data) {
    if (!data) {
        // With null pointers and a zero length, bytesRemaining gives 0 and isAtEnd gives true, so
        // an emptied scanner needs no special case in the scans.
        data_.reset();
        start_ = end_ = current_ = nullptr;
        length_ = 0;
        return;
    }
    // A copy, so that changes to a caller's mutable data cannot move the bytes under the cursor.
    data_ = Ref<Data>::adopt(static_cast<Data*>(data->copy()));
    start_ = current_ = data_->bytes();
    length_ = data_->length();
    end_ = start_ + length_;
}

// The clamp comes before the addition; a cursor past end_ would make the subtraction in
// bytesRemaining wrap to a huge value.
void CDataScanner::setScanLocation(size_t location) { current_ = start_ + std::min(location, length_); }

bool CDataScanner::scanUTF8String(const char* text, String** out) {
    if (!text) return false;
    size_t n = std::strlen(text);
    // Empty text matches anywhere without moving. The test on n keeps memcmp away from a null
    // cursor in an emptied scanner.
    if (n > bytesRemaining() || (n && std::memcmp(current_, text, n) != 0)) return false;
    current_ += n;
    if (out) *out = String::create(text);
    return true;
}

bool CDataScanner::scanString(String* text, String** out) {
    if (!text) return false;
    const std::string& s = text->str();
    if (s.size() > bytesRemaining() || (!s.empty() && std::memcmp(current_, s.data(), s.size()) != 0)) return false;
    current_ += s.size();
    // Hands back the caller's own object rather than a new string made from the bytes.
    if (out) *out = text;
    return true;
}

bool CDataScanner::scanCharactersFromSet(const ByteSet& set, String** out) {
    const uint8_t* p = current_;
    while (current_ < end_ && set.contains(*current_)) ++current_;
    if (current_ == p) return false;
    if (out) *out = stringFromBytes(p, static_cast<size_t>(current_ - p));
    return true;
}

// Reaching the end without meeting a member still succeeds if at least one byte was passed, unlike
// scanUpToString, which needs a hit.
bool CDataScanner::scanUpToCharactersFromSet(const ByteSet& set, String** out) {
    const uint8_t* p = current_;
    while (current_ < end_ && !set.contains(*current_)) ++current_;
    if (current_ == p) return false;
    if (out) *out = stringFromBytes(p, static_cast<size_t>(current_ - p));
    return true;
}

bool CDataScanner::scanUpToString(String* text, String** out) {
    if (!text || text->empty() || current_ >= end_) return false;
    const std::string& s = text->str();
    // The cast matters where char is signed: a text byte of 0x80 or more would be negative and
    // never equal the unsigned byte. A hit right at the cursor succeeds with an empty out string.
    const uint8_t* hit =
        std::search(current_, end_, s.begin(), s.end(), [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
    if (hit == end_) return false;
    if (out) *out = stringFromBytes(current_, static_cast<size_t>(hit - current_));
    current_ = hit;
    return true;
}

size_t CDataScanner::numberRunLength(bool& integer) const {
    // A JSON number holds only number characters, so the run is one exactly
    // when the number is followed by none.
    size_t run = jsonNumberLength(current_, end_, integer);
    // "12]" gives 2, while "12-4" and "1.2.3" give 0 because the valid part is followed by another
    // number character.
    if (run == 0 || (current_ + run < end_ && numberSet().contains(current_[run]))) return 0;
    return run;
}

Number* CDataScanner::newNumber() {
    // Saved before the white space is skipped, so a failure undoes that move too.
    const uint8_t* save = current_;
    skipWhitespace();
    bool integer = true;
    size_t n = numberRunLength(integer);
    if (n == 0) {
        current_ = save;
        return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(current_);
    Number* number = nullptr;
    if (!integer) {
        number = Number::newDecimalNumber(std::string_view(text, n));
    } else if (text[0] == '-') {
        // Negative integers go down to -9223372036854775808, the others up to
        // 18446744073709551615. Beyond that from_chars reports an error and number stays null. It
        // takes an explicit end, so the bytes need no terminator.
        long long v = 0;
        if (std::from_chars(text, text + n, v).ec == std::errc()) number = new Number(v);
    } else {
        unsigned long long v = 0;
        if (std::from_chars(text, text + n, v).ec == std::errc()) number = new Number(v);
    }
    if (!number) {  // out of range
        current_ = save;
        return nullptr;
    }
    current_ += n;
    return number;
}

bool CDataScanner::scanNumber(Number** out) {
    Number* number = newNumber();
    if (!number) return false;
    // newNumber returns an owned object; passing it to the autorelease pool first means nothing
    // leaks when out is null.
    autoreleaseNew(number);
    if (out) *out = number;
    return true;
}

bool CDataScanner::scanDecimalNumber(Number** out) {
    const uint8_t* save = current_;
    skipWhitespace();
    bool integer = true;
    size_t n = numberRunLength(integer);
    Number* number =
        n ? Number::decimalNumberWithString(std::string_view(reinterpret_cast<const char*>(current_), n)) : nullptr;
    // Covers both a run that is no number and a conversion that returned nothing.
    if (!number) {
        current_ = save;
        return false;
    }
    current_ += n;
    if (out) *out = number;
    return true;
}

bool CDataScanner::scanDataOfLength(size_t length, Data** out) {
    // Compared with what is left rather than added to the cursor, so a huge length cannot overflow
    // the pointer.
    if (length > bytesRemaining()) return false;
    if (out) *out = Data::dataWithBytes(current_, length);
    current_ += length;
    return true;
}

String* CDataScanner::remainingString() const { return stringFromBytes(current_, bytesRemaining()); }

Data* CDataScanner::remainingData() const { return Data::dataWithBytes(current_, bytesRemaining()); }

bool CDataScanner::scanCStyleComment(String** out) {
    if (bytesRemaining() < 2 || current_[0] != '/' || current_[1] != '*') return false;
    const uint8_t* body = current_ + 2;
    // Starting after the opening marker keeps its star from also closing the comment. The bound
    // leaves two readable bytes for each test, and the cursor moves only once the closing marker
    // is found.
    for (const uint8_t* p = body; p + 1 < end_; ++p) {
        if (p[0] == '/' && p[1] == '*') return false;  // nested comments are not supported
        if (p[0] == '*' && p[1] == '/') {
            if (out) *out = stringFromBytes(body, static_cast<size_t>(p - body));
            current_ = p + 2;
            return true;
        }
    }
    return false;  // not terminated
}

size_t CDataScanner::lineEndLength(const uint8_t* p) const {
    size_t left = static_cast<size_t>(end_ - p);
    // Accepts p equal to end_, which stops the skipping loop in scanCPlusPlusStyleComment at the
    // end of the data.
    if (left == 0) return 0;
    if (*p == '\n' || *p == '\f' || *p == '\r') return 1;
    if (left >= 2 && p[0] == 0xC2 && p[1] == 0x85) return 2;                                    // U+0085
    if (left >= 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) return 3;  // U+2028/9
    return 0;
}

bool CDataScanner::scanCPlusPlusStyleComment(String** out) {
    if (bytesRemaining() < 2 || current_[0] != '/' || current_[1] != '/') return false;
    const uint8_t* body = current_ + 2;
    const uint8_t* p = body;
    while (p < end_ && lineEndLength(p) == 0) ++p;
    // The text stops before the line end. The loop after it passes a whole run of line ends, so a
    // CR LF pair and any blank lines that follow directly are consumed too.
    if (out) *out = stringFromBytes(body, static_cast<size_t>(p - body));
    while (size_t n = lineEndLength(p)) p += n;
    current_ = p;
    return true;
}

size_t CDataScanner::lineOfScanLocation() const {
    size_t lines = 0;
    // Only bytes before the cursor count, so the first line is 0.
    for (const uint8_t* p = start_; p < current_; ++p) lines += *p == '\n' || *p == '\r';
    return lines;
}

Dictionary* CDataScanner::userInfoForScanLocation() const {
    size_t location = scanLocation();
    const uint8_t* lineStart = current_;
    while (lineStart > start_ && lineStart[-1] != '\n' && lineStart[-1] != '\r') --lineStart;
    size_t before = std::min<size_t>(location, 20);
    size_t after = std::min<size_t>(bytesRemaining(), 20);
    auto* info = Dictionary::create();
    info->setObject(Number::numberWithUnsignedLongLong(lineOfScanLocation()), "line");
    info->setObject(Number::numberWithUnsignedLongLong(static_cast<size_t>(current_ - lineStart)), "character");
    info->setObject(Number::numberWithUnsignedLongLong(location), "location");
    info->setObject(
        String::create(format("%@!HERE>!%@", static_cast<Object*>(stringFromBytes(current_ - before, before)),
                              static_cast<Object*>(stringFromBytes(current_, after)))),
        "snippet");
    return info;
}
