// The game-over screen of a run: hidden inside the run's scene until the run
// is lost, then the score with play again, the stage select and the shop.
#pragma once

#include "framework/ScoreScreen.h"
#include "framework/V15EventTarget.h"

class CCSprite;
class FontController;

class gameoverET : public V15EventTarget, public ScoreScreen {
public:
    PF_CLASS(gameoverET)
    explicit gameoverET(float interval = 0);
    ~gameoverET() override;

    void start() override;
    void close() override;
    void addStartImages(std::vector<std::string>& images) const override;
    void setScore() override;
    void setFontPos() override;
    void PlayAgain();
    void Menu();
    void goToShop();
    void popupWillShown() { setIsTouchEnabled(false); }
    void popupWillDisappear(bool) { setIsTouchEnabled(true); }

    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    CCNode* builder() const { return builder_; }
    CCSprite* text() const { return text_; }
    FontController* controller() const { return controller_; }

private:
    pf::Ref<CCNode> builder_;
    CCSprite* text_ = nullptr;
    pf::Ref<FontController> controller_;
    CGSize size_ = CGSizeZero;
};
