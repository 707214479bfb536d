/*
 * Builds ready-made particle effects from tables of constants, one table to an effect, all copied
 * into an emitter by one shared routine. Creation runs from node() through init() to
 * initWithTotalParticles(), where the base class sets up the particle store before apply() fills
 * in the look, because apply() reads the particle count back to work out the emission rate.
 * Positions are stored relative to the window and resolved when the emitter is initialised. The
 * effects share one texture, held in the texture cache under a fixed key and drawn in code when no
 * image file can be loaded.
 */
#include "engine/core/particles/CCParticlePresets.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/base/CCFileUtils.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"

namespace {

// Serves both as the file name to look for and as the cache key, so a loaded image and a generated
// one are found by the same lookup.
const char* const kFireTexture = "fire.png";

// A point placed on the window: (sx * W + x, sy * H + y).
struct WindowPoint {
    // sx and sy are fractions of the window, x and y fixed offsets in points. On a 480 x 320
    // window, {0.5, 0, 0, 60} gives (240, 60).
    float sx = 0, sy = 0, x = 0, y = 0;
    CGPoint in(CGSize win) const { return CGPointMake(sx * win.width + x, sy * win.height + y); }
};

// How apply() derives the emission rate: particle count over life, count over emitter duration, or
// the preset's own fixedRate.
enum class Rate { PerLife, PerDuration, Fixed };

// The tables below fill this by position, so the field order is part of their meaning: swapping
// two neighbouring floats, or inserting a field in the middle, still compiles but shifts the
// values. New fields belong at the end with a default, as rate and fixedRate have; tables that
// stop at additive get PerLife.
struct Preset {
    uint32_t count;
    float duration;
    CGPoint gravity;
    float speed, speedVar;
    float radialAccel, radialAccelVar;
    float tangentialAccel, tangentialAccelVar;
    float angle, angleVar;
    WindowPoint position;
    // A spread rather than a place, yet resolved by the same formula: sx = 0.5 means half the
    // window width to either side, while x and y give a spread that does not depend on the window.
    WindowPoint posVar;
    float life, lifeVar;
    float startSize, startSizeVar;
    ccColor4F startColor, startColorVar;
    ccColor4F endColor, endColorVar;
    bool additive;
    Rate rate = Rate::PerLife;
    float fixedRate = 0;
};

constexpr WindowPoint kCentre{0.5f, 0.5f, 0, 0};
// Doubles as "no variance" where a table uses it for a colour variance.
constexpr ccColor4F kClear{0, 0, 0, 0};
// Under additive blending black adds nothing to the picture, so particles ending in this colour
// fade out even though its alpha is 1.
constexpr ccColor4F kBlack{0, 0, 0, 1};

const Preset kFireworks{1500,
                        -1,
                        {0, -90},
                        180,
                        50,
                        0,
                        0,
                        0,
                        0,
                        90,
                        20,
                        kCentre,
                        {},
                        3.5f,
                        1,
                        8,
                        2,
                        {0.5f, 0.5f, 0.5f, 1},
                        {0.5f, 0.5f, 0.5f, 0.1f},
                        {0.1f, 0.1f, 0.1f, 0.2f},
                        {0.1f, 0.1f, 0.1f, 0.2f},
                        false};
const Preset kFire{250,
                   -1,
                   {0, 0},
                   60,
                   20,
                   0,
                   0,
                   0,
                   0,
                   90,
                   10,
                   {0.5f, 0, 0, 60},
                   {0, 0, 40, 20},
                   3,
                   0.25f,
                   54,
                   10,
                   {0.76f, 0.25f, 0.12f, 1},
                   kClear,
                   kBlack,
                   kClear,
                   true};
const Preset kSun{350,    -1,     {0, 0},  20,  5, 0,    0,  0,  0,
                  90,     360,    kCentre, {},  1, 0.5f, 30, 10, {0.76f, 0.25f, 0.12f, 1},
                  kClear, kBlack, kClear,  true};
// Negative radial acceleration pulls particles back towards the emitter while the tangential part
// pushes them sideways, which bends their paths into a swirl.
const Preset kGalaxy{200,    -1,     {0, 0},  60,  10, -80, 0,  80, 0,
                     90,     360,    kCentre, {},  4,  1,   37, 10, {0.12f, 0.25f, 0.76f, 1},
                     kClear, kBlack, kClear,  true};
const Preset kFlower{250,
                     -1,
                     {0, 0},
                     80,
                     10,
                     -60,
                     0,
                     15,
                     0,
                     90,
                     360,
                     kCentre,
                     {},
                     4,
                     1,
                     30,
                     10,
                     {0.5f, 0.5f, 0.5f, 1},
                     {0.5f, 0.5f, 0.5f, 0.5f},
                     kBlack,
                     kClear,
                     true};
const Preset kMeteor{150,
                     -1,
                     {-200, 200},
                     15,
                     5,
                     0,
                     0,
                     0,
                     0,
                     90,
                     360,
                     kCentre,
                     {},
                     2,
                     1,
                     60,
                     10,
                     {0.2f, 0.4f, 0.7f, 1},
                     {0, 0, 0.2f, 0.1f},
                     kBlack,
                     kClear,
                     true};
// Speed, angle, life and size have no variance, so particles follow the same curve one after
// another and form a line; only their colours differ.
const Preset kSpiral{500,
                     -1,
                     {0, 0},
                     150,
                     0,
                     -380,
                     0,
                     45,
                     0,
                     90,
                     0,
                     kCentre,
                     {},
                     12,
                     0,
                     20,
                     0,
                     {0.5f, 0.5f, 0.5f, 1},
                     {0.5f, 0.5f, 0.5f, 0},
                     {0.5f, 0.5f, 0.5f, 1},
                     {0.5f, 0.5f, 0.5f, 0},
                     false};
// The one preset with a positive duration, which PerDuration needs: dividing by the -1 of the
// others would give a negative rate.
const Preset kExplosion{700,
                        0.1f,
                        {0, 0},
                        70,
                        40,
                        0,
                        0,
                        0,
                        0,
                        90,
                        360,
                        kCentre,
                        {},
                        5,
                        2,
                        15,
                        10,
                        {0.7f, 0.1f, 0.2f, 1},
                        {0.5f, 0.5f, 0.5f, 0},
                        {0.5f, 0.5f, 0.5f, 0},
                        {0.5f, 0.5f, 0.5f, 0},
                        false,
                        Rate::PerDuration};
const Preset kSmoke{200,
                    -1,
                    {0, 0},
                    25,
                    10,
                    0,
                    0,
                    0,
                    0,
                    90,
                    5,
                    {0.5f, 0, 0, 0},
                    {0, 0, 20, 0},
                    4,
                    1,
                    60,
                    10,
                    {0.8f, 0.8f, 0.8f, 1},
                    {0.02f, 0.02f, 0.02f, 0},
                    kBlack,
                    kClear,
                    false};
// Starts 10 points above the top edge and spreads half a window to each side, covering the full
// width. At 10 particles a second living about 45 seconds, roughly 450 are alive at once, within
// the 700 available.
const Preset kSnow{700,
                   -1,
                   {0, -1},
                   5,
                   1,
                   0,
                   1,
                   0,
                   1,
                   -90,
                   5,
                   {0.5f, 1, 0, 10},
                   {0.5f, 0, 0, 0},
                   45,
                   15,
                   10,
                   5,
                   {1, 1, 1, 1},
                   kClear,
                   {1, 1, 1, 0},
                   kClear,
                   false,
                   Rate::Fixed,
                   10};
const Preset kRain{1000,
                   -1,
                   {10, -10},
                   130,
                   30,
                   0,
                   1,
                   0,
                   1,
                   -90,
                   5,
                   {0.5f, 1, 0, 0},
                   {0.5f, 0, 0, 0},
                   4.5f,
                   0,
                   4,
                   2,
                   {0.7f, 0.8f, 1, 1},
                   kClear,
                   {0.7f, 0.8f, 1, 0.5f},
                   kClear,
                   false,
                   Rate::Fixed,
                   20};

// Needs an emitter whose base initialisation has succeeded. Always returns true, so that it can
// end the && chain in initWithTotalParticles().
bool apply(CCParticleSystemPoint* s, const Preset& p) {
    // Read once per call: the position and spread become plain numbers, and a later change of
    // window size does not move the emitter.
    const CGSize win = CCDirector::sharedDirector()->winSize();
    s->setDuration(p.duration);
    // Selected ahead of the gravity, speed and acceleration values, which belong to this mode.
    s->setEmitterMode(kCCParticleModeGravity);
    s->setGravity(p.gravity);
    s->setSpeed(p.speed);
    s->setSpeedVar(p.speedVar);
    s->setRadialAccel(p.radialAccel);
    s->setRadialAccelVar(p.radialAccelVar);
    s->setTangentialAccel(p.tangentialAccel);
    s->setTangentialAccelVar(p.tangentialAccelVar);
    s->setAngle(p.angle);
    s->setAngleVar(p.angleVar);
    s->setPosition(p.position.in(win));
    s->setPosVar(p.posVar.in(win));
    s->setLife(p.life);
    s->setLifeVar(p.lifeVar);
    s->setStartSize(p.startSize);
    s->setStartSizeVar(p.startSizeVar);
    // Particles keep their starting size for life; no table carries an end size.
    s->setEndSize(kCCParticleStartSizeEqualToEndSize);
    s->setStartColor(p.startColor);
    s->setStartColorVar(p.startColorVar);
    s->setEndColor(p.endColor);
    s->setEndColorVar(p.endColorVar);
    // The emitter's actual count, not p.count, so a caller who passes another number to
    // initWithTotalParticles() gets a rate that matches it.
    const auto count = static_cast<float>(s->totalParticles());
    switch (p.rate) {
        // Births balance deaths with the store about full: kFire gives 250 / 3, about 83 a second,
        // and the same effect made with 100 particles gives about 33. The life must not be zero.
        case Rate::PerLife: s->setEmissionRate(count / p.life); break;
        // Spends the whole count within the duration: 700 / 0.1 = 7000 a second.
        case Rate::PerDuration: s->setEmissionRate(count / p.duration); break;
        // Independent of the count, which then acts only as an upper limit.
        case Rate::Fixed: s->setEmissionRate(p.fixedRate); break;
    }
    s->setTexture(ccParticleFireTexture());
    s->setBlendAdditive(p.additive);
    return true;
}

// A soft round spot: white, opaque in the middle, fading to clear at the rim.
pf::Image* fireImage() {
    constexpr int kSide = 32;
    std::vector<uint8_t> pixels(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Distance from the image centre in units of the radius, measured at the pixel's
            // middle: x = 0 gives -0.96875 and x = 15 gives -0.03125, so the spot is symmetric.
            const float dx = (static_cast<float>(x) + 0.5f - kSide / 2.0f) / (kSide / 2.0f);
            const float dy = (static_cast<float>(y) + 0.5f - kSide / 2.0f) / (kSide / 2.0f);
            // 1 at the centre and 0 at the rim; the clamp keeps the corners, which lie beyond the
            // radius, from going negative.
            const float t = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            // Smoothstep: the slope is zero at both ends, so neither the centre nor the rim shows
            // an edge. Halfway out, t = 0.5 gives 0.5 and an alpha of 128.
            const float a = t * t * (3 - 2 * t);
            uint8_t* p = &pixels[(static_cast<size_t>(y) * kSide + x) * 4];
            // Colour stays white even where alpha is 0; the shape lives in the alpha channel
            // alone.
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<uint8_t>(std::lround(a * 255));
        }
    }
    return pf::Image::imageWithRGBA(kSide, kSide, std::move(pixels), true);
}

}  // namespace

