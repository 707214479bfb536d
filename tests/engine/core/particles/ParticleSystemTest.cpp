// Particle systems: emission, movement, death and lifecycle, description files
// (with embedded textures), the renderers' geometry and the presets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/particles/CCParticlePresets.h"
#include "engine/core/particles/CCParticleSystem.h"
#include "engine/core/particles/CCParticleSystemPoint.h"
#include "engine/core/particles/CCParticleSystemQuad.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/ImageFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Records what the renderer hook receives.
class DrawRecorder : public CCParticleSystem {
public:
    // Grows by one entry for each call and is not emptied between steps, so its size counts the
    // draws of all steps so far.
    std::vector<CGPoint> drawn;
    void updateQuadWithParticle(ccParticle*, CGPoint newPosition) override { drawn.push_back(newPosition); }
};

// Systems register with the shared scheduler, which keeps them until purged.
class ParticleSystemTest : public testing::Test {
protected:
    // Purging lets go of the systems that the test registered. The scale factor is global, so a
    // test that sets it to 2 would otherwise change the pixel values in later tests.
    void TearDown() override {
        CCScheduler::purgeSharedScheduler();
        ccSetContentScaleFactor(1);
    }

    // Without a template argument the result is a DrawRecorder, which is what makes the
    // static_casts from CCParticleSystem* in the tests valid. Callers use the pointer without
    // releasing it.
    template <class T = DrawRecorder>
    static T* make(uint32_t total) {
        return CCParticleSystem::create<T>([total](T* s) { return s->initWithTotalParticles(total); });
    }
    // Steps the system directly, without the scheduler, so a test knows exactly how many steps of
    // which length have run.
    static void run(CCParticleSystem* s, int steps, float dt) {
        for (int i = 0; i < steps; ++i) s->update(dt);
    }
};

// A gravity system with a variance on every value that is drawn at birth.
void configureNoisy(CCParticleSystem* s) {
    s->setDuration(kCCParticleDurationInfinity);
    // Lives fall between 0.1 and 0.7 s. At 60 births a second and 0.4 s on average, about 24
    // particles are alive at a time, which stays below the 40 slots of the test that uses this.
    s->setLife(0.4f);
    s->setLifeVar(0.3f);
    s->setEmissionRate(60);
    s->setSourcePosition(CGPointMake(3, 4));
    s->setPosVar(CGPointMake(10, 5));
    s->setAngle(90);
    s->setAngleVar(180);
    s->setSpeed(50);
    s->setSpeedVar(20);
    s->setGravity(CGPointMake(0, -30));
    s->setRadialAccel(5);
    s->setRadialAccelVar(3);
    s->setTangentialAccel(-4);
    s->setTangentialAccelVar(2);
    s->setStartSize(10);
    s->setStartSizeVar(4);
    s->setEndSize(2);
    s->setEndSizeVar(1);
    s->setStartColor({0.5f, 0.5f, 0.5f, 1});
    s->setStartColorVar({0.5f, 0.5f, 0.5f, 0});
    s->setEndColor({0, 0, 0, 0});
    s->setEndColorVar({0.2f, 0.2f, 0.2f, 0.2f});
    s->setStartSpin(10);
    s->setStartSpinVar(90);
    s->setEndSpin(-10);
    s->setEndSpinVar(90);
}

// Copies the raw bytes of the live particles, which lie at the front of the array. Slots past the
// count are left out, as they belong to no live particle. Comparing bytes asks for bit-identical
// floats, which is stricter than comparing values.
std::vector<uint8_t> snapshot(const CCParticleSystem* s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s->particles());
    return {bytes, bytes + sizeof(ccParticle) * s->particleCount()};
}

TEST_F(ParticleSystemTest, SeededRunsGiveTheSameParticles) {
    // The seed is set before the system exists, so every random draw of its births comes from the
    // same point of the sequence. The count is returned beside the bytes so that a differing
    // number of particles shows up by itself.
    auto runFrom = [](unsigned seed) {
        ::srand(seed);  // the game seeds the C library's generator
        CCParticleSystem* s = make(40);
        configureNoisy(s);
        // 45 steps of 1/60 s make 0.75 s, longer than the longest life of 0.7 s, so deaths and the
        // reuse of slots are part of what must repeat.
        run(s, 45, 1.0f / 60);
        return std::make_pair(s->particleCount(), snapshot(s));
    };
    const auto first = runFrom(1234);
    const auto again = runFrom(1234);
    const auto other = runFrom(99);
    // Two empty snapshots would also be equal, so the run has to have left a fair number of
    // particles alive.
    EXPECT_GT(first.first, 10u);
    EXPECT_EQ(first.first, again.first);
    EXPECT_EQ(first.second, again.second);
    // Without this check the equality above would also hold if the births took no random values at
    // all.
    EXPECT_NE(first.second, other.second);
}

TEST_F(ParticleSystemTest, EmissionIsStrictAndBoundedByTotal) {
    struct Case {
        float rate, dt;
        int steps;
        uint32_t total, expected;
    };
    // With dt an exact multiple of 1/rate the counter sits exactly on the
    // threshold: a step adds only while the counter is above it.
    const Case cases[] = {
        {4, 0.25f, 1, 100, 0},                         // counter == 1/rate: nothing yet
        {4, 0.25f, 5, 100, 4}, {8, 0.25f, 3, 100, 5},  // 1, then 2 a step; the rest sits on the threshold
        {1000, 0.1f, 1, 7, 7},                         // bounded by the total
        {0, 1.0f, 3, 100, 0},                          // rate 0 emits nothing
    };
    // Rate 4 gives a threshold of 0.25. After one step the counter is 0.25, which is not above it.
    // The second step makes it 0.5, emits one particle and leaves 0.25, and so on: five steps give
    // four particles.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " steps " << c.steps);
        CCParticleSystem* s = make(c.total);
        // An endless duration and a life of 100 s keep stopping and dying out of the count, so
        // that it shows emission alone.
        s->setDuration(kCCParticleDurationInfinity);
        s->setLife(100);
        s->setEmissionRate(c.rate);
        run(s, c.steps, c.dt);
        EXPECT_EQ(s->particleCount(), c.expected);
        // The index ends a step at the number of particles that came through it alive. Nothing
        // dies here, so it equals the count.
        EXPECT_EQ(s->particleIdx(), c.expected);
    }
}

