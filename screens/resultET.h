// The result after a finished run: the score, the collection item won (or a
// jelly bean), a new-record banner, and the ways on: play again, the stage
// select, the collection room (the shop in the endless modes), the shares and,
// in the endless modes, a gift button.
#pragma once

#include <string>

#include "framework/V15EventTarget.h"

class CCSprite;
class FontController;

class resultET : public V15EventTarget {
public:
    PF_CLASS(resultET)
    explicit resultET(float interval = 0);
    ~resultET() override;

    void addStartImages(std::vector<std::string>& images) const override;
    void start() override;
    void close() override;

    void PlayAgain();
    void Menu();
    void Collection();
    void goToShop();
    void goToGift();
    void touchON();

    void initAnimation();
    void first_Animation0();
    void first_Animation1(pf::Object* = nullptr);
    void first_Animation2(pf::Object* = nullptr);
    void Animation_NEW();
    void Animation_NEW_SMALL();
    void adButtonSetup();
    void itemImageSetting(int item);

    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    CCNode* builder() const { return m_Builder; }
    CCSprite* collectionSprite() const { return collectionSprite_; }
    CCSprite* sparkle() const { return sparkle_; }
    FontController* controller() const { return controller_; }
    const std::string& collectionAtlasName() const { return atlasName_; }
    const std::string& collectionSpriteName() const { return spriteName_; }
    int collectItemNumber() const { return collectItemNumber_; }
    bool isAdOn() const { return isAdOn_; }

    // The score's x for a text of `digits` characters on a screen `width` wide.
    static float scoreX(float width, int digits);

private:
    static bool isEndless(int stage) { return stage == 6 || stage == 9 || stage == 10; }

    pf::Ref<CCNode> m_Builder;
    pf::Ref<CCSprite> sparkle_;
    CCSprite* collectionSprite_ = nullptr;
    pf::Ref<FontController> controller_;
    int collectItemNumber_ = -1;
    std::string atlasName_;
    std::string spriteName_;
    bool isAdOn_ = false;
};
