// Writes value objects as compact UTF-8 JSON bytes (no white space).
#pragma once

#include "platform/foundation/Value.h"

#include <string>

inline constexpr const char* CJSONSerializerErrorDomain = "TODO_DOMAIN";

// An object that supplies its own JSON bytes, inserted as they are.
class CJSONDataRepresentable {
public:
    virtual ~CJSONDataRepresentable() = default;
    virtual pf::Data* JSONDataRepresentation() const = 0;
};

class CJSONSerializer : public pf::Object {
public:
    PF_CLASS(CJSONSerializer)
    CJSONSerializer() = default;
    // A new autoreleased serializer.
    static CJSONSerializer* serializer();

    // Null, Number, String, Array, Dictionary, Data or a CJSONDataRepresentable;
    // containers are not looked into.
    bool isValidJSONObject(pf::Object* object) const;

    // Autoreleased bytes, or nullptr with *error set (domain "TODO_DOMAIN", code -1).
    pf::Data* serializeObject(pf::Object* object, pf::Error** error);
    // These fail with nullptr only; the error is left alone.
    pf::Data* serializeNull(pf::Null* null, pf::Error** error);
    pf::Data* serializeNumber(pf::Number* number, pf::Error** error);
    pf::Data* serializeString(pf::String* string, pf::Error** error);
    pf::Data* serializeArray(pf::Array* array, pf::Error** error);
    pf::Data* serializeDictionary(pf::Dictionary* dict, pf::Error** error);

protected:
    // Writes any value, the elements and values of containers included; a
    // subclass may write some values in its own way.
    virtual bool appendValue(pf::Object* object, std::string& out) { return append(object, out); }
    // Writes the value by its kind.
    bool append(pf::Object* object, std::string& out);

private:
    enum class Failure { None, Unsupported, TooDeep, Invalid };
    bool appendNumber(pf::Number* number, std::string& out);
    bool appendArray(pf::Array* array, std::string& out);
    bool appendDictionary(pf::Dictionary* dict, std::string& out);
    static void appendString(std::string_view text, std::string& out);
    pf::Data* finish(bool ok, std::string& out);

    Failure failure_ = Failure::None;
    uint32_t depth_ = 0;
};
