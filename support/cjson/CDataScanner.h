// A cursor over a block of bytes with the small scanning operations the JSON
// scanner is built from. Out values are autoreleased.
#pragma once

#include "platform/foundation/Value.h"

#include <array>
#include <cstdint>
#include <string_view>

class CDataScanner : public pf::Object {
public:
    PF_CLASS(CDataScanner)

    // A set of byte values; each byte is tested as a character code.
    class ByteSet {
    public:
        constexpr ByteSet() : members_() {}
        constexpr explicit ByteSet(std::string_view characters) : members_() {
            for (char c : characters) members_[static_cast<unsigned char>(c)] = true;
        }
        constexpr bool contains(uint8_t b) const { return members_[b]; }

    private:
        std::array<bool, 256> members_;
    };
    // "0123456789eE-+."
    static const ByteSet& numberSet();

    CDataScanner() = default;
    explicit CDataScanner(pf::Data* data);  // initWithData

    pf::Data* data() const { return data_.get(); }
    // Scans a private copy of the bytes; nullptr empties the scanner.
    virtual void setData(pf::Data* data);

    size_t scanLocation() const { return static_cast<size_t>(current_ - start_); }
    // Clamped to the length.
    void setScanLocation(size_t location);
    size_t bytesRemaining() const { return static_cast<size_t>(end_ - current_); }
    bool isAtEnd() const { return scanLocation() >= length_; }

    // The byte at the cursor, 0 at the end.
    uint8_t currentCharacter() const { return current_ < end_ ? *current_ : 0; }
    // That byte, moving past it (0 and no move at the end).
    uint8_t scanCharacter() { return current_ < end_ ? *current_++ : 0; }
    // Moves past the byte only when it is the one at the cursor.
    bool scanCharacter(uint8_t c) {
        if (current_ >= end_ || *current_ != c) return false;
        ++current_;
        return true;
    }

    // Moves past the text when the remaining bytes begin with it.
    bool scanUTF8String(const char* text, pf::String** out);
    bool scanString(pf::String* text, pf::String** out);
    // Moves over the bytes that are (or are not) in the set; false when none.
    bool scanCharactersFromSet(const ByteSet& set, pf::String** out);
    bool scanUpToCharactersFromSet(const ByteSet& set, pf::String** out);
    // Moves up to the next occurrence of the text; false and no move when absent.
    bool scanUpToString(pf::String* text, pf::String** out);

    // After white space, the longest run of number characters, which must be
    // a JSON number: with "." or an exponent a decimal Number, else with "-" a
    // signed 64-bit Number, else an unsigned one. False (no move) when the run
    // is not a number or does not fit.
    bool scanNumber(pf::Number** out);
    // As scanNumber, always a decimal Number.
    bool scanDecimalNumber(pf::Number** out);

    bool scanDataOfLength(size_t length, pf::Data** out);
    // Space, tab, line feed, vertical tab, form feed and carriage return.
    void skipWhitespace() {
        // The common case first: no white space at all.
        while (current_ < end_ && *current_ <= ' ' && isWhitespace(*current_)) ++current_;
    }
    static bool isWhitespace(uint8_t b) { return b == ' ' || (b >= '\t' && b <= '\r'); }
    pf::String* remainingString() const;
    pf::Data* remainingData() const;

    // "/* ... */": the text between the markers. False, with the cursor back
    // where it was, when the comment is nested or not terminated.
    bool scanCStyleComment(pf::String** out);
    // "// ...": the text up to the end of the line; passes the line ends.
    bool scanCPlusPlusStyleComment(pf::String** out);

    // Line-feed and carriage-return bytes before the cursor.
    size_t lineOfScanLocation() const;
    // { "line", "character" (column from 0), "location", "snippet" }.
    pf::Dictionary* userInfoForScanLocation() const;

protected:
    // As scanNumber, but a new Number (retain count 1) or nullptr.
    pf::Number* newNumber();
    // Length of the number run at the cursor if it is a JSON number, else 0;
    // integer tells whether it has neither a point nor an exponent.
    size_t numberRunLength(bool& integer) const;
    // Length of the line end (LF, FF, CR, U+0085, U+2028, U+2029) at p, or 0.
    size_t lineEndLength(const uint8_t* p) const;

    pf::Ref<pf::Data> data_;
    const uint8_t* start_ = nullptr;
    const uint8_t* end_ = nullptr;
    const uint8_t* current_ = nullptr;
    size_t length_ = 0;
};
