// Short-lived visuals of a run. An Effect is a frame-animation sprite that
// places itself, may play an animation, runs its actions, plays its sound and
// reports its end. An Effector turns an effect type id into an effect on one
// node; MainEffecter is the shared registry of the four effectors (world layer,
// interface back layer, interface layer, the hero's node).
#pragma once

#include <array>
#include <functional>

#include "framework/V15BaseMgr.h"
#include "framework/V15CCSprite.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Value.h"

class CCLabelAtlas;
class CCNode;
class EffMgr;
class V15Juice;
class V15List;

class Effect : public V15CCSprite {
public:
    PF_CLASS(Effect)

    Effect() = default;
    bool init() override;

    // positionSetting, makeAnimation, makeAction, makeAction(duration), playEffectSound.
    virtual void runEffect(pf::Object* playerObject, int option, float duration);
    virtual void positionSetting(pf::Object* playerObject, int option) { (void)playerObject, (void)option; }
    virtual void makeAnimation() {}
    virtual void makeAction() {}
    virtual void makeAction(float duration) { (void)duration; }
    virtual void playEffectSound() {}
    virtual void updateEffectPosition() {}

    // Hides the effect and raises isActionEnd.
    void endAction();
    void visibleOn() { setVisible(true); }
    void visibleOff() { setVisible(false); }
    void setMoveEndToYES() { moveEnd_ = true; }
    bool moveEnd() const { return moveEnd_; }
    bool isActionEnd() const { return isActionEnd_; }
    bool isBatchNodeEffect() const { return isBatchNodeEffect_; }
    pf::Object* target() const { return target_; }
    void setTarget(pf::Object* target) { target_ = target; }
    pf::Object* action() const { return action_; }
    void setAction(pf::Object* action) { action_ = action; }

    // A random number modulo max, plus min.
    static float getRandNumberWithMaxValue(int max, float min);

protected:
    void setIsBatchNodeEffect(bool on) { isBatchNodeEffect_ = on; }

private:
    pf::Ref<pf::Object> target_;
    bool moveEnd_ = false;
    bool isActionEnd_ = false;
    bool isBatchNodeEffect_ = false;
    pf::Ref<pf::Object> action_;
};

// Steps the effects of one effector and removes them when they end.
class EffMgr : public V15BaseObj {
public:
    PF_CLASS(EffMgr)
    EffMgr();
    ~EffMgr() override;

    void addEffect(Effect* effect);
    void removeEffect(V15List* list, Effect* effect);
    void update(float dt) override;
    V15List* effList() const { return effList_; }
    void setEffList(V15List* list) { effList_ = list; }

private:
    pf::Ref<V15List> effList_;
    pf::Ref<V15List> targetFollowingEffList_;
};

// Jelly bursts, drawn in one batch node and removed when their animation ends.
class JellyEffectMgr : public V15BatchNodeMgr {
public:
    PF_CLASS(JellyEffectMgr)
    void addBatchNodeEffect(Effect* effect);
    void update(float dt) override;
};

class Effector : public pf::Object {
public:
    PF_CLASS(Effector)

    // The effect class of a type id: a maker that returns an autoreleased effect.
    using Maker = std::function<Effect*()>;
    static constexpr int kMaxType = 56;
    // Registers the maker of a type id (an empty maker removes it); the effect
    // catalogue fills the table.
    static void registerEffect(int type, Maker maker);
    static bool isRegistered(int type);
    // The maker of a type id; empty when there is none.
    static Maker makerOf(int type);

    Effector();
    ~Effector() override;
    static Effector* makeWithTargetLayer(CCNode* layer);
    void initWithTargetLayer(CCNode* layer) { targetLayer_ = layer; }

