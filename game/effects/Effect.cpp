/*
 * Turns effect type ids into running effects and removes them when they finish. makeEffect finds a
 * maker in a shared table, makes the effect, runs its setup hooks, then hands it to the effector's
 * manager and to the target layer; batch effects leave that path early. From then on
 * EffMgr::update steps the effects and takes out those whose animation or actions have ended, so
 * it has to be called regularly. endAction only hides and marks an effect. A single shared
 * registry holds the effectors, the particle descriptions and a row of curve points.
 */
#include "game/effects/Effect.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "engine/core/labels/CCLabelAtlas.h"
#include "engine/core/nodes/CCNode.h"
#include "framework/V15List.h"
#include "framework/V15Util.h"
#include "game/effects/EffectCatalogue.h"
#include "platform/foundation/Log.h"

namespace {
// The caller adds the label and gives it this tag; makeScoreLabel does neither, and UIScoreSetting
// finds the label by it.
constexpr int kScoreTag = 911;
// Must equal the tag that WarningEffect::positionSetting sets, or the two warning methods find
// nothing.
constexpr int kWarningTag = 37;

// The catalogue fills the table on first use, before registerEffect writes to it, so a registered
// maker replaces the catalogue's and is not overwritten later.
std::map<int, Effector::Maker>& makers() {
    static std::map<int, Effector::Maker> table = [] {
        std::map<int, Effector::Maker> catalogue;
        fillEffectCatalogue(catalogue);
        return catalogue;
    }();
    return table;
}

MainEffecter* gSharedMainEffecter = nullptr;

pf::Dictionary* loadParticles(const char* name) {
    const std::string path = V15Util::getFullPath(std::string(name) + ".plist");
    return pf::Dictionary::dictionaryWithContentsOfFile(path);
}
}  // namespace

// ---------------------------------------------------------------- Effect

bool Effect::init() {
    if (!V15CCSprite::init()) return false;
    moveEnd_ = false;
    isActionEnd_ = false;
    isBatchNodeEffect_ = false;
    return true;
}

void Effect::runEffect(pf::Object* playerObject, int option, float duration) {
    // Position is set first, because relative moves start from it. Both makeAction forms run, so
    // an effect that overrides both starts both sets of actions.
    positionSetting(playerObject, option);
    makeAnimation();
    makeAction();
    makeAction(duration);
    playEffectSound();
}

void Effect::endAction() {
    setVisible(false);
    isActionEnd_ = true;
}

float Effect::getRandNumberWithMaxValue(int max, float min) {
    // Guards against a modulo by zero. With max 5 and min 2 the results are 2 to 6.
    if (max <= 0) return min;
    return static_cast<float>(static_cast<uint32_t>(std::rand()) % static_cast<uint32_t>(max)) + min;
}

// ---------------------------------------------------------------- EffMgr

EffMgr::EffMgr() {
    effList_ = pf::make<V15List>();
    targetFollowingEffList_ = pf::make<V15List>();
}

EffMgr::~EffMgr() = default;

void EffMgr::addEffect(Effect* effect) {
    if (effect) effList_->prepend(effect);
}

void EffMgr::removeEffect(V15List* list, Effect* effect) {
    if (!list || !effect) return;
    // The parent and the list may hold the last references, so this one keeps the effect alive
    // through both removals.
    pf::Ref<Effect> keep(effect);
    effect->removeFromParentAndCleanup(true);
    list->remove(effect);
}

void EffMgr::update(float dt) {
    pf::Ref<V15List> list = effList_;
    for (V15List::Node* n = list->head(); n && n->obj; n = n->next) {
        auto* effect = static_cast<Effect*>(n->obj);
        if (effect->isEnd()) continue;
        effect->updateAniData(dt);
        effect->updateEffectPosition();
    }
    for (V15List::Node* n = list->head(); n && n->obj;) {
        auto* effect = static_cast<Effect*>(n->obj);
        // Steps on before the removal, which takes the current node out of the list.
        n = n->next;
        if (effect->isEnd()) removeEffect(list, effect);
    }
    for (V15List::Node* n = list->head(); n && n->obj;) {
        auto* effect = static_cast<Effect*>(n->obj);
        n = n->next;
        if (effect->isActionEnd()) removeEffect(list, effect);
    }
}

