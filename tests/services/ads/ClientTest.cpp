// The ad client end to end: the stand-in serves the API and the pages, the
// real web view loads them over a headless application's key window, and the
// presenter's animations run on the real clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/ServiceDirectory.h"
#include "platform/ui/Application.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/View.h"
#include "services/ads/CrossBanner.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"
#include "tests/helpers/net/ScriptedServer.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tools/standin/Standin.h"

namespace {

// Takes the ad client from a request to a closed page, against a local server that records what it
// receives. A typical test loads a location, waits on the run loop for the page's state or a
// delegate event, and clicks links by running script in the page. It then compares three records:
// the recorder's events, the server's requests and the application's opened URLs. The client, the
// presenter and the running animations are shared process-wide, so the fixture sets them up and
// purges them around each test. The later tests drive the presenter without loading a page.
constexpr double kWait = 90;  // the web engine starts slowly on a busy machine

// Writes down each callback in the order it arrives, and answers the two questions from its flags.
// The question is recorded before the answer is given, so a refused request or display still
// leaves its event. Tests compare the whole list, which makes an extra, missing or reordered
// callback a failure.
class BannerRecorder : public pf::Object, public CrossBannerDelegate {
public:
    std::vector<std::string> events;
    bool request = true, display = true;
    bool shouldRequestInterstitial() override {
        events.push_back("should-request");
        return request;
    }
    bool shouldDisplayInterstitial(CBView*) override {
        events.push_back("should-display");
        return display;
    }
    void didReturnWithNoInterstitial() override { events.push_back("none"); }
    void didDismissInterstitial(CBView*) override { events.push_back("dismiss"); }
    void didCloseInterstitial(CBView*) override { events.push_back("close"); }
    void didClickInterstitial(CBView*) override { events.push_back("click"); }
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

class NoDelegate : public pf::ApplicationDelegate {};

// The suite's one stand-in, for the web engine keeps its connections.
class AdClient : public kl::StandinTest {
protected:
    AdClient() : kl::StandinTest(SuiteStandin{}) {}
    void SetUp() override {
        kl::StandinTest::SetUp();
        // A fatal assertion in the base SetUp ends only that function, so its outcome is checked
        // here before anything is built on the server.
        if (HasFatalFailure()) return;
        app = pf::Application::createHeadless(&appDelegate);
        window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
        window->makeKeyAndVisible();
        client = CrossBanner::sharedCrossBanner();
        client->setAppId("4b6c3e9a1f20d5c8e7a1b2c3");
        client->setAppSignature("9e1d4c7b2a5f8e3d6c9b0a1f4e7d2c5b8a3f6e9d");
        // The client gets a plain pointer. The fixture's reference keeps the recorder alive until
        // after TearDown has purged the client.
        client->setDelegate(rec.get());
    }
    void TearDown() override {
        // A test may end while a scripted stall still holds a reply back, so held replies are let
        // go before the client and the server are taken down.
        server.releaseStalls();
        // Animations are counted class-wide, so one left running would be seen by the next test's
        // wait for a count of zero. They stop before the presenter and the window they act on are
        // released.
        CBBasicAnimation::removeAll();
        CrossBanner::purgeSharedCrossBanner();
        CBDefaultViewController::purgeSharedController();
        window.reset();
        pf::Application::purgeSharedApplication();
        kl::StandinTest::TearDown();
    }
    // Turns the run loop until the condition holds and returns false when the time is up. The
    // pages and animations only progress while the loop runs, so a plain sleep would not do in its
    // place.
    bool waitFor(const std::function<bool()>& done, double seconds = kWait) { return kl::runLoopUntil(done, seconds); }
    // The newest page, or null when the client holds none. The client drops a page from its list
    // when it is closed or given up, so a test that looks at the view afterwards must take its own
    // reference first.
    CBView* page() const { return client->pages().empty() ? nullptr : client->pages().back().get(); }
    // The page's link, followed as a tap on it would.
    void press(CBView* view, const char* id, int times = 1) {
        // All the clicks go into one script, so the page gets no chance to leave between them:
        // with times = 2 the same click call stands twice in the text that is evaluated.
        std::string script;
        for (int i = 0; i < times; ++i) script += "document.getElementById('" + std::string(id) + "').click();";
        view->stringByEvaluatingJavaScriptFromString(script);
    }
    // Loads an interstitial for the default location and returns it once its state is shown, or
    // null on a timeout. Callers assert on the result, since a fatal assertion cannot be used in a
    // function that returns a value.
    CBView* showOne() {
        client->install();
        client->loadInterstitial();
        if (!waitFor([&] { return page() && page()->state() == CBView::kStateShown; })) return nullptr;
        return page();
    }

