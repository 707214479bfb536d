/*
 * Fills a fixed pool of particle records from the emitter's settings and steps them once per
 * frame. Settings arrive through setters or from a property list, where initWithFile loads the
 * dictionary and initWithDictionary sizes the pool before copying values in. Each update births
 * particles through addParticle and initParticle, then ages and moves the live ones and hands them
 * to the renderer hook. The live records stay packed at the front of the array, with
 * particleCount_ marking their end, and the whole step relies on that. Start values and most rates
 * are fixed at birth, so changing a setting mostly affects later particles.
 */
#include "engine/core/particles/CCParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/core/base/CCFileUtils.h"
#include "engine/core/base/ccBase64.h"
#include "engine/core/base/ccCompression.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

namespace {

// A value in about -1..1 from the process's seeded random() state.
float rnd() { return static_cast<float>(::random()) * (1.0f / 1073741824.0f) - 1.0f; }

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Description values are read as numbers whether stored as numbers or texts;
// a missing key (or another kind of value) reads as 0.
float dictFloat(const pf::Dictionary* d, const char* key) {
    // dynamic_cast of a null pointer gives null, so a missing key falls through both tests to the
    // final 0.
    pf::Object* o = d->objectForKey(std::string_view(key));
    if (auto* n = dynamic_cast<pf::Number*>(o)) return n->floatValue();
    if (auto* s = dynamic_cast<pf::String*>(o)) return s->floatValue();
    return 0;
}

int dictInt(const pf::Dictionary* d, const char* key) {
    pf::Object* o = d->objectForKey(std::string_view(key));
    if (auto* n = dynamic_cast<pf::Number*>(o)) return n->intValue();
    if (auto* s = dynamic_cast<pf::String*>(o)) return s->intValue();
    return 0;
}

// Joins the prefix and channel name into a key, so "startColor" reads "startColorRed" and so on. A
// colour missing from the description becomes transparent black, as its alpha reads 0 too.
ccColor4F dictColor(const pf::Dictionary* d, const char* prefix) {
    const std::string p(prefix);
    return {dictFloat(d, (p + "Red").c_str()), dictFloat(d, (p + "Green").c_str()), dictFloat(d, (p + "Blue").c_str()),
            dictFloat(d, (p + "Alpha").c_str())};
}

// The texture embedded in a description: base64 text of zlib or gzip bytes of
// an image. nullptr (with a log line) when any stage fails.
CCTexture2D* embeddedTexture(const pf::String* text, const std::string& key) {
    unsigned char* decoded = nullptr;
    const size_t decodedLength =
        base64DecodeAlloc(reinterpret_cast<const unsigned char*>(text->utf8()), text->str().size(), &decoded);
    if (!decodedLength) {
        ccLog("Particle system: textureImageData is not base64");
        return nullptr;
    }
    unsigned char* inflated = nullptr;
    // The inflater takes a 32-bit length. A longer input is turned into the failure value 0 here,
    // because the cast would otherwise cut the length and inflate only part of the data.
    const uint32_t inflatedLength = decodedLength > std::numeric_limits<uint32_t>::max()
                                        ? 0
                                        : ccInflateBuffer(decoded, static_cast<uint32_t>(decodedLength), &inflated);
    // The base64 buffer is released before the result is tested, so the failure return below has
    // nothing left to free.
    std::free(decoded);
    if (!inflatedLength) {
        ccLog("Particle system: textureImageData is not zlib or gzip data");
        return nullptr;
    }
    std::string error;
    pf::Image* image = pf::Image::imageWithData(inflated, inflatedLength, &error);
    std::free(inflated);
    if (!image) {
        ccLog("Particle system: textureImageData is not an image: %s", error.c_str());
        return nullptr;
    }
    return CCTextureCache::sharedTextureCache()->addCGImage(image, key);
}

}  // namespace

CCParticleSystem::CCParticleSystem() = default;

CCParticleSystem::~CCParticleSystem() = default;

// Sets up the pool and resets the blend, position type, emitter mode and running flags. Any of
// those must therefore be configured after this call, or they are overwritten.
bool CCParticleSystem::initWithTotalParticles(uint32_t numberOfParticles) {
    // calloc checks the size for overflow; one record at least so that a
    // system of 0 particles still owns a valid array.
    particles_.reset(static_cast<ccParticle*>(std::calloc(std::max(numberOfParticles, 1u), sizeof(ccParticle))));
    if (!particles_) {
        ccLog("Particle system: not enough memory");
        return false;
    }
    // Remembers the real array size. totalParticles_ may be lowered and raised again later, but
    // setTotalParticles never lets it pass this number, which keeps addParticle inside the array.
    allocatedParticles_ = numberOfParticles;
    totalParticles_ = numberOfParticles;
    particleCount_ = 0;
    active_ = true;
    blendFunc_ = {CC_BLEND_SRC, CC_BLEND_DST};
    positionType_ = kCCPositionTypeFree;
    emitterMode_ = kCCParticleModeGravity;
    autoRemoveOnFinish_ = false;
    scheduleUpdateWithPriority(1);
    return true;
}

