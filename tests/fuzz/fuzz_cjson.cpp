// Feeds arbitrary bytes to the CJSON deserializer and byte scanner. Whatever
// reads must serialize, and the bytes must read back equal.
#include "support/cjson/CJSONDeserializer.h"
#include "support/cjson/CJSONSerializer.h"

#include <cstddef>
#include <cstdint>

using namespace pf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AutoreleasePool pool;
    Data* bytes = Data::dataWithBytes(data, size);

    Ref<CDataScanner> scanner = make<CDataScanner>(bytes);
    String* s = nullptr;
    Number* n = nullptr;
    while (!scanner->isAtEnd()) {
        size_t at = scanner->scanLocation();
        scanner->scanCStyleComment(&s);
        scanner->scanCPlusPlusStyleComment(&s);
        scanner->scanNumber(&n);
        if (scanner->scanLocation() == at) scanner->scanCharacter();
    }
    scanner->userInfoForScanLocation();

    Ref<CJSONDeserializer> deserializer = make<CJSONDeserializer>();
    deserializer->scanner()->setStrictEscapeCodes(size % 2);
    if (size % 3 == 0) deserializer->setAllowedEncoding(CJSONEncodingISOLatin1);
    Error* error = nullptr;
    Object* value = deserializer->deserialize(bytes, &error);
    if (!value) {
        if (!error) __builtin_trap();  // null reads as the null object, so no value means an error
        return 0;
    }
    Data* written = CJSONSerializer::serializer()->serializeObject(value, &error);
    if (!written) __builtin_trap();
    Object* again = CJSONDeserializer::deserializer()->deserialize(written, &error);
    if (!again || !value->isEqual(again)) __builtin_trap();
    return 0;
}