    NoDelegate appDelegate;
    pf::Application* app = nullptr;
    pf::Ref<pf::Window> window;
    pf::Ref<BannerRecorder> rec = pf::make<BannerRecorder>();
    CrossBanner* client = nullptr;
};

TEST_F(AdClient, ShowsAnInterstitialAndClosesIt) {
    // Held by reference because the client lets go of the page on closing, while the checks below
    // still read its state.
    pf::Ref<CBView> view = showOne();
    ASSERT_TRUE(view) << "no page was shown";
    // The delegate is asked twice: before the request is sent and again before the loaded page is
    // displayed.
    EXPECT_EQ(rec->events, (std::vector<std::string>{"should-request", "should-display"}));
    EXPECT_EQ(server.received("/ads/api/install.json").size(), 1u);
    EXPECT_EQ(server.received("/ads/api/get.json").size(), 1u);
    // No location was passed to loadInterstitial, and the request still names one.
    EXPECT_EQ(server.received("/ads/api/get.json")[0].param("location"), "Default");
    CBDefaultViewController* presenter = CBDefaultViewController::sharedController();
    EXPECT_TRUE(presenter->viewIsVisible());
    EXPECT_EQ(view->superview(), window.get());
    EXPECT_FALSE(presenter->backgroundView()->isHidden());
    EXPECT_EQ(view->responseContext()->stringForKey("ad_id")->str(), "7");
    // The page is the network's: it gets no base among the game's files.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.baseURI"), "about:blank");

    // Pressed twice before the page has gone: one close.
    press(view.get(), "close", 2);
    ASSERT_TRUE(waitFor([&] { return rec->has("close"); }));
    // The close event arrives while the page is still shrinking. Leaving the window is a later
    // step, which is why it has a wait of its own.
    EXPECT_EQ(view->state(), CBView::kStateDismissing);
    ASSERT_TRUE(waitFor([&] { return view->superview() == nullptr; }, 60));
    // Once off the window the page returns to the loaded state, the one it has before it is
    // displayed.
    EXPECT_EQ(view->state(), CBView::kStateLoaded);
    EXPECT_TRUE(presenter->backgroundView()->isHidden());
    EXPECT_FALSE(presenter->viewIsVisible());
    EXPECT_TRUE(client->pages().empty());
    EXPECT_EQ(rec->events, (std::vector<std::string>{"should-request", "should-display", "dismiss", "close"}));
}

TEST_F(AdClient, ALinkReportsTheClickAndOpensTheTarget) {
    pf::Ref<CBView> view = showOne();
    ASSERT_TRUE(view) << "no page was shown";
    press(view.get(), "get");
    ASSERT_TRUE(waitFor([&] { return rec->has("click"); }));
    // The loading view covers the time between the click and the opening of its target. It must be
    // gone again once the URL has been handed over, as checked further down.
    EXPECT_TRUE(CBDefaultViewController::sharedController()->loadingView());
    ASSERT_TRUE(waitFor([&] { return !app->openedURLs().empty(); }, 60));
    // The click carried the page's pairs; the address that redirected is opened.
    const auto clicks = server.received("/ads/api/click.json");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].param("to"), "kesklunge2");
    EXPECT_EQ(clicks[0].param("cgn"), "c-12");
    EXPECT_EQ(clicks[0].param("creative"), "cr-3");
    // Read without another wait: by the time the URL is opened, the redirect has already been
    // followed to its landing page.
    EXPECT_EQ(server.received("/ads/land/7").size(), 1u);
    EXPECT_EQ(app->openedURLs(), (std::vector<std::string>{server.httpBase() + "ads/go/7"}));
    EXPECT_EQ(CBDefaultViewController::sharedController()->loadingView(), nullptr);
    ASSERT_TRUE(waitFor([&] { return view->superview() == nullptr; }, 60));
    // A page left through a link reports dismiss and click, without the close event that the close
    // mark gives.
    EXPECT_EQ(rec->events, (std::vector<std::string>{"should-request", "should-display", "dismiss", "click"}));
}

