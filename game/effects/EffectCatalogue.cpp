/*
 * Defines how the individual effects place, animate, sound and end themselves, and fills the table
 * that maps type ids to their makers. A new effect has its hooks run in a fixed order:
 * positionSetting places it, and makeAction starts a timed sequence. Many sequences close with
 * endCall, which tells the manager to remove the effect, while jelly effects go to a batch manager
 * and some pops leave their parent themselves. The juice effects also lean on the shared registry,
 * whose floating layer has to be set before such an effect is made.
 */
#include "game/effects/EffectCatalogue.h"

#include <cstdlib>

#include "audio/sound/SoundManager.h"
#include "engine/core/actions/CCActionEase.h"
#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/actions/CCRepeatForever.h"
#include "engine/core/particles/CCParticleSystemQuad.h"
#include "framework/NumberFontMaker.h"
#include "framework/V15BaseObj.h"
#include "framework/V15BasePos.h"
#include "framework/V15Camera.h"
#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "game/BasicGameET.h"
#include "game/GameShortcuts.h"
#include "game/V15Juice.h"
#include "platform/foundation/Log.h"

namespace {

using Seq = CCSequence;

uint32_t rand32() { return static_cast<uint32_t>(std::rand()); }

// The game screen's camera applied to the object; (0, 0) without a camera.
CGPoint screenPointOf(pf::Object* object) {
    // The cast yields null for a null object or one of another class. An effect made without a
    // player therefore sits at its bare offset, as ResumeEffect does at (30, 110).
    auto* obj = dynamic_cast<V15BaseObj*>(object);
    V15EventTarget* game = V15ETMgr::sharedMgr()->getET(kETGame);
    if (!obj || !game || !game->camera()) return CGPointZero;
    return game->camera()->getDrawPosAtObj(obj);
}

// The object's position record; (0, 0) without one.
CGPoint worldPointOf(pf::Object* object) {
    auto* obj = dynamic_cast<V15BaseObj*>(object);
    return obj && obj->pos() ? obj->pos()->pos() : CGPointZero;
}

CGPoint plus(CGPoint p, float dx, float dy) { return CGPointMake(p.x + dx, p.y + dy); }

// The block keeps a plain pointer to the effect, so the action must run on that same effect, as
// its uses here do.
CCFiniteTimeAction* endCall(Effect* effect) {
    return CCCallBlock::actionWithBlock([effect] { effect->endAction(); });
}

// Acts on whichever node runs it, and takes it out at once instead of raising isActionEnd.
CCFiniteTimeAction* removeSelf() {
    return CCCallBlockN::actionWithBlock([](CCNode* node) { node->removeFromParentAndCleanup(true); });
}

CCFiniteTimeAction* delay(float s) { return CCDelayTime::actionWithDuration(s); }

void addParticleTo(CCNode* parent, pf::Dictionary* description, CGPoint at) {
    // A missing layer or an unloaded description means no particles, not an error.
    if (!parent || !description) return;
    auto* system = CCParticleSystem::create<CCParticleSystemQuad>(
        [&](CCParticleSystemQuad* s) { return s->initWithDictionary(description); });
    if (!system) return;
    // Nothing here keeps a list of these systems, so each has to leave its parent when its
    // particles are used up.
    system->setAutoRemoveOnFinish(true);
    system->setPosition(at);
    parent->addChild(system);
}

// For effects that start without a frame, such as those drawn by an animation or by children. If
// creation gives null, makeEffect returns null as well.
template <class T>
Effector::Maker plain() {
    return [] { return static_cast<Effect*>(pf::createWith<T>([](T* e) { return e->init(); })); };
}

// The maker stores the pointer and not the text, so the name has to outlive the table; string
// literals do. The frame is looked up when the maker runs, so its atlas must be loaded by then.
template <class T>
Effector::Maker framed(const char* frame) {
    return [frame] { return static_cast<Effect*>(CCSprite::spriteWithSpriteFrameName<T>(frame)); };
}

}  // namespace

// ---------------------------------------------------------------- shared bases

void TargetFollowingEffect::runEffect(pf::Object* playerObject, int option, float duration) {
    // The offsets have to be ready first, because positionSetting uses them at once.
    setRevisionPosition();
    Effect::runEffect(playerObject, option, duration);
}

