#include "support/cjson/CJSONScanner.h"
#include "platform/foundation/Utf8.h"

using namespace pf;

namespace {

bool validUtf8(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n;)
        if (pf::utf8::decodeUtf8(p, n, i) == pf::utf8::kInvalid) return false;
    return true;
}

// Decodes n bytes in the encoding into UTF-8 text; false when they do not decode.
bool decode(const uint8_t* p, size_t n, uint32_t encoding, std::string& out) {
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
                    if (i + 3 >= n) return false;
                    uint32_t low = unit(i + 2);
                    if (low < 0xDC00 || low > 0xDFFF) return false;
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
                uint32_t cp = big ? (uint32_t(p[i]) << 24) | (p[i + 1] << 16) | (p[i + 2] << 8) | p[i + 3]
                                  : (uint32_t(p[i + 3]) << 24) | (p[i + 2] << 16) | (p[i + 1] << 8) | p[i];
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
                pf::utf8::appendUtf8(out, cp);
            }
            return true;
        }
        default: return false;
    }
}

uint32_t detectEncoding(const uint8_t* p) {
    bool z0 = p[0] == 0, z1 = p[1] == 0, z2 = p[2] == 0, z3 = p[3] == 0;
    if (z0 && z1 && z2 && !z3) return CJSONEncodingUTF32BigEndian;
    if (z0 && !z1 && z2 && !z3) return CJSONEncodingUTF16BigEndian;
    if (!z0 && z1 && z2 && z3) return CJSONEncodingUTF32LittleEndian;
    if (!z0 && z1 && !z2 && z3) return CJSONEncodingUTF16LittleEndian;
    return CJSONEncodingUTF8;
}

int hexValue(uint8_t h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
}

Object* sharedBoolean(bool v) {
    static Number* const yes = new Number(true);
    static Number* const no = new Number(false);
    return (v ? yes : no)->retain();
}

}  // namespace

CJSONScanner::CJSONScanner() : nullObject_(Null::null()) {}

bool CJSONScanner::fail(Error** error, long code, const char* description, const uint8_t* restore) {
    if (error) {
        Dictionary* info = userInfoForScanLocation();
        info->setObject(String::create(description), NSLocalizedDescriptionKey);
        *error = Error::errorWithDomain(CJSONScannerErrorDomain, code, info);
    }
    if (restore) current_ = restore;
    return false;
}

// ----- input ----------------------------------------------------------------------

bool CJSONScanner::setData(Data* data, Error** error) {
    if (!data) {
        CDataScanner::setData(nullptr);
        return fail(error, -12, "Could not scan data. Data wasn't encoded properly?", nullptr);
    }
    if (data->length() < 4) {
        CDataScanner::setData(data);
        return true;
    }
    std::string text;
    bool ok = decode(data->bytes(), data->length(), detectEncoding(data->bytes()), text);
    if (!ok && allowedEncoding_ != CJSONEncodingNone)
        ok = decode(data->bytes(), data->length(), allowedEncoding_, text);
    if (!ok) {
        CDataScanner::setData(nullptr);
        return fail(error, -12, "Could not scan data. Data wasn't encoded properly?", nullptr);
    }
    data_ = make<Data>(std::vector<uint8_t>(text.begin(), text.end()));
    start_ = current_ = data_->bytes();
    length_ = data_->length();
    end_ = start_ + length_;
    return true;
}

// ----- public scans ---------------------------------------------------------------

bool CJSONScanner::scanJSONObject(Object** out, Error** error) {
    Object* value = nullptr;
    if (!scanValue(value, error)) return false;
    if (out)
        *out = autoreleaseNew(value);
    else if (value)
        value->release();
    return true;
}

bool CJSONScanner::scanJSONDictionary(Dictionary** out, Error** error) {
    Object* value = nullptr;
    if (!scanDictionary(value, error)) return false;
    autoreleaseNew(value);
    if (out) *out = static_cast<Dictionary*>(value);
    return true;
}

bool CJSONScanner::scanJSONArray(Array** out, Error** error) {
    Object* value = nullptr;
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
    if (!scanNumber(out)) return fail(error, -401, "Could not scan number constant.", save);
    return true;
}

bool CJSONScanner::scanNotQuoteCharactersIntoString(String** out) {
    static constexpr ByteSet stop("\"\\");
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
            if (!scanUTF8String(word, nullptr)) break;  // misspelt
            if (c == 'n') {
                out = nullObject_ ? nullObject_->retain() : nullptr;
            } else {
                out = sharedBoolean(c == 't');
            }
            return true;
        }
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                Number* n = nullptr;
                if (!scanJSONNumberConstant(&n, error)) return false;
                out = n->retain();
                return true;
            }
            break;
    }
    return fail(error, -15, "Could not scan object. Character not a valid JSON character.", nullptr);
}