TEST_F(AdClient, NoPageReachesTheDelegate) {
    struct Case {
        const char* location;
        standin::Script script;
    } cases[] = {
        {"none", {}},                    // status 200 without a page
        {"missing", {}},                 // status 404 in the reply
        {"Default", {.status = 500}},    // the server failed
        {"Default", {.garbage = true}},  // not a JSON object
        {"Default", {.close = true}},    // no reply at all
    };
    // Set before the first load, so that the first recorded request already carries the flag
    // checked at the end.
    client->setCache(true);
    for (const Case& c : cases) {
        rec->events.clear();
        // The scripted cases all use the same path, so the previous case's script is cleared
        // before the next one is set.
        server.clearScripts();
        if (c.script.status || c.script.garbage || c.script.close) server.script("/ads/api/get.json", c.script);
        client->loadInterstitial(c.location);
        ASSERT_TRUE(waitFor([&] { return rec->has("none"); }, 60)) << c.location;
        EXPECT_TRUE(client->pages().empty()) << c.location;
    }
    // The server's record runs over all the cases; entry 0 is the request of the first one.
    EXPECT_EQ(server.received("/ads/api/get.json")[0].param("cache"), "1");
}

TEST_F(AdClient, ADeepLinkTheApplicationCannotOpenFallsBackToTheLinkTarget) {
    client->loadInterstitial("deep");
    ASSERT_TRUE(waitFor([&] { return page() && page()->state() == CBView::kStateShown; }));
    press(page(), "get");
    ASSERT_TRUE(waitFor([&] { return !app->openedURLs().empty(); }));
    // The list holds a single entry, so the deep link itself was not handed to the application
    // before its target was.
    EXPECT_EQ(app->openedURLs(), (std::vector<std::string>{server.httpBase() + "ads/go/7"}));
}

