// The callbacks through which the hero and the course managers report run
// events to the game screen. Every answer has a neutral default, so a test can
// stand in for the screen by overriding only what it watches.
#pragma once

class GameStatePro {
public:
    virtual ~GameStatePro() = default;

    virtual void playerDead() {}
    virtual void changeInfinity() {}
    virtual float getMapSize() { return 0; }
    virtual float getScriptEndPos() { return 0; }
    virtual float getPlaySpeed() { return 1; }
    virtual void setPlaySpeed(float rate) { (void)rate; }
    virtual bool isJuiceStage() { return false; }
    virtual void juiceUp() {}
    virtual void juiceMoveDown(int amount) { (void)amount; }
    virtual void juiceStageGetFreedom() {}
    virtual void getJelly() {}
    virtual void getSuperJelly() {}
    virtual void getAlphabet() {}
    virtual void setWarn(int on) { (void)on; }
    virtual void clearAtInputClose() {}
};