    // Makes, runs and adds the effect of the type id; nullptr (logged) for an id
    // with no effect class.
    Effect* makeEffect(int type, pf::Object* playerObject, int option, float duration);
    // The character-map score label, tag it 911 on the target layer.
    CCNode* makeScoreLabel();
    // A new score label showing 0000000 at the top left (autoreleased; nullptr without its map).
    static CCLabelAtlas* newScoreLabel();
    void UIScoreSetting(int score);
    void removeDisplayedEffect();
    void removeWarningEffect();
    void stopWarningEffect();

    EffMgr* effManager() const { return effManager_; }
    void setEffManager(EffMgr* mgr) { effManager_ = mgr; }
    CCNode* targetLayer() const { return targetLayer_.get(); }

private:
    void UIScorePositionSettingForBillion();

    pf::Ref<EffMgr> effManager_;
    // Not retained: the registry can outlive a game screen's layers.
    pf::Weak<CCNode> targetLayer_;
    bool isBillionScore_ = false;
};

class MainEffecter : public pf::Object {
public:
    PF_CLASS(MainEffecter)
    static constexpr int kBezierPoints = 12;

    static MainEffecter* sharedClass();
    // The registry when one exists; never makes one.
    static MainEffecter* sharedClassIfAny();
    static void purgeSharedClass();
    MainEffecter();

    Effector* currentLayerEffector() const { return currentLayerEffector_; }
    void setCurrentLayerEffector(Effector* e) { currentLayerEffector_ = e; }
    Effector* UILayerEffector() const { return UILayerEffector_; }
    void setUILayerEffector(Effector* e) { UILayerEffector_ = e; }
    Effector* UIBackLayerEffector() const { return UIBackLayerEffector_; }
    void setUIBackLayerEffector(Effector* e) { UIBackLayerEffector_ = e; }
    Effector* CharactorNodeEffector() const { return CharactorNodeEffector_; }
    void setCharactorNodeEffector(Effector* e) { CharactorNodeEffector_ = e; }
    CCNode* floatingJuiceLayer() const { return floatingJuiceLayer_; }
    void setFloatingJuiceLayer(CCNode* node) { floatingJuiceLayer_ = node; }
    // The juice of a juice run; not retained, the juice takes itself out when it goes.
    V15Juice* juiceLayer() const { return juiceLayer_; }
    void setJuiceLayer(V15Juice* juice) { juiceLayer_ = juice; }

    pf::Dictionary* stomachParticleDict() const { return stomachParticleDict_; }
    pf::Dictionary* bubbleParticleDict1() const { return bubbleParticleDict1_; }
    pf::Dictionary* bubbleParticleDict2() const { return bubbleParticleDict2_; }
    pf::Dictionary* axeEyeParticleDict() const { return axeEyeParticleDict_; }

    // On the world, interface and interface back layers (not the hero's node).
    void removeDisplayedEffect();
    void clearAllConnectedEffecter();
    static CGPoint pointForOffset(double t, CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3);
    const std::array<CGPoint, kBezierPoints>& getBezierPointArray() const { return bezier_; }
    void setJuiceParticleWithDeviceInfomation() {}

private:
    pf::Ref<Effector> currentLayerEffector_;
    pf::Ref<Effector> UILayerEffector_;
    pf::Ref<Effector> UIBackLayerEffector_;
    pf::Ref<Effector> CharactorNodeEffector_;
    pf::Ref<CCNode> floatingJuiceLayer_;
    V15Juice* juiceLayer_ = nullptr;  // not retained
    pf::Ref<pf::Dictionary> stomachParticleDict_;
    pf::Ref<pf::Dictionary> bubbleParticleDict1_;
    pf::Ref<pf::Dictionary> bubbleParticleDict2_;
    pf::Ref<pf::Dictionary> axeEyeParticleDict_;
    std::array<CGPoint, kBezierPoints> bezier_{};
};

// Shorthands for the registry's effectors: make an effect, or do nothing when
// the effector is not registered.
Effect* makeEffectOn(Effector* effector, int type, pf::Object* playerObject, int option, float duration);