TEST_F(AdClient, TheOpenerLoadsWebLinksOnAnyHostUpToItsLength) {
    const std::string longest = "http://127.0.0.1/" + std::string(CBURLOpener::kMaxURLLength - 17, 'a');
    struct Case {
        std::string url;
        bool open;
    } cases[] = {
        {"http://127.0.0.1:8080/go", true},
        {"https://localhost/go", true},
        {"http://127.0.0.2:8080/go", true},
        {"https://example.com/go", true},
        {longest, true},
        {longest + "a", false},
        {"ftp://127.0.0.1/go", false},
        {"file:///etc/hostname", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CBURLOpener::mayOpen(pf::URL::URLWithString(c.url)), c.open) << c.url;
    EXPECT_FALSE(CBURLOpener::mayOpen(nullptr));
}

TEST_F(AdClient, ALinkPastTheOpenersLengthIsNoCommand) {
    client->loadInterstitial("long");
    ASSERT_TRUE(waitFor([&] { return page() && page()->state() == CBView::kStateShown; }));
    pf::Ref<CBView> view = page();
    press(view.get(), "get");
    press(view.get(), "close");
    // Links are decided in the order they were followed.
    ASSERT_TRUE(waitFor([&] { return rec->has("close") || rec->has("click"); }));
    EXPECT_FALSE(rec->has("click"));
    ASSERT_TRUE(waitFor([&] { return view->superview() == nullptr; }, 60));
    EXPECT_TRUE(server.received("/ads/api/click.json").empty());
    EXPECT_TRUE(app->openedURLs().empty());
}

// Ad targets live on other hosts: 127.0.0.2 plays one, at the stand-in's port.
TEST_F(AdClient, TargetsOnAnotherHostAreFetchedThereAndHandedOn) {
    // Both servers can use the same port number because they listen on different loopback
    // addresses. Only the host tells their URLs apart.
    const std::string other = "http://127.0.0.2:" + std::to_string(server.httpPort()) + "/";
    kl::ScriptedServer elsewhere(
        [](const kl::ScriptedRequest& r) {
            // "/ads/go/" has 8 characters, so "/ads/go/7" leaves "7" and is redirected to
            // "/ads/land/7". The Location has no host and so stays on this server.
            if (r.target.starts_with("/ads/go/"))
                return kl::httpReply(302, {{"Location", "/ads/land/" + r.target.substr(8)}}, "");
            return kl::httpReply(200, {{"Content-Type", "text/html"}}, "<p>landed</p>");
        },
        "127.0.0.2", server.httpPort());
    // A failed assertion in here returns from the lambda only, not from the test, so each message
    // names the location it belongs to.
    auto follow = [&](const char* location) {
        rec->events.clear();
        // The list of opened URLs grows over the three calls. The wait is therefore for one more
        // than before, as a check for a non-empty list would pass at once from the second call on.
        const size_t opened = app->openedURLs().size();
        client->loadInterstitial(location);
        ASSERT_TRUE(waitFor([&] { return page() && page()->state() == CBView::kStateShown; })) << location;
        press(page(), "get");
        ASSERT_TRUE(waitFor([&] { return app->openedURLs().size() > opened; }, 60)) << location;
        EXPECT_EQ(rec->events, (std::vector<std::string>{"should-request", "should-display", "dismiss", "click"}))
            << location;
        EXPECT_EQ(CBDefaultViewController::sharedController()->loadingView(), nullptr) << location;
    };
    follow("elsewhere");       // the link's target
    follow("deep_elsewhere");  // a deep link there
    follow("away");            // a redirect there, followed
    EXPECT_EQ(app->openedURLs(),
              (std::vector<std::string>{other + "ads/go/7", other + "ads/go/9", server.httpBase() + "ads/away/7"}));
    std::vector<std::string> fetched;
    for (const auto& r : elsewhere.received()) fetched.push_back(r.method + " " + r.target);
    EXPECT_EQ(fetched, (std::vector<std::string>{"GET /ads/go/7", "GET /ads/land/7", "GET /ads/go/9", "GET /ads/land/9",
                                                 "GET /ads/land/7"}));
    // Clicks are reported to the API's host, one for each link, wherever the target lies.
    EXPECT_EQ(server.received("/ads/api/click.json").size(), 3u);
}

TEST_F(AdClient, APagePastTheMemoryLimitIsTakenDown) {
    client->loadInterstitial("hungry");
    // Waits only until the page exists, not until it is shown, because the limit may be reached
    // before that.
    ASSERT_TRUE(waitFor([&] { return page() != nullptr; }));
    pf::Ref<CBView> view = page();
    ASSERT_TRUE(waitFor([&] { return rec->has("none"); })) << "the page was never given up";
    // Checks that giving the page up is the last thing reported: no dismiss or close follows it.
    EXPECT_EQ(rec->events.back(), "none");
    EXPECT_TRUE(client->pages().empty());
    // Shown by then or not, it leaves the screen.
    ASSERT_TRUE(waitFor([&] { return view->superview() == nullptr; }, 60));
    EXPECT_FALSE(CBDefaultViewController::sharedController()->viewIsVisible());
    // The engine serves the next page.
    rec->events.clear();
    ASSERT_TRUE(showOne());
}

// A page that sends itself elsewhere (the web view refuses the place) before
// anything of it shows is taken down as one that did not load; one that got
// as far as its close mark stays, and the mark still closes it.
TEST_F(AdClient, APageThatLeavesBeforeItShowsIsGivenUp) {
    client->setPageLoadTimeout(kWait);  // given up for what it did, not for a busy machine's slowness
    for (const char* location : {"leave_head", "leave_body"}) {
        SCOPED_TRACE(location);
        rec->events.clear();
        client->loadInterstitial(location);
        // Either outcome ends the wait, so a page that is displayed by mistake fails on the next
        // comparison instead of running into the timeout.
        ASSERT_TRUE(waitFor([&] { return rec->has("none") || rec->has("should-display"); }))
            << "the page neither showed nor failed";
        ASSERT_EQ(rec->events, (std::vector<std::string>{"should-request", "none"}));
        EXPECT_TRUE(client->pages().empty());
        EXPECT_FALSE(CBDefaultViewController::sharedController()->viewIsVisible());
    }
    rec->events.clear();
    client->loadInterstitial("leave_late");
    // The shown state is awaited rather than the should-display event, which comes before the page
    // is up and could not yet prove that it stays.
    ASSERT_TRUE(waitFor([&] { return (page() && page()->state() == CBView::kStateShown) || rec->has("none"); }));
    pf::Ref<CBView> view = page();
    ASSERT_TRUE(view) << "the page was given up";
    // Sent elsewhere again once shown: it stays.
    LogCapture log;
    const std::string later = "http://127.0.0.2:" + std::to_string(server.httpPort()) + "/ads/later";
    view->evaluateJavaScript("location.href='" + later + "'");
    // A page that stays produces no delegate event, so the web view's refusal in the log is the
    // sign that the attempt has been dealt with.
    ASSERT_TRUE(waitFor([&] { return log.contains("refused to load " + later) || rec->has("none"); }));
    EXPECT_EQ(view->state(), CBView::kStateShown);
    press(view.get(), "close");
    ASSERT_TRUE(waitFor([&] { return rec->has("close") || rec->has("none"); }));
    // The full list also shows that no "none" came in between: neither attempt to leave was taken
    // as a failed load.
    EXPECT_EQ(rec->events, (std::vector<std::string>{"should-request", "should-display", "dismiss", "close"}));
}

TEST_F(AdClient, TheMoreAppsLinkCarriesItsOwnPairs) {
    client->loadMoreApps();
    ASSERT_TRUE(waitFor([&] { return page() && page()->state() == CBView::kStateShown; }));
    EXPECT_EQ(page()->type(), CBView::kTypeMoreApps);
    pf::Ref<CBView> view = page();
    press(view.get(), "get");
    ASSERT_TRUE(waitFor([&] { return !app->openedURLs().empty(); }));
    const auto clicks = server.received("/ads/api/click.json");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].param("to"), "kesklunge2");
    // These pairs belong to this page's link: "m-1" here, where the interstitial's link sends
    // "c-12", and a type pair beside it.
    EXPECT_EQ(clicks[0].param("cgn"), "m-1");
    EXPECT_EQ(clicks[0].param("type"), "list");
    EXPECT_EQ(app->openedURLs(), (std::vector<std::string>{server.httpBase() + "ads/go/8"}));
    ASSERT_TRUE(waitFor([&] { return view->superview() == nullptr; }, 60));
}

