#include "online/GiftPrompt.h"
#include "online/ui/RatePrompt.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/net/NetworkReachability.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/net/FakeNetwork.h"
#include "tests/online/helpers/OnlineFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace pf;

namespace {

constexpr double kDay = 86400;

// The prompts on a hand-driven clock, with their own defaults, bundle version
// and application, against the stand-in's network-check page.
class Prompts : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        tempBundle = std::make_unique<kl::TempBundle>();
        tempBundle->write("Services.plist", server.bundleFile("Services.plist"));
        setVersion("1.0");
        ASSERT_TRUE(kl::pointServicesAt(server));
        NetworkReachability::setStateSource(network);
        app = Application::createHeadless(&appDelegate);
        window = make<Window>(Screen::main().bounds());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        AlertView::dismissAll();
        window = nullptr;
        Application::purgeSharedApplication();
        NetworkReachability::setStateSource(nullptr);
        URLConnection::setOffline(false);
        tempBundle.reset();
        OnlineTest::TearDown();
    }
    void setVersion(const std::string& version) {
        Dictionary* info = Dictionary::create();
        info->setObject(String::create(version), "CFBundleVersion");
        info->setObject(String::create("Kesklunge"), "CFBundleName");
        ASSERT_TRUE(writePropertyListToFile(info, tempBundle->file("Info.plist"), PropertyListFormat::XML));
    }
    static UserDefaults& defaults() { return UserDefaults::standard(); }
    // n counted uses of the rating prompt, none of which may prompt.
    static void rateUses(int n) {
        for (int i = 0; i < n; ++i) RatePrompt::sharedInstance()->incrementUseCount();
    }

    std::unique_ptr<kl::TempBundle> tempBundle;
    std::shared_ptr<kl::FakeNetwork> network = std::make_shared<kl::FakeNetwork>();
    ScopedManualClock clock{0};
    ApplicationDelegate appDelegate;
    Application* app = nullptr;
    Ref<Window> window;
};

TEST_F(Prompts, RatingComesDueAfterSixteenUsesOverTwoDays) {
    RatePrompt* rate = RatePrompt::sharedInstance();
    const double start = clock->wallTime();
    rateUses(1);
    EXPECT_EQ(defaults().stringForKey("kRatePromptCurrentVersion")->str(), "1.0");
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("kRatePromptFirstUseDate"), start);
    EXPECT_EQ(defaults().integerForKey("kRatePromptUseCount"), 1);

    rateUses(15);  // 16 uses, but on the first day
    clock->advance(2 * kDay - 1);
    EXPECT_FALSE(rate->ratingConditionsHaveBeenMet());
    clock->advance(1);
    EXPECT_TRUE(rate->ratingConditionsHaveBeenMet());
    // Uses keep counting from the first day's date.
    rateUses(1);
    EXPECT_EQ(defaults().integerForKey("kRatePromptUseCount"), 17);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("kRatePromptFirstUseDate"), start);

    // Two days, 15 uses: not yet.
    defaults().setInteger(15, "kRatePromptUseCount");
    EXPECT_FALSE(rate->ratingConditionsHaveBeenMet());
}

TEST_F(Prompts, LaterHoldsTwoDaysRatedHoldsUntilTheNextVersion) {
    RatePrompt* rate = RatePrompt::sharedInstance();
    rateUses(16);
    clock->advance(3 * kDay);
    ASSERT_TRUE(rate->ratingConditionsHaveBeenMet());

    RatePrompt::laterRate();
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("kRatePromptReminderRequestDate"), clock->wallTime());
    rateUses(40);
    clock->advance(2 * kDay - 1);
    EXPECT_FALSE(rate->ratingConditionsHaveBeenMet());
    clock->advance(1);
    EXPECT_TRUE(rate->ratingConditionsHaveBeenMet());

    RatePrompt::rateIt();
    EXPECT_TRUE(defaults().boolForKey("kRatePromptRatedCurrentVersion"));
    EXPECT_EQ(app->openedURLs(), (std::vector<std::string>{RatePrompt::reviewLink()}));
    EXPECT_EQ(RatePrompt::reviewLink(),
              "itms-apps://store.kl.example/WebObjects/MZStore.woa/wa/"
              "viewContentsUserReviews?type=Purple+Software&id=100000001");
    clock->advance(30 * kDay);
    rateUses(40);
    EXPECT_FALSE(rate->ratingConditionsHaveBeenMet());

    // A new version starts every counter and answer over.
    RatePrompt::notRate();
    setVersion("1.1");
    rateUses(1);
    EXPECT_EQ(defaults().stringForKey("kRatePromptCurrentVersion")->str(), "1.1");
    EXPECT_EQ(defaults().integerForKey("kRatePromptUseCount"), 1);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("kRatePromptFirstUseDate"), clock->wallTime());
    EXPECT_FALSE(defaults().boolForKey("kRatePromptRatedCurrentVersion"));
    EXPECT_FALSE(defaults().boolForKey("kRatePromptDeclinedToRate"));
    EXPECT_EQ(defaults().doubleForKey("kRatePromptReminderRequestDate"), 0);

    // A significant event of a newer version resets the other way.
    setVersion("1.2");
    rate->incrementSignificantEventCount();
    EXPECT_EQ(defaults().integerForKey("kRatePromptUseCount"), 0);
    EXPECT_EQ(defaults().integerForKey("kRatePromptSignificantEventCount"), 1);
    EXPECT_EQ(defaults().doubleForKey("kRatePromptFirstUseDate"), 0);
    // The next one, of the same version, dates the first use.
    rate->incrementSignificantEventCount();
    EXPECT_EQ(defaults().integerForKey("kRatePromptSignificantEventCount"), 2);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("kRatePromptFirstUseDate"), clock->wallTime());
}

