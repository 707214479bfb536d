/*
 * Gives each hero state its speeds, gravity, animations, sounds and time limits, often with
 * separate values for the second hero and the first. The generic entry points cast the owner to
 * V15Hero and pass control to the state's own overloads. State objects hold no progress of their
 * own: timers, flags and animation tags live on the hero. Animations are chosen through two tags,
 * next and default; a close() may queue a closing animation as next, and Run then sets only the
 * default so that it is kept. StartScript leads to Run, by way of Ready for the first hero. Among
 * the fatal states only BumpDead requests another.
 */
#include "game/V15HeroState.h"

#include "audio/sound/SoundManager.h"
#include "framework/V15AniMgr.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Camera.h"
#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/state/globalData.h"
#include "game/GameShortcuts.h"
#include "game/GameStatePro.h"
#include "game/GameUIET.h"
#include "game/V15Hero.h"
#include "game/effects/Effect.h"
#include "game/effects/EffectIds.h"

namespace {

bool isSecond(const V15Hero* hero) { return hero->type() == kHeroSecond; }
// A / B: the name for the second hero, else for the first.
const char* pick(const V15Hero* hero, const char* second, const char* first) { return isSecond(hero) ? second : first; }
// Each start() that writes animation tags calls this before writing them, so keep that order when
// adding a state. Without a sprite it does nothing.
void clear(V15Hero* hero) {
    if (V15CCSprite* sprite = hero->getV15Sprite()) sprite->clearAniData();
}
// The getter hands back the tag itself, so assigning to its result changes the hero.
void setNext(V15Hero* hero, const char* name) { hero->getNextAniTag() = name; }
void setDefault(V15Hero* hero, const char* name) { hero->getDefaultAniTag() = name; }
// Gives 0 without a sprite, so the frame limits in the update() methods are then not reached and
// only their animation-ended test can fire.
int frame(const V15Hero* hero) {
    V15CCSprite* sprite = hero->getV15Sprite();
    return sprite ? sprite->currentFrameCount() : 0;
}
// Compares with exactly 0 lives. The fatal starts that use it call dead() first, so the count is
// read after that call.
void endingMusic(const V15Hero* hero) {
    if (hero->currentLife() == 0) SoundManager::sharedSoundManager()->runEndingBGM();
}
// Falls back to 1 when there is no game target or the rate is zero or negative, because callers
// divide by the result.
float playSpeed(const V15Hero* hero) {
    float rate = hero->gameET() ? hero->gameET()->getPlaySpeed() : 1;
    return rate > 0 ? rate : 1;
}
// Seconds an animation runs at the current play speed; 0 when it is missing.
float aniSeconds(const V15Hero* hero, const char* name) {
    // For example, 30 frames at 0.05 s each last 1.5 s at speed 1 and 0.75 s at speed 2.
    V15AniData* data = V15AniMgr::sharedV15AniMgr()->getAniData(name);
    return data ? static_cast<float>(data->getTotalFrame()) * data->framePerS() / playSpeed(hero) : 0;
}

void showReadySign(V15Hero* hero, const char* ani) {
    // The sign gets half of the time the animation still has to run: with a 2 s animation and 0.1
    // s already spent in the state, (2 - 0.1) * 0.5 = 0.95 s.
    const float duration = (aniSeconds(hero, ani) - hero->getStateTime()) * 0.5f;
    makeEffectOn(gameEffects()->currentLayerEffector(), kEffReady, hero, hero->type(), duration);
}
// Also turns touch input on, so it belongs in the close() of the last opening state: StartScript
// for the second hero, Ready for the first.
void showGoSign(V15Hero* hero) {
    makeEffectOn(gameEffects()->currentLayerEffector(), kEffGo, hero, hero->type(), 2.0f);
    if (hero->uiET()) hero->uiET()->setIsTouchEnabled(true);
}

}  // namespace

// These three casts are unchecked, so a hero state may only be attached to a V15Hero. Overload
// resolution on the cast pointer then picks the virtual V15Hero version, which the concrete state
// overrides.
void V15HeroState::start(V15BaseObj* owner) { start(static_cast<V15Hero*>(owner)); }
void V15HeroState::update(V15BaseObj* owner) { update(static_cast<V15Hero*>(owner)); }
void V15HeroState::close(V15BaseObj* owner) { close(static_cast<V15Hero*>(owner)); }