bool CCParticleSystem::initWithFile(const std::string& path) {
    const std::string full = CCFileUtils::fullPathFromRelativePath(path);
    pf::Error* error = nullptr;
    // The cast also rejects a property list whose root is something else, such as an array; that
    // takes the same path as an unreadable file.
    auto* dict = dynamic_cast<pf::Dictionary*>(pf::propertyListFromFile(full, &error));
    if (!dict) {
        ccLog("Particle system: cannot read the description %s", path.c_str());
        return false;
    }
    return initWithDictionary(dict);
}

// The order matters: the pool comes first because it resets the blend and mode, the emission rate
// needs totalParticles_, and the texture comes last because setTexture examines the blend read
// here. A missing texture does not make this fail.
bool CCParticleSystem::initWithDictionary(const pf::Dictionary* d) {
    if (!d) {
        ccLog("Particle system: no description");
        return false;
    }
    const int requested = dictInt(d, "maxParticles");
    // Negative counts become 0 before the unsigned comparison, where they would look huge. For
    // example, -5 gives 0 and 20000 gives 16384, each with a log line.
    uint32_t maxParticles = requested < 0 ? 0u : static_cast<uint32_t>(requested);
    if (requested < 0 || maxParticles > kCCParticleMaxFileParticles) {
        maxParticles = std::min(maxParticles, kCCParticleMaxFileParticles);
        ccLog("Particle system: maxParticles %d is out of range; using %u", requested, maxParticles);
    }
    if (!initWithTotalParticles(maxParticles)) return false;

    angle_ = dictFloat(d, "angle");
    angleVar_ = dictFloat(d, "angleVariance");
    duration_ = dictFloat(d, "duration");
    // These replace the default blend even when the keys are absent; an absent key gives 0, which
    // is GL_ZERO.
    blendFunc_.src = static_cast<GLenum>(dictInt(d, "blendFuncSource"));
    blendFunc_.dst = static_cast<GLenum>(dictInt(d, "blendFuncDestination"));

    startColor_ = dictColor(d, "startColor");
    startColorVar_ = dictColor(d, "startColorVariance");
    endColor_ = dictColor(d, "finishColor");
    endColorVar_ = dictColor(d, "finishColorVariance");

    startSize_ = dictFloat(d, "startParticleSize");
    startSizeVar_ = dictFloat(d, "startParticleSizeVariance");
    endSize_ = dictFloat(d, "finishParticleSize");
    endSizeVar_ = dictFloat(d, "finishParticleSizeVariance");

    // Moves the node itself. sourcePosition_, the birth offset inside the node, is not read from
    // the description.
    setPosition(CGPointMake(dictFloat(d, "sourcePositionx"), dictFloat(d, "sourcePositiony")));
    posVar_ = CGPointMake(dictFloat(d, "sourcePositionVariancex"), dictFloat(d, "sourcePositionVariancey"));

    startSpin_ = dictFloat(d, "rotationStart");
    startSpinVar_ = dictFloat(d, "rotationStartVariance");
    endSpin_ = dictFloat(d, "rotationEnd");
    endSpinVar_ = dictFloat(d, "rotationEndVariance");

    // A missing "emitterType" reads 0 and so selects gravity mode.
    emitterMode_ = dictInt(d, "emitterType");
    if (emitterMode_ == kCCParticleModeGravity) {
        modeA_.gravity = CGPointMake(dictFloat(d, "gravityx"), dictFloat(d, "gravityy"));
        modeA_.speed = dictFloat(d, "speed");
        modeA_.speedVar = dictFloat(d, "speedVariance");
        modeA_.radialAccel = dictFloat(d, "radialAcceleration");
        modeA_.radialAccelVar = dictFloat(d, "radialAccelVariance");
        modeA_.tangentialAccel = dictFloat(d, "tangentialAcceleration");
        modeA_.tangentialAccelVar = dictFloat(d, "tangentialAccelVariance");
    } else if (emitterMode_ == kCCParticleModeRadius) {
        // The larger radius is the start, so particles of a described radius system normally
        // travel inwards. No key supplies a variance for the end radius, hence the 0.
        modeB_.startRadius = dictFloat(d, "maxRadius");
        modeB_.startRadiusVar = dictFloat(d, "maxRadiusVariance");
        modeB_.endRadius = dictFloat(d, "minRadius");
        modeB_.endRadiusVar = 0;
        modeB_.rotatePerSecond = dictFloat(d, "rotatePerSecond");
        modeB_.rotatePerSecondVar = dictFloat(d, "rotatePerSecondVariance");
    }

    // With 200 particles and a lifespan of 4 seconds the rate is 50 per second, which keeps the
    // pool about full. For a lifespan of 0 the rate is infinite, so update gets an interval of
    // 1/infinity = 0 and births until the pool is full.
    life_ = dictFloat(d, "particleLifespan");
    lifeVar_ = dictFloat(d, "particleLifespanVariance");
    // A lifespan of 0 fills the pool at once instead of dividing by zero.
    if (life_ != 0)
        emissionRate_ = static_cast<float>(totalParticles_) / life_;
    else
        emissionRate_ = totalParticles_ ? std::numeric_limits<float>::infinity() : 0.0f;

    pf::String* name = d->stringForKey("textureFileName");
    const std::string key = name ? name->str() : std::string();
    // The named file is tried first; the embedded image is decoded only when there is no name or
    // the cache returns nothing for it.
    CCTexture2D* texture = key.empty() ? nullptr : CCTextureCache::sharedTextureCache()->addImage(key);
    if (!texture) {
        if (pf::String* data = d->stringForKey("textureImageData")) texture = embeddedTexture(data, key);
    }
    if (texture) setTexture(texture);
    return true;
}

