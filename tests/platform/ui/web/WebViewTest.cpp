// The web view on the real engine, headless: pages come from a server the test
// starts on 127.0.0.1, set as the services' base. The engine's processes start slowly on a busy machine,
// so every wait is generous; a passing test ends as soon as its page answers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/PngFile.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/web/ReachProxy.h"
#include "platform/ui/web/WebView.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/SmallDisk.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"
#include "tests/platform/net/LoopbackServer.h"
#include "tests/platform/ui/web/ConfinedMedia.h"
#include "tests/platform/ui/web/WatchedFifo.h"
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

namespace {

constexpr double kPageWait = 90;  // seconds

struct Decision {
    std::string url, method, body;
    pf::WebViewNavigationType type;
};

class Recorder : public pf::WebViewDelegate {
public:
    std::vector<Decision> decisions;
    std::function<void(const std::string& url)> onDecide;
    int starts = 0, finishes = 0;
    std::vector<long> failures;
    // Links of the "perk" scheme are commands, never loads; so is a posted form.
    bool refuseCommands = true;

    bool webViewShouldStartLoadWithRequest(pf::WebView*, pf::URLRequest* request,
                                           pf::WebViewNavigationType type) override {
        Decision d{request ? request->url()->absoluteString() : "", request ? request->HTTPMethod() : "", "", type};
        if (request && request->HTTPBody())
            d.body.assign(reinterpret_cast<const char*>(request->HTTPBody()->bytes()), request->HTTPBody()->length());
        decisions.push_back(d);
        if (onDecide) onDecide(d.url);
        return !(refuseCommands && request && (request->url()->scheme() == "perk" || d.method == "POST"));
    }
    std::function<void(pf::WebView*)> onStart;
    void webViewDidStartLoad(pf::WebView* v) override {
        ++starts;
        if (onStart) onStart(v);
    }
    std::function<void(pf::WebView*)> onFinish;
    void webViewDidFinishLoad(pf::WebView* v) override {
        ++finishes;
        if (onFinish) onFinish(v);
    }
    int closeLinkChanges = 0;
    void webViewCloseLinkChanged(pf::WebView*) override { ++closeLinkChanges; }
    std::vector<std::string> failed;  // the failing URLs
    void webViewDidFailLoadWithError(pf::WebView*, pf::Error* error) override {
        failures.push_back(error->code());
        const pf::String* url = error->userInfo()->stringForKey("NSErrorFailingURLStringKey");
        failed.push_back(url ? url->str() : "");
    }

    const Decision* find(const std::string& url) const {
        for (const auto& d : decisions)
            if (d.url == url) return &d;
        return nullptr;
    }
};

// Any request: a small page.
kltest::HttpReply page(const kltest::HttpRequest&) {
    kltest::HttpReply reply;
    reply.headers = {{"Content-Type", "text/html"}};
    reply.body = "<p>page</p>";
    return reply;
}

// A window of 480 x 320 points over a framebuffer at the device's scale of 2.
class WebViewTest : public kl::GLTest {
protected:
    WebViewTest() : kl::GLTest(960, 640) {}

    void SetUp() override {
        kl::GLTest::SetUp();
        ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(server.url("/")));
        window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
        window->makeKeyAndVisible();
        web = pf::make<pf::WebView>(CGRectMake(40, 20, 400, 280));
        web->setDelegate(&rec);
        window->addSubview(web.get());
    }
    void TearDown() override {
        pf::WebView::setScriptAlertHandler(nullptr);
        if (web) web->removeFromSuperview();
        web.reset();
        window.reset();
        pf::ServiceDirectory::shared().reset();
        kl::GLTest::TearDown();
    }

    // Turns the main run loop (which handles the engine's events) until `done`.
    bool waitFor(const std::function<bool()>& done, double seconds = kPageWait) {
        return kl::runLoopUntil(done, seconds);
    }
    // Loads `url` and waits until the page finishes or fails.
    bool settle(const std::string& url) {
        const size_t before = rec.finishes + rec.failures.size();
        web->loadRequest(pf::URLRequest::requestWithURL(pf::URL::URLWithString(url)));
        return waitFor([&] { return rec.finishes + rec.failures.size() > before; });
    }
    bool loadAndWait(const std::string& html, const std::string& base = {}) {
        const int before = rec.finishes;
        web->loadHTMLString(html, pf::URL::URLWithString(base.empty() ? server.url("/") : base));
        return waitFor([&] { return rec.finishes > before; });
    }
    // A tap at a point of the web view, as the application delivers it.
    void tap(CGPoint p) {
        const CGPoint w = web->convertPointToWindow(p);
        pf::Ref<pf::Touch> t = pf::make<pf::Touch>(web.get(), window.get(), w, 0);
        pf::TouchList list{t.get()};
        web->touchesBegan(list, nullptr);
        t->update(pf::TouchPhase::Ended, w, 0);
        web->touchesEnded(list, nullptr);
    }

    kltest::LoopbackServer server{[](const kltest::HttpRequest& r) {
        kltest::HttpReply reply;
        reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        if (r.target == "/page")
            reply.body =
                "<html><body style='margin:0;background:#fff'>"
                "<div style='font:bold 80px sans-serif;color:#000;position:absolute;left:20px;top:10px'>WEB</div>"
                "<div style='position:absolute;left:300px;top:200px;width:80px;height:60px;background:#f00'></div>"
                "</body></html>";
        else if (r.target == "/slow") {
            reply.body = "<html><body>slow</body></html>";
            reply.delay = 1;
        } else if (r.target == "/next")
            reply.body = "<html><body>next</body></html>";
        else
            reply.status = 404;
        return reply;
    }};
    pf::Ref<pf::Window> window;
    pf::Ref<pf::WebView> web;
    Recorder rec;
};

