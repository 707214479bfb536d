// The tweet screen against the stand-in's Twitter service: a stored sign-in,
// the counter, posting with its outcome overlay, and sign-out.
#include <gtest/gtest.h>

#include <string>

#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "online/ui/TwitterHelper.h"
#include "online/ui/TwitterViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gles/Device.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ServicePanels.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/online/helpers/OnlineFixture.h"
#include "tools/standin/routes/Twitter.h"

using namespace pf;
namespace tw = standin::twitter;

namespace {

// Screens are presented modally on root, which is the content of the window. The screen member
// holds a reference to the last one, so the plain pointer from present() can still be read after
// the screen has closed.
class TweetScreenTest : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        window = make<Window>(CGRectMake(0, 0, 480, 320));
        window->setRootViewController(root.get());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The window goes first, before the base class takes down what it set up, in the reverse
        // order of SetUp().
        window.reset();
        OnlineTest::TearDown();
    }

    // A sign-in made earlier, as the screen stores it.
    void storeSignIn() {
        Ref<TwitterViewController> signer = make<TwitterViewController>();
        Ref<SA_OAuthTwitterEngine> e = make<SA_OAuthTwitterEngine>();
        e->initOAuthWithDelegate(signer.get());
        e->setConsumerKey(tw::kConsumerKey);
        e->setConsumerSecret(tw::kConsumerSecret);
        e->requestRequestToken();
        ASSERT_FALSE(e->requestToken()->key.empty());
        e->setPin(tw::grant(server, e->requestToken()->key));
        e->requestAccessToken();
        ASSERT_NE(UserDefaults::standard().stringForKey("authData"), nullptr);
    }

    // The text is set before the screen is presented, so it is there when the view is built. The
    // wait ends when the screen has its engine, which the tests need before they press anything.
    TwitterViewController* present(const std::string& text) {
        screen = make<TwitterViewController>();
        screen->setTweetSuggested(text);
        root->presentModalViewController(screen.get(), false);
        kl::runLoopUntil([&] { return screen->engine() != nullptr; }, 5);
        return screen.get();
    }
    bool waitFor(const std::function<bool()>& done, double seconds = 20) { return kl::runLoopUntil(done, seconds); }

    Ref<ViewController> root = make<ViewController>();
    Ref<Window> window;
    Ref<TwitterViewController> screen;
};

TEST_F(TweetScreenTest, AStoredSignInComposesAtOnceAndAPostShowsTheCheckMark) {
    storeSignIn();
    // Signing in made OAuth requests of its own. They are cleared so that the check below sees
    // only what the screen sends.
    server.clearReceived();
    TwitterViewController* s = present("Ran 500 m on stage 2");
    ASSERT_TRUE(s->engine());
    EXPECT_EQ(root->presentedViewController(), s);
    EXPECT_EQ(s->presentedViewController(), nullptr);  // no sign-in page
    EXPECT_TRUE(server.received("/twitter/oauth").empty());
    EXPECT_EQ(s->navigationBar()->topItem()->title(), std::string("@") + tw::kScreenName);
    EXPECT_FALSE(s->textView()->isHidden());
    EXPECT_TRUE(s->buttonSend()->isEnabled());
    // The suggested text has 20 characters, so the label must read 120.
    EXPECT_EQ(s->labelCharsCount()->text(), std::to_string(140 - 20));

    s->buttonSend()->perform();
    // The overlay is there as soon as the button has been pressed, before the server has answered.
    ASSERT_NE(s->progressHUD(), nullptr);
    EXPECT_FLOAT_EQ(s->progressHUD()->frame().origin.y, -50);
    // The condition runs many times and the overlay can be absent in between, so the pointer is
    // tested before its mode.
    ASSERT_TRUE(waitFor([&] { return s->progressHUD() && s->progressHUD()->mode() == ProgressHUD::ModeCustomView; }));
    EXPECT_EQ(s->progressHUD()->labelText(), "Operation Successful");
    EXPECT_EQ(tw::statuses(server), std::vector<std::string>{"Ran 500 m on stage 2"});
    // The server checks the signature of each post, so this shows that the stored sign-in was good
    // enough to sign with.
    EXPECT_EQ(tw::badSignatures(server), 0);
    // The overlay goes and the screen closes 2 s later.
    ASSERT_TRUE(waitFor([&] { return root->presentedViewController() == nullptr; }, 60));
    EXPECT_EQ(s->progressHUD(), nullptr);
}

