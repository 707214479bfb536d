// Load failures on the reward page: a load of its main frame that fails, or
// its own address refused, fails it; a place the web view refuses to let its
// content reach does not. The page runs on the real web engine; its frames
// come from servers the test starts on loopback, the one on 127.0.0.1 being
// the services'.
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
    // A reward whose page the rewards loader kept in `file`: `head` and `body`, as the document `url`.
    Dictionary* keptPage(const std::string& file, const std::string& url, const std::string& body,
                         const std::string& head = "") {
        home.write(file, "<html><head>" + head + "</head><body>" + body + "</body></html>");
        return reward({{"url", String::create(url)},
                       {"_url_file", String::create(home.file(file))},
                       {"_url_encoding", Number::numberWithUnsignedLongLong(4)}});
    }
    // Lines of the log telling of a refused place that names `place`.
    static long refusedLines(const LogCapture& log, const std::string& place = "") {
        return std::count_if(log.lines.begin(), log.lines.end(), [&](const std::string& l) {
            return l.starts_with("WebView: refused to load ") && l.find(place) != std::string::npos;
        });
    }
    // Turns the run loop until what the engine posted so far has been told.
    static void drainPosted() {
        bool drained = false;
        RunLoop::main().post([&] { drained = true; });
        ASSERT_TRUE(kl::runLoopUntil([&] { return drained; }, kEngineWait));
    }
    // The banner of a new page, the alerts and events of the page before gone.
    Ref<KPRewardNotification> bannerFor(const std::string& url, const std::string& body, const std::string& head = "") {
        AlertView::dismissAll();
        events.log.clear();
        Ref<KPRewardNotification> banner =
            make<KPRewardNotification>(keptPage("page" + std::to_string(++pages) + ".html", url, body, head), 2);
        banner->setRewardDelegate(&events);
        return banner;
    }
    int pages = 0;
    bool shown() const { return std::count(events.log.begin(), events.log.end(), "didShowWebView") > 0; }
    // Shows the banner's page and waits for it to show and log `lines` in all, or for the alert.
    void present(KPRewardNotification* banner, const LogCapture& log, long lines) {
        banner->presentWebView();
        ASSERT_TRUE(kl::runLoopUntil(
            [&] { return (shown() && refusedLines(log) >= lines) || AlertView::visibleAlert(); }, kEngineWait))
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
    // The page's close link, at the bottom right; another link goes at the top left.
    static constexpr const char* kClose =
        "<a href='perk://destroyview' "
        "style='position:absolute;left:240px;top:160px;width:240px;height:160px'>close</a>";
    static constexpr CGPoint kClosePoint = {360, 240};
    static constexpr const char* kLinkSpot = "position:absolute;left:0;top:0;width:240px;height:160px";
    static constexpr CGPoint kLinkPoint = {120, 80};
    static constexpr const char* kOwnText = "document.getElementById('own').textContent";
};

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
        long lines;  // of refused places in the log
    } cases[] = {
        {"frames on another host and port", services.url("/perk/"),
         own + iframe(otherHost.url("/frame.html")) + iframe(otherPort.url("/frame.html")), true, 2},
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
        EXPECT_EQ(refusedLines(log), c.lines);
        EXPECT_EQ(otherHost.received().size() + otherPort.received().size(), 0u);
        if (c.lines == 0) {
            EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString(
                          "document.querySelector('iframe').contentDocument.getElementById('f').textContent"),
                      "frame");
            continue;
        }
        // Shown again, the page's log names again each place it showed without.
        page->dismiss();
        events.log.clear();
        ASSERT_NO_FATAL_FAILURE(present(banner.get(), log, 2 * c.lines));
        EXPECT_EQ(AlertView::visibleAlert(), nullptr);
        EXPECT_EQ(events.log, (std::vector<std::string>{"willShowWebView", "didShowWebView"}));
        EXPECT_EQ(refusedLines(log), 2 * c.lines);
    }
}

