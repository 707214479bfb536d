/*
 * Parses JSON by recursive descent over the byte cursor of CDataScanner. takeData first brings the
 * input to UTF-8 and records in textChecked_ whether the whole text has been validated, which lets
 * strings skip their own check. The public scans wrap scanValue, scanDictionary and scanArray,
 * which call one another for nested values and gather finished elements on the stack of tree_.
 * Values travel between these methods owned by the receiver, and are autoreleased only at the
 * public boundary. Containers scan their contents without an error pointer, so the outermost
 * container describes a nested failure.
 */
#include "support/cjson/CJSONScanner.h"
#include "platform/foundation/Words.h"
#include "platform/foundation/Utf8.h"

#include <cstring>

using namespace pf;

namespace {

// Runs of ASCII go eight bytes at a time.
bool validUtf8(const uint8_t* p, size_t n) {
    // The loop has no step of its own: the fast branch adds 8, and decodeUtf8 has to move i past
    // what it decodes. The memcpy makes the eight-byte read valid at any alignment.
    for (size_t i = 0; i < n;) {
        uint64_t word;
        if (n - i >= 8 && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
        } else if (pf::utf8::decodeUtf8(p, n, i) == pf::utf8::kInvalid) {
            return false;
        }
    }
    return true;
}

// Decodes n bytes in the encoding into UTF-8 text; false when they do not decode.
bool decode(const uint8_t* p, size_t n, uint32_t encoding, std::string& out) {
    // takeData may call this twice with the same string, and a failed first attempt can leave
    // partial text that the appending branches would otherwise extend.
    out.clear();
    switch (encoding) {
        case CJSONEncodingUTF8:
            if (!validUtf8(p, n)) return false;
            out.assign(reinterpret_cast<const char*>(p), n);
            return true;
        case CJSONEncodingASCII:
            for (size_t i = 0; i < n; ++i) {
                if (p[i] >= 0x80) return false;
            }
            out.assign(reinterpret_cast<const char*>(p), n);
            return true;
        case CJSONEncodingISOLatin1:
            // Each Latin-1 byte equals its code point, so nothing can fail; 0xE9 becomes the two
            // bytes C3 A9.
            for (size_t i = 0; i < n; ++i) pf::utf8::appendUtf8(out, p[i]);
            return true;
        case CJSONEncodingUTF16BigEndian:
        case CJSONEncodingUTF16LittleEndian: {
            if (n % 2) return false;
            bool big = encoding == CJSONEncodingUTF16BigEndian;
            auto unit = [&](size_t i) -> uint32_t { return big ? (p[i] << 8) | p[i + 1] : (p[i + 1] << 8) | p[i]; };
            for (size_t i = 0; i < n; i += 2) {
                uint32_t u = unit(i);
                if (u >= 0xD800 && u <= 0xDBFF) {
                    // Both i and n are even here, so this means that fewer than four bytes are
                    // left and the low half is absent.
                    if (i + 3 >= n) return false;
                    uint32_t low = unit(i + 2);
                    if (low < 0xDC00 || low > 0xDFFF) return false;
                    // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
                    // step of 2 below passes the low half.
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    return false;
                }
                pf::utf8::appendUtf8(out, u);
            }
            return true;
        }
        case CJSONEncodingUTF32BigEndian:
        case CJSONEncodingUTF32LittleEndian: {
            if (n % 4) return false;
            bool big = encoding == CJSONEncodingUTF32BigEndian;
            for (size_t i = 0; i < n; i += 4) {
                // The top byte is widened to unsigned before the shift by 24; as a promoted int, a
                // value of 0x80 or more would not fit. The lower shifts stay within an int.
                uint32_t cp = big ? (uint32_t(p[i]) << 24) | (p[i + 1] << 16) | (p[i + 2] << 8) | p[i + 3]
                                  : (uint32_t(p[i + 3]) << 24) | (p[i + 2] << 16) | (p[i + 1] << 8) | p[i];
                // Surrogates are no characters by themselves, and UTF-8 cannot validly carry them.
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
                pf::utf8::appendUtf8(out, cp);
            }
            return true;
        }
        default: return false;
    }
}

uint32_t detectEncoding(const uint8_t* p) {
    // Reads four bytes, so the caller must have at least that many. JSON text normally opens with
    // ASCII characters, whose zero bytes show the unit width and byte order: 00 7B 00 22 is
    // big-endian UTF-16, and 7B 00 00 00 is little-endian UTF-32.
    bool z0 = p[0] == 0, z1 = p[1] == 0, z2 = p[2] == 0, z3 = p[3] == 0;
    if (z0 && z1 && z2 && !z3) return CJSONEncodingUTF32BigEndian;
    if (z0 && !z1 && z2 && !z3) return CJSONEncodingUTF16BigEndian;
    if (!z0 && z1 && z2 && z3) return CJSONEncodingUTF32LittleEndian;
    if (!z0 && z1 && !z2 && z3) return CJSONEncodingUTF16LittleEndian;
    return CJSONEncodingUTF8;
}

// The first quote mark or backslash in [p, end), or end; eight bytes a step.
const uint8_t* findQuoteOrBackslash(const uint8_t* p, const uint8_t* end) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (; end - p >= 8; p += 8) {
        uint64_t w = pf::load64(p);
        // The exclusive or turns each byte equal to the sought character into zero. Subtracting
        // one from a zero byte sets its high bit, but the borrow can also mark a higher byte
        // falsely, so only the lowest mark may be used.
        uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
        // A zero byte of q or b marks a hit; the lowest marked byte is exact.
        uint64_t hit = (((q - ones) & ~q) | ((b - ones) & ~b)) & highs;
        // The mark sits in the top bit of its byte: a hit in the third byte is bit 23, and 23 >> 3
        // gives offset 2. This needs load64 to place the first byte lowest.
        if (hit) return p + (__builtin_ctzll(hit) >> 3);
    }
    while (p < end && *p != '"' && *p != '\\') ++p;
    return p;
}

