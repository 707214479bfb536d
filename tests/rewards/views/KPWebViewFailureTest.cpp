// Load failures on the reward page: a failure of the page's main frame fails
// it, a frame within the page does not. The page runs on the real web
// engine; its frames come from servers the test starts on loopback, the one
// on 127.0.0.1 being the services'.
#include "tests/rewards/views/RewardsViewTest.h"

#include <algorithm>

#include "platform/net/ServiceDirectory.h"
#include "platform/ui/Touch.h"
#include "platform/ui/web/WebView.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/net/ScriptedServer.h"

using namespace pf;

namespace {

constexpr double kEngineWait = 90;  // seconds: the engine's processes start slowly on a busy machine

class KPWebViewFailures : public kl::RewardsViewTest {
protected:
    void TearDown() override {
        ServiceDirectory::shared().reset();
        kl::RewardsViewTest::TearDown();
    }
    // A reward whose page the rewards loader kept in `file`: `body`, as the document `url`.
    Dictionary* keptPage(const std::string& file, const std::string& url, const std::string& body) {
        home.write(file, "<html><body>" + body + "</body></html>");
        return reward({{"url", String::create(url)},
                       {"_url_file", String::create(home.file(file))},
                       {"_url_encoding", Number::numberWithUnsignedLongLong(4)}});
    }
    static long pageLines(const LogCapture& log) {
        return std::count_if(log.lines.begin(), log.lines.end(),
                             [](const std::string& l) { return l.starts_with("KPWebView: "); });
    }
    // Turns the run loop until what the engine posted so far has been told.
    static void drainPosted() {
        bool drained = false;
        RunLoop::main().post([&] { drained = true; });
        ASSERT_TRUE(kl::runLoopUntil([&] { return drained; }, kEngineWait));
    }
    // The banner of a new page, the alerts and events of the page before gone.
    Ref<KPRewardNotification> bannerFor(const std::string& url, const std::string& body) {
        AlertView::dismissAll();
        events.log.clear();
        Ref<KPRewardNotification> banner =
            make<KPRewardNotification>(keptPage("page" + std::to_string(++pages) + ".html", url, body), 2);
        banner->setRewardDelegate(&events);
        return banner;
    }
    int pages = 0;
    bool shown() const { return std::count(events.log.begin(), events.log.end(), "didShowWebView") > 0; }
    // Shows the banner's page and waits for it to show and log `lines` in all, or for the alert.
    void present(KPRewardNotification* banner, const LogCapture& log, long lines) {
        banner->presentWebView();
        ASSERT_TRUE(kl::runLoopUntil([&] { return (shown() && pageLines(log) >= lines) || AlertView::visibleAlert(); },
                                     kEngineWait))
            << "the page neither showed nor failed";
        drainPosted();
    }
    // The page failed: "Unable to load", whose OK closes it.
    static void expectFailedAndClosed(KPWebView* page) {
        AlertView* alert = AlertView::visibleAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "Perk");
        EXPECT_EQ(alert->message(), "Unable to load");
        alert->dismissWithClickedButtonIndex(0);
        EXPECT_EQ(page->superview(), nullptr);
    }
    // A tap at a window point, delivered to the view hit as the application delivers touches.
    void tap(CGPoint p) {
        Ref<View> hit(window->hitTest(p));
        ASSERT_NE(hit.get(), nullptr);
        Ref<Touch> t = make<Touch>(hit.get(), window.get(), p, clock->now());
        TouchList list{t.get()};
        hit->touchesBegan(list, nullptr);
        t->update(TouchPhase::Ended, p, clock->now());
        hit->touchesEnded(list, nullptr);
    }
    static kl::ScriptedReply framePage(const kl::ScriptedRequest&) {
        return kl::httpReply(200, {{"Content-Type", "text/html"}}, "<p id=f>frame</p>");
    }
    static std::string iframe(const std::string& src) { return "<iframe src='" + src + "'></iframe>"; }
    static constexpr const char* kOwn = "<p id=own>perk</p>";
    static constexpr const char* kOwnText = "document.getElementById('own').textContent";
};

