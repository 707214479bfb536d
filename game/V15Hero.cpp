/*
 * Runs the hero through a run: physics, animation chaining, state requests, pickups, the bonus
 * word, lives and the timed flags. update ticks the state, the animation and the immortality
 * timer, while move changes the position and applies the limits that depend on it. Pickups add to
 * the score in globalData, push the new total to the interface effector and then tell the game,
 * whose pointer may be null, as may the interface's. Setting up through initX ends in setInitial,
 * which also puts a used hero back to the start of a run.
 */
#include "game/V15Hero.h"

#include "audio/sound/SoundManager.h"
#include "engine/core/actions/CCActionInterval.h"
#include "framework/V15CCSprite.h"
#include "framework/state/globalData.h"
#include "game/GameShortcuts.h"
#include "game/GameStatePro.h"
#include "game/GameUIET.h"
#include "game/V15HeroState.h"
#include "game/effects/Effect.h"
#include "game/effects/EffectIds.h"

// ---------------------------------------------------------------- V15Char

void V15Char::initX(float x, float y) {
    pos_ = pf::make<V15BasePos>(x, y);
    msg_ = pf::make<V15BaseMsg>();
    currentAniTag_.clear();
    nextAniTag_.clear();
    defaultAniTag_.clear();
    gravity_ = 3200;
    jumpSpeed_ = 0;
}

// The state ticks first, so an animation tag it queues can start in the same frame. A running
// one-shot is left to finish; a queued tag is used up once, and the default loops after it.
void V15Char::update(float dt) {
    updateState(dt);
    V15CCSprite* sprite = getV15Sprite();
    if (!sprite) return;
    sprite->updateAniData(dt);
    if (sprite->isSetAniData() && !sprite->isEnd()) return;
    if (!nextAniTag_.empty()) {
        sprite->setAniData(nextAniTag_, false);
        currentAniTag_ = nextAniTag_;
        nextAniTag_.clear();
    } else if (!defaultAniTag_.empty()) {
        sprite->setAniData(defaultAniTag_, true);
        currentAniTag_ = defaultAniTag_;
    }
}

void V15Char::move(float dt) {
    if (!pos_) return;
    pos_->addPosX(currnetSpeed_ * dt);
    if (!isCanDrop_) return;
    const float v = jumpSpeed_, g = gravity_;
    jumpSpeed_ = v - g * dt;
    // The distance uses the speed from before this step, so the arc hardly depends on the frame
    // rate: at speed 1000, gravity 3200 and dt 0.05 the rise is 50 - 4 = 46 and the speed drops to
    // 840.
    const double dy = static_cast<double>(v) * dt - 0.5 * static_cast<double>(g) * dt * dt;
    // The cap comes after the distance is worked out, so it limits the speed the next step starts
    // from, not this step's movement.
    if (jumpSpeed_ < V15Hero::kMaxFall) jumpSpeed_ = V15Hero::kMaxFall;
    pos_->addPosY(static_cast<float>(dy));
}

bool heroAnimationEnded(const V15Char* character) {
    V15CCSprite* sprite = character->getV15Sprite();
    if (!sprite) return true;
    return sprite->isEnd() || (!sprite->isSetAniData() && character->getNextAniTag().empty());
}

// ---------------------------------------------------------------- V15Hero

V15Hero* V15Hero::makeHero(float x, float y) {
    auto* hero = pf::autoreleaseNew(new V15Hero());
    hero->initX(x, y);
    return hero;
}

void V15Hero::initX(float x, float y) {
    V15Char::initX(x, y);
    auto* sprite = pf::autoreleaseNew(new V15CCSprite());
    sprite->init();
    setDObj(sprite);
    setRetinaRectScale(this);
    pos_->setRect(CGRectMake(-20, 0, 40, 60));
    endingAniTag_.clear();
    setInitial();
}

void V15Hero::setInitial() {
    if (dObj_) {
        auto effector = pf::make<Effector>();
        effector->initWithTargetLayer(dObj_);
        gameEffects()->setCharactorNodeEffector(effector);
    }
    initReadyGameState();
    // Calls the base directly because the hero's own setState would drop this request while a
    // damage state is pending, and the restart would not reach Run.
    V15BaseObj::setState(V15HeroStateRun::getState());
    updateState(0);
    deadPosX_ = 0;
    clearFreedom();
    eventPos_ = -1;
}

