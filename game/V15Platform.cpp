/*
 * Turns the hero's position into state changes, by one contact rule per kind of tile. initRes()
 * runs first: its base part makes the sprite and position, the derived part sets kind and anchor.
 * checkPlatform() then compares the hero with fixed limits around the tile's x and gives it a new
 * state. isChecked_ makes pads and strips act once per tile; a reserved action is carried out by
 * floors and dropped by pads and strips.
 */
#include "game/V15Platform.h"

#include <cmath>
#include <cstdlib>

#include "audio/sound/SoundManager.h"
#include "framework/V15CCSprite.h"
#include "framework/state/globalData.h"
#include "game/GameShortcuts.h"
#include "game/V15Hero.h"
#include "game/V15HeroState.h"

namespace {

int heroState(const V15Hero* hero) { return hero->stateId(); }
bool heroDamage(const V15Hero* hero) { return V15HeroState::isDamage(hero->stateId()); }
// Clearing the drop flag sends the next floor contact down the short path that just reports floor,
// so a landing is not repeated every frame.
void land(V15Hero* hero) {
    hero->setIsCanDrop(false);
    hero->setJumpSpeed(0);
    hero->setY(0);
    hero->updateDrawPos();
}

}  // namespace

// Derived initRes() methods call this first, since setKind() works on the sprite made here and
// jitterY() on the position.
void V15PlatformObj::initRes(CCSpriteFrame* frame, float x, float y) {
    auto* sprite = pf::autoreleaseNew(new V15CCSprite());
    sprite->init();
    if (frame) sprite->setDisplayFrame(frame);
    setDObj(sprite);
    pos_ = pf::make<V15BasePos>(x, y);
    isDestroy_ = false;
    isChecked_ = false;
    type_ = kObjTypePlatform;
}

void V15PlatformObj::setKind(int kind, float anchorX, float anchorY) {
    eType_ = kind;
    if (dObj_) dObj_->setAnchorPoint(CGPointMake(anchorX, anchorY));
    setRetinaRectScale(this);
}

void V15PlatformObj::jitterY() {
    if (pos_) pos_->addPosY(static_cast<float>(std::rand() % 3 - 1));
}

// ---------------------------------------------------------------- floor

void V15PlatformFloor::initRes(CCSpriteFrame* frame, float x, float y) {
    V15PlatformObj::initRes(frame, x, y);
    setKind(kPlatformFloor, 0.5f, floorAnchor_);
    jitterY();
}

// The reach of 52 is half the default 104-point gap, so neighbouring floors meet without a hole.
// The result is false on every path, so the scan goes on to other platforms.
bool V15PlatformFloor::checkPlatform(V15Hero* hero) {
    const float dx = std::fabs(hero->x() - x());
    if (hero->y() > 0 || dx > 52) return false;
    if (!hero->isCanDrop()) {
        globalData::sharedClass()->setIsFloor(true);
        return false;
    }
    // A second-type hero in a fall-dead state is not lifted back to y 0. Other hurt heroes do
    // land, but the next test keeps run, jump or slide from replacing their damage state.
    if (!(hero->type() == kHeroSecond && V15HeroState::isFallDead(heroState(hero)))) land(hero);
    if (heroDamage(hero)) return false;
    switch (hero->eReserveType()) {
        case 2:
            hero->setState(V15HeroStateSlide::getState());
            hero->setEReserveType(0);
            break;
        case 1:
            hero->setState(V15HeroStateJump::getState());
            hero->setEReserveType(0);
            break;
        default: hero->setState(V15HeroStateRun::getState()); break;
    }
    return false;
}

// ---------------------------------------------------------------- pits

void V15PlatformPit::initRes(CCSpriteFrame* frame, float x, float y) {
    V15PlatformObj::initRes(frame, x, y);
    setKind(kPlatformPit, 0.5f, 1.0f);
    if (dObj_) dObj_->setVisible(false);
}

// The reach is 5 points shorter than a floor's on either side, which leaves a small margin. With a
// floor at 104 and a pit at 208, a hero at 160 is 56 and 48 points away, so neither acts; at 161
// it falls.
bool V15PlatformPit::checkPlatform(V15Hero* hero) {
    if (heroState(hero) == kHeroFall || hero->y() > 0) return false;
    if (hero->type() == kHeroSecond && heroDamage(hero)) return false;
    if (std::fabs(hero->x() - x()) > 47) return false;
    hero->setState(V15HeroStateFall::getState());
    hero->setY(0);
    return true;
}

void V15PlatformPitJump::initRes(CCSpriteFrame* frame, float x, float y) {
    V15PlatformObj::initRes(frame, x, y);
    setKind(kPlatformPitJump, 0.5f, 1.0f);
}

bool V15PlatformPitJump::checkPlatform(V15Hero* hero) {
    hero->setEReserveType(0);
    return false;
}

// ---------------------------------------------------------------- obstacles

void V15PlatformSpike::initRes(CCSpriteFrame* frame, float x, float y) {
    V15PlatformObj::initRes(frame, x, y);
    setKind(kPlatformSpike, 0.5f, spikeAnchor_);
}

// A hit needs the hero within 26 points sideways and no higher than 26, so a high enough jump
// clears the spike.
bool V15PlatformSpike::checkPlatform(V15Hero* hero) {
    if (hero->isImmortal() || heroDamage(hero)) return false;
    if (std::fabs(hero->x() - x()) > 26 || hero->y() > 26) return false;
    hero->setState(V15HeroStateDead::getState());
    if (hero->type() == kHeroFirst) isDestroy_ = true;
    return true;
}

