// A particle system drawn as GL point sprites: one textured, coloured point per
// particle, sized per particle, without rotation. Base of the presets.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/particles/CCParticleSystem.h"

// One point: position (pixels), colour, size (pixels); 16 bytes.
struct ccPointSprite {
    ccVertex2F pos;
    ccColor4B colors;
    float size;
};
static_assert(sizeof(ccPointSprite) == 16);

class CCParticleSystemPoint : public CCParticleSystem {
public:
    PF_CLASS(CCParticleSystemPoint)

    CCParticleSystemPoint();
    ~CCParticleSystemPoint() override;

    static CCParticleSystemPoint* particleWithFile(const std::string& path) {
        return CCParticleSystem::particleWithFile<CCParticleSystemPoint>(path);
    }

    // The base initialiser, then room for the points.
    bool initWithTotalParticles(uint32_t numberOfParticles) override;

    // Writes the point at particleIdx().
    void updateQuadWithParticle(ccParticle* particle, CGPoint newPosition) override;
    // Nothing without a live particle (GL state untouched).
    void draw() override;

    // Points do not turn: every spin setter stores the start spin.
    void setStartSpin(float spin) override { CCParticleSystem::setStartSpin(spin); }
    void setStartSpinVar(float spin) override { CCParticleSystem::setStartSpin(spin); }
    void setEndSpin(float spin) override { CCParticleSystem::setStartSpin(spin); }
    void setEndSpinVar(float spin) override { CCParticleSystem::setStartSpin(spin); }

    const ccPointSprite* vertices() const { return vertices_.get(); }

private:
    std::unique_ptr<ccPointSprite[], FreeDeleter> vertices_;
};