bool CCParticleSystem::addParticle() {
    if (isFull()) return false;
    initParticle(&particles_[particleCount_]);
    ++particleCount_;
    return true;
}

void CCParticleSystem::initParticle(ccParticle* p) {
    const float f = ccContentScaleFactor();

    // Each rnd() call advances the shared random state, so adding, removing or reordering calls in
    // this method changes what a given seed produces. The clamp covers a variance larger than the
    // lifespan: 1 second with a variance of 2 could otherwise come out as -1.
    p->timeToLive = std::max(0.0f, life_ + lifeVar_ * rnd());
    // A particle of no life dies on its first step; its deltas stay 0.
    const float ttl = p->timeToLive;
    // Spreads a total change over the particle's life: red going from 1 to 0.5 in 2 seconds gives
    // -0.25 per second.
    auto perSecond = [ttl](float change) { return ttl > 0 ? change / ttl : 0.0f; };

    p->pos.x = (sourcePosition_.x + posVar_.x * rnd()) * f;
    p->pos.y = (sourcePosition_.y + posVar_.y * rnd()) * f;

    ccColor4F start;
    start.r = clampf(startColor_.r + startColorVar_.r * rnd(), 0, 1);
    start.g = clampf(startColor_.g + startColorVar_.g * rnd(), 0, 1);
    start.b = clampf(startColor_.b + startColorVar_.b * rnd(), 0, 1);
    start.a = clampf(startColor_.a + startColorVar_.a * rnd(), 0, 1);
    ccColor4F end;
    end.r = clampf(endColor_.r + endColorVar_.r * rnd(), 0, 1);
    end.g = clampf(endColor_.g + endColorVar_.g * rnd(), 0, 1);
    end.b = clampf(endColor_.b + endColorVar_.b * rnd(), 0, 1);
    end.a = clampf(endColor_.a + endColorVar_.a * rnd(), 0, 1);
    p->color = start;
    p->deltaColor = {perSecond(end.r - start.r), perSecond(end.g - start.g), perSecond(end.b - start.b),
                     perSecond(end.a - start.a)};

    const float startSize = std::max(0.0f, startSize_ + startSizeVar_ * rnd()) * f;
    p->size = startSize;
    // The test uses the configured value before any variance is added, so only an exact -1 selects
    // the constant size.
    if (endSize_ == kCCParticleStartSizeEqualToEndSize) {
        p->deltaSize = 0;
    } else {
        const float endSize = std::max(0.0f, endSize_ + endSizeVar_ * rnd()) * f;
        p->deltaSize = perSecond(endSize - startSize);
    }

    const float startSpin = startSpin_ + startSpinVar_ * rnd();
    const float endSpin = endSpin_ + endSpinVar_ * rnd();
    p->rotation = startSpin;
    p->deltaRotation = perSecond(endSpin - startSpin);

    // Records where the emitter is now, with the same formulas as emitterPosition; the two must
    // stay in step, since update subtracts one from the other. The grouped type leaves startPos
    // unset because update does not read it for that type.
    if (positionType_ == kCCPositionTypeFree) {
        const CGPoint w = convertToWorldSpace(CGPointZero);
        p->startPos = {w.x * f, w.y * f};
    } else if (positionType_ == kCCPositionTypeRelative) {
        p->startPos = {position_.x * f, position_.y * f};
    }

    const float a = (angle_ + angleVar_ * rnd()) * ccDegreesToRadians;
    if (emitterMode_ == kCCParticleModeGravity) {
        const float s = (modeA_.speed + modeA_.speedVar * rnd()) * f;
        // The angle runs counter-clockwise from the positive x axis: 0 degrees at speed 60 gives
        // (60, 0), and 90 degrees gives about (0, 60), before scaling to pixels.
        p->mode.A.dir = {std::cos(a) * s, std::sin(a) * s};
        p->mode.A.radialAccel = (modeA_.radialAccel + modeA_.radialAccelVar * rnd()) * f;
        p->mode.A.tangentialAccel = (modeA_.tangentialAccel + modeA_.tangentialAccelVar * rnd()) * f;
    } else {
        const float startRadius = (modeB_.startRadius + modeB_.startRadiusVar * rnd()) * f;
        const float endRadius = (modeB_.endRadius + modeB_.endRadiusVar * rnd()) * f;
        p->mode.B.radius = startRadius;
        p->mode.B.deltaRadius =
            modeB_.endRadius == kCCParticleStartRadiusEqualToEndRadius ? 0.0f : perSecond(endRadius - startRadius);
        p->mode.B.angle = a;
        p->mode.B.degreesPerSecond = (modeB_.rotatePerSecond + modeB_.rotatePerSecondVar * rnd()) * ccDegreesToRadians;
    }
}