void TargetFollowingEffect::positionSetting(pf::Object* playerObject, int) {
    followed_ = playerObject;
    // EffMgr::update repeats this call on each step, which keeps the effect on its target as the
    // camera or the object moves.
    updateEffectPosition();
}

void TargetFollowingEffect::updateEffectPosition() {
    setPosition(plus(screenPointOf(followed_), revisionX_, revisionY_));
}

void TargetFollowingEffect::makeAction() { runAction(Seq::actions({delay(2.0f), endCall(this)})); }

void BaseJellyEffect::positionSetting(pf::Object* playerObject, int) {
    // World position, not the camera's: an object at (300, 120) puts the jelly at (255, 150).
    setPosition(plus(worldPointOf(playerObject), -45, 30));
}

void BaseJellyEffect::makeAnimation() {
    if (const char* name = animationName())
        setAniData(name, false);
    else
        pf::logf("BaseJelly Effect :: override me");
}

void BaseJellyEffect::makeAction() {
    // This flag makes makeEffect return before it adds the effect to its own manager and layer. It
    // is set even when there is no jelly manager, and then nothing takes hold of the autoreleased
    // effect.
    setIsBatchNodeEffect(true);
    auto* game = dynamic_cast<BasicGameET*>(V15ETMgr::sharedMgr()->getET(kETGame));
    if (game && game->jellyEffectMgr()) game->jellyEffectMgr()->addBatchNodeEffect(this);
}

void BaseJellyEffect::playEffectSound() { playGameSound("JELLY"); }
void SkittlesBaseJellyEffect::playEffectSound() { playGameSound("SKITTLES_JELLY"); }

void SuperJellyEffect::positionSetting(pf::Object* playerObject, int) {
    setPosition(plus(screenPointOf(playerObject), 0, 100));
}

void SuperJellyEffect::makeAction() {
    // Grows from nothing, rises by 20, then shrinks: 0.2 + 0.5 + 0.2 = 0.9 seconds.
    setScale(0);
    runAction(Seq::actions({CCScaleTo::actionWithDuration(0.2f, 1), CCMoveBy::actionWithDuration(0.5f, {0, 20}),
                            CCScaleTo::actionWithDuration(0.2f, 0), endCall(this)}));
}

void SuperJellyEffect::playEffectSound() { playGameSound("SUPER_JELLY"); }

void SkittlesJelly::positionSetting(pf::Object* playerObject, int) {
    setPosition(plus(screenPointOf(playerObject), 0, 80));
}

void SkittlesJelly::playEffectSound() { playGameSound("SKITTLES_SUPER_JELLY"); }

// ---------------------------------------------------------------- signs

void ReadyEffect::positionSetting(pf::Object* playerObject, int option) {
    setPosition(plus(worldPointOf(playerObject), 0, option == 1 ? 90 : 110));
}

void ReadyEffect::makeAction(float duration) { runAction(Seq::actions({delay(duration), endCall(this)})); }
void ReadyEffect::playEffectSound() { playGameSound("READY"); }

void GoEffect::makeAction(float duration) {
    // The duration counts only the hold; a duration of 1 gives 1.2 seconds with the growth.
    runAction(Seq::actions({CCScaleTo::actionWithDuration(0.2f, 1.5f), delay(duration), endCall(this)}));
}

void GoEffect::playEffectSound() { playGameSound("GO"); }

void FreedomEffect::freedomPositionSetting(int option) {
    static constexpr float kX[] = {142, 157, 176, 192, 207, 226, 247};
    // Options 4 to 10 map to entries 0 to 6, so option 6 gives x 176. Others leave the position as
    // it was.
    if (option >= 4 && option <= 10) setPosition(CGPointMake(kX[option - 4], 300));
}

// Ends with its animation; the manager removes it then.
void FreedomEffect::makeAnimation() { setAniData("ks_game_eff_animation0", false); }

void SignEffect::positionSetting(pf::Object*, int) { setPosition(CGPointMake(240, 50)); }

