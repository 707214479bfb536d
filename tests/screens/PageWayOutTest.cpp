// The player's way out of a reward's page and of an ad over the title, on the
// real web engine: whatever the page does (cut short, replaced, stopped, busy
// in script, its close link hidden or swallowed), the game's own close button
// comes and closes it, and the title takes taps again afterwards. A page that
// shows its own close link shows no such button, and loses it when its link
// comes late.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "online/CrossBannerCtr.h"
#include "platform/foundation/Clock.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/ui/AlertView.h"
#include "rewards/views/KPRewardNotification.h"
#include "services/ads/CrossBanner.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tests/screens/RoadFixture.h"
#include "tools/standin/Standin.h"

namespace {

using pf::Ref;

// A place pages may not reach: another host.
constexpr const char* kAway = "http://127.0.0.2:9/away";
// A script that keeps the page's process busy for a minute.
constexpr const char* kBusy = "var end = Date.now() + 60000; while (Date.now() < end);";

// A page of the game's reward or of an ad: its head and body, whether the ad
// client gives it up before it shows (the reward's page always shows), and
// whether it does what it does once shown: when its server answers, which the
// test lets it do once the page has shown its close link.
struct Page {
    const char* what;
    std::string head, body;
    bool adGivenUp = false;
    bool onceShown = false;
};

class PageWayOut : public ScreenRoad {
protected:
    void beforeStart() override {
        ASSERT_TRUE(kl::pointServicesAt(server));
        server.clearReceived();
        server.clearScripts();
        kl::withoutInterstitials(server);
        // A picture that takes a while: the page's load event comes late.
        server.script("/slow/", {.delay = 3});
        // What a page waits for until the test lets it go.
        server.script("/held/", {.stall = true});
    }
    void afterAppDestroyed() override {
        pf::AlertView::dismissAll();
        server.releaseStalls();
        server.clearScripts();
        CBBasicAnimation::removeAll();
        CrossBannerCtr::purgeSharedClass();
        CrossBanner::purgeSharedCrossBanner();
        CBDefaultViewController::purgeSharedController();
        pf::ServiceDirectory::shared().reset();
    }

    std::string slowPicture() const { return server.httpBase() + "slow/pic.png"; }
    // The ad client still holds the page (loading or shown).
    static bool held(const CBView* page) {
        for (const auto& p : CrossBanner::sharedCrossBanner()->pages())
            if (p.get() == page) return true;
        return false;
    }
    // The log's lines holding `text`, in order.
    std::vector<std::string> linesWith(const std::string& text) const {
        std::vector<std::string> found;
        for (const std::string& line : log.lines)
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }
    static std::string closeLink(const std::string& address, const std::string& style = "") {
        return "<a id=close href='" + address + "' style='position:absolute;left:360px;top:220px;width:100px;" +
               "height:80px;" + style + "'>close</a>";
    }
    // Runs `script` in the page once its server answers (see Page::onceShown).
    std::string onceLetGo(const std::string& script) const {
        return "<script>fetch('" + server.httpBase() +
               "held/go', {mode: 'no-cors'}).catch(function () {}).then(function () {" + script + "});</script>";
    }
    // The pages that once left the player stuck, each closing through `address` if at all.
    std::vector<Page> stuckPages(const std::string& address) const {
        const std::string close = closeLink(address), leave = "location.href='" + std::string(kAway) + "';";
        return {
            {"cut after a header by a script going elsewhere", "", "<h1>Your prize</h1><script>" + leave + "</script>" + close},
            {"a late load event after a script going elsewhere",
             "<script>new Image().src = '" + slowPicture() + "'; " + leave + "</script>", close},
            {"replaced by about:blank from its head", "<script>location.href = 'about:blank';</script>", close},
            {"replaced through a javascript: address", "<script>location.href = \"javascript:''\";</script>", close},
            {"replaced by a data: document", "<script>location.href = 'data:text/html,';</script>", close},
            {"sent to about:blank once shown", "", close + onceLetGo("location.href = 'about:blank';"), false, true},
            {"stopped in its head", "<script>window.stop();</script>", close, true},
            {"busy in script after a script going elsewhere",
             "<script>" + leave + " setTimeout(function () {" + kBusy + "}, 0);</script>", close, true},
            {"busy in script once shown", "", close + onceLetGo(kBusy), false, true},
            {"its close link hidden", "", "<h1>Your prize</h1>" + closeLink(address, "display:none")},
            {"its close link swallowed by a comment", "",
             "<h1>Your prize</h1><script>document.write('<!--');</script>" + close},
            {"rewritten once shown", "",
             close + onceLetGo("document.open(); document.write('<h1>gone</h1>'); document.close();"), false, true},
        };
    }
    // Lets a page that waits on its server (see onceLetGo) go on, once it
    // shows its close link and has asked.
    void letGoOnceShown(const pf::WebView* web) {
        ASSERT_TRUE(framesUntil([&] { return web->window() && web->showsCloseLink(); })) << "its link never seen";
        ASSERT_TRUE(framesUntil([&] { return server.received("/held/").size() > letGo_; })) << "it never asked";
        ++letGo_;
        server.releaseStalls();
    }