TEST_F(ParticleSystemTest, DurationStopsEmissionAndRateZeroStopsTheClock) {
    CCParticleSystem* s = make(100);
    s->setLife(100);
    s->setEmissionRate(100);
    s->setDuration(0.25f);
    // Two steps bring the clock to 0.2, still under the duration of 0.25. The third would bring it
    // to 0.3 and stops the system.
    run(s, 2, 0.1f);
    EXPECT_TRUE(s->active());
    run(s, 1, 0.1f);
    EXPECT_FALSE(s->active());
    // Stopping sets the clock to the duration itself, so it reads 0.25 and not the 0.3 that three
    // steps add up to.
    EXPECT_FLOAT_EQ(s->elapsed(), 0.25f);
    EXPECT_EQ(s->emitCounter(), 0.0f);
    const uint32_t count = s->particleCount();
    // With a life of 100 s nothing dies in these steps, so a changed count could only come from a
    // birth after the stop.
    run(s, 3, 0.1f);
    EXPECT_EQ(s->particleCount(), count);

    // The particles from before still had almost 100 s to live. That they are gone after the next
    // step shows that the reset ended their lives.
    s->resetSystem();
    EXPECT_TRUE(s->active());
    EXPECT_EQ(s->elapsed(), 0.0f);
    // Set before the step, because new births would hide that the old particles have died.
    s->setEmissionRate(0);
    s->update(0.1f);  // the old particles die, none is born, the clock stands still
    EXPECT_EQ(s->particleCount(), 0u);
    EXPECT_EQ(s->elapsed(), 0.0f);
    EXPECT_TRUE(s->active());
}

// Lives of 1, 3 and 2 s are stepped by 1.5 s. Slot 0 dies, the last particle moves into it and is
// stepped there in the same pass: 2 - 1.5 = 0.5. Slot 1 keeps its own particle: 3 - 1.5 = 1.5. The
// array therefore does not stay in order of birth.
TEST_F(ParticleSystemTest, DeadParticleIsReplacedByTheLastOne) {
    CCParticleSystem* s = make(4);
    for (float life : {1.0f, 3.0f, 2.0f}) {
        // The life is read at birth, so changing it between calls gives each particle its own.
        s->setLife(life);
        ASSERT_TRUE(s->addParticle());
    }
    auto* r = static_cast<DrawRecorder*>(s);
    s->update(1.5f);
    ASSERT_EQ(s->particleCount(), 2u);
    EXPECT_FLOAT_EQ(s->particles()[0].timeToLive, 0.5f);  // was last
    EXPECT_FLOAT_EQ(s->particles()[1].timeToLive, 1.5f);
    // Two draws for two survivors: the moved particle was neither skipped nor stepped twice.
    EXPECT_EQ(r->drawn.size(), 2u);
    EXPECT_EQ(s->particleIdx(), 2u);
}

TEST_F(ParticleSystemTest, GravityAndRadiusMotion) {
    // Gravity: speed 10 along +x, gravity down, no accelerations.
    CCParticleSystem* g = make(1);
    g->setLife(10);
    g->setSpeed(10);
    g->setGravity(CGPointMake(0, -10));
    g->addParticle();
    g->update(0.5f);
    // The direction changes first and the position then uses the new direction. Gravity gives y =
    // -10 * 0.5 = -5, and the position moves by -5 * 0.5 = -2.5. With the old direction y would
    // have stayed 0.
    EXPECT_FLOAT_EQ(g->particles()[0].mode.A.dir.x, 10);
    EXPECT_FLOAT_EQ(g->particles()[0].mode.A.dir.y, -5);
    EXPECT_FLOAT_EQ(g->particles()[0].pos.x, 5);
    EXPECT_FLOAT_EQ(g->particles()[0].pos.y, -2.5f);

    // Radial acceleration pushes away from the emitter, tangential turns left.
    CCParticleSystem* a = make(1);
    a->setLife(10);
    // The particle has to start off the emitter, since at the emitter itself there is no direction
    // away from it. From (2, 0) outward is +x and left of that is +y, so one second gives (4, 6).
    a->setSourcePosition(CGPointMake(2, 0));
    a->setRadialAccel(4);
    a->setTangentialAccel(6);
    a->addParticle();
    a->update(1);
    EXPECT_FLOAT_EQ(a->particles()[0].mode.A.dir.x, 4);
    EXPECT_FLOAT_EQ(a->particles()[0].mode.A.dir.y, 6);

    // Radius: a quarter turn per second from 90 degrees; the radius shrinks
    // from 10 to 0 over the life of 2 s.
    CCParticleSystem* r = make(1);
    // Chosen before the birth, because a newborn particle gets either the gravity values or the
    // radius values of its mode.
    r->setEmitterMode(kCCParticleModeRadius);
    r->setLife(2);
    r->setAngle(90);
    r->setStartRadius(10);
    r->setEndRadius(0);
    r->setRotatePerSecond(90);
    r->addParticle();
    r->update(1);
    const ccParticle& p = r->particles()[0];
    // 90 degrees plus one second at 90 degrees a second is 180 degrees, kept in radians. The
    // radius loses 10 / 2 = 5 a second.
    EXPECT_NEAR(p.mode.B.angle, static_cast<float>(M_PI), 1e-5);
    EXPECT_FLOAT_EQ(p.mode.B.radius, 5);
    // The position is the negated cosine and sine times the radius: at 180 degrees the cosine is
    // -1, so x is +5. The tolerance takes up the rounding of pi in a float.
    EXPECT_NEAR(p.pos.x, 5, 1e-4);
    EXPECT_NEAR(p.pos.y, 0, 1e-4);
}