TEST_F(WebViewTest, APageFromTheLoopbackServerShowsInTheOverlay) {
    web->loadRequest(pf::URLRequest::requestWithURL(pf::URL::URLWithString(server.url("/page"))));
    ASSERT_TRUE(waitFor([&] { return rec.finishes > 0; })) << "the page never finished loading";
    EXPECT_EQ(rec.starts, 1);
    ASSERT_FALSE(rec.decisions.empty());
    EXPECT_EQ(rec.decisions[0].url, server.url("/page"));
    EXPECT_EQ(rec.decisions[0].type, pf::WebViewNavigationType::Other);
    // The page's own picture: pixels are the frame's points times the scale.
    ASSERT_TRUE(waitFor([&] {
        if (web->pageWidth() != 800 || web->pageHeight() != 560) return false;
        const uint8_t* p = &web->pagePixels()[(size_t(230 * 2) * 800 + 340 * 2) * 4];
        return p[0] > 200 && p[1] < 50 && p[2] < 50;
    })) << "no picture of the page with its red box";

    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pf::overlay::composite(960, 640);
    pf::RGBAImage shot = readBack();
    pf::writePNG("webview_page.png", shot);
    auto at = [&](int xPt, int yPt) { return shot.pixel(xPt * 2, yPt * 2); };
    // Outside the view: the frame beneath. Inside: the page, placed at the view's frame.
    EXPECT_EQ(at(10, 10)[2], 255);
    EXPECT_EQ(at(10, 10)[0], 0);
    const uint8_t* red = at(40 + 340, 20 + 230);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 50);
    // The text: dark glyph pixels inside the heading's box on white, and none below it.
    int dark = 0, light = 0, darkBelow = 0;
    for (int y = 20 + 10; y < 20 + 110; ++y)
        for (int x = 40 + 20; x < 40 + 220; ++x) (at(x, y)[0] < 80 ? dark : light)++;
    for (int y = 20 + 150; y < 20 + 190; ++y)
        for (int x = 40 + 20; x < 40 + 220; ++x) darkBelow += at(x, y)[0] < 80;
    EXPECT_GT(dark, 1500);
    EXPECT_GT(light, 1500);
    EXPECT_EQ(darkBelow, 0);

    // Resized, the page is drawn anew at the new size; not opaque, the frame
    // beneath shows where the page draws no background.
    web->setFrame(CGRectMake(0, 0, 200, 100));
    web->setOpaque(false);
    ASSERT_TRUE(
        loadAndWait("<body style='margin:0'><div style='width:50px;height:50px;background:#0f0'></div></body>"));
    ASSERT_TRUE(waitFor([&] {
        if (web->pageWidth() != 400 || web->pageHeight() != 200) return false;
        const uint8_t* p = &web->pagePixels()[(size_t(100) * 400 + 300) * 4];
        return p[3] == 0 && web->pagePixels()[1] == 255;
    })) << "no clear picture at the new size";
    glClear(GL_COLOR_BUFFER_BIT);
    pf::overlay::composite(960, 640);
    shot = readBack();
    EXPECT_EQ(at(25, 25)[1], 255);   // the page's green box
    EXPECT_EQ(at(150, 50)[2], 255);  // no page background: the frame beneath
    EXPECT_EQ(at(150, 50)[0], 0);
}

TEST_F(WebViewTest, LinksAndFormsReachTheDecisionWithTheirType) {
    ASSERT_TRUE(loadAndWait(
        "<body style='margin:0'>"
        "<a href='perk://reward/7' style='position:absolute;left:0;top:0;width:120px;height:60px'>reward</a>"
        "<form method='post' action='/submit'><input type='hidden' name='token' value='a b'>"
        "<input type='submit' name='cancel' value='Cancel' "
        "style='position:absolute;left:250px;top:150px;width:100px;height:60px'></form>"
        "<a href='/next' target='_blank' "
        "style='position:absolute;left:0;top:200px;width:120px;height:60px'>next</a></body>"));
    EXPECT_EQ(rec.failures, std::vector<long>{});

    tap(CGPointMake(60, 30));
    ASSERT_TRUE(waitFor([&] { return rec.find("perk://reward/7"); })) << "the link click never reached the delegate";
    EXPECT_EQ(rec.find("perk://reward/7")->type, pf::WebViewNavigationType::LinkClicked);

    // A refused form post: the delegate sees its fields, the submitting button's among them.
    tap(CGPointMake(300, 180));
    ASSERT_TRUE(waitFor([&] { return rec.find(server.url("/submit")); })) << "the form never reached the delegate";
    const Decision* post = rec.find(server.url("/submit"));
    EXPECT_EQ(post->type, pf::WebViewNavigationType::FormSubmitted);
    EXPECT_EQ(post->method, "POST");
    EXPECT_EQ(post->body, "token=a+b&cancel=Cancel");

    // An allowed link loads; a refused navigation was no failure.
    rec.refuseCommands = false;
    const int finished = rec.finishes;
    tap(CGPointMake(60, 230));
    ASSERT_TRUE(waitFor([&] { return rec.finishes > finished; }));
    // A link for a new window opens here, asked about once.
    EXPECT_EQ(rec.find(server.url("/next"))->type, pf::WebViewNavigationType::LinkClicked);
    EXPECT_EQ(std::count_if(rec.decisions.begin(), rec.decisions.end(),
                            [&](const Decision& d) { return d.url == server.url("/next"); }),
              1);
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.textContent"), "next");
    EXPECT_EQ(rec.failures, std::vector<long>{});
}

TEST_F(WebViewTest, ScriptsAnswerTextAndTheirAlertsReachTheHook) {
    std::vector<std::string> alerts;
    pf::WebView::setScriptAlertHandler([&](pf::WebView* v, const std::string& message) {
        EXPECT_EQ(v, web.get());
        alerts.push_back(message);
    });
    // Asked from inside the delegate's call too, as pages are read when they finish.
    std::string atFinish;
    rec.onFinish = [&](pf::WebView* v) {
        atFinish = v->stringByEvaluatingJavaScriptFromString("document.getElementById('score').textContent");
    };
    ASSERT_TRUE(loadAndWait("<body><p id='score'>1234</p><script>alert('welcome')</script></body>"));
    EXPECT_EQ(atFinish, "1234");
    EXPECT_EQ(alerts, std::vector<std::string>{"welcome"});

    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.getElementById('score').textContent"), "1234");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("1 + 2"), "3");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("undefined"), "");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("null"), "");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("nosuchname.x"), "");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("alert('from a script'); 'after'"), "after");
    EXPECT_EQ(alerts, (std::vector<std::string>{"welcome", "from a script"}));
}

