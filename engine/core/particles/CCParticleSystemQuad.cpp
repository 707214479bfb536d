/*
 * Keeps four textured, coloured corners per particle and draws them as indexed triangles in one
 * call. Indices and texture coordinates are filled for the whole capacity ahead of time, so
 * updateQuadWithParticle writes just corner positions and colours into the quad at particleIdx_. A
 * new texture or rectangle goes through initTexCoordsWithRect, which rewrites the coordinates.
 * draw then takes particleIdx_ as the count of quads, starting from quad 0.
 */
#include "engine/core/particles/CCParticleSystemQuad.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccSupport.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/textures/CCTexture2D.h"
#include "platform/gles/GL.h"

CCParticleSystemQuad::CCParticleSystemQuad() = default;

CCParticleSystemQuad::~CCParticleSystemQuad() = default;

bool CCParticleSystemQuad::initWithTotalParticles(uint32_t numberOfParticles) {
    // Four corners per quad make 16384 * 4 = 65536 vertices, numbered 0 to 65535, the full range
    // of a GLushort. One more quad would wrap its indices round to the first vertices.
    if (numberOfParticles > kCCParticleMaxQuadParticles) {
        ccLog("Particle system: %u particles asked for; quads hold at most %u", numberOfParticles,
              kCCParticleMaxQuadParticles);
        numberOfParticles = kCCParticleMaxQuadParticles;
    }
    if (!CCParticleSystem::initWithTotalParticles(numberOfParticles)) return false;
    // One quad at the least, so that a null from calloc means a failed allocation and not a zero
    // size.
    const size_t n = std::max(numberOfParticles, 1u);
    quads_.reset(static_cast<ccV2F_C4B_T2F_Quad*>(std::calloc(n, sizeof(ccV2F_C4B_T2F_Quad))));
    indices_.reset(static_cast<GLushort*>(std::calloc(n * 6, sizeof(GLushort))));
    if (!quads_ || !indices_) {
        ccLog("Particle system: not enough memory");
        // Either allocation may be the one that failed; both are dropped so that quads and indices
        // exist together or not at all.
        quads_.reset();
        indices_.reset();
        unscheduleUpdate();
        return false;
    }
    if (texture_) {
        initTexCoordsWithRect(
            CGRectMake(0, 0, static_cast<float>(texture_->pixelsWide()), static_cast<float>(texture_->pixelsHigh())));
    }
    initIndices();
    return true;
}

void CCParticleSystemQuad::initIndices() { ccFillQuadIndices(indices_.get(), allocatedParticles_); }

void CCParticleSystemQuad::initTexCoordsWithRect(CGRect rect) {
    // The pixel sizes are divisors below, so a texture with a zero side leaves the coordinates as
    // they were.
    if (!texture_ || !texture_->pixelsWide() || !texture_->pixelsHigh()) return;
    const float f = ccContentScaleFactor();
    const float x = rect.origin.x * f, y = rect.origin.y * f;
    const float w = rect.size.width * f, h = rect.size.height * f;
    const auto wide = static_cast<float>(texture_->pixelsWide());
    const auto high = static_cast<float>(texture_->pixelsHigh());
    // Points become pixels, then fractions of the texture. With a scale factor of 2 and a texture
    // of 128 x 128 pixels, a rectangle of 32 x 32 points at (16, 0) gives left 32/128 = 0.25,
    // right 0.75, top 0 and bottom 0.5.
    const float left = x / wide;
    const float right = left + w / wide;
    // Texture rows run downwards: the rectangle's top is the smaller v.
    const float bottom = (y + h) / high;
    const float top = y / high;
    for (uint32_t i = 0; i < allocatedParticles_; ++i) {
        ccV2F_C4B_T2F_Quad& q = quads_[i];
        q.bl.texCoords = {left, bottom};
        q.br.texCoords = {right, bottom};
        q.tl.texCoords = {left, top};
        q.tr.texCoords = {right, top};
    }
}

void CCParticleSystemQuad::setTexture(CCTexture2D* texture) {
    const CGSize size = texture ? texture->contentSize() : CGSizeZero;
    setTexture(texture, CGRectMake(0, 0, size.width, size.height));
}

void CCParticleSystemQuad::setTexture(CCTexture2D* texture, CGRect rect) {
    // With an equal GL name the texture held now stays, and just the coordinates change. The base
    // setter must run before initTexCoordsWithRect, which divides by the size of texture_.
    if (ccTextureName(texture) != ccTextureName(texture_)) CCParticleSystem::setTexture(texture);
    initTexCoordsWithRect(rect);
}

void CCParticleSystemQuad::setDisplayFrame(CCSpriteFrame* frame) {
    if (!frame) return;
    if (ccTextureName(frame->texture()) != ccTextureName(texture_)) setTexture(frame->texture());
}

void CCParticleSystemQuad::updateQuadWithParticle(ccParticle* p, CGPoint newPosition) {
    ccV2F_C4B_T2F_Quad& q = quads_[particleIdx_];
    const ccColor4B color{colorByte(p->color.r), colorByte(p->color.g), colorByte(p->color.b), colorByte(p->color.a)};
    q.bl.colors = q.br.colors = q.tl.colors = q.tr.colors = color;

    const float s = p->size / 2;
    const float x = newPosition.x, y = newPosition.y;
    if (p->rotation != 0) {
        // Degrees to radians, negated so that positive rotation turns clockwise. At 90 degrees c
        // is 0 and sn is -1, so the corner (-s, -s) lands at (x - s, y + s): bottom-left moves to
        // top-left.
        const float r = -p->rotation * 0.017453292f;
        const float c = std::cos(r), sn = std::sin(r);
        auto corner = [&](float ox, float oy) { return ccVertex2F{ox * c - oy * sn + x, ox * sn + oy * c + y}; };
        q.bl.vertices = corner(-s, -s);
        q.br.vertices = corner(s, -s);
        q.tl.vertices = corner(-s, s);
        q.tr.vertices = corner(s, s);
    } else {
        q.bl.vertices = {x - s, y - s};
        q.br.vertices = {x + s, y - s};
        q.tl.vertices = {x - s, y + s};
        q.tr.vertices = {x + s, y + s};
    }
}

void CCParticleSystemQuad::draw() {
    glBindTexture(GL_TEXTURE_2D, ccTextureName(texture_));
    const auto* base = reinterpret_cast<const char*>(quads_.get());
    constexpr GLsizei stride = sizeof(ccV2F_C4B_T2F);
    glVertexPointer(2, GL_FLOAT, stride, base + offsetof(ccV2F_C4B_T2F, vertices));
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, base + offsetof(ccV2F_C4B_T2F, colors));
    glTexCoordPointer(2, GL_FLOAT, stride, base + offsetof(ccV2F_C4B_T2F, texCoords));

    const bool newBlend = blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST;
    if (newBlend) glBlendFunc(blendFunc_.src, blendFunc_.dst);
    // Six indices per quad, so 3 particles draw 18 indices, or 6 triangles; quads past
    // particleIdx_ keep old data that is not drawn.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(particleIdx_ * 6), GL_UNSIGNED_SHORT, indices_.get());
    if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
}
