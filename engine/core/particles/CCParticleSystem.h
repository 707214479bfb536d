// The particle system: a node that emits, moves, recolours and kills up to a
// fixed number of particles each frame, in one of two emitter modes (gravity:
// speed, gravity and radial / tangential accelerations; radius: particles
// circling the emitter on a shrinking or growing radius). It hands every live
// particle to its renderer through updateQuadWithParticle; the base class draws
// nothing (see CCParticleSystemPoint and CCParticleSystemQuad).
//
// A system is configured in code or from a particle description dictionary
// (property list). Values given in points (sizes, positions, speeds,
// accelerations, radii) are turned into pixels when a particle is born; the
// particles themselves live in pixels.
//
// Randomness comes from the C library's random(), the state that srand() seeds,
// so a seeded run gives the same particles every time.
//
// Construction follows the engine pattern: new + an initialiser (false means
// "release me"), or the autoreleased factories:
//   auto* p = CCParticleSystemQuad::particleWithFile("burst.plist");
//   auto* q = CCParticleSystem::create<CCParticleSystemPoint>(
//       [](CCParticleSystemPoint* s) { return s->initWithTotalParticles(200); });
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/base/CCProtocols.h"
#include "engine/core/base/ccTypes.h"
#include "engine/core/nodes/CCNode.h"

class CCTexture2D;

namespace pf {
class Dictionary;
}

// One particle, 84 bytes. Positions are relative to the emitter, in pixels.
struct ccParticle {
    ccVertex2F pos;
    ccVertex2F startPos;  // the emitter's position at birth (free and relative types)
    ccColor4F color;
    ccColor4F deltaColor;  // per second
    float size;            // pixels
    float deltaSize;
    float rotation;  // degrees
    float deltaRotation;
    float timeToLive;  // seconds
    union {
        // Gravity mode.
        struct {
            ccVertex2F dir;  // velocity, pixels per second
            float radialAccel;
            float tangentialAccel;
        } A;
        // Radius mode.
        struct {
            float angle;             // radians
            float degreesPerSecond;  // radians per second, despite the name
            float radius;
            float deltaRadius;
        } B;
    } mode;
};
static_assert(sizeof(ccParticle) == 84);

// Emitter modes.
enum : int32_t {
    kCCParticleModeGravity = 0,
    kCCParticleModeRadius = 1,
};

// Position types: how particles relate to a moving emitter.
enum : int32_t {
    // Particles stay where they were born in the world.
    kCCPositionTypeFree = 0,
    // Particles follow the node's position, but not its parents'.
    kCCPositionTypeRelative = 1,
    // Particles move with the node.
    kCCPositionTypeGrouped = 2,
};

// A duration that never ends.
inline constexpr float kCCParticleDurationInfinity = -1.0f;
// An end size that keeps the start size.
inline constexpr float kCCParticleStartSizeEqualToEndSize = -1.0f;
// An end radius that keeps the start radius.
inline constexpr float kCCParticleStartRadiusEqualToEndRadius = -1.0f;
// The most particles a description file may ask for (and a quad system can
// index with 16-bit indices).
inline constexpr uint32_t kCCParticleMaxFileParticles = 16384;

class CCParticleSystem : public CCNode, public CCTextureProtocol {
public:
    PF_CLASS(CCParticleSystem)

    // A node with no particles; one of the initialisers must follow.
    CCParticleSystem();
    ~CCParticleSystem() override;

    // Allocates a T, runs `init` on it and answers it autoreleased, or nullptr
    // (the object released) when `init` answers false.
    template <class T, class Init>
    static T* create(Init&& init) {
        return pf::createWith<T>(init);
    }
    // `+particleWithFile:`: an autoreleased system of class T from a description file.
    template <class T = CCParticleSystem>
    static T* particleWithFile(const std::string& path) {
        return create<T>([&](T* s) { return s->initWithFile(path); });
    }

    // --- Initialisers. ---

    // `initWithTotalParticles:`: room for n zeroed particles, active, blend
    // (ONE, ONE_MINUS_SRC_ALPHA), free position type, gravity mode, update
    // scheduled at priority 1. False ("Particle system: not enough memory") when
    // the particles cannot be allocated. Renderers extend it.
    virtual bool initWithTotalParticles(uint32_t numberOfParticles);
    // The description dictionary at the path (relative paths are looked up in
    // the bundle). False when the file is not a dictionary or the dictionary
    // is refused.
    bool initWithFile(const std::string& path);
    // A description dictionary: numbers (or number texts; missing keys read 0)
    // for the count, emitter, colours, sizes, spins, the mode's block
    // ("emitterType" 0 or 1) and the lifespan; "sourcePositionx/y" place the
    // node. "maxParticles" is held to 0..kCCParticleMaxFileParticles; the
    // emission rate becomes count / lifespan. The texture is "textureFileName"
    // from the texture cache, else the embedded "textureImageData" (base64 of
    // zlib or gzip bytes of a PNG or JPEG) cached under that name; when
    // neither works the system has no texture (with a log line).
    bool initWithDictionary(const pf::Dictionary* dictionary);