// ---------------------------------------------------------------- JellyEffectMgr

void JellyEffectMgr::addBatchNodeEffect(Effect* effect) {
    if (!effect) return;
    // The batch manager's list is stepped as base objects, so the effect is wrapped in one as its
    // sprite.
    auto* holder = V15BaseObj::makeBaseObj<V15SpriteObj>();
    holder->setDObj(effect);
    add(holder);
}

void JellyEffectMgr::update(float dt) {
    for (V15List::Node* n = list_->head(); n && n->obj; n = n->next) static_cast<V15BaseObj*>(n->obj)->update(dt);
    for (V15List::Node* n = list_->head(); n && n->obj;) {
        auto* obj = static_cast<V15BaseObj*>(n->obj);
        n = n->next;
        V15CCSprite* sprite = obj->getV15Sprite();
        if (sprite && sprite->isEnd()) del(obj);
    }
}

// ---------------------------------------------------------------- Effector

void Effector::registerEffect(int type, Maker maker) {
    if (type < 1 || type > kMaxType) return;
    if (maker)
        makers()[type] = std::move(maker);
    else
        makers().erase(type);
}

bool Effector::isRegistered(int type) { return makers().count(type) != 0; }

Effector::Maker Effector::makerOf(int type) {
    auto found = makers().find(type);
    return found == makers().end() ? Maker() : found->second;
}

Effector::Effector() { effManager_ = pf::make<EffMgr>(); }
Effector::~Effector() = default;

Effector* Effector::makeWithTargetLayer(CCNode* layer) {
    auto* effector = pf::autoreleaseNew(new Effector());
    effector->initWithTargetLayer(layer);
    return effector;
}

Effect* Effector::makeEffect(int type, pf::Object* playerObject, int option, float duration) {
    auto found = makers().find(type);
    if (found == makers().end()) {
        pf::logf("Effector: no effect of type %d", type);
        return nullptr;
    }
    Effect* effect = found->second();
    if (!effect) return nullptr;
    effect->runEffect(playerObject, option, duration);
    // Its makeAction has already offered it to the jelly manager; adding it here too would give it
    // a second manager and a second parent.
    if (effect->isBatchNodeEffect()) return effect;
    effManager_->addEffect(effect);
    if (CCNode* layer = targetLayer()) layer->addChild(effect);
    return effect;
}

CCLabelAtlas* Effector::newScoreLabel() {
    CCLabelAtlas* label = CCLabelAtlas::labelWithString("0000000", "ks_game_ui_top_n22.png", 11, 17, '0');
    if (label) {
        // With the anchor at the top right corner, seven digits of width 11 cover x 31 to 108.
        label->setAnchorPoint(CGPointMake(1, 1));
        label->setPosition(CGPointMake(108, 306));
    }
    return label;
}

CCNode* Effector::makeScoreLabel() {
    // A new label starts at the unshifted place, so the shift has to be possible again.
    isBillionScore_ = false;
    return newScoreLabel();
}

void Effector::UIScoreSetting(int score) {
    auto* label = dynamic_cast<CCLabelAtlas*>(targetLayer() ? targetLayer()->getChildByTag(kScoreTag) : nullptr);
    if (!label) return;
    char text[16];
    std::snprintf(text, sizeof text, "%07d", score);
    label->setString(text);
    // The flag limits the shift to once per label; 10000000 is the first score with eight digits.
    if (!isBillionScore_ && score > 9999999) {
        UIScorePositionSettingForBillion();
        isBillionScore_ = true;
    }
}