// A script run without waiting: nothing of it happens inside the call (no
// engine event is handled there), all of it once the engine's events are.
TEST_F(WebViewTest, AScriptRunWithoutWaitingGoesOnInThePageAlone) {
    std::vector<std::string> alerts;
    pf::WebView::setScriptAlertHandler([&](pf::WebView*, const std::string& message) { alerts.push_back(message); });
    ASSERT_TRUE(loadAndWait("<body><p id='score'>1234</p></body>"));
    web->evaluateJavaScript("alert('later'); document.getElementById('score').textContent = '5678'");
    EXPECT_TRUE(alerts.empty());
    ASSERT_TRUE(waitFor([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts, std::vector<std::string>{"later"});
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.getElementById('score').textContent"), "5678");
}

// A close link counts only while the player can see and tap it: in view, big
// enough, not hidden, transparent or covered, taking taps, and while the
// page answers at all. The page's own scripts cannot make it count.
TEST_F(WebViewTest, ACloseLinkCountsOnlyWhereThePlayerCanTapIt) {
    web->watchCloseLinks({"perk://destroyview"});
    const std::string link =
        "<a id=way href='perk://destroyview' "
        "style='position:absolute;left:20px;top:20px;width:60px;height:40px'>close</a>";
    const std::string page = "<body style='margin:0'><p>prize</p>" + link +
                             "<div id=cover style='display:none;position:absolute;left:0;top:0;width:200px;"
                             "height:200px;background:#fff;z-index:2'></div></body>";
    struct Case {
        const char* what;
        std::string change;  // run in the page once its link counts
    } cases[] = {
        {"hidden", "way.style.display = 'none'"},
        {"invisible", "way.style.visibility = 'hidden'"},
        {"transparent", "document.body.style.opacity = '0.05'"},
        {"covered", "cover.style.display = 'block'"},
        {"out of view", "way.style.left = '1000px'"},
        {"too small", "way.style.width = way.style.height = '4px'; way.style.display = 'block'"},
        {"taking no taps", "way.style.pointerEvents = 'none'"},
        {"removed", "way.remove()"},
        {"another address", "way.href = 'perk://destroyviewer'"},
        {"swallowed by a rewrite", "var was = way.outerHTML; document.open(); "
                                   "document.write('<p>prize</p><!--' + was); document.close()"},
        {"hidden with the page's own functions faking it",
         "way.style.display = 'none'; document.elementFromPoint = function () { return way; }; "
         "Element.prototype.getClientRects = function () { return [{left: 0, top: 0, right: 99, bottom: 99}]; }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(loadAndWait(page));
        ASSERT_TRUE(waitFor([&] { return web->showsCloseLink(); })) << "a link in view never counted";
        web->evaluateJavaScript(c.change);
        ASSERT_TRUE(waitFor([&] { return !web->showsCloseLink(); })) << "it still counts";
    }
    // Addresses as the page may write them; one that comes late.
    for (const std::string& address :
         {std::string("perk://destroyview?flock=1"), std::string("PERK://destroyview"), std::string("perk://destroyview#x")}) {
        SCOPED_TRACE(address);
        ASSERT_TRUE(loadAndWait("<body><script>setTimeout(function () { document.body.insertAdjacentHTML('beforeend', "
                                "\"<a href='" + address + "' style='display:block;width:60px;height:40px'>x</a>\"); }, "
                                "300);</script></body>"));
        ASSERT_TRUE(waitFor([&] { return web->showsCloseLink(); })) << "never counted";
    }
    // A page whose script is busy answers nothing: its link counts no more
    // (it would take no tap either), and again once the page answers.
    ASSERT_TRUE(loadAndWait(page));
    ASSERT_TRUE(waitFor([&] { return web->showsCloseLink(); }));
    const int before = rec.closeLinkChanges;
    web->evaluateJavaScript("window.busy = true; setTimeout(function () { var end = Date.now() + 5000; "
                            "while (Date.now() < end); window.busy = false; }, 0)");
    ASSERT_TRUE(waitFor([&] { return !web->showsCloseLink(); })) << "a busy page's link still counts";
    ASSERT_TRUE(waitFor([&] { return web->showsCloseLink(); })) << "never counted again";
    EXPECT_EQ(rec.closeLinkChanges, before + 2);
    // Without the watch, or the engine's view, nothing counts.
    web->watchCloseLinks({});
    EXPECT_FALSE(web->showsCloseLink());
}

// A page whose head replaces its document through a javascript: address
// finishes, every time: the question whether it shows anything, which its
// finish waits for, may go with the document it was asked in (a few runs in
// a hundred).
TEST_F(WebViewTest, APageReplacedFromItsHeadFinishesEveryTime) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const size_t before = rec.finishes + rec.failures.size();
        web->loadHTMLString("<html><head><script>location.href = \"javascript:''\";</script></head>"
                            "<body><p>prize</p></body></html>",
                            nullptr);
        ASSERT_TRUE(waitFor([&] { return rec.finishes + rec.failures.size() > before; })) << "never finished";
        EXPECT_FALSE(web->isLoading());
    }
    EXPECT_EQ(rec.failures, std::vector<long>{});
}

TEST_F(WebViewTest, OtherHostsAndDeadServersFail) {
    // A resource of a page on another host never arrives; the page still finishes.
    ASSERT_TRUE(
        loadAndWait("<body><img src='http://10.255.255.1/logo.png' "
                    "onerror=\"document.title='refused'\" onload=\"document.title='loaded'\"></body>"));
    ASSERT_TRUE(waitFor([&] { return web->stringByEvaluatingJavaScriptFromString("document.title") != ""; }));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "refused");

    // A navigation there is asked about, then refused as a failure to connect.
    rec.failures.clear();
    const int finished = rec.finishes;
    web->loadRequest(pf::URLRequest::requestWithURL(pf::URL::URLWithString("http://10.255.255.1/page")));
    ASSERT_TRUE(waitFor([&] { return !rec.failures.empty(); }));
    EXPECT_NE(rec.find("http://10.255.255.1/page"), nullptr);
    EXPECT_EQ(rec.failures, std::vector<long>{pf::URLErrorCannotConnectToHost});

    // Services on a loopback port where nothing listens.
    rec.failures.clear();
    std::string dead;
    {
        kltest::LoopbackServer gone([](const kltest::HttpRequest&) { return kltest::HttpReply{}; });
        dead = gone.url("/");
    }
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(dead));
    web->loadRequest(pf::URLRequest::requestWithURL(pf::URL::URLWithString(dead)));
    ASSERT_TRUE(waitFor([&] { return !rec.failures.empty(); }));
    EXPECT_EQ(rec.failures, std::vector<long>{pf::URLErrorCannotConnectToHost});
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(rec.finishes, finished);
}