TEST_F(ParticleSystemTest, BirthValues) {
    struct Case {
        const char* name;
        float life, endSize, endRadius;
        // Changes per second: size (4 - 10) / 2 = -3 and radius (0 - 8) / 2 = -4.
        float deltaSize, deltaRadius;
    };
    const Case cases[] = {
        {"ends given", 2, 4, 0, -3, -4},
        {"end size and radius -1 keep the start", 2, -1, -1, 0, 0},
        {"life 0 gives no deltas", 0, 4, 0, 0, 0},
    };
    // Size, colour and spin are common to both modes and must come out the same in each. Only the
    // radius change belongs to one mode.
    for (int mode : {kCCParticleModeGravity, kCCParticleModeRadius}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode);
            CCParticleSystem* s = make(1);
            s->setEmitterMode(mode);
            s->setLife(c.life);
            s->setStartSize(10);
            s->setEndSize(c.endSize);
            s->setStartRadius(8);
            s->setEndRadius(c.endRadius);
            s->setStartColor({1, 0, 0, 1});
            s->setEndColor({0, 0, 1, 1});
            s->setStartSpin(0);
            s->setEndSpin(90);
            s->addParticle();
            const ccParticle& p = s->particles()[0];
            EXPECT_FLOAT_EQ(p.size, 10);
            EXPECT_FLOAT_EQ(p.deltaSize, c.deltaSize);
            if (mode == kCCParticleModeRadius) {
                EXPECT_FLOAT_EQ(p.mode.B.deltaRadius, c.deltaRadius);
            }
            // Red goes from 1 to 0, blue from 0 to 1 and the spin from 0 to 90 over the life. A
            // life of 2 gives -0.5, 0.5 and 45 a second, and a life of 0 must give 0 instead of a
            // division by zero.
            const float perSecond = c.life > 0 ? 1 / c.life : 0;
            EXPECT_FLOAT_EQ(p.deltaColor.r, -perSecond);
            EXPECT_FLOAT_EQ(p.deltaColor.b, perSecond);
            EXPECT_FLOAT_EQ(p.deltaRotation, 90 * perSecond);
            // A particle of no life dies on its first step, before the renderer sees it.
            auto* r = static_cast<DrawRecorder*>(s);
            s->update(0.01f);
            EXPECT_EQ(r->drawn.size(), c.life > 0 ? 1u : 0u);
        }
    }
}

TEST_F(ParticleSystemTest, BirthValuesAreScaledToPixels) {
    // Set before the birth, as that is when points become pixels. TearDown puts it back to 1.
    ccSetContentScaleFactor(2);
    CCParticleSystem* s = make(1);
    s->setLife(1);
    s->setSourcePosition(CGPointMake(5, 6));
    s->setSpeed(10);
    s->setStartSize(7);
    s->setEndSize(-1);
    s->setRadialAccel(3);
    s->setPosition(CGPointMake(20, 30));
    s->addParticle();
    const ccParticle& p = s->particles()[0];
    // A particle's position is relative to its emitter, so only the source position counts here: 5
    // * 2 = 10. The place of the emitter at birth is kept apart in startPos: 20 * 2 = 40.
    EXPECT_FLOAT_EQ(p.pos.x, 10);
    EXPECT_FLOAT_EQ(p.pos.y, 12);
    EXPECT_FLOAT_EQ(p.mode.A.dir.x, 20);
    EXPECT_FLOAT_EQ(p.size, 14);
    EXPECT_FLOAT_EQ(p.mode.A.radialAccel, 6);
    EXPECT_FLOAT_EQ(p.startPos.x, 40);
    EXPECT_FLOAT_EQ(p.startPos.y, 60);
}

TEST_F(ParticleSystemTest, PositionTypesAndAMovingEmitter) {
    // The emitter sits at (10, 0) inside a parent at (100, 0) and then moves
    // by (5, 0) and the parent by (50, 0). Drawing positions are node space.
    struct Case {
        int32_t type;
        float expectedX;
    };
    const Case cases[] = {
        {kCCPositionTypeFree, -55},     // stays in the world
        {kCCPositionTypeRelative, -5},  // follows the node but not the parent
        {kCCPositionTypeGrouped, 0},    // moves with the node
    };
    // Free: born at world x 100 + 10 = 110, while the emitter ends at 150 + 15 = 165, so it is
    // drawn at 110 - 165 = -55. Relative: 10 - 15 = -5, as the parent's move does not count.
    // Grouped ignores both moves.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CCNode* parent = CCNode::node();
        parent->setPosition(CGPointMake(100, 0));
        DrawRecorder* s = make(1);
        parent->addChild(s);
        s->setPosition(CGPointMake(10, 0));
        s->setPositionType(c.type);
        s->setLife(10);
        // Added only once the system hangs in its parent and has its first position, because the
        // birth records where the emitter is.
        s->addParticle();
        s->setPosition(CGPointMake(15, 0));
        parent->setPosition(CGPointMake(150, 0));
        s->update(0.1f);
        // The particle has no speed, so the drawn position shows nothing but the moves of the
        // emitter and its parent.
        ASSERT_EQ(s->drawn.size(), 1u);
        EXPECT_FLOAT_EQ(s->drawn[0].x, c.expectedX);
        EXPECT_FLOAT_EQ(s->drawn[0].y, 0);
        s->cleanup();
    }
}

// Reads its own state after the step that removes it.
class SelfReader : public DrawRecorder {
public:
    // Starts at a value that these systems of one and three particles cannot reach, so reading 0
    // later proves that update() ran to its end.
    uint32_t countAfterUpdate = 99;
    void update(float dt) override {
        DrawRecorder::update(dt);
        // The base step may already have taken the system out of its parent. Reading a member here
        // is valid only while something still keeps the object alive.
        countAfterUpdate = particleCount();
    }
};

