// The menu road's fixture: the application on a hand-driven clock (see
// MenuFixture.h) with the title, the stage select and the game-over screen at hand.
#pragma once

#include <vector>

#include "framework/V15ETMgr.h"
#include "screens/MenuET_New.h"
#include "screens/gameoverET.h"
#include "screens/menuET.h"
#include "screens/titleET.h"
#include "tests/screens/MenuFixture.h"

namespace {

using kl::captureFrame;

class ScreenRoad : public kl::MenuFixture {
protected:
    // The game-over screen shown as the in-game interface shows it at a lost run's end.
    gameoverET* showGameOver() {
        V15ETMgr::sharedMgr()->addReserveListIndex(kETGameOver);
        V15ETMgr::sharedMgr()->updateScene();
        seconds(0.1);
        auto* over = static_cast<gameoverET*>(V15ETMgr::sharedMgr()->getET(kETGameOver));
        over->setScore();
        over->setFontPos();
        return over;
    }
    // The earlier stage select in place of the newer one under the stage select's index.
    static void useFormerStageSelect() {
        V15ETMgr* mgr = V15ETMgr::sharedMgr();
        std::vector<pf::Ref<V15EventTarget>> all;
        for (int i = 0; i < mgr->count(); ++i) all.emplace_back(mgr->getET(i));
        mgr->clearList();
        all[kETStageSelect] = V15EventTarget::makeET<menuET>(0.1f);
        for (auto& s : all) mgr->addList(s);
    }
    titleET* title() { return static_cast<titleET*>(V15ETMgr::sharedMgr()->getET(kETTitle)); }
    MenuET_New* stageSelect() { return static_cast<MenuET_New*>(V15ETMgr::sharedMgr()->getET(kETStageSelect)); }
    void toTitle() {
        seconds(1.6);
        ASSERT_EQ(screens(), (std::vector<int>{kETTitle}));
        seconds(1.8);  // fade, smile, menu entrance
    }
    void toStageSelect() {
        toTitle();
        tap(407, 163);
        seconds(1.0);
        ASSERT_EQ(screens(), (std::vector<int>{kETStageSelect}));
    }
};

}  // namespace
