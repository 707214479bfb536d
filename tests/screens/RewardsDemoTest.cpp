// `kesklunge --rewards-demo` against the stand-in, read from the frames: the
// reward's banner over the title, a tap, the reward's page over the whole
// screen (never the loading box: the page was downloaded before the tap, and
// no interstitial comes over it), and its Close link back to the title.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/RewardsDemo.h"
#include "online/CrossBannerCtr.h"
#include "platform/net/ServiceDirectory.h"
#include "rewards/loading/KPRewardManager.h"
#include "rewards/manager/KPManager.h"
#include "services/ads/CrossBanner.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tests/screens/MenuFixture.h"
#include "tools/standin/Standin.h"

namespace {

using kl::captureFrame;

class RewardsDemo : public kl::MenuFixture {
protected:
    void beforeStart() override {
        ASSERT_TRUE(kl::pointServicesAt(server));
        server.clearReceived();
        kl::setRewardsDemo(true);
    }
    void afterAppDestroyed() override {
        kl::setRewardsDemo(false);
        KPManager::setSharedManager(nullptr);
        KPRewardManager::purgeSharedManager();
        CrossBannerCtr::purgeSharedClass();
        CrossBanner::purgeSharedCrossBanner();
        CBDefaultViewController::purgeSharedController();
        kl::releaseServices(server);
    }
    pf::RGBAImage frame() {
        return captureFrame(app_, [&] { seconds(1.0 / 60); });
    }
    static const uint8_t* pixelAt(const pf::RGBAImage& image, float x, float y) {
        const float scale = image.width / 480.0f;
        return image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    }
    // The colour at a point of the screen (points from the top left), as text.
    static std::string colourAt(const pf::RGBAImage& image, float x, float y) {
        const uint8_t* p = pixelAt(image, x, y);
        char text[16];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
        return text;
    }
    // The banner's cream, over the logo's black or the title's sky.
    static bool cream(const pf::RGBAImage& image, float x, float y) {
        const uint8_t* p = pixelAt(image, x, y);
        return p[0] >= 240 && p[1] >= 200 && p[2] < p[0];
    }
    // The reward page's background (#fff4d6, in the frame's 16-bit colour) at
    // the four corners of the screen.
    static bool pageCovers(const pf::RGBAImage& image) {
        for (auto [x, y] : {std::pair{8.f, 8.f}, {472.f, 8.f}, {8.f, 312.f}, {472.f, 312.f}}) {
            const uint8_t* p = pixelAt(image, x, y);
            if (std::abs(p[0] - 0xff) > 10 || std::abs(p[1] - 0xf4) > 10 || std::abs(p[2] - 0xd6) > 10) return false;
        }
        return true;
    }
    void touch(CGPoint p) {
        app_->injectTouch(0, pf::TouchPhase::Began, p);
        frames(2);
        app_->injectTouch(0, pf::TouchPhase::Ended, p);
    }

    standin::Standin& server = kl::suiteStandin();
    LogCapture log;
};

TEST_F(RewardsDemo, TheBannerATapThePageAndItsCloseLink) {
    KPRewardNotification* banner = nullptr;
    ASSERT_TRUE(framesUntil([&] {
        KPManager* manager = KPManager::sharedManager();
        banner = manager ? manager->rewardNotification() : nullptr;
        return banner && banner->superview() && banner->reward() && banner->reward()->objectForKey("_url_file");
    })) << "no banner with its page downloaded";
    seconds(0.5);  // slid in
    const pf::RGBAImage before = frame();
    // The banner at the top of the screen, and only there.
    EXPECT_TRUE(cream(before, 150, 30)) << colourAt(before, 150, 30);
    EXPECT_FALSE(cream(before, 30, 30)) << colourAt(before, 30, 30);

    touch(CGPointMake(240, 37));
    KPWebView* page = banner->webView();
    ASSERT_EQ(page->superview(), pf::Window::keyWindow());
    bool boxSeen = false;
    ASSERT_TRUE(framesUntil([&] {
        boxSeen = boxSeen || !page->loadingView()->isHidden();
        return log.contains("rewards demo: page of reward 1 shown") && !page->webView()->pagePixels().empty();
    })) << "the page never showed";
    EXPECT_FALSE(boxSeen) << "the loading box came up for a page already there";
    // The engine paints the page in a process of its own, which a busy machine
    // may hold back: its first picture can come before the page is painted.
    // Waited for in real time, with no frames run meanwhile.
    pf::WebView* web = page->webView();
    EXPECT_TRUE(kl::runLoopUntil(
        [&] {
            const std::vector<uint8_t>& p = web->pagePixels();
            return p.size() >= 4 && std::abs(p[0] - 0xff) <= 10 && std::abs(p[1] - 0xf4) <= 10 &&
                   std::abs(p[2] - 0xd6) <= 10;
        },
        90))
        << "the page was never painted";
    seconds(0.5);  // the banner has slid out under the page
    const pf::RGBAImage shown = frame();
    EXPECT_TRUE(pageCovers(shown)) << colourAt(shown, 8, 8) << " " << colourAt(shown, 8, 312);
    EXPECT_EQ(banner->superview(), nullptr);
    EXPECT_TRUE(server.received("/ads/api/get.json").empty()) << "an interstitial was asked for";

    // The page shows its own way out: no button of the game's over it.
    ASSERT_TRUE(framesUntil([&] { return web->showsCloseLink(); })) << "its Close link never counted";
    seconds(KPWebView::kCancelButtonDelay);
    EXPECT_TRUE(page->cancelButton()->isHidden());

    // The page's Close link, tapped where the page shows it.
    std::string centre;
    float x = 0, y = 0;
    ASSERT_TRUE(kl::runLoopUntil(
        [&] {
            centre = web->stringByEvaluatingJavaScriptFromString(
                "var r = document.getElementById('close').getBoundingClientRect(); (r.left + r.width / 2) + ',' + "
                "(r.top + r.height / 2)");
            return std::sscanf(centre.c_str(), "%f,%f", &x, &y) == 2;
        },
        90))
        << centre;
    touch(page->webView()->convertPointToWindow(CGPointMake(x, y)));
    ASSERT_TRUE(framesUntil([&] { return page->superview() == nullptr; })) << "the Close link did nothing";
    EXPECT_TRUE(log.contains("rewards demo: page of reward 1 closed"));
    const pf::RGBAImage after = frame();
    EXPECT_FALSE(pageCovers(after));
    EXPECT_FALSE(cream(after, 150, 30)) << colourAt(after, 150, 30);
}

}  // namespace
