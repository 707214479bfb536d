/*
 * Drives the application shell without a window: each test gets a freshly launched app, its own
 * delegate, a data folder and a clock that moves only when told to. Tests inject system events or
 * draw frames, then read the outcome from the shared singletons and from the records the analytics
 * object says it sent. Those singletons and the static launch flags outlive a single app, so
 * set-up resets them before launching and tear-down purges them. Screen changes show after a frame
 * has run, which is why frame() comes before the checks on running screens.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/AppDelegate.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCScene.h"
#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "online/StorePrompt.h"
#include "online/V15Analytics.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/gles/GLContext.h"
#include "platform/ui/Application.h"
#include "screens/CollectionRoomET.h"
#include "screens/MenuET_New.h"
#include "services/analytics/TallyAnalytics.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/app/HeadlessApp.h"

namespace {

class AppShell : public testing::Test {
protected:
    // Launches with these options (the shell reads them at launch).
    void relaunch(const pf::RunOptions& options) {
        // The old app goes first, then the screen registry and the game data, so the new launch
        // builds its own. The delegate and its static flags are kept, which lets a test set a flag
        // and then relaunch.
        pf::Application::purgeSharedApplication();
        V15ETMgr::purgeSharedV15AniMgr();
        globalData::purgeSharedClass();
        app_ = pf::Application::createHeadless(delegate_.get(), options);
    }
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's data.
        dataDir_ = std::filesystem::temp_directory_path() / ("kl-shell-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dataDir_);
        ::setenv("XDG_DATA_HOME", dataDir_.c_str(), 1);
        // Comes after XDG_DATA_HOME is set and before the launch, so the app does not start on
        // defaults held from an earlier test.
        pf::UserDefaults::resetStandardUserDefaults();
        clock_ = std::make_unique<pf::ScopedManualClock>(10.0);
        V15Analytics::sharedClass()->clearSentRecords();
        // The flags are static and would otherwise carry over from a test that failed before
        // putting them back.
        AppDelegate::resetFlags();
        delegate_ = std::make_unique<AppDelegate>();
        app_ = pf::Application::createHeadless(delegate_.get());
    }
    void TearDown() override {
        // The app was given a plain pointer to the delegate, so it must go before the delegate
        // does. The clock and the folder stay until the game's singletons are purged.
        pf::Application::purgeSharedApplication();
        delegate_.reset();
        kl::purgeGameSingletons();
        clock_.reset();
        kl::removeScratchFolder(dataDir_);
    }
    // One display refresh: the director draws a frame.
    void frame(int n = 1) {
        // Time moves before the loop runs, so each pass sees a clock one sixtieth of a second
        // further on.
        for (int i = 0; i < n; ++i) {
            (*clock_)->advance(1.0 / 60);
            pf::RunLoop::main().runOnce(0);
        }
    }

    std::filesystem::path dataDir_;
    std::unique_ptr<pf::ScopedManualClock> clock_;
    std::unique_ptr<AppDelegate> delegate_;
    pf::Application* app_ = nullptr;
};

TEST_F(AppShell, AStartStageOpensTheGameScreenOnThatStage) {
    AppDelegate::setStartStage(3);
    relaunch({});
    // The launch has already read the flag; putting it back keeps it from steering a later one.
    AppDelegate::setStartStage(0);
    frame();
    EXPECT_EQ(globalData::sharedClass()->selectStage(), 3);
    std::vector<int> screens = kl::runningScreens();
    EXPECT_NE(std::find(screens.begin(), screens.end(), kETGame), screens.end());
    EXPECT_EQ(std::find(screens.begin(), screens.end(), kETLogo), screens.end());
    // As if the stage select's third banner had been tapped: its page, the
    // level mode, the collection room's stage and the page to come back to.
    V15ETMgr* mgr = V15ETMgr::sharedMgr();
    // The order counts from 0 and the stage from 1, so stage 3 is order 2, while the page and the
    // collection room below keep 3.
    EXPECT_EQ(globalData::sharedClass()->selectOrder(), 2);
    EXPECT_EQ(globalData::sharedClass()->levelMode(), 1);
    EXPECT_EQ(static_cast<CollectionRoomET*>(mgr->getET(kETCollectionRoom))->collectionStageNumber(), 3);
    EXPECT_EQ(static_cast<MenuET_New*>(mgr->getET(kETStageSelect))->currentPage(), 3);
}

TEST_F(AppShell, TheBundleCarriesTheBuildsVersionAndName) {
    // The expected texts are compiled into the test, while the bundle is asked at run time, so the
    // two must agree.
    EXPECT_EQ(getBundleVersion(), KL_PROJECT_VERSION);
    EXPECT_EQ(StorePrompt::bundleName(), KL_DISPLAY_NAME);
}

TEST_F(AppShell, TheRandomSequenceFollowsTheSeed) {
    auto sequence = [&](bool seeded, unsigned seed) {
        pf::RunOptions options;
        options.seeded = seeded;
        options.seed = seed;
        relaunch(options);
        // A braced list is evaluated left to right, so the three draws keep their order. They
        // follow the relaunch directly, before anything else here can draw a number.
        return std::vector<int>{std::rand(), std::rand(), std::rand()};
    };
    // Each call relaunches, so the result does not depend on which side is evaluated first.
    EXPECT_EQ(sequence(true, 7), sequence(true, 7));
    EXPECT_NE(sequence(true, 7), sequence(true, 8));
    // Unseeded, the launch seeds from the real time, not the (fixed) test clock.
    std::srand(1);
    // The C library behaves as if seeded with 1 when nobody seeds it, so this is the sequence a
    // launch that forgot to seed would give.
    const std::vector<int> fromOne{std::rand(), std::rand(), std::rand()};
    EXPECT_NE(sequence(false, 0), fromOne);
}

TEST_F(AppShell, LaunchRegistersFourteenScreensAndShowsTheLogo) {
    V15ETMgr* mgr = KLETMgr::sharedMgr();
    // Stops the test here on a wrong count, since the lookups below use the screens without a null
    // check.
    ASSERT_EQ(mgr->count(), 14);
    EXPECT_EQ(mgr->getET(kETGame)->childET(), mgr->getET(kETGameUI));
    EXPECT_EQ(mgr->getET(14), nullptr);  // outside the registry: refused, not read past the list
    EXPECT_EQ(mgr->getET(-1), nullptr);
    frame();
    EXPECT_EQ(kl::runningScreens(), (std::vector<int>{kETLogo}));
    // The records were cleared before the launch, so the first one comes from this launch.
    EXPECT_EQ(V15Analytics::sharedClass()->sentRecords().front(), "basic 1");

    mgr->addReserveListIndex(kETGame);
    // One screen was asked for, but its child, the game's UI, is listed with it.
    EXPECT_EQ(mgr->getCntReserveList(), 2);
    mgr->updateScene();
    frame();
    EXPECT_EQ(kl::runningScreens(), (std::vector<int>{kETGame, kETGameUI}));
    // Screens moved into the new scene keep their parent when the old scene goes.
    frame(2);
    EXPECT_EQ(mgr->getET(kETGame)->parent(), CCDirector::sharedDirector()->runningScene());
}

TEST_F(AppShell, ResignAndBecomeActivePauseAndResumeTheDirector) {
    frame();
    // Drops the launch's own record, so the exact comparison below sees just this trip out and
    // back.
    V15Analytics::sharedClass()->clearSentRecords();
    app_->injectResignActive();
    EXPECT_TRUE(CCDirector::sharedDirector()->isPaused());
    app_->injectEnterBackground();
    EXPECT_EQ(CCDirector::sharedDirector()->getDisplayLink(), nullptr);  // the loop stopped
    app_->injectBecomeActive();                                          // through the foreground
    EXPECT_FALSE(CCDirector::sharedDirector()->isPaused());
    EXPECT_NE(CCDirector::sharedDirector()->getDisplayLink(), nullptr);
    // Compares the whole list, so a record sent twice or out of order fails as well.
    EXPECT_EQ(V15Analytics::sharedClass()->sentRecords(), (std::vector<std::string>{"basic 2", "basic 3"}));
    EXPECT_EQ(globalData::sharedClass()->saveCount(), 1);  // saved on entering the background
}

TEST_F(AppShell, DeviceTokenIsStoredAs64LowerCaseHexDigits) {
    // Longer than what is stored: 40 bytes would give 80 digits, and 64 digits hold the first 32.
    std::vector<uint8_t> token(40);
    // Runs from 0xA0 to 0xC7. Each byte has its high bit set and a letter as its first digit, so
    // sign extension or upper case would show.
    for (size_t i = 0; i < token.size(); ++i) token[i] = static_cast<uint8_t>(0xA0 + i);
    app_->injectDeviceToken(token);
    pf::String* stored = pf::UserDefaults::standard().stringForKey("Push");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->str().size(), 64u);
    EXPECT_EQ(stored->str().substr(0, 6), "a0a1a2");
    EXPECT_EQ(stored->str().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(V15Analytics::sharedClass()->sentRecords().back(), "token " + stored->str());
}

TEST_F(AppShell, RemoteNotificationsFollowTheLifecycle) {
    auto payload = [](const char* text) {
        // Builds the nested shape of a push message: "aps" holding "alert" with the text.
        auto* aps = pf::Dictionary::create();
        aps->setObject(pf::String::create(text), "alert");
        auto* root = pf::Dictionary::create();
        root->setObject(aps, "aps");
        return root;
    };
    // Received while running: logged as 2 and left pending.
    app_->injectRemoteNotification(payload("hello"));
    EXPECT_EQ(V15Analytics::sharedClass()->sentRecords().back(), "push 2");
    EXPECT_TRUE(globalData::sharedClass()->isSaveNotiMsg());
    // Resigning and becoming active again without the background clears it.
    app_->injectResignActive();
    app_->injectBecomeActive();
    EXPECT_FALSE(globalData::sharedClass()->isSaveNotiMsg());
    // Received in the background and opened from there: logged as 1.
    app_->injectEnterBackground();
    app_->injectRemoteNotification(payload("again"));
    // The payload has the same shape as the first one, so the different number comes from the
    // app's state on arrival.
    EXPECT_EQ(V15Analytics::sharedClass()->sentRecords().back(), "push 1");
    // An empty payload does nothing beyond clearing the badge.
    size_t sent = V15Analytics::sharedClass()->sentRecords().size();
    app_->injectRemoteNotification(pf::Dictionary::create());
    // Counts the records, because another "push 1" would look the same as the last one.
    EXPECT_EQ(V15Analytics::sharedClass()->sentRecords().size(), sent);
}

TEST_F(AppShell, OpenedURLsGoToTheFacebookClient) {
    // The answer for this address is false, yet the client must exist afterwards.
    EXPECT_FALSE(app_->injectOpenURL("fb000000000000000://authorize"));
    EXPECT_NE(delegate_->fbManager(), nullptr);
}

}  // namespace
