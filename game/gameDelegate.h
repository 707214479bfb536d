// The rules of a run that differ between game modes: camera start, course
// set-up, module progression, what a death, the goal and the endless door do.
// gameDelegate itself is the standard rule set; the mode rule objects derive
// from it. It works on the run through its owner's accessors.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Object.h"

class BasicGameET;

class gameDelegate : public pf::Object {
public:
    PF_CLASS(gameDelegate)

    static constexpr float kBackScale = 2.783203125f;

    gameDelegate() = default;
    explicit gameDelegate(BasicGameET* owner) { setOwner(owner); }

    void setOwner(BasicGameET* owner) { owner_ = owner; }
    BasicGameET* owner() const { return owner_; }

    virtual void start() {}
    virtual void close() {}
    virtual void initCamera();
    virtual void addETCImage();
    virtual void effectShakeOn();
    virtual void initStartGame();
    virtual void initStage(int stage);
    virtual void setModule(int module);
    virtual void changeStateInfinity();
    virtual void loadData() {}
    // The hero a stage runs with (the owner's eHero): 1 the first hero, 0 the second.
    virtual int heroForStage(int stage) const { return stage == 1 ? 1 : 0; }
    // Adds the image files its loadData and its run load beyond the screen's own.
    virtual void addStageImages(std::vector<std::string>& images) const { (void)images; }
    virtual void updatePlay(float dt);
    virtual void updateReady(float dt) { (void)dt; }
    virtual void updateDead(float dt);
    virtual void updateClear(float dt);
    virtual void playerDead();
    virtual void changeInfinity();
    virtual bool isJuiceStage() { return false; }
    virtual void juiceUp() {}
    virtual void juiceMoveDown(int amount) { (void)amount; }
    virtual void juiceStageGetFreedom() {}
    virtual void getJelly() {}
    virtual void getSuperJelly() {}
    virtual void getAlphabet() {}
    virtual void setWarn(int on) { (void)on; }
    virtual void clearAtInputClose() {}
    virtual void testDraw() {}
    // The mode's own measure for the run report (", juice 40.5"); empty for none.
    virtual std::string statusText() const { return {}; }

    // Moves the course on to its next module (the module progression of a play
    // tick once the generator has reached the change position): after the last
    // module of an endless run the course continues at loopModule().
    virtual void nextModule();

protected:
    // The course generators lay patterns from x 300 to the course's end, made
    // ahead of the hero and dropped behind it.
    void setUpCourse();
    // The module an endless run continues with after its last one; the
    // standard rules pick one at random.
    virtual int loopModule(int count);
    // Brings in the current module's background once the old one has faded out.
    void changeBackground();
    // The change position moves on by the length of the module.
    void growChangePos(int module);
    // The speed rate a module change compares the new module's with.
    virtual float speedBeforeModuleChange() const;
    // After the course has moved on to its next module.
    virtual void moduleChanged() {}
    // Ends the run as won: the result screen follows.
    void endStageWon();

private:
    BasicGameET* owner_ = nullptr;  // not retained
};