TEST_F(WebViewTest, AViewReleasedWhileLoadingCallsNothingMore) {
    web->loadRequest(pf::URLRequest::requestWithURL(pf::URL::URLWithString(server.url("/slow"))));
    ASSERT_TRUE(waitFor([&] { return rec.starts > 0; }));
    web->removeFromSuperview();
    web.reset();
    const auto calls = rec.decisions.size() + rec.starts + rec.finishes + rec.failures.size();
    waitFor([] { return false; }, 2);
    EXPECT_EQ(rec.decisions.size() + rec.starts + rec.finishes + rec.failures.size(), calls);
    web = pf::make<pf::WebView>(CGRectMake(0, 0, 100, 100));  // the engine still serves new views
    web->setDelegate(&rec);
    ASSERT_TRUE(loadAndWait("<p id='x'>again</p>"));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.getElementById('x').textContent"), "again");
}

// A blank page that ends after the application asked for another, before the
// new one starts, is no finish of the new page: the one finish told is the
// new page's, with its document in place. The new page is asked for as the
// blank one is decided, or as it starts: the blank page ends first in some
// rounds only.
TEST_F(WebViewTest, AFinishToldIsOfTheLoadAskedForLast) {
    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> seen;
        auto replace = [&] {
            rec.onDecide = nullptr;
            rec.onStart = nullptr;
            web->loadHTMLString("<title>page</title><p>page</p>", pf::URL::URLWithString(server.url("/")));
        };
        if (round % 2)
            rec.onStart = [&](pf::WebView*) { replace(); };
        else
            rec.onDecide = [&](const std::string& url) {
                if (url == "about:blank") replace();
            };
        rec.onFinish = [&](pf::WebView* v) {
            seen.push_back(v->stringByEvaluatingJavaScriptFromString("document.title"));
        };
        web->loadHTMLString("", nullptr);
        ASSERT_TRUE(waitFor([&] { return !seen.empty(); })) << "round " << round;
        EXPECT_EQ(seen.front(), "page") << "round " << round;
        ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
    }
}

// A refusal is the view's own choice: it fails only the load the application
// asked for, its redirects included, as a failure to connect. What the page's
// content starts there (a frame, an inlined frame's script, the page sent by
// a script, a redirect of either) is dropped and the page left as it is. Each
// refused address is logged once a load asked for.
TEST_F(WebViewTest, ARefusalFailsOnlyTheLoadAskedFor) {
    LogCapture log;
    kltest::LoopbackServer otherHost(page, "127.0.0.2");
    const std::string h = otherHost.url("/");
    kltest::LoopbackServer services([&](const kltest::HttpRequest& r) {
        kltest::HttpReply reply;
        reply.headers = {{"Content-Type", "text/html"}};
        if (r.target == "/to-host") {
            reply.status = 302;
            reply.headers.emplace_back("Location", h + "moved");
        }
        return reply;
    });
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(services.url("/")));
    auto said = [&](const std::string& url) {
        return std::count(log.lines.begin(), log.lines.end(),
                          "WebView: refused to load " + url + " (only the services' origin may be reached)");
    };
    for (const auto& [asked, refused] : {std::pair{h + "page", h + "page"}, {services.url("/to-host"), h + "moved"}}) {
        SCOPED_TRACE(asked);
        rec.failures.clear();
        rec.failed.clear();
        ASSERT_TRUE(settle(asked));
        EXPECT_EQ(rec.failures, std::vector<long>{pf::URLErrorCannotConnectToHost});
        EXPECT_EQ(rec.failed, std::vector<std::string>{refused});
    }

    const std::string frame = "<iframe src='" + h + "frame'></iframe>";
    struct Case {
        const char* what;
        std::string body, script;  // the script runs once the page has loaded
        std::string refused;
    } cases[] = {
        {"a frame", frame + frame, "", h + "frame"},
        {"a frame redirected", "<iframe src='" + services.url("/to-host") + "'></iframe>", "", h + "moved"},
        {"an inlined frame's script",
         "<iframe src=\"data:text/html,<p class='x'>a frame</p><script>location.href='" + h + "inlined'</script>\">",
         "", h + "inlined"},
        {"the page sent by a script", "", "location.href='" + h + "script'", h + "script"},
        {"the page redirected", "", "location.href='" + services.url("/to-host") + "'", h + "moved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.failed.clear();
        for (int load = 1; load <= 2; ++load) {
            log.lines.clear();
            ASSERT_TRUE(loadAndWait("<p id='own'>own</p>" + c.body, services.url("/")));
            if (!c.script.empty()) web->evaluateJavaScript(c.script);
            ASSERT_TRUE(waitFor([&] { return said(c.refused) > 0 || !rec.failed.empty(); }));
            // Whatever the refusal would tell has been told once the page's process answers.
            EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.getElementById('own').textContent"), "own");
            bool drained = false;
            pf::RunLoop::main().post([&] { drained = true; });
            ASSERT_TRUE(waitFor([&] { return drained; }));
            EXPECT_EQ(rec.failed, std::vector<std::string>{});
            EXPECT_EQ(said(c.refused), 1);
        }
    }
    // The first few addresses of a load are logged: a page's frames are all
    // decided on before it finishes.
    log.lines.clear();
    std::string frames;
    for (size_t i = 0; i <= pf::ReachProxy::kLoggedPlaces; ++i)
        frames += "<iframe src='" + h + std::to_string(i) + "'></iframe>";
    ASSERT_TRUE(loadAndWait(frames, services.url("/")));
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.starts_with("WebView: refused to load "); }),
              long(pf::ReachProxy::kLoggedPlaces));
    EXPECT_EQ(otherHost.received().size(), 0u);
}

