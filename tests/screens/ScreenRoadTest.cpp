// The player's road through the menus on a hand-driven clock: the logo, the
// title's entrance and buttons, the stage select's pages and locks, and the
// game-over layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "app/AppDelegate.h"
#include "audio/sound/SoundManager.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/menus/CCMenu.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/textures/CCTextureCache.h"
#include "framework/ResumeCountdown.h"
#include "framework/UiAniMaker.h"
#include "framework/V15ETMgr.h"
#include "framework/popupET.h"
#include "framework/state/CollectionRuller.h"
#include "framework/state/globalData.h"
#include "game/BasicGameET.h"
#include "game/V15Hero.h"
#include "game/effects/Effect.h"
#include "game/effects/EffectIds.h"
#include "online/StoreLinks.h"
#include "online/V15Analytics.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ServicePanels.h"
#include "platform/ui/View.h"
#include "screens/CollectionRoomET.h"
#include "screens/MenuET_New.h"
#include "screens/ScreenKit.h"
#include "screens/StageBanners.h"
#include "screens/creditsET.h"
#include "screens/gameoverET.h"
#include "screens/resultET.h"
#include "screens/titleET.h"
#include "screens/title_popupET.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/TestData.h"
#include "tests/screens/RoadFixture.h"
#include "tests/screens/layout/ScreenLayout.h"