void V15PlatformSlide::initRes(CCSpriteFrame* frame, float x, float y) {
    V15PlatformObj::initRes(frame, x, y);
    setKind(kPlatformSlide, 0.5f, 0);
}

// Height is not tested, so jumping does not help: the slide state is what gets a vulnerable hero
// through.
bool V15PlatformSlide::checkPlatform(V15Hero* hero) {
    if (hero->isImmortal() || heroState(hero) == kHeroSlide || heroDamage(hero)) return false;
    if (std::fabs(hero->x() - x()) > 52) return false;
    hero->setState(V15HeroStateDead::getState());
    if (hero->type() == kHeroFirst) isDestroy_ = true;
    return true;
}

void V15PlatformSlideLarge::initRes(CCSpriteFrame* frame, float x, float y) {
    V15PlatformObj::initRes(frame, x, y);
    setKind(kPlatformSlideLarge, 0.5f, 0);
}

bool V15PlatformSlideLarge::checkPlatform(V15Hero*) { return false; }

// ---------------------------------------------------------------- hook

void V15PlatformHook::initRes(CCSpriteFrame* frame, float x, float y) {
    V15PlatformObj::initRes(frame, x, y);
    setKind(kPlatformHook, 0.5f, 0);
}

// The reach of 62 exceeds half a 104-point gap, so hooks on neighbouring tiles overlap by 20
// points. A hero already hooked enters the state again just when doHookJump() allows it; otherwise
// the state would restart every frame.
bool V15PlatformHook::checkPlatform(V15Hero* hero) {
    if (hero->y() <= 90 || hero->hookEventAtY() <= 30) return false;
    if (std::fabs(hero->x() - x()) > 62) return false;
    if (heroState(hero) != kHeroHook || hero->doHookJump()) hero->setState(V15HeroStateHook::getState());
    isChecked_ = true;
    return false;
}

// ---------------------------------------------------------------- jump pad

void V15PlatformJump::initRes(CCSpriteFrame* frame, float x, float y) {
    V15PlatformObj::initRes(frame, x, y);
    setKind(kPlatformJump, 0.5f, 0.5f);
    if (dObj_) presetZOrder(dObj_, 10);
}

bool V15PlatformJump::checkPlatform(V15Hero* hero) {
    const int id = heroState(hero);
    if (heroDamage(hero) || hero->y() > 0 || id == kHeroReadyJumpForce) return false;
    if (std::fabs(hero->x() - x()) > 47 || isChecked_) return false;
    V15ObjState* next;
    // Outside run and slide the hero is landed before the launch. A jump action then goes straight
    // to JumpForce; other states pass through ReadyJumpForce, as a running or sliding hero does.
    if (id != kHeroRun && id != kHeroSlide) {
        globalData::sharedClass()->setIsRunning(false);
        land(hero);
        next = V15HeroState::isJumpAction(id) ? static_cast<V15ObjState*>(V15HeroStateJumpForce::getState())
                                              : static_cast<V15ObjState*>(V15HeroStateReadyJumpForce::getState());
    } else {
        globalData::sharedClass()->setIsRunning(true);
        next = V15HeroStateReadyJumpForce::getState();
    }
    if (V15CCSprite* sprite = getV15Sprite()) sprite->setAniData("tm12jt0", false);
    hero->setState(next);
    // A reserved slide or jump would otherwise outlast the launch and fire on the next floor.
    hero->setEReserveType(0);
    isChecked_ = true;
    playGameSound("JUMPPLATFORM");
    return true;
}

// ---------------------------------------------------------------- strips

namespace {
// The slow and fast strips: land the hero in the state once.
bool stripContact(V15PlatformObj* strip, bool& checked, V15Hero* hero, V15ObjState* state, bool clearsFloor,
                  const char* sound) {
    // checked is the strip's own isChecked_, passed by reference, so setting it below ends this
    // strip's effect for good.
    if (heroDamage(hero) || hero->y() > 0 || checked) return false;
    if (std::fabs(hero->x() - strip->x()) > 47) return false;
    land(hero);
    hero->setState(state);
    hero->setEReserveType(0);
    if (clearsFloor) globalData::sharedClass()->setIsFloor(false);
    checked = true;
    playGameSound(sound);
    return true;
}
}  // namespace

void V15PlatformSlow::initRes(CCSpriteFrame* frame, float x, float y) {
    V15PlatformObj::initRes(frame, x, y);
    setKind(kPlatformSlow, 0.5f, 1.0f);
    jitterY();
}

bool V15PlatformSlow::checkPlatform(V15Hero* hero) {
    return stripContact(this, isChecked_, hero, V15HeroStateSlow::getState(), true, "SLOWPLATFORM");
}

void V15PlatformFast::initRes(CCSpriteFrame* frame, float x, float y) {
    V15PlatformObj::initRes(frame, x, y);
    setKind(kPlatformFast, 0.5f, 1.0f);
}

bool V15PlatformFast::checkPlatform(V15Hero* hero) {
    return stripContact(this, isChecked_, hero, V15HeroStateFast::getState(), false, "FASTPLATFORM");
}

// Start and end pieces keep the kind kPlatformFast and the inherited contact test, so isInType()
// counts them as fast strips.
void V15PlatformFastStart::initRes(CCSpriteFrame* frame, float x, float y) { V15PlatformFast::initRes(frame, x, y); }
void V15PlatformFastEnd::initRes(CCSpriteFrame* frame, float x, float y) { V15PlatformFast::initRes(frame, x, y); }
