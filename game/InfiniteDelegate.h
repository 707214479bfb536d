// Rule objects of the runs that are endless from their first step: the
// universe course (stage 6) picks a random module after its last one, the
// looping course (stage 9) runs its first modules once and then loops over the
// rest, and the rainbow course (stage 10) loops from its table's loop start and
// speeds up with each completed bonus word, slowing down on each death.
#pragma once

#include "game/gameDelegate.h"

class InfiniteDelegate : public gameDelegate {
public:
    PF_CLASS(InfiniteDelegate)

    void initStartGame() override;
    void initStage(int stage) override;
    int heroForStage(int) const override { return 0; }
    void setModule(int module) override;

protected:
    // The first module of a looping run: its background at once, the change
    // position at the end of module 0. NO (nothing done) for any later module.
    bool setFirstModule(int module);
    // Reserves the relax patterns that close the current module, if it has them.
    void reserveModuleEnd();

    // YES until the first module of a looping run has been set up; the looping
    // rules set it again at start.
    bool isFirstModule_ = true;
};

class InfiniteDelegate2 : public InfiniteDelegate {
public:
    PF_CLASS(InfiniteDelegate2)

    // The module the course loops back to once it has passed its last one.
    static constexpr int kLoopModule = 15;

    void start() override;
    void close() override;
    void setModule(int module) override;
    void nextModule() override;

protected:
    int loopModule(int count) override;
};

class InfiniteDelegateRainbow : public InfiniteDelegate {
public:
    PF_CLASS(InfiniteDelegateRainbow)

    void start() override;
    void close() override;
    void initStartGame() override;
    void setModule(int module) override;
    void nextModule() override;
    void playerDead() override;
    void juiceStageGetFreedom() override;

    // The values read from "Rainbow_Setting" at initStartGame.
    bool useSequence() const { return useSequence_; }
    float maxAddSpeed() const { return maxAddSpeed_; }
    float comboAddSpeed() const { return comboAddSpeed_; }
    float deadSubSpeed() const { return deadSubSpeed_; }
    int startPos() const { return startPos_; }
    float currentAddSpeed() const { return currentAddSpeed_; }
    float basicSpeed() const { return basicSpeed_; }

    // Reads "Rainbow_Setting"; a missing table or a negative value reads 0 (logged).
    void readSettings();

protected:
    int loopModule(int count) override;

private:
    // The extra speed becomes addSpeed within 0 and its limit, and the speed
    // rate basic plus extra speed, with the speed-up or slow-down effect when
    // it changes that way.
    void applySpeed(float addSpeed);

    bool useSequence_ = false;
    float maxAddSpeed_ = 0;
    float comboAddSpeed_ = 0;
    float deadSubSpeed_ = 0;
    float currentAddSpeed_ = 0;
    float basicSpeed_ = 0;
    int startPos_ = 0;
};