void CCParticleSystem::stopSystem() {
    active_ = false;
    // Marks the run as complete, and clearing the counter drops the unspent time so that a later
    // restart does not birth particles from it.
    elapsed_ = duration_;
    emitCounter_ = 0;
}

void CCParticleSystem::resetSystem() {
    active_ = true;
    elapsed_ = 0;
    // Only the lifetimes are cleared, leaving removal to the next update, which keeps the count
    // and the renderer's data changing in one place.
    for (particleIdx_ = 0; particleIdx_ < particleCount_; ++particleIdx_) particles_[particleIdx_].timeToLive = 0;
}

CGPoint CCParticleSystem::emitterPosition() {
    const float f = ccContentScaleFactor();
    if (positionType_ == kCCPositionTypeFree) {
        const CGPoint w = convertToWorldSpace(CGPointZero);
        return CGPointMake(w.x * f, w.y * f);
    }
    if (positionType_ == kCCPositionTypeRelative) return CGPointMake(position_.x * f, position_.y * f);
    return CGPointZero;
}

void CCParticleSystem::update(float dt) {
    if (active_ && emissionRate_ != 0) {
        // Seconds per particle. At 50 per second this is 0.02, so a step of 0.05 births two
        // particles and carries 0.01 over to the next step.
        const float rate = 1.0f / emissionRate_;
        emitCounter_ += dt;
        while (particleCount_ < totalParticles_ && emitCounter_ > rate) {
            addParticle();
            emitCounter_ -= rate;
        }
        elapsed_ += dt;
        // Tested after the births, so the step that passes the duration still emits. The infinite
        // duration needs its own test because -1 is less than any elapsed time.
        if (duration_ != kCCParticleDurationInfinity && duration_ < elapsed_) stopSystem();
    }

    particleIdx_ = 0;
    // Taken once, after the births, and used for the whole step. Newborn particles are also aged
    // and moved by this same dt.
    const CGPoint current = emitterPosition();
    const bool followsEmitter = positionType_ == kCCPositionTypeFree || positionType_ == kCCPositionTypeRelative;

    while (particleIdx_ < particleCount_) {
        ccParticle* p = &particles_[particleIdx_];
        p->timeToLive -= dt;
        // Written as "not greater than" so that a NaN lifetime also ends the particle.
        if (!(p->timeToLive > 0)) {
            // The last live particle takes the dead one's place.
            if (particleIdx_ != particleCount_ - 1) *p = particles_[particleCount_ - 1];
            --particleCount_;
            if (particleCount_ == 0 && autoRemoveOnFinish_) {
                // The parent may hold the last reference besides the
                // scheduler's: keep this system until the autorelease pool
                // drains, so whoever called this step may still use it.
                retain();
                autorelease();
                unscheduleUpdate();
                if (parent_) parent_->removeChild(this, true);
                return;
            }
            // The index stays put because the record moved into this slot has not been stepped
            // yet. With five live particles, if number 1 dies, record 4 is copied to slot 1 and
            // slot 1 is examined again. Array order is therefore not birth order.
            continue;
        }

        if (emitterMode_ == kCCParticleModeGravity) {
            // Stays zero for a particle exactly on the emitter, which has no outward direction;
            // normalising it would divide by zero.
            ccVertex2F radial{};
            if (p->pos.x != 0 || p->pos.y != 0) {
                const float length = std::sqrt(p->pos.x * p->pos.x + p->pos.y * p->pos.y);
                radial = {p->pos.x / length, p->pos.y / length};
            }
            // The outward direction turned 90 degrees counter-clockwise. It must be taken before
            // radial is scaled below, or the radial acceleration would leak into it.
            ccVertex2F tangential{-radial.y, radial.x};
            radial.x *= p->mode.A.radialAccel;
            radial.y *= p->mode.A.radialAccel;
            tangential.x *= p->mode.A.tangentialAccel;
            tangential.y *= p->mode.A.tangentialAccel;
            // Gravity is read from the system at every step, so changing it bends particles
            // already in flight, unlike the accelerations stored in the particle. Velocity is
            // updated first and the new velocity then moves the position.
            p->mode.A.dir.x += (radial.x + tangential.x + modeA_.gravity.x) * dt;
            p->mode.A.dir.y += (radial.y + tangential.y + modeA_.gravity.y) * dt;
            p->pos.x += p->mode.A.dir.x * dt;
            p->pos.y += p->mode.A.dir.y * dt;
        } else {
            p->mode.B.angle += p->mode.B.degreesPerSecond * dt;
            p->mode.B.radius += p->mode.B.deltaRadius * dt;
            // The position is rebuilt from angle and radius each step, replacing the one set at
            // birth. The minus signs put angle 0 on the emitter's left.
            p->pos.x = -std::cos(p->mode.B.angle) * p->mode.B.radius;
            p->pos.y = -std::sin(p->mode.B.angle) * p->mode.B.radius;
        }

        p->color.r += p->deltaColor.r * dt;
        p->color.g += p->deltaColor.g * dt;
        p->color.b += p->deltaColor.b * dt;
        p->color.a += p->deltaColor.a * dt;
        p->size = std::max(0.0f, p->size + p->deltaSize * dt);
        p->rotation += p->deltaRotation * dt;

        CGPoint drawAt = CGPointMake(p->pos.x, p->pos.y);
        // Cancels the emitter's movement since birth. If it went from x 100 to 130, a particle at
        // offset 5 is drawn at 5 - 30 = -25, which is still 105 in the world.
        if (followsEmitter) {
            drawAt.x -= current.x - p->startPos.x;
            drawAt.y -= current.y - p->startPos.y;
        }
        updateQuadWithParticle(p, drawAt);
        // Advanced only after the hook, which relies on particleIdx_ being this particle's index.
        // When postStep runs it equals the number of live particles.
        ++particleIdx_;
    }
    postStep();
}