namespace {

// The looks fall at about 0.1, 1.3 and 1.6 s, which pins the change of screen between the last
// two. The fixture's toTitle() counts on the same 1.6 s, so a longer logo would break the tests
// that start with it.
TEST_F(ScreenRoad, TheLogoShowsForItsTimeThenTheTitleWithItsArtLoaded) {
    seconds(0.1);
    EXPECT_EQ(screens(), (std::vector<int>{kETLogo}));
    EXPECT_TRUE(title()->isLoadRes());  // loaded behind the logo
    tap(240, 160);                      // taps do nothing meanwhile
    seconds(1.2);
    EXPECT_EQ(screens(), (std::vector<int>{kETLogo}));
    seconds(0.3);
    EXPECT_EQ(screens(), (std::vector<int>{kETTitle}));
}

TEST_F(ScreenRoad, TheTitleEntranceSettlesTheButtonsAndStartOpensTheStageSelectAfterTheSquash) {
    toTitle();
    // A button's tag and the place it settles at, measured from the bottom left as tap() measures.
    // The other tests tap these same numbers: 2 opens the stage select, 4 the ranking, 6 the
    // credits.
    struct Place {
        int tag;
        float x, y;
    };
    for (const Place& p : {Place{2, 407, 163}, {3, 73, 239}, {4, 70, 126}, {5, 38, 29}, {6, 98, 29}, {7, 416, 29}}) {
        CCNode* b = title()->builder()->getChildByTag(p.tag);
        ASSERT_NE(b, nullptr) << p.tag;
        EXPECT_TRUE(b->visible()) << p.tag;
        EXPECT_FLOAT_EQ(b->position().x, p.x) << p.tag;
        EXPECT_FLOAT_EQ(b->position().y, p.y) << p.tag;
    }
    ASSERT_TRUE(title()->isTouchEnabled());
    // Raised by hand before the tap: if it were already down, the check at the end would pass
    // without showing that this road lowers it.
    globalData::sharedClass()->setIsNewStageOpened(true);
    tap(407, 163);
    // 0.75 s after the tap the title is still up, and at 0.85 s it has gone, so the button's
    // animation is over before the screen changes.
    seconds(0.75);
    EXPECT_EQ(screens(), (std::vector<int>{kETTitle}));
    seconds(0.1);
    EXPECT_EQ(screens(), (std::vector<int>{kETStageSelect}));
    EXPECT_FALSE(globalData::sharedClass()->isNewStageOpened());  // no unlock effect for an old unlock
}

TEST_F(ScreenRoad, AStartButtonRightOrTopEdgeMisses) {
    toTitle();
    // The edges are worked out from the button's own size, so new art moves the two taps with it.
    // The centre plus half the size is expected to be the first point that no longer counts.
    CCNode* start = title()->builder()->getChildByTag(2);
    const CGSize size = start->contentSize();
    tap(407 + size.width / 2, 163);   // right edge: outside
    tap(407, 163 + size.height / 2);  // top edge: outside
    // Longer than the 0.85 s in which a real hit changes the screen, so a tap taken by mistake
    // would show here.
    seconds(1.0);
    EXPECT_EQ(screens(), (std::vector<int>{kETTitle}));
}

TEST_F(ScreenRoad, StageSelectPagesFromTheTableAndADragTurnsToPageThree) {
    toStageSelect();
    MenuET_New* menu = stageSelect();
    // Thirteen pages, each one screen of 480 points wide: 6240 in all.
    EXPECT_FLOAT_EQ(menu->menuWidth(), 13 * 480.0f);
    EXPECT_EQ(menu->currentPage(), 1);
    // Each drag turns one page and gets 0.6 s to settle before the next. Pages count from 1, so
    // page 3 rests at an offset of (3 - 1) * 480 = 960.
    drag(400, 100, 8);
    seconds(0.6);
    drag(400, 100, 8);
    seconds(0.6);
    EXPECT_EQ(menu->currentPage(), 3);
    EXPECT_FLOAT_EQ(menu->scrollView()->contentOffset().x, 960);
    auto* challenge = static_cast<StageSelectMenuImage*>(menu->baseNode()->getChildByTag(103));
    ASSERT_NE(challenge, nullptr);
    // pageOrder() counts from 0 where currentPage() counts from 1, so order 2 is page 3. The
    // banner's x is 249 even on the third page: it reads as a place on the screen, not along the
    // 6240-point row, and the touch below relies on that.
    EXPECT_EQ(challenge->pageOrder(), 2);
    EXPECT_FLOAT_EQ(challenge->position().x, 249);
    EXPECT_TRUE(menu->isTouchEnabled());

    // Stage 3 is locked on a new save: its tap shakes the lock and shows popup type 3.
    ASSERT_TRUE(challenge->isStageLocked());
    // Both places are noted before the touch, since the lock's own position changes while it
    // shakes.
    const CGPoint bannerAt = challenge->position();
    const CGPoint lockAt = challenge->lockObj()->position();
    // Raw touches measure y from the top and nodes from the bottom of the 320-point screen: a
    // banner at y 162 is touched at 320 - 162 = 158. No frame is run between press and release, so
    // the 0.12 s below count from the release.
    app_->injectTouch(0, pf::TouchPhase::Began, CGPointMake(bannerAt.x, 320 - bannerAt.y));
    app_->injectTouch(0, pf::TouchPhase::Ended, CGPointMake(bannerAt.x, 320 - bannerAt.y));
    // Short enough to catch the lock in the middle of its shake. The popup is looked for only at
    // 0.97 s, when the shake has had time to end.
    seconds(0.12);
    EXPECT_NE(challenge->lockObj()->position().x, lockAt.x);  // the lock shakes, not the banner
    EXPECT_FLOAT_EQ(challenge->position().x, bannerAt.x);
    seconds(0.85);
    EXPECT_TRUE(popupET::isActive());
    EXPECT_EQ(screens(), (std::vector<int>{kETStageSelect}));
}

TEST_F(ScreenRoad, TappingTheOpenFirstStageStartsTheGame) {
    toStageSelect();
    tap(249, 162);
    seconds(0.9);
    // The stage number counts from 1 and the order from 0, so the first banner gives 1 and 0.
    EXPECT_EQ(globalData::sharedClass()->selectStage(), 1);
    EXPECT_EQ(globalData::sharedClass()->selectOrder(), 0);
    EXPECT_EQ(globalData::sharedClass()->levelMode(), 1);
    // The game is looked for among the screens shown, not as the only one, so others that come up
    // along with it do not matter.
    std::vector<int> now = screens();
    EXPECT_NE(std::find(now.begin(), now.end(), kETGame), now.end());
}

// A screen's start finds its images decoded on the loader threads: the stage
// select's from the title's start on, another screen's from the move to it.
TEST_F(ScreenRoad, ScreensFindTheirImagesDecodedAhead) {
    CCTextureCache* cache = CCTextureCache::sharedTextureCache();
    toTitle();
    // The loader threads do not follow the hand-driven clock, so running frames would not be
    // enough: the test waits for the loads themselves. If the wait fails the test stops, as the
    // look-ups after it would prove nothing.
    ASSERT_TRUE(cache->waitForAsyncLoads(60));
    for (const char* image : {"ks_menu_ui.png", "ks_popup.png", "ks_result_effect.png"})
        EXPECT_NE(cache->textureForKey(image), nullptr) << image;

    tap(407, 163);
    seconds(1.0);
    ASSERT_EQ(screens(), (std::vector<int>{kETStageSelect}));
    // This image must still be absent here. Otherwise finding it later would not show that the
    // move to the collection room loaded it.
    ASSERT_EQ(cache->textureForKey("ks_collect_etc.png"), nullptr);
    CollectionRoomET::tellStage(2);
    screens::goToScreen(kETCollectionRoom);
    ASSERT_TRUE(cache->waitForAsyncLoads(60));
    // The clock has not been moved since goToScreen(), so the old screen is still up while the new
    // one's images are already decoded.
    EXPECT_EQ(screens(), (std::vector<int>{kETStageSelect})) << "still leaving";
    for (const char* image : {"ks_collect_etc.png", "ks_popup_facebook.png", "ks_collect_01.png"})
        EXPECT_NE(cache->textureForKey(image), nullptr) << image;
}

TEST_F(ScreenRoad, TheStoreLinksLogTheirBannerAndOpenTheirTargets) {
    toStageSelect();
    MenuET_New* menu = stageSelect();
    // One link: the menu's handler, the analytics record it should leave and the address it should
    // open. Two rows expect the same record, so there only the address tells them apart.
    struct Case {
        void (MenuET_New::*open)(pf::Object*);
        const char* record;
        const char* link;
    };
    const Case cases[] = {
        {&MenuET_New::openKesk2LinkURL, "banner 2 4 0", storelinks::kSequel},
        {&MenuET_New::openKLPaidLinkshareURL, "banner 2 1 0", storelinks::kPaidEdition},
        {&MenuET_New::openTolvLinkshareURL, "banner 2 3 0", storelinks::kTolv},
        {&MenuET_New::openNorkLinkURL, "banner 2 4 0", storelinks::kNork},
    };
    for (const Case& c : cases) {
        // The records are compared as a whole list, so those of the row before have to go first.
        // The opened addresses are not cleared, which is why only the last one is read.
        V15Analytics::sharedClass()->clearSentRecords();
        (menu->*c.open)(nullptr);
        EXPECT_EQ(V15Analytics::sharedClass()->sentRecords(), std::vector<std::string>{c.record}) << c.link;
        ASSERT_FALSE(app_->openedURLs().empty());
        EXPECT_EQ(app_->openedURLs().back(), c.link);
    }

    // A TV picture shows on the node for 3 s.
    CCNode* banner = menu->baseNode()->getChildByTag(101);
    ASSERT_NE(banner, nullptr);
    // The children are noted before the picture is made, because it is found afterwards as the one
    // child not in this list. The pointers are only compared, never followed. A node without
    // children may have no list at all, hence the check.
    std::vector<pf::Object*> before;
    if (banner->children()) before.assign(banner->children()->begin(), banner->children()->end());
    menu->makeTVBannerImage(banner);
    // Exactly one child more, so the search below cannot pick between two new ones.
    ASSERT_EQ(banner->children()->count(), before.size() + 1);
    CCNode* tv = nullptr;
    for (pf::Object* child : *banner->children())
        if (std::find(before.begin(), before.end(), child) == before.end()) tv = static_cast<CCNode*>(child);
    ASSERT_NE(tv, nullptr);
    EXPECT_FLOAT_EQ(tv->position().x, 112);
    EXPECT_FLOAT_EQ(tv->position().y, 100);
    // 2.9 s and then 3.1 s: one look on each side of the 3 s.
    seconds(2.9);
    EXPECT_EQ(tv->parent(), banner);
    seconds(0.2);
    // Counted on the banner and not asked of tv: this plain pointer does not keep the picture
    // alive once its parent has let go of it.
    EXPECT_EQ(banner->children()->count(), before.size());
}

TEST_F(ScreenRoad, ANewlyOpenedStageMovesOnAPageAndUnlocksAfterTheEffect) {
    toStageSelect();
    tap(40, 300);  // back
    seconds(1.0);
    ASSERT_EQ(screens(), (std::vector<int>{kETTitle}));
    globalData* gd = globalData::sharedClass();
    gd->setMenuState(1, true);  // stage 2 opened by the last run
    // Page 1 is set by hand so that the page 2 found below can only come from the move on to the
    // new stage.
    stageSelect()->setCurrentPage(1);
    // The screen is entered by its index and not by the title's start button, because that road
    // ends with the new-stage flag down and no unlock effect.
    V15ETMgr::sharedMgr()->addReserveListIndex(kETStageSelect);
    V15ETMgr::sharedMgr()->updateScene();
    // Raised after the change of screen but before any frame has run, so the stage select finds it
    // in its first frames.
    gd->setIsNewStageOpened(true);
    seconds(0.1);
    MenuET_New* menu = stageSelect();
    EXPECT_EQ(menu->currentPage(), 2);
    auto* training = static_cast<StageSelectMenuImage*>(menu->baseNode()->getChildByTag(102));
    // The save already has stage 2 open, yet its banner stays locked until the effect has played.
    // Touches are off for that time, and the flag is down at once, so the effect does not play
    // again on the next visit.
    EXPECT_TRUE(training->isStageLocked());
    EXPECT_FALSE(menu->isTouchEnabled());
    EXPECT_FALSE(gd->isNewStageOpened());
    seconds(1.0);
    EXPECT_FALSE(training->isStageLocked());
    EXPECT_TRUE(menu->isTouchEnabled());
}

TEST_F(ScreenRoad, TheGameOverScoreBlockIsCentred) {
    // The score comes before the screen, since showGameOver() fills in the score text and then
    // places it.
    globalData::sharedClass()->upGameScore(1234);
    gameoverET* over = showGameOver();
    EXPECT_FLOAT_EQ(over->text()->position().x, 166);
    EXPECT_FLOAT_EQ(over->text()->position().y, 190);
}

TEST_F(ScreenRoad, EachScreenOfTheRoadLooksAsDrawn) {
    // An ASSERT inside this lambda leaves only the lambda: after an empty picture the test still
    // goes on to the next screen. Each shot also moves the clock a little, so the screens must be
    // taken in this order.
    auto shot = [&](const std::string& name) {
        pf::RGBAImage image = captureFrame(app_, [&] { seconds(2.0 / 60); });
        ASSERT_GT(image.width, 0);
        EXPECT_TRUE(kl::matchesGolden(image, "screens/" + name, 12, 3000)) << name;
        EXPECT_TRUE(kl::looksTidy()) << name;
    };
    globalData* gd = globalData::sharedClass();
    const std::string notice = "A new stage is waiting!";
    // Set while the logo is still up, so that the notice is already waiting when the title comes
    // in.
    gd->setNotiMsg(&notice);
    seconds(0.7);
    shot("logo");
    seconds(1.0);
    // The pending notice shows as an alert over the title; its button closes it.
    ASSERT_NE(pf::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(pf::AlertView::visibleAlert()->message(), notice);
    seconds(1.8);
    shot("title_notice");
    pf::AlertView* alert = pf::AlertView::visibleAlert();
    // The button's frame is measured from the top of the screen and tap() measures from the
    // bottom, so the centre is turned over: a button centred 200 points down is tapped at y 120.
    const CGRect ok = alert->buttonFrame(0);
    tap(ok.origin.x + ok.size.width / 2, 320 - (ok.origin.y + ok.size.height / 2));
    EXPECT_EQ(pf::AlertView::visibleAlert(), nullptr);
    shot("title");
    tap(407, 163);
    seconds(1.0);
    shot("stage_select");

    // Stage, score and item are all in place before the result is reserved, because its layout
    // depends on them.
    gd->setSelectStage(1);
    gd->upGameScore(48210);
    CollectionRuller::setItem(5);
    V15ETMgr::sharedMgr()->addReserveListIndex(kETResult);
    V15ETMgr::sharedMgr()->updateScene();
    seconds(3.5);  // the confetti has fallen: the picture holds still
    shot("result");

    // From here the screens are reserved directly, one after the other, without playing a run in
    // between.
    showGameOver();
    shot("game_over");

    V15ETMgr::sharedMgr()->addReserveListIndex(kETOption);
    V15ETMgr::sharedMgr()->updateScene();
    seconds(0.1);
    shot("pause");
}

// What the run does when the hero reaches the goal: the stage ends cleared and
// the result screen is reserved.
void clearStage(int score) {
    globalData* gd = globalData::sharedClass();
    // The score has to stand before endStage() is called, because that is where a run becomes a
    // stage's best score. ResultCases leaves endStage() out when it wants no record.
    gd->upGameScore(score);
    gd->endStage(true, nullptr);
    // Only asks for the change: callers let some frames run before they look for the result
    // screen.
    V15ETMgr::sharedMgr()->addReserveListIndex(kETResult);
    V15ETMgr::sharedMgr()->updateScene();
}

TEST_F(ScreenRoad, ClearingStageOneLeadsThroughTheResultToStageTwoUnlocked) {
    globalData::sharedClass()->setMenuState(1, false);  // a save with only stage 1 open
    toStageSelect();
    tap(249, 162);
    seconds(0.9);
    ASSERT_EQ(globalData::sharedClass()->selectStage(), 1);
    clearStage(1500);
    // Read before any frame runs: ending the run raises the flag, not the result screen.
    EXPECT_TRUE(globalData::sharedClass()->isNewStageOpened());
    seconds(0.1);
    ASSERT_EQ(screens(), (std::vector<int>{kETResult}));
    auto* result = static_cast<resultET*>(V15ETMgr::sharedMgr()->getET(kETResult));
    EXPECT_FALSE(result->isTouchEnabled());  // while the result animation runs
    seconds(2.0);
    EXPECT_TRUE(result->isTouchEnabled());
    // The item of a cleared run is not fixed by this test, so the screen is compared with what the
    // ruller holds and not with a number.
    EXPECT_EQ(result->collectItemNumber(), CollectionRuller::getItem());
    EXPECT_FLOAT_EQ(result->collectionSprite()->position().x, 172);
    EXPECT_FLOAT_EQ(result->collectionSprite()->position().y, 130);
    // A first clear is a best score: the large banner came in.
    EXPECT_FLOAT_EQ(result->builder()->getChildByTag(19)->position().x, -10);
    tap(404, 130);  // stages
    seconds(0.9);
    ASSERT_EQ(screens(), (std::vector<int>{kETStageSelect}));
    MenuET_New* menu = stageSelect();
    // Stage 1 was played from page 1, so page 2 shows that the stage select moved on to the newly
    // opened stage.
    EXPECT_EQ(menu->currentPage(), 2);
    // Time for the unlock effect, during which the banner still counts as locked.
    seconds(1.0);
    auto* training = static_cast<StageSelectMenuImage*>(menu->baseNode()->getChildByTag(102));
    EXPECT_FALSE(training->isStageLocked());
    EXPECT_TRUE(globalData::sharedClass()->getMenuState(1));
}

TEST_F(ScreenRoad, ClearedRunsReachTheRankingWhichShowsItsTitle) {
    globalData* gd = globalData::sharedClass();
    // The better run comes first, so a ranking that only kept the latest score would show 1500 and
    // fail.
    for (auto [stage, score] : {std::pair{1, 2600}, std::pair{2, 1500}}) {
        // Without a fresh start the first run's score could carry over into the second.
        gd->initScore();
        gd->setSelectStage(stage);
        clearStage(score);
        seconds(2.0);
        ASSERT_EQ(screens(), (std::vector<int>{kETResult}));
    }
    gd->setSelectStage(0);  // as the way back to the title leaves it
    V15ETMgr::sharedMgr()->addReserveListIndex(kETTitle);
    V15ETMgr::sharedMgr()->updateScene();
    // Used here although no logo is shown: it only needs the title to be alone on the screen after
    // 1.6 s, and then waits for the buttons to settle.
    toTitle();
    tap(70, 126);  // the ranking
    seconds(1.0);
    GameCenterViewController* center = title()->gameCenterController();
    ASSERT_NE(center, nullptr);
    pf::LeaderboardViewController* board = center->leaderboard();
    ASSERT_NE(board, nullptr);
    // The view comes back as a general one; the cast gives null if it is not a panel, and the next
    // check stops there.
    auto* panel = dynamic_cast<pf::PanelView*>(board->view());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->item()->title(), "High Scores");
    ASSERT_FALSE(board->entries().empty());
    EXPECT_EQ(board->entries().front().formattedValue, "2600");  // the best of the two
}

// One row of the table below: the run that is set up, then what the result screen should make of
// it. An item of -1 goes with either the jelly bean or the gift button.
struct ResultCase {
    const char* name;
    int stage;
    int item;
    bool best;
    const char* frame;  // the picture that comes in, "" for the gift button
    bool caption;       // node 18
    int banner;         // the new-record banner that moved, 0 none
};

// Each row runs as a test of its own on a new fixture, so no row sees the screens of another.
class ResultCases : public ScreenRoad, public testing::WithParamInterface<ResultCase> {};

TEST_P(ResultCases, LayOutTheirRun) {
    const ResultCase& c = GetParam();
    globalData* gd = globalData::sharedClass();
    gd->setSelectStage(c.stage);
    gd->upGameScore(700);
    if (c.best) gd->endStage(true, nullptr);  // the first score of a stage is its best
    // Set after endStage(), so that the row's item is the one that stands when the result screen
    // comes in, whatever ending the stage did.
    CollectionRuller::setItem(c.item);
    V15ETMgr::sharedMgr()->addReserveListIndex(kETResult);
    V15ETMgr::sharedMgr()->updateScene();
    seconds(2.0);
    auto* result = static_cast<resultET*>(V15ETMgr::sharedMgr()->getET(kETResult));
    if (*c.frame) {
        EXPECT_EQ(result->collectionSpriteName(), c.frame);
    }
    // The gift button and a picture exclude each other: a row that names a picture must have the
    // button off.
    EXPECT_EQ(result->isAdOn(), *c.frame == 0);
    EXPECT_EQ(result->builder()->getChildByTag(18)->visible(), c.caption);
    EXPECT_FLOAT_EQ(result->collectionSprite()->position().x, 172);
    // A banner that came in rests at an exact x: -10 for the large one, 0 for the small. Both are
    // checked in each row, so 19 also demands that the small one stayed away, and 0 that neither
    // moved.
    const bool bigMoved = result->builder()->getChildByTag(19)->position().x == -10;
    const bool smallMoved = result->builder()->getChildByTag(24)->position().x == 0;
    EXPECT_EQ(bigMoved, c.banner == 19);
    EXPECT_EQ(smallMoved, c.banner == 24);
    EXPECT_TRUE(result->isTouchEnabled());
}

// The function at the end turns each row's name into the last part of the test's name. GoogleTest
// takes only letters, digits and underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(
    Runs, ResultCases,
    testing::Values(ResultCase{"FirstClearWithAnItem", 1, 5, true, "ks_collect_item_05.png", true, 19},
                    ResultCase{"RepeatWithAJellyBean", 2, -1, false, "ks_collect_jelly.png", true, 0},
                    ResultCase{"EndlessBestScoreShowsTheGift", 6, -1, true, "", false, 24}),
    [](const testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST_F(ScreenRoad, PauseResumeCountsDownThenRestartsThePlay) {
    V15ETMgr* mgr = V15ETMgr::sharedMgr();
    mgr->addReserveListIndex(kETGame);
    mgr->updateScene();
    seconds(0.1);
    V15EventTarget* ui = mgr->getET(kETGameUI);
    V15EventTarget* pause = mgr->getET(kETOption);
    // As the in-game interface holds it: a hidden child with touches off.
    pause->setVisible(false);
    ui->addChild(pause, 10);
    seconds(0.1);
    std::vector<float> countdowns;
    // Takes the place of the real countdown and only notes the length asked for. It holds a
    // reference to the local list, so it must be taken out again before the test ends.
    resume_countdown::setMaker([&](float d) { countdowns.push_back(d); });
    KLETMgr::showOption();
    V15EventTarget* game = mgr->getET(kETGame);
    EXPECT_FALSE(game->isUpdate());
    EXPECT_TRUE(pause->visible());
    tap(240, 222);  // resume
    seconds(0.85);
    EXPECT_FALSE(pause->visible());
    // One countdown of 2 s, asked for once the button's animation is over and the pause screen is
    // hidden.
    EXPECT_EQ(countdowns, (std::vector<float>{2.0f}));
    tap(240, 222);  // nothing answers meanwhile
    // The game is still held 2.65 s after the first tap and runs at 2.95 s. That fits a 2 s
    // countdown which starts some 0.8 s after the tap, and a second tap that did not start it
    // again.
    seconds(1.8);
    EXPECT_FALSE(game->isUpdate());
    seconds(0.3);
    EXPECT_TRUE(game->isUpdate());
    // An empty maker drops the one above, which would otherwise write to a list that is gone.
    resume_countdown::setMaker({});
}

TEST_F(ScreenRoad, TheCreditsScrollToTheirEndAndTheBackButtonReturns) {
    toTitle();
    tap(98, 29);
    seconds(0.9);
    ASSERT_EQ(screens(), (std::vector<int>{kETCredits}));
    auto* credits = static_cast<creditsET*>(V15ETMgr::sharedMgr()->getET(kETCredits));
    CCNode* back = credits->backButton();
    ASSERT_NE(back, nullptr);
    // Where the back button is drawn on the display.
    auto onDisplay = [&] { return back->parent()->convertToWorldSpace(back->position()); };
    seconds(2.0);
    const float y = credits->position().y;
    // The 8 points of leeway are 0.16 s of scrolling, for the moment the credits were already up
    // before the 2 s began.
    EXPECT_NEAR(y, 2.0 * 50, 8);  // 50 points a second
    EXPECT_TRUE(CGPointEqualToPoint(onDisplay(), CGPointMake(32, 290)));
    // The end at 705 points takes 705 / 50 = 14.1 s, and 15 s have passed by now. The further
    // second shows that the text does not run past it.
    seconds(13.0);
    EXPECT_FLOAT_EQ(credits->position().y, 705);  // the end, where it stops
    seconds(1.0);
    EXPECT_FLOAT_EQ(credits->position().y, 705);
    EXPECT_TRUE(kl::looksTidy()) << "the last screen, where the credits rest";
    EXPECT_TRUE(CGPointEqualToPoint(onDisplay(), CGPointMake(32, 290)));
    tap(240, 160);  // elsewhere: nothing
    seconds(0.2);
    EXPECT_EQ(screens(), (std::vector<int>{kETCredits}));
    tap(32, 290);
    seconds(0.2);
    EXPECT_EQ(screens(), (std::vector<int>{kETTitle}));
    EXPECT_EQ(globalData::sharedClass()->selectStage(), 0);
}

TEST_F(ScreenRoad, TheTitlePopupSlidesInHoldsTheTitlesTapsAndClosesOnItsButton) {
    toTitle();
    // This reference keeps the popup alive after it has left the title, so that its parent can
    // still be asked for at the end.
    pf::Ref<title_popupET> popup = pf::make<title_popupET>();
    popup->show(7, title());
    EXPECT_TRUE(popupET::isActive());
    CCNode* face = popup->builder()->getChildByTag(7);
    seconds(0.6);
    EXPECT_FLOAT_EQ(face->position().x, 240);
    EXPECT_FLOAT_EQ(face->position().y, 160);
    tap(98, 29);  // the credits button under the popup: ignored
    // The same tap opens the credits within 0.9 s when no popup is up, so a tap that got through
    // would show by now.
    seconds(1.0);
    EXPECT_EQ(screens(), (std::vector<int>{kETTitle}));
    ASSERT_NE(popup->menu(), nullptr);
    CCNode* yes = popup->menu()->getChildByTag(1);
    ASSERT_NE(yes, nullptr);
    // The button's position counts from the middle of the screen, so (240, 160) is added to get
    // the point to tap.
    tap(240 + yes->position().x, 160 + yes->position().y);
    EXPECT_FALSE(popupET::isActive());
    EXPECT_EQ(popup->parent(), nullptr);
}

// ---------------------------------------------------------------- what the player reads

// Each text shown, joined: for expectations on what a screen says.
std::string shownWords() {
    std::string all;
    // The bar follows the last text too, so a search can tell where a text ends and which one
    // comes right after it.
    for (const kl::ShownText& t : kl::screenTexts()) all += t.text + " | ";
    return all;
}

TEST_F(ScreenRoad, EveryStageSelectPageReadsCleanlyWithItsLocks) {
    toStageSelect();
    MenuET_New* menu = stageSelect();
    // 6240 / 480 = 13 pages, taken from the menu's width so that the loop follows the table when
    // it grows.
    const int pages = static_cast<int>(menu->menuWidth() / 480);
    for (int page = 1; page <= pages; ++page) {
        ASSERT_EQ(menu->currentPage(), page);
        EXPECT_TRUE(kl::looksTidy()) << "page " << page;
        auto* winter = static_cast<StageSelectMenuImage*>(menu->baseNode()->getChildByTag(108));
        // The winter banner's page is worked out from its order, which counts from 0, so the
        // picture is taken on the right page even if the stages are moved about.
        if (winter && winter->pageOrder() + 1 == page) {
            pf::RGBAImage image = captureFrame(app_, [&] { seconds(2.0 / 60); });
            EXPECT_TRUE(kl::matchesGolden(image, "screens/stage_select_winter", 12, 3000));
        }
        // No drag after the last page, as there is none to turn to.
        if (page < pages) {
            drag(400, 100, 8);
            seconds(0.6);
        }
    }
}

// --stage takes the game's stage numbers, which the banners' own lines do not
// follow from 5 on: the usage text names each stage as its banner reads.
TEST_F(ScreenRoad, TheStartStageListNamesEachStageAsItsBannerReads) {
    toStageSelect();
    std::map<int, std::string> shown;  // stage -> the words its banner shows
    for (const auto& entry : stageSelect()->touchArray()) {
        auto* banner = dynamic_cast<StageSelectMenuImage*>(entry.get());
        // The list also holds things that are not stage banners, and banners with stage number 0,
        // which stand for no stage that could be started.
        if (!banner || banner->stageNumber() == 0) continue;
        std::string words;
        // Joined with single spaces, the same way as the words of the list below, so that line
        // breaks on a banner make no difference.
        for (const kl::ShownText& t : kl::screenTexts(banner)) words += (words.empty() ? "" : " ") + t.text;
        shown[banner->stageNumber()] = words;
    }
    EXPECT_EQ(shown.size(), size_t(AppDelegate::kLastStartStage));
    EXPECT_EQ(shown[5], "SPECIAL WINTER");
    EXPECT_EQ(shown[7], "STAGE 5 GUT INSTINCT");
    std::istringstream list(AppDelegate::startStageList());
    int stage = 0;
    for (std::string line; std::getline(list, line);) {
        std::istringstream in(line);
        int n = 0;
        in >> n;
        // Counting along with the lines demands the numbers 1, 2, 3 and so on, with no gap and
        // none twice.
        EXPECT_EQ(n, ++stage) << line;
        std::string words;
        // Reading word by word drops the spacing that lines up the list's columns. A number
        // without a banner finds an empty entry in the map and fails the comparison.
        for (std::string word; in >> word;) words += (words.empty() ? "" : " ") + word;
        EXPECT_EQ(words, shown[n]) << line;
    }
    EXPECT_EQ(stage, AppDelegate::kLastStartStage);
}

// A locked stage's tap names what opens it, with one button that closes the message.
TEST_F(ScreenRoad, ALockedStageSaysWhatOpensIt) {
    struct Case {
        int tag;
        const char* says;
    } cases[] = {{103, "Clear the stages before it to open this one."},
                 {106, "Clear UNIVERSE to open GUT INSTINCT."},
                 {107, "Clear UNIVERSE to open BROKEN HEARTS."}};
    toStageSelect();
    for (const Case& c : cases) {
        auto* banner = static_cast<StageSelectMenuImage*>(stageSelect()->baseNode()->getChildByTag(c.tag));
        ASSERT_NE(banner, nullptr) << c.tag;
        ASSERT_TRUE(banner->isStageLocked()) << c.tag;
        // Each banner is reached by leaving and coming in again on its page, as the pages lie too
        // far apart for one drag. Its page is its order plus one.
        tap(40, 300);  // back to the title, to come in again on the banner's page
        seconds(1.0);
        stageSelect()->setCurrentPage(banner->pageOrder() + 1);
        reserve(kETStageSelect);
        seconds(1.0);
        // The same point serves every row, because each page shows its banner at the same place on
        // the screen.
        tap(249, 162);
        seconds(1.0);
        ASSERT_TRUE(popupET::isActive()) << c.tag;
        const std::string words = shownWords();
        // Heading and message are looked for as neighbours, so a message under another heading
        // would not pass. The checks after it rule out a general heading and a second button.
        EXPECT_NE(words.find("STAGE LOCKED | " + std::string(c.says)), std::string::npos) << words;
        EXPECT_EQ(words.find("MESSAGE"), std::string::npos) << words;
        EXPECT_NE(words.find("OK |"), std::string::npos) << words;
        EXPECT_EQ(words.find("YES"), std::string::npos) << words;
        EXPECT_TRUE(kl::looksTidy()) << c.tag;
        if (c.tag == 106) {
            pf::RGBAImage image = captureFrame(app_, [&] { seconds(2.0 / 60); });
            EXPECT_TRUE(kl::matchesGolden(image, "screens/locked_stage_popup", 12, 3000));
        }
        tap(240, 105);  // OK, under the message
        seconds(0.2);
        EXPECT_FALSE(popupET::isActive()) << c.tag;
    }
}

// A new best score brings its banner into the top left corner, clear of the
// score however long, and the stage's own names everywhere.
TEST_F(ScreenRoad, ANewRecordOfSevenDigitsReadsCleanly) {
    globalData* gd = globalData::sharedClass();
    gd->setSelectStage(1);
    gd->upGameScore(1234567);
    gd->endStage(true, nullptr);
    CollectionRuller::setItem(5);
    reserve(kETResult);
    seconds(3.5);
    auto* result = static_cast<resultET*>(V15ETMgr::sharedMgr()->getET(kETResult));
    // Checked first, as the looks below would prove nothing about the banner if it had not come
    // in.
    ASSERT_FLOAT_EQ(result->builder()->getChildByTag(19)->position().x, -10);
    EXPECT_NE(shownWords().find("NEW RECORD!"), std::string::npos);
    EXPECT_TRUE(kl::looksTidy());
    pf::RGBAImage image = captureFrame(app_, [&] { seconds(2.0 / 60); });
    EXPECT_TRUE(kl::matchesGolden(image, "screens/result_new_record", 12, 3000));
}

TEST_F(ScreenRoad, TheSmallNewRecordBannerOfAnEndlessRunReadsCleanly) {
    globalData* gd = globalData::sharedClass();
    // Stage 6 gets the small banner, node 24, where stage 1 gets the large one, node 19.
    gd->setSelectStage(6);
    gd->upGameScore(7654321);
    gd->endStage(true, nullptr);
    reserve(kETResult);
    seconds(3.5);
    auto* result = static_cast<resultET*>(V15ETMgr::sharedMgr()->getET(kETResult));
    ASSERT_FLOAT_EQ(result->builder()->getChildByTag(24)->position().x, 0);
    EXPECT_TRUE(kl::looksTidy());
}

// The run's hints and its life-up sign over the interface with its letters,
// hearts and score: each reads on its own plate, clear of the others. The run
// itself is held still, so that only the interface's effects move.
TEST_F(ScreenRoad, TheRunsHintsAndLifeSignReadClearOfTheInterface) {
    reserve(kETGame);
    seconds(1.0);
    tap(240, 160);  // the start: the interface comes in, the hero gets ready and runs
    seconds(4.0);
    auto* game = static_cast<BasicGameET*>(V15ETMgr::sharedMgr()->getET(kETGame));
    // The run stops only after the start has played out, because the interface comes in with it.
    // The 2 s after this let what was still moving come to rest.
    game->loopStop();
    seconds(2.0);
    V15EventTarget* hud = V15ETMgr::sharedMgr()->getET(kETGameUI);
    ASSERT_TRUE(hud->visible());
    Effector* effects = MainEffecter::sharedClass()->UILayerEffector();
    ASSERT_NE(effects, nullptr);
    // The braces turn each id into a plain int, so that the list has a single type for the loop.
    for (int hint : {int{kEffTutJump}, int{kEffTutSlide}, int{kEffTutJumpSlide}}) {
        // The hints are placed by the player, so the game has to be up. Each is looked at 0.3 s
        // after it starts, and another 1.2 s pass before the next one.
        ASSERT_NE(makeEffectOn(effects, hint, game->player(), 0, 1.2f), nullptr) << hint;
        seconds(0.3);
        EXPECT_TRUE(kl::looksTidy(hud)) << hint;
        seconds(1.2);
    }
    makeEffectOn(effects, kEffLifeup, nullptr, 0, 0);
    // Six looks 0.3 s apart follow the sign for 1.8 s, since it could cover something at one point
    // of its way and not at another.
    for (int step = 0; step < 6; ++step) {  // it passes the letters and hearts on its way right
        seconds(0.3);
        EXPECT_TRUE(kl::looksTidy(hud)) << step;
    }
}

TEST(ResultLayout, TheScoreSitsLeftOfCentreByItsLength) {
    // Seven digits start 51 points further left than one digit, so that a longer score has room to
    // grow. The sum needs no screen, hence a plain test without the fixture.
    EXPECT_FLOAT_EQ(resultET::scoreX(480, 7), 115);
    EXPECT_FLOAT_EQ(resultET::scoreX(480, 1), 166);
}

// The leaderboard stand-in's panel, a table of scores, over the title.
TEST_F(ScreenRoad, TheLeaderboardPanelShowsOverTheTitle) {
    toTitle();
    pf::Ref<pf::LeaderboardViewController> board = pf::make<pf::LeaderboardViewController>();
    // Fixed entries, so that the picture does not depend on scores other tests have left. The
    // values are ready-made text, with their commas.
    board->setEntries({{1, "Mari", "48,210"}, {2, "Jaan", "31,900"}, {3, "Liis", "27,450"}, {4, "Rein", "9,800"}});
    pf::Window::keyWindow()->rootViewController()->presentViewController(board, false);
    pf::RGBAImage image = captureFrame(app_, [&] { seconds(2.0 / 60); });
    EXPECT_TRUE(kl::matchesGolden(image, "screens/title_leaderboard", 12, 3000));
    EXPECT_TRUE(kl::looksTidy());
    board->done();
    seconds(0.4);
    // The test's own reference keeps the board and its view alive after closing, so the view can
    // still be asked whether it has left the window.
    EXPECT_EQ(board->view()->superview(), nullptr);
}

}  // namespace