TEST_F(AdClient, TheDelegateCanRefuseTheRequestAndTheDisplay) {
    rec->request = false;
    client->loadInterstitial();
    EXPECT_EQ(server.received("/ads/api/get.json").size(), 0u);
    rec->request = true;
    rec->display = false;
    client->loadInterstitial();
    ASSERT_TRUE(waitFor([&] { return rec->has("should-display"); }));
    ASSERT_TRUE(page());
    // Refusing the display does not discard the page: it stays in the client's list, loaded but
    // never added to the window.
    EXPECT_EQ(page()->state(), CBView::kStateLoaded);
    EXPECT_EQ(page()->superview(), nullptr);
    EXPECT_FALSE(CBDefaultViewController::sharedController()->viewIsVisible());
}

TEST_F(AdClient, APageThatNeverLoadsIsGivenUp) {
    // The page waits for this image, and the stalled reply keeps it from finishing. TearDown
    // releases the stall.
    server.script("/ads/pixel.png", {.stall = true});
    // Two seconds is the client's own limit. It lies far below the 90 seconds of the surrounding
    // wait, so the client gives up long before the test would.
    client->setPageLoadTimeout(2);
    client->loadInterstitial("slow");
    ASSERT_TRUE(waitFor([&] { return rec->has("none"); }));
    EXPECT_TRUE(client->pages().empty());
    EXPECT_FALSE(rec->has("should-display"));
}

// The presenter alone, with pages that load nothing.
TEST_F(AdClient, OnePageIsVisibleAtATimeAndAnInterruptedDismissalLeavesItUp) {
    CBDefaultViewController* presenter = CBDefaultViewController::sharedController();
    pf::Ref<CBView> first = pf::make<CBView>(window->frame());
    pf::Ref<CBView> second = pf::make<CBView>(window->frame());
    presenter->displayInterstitial(first.get());
    // The presentation frame is the one animated at this moment, 480 * 0.6 = 288 wide, while
    // frame() already has the final size. The two are equal once the pop has ended.
    EXPECT_FLOAT_EQ(first->presentationFrame().size.width, 480 * 0.6f);  // the pop starts small
    // The first page is still up, so this call leaves the second one off the window; it is not
    // stacked on top.
    presenter->displayInterstitial(second.get());
    EXPECT_EQ(first->superview(), window.get());
    EXPECT_EQ(second->superview(), nullptr);
    // The count covers the animations of every view, so the fade of the background is over as well
    // when it reaches zero.
    ASSERT_TRUE(waitFor([] { return CBBasicAnimation::runningCount() == 0; }, 60));
    EXPECT_TRUE(CGRectEqualToRect(first->presentationFrame(), first->frame()));

    // The dimming: a radial gradient of black, 0.4 in the middle to 0.6 at the rim.
    first->removeFromSuperview();
    pf::Raster raster;
    pf::overlay::paint(raster, 960, 640);
    // The raster has two pixels per point, so row 320 and column 480 are the middle of the window.
    // Offset 3 in the four bytes of a pixel is alpha, and 0.4 * 255 = 102.
    EXPECT_NEAR(raster.rgba[(320 * 960 + 480) * 4 + 3], 102, 2);
    // One pixel in from the corner, where the gradient has reached its rim: 0.6 * 255 = 153.
    EXPECT_NEAR(raster.rgba[(1 * 960 + 1) * 4 + 3], 153, 2);
    window->addSubview(first.get());

    presenter->dismissInterstitial(first.get());
    EXPECT_EQ(first->state(), CBView::kStateDismissing);
    // The presenter stops counting the page as visible when the dismissal starts, although the
    // view is still on the window.
    EXPECT_FALSE(presenter->viewIsVisible());
    // Another scale animation takes over before the shrink has finished.
    CBBasicAnimation* other = CBBasicAnimation::animationWithKeyPath("transform.scale");
    // From 1 to 1 changes nothing on the screen. What matters is the key, shared with the shrink,
    // which this animation replaces.
    other->setFromValue(1);
    other->setToValue(1);
    CBBasicAnimation::addToView(other, first.get(), "transform.scale");
    ASSERT_TRUE(waitFor([] { return CBBasicAnimation::runningCount() == 0; }, 60));
    // The dismissal is completed only by a shrink that runs to its end. An interrupted one leaves
    // the page on the window, still in the dismissing state.
    EXPECT_EQ(first->state(), CBView::kStateDismissing);
    EXPECT_EQ(first->superview(), window.get());
    EXPECT_TRUE(presenter->backgroundView()->isHidden());  // its own fade did finish
}

