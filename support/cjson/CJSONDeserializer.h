// The entry point of the second JSON library's reader.
//
//   pf::Error* error = nullptr;
//   pf::Object* reply = CJSONDeserializer::deserializer()->deserialize(data, &error);
#pragma once

#include "support/cjson/CJSONScanner.h"

inline constexpr const char* CJSONDeserializerErrorDomain = "CJSONDeserializerErrorDomain";

class CJSONDeserializer : public pf::Object {
public:
    PF_CLASS(CJSONDeserializer)
    CJSONDeserializer() = default;
    // A new autoreleased deserializer.
    static CJSONDeserializer* deserializer();

    // Made on first use and kept.
    CJSONScanner* scanner();
    void setScanner(CJSONScanner* scanner) { scanner_ = scanner; }

    pf::Object* nullObject() { return scanner()->nullObject(); }
    void setNullObject(pf::Object* object) { scanner()->setNullObject(object); }
    uint32_t allowedEncoding() { return scanner()->allowedEncoding(); }
    void setAllowedEncoding(uint32_t encoding) { scanner()->setAllowedEncoding(encoding); }
    // Stored only; the scanner's own options govern scanning.
    uint32_t options() const { return options_; }
    void setOptions(uint32_t options) { options_ = options; }

    // Any JSON value (autoreleased), or nullptr with *error set. Nil or empty
    // data fails with CJSONDeserializerErrorDomain -11. Bytes after the first
    // complete value are not examined.
    pf::Object* deserialize(pf::Data* data, pf::Error** error);
    // nullptr unless the top value is of that kind.
    pf::Dictionary* deserializeAsDictionary(pf::Data* data, pf::Error** error);
    pf::Array* deserializeAsArray(pf::Data* data, pf::Error** error);

protected:
    // The scanner scanner() makes, and the code of the error for nil or empty data.
    virtual pf::Ref<CJSONScanner> newScanner() const;
    virtual long emptyDataCode() const { return -11; }
    bool prepare(pf::Data* data, pf::Error** error);

private:
    pf::Ref<CJSONScanner> scanner_;
    uint32_t options_ = 0;
};

// A new deserializer's deserialize: any top-level value comes back.
pf::Object* dictionaryWithJSONData(pf::Data* data, pf::Error** error);
// The string's UTF-8 bytes through dictionaryWithJSONData.
pf::Object* dictionaryWithJSONString(const pf::String* text, pf::Error** error);
