// The reward banner and the reward page's loading box as they appear over a
// frame of the game, read back from the framebuffer.
#include "platform/gles/GL.h"
#include "platform/ui/Overlay.h"
#include "tests/helpers/GLTest.h"
#include "tests/rewards/views/RewardsViewTest.h"

namespace {

class KPRewardGolden : public kl::GLTest {
protected:
    KPRewardGolden() : GLTest(960, 640) {}
    void SetUp() override {
        GLTest::SetUp();
        window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
        window->setContentScaleFactor(2);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        pf::View::stopAllAnimations();
        window = nullptr;
        pf::RunLoop::main().reset();
        GLTest::TearDown();
    }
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
    reward->setObject(pf::Image::imageWithContentsOfFile(kl::bundleDir() + "/close-hd.png"), "image");
    pf::Ref<KPRewardNotification> banner = pf::make<KPRewardNotification>(reward, 0);
    banner->showOnView(nullptr, 0);
    pf::View::stopAllAnimations();
    pf::Ref<KPRewardNotification> page = pf::make<KPRewardNotification>(pf::Dictionary::create(), 2);
    page->showOnView(nullptr);
    page->webView()->cancelButton()->setAlpha(1);
    EXPECT_TRUE(kl::matchesGolden(composite(), "rewards/banner_and_loading_box", 8, 400));
}

}  // namespace