TEST_F(TweetScreenTest, TheCounterGuardsTheLimit) {
    storeSignIn();
    TwitterViewController* s = present("");
    struct Case {
        int length;
        const char* shown;
        uint32_t colour;
        bool sendEnabled;
    };
    // The limit itself is still allowed: 140 characters leave 0 and can be sent. With 141 the
    // label shows -1 in the other colour and the button is off.
    for (Case c : {Case{140, "0", 0x000000ff, true}, Case{141, "-1", 0xff0000ff, false}}) {
        s->textView()->setText(std::string(c.length, 'k'));
        // The text is set from code, so the change is reported by hand to have the counter worked
        // out again.
        s->textChanged();
        EXPECT_EQ(s->labelCharsCount()->text(), c.shown);
        EXPECT_EQ(s->labelCharsCount()->textColor(), c.colour);
        EXPECT_EQ(s->buttonSend()->isEnabled(), c.sendEnabled);
    }
}

TEST_F(TweetScreenTest, AFailedPostKeepsTheScreenOpen) {
    storeSignIn();
    TwitterViewController* s = present("try again");
    // The failure is scripted for the update address only, and before the button is pressed, so
    // the sign-in is not touched by it.
    server.script("/twitter/1/statuses/update.xml", standin::Script{.status = 500});
    s->buttonSend()->perform();
    ASSERT_TRUE(waitFor([&] { return s->progressHUD() && s->progressHUD()->mode() == ProgressHUD::ModeCustomView; }));
    // Success and failure both end in ModeCustomView, so only the label tells them apart.
    EXPECT_EQ(s->progressHUD()->labelText(), "An Error Occured");
    // After a successful post the screen closes together with the overlay. The check that it is
    // still open therefore has to come after the overlay has gone.
    ASSERT_TRUE(waitFor([&] { return s->progressHUD() == nullptr; }, 60));
    EXPECT_EQ(root->presentedViewController(), s);
    // The text is kept, so the player can send it again without typing it.
    EXPECT_EQ(s->textView()->text(), "try again");
}

TEST_F(TweetScreenTest, LogoutOfAScreenNeverShownForgetsTheSignIn) {
    storeSignIn();
    // The login state is set by hand so that its removal can be seen below.
    UserDefaults::standard().setObject(String::create("login"), "TwitterState");
    Ref<TwitterViewController> hidden = make<TwitterViewController>();
    // This screen was never presented and has no view, so logout() has only the stored sign-in to
    // work from.
    hidden->logout();
    EXPECT_EQ(UserDefaults::standard().stringForKey("authData"), nullptr);
    EXPECT_EQ(UserDefaults::standard().stringForKey("TwitterState"), nullptr);
    // The end of the session went out signed with the stored sign-in.
    ASSERT_TRUE(server.waitForRequests("/twitter/1/account/end_session", 1, 60));
    EXPECT_EQ(tw::badSignatures(server), 0);
    EXPECT_FALSE(hidden->isViewLoaded());
}