// A new state needs a case here besides its enum value and class; without one its id yields
// nullptr. The results are shared objects, so callers must not delete them.
V15HeroState* heroStateById(int id) {
    switch (id) {
        case kHeroRun: return V15HeroStateRun::getState();
        case kHeroSlide: return V15HeroStateSlide::getState();
        case kHeroJump: return V15HeroStateJump::getState();
        case kHeroHook: return V15HeroStateHook::getState();
        case kHeroHookFail: return V15HeroStateHookFail::getState();
        case kHeroFall: return V15HeroStateFall::getState();
        case kHeroDead: return V15HeroStateDead::getState();
        case kHeroReady: return V15HeroStateReady::getState();
        case kHeroStartScript: return V15HeroStateStartScript::getState();
        case kHeroEndScript: return V15HeroStateEndScript::getState();
        case kHeroSlow: return V15HeroStateSlow::getState();
        case kHeroFast: return V15HeroStateFast::getState();
        case kHeroBump: return V15HeroStateBump::getState();
        case kHeroBumpClose: return V15HeroStateBumpClose::getState();
        case kHeroBumpDead: return V15HeroStateBumpDead::getState();
        case kHeroDrawnDead: return V15HeroStateDrawnDead::getState();
        case kHeroCollision: return V15HeroStateCollision::getState();
        case kHeroJumpForce: return V15HeroStateJumpForce::getState();
        case kHeroReadyJumpForce: return V15HeroStateReadyJumpForce::getState();
        default: return nullptr;
    }
}

// ---------------------------------------------------------------- Run

void V15HeroStateRun::start(V15Hero* hero) {
    clear(hero);
    hero->setCurrentSpeed(340);
    // The next tag is deliberately not written: Slide and the jumps queue their closing animation
    // there in close(), and setting it here would drop that animation.
    setDefault(hero, pick(hero, "GB_run_21", "kk_run1"));
}
void V15HeroStateRun::update(V15Hero*) {}
void V15HeroStateRun::close(V15Hero*) {}

// ---------------------------------------------------------------- Slide

void V15HeroStateSlide::start(V15Hero* hero) {
    clear(hero);
    setNext(hero, pick(hero, "GB_run_25", "kk_run5"));
    setDefault(hero, pick(hero, "GB_run_26", "kk_run6"));
    // Lowers the hero's collision height from 60 to 40 for the length of the slide; close() has to
    // put it back, or the hero would stay low while running.
    if (hero->pos()) hero->pos()->setHeight(40);
    playGameSound("SLIDE");
}
void V15HeroStateSlide::update(V15Hero*) {}
void V15HeroStateSlide::close(V15Hero* hero) {
    setNext(hero, pick(hero, "GB_run_27", "kk_run7"));
    if (hero->pos()) hero->pos()->setHeight(60);
}

// ---------------------------------------------------------------- Jump and JumpForce

namespace {
// Shared by Jump and JumpForce, which behave alike and differ only in their state id.
void jumpStart(V15Hero* hero) {
    clear(hero);
    setNext(hero, pick(hero, "", "kk_run2"));
    setDefault(hero, pick(hero, "GB_run_23", "kk_run3"));
    hero->setJumpSpeed(800);
    hero->setIsCanDrop(true);
    playGameSound("JUMP");
    // Zero means no hook event is pending. Resetting it at take-off keeps a value left from
    // earlier from failing this jump.
    hero->setHookEventAtY(0);
}
void jumpUpdate(V15Hero* hero) {
    // A pending hook event turns into a failed hook only on the way down and at height 90 or less.
    // At height 80 with speed -100 the hero fails; at the same height with speed 100 he is still
    // rising and goes on.
    if (hero->hookEventAtY() != 0 && hero->jumpSpeed() < 0 && hero->y() <= 90)
        hero->setState(V15HeroStateHookFail::getState());
}
void jumpClose(V15Hero* hero) { setNext(hero, pick(hero, "GB_run_24", "kk_run4")); }
}  // namespace

