// The rewards client's JSON reader: the second JSON library's scanner with
// errors of its own domain and codes, and a front with synchronous and
// asynchronous entry points. Numbers are read as JSON defines them.
//
//   pf::Error* error = nullptr;
//   pf::Object* reply = KP_NSDictionary_JSONExtensions::dictionaryWithJSONData(data, &error);
#pragma once

#include "support/cjson/CJSONDeserializer.h"

#include <functional>

using KP_CDataScanner = CDataScanner;

inline constexpr const char* KP_CJSONScannerErrorDomain = "CJSONScannerErrorDomain";
inline constexpr const char* KP_CJSONDeserializerErrorDomain = "CJSONDeserializerErrorDomain";

// Codes: -1 undecodable data, an invalid character or a dictionary without
// "{"; -2 to -6 the dictionary's key, ":", value, "," and "}"; -7 to -10 the
// array's "[", value, null value or missing ",", and "]"; -11 to -14 the
// string's quote, \u escape, unknown escape (strict) and end; -14 a number.
class KP_CJSONScanner : public CJSONScanner {
public:
    PF_CLASS(KP_CJSONScanner)
    KP_CJSONScanner();
};

class KP_CJSONDeserializer : public CJSONDeserializer {
public:
    PF_CLASS(KP_CJSONDeserializer)
    KP_CJSONDeserializer() = default;
    static KP_CJSONDeserializer* deserializer();

    KP_CJSONScanner* scanner() { return static_cast<KP_CJSONScanner*>(CJSONDeserializer::scanner()); }

    // Nil or empty data fails with KP_CJSONDeserializerErrorDomain -1.
    using CJSONDeserializer::deserialize;
    using CJSONDeserializer::deserializeAsArray;
    using CJSONDeserializer::deserializeAsDictionary;

    // The block gets the value, or nullptr and the error. Nil or empty data
    // calls it at once; otherwise the data is parsed on a later turn of the
    // main run loop and the block called on the turn after. The deserializer
    // is kept until then.
    using Completion = std::function<void(pf::Object* result, pf::Error* error)>;
    void deserializeAsDictionary(pf::Data* data, Completion block);
    void deserializeAsArray(pf::Data* data, Completion block);

protected:
    pf::Ref<CJSONScanner> newScanner() const override;
    long emptyDataCode() const override { return -1; }

private:
    void deserializeLater(pf::Data* data, bool dictionary, Completion block);
};

struct KP_NSDictionary_JSONExtensions {
    // Any top-level value, from a new deserializer.
    static pf::Object* dictionaryWithJSONData(pf::Data* data, pf::Error** error);
    // The string's UTF-8 bytes through dictionaryWithJSONData.
    static pf::Object* dictionaryWithJSONString(const pf::String* text, pf::Error** error);
};
