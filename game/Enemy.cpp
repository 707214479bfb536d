/*
 * Drives the chasing enemy along two independent paths, its position and its axe cycle. Each move
 * places it behind the target and publishes its x to the global state, while update only counts
 * time and starts the next phase of the axe. Between those starts the cycle runs itself as actions
 * on the axe hand, each ending in a block that launches the next step. The ready and on-land flags
 * connect the two, since they decide which wait update counts. A strike flips both flags, then
 * calls the rule object's end check.
 */
#include "game/Enemy.h"

#include <algorithm>
#include <cmath>

#include "audio/sound/SoundManager.h"
#include "engine/core/actions/CCActionEase.h"
#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/particles/CCParticleSystemQuad.h"
#include "engine/core/sprites/CCAnimation.h"
#include "framework/CCSpritePlay.h"
#include "framework/V15AniMgr.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "game/GameShortcuts.h"
#include "game/HeartGameDelegate.h"
#include "game/effects/Effect.h"

namespace {

const char* const kAniDescription = "doqui_aniinfo.plist";
const char* const kAniName = "doqui";
constexpr int kSwingIndex = 1;
constexpr int kSparkIndex = 2;

constexpr float kAttackSpeed = 340;
constexpr float kEndedSpeed = -2;
// Speed at which the gap closes on its target; with a frame of 0.02 s, distance_ changes by 2
// points.
constexpr float kGapSpeed = 100;
constexpr float kRaisedAngle = -45;
constexpr float kShakeStep = 0.08f;
constexpr float kStrikeDelay = 0.6f;
constexpr float kStrikeTime = 0.12f;
constexpr float kRiseTime = 3;

const CGRect kBox = CGRectMake(-145, -80, 250, 380);
const CGPoint kAxeHandAnchor = CGPointMake(0.142f, 0.903f);
const CGPoint kAxeHandPos = CGPointMake(14, 85);
const CGPoint kSparkPos = CGPointMake(175, 18);
const CGPoint kLeftEyePos = CGPointMake(150, 46);
const CGPoint kRightEyePos = CGPointMake(190, 46);

// A missing frame still yields an initialised, empty sprite, so callers use the result without a
// null check.
V15CCSprite* spriteOfFrame(const char* name) {
    auto* sprite = pf::autoreleaseNew(new V15CCSprite());
    sprite->init();
    if (CCSpriteFrame* frame = V15Util::getFrame(name)) sprite->setDisplayFrame(frame);
    return sprite;
}

// Plays the enemy's animation of the index once on the sprite, then the call;
// false (nothing played or called) when the animation is not loaded.
bool playThen(CCSprite* sprite, int index, CCCallBlock::Block then) {
    CCAnimation* animation = V15AniMgr::sharedV15AniMgr()->getAniData(kAniName, index)
                                 ? V15AniMgr::sharedV15AniMgr()->getAnimation(kAniName, index)
                                 : nullptr;
    if (!animation || animation->frames()->count() == 0) return false;
    playAnimation(sprite, kAniName, index);
    // Delay per frame times frame count: 10 frames at 0.05 s put the call 0.5 s after the start.
    const float length = animation->delay() * static_cast<float>(animation->frames()->count());
    sprite->runAction(
        CCSequence::actionOne(CCDelayTime::actionWithDuration(length), CCCallBlock::actionWithBlock(std::move(then))));
    return true;
}

}  // namespace

Enemy::~Enemy() {
    heartGameDelegate_ = nullptr;
    if (isLoadAni_) V15AniMgr::sharedV15AniMgr()->deleteAniDataOnlyPlist(kAniDescription);
}

// Order matters here: the body must be set before addAxeHand, which adds the hand to it, and the
// hand must exist before addSparkEffect, which hangs the spark on it.
bool Enemy::initRes(CCSpriteFrame* frame, float x, float y) {
    // Makes the destructor release the description loaded on the next line.
    isLoadAni_ = true;
    V15AniMgr::sharedV15AniMgr()->makeAniDataOnlyPlist(kAniDescription);
    auto* body = pf::autoreleaseNew(new V15CCSprite());
    body->init();
    body->setAnchorPoint(CGPointMake(0.5f, 0));
    setDObj(body);
    pos_ = pf::make<V15BasePos>(x, y);
    pos_->setRect(kBox);
    type_ = kObjectType;
    axeTimer_ = 0;
    if (frame) body->setDisplayFrame(frame);
    isAxeReady_ = true;
    isAxeOnLand_ = false;
    gameEndSelector_ = {};
    heartGameDelegate_ = nullptr;
    addAxeHand();
    addSparkEffect();
    enemyState_ = kChasing;
    return true;
}