void V15HeroStateJump::start(V15Hero* hero) { jumpStart(hero); }
void V15HeroStateJump::update(V15Hero* hero) { jumpUpdate(hero); }
void V15HeroStateJump::close(V15Hero* hero) { jumpClose(hero); }
void V15HeroStateJumpForce::start(V15Hero* hero) { jumpStart(hero); }
void V15HeroStateJumpForce::update(V15Hero* hero) { jumpUpdate(hero); }
void V15HeroStateJumpForce::close(V15Hero* hero) { jumpClose(hero); }

// ---------------------------------------------------------------- Hook and HookFail

void V15HeroStateHook::start(V15Hero* hero) {
    // Zero gravity and zero vertical speed hold the hero at the height where the hook caught him
    // until update() lets go.
    hero->setGravity(0);
    hero->setJumpSpeed(0);
    clear(hero);
    setNext(hero, pick(hero, "GB_run_28", "kk_run9"));
    setDefault(hero, "");
    hero->setDoHookJump(false);
    playGameSound("HOOK");
}
void V15HeroStateHook::update(V15Hero* hero) {
    // The flag makes the release happen once: it is cleared in start() and set below, so later
    // updates cannot give the upward speed of 500 again. Nothing happens during the first 0.3 s.
    if (hero->doHookJump() || hero->getStateTime() < 0.3f) return;
    hero->setGravity(3200);
    hero->setJumpSpeed(500);
    hero->setDoHookJump(true);
    hero->setHookEventAtY(0);
}
// Needed when the state ends before the 0.3 s release, since gravity would otherwise stay at 0 in
// the next state.
void V15HeroStateHook::close(V15Hero* hero) { hero->setGravity(3200); }

void V15HeroStateHookFail::start(V15Hero* hero) {
    clear(hero);
    setNext(hero, pick(hero, "GB_run_29", "kk_run11"));
    setDefault(hero, "");
    playGameSound("HOOL_FAIL");
}
void V15HeroStateHookFail::update(V15Hero*) {}
// Clears the event that led here, so that it counts as handled.
void V15HeroStateHookFail::close(V15Hero* hero) { hero->setHookEventAtY(0); }

// ---------------------------------------------------------------- deaths

void V15HeroStateFall::start(V15Hero* hero) {
    hero->setCurrentSpeed(120);
    hero->setIsCanDrop(true);
    clear(hero);
    if (isSecond(hero)) {
        setNext(hero, "GB_run_210");
        setDefault(hero, "GB_run_210");
        // The second hero first sinks at a steady 200 with gravity off, while still moving forward
        // at 120; update() ends this phase after 0.2 s, about 24 points further on.
        hero->setJumpSpeed(-200);
        hero->setGravity(0);
    } else {
        setNext(hero, "kk_run10");
        setDefault(hero, "");
    }
    hero->dead();
    endingMusic(hero);
    playGameSound("FAIL");
}
void V15HeroStateFall::update(V15Hero* hero) {
    if (isSecond(hero)) {
        // True on each update from 0.2 s on. The three calls set fixed values, so repeating them
        // does no harm.
        if (hero->getStateTime() >= 0.2f) {
            hero->setIsCanDrop(false);
            hero->setCurrentSpeed(0);
            hero->setGravity(3200);
        }
    } else if (frame(hero) > 10 || heroAnimationEnded(hero)) {
        hero->setCurrentSpeed(0);
    }
}
void V15HeroStateFall::close(V15Hero*) {}

void V15HeroStateDead::start(V15Hero* hero) {
    clear(hero);
    hero->setCurrentSpeed(-120);
    setNext(hero, pick(hero, "GB_run_211", "kk_run8"));
    setDefault(hero, pick(hero, "GB_run_212", ""));
    hero->dead();
    playGameSound("FAIL");
    endingMusic(hero);
}
void V15HeroStateDead::update(V15Hero* hero) {
    // The negative speed from start() pushes the hero backwards until frame 2 for the second hero
    // or frame 6 for the first. The animation-ended test stops him if the animation finishes
    // earlier.
    if (frame(hero) >= (isSecond(hero) ? 2 : 6) || heroAnimationEnded(hero)) hero->setCurrentSpeed(0);
}
void V15HeroStateDead::close(V15Hero*) {}