// Returns -1 for a character that is no hex digit, which the escape decoder tests for.
int hexValue(uint8_t h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
}

Object* sharedBoolean(bool v) {
    // Both objects keep their first reference for good. The added retain gives the receiver one to
    // release, just as with a newly made value.
    static Number* const yes = new Number(true);
    static Number* const no = new Number(false);
    return (v ? yes : no)->retain();
}

// Opens the tree builder for one public scan and closes it afterwards: the
// caller may release what the scan made as soon as it returns.
class BuildScope {
public:
    BuildScope(JsonTreeBuilder& builder, size_t bytes) : builder_(builder) { builder_.begin(bytes); }
    ~BuildScope() { builder_.end(); }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

private:
    JsonTreeBuilder& builder_;
};

}  // namespace

// The null object starts as Null, so a JSON null yields an object. Setting it to null instead
// makes the containers drop nulls.
CJSONScanner::CJSONScanner(const CJSONScannerErrors& errors) : errors_(errors), nullObject_(Null::null()) {}

bool CJSONScanner::fail(Error** error, long code, const char* description, const uint8_t* restore) {
    // The details are built before the cursor is restored, so they describe the place of the
    // failure and not the start of the value. A null error skips that work, which nested scans
    // rely on. The result is always false, so callers can return it directly.
    if (error) {
        Dictionary* info = userInfoForScanLocation();
        info->setObject(String::create(description), NSLocalizedDescriptionKey);
        *error = Error::errorWithDomain(errors_.domain, code, info);
    }
    if (restore) current_ = restore;
    return false;
}

// ----- input ----------------------------------------------------------------------

bool CJSONScanner::setData(Data* data, Error** error) { return takeData(data, false, error); }

bool CJSONScanner::borrowData(Data* data, Error** error) { return takeData(data, true, error); }

void CJSONScanner::releaseData() {
    // Cleared with the data, since the flag speaks only for the text that was loaded.
    textChecked_ = false;
    CDataScanner::setData(nullptr);
}

bool CJSONScanner::takeData(Data* data, bool borrow, Error** error) {
    textChecked_ = false;
    if (!data) {
        CDataScanner::setData(nullptr);
        return fail(error, errors_.data, "Could not scan data. Data wasn't encoded properly?", nullptr);
    }
    // Too short for detectEncoding, which reads four bytes. The base class takes a copy even for a
    // borrow, and textChecked_ stays false, so each string is validated as it is scanned.
    if (data->length() < 4) {
        CDataScanner::setData(data);
        return true;
    }
    const uint8_t* bytes = data->bytes();
    size_t n = data->length();
    uint32_t detected = detectEncoding(bytes);
    Ref<Data> text;
    if (detected == CJSONEncodingUTF8 && validUtf8(bytes, n)) {
        // Unless borrowed, a copy: the caller's data may change under the cursor.
        text = borrow ? Ref<Data>(data) : make<Data>(bytes, n);
    } else {
        std::string decoded;
        // Text that looks like UTF-8 arrives here only after failing validation, so decoding it as
        // UTF-8 again is skipped.
        bool ok = detected != CJSONEncodingUTF8 && decode(bytes, n, detected, decoded);
        // The allowed encoding is a fallback, tried when the detected one did not decode the
        // bytes.
        if (!ok && allowedEncoding_ != CJSONEncodingNone) ok = decode(bytes, n, allowedEncoding_, decoded);
        if (!ok) {
            CDataScanner::setData(nullptr);
            return fail(error, errors_.data, "Could not scan data. Data wasn't encoded properly?", nullptr);
        }
        text = make<Data>(decoded.data(), decoded.size());
    }
    // Set directly, because the base setData would copy the bytes again and defeat the borrow.
    // data_ holds a reference that keeps the bytes alive under the three pointers.
    data_ = std::move(text);
    start_ = current_ = data_->bytes();
    length_ = data_->length();
    end_ = start_ + length_;
    textChecked_ = true;
    return true;
}