void SignEffect::makeAction() {
    // Starts transparent so that the fade-in shows. The scale reaches 0 before the fade-out, so
    // the last 0.2 of the 1.2 seconds shows nothing.
    setOpacity(0);
    runAction(
        Seq::actions({CCFadeIn::actionWithDuration(0.2f), CCScaleTo::actionWithDuration(0.3f, scale() * 1.1f),
                      CCMoveBy::actionWithDuration(0.1f, {-5, 0}), CCMoveBy::actionWithDuration(0.1f, {5, 0}),
                      CCScaleTo::actionWithDuration(0.3f, 0), CCFadeOut::actionWithDuration(0.2f), endCall(this)}));
}

void FreedomBonusScoreEffect::positionSetting(pf::Object*, int) { setPosition(CGPointMake(240, 300)); }

void FreedomBonusScoreEffect::makeAction(float duration) {
    const int multiplier = globalData::sharedClass()->getMultiplyBonus();
    // A fade acts on the node that runs it, so the visible parts are collected here to be faded
    // one by one.
    std::vector<CCNode*> fading;
    auto addFrame = [&](const char* name, CGPoint at) {
        if (CCSprite* frame = CCSprite::spriteWithSpriteFrameName(name)) {
            frame->setPosition(at);
            addChild(frame);
            fading.push_back(frame);
        }
    };
    addFrame("ks_game_eff_score.png", CGPointMake(0, 0));
    addFrame("ks_game_eff_n58_0.png", CGPointMake(15, -35));
    CCNode* bonus = CCNode::node();
    NumberFontMaker::makeBonusNumber(2000, CGPointZero, bonus);
    bonus->setPosition(CGPointMake(-30, -50));
    addChild(bonus);
    CCNode* times = CCNode::node();
    NumberFontMaker::makeMultiplayBonusNumber(multiplier, CGPointZero, times);
    times->setPosition(CGPointMake(30, -50));
    addChild(times);
    // The digits are children of the two holders, so they can be collected only after both numbers
    // are built; a holder may have no child list.
    for (CCNode* holder : {static_cast<CCNode*>(bonus), static_cast<CCNode*>(times)})
        if (holder->children())
            for (pf::Object* child : *holder->children()) fading.push_back(static_cast<CCNode*>(child));

    setScale(0);
    runAction(Seq::actions({CCScaleTo::actionWithDuration(0.25f, 1),
                            CCMoveBy::actionWithDuration(0.75f * duration, {-210, 0}), endCall(this)}));
    // Each node gets a sequence of its own, since a running action serves one target. With
    // duration 2 the fade is over at 0.2 + 1.5 = 1.7 seconds, just before the effect ends at 1.75.
    for (CCNode* node : fading)
        node->runAction(Seq::actions({delay(0.2f), CCFadeOut::actionWithDuration(0.75f * duration)}));
}

void LifeupEffect::positionSetting(pf::Object*, int) { setPosition(CGPointMake(200, 300)); }

void LifeupEffect::makeAction() {
    setOpacity(0);
    setScale(0);
    runAction(
        Seq::actions({CCSpawn::actions({CCScaleTo::actionWithDuration(0.25f, 1), CCFadeIn::actionWithDuration(0.2f)}),
                      CCSpawn::actions({CCFadeOut::actionWithDuration(3), CCMoveBy::actionWithDuration(3, {280, 0})}),
                      endCall(this)}));
}

// ---------------------------------------------------------------- goal

void GoalEffect::positionSetting(pf::Object*, int) {
    setAnchorPoint(CGPointMake(0, 1));
    setPosition(CGPointMake(439, 260));
}

void GoalEffect::makeAction(float d) {
    auto to = [](float s, float x) { return CCMoveTo::actionWithDuration(s, CGPointMake(x, 260)); };
    // The shares add up to 0.85 of d: 0.5, five shakes of 0.03 and 0.2. A d of 2 lasts 1.7
    // seconds.
    runAction(Seq::actions({CCEaseExponentialOut::actionWithAction(to(0.5f * d, 22)), to(0.03f * d, 37),
                            to(0.03f * d, 22), to(0.03f * d, 37), to(0.03f * d, 22), to(0.03f * d, 37),
                            CCEaseExponentialOut::actionWithAction(to(0.2f * d, -550)), endCall(this)}));
}

