// The promotion board over the title and the stage select, against the service
// stand-in: it slides in and out, the screen's touches come back once it has
// closed, and it looks as drawn over the title.
#include <gtest/gtest.h>

#include <memory>

#include "online/ui/DUVLib.h"
#include "online/ui/DUVViewController.h"
#include "online/OfferWallConnect.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/ui/URLSchemes.h"
#include "screens/StageBanners.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tests/screens/RoadFixture.h"
#include "tests/screens/layout/ScreenLayout.h"
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

namespace {

class BoardOverScreens : public ScreenRoad {
protected:
    void beforeStart() override {
        server = std::make_unique<standin::Standin>(kl::httpOnlyStandin());
        ASSERT_TRUE(kl::pointServicesAt(*server));
        kl::withoutInterstitials(*server);
        // With this scheme installed, the first game's button opens "hookharbour:" and not a store
        // page.
        pf::setInstalledURLSchemes({"hookharbour"});
    }
    // The server goes last: the board and the service directory let go of its address before it is
    // destroyed. The installed schemes are process-wide too, so they are emptied for the next
    // test.
    void afterAppDestroyed() override {
        DUVLib::releaseAllStaticVariables();
        DUVLib::setDUVDelegate(nullptr);
        OfferWallConnect::purgeSharedOfferWallConnect();
        pf::View::stopAllAnimations();
        pf::setInstalledURLSchemes({});
        pf::ServiceDirectory::shared().reset();
        server.reset();
    }
    // Null until a board has been made, so callers that may run early check it first.
    DUVTableViewController* list() {
        DUVViewController* board = DUVLib::viewController();
        return board ? board->wrapperViewController()->tableViewContoller() : nullptr;
    }
    bool iconsLoaded() {
        // Without the version check a list that has not arrived would pass, as the loop below
        // finds no item to refuse.
        if (!list() || list()->version() < 1) return false;
        for (const auto& item : list()->srcList())
            if (!item->iconData()) return false;
        return true;
    }
    size_t reports(const std::string& type) {
        size_t n = 0;
        for (const auto& r : server->received("/tracking/66.hl")) n += r.param("TYPE") == type;
        return n;
    }
    // The controller is kept after the board closes, so only its view's superview tells whether it
    // is showing.
    bool onScreen() { return DUVLib::viewController() && DUVLib::viewController()->view()->superview(); }

