// Feeds arbitrary bytes to the particle-description reader (a property list),
// then runs the system for a few steps.
#include "engine/core/particles/CCParticleSystemQuad.h"
#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pf::AutoreleasePool pool;
    auto* dict = dynamic_cast<pf::Dictionary*>(pf::propertyListFromData(data, size));
    if (!dict) return 0;
    pf::Ref<CCParticleSystemQuad> system = pf::make<CCParticleSystemQuad>();
    if (!system->initWithDictionary(dict)) return 0;
    for (int i = 0; i < 4; ++i) system->update(1.0f / 60);
    return 0;
}