TEST_F(ParticleSystemTest, AutoRemoveOnFinishKeepsTheSystemUntilThePoolDrains) {
    pf::Ref<CCNode> parent = pf::make<CCNode>();
    // Does not keep the system alive and turns false once it is destroyed, so it can be tested
    // after the raw pointer has become invalid.
    pf::Weak<SelfReader> weak;
    {
        // An inner pool stands for one frame: what is autoreleased inside is let go at the closing
        // brace, just before the weak pointer is checked.
        pf::AutoreleasePool frame;
        auto* s = new SelfReader();
        ASSERT_TRUE(s->initWithTotalParticles(3));
        // Rate 20 means a birth for each 0.05 s. The first tick of 0.06 s gives one particle, the
        // second gives another and takes the clock to 0.12, past the duration of 0.1. Their lives
        // of 0.15 s outlast both ticks, so the system is stopped but not yet empty.
        s->setLife(0.15f);
        s->setEmissionRate(20);
        s->setDuration(0.1f);
        s->setAutoRemoveOnFinish(true);
        parent->addChild(s);
        s->release();  // the parent and the scheduler own it now
        weak = s;
        parent->onEnter();  // running: the scheduler steps it

        CCScheduler* scheduler = CCScheduler::sharedScheduler();
        scheduler->tick(0.06f);
        scheduler->tick(0.06f);
        EXPECT_FALSE(s->active());
        EXPECT_EQ(s->particleCount(), 2u);
        scheduler->tick(0.2f);  // both die: the system leaves its parent
        EXPECT_EQ(parent->children()->count(), 0u);
        // Already out of its parent, yet still alive until the pool drains.
        ASSERT_TRUE(weak);
        EXPECT_EQ(s->countAfterUpdate, 0u);  // read after the step (checked by the sanitizers)
    }
    EXPECT_FALSE(weak);

    // Stepped directly, outside the scheduler.
    {
        pf::AutoreleasePool frame;
        auto* d = new SelfReader();
        ASSERT_TRUE(d->initWithTotalParticles(1));
        d->setLife(0.1f);
        d->setAutoRemoveOnFinish(true);
        parent->addChild(d);
        d->release();
        weak = d;
        // No emission rate was set, so the only particle is added by hand. Its death in the step
        // of 0.2 s is what makes the system leave its parent.
        d->addParticle();
        d->update(0.2f);
        EXPECT_EQ(parent->children()->count(), 0u);
        EXPECT_EQ(d->countAfterUpdate, 0u);
    }
    EXPECT_FALSE(weak);
    // Balances the onEnter() above before the parent itself is let go.
    parent->onExit();
}

TEST_F(ParticleSystemTest, TotalParticlesIsHeldToTheCreatedCount) {
    LogCapture log;
    CCParticleSystem* s = make(5);
    s->setTotalParticles(3);
    EXPECT_EQ(s->totalParticles(), 3u);
    s->setTotalParticles(50);
    // The limit is the count given at creation, not the value set last: after 3, asking for 50
    // goes back up to 5.
    EXPECT_EQ(s->totalParticles(), 5u);
    EXPECT_TRUE(log.contains("Particle system: 50 particles requested, room for 5"));
    s->setLife(100);
    // One second at this rate asks for far more births than there are slots, so the pool has to
    // stop at 5.
    s->setEmissionRate(1000);
    s->update(1);
    EXPECT_EQ(s->particleCount(), 5u);
    EXPECT_TRUE(s->isFull());
}

// In a point system the three setters used here write the start spin and leave their own values at
// 0. It becomes 30, then 5, and the 7 set last is what remains.
TEST_F(ParticleSystemTest, PointSpinSettersAllSetTheStartSpin) {
    auto* p = make<CCParticleSystemPoint>(1);
    p->setEndSpin(30);
    EXPECT_EQ(p->startSpin(), 30);
    EXPECT_EQ(p->endSpin(), 0);
    p->setStartSpinVar(5);
    p->setEndSpinVar(7);
    EXPECT_EQ(p->startSpin(), 7);
    EXPECT_EQ(p->startSpinVar(), 0);
    EXPECT_EQ(p->endSpinVar(), 0);
}

TEST_F(ParticleSystemTest, QuadIndicesAndCorners) {
    LogCapture log;
    auto* big = make<CCParticleSystemQuad>(100000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->totalParticles(), kCCParticleMaxQuadParticles);
    EXPECT_TRUE(log.contains("quads hold at most 16384"));
    const GLushort* idx = big->indices();
    // Indices are 16 bits wide. The last of 16384 quads uses the vertices 65532 to 65535, and
    // 65535 is the largest index that fits, so one more quad would wrap around.
    const uint32_t last = kCCParticleMaxQuadParticles - 1;
    // Two triangles that share the edge between vertices 1 and 2. Quad n uses the same pattern
    // shifted by 4 * n.
    const GLushort expected[6] = {0, 1, 2, 3, 2, 1};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(idx[k], expected[k]);
        EXPECT_EQ(idx[last * 6 + k], static_cast<GLushort>(last * 4 + expected[k]));
    }

    auto* q = make<CCParticleSystemQuad>(2);
    ccParticle p{};
    // Half the size is 2, so the quad around (10, 20) spans 8 to 12 and 18 to 22. The green of 0.5
    // gives 127.5, which is cut to 127 and not rounded.
    p.size = 4;
    p.color = {1, 0.5f, 0, 2};  // out of range alpha is held to 255
    q->updateQuadWithParticle(&p, CGPointMake(10, 20));
    // A reference into the system's own array, so it shows the second update as well. Both calls
    // write quad 0, because the hook does not advance the index by itself.
    const ccV2F_C4B_T2F_Quad& a = q->quads()[0];
    EXPECT_EQ(a.bl.vertices.x, 8);
    EXPECT_EQ(a.bl.vertices.y, 18);
    EXPECT_EQ(a.tr.vertices.x, 12);
    EXPECT_EQ(a.tr.vertices.y, 22);
    EXPECT_EQ(a.tl.colors, ccc4(255, 127, 0, 255));
    p.rotation = 90;  // clockwise: bottom-left goes to top-left
    q->updateQuadWithParticle(&p, CGPointMake(10, 20));
    // A clockwise quarter turn takes an offset (x, y) to (y, -x): bottom-left (-2, -2) becomes
    // (-2, 2), which is (8, 22), and bottom-right (2, -2) becomes (-2, -2), which is (8, 18).
    EXPECT_NEAR(a.bl.vertices.x, 8, 1e-5);
    EXPECT_NEAR(a.bl.vertices.y, 22, 1e-5);
    EXPECT_NEAR(a.br.vertices.x, 8, 1e-5);
    EXPECT_NEAR(a.br.vertices.y, 18, 1e-5);
}