TEST_F(KPWebViewFailures, OnlyAFramesFailureLeavesThePageShowing) {
    ASSERT_TRUE(ServiceDirectory::shared().setServicesBase("http://perks.example/"));
    LogCapture log;
    Ref<KPRewardNotification> banner =
        make<KPRewardNotification>(keptPage("offer.html", "http://perks.example/offer/?id=7", "<p>perk</p>"), 2);
    banner->presentWebView();
    KPWebView* page = banner->webView();
    Dictionary* ended = Dictionary::create();
    ended->setObject(String::create("The page's process ended."), "NSLocalizedDescriptionKey");
    struct Case {
        const char* failing;  // nullptr: the page's process ended
        bool inFrame;
        bool fails;
    } cases[] = {
        {nullptr, false, true},
        {"http://perks.example/offer/?id=7", false, true},
        {"http://perks.example/offer/?id=8", false, true},  // a link, form or script sent the page there
        {"http://127.0.0.2/offer/?id=7", false, true},
        {"http://perks.example/frame.html", true, false},
        {"http://127.0.0.2/frame.html", true, false},
        {"http://perks.example/offer/?id=7", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failing ? c.failing : "no URL") + (c.inFrame ? " in a frame" : ""));
        Error* error = c.failing ? urlError(URLErrorCannotConnectToHost, URL::URLWithString(c.failing))
                                 : Error::errorWithDomain(kURLErrorDomain, kWebViewErrorPageEnded, ended);
        if (c.inFrame) error->userInfo()->setObject(Number::numberWithBool(true), kWebViewErrorFrameKey);
        page->webViewDidFailLoadWithError(page->webView(), error);
        EXPECT_EQ(AlertView::visibleAlert() != nullptr, c.fails);
        EXPECT_EQ(page->superview(), window.get());
        AlertView::dismissAll();
    }
    // Once for the page, however many frames failed.
    EXPECT_EQ(pageLines(log), 1);
    EXPECT_TRUE(log.contains("KPWebView: http://perks.example/frame.html did not load"));
}

// Saved pages may keep frames the page library did not fetch; the web view
// refuses those that are not on the services' origin.
TEST_F(KPWebViewFailures, AFrameTheViewRefusesLeavesThePageShowing) {
    kl::ScriptedServer services(framePage), otherHost(framePage, "127.0.0.2"), otherPort(framePage);
    ASSERT_TRUE(ServiceDirectory::shared().setServicesBase(services.url("/")));
    const std::string own = kOwn;
    struct Case {
        const char* what;
        std::string url, body;
        bool shows;
        long lines;  // of the reward page in the log
    } cases[] = {
        {"frames on another host and port", services.url("/perk/"),
         own + iframe(otherHost.url("/frame.html")) + iframe(otherPort.url("/frame.html")), true, 1},
        {"a frame on the services' origin", services.url("/perk/"), own + iframe(services.url("/frame.html")), true, 0},
        {"a page on another host", otherHost.url("/perk/"), own, false, 0},
        {"a page on another port", otherPort.url("/perk/#top"), own, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Ref<KPRewardNotification> banner = bannerFor(c.url, c.body);
        KPWebView* page = banner->webView();
        ASSERT_NO_FATAL_FAILURE(present(banner.get(), log, c.lines));
        if (!c.shows) {
            expectFailedAndClosed(page);
            continue;
        }
        EXPECT_EQ(AlertView::visibleAlert(), nullptr);
        EXPECT_EQ(page->superview(), window.get());
        EXPECT_EQ(events.log, (std::vector<std::string>{"willShowWebView", "didShowWebView"}));
        EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString(kOwnText), "perk");
        EXPECT_EQ(pageLines(log), c.lines);
        EXPECT_EQ(otherHost.received().size() + otherPort.received().size(), 0u);
        if (c.lines == 0) {
            EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString(
                          "document.querySelector('iframe').contentDocument.getElementById('f').textContent"),
                      "frame");
            continue;
        }
        // Shown again, the page says again what it showed without.
        page->dismiss();
        events.log.clear();
        ASSERT_NO_FATAL_FAILURE(present(banner.get(), log, 2 * c.lines));
        EXPECT_EQ(AlertView::visibleAlert(), nullptr);
        EXPECT_EQ(events.log, (std::vector<std::string>{"willShowWebView", "didShowWebView"}));
        EXPECT_EQ(pageLines(log), 2 * c.lines);
    }
}

