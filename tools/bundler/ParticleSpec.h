// Particle descriptions (assets/particles/<name>.json): the emitter's values
// under the keys the engine's particle system reads, and its texture drawn with
// the atlas ops. assets/README.md documents the format.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "tools/bundler/AtlasSpec.h"

namespace bundler {

struct ParticleSpec {
    std::string name;                // the file name without ".json"
    std::string source;              // the file, as messages name it
    pf::Ref<pf::Dictionary> values;  // the property list, without the texture name
    FrameSpec texture;               // named "<name>.png"
};

bool isParticleSource(const std::string& relativePath);

// Reads and checks the description. Throws BundleError.
ParticleSpec parseParticleText(const std::string& text, const std::string& name, const std::string& displayName,
                               Fonts& fonts);
ParticleSpec parseParticle(const std::string& path, const std::string& displayName, Fonts& fonts);

// "<name>.plist", "<name>.png" and "<name>-hd.png".
std::vector<std::string> particleOutputs(const ParticleSpec& spec);
// Writes them into `dir`. Throws BundleError.
void writeParticle(const ParticleSpec& spec, const std::string& dir, Fonts& fonts);

}  // namespace bundler