TEST_F(Prompts, TheNetworkCheckNeedsAReachableInternetAndATestConnection) {
    RatePrompt* rate = RatePrompt::sharedInstance();
    EXPECT_TRUE(rate->connectedToNetwork());
    // The test connection goes out from the main run loop.
    EXPECT_TRUE(kl::runLoopUntil([&] { return !server.received("/netcheck/").empty(); }, 60));

    URLConnection::setOffline(true);  // nothing reachable
    EXPECT_FALSE(rate->connectedToNetwork());
    URLConnection::setOffline(false);

    network->readable = false;
    {
        LogCapture log;
        EXPECT_FALSE(rate->connectedToNetwork());
        EXPECT_TRUE(log.contains("Error. Could not recover network reachability flags"));
    }
    network->readable = true;

    ServiceDirectory::shared().reset();  // no page to test against
    tempBundle->write("Services.plist", "");
    EXPECT_FALSE(rate->connectedToNetwork());
}

TEST_F(Prompts, WithoutANetworkUsesCountButNoPromptShows) {
    URLConnection::setOffline(true);
    rateUses(15);
    clock->advance(3 * kDay);
    RatePrompt::appLaunched(true);
    ASSERT_TRUE(kl::runLoopUntil([] { return defaults().integerForKey("kRatePromptUseCount") == 16; }, 60));
    kl::runLoopUntil([] { return false; }, 0.2);
    EXPECT_TRUE(RatePrompt::sharedInstance()->ratingConditionsHaveBeenMet());
    EXPECT_TRUE(app->openedURLs().empty());
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);

    // Counting calls that overlap lose no use.
    for (int i = 0; i < 8; ++i) RatePrompt::appLaunched(false);
    EXPECT_TRUE(kl::runLoopUntil([] { return defaults().integerForKey("kRatePromptUseCount") == 24; }, 60));
}

TEST_F(Prompts, TheGiftLinkOpensEveryTime) {
    GiftPrompt::giftApp();
    EXPECT_TRUE(defaults().boolForKey("kGiftPromptGiftedCurrentVersion"));
    GiftPrompt::giftApp();
    EXPECT_EQ(app->openedURLs(), (std::vector<std::string>(2, GiftPrompt::giftLink())));
    EXPECT_EQ(GiftPrompt::giftLink(),
              "https://buy.kl.example/WebObjects/MZFinance.woa/wa/"
              "giftSongsWizard?gift=1&salableAdamId=100000001&productType=C&pricingParameter=STDQ");
}

TEST_F(Prompts, TheGiftAlertIsDueFromTheFirstUseAndAnswers) {
    GiftPrompt* gift = GiftPrompt::sharedInstance();
    EXPECT_FALSE(gift->ratingConditionsHaveBeenMet());
    GiftPrompt::appLaunched(true);
    ASSERT_TRUE(kl::runLoopUntil([] { return AlertView::visibleAlert() != nullptr; }, 60));
    AlertView* alert = AlertView::visibleAlert();
    EXPECT_EQ(alert, gift->giftingAlert());
    EXPECT_EQ(alert->title(), "Gift Kesklunge");
    EXPECT_EQ(alert->message(),
              "Share Kesklunge with a friend! Gift Kesklunge through the App Store. Simply scroll to the bottom "
              "and tap \"Gift This App\"\nThanks for your support!");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"No, Thanks", "Gift Kesklunge", "Remind me later"}));

    // Resigning active hides it without an answer.
    NotificationCenter::defaultCenter().postNotification("UIApplicationWillResignActiveNotification");
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);
    EXPECT_FALSE(defaults().boolForKey("kGiftPromptDeclinedToGift"));

    gift->alertViewClickedButtonAtIndex(nullptr, 0);
    EXPECT_TRUE(defaults().boolForKey("kGiftPromptDeclinedToGift"));
    gift->alertViewClickedButtonAtIndex(nullptr, 2);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("kGiftPromptReminderRequestDate"), clock->wallTime());
    gift->alertViewClickedButtonAtIndex(nullptr, 5);
    EXPECT_TRUE(app->openedURLs().empty());
    gift->alertViewClickedButtonAtIndex(nullptr, 1);
    EXPECT_TRUE(defaults().boolForKey("kGiftPromptGiftedCurrentVersion"));
    EXPECT_EQ(app->openedURLs(), (std::vector<std::string>{GiftPrompt::giftLink()}));
    // Neither the answers nor a reminder just now hold the gift alert back.
    EXPECT_TRUE(gift->ratingConditionsHaveBeenMet());
}

}  // namespace