TEST_F(AdClient, OrientViewFitsTheFrameToTheInterface) {
    struct Case {
        int orientation;
        // Orientations 1 and 2 both have the sine 0, as a half turn gives the same sine as no
        // turn. The quarter turns 3 and 4 differ in sign.
        float width, height, rotation;  // the rotation's sine
    } cases[] = {{1, 320, 480, 0}, {2, 320, 480, 0}, {3, 480, 320, 1}, {4, 480, 320, -1}};
    for (const Case& c : cases) {
        app->setStatusBarOrientation(c.orientation);
        pf::Ref<pf::View> v = pf::make<pf::View>(CGRectMake(0, 0, 320, 480));  // made upright
        CBDefaultViewController::sharedController()->orientView(v.get());
        EXPECT_FLOAT_EQ(v->frame().size.width, c.width) << c.orientation;
        EXPECT_FLOAT_EQ(v->frame().size.height, c.height) << c.orientation;
        // In an affine transform that rotates, b is the sine of the angle.
        EXPECT_NEAR(v->transform().b, c.rotation, 1e-6) << c.orientation;
        // The centre of a 320 by 480 frame at the origin. Swapping the sides must not move it.
        EXPECT_EQ(v->center(), CGPointMake(160, 240)) << c.orientation;
    }
    app->setStatusBarOrientation(3);
    // This view is already as wide as the landscape interface, so orientView must not swap its
    // sides a second time.
    pf::Ref<pf::View> landscape = pf::make<pf::View>(window->frame());  // the window's own frame stays
    CBDefaultViewController::sharedController()->orientView(landscape.get());
    EXPECT_TRUE(CGRectEqualToRect(landscape->frame(), window->frame()));
}

TEST_F(AdClient, TheLoadingViewShowsOnceAndItsStripesWrap) {
    CBDefaultViewController* presenter = CBDefaultViewController::sharedController();
    presenter->displayLoadingView();
    presenter->displayLoadingView();
    int shown = 0;
    // Counts the loading views among the window's direct children, as a second display must find
    // the first and add none.
    for (auto& v : window->subviews()) shown += dynamic_cast<CBLoadingView*>(v.get()) != nullptr;
    EXPECT_EQ(shown, 1);
    CBLoadingView* loading = presenter->loadingView();
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->label()->text(), "Loading...");
    CBUnderfinedProgressBar* bar = loading->progressBar();
    // The bar is 30 high, so l = 30 - 9 = 21, which sets the range of the stripes' offset.
    const float l = bar->bounds().size.height - 9;  // 21
    float lowest = 0, highest = 0;
    for (int i = 0; i < 100; ++i) {
        bar->step();
        lowest = std::min(lowest, bar->offset());
        highest = std::max(highest, bar->offset());
    }
    EXPECT_FLOAT_EQ(highest, l);
    // With l = 21 the offset runs from -20 to 21. The low end is -l + 1 and not -l, and the 100
    // steps are enough to touch both ends.
    EXPECT_FLOAT_EQ(lowest, -l + 1);
    presenter->dismissLoadingView();
    EXPECT_EQ(presenter->loadingView(), nullptr);
    EXPECT_EQ(loading->superview(), nullptr);
    EXPECT_TRUE(presenter->reversedBackgroundView()->isHidden());
}

}  // namespace
