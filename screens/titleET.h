// The title: the title art with the animated hero, six menu buttons and the
// promotion board button. Each button squashes, then leads to its screen.
#pragma once

#include "framework/V15EventTarget.h"
#include "framework/popupET.h"
#include "online/ui/DUVLib.h"
#include "online/GameCenterManager.h"

class CCNode;

class titleET : public V15EventTarget, public DUVGeneralDelegate, public kspopupProtocol {
public:
    PF_CLASS(titleET)
    explicit titleET(float interval = 0) : V15EventTarget(interval) {}
    ~titleET() override;

    void loadRes();
    bool isLoadRes() const;
    // The title's atlas images: the logo has them decoded ahead, and loadRes
    // then finds them ready (or waits for the rest of their loading).
    void addStartImages(std::vector<std::string>& images) const override;
    void preloadStageSelect();
    void start() override;
    void close() override;

    // Buttons.
    void GameStart();
    void Help();
    void Collection();
    void HighScore();
    void Hi();
    void Settings();
    void DuvOn();

    void duvViewWillClose() override;
    void popupWillShown() override;
    void popupWillDisappear(bool) override;

    void showShopEventMark();
    void initAnimation();
    void Animation_Smile();
    void Animation_Menu();
    void Animation_Menu1();
    void Animation_Menu2();
    void Animation_Menu3();
    void Animation_Random(float dt);
    void Animation_Wink();
    void Animation_Start();
    void Animation_Collection();
    void Animation_High();
    void moveLeft();
    void moveRight();
    void initPosition();
    void setOffsetX(float x);
    void setXmasImage() {}
    void returnXmasImage() {}

    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    CCNode* builder() const { return m_Builder; }
    // The leaderboard's controller of the last ranking tap.
    GameCenterViewController* gameCenterController() const { return controller_gamecenter; }
    int aniNumber() const { return ani_number; }
    int randomCount() const { return random_count; }

private:
    CCNode* button(int tag) const;

    pf::Ref<CCNode> m_Builder;
    pf::Ref<GameCenterViewController> controller_gamecenter;
    int random_number = 0;
    int ani_number = 1;
    int random_count = 0;
};
