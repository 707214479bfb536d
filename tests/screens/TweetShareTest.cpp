// The result screen's share button on a system before 5.0: the game's tweet
// screen opens with the score text and posts it to the stand-in's Twitter
// service under the sign-in stored earlier.
#include <gtest/gtest.h>

#include <string>

#include "framework/V15Util.h"
#include "online/ui/TwitterViewController.h"
#include "platform/gles/Device.h"
#include "platform/net/ServiceDirectory.h"
#include "screens/resultET.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tests/screens/RoadFixture.h"
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Twitter.h"

namespace {

namespace tw = standin::twitter;

class TweetShare : public ScreenRoad {
protected:
    void beforeStart() override {
        version_ = pf::device().systemVersion;
        pf::device().systemVersion = "4.3";
        // Purged after each version change, here and in teardown, so no shared instance made under
        // the other version stays in use.
        V15Util::purgeSharedClass();
        ASSERT_TRUE(kl::pointServicesAt(server));
        kl::withoutInterstitials(server);
        // A sign-in made on an earlier day, kept in the user defaults.
        pf::AutoreleasePool pool;
        // Declared before the engine and so released after it: the delegate outlives the engine
        // that was given it.
        pf::Ref<TwitterViewController> owner = pf::make<TwitterViewController>();
        pf::Ref<SA_OAuthTwitterEngine> e = pf::make<SA_OAuthTwitterEngine>();
        e->initOAuthWithDelegate(owner.get());
        e->setConsumerKey(TwitterViewController::kConsumerKey);
        e->setConsumerSecret(TwitterViewController::kConsumerSecret);
        e->requestRequestToken();
        // The pin is granted for the key of the request token just fetched, so this must sit
        // between the two token requests.
        e->setPin(tw::grant(server, e->requestToken()->key));
        e->requestAccessToken();
    }
    void afterAppDestroyed() override {
        pf::device().systemVersion = version_;
        V15Util::purgeSharedClass();
        pf::ServiceDirectory::shared().reset();
    }

    standin::Standin server{kl::httpOnlyStandin()};
    std::string version_;
};

TEST_F(TweetShare, TheShareButtonPostsTheScoreTweet) {
    // Checks that setup really stored a sign-in; otherwise a later failure would look like a fault
    // of the tweet screen.
    ASSERT_NE(pf::UserDefaults::standard().stringForKey("authData"), nullptr);
    toStageSelect();
    globalData* gd = globalData::sharedClass();
    gd->setSelectStage(1);
    gd->upGameScore(48210);
    reserve(kETResult);
    seconds(2.5);
    ASSERT_EQ(screens(), (std::vector<int>{kETResult}));
    auto* result = static_cast<resultET*>(V15ETMgr::sharedMgr()->getET(kETResult));
    CCNode* share = result->builder()->getChildByTag(14);
    ASSERT_NE(share, nullptr);
    tap(share->position().x, share->position().y);

    pf::ViewController* root = pf::Window::keyWindow()->rootViewController();
    // The cast gives null both when nothing is presented and when another controller is, so one
    // assertion covers both.
    auto* screen = dynamic_cast<TwitterViewController*>(root->presentedViewController());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(framesUntil([&] { return screen->engine() && screen->buttonSend()->isEnabled(); }));
    EXPECT_EQ(screen->presentedViewController(), nullptr);  // the stored sign-in: no sign-in page
    EXPECT_EQ(screen->navigationBar()->topItem()->title(), std::string("@") + tw::kScreenName);
    EXPECT_NE(screen->textView()->text().find("I scored 48210!!"), std::string::npos);

    screen->buttonSend()->perform();
    // Waits for a status to arrive, since at(0) throws on an empty list.
    ASSERT_TRUE(framesUntil([&] { return !tw::statuses(server).empty(); }));
    const std::string posted = tw::statuses(server).at(0);
    // Searching from position 0 makes this a prefix test: 0 means the post starts with these two
    // lines, and whatever follows them is left open.
    EXPECT_EQ(posted.rfind("#Kesklunge\nRun or getbaked trying! I scored 48210!!\n", 0), 0u) << posted;
    EXPECT_EQ(tw::badSignatures(server), 0);
    // Asks the root, not the raw screen pointer, which may dangle once the screen is dismissed.
    ASSERT_TRUE(framesUntil([&] { return root->presentedViewController() == nullptr; }));
}

}  // namespace