void V15Hero::initReadyGameState() {
    if (dObj_) dObj_->setAnchorPoint(CGPointMake(0.5f, 0.1f));
    hookEventAtY_ = 0;
    gravity_ = 3200;
    currnetSpeed_ = kRunSpeed;
    isCanDrop_ = false;
    setY(0);
    eReserveType_ = 0;
    // The fraction is cut off before the margin is added: 1000.7 gives 1130. During makeHero there
    // is no game yet, so the limit stays 0 until this runs again with a game set or
    // setScriptEndPosX is called.
    if (gameET_) scriptEndPosX_ = static_cast<float>(static_cast<int>(gameET_->getScriptEndPos()) + 130);
    setIsImmortal(false);
    setWarn(false);
    isNoLifeMode_ = false;
}

void V15Hero::update(float dt) {
    V15Char::update(dt);
    if (isImmortal_) {
        timeImmortal_ -= dt;
        if (timeImmortal_ < 0) {
            timeImmortal_ = 0;
            setIsImmortal(false);
        }
    }
}

void V15Hero::move(float dt) {
    V15Char::move(dt);
    // The bottom limit differs by hero: kHeroSecond is held at -100, the other is put back at 500
    // and falls again from there.
    if (isCanDrop_ && y() <= -100) setY(type_ == kHeroSecond ? -100 : 500);
    if (stateId() == kHeroEndScript && type_ == kHeroSecond && x() > scriptEndPosX_) setX(scriptEndPosX_);
    if (uiET_) uiET_->changeHook(y() > 0);
    // Fires once: the position is set back to -1 before the effect starts, and values of 0 or
    // below mean no event is waiting.
    if (eventPos_ > 0 && x() > eventPos_) {
        eventPos_ = -1;
        makeEffectOn(gameEffects()->UILayerEffector(), kEffInfinity, this, 0, 2.0f);
    }
}

int V15Hero::stateId() const { return currentState_ ? currentState_->getStateId() : -1; }

void V15Hero::setState(V15ObjState* state) {
    if (nextState_ && V15HeroState::isDamage(nextState_->getStateId())) return;
    // The life count is read at the time of the request, so a lost life must be subtracted first
    // for the last one to lead to BumpDead instead of Bump.
    if (state && gameET_ && gameET_->isJuiceStage() && state->getStateId() == kHeroDead)
        state = currentLife_ < 1 ? static_cast<V15ObjState*>(V15HeroStateBumpDead::getState())
                                 : static_cast<V15ObjState*>(V15HeroStateBump::getState());
    V15BaseObj::setState(state);
}

// The running states allow a jump without a height check. Slide and the jump actions need y to be
// exactly 0, which holds when the hero has been set on the ground, not merely near it.
bool V15Hero::isCanJumpMsg() const {
    const int id = stateId();
    if (id == kHeroRun || id == kHeroFast || id == kHeroSlow) return true;
    if (id == kHeroSlide) return y() == 0;
    return y() == 0 && V15HeroState::isJumpAction(id);
}

bool V15Hero::isCanSlideMsg() const {
    // A jump already requested wins over a slide asked for before the state has changed.
    if (nextState_ && nextState_->getStateId() == kHeroReadyJumpForce) return false;
    const int id = stateId();
    if (id == kHeroRun || id == kHeroFast) return true;
    return y() == 0 && V15HeroState::isJumpAction(id);
}

bool V15Hero::isCanReserveJump() const {
    // Accepts early input only while falling through the last 70 points above the ground, which at
    // the fall cap of 800 is a little under 0.09 s.
    return jumpSpeed_ < 0 && y() > 0 && y() < 70 && !V15HeroState::isDamage(stateId());
}

// A nonzero hookEventAtY_ blocks another hook until it is set back to 0.
bool V15Hero::isCanHookMsg() const { return y() > 0 && hookEventAtY_ == 0; }

// ---------------------------------------------------------------- pickups

void V15Hero::refreshScore() {
    if (Effector* ui = gameEffects()->UILayerEffector()) ui->UIScoreSetting(globalData::sharedClass()->getGameScore());
}

void V15Hero::getBean(int kind) {
    globalData::sharedClass()->upGameScore(kind == 2 ? 100 : 30);
    refreshScore();
    if (gameET_) gameET_->getJelly();
}

void V15Hero::getAlphabet(int kind) {
    globalData::sharedClass()->upGameScore(kind == 5 || kind == 9 ? 500 : 1000);
    refreshScore();
    // Item kinds start at 4 and slots at 0, so kinds 4 to 10 light slots 0 to 6. Other kinds still
    // score, but onFreedom ignores them.
    onFreedom(kind - 4);
    if (gameET_) gameET_->getAlphabet();
}

void V15Hero::getBear() {
    globalData::sharedClass()->upGameScore(2000);
    refreshScore();
    if (gameET_) gameET_->getSuperJelly();
}

void V15Hero::getInfiniteDoor() {
    if (gameET_) gameET_->changeInfinity();
}

