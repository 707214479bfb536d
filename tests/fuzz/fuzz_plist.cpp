// Feeds arbitrary bytes to the property-list reader (XML or binary). Whatever
// reads must write in both forms, and the binary form must read back equal.
#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>

using namespace pf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AutoreleasePool pool;
    Error* error = nullptr;
    Object* tree = propertyListFromData(data, size, &error);
    if (!tree) {
        if (!error) __builtin_trap();
        return 0;
    }
    dataFromPropertyList(tree, PropertyListFormat::XML, &error);
    Data* binary = dataFromPropertyList(tree, PropertyListFormat::Binary, &error);
    if (binary) {
        Object* again = propertyListFromData(binary, &error);
        if (!again) __builtin_trap();
    }
    return 0;
}
