// Reads JSON values from bytes. Objects become Dictionary, arrays Array,
// strings String, numbers Number (decimal with a fraction or exponent, else a
// signed or unsigned 64-bit integer), true/false boolean Numbers and null the
// scanner's nullObject. Errors carry where the scan stopped.
#pragma once

#include "support/cjson/CDataScanner.h"
#include "support/json/JsonTreeBuilder.h"

#include <string>
#include <vector>

inline constexpr const char* CJSONScannerErrorDomain = "kJSONScannerErrorDomain";

// Input encodings a scanner may fall back to (allowedEncoding).
enum CJSONStringEncoding : uint32_t {
    CJSONEncodingNone = 0,
    CJSONEncodingUTF8,
    CJSONEncodingASCII,
    CJSONEncodingISOLatin1,
    CJSONEncodingUTF16BigEndian,
    CJSONEncodingUTF16LittleEndian,
    CJSONEncodingUTF32BigEndian,
    CJSONEncodingUTF32LittleEndian,
};

// Option bits. Containers are always mutable and strings always immutable in
// this port, so the bits are kept for callers but change nothing.
enum : uint32_t {
    CJSONScannerOptionMutableContainers = 1,
    CJSONScannerOptionMutableLeaves = 2,
};

// Containers nested deeper than this fail to scan (the stack must hold them).
inline constexpr uint32_t CJSONNestingCeiling = 1024;

// The error domain and codes a scanner reports, one code a failure.
struct CJSONScannerErrors {
    const char* domain;
    long data, object;
    long dictionaryStart, dictionaryKey, dictionaryColon, dictionaryValue, dictionaryDelimiter, dictionaryEnd;
    // arrayDelimiter: a value followed by neither "," nor "]"; arrayEnd: no "]" at the end.
    long arrayStart, arrayValue, arrayNull, arrayDelimiter, arrayEnd;
    long stringStart, stringUnicode, stringEscape, stringEnd;
    long number;
};
inline constexpr CJSONScannerErrors CJSONScannerDefaultErrors = {CJSONScannerErrorDomain,
                                                                 -12,
                                                                 -15,
                                                                 -101,
                                                                 -102,
                                                                 -103,
                                                                 -104,
                                                                 -105,
                                                                 -106,
                                                                 -201,
                                                                 -202,
                                                                 -203,
                                                                 -204,
                                                                 -204,
                                                                 -301,
                                                                 -302,
                                                                 -303,
                                                                 -304,
                                                                 -401};

class CJSONScanner : public CDataScanner {
public:
    PF_CLASS(CJSONScanner)
    CJSONScanner() : CJSONScanner(CJSONScannerDefaultErrors) {}

    bool strictEscapeCodes() const { return strictEscapeCodes_; }
    void setStrictEscapeCodes(bool v) { strictEscapeCodes_ = v; }
    // What null reads as; nullptr drops nulls from objects and arrays.
    pf::Object* nullObject() const { return nullObject_.get(); }
    void setNullObject(pf::Object* object) { nullObject_ = object; }
    uint32_t allowedEncoding() const { return allowedEncoding_; }
    void setAllowedEncoding(uint32_t encoding) { allowedEncoding_ = encoding; }
    uint32_t options() const { return options_; }
    void setOptions(uint32_t options) { options_ = options; }

    // Detects UTF-8, UTF-16 or UTF-32 from the zero bytes among the first four,
    // falls back to allowedEncoding, and scans the text as UTF-8.
    bool setData(pf::Data* data, pf::Error** error);
    void setData(pf::Data* data) override { setData(data, nullptr); }
    // As setData, but UTF-8 text is scanned in place, without a copy: the
    // caller must leave the data alone until releaseData().
    bool borrowData(pf::Data* data, pf::Error** error);
    // Empties the scanner, letting go of the data it holds.
    void releaseData();

    // Out values are autoreleased; a null read with no nullObject succeeds with nullptr.
    bool scanJSONObject(pf::Object** out, pf::Error** error);
    bool scanJSONDictionary(pf::Dictionary** out, pf::Error** error);
    bool scanJSONArray(pf::Array** out, pf::Error** error);
    bool scanJSONStringConstant(pf::String** out, pf::Error** error);
    bool scanJSONNumberConstant(pf::Number** out, pf::Error** error);
    // Moves over the bytes up to the next quote mark or backslash.
    bool scanNotQuoteCharactersIntoString(pf::String** out);

protected:
    // A scanner that reports failures with these codes.
    explicit CJSONScanner(const CJSONScannerErrors& errors);

private:
    // The scans below return a new object (+1) through out.
    bool scanValue(pf::Object*& out, pf::Error** error);
    bool scanDictionary(pf::Object*& out, pf::Error** error);
    bool scanArray(pf::Object*& out, pf::Error** error);
    bool scanStringConstant(pf::String*& out, pf::Error** error);
    bool fail(pf::Error** error, long code, const char* description, const uint8_t* restore);
    bool takeData(pf::Data* data, bool borrow, pf::Error** error);

    const CJSONScannerErrors& errors_;
    bool strictEscapeCodes_ = false;
    pf::Ref<pf::Object> nullObject_;
    uint32_t allowedEncoding_ = CJSONEncodingNone;
    uint32_t options_ = 0;
    uint32_t depth_ = 0;
    std::string scratch_;
    // setData checked that the text is UTF-8.
    bool textChecked_ = false;
    // The tree of one public scan.
    JsonTreeBuilder tree_;
};