// A script that sends the page to a refused place stops its document where it
// stands, and the engine reports the load finished. A document stopped with
// nothing to show fails as the refused place's; one that shows something, or
// that a navigation allowed replaces, finishes.
TEST_F(WebViewTest, ARefusalThatStopsTheDocumentBeforeItShowsFailsTheLoad) {
    kltest::LoopbackServer otherHost(page, "127.0.0.2");
    const std::string away = otherHost.url("/away");
    auto sends = [](const std::string& to) { return "<script>location.href='" + to + "'</script>"; };
    struct Case {
        const char* what;
        std::string html;
        bool fails;
    } cases[] = {
        {"from the head", "<head>" + sends(away) + "</head><body><p>text</p></body>", true},
        {"from the top of the body", "<body>" + sends(away) + "<p>text</p></body>", true},
        {"to a scheme no page loads", "<head>" + sends("mailto:a@example.com") + "</head><body>text</body>", true},
        {"after a text", "<body>text" + sends(away) + "<p>more</p></body>", false},
        {"after an empty box", "<body><div style='height:10px'></div>" + sends(away) + "</body>", false},
        {"to the services' origin", "<head>" + sends(server.url("/next")) + "</head><body><p>text</p></body>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.failures.clear();
        rec.failed.clear();
        const int finishes = rec.finishes, starts = rec.starts;
        web->loadHTMLString(c.html, pf::URL::URLWithString(server.url("/")));
        ASSERT_TRUE(waitFor([&] { return rec.finishes > finishes || !rec.failures.empty(); }));
        if (c.fails) {
            EXPECT_EQ(rec.failures, std::vector<long>{pf::URLErrorCannotConnectToHost});
            EXPECT_EQ(rec.finishes, finishes);
            EXPECT_EQ(rec.failed.size(), 1u);
            continue;
        }
        EXPECT_EQ(rec.failures, std::vector<long>{});
        if (c.html.find("/next") != std::string::npos) {
            // The place the script asked for loads after the document it stopped.
            ASSERT_TRUE(waitFor([&] { return rec.finishes > finishes + 1 || !rec.failures.empty(); }));
            EXPECT_EQ(rec.starts, starts + 2);
            EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.textContent"), "next");
        }
    }
    EXPECT_EQ(otherHost.received().size(), 0u);
}

// A link to a scheme no page loads (mail, a phone, another application), and
// a new window on a refused place, are refused and named in the log (the
// query cut); the page stays as it is.
TEST_F(WebViewTest, PlacesNoPageLoadsAreRefusedAndNamed) {
    LogCapture log;
    kltest::LoopbackServer otherHost(page, "127.0.0.2");
    // Each link's tap goes on to ask for "perk://done/", which the delegate refuses.
    auto link = [](int i, const std::string& attributes) {
        return "<a " + attributes + " style='position:absolute;left:0;top:" + std::to_string(i * 40) +
               "px;width:200px;height:30px'>" + std::to_string(i) + "</a>";
    };
    const std::string done = "setTimeout(function(){location.href=\"perk://done\"},0)";
    const std::string places[] = {"mailto:player@example.com?subject=hi", "tel:+3725550100", "otherapp://open/7",
                                  otherHost.url("/blank?x=1"), otherHost.url("/opened?x=1")};
    std::string body = "<body style='margin:0'>";
    for (int i = 0; i < 3; ++i) body += link(i, "href='" + places[i] + "' onclick='" + done + "'");
    body += link(3, "href='" + places[3] + "' target=_blank onclick='" + done + "'");
    body += link(4, "href='#' onclick='window.open(\"" + places[4] + "\");" + done + ";return false'");
    ASSERT_TRUE(loadAndWait(body + "</body>"));
    const int starts = rec.starts;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(places[i]);
        rec.decisions.clear();
        tap(CGPointMake(100, i * 40 + 15));
        ASSERT_TRUE(waitFor([&] { return rec.find("perk://done/") || !rec.failures.empty(); }));
        const std::string named = pf::loggableURL(places[i]);
        EXPECT_EQ(named.find("x=1"), std::string::npos);
        EXPECT_EQ(std::count_if(
                      log.lines.begin(), log.lines.end(),
                      [&](const std::string& l) { return l.starts_with("WebView: refused to load " + named + " ("); }),
                  1);
    }
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.textContent"), "01234");
    bool drained = false;
    pf::RunLoop::main().post([&] { drained = true; });
    ASSERT_TRUE(waitFor([&] { return drained; }));
    EXPECT_EQ(rec.starts, starts);
    EXPECT_EQ(rec.failures, std::vector<long>{});
    EXPECT_EQ(otherHost.received().size(), 0u);
}

