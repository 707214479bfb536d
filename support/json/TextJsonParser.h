// Reads JSON text into value objects: objects become Dictionary, arrays Array,
// strings String, every number a decimal Number keeping its exact text,
// true/false boolean Numbers and null the shared Null.
//
// Failures give nullptr and leave the chained errors in errorTrace().
#pragma once

#include "support/json/JsonTreeBuilder.h"
#include "support/json/TextJsonBase.h"

#include <string>
#include <string_view>
#include <vector>

class TextJsonParser : public TextJsonBase {
public:
    PF_CLASS(TextJsonParser)
    TextJsonParser() = default;

    // The top level must be an object or an array. Autoreleased result.
    pf::Object* objectWithString(const pf::String* text);
    pf::Object* objectWithString(std::string_view utf8);
    // Any JSON value at the top level.
    pf::Object* fragmentWithString(const pf::String* text);
    pf::Object* fragmentWithString(std::string_view utf8);

private:
    pf::Object* parse(std::string_view utf8, bool objectOnly);
    // Each scan returns a new object (retain count 1) or nullptr on failure.
    pf::Object* scanValue();
    pf::Object* scanArray();
    pf::Object* scanDictionary();
    pf::String* scanString();
    pf::Object* scanNumber();
    pf::Object* scanLiteral(std::string_view rest, pf::Object* value, const char* error);
    // Appends the string body after the opening quote mark to out.
    bool scanStringInto(std::string& out);
    bool scanUnicodeEscape(std::string& out);
    bool scanHexQuad(unsigned& value);
    void skipWhitespace();
    bool skipSeparator(char close, const char* trailingCommaMessage);

    // The cursor; valid only during one parse.
    const char* c_ = nullptr;
    const char* end_ = nullptr;
    std::string scratch_;
    JsonTreeBuilder tree_;
};