void GoalParticle::makeGoalParticle(float d) {
    const struct {
        float after;
        CGPoint at;
    } bursts[] = {{0.1f, {150, 200}}, {0.3f, {360, 220}}, {0.45f, {220, 180}}, {0.5f, {340, 280}}};
    for (const auto& b : bursts) {
        const CGPoint at = b.at;
        // Four separate sequences start together, so the delays count from the same moment; a d of
        // 2 fires at 0.2, 0.6, 0.9 and 1.0 seconds. The block copies the point, because the loop
        // variable is gone by then.
        runAction(
            Seq::actions({delay(b.after * d), CCCallBlock::actionWithBlock([this, at] { makeGoalParticle_(at); })}));
    }
}

void GoalParticle::makeGoalParticle_(CGPoint source) {
    playGameSound("FIREWORK");
    for (const char* name : {"Goal_particle1.plist", "Goal_particle3.plist"}) {
        auto* system = CCParticleSystemQuad::particleWithFile(V15Util::getFullPath(name));
        if (!system) continue;
        system->setAutoRemoveOnFinish(true);
        system->setPosition(source);
        addChild(system);
    }
}

// ---------------------------------------------------------------- countdown and pops

void ResumeEffect::positionSetting(pf::Object* playerObject, int) {
    setPosition(plus(screenPointOf(playerObject), 30, 110));
}

void ResumeEffect::makeAction(float d) {
    // These children are not in the manager's list; they only carry show and hide actions, and a
    // missing frame drops that picture alone.
    auto child = [this](const char* name, bool shown) -> Effect* {
        Effect* e = CCSprite::spriteWithSpriteFrameName<Effect>(name);
        if (!e) return nullptr;
        e->setVisible(shown);
        addChild(e);
        return e;
    };
    child("ks_game_pop_bg.png", true);
    if (Effect* three = child("ks_game_pop_3.png", true))
        three->runAction(Seq::actions({delay(d / 3), CCHide::action()}));
    if (Effect* two = child("ks_game_pop_2.png", false))
        two->runAction(Seq::actions({delay(d / 3), CCShow::action(), delay(d / 3), CCHide::action()}));
    if (Effect* one = child("ks_game_pop_1.png", false))
        one->runAction(Seq::actions({delay(2 * d / 3), CCShow::action(), delay(d), CCHide::action()}));
    // With d = 3 the 3 shows up to second 1, the 2 from 1 to 2 and the 1 from 2 on; ending the
    // parent at 3 hides what is left.
    runAction(Seq::actions({delay(d), endCall(this)}));
}

void ResumeEffect::playEffectSound() { playGameSound("321"); }

void InfinityEffect::positionSetting(pf::Object* playerObject, int) {
    followed_ = playerObject;
    setTarget(playerObject);
    updateEffectPosition();
}

void InfinityEffect::updateEffectPosition() { setPosition(plus(screenPointOf(followed_), 10, 110)); }

void InfinityEffect::makeAction(float d) { runAction(Seq::actions({delay(d), endCall(this)})); }

void TutBlinkEffect::positionSetting(pf::Object*, int option) {
    setAnchorPoint(CGPointMake(0, 1));
    if (option == 1) setPosition(CGPointMake(-8, 84));
    if (option == 2) setPosition(CGPointMake(368, 84));
    if (option == 3) setPosition(CGPointMake(368, 94));
}

void TutBlinkEffect::makeAnimation() { setAniData("ks_game_tutorial_ef0", false); }

void TutHintEffect::positionSetting(pf::Object* playerObject, int) {
    setPosition(CGPointMake(screenPointOf(playerObject).x - 15, 200));
}

void TutHintEffect::makeAction() { runAction(Seq::actions({delay(1.2f), endCall(this)})); }

void CloudEffect::positionSetting(pf::Object*, int) {
    // Starts right of a 480-wide screen, at a height of 50 to 269.
    setPosition(CGPointMake(580, 50 + static_cast<float>(rand32() % 220)));
}

void CloudEffect::makeAction() {
    setScale(1 + 0.1f * static_cast<float>(rand32() % 10));
    // Takes 5 to 19 seconds for 700 units, which ends at x -120; the scale above lies between 1.0
    // and 1.9.
    const float seconds = 5 + static_cast<float>(rand32() % 15);
    runAction(Seq::actions({CCMoveBy::actionWithDuration(seconds, {-700, 0}), endCall(this)}));
}

