// The interface over a run (screen 0, ticked every frame): touches on the left
// half jump, on the right half slide or hook; the two buttons, the course map
// with the hero's marker and the goal image, the letter slots, the hearts, the
// score label and the hotdog gauge. It hosts the pause and game-over screens as
// hidden children and plays the transition into the endless course.
#pragma once

#include "framework/V15EventTarget.h"

class CCLabelAtlas;
class CCSprite;
class V15Hero;

class GameUIET : public V15EventTarget {
public:
    PF_CLASS(GameUIET)

    static constexpr float kMapLength = 228;
    static constexpr float kTopStrip = 260;
    static constexpr int kScoreTag = 911;

    // The interval is ignored: the interface ticks every frame.
    explicit GameUIET(float interval = 0);

    void setPlayer(V15Hero* hero);
    V15Hero* getPlayer() const { return player_; }

    void start() override;
    void close() override;
    void startState() override;
    void update(float dt) override;
    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;
    // The controls; the pause button follows them (off while the hero is down,
    // during READY/GO, near the goal and while paused).
    void setIsTouchEnabled(bool enabled) override;

    CCNode* getScoreBean() const { return node(912); }
    // A score label of its own, as the run's (which the interface effector makes) looks.
    CCLabelAtlas* makeScore();
    void drawHotdog(float current, float maximum);
    void makeLongHotdog();
    void removeLongHotdog();

    void inintButton();
    void pressLeft();
    void releaseLeft();
    void changeHook(bool hook);
    void pressRight();
    void releaseRight();
    bool isPressRight() const { return isPreeRight_; }
    bool isPressLeft() const { return isPreeLeft_; }

    void updateMapOffset(float x);
    float mapOffset() const { return mapOffset_; }
    void changeMapUI(int modules);
    void hideMapUI();
    void setGoalImage(int stage);
    void visibleFreedom(int index, bool visible);
    CCNode* getFreedomSprite(int index) const { return node(301 + index); }
    CCNode* getPauseMenu() const { return node(0); }
    CCNode* ccbUI() const { return ccbUI_; }
    // The node of the interface scene with that tag; nullptr before state 1.
    CCNode* node(int tag) const;

    // The stage's interface: its atlases, and the pause and game-over screens
    // as hidden children (which start as they join).
    void loadRes();
    // Adds the image files loadRes loads, its children's included.
    void addResImages(std::vector<std::string>& images) const;
    void callbackChangeInfinity();
    void changeInfinity();
    // The pause button's handler.
    void showOption(pf::Object* sender = nullptr);
    void showGameOver();
    void closePopup() {}
    void fadeOutBottomUI();
    void fadeInBottomUI();
    void fadeEffClearBottomUI();

private:
    void setShown(int tag, bool shown);
    // Children of the scene with a tag, below the screen's middle.
    template <class F>
    void forBottom(F&& f);

    float mapOffset_ = 0;
    CCNode* ccbUI_ = nullptr;  // borrowed from the layer
    bool isSetHookButton_ = false;
    bool isPreeLeft_ = false;
    bool isPreeRight_ = false;
    V15Hero* player_ = nullptr;  // borrowed
    int mapUIType_ = -1;
    int goalImage_ = -1;
    bool isReserveHideMap_ = false;
    bool resLoaded_ = false;  // loadRes's atlases, until close
    CCSprite* longHotdog_ = nullptr;
    CCSprite* longHotdogBG_ = nullptr;
    CCSprite* longHotdogGrayBG_ = nullptr;
};