    // --- Running. ---

    // Births one particle; false when full.
    bool addParticle();
    // Sets up the particle record from the emitter's values.
    void initParticle(ccParticle* particle);
    // Stops emitting; live particles finish their lives.
    void stopSystem();
    // Emits again from elapsed 0; every live particle dies on the next step.
    void resetSystem();
    bool isFull() const { return particleCount_ >= totalParticles_; }
    // Emits, moves and kills particles, handing each live one to the renderer.
    // With autoRemoveOnFinish, the step that kills the last particle removes the
    // system from its parent (with cleanup); the system stays alive until the
    // current autorelease pool drains.
    void update(float dt) override;

    // Renderer hooks: the particle at index particleIdx() and its drawing
    // position (pixels, node space); then once after the step.
    virtual void updateQuadWithParticle(ccParticle* particle, CGPoint newPosition) {}
    virtual void postStep() {}

    // --- Properties. ---

    bool active() const { return active_; }
    uint32_t particleCount() const { return particleCount_; }
    // The live particles are the first particleCount() records.
    const ccParticle* particles() const { return particles_.get(); }
    // Number of particles handed to the renderer by the last step.
    uint32_t particleIdx() const { return particleIdx_; }
    float elapsed() const { return elapsed_; }
    float emitCounter() const { return emitCounter_; }

    // Seconds; kCCParticleDurationInfinity emits until stopped.
    float duration() const { return duration_; }
    void setDuration(float duration) { duration_ = duration; }
    // Where particles are born, relative to the node (points).
    CGPoint sourcePosition() const { return sourcePosition_; }
    void setSourcePosition(CGPoint position) { sourcePosition_ = position; }
    CGPoint posVar() const { return posVar_; }
    void setPosVar(CGPoint posVar) { posVar_ = posVar; }
    float life() const { return life_; }
    void setLife(float life) { life_ = life; }
    float lifeVar() const { return lifeVar_; }
    void setLifeVar(float lifeVar) { lifeVar_ = lifeVar; }
    // Direction of emission, degrees.
    float angle() const { return angle_; }
    void setAngle(float angle) { angle_ = angle; }
    float angleVar() const { return angleVar_; }
    void setAngleVar(float angleVar) { angleVar_ = angleVar; }

    // Gravity mode. Each mode keeps its own values whatever the current mode.
    CGPoint gravity() const { return modeA_.gravity; }
    void setGravity(CGPoint gravity) { modeA_.gravity = gravity; }
    float speed() const { return modeA_.speed; }
    void setSpeed(float speed) { modeA_.speed = speed; }
    float speedVar() const { return modeA_.speedVar; }
    void setSpeedVar(float speedVar) { modeA_.speedVar = speedVar; }
    float tangentialAccel() const { return modeA_.tangentialAccel; }
    void setTangentialAccel(float t) { modeA_.tangentialAccel = t; }
    float tangentialAccelVar() const { return modeA_.tangentialAccelVar; }
    void setTangentialAccelVar(float t) { modeA_.tangentialAccelVar = t; }
    float radialAccel() const { return modeA_.radialAccel; }
    void setRadialAccel(float r) { modeA_.radialAccel = r; }
    float radialAccelVar() const { return modeA_.radialAccelVar; }
    void setRadialAccelVar(float r) { modeA_.radialAccelVar = r; }

    // Radius mode. endRadius kCCParticleStartRadiusEqualToEndRadius keeps the radius.
    float startRadius() const { return modeB_.startRadius; }
    void setStartRadius(float r) { modeB_.startRadius = r; }
    float startRadiusVar() const { return modeB_.startRadiusVar; }
    void setStartRadiusVar(float r) { modeB_.startRadiusVar = r; }
    float endRadius() const { return modeB_.endRadius; }
    void setEndRadius(float r) { modeB_.endRadius = r; }
    float endRadiusVar() const { return modeB_.endRadiusVar; }
    void setEndRadiusVar(float r) { modeB_.endRadiusVar = r; }
    // Degrees per second.
    float rotatePerSecond() const { return modeB_.rotatePerSecond; }
    void setRotatePerSecond(float d) { modeB_.rotatePerSecond = d; }
    float rotatePerSecondVar() const { return modeB_.rotatePerSecondVar; }
    void setRotatePerSecondVar(float d) { modeB_.rotatePerSecondVar = d; }