// --- With a GL context: textures, description files, presets. ---

class ParticleTextureTest : public kltex::EngineGLTest {
protected:
    void TearDown() override {
        // The systems hold textures: let them go while the context is current.
        CCScheduler::purgeSharedScheduler();
        // Comes after the purge, since draining alone would leave the systems alive in the
        // scheduler.
        pf::AutoreleasePool::current()->drain();
        CCDirector::purgeSharedDirector();  // made by the presets
        kltex::EngineGLTest::TearDown();
    }
    kltex::TempDir dir;
    // Must stay below dir: members are built in the order of their declaration and this one uses
    // the path. Files written to dir are then found by their bare names.
    kltex::ScopedBundle bundle{dir.path()};

    static CCParticleSystemQuad* quadFrom(const pf::Dictionary* d) {
        return CCParticleSystem::create<CCParticleSystemQuad>([d](auto* q) { return q->initWithDictionary(d); });
    }
    // The half-transparent texture comes out premultiplied and the opaque one straight. Their
    // names differ so that the cache holds both at the same time.
    static CCTexture2D* texture(bool alpha) {
        pf::RGBAImage img = kl::solidImage(4, 2, 200, 100, 50, alpha ? 128 : 255);
        std::vector<uint8_t> png = kltex::pngBytes(img, alpha);
        return CCTextureCache::sharedTextureCache()->addCGImage(pf::Image::imageWithData(png.data(), png.size()),
                                                                alpha ? "alpha.png" : "opaque.png");
    }
};

