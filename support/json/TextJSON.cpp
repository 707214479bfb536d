/*
 * Delegates reading and writing JSON to one owned parser and one owned writer, and passes their
 * results through finish(), which copies the worker's errors into this object after a failure. The
 * workers are kept between calls, so settings such as the depth limit carry over. The free
 * functions below make a worker for each call instead and log its trace when it returns null.
 */
#include "support/json/TextJSON.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

using namespace pf;

// The limit is set in the body, since setMaxDepth() forwards to the parser and writer, which must
// exist by then.
TextJSON::TextJSON() : jsonParser_(make<TextJsonParser>()), jsonWriter_(make<TextJsonWriter>()) { setMaxDepth(512); }

void TextJSON::setMaxDepth(uint32_t maxDepth) {
    TextJsonBase::setMaxDepth(maxDepth);
    jsonParser_->setMaxDepth(maxDepth);
    jsonWriter_->setMaxDepth(maxDepth);
}

// A null result is what marks failure. The copy comes with its own reference, so it is adopted,
// not retained again. *error is written only on failure; it points to the last, outermost error,
// which the trace holds, so the caller does not own it.
Object* TextJSON::finish(Object* result, const TextJsonBase* worker, Error** error) {
    if (result) return result;
    Array* inner = worker->errorTrace();
    errorTrace_ = inner ? Ref<Array>::adopt(static_cast<Array*>(inner->copy())) : nullptr;
    if (error) *error = inner ? static_cast<Error*>(inner->lastObject()) : nullptr;
    return nullptr;
}

Object* TextJSON::objectWithString(const String* text) {
    return finish(jsonParser_->objectWithString(text), jsonParser_.get(), nullptr);
}

Object* TextJSON::objectWithString(std::string_view utf8) {
    return finish(jsonParser_->objectWithString(utf8), jsonParser_.get(), nullptr);
}

String* TextJSON::stringWithObject(Object* value) {
    return static_cast<String*>(finish(jsonWriter_->stringWithObject(value), jsonWriter_.get(), nullptr));
}

Object* TextJSON::objectWithString(const String* text, bool allowScalar, Error** error) {
    Object* r = allowScalar ? jsonParser_->fragmentWithString(text) : jsonParser_->objectWithString(text);
    return finish(r, jsonParser_.get(), error);
}

Object* TextJSON::objectWithString(std::string_view utf8, bool allowScalar, Error** error) {
    Object* r = allowScalar ? jsonParser_->fragmentWithString(utf8) : jsonParser_->objectWithString(utf8);
    return finish(r, jsonParser_.get(), error);
}

String* TextJSON::stringWithObject(Object* value, bool allowScalar, Error** error) {
    String* r = allowScalar ? jsonWriter_->stringWithFragment(value) : jsonWriter_->stringWithObject(value);
    return static_cast<String*>(finish(r, jsonWriter_.get(), error));
}

// ----- one-shot helpers -----------------------------------------------------------

Object* JSONValue(const String* text) {
    // The parser goes away on return, but the result is autoreleased and outlives it. The trace
    // belongs to the parser and must be logged before that.
    Ref<TextJsonParser> parser = make<TextJsonParser>();
    Object* r = parser->objectWithString(text);
    if (!r) logLine(format("-JSONValue failed. Error trace is: %@", static_cast<Object*>(parser->errorTrace())));
    return r;
}

Object* JSONFragmentValue(const String* text) {
    Ref<TextJsonParser> parser = make<TextJsonParser>();
    Object* r = parser->fragmentWithString(text);
    if (!r)
        logLine(format("-JSONFragmentValue failed. Error trace is: %@", static_cast<Object*>(parser->errorTrace())));
    return r;
}

String* JSONRepresentation(Object* value) {
    Ref<TextJsonWriter> writer = make<TextJsonWriter>();
    String* r = writer->stringWithObject(value);
    if (!r)
        logLine(format("-JSONRepresentation failed. Error trace is: %@", static_cast<Object*>(writer->errorTrace())));
    return r;
}

String* JSONFragment(Object* value) {
    Ref<TextJsonWriter> writer = make<TextJsonWriter>();
    String* r = writer->stringWithFragment(value);
    if (!r) logLine(format("-JSONFragment failed. Error trace is: %@", static_cast<Object*>(writer->errorTrace())));
    return r;
}