// Whatever the page's content starts toward a place the web view refuses, in
// the main frame or in a frame of any kind at any depth, a link of a scheme
// no page loads included, is dropped: the page shows as it is, nothing is
// fetched there, one line of the log names the place, and the page's own
// close link still closes it.
// Inlined frames (the page library keeps a frame as a data: document) written
// with quotes and spaces load; a frame whose load fails stays empty. Only a
// load of the main frame that the web engine fails (a tapped link or a script
// sending the page where the connection drops) fails the page: "Unable to
// load", whose OK closes it.
TEST_F(KPWebViewFailures, WhatThePageStartsFailsItOnlyWhenTheEngineFailsItsLoad) {
    kl::ScriptedServer otherHost(framePage, "127.0.0.2");
    auto h = [&](const std::string& path) { return otherHost.url(path); };
    kl::ScriptedReply closed;  // no reply at all
    closed.close = true;
    kl::ScriptedServer services([&](const kl::ScriptedRequest& r) {
        if (r.target == "/to-host") return kl::httpReply(302, {{"Location", h("/moved")}}, "");
        if (r.target == "/close") return closed;
        return framePage(r);
    });
    ASSERT_TRUE(ServiceDirectory::shared().setServicesBase(services.url("/")));
    auto inlined = [](const std::string& html) { return "<iframe src=\"data:text/html," + html + "\"></iframe>"; };
    auto link = [](const std::string& url, const std::string& attributes = "") {
        return "<a href='" + url + "' " + attributes + " style='" + kLinkSpot + "'>next</a>";
    };
    struct Case {
        const char* what;
        std::string body;
        std::string script;   // run once the page shows; "tap": the link is tapped
        std::string refused;  // the place refused, if any
        bool fails = false;   // the engine fails the load
    } cases[] = {
        {"a frame moved by its own script", inlined("<script>location.href='" + h("/by-script") + "'</script>"), "",
         h("/by-script")},
        {"a frame moved by a meta refresh",
         inlined("<meta http-equiv='refresh' content='0; url=" + h("/by-refresh") + "'>"), "", h("/by-refresh")},
        {"a frame moved through its window", inlined("<p class='f'>a frame</p>"),
         "frames[0].location='" + h("/by-parent") + "'", h("/by-parent")},
        {"a frame in an inlined frame", inlined("<iframe src='" + h("/nested") + "'></iframe>"), "", h("/nested")},
        {"an object", "<object type='text/html' data='" + h("/object") + "'></object>", "", h("/object")},
        {"an embed", "<embed type='text/html' src='" + h("/embed") + "'>", "", h("/embed")},
        {"a frame in a sandboxed frame",
         "<iframe sandbox srcdoc=\"<iframe src='" + h("/sandboxed") + "'></iframe>\"></iframe>", "", h("/sandboxed")},
        {"a frame whose source changes while it loads",
         "<iframe id=f src='" + h("/first") + "'></iframe><script>f.src='" + services.url("/frame") + "'</script>", "",
         h("/first")},
        {"a frame redirected", iframe(services.url("/to-host")), "", h("/moved")},
        {"a tapped link", link(h("/link")), "tap", h("/link")},
        {"a script sending the page", "", "location.href='" + h("/script") + "'", h("/script")},
        {"a script sending the page through a redirect", "", "location.href='" + services.url("/to-host") + "'",
         h("/moved")},
        {"a form", "<form action='" + h("/form") + "'><input name=q value=1></form>", "document.forms[0].submit()",
         h("/form?q=1")},
        {"a new window", link(h("/window"), "target=_blank"), "tap", h("/window")},
        {"a mail link", link("mailto:player@example.com?subject=perk"), "tap",
         "mailto:player@example.com?subject=perk"},
        {"a phone link", link("tel:+3725550100"), "tap", "tel:+3725550100"},
        {"a link of another application", link("otherapp://open/7"), "tap", "otherapp://open/7"},
        {"a frame whose load fails", iframe(services.url("/close")), "", ""},
        {"a tapped link where the load fails", link(services.url("/close")), "tap", "", true},
        {"a script sending the page where its load fails", "", "location.href='" + services.url("/close") + "'", "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Ref<KPRewardNotification> banner = bannerFor(services.url("/perk/"), std::string(kOwn) + kClose + c.body);
        KPWebView* page = banner->webView();
        ASSERT_NO_FATAL_FAILURE(present(banner.get(), log, 0));
        ASSERT_EQ(AlertView::visibleAlert(), nullptr) << "the page failed as it loaded";
        if (c.script == "tap")
            ASSERT_NO_FATAL_FAILURE(tap(kLinkPoint));
        else if (!c.script.empty())
            page->webView()->evaluateJavaScript(c.script);
        if (c.fails) {
            ASSERT_TRUE(kl::runLoopUntil([&] { return AlertView::visibleAlert() != nullptr; }, kEngineWait))
                << "no failure was told";
            ASSERT_NO_FATAL_FAILURE(expectFailedAndClosed(page));
            continue;
        }
        const std::string named = loggableURL(c.refused);
        if (!c.refused.empty()) {
            ASSERT_TRUE(kl::runLoopUntil([&] { return log.contains(named) || AlertView::visibleAlert(); }, kEngineWait))
                << "nothing was refused";
        }
        // Whatever the refusal would tell has been told once the page's process answers.
        EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString(kOwnText, kEngineWait), "perk");
        ASSERT_NO_FATAL_FAILURE(drainPosted());
        EXPECT_EQ(AlertView::visibleAlert(), nullptr);
        EXPECT_EQ(page->superview(), window.get());
        // Not closed, so the reward is kept.
        EXPECT_EQ(events.log, (std::vector<std::string>{"willShowWebView", "didShowWebView"}));
        EXPECT_EQ(refusedLines(log, named), c.refused.empty() ? 0 : 1);
        EXPECT_FALSE(log.contains("refused to load data:"));
        // The page's own close link, tapped (over an alert, the tap would not reach it).
        AlertView::dismissAll();
        ASSERT_NO_FATAL_FAILURE(tap(kClosePoint));
        ASSERT_TRUE(kl::runLoopUntil([&] { return page->superview() == nullptr; }, kEngineWait))
            << "the close link did nothing";
    }
    EXPECT_EQ(otherHost.received().size(), 0u);
}

