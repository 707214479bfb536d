// An interstitial over the title, headless: the title asks for one at its
// start, the stand-in serves it, the web view loads it and the presenter pops
// it over the game; its close link takes it away again.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "online/CrossBannerCtr.h"
#include "platform/net/ServiceDirectory.h"
#include "services/ads/CrossBanner.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tests/screens/RoadFixture.h"
#include "tests/screens/layout/ScreenLayout.h"
#include "tools/standin/Standin.h"

namespace {

class TitleInterstitial : public ScreenRoad {
protected:
    void beforeStart() override {
        ASSERT_TRUE(kl::pointServicesAt(server));
        server.clearReceived();
        server.clearScripts();
    }
    void afterAppDestroyed() override {
        server.releaseStalls();
        CBBasicAnimation::removeAll();
        CrossBannerCtr::purgeSharedClass();
        CrossBanner::purgeSharedCrossBanner();
        CBDefaultViewController::purgeSharedController();
        pf::ServiceDirectory::shared().reset();
    }
    CBView* page() const {
        const auto& pages = CrossBanner::sharedCrossBanner()->pages();
        return pages.empty() ? nullptr : pages.back().get();
    }

    standin::Standin& server = kl::suiteStandin();
};

TEST_F(TitleInterstitial, ShowsOverTheTitleAndCloses) {
    toTitle();
    ASSERT_TRUE(server.waitForRequests("/ads/api/get.json", 1, 60));
    // Install and get are sent in that order and may arrive in either.
    auto api = server.received("/ads/api/");
    ASSERT_GE(api.size(), 2u);
    if (api[0].path != "/ads/api/install.json") std::swap(api[0], api[1]);
    EXPECT_EQ(api[0].path, "/ads/api/install.json");
    EXPECT_EQ(api[1].path, "/ads/api/get.json");
    CrossBannerCtr* ctr = CrossBannerCtr::sharedClass();
    EXPECT_TRUE(ctr->isActive());
    ASSERT_TRUE(framesUntil([&] { return page() && page()->state() == CBView::kStateShown; })) << "no page shown";
    EXPECT_TRUE(ctr->isLoad());
    pf::Ref<CBView> view = page();
    EXPECT_EQ(view->superview(), pf::Window::keyWindow());
    // The pop-in has ended and the page has been drawn.
    ASSERT_TRUE(framesUntil([&] { return !view->pagePixels().empty(); }));
    seconds(0.5);
    pf::RGBAImage image = captureFrame(app_, [&] { seconds(2.0 / 60); });
    ASSERT_GT(image.width, 0);
    EXPECT_TRUE(kl::matchesGolden(image, "screens/title_interstitial", 12, 6000));
    EXPECT_TRUE(kl::looksTidy());

    // The page shows its own way out: no button of the game's over it.
    ASSERT_TRUE(framesUntil([&] { return view->showsCloseLink(); })) << "its close mark never counted";
    seconds(CBView::kCloseButtonDelay);
    EXPECT_TRUE(view->closeButton()->isHidden());

    view->stringByEvaluatingJavaScriptFromString("document.getElementById('close').click();");
    ASSERT_TRUE(framesUntil([&] { return view->superview() == nullptr; }));
    EXPECT_EQ(view->state(), CBView::kStateLoaded);
    EXPECT_FALSE(ctr->isActive());
    EXPECT_FALSE(ctr->isLoad());
    EXPECT_TRUE(CBDefaultViewController::sharedController()->backgroundView()->isHidden());
}

TEST_F(TitleInterstitial, LeavingTheTitleKeepsTheLateInterstitialAway) {
    server.script("/ads/api/get.json", {.stall = true});
    toTitle();
    // START pressed before the page has come.
    CrossBannerCtr::sharedClass()->setNoDisplay();
    server.releaseStalls();
    ASSERT_TRUE(framesUntil([&] { return page() && page()->state() == CBView::kStateLoaded; }));
    seconds(0.5);
    EXPECT_EQ(page()->superview(), nullptr);
    EXPECT_FALSE(CBDefaultViewController::sharedController()->viewIsVisible());
}

}  // namespace