void WarningEffect::positionSetting(pf::Object*, int) {
    setTag(37);
    setOpacity(200);
    setAnchorPoint(CGPointZero);
    setPosition(CGPointZero);
    // Hidden at the start, because each blink begins with 0.3 seconds out of sight before CCShow.
    setVisible(false);
}

void WarningEffect::makeAction() {
    // The last block starts the next blink, 0.6 seconds after this one began. There is no endCall,
    // so the sign goes on until it is ended or removed from outside.
    runAction(Seq::actions({delay(0.3f), CCShow::action(), delay(0.3f), CCHide::action(),
                            CCCallBlock::actionWithBlock([this] { makeAction(); })}));
}

void HeroPopEffect::positionSetting(pf::Object*, int) { setPosition(CGPointMake(100, 100)); }

void HeroPopEffect::makeAction(float d) { runAction(Seq::actions({delay(d), removeSelf()})); }

void PopTutorialEffect::positionSetting(pf::Object*, int) {
    setPosition(CGPointMake(x_, 100));
    setOpacity(0);
}

void PopTutorialEffect::makeAction(float d) {
    runAction(Seq::actions({CCFadeIn::actionWithDuration(0.2f * d), delay(0.8f * d), removeSelf()}));
}

// ---------------------------------------------------------------- juice

bool HambergerEffect::init() {
    if (!Effect::init()) return false;
    // Fetched once at creation, so a layer registered later is not seen; without one the item
    // keeps its first parent and makes no particles or bubble.
    floatingObjLayer_ = MainEffecter::sharedClass()->floatingJuiceLayer();
    setScale(1.35f);
    return true;
}

float HambergerEffect::juiceLevel() const {
    V15Juice* juice = MainEffecter::sharedClass()->juiceLayer();
    return juice ? juice->currentY() : 0;
}

void HambergerEffect::positionSetting(pf::Object* playerObject, int) {
    setPosition(plus(screenPointOf(playerObject), 20, 30));
}

void HambergerEffect::makeAction() {
    // The value is dropped, yet the draw moves the shared random sequence on; without it the later
    // choices for the same seed would change.
    rand32();
    const uint32_t a = rand32(), b = rand32(), c = rand32(), d = rand32();
    const float level = static_cast<float>(static_cast<int>(juiceLevel()));
    // Gives 361 to 1080: a remainder of 89 with an even b makes 90 + 360 = 450.
    const float angle = static_cast<float>(a % 360 + 1 + 360 * (b % 2 + 1));
    const CGPoint to = CGPointMake(static_cast<float>(230 + d % 150), level);
    // Order matters after the 0.5 second jump: the item changes parent first, then addParticle
    // uses its new position, and the 3 second sinking runs inside the floating layer.
    runAction(
        Seq::actions({CCSpawn::actions({CCRotateTo::actionWithDuration(0.5f, angle),
                                        CCJumpTo::actionWithDuration(0.5f, to, static_cast<float>(50 + c % 40), 1)}),
                      CCCallBlock::actionWithBlock([this] { playJuiceSound("STOMACHDOWN_SMALL"); }),
                      CCCallBlock::actionWithBlock([this] { replaceParantNode(); }),
                      CCCallBlock::actionWithBlock([this] { addParticle(); }),
                      CCMoveBy::actionWithDuration(3, {0, -50}), endCall(this)}));
}

void HambergerEffect::playEffectSound() { playGameSound("HOTDOG"); }
void HambergerEffect::playJuiceSound(const char* key) { playGameSound(key); }

void HambergerEffect::replaceParantNode() {
    if (!floatingObjLayer_) return;
    // Leaving the old parent may drop the last reference before the new one takes it.
    pf::Ref<HambergerEffect> keep(this);
    // False keeps the actions: true would stop the sequence that is calling this, and the sinking
    // and endCall would not follow.
    removeFromParentAndCleanup(false);
    // Takes off the layer's own shift: x 300 with the layer at -40 becomes 340, which is drawn at
    // 300 again. The height becomes 110 within the layer.
    setPosition(CGPointMake(position().x - floatingObjLayer_->position().x, 110));
    floatingObjLayer_->addChild(this);
}

void HambergerEffect::addParticle() {
    // Speed 3 gets up to 14 particle systems, two at the item and twelve along the curve; other
    // values get one animated sprite.
    if (V15Util::getDeviceSpeed() == 3) {
        addParticleLargeBubble();
        addParticleManyBubble();
    } else {
        addAnimationLargeBubble();
    }
}