// ---------------------------------------------------------------- Ready and scripts

void V15HeroStateReady::start(V15Hero* hero) {
    clear(hero);
    hero->setCurrentSpeed(0);
    setNext(hero, pick(hero, "GB_run_20", "kk_run0"));
    setDefault(hero, "");
}
void V15HeroStateReady::update(V15Hero* hero) {
    // The count test shows the sign once, on one update, instead of making a new effect each time.
    if (hero->getStateCnt() == 1) showReadySign(hero, pick(hero, "GB_run_20", "kk_run0"));
    if (heroAnimationEnded(hero)) hero->setState(V15HeroStateRun::getState());
}
void V15HeroStateReady::close(V15Hero* hero) { showGoSign(hero); }

void V15HeroStateStartScript::start(V15Hero* hero) {
    clear(hero);
    hero->setCurrentSpeed(0);
    if (isSecond(hero)) {
        setNext(hero, "GB_run_20");
        setDefault(hero, "");
    } else {
        setNext(hero, "kk_runIntro0");
        setDefault(hero, "");
        V15AniData* intro = V15AniMgr::sharedV15AniMgr()->getAniData("kk_runIntro0");
        if (intro) {
            // Times the sound to the point 7 frames before the intro ends. With 47 frames of 0.05
            // s at speed 1 the delay is 40 * 0.05 = 2 s; an intro shorter than 7 frames gives a
            // negative value, which is raised to 0 below.
            const float delay = static_cast<float>(intro->getTotalFrame() - 7) * intro->framePerS() / playSpeed(hero);
            SoundManager::sharedSoundManager()->playSoundWithDelay("KK_STARTJUMP", delay > 0 ? delay : 0);
        }
    }
}
void V15HeroStateStartScript::update(V15Hero* hero) {
    if (isSecond(hero) && hero->getStateCnt() == 1) showReadySign(hero, "GB_run_20");
    // The second hero showed the ready sign here and goes straight to Run; the first passes
    // through Ready, which shows its own.
    if (heroAnimationEnded(hero))
        hero->setState(isSecond(hero) ? static_cast<V15ObjState*>(V15HeroStateRun::getState())
                                      : static_cast<V15ObjState*>(V15HeroStateReady::getState()));
}
void V15HeroStateStartScript::close(V15Hero* hero) {
    // For the first hero the go sign and touch input must wait until Ready closes.
    if (isSecond(hero)) showGoSign(hero);
}

void V15HeroStateEndScript::start(V15Hero* hero) {
    clear(hero);
    hero->setCurrentSpeed(0);
    if (hero->dObj()) hero->dObj()->setAnchorPoint(CGPointMake(0.5f, 0.05f));
    if (isSecond(hero)) {
        hero->setCurrentSpeed(85);
        setNext(hero, "stop_start0");
        setDefault(hero, "stop_loop0");
        playGameSound("GAME_CLEAR");
    } else {
        hero->setCurrentSpeed(170);
        setDefault(hero, "kk_run1");
        playGameSound("GAME_CLEAR");
        SoundManager::sharedSoundManager()->playSoundWithDelay("GAME_CLEAR2", 4.2f);
    }
    makeEffectOn(gameEffects()->UILayerEffector(), kEffGoal, hero, 0, 3.0f);
    makeEffectOn(gameEffects()->UIBackLayerEffector(), kEffGoalParticle, hero, 0, 3.0f);
}
void V15HeroStateEndScript::update(V15Hero* hero) {
    // Ends the walk after one second. Setting the speed to 0 makes this branch false from then on,
    // so the stopping animation is started once. The return leaves the choice of the ending
    // animation to a later update.
    if (hero->getStateTime() > 1 && hero->currentSpeed() > 0) {
        hero->setCurrentSpeed(0);
        clear(hero);
        setNext(hero, pick(hero, "stop_stop0", "kk_runIntro1"));
        setDefault(hero, pick(hero, "", "kk_runIntro2"));
        return;
    }
    if (!isSecond(hero)) return;
    V15CCSprite* sprite = hero->getV15Sprite();
    const bool ended = heroAnimationEnded(hero) || (sprite && sprite->aniTag() == "stop_stop0");
    if (!ended || hero->currentSpeed() > 0) return;
    // Both tags are emptied because only one of them is filled below, and the other must not keep
    // an older animation.
    hero->getNextAniTag().clear();
    hero->getDefaultAniTag().clear();
    // Moves the hero forward to the scripted end position if the walk fell short; a hero already
    // past it is not pulled back.
    if (hero->x() < hero->scriptEndPosX()) hero->setX(hero->scriptEndPosX());
    if (hero->isLoopEndingAni())
        hero->getDefaultAniTag() = hero->getEndingAniTag();
    else
        hero->getNextAniTag() = hero->getEndingAniTag();
}
void V15HeroStateEndScript::close(V15Hero*) {}

