// The rules of the juice stage: a run over looping course modules while a juice
// rises under the hero. Every laid pattern raises the juice, hotdogs and
// hamburgers lower it, a full hotdog gauge lowers it further, and a hero left
// above the danger line drowns. Completing the bonus word raises the speed step
// and fills the gauge by a combo bonus.
#pragma once

#include "game/gameDelegate.h"

class V15Juice;

class JuiceGameDelegate : public gameDelegate {
public:
    PF_CLASS(JuiceGameDelegate)

    // Bonus words in a row without a lost life count up to this.
    static constexpr int kMaxFreedomCombo = 30;
    // The camera's height with the juice at 0, and how much of the juice's
    // rise it follows.
    static constexpr float kCameraBaseY = -100;
    static constexpr float kCameraFollow = 0.8f;

    JuiceGameDelegate();
    ~JuiceGameDelegate() override;

    void start() override;
    void close() override;
    void addStageImages(std::vector<std::string>& images) const override;
    void initCamera() override;
    void initStartGame() override;
    void initStage(int stage) override;
    void setModule(int module) override;
    void changeStateInfinity() override {}
    void loadData() override;
    void updatePlay(float dt) override;
    void updateReady(float) override {}
    void updateDead(float dt) override;
    void updateClear(float dt) override;
    void playerDead() override;
    void changeInfinity() override;
    bool isJuiceStage() override { return true; }
    void juiceUp() override;
    void juiceMoveDown(int kind) override;
    void juiceStageGetFreedom() override;
    void getJelly() override;
    void getSuperJelly() override;
    void getAlphabet() override;
    void setWarn(int on) override;
    void testDraw() override {}
    void nextModule() override;
    std::string statusText() const override;

    // The item manager offers hamburgers only while the juice is high.
    void resetHamburgProb();

    V15Juice* juice() const { return juice_; }
    bool isSetBG() const { return isSetBG_; }
    int beforeModuleCnt() const { return beforeModuleCnt_; }
    int freedomCombo() const { return freedomCombo_; }

private:
    // Clears a raised warning of the hero.
    void clearWarn();

    pf::Ref<V15Juice> juice_;
    bool isSetBG_ = false;
    int beforeModuleCnt_ = -1;
    int freedomCombo_ = 0;
    bool bubbleLoaded_ = false;  // the bubble animation and its atlas are held
};
