// Load failures on the reward page: only a failure of the page's own document
// fails it. The page runs on the real web engine; its frames come from servers
// the test starts on loopback, the one on 127.0.0.1 being the services'.
#include "tests/rewards/views/RewardsViewTest.h"

#include <algorithm>

#include "platform/net/ServiceDirectory.h"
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
};

TEST_F(KPWebViewFailures, OnlyThePagesOwnDocumentFailsIt) {
    ASSERT_TRUE(ServiceDirectory::shared().setServicesBase("http://perks.example/"));
    LogCapture log;
    Ref<KPRewardNotification> banner =
        make<KPRewardNotification>(keptPage("offer.html", "http://Perks.example:80/offer/?id=7", "<p>perk</p>"), 2);
    banner->presentWebView();
    KPWebView* page = banner->webView();
    Dictionary* ended = Dictionary::create();
    ended->setObject(String::create("The page's process ended."), "NSLocalizedDescriptionKey");
    struct Case {
        const char* failing;  // nullptr: no failing URL
        bool fails;
    } cases[] = {
        {nullptr, true},
        {"http://Perks.example:80/offer/?id=7", true},
        {"http://perks.example/offer/?id=7#display", true},  // the host in any case, the port left out
        {"http://perks.example/offer/?id=8", false},
        {"http://perks.example/frame.html", false},
        {"http://perks.example:8080/offer/?id=7", false},
        {"https://perks.example/offer/?id=7", false},
        {"http://127.0.0.2/offer/?id=7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing ? c.failing : "no URL");
        Error* error = c.failing ? urlError(URLErrorCannotConnectToHost, URL::URLWithString(c.failing))
                                 : Error::errorWithDomain(kURLErrorDomain, kWebViewErrorPageEnded, ended);
        page->webViewDidFailLoadWithError(page->webView(), error);
        EXPECT_EQ(AlertView::visibleAlert() != nullptr, c.fails);
        EXPECT_EQ(page->superview(), window.get());
        AlertView::dismissAll();
    }
    // Once for the page, however many other documents failed.
    EXPECT_EQ(pageLines(log), 1);
    EXPECT_TRUE(log.contains("KPWebView: http://perks.example/offer/?..."));
}

// Saved pages may keep frames the page library did not fetch; the web view
// refuses those that are not on the services' origin.
TEST_F(KPWebViewFailures, AFrameTheViewRefusesLeavesThePageShowing) {
    auto frame = [](const kl::ScriptedRequest&) {
        return kl::httpReply(200, {{"Content-Type", "text/html"}}, "<p id=f>frame</p>");
    };
    kl::ScriptedServer services(frame), otherHost(frame, "127.0.0.2"), otherPort(frame);
    ASSERT_TRUE(ServiceDirectory::shared().setServicesBase(services.url("/")));
    auto iframe = [](const std::string& src) { return "<iframe src='" + src + "'></iframe>"; };
    const std::string own = "<p id=own>perk</p>";
    const std::string ownText = "document.getElementById('own').textContent";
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
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlertView::dismissAll();
        LogCapture log;
        events.log.clear();
        Ref<KPRewardNotification> banner =
            make<KPRewardNotification>(keptPage("page" + std::to_string(n++) + ".html", c.url, c.body), 2);
        banner->setRewardDelegate(&events);
        KPWebView* page = banner->webView();
        auto shown = [&] { return std::count(events.log.begin(), events.log.end(), "didShowWebView") > 0; };
        // Waits for the page to show and log `lines` in all, or for the alert.
        auto present = [&](long lines) {
            banner->presentWebView();
            ASSERT_TRUE(kl::runLoopUntil(
                [&] { return (shown() && pageLines(log) >= lines) || AlertView::visibleAlert(); }, kEngineWait))
                << "the page neither showed nor failed";
            drainPosted();
        };
        ASSERT_NO_FATAL_FAILURE(present(c.lines));
        if (!c.shows) {
            AlertView* alert = AlertView::visibleAlert();
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->message(), "Unable to load");
            alert->dismissWithClickedButtonIndex(0);
            EXPECT_EQ(page->superview(), nullptr);
            continue;
        }
        EXPECT_EQ(AlertView::visibleAlert(), nullptr);
        EXPECT_EQ(page->superview(), window.get());
        EXPECT_EQ(events.log, (std::vector<std::string>{"willShowWebView", "didShowWebView"}));
        EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString(ownText), "perk");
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
        ASSERT_NO_FATAL_FAILURE(present(2 * c.lines));
        EXPECT_EQ(AlertView::visibleAlert(), nullptr);
        EXPECT_EQ(events.log, (std::vector<std::string>{"willShowWebView", "didShowWebView"}));
        EXPECT_EQ(pageLines(log), 2 * c.lines);
    }
}

}  // namespace