Enemy* Enemy::makeEnemy(CCSpriteFrame* frame, float x, float y) {
    auto* enemy = pf::autoreleaseNew(new Enemy());
    enemy->initRes(frame, x, y);
    return enemy;
}

void Enemy::setHeartGameDelegate(HeartGameDelegate* rule) { heartGameDelegate_ = rule; }

// ---------------------------------------------------------------- per frame

void Enemy::update(float dt) {
    // The timer restarts when the shake begins, not at the strike, and the flags stay as they are
    // until then. Shake, swing and strike therefore count towards the ground wait: 0.56 s of shake
    // plus 0.72 s of strike already use 1.28 s of the 3 s, before the swing animation's length.
    if (isAxeReady_ && !isAxeOnLand_) {
        axeTimer_ += dt;
        if (axeTimer_ > kRaisedTime) {
            axeTimer_ = 0;
            runAxeAction();
        }
    } else if (!isAxeReady_ && isAxeOnLand_) {
        axeTimer_ += dt;
        if (axeTimer_ > kOnLandTime) {
            axeTimer_ = 0;
            rotateAxeToSetupPosition();
        }
    }
}

// Attacking and ended enemies move at a fixed speed and ignore the target. With no target yet, a
// chasing enemy stays put but its x is still published.
void Enemy::move(float dt) {
    if (!pos_) return;
    if (enemyState_ == kAttacking) {
        pos_->addPosX(kAttackSpeed * dt);
    } else if (enemyState_ == kEnded) {
        pos_->addPosX(kEndedSpeed * dt);
    } else if (target_ && target_->pos()) {
        pos_->setPosX(target_->pos()->pos().x - distance_);
        const auto gap = static_cast<float>(globalData::sharedClass()->distanceEnemyToGb());
        // The cast drops the fraction, so a difference below 2 points is left alone: 1.9 becomes 1
        // and the gap rests.
        if (std::abs(static_cast<int>(gap - distance_)) >= 2) {
            // A long frame does not carry the gap past its target.
            const float step = kGapSpeed * dt;
            distance_ = distance_ <= gap ? std::min(distance_ + step, gap) : std::max(distance_ - step, gap);
        }
    }
    globalData::sharedClass()->setEnemyPosX(pos_->pos().x);
}

// Call this repeatedly, as the eyes change only here and at a strike. The target is kept as a
// plain pointer and must outlive its use in move.
bool Enemy::checkEnemy(V15BaseObj* target) {
    target_ = target;
    if (globalData::sharedClass()->isReachEnemy())
        addAxeEyeParticle();
    else
        removeAxeEyeParticle();
    return true;
}

void Enemy::playEndingSound() { playGameSound("AXE_HAHA"); }

// ---------------------------------------------------------------- the axe

void Enemy::setAxeOnLand(bool on) {
    isAxeOnLand_ = on;
    if (on) playGameSound("AXE_ATTAK");
}

void Enemy::addAxeHand() {
    axeHand_ = spriteOfFrame("doqui2.png");
    axeHand_->setAnchorPoint(kAxeHandAnchor);
    axeHand_->setPosition(kAxeHandPos);
    axeHand_->setRotation(kRaisedAngle);
    setAxeReady(true);
    dObj()->addChild(axeHand_);
}

void Enemy::addSparkEffect() {
    sparkEffect_ = spriteOfFrame("doqui7.png");
    sparkEffect_->setPosition(kSparkPos);
    sparkEffect_->setVisible(false);
    axeHand_->addChild(sparkEffect_);
}

