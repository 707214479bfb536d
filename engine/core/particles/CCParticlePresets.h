// Ready-made point particle systems (fire, smoke, rain, ...). Each has a
// default particle count used by init() and node(); initWithTotalParticles sets
// the preset's values for any count. All use gravity mode, the texture
// "fire.png" and a constant size, and are placed relative to the director's
// window size.
#pragma once

#include <cstdint>

#include "engine/core/particles/CCParticleSystemPoint.h"

class CCTexture2D;

// The presets' texture: "fire.png" from the texture cache, loaded from the
// bundle when the file is there, else a soft white spot drawn in memory and
// cached under that name. nullptr only when no texture can be made.
CCTexture2D* ccParticleFireTexture();

#define CC_PARTICLE_PRESET(Name)                                          \
    class Name : public CCParticleSystemPoint {                           \
    public:                                                               \
        PF_CLASS(Name)                                                    \
        /* An autoreleased system of the default count (init()). */       \
        static Name* node();                                              \
        /* initWithTotalParticles with the default count. */              \
        bool init();                                                      \
        bool initWithTotalParticles(uint32_t numberOfParticles) override; \
    };

CC_PARTICLE_PRESET(CCParticleFireworks)
CC_PARTICLE_PRESET(CCParticleFire)
CC_PARTICLE_PRESET(CCParticleSun)
CC_PARTICLE_PRESET(CCParticleGalaxy)
CC_PARTICLE_PRESET(CCParticleFlower)
CC_PARTICLE_PRESET(CCParticleMeteor)
CC_PARTICLE_PRESET(CCParticleSpiral)
CC_PARTICLE_PRESET(CCParticleExplosion)
CC_PARTICLE_PRESET(CCParticleSmoke)
CC_PARTICLE_PRESET(CCParticleSnow)
CC_PARTICLE_PRESET(CCParticleRain)

#undef CC_PARTICLE_PRESET
