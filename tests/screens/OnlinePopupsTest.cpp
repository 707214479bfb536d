// The online popups as the player meets them: the sequel's landing popup over
// the stage select, and the rating prompt over the result screen.
#include <gtest/gtest.h>

#include <memory>

#include "framework/V15Util.h"
#include "online/StoreLinks.h"
#include "online/V15Analytics.h"
#include "online/ui/LandingpagePopup.h"
#include "online/ui/RatePrompt.h"
#include "platform/net/NetworkReachability.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/ui/Touch.h"
#include "screens/gamePopupET.h"
#include "tests/helpers/net/FakeNetwork.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tests/screens/RoadFixture.h"
#include "tests/screens/layout/ScreenLayout.h"
#include "tools/standin/Standin.h"

namespace {

class OnlinePopups : public ScreenRoad {
protected:
    void tapAt(CGPoint p) { tap(p.x, p.y); }
    // The gamePopupET (loop face) over the stage select, with the landing popup on top.
    gamePopupET* landingOverStageSelect() {
        toStageSelect();
        globalData::sharedClass()->setSelectStage(3);
        loop_ = pf::make<gamePopupET>();
        loop_->show(gamePopupET::kLoopType, stageSelect());
        seconds(0.3);
        loop_->showLandingPopup();
        return loop_.get();
    }
    pf::Ref<gamePopupET> loop_;
};

class Recorder : public ksLandingPopupProtocol {
public:
    void popupLandingPage() override { ++opened; }
    void unPopupLandingPage() override { ++closed; }
    int opened = 0;
    int closed = 0;
};

TEST_F(OnlinePopups, TheLandingPopupHoldsThePopupUnderItLogsItsDownloadAndCloses) {
    gamePopupET* loop = landingOverStageSelect();
    LandingpagePopup* landing = loop->landingPopup();
    ASSERT_NE(landing, nullptr);
    EXPECT_EQ(landing->previewPage(), 8);
    EXPECT_EQ(landing->stage(), 3);
    EXPECT_EQ(landing->parent(), loop->getFrontLayer());
    EXPECT_FLOAT_EQ(landing->scale(), 0.0f);
    seconds(0.2);
    EXPECT_FLOAT_EQ(landing->scale(), 1.0f);
    EXPECT_FALSE(loop->isTouchEnabled());

    V15Analytics* log = V15Analytics::sharedClass();
    log->clearSentRecords();
    // Anywhere else, the popup's YES button under it included: nothing.
    for (CGPoint p : {CGPointMake(100, 60), CGPointMake(240, 100), CGPointMake(20, 300)}) {
        tapAt(p);
        seconds(0.2);
    }
    EXPECT_EQ(loop->landingPopup(), landing);
    EXPECT_EQ(loop->target(), stageSelect());
    EXPECT_TRUE(app_->openedURLs().empty());
    EXPECT_TRUE(log->sentRecords().empty());

    tap(367, 155);  // download
    seconds(0.2);
    EXPECT_EQ(log->sentRecords(), (std::vector<std::string>{"banner 8 1 3"}));
    EXPECT_EQ(app_->openedURLs(), (std::vector<std::string>{storelinks::kSequel}));
    EXPECT_EQ(loop->landingPopup(), landing);

    tap(455, 292);  // close: it shrinks, then goes
    EXPECT_EQ(loop->landingPopup(), landing);
    EXPECT_TRUE(landing->isClosing());
    seconds(0.2);
    EXPECT_EQ(loop->landingPopup(), nullptr);
    EXPECT_TRUE(loop->isTouchEnabled());
    EXPECT_EQ(loop->target(), stageSelect());
    loop->closePopup();
}

TEST_F(OnlinePopups, ASecondCloseWhileShrinkingTellsTheOpenerOnce) {
    toStageSelect();
    Recorder opener;
    LandingpagePopup* landing = LandingpagePopup::popupWithDelegate(&opener, CGPointZero, 6);
    EXPECT_EQ(landing->previewPage(), 6);
    EXPECT_EQ(landing->stage(), 0);
    stageSelect()->addChild(landing, 100);
    EXPECT_EQ(opener.opened, 1);
    seconds(0.2);
    tap(455, 292);
    frames(2);
    tap(455, 292);
    tap(367, 155);  // closing: the download button no longer answers
    seconds(0.3);
    EXPECT_EQ(opener.closed, 1);
    EXPECT_TRUE(app_->openedURLs().empty());
}

TEST_F(OnlinePopups, OnAScrolledPageTheOffsetIsTakenOffTheTouch) {
    toStageSelect();
    Recorder opener;
    LandingpagePopup* landing = LandingpagePopup::popupWithDelegate(&opener, CGPointMake(480, 0), 6);
    stageSelect()->addChild(landing, 100);
    CCNode* close = landing->getChildByTag(LandingpagePopup::kCloseTag);
    CCNode* download = landing->getChildByTag(LandingpagePopup::kDownloadTag);
    ASSERT_NE(close, nullptr);
    ASSERT_NE(download, nullptr);
    struct Case {
        float x, y;  // the touch's point in the scrolled content (y up)
        bool onClose, onDownload;
    } cases[] = {
        {455 + 480, 292, true, false},
        {455, 292, false, false},  // where the button would be without the page's offset
        {367 + 480, 155, false, true},
        {367 + 480 + download->contentSize().width / 2, 155, false, false},  // right edge is outside
        {367 + 480 - download->contentSize().width / 2, 155, false, true},   // left edge is inside
    };
    for (const Case& c : cases) {
        pf::Ref<pf::Touch> touch = pf::make<pf::Touch>(nullptr, nullptr, CGPointMake(c.x, 320 - c.y), 0.0);
        EXPECT_EQ(landing->isTouchInside(close, touch.get()), c.onClose) << c.x << "," << c.y;
        EXPECT_EQ(landing->isTouchInside(download, touch.get()), c.onDownload) << c.x << "," << c.y;
    }
    landing->closePopup();
    EXPECT_EQ(opener.closed, 1);
}

TEST_F(OnlinePopups, TheLandingPopupOverTheStageSelectLooksAsDrawn) {
    globalData::sharedClass()->setPlaySound(false);
    landingOverStageSelect();
    seconds(0.3);
    pf::RGBAImage image = captureFrame(app_, [&] { seconds(2.0 / 60); });
    ASSERT_GT(image.width, 0);
    EXPECT_TRUE(kl::matchesGolden(image, "screens/landing_popup", 12, 3000));
    // It lies over the loop popup, which it holds hidden: its own words are checked.
    EXPECT_TRUE(kl::looksTidy(loop_->landingPopup()));
    loop_->landingPopup()->closePopup();
    loop_->closePopup();
}

// ---------------------------------------------------------------- rating prompt

// A reachable internet, and the stand-in's page for the test connection.
class RatingPrompt : public ScreenRoad {
protected:
    void SetUp() override {
        ScreenRoad::SetUp();
        ASSERT_TRUE(kl::pointServicesAt(server));
        kl::withoutInterstitials(server);
        pf::NetworkReachability::setStateSource(std::make_shared<kl::FakeNetwork>());
    }
    void TearDown() override {
        pf::ServiceDirectory::shared().reset();
        pf::NetworkReachability::setStateSource(nullptr);
        ScreenRoad::TearDown();
    }
    // This version used `uses` times since `days` ago.
    void used(long uses, double days) {
        pf::UserDefaults& d = pf::UserDefaults::standard();
        d.setObject(pf::String::create(getBundleVersion()), "kRatePromptCurrentVersion");
        d.setInteger(uses, "kRatePromptUseCount");
        d.setDouble((*clock_)->wallTime() - days * 86400, "kRatePromptFirstUseDate");
        d.synchronize();
    }
    // The result screen after a clear; true once its counting call has counted.
    bool toResult() {
        const long before = pf::UserDefaults::standard().integerForKey("kRatePromptUseCount");
        globalData::sharedClass()->setSelectStage(2);
        reserve(kETResult);
        // The screen counts the visit on a thread of its own, which then queues
        // the prompt, when due, for the main run loop.
        if (!framesUntil(
                [&] { return pf::UserDefaults::standard().integerForKey("kRatePromptUseCount") == before + 1; }, 60))
            return false;
        if (!StorePrompt::waitForPendingCounts(60)) return false;
        frames(10);
        return true;
    }
    static popupET* promptOn(V15EventTarget* screen) {
        if (!screen || !screen->children()) return nullptr;
        for (pf::Object* child : *screen->children())
            if (auto* p = dynamic_cast<popupET*>(child)) return p;
        return nullptr;
    }
    static V15EventTarget* result() { return V15ETMgr::sharedMgr()->getET(kETResult); }

