/*
 * Turns a block of JSON data into an object tree by lending the bytes to a scanner for the length
 * of one call. Each deserialize method sets up a Borrow, lets prepare reject empty input and load
 * the scanner, then runs the scan for the wanted top-level kind. The scanner is kept between calls
 * along with its settings.
 */
#include "support/cjson/CJSONDeserializer.h"

using namespace pf;

CJSONDeserializer* CJSONDeserializer::deserializer() { return autoreleased<CJSONDeserializer>(); }

CJSONScanner* CJSONDeserializer::scanner() {
    // Replacing the scanner with null through setScanner makes the next call build a new one,
    // without the settings held by the old.
    if (!scanner_) scanner_ = newScanner();
    return scanner_.get();
}

Ref<CJSONScanner> CJSONDeserializer::newScanner() const { return make<CJSONScanner>(); }

bool CJSONDeserializer::prepare(Data* data, Error** error) {
    if (!data || data->length() == 0) {
        setError(error, Error::errorWithDomain(CJSONDeserializerErrorDomain, emptyDataCode()));
        return false;
    }
    return scanner()->borrowData(data, error);
}

namespace {

// The scanner reads the caller's bytes in place for one call and lets go of
// them before the call returns.
class Borrow {
public:
    explicit Borrow(CJSONScanner* scanner) : scanner_(scanner) {}
    ~Borrow() { scanner_->releaseData(); }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;

private:
    CJSONScanner* scanner_;
};

}  // namespace

Object* CJSONDeserializer::deserialize(Data* data, Error** error) {
    Object* value = nullptr;
    // Set up before prepare, so the scanner lets go of its data on the failing paths as well.
    Borrow borrow(scanner());
    if (!prepare(data, error) || !scanner()->scanJSONObject(&value, error)) return nullptr;
    return value;
}

Dictionary* CJSONDeserializer::deserializeAsDictionary(Data* data, Error** error) {
    Dictionary* value = nullptr;
    Borrow borrow(scanner());
    if (!prepare(data, error) || !scanner()->scanJSONDictionary(&value, error)) return nullptr;
    return value;
}

Array* CJSONDeserializer::deserializeAsArray(Data* data, Error** error) {
    Array* value = nullptr;
    Borrow borrow(scanner());
    if (!prepare(data, error) || !scanner()->scanJSONArray(&value, error)) return nullptr;
    return value;
}

Object* dictionaryWithJSONData(Data* data, Error** error) {
    return CJSONDeserializer::deserializer()->deserialize(data, error);
}

Object* dictionaryWithJSONString(const String* text, Error** error) {
    // Null text becomes null data and so ends in the same error as empty text.
    Data* data = text ? Data::dataWithBytes(text->utf8(), text->str().size()) : nullptr;
    return dictionaryWithJSONData(data, error);
}
