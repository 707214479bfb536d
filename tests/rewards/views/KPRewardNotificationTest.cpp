/*
 * Checks the reward banner and the page it opens, from the cached look to the closing of the page.
 * The tests build a banner from a reward dictionary, show it or its page on the fixture's window,
 * and use wait to let timers and slides run. The look depends on two cached files, a JSON layout
 * and a PNG background, and what the delegate is told is compared in exact order through
 * events.log.
 */
#include "tests/rewards/views/RewardsViewTest.h"

#include "platform/foundation/Files.h"

#include <cstring>
#include "rewards/base/KPCacher.h"

using namespace pf;

namespace {

using KPRewardBanner = kl::RewardsViewTest;

void expectFrame(const View* v, CGRect r) {
    EXPECT_FLOAT_EQ(v->frame().origin.x, r.origin.x);
    EXPECT_FLOAT_EQ(v->frame().origin.y, r.origin.y);
    EXPECT_FLOAT_EQ(v->frame().size.width, r.size.width);
    EXPECT_FLOAT_EQ(v->frame().size.height, r.size.height);
}

const char* kLayout = R"({"id":"L7","width":320,"height":70,"x_offset":6,"y_offset":4,"gravity":"right",
  "icon":{"x":1,"y":2,"width":40,"height":41},
  "title":{"x":50,"y":3,"width":200,"height":22,"text":{"style":"italic","size":15,"color":{"r":1,"g":0.5,"b":0,"a":1}},
           "shadow":{"dx":1,"dy":2,"color":{"r":0,"g":0,"b":1,"a":1}}},
  "message":{"x":50,"y":30,"width":210,"height":20,"text":{"style":"plain","size":10,"color":{"r":0,"g":0,"b":0,"a":1}},
             "shadow":{"dx":0,"dy":0,"color":{"r":0,"g":0,"b":0,"a":0}}}})";

// Without the image the cache is only half filled. A failed ASSERT returns from this helper alone:
// the calling test goes on without the background file.
void cacheLayout(bool withImage) {
    KPCacher::setFile("notification_layout.json", Data::dataWithBytes(kLayout, std::strlen(kLayout)));
    if (withImage) {
        Image* bg = Image::imageWithRGBA(2, 2, std::vector<uint8_t>(16, 200), true);
        std::vector<uint8_t> png;
        ASSERT_TRUE(bg->pngRepresentation(png));
        KPCacher::setFile("notification_bg.png", Data::dataWithBytes(png.data(), png.size()));
    }
}

TEST_F(KPRewardBanner, TheBuiltInLookWithoutACachedLayout) {
    Ref<KPRewardNotification> banner = make<KPRewardNotification>(
        reward({{"title", String::create("Nice run!")}, {"message", String::create("A perk")}}), 0);
    EXPECT_EQ(banner->layoutId(), "");
    expectFrame(banner.get(), {0, 0, 304, 59});
    expectFrame(banner->notificationImageView(), {15, 5, 55, 42});
    expectFrame(banner->titleLabel(), {75, 5, 186, 20});
    expectFrame(banner->messageLabel(), {75, 27, 230, 20});
    expectFrame(banner->button(), {0, 0, 304, 59});
    ASSERT_NE(banner->backgroundImageView()->image(), nullptr);  // notification-portrait.png from the bundle
    EXPECT_EQ(banner->titleLabel()->text(), "Nice run!");
    EXPECT_EQ(banner->titleLabel()->fontName(), "Helvetica-Bold");
    EXPECT_FLOAT_EQ(banner->titleLabel()->fontSize(), 13);
    EXPECT_EQ(banner->titleLabel()->textColor(), 0xff2200ffu);
    EXPECT_EQ(banner->messageLabel()->textColor(), 0x222200ffu);
    EXPECT_EQ(banner->titleLabel()->shadowColor(), 0xffffff99u);
    EXPECT_EQ(banner->subviews().back().get(), banner->button());  // the button takes every touch

    // A layout without its background image keeps the built-in look.
    cacheLayout(false);
    // The banner was built before the layout was cached, so createSubviews has to run again to
    // look at the cache.
    banner->createSubviews();
    EXPECT_EQ(banner->layoutId(), "");
    expectFrame(banner.get(), {0, 0, 304, 59});
}

