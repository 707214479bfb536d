// The axe-carrying chaser of the chase stage. It keeps a gap behind the hero
// that follows the target gap of the global state at 100 points per second,
// and swings its axe on a fixed rhythm: raised for 5 s, a shake, the swing, a
// strike that shakes the camera and asks the rule object whether the hero is
// caught, a while on the ground and 3 s to rise again. Two glowing eyes warn
// the player while the gap is at its minimum. When the run is lost it laughs
// and runs forward; near the goal it stops following and drifts back.
#pragma once

#include "framework/V15BaseObj.h"
#include "platform/foundation/Selector.h"

class CCSpriteFrame;
class HeartGameDelegate;
class V15CCSprite;

class Enemy : public V15SpriteObj {
public:
    PF_CLASS(Enemy)

    static constexpr int kObjectType = 5;
    enum EnemyState { kChasing = 0, kEnded = 1, kAttacking = 2 };
    // Tags of the two eye particle systems on the axe hand.
    static constexpr int kLeftEyeTag = 21;
    static constexpr int kRightEyeTag = 31;
    static constexpr float kRaisedTime = 5;
    static constexpr float kOnLandTime = 3;

    Enemy() = default;
    ~Enemy() override;

    // The body showing the frame (nothing drawn without one) at (x, y), the
    // axe raised; its animation description loaded. Always succeeds.
    bool initRes(CCSpriteFrame* frame, float x, float y);
    static Enemy* makeEnemy(CCSpriteFrame* frame, float x, float y);

    void update(float dt) override;
    void move(float dt) override;

    // Follows the object from now on and shows the warning eyes exactly while
    // the gap is at its reach. Always YES.
    bool checkEnemy(V15BaseObj* target);
    void endEnemy() { enemyState_ = kEnded; }
    void attackHero() { enemyState_ = kAttacking; }
    void playEndingSound();
    // The description is loaded by initRes.
    void loadAni() {}

    // The axe cycle (each step runs the next through the axe hand's actions).
    void setAxeReady(bool on) { isAxeReady_ = on; }
    void setAxeOnLand(bool on);
    void addAxeHand();
    void addSparkEffect();
    void runAxeAction();
    void runAxeAnimation();
    void rotateAxeToLand();
    void sparkVisibleOff();
    void runSparkAnimation();
    void rotateAxeToSetupPosition();
    void addAxeEyeParticle();
    void removeAxeEyeParticle();

    float distance() const { return distance_; }
    void setDistance(float d) { distance_ = d; }
    int enemyState() const { return enemyState_; }
    HeartGameDelegate* heartGameDelegate() const { return heartGameDelegate_; }
    void setHeartGameDelegate(HeartGameDelegate* rule);
    pf::SEL_CallFunc gameEndSelector() const { return gameEndSelector_; }
    void setGameEndSelector(pf::SEL_CallFunc selector) { gameEndSelector_ = selector; }
    V15BaseObj* target() const { return target_; }

    V15CCSprite* axeHand() const { return axeHand_; }
    V15CCSprite* sparkEffect() const { return sparkEffect_; }
    float axeTimer() const { return axeTimer_; }
    bool isAxeReady() const { return isAxeReady_; }
    bool isAxeOnLand() const { return isAxeOnLand_; }
    bool hasEyes() const;

private:
    // The rule object's end check, after a strike.
    void callGameEnd();

    float distance_ = 0;
    int enemyState_ = kChasing;
    bool isLoadAni_ = false;
    pf::Ref<V15CCSprite> axeHand_;
    pf::Ref<V15CCSprite> sparkEffect_;
    float axeTimer_ = 0;
    bool isAxeReady_ = true;
    bool isAxeOnLand_ = false;
    pf::Ref<HeartGameDelegate> heartGameDelegate_;
    pf::SEL_CallFunc gameEndSelector_;
    V15BaseObj* target_ = nullptr;  // not retained
};