    // Points. endSize kCCParticleStartSizeEqualToEndSize keeps the start size.
    float startSize() const { return startSize_; }
    void setStartSize(float size) { startSize_ = size; }
    float startSizeVar() const { return startSizeVar_; }
    void setStartSizeVar(float size) { startSizeVar_ = size; }
    float endSize() const { return endSize_; }
    void setEndSize(float size) { endSize_ = size; }
    float endSizeVar() const { return endSizeVar_; }
    void setEndSizeVar(float size) { endSizeVar_ = size; }

    ccColor4F startColor() const { return startColor_; }
    void setStartColor(ccColor4F color) { startColor_ = color; }
    ccColor4F startColorVar() const { return startColorVar_; }
    void setStartColorVar(ccColor4F color) { startColorVar_ = color; }
    ccColor4F endColor() const { return endColor_; }
    void setEndColor(ccColor4F color) { endColor_ = color; }
    ccColor4F endColorVar() const { return endColorVar_; }
    void setEndColorVar(ccColor4F color) { endColorVar_ = color; }

    // Degrees.
    float startSpin() const { return startSpin_; }
    virtual void setStartSpin(float spin) { startSpin_ = spin; }
    float startSpinVar() const { return startSpinVar_; }
    virtual void setStartSpinVar(float spin) { startSpinVar_ = spin; }
    float endSpin() const { return endSpin_; }
    virtual void setEndSpin(float spin) { endSpin_ = spin; }
    float endSpinVar() const { return endSpinVar_; }
    virtual void setEndSpinVar(float spin) { endSpinVar_ = spin; }

    // Particles per second; 0 stops emission and the duration count.
    float emissionRate() const { return emissionRate_; }
    void setEmissionRate(float rate) { emissionRate_ = rate; }
    // At most the number the system was created with (larger values are held
    // to it with a log line).
    uint32_t totalParticles() const { return totalParticles_; }
    void setTotalParticles(uint32_t total);

    // CCTextureProtocol. A texture without premultiplied alpha turns the
    // default blend into (SRC_ALPHA, ONE_MINUS_SRC_ALPHA).
    CCTexture2D* texture() const override { return texture_; }
    void setTexture(CCTexture2D* texture) override;
    ccBlendFunc blendFunc() const override { return blendFunc_; }
    void setBlendFunc(ccBlendFunc blend) override { blendFunc_ = blend; }
    // (SRC_ALPHA, ONE) when on; the default for the texture when off.
    bool blendAdditive() const;
    void setBlendAdditive(bool additive);

    int32_t positionType() const { return positionType_; }
    void setPositionType(int32_t type) { positionType_ = type; }
    bool autoRemoveOnFinish() const { return autoRemoveOnFinish_; }
    void setAutoRemoveOnFinish(bool remove) { autoRemoveOnFinish_ = remove; }
    int32_t emitterMode() const { return emitterMode_; }
    void setEmitterMode(int32_t mode) { emitterMode_ = mode; }

protected:
    // A 0..1 colour channel as a byte; out-of-range values are held to the ends.
    static GLubyte colorByte(float v) { return static_cast<GLubyte>(std::min(std::max(v * 255.0f, 0.0f), 255.0f)); }
    // The emitter's position for the current position type (pixels).
    CGPoint emitterPosition();

    bool active_ = true;
    float duration_ = 0;
    float elapsed_ = 0;
    CGPoint sourcePosition_{};
    CGPoint posVar_{};
    float angle_ = 0;
    float angleVar_ = 0;
    int32_t emitterMode_ = kCCParticleModeGravity;
    struct {
        CGPoint gravity{};
        float speed = 0, speedVar = 0;
        float tangentialAccel = 0, tangentialAccelVar = 0;
        float radialAccel = 0, radialAccelVar = 0;
    } modeA_;
    struct {
        float startRadius = 0, startRadiusVar = 0;
        float endRadius = 0, endRadiusVar = 0;
        float rotatePerSecond = 0, rotatePerSecondVar = 0;
    } modeB_;
    float startSize_ = 0, startSizeVar_ = 0;
    float endSize_ = 0, endSizeVar_ = 0;
    float life_ = 0, lifeVar_ = 0;
    ccColor4F startColor_{}, startColorVar_{};
    ccColor4F endColor_{}, endColorVar_{};
    float startSpin_ = 0, startSpinVar_ = 0;
    float endSpin_ = 0, endSpinVar_ = 0;

    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<ccParticle[], FreeDeleter> particles_;
    uint32_t allocatedParticles_ = 0;
    uint32_t totalParticles_ = 0;
    uint32_t particleCount_ = 0;
    float emissionRate_ = 0;
    float emitCounter_ = 0;
    pf::Ref<CCTexture2D> texture_;
    ccBlendFunc blendFunc_{CC_BLEND_SRC, CC_BLEND_DST};
    int32_t positionType_ = kCCPositionTypeFree;
    bool autoRemoveOnFinish_ = false;
    uint32_t particleIdx_ = 0;
};