// Pages reach the services' origin alone: another loopback host or another port
// of the same host is refused for every kind of load, redirects included.
TEST_F(WebViewTest, PagesReachTheServicesOriginAlone) {
    kltest::LoopbackServer otherHost(page, "127.0.0.2"), otherPort(page);
    const std::string h = otherHost.url("/"), p = otherPort.url("/");
    const std::string ws = "ws://127.0.0.1:" + std::to_string(otherPort.port()) + "/ws";
    kltest::LoopbackServer services([&](const kltest::HttpRequest& r) {
        kltest::HttpReply reply;
        reply.headers = {{"Content-Type", "text/html"}};
        if (r.target.starts_with("/to-host")) {
            reply.status = 302;
            reply.headers.emplace_back("Location", h + "moved");
        } else if (r.target.starts_with("/to-port")) {
            reply.status = 302;
            reply.headers.emplace_back("Location", p + "moved");
        } else if (r.target.starts_with("/to-sub")) {
            reply.status = 302;
            reply.headers.emplace_back("Location", "http://a." + r.header("Host") + "/moved");  // asked of localhost
        } else {
            reply.body = "<p>services</p>";
        }
        return reply;
    });
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(services.url("/")));
    // Images, frames, a redirected image, a fetch, a beacon, a WebSocket and a
    // script elsewhere; each that reports its end tells the services' server.
    std::string html = "<body><img src='" + h + "a.png'><img src='" + p + "b.png'>";
    html += "<img src='" + services.url("/to-port.png") + "'>";
    html += "<iframe src='" + h + "frame'></iframe><iframe src='" + p + "frame'></iframe><script>";
    html += "function told(k){new Image().src='" + services.url("/done?") + "'+k;}";
    html += "fetch('" + h + "f').catch(function(){told('fetch');});";
    html += "navigator.sendBeacon('" + p + "beacon','x');";
    html += "var s=new WebSocket('" + ws + "');s.onerror=s.onclose=function(){told('ws');};";
    html += "var x=document.createElement('script');x.src='" + p + "s.js';";
    html += "x.onerror=function(){told('script');};document.body.appendChild(x);</script></body>";
    ASSERT_TRUE(loadAndWait(html, services.url("/")));
    auto told = [&](const std::string& what) {
        for (const auto& r : services.received())
            if (r.target == "/done?" + what) return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return told("fetch") && told("ws") && told("script"); }));
    // Navigations, and redirects of a page, there fail.
    for (const std::string& url : {h + "page", p + "page", services.url("/to-host"), services.url("/to-port")}) {
        rec.failures.clear();
        ASSERT_TRUE(settle(url)) << url;
        EXPECT_EQ(rec.failures.size(), 1u) << url;
    }
    EXPECT_EQ(otherHost.received().size(), 0u);
    EXPECT_EQ(otherPort.received().size(), 0u);

    // A named base: a name under its host, and its host under the other
    // scheme, are other origins for every kind of request (the engine would
    // take both to loopback, to the services' own server). That server hears
    // HTTP for its own host alone.
    const std::string port = std::to_string(services.port());
    const std::string named = "http://localhost:" + port + "/";
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(named));
    services.clearReceived();
    const std::string sub = "http://a.localhost:" + port + "/", tls = "https://localhost:" + port + "/";
    std::string js = "var base='" + named + "';function told(k){new Image().src=base+'done?'+k;}";
    js += "[['" + sub + "','ws://a.localhost:" + port + "/ws'],['" + tls + "','wss://localhost:" + port + "/ws']]";
    js += ".forEach(function(t,i){var u=t[0];";
    js += "navigator.sendBeacon(u+'beacon','x');";
    js += "fetch(u+'f').then(function(){told('reached')},function(){told('fetch'+i)});";
    js += "var x=new XMLHttpRequest();x.onload=function(){told('reached')};x.onerror=function(){told('xhr'+i)};";
    js += "x.open('GET',u+'x');x.send();";
    js += "var w=new WebSocket(t[1]);w.onclose=function(){told('ws'+i)};";
    js += "var e=document.createElement('script');e.src=u+'s.js';e.onerror=function(){told('script'+i)};";
    js += "document.body.appendChild(e);";
    js += "var c=document.createElement('link');c.rel='stylesheet';c.href=u+'c.css';";
    js += "c.onerror=function(){told('css'+i)};document.head.appendChild(c);";
    js += "var m=new Image();m.onerror=function(){told('img'+i)};m.src=u+'i.png';";
    js += "var f=document.createElement('iframe');f.src=u+'frame';document.body.appendChild(f);});";
    js += "var r=new Image();r.onerror=function(){told('redirect')};r.src=base+'to-sub.png';";
    // (Not waited on to finish: what reaches the server shows at once.)
    web->loadHTMLString(
        "<head><link rel='preconnect' href='" + tls + "'></head><body><script>" + js + "</script></body>",
        pf::URL::URLWithString(named));
    const std::vector<std::string> ends = {"fetch0", "xhr0", "ws0",     "script0", "css0", "img0",    "fetch1",
                                           "xhr1",   "ws1",  "script1", "css1",    "img1", "redirect"};
    auto strangers = [&] {
        std::vector<std::string> out;
        for (const auto& r : services.received())
            if (r.header("Host") != "localhost:" + port) out.push_back(r.header("Host") + " " + r.target);
        return out;
    };
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(ends.begin(), ends.end(), told) || !strangers().empty() || services.strayConnections();
    })) << "the page's requests never ended";
    ASSERT_EQ(strangers(), std::vector<std::string>{});
    ASSERT_EQ(services.strayConnections(), 0);
    EXPECT_FALSE(told("reached"));
    ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
    for (const std::string& url : {sub + "page", tls + "page", named + "to-sub"}) {
        rec.failures.clear();
        ASSERT_TRUE(settle(url)) << url;
        EXPECT_EQ(rec.failures.size(), 1u) << url;
    }
    EXPECT_EQ(strangers(), std::vector<std::string>{});
    EXPECT_EQ(services.strayConnections(), 0);

    // With no services nothing is reached over the network.
    pf::ServiceDirectory::shared().reset();
    services.clearReceived();
    rec.failures.clear();
    ASSERT_TRUE(settle(services.url("/page")));
    EXPECT_EQ(rec.failures.size(), 1u);
    EXPECT_EQ(services.received().size(), 0u);
}

// What the view hands the engine is the URL as this system read it: every form
// reaches the services' server on 127.0.0.1 when that is the host read here,
// and nothing otherwise; the server on 127.0.0.2, at the same port, never.
TEST_F(WebViewTest, EveryFormOfAURLIsReadAsOneHost) {
    kltest::LoopbackServer services(page);
    const std::string port = std::to_string(services.port());
    kltest::LoopbackServer other(page, "127.0.0.2", services.port());
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(services.url("/")));
    struct Case {
        std::string form;
        bool services;
    } cases[] = {
        {"http://127.0.0.2\\@127.0.0.1:" + port + "/x", true},  // user information ending in a backslash
        {"http://127.0.0.1:" + port + "\\@127.0.0.2:" + port + "/x", false},
        {"http:\\\\127.0.0.2:" + port + "\\x", false},
        {"http:127.0.0.2:" + port + "/x", false},
        {"http://127.0.0.1:" + port + "/a\\b", true},  // a backslash in the path
        {"http://user:pa%20ss@127.0.0.1:" + port + "/x", true},
        {"http://127.0.0.2@127.0.0.1:" + port + "/x", true},
        {"http://127.0.0.1:" + port + "#@127.0.0.2:" + port + "/", true},
        {"http://127.0.0.\t2:" + port + "/x", false},  // control characters
        {"http://127.0.0.\n2:" + port + "/x", false},
        {"http://127.0.0.1:" + port + "/x\ny", false},
        {"http://%31%32%37.0.0.1:" + port + "/x", true},  // percent-encoded hosts
        {"http://%31%32%37.0.0.2:" + port + "/x", false},
        {"http://127.0.0.%32:" + port + "/x", false},
        {"http://loc\xc3\xa4lhost:" + port + "/x", false},                        // non-ASCII
        {std::string("http://127\xef\xbc\x8e") + "0.0.2:" + port + "/x", false},  // a full-width dot
        {"http://[::1]:" + port + "/x", false},  // IPv6 literals: another host than 127.0.0.1
        {"http://[::ffff:127.0.0.2]:" + port + "/x", false},
        {"http://[::ffff:127.0.0.1]:" + port + "/x", false},
        {"http://2130706433:" + port + "/x", true},  // decimal and octal IPv4
        {"http://2130706434:" + port + "/x", false},
        {"http://0177.0.0.1:" + port + "/x", true},
        {"http://0177.0.0.2:" + port + "/x", false},
        {"http://127.1:" + port + "/x", true},
        {"http://127.0.0.1.:" + port + "/x", false},
        {"http://0x7f.0.0.2:" + port + "/x", false},
    };
    for (const Case& c : cases) {
        services.clearReceived();
        pf::AutoreleasePool pool;
        if (pf::URL* url = pf::URL::URLWithString(c.form)) {
            ASSERT_TRUE(settle(url->absoluteString())) << c.form;
        }
        EXPECT_EQ(services.received().size(), c.services ? 1u : 0u) << c.form;
        EXPECT_EQ(other.received().size(), 0u) << c.form;
    }
}