// ----- public scans ---------------------------------------------------------------

bool CJSONScanner::scanJSONObject(Object** out, Error** error) {
    Object* value = nullptr;
    // The scope must outlive the scan, since the scan builds through tree_. Its destructor closes
    // the builder on the failing return too.
    BuildScope scope(tree_, bytesRemaining());
    if (!scanValue(value, error)) return false;
    if (out)
        *out = autoreleaseNew(value);
    else if (value)
        value->release();
    return true;
}

bool CJSONScanner::scanJSONDictionary(Dictionary** out, Error** error) {
    Object* value = nullptr;
    BuildScope scope(tree_, bytesRemaining());
    if (!scanDictionary(value, error)) return false;
    autoreleaseNew(value);
    // scanDictionary produces nothing but dictionaries when it succeeds, so the cast needs no type
    // check.
    if (out) *out = static_cast<Dictionary*>(value);
    return true;
}

bool CJSONScanner::scanJSONArray(Array** out, Error** error) {
    Object* value = nullptr;
    BuildScope scope(tree_, bytesRemaining());
    if (!scanArray(value, error)) return false;
    autoreleaseNew(value);
    if (out) *out = static_cast<Array*>(value);
    return true;
}

bool CJSONScanner::scanJSONStringConstant(String** out, Error** error) {
    String* value = nullptr;
    if (!scanStringConstant(value, error)) return false;
    autoreleaseNew(value);
    if (out) *out = value;
    return true;
}

bool CJSONScanner::scanJSONNumberConstant(Number** out, Error** error) {
    const uint8_t* save = current_;
    // scanNumber has already put the cursor back, so the error gives the position where the call
    // began, before any white space.
    if (!scanNumber(out)) return fail(error, errors_.number, "Could not scan number constant.", save);
    return true;
}

bool CJSONScanner::scanNotQuoteCharactersIntoString(String** out) {
    static constexpr ByteSet stop("\"\\");
    // Fails without moving when the cursor is already on a quote mark or backslash, or at the end.
    return scanUpToCharactersFromSet(stop, out);
}

// ----- grammar --------------------------------------------------------------------

bool CJSONScanner::scanValue(Object*& out, Error** error) {
    out = nullptr;
    skipWhitespace();
    uint8_t c = currentCharacter();
    switch (c) {
        case '{': return scanDictionary(out, error);
        case '[': return scanArray(out, error);
        case '"':
        // An apostrophe is sent to the string scan too, which accepts only a double quote, so it
        // fails with the string-start code instead of the general one.
        case '\'': {
            String* s = nullptr;
            if (!scanStringConstant(s, error)) return false;
            out = s;
            return true;
        }
        case 't':
        case 'f':
        case 'n': {
            const char* word = c == 't' ? "true" : c == 'f' ? "false" : "null";
            // Only the word itself is compared. In "truex" the word matches and the cursor stops
            // at x, which an enclosing container then rejects as a missing delimiter.
            if (!scanUTF8String(word, nullptr)) break;  // misspelt
            if (c == 'n') {
                // With no null object set, this succeeds with a null out; callers must tell that
                // apart from a failure by the return value.
                out = nullObject_ ? nullObject_->retain() : nullptr;
            } else {
                out = sharedBoolean(c == 't');
            }
            return true;
        }
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                const uint8_t* save = current_;
                out = newNumber();
                if (!out) return fail(error, errors_.number, "Could not scan number constant.", save);
                return true;
            }
            break;
    }
    // Also reached at the end of the data, where currentCharacter gives 0. The cursor stays on the
    // offending byte, after the white space.
    return fail(error, errors_.object, "Could not scan object. Character not a valid JSON character.", nullptr);
}

