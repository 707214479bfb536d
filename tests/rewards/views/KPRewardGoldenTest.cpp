// The reward banner and the reward page's loading box as they appear over a
// frame of the game, read back from the framebuffer.
#include "platform/gles/GL.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/ui/Overlay.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/RunLoopWait.h"
#include "rewards/base/KPUtil.h"
#include "tests/rewards/views/RewardsViewTest.h"

namespace {

// Draws views into a 960 by 640 framebuffer. The window is 480 by 320 points at scale 2, so it
// fills the frame exactly; one size cannot change without the other.
class KPRewardGolden : public kl::GLTest {
protected:
    KPRewardGolden() : GLTest(960, 640) {}
    void SetUp() override {
        GLTest::SetUp();
        window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
        window->setContentScaleFactor(2);
        window->makeKeyAndVisible();
    }
    // The window is released while GL is still up, and the parent's TearDown comes last. The
    // service directory and the main run loop are shared by the process, so they are reset for the
    // next test.
    void TearDown() override {
        pf::View::stopAllAnimations();
        window = nullptr;
        pf::ServiceDirectory::shared().reset();
        pf::RunLoop::main().reset();
        GLTest::TearDown();
    }
    // A flat colour takes the place of the game's frame. Layout must run before compositing, or
    // views would be drawn at outdated positions, and the pixels are read back last.
    pf::RGBAImage composite() {
        glClearColor(0.45f, 0.72f, 0.95f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        window->layoutIfNeeded();
        pf::overlay::composite(width_, height_);
        return readBack();
    }

    kl::ScopedDataHome home;
    kl::ScopedBundle bundle{kl::bundleDir()};
    pf::Ref<pf::Window> window;
};

TEST_F(KPRewardGolden, TheBannerAndTheLoadingBox) {
    pf::Dictionary* reward = pf::Dictionary::create();
    reward->setObject(pf::String::create("Stage cleared!"), "title");
    reward->setObject(pf::String::create("You earned a perk: tap to open it"), "message");
    reward->setObject(pf::Image::imageWithContentsOfFile(kl::bundleDir() + "/perk-icon-hd.png"), "image");
    pf::Ref<KPRewardNotification> banner = pf::make<KPRewardNotification>(reward, 0);
    banner->showOnView(nullptr, 0);
    // Stops the banner's animation so that the picture does not depend on timing.
    pf::View::stopAllAnimations();
    // An empty reward has no page to load, which leaves the loading box on view. The cancel button
    // is made opaque by hand below so that it is in the picture.
    pf::Ref<KPRewardNotification> page = pf::make<KPRewardNotification>(pf::Dictionary::create(), 2);
    page->showOnView(nullptr);
    page->webView()->cancelButton()->setAlpha(1);
    EXPECT_TRUE(kl::matchesGolden(composite(), "rewards/banner_and_loading_box", 8, 400));
}

}  // namespace

namespace {

// The page on the real web engine: it arrives after the page opened, shows
// when the reward manager calls loadReward again, and is told it is shown.
TEST_F(KPRewardGolden, APageThatArrivesLateShowsOnTheEngine) {
    kl::Events events;
    // The page's base is on the rewards' server, the services'.
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase("http://127.0.0.1:9/"));
    pf::Dictionary* reward = pf::Dictionary::create();
    reward->setObject(pf::String::create("http://127.0.0.1:9/perk/"), "url");
    pf::Ref<KPRewardNotification> banner = pf::make<KPRewardNotification>(reward, 2);
    banner->setRewardDelegate(&events);
    // False because the reward has no "_url_file" yet. The page is opened all the same, with its
    // web view hidden.
    EXPECT_FALSE(banner->presentWebView());
    KPWebView* page = banner->webView();
    EXPECT_TRUE(page->webView()->isHidden());

    home.write("page.html",
               "<html><body style='margin:0;background:#2a6'><a id=x href='perk://destroyview?flock=2'>close</a></body></html>");
    // From here the test plays the part of a finished download. The path must be in the reward
    // before the stored method is called, since that call shows the file.
    reward->setObject(pf::String::create(home.file("page.html")), "_url_file");
    // Opening the page without a file left the page itself and a method to call in the reward, so
    // whoever completes the download can resume it.
    auto* resume = static_cast<pf::Object*>(reward->objectForKey("_webViewDelegate"));
    ASSERT_EQ(resume, page);
    auto selector = KPUtil::getSelectorFromValue<void (pf::Object::*)()>(reward->stringForKey("_webViewSelector"));
    ASSERT_TRUE(selector);
    (resume->*selector.fn)();
    EXPECT_FALSE(page->webView()->isHidden());
    // back() on an empty vector is undefined, hence the test for empty. The later wait can do
    // without it, as the log has entries by then.
    ASSERT_TRUE(kl::runLoopUntil([&] { return !events.log.empty() && events.log.back() == "didShowWebView"; }, 90))
        << "the page never finished loading";
    EXPECT_TRUE(page->loadingView()->isHidden());
    page->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('x').click()");
    // The 2 comes from flock=2 in the link, and it is reported after the page has closed.
    ASSERT_TRUE(kl::runLoopUntil([&] { return events.log.back() == "flock 2"; }, 30));
    EXPECT_EQ(page->superview(), nullptr);
    EXPECT_EQ(events.log, (std::vector<std::string>{"willShowWebView", "didShowWebView", "willCloseWebView",
                                                    "didCloseWebView", "flock 2"}));
}

}  // namespace
