/*
 * Fits the shared JSON reader to the rewards client. The deserializer builds its scanner through
 * newScanner, which supplies this client's error table, and the block forms share
 * deserializeLater, which parses and reports in two separate turns of the main run loop. The
 * dictionary helpers take the synchronous path.
 */
#include "rewards/json/KP_CJSONDeserializer.h"

#include "platform/foundation/RunLoop.h"

using namespace pf;

namespace {

// The values are matched to the struct's fields by position, so their order matters.
constexpr CJSONScannerErrors kErrors = {
    KP_CJSONScannerErrorDomain, -1, -1, -1, -2, -3, -4, -5, -6, -7, -8, -9, -9, -10, -11, -12, -13, -14, -14};

}  // namespace

KP_CJSONScanner::KP_CJSONScanner() : CJSONScanner(kErrors) {}

KP_CJSONDeserializer* KP_CJSONDeserializer::deserializer() { return autoreleased<KP_CJSONDeserializer>(); }

Ref<CJSONScanner> KP_CJSONDeserializer::newScanner() const { return make<KP_CJSONScanner>(); }

void KP_CJSONDeserializer::deserializeAsDictionary(Data* data, Completion block) {
    deserializeLater(data, true, std::move(block));
}

void KP_CJSONDeserializer::deserializeAsArray(Data* data, Completion block) {
    deserializeLater(data, false, std::move(block));
}

void KP_CJSONDeserializer::deserializeLater(Data* data, bool dictionary, Completion block) {
    if (!data || data->length() == 0) {
        if (block) block(nullptr, Error::errorWithDomain(KP_CJSONDeserializerErrorDomain, emptyDataCode()));
        return;
    }
    Ref<KP_CJSONDeserializer> self(this);
    Ref<Data> bytes(data);
    RunLoop::main().post([self, bytes, dictionary, block = std::move(block)] {
        AutoreleasePool pool;
        Error* error = nullptr;
        Object* value =
            dictionary ? static_cast<Object*>(self->CJSONDeserializer::deserializeAsDictionary(bytes.get(), &error))
                       : self->CJSONDeserializer::deserializeAsArray(bytes.get(), &error);
        // Held before the pool is drained at the end of this turn, since the block runs only on a
        // later one.
        Ref<Object> result(value);
        // An error is passed on only when there is no value, so the block never gets both.
        Ref<Error> failure(value ? nullptr : error);
        RunLoop::main().post([block, result, failure] {
            if (block) block(result.get(), failure.get());
        });
    });
}

Object* KP_NSDictionary_JSONExtensions::dictionaryWithJSONData(Data* data, Error** error) {
    return KP_CJSONDeserializer::deserializer()->deserialize(data, error);
}

Object* KP_NSDictionary_JSONExtensions::dictionaryWithJSONString(const String* text, Error** error) {
    // A null string becomes null data and fails as empty data does.
    Data* data = text ? Data::dataWithBytes(text->utf8(), text->str().size()) : nullptr;
    return dictionaryWithJSONData(data, error);
}
