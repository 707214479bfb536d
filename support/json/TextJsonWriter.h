// Writes value objects as JSON text: Dictionary, Array, String, Number
// (booleans as true/false), Null, and objects that stand in for a writable
// value through TextJsonProxy.
//
// Failures give nullptr and leave the chained errors in errorTrace().
#pragma once

#include "support/json/TextJsonBase.h"

#include <string>

// An object that is written as another value.
class TextJsonProxy {
public:
    virtual ~TextJsonProxy() = default;
    virtual pf::Object* proxyForJson() const = 0;
};

class TextJsonWriter : public TextJsonBase {
public:
    PF_CLASS(TextJsonWriter)
    TextJsonWriter() = default;

    // The value must be a Dictionary or an Array. Autoreleased result.
    pf::String* stringWithObject(pf::Object* value);
    // Any writable value.
    pf::String* stringWithFragment(pf::Object* value);

    // "\n" followed by two spaces per level of the current depth.
    pf::String* indent() const;

    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool v) { sortKeys_ = v; }
    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool v) { humanReadable_ = v; }

private:
    bool appendValue(pf::Object* value, std::string& out);
    bool appendArray(pf::Array* array, std::string& out);
    bool appendDictionary(pf::Dictionary* dict, std::string& out);
    // The members of an object after its "{", through its "}".
    template <class Iterator>
    bool appendEntries(Iterator begin, Iterator end, bool empty, const char* separator, std::string& out);
    void appendString(const std::string& text, std::string& out);
    void appendIndent(std::string& out) const;

    bool sortKeys_ = false;
    bool humanReadable_ = false;
};
