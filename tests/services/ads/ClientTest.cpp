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
#include "platform/ui/View.h"
#include "services/ads/CrossBanner.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"
#include "tools/standin/Standin.h"

namespace {

constexpr double kWait = 90;  // the web engine starts slowly on a busy machine

class Recorder : public pf::Object, public CrossBannerDelegate {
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

class AdClient : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        pf::ServiceDirectory::shared().reset();
        ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(server.httpBase()));
        app = pf::Application::createForTesting(&appDelegate);
        window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
        window->makeKeyAndVisible();
        client = CrossBanner::sharedCrossBanner();
        client->setAppId("4b6c3e9a1f20d5c8e7a1b2c3");
        client->setAppSignature("9e1d4c7b2a5f8e3d6c9b0a1f4e7d2c5b8a3f6e9d");
        client->setDelegate(rec.get());
    }
    void TearDown() override {
        server.releaseStalls();
        CBBasicAnimation::removeAll();
        CrossBanner::purgeSharedCrossBanner();
        CBDefaultViewController::purgeSharedController();
        window.reset();
        pf::Application::destroyForTesting();
        pf::ServiceDirectory::shared().reset();
    }
    bool waitFor(const std::function<bool()>& done, double seconds = kWait) { return kl::runLoopUntil(done, seconds); }
    CBView* page() const { return client->pages().empty() ? nullptr : client->pages().back().get(); }
    // The page's link, followed as a tap on it would.
    void press(CBView* view, const char* id, int times = 1) {
        std::string script;
        for (int i = 0; i < times; ++i) script += "document.getElementById('" + std::string(id) + "').click();";
        view->stringByEvaluatingJavaScriptFromString(script);
    }
    CBView* showOne() {
        client->install();
        client->loadInterstitial();
        if (!waitFor([&] { return page() && page()->state() == CBView::kStateShown; })) return nullptr;
        return page();
    }

    pf::AutoreleasePool pool;
    kl::ScopedBundle bundle{kl::bundleDir()};
    standin::Standin server{[] {
        standin::Options o;
        o.https = false;
        return o;
    }()};
    NoDelegate appDelegate;
    pf::Application* app = nullptr;
    pf::Ref<pf::Window> window;
    pf::Ref<Recorder> rec = pf::make<Recorder>();
    CrossBanner* client = nullptr;
};

TEST_F(AdClient, ShowsAnInterstitialAndClosesIt) {
    pf::Ref<CBView> view = showOne();
    ASSERT_TRUE(view) << "no page was shown";
    EXPECT_EQ(rec->events, (std::vector<std::string>{"should-request", "should-display"}));
    EXPECT_EQ(server.received("/ads/api/install.json").size(), 1u);
    EXPECT_EQ(server.received("/ads/api/get.json").size(), 1u);
    EXPECT_EQ(server.received("/ads/api/get.json")[0].param("location"), "Default");
    CBDefaultViewController* presenter = CBDefaultViewController::sharedController();
    EXPECT_TRUE(presenter->viewIsVisible());
    EXPECT_EQ(view->superview(), window.get());
    EXPECT_FALSE(presenter->backgroundView()->isHidden());
    EXPECT_EQ(view->responseContext()->stringForKey("ad_id")->str(), "7");

    // Pressed twice before the page has gone: one close.
    press(view.get(), "close", 2);
    ASSERT_TRUE(waitFor([&] { return rec->has("close"); }));
    EXPECT_EQ(view->state(), CBView::kStateDismissing);
    ASSERT_TRUE(waitFor([&] { return view->superview() == nullptr; }, 5));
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
    EXPECT_TRUE(CBDefaultViewController::sharedController()->loadingView());
    ASSERT_TRUE(waitFor([&] { return !app->openedURLs().empty(); }, 20));
    // The click carried the page's pairs; the address that redirected is opened.
    const auto clicks = server.received("/ads/api/click.json");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].param("to"), "kesklunge2");
    EXPECT_EQ(clicks[0].param("cgn"), "c-12");
    EXPECT_EQ(clicks[0].param("creative"), "cr-3");
    EXPECT_EQ(server.received("/ads/land/7").size(), 1u);
    EXPECT_EQ(app->openedURLs(), (std::vector<std::string>{server.httpBase() + "ads/go/7"}));
    EXPECT_EQ(CBDefaultViewController::sharedController()->loadingView(), nullptr);
    ASSERT_TRUE(waitFor([&] { return view->superview() == nullptr; }, 5));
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
    for (const Case& c : cases) {
        rec->events.clear();
        server.clearScripts();
        if (c.script.status || c.script.garbage || c.script.close) server.script("/ads/api/get.json", c.script);
        client->loadInterstitial(c.location);
        ASSERT_TRUE(waitFor([&] { return rec->has("none"); }, 20)) << c.location;
        EXPECT_TRUE(client->pages().empty()) << c.location;
    }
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
    EXPECT_EQ(page()->state(), CBView::kStateLoaded);
    EXPECT_EQ(page()->superview(), nullptr);
    EXPECT_FALSE(CBDefaultViewController::sharedController()->viewIsVisible());
}

TEST_F(AdClient, APageThatNeverLoadsIsGivenUp) {
    server.script("/ads/pixel.png", {.stall = true});
    client->setPageLoadTimeout(2);
    client->loadInterstitial("slow");
    ASSERT_TRUE(waitFor([&] { return rec->has("none"); }));
    EXPECT_TRUE(client->pages().empty());
    EXPECT_FALSE(rec->has("should-display"));
}

}  // namespace
