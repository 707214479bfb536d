// Rule object of the chase stage (stage 8): an axe-carrying enemy runs behind
// the hero at a gap kept in the global state. The gap starts at 280 points;
// slow strips bring the enemy 40 closer (never under 120), each module change
// 40 closer while it is above 160, fast strips and each lost life push it 40
// back (never over 280). An axe strike while the gap is 120 and the hero runs
// undamaged loses the run at once. The background beats like a heart every
// 1.32 s. Everything else follows the standard rules.
#pragma once

#include "game/Enemy.h"
#include "game/gameDelegate.h"

class HeartGameDelegate : public gameDelegate {
public:
    PF_CLASS(HeartGameDelegate)

    static constexpr int kStartGap = 280;
    static constexpr float kEnemyStartX = -280;
    static constexpr float kHeartBeat = 1.32f;
    static constexpr float kFirstBeatDelay = 0.05f;
    static constexpr int kReserveEvery = 3;
    static constexpr int kReservedPatterns[2] = {40, 41};
    static constexpr int kGoalImage = 8;

    HeartGameDelegate() = default;
    ~HeartGameDelegate() override;

    void start() override;
    void close() override;
    void addStageImages(std::vector<std::string>& images) const override;
    void initStartGame() override;
    void initStage(int stage) override;
    void setModule(int module) override;
    void changeStateInfinity() override {}
    void loadData() override;
    void updatePlay(float dt) override;
    std::string statusText() const override;
    void updateReady(float) override {}
    void updateDead(float dt) override;
    void effectShakeOn() override;
    void playerDead() override;
    void clearAtInputClose() override;
    void juiceStageGetFreedom() override {}

    // The background plays its "heart" animation once.
    void effectHeartBeat();
    void effectHeartBeatTick(float dt);
    // The heartbeat every 1.32 s on the shared scheduler from now on.
    void delayEffectHeartBeat();
    // After each axe strike: with the enemy in reach, the hero running
    // undamaged and the run in play, the run is lost.
    void gameEndConditionCheck();
    void winTheGame();
    void loseTheGame();

    Enemy* enemy() const { return enemy_; }
    int cntPassModule() const { return cntPassModule_; }
    float oldSpeedRate() const { return oldSpeedRate_; }
    bool isSetBG() const { return isSetBG_; }
    bool isBeatPending() const { return isBeatPending_; }

protected:
    float speedBeforeModuleChange() const override;
    // The enemy closes in at each module change.
    void moduleChanged() override;

private:
    bool isSetBG_ = false;
    bool artLoaded_ = false;  // the atlas and jump-pad animation, from loadData to close
    pf::Ref<Enemy> enemy_;
    int cntPassModule_ = 0;
    float oldSpeedRate_ = 0;
    // The first heartbeat is scheduled this long after the run's set-up; a
    // close before then cancels it.
    bool isBeatPending_ = false;
};
