/*
 * Reads JSON text by recursive descent with one cursor, c_, that every scan method moves forward
 * towards end_. parse() sets up the cursor, depth and tree builder, scanValue() picks a method by
 * the first byte, and arrays and objects call back into it for their members. Finished members
 * wait on the builder's stack until their container closes. A scan method that fails returns null
 * or false after adding an error, and its callers may add their own, so the trace runs from the
 * innermost cause outwards.
 */
#include "support/json/TextJsonParser.h"
#include "platform/foundation/Utf8.h"
#include "platform/foundation/Words.h"

#include "platform/foundation/Format.h"
#include "support/json/JsonDigits.h"

#include <algorithm>
#include <cstring>

using namespace pf;

namespace {

// Bytes that end a plain run inside a string: the quote mark, the backslash,
// control bytes and the start of a multi-byte UTF-8 sequence.
struct StopTable {
    // Serves the last bytes of the input, fewer than eight, where findStop() can no longer load a
    // whole word.
    bool stop[256];
    constexpr StopTable() : stop() {
        for (int b = 0; b < 0x20; ++b) stop[b] = true;
        for (int b = 0x80; b < 0x100; ++b) stop[b] = true;
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr StopTable kStop;

// The first byte of [p, end) that ends a plain run, or end; eight bytes a step.
inline const char* findStop(const char* p, const char* end) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    // XOR turns a matching byte into zero, and subtracting one from it then sets its high bit. A
    // borrow can mark a wrong byte only above a true hit, so the lowest mark is the one used; this
    // relies on load64 putting the first byte lowest. With the quote at offset 2 the lowest set
    // bit is 23, and 23 >> 3 gives 2.
    for (; end - p >= 8; p += 8) {
        uint64_t w = pf::load64(p);
        uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
        // Zero bytes of q or b, bytes below 0x20 and bytes from 0x80 up; the
        // lowest marked byte is exact.
        uint64_t hit = (((q - ones) & ~q) | ((b - ones) & ~b) | ((w - ones * 0x20) & ~w) | w) & highs;
        if (hit) return p + (__builtin_ctzll(hit) >> 3);
    }
    while (p != end && !kStop.stop[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0.
size_t utf8SequenceLength(const char* p, const char* end) {
    auto b0 = static_cast<unsigned char>(p[0]);
    size_t need;
    // Bounds for the second byte, narrowed below for some lead bytes: E0 and F0 would otherwise
    // admit overlong forms, and F4 code points past U+10FFFF. C0 and C1 could only start overlong
    // forms, so they are refused as lead bytes.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - p) <= need) return 0;
    auto b1 = static_cast<unsigned char>(p[1]);
    if (b1 < lo || b1 > hi) return 0;
    for (size_t k = 2; k <= need; ++k) {
        auto b = static_cast<unsigned char>(p[k]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return need + 1;
}

// The statics keep their own reference for good; each caller gets one more and must release it or
// hand it on.
Object* sharedBoolean(bool v) {
    // Immutable, so one instance of each serves every parse.
    static Number* const yes = new Number(true);
    static Number* const no = new Number(false);
    return (v ? yes : no)->retain();
}

}  // namespace

// ----- entry points -------------------------------------------------------------

Object* TextJsonParser::objectWithString(const String* text) {
    // parse() is not reached for null text, so the trace of the last call must be cleared here.
    if (!text) {
        clearErrorTrace();
        addErrorWithCode(12, "Input was 'nil'");
        return nullptr;
    }
    return parse(text->str(), true);
}

Object* TextJsonParser::objectWithString(std::string_view utf8) { return parse(utf8, true); }

Object* TextJsonParser::fragmentWithString(const String* text) {
    if (!text) {
        clearErrorTrace();
        addErrorWithCode(12, "Input was 'nil'");
        return nullptr;
    }
    return parse(text->str(), false);
}

Object* TextJsonParser::fragmentWithString(std::string_view utf8) { return parse(utf8, false); }

Object* TextJsonParser::parse(std::string_view utf8, bool objectOnly) {
    clearErrorTrace();
    depth_ = 0;
    c_ = utf8.data();
    end_ = c_ + utf8.size();
    tree_.begin(utf8.size());
    Object* value = scanValue();
    // Must come before the checks below: they may release the value, and the builder's cache holds
    // unowned pointers into that tree.
    tree_.end();
    if (value) {
        skipWhitespace();
        if (c_ != end_) {
            addErrorWithCode(10, "Garbage after JSON");
            value->release();
            value = nullptr;
        } else if (objectOnly && !dynamic_cast<Dictionary*>(value) && !dynamic_cast<Array*>(value)) {
            addErrorWithCode(4, "Valid fragment, but not JSON");
            value->release();
            value = nullptr;
        }
    }
    // The cursor points into the caller's text, which need not outlive this call.
    c_ = end_ = nullptr;
    if (scratch_.capacity() > 65536) std::string().swap(scratch_);
    return autoreleaseNew(value);
}

// ----- values -------------------------------------------------------------------

inline void TextJsonParser::skipWhitespace() {
    while (c_ != end_ && pf::isSpace(*c_)) ++c_;
}

// Returns an owned value (+1), or null with at least one error added. The opening byte of strings,
// containers and literals is consumed here, so their methods start just after it.
Object* TextJsonParser::scanValue() {
    skipWhitespace();
    if (c_ == end_) {
        addErrorWithCode(11, "Unexpected end of string");
        return nullptr;
    }
    switch (*c_) {
        case '"': ++c_; return scanString();
        case '+': addErrorWithCode(2, "Leading + disallowed in number"); return nullptr;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': return scanNumber();
        case '[': ++c_; return scanArray();
        case '{': ++c_; return scanDictionary();
        // The value is retained before the rest of the word is checked, so scanLiteral() has to
        // release it on a mismatch.
        case 't': ++c_; return scanLiteral("rue", sharedBoolean(true), "Expected 'true'");
        case 'f': ++c_; return scanLiteral("alse", sharedBoolean(false), "Expected 'false'");
        case 'n': ++c_; return scanLiteral("ull", Null::null()->retain(), "Expected 'null'");
        default: addErrorWithCode(3, "Unrecognised leading character"); return nullptr;
    }
}

Object* TextJsonParser::scanLiteral(std::string_view rest, Object* value, const char* error) {
    // The length test comes first, so input that ends inside the word is not read past. What
    // follows the word is left to the caller: "truex" gives true here, and parse() then reports
    // garbage.
    if (static_cast<size_t>(end_ - c_) >= rest.size() && std::string_view(c_, rest.size()) == rest) {
        c_ += rest.size();
        return value;
    }
    value->release();
    addErrorWithCode(3, error);
    return nullptr;
}

Object* TextJsonParser::scanArray() {
    if (!enterNesting()) return nullptr;
    // Open containers share one stack, and base marks where this one begins. In [1,[2,3]] the
    // inner array has base 1 and takes 2 and 3, leaving 1 for the outer array.
    size_t base = tree_.stackSize();
    for (;;) {
        if (c_ == end_) {
            addErrorWithCode(11, "End of input while parsing array");
            break;
        }
        skipWhitespace();
        if (c_ != end_ && *c_ == ']') {
            ++c_;
            leaveNesting();
            return tree_.newArray(base);
        }
        Object* value = scanValue();
        if (!value) {
            addErrorWithCode(3, "Expected value while parsing array");
            break;
        }
        tree_.push(value);
        // A missing comma is tolerated: "[1 2]" holds two values.
        if (!skipSeparator(']', "Trailing comma disallowed in array")) break;
    }
    // Failures after enterNesting() end here, to undo the level and release only what was stacked
    // since base; outer containers release their own members as the failure reaches them.
    leaveNesting();
    tree_.releaseFrom(base);
    return nullptr;
}

Object* TextJsonParser::scanDictionary() {
    if (!enterNesting()) return nullptr;
    size_t base = tree_.stackSize();  // keys and values alternate from here
    for (;;) {
        if (c_ == end_) {
            addErrorWithCode(11, "End of input while parsing object");
            break;
        }
        skipWhitespace();
        // The loop returns here only after whole pairs, so the stack above base holds an even
        // number of entries, as newDictionary() needs.
        if (c_ != end_ && *c_ == '}') {
            ++c_;
            leaveNesting();
            return tree_.newDictionary(base);
        }
        String* key = nullptr;
        if (c_ != end_ && *c_ == '"') {
            ++c_;
            key = scanString();
        }
        if (!key) {
            addErrorWithCode(3, "Object key string expected");
            break;
        }
        // Pushed before the value is read, so that releaseFrom() frees the key if the value fails.
        // The error message below can still use the key, as it stays on the stack until then.
        tree_.push(key);
        skipWhitespace();
        if (c_ == end_ || *c_ != ':') {
            addErrorWithCode(3, "Expected ':' separating key and value");
            break;
        }
        ++c_;
        Object* value = scanValue();
        if (!value) {
            addErrorWithCode(3, format("Object value expected for key: %@", static_cast<Object*>(key)));
            break;
        }
        tree_.push(value);
        if (!skipSeparator('}', "Trailing comma disallowed in object")) break;
    }
    leaveNesting();
    tree_.releaseFrom(base);
    return nullptr;
}

// Skips white space and an optional comma after a member; a comma right before
// `close` is an error.
bool TextJsonParser::skipSeparator(char close, const char* trailingCommaMessage) {
    skipWhitespace();
    // True means the caller may go on, with or without a comma. Only one comma is taken: in [1,,2]
    // the second reaches scanValue() and fails there, while [1,] is caught below.
    if (c_ == end_ || *c_ != ',') return true;
    ++c_;
    skipWhitespace();
    if (c_ != end_ && *c_ == close) {
        addErrorWithCode(9, trailingCommaMessage);
        return false;
    }
    return true;
}

// ----- strings ------------------------------------------------------------------

String* TextJsonParser::scanString() {
    const char* start = c_;
    // A string with no escapes and only ASCII goes to the builder straight from the input, where a
    // short one may share an earlier object. Otherwise the run read so far moves to scratch_, and
    // scanStringInto() goes on from the byte that stopped it.
    c_ = findStop(c_, end_);
    if (c_ != end_ && *c_ == '"') {
        std::string_view text(start, static_cast<size_t>(c_ - start));
        ++c_;
        return tree_.string(text);
    }
    scratch_.assign(start, static_cast<size_t>(c_ - start));
    if (!scanStringInto(scratch_)) return nullptr;
    return new String(std::string_view(scratch_), String::CheckedUtf8{});
}

bool TextJsonParser::scanStringInto(std::string& out) {
    for (;;) {
        const char* run = c_;
        c_ = findStop(c_, end_);
        out.append(run, static_cast<size_t>(c_ - run));
        if (c_ == end_) {
            addErrorWithCode(5, "Unescaped control character '0x0'");
            return false;
        }
        auto b = static_cast<unsigned char>(*c_);
        if (b == '"') {
            ++c_;
            return true;
        }
        if (b < 0x20) {
            addErrorWithCode(5, format("Unescaped control character '0x%x'", b));
            return false;
        }
        if (b >= 0x80) {
            // Whole checked sequences are appended, which keeps the output valid UTF-8;
            // scanString() promises that to String with CheckedUtf8.
            size_t n = utf8SequenceLength(c_, end_);
            if (n == 0) {
                addErrorWithCode(6, "Broken unicode character");
                return false;
            }
            out.append(c_, n);
            c_ += n;
            continue;
        }
        // A backslash.
        ++c_;
        // At the end of input the zero stands for a missing byte; it matches no escape and ends in
        // the default case.
        char e = c_ == end_ ? '\0' : *c_;
        switch (e) {
            case '"':
            case '\\':
            case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
                ++c_;
                if (!scanUnicodeEscape(out)) {
                    addErrorWithCode(6, "Broken unicode character");
                    return false;
                }
                // Needed because the shared step after the switch moves on by one byte for every
                // kind of escape.
                --c_;  // onto the last byte of the escape
                break;
            default:
                addErrorWithCode(8, format("Illegal escape sequence '0x%x'", static_cast<unsigned char>(e)));
                return false;
        }
        ++c_;
        if (c_ == end_) {
            addErrorWithCode(11, "Unexpected EOF while parsing string");
            return false;
        }
    }
}

bool TextJsonParser::scanHexQuad(unsigned& value) {
    // For 00e9 the value goes 0, 0, 14, 14 * 16 + 9 = 233. Input that ends early yields a zero
    // byte, which is no hex digit, so it fails in the same way.
    value = 0;
    for (int i = 0; i < 4; ++i) {
        char h = c_ == end_ ? '\0' : *c_;
        unsigned d;
        if (h >= '0' && h <= '9') {
            d = static_cast<unsigned>(h - '0');
        } else if (h >= 'a' && h <= 'f') {
            d = static_cast<unsigned>(h - 'a' + 10);
        } else if (h >= 'A' && h <= 'F') {
            d = static_cast<unsigned>(h - 'A' + 10);
        } else {
            addErrorWithCode(6, "Missing hex digit in quad");
            addErrorWithCode(6, "Missing hex quad");
            return false;
        }
        value = value * 16 + d;
        ++c_;
    }
    return true;
}

// After "\u": one character, or a surrogate pair written as two escapes.
// Leaves the cursor after the last hex digit.
bool TextJsonParser::scanUnicodeEscape(std::string& out) {
    unsigned unit;
    if (!scanHexQuad(unit)) return false;
    // Units outside D800 to DFFF are whole characters. Of the rest, only D800 to DBFF may come
    // first, and a second escape must follow at once.
    if (unit < 0xD800 || unit >= 0xE000) {
        pf::utf8::appendUtf8(out, unit);
        return true;
    }
    if (unit >= 0xDC00) {
        addErrorWithCode(6, "Invalid high character in surrogate pair");
        return false;
    }
    if (end_ - c_ < 2 || c_[0] != '\\' || c_[1] != 'u') {
        addErrorWithCode(6, "Missing low character in surrogate pair");
        return false;
    }
    c_ += 2;
    unsigned low;
    if (!scanHexQuad(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) {
        addErrorWithCode(6, "Invalid low surrogate char");
        return false;
    }
    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    pf::utf8::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    return true;
}

// ----- numbers ------------------------------------------------------------------

Object* TextJsonParser::scanNumber() {
    // The methods above leave at least one byte here, a minus or a digit, so the first read needs
    // no end test. This method checks the JSON grammar itself and hands over the text only once it
    // fits.
    const char* start = c_;
    if (*c_ == '-') ++c_;
    if (c_ != end_ && *c_ == '0') {
        ++c_;
        // 0 and -0.5 pass, while 01 and -012 are refused.
        if (c_ != end_ && json::isDigit(*c_)) {
            addErrorWithCode(2, "Leading 0 disallowed in number");
            return nullptr;
        }
    } else if (c_ != end_ && json::isDigit(*c_)) {
        c_ = json::skipDigits(c_, end_);
    } else {
        addErrorWithCode(2, "No digits after initial minus");
        return nullptr;
    }
    if (c_ != end_ && *c_ == '.') {
        ++c_;
        if (c_ == end_ || !json::isDigit(*c_)) {
            addErrorWithCode(2, "No digits after decimal point");
            return nullptr;
        }
        c_ = json::skipDigits(c_, end_);
    }
    if (c_ != end_ && (*c_ == 'e' || *c_ == 'E')) {
        ++c_;
        if (c_ != end_ && (*c_ == '+' || *c_ == '-')) ++c_;
        if (c_ == end_ || !json::isDigit(*c_)) {
            addErrorWithCode(2, "No digits after exponent");
            return nullptr;
        }
        c_ = json::skipDigits(c_, end_);
    }
    // For -12.5e3 followed by a comma the text is the 7 bytes up to the comma. What comes next is
    // not judged here, so 12x gives 12 and leaves the x to the caller.
    std::string_view text(start, static_cast<size_t>(c_ - start));
    Number* n = tree_.decimal(text);
    if (!n) {
        addErrorWithCode(2, "Failed creating decimal instance");
        return nullptr;
    }
    return n;
}
