// The hero of a run. V15Char is a running character: it moves right at its
// speed, falls under gravity while it may drop, and chains its frame
// animations (a one-shot `next`, then a looping `default`). V15Hero adds the
// run's lives, the seven-letter bonus word, immortality after a hit, the
// warning flag and the guards the interface asks before jumping, sliding and
// hooking. Its moment-to-moment behaviour lives in the hero states.
#pragma once

#include <array>
#include <string>

#include "framework/V15BaseObj.h"

class GameStatePro;
class GameUIET;

// Object types of the two heroes.
constexpr int kHeroSecond = 1;
constexpr int kHeroFirst = 2;

class V15Char : public V15SpriteObj {
public:
    PF_CLASS(V15Char)

    V15Char() = default;
    virtual void initX(float x, float y);
    virtual void setInitial() {}
    // The state tick, the animation step, then the animation chaining.
    void update(float dt) override;
    // Horizontal speed, then the vertical physics while dropping.
    void move(float dt) override;

    float currentSpeed() const { return currnetSpeed_; }
    void setCurrentSpeed(float v) { currnetSpeed_ = v; }
    float gravity() const { return gravity_; }
    void setGravity(float g) { gravity_ = g; }
    float jumpSpeed() const { return jumpSpeed_; }
    void setJumpSpeed(float v) { jumpSpeed_ = v; }
    bool isCanDrop() const { return isCanDrop_; }
    void setIsCanDrop(bool on) { isCanDrop_ = on; }

    std::string& getNextAniTag() { return nextAniTag_; }
    const std::string& getNextAniTag() const { return nextAniTag_; }
    std::string& getDefaultAniTag() { return defaultAniTag_; }
    const std::string& getCurrenttAniTag() const { return currentAniTag_; }

    float x() const { return pos_ ? pos_->pos().x : 0; }
    float y() const { return pos_ ? pos_->pos().y : 0; }
    void setX(float x) {
        if (pos_) pos_->setPosX(x);
    }
    void setY(float y) {
        if (pos_) pos_->setPosY(y);
    }

protected:
    float currnetSpeed_ = 0;
    float gravity_ = 3200;
    float jumpSpeed_ = 0;
    bool isCanDrop_ = false;
    std::string currentAniTag_;
    std::string nextAniTag_;
    std::string defaultAniTag_;
};

// Whether the character's one-shot animation has run out: it ended, or it was
// missing from the animation cache and nothing more is queued. States that wait
// for an animation use this, so a missing animation cannot hold the run.
bool heroAnimationEnded(const V15Char* character);

class V15Hero : public V15Char {
public:
    PF_CLASS(V15Hero)

    static constexpr float kRunSpeed = 340;
    static constexpr float kMaxFall = -800;
    static constexpr float kImmortalTime = 3.0f;

    V15Hero() = default;
    // An autoreleased hero at (x, y).
    static V15Hero* makeHero(float x, float y);

    void initX(float x, float y) override;
    void setInitial() override;
    void initReadyGameState();
    void update(float dt) override;
    void move(float dt) override;
    // Drops the request while a damage state is pending; in a juice stage a
    // request for Dead becomes Bump or BumpDead.
    void setState(V15ObjState* state);

    // Guards the interface asks.
    bool isCanJumpMsg() const;
    bool isCanSlideMsg() const;
    bool isCanReserveJump() const;
    bool isCanReserveSlide() const { return isCanReserveJump(); }
    bool isCanHookMsg() const;
    // Id of the current state, -1 without one.
    int stateId() const;

    // Pickups.
    void getBean(int kind);
    void getAlphabet(int kind);
    void getBear();
    void getInfinite() {}
    void getInfiniteDoor();
    void getHotDog();
    void getHamburg();

    // The bonus word.
    void clearFreedom() { fFreedom_.fill(0); }
    void onFreedom(int slot);
    bool isAllFreedom() const;
    bool isOnFreedom(int slot) const;

    // Lives.
    void setMaxLife(int n) { maxLife_ = n; }
    int getMaxLife() const { return maxLife_; }
    void addLife();
    void subLife();
    int getLifeCnt() const { return currentLife_; }
    void setLifeCnt(int n) { currentLife_ = n; }
    int currentLife() const { return currentLife_; }
    void dead();
    void gameOver(V15ObjState* state);

    void setEndingAniTag(const std::string& tag) { endingAniTag_ = tag; }
    const std::string& getEndingAniTag() const { return endingAniTag_; }
    bool isLoopEndingAni() const { return isLoopEndingAni_; }
    void setIsLoopEndingAni(bool on) { isLoopEndingAni_ = on; }

    void setIsImmortal(bool on);
    bool isImmortal() const { return isImmortal_; }
    float timeImmortal() const { return timeImmortal_; }
    void setWarn(bool on);
    bool isWarn() const { return isWarn_; }
    bool isNormalState() const { return !isImmortal_ && !isWarn_; }

    GameUIET* uiET() const { return uiET_; }
    void setUiET(GameUIET* ui) { uiET_ = ui; }
    GameStatePro* gameET() const { return gameET_; }
    void setGameET(GameStatePro* game) { gameET_ = game; }
    bool doHookJump() const { return doHookJump_; }
    void setDoHookJump(bool on) { doHookJump_ = on; }
    float hookEventAtY() const { return hookEventAtY_; }
    void setHookEventAtY(float y) { hookEventAtY_ = y; }
    float deadPosX() const { return deadPosX_; }
    void setDeadPosX(float x) { deadPosX_ = x; }
    float scriptEndPosX() const { return scriptEndPosX_; }
    void setScriptEndPosX(float x) { scriptEndPosX_ = x; }
    float eventPos() const { return eventPos_; }
    void setEventPos(float x) { eventPos_ = x; }
    int eReserveType() const { return eReserveType_; }
    void setEReserveType(int t) { eReserveType_ = t; }
    bool isNoLifeMode() const { return isNoLifeMode_; }
    void setIsNoLifeMode(bool on) { isNoLifeMode_ = on; }

private:
    void refreshScore();

    GameUIET* uiET_ = nullptr;        // not retained
    GameStatePro* gameET_ = nullptr;  // not retained
    bool doHookJump_ = false;
    float hookEventAtY_ = 0;
    float deadPosX_ = 0;
    float scriptEndPosX_ = 0;
    float eventPos_ = -1;
    std::array<char, 7> fFreedom_{};
    int maxLife_ = 0;
    int currentLife_ = 0;
    std::string endingAniTag_;
    bool isLoopEndingAni_ = false;
    int eReserveType_ = 0;
    bool isWarn_ = false;
    bool isImmortal_ = false;
    float timeImmortal_ = 0;
    bool isNoLifeMode_ = false;
};