// The seven offsets add up to zero, so the hand ends where it began after 7 x 0.08 = 0.56 s. The
// captured reference keeps the enemy alive while the action holds the block.
void Enemy::runAxeAction() {
    pf::Ref<Enemy> self(this);
    auto shake = [](float dx) { return CCMoveBy::actionWithDuration(kShakeStep, CGPointMake(dx, 0)); };
    axeHand_->runAction(CCSequence::actions({shake(-4), shake(8), shake(-8), shake(8), shake(-8), shake(8), shake(-4),
                                             CCCallBlock::actionWithBlock([self] { self->runAxeAnimation(); })}));
}

void Enemy::runAxeAnimation() {
    pf::Ref<Enemy> self(this);
    // Without its animation the swing goes straight on to the strike.
    if (!playThen(axeHand_, kSwingIndex, [self] { self->rotateAxeToLand(); })) rotateAxeToLand();
}

void Enemy::rotateAxeToLand() {
    pf::Ref<Enemy> self(this);
    // The relative turn of +45 degrees brings the hand from -45 to 0, and rotateAxeToSetupPosition
    // undoes it with -45. Both must stay equal and opposite, or the angle drifts with each cycle.
    axeHand_->runAction(CCSequence::actions({
        CCDelayTime::actionWithDuration(kStrikeDelay),
        CCEaseExponentialIn::actionWithAction(CCRotateBy::actionWithDuration(kStrikeTime, -kRaisedAngle)),
        CCCallBlock::actionWithBlock([self] {
            if (self->heartGameDelegate_) self->heartGameDelegate_->effectShakeOn();
            // Changed in the same block as the on-land flag below, so update passes straight from
            // the raised wait to the ground wait.
            self->setAxeReady(false);
            self->runSparkAnimation();
            self->setAxeOnLand(true);
            self->callGameEnd();
            self->removeAxeEyeParticle();
        }),
    }));
}

// Does nothing unless both the rule object and the selector are set.
void Enemy::callGameEnd() {
    if (heartGameDelegate_ && gameEndSelector_) (heartGameDelegate_.get()->*gameEndSelector_.fn)();
}

void Enemy::sparkVisibleOff() {
    if (sparkEffect_) sparkEffect_->setVisible(false);
}

void Enemy::runSparkAnimation() {
    if (!sparkEffect_) return;
    pf::Ref<Enemy> self(this);
    // The spark shows only if its animation started; the block that hides it runs later, from the
    // action.
    sparkEffect_->setVisible(playThen(sparkEffect_, kSparkIndex, [self] { self->sparkVisibleOff(); }));
}

void Enemy::rotateAxeToSetupPosition() {
    pf::Ref<Enemy> self(this);
    // Both flags are now false, so update counts nothing during the 3 s rise; the raised wait
    // starts from zero once the block sets ready.
    setAxeOnLand(false);
    axeHand_->runAction(CCSequence::actionOne(CCRotateBy::actionWithDuration(kRiseTime, kRaisedAngle),
                                              CCCallBlock::actionWithBlock([self] { self->setAxeReady(true); })));
}

bool Enemy::hasEyes() const {
    return axeHand_ && (axeHand_->getChildByTag(kLeftEyeTag) || axeHand_->getChildByTag(kRightEyeTag));
}

// Existing eyes end the call early, so repeated calls from checkEnemy neither stack particles nor
// replay the sound. An axe on the ground gets no eyes.
void Enemy::addAxeEyeParticle() {
    if (hasEyes() || isAxeOnLand_) return;
    pf::Dictionary* description = MainEffecter::sharedClass()->axeEyeParticleDict();
    if (!description) return;
    for (const auto& [tag, at] : {std::pair{kLeftEyeTag, kLeftEyePos}, std::pair{kRightEyeTag, kRightEyePos}}) {
        auto* eye = CCParticleSystem::create<CCParticleSystemQuad>(
            [&](CCParticleSystemQuad* s) { return s->initWithDictionary(description); });
        if (!eye) continue;
        eye->setTag(tag);
        eye->setPosition(at);
        axeHand_->addChild(eye);
    }
    // The warning sounds only if at least one eye was really created.
    if (hasEyes()) playGameSound("AXE_DEADLINE");
}

void Enemy::removeAxeEyeParticle() {
    if (!hasEyes()) return;
    axeHand_->removeChildByTag(kLeftEyeTag, true);
    axeHand_->removeChildByTag(kRightEyeTag, true);
}