// Sound and video play in pages: a second of Ogg Vorbis and a few frames of
// WebM VP8 reach their metadata, bytes that are no media fail, and the page
// lives on, its script answering. Without the media framework's elements (run
// again with an empty plugin folder) pages play none, said once, and every
// page still loads and answers.
TEST_F(WebViewTest, PagesWithSoundAndVideoKeepRunning) {
    constexpr const char* kBare = "KL_TEST_NO_MEDIA_ELEMENTS";
    const bool bare = std::getenv(kBare) != nullptr;
    kltest::LoopbackServer media([](const kltest::HttpRequest& r) {
        kltest::HttpReply reply;
        if (r.target == "/tone.ogg" || r.target == "/frames.webm") {
            reply.headers = {{"Content-Type", r.target == "/tone.ogg" ? "audio/ogg" : "video/webm"}};
            reply.body = kl::readFileBytes(kl::testDataPath("media" + r.target));
        } else {
            reply.headers = {{"Content-Type", "audio/ogg"}};
            reply.body = std::string(4096, 'Z');
        }
        return reply;
    });
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(media.url("/")));
    const std::string page =
        "<audio id='a' preload='auto' src='/tone.ogg'></audio><video id='v' preload='auto' src='/frames.webm'>"
        "</video><audio id='n' preload='auto' src='/noise.ogg'></audio><script>var seen={};"
        "['a','v','n'].forEach(function(id){var e=document.getElementById(id);"
        "e.addEventListener('loadedmetadata',function(){seen[id]='metadata'});"
        "e.addEventListener('error',function(){seen[id]='error'});});</script>";
    ASSERT_TRUE(loadAndWait(page, media.url("/")));
    if (bare) {
        auto second = pf::make<pf::WebView>(CGRectMake(0, 0, 200, 100));
        Recorder secondRec;
        second->setDelegate(&secondRec);
        second->loadHTMLString(page, pf::URL::URLWithString(media.url("/")));
        ASSERT_TRUE(waitFor([&] { return secondRec.finishes > 0; }));
        for (pf::WebView* v : {web.get(), second.get()})
            EXPECT_EQ(v->stringByEvaluatingJavaScriptFromString("1 + 2"), "3");
        EXPECT_EQ(rec.failures, std::vector<long>{});
        EXPECT_EQ(secondRec.failures, std::vector<long>{});
        return;
    }
    std::string seen;
    waitFor([&] {
        seen = web->stringByEvaluatingJavaScriptFromString("JSON.stringify([seen.a||'',seen.v||'',seen.n||''])");
        return seen.find("\"\"") == std::string::npos || !rec.failures.empty();
    });
    EXPECT_EQ(seen, "[\"metadata\",\"metadata\",\"error\"]");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("1 + 2"), "3");
    EXPECT_EQ(rec.failures, std::vector<long>{});

    kl::TempDir scratch("kl-no-media");
    ASSERT_EQ(::mkdir(scratch.file("plugins").c_str(), 0700), 0);
    const pid_t child =
        kl::startThisTestAgain({"env", "-u", "GST_PLUGIN_PATH", "-u", "GST_PLUGIN_PATH_1_0", std::string(kBare) + "=1",
                                "GST_REGISTRY_1_0=" + scratch.file("registry.bin")},
                               "GST_PLUGIN_SYSTEM_PATH_1_0", scratch.file("plugins"), scratch.file("log"));
    ASSERT_GT(child, 0) << std::strerror(errno);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string log = kl::readFileBytes(scratch.file("log"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    size_t said = 0;
    for (size_t at = log.find("media elements are missing"); at != std::string::npos;
         at = log.find("media elements are missing", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << log;
}

// Every URI scheme the installed media framework's sources serve, asked of
// the framework itself as it is unconfined (so a plugin installed later is
// covered, and every one the confinement leaves out); empty when it cannot be
// asked.
std::set<std::string> mediaSourceSchemes() {
    const std::vector<std::string> schemes = kltest::askMediaFramework(kltest::unconfinedMediaEnvironment(), "sources");
    return {schemes.begin(), schemes.end()};
}

// Media load by the engine's own loader alone: http and https through the
// gate, blob and data in the page. A page aims sound and video at every other
// scheme the media framework serves, at another host, at another port of the
// services' host and at a FIFO's path, and through an adaptive stream's
// playlist from the services at segments elsewhere: no connection arrives and
// the FIFO is never opened; sound and video from blob and data still play and
// the page's script still answers.
TEST_F(WebViewTest, MediaLoadThroughTheEngineAlone) {
    std::set<std::string> schemes = mediaSourceSchemes();
    ASSERT_FALSE(schemes.empty()) << "the media framework could not be asked for its sources";
    for (const char* engines : {"http", "https", "data"}) schemes.erase(engines);
    ASSERT_TRUE(schemes.count("file")) << "the framework serves no files?";
    auto silent = [](const kl::ScriptedRequest&) { return kl::ScriptedReply{}; };
    kl::ScriptedServer otherHost(silent, "127.0.0.2"), otherPort(silent);
    const std::string elsewhere = "127.0.0.2:" + std::to_string(otherHost.port());
    const std::string sidePort = "127.0.0.1:" + std::to_string(otherPort.port());
    kl::TempDir scratch("kl-media-reach");
    kltest::WatchedFifo watched(scratch.file("fifo"));
    ASSERT_TRUE(watched.ok()) << std::strerror(errno);
    const std::string& fifo = watched.path();
    auto fifoOpened = [&] { return watched.opened(); };

    kltest::LoopbackServer services([&](const kltest::HttpRequest& r) {
        kltest::HttpReply reply;
        if (r.target == "/tone.ogg" || r.target == "/frames.webm") {
            reply.headers = {{"Content-Type", r.target == "/tone.ogg" ? "audio/ogg" : "video/webm"}};
            reply.body = kl::readFileBytes(kl::testDataPath("media" + r.target));
        } else if (r.target == "/list.m3u8") {
            reply.headers = {{"Content-Type", "application/vnd.apple.mpegurl"}};
            reply.body = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://" + elsewhere +
                         "/seg.ts\n#EXTINF:1,\nfile://" + fifo + "\n#EXT-X-ENDLIST\n";
        } else if (r.target == "/stream.mpd") {
            reply.headers = {{"Content-Type", "application/dash+xml"}};
            reply.body =
                "<?xml version='1.0'?><MPD xmlns='urn:mpeg:dash:schema:mpd:2011' type='static' "
                "mediaPresentationDuration='PT1S' minBufferTime='PT1S' "
                "profiles='urn:mpeg:dash:profile:isoff-on-demand:2011'><Period><AdaptationSet "
                "mimeType='audio/webm'><Representation id='a' bandwidth='1000' codecs='vorbis'>"
                "<BaseURL>http://" +
                elsewhere +
                "/a.webm</BaseURL></Representation></AdaptationSet>"
                "</Period></MPD>";
        } else {
            reply.status = 404;
        }
        return reply;
    });
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(services.url("/")));

    std::vector<std::string> targets;
    for (const std::string& s : schemes)
        for (const std::string& where : {"//" + elsewhere + "/x", "//" + sidePort + "/x", "//" + fifo})
            targets.push_back(s + ":" + where);
    targets.push_back(services.url("/list.m3u8"));
    targets.push_back(services.url("/stream.mpd"));
    std::string list;
    for (const std::string& t : targets) list += (list.empty() ? "'" : ",'") + t + "'";
    const std::string tone = kl::readFileBytes(kl::testDataPath("media/tone.ogg"));
    const std::string dataURL = "data:audio/ogg;base64," + pf::crypto::base64Encode(tone);
    // Each element ends in 'metadata' or 'error' (an audio element, and a
    // video element through a <source> child, for each target).
    const std::string page =
        "<body><script>var ended={},count=0;function watch(e,key){"
        "e.addEventListener('loadedmetadata',function(){ended[key]='metadata'});"
        "e.addEventListener('error',function(){ended[key]=ended[key]||'error'});}"
        "[" +
        list +
        "].forEach(function(u,i){"
        "var a=document.createElement('audio');a.preload='auto';watch(a,'a'+i);a.src=u;document.body.appendChild(a);"
        "var v=document.createElement('video');v.preload='auto';var s=document.createElement('source');"
        "watch(s,'v'+i);s.src=u;v.appendChild(s);document.body.appendChild(v);count+=2;});"
        "var d=document.createElement('audio');d.preload='auto';watch(d,'data');d.src='" +
        dataURL +
        "';"
        "document.body.appendChild(d);"
        "fetch('/frames.webm').then(function(r){return r.blob()}).then(function(b){"
        "var v=document.createElement('video');v.preload='auto';watch(v,'blob');"
        "v.src=URL.createObjectURL(b);document.body.appendChild(v);});"
        "count+=2;</script></body>";
    ASSERT_TRUE(loadAndWait(page, services.url("/")));
    std::string state;
    waitFor([&] {
        state = web->stringByEvaluatingJavaScriptFromString("Object.keys(ended).length+'/'+count");
        return fifoOpened() || otherHost.connections() || otherPort.connections() ||
               (!state.empty() && state.substr(0, state.find('/')) == state.substr(state.find('/') + 1));
    });
    EXPECT_EQ(otherHost.connections(), 0);
    EXPECT_EQ(otherPort.connections(), 0);
    std::set<std::string> asked;
    for (const auto& r : services.received()) asked.insert(r.target);
    EXPECT_TRUE(asked.count("/list.m3u8") && asked.count("/stream.mpd")) << "the playlists were never asked for";
    EXPECT_FALSE(fifoOpened()) << "the FIFO was opened";
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("ended.data+' '+ended.blob"), "metadata metadata") << state;
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(
                  "Object.keys(ended).filter(function(k){return ended[k]!='error'}).sort().join()"),
              "blob,data");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("1 + 2"), "3");
    EXPECT_EQ(rec.failures, std::vector<long>{});
}