TEST_F(TweetScreenTest, SignInOutcomesCloseTheScreenInTheirTime) {
    storeSignIn();
    // closesAfter is in seconds from the callback. fromSettings is the flag that decides whether
    // the login state is stored.
    struct Case {
        const char* outcome;
        bool fromSettings;
        double closesAfter;
    };
    const Case cases[] = {{"authenticated", true, 3.0}, {"canceled", false, 2.0}, {"failed", false, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        // The authenticated row stores this key, and it would still be there for the rows after
        // it.
        UserDefaults::standard().removeObjectForKey("TwitterState");
        globalData::sharedClass()->setIsTwitterLogin(c.fromSettings);
        TwitterViewController* s = present("");
        ScopedManualClock clock(100.0);
        const std::string outcome = c.outcome;
        if (outcome == "authenticated")
            s->OAuthTwitterControllerAuthenticatedWithUsername(nullptr, tw::kScreenName);
        else if (outcome == "canceled")
            s->OAuthTwitterControllerCanceled(nullptr);
        else
            s->OAuthTwitterControllerFailed(nullptr);
        // Time moves in steps of 0.05 s with one pass of the loop for each, so a timer started by
        // an earlier one also gets its turn, which a single jump would not give it.
        auto runTo = [&](double t) {
            while ((*clock).now() < t) {
                clock->advance(0.05);
                RunLoop::main().runOnce();
            }
        };
        // For the authenticated row the screen must still be open at 102.9 and closed at 103.5;
        // for the other two the times are 101.9 and 102.5. The half second after the due time
        // leaves room for the steps and the closing.
        runTo(100.0 + c.closesAfter - 0.1);
        EXPECT_EQ(root->presentedViewController(), s);
        runTo(100.0 + c.closesAfter + 0.5);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        String* state = UserDefaults::standard().stringForKey("TwitterState");
        // A missing key counts as an empty string. Only the row that comes from the settings may
        // store "login".
        EXPECT_EQ(state ? state->str() : "", c.fromSettings ? "login" : "");
    }
    // globalData is shared, so the flag is put back for the tests that follow.
    globalData::sharedClass()->setIsTwitterLogin(false);
}

TEST_F(TweetScreenTest, TheHelperPicksTheSheetByVersion) {
    storeSignIn();
    globalData* gd = globalData::sharedClass();
    gd->upGameScore(777);
    const std::string tweet = TwitterHelper::scoreTweet(gd->getGameScore());
    EXPECT_NE(tweet.find("#Kesklunge\nRun or getbaked trying! I scored 777!!\n"), std::string::npos);
    EXPECT_EQ(TwitterHelper::sharedInstance(), TwitterHelper::sharedInstance());

    struct Case {
        const char* version;
        bool accountReady;
        const char* alertTitle;  // nullptr: a sheet is presented
        bool ownScreen;
    };
    // Version 5 uses the system's sheet and gives a notice if no account is ready. 4.3 and 3.2 get
    // the game's own screen, and 3.1 gets only an apology.
    const Case cases[] = {
        {"5.0", true, nullptr, false},
        {"5.1", false, "Notice", false},
        {"4.3", true, nullptr, true},
        {"3.2", true, nullptr, true},
        {"3.1", true, "Sorry for the Inconvenience", false},
    };
    // The device is shared by all tests, so the real version is kept here and put back at the end.
    const std::string version = pf::device().systemVersion;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        pf::device().systemVersion = c.version;
        // The shared V15Util is dropped after each change of version, so that no instance made
        // under the old version is used.
        V15Util::purgeSharedClass();
        TweetSheetViewController::setCanSendTweet(c.accountReady);
        // No view controller is passed in, yet the sheet must appear on root, the root controller
        // of the window.
        TwitterHelper::sharedInstance()->presentSendTweetSheetOnViewController(nullptr, 777);
        EXPECT_FALSE(gd->isTwitterLogin());
        ViewController* shown = root->presentedViewController();
        if (c.alertTitle) {
            ASSERT_NE(AlertView::visibleAlert(), nullptr);
            EXPECT_EQ(AlertView::visibleAlert()->title(), c.alertTitle);
            EXPECT_EQ(shown, nullptr);
            AlertView::dismissAll();
            // Nothing was presented in this case, so shown is null and the dismissal below must be
            // skipped.
            continue;
        }
        if (c.ownScreen) {
            // The cast gives null for any other class, which is how the two kinds of sheet are
            // told apart.
            auto* own = dynamic_cast<TwitterViewController*>(shown);
            ASSERT_NE(own, nullptr);
            EXPECT_EQ(own->tweetSuggested(), tweet);
            EXPECT_EQ(own->modalPresentationStyle(), ViewController::FormSheet);
        } else {
            auto* sheet = dynamic_cast<TweetSheetViewController*>(shown);
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->text(), tweet);
        }
        // The presentation has to be over before the dismissal starts, and the dismissal before
        // the next row, which expects root to be free.
        kl::runLoopUntil([&] { return !shown->isBeingPresented(); }, 5);
        root->dismissModalViewControllerAnimated(false);
        kl::runLoopUntil([&] { return root->presentedViewController() == nullptr; }, 5);
    }
    pf::device().systemVersion = version;
    V15Util::purgeSharedClass();
    TweetSheetViewController::setCanSendTweet(true);

    // A sign-in from the settings screen sets the flag and takes the notice.
    pf::device().systemVersion = "4.3";
    V15Util::purgeSharedClass();
    // kSignIn is passed in place of a score and selects the sign-in text and the flag instead of a
    // score tweet.
    TwitterHelper::sharedInstance()->presentSendTweetSheetOnViewController(nullptr, TwitterHelper::kSignIn);
    EXPECT_TRUE(gd->isTwitterLogin());
    auto* own = dynamic_cast<TwitterViewController*>(root->presentedViewController());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->tweetSuggested(), "Login Successful\nPlease Go to the Menu...");
    kl::runLoopUntil([&] { return !own->isBeingPresented(); }, 5);
    root->dismissModalViewControllerAnimated(false);
    kl::runLoopUntil([&] { return root->presentedViewController() == nullptr; }, 5);
    gd->setIsTwitterLogin(false);
    pf::device().systemVersion = version;
    V15Util::purgeSharedClass();
}

}  // namespace