    std::unique_ptr<standin::Standin> server;
};

TEST_F(BoardOverScreens, TheTitleOpensTheBoardAndGetsItsTouchesBack) {
    toTitle();
    CCNode* button = title()->builder()->getChildByTag(8);
    ASSERT_NE(button, nullptr);
    tap(button->position().x, button->position().y);
    ASSERT_TRUE(onScreen());
    EXPECT_FALSE(title()->isTouchEnabled());
    // The icons must be in before the frame is captured, or the picture would depend on how fast
    // they loaded.
    ASSERT_TRUE(framesUntil([&] { return iconsLoaded(); }));
    seconds(0.5);  // the slide has ended

    pf::RGBAImage image = captureFrame(app_, [&] { seconds(2.0 / 60); });
    ASSERT_GT(image.width, 0);
    EXPECT_TRUE(kl::matchesGolden(image, "screens/title_promotion_board", 12, 3000));
    EXPECT_TRUE(kl::looksTidy());

    // A game on the device starts; another opens its store page. Both report first.
    const size_t opened = app_->openedURLs().size();
    auto* mine = static_cast<DUVTableViewCell*>(list()->tableView()->cellForRowAtIndexPath({0, 0}));
    auto* more = static_cast<DUVTableViewCell*>(list()->tableView()->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(mine && more);
    mine->btn()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    more->btn()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    // An assertion, not an expectation, since the next two lines index those two entries.
    ASSERT_EQ(app_->openedURLs().size(), opened + 2);
    EXPECT_EQ(app_->openedURLs()[opened], "hookharbour:");
    EXPECT_EQ(app_->openedURLs()[opened + 1], server->httpBase() + "store/100000002");
    EXPECT_TRUE(server->waitForRequests("/tracking/67.hl", 2, 60));

    tap(450, 300);  // the close button
    // This second press must not count as another close: exactly one report of type "1" is
    // expected below.
    tap(450, 300);  // pressed again while the board slides out
    seconds(0.6);
    EXPECT_FALSE(onScreen());
    EXPECT_TRUE(title()->isTouchEnabled());
    // Reports reach the server in their own time; counting before both are in could come up short.
    ASSERT_TRUE(server->waitForRequests("/tracking/66.hl", 2, 60));
    EXPECT_EQ(reports("0"), 1u);
    EXPECT_EQ(reports("1"), 1u);

    tap(407, 163);  // the start button answers again
    seconds(1.0);
    EXPECT_EQ(screens(), (std::vector<int>{kETStageSelect}));
}

TEST_F(BoardOverScreens, TheStageSelectOpensTheBoardAndTheDimmedAreaClosesIt) {
    toStageSelect();
    seconds(0.5);
    ASSERT_TRUE(stageSelect()->isTouchEnabled());
    tap(460, 310);  // the board's corner button
    ASSERT_TRUE(onScreen());
    EXPECT_FALSE(stageSelect()->isTouchEnabled());
    // Scrolling is held separately from the screen's touches, so both are checked on the way in
    // and on the way out.
    EXPECT_FALSE(stageSelect()->scrollView()->isScrollEnabled());
    ASSERT_TRUE(framesUntil([&] { return list() && list()->version() == 1; }));
    seconds(0.5);
    tap(60, 160);  // the dimmed area left of the panel
    // Checked with no wait after the tap, while the board's removal is checked only after 0.6 s.
    EXPECT_TRUE(stageSelect()->isTouchEnabled()) << "touches come back as the slide out begins";
    seconds(0.6);
    EXPECT_FALSE(onScreen());
    EXPECT_TRUE(stageSelect()->scrollView()->isScrollEnabled());
    ASSERT_TRUE(server->waitForRequests("/tracking/66.hl", 2, 60));
    EXPECT_EQ(reports("1"), 1u);

    // A second showing asks again with the version held and reuses the board.
    DUVViewController* board = DUVLib::viewController();
    tap(460, 310);
    // The second request's arrival is not enough: the list must also have finished with the reply
    // before it is read.
    ASSERT_TRUE(framesUntil([&] { return server->received("/duv/2.hl").size() == 2 && !list()->isLoading(); }));
    EXPECT_EQ(server->received("/duv/2.hl")[1].param("VERSION"), "1.0");
    EXPECT_EQ(DUVLib::viewController(), board);
    EXPECT_EQ(list()->moreGames().size(), 2u);
}

TEST_F(BoardOverScreens, TheBoardFollowsATurnOfTheDeviceOnlyOnceTheStatusBarHasTurned) {
    toTitle();
    // Opened straight through the library, with no screen's button involved.
    DUVLib::initWithAppID("100000001");
    DUVLib::requestDUVView();
    DUVViewController* board = DUVLib::viewController();
    ASSERT_TRUE(board && board->isAttachedWindow());
    EXPECT_EQ(board->lastDeviceOrientation(), 3);
    board->deviceOrientationDidChange(4);  // the status bar has not turned yet
    EXPECT_EQ(board->lastDeviceOrientation(), 3);
    board->deviceOrientationDidChange(5);  // face up
    EXPECT_EQ(board->lastDeviceOrientation(), 3);
    // The status bar turns first this time, so the same call that was ignored above is now taken.
    app_->setStatusBarOrientation(4);
    board->deviceOrientationDidChange(4);
    EXPECT_EQ(board->lastDeviceOrientation(), 4);
    // From 3 to 4 is a half turn, timed as two quarter turns; from 4 to 1 below is a single
    // quarter.
    EXPECT_DOUBLE_EQ(board->lastRotationDuration(), 2 * DUVViewController::kStatusBarRotationDuration);
    app_->setStatusBarOrientation(1);
    board->deviceOrientationDidChange(1);
    EXPECT_DOUBLE_EQ(board->lastRotationDuration(), DUVViewController::kStatusBarRotationDuration);
    EXPECT_EQ(board->wrapperViewController()->view()->frame(), CGRectMake(0, 0, 320, 480));
    // Upright, the list takes 427 of the 480 points of height, leaving 53 for the rest of the
    // board.
    EXPECT_EQ(board->wrapperViewController()->tableViewContoller()->view()->frame().size.height, 427);
    app_->setStatusBarOrientation(3);
    board->deviceOrientationDidChange(3);
    board->hideDUVView();
    // Lets the slide out end before the fixture takes the board down.
    seconds(0.6);
}

}  // namespace
