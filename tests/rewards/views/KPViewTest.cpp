/*
 * Checks where a view is placed in the four orientations, and how a banner slides in, stays and
 * leaves. The frame follows from the superview, gravity, position and offsets, together with two
 * static settings: the status bar thickness and the global orientation. The banner tests run time
 * forward with wait and compare the delegate's log.
 */
#include "tests/rewards/views/RewardsViewTest.h"

#include <cmath>

using namespace pf;

namespace {

using KPViewPlacement = kl::RewardsViewTest;

TEST_F(KPViewPlacement, FramesFollowOrientationGravityAndPosition) {
    Window* portrait = window.get();  // 480 x 320
    KPView::setStatusBarThickness(20);
    // Gravity 1 centres, 3 is left, 5 is right; position 0 is the top, 1 the bottom, as seen in
    // the given orientation. For {1, 1, 0}, x = (480 - 304) / 2 = 88 without the x offset, and y =
    // 20 + 8 = 28. For {3, 1, 0} the sides swap and the top is the right edge: x = 480 - 59 - 28 =
    // 393, y = (320 - 304) / 2 = 8.
    struct Case {
        int orientation, gravity, position;
        CGRect expected;
        float angle;
    } cases[] = {
        {1, 1, 0, {88, 28, 304, 59}, 0},    // centred under the status bar
        {1, 1, 1, {88, 253, 304, 59}, 0},   // the bottom has no status bar offset
        {1, 3, 0, {4, 28, 304, 59}, 0},     // left: x is the offset
        {1, 5, 0, {172, 28, 304, 59}, 0},   // right
        {2, 1, 0, {88, 233, 304, 59}, 3.14159265f},
        {3, 1, 0, {393, 8, 59, 304}, 1.57079633f},  // against the right edge
        {3, 3, 1, {8, 4, 59, 304}, 1.57079633f},
        {4, 5, 0, {28, 4, 59, 304}, -1.57079633f},
        {4, 1, 1, {413, 8, 59, 304}, -1.57079633f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orientation << " " << c.gravity << " " << c.position);
        Ref<KPView> view = make<KPView>(CGRectMake(0, 0, 304, 59));
        view->setGravity(c.gravity);
        view->setPosition(c.position);
        view->setX(4);
        view->setY(8);
        // The view must be added first: the frame is worked out within the superview.
        portrait->addSubview(view.get());
        const CGRect r = view->getFrameForOrientenation(c.orientation, CGSizeMake(304, 59));
        EXPECT_FLOAT_EQ(r.origin.x, c.expected.origin.x);
        EXPECT_FLOAT_EQ(r.origin.y, c.expected.origin.y);
        EXPECT_FLOAT_EQ(r.size.width, c.expected.size.width);
        EXPECT_FLOAT_EQ(r.size.height, c.expected.size.height);
        // getFrameForOrientenation also sets the rotation. The tolerance is needed as the cosine
        // of a float near pi / 2 is not exactly 0.
        const CGAffineTransform t = view->transform();
        EXPECT_NEAR(t.a, std::cos(c.angle), 1e-5);
        EXPECT_NEAR(t.b, std::sin(c.angle), 1e-5);
        view->removeFromSuperview();
    }
    // In another view than the key window there is no status bar to keep clear of.
    Ref<View> panel = make<View>(CGRectMake(0, 0, 480, 320));
    portrait->addSubview(panel.get());
    Ref<KPView> view = make<KPView>();
    view->setY(8);
    panel->addSubview(view.get());
    EXPECT_FLOAT_EQ(view->getFrameForOrientenation(1, CGSizeMake(304, 59)).origin.y, 8);
    // Without a superview the frame stays.
    Ref<KPView> alone = make<KPView>(CGRectMake(1, 2, 3, 4));
    EXPECT_FLOAT_EQ(alone->getFrameForOrientenation(3, CGSizeMake(304, 59)).size.width, 3);
}

TEST_F(KPViewPlacement, TheGlobalOrientationOverridesTheUprightWindow) {
    EXPECT_EQ(KPView::orientation(), 1);
    KPView::setGlobalOrientation(3);
    EXPECT_EQ(KPView::orientation(), 3);
    Ref<KPNotification> banner = make<KPNotification>(CGRectMake(0, 0, 304, 59), 0);
    window->addSubview(banner.get());
    // Takes up orientation 3: the top is now the right edge, x = 480 - 59 = 421. The hidden place
    // lies one thickness further out, at 480.
    banner->reorient();
    EXPECT_FLOAT_EQ(banner->frame().origin.x, 480 - 59);
    EXPECT_FLOAT_EQ(banner->frame().size.height, 304);
    EXPECT_FLOAT_EQ(banner->getAnimationRectForRect(banner->frame()).origin.x, 480);  // off the right edge
}

TEST_F(KPViewPlacement, ABannerSlidesInStaysAndSlidesOut) {
    Ref<KPNotification> banner = make<KPNotification>(CGRectMake(0, 0, 304, 59), 0);
    banner->setDelegate(&events);
    banner->setY(8);
    banner->showOnView(nullptr, 2.0);
    EXPECT_EQ(banner->superview(), window.get());
    EXPECT_TRUE(banner->isPresent());
    EXPECT_FLOAT_EQ(banner->frame().origin.y, 8);                   // the model is where it goes
    EXPECT_FLOAT_EQ(banner->presentationFrame().origin.y, 8 - 59);  // on screen it starts above
    banner->animateIn();                                            // already present: nothing
    EXPECT_EQ(events.log, (std::vector<std::string>{"willPresent"}));
    wait(0.5);
    EXPECT_EQ(events.log, (std::vector<std::string>{"willPresent", "didPresent"}));
    // 0.5 + 2.0 = 2.5 s in all, enough for the slide-in, the stay and the slide-out.
    wait(2.0);
    EXPECT_FALSE(banner->isPresent());
    EXPECT_EQ(banner->superview(), nullptr);
    EXPECT_EQ(events.log, (std::vector<std::string>{"willPresent", "didPresent", "willClose", "didClose"}));

    // A zero duration stays until dismissed; dismissing during the slide-in slides out at once.
    events.log.clear();
    // A closed banner can be shown again, here at the bottom: y = 320 - 59 - 8 = 253.
    banner->setPosition(1);
    banner->showOnView(window.get(), 0);
    EXPECT_FLOAT_EQ(banner->frame().origin.y, 320 - 59 - 8);
    wait(12);
    EXPECT_TRUE(banner->isPresent());
    banner->dismiss();
    banner->dismiss();  // no longer present: nothing
    wait(0.5);
    EXPECT_EQ(events.log, (std::vector<std::string>{"willPresent", "didPresent", "willClose", "didClose"}));
}

TEST_F(KPViewPlacement, PositionTwoOpensThePageInsteadOfTheBanner) {
    Ref<KPRewardNotification> banner = make<KPRewardNotification>(reward({{"id", String::create("1")}}), 2);
    banner->setRewardDelegate(&events);
    // The banner gets no superview, yet isPresent is true because it also covers the page.
    banner->showOnView(nullptr);
    EXPECT_EQ(banner->superview(), nullptr);
    EXPECT_EQ(banner->webView()->superview(), window.get());
    EXPECT_TRUE(banner->isPresent());
    EXPECT_EQ(events.log, (std::vector<std::string>{"willShowWebView"}));
}

}  // namespace