void HambergerEffect::addParticleLargeBubble() {
    MainEffecter* shared = MainEffecter::sharedClass();
    addParticleTo(floatingObjLayer_, shared->bubbleParticleDict1(), position());
    addParticleTo(floatingObjLayer_, shared->bubbleParticleDict2(), position());
}

void HambergerEffect::addAnimationLargeBubble() {
    if (!floatingObjLayer_) return;
    V15CCSprite* bubble = V15CCSprite::makeSprite("bub0", false);
    if (!bubble) return;
    bubble->setPosition(plus(position(), 0, 100));
    floatingObjLayer_->addChild(bubble);
    // The bubble steps its own frames and leaves when the animation ends.
    bubble->runAction(CCRepeatForever::actionWithAction(
        CCSequence::actionOne(delay(1.0f / 60), CCCallBlockN::actionWithBlock([](CCNode* node) {
                                  auto* sprite = static_cast<V15CCSprite*>(node);
                                  sprite->updateAniData(1.0f / 60);
                                  if (sprite->isEnd()) sprite->removeFromParentAndCleanup(true);
                              }))));
}

void HambergerEffect::addParticleManyBubble() {
    MainEffecter* shared = MainEffecter::sharedClass();
    for (const CGPoint& p : shared->getBezierPointArray())
        addParticleTo(floatingObjLayer_, shared->stomachParticleDict(), p);
}

void LongHotdogEffect::positionSetting(pf::Object*, int) {
    setPosition(CGPointMake(202, 270));
    // Replaces the 1.35 set by HambergerEffect::init, which has run by now.
    setScale(1);
}

void LongHotdogEffect::makeAction() {
    rand32();
    const uint32_t a = rand32(), b = rand32();
    // e runs from 1 to 60 and steers both turn and target: e = 10 gives angle 370 and x 3 * 10 +
    // 225 = 255.
    const uint32_t e = 1 + a % 60;
    const float level = static_cast<float>(static_cast<int>(juiceLevel()));
    const CGPoint to = CGPointMake(static_cast<float>(static_cast<int>(3 * e + 225)), level);
    // Scaling takes 0.5 seconds, the pause 0.2, the jump 0.7 and the sinking 3, so 4.4 in all.
    // Here the sound comes before the jump, not after the landing.
    runAction(
        Seq::actions({CCScaleTo::actionWithDuration(0.1f, 0.8f), CCScaleTo::actionWithDuration(0.1f, 1.2f),
                      CCScaleTo::actionWithDuration(0.1f, 1.1f), CCScaleTo::actionWithDuration(0.1f, 1.1f, 1.0f),
                      CCScaleTo::actionWithDuration(0.1f, 1.1f, 1.2f), delay(0.2f),
                      CCCallBlock::actionWithBlock([this] { playJuiceSound("STOMACHDOWN_HUGE"); }),
                      CCSpawn::actions({CCRotateTo::actionWithDuration(0.7f, static_cast<float>(e + 360)),
                                        CCJumpTo::actionWithDuration(0.7f, to, static_cast<float>(115 + b % 10), 1)}),
                      CCCallBlock::actionWithBlock([this] { replaceParantNode(); }),
                      CCCallBlock::actionWithBlock([this] { addParticle(); }),
                      CCSpawn::actions({CCMoveBy::actionWithDuration(3, {0, -50}), CCFadeOut::actionWithDuration(3)}),
                      endCall(this)}));
}

void JuiceParticleEffect::playEffectSound() { playGameSound("STOMACH_DEAD"); }

// ---------------------------------------------------------------- the table