bool CJSONScanner::scanDictionary(Object*& out, Error** error) {
    out = nullptr;
    const uint8_t* save = current_;
    skipWhitespace();
    if (!scanCharacter('{'))
        return fail(error, errors_.dictionaryStart,
                    "Could not scan dictionary. Dictionary that does not start with '{' character.", save);
    // Dictionaries and arrays share one depth count. Every level recurses through scanValue, so
    // the ceiling makes deeply nested input fail before it can use up the call stack. The test
    // precedes the increment, so a refused level has nothing to undo.
    if (depth_ >= CJSONNestingCeiling)
        return fail(error, errors_.dictionaryValue, "Could not scan dictionary. Failed to scan a value.", save);
    ++depth_;
    struct Leave {
        uint32_t& d;
        // Lowers the count on every return below, which keeps it balanced for the next scan on the
        // same scanner.
        ~Leave() { --d; }
    } leave{depth_};

    // Keys and values alternate on the stack from here until the dictionary is made.
    size_t base = tree_.stackSize();
    auto failHere = [&](long code, const char* description) {
        // Only entries above base belong to this dictionary; those below are still in use by the
        // enclosing containers.
        tree_.releaseFrom(base);
        return fail(error, code, description, save);
    };
    while (currentCharacter() != '}') {
        skipWhitespace();
        // Catches an empty dictionary with white space inside, where the loop test saw the space
        // rather than the brace.
        if (currentCharacter() == '}') break;
        String* key = nullptr;
        if (!scanStringConstant(key, nullptr))
            return failHere(errors_.dictionaryKey, "Could not scan dictionary. Failed to scan a key.");
        tree_.push(key);
        skipWhitespace();
        if (!scanCharacter(':'))
            return failHere(errors_.dictionaryColon,
                            "Could not scan dictionary. Key was not terminated with a ':' character.");
        Object* value = nullptr;
        // The null error leaves the report to this level. In {"a":[1 2]} the array fails and
        // returns the cursor to its bracket, so the dictionary reports its value code at location
        // 5 and then goes back to 0.
        if (!scanValue(value, nullptr))
            return failHere(errors_.dictionaryValue, "Could not scan dictionary. Failed to scan a value.");
        if (value) {
            tree_.push(value);
        } else {  // a dropped null leaves the key out
            // Takes off the key pushed above; left there, it would shift the alternation of keys
            // and values for the rest of the dictionary.
            tree_.releaseFrom(tree_.stackSize() - 1);
        }
        skipWhitespace();
        if (scanCharacter(',')) {
            skipWhitespace();  // a trailing comma is accepted
        } else if (currentCharacter() != '}') {
            return failHere(errors_.dictionaryDelimiter,
                            "Could not scan dictionary. Key value pairs not delimited with a ',' character.");
        }
    }
    if (!scanCharacter('}'))
        return failHere(errors_.dictionaryEnd,
                        "Could not scan dictionary. Dictionary not terminated by a '}' character.");
    out = tree_.newDictionary(base);
    return true;
}

bool CJSONScanner::scanArray(Object*& out, Error** error) {
    out = nullptr;
    const uint8_t* save = current_;
    skipWhitespace();
    if (!scanCharacter('['))
        return fail(error, errors_.arrayStart, "Could not scan array. Array not started by a '[' character.", save);
    if (depth_ >= CJSONNestingCeiling)
        return fail(error, errors_.arrayValue, "Could not scan array. Could not scan a value.", save);
    ++depth_;
    struct Leave {
        uint32_t& d;
        ~Leave() { --d; }
    } leave{depth_};

    // For [1,[2,3]] on an empty stack the outer base is 0 and the inner one 1. The inner array is
    // made from the entries above 1, which must then be gone, so that it can be pushed as the
    // second element of the outer array.
    size_t base = tree_.stackSize();  // the elements, until the array is made
    auto failHere = [&](long code, const char* description) {
        tree_.releaseFrom(base);
        return fail(error, code, description, save);
    };
    skipWhitespace();
    while (currentCharacter() != ']') {
        Object* value = nullptr;
        if (!scanValue(value, nullptr))
            return failHere(errors_.arrayValue, "Could not scan array. Could not scan a value.");
        // When the null object is unset, a null element is simply left out, so [1,null,2] becomes
        // an array of two.
        if (value) {
            tree_.push(value);
        } else if (nullObject_) {
            return failHere(errors_.arrayNull, "Could not scan array. Value is NULL.");
        }
        skipWhitespace();
        if (scanCharacter(',')) {
            skipWhitespace();  // a trailing comma is accepted
        } else if (currentCharacter() != ']') {
            return failHere(errors_.arrayDelimiter, "Could not scan array. Array not terminated by a ']' character.");
        }
    }
    skipWhitespace();
    if (!scanCharacter(']'))
        return failHere(errors_.arrayEnd, "Could not scan array. Array not terminated by a ']' character.");
    out = tree_.newArray(base);
    return true;
}