void V15Hero::getHotDog() {
    if (gameET_) gameET_->juiceMoveDown(1);
}

void V15Hero::getHamburg() {
    if (gameET_) gameET_->juiceMoveDown(2);
}

// ---------------------------------------------------------------- letters

bool V15Hero::isOnFreedom(int slot) const {
    return slot >= 0 && slot < static_cast<int>(fFreedom_.size()) && fFreedom_[static_cast<size_t>(slot)];
}

bool V15Hero::isAllFreedom() const {
    for (char lit : fFreedom_)
        if (!lit) return false;
    return true;
}

void V15Hero::onFreedom(int slot) {
    if (slot < 0 || slot >= static_cast<int>(fFreedom_.size())) return;
    // A letter that is already lit only blinks its sprite, and only when there is an interface to
    // supply one.
    if (isOnFreedom(slot)) {
        if (CCNode* sprite = uiET_ ? uiET_->getFreedomSprite(slot) : nullptr)
            sprite->runAction(
                CCSequence::actions({CCFadeTo::actionWithDuration(0.2f, 100), CCFadeIn::actionWithDuration(0.2f)}));
    } else {
        fFreedom_[static_cast<size_t>(slot)] = 1;
        makeEffectOn(gameEffects()->UILayerEffector(), kEffFreedom, nullptr, slot + 4, 0);
    }
    if (!isAllFreedom()) return;
    globalData* g = globalData::sharedClass();
    playGameSound("FREEDOM_ACHIVE");
    // Completing the word with full lives pays points instead of a life. The bonus is taken before
    // the multiplier is raised, so a multiplier of 3 pays 6000 and the increase counts from the
    // next word.
    if (currentLife_ == maxLife_) {
        makeEffectOn(gameEffects()->UILayerEffector(), kEffFreedomBonusScore, nullptr, 0, 3.0f);
        g->upGameScore(g->getMultiplyBonus() * 2000);
        refreshScore();
        g->upMultiplyBonus();
    } else {
        // A hero in a dead state with no lives left is not revived by the word, but still gets the
        // points and the effect.
        if (!(V15HeroState::isDead(stateId()) && currentLife_ <= 0)) addLife();
        g->upGameScore(2000);
        refreshScore();
        makeEffectOn(gameEffects()->UILayerEffector(), kEffLifeup, nullptr, 0, 0);
    }
    // Clearing must wait until the word has been paid out, and it must happen, or the next letter
    // of any slot would complete the word again.
    clearFreedom();
    makeEffectOn(gameEffects()->CharactorNodeEffector(), kEffSweet, nullptr, 0, 2.0f);
    if (gameET_) gameET_->juiceStageGetFreedom();
    g->setGetLife(g->getLife() + 1);
}

// ---------------------------------------------------------------- lives

void V15Hero::addLife() {
    if (currentLife_ < maxLife_) ++currentLife_;
}

void V15Hero::subLife() {
    // The test is for below zero, so a hit at 0 takes the count to -1, where it stops. kHeroFirst
    // and no-life mode lose nothing.
    if (currentLife_ < 0 || type_ == kHeroFirst || isNoLifeMode_) return;
    --currentLife_;
    globalData* g = globalData::sharedClass();
    g->setUseLife(g->useLife() + 1);
}

void V15Hero::dead() {
    globalData::sharedClass()->resetMultiplyBonus();
    if (gameET_) gameET_->playerDead();
    deadPosX_ = x();
}

void V15Hero::gameOver(V15ObjState* state) {
    // Set before the state request, so that in a juice stage a request for Dead turns into
    // BumpDead.
    currentLife_ = 0;
    if (Effector* ui = gameEffects()->UILayerEffector()) ui->stopWarningEffect();
    setWarn(false);
    setState(state);
}

// ---------------------------------------------------------------- immortality and warning

void V15Hero::setIsImmortal(bool on) {
    // Switching it on again while active restarts the full time. Switching it off leaves the timer
    // alone; update sets it to 0 when it runs out.
    if (on) timeImmortal_ = kImmortalTime;
    if (auto* sprite = getV15Sprite()) sprite->setOpacity(on ? 100 : 255);
    isImmortal_ = on;
}

// The current flag is not checked, so each call with true starts the effect and the sound again;
// callers should make it on a change only.
void V15Hero::setWarn(bool on) {
    if (on) {
        makeEffectOn(gameEffects()->UILayerEffector(), kEffWarning, nullptr, 0, 0);
        playGameSound("STOMACH_DEADLINE");
    } else if (Effector* ui = gameEffects()->UILayerEffector()) {
        ui->removeWarningEffect();
    }
    if (gameET_) gameET_->setWarn(on);
    isWarn_ = on;
}
