// Feeds arbitrary bytes to the keyed unarchiver.
#include "platform/foundation/KeyedArchive.h"

#include <cstddef>
#include <cstdint>

using namespace pf;

// Decodes the input and asks a non-null root for its description; a null root is an accepted
// outcome, whatever the error holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AutoreleasePool pool;
    Data* bytes = Data::dataWithBytes(data, size);
    Error* error = nullptr;
    Object* root = KeyedUnarchiver::unarchiveObjectWithData(bytes, &error);
    if (root) root->description();
    return 0;
}
