// The whole road of a reward against the stand-in's rewards service, which
// checks every request's OAuth signature.
#include "tests/rewards/helpers/RewardsApiFixture.h"

#include <algorithm>

#include "platform/ui/AlertView.h"
#include "platform/ui/Controls.h"
#include "rewards/manager/KPManager.h"
#include "tools/standin/routes/Routes.h"

using namespace kptest;

namespace {

// Turns each callback into one line of text kept in arrival order. Tests wait for an entry with
// has(), and said() prints the whole trail, so a wait that times out shows what did arrive. A
// reward's banner is logged as "banner 1", where 1 is its id.
struct Host : KPManagerDelegate {
    std::vector<std::string> log;
    void managerDidReceiveError(KPManager*, pf::Error* e) override {
        log.push_back("error " + e->domain() + " " + std::to_string(e->code()));
    }
    void didPresentNotification(pf::String* id) override { log.push_back("banner " + id->str()); }
    void didShowWebView(pf::String* id) override { log.push_back("page " + id->str()); }
    void didCloseWebView(pf::String* id) override { log.push_back("page closed " + id->str()); }
    bool has(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    // For failure messages.
    std::string said() const {
        std::string text = "delegate heard:";
        for (const std::string& entry : log) text += " [" + entry + "]";
        return text;
    }
};

class RewardsStandinTest : public RewardsApiTest {
protected:
    void SetUp() override {
        RewardsApiTest::SetUp();
        // The base is static on KPAPIClient, so it must be set before a client is made, and after
        // the parent's SetUp. httpBase() is joined directly to "rewards", so it has to end in a
        // slash.
        KPAPIClient::setAPIBase(server.httpBase() + "rewards");
    }
};

TEST_F(RewardsStandinTest, SignedCallsAreAcceptedAndErrorsComeInTheDomainPerk) {
    ClientRecorder recorder;
    // A wrong secret is refused (401, which the HTTP layer reports as an
    // authentication failure).
    auto wrong = pf::make<KPAPIClient>(&recorder, standin::kRewardsAppKey, "not the secret");
    // Both clients report to the same recorder, so the number given to waitFor is a running total:
    // 1 after this refusal, 2 after the good start, 3 after the unlock.
    wrong->startSession();
    ASSERT_TRUE(waitFor(recorder, 1));
    // rfind with position 0 is a starts-with check. The rest of the entry, which holds the error's
    // details, is left open.
    EXPECT_EQ(recorder.log[0].rfind("session failed", 0), 0u) << recorder.log[0];

    auto client = pf::make<KPAPIClient>(&recorder, standin::kRewardsAppKey, standin::kRewardsAppSecret);
    client->startSession();
    ASSERT_TRUE(waitFor(recorder, 2));
    EXPECT_EQ(recorder.log[1], "started");
    auto* reply = pf::cast<pf::Dictionary>(recorder.lastReply.get());
    // Covers both a reply that is not a dictionary and one without a token, since the next line
    // dereferences the two.
    ASSERT_TRUE(reply && reply->stringForKey("session_token"));
    client->setSessionToken(reply->stringForKey("session_token")->str());

    const std::string bogus = "bogus";
    client->unlockAchievement(&bogus, nullptr);
    ASSERT_TRUE(waitFor(recorder, 3));
    // The service answers {"error":1,"status_code":404,"message":"unknown achievement"}. The
    // status becomes the error's code and the message its localized description.
    EXPECT_EQ(recorder.log[2], "achievement failed Perk 404");
    EXPECT_EQ(recorder.lastError->localizedDescription(), "unknown achievement");
}

TEST_F(RewardsStandinTest, FromUnlockToBannerToPageToItsCloseLink) {
    // The window has to be up before the manager presents anything, because the page is later
    // expected to have it as superview.
    auto window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
    window->makeKeyAndVisible();
    Host host;
    auto manager = pf::make<KPManager>(standin::kRewardsAppKey, standin::kRewardsAppSecret);
    manager->setDelegate(&host);
    // Nothing here asks for a session: making the manager is enough to start one. The unlock waits
    // for it, which also fixes the order of the first two posts checked below.
    ASSERT_TRUE(kl::runLoopUntil([&] { return manager->isAuthenticated(); }, 60)) << host.said();

    manager->unlockAchievement("first_clear");
    ASSERT_TRUE(kl::runLoopUntil([&] { return host.has("banner 1"); }, 60)) << host.said();
    KPRewardNotification* banner = manager->rewardNotification();
    EXPECT_EQ(banner->titleLabel()->text(), "Stage cleared!");
    pf::Dictionary* reward = banner->reward();
    // The page is fetched in the background, and its file path appears in the reward under this
    // key. Tapping before that would open the page with nothing to show yet.
    ASSERT_TRUE(kl::runLoopUntil([&] { return reward->objectForKey("_url_file") != nullptr; }, 60)) << host.said();

    banner->button()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    ASSERT_TRUE(kl::runLoopUntil([&] { return host.has("page 1"); }, 60)) << host.said();
    KPWebView* page = banner->webView();
    EXPECT_EQ(page->superview(), window.get());
    EXPECT_FALSE(page->webViewShouldStartLoadWithRequest(
        page->webView(), pf::URLRequest::requestWithURL(pf::URL::URLWithString("perk://destroyview")),
        pf::WebViewNavigationType::LinkClicked));
    EXPECT_EQ(page->superview(), nullptr);
    EXPECT_TRUE(host.has("page closed 1")) << host.said();
    // Closing the page also takes the reward out of the shared manager.
    EXPECT_EQ(KPRewardManager::sharedManager()->rewardForId(pf::String::create("1")), nullptr);

    std::vector<std::string> calls;
    auto postsSoFar = [&] {
        std::string text = "posts:";
        for (const auto& r : server.received("/rewards/"))
            if (r.method == "POST") text += " [" + r.path + " " + r.param("type") + "]";
        return text;
    };
    ASSERT_TRUE(waitForRequests("/rewards/1.0/event/save", 3)) << postsSoFar();
    // Counting POSTs leaves out the fetches of pages and images. substr(12) cuts "/rewards/1.0",
    // so "/rewards/1.0/event/save" with type fullscreen_did_show becomes "/event/save
    // fullscreen_did_show".
    for (const auto& r : server.received("/rewards/"))
        if (r.method == "POST")
            calls.push_back(r.path.substr(12) + (r.param("type").empty() ? "" : " " + r.param("type")));
    // The events go out as requests of their own, side by side: their order on
    // arrival is not theirs to keep.
    ASSERT_EQ(calls.size(), 5u) << postsSoFar();
    // The first two entries keep their places, as the test waited between them; the three events
    // are sorted by name. The size check above must come first, or begin() + 2 could pass the end.
    std::sort(calls.begin() + 2, calls.end());
    EXPECT_EQ(calls,
              (std::vector<std::string>{"/session/start", "/achievement/unlock", "/event/save fullscreen_did_show",
                                        "/event/save fullscreen_will_show", "/event/save notification_did_show"}));
    EXPECT_TRUE(std::count(host.log.begin(), host.log.end(), std::string("error Perk 401")) == 0) << host.said();
    // Alerts and animations are shared by the whole process, so they are cleared here to keep them
    // out of the next test.
    pf::AlertView::dismissAll();
    pf::View::stopAllAnimations();
}

// Listens to the notification directly, without a KPManager between. A delivery is logged with its
// name, quantity and transaction id, as in "content golden_jelly 3 t-2".
struct PageEvents : KPRewardNotificationDelegate {
    std::vector<std::string> log;
    void didShowWebView(KPRewardNotification*) override { log.push_back("shown"); }
    void didCloseWebView(KPRewardNotification*) override { log.push_back("closed"); }
    void didReceiveContent(const std::string& content, long quantity, pf::Dictionary* receipt) override {
        log.push_back("content " + content + " " + std::to_string(quantity) + " " +
                      receipt->stringForKey("transaction_id")->str());
    }
    bool has(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
};

TEST_F(RewardsStandinTest, APageDeliversOnlyWellFormedContentAndOnce) {
    auto window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
    window->makeKeyAndVisible();
    pf::Dictionary* reward = pf::Dictionary::create();
    reward->setObject(pf::String::create(server.httpBase() + "rewards/pages/perk-greedy.html"), "url");
    // Saving is what fetches the page, and the reward is then found under id "1" although the
    // dictionary was given nothing but a url.
    KPRewardManager::sharedManager()->saveReward(reward, nullptr);
    pf::Dictionary* kept = KPRewardManager::sharedManager()->rewardForId(pf::String::create("1"));
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kl::runLoopUntil([&] { return kept->objectForKey("_url_file") != nullptr; }, 60));