bool CJSONScanner::scanStringConstant(String*& out, Error** error) {
    out = nullptr;
    const uint8_t* save = current_;
    skipWhitespace();
    if (!scanCharacter('"'))
        return fail(error, errors_.stringStart,
                    "Could not scan string constant. String not started by a '\"' character.", save);
    // One buffer, reused to save allocations, is enough because strings do not nest. Its contents
    // last only until the next string is scanned.
    std::string& s = scratch_;
    s.clear();
    for (bool escaped = false;; escaped = true) {
        const uint8_t* run = current_;
        current_ = findQuoteOrBackslash(current_, end_);
        std::string_view text(reinterpret_cast<const char*>(run), static_cast<size_t>(current_ - run));
        // Limited to the first run, since after an escape the earlier text lives in s. It also
        // needs checked text, because this path returns without the validation at the end.
        if (!escaped && textChecked_ && scanCharacter('"')) {  // the common case: no escapes, no copy
            out = tree_.string(text);
            return true;
        }
        s.append(text);
        if (scanCharacter('"')) break;
        // Fails when the data ends without a closing quote, and also when a backslash is the last
        // byte and has nothing to escape.
        if (!scanCharacter('\\') || current_ >= end_)
            return fail(error, errors_.stringEnd,
                        "Could not scan string constant. No terminating double quote character.", save);
        uint8_t e = scanCharacter();
        switch (e) {
            case '"':
            case '/':
            case '\\': s += static_cast<char>(e); break;
            case 'b': s += '\b'; break;
            case 'f': s += '\f'; break;
            case 'n': s += '\n'; break;
            case 'r': s += '\r'; break;
            case 't': s += '\t'; break;
            case 'u': {
                auto quad = [this](uint32_t& v) {
                    // Tests the length before reading four digits, and moves the cursor only when
                    // all four are valid.
                    if (bytesRemaining() < 4) return false;
                    v = 0;
                    for (int i = 0; i < 4; ++i) {
                        int d = hexValue(current_[i]);
                        if (d < 0) return false;
                        v = v * 16 + static_cast<uint32_t>(d);
                    }
                    current_ += 4;
                    return true;
                };
                uint32_t unit = 0;
                bool ok = quad(unit);
                if (ok && unit >= 0xD800 && unit <= 0xDBFF) {
                    // A high surrogate needs its low half in the next escape.
                    uint32_t low = 0;
                    // The next two bytes must open another escape directly; a high surrogate
                    // followed by anything else is rejected.
                    ok = bytesRemaining() >= 2 && current_[0] == '\\' && current_[1] == 'u';
                    if (ok) {
                        current_ += 2;
                        ok = quad(low) && low >= 0xDC00 && low <= 0xDFFF;
                    }
                    // The same sum as for UTF-16 input. It also runs when the low half was bad,
                    // but ok is then false and the result is dropped by the check below.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else if (ok && unit >= 0xDC00 && unit <= 0xDFFF) {
                    ok = false;
                }
                if (!ok)
                    return fail(error, errors_.stringUnicode,
                                "Could not scan string constant. Unicode character could not be decoded.", save);
                pf::utf8::appendUtf8(s, unit);
                break;
            }
            default:
                if (strictEscapeCodes_)
                    return fail(error, errors_.stringEscape, "Could not scan string constant. Unknown escape code.",
                                save);
                // Without strict escapes the backslash is dropped and the character kept, so an
                // escaped q gives q. For a multi-byte character this adds the first byte, and the
                // next run brings the rest.
                s += static_cast<char>(e);
        }
    }
    // Escapes make valid text, so only bytes that setData did not check need a look.
    if (!textChecked_ && !validUtf8(reinterpret_cast<const uint8_t*>(s.data()), s.size()))
        return fail(error, errors_.stringUnicode,
                    "Could not scan string constant. Unicode character could not be decoded.", save);
    // The tag tells String that the bytes are already valid UTF-8, which holds because either the
    // whole text was checked at loading or s was checked just above.
    out = new String(std::string_view(s), String::CheckedUtf8{});
    return true;
}
