// Feeds arbitrary bytes to the PVR texture header and level reader.
#include "engine/core/textures/CCTexturePVR.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pf::AutoreleasePool pool;
    pf::Ref<CCTexturePVR> pvr = pf::make<CCTexturePVR>();
    pvr->unpackPVRData(data, size);
    return 0;
}