    // A touch at a window point, as the finger gives it.
    void touch(CGPoint p) {
        app_->injectTouch(0, pf::TouchPhase::Began, p);
        frames(2);
        app_->injectTouch(0, pf::TouchPhase::Ended, p);
        frames(1);
    }
    static bool showing(const pf::Button* button) {
        return button->window() && !button->isHidden() && button->alpha() == 1;
    }
    // Taps the game's button, which must close `page`.
    void leaveByTheButton(pf::Button* button, pf::View* page) {
        ASSERT_TRUE(showing(button));
        touch(button->convertPointToWindow(CGPointMake(13, 15)));
        ASSERT_TRUE(framesUntil([&] { return page->superview() == nullptr; })) << "the button closed nothing";
    }
    // START on the title must lead to the stage select; then back to the title.
    void tapTheTitle() {
        tap(407, 163);
        seconds(1.0);
        ASSERT_EQ(screens(), (std::vector<int>{kETStageSelect})) << "the title took no tap";
        reserve(kETTitle);
        seconds(3.4);
        ASSERT_EQ(screens(), (std::vector<int>{kETTitle}));
    }

    // A reward whose page the rewards loader kept: `head` and `body`, as a page of the services.
    Ref<KPRewardNotification> rewardPage(const Page& page) {
        const std::string file = "page" + std::to_string(++pages_) + ".html";
        scratch_.write(file, "<html><head>" + page.head + "</head><body>" + page.body + "</body></html>");
        pf::Dictionary* reward = pf::Dictionary::create();
        reward->setObject(pf::String::create(server.httpBase() + "perk/"), "url");
        reward->setObject(pf::String::create(scratch_.file(file)), "_url_file");
        reward->setObject(pf::Number::numberWithUnsignedLongLong(4), "_url_encoding");
        return pf::make<KPRewardNotification>(reward, 2);
    }
    // An ad's page as the ad service delivers it; nullptr when the client took none.
    CBView* adPage(const Page& page) {
        pf::Dictionary* reply = pf::Dictionary::create();
        reply->setObject(pf::Number::numberWithInt(200), "status");
        reply->setObject(pf::String::create("<html><head>" + page.head + "</head><body>" + page.body + "</body></html>"),
                         "html");
        CrossBanner* client = CrossBanner::sharedCrossBanner();
        const size_t before = client->pages().size();
        client->loadCrossBannerViewForResponse(reply, CBView::kTypeInterstitial);
        return client->pages().size() > before ? client->pages().back().get() : nullptr;
    }