// ---------------------------------------------------------------- strips

void V15HeroStateSlow::start(V15Hero* hero) {
    hero->setCurrentSpeed(170);
    if (!isSecond(hero)) {
        clear(hero);
        return;
    }
    // If the slow loop is already the default animation, it goes on without restarting from
    // GB_bump4. The speed above and closeEnemy() below apply either way.
    if (hero->getDefaultAniTag() != "GB_bump5") {
        clear(hero);
        setNext(hero, "GB_bump4");
        setDefault(hero, "GB_bump5");
    }
    globalData::sharedClass()->closeEnemy();
}
void V15HeroStateSlow::update(V15Hero* hero) {
    // There is no time limit: the hero stays slow until isFloor() holds.
    if (!globalData::sharedClass()->isFloor()) return;
    hero->setCurrentSpeed(340);
    setNext(hero, "GB_bump4");
    setDefault(hero, "GB_bump4");
    hero->setState(V15HeroStateRun::getState());
}
// Restores normal speed and height however the state ends, not only after the floor test in
// update().
void V15HeroStateSlow::close(V15Hero* hero) {
    hero->setCurrentSpeed(340);
    if (hero->pos()) hero->pos()->setHeight(60);
}

void V15HeroStateFast::start(V15Hero* hero) {
    // The low-speed switch is read only here, so changing it during a fast strip has no effect
    // until the next start. At 680 the 0.4 s phase covers about 272 points, at 408 about 163.
    hero->setCurrentSpeed(lowSpeed_ ? 680 * 0.6f : 680);
    clear(hero);
    if (isSecond(hero)) {
        setNext(hero, "GB_bump3");
        setDefault(hero, "GB_bump3");
        globalData::sharedClass()->apartEnemy();
    }
}
void V15HeroStateFast::update(V15Hero* hero) {
    if (hero->getStateTime() <= 0.4f) return;
    hero->setState(V15HeroStateRun::getState());
    // Drops the speed at once instead of leaving it to close(), which sets the same value for
    // other ways out of the state.
    hero->setCurrentSpeed(340);
}
void V15HeroStateFast::close(V15Hero* hero) {
    hero->setHookEventAtY(0);
    hero->setCurrentSpeed(340);
}

// ---------------------------------------------------------------- hits

void V15HeroStateBump::start(V15Hero* hero) {
    clear(hero);
    hero->setCurrentSpeed(-120);
    setNext(hero, pick(hero, "GB_bump1", "kk_run8"));
    setDefault(hero, "");
    hero->dead();
    // Unlike the fatal states, a bump takes a life itself. It does not start the ending music.
    hero->subLife();
    playGameSound("FAIL");
}
void V15HeroStateBump::update(V15Hero* hero) {
    if (isSecond(hero)) {
        // Both conditions are needed: an animation that ends in mid-air waits for the hero to
        // reach the ground at height 0 before BumpClose begins.
        if (heroAnimationEnded(hero) && hero->y() <= 0) hero->setState(V15HeroStateBumpClose::getState());
    } else if (frame(hero) >= 6 || heroAnimationEnded(hero)) {
        hero->setCurrentSpeed(0);
    }
}
void V15HeroStateBump::close(V15Hero*) {}