TEST_F(ParticleTextureTest, BlendFollowsTheTexture) {
    CCTexture2D* premultiplied = texture(true);
    CCTexture2D* straight = texture(false);
    ASSERT_TRUE(premultiplied->hasPremultipliedAlpha());
    ASSERT_FALSE(straight->hasPremultipliedAlpha());
    // Premultiplied colours already contain their alpha, so they go in with GL_ONE. Straight
    // colours need GL_SRC_ALPHA. Additive keeps the whole background and adds to it.
    const ccBlendFunc normal{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, alpha{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        additive{GL_SRC_ALPHA, GL_ONE};

    auto* s = CCParticleSystem::create<CCParticleSystemQuad>([](auto* q) { return q->initWithTotalParticles(1); });
    EXPECT_EQ(s->blendFunc(), normal);
    s->setBlendAdditive(false);
    EXPECT_EQ(s->blendFunc(), normal);  // no texture
    s->setTexture(premultiplied);
    EXPECT_EQ(s->blendFunc(), normal);
    s->setTexture(straight);
    EXPECT_EQ(s->blendFunc(), alpha);
    s->setBlendAdditive(true);
    EXPECT_TRUE(s->blendAdditive());
    EXPECT_EQ(s->blendFunc(), additive);
    s->setTexture(premultiplied);  // only the default blend is adapted
    EXPECT_EQ(s->blendFunc(), additive);
    s->setBlendAdditive(false);
    EXPECT_EQ(s->blendFunc(), normal);
    s->setTexture(straight);
    // Turning additive off picks the blend from the current texture, so with a straight one it
    // must stay on alpha and not fall back to the default.
    s->setBlendAdditive(false);
    EXPECT_EQ(s->blendFunc(), alpha);
    EXPECT_FALSE(s->blendAdditive());
}

TEST_F(ParticleTextureTest, QuadTextureCoordinates) {
    CCTexture2D* tex = texture(true);  // 4 x 2 in a 4 x 2 texture
    auto* q = CCParticleSystem::create<CCParticleSystemQuad>([](auto* s) { return s->initWithTotalParticles(2); });
    q->setTexture(tex, CGRectMake(1, 0, 2, 1));
    // Looks at the second quad of a system without particles: the coordinates are written for the
    // slots in advance, not at birth.
    const ccV2F_C4B_T2F_Quad& a = q->quads()[1];
    // The rectangle covers x 1 to 3 of 4, so u runs from 0.25 to 0.75, and y 0 to 1 of 2. v grows
    // downwards, which gives the bottom corners 0.5 and the top corners 0.
    EXPECT_FLOAT_EQ(a.bl.texCoords.u, 0.25f);
    EXPECT_FLOAT_EQ(a.br.texCoords.u, 0.75f);
    EXPECT_FLOAT_EQ(a.bl.texCoords.v, 0.5f);
    EXPECT_FLOAT_EQ(a.tl.texCoords.v, 0.0f);
    // The same texture again keeps it and resets the coordinates to the whole.
    q->setTexture(tex);
    EXPECT_FLOAT_EQ(a.tr.texCoords.u, 1.0f);
    EXPECT_FLOAT_EQ(a.bl.texCoords.v, 1.0f);
    // A rectangle of 1 x 1 in this texture would give u = 0.25 on the right, so the 1.0 below
    // tells the two apart.
    q->setDisplayFrame(CCSpriteFrame::frameWithTexture(texture(false), CGRectMake(0, 0, 1, 1)));
    EXPECT_EQ(q->texture(), CCTextureCache::sharedTextureCache()->textureForKey("opaque.png"));
    EXPECT_FLOAT_EQ(a.tr.texCoords.u, 1.0f);  // the frame's rectangle is not used
}

// --- Description files. ---

std::string base64(const std::string& bytes) {
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter for compressed data: where char is signed, a byte above 127 would be
        // sign-extended and overwrite the bits of its neighbours.
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
    }
    // One byte left gives two characters and two padding signs, two bytes give three characters
    // and one. The single byte "M", for example, becomes "TQ==".
    if (i < bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Every key, with the value i + 0.5 for the i-th float key (so a misplaced
// key shows), gravity mode.
struct Description {
    pf::Ref<pf::Dictionary> dict = pf::make<pf::Dictionary>();
    // Steps of one starting from a half are exact in a float, so the tests can compare with
    // EXPECT_EQ.
    float next = 0.5f;

    // Returns the value it stored, so a test can name it and expect it back without working out
    // its place in the sequence.
    float add(const char* key) {
        const float v = next;
        next += 1;
        dict->setObject(pf::Number::numberWithFloat(v), key);
        return v;
    }
    void set(const char* key, pf::Object* value) { dict->setObject(value, key); }
    void setInt(const char* key, int v) { set(key, pf::Number::numberWithInt(v)); }
};

TEST_F(ParticleTextureTest, DescriptionKeysInGravityAndRadiusMode) {
    Description d;
    d.setInt("maxParticles", 30);
    const float angle = d.add("angle"), angleVar = d.add("angleVariance"), duration = d.add("duration");
    d.setInt("blendFuncSource", GL_SRC_ALPHA);
    d.setInt("blendFuncDestination", GL_ONE);
    float colors[16];
    const char* colorKeys[16] = {
        "startColorRed",          "startColorGreen",          "startColorBlue",          "startColorAlpha",
        "startColorVarianceRed",  "startColorVarianceGreen",  "startColorVarianceBlue",  "startColorVarianceAlpha",
        "finishColorRed",         "finishColorGreen",         "finishColorBlue",         "finishColorAlpha",
        "finishColorVarianceRed", "finishColorVarianceGreen", "finishColorVarianceBlue", "finishColorVarianceAlpha"};
    for (int i = 0; i < 16; ++i) colors[i] = d.add(colorKeys[i]);
    const float startSize = d.add("startParticleSize"), startSizeVar = d.add("startParticleSizeVariance");
    const float endSize = d.add("finishParticleSize"), endSizeVar = d.add("finishParticleSizeVariance");
    const float x = d.add("sourcePositionx"), y = d.add("sourcePositiony");
    const float vx = d.add("sourcePositionVariancex"), vy = d.add("sourcePositionVariancey");
    const float spin[4] = {d.add("rotationStart"), d.add("rotationStartVariance"), d.add("rotationEnd"),
                           d.add("rotationEndVariance")};
    const float gx = d.add("gravityx"), gy = d.add("gravityy");
    const float speed = d.add("speed"), speedVar = d.add("speedVariance");
    const float radial = d.add("radialAcceleration"), radialVar = d.add("radialAccelVariance");
    const float tangential = d.add("tangentialAcceleration"), tangentialVar = d.add("tangentialAccelVariance");
    const float maxRadius = d.add("maxRadius"), maxRadiusVar = d.add("maxRadiusVariance");
    const float minRadius = d.add("minRadius");
    const float rotate = d.add("rotatePerSecond"), rotateVar = d.add("rotatePerSecondVariance");
    // With 30 particles this life gives the emission rate expected below: 30 / 1.5 = 20.
    d.set("particleLifespan", pf::String::create("1.5"));  // numbers stored as text read the same
    const float lifeVar = d.add("particleLifespanVariance");
    ASSERT_TRUE(d.dict->writeToFile(dir.file("all.plist")));

    auto* s = CCParticleSystemQuad::particleWithFile("all.plist");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->totalParticles(), 30u);
    EXPECT_EQ(s->angle(), angle);
    EXPECT_EQ(s->angleVar(), angleVar);
    EXPECT_EQ(s->duration(), duration);
    EXPECT_TRUE(s->blendAdditive());
    const ccColor4F got[4] = {s->startColor(), s->startColorVar(), s->endColor(), s->endColorVar()};
    // The colours come in the order start, start variance, end, end variance. The first red is 3.5
    // and comes back unchanged, so colours are not held to 0 to 1 when read.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i], (ccColor4F{colors[4 * i], colors[4 * i + 1], colors[4 * i + 2], colors[4 * i + 3]}));
    }
    EXPECT_EQ(s->startSize(), startSize);
    EXPECT_EQ(s->startSizeVar(), startSizeVar);
    EXPECT_EQ(s->endSize(), endSize);
    EXPECT_EQ(s->endSizeVar(), endSizeVar);
    // The source position of a description moves the node itself, and the system's own source
    // position stays at zero.
    EXPECT_EQ(s->position(), CGPointMake(x, y));
    EXPECT_EQ(s->sourcePosition(), CGPointZero);
    EXPECT_EQ(s->posVar(), CGPointMake(vx, vy));
    EXPECT_EQ(s->startSpin(), spin[0]);
    EXPECT_EQ(s->startSpinVar(), spin[1]);
    EXPECT_EQ(s->endSpin(), spin[2]);
    EXPECT_EQ(s->endSpinVar(), spin[3]);
    EXPECT_EQ(s->emitterMode(), kCCParticleModeGravity);
    EXPECT_EQ(s->gravity(), CGPointMake(gx, gy));
    EXPECT_EQ(s->speed(), speed);
    EXPECT_EQ(s->speedVar(), speedVar);
    EXPECT_EQ(s->radialAccel(), radial);
    EXPECT_EQ(s->radialAccelVar(), radialVar);
    EXPECT_EQ(s->tangentialAccel(), tangential);
    EXPECT_EQ(s->tangentialAccelVar(), tangentialVar);
    // The dictionary does hold maxRadius. Without an emitterType the mode is gravity, so the key
    // is passed over.
    EXPECT_EQ(s->startRadius(), 0);  // the radius block is not read in gravity mode
    EXPECT_EQ(s->life(), 1.5f);
    EXPECT_EQ(s->lifeVar(), lifeVar);
    EXPECT_FLOAT_EQ(s->emissionRate(), 20);
    EXPECT_EQ(s->texture(), nullptr);

    // The same dictionary with one more key, this time read from memory and into a point system.
    d.setInt("emitterType", kCCParticleModeRadius);
    auto* r = CCParticleSystem::create<CCParticleSystemPoint>([&](auto* p) { return p->initWithDictionary(d.dict); });
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->emitterMode(), kCCParticleModeRadius);
    // The radius runs from maxRadius to minRadius. The dictionary has no variance for the latter,
    // so that one stays 0.
    EXPECT_EQ(r->startRadius(), maxRadius);
    EXPECT_EQ(r->startRadiusVar(), maxRadiusVar);
    EXPECT_EQ(r->endRadius(), minRadius);
    EXPECT_EQ(r->endRadiusVar(), 0);
    EXPECT_EQ(r->rotatePerSecond(), rotate);
    EXPECT_EQ(r->rotatePerSecondVar(), rotateVar);
    EXPECT_EQ(r->speed(), 0);  // the gravity block is not read in radius mode
}

TEST_F(ParticleTextureTest, MaxParticlesIsBoundedAndLifeZeroFillsAtOnce) {
    struct Case {
        int max;
        uint32_t total;
        bool logged;
    };
    // A negative maximum counts as no particles. As the life is 0 too, the rate must then be 0 and
    // not the undefined 0 / 0, whereas 20 / 0 gives infinity.
    const Case cases[] = {{20, 20, false}, {-5, 0, true}, {100000, kCCParticleMaxFileParticles, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        LogCapture log;
        Description d;
        d.setInt("maxParticles", c.max);
        auto* s = quadFrom(d.dict);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->totalParticles(), c.total);
        EXPECT_EQ(log.contains("Particle system: maxParticles"), c.logged);
        // No lifespan: no division by zero; the pool fills at once and its
        // particles die before they are drawn.
        if (c.total)
            EXPECT_TRUE(std::isinf(s->emissionRate()));
        else
            EXPECT_EQ(s->emissionRate(), 0);
        // An infinite rate makes the time between births 0, so one step is enough to fill the pool
        // and to empty it again.
        s->update(0.1f);
        EXPECT_EQ(s->particleCount(), 0u);
        EXPECT_EQ(s->particleIdx(), 0u);
    }
}

TEST_F(ParticleTextureTest, EmbeddedTextureLoads) {
    // A 3 x 2 image with distinct pixels, as gzip and as zlib data.
    pf::RGBAImage img{3, 2, {}};
    const uint8_t pixels[6][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                  {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 255, 255, 255}};
    for (const auto& p : pixels) img.pixels.insert(img.pixels.end(), p, p + 4);
    const std::vector<uint8_t> png = kltex::pngBytes(img);
    const std::string raw(png.begin(), png.end());

    for (bool gzip : {true, false}) {
        SCOPED_TRACE(gzip ? "gzip" : "zlib");
        // Each format has its own name, because the texture is cached under it and the second pass
        // could otherwise be given the first one's texture.
        const std::string name = gzip ? "embedded_gz.png" : "embedded_z.png";
        Description d;
        d.setInt("maxParticles", 4);
        d.set("textureFileName", pf::String::create(name));
        d.set("textureImageData", pf::String::create(base64(gzip ? kltex::gzipBytes(raw) : kltex::zlibBytes(raw))));
        ASSERT_TRUE(d.dict->writeToFile(dir.file("embedded.plist")));

        auto* s = CCParticleSystemQuad::particleWithFile("embedded.plist");
        ASSERT_NE(s, nullptr);
        CCTexture2D* t = s->texture();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t, CCTextureCache::sharedTextureCache()->textureForKey(name));
        EXPECT_EQ(t->contentSizeInPixels(), CGSizeMake(3, 2));
        // The texture may be wider than its 3 pixels of content, so the right edge is a fraction
        // of the real width: 0.75 if that is 4.
        EXPECT_FLOAT_EQ(s->quads()[0].br.texCoords.u, 3.0f / t->pixelsWide());

        // The texture's pixels: draw it and read back the first row.
        glClear(GL_COLOR_BUFFER_BIT);
        // With the colour array off, the constant white applies and leaves the texture's pixels
        // unchanged. The array is switched on again after the draw for the code that expects it.
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4f(1, 1, 1, 1);
        t->drawAtPoint(CGPointZero);
        glEnableClientState(GL_COLOR_ARRAY);
        const pf::RGBAImage shot = readBack();
        // Rows of the shot count from the bottom: the first row of the image is at y = 1 and the
        // second, which starts with pixels[3], at y = 0.
        EXPECT_EQ(std::memcmp(at(shot, 0, 1), pixels[0], 4), 0);
        EXPECT_EQ(std::memcmp(at(shot, 2, 1), pixels[2], 4), 0);
        EXPECT_EQ(std::memcmp(at(shot, 1, 0), pixels[4], 4), 0);
    }
}

