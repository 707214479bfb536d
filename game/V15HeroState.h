// The hero's nineteen states: shared, stateless objects that act on the hero
// they are given. start() sets speed, gravity, velocity, animations and sound;
// update() makes timed changes and requests the next state; close() undoes what
// must not outlast the state.
#pragma once

#include "framework/V15ObjState.h"

class V15Hero;

// The predicates in V15HeroState compare plain numbers instead of these names, so renumbering a
// state means changing them too.
enum HeroStateId {
    kHeroRun = 0,
    kHeroSlide = 1,
    kHeroJump = 2,
    kHeroHook = 3,
    kHeroHookFail = 4,
    kHeroFall = 5,
    kHeroDead = 6,
    kHeroReady = 7,
    kHeroStartScript = 8,
    kHeroEndScript = 9,
    kHeroSlow = 10,
    kHeroFast = 11,
    kHeroBump = 12,
    kHeroBumpClose = 13,
    kHeroBumpDead = 14,
    kHeroDrawnDead = 15,
    kHeroCollision = 16,
    kHeroJumpForce = 17,
    kHeroReadyJumpForce = 18,
};

// Base of the hero states: it turns the generic owner calls into calls that take a V15Hero, and
// sorts state ids into groups.
class V15HeroState : public V15ObjState {
public:
    PF_CLASS(V15HeroState)

    static bool isDead(int id) { return id == 5 || id == 6 || id == 14 || id == 15 || id == 16; }
    // Adds Bump and BumpClose to the fatal ids, so every dead state also counts as damage.
    static bool isDamage(int id) { return id == 12 || id == 13 || isDead(id); }
    // Covers Fall and DrawnDead. Both are fatal as well.
    static bool isFallDead(int id) { return id == 5 || id == 15; }
    // Covers Jump, Hook, HookFail and JumpForce. ReadyJumpForce (18) is left out, as the jump
    // begins only in the state after it.
    static bool isJumpAction(int id) { return id == 2 || id == 3 || id == 4 || id == 17; }
    // The member versions apply the same groups to this object's own id.
    bool isDead() const { return isDead(state_); }
    bool isDamage() const { return isDamage(state_); }
    bool isFallDead() const { return isFallDead(state_); }
    bool isJumpAction() const { return isJumpAction(state_); }

    // Final, so that a concrete state can override only the V15Hero overloads below and the cast
    // stays in one place.
    void start(V15BaseObj* owner) final;
    void update(V15BaseObj* owner) final;
    void close(V15BaseObj* owner) final;
    // Empty defaults let a state leave out a phase, though the macro below declares all three for
    // each class it makes.
    virtual void start(V15Hero* hero) {}
    virtual void update(V15Hero* hero) {}
    virtual void close(V15Hero* hero) {}

protected:
    explicit V15HeroState(int id) : V15ObjState(id) {}
};

// Declares a shared state class whose three bodies must be defined in the source file. The using
// lines are needed because overriding one overload hides the inherited ones of the same name.
#define KL_HERO_STATE(Name, Id)              \
    class Name : public V15HeroState {       \
        V15_SHARED_STATE(Name)               \
        PF_CLASS(Name)                       \
        Name() : V15HeroState(Id) {}         \
        using V15HeroState::close;           \
        using V15HeroState::start;           \
        using V15HeroState::update;          \
        void start(V15Hero* hero) override;  \
        void update(V15Hero* hero) override; \
        void close(V15Hero* hero) override;  \
    };

// Fast is missing from this list because it also carries a static switch, so it is written out by
// hand below.
KL_HERO_STATE(V15HeroStateRun, kHeroRun)
KL_HERO_STATE(V15HeroStateSlide, kHeroSlide)
KL_HERO_STATE(V15HeroStateJump, kHeroJump)
KL_HERO_STATE(V15HeroStateHook, kHeroHook)
KL_HERO_STATE(V15HeroStateHookFail, kHeroHookFail)
KL_HERO_STATE(V15HeroStateFall, kHeroFall)
KL_HERO_STATE(V15HeroStateDead, kHeroDead)
KL_HERO_STATE(V15HeroStateReady, kHeroReady)
KL_HERO_STATE(V15HeroStateStartScript, kHeroStartScript)
KL_HERO_STATE(V15HeroStateEndScript, kHeroEndScript)
KL_HERO_STATE(V15HeroStateSlow, kHeroSlow)
KL_HERO_STATE(V15HeroStateBump, kHeroBump)
KL_HERO_STATE(V15HeroStateBumpClose, kHeroBumpClose)
KL_HERO_STATE(V15HeroStateBumpDead, kHeroBumpDead)
KL_HERO_STATE(V15HeroStateDrawnDead, kHeroDrawnDead)
KL_HERO_STATE(V15HeroStateCollision, kHeroCollision)
KL_HERO_STATE(V15HeroStateJumpForce, kHeroJumpForce)
KL_HERO_STATE(V15HeroStateReadyJumpForce, kHeroReadyJumpForce)

// Fast strip: 680 points per second, or 408 while the low-speed switch is on.
class V15HeroStateFast : public V15HeroState {
    V15_SHARED_STATE(V15HeroStateFast)
    PF_CLASS(V15HeroStateFast)
    V15HeroStateFast() : V15HeroState(kHeroFast) {}
    using V15HeroState::close;
    using V15HeroState::start;
    using V15HeroState::update;
    void start(V15Hero* hero) override;
    void update(V15Hero* hero) override;
    void close(V15Hero* hero) override;
    // Affects the next start() of the state; a strip already under way keeps its speed.
    static void setLowSpeed(bool on) { lowSpeed_ = on; }
    static bool lowSpeed() { return lowSpeed_; }

private:
    inline static bool lowSpeed_ = false;
};

// The shared state of an id 0-18; nullptr outside.
V15HeroState* heroStateById(int id);
