// Feeds arbitrary bytes to the TextJSON parser. Whatever reads must write, and
// the written text must read back equal.
#include "support/json/TextJSON.h"

#include <cstddef>
#include <cstdint>

using namespace pf;

// Parses the bytes twice, first as a whole document whose result is ignored, then as a fragment.
// The fragment must fail with a filled error trace, or survive a write and a second parse by the
// same parser.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AutoreleasePool pool;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Ref<TextJsonParser> parser = make<TextJsonParser>();
    parser->setMaxDepth(0);
    parser->objectWithString(text);
    Object* value = parser->fragmentWithString(text);
    if (!value) {
        if (!parser->errorTrace() || parser->errorTrace()->count() == 0) __builtin_trap();
        return 0;
    }
    Ref<TextJsonWriter> writer = make<TextJsonWriter>();
    writer->setMaxDepth(0);
    // The length picks the style: 6 bytes give sorted text, 9 bytes sorted and human-readable.
    writer->setHumanReadable(size % 2);
    writer->setSortKeys(size % 3 == 0);
    String* written = writer->stringWithFragment(value);
    if (!written) __builtin_trap();
    Object* again = parser->fragmentWithString(written->str());
    if (!again || !value->isEqual(again)) __builtin_trap();
    return 0;
}