TEST_F(KPRewardBanner, ACachedLayoutAndImageGiveTheServicesLook) {
    cacheLayout(true);
    Ref<KPRewardNotification> banner = make<KPRewardNotification>(reward({{"title", String::create("T")}}), 0);
    EXPECT_EQ(banner->layoutId(), "L7");
    expectFrame(banner.get(), {0, 0, 320, 70});
    expectFrame(banner->notificationImageView(), {1, 2, 40, 41});
    expectFrame(banner->titleLabel(), {50, 3, 200, 22});
    EXPECT_EQ(banner->gravity(), 5);
    EXPECT_FLOAT_EQ(banner->x(), 6);
    EXPECT_EQ(banner->titleLabel()->fontName(), "Helvetica-Oblique");
    // Colours read 0xRRGGBBAA: red 1, green 0.5, blue 0 and alpha 1 give ff, 80 (127.5 rounded
    // up), 00 and ff.
    EXPECT_EQ(banner->titleLabel()->textColor(), 0xff8000ffu);  // a component of 0.5 is half intensity
    EXPECT_EQ(banner->titleLabel()->shadowColor(), 0x0000ffffu);
    EXPECT_FLOAT_EQ(banner->titleLabel()->shadowOffset().height, 2);
    EXPECT_EQ(banner->messageLabel()->fontName(), "Helvetica");
    // Until now the banner sat at 0, 0 and only kept its offsets. Showing it applies them: x = 480
    // - 320 - 6 = 154 for right gravity, y = 4.
    banner->showOnView(nullptr, 0);
    expectFrame(banner.get(), {480 - 320 - 6, 4, 320, 70});

    // A corrupt layout file falls back to the built-in look.
    KPCacher::setFile("notification_layout.json", Data::dataWithBytes("{\"id\":", 6));
    // The PNG is still cached, so the cut-off JSON alone causes the fallback, which must also undo
    // the layout applied before.
    banner->createSubviews();
    EXPECT_EQ(banner->layoutId(), "");
    expectFrame(banner->titleLabel(), {75, 5, 186, 20});
}

// The reward's 5 s win over the 30 s passed in: present at 4.9 s, no longer at 5.4 s. The
// superview is checked half a second later, as the view may still be sliding out when it stops
// counting as present.
TEST_F(KPRewardBanner, TheRewardsTimeOverridesTheCallersDuration) {
    Ref<KPRewardNotification> banner =
        make<KPRewardNotification>(reward({{"notification_time", Number::numberWithInt(5)}}), 0);
    banner->setRewardDelegate(&events);
    banner->showOnView(nullptr, 30);
    wait(4.9);
    EXPECT_TRUE(banner->isPresent());
    wait(0.5);
    EXPECT_FALSE(banner->isPresent());
    wait(0.5);
    EXPECT_EQ(banner->superview(), nullptr);
}