TEST_F(ParticleTextureTest, BadTexturesLeaveTheSystemWithoutOne) {
    const std::string notImage = "definitely not a picture";
    struct Case {
        const char* name;
        std::string data;
        const char* log;
    };
    // Each entry gets one stage further: decoding the text, unpacking, reading the image. The
    // truncated one keeps 20 characters, which is valid base64 for 15 bytes, so it fails only when
    // unpacked.
    const Case cases[] = {
        {"not base64", "%%%%", "textureImageData is not base64"},
        {"not compressed", base64("plain bytes, no zlib header"), "textureImageData is not zlib or gzip data"},
        {"not an image", base64(kltex::gzipBytes(notImage)), "textureImageData is not an image"},
        {"truncated", base64(kltex::gzipBytes(std::string(300, 'x'))).substr(0, 20),
         "textureImageData is not zlib or gzip data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Description d;
        d.setInt("maxParticles", 2);
        // Not in the bundle, so the loader has to turn to the embedded data.
        d.set("textureFileName", pf::String::create("missing.png"));
        d.set("textureImageData", pf::String::create(c.data));
        auto* s = quadFrom(d.dict);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->texture(), nullptr);
        EXPECT_TRUE(log.contains(c.log));
    }

    LogCapture log;
    // An unreadable description gives no system at all, while a bad texture only leaves the system
    // without one.
    EXPECT_EQ(CCParticleSystemQuad::particleWithFile("absent.plist"), nullptr);
    EXPECT_TRUE(log.contains("Particle system: cannot read the description absent.plist"));
    ASSERT_TRUE(kl::writeFile(dir.file("garbage.plist"), std::string("<plist><dict><key>")));
    EXPECT_EQ(CCParticleSystemQuad::particleWithFile("garbage.plist"), nullptr);
}

