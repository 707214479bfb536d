// The juice of the juice stage: a target level that the rules move and a shown
// level that follows it, the danger line with its warning and drowning, the
// hotdog gauge filled by collecting, the stage's speed steps, the hotdog and
// hamburger chances, and the drawing of the juice with its floating objects.
// Every tuning value comes from the table "GI_Setting".
#pragma once

#include <array>

#include "framework/V15BaseObj.h"

class CCLayer;
class CCNode;
class V15CCSprite;
class V15Hero;

class V15Juice : public V15BaseObj {
public:
    PF_CLASS(V15Juice)

    // The atlas of the juice's pictures and of the splash bubble "bub".
    static constexpr const char* kAtlas = "tm11scene";
    static constexpr int kSpeedSteps = 6;
    // The highest point setJuiceY() floods to.
    static constexpr float kFloodCap = 150;
    // Seconds the hero stays warned before the level decides.
    static constexpr float kWarnTime = 3;

    V15Juice();
    ~V15Juice() override;

    // Loads the table values, builds the drawing, registers the juice with the
    // effect registry and sets one floating object afloat.
    bool init();
    // Levels, step and counters back to the start; the table read again.
    void initialize();
    void setData();

    void update(float dt) override;
    void move(float) override {}

    // Places the drawing for a flood of h points (capped at kFloodCap).
    void setJuiceY(float h);

    // A pattern was laid during play: the level rises by upSpeed.
    void moveUp();
    // Kind 0 falls by 5, 1 a hotdog, 2 a hamburger or the top speed step,
    // 3 a lost life; other kinds change nothing.
    void moveDown(int kind);
    void speedUp();

    float getGBSpeed() const { return speedRate_[static_cast<size_t>(speedLevel_)]; }
    int getGBSpeedLevel() const { return speedLevel_; }
    // One step up; YES when the step was already at the top (the juice then
    // drops by the hamburger value instead).
    bool GBSpeedUp();
    // Two steps down, not below 0.
    void GBSpeedDown();
    // The current step is faster than the one below it.
    bool isSpeedUp() const;
    // Every step's rate grows by the table's addition, up to its cap.
    void addAllSpeed();

    void addGauge(int n);
    void addGaugeJelly();
    void addGaugeSuperJelly();
    void addGaugeAlpha();
    int getFreedomGauge(int combo) const;
    void addAllFreedomGauge(int combo);
    void addDistanceReivision() { ++cntDistanceRevision_; }
    float getDistanceRevisionValue() const;
    // The hotdog chance (per ten thousand) raised by one module's step, capped.
    int addItem1Prob();
    int getProbHotDog() const { return getItem1Prob100_; }
    int getProbHamburg() const { return getItem2Prob_; }
    bool isOnHotDog() const { return currentY_ >= showItem2JuiceHeight_; }

    const float* getpGauge() const { return &gauge_; }
    const float* getpJuiceY() const { return &targetY_; }
    const int* getpDistance() const { return &cntDistanceRevision_; }

    void setTarget(V15Hero* hero) { target_ = hero; }
    V15Hero* getTarget() const { return target_; }

    // Sets one floating object adrift across the juice.
    void makeTolv();
    static void removeTolvCallBack(CCNode* node);

    float minY() const { return minY_; }
    void setMinY(float v) { minY_ = v; }
    float maxY() const { return maxY_; }
    void setMaxY(float v) { maxY_ = v; }
    float deadY() const { return deadY_; }
    void setDeadY(float v) { deadY_ = v; }
    float currentY() const { return currentY_; }
    void setCurrentY(float v) { currentY_ = v; }
    float upSpeed() const { return upSpeed_; }
    void setUpSpeed(float v) { upSpeed_ = v; }
    float upAccel() const { return upAccel_; }
    void setUpAccel(float v) { upAccel_ = v; }
    float targetY() const { return targetY_; }
    int modulePerHeart() const { return modulePerHeart_; }
    int maxGauge() const { return maxGauge_; }
    float gauge() const { return gauge_; }
    float warnTime() const { return warnTime_; }
    int maxSpeedStep() const { return maxSpeedStep_; }
    CCLayer* floatingObjectLayer() const { return floatingObjectLayer_; }

private:
    void buildDrawing();
    // The level pop of an upward crossing of 20, 40, 60, 80 or 90, if any.
    void popLevel(float before);
    // Forgets the registry entries that point at this juice.
    void unregister();

    float minY_ = 0, maxY_ = 100, deadY_ = 100;
    float currentY_ = 0;
    float targetY_ = 0;
    float upSpeed_ = 0.5f, upAccel_ = 0.5f;
    int tmpCntUpSpeed_ = 0;
    int speedLevel_ = 0;
    pf::Ref<V15CCSprite> frontJuice_;
    pf::Ref<V15CCSprite> backJuice_;
    CCLayer* floatingObjectLayer_ = nullptr;  // a child of the drawing
    V15Hero* target_ = nullptr;               // not retained
    int cntDistanceRevision_ = 0;
    float gauge_ = 0;
    float warnTime_ = 0;
    bool atlasLoaded_ = false;

    int getItem1Prob100_ = 0;
    int getAddItem1Prob100_ = 0;
    int maxItem1prob100_ = 0;
    float getItem1DownJuice_ = 0;
    int getItem2Prob_ = 0;
    float getItem2DownJuice_ = 0;
    float showItem2JuiceHeight_ = 0;
    float allGaugeDownJuice_ = 0;
    int maxGauge_ = 1;
    float getJellyGauge_ = 0;
    float getSuperJellyGauge_ = 0;
    float getAlphaGauge_ = 0;
    int maxSpeedStep_ = 1;
    std::array<float, kSpeedSteps> speedRate_{1, 1, 1, 1, 1, 1};
    float FreedomCBvar_ = 0;
    float DR_var_ = 0;
    float maxDR_ = 0;
    float juiceDownAtDead_ = 0;
    float addSpeed_ = 0;
    float maxSpeed_ = 1;
    int modulePerHeart_ = 1;
};