TEST_F(KPRewardBanner, TappingBeforeThePageArrivesShowsTheLoadingBox) {
    // The dictionary stays at hand because a tap writes to it: the clicked flag, then the page and
    // a selector name.
    Dictionary* r = reward({{"id", String::create("9")}, {"dialog_title", String::create("Hold on")}});
    Ref<KPRewardNotification> banner = make<KPRewardNotification>(r, 0);
    banner->setRewardDelegate(&events);
    banner->showOnView(nullptr, 0);
    // Lets the slide-in end, so that didPresent is logged before the tap adds willShowWebView.
    wait(0.5);
    // Pressing only dims the banner; the release inside the button counts as the click and
    // restores the alpha.
    banner->button()->sendActionsForControlEvents(ControlEventTouchDown);
    EXPECT_FLOAT_EQ(banner->alpha(), 0.8f);
    banner->button()->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_TRUE(banner->clicked());
    EXPECT_TRUE(r->numberForKey("clicked")->boolValue());
    EXPECT_FLOAT_EQ(banner->alpha(), 1.0f);
    KPWebView* page = banner->webView();
    EXPECT_EQ(page->superview(), window.get());
    EXPECT_FALSE(page->loadingView()->isHidden());
    EXPECT_TRUE(page->activityIndicator()->isAnimating());
    EXPECT_EQ(page->dialogLabel()->text(), "Hold on");
    EXPECT_EQ(r->objectForKey("_webViewDelegate"), page);
    EXPECT_EQ(r->stringForKey("_webViewSelector")->str(), "loadReward");
    EXPECT_FLOAT_EQ(page->cancelButton()->alpha(), 0);
    wait(1.0);
    EXPECT_EQ(banner->superview(), nullptr);  // the banner slid out at once
    EXPECT_TRUE(banner->isPresent());         // the page is up
    wait(3.5);
    EXPECT_FLOAT_EQ(page->cancelButton()->alpha(), 1);  // faded in after 4 s

    // Cancelling takes the page down within the call and clears the delegate entry, so the reward
    // no longer refers to the closed page.
    page->cancelButton()->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(page->superview(), nullptr);
    EXPECT_FALSE(banner->isPresent());
    EXPECT_EQ(r->objectForKey("_webViewDelegate"), nullptr);
    // The page goes up before the banner starts to leave, hence willShowWebView ahead of
    // willClose. webViewCancelled marks a cancel; closing by the alert or by a perk link does not
    // log it.
    EXPECT_EQ(events.log,
              (std::vector<std::string>{"willPresent", "didPresent", "willShowWebView", "willClose", "didClose",
                                        "webViewCancelled", "willCloseWebView", "didCloseWebView"}));
}

TEST_F(KPRewardBanner, AFailedPageShowsTheAlertWhoseButtonCloses) {
    // The reward already carries the failure mark, so the alert is up when presentWebView returns
    // and no wait is needed. The log has no didShowWebView, as the page never finished showing.
    Dictionary* r = reward({{"_web_page_failed", Number::numberWithBool(true)}});
    Ref<KPRewardNotification> banner = make<KPRewardNotification>(r, 2);
    banner->setRewardDelegate(&events);
    EXPECT_TRUE(banner->presentWebView());
    AlertView* alert = AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Perk");
    EXPECT_EQ(alert->message(), "Unable to load");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"OK"}));
    alert->dismissWithClickedButtonIndex(0);
    EXPECT_EQ(banner->webView()->superview(), nullptr);
    EXPECT_EQ(events.log, (std::vector<std::string>{"willShowWebView", "willCloseWebView", "didCloseWebView"}));
}

TEST_F(KPRewardBanner, PerkLinksAreCommandsNeverLoads) {
    Ref<KPRewardNotification> banner = make<KPRewardNotification>(reward({}), 2);
    banner->setRewardDelegate(&events);
    banner->presentWebView();
    KPWebView* page = banner->webView();
    // Asks the page directly, as the web view would for a tapped link, so the link itself is not
    // fetched. True lets the load go ahead; false means the page dealt with the link.
    auto link = [&](const char* url) {
        return page->webViewShouldStartLoadWithRequest(
            page->webView(), URLRequest::requestWithURL(URL::URLWithString(url)), WebViewNavigationType::LinkClicked);
    };
    EXPECT_TRUE(link("http://127.0.0.1:8000/more.html"));
    EXPECT_FALSE(link("perk://content?content=gold&quantity=3&transaction_id=t1"));  // no signature: no content
    // Of the two content links only this signed one reaches the log, with gold and quantity 3. The
    // page stays open.
    EXPECT_FALSE(link("perk://content?content=gold&quantity=3&transaction_id=t1&signature=s"));
    EXPECT_EQ(page->superview(), window.get());
    // Closes the page within the call; the flock value is told last, after didCloseWebView.
    EXPECT_FALSE(link("perk://destroyview?flock=1"));
    EXPECT_EQ(page->superview(), nullptr);
    EXPECT_EQ(events.log, (std::vector<std::string>{"willShowWebView", "content gold 3 4", "willCloseWebView",
                                                    "didCloseWebView", "flock 1"}));
}

}  // namespace