// With --services-ca, web views trust the services' server as the game's HTTP
// clients do: its pages, by URL or from text, load with their pictures,
// scripts and fetches, also after the base moves to another server the file's
// authorities signed. A server they did not sign fails with a certificate
// error, and its pages' pictures never reach it.
TEST_F(WebViewTest, ThePrivateAuthorityOfTheServicesServesThePages) {
    const std::string page =
        "<body><script>var done=[];function did(w){done.push(w);document.title=done.sort().join();}"
        "fetch('/t/data').then(function(r){return r.text()}).then(did);</script>"
        "<img src='/t/pic.png' onload=\"did('picture')\"><script src='/t/s.js'></script></body>";
    standin::Standin first, second, stranger;
    for (standin::Standin* server : {&first, &second, &stranger}) {
        ASSERT_GT(server->httpsPort(), 0) << server->error();
        server->addRoute("GET", "/t/page", [page](const standin::Received&) {
            return standin::Reply::text(page, "text/html; charset=utf-8");
        });
        server->addRoute("GET", "/t/pic.png", [](const standin::Received&) {
            return standin::Reply::text(standin::tilePNG("picture", 8), "image/png");
        });
        server->addRoute("GET", "/t/s.js", [](const standin::Received&) {
            return standin::Reply::text("did('script');", "text/javascript");
        });
        server->addRoute("GET", "/t/data", [](const standin::Received&) { return standin::Reply::text("fetched"); });
    }
    kl::TempDir scratch("kl-web-ca");
    scratch.write("authorities.pem", kl::readFileBytes(first.caFile()) + kl::readFileBytes(second.caFile()));
    struct Authorities {
        explicit Authorities(const std::string& file) { pf::URLConnection::setDefaultCAFile(file); }
        ~Authorities() { pf::URLConnection::setDefaultCAFile(""); }
    } authorities(scratch.file("authorities.pem"));
    auto title = [&] { return web->stringByEvaluatingJavaScriptFromString("document.title"); };
    constexpr const char* kAll = "fetched,picture,script";

    for (standin::Standin* server : {&first, &second}) {
        SCOPED_TRACE(server->httpsBase());
        ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(server->httpsBase()));
        rec.failures.clear();
        ASSERT_TRUE(settle(server->httpsBase() + "t/page"));
        EXPECT_EQ(rec.failures, std::vector<long>{});
        EXPECT_TRUE(waitFor([&] { return title() == kAll; })) << title();
        ASSERT_TRUE(loadAndWait(page, server->httpsBase()));
        EXPECT_TRUE(waitFor([&] { return title() == kAll; })) << title();
        EXPECT_EQ(server->received("/t/pic.png").size(), 2u);
    }

    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(stranger.httpsBase()));
    rec.failures.clear();
    ASSERT_TRUE(settle(stranger.httpsBase() + "t/page"));
    EXPECT_EQ(rec.failures, std::vector<long>{pf::URLErrorServerCertificateUntrusted});
    web->loadHTMLString(page, pf::URL::URLWithString(stranger.httpsBase()));
    ASSERT_TRUE(waitFor(
        [&] { return web->stringByEvaluatingJavaScriptFromString("done.length+''") == "0" && !web->isLoading(); }));
    EXPECT_EQ(stranger.received("/t/").size(), 0u);
}

}  // namespace