TEST_F(ParticleTextureTest, TextureFileNameFromTheBundleWins) {
    ASSERT_TRUE(kltex::writePNGFile(dir.file("dot.png"), kl::solidImage(2, 2, 255, 255, 255, 255)));
    Description d;
    d.setInt("maxParticles", 1);
    d.set("textureFileName", pf::String::create("dot.png"));
    d.set("textureImageData", pf::String::create("%%%%"));  // not looked at
    LogCapture log;
    auto* s = quadFrom(d.dict);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->texture(), CCTextureCache::sharedTextureCache()->textureForKey("dot.png"));
    EXPECT_FALSE(log.contains("Base64Utils"));
}

// --- Presets. ---

struct PresetCase {
    const char* name;
    // Presets are different classes, but one table needs one function type, so each entry points
    // to its own instance of makePreset.
    CCParticleSystemPoint* (*make)();
    uint32_t count;
    float duration, rate;
    bool additive;
    CGPoint position;  // with a window of 0 x 0
};

template <class T>
CCParticleSystemPoint* makePreset() {
    return T::node();
}

TEST_F(ParticleTextureTest, Presets) {
    // A duration of -1 means endless. Only the explosion ends: its 700 particles are spread over
    // 0.1 s, hence the rate of 7000.
    const PresetCase cases[] = {
        {"fireworks", makePreset<CCParticleFireworks>, 1500, -1, 1500 / 3.5f, false, {0, 0}},
        {"fire", makePreset<CCParticleFire>, 250, -1, 250 / 3.0f, true, {0, 60}},
        {"sun", makePreset<CCParticleSun>, 350, -1, 350, true, {0, 0}},
        {"galaxy", makePreset<CCParticleGalaxy>, 200, -1, 50, true, {0, 0}},
        {"flower", makePreset<CCParticleFlower>, 250, -1, 62.5f, true, {0, 0}},
        {"meteor", makePreset<CCParticleMeteor>, 150, -1, 75, true, {0, 0}},
        {"spiral", makePreset<CCParticleSpiral>, 500, -1, 500 / 12.0f, false, {0, 0}},
        {"explosion", makePreset<CCParticleExplosion>, 700, 0.1f, 7000, false, {0, 0}},
        {"smoke", makePreset<CCParticleSmoke>, 200, -1, 50, false, {0, 0}},
        {"snow", makePreset<CCParticleSnow>, 700, -1, 10, false, {0, 10}},
        {"rain", makePreset<CCParticleRain>, 1000, -1, 20, false, {0, 0}},
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCParticleSystemPoint* s = c.make();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->totalParticles(), c.count);
        EXPECT_FLOAT_EQ(s->duration(), c.duration);
        EXPECT_FLOAT_EQ(s->emissionRate(), c.rate);
        EXPECT_EQ(s->blendAdditive(), c.additive);
        EXPECT_EQ(s->position(), c.position);
        EXPECT_EQ(s->emitterMode(), kCCParticleModeGravity);
        // This end size tells a particle to keep the size it was born with.
        EXPECT_EQ(s->endSize(), kCCParticleStartSizeEqualToEndSize);
        EXPECT_EQ(s->texture(), CCTextureCache::sharedTextureCache()->textureForKey("fire.png"));
        // Half a second is enough for the slowest preset too: snow emits 10 a second, one for each
        // 0.1 s.
        s->update(0.5f);
        EXPECT_GT(s->particleCount(), 0u);
        s->draw();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // A count of its own keeps the preset's values.
    auto* small = CCParticleSystem::create<CCParticleFire>([](auto* f) { return f->initWithTotalParticles(10); });
    EXPECT_EQ(small->totalParticles(), 10u);
    // The rate follows the count that was asked for, 10 / 3 instead of 250 / 3, while the start
    // size remains the preset's.
    EXPECT_FLOAT_EQ(small->emissionRate(), 10 / 3.0f);
    EXPECT_EQ(small->startSize(), 54);
}

TEST_F(ParticleTextureTest, FireTextureComesFromTheBundleWhenPresent) {
    // The bundle has no fire.png yet, so the texture is made in code.
    CCTexture2D* made = ccParticleFireTexture();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->contentSizeInPixels(), CGSizeMake(32, 32));
    EXPECT_TRUE(made->hasPremultipliedAlpha());
    // The second call must return the same object from the cache instead of building another.
    EXPECT_EQ(ccParticleFireTexture(), made);

    // The made texture sits in the cache as "fire.png" and would be returned again without a look
    // at the bundle. After this call the pointer to it should not be used any more.
    CCTextureCache::sharedTextureCache()->removeAllTextures();
    ASSERT_TRUE(kltex::writePNGFile(dir.file("fire.png"), kl::solidImage(8, 8, 255, 0, 0, 255)));
    CCTexture2D* file = ccParticleFireTexture();
    ASSERT_NE(file, nullptr);
    // The file's 8 x 8 cannot be mistaken for the 32 x 32 of the made texture.
    EXPECT_EQ(file->contentSizeInPixels(), CGSizeMake(8, 8));
}

}  // namespace