void CCParticleSystem::setTotalParticles(uint32_t total) {
    if (total > allocatedParticles_) {
        ccLog("Particle system: %u particles requested, room for %u", total, allocatedParticles_);
        total = allocatedParticles_;
    }
    // Lowering the limit kills nothing: with 100 alive and a new limit of 60, births wait until
    // fewer than 60 remain. The emission rate is left as it was.
    totalParticles_ = total;
}

void CCParticleSystem::setTexture(CCTexture2D* texture) {
    texture_ = texture;
    // Only the untouched default pair is replaced, so a blend chosen explicitly survives a texture
    // change.
    if (texture && !texture->hasPremultipliedAlpha() && blendFunc_.src == CC_BLEND_SRC &&
        blendFunc_.dst == CC_BLEND_DST) {
        blendFunc_ = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    }
}

bool CCParticleSystem::blendAdditive() const { return blendFunc_.src == GL_SRC_ALPHA && blendFunc_.dst == GL_ONE; }

void CCParticleSystem::setBlendAdditive(bool additive) {
    if (additive) {
        // Overwrites whatever blend was set, in both directions; a custom pair is not restored
        // when additive is switched off.
        blendFunc_ = {GL_SRC_ALPHA, GL_ONE};
    } else if (!texture_ || texture_->hasPremultipliedAlpha()) {
        blendFunc_ = {CC_BLEND_SRC, CC_BLEND_DST};
    } else {
        blendFunc_ = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    }
}