// A script that sends the page to a refused place stops its document where it
// stands. Stopped before anything of it shows, the page fails ("Unable to
// load", whose OK closes it); stopped after its close link, it shows as it is.
TEST_F(KPWebViewFailures, ARefusalThatLeavesNothingToShowFailsThePage) {
    kl::ScriptedServer services(framePage), otherHost(framePage, "127.0.0.2");
    ASSERT_TRUE(ServiceDirectory::shared().setServicesBase(services.url("/")));
    const std::string away = otherHost.url("/away"), leave = "<script>location.href='" + away + "'</script>";
    const std::string rest = std::string(kOwn) + kClose;
    struct Case {
        const char* what;
        std::string head, body;
        bool fails;
    } cases[] = {
        {"in the head", leave, rest, true},
        {"at the top of the body", "", leave + rest, true},
        {"after the close link", "", rest + leave + "<p>more</p>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Ref<KPRewardNotification> banner = bannerFor(services.url("/perk/"), c.body, c.head);
        KPWebView* page = banner->webView();
        ASSERT_NO_FATAL_FAILURE(present(banner.get(), log, 1));
        EXPECT_EQ(refusedLines(log, away), 1);
        if (c.fails) {
            EXPECT_EQ(events.log, std::vector<std::string>{"willShowWebView"});
            ASSERT_NO_FATAL_FAILURE(expectFailedAndClosed(page));
            continue;
        }
        EXPECT_EQ(AlertView::visibleAlert(), nullptr);
        EXPECT_EQ(events.log, (std::vector<std::string>{"willShowWebView", "didShowWebView"}));
        ASSERT_NO_FATAL_FAILURE(tap(kClosePoint));
        ASSERT_TRUE(
            kl::runLoopUntil([&] { return page->superview() == nullptr || AlertView::visibleAlert(); }, kEngineWait));
        EXPECT_EQ(page->superview(), nullptr) << "the close link did nothing";
    }
    EXPECT_EQ(otherHost.received().size(), 0u);
}

}  // namespace