void V15HeroStateBumpClose::start(V15Hero* hero) {
    clear(hero);
    hero->setCurrentSpeed(0);
    if (isSecond(hero)) {
        setNext(hero, "GB_bump2");
        setDefault(hero, "");
    }
}
void V15HeroStateBumpClose::update(V15Hero* hero) {
    if (!isSecond(hero) || !heroAnimationEnded(hero)) return;
    hero->setState(V15HeroStateRun::getState());
    // Comes with the return to Run, so the hero does not resume running without the immortal flag.
    hero->setIsImmortal(true);
}
void V15HeroStateBumpClose::close(V15Hero*) {}

void V15HeroStateBumpDead::start(V15Hero* hero) {
    clear(hero);
    hero->setCurrentSpeed(-120);
    setNext(hero, pick(hero, "GB_bump1", "kk_run8"));
    setDefault(hero, "");
    playGameSound("FAIL");
}
void V15HeroStateBumpDead::update(V15Hero* hero) {
    if (isSecond(hero)) {
        // The second hero moves on to DrawnDead, whose start() calls dead(); this state does not
        // call it itself.
        if (heroAnimationEnded(hero)) hero->setState(V15HeroStateDrawnDead::getState());
    } else if (frame(hero) >= 6 || heroAnimationEnded(hero)) {
        hero->setCurrentSpeed(0);
    }
}
void V15HeroStateBumpDead::close(V15Hero*) {}

void V15HeroStateDrawnDead::start(V15Hero* hero) {
    clear(hero);
    hero->setCurrentSpeed(120);
    hero->setIsCanDrop(true);
    hero->setJumpSpeed(-48);
    // Start of a three-part drift that update() steers. The current gravity value doubles as the
    // record of which part is running, so the numbers here and in update() must change together.
    hero->setGravity(-15);
    if (isSecond(hero)) {
        setNext(hero, "GB_run_29");
        setDefault(hero, "GB_run_29");
    }
    hero->dead();
}
void V15HeroStateDrawnDead::update(V15Hero* hero) {
    const float t = hero->getStateTime();
    // Comparing a float exactly works because -15 is assigned unchanged in start(). Once gravity
    // becomes 22.5 the test fails, so the upward push of 144 is given once.
    if (t > 0.8f && t < 1.6f && hero->gravity() == -15) {
        hero->setJumpSpeed(144);
        hero->setGravity(22.5f);
        return;
    }
    V15EventTarget* game = V15ETMgr::sharedMgr()->getET(kETGame);
    // Height is measured from the camera, or from 0 when no game target or camera exists.
    const float cameraY = game && game->camera() ? game->camera()->y() : 0;
    // Positive gravity shows that the second part is running. The new value of -12 matches neither
    // test, so this is the last change.
    if (hero->y() - cameraY > 135 && hero->gravity() > 0) {
        hero->setJumpSpeed(-25);
        hero->setGravity(-12);
    }
}
void V15HeroStateDrawnDead::close(V15Hero*) {}

void V15HeroStateCollision::start(V15Hero* hero) {
    hero->setCurrentSpeed(0);
    hero->setIsCanDrop(true);
    clear(hero);
    if (isSecond(hero)) {
        setNext(hero, "GB_run_210");
        setDefault(hero, "GB_run_210");
        hero->setGravity(3200);
    }
    hero->dead();
    // With no forward speed, the hero is thrown straight up at 1000, faster than the 800 of a
    // jump.
    hero->setJumpSpeed(1000);
    hero->setIsCanDrop(true);
    endingMusic(hero);
    playGameSound("FAIL");
}
void V15HeroStateCollision::update(V15Hero*) {}
void V15HeroStateCollision::close(V15Hero*) {}

// ---------------------------------------------------------------- jump pad

void V15HeroStateReadyJumpForce::start(V15Hero* hero) {
    clear(hero);
    hero->setCurrentSpeed(340);
    setDefault(hero, pick(hero, "GB_bump4", "kk_run1"));
}
void V15HeroStateReadyJumpForce::update(V15Hero* hero) {
    // Holds the hero at running speed for just over 0.05 s before the forced jump.
    if (hero->getStateTime() <= 0.05f) return;
    hero->setState(V15HeroStateJumpForce::getState());
    globalData* g = globalData::sharedClass();
    if (!g->isRunning()) g->setIsRunning(true);
}
void V15HeroStateReadyJumpForce::close(V15Hero* hero) { setNext(hero, pick(hero, "GB_bump4", "kk_run1")); }