bool CJSONScanner::scanDictionary(Object*& out, Error** error) {
    out = nullptr;
    const uint8_t* save = current_;
    skipWhitespace();
    if (!scanCharacter('{'))
        return fail(error, -101, "Could not scan dictionary. Dictionary that does not start with '{' character.", save);
    if (depth_ >= CJSONNestingCeiling)
        return fail(error, -104, "Could not scan dictionary. Failed to scan a value.", save);
    ++depth_;
    struct Leave {
        uint32_t& d;
        ~Leave() { --d; }
    } leave{depth_};

    Ref<Dictionary> dict = Ref<Dictionary>::adopt(new Dictionary());
    while (currentCharacter() != '}') {
        skipWhitespace();
        if (currentCharacter() == '}') break;
        String* keyPtr = nullptr;
        if (!scanStringConstant(keyPtr, nullptr))
            return fail(error, -102, "Could not scan dictionary. Failed to scan a key.", save);
        Ref<String> key = Ref<String>::adopt(keyPtr);
        skipWhitespace();
        if (!scanCharacter(':'))
            return fail(error, -103, "Could not scan dictionary. Key was not terminated with a ':' character.", save);
        Object* valuePtr = nullptr;
        if (!scanValue(valuePtr, nullptr))
            return fail(error, -104, "Could not scan dictionary. Failed to scan a value.", save);
        Ref<Object> value = Ref<Object>::adopt(valuePtr);
        if (value) dict->setObject(value.get(), key.get());  // a dropped null leaves the key out
        skipWhitespace();
        if (scanCharacter(',')) {
            skipWhitespace();  // a trailing comma is accepted
        } else if (currentCharacter() != '}') {
            return fail(error, -105, "Could not scan dictionary. Key value pairs not delimited with a ',' character.",
                        save);
        }
    }
    if (!scanCharacter('}'))
        return fail(error, -106, "Could not scan dictionary. Dictionary not terminated by a '}' character.", save);
    out = dict.detach();
    return true;
}

bool CJSONScanner::scanArray(Object*& out, Error** error) {
    out = nullptr;
    const uint8_t* save = current_;
    skipWhitespace();
    if (!scanCharacter('['))
        return fail(error, -201, "Could not scan array. Array not started by a '[' character.", save);
    if (depth_ >= CJSONNestingCeiling) return fail(error, -202, "Could not scan array. Could not scan a value.", save);
    ++depth_;
    struct Leave {
        uint32_t& d;
        ~Leave() { --d; }
    } leave{depth_};

    Ref<Array> array = Ref<Array>::adopt(new Array());
    skipWhitespace();
    while (currentCharacter() != ']') {
        Object* valuePtr = nullptr;
        if (!scanValue(valuePtr, nullptr))
            return fail(error, -202, "Could not scan array. Could not scan a value.", save);
        Ref<Object> value = Ref<Object>::adopt(valuePtr);
        if (value) {
            array->addObject(value.get());
        } else if (nullObject_) {
            return fail(error, -203, "Could not scan array. Value is NULL.", save);
        }
        skipWhitespace();
        if (scanCharacter(',')) {
            skipWhitespace();  // a trailing comma is accepted
        } else if (currentCharacter() != ']') {
            return fail(error, -204, "Could not scan array. Array not terminated by a ']' character.", save);
        }
    }
    skipWhitespace();
    if (!scanCharacter(']'))
        return fail(error, -204, "Could not scan array. Array not terminated by a ']' character.", save);
    out = array.detach();
    return true;
}

bool CJSONScanner::scanStringConstant(String*& out, Error** error) {
    out = nullptr;
    const uint8_t* save = current_;
    skipWhitespace();
    if (!scanCharacter('"'))
        return fail(error, -301, "Could not scan string constant. String not started by a '\"' character.", save);
    std::string& s = scratch_;
    s.clear();
    for (;;) {
        const uint8_t* run = current_;
        while (current_ < end_ && *current_ != '"' && *current_ != '\\') ++current_;
        s.append(reinterpret_cast<const char*>(run), static_cast<size_t>(current_ - run));
        if (scanCharacter('"')) break;
        if (!scanCharacter('\\') || current_ >= end_)
            return fail(error, -304, "Could not scan string constant. No terminating double quote character.", save);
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
                    ok = bytesRemaining() >= 2 && current_[0] == '\\' && current_[1] == 'u';
                    if (ok) {
                        current_ += 2;
                        ok = quad(low) && low >= 0xDC00 && low <= 0xDFFF;
                    }
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else if (ok && unit >= 0xDC00 && unit <= 0xDFFF) {
                    ok = false;
                }
                if (!ok)
                    return fail(error, -302, "Could not scan string constant. Unicode character could not be decoded.",
                                save);
                pf::utf8::appendUtf8(s, unit);
                break;
            }
            default:
                if (strictEscapeCodes_)
                    return fail(error, -303, "Could not scan string constant. Unknown escape code.", save);
                s += static_cast<char>(e);
        }
    }
    if (!validUtf8(reinterpret_cast<const uint8_t*>(s.data()), s.size()))
        return fail(error, -302, "Could not scan string constant. Unicode character could not be decoded.", save);
    out = new String(std::string_view(s));
    return true;
}