    PageEvents events;
    auto banner = pf::make<KPRewardNotification>(kept, 2);
    banner->setRewardDelegate(&events);
    EXPECT_TRUE(banner->presentWebView());
    ASSERT_TRUE(kl::runLoopUntil([&] { return events.has("shown"); }, 90)) << "the page never showed";
    pf::WebView* web = banner->webView()->webView();
    // The page's links, once its document (not the blank one a closed page
    // leaves behind) is there to click.
    auto linksLoaded = [&] {
        return kl::runLoopUntil(
            [&] {
                // The script's result comes back as text, so the element is turned into a boolean
                // and then into "true" or "false" before it is compared.
                return web->stringByEvaluatingJavaScriptFromString("String(!!document.getElementById('close'))") ==
                       "true";
            },
            90);
    };
    ASSERT_TRUE(linksLoaded());
    // Eight clicks give one delivery: the first five links are turned down, the first claim is
    // delivered, and the second claim on the same page is ignored.
    for (const char* id : {"negative", "oversized", "malformed", "zero", "nameless", "claim", "claim", "close"})
        web->stringByEvaluatingJavaScriptFromString("document.getElementById('" + std::string(id) + "').click()");
    // The links are decided in the order they were followed: the close comes last.
    ASSERT_TRUE(kl::runLoopUntil([&] { return events.has("closed"); }, 90));
    EXPECT_EQ(events.log, (std::vector<std::string>{"shown", "content golden_jelly 3 t-2", "closed"}));

    // A new page delivers again.
    events.log.clear();
    // The log is emptied first, or has("shown") would hold at once from the earlier showing. The
    // web pointer is used again below, so the test relies on the banner keeping the same web view
    // for both showings.
    EXPECT_TRUE(banner->presentWebView());
    ASSERT_TRUE(kl::runLoopUntil([&] { return events.has("shown"); }, 90)) << "the page never showed";
    ASSERT_TRUE(linksLoaded());
    for (const char* id : {"claim", "close"})
        web->stringByEvaluatingJavaScriptFromString("document.getElementById('" + std::string(id) + "').click()");
    ASSERT_TRUE(kl::runLoopUntil([&] { return events.has("closed"); }, 90));
    EXPECT_EQ(events.log, (std::vector<std::string>{"shown", "content golden_jelly 3 t-2", "closed"}));
    pf::AlertView::dismissAll();
    pf::View::stopAllAnimations();
}

}  // namespace
