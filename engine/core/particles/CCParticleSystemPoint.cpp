/*
 * Keeps one point per particle in a calloc'd array and hands the array to GL in a single draw
 * call. updateQuadWithParticle fills the slot at particleIdx_, and draw reads the same member as
 * the number of points to take from slot 0. initWithTotalParticles has to succeed before either is
 * used, since it makes the array.
 */
#include "engine/core/particles/CCParticleSystemPoint.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "engine/core/base/ccMacros.h"
#include "engine/core/textures/CCTexture2D.h"
#include "platform/gles/GL.h"

CCParticleSystemPoint::CCParticleSystemPoint() = default;

CCParticleSystemPoint::~CCParticleSystemPoint() = default;

bool CCParticleSystemPoint::initWithTotalParticles(uint32_t numberOfParticles) {
    if (!CCParticleSystem::initWithTotalParticles(numberOfParticles)) return false;
    // Room for at least one point: calloc may return null for a zero size, and a system of zero
    // particles would then fail as if memory had run out.
    vertices_.reset(static_cast<ccPointSprite*>(std::calloc(std::max(numberOfParticles, 1u), sizeof(ccPointSprite))));
    if (!vertices_) {
        ccLog("Particle system: not enough memory");
        unscheduleUpdate();
        return false;
    }
    return true;
}

void CCParticleSystemPoint::updateQuadWithParticle(ccParticle* p, CGPoint newPosition) {
    ccPointSprite& v = vertices_[particleIdx_];
    v.pos = {newPosition.x, newPosition.y};
    v.colors = {colorByte(p->color.r), colorByte(p->color.g), colorByte(p->color.b), colorByte(p->color.a)};
    v.size = p->size;
}

void CCParticleSystemPoint::draw() {
    if (particleIdx_ == 0) return;
    if (!glPointSizePointerOES) {
        static bool logged = false;
        if (!logged) ccLog("Particle system: the GL has no point size arrays; point particles are not drawn");
        logged = true;
        return;
    }

    // GL makes the coordinates across each point itself (GL_COORD_REPLACE_OES), so the coordinate
    // array is off for this draw and on again at the end.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, texture_ ? texture_->name() : 0);
    glEnable(GL_POINT_SPRITE_OES);
    glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, GL_TRUE);

    const auto* base = reinterpret_cast<const char*>(vertices_.get());
    constexpr GLsizei stride = sizeof(ccPointSprite);
    // Addresses in client memory, 16 bytes apart: pos at 0, colors at 8, size at 12.
    glVertexPointer(2, GL_FLOAT, stride, base + offsetof(ccPointSprite, pos));
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, base + offsetof(ccPointSprite, colors));
    glEnableClientState(GL_POINT_SIZE_ARRAY_OES);
    glPointSizePointerOES(GL_FLOAT, stride, base + offsetof(ccPointSprite, size));

    const bool newBlend = blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST;
    if (newBlend) glBlendFunc(blendFunc_.src, blendFunc_.dst);
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(particleIdx_));
    if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);

    glDisableClientState(GL_POINT_SIZE_ARRAY_OES);
    glDisable(GL_POINT_SPRITE_OES);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}