void Effector::UIScorePositionSettingForBillion() {
    CCNode* label = targetLayer() ? targetLayer()->getChildByTag(kScoreTag) : nullptr;
    // Half of an 11-wide digit, so the eighth digit widens the text by 5.5 on either side.
    if (label) label->setPosition(CGPointMake(label->position().x + 5.5f, label->position().y));
}

void Effector::removeDisplayedEffect() {
    V15List* list = effManager_->effList();
    for (V15List::Node* n = list->head(); n && n->obj; n = n->next) {
        auto* effect = static_cast<Effect*>(n->obj);
        effect->stopAllActions();
        effect->removeFromParentAndCleanup(true);
    }
    list->removeAll();
}

// The warning repeats without end, so it is ended from here; the manager removes it on its next
// update.
void Effector::removeWarningEffect() {
    if (auto* warning = dynamic_cast<Effect*>(targetLayer() ? targetLayer()->getChildByTag(kWarningTag) : nullptr))
        warning->endAction();
}

// Halts the blinking and leaves the sign on the layer, shown or hidden as it was at that moment.
void Effector::stopWarningEffect() {
    if (CCNode* warning = targetLayer() ? targetLayer()->getChildByTag(kWarningTag) : nullptr)
        warning->stopAllActions();
}

Effect* makeEffectOn(Effector* effector, int type, pf::Object* playerObject, int option, float duration) {
    return effector ? effector->makeEffect(type, playerObject, option, duration) : nullptr;
}

// ---------------------------------------------------------------- MainEffecter

MainEffecter* MainEffecter::sharedClass() {
    if (!gSharedMainEffecter) gSharedMainEffecter = new MainEffecter();
    return gSharedMainEffecter;
}

MainEffecter* MainEffecter::sharedClassIfAny() { return gSharedMainEffecter; }

void MainEffecter::purgeSharedClass() {
    MainEffecter* old = gSharedMainEffecter;
    // Cleared before the release, so a destructor that asks sharedClassIfAny gets null and not the
    // dying object.
    gSharedMainEffecter = nullptr;
    if (old) old->release();
}

MainEffecter::MainEffecter() {
    // Twelve points at t = 0 to 11/12, so the end point (480, 150) is left out; i = 6 gives
    // (262.5, 138.75).
    for (int i = 0; i < kBezierPoints; ++i)
        bezier_[static_cast<size_t>(i)] =
            pointForOffset(static_cast<double>(i) / kBezierPoints, CGPointMake(0, 150), CGPointMake(180, 100),
                           CGPointMake(360, 170), CGPointMake(480, 150));
    if (pf::Dictionary* d = loadParticles("stomach_juice_ptc")) stomachParticleDict_ = d;
    setJuiceParticleWithDeviceInfomation();
    if (pf::Dictionary* d = loadParticles("stomach_bubble_ptc1")) bubbleParticleDict1_ = d;
    if (pf::Dictionary* d = loadParticles("stomach_bubble_ptc2")) bubbleParticleDict2_ = d;
    if (pf::Dictionary* d = loadParticles("axe_eye_particle")) axeEyeParticleDict_ = d;
}

void MainEffecter::removeDisplayedEffect() {
    for (Effector* e : {currentLayerEffector_.get(), UILayerEffector_.get(), UIBackLayerEffector_.get()})
        if (e) e->removeDisplayedEffect();
}

void MainEffecter::clearAllConnectedEffecter() {
    currentLayerEffector_ = nullptr;
    UILayerEffector_ = nullptr;
    UIBackLayerEffector_ = nullptr;
    floatingJuiceLayer_ = nullptr;
}

CGPoint MainEffecter::pointForOffset(double t, CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return CGPointMake(static_cast<float>(a * p0.x + b * p1.x + c * p2.x + d * p3.x),
                       static_cast<float>(a * p0.y + b * p1.y + c * p2.y + d * p3.y));
}
