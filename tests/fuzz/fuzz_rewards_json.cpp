// Feeds arbitrary bytes to the rewards client's JSON reader, with nulls kept
// or dropped. A failure must come with an error in the reader's domain; what
// reads must write through the filtering writer and read back equal.
#include "rewards/json/KP_CJSONDeserializer.h"
#include "rewards/json/KP_CJSONSerializer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace pf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AutoreleasePool pool;
    Data* bytes = Data::dataWithBytes(data, size);
    Ref<KP_CJSONDeserializer> reader = make<KP_CJSONDeserializer>();
    reader->scanner()->setStrictEscapeCodes(size & 1);
    if (size & 2) reader->setNullObject(nullptr);
    if (size % 3 == 0) reader->setAllowedEncoding(CJSONEncodingUTF16LittleEndian);

    Error* error = nullptr;
    Object* value = (size & 4) ? static_cast<Object*>(reader->deserializeAsArray(bytes, &error))
                               : reader->deserialize(bytes, &error);
    if (!value) {
        if (error && std::string_view(error->domain()).find("CJSON") == std::string_view::npos) __builtin_trap();
        return 0;
    }
    Ref<KP_CFilteringJSONSerializer> writer = make<KP_CFilteringJSONSerializer>();
    writer->setTests(
        {[](Object* o) { return o->valueKind() == ValueKind::Null ? std::string("null") : std::string(); }});
    writer->setConvertersByName({{"null", [](Object*) -> Object* { return Data::dataWithBytes("null", 4); }}});
    Data* written = writer->serializeObject(value, &error);
    if (!written) __builtin_trap();
    Object* again = KP_CJSONDeserializer::deserializer()->deserialize(written, &error);
    if (!again || !value->isEqual(again)) __builtin_trap();
    return 0;
}