    standin::Standin server{kl::httpOnlyStandin()};
};

TEST_F(RatingPrompt, ShowsOverTheResultScreenOnceDueAndYesOpensTheReviewPage) {
    used(14, 3);
    ASSERT_TRUE(toResult());  // the 15th use: not yet
    EXPECT_EQ(promptOn(result()), nullptr);
    EXPECT_FALSE(popupET::isActive());

    ASSERT_TRUE(toResult());  // the 16th
    popupET* prompt = promptOn(result());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->getSelectTag(), 0);
    EXPECT_TRUE(popupET::isActive());
    EXPECT_EQ(prompt->delegate(), nullptr);
    EXPECT_TRUE(server.waitForRequests("/netcheck/", 1, 60));

    prompt->touchedYES();
    EXPECT_FALSE(popupET::isActive());
    EXPECT_TRUE(pf::UserDefaults::standard().boolForKey("kRatePromptRatedCurrentVersion"));
    EXPECT_EQ(app_->openedURLs(), (std::vector<std::string>{RatePrompt::reviewLink()}));
    // Rated: no prompt for this version any more.
    ASSERT_TRUE(toResult());
    EXPECT_EQ(promptOn(result()), nullptr);
}

TEST_F(RatingPrompt, NoAsksAgainAfterTwoDaysAndAPromptTooLateForItsScreenIsDropped) {
    used(40, 3);
    ASSERT_TRUE(toResult());
    popupET* prompt = promptOn(result());
    ASSERT_NE(prompt, nullptr);
    prompt->touchedNO();
    EXPECT_DOUBLE_EQ(pf::UserDefaults::standard().doubleForKey("kRatePromptReminderRequestDate"),
                     (*clock_)->wallTime());
    ASSERT_TRUE(toResult());
    EXPECT_EQ(promptOn(result()), nullptr);

    // Due again, but the player has moved on to the stage select.
    (*clock_)->advance(2 * 86400);
    reserve(kETStageSelect);
    seconds(0.2);
    RatePrompt::sharedInstance()->showRatingAlert();
    EXPECT_FALSE(popupET::isActive());
    EXPECT_EQ(promptOn(result()), nullptr);
    EXPECT_EQ(promptOn(stageSelect()), nullptr);
}

}  // namespace
