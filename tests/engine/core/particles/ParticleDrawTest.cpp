// Particle systems drawn: point sprites and quads, against golden images.

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/base/CCScheduler.h"
#include "engine/core/particles/CCParticlePresets.h"
#include "engine/core/particles/CCParticleSystemPoint.h"
#include "engine/core/particles/CCParticleSystemQuad.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/gles/GL.h"
#include "platform/graphics/Image.h"
#include "tests/engine/helpers/TextureTestSupport.h"

namespace {

class ParticleDraw : public kltex::EngineGLTest {
protected:
    void TearDown() override {
        // The systems hold textures: let them go while the context is current.
        CCScheduler::purgeSharedScheduler();
        pf::AutoreleasePool::current()->drain();
        kltex::EngineGLTest::TearDown();
    }
    kltex::TempDir dir;
    kltex::ScopedBundle bundle{dir.path()};

    // A seeded fountain in the middle of the framebuffer: particles of several
    // sizes, colours (or white) and turns, some fading.
    template <class T>
    static T* fountain(bool white = false) {
        ::srand(7);
        T* s = CCParticleSystem::create<T>([](T* p) { return p->initWithTotalParticles(24); });
        s->setPosition(CGPointMake(32, 16));
        s->setDuration(kCCParticleDurationInfinity);
        s->setLife(1.2f);
        s->setLifeVar(0.4f);
        s->setEmissionRate(20);
        s->setAngle(90);
        s->setAngleVar(40);
        s->setSpeed(40);
        s->setSpeedVar(10);
        s->setGravity(CGPointMake(0, -30));
        s->setStartSize(9);
        s->setStartSizeVar(3);
        s->setEndSize(3);
        s->setStartColor(white ? ccColor4F{1, 1, 1, 1} : ccColor4F{0.9f, 0.5f, 0.2f, 1});
        s->setStartColorVar(white ? ccColor4F{} : ccColor4F{0.1f, 0.5f, 0.2f, 0});
        s->setEndColor(white ? ccColor4F{1, 1, 1, 0.3f} : ccColor4F{0.2f, 0.3f, 1, 0.3f});
        s->setStartSpin(0);
        s->setStartSpinVar(0);
        s->setEndSpin(180);
        s->setEndSpinVar(90);
        for (int i = 0; i < 40; ++i) s->update(1.0f / 40);
        return s;
    }
};

TEST_F(ParticleDraw, PointSprites) {
    auto* s = fountain<CCParticleSystemPoint>();
    s->setTexture(ccParticleFireTexture());
    ASSERT_GT(s->particleIdx(), 5u);
    s->visit();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The renderer leaves the engine's state as it found it.
    EXPECT_FALSE(glIsEnabled(GL_POINT_SPRITE_OES));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_POINT_SIZE_ARRAY_OES));
    EXPECT_TRUE(kl::matchesGolden(readBack(), "particles_points", 2, 2));
}

TEST_F(ParticleDraw, QuadsTurnWithTheirParticles) {
    // The quadrant colours of "plain.png" show how each quad is turned.
    kltex::writeSheet(dir.path());
    auto* s = fountain<CCParticleSystemQuad>(true);
    s->setTexture(CCTextureCache::sharedTextureCache()->addImage("sheet.png"), CGRectMake(0, 0, 8, 8));
    s->setBlendAdditive(false);
    // The texture coordinates are set for every quad; step once more to draw.
    s->update(1.0f / 40);
    s->visit();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint src = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_TRUE(kl::matchesGolden(readBack(), "particles_quads", 2, 2));
}

TEST_F(ParticleDraw, NothingLiveDrawsNothing) {
    auto* s = CCParticleSystem::create<CCParticleSystemPoint>([](auto* p) { return p->initWithTotalParticles(4); });
    s->setTexture(ccParticleFireTexture());
    s->update(0.1f);
    pf::gl::setCounting(true);
    s->visit();
    EXPECT_EQ(pf::gl::counters().drawCalls, 0u);
    EXPECT_EQ(pf::gl::counters().textureBinds, 0u);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
}

}  // namespace
