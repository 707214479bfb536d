// A particle system drawn as textured quads, one per particle, turned by the
// particle's rotation. Drawn with 16-bit indices, so it holds at most
// kCCParticleMaxQuadParticles particles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/particles/CCParticleSystem.h"

class CCSpriteFrame;

// A 2D vertex: position (pixels), colour, texture coordinates; 20 bytes.
struct ccV2F_C4B_T2F {
    ccVertex2F vertices;
    ccColor4B colors;
    ccTex2F texCoords;
};
static_assert(sizeof(ccV2F_C4B_T2F) == 20);

// Four corners: bottom-left, bottom-right, top-left, top-right; 80 bytes.
struct ccV2F_C4B_T2F_Quad {
    ccV2F_C4B_T2F bl;
    ccV2F_C4B_T2F br;
    ccV2F_C4B_T2F tl;
    ccV2F_C4B_T2F tr;
};
static_assert(sizeof(ccV2F_C4B_T2F_Quad) == 80);

// The most quads 16-bit indices reach.
inline constexpr uint32_t kCCParticleMaxQuadParticles = 16384;

class CCParticleSystemQuad : public CCParticleSystem {
public:
    PF_CLASS(CCParticleSystemQuad)

    CCParticleSystemQuad();
    ~CCParticleSystemQuad() override;

    static CCParticleSystemQuad* particleWithFile(const std::string& path) {
        return CCParticleSystem::particleWithFile<CCParticleSystemQuad>(path);
    }

    // The base initialiser, then zeroed quads and their indices. More than
    // kCCParticleMaxQuadParticles are held to that number with a log line.
    bool initWithTotalParticles(uint32_t numberOfParticles) override;
    // Quad i is drawn as the triangles (4i, 4i+1, 4i+2) and (4i+3, 4i+2, 4i+1).
    void initIndices();
    // Texture coordinates of every quad from a rectangle of the texture in
    // points. Nothing without a texture.
    void initTexCoordsWithRect(CGRect rect);

    // The whole texture.
    void setTexture(CCTexture2D* texture) override;
    // Takes the texture when its GL name differs from the current one; always
    // sets the texture coordinates from the rectangle (points).
    void setTexture(CCTexture2D* texture, CGRect rect);
    // The frame's texture (not its rectangle) when its GL name differs.
    void setDisplayFrame(CCSpriteFrame* frame);

    // Writes the quad at particleIdx().
    void updateQuadWithParticle(ccParticle* particle, CGPoint newPosition) override;
    void draw() override;

    const ccV2F_C4B_T2F_Quad* quads() const { return quads_.get(); }
    const GLushort* indices() const { return indices_.get(); }

private:
    std::unique_ptr<ccV2F_C4B_T2F_Quad[], FreeDeleter> quads_;
    std::unique_ptr<GLushort[], FreeDeleter> indices_;
};
