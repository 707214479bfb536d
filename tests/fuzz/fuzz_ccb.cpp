// Feeds arbitrary bytes to the scene-file reader (a property list turned into
// a node tree).
#include "engine/core/nodes/CCNode.h"
#include "framework/CCBReader.h"
#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pf::AutoreleasePool pool;
    auto* dict = dynamic_cast<pf::Dictionary*>(pf::propertyListFromData(data, size));
    if (!dict) return 0;
    CCBReader::nodeGraphFromDictionary(dict, nullptr);
    return 0;
}