CCTexture2D* ccParticleFireTexture() {
    CCTextureCache* cache = CCTextureCache::sharedTextureCache();
    // After the first successful call the texture is normally found here, whichever way it was
    // made.
    if (CCTexture2D* texture = cache->textureForKey(kFireTexture)) return texture;
    // Checking for the file first avoids asking the cache to load a missing image; a file that
    // exists but fails to load still falls through to the generated spot.
    if (pf::fileExists(CCFileUtils::fullPathFromRelativePath(kFireTexture))) {
        if (CCTexture2D* texture = cache->addImage(kFireTexture)) return texture;
    }
    return cache->addCGImage(fireImage(), kFireTexture);
}

// Defines the three creation methods of one preset class. The && order matters: if the base
// initialisation fails, apply() is skipped and the failure is returned.
#define CC_PARTICLE_PRESET_IMPL(Name, values)                                                           \
    Name* Name::node() {                                                                                \
        return CCParticleSystem::create<Name>([](Name* s) { return s->init(); });                       \
    }                                                                                                   \
    bool Name::init() { return initWithTotalParticles(values.count); }                                  \
    bool Name::initWithTotalParticles(uint32_t numberOfParticles) {                                     \
        return CCParticleSystemPoint::initWithTotalParticles(numberOfParticles) && apply(this, values); \
    }

// Each line pairs a class with its table; a new effect needs a table above and a line here.
CC_PARTICLE_PRESET_IMPL(CCParticleFireworks, kFireworks)
CC_PARTICLE_PRESET_IMPL(CCParticleFire, kFire)
CC_PARTICLE_PRESET_IMPL(CCParticleSun, kSun)
CC_PARTICLE_PRESET_IMPL(CCParticleGalaxy, kGalaxy)
CC_PARTICLE_PRESET_IMPL(CCParticleFlower, kFlower)
CC_PARTICLE_PRESET_IMPL(CCParticleMeteor, kMeteor)
CC_PARTICLE_PRESET_IMPL(CCParticleSpiral, kSpiral)
CC_PARTICLE_PRESET_IMPL(CCParticleExplosion, kExplosion)
CC_PARTICLE_PRESET_IMPL(CCParticleSmoke, kSmoke)
CC_PARTICLE_PRESET_IMPL(CCParticleSnow, kSnow)
CC_PARTICLE_PRESET_IMPL(CCParticleRain, kRain)