    standin::Standin& server = kl::suiteStandin();
    kl::TempDir scratch_{"kl-way-out"};
    int pages_ = 0;
    size_t letGo_ = 0;  // requests of pages let go on
    LogCapture log;
};

TEST_F(PageWayOut, EveryRewardPageCanBeLeftByTheGamesButton) {
    toTitle();
    for (const Page& p : stuckPages(KPWebView::kCloseLink)) {
        SCOPED_TRACE(p.what);
        Ref<KPRewardNotification> banner = rewardPage(p);
        const double opened = pf::clock().now();
        banner->presentWebView();
        KPWebView* page = banner->webView();
        pf::Button* button = page->cancelButton();
        if (p.onceShown) ASSERT_NO_FATAL_FAILURE(letGoOnceShown(page->webView()));
        ASSERT_TRUE(framesUntil([&] { return showing(button) || pf::AlertView::visibleAlert(); }))
            << "no way out came";
        ASSERT_EQ(pf::AlertView::visibleAlert(), nullptr) << "the page failed instead";
        // As the loading box's: fading in from 4 s after the page opened.
        if (!p.onceShown) EXPECT_NEAR(pf::clock().now() - opened, 4.0, 0.1);
        EXPECT_EQ(page->superview(), pf::Window::keyWindow());
        ASSERT_NO_FATAL_FAILURE(leaveByTheButton(button, page));
        ASSERT_NO_FATAL_FAILURE(tapTheTitle());
    }
}

TEST_F(PageWayOut, EveryAdCanBeLeftByTheGamesButton) {
    toTitle();
    for (const Page& p : stuckPages(CBView::kCloseLink)) {
        SCOPED_TRACE(p.what);
        log.lines.clear();
        // On the hand-driven clock, which runs ahead of the engine's real time:
        // long enough for a page to load, short for one given up.
        CrossBanner::sharedCrossBanner()->setPageLoadTimeout(p.adGivenUp ? 10 : 600);
        Ref<CBView> page = adPage(p);
        ASSERT_NE(page, nullptr);
        if (p.adGivenUp) {
            // Never shown: the client gives the ad up and the title goes on.
            ASSERT_TRUE(framesUntil([&] { return !held(page.get()); })) << "never given up";
            EXPECT_EQ(page->superview(), nullptr);
            ASSERT_NO_FATAL_FAILURE(tapTheTitle());
            continue;
        }
        pf::Button* button = page->closeButton();
        if (p.onceShown) ASSERT_NO_FATAL_FAILURE(letGoOnceShown(page.get()));
        ASSERT_TRUE(framesUntil([&] { return showing(button) || !held(page.get()); })) << "no way out came";
        ASSERT_EQ(page->state(), CBView::kStateShown) << "the ad was given up instead:\n" << ::testing::PrintToString(log.lines);
        ASSERT_NO_FATAL_FAILURE(leaveByTheButton(button, page.get()));
        // Closed as its own close link closes it.
        EXPECT_EQ(linesWith("CrossBannerCtr :: CH "),
                  (std::vector<std::string>{"CrossBannerCtr :: CH Display", "CrossBannerCtr :: CH Dismiss",
                                            "CrossBannerCtr :: CH Close"}));
        ASSERT_NO_FATAL_FAILURE(tapTheTitle());
    }
}

// A page with its close link in view shows no button of the game's; one whose
// link comes 2 s after it loads loses the button when the link comes.
TEST_F(PageWayOut, APageShowingItsOwnCloseLinkHasNoButtonOfTheGames) {
    toTitle();
    CrossBanner::sharedCrossBanner()->setPageLoadTimeout(600);
    struct Kind {
        const char* what;
        std::function<pf::View*(const Page&)> show;  // the page on screen
        std::function<pf::WebView*(pf::View*)> web;
        std::function<pf::Button*(pf::View*)> button;
        std::string address;
    };
    std::vector<Ref<KPRewardNotification>> banners;
    const Kind kinds[] = {
        {"a reward's page",
         [&](const Page& p) -> pf::View* {
             banners.push_back(rewardPage(p));
             banners.back()->presentWebView();
             return banners.back()->webView();
         },
         [](pf::View* v) -> pf::WebView* { return static_cast<KPWebView*>(v)->webView(); },
         [](pf::View* v) -> pf::Button* { return static_cast<KPWebView*>(v)->cancelButton(); }, KPWebView::kCloseLink},
        {"an ad", [&](const Page& p) -> pf::View* { return adPage(p); },
         [](pf::View* v) -> pf::WebView* { return static_cast<CBView*>(v); },
         [](pf::View* v) -> pf::Button* { return static_cast<CBView*>(v)->closeButton(); }, CBView::kCloseLink},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const std::string link = closeLink(kind.address);
        // In view from the start: never a button, through the time it would come.
        Ref<pf::View> page(kind.show({"a fine page", "", "<h1>Your prize</h1>" + link}));
        ASSERT_NE(page, nullptr);
        pf::WebView* web = kind.web(page.get());
        pf::Button* button = kind.button(page.get());
        ASSERT_TRUE(framesUntil([&] { return page->window() && web->showsCloseLink(); })) << "its link never seen";
        for (int i = 0; i < 6 * 60; ++i) {
            frames(1);
            ASSERT_TRUE(button->isHidden() || !button->window()) << "a button over a page with its own close link";
        }
        // Its own link closes it.
        touch(web->convertPointToWindow(CGPointMake(410, 260)));
        ASSERT_TRUE(framesUntil([&] { return page->superview() == nullptr; })) << "its close link did nothing";

        // A link that comes 2 s after the page has loaded and heard from its
        // server, which answers once the game's button has come.
        page = kind.show({"a late close link", "",
                          "<h1>Wait for it</h1><script>onload = function () { fetch('" + server.httpBase() +
                              "held/countdown', {mode: 'no-cors'}).catch(function () {}).then(function () {"
                              "setTimeout(function () { document.body.insertAdjacentHTML('beforeend', \"" + link +
                              "\"); }, 2000); }); };</script>"});
        ASSERT_NE(page, nullptr);
        web = kind.web(page.get());
        button = kind.button(page.get());
        ASSERT_TRUE(framesUntil([&] { return showing(button); })) << "no button over a page without a close link";
        ASSERT_TRUE(framesUntil([&] { return server.received("/held/").size() > letGo_; })) << "it never asked";
        ++letGo_;
        server.releaseStalls();
        ASSERT_TRUE(framesUntil([&] { return web->showsCloseLink(); })) << "its link never seen";
        EXPECT_TRUE(button->isHidden()) << "the button stayed over the page's own link";
        touch(web->convertPointToWindow(CGPointMake(410, 260)));
        ASSERT_TRUE(framesUntil([&] { return page->superview() == nullptr; })) << "its close link did nothing";
    }
}

}  // namespace
