// The JSON facade: one parser and one writer behind a single object, plus the
// one-shot helpers on strings and objects.
//
//   Ref<TextJSON> json = make<TextJSON>();
//   auto* table = json->objectWithString(text, &error);   // Dictionary or Array
//   pf::String* s = JSONRepresentation(table);
#pragma once

#include "support/json/TextJsonBase.h"
#include "support/json/TextJsonParser.h"
#include "support/json/TextJsonWriter.h"

class TextJSON : public TextJsonBase {
public:
    PF_CLASS(TextJSON)
    TextJSON();  // maxDepth 512 for parser and writer

    // Through the owned parser / writer. On failure this object's errorTrace()
    // becomes a copy of the inner trace.
    pf::Object* objectWithString(const pf::String* text);
    pf::Object* objectWithString(std::string_view utf8);
    pf::String* stringWithObject(pf::Object* value);

    // allowScalar admits any value at the top level. On failure *error (when
    // given) receives the last error of the trace.
    pf::Object* objectWithString(const pf::String* text, bool allowScalar, pf::Error** error);
    pf::Object* objectWithString(std::string_view utf8, bool allowScalar, pf::Error** error);
    pf::String* stringWithObject(pf::Object* value, bool allowScalar, pf::Error** error);

    pf::Object* objectWithString(const pf::String* text, pf::Error** error) {
        return objectWithString(text, false, error);
    }
    pf::Object* objectWithString(std::string_view utf8, pf::Error** error) {
        return objectWithString(utf8, false, error);
    }
    pf::String* stringWithObject(pf::Object* value, pf::Error** error) { return stringWithObject(value, false, error); }
    pf::Object* fragmentWithString(const pf::String* text, pf::Error** error) {
        return objectWithString(text, true, error);
    }
    pf::Object* fragmentWithString(std::string_view utf8, pf::Error** error) {
        return objectWithString(utf8, true, error);
    }
    pf::String* stringWithFragment(pf::Object* value, pf::Error** error) {
        return stringWithObject(value, true, error);
    }

    bool humanReadable() const { return jsonWriter_->humanReadable(); }
    void setHumanReadable(bool v) { jsonWriter_->setHumanReadable(v); }
    bool sortKeys() const { return jsonWriter_->sortKeys(); }
    void setSortKeys(bool v) { jsonWriter_->setSortKeys(v); }

    // The parser's limit; setting it sets parser and writer.
    uint32_t maxDepth() const override { return jsonParser_->maxDepth(); }
    void setMaxDepth(uint32_t maxDepth) override;

private:
    pf::Object* finish(pf::Object* result, const TextJsonBase* worker, pf::Error** error);

    pf::Ref<TextJsonParser> jsonParser_;
    pf::Ref<TextJsonWriter> jsonWriter_;
};

// One-shot helpers, each with a fresh parser or writer. On failure they log
// "-<name> failed. Error trace is: <trace>" and give nullptr.
pf::Object* JSONValue(const pf::String* text);          // object or array only
pf::Object* JSONFragmentValue(const pf::String* text);  // any value
pf::String* JSONRepresentation(pf::Object* value);      // Dictionary or Array only
pf::String* JSONFragment(pf::Object* value);            // any value
