// The menu screens, as placeholders that show their names until each is built.
#pragma once

#include "framework/PlaceholderET.h"

KL_PLACEHOLDER_SCREEN(titleET, "title")
KL_PLACEHOLDER_SCREEN(creditsET, "credits")
KL_PLACEHOLDER_SCREEN(MenuET_New, "stage_select")
KL_PLACEHOLDER_SCREEN(CollectionRoomET, "collection_room")
KL_PLACEHOLDER_SCREEN(helpET, "help")
KL_PLACEHOLDER_SCREEN(settingsET, "settings")
KL_PLACEHOLDER_SCREEN(logoET, "logo")
KL_PLACEHOLDER_SCREEN(testET, "test")
KL_PLACEHOLDER_SCREEN(ShopET, "shop")

// Stand-ins for the screens a run leads to, so that a player can leave the run:
// a touch on the pause card resumes play; a touch on the game-over or result
// card starts the stage again.
class optionET : public PlaceholderET {
public:
    PF_CLASS(optionET)
    explicit optionET(float interval = 0) : PlaceholderET(interval, "pause") {}
    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
};

class gameoverET : public PlaceholderET {
public:
    PF_CLASS(gameoverET)
    explicit gameoverET(float interval = 0) : PlaceholderET(interval, "game_over") {}
    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
};

class resultET : public PlaceholderET {
public:
    PF_CLASS(resultET)
    explicit resultET(float interval = 0) : PlaceholderET(interval, "result") {}
    void start() override;
    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
};