void fillEffectCatalogue(std::map<int, Effector::Maker>& t) {
    // Callers pass these ids to makeEffect; 12, 20 and 22 have no entry, so makeEffect logs them
    // and returns null unless a maker is registered.
    t[1] = plain<YellowJellyEffect>();
    t[2] = plain<GreenJellyEffect>();
    t[3] = plain<BlueJellyEffect>();
    t[4] = plain<SkittlesYellowJellyEffect>();
    t[5] = plain<SkittlesRedJellyEffect>();
    t[6] = plain<SkittlesOrangeJellyEffect>();
    t[7] = plain<SkittlesPurpleJellyEffect>();
    t[8] = plain<SkittlesGreenJellyEffect>();
    t[9] = framed<SuperJellyEffect>("ks_game_eff_jelly.png");
    t[10] = plain<FreedomEffect>();
    t[11] = framed<SpeedupEffect>("ks_game_eff_speed.png");
    t[13] = framed<GravityFluxEffect>("ks_game_eff_flux.png");
    t[14] = plain<FreedomBonusScoreEffect>();
    t[15] = framed<LifeupEffect>("ks_game_eff_life.png");
    t[16] = framed<ReadyEffect>("ks_game_text_ready.png");
    t[17] = framed<GoEffect>("ks_game_text_go.png");
    t[18] = framed<HelpReadyEffect>("ks_game_text_ready.png");
    t[19] = framed<HelpGoEffect>("ks_game_text_go.png");
    // 20, the score label, is not an effect and is made by makeScoreLabel only.
    t[21] = framed<GoalEffect>("ks_game_eff_goal.png");
    t[23] = plain<GoalParticle>();
    t[24] = plain<ResumeEffect>();
    t[25] = framed<InfinityEffect>("ks_game_infinity_pop.png");
    t[26] = plain<TutBlinkEffect>();
    t[27] = framed<TutJumpEffect>("ks_game_tutorial_jump.png");
    t[28] = framed<TutSlideEffect>("ks_game_tutorial_slide.png");
    t[29] = framed<TutJumpSlideEffect>("ks_game_tutorial_hook.png");
    t[30] = framed<TutPressEffect>("ks_game_tutorial_press.png");
    t[31] = framed<TutTapEffect>("ks_game_tutorial_tap.png");
    // The picture is chosen anew for each cloud by one bit: a draw of 6 has the bit of value 2 set
    // and gives tm04cl2.png, 5 gives tm04cl1.png.
    t[32] = [] {
        return static_cast<Effect*>(
            CCSprite::spriteWithSpriteFrameName<CloudEffect>(rand32() & 2 ? "tm04cl2.png" : "tm04cl1.png"));
    };
    t[33] = framed<HambergerEffect>("ks_game_jelly_h1.png");
    t[34] = framed<LongHotdogEffect>("ks_game_hotdog_c.png");
    t[35] = framed<HambergerEffect>("ks_game_jelly_h3.png");
    t[36] = plain<JuiceParticleEffect>();
    t[37] = framed<WarningEffect>("ks_game_warning.png");
    t[38] = framed<GoodJopEffect>("ks_game_pop_good.png");
    t[39] = framed<WellDoneEffect>("ks_game_pop_well.png");
    t[40] = framed<GreatJopEffect>("ks_game_pop_great.png");
    t[41] = framed<GaspEffect>("ks_game_pop_gasp.png");
    t[42] = framed<OopsEffect>("ks_game_pop_oops.png");
    t[43] = framed<SweetEffect>("ks_game_pop_sweet.png");
    t[44] = framed<StomachTutorialEffect>("ks_game_pop_gutinstinct.png");
    t[45] = framed<Stomach20Effect>("ks_game_pop_gutinstinct01.png");
    t[46] = framed<Stomach40Effect>("ks_game_pop_gutinstinct02.png");
    t[47] = framed<Stomach60Effect>("ks_game_pop_gutinstinct03.png");
    t[48] = framed<Stomach80Effect>("ks_game_pop_gutinstinct04.png");
    t[49] = framed<StomachDangerEffect>("ks_game_pop_gutinstinct05.png");
    t[50] = framed<AxeTutorialEffect>("ks_game_pop_brokenhearts.png");
    t[51] = framed<AxeCount1>("ks_game_pop_brokenhearts1.png");
    t[52] = framed<AxeCount2>("ks_game_pop_brokenhearts2.png");
    t[53] = framed<AxeCount3>("ks_game_pop_brokenhearts3.png");
    t[54] = framed<AxeCount4>("ks_game_pop_brokenhearts4.png");
    t[55] = framed<AxeCount5>("ks_game_pop_brokenhearts5.png");
    // The highest id equals Effector::kMaxType. The table itself takes any number, but
    // registerEffect ignores ids above that limit, so a larger id needs the limit raised.
    t[56] = framed<SkittlesJelly>("ks_game_eff_skittles.png");
}