// Once the page shows, its main frame sent where it may not go (by a tapped
// link or a script, straight or through a redirect), or where its load
// fails, fails the page; a frame within it, at any depth, does not.
TEST_F(KPWebViewFailures, TheMainFrameSentAwayFailsThePageAFrameDoesNot) {
    kl::ScriptedServer otherHost(framePage, "127.0.0.2"), otherPort(framePage);
    const std::string moved = otherHost.url("/moved");
    kl::ScriptedReply closed;  // no reply at all
    closed.close = true;
    kl::ScriptedServer services([&](const kl::ScriptedRequest& r) {
        if (r.target == "/to-host") return kl::httpReply(302, {{"Location", moved}}, "");
        if (r.target == "/close") return closed;
        if (r.target == "/nest") return kl::httpReply(200, {{"Content-Type", "text/html"}}, iframe(moved));
        return framePage(r);
    });
    ASSERT_TRUE(ServiceDirectory::shared().setServicesBase(services.url("/")));
    const std::string own = kOwn;
    const std::string link = "<a href='" + otherHost.url("/next") +
                             "' style='position:absolute;left:0;top:0;width:240px;height:160px'>next</a>";
    auto go = [](const std::string& url) { return "location.href='" + url + "'"; };
    struct Case {
        const char* what;
        std::string body;
        std::string script;  // run once the page shows; none: the link is tapped
        bool fails;
        long lines;  // of the reward page in the log
    } cases[] = {
        {"a link to another host, tapped", own + link, "", true, 0},
        {"a script sending the page to another port", own, go(otherPort.url("/next")), true, 0},
        {"a script sending the page through a redirect to another host", own, go(services.url("/to-host")), true, 0},
        {"a script sending the page where its load fails", own, go(services.url("/close")), true, 0},
        {"a frame in a frame, on another host", own + iframe(services.url("/nest")), "", false, 1},
        {"a frame redirected to another host", own + iframe(services.url("/to-host")), "", false, 1},
        {"a frame whose load fails", own + iframe(services.url("/close")), "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Ref<KPRewardNotification> banner = bannerFor(services.url("/perk/"), c.body);
        KPWebView* page = banner->webView();
        ASSERT_NO_FATAL_FAILURE(present(banner.get(), log, c.lines));
        ASSERT_EQ(AlertView::visibleAlert(), nullptr) << "the page failed as it loaded";
        EXPECT_EQ(events.log, (std::vector<std::string>{"willShowWebView", "didShowWebView"}));
        EXPECT_EQ(pageLines(log), c.lines);
        if (c.fails) {
            if (c.script.empty())
                ASSERT_NO_FATAL_FAILURE(tap(CGPointMake(120, 80)));
            else
                page->webView()->evaluateJavaScript(c.script);
            // Told as a failure either way: as the page's (an alert) or, wrongly, as a frame's (a line).
            ASSERT_TRUE(kl::runLoopUntil([&] { return AlertView::visibleAlert() || pageLines(log) > 0; }, kEngineWait))
                << "no failure was told";
            EXPECT_EQ(pageLines(log), 0);
            ASSERT_NO_FATAL_FAILURE(expectFailedAndClosed(page));
        } else {
            EXPECT_EQ(page->superview(), window.get());
            EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString(kOwnText), "perk");
        }
        EXPECT_EQ(otherHost.received().size() + otherPort.received().size(), 0u);
    }
}

}  // namespace
