/*
 * Runs the manager against a service whose replies the tests script, from the session's start to
 * the showing of rewards. A manager opens its session by itself, so replies are set before it is
 * made; background and foreground are imitated by posting the application's notifications. A
 * reward in a reply is loaded first and then shown as a banner or, if the host says it responds,
 * handed to the host. Results are read from the host's log, the manager's state and the requests
 * received, mostly after a wait on the run loop.
 */
#include "tests/rewards/helpers/RewardsApiFixture.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "rewards/manager/KPManager.h"
#include "rewards/base/KPCacher.h"

#include <algorithm>
#include <mutex>
#include <set>

using namespace kptest;

namespace {

// Writes each callback as a short line, and holds the last resource and error by reference so they
// can still be examined after the callback has returned.
struct HostRecorder : KPManagerDelegate {
    std::vector<std::string> log;
    bool presentsItself = false;
    pf::Ref<pf::Dictionary> lastResource;
    pf::Ref<pf::Error> lastError;

    // With presentsItself set the host claims to respond to any selector, and the manager then
    // hands it the loaded resource and shows no banner.
    bool respondsToSelector(std::string_view name) const override {
        return presentsItself || KPManagerDelegate::respondsToSelector(name);
    }
    // A null resource is a normal outcome, such as a session that brings no reward, and is logged
    // as "started nil".
    void resource(const char* what, pf::Dictionary* r) {
        lastResource = r;
        log.push_back(std::string(what) + (r ? " " + r->stringForKey("id")->str() : " nil"));
    }
    void managerDidStartSession(KPManager*, pf::Dictionary* r) override { resource("started", r); }
    void managerDidUnlockAchievement(KPManager*, pf::Dictionary* r) override { resource("unlocked", r); }
    void managerDidUpdateLeaderboard(KPManager*, pf::Dictionary* r) override { resource("scored", r); }
    void managerDidEndSession(KPManager*) override { log.push_back("ended"); }
    void managerDidReceiveError(KPManager*, pf::Error* e) override {
        lastError = e;
        log.push_back("error " + e->domain() + " " + std::to_string(e->code()));
    }
    void didPresentNotification(pf::String* id) override { log.push_back("banner " + id->str()); }
    void didCloseNotification(pf::String* id) override { log.push_back("banner closed " + id->str()); }
    void didCloseWebView(pf::String* id) override { log.push_back("page closed " + id->str()); }
};

// A service of scripted replies under "fake/", with a reward page and image.
class KPManagerTest : public RewardsApiTest {
protected:
    void SetUp() override {
        RewardsApiTest::SetUp();
        base = server.httpBase() + "fake";
        // Has to come before a manager is made, since making one sends the session's start to this
        // base.
        KPAPIClient::setAPIBase(base);
        server.addRoute("POST", "/fake/1.0/*", [this](const standin::Received& r) {
            // Cuts off the 9 characters of "/fake/1.0", so /fake/1.0/session/start is looked up as
            // "/session/start"; keys in replies therefore begin with a slash.
            const std::string call = r.path.substr(9);
            // An unlock tagged with a reward id grants that reward.
            if (call == "/achievement/unlock" && !r.param("tags").empty())
                return standin::Reply::text("{\"reward\":" + reward(r.param("tags")) + "}", "application/json");
            std::lock_guard<std::mutex> lock(mutex);
            // A call without a scripted reply is answered with error 0, so a test scripts just the
            // calls whose answers it needs.
            auto found = replies.find(call);
            return standin::Reply::text(found == replies.end() ? "{\"error\":0}" : found->second, "application/json");
        });
        server.addRoute("GET", "/fake/icon.png", [this](const standin::Received&) {
            return standin::Reply::text(server.bundleFile("close-hd.png"), "image/png");
        });
        server.addRoute("GET", "/fake/page*", [](const standin::Received& r) {
            return standin::Reply::text("<html><body>" + r.path + "</body></html>", "text/html");
        });
        // Parts of this reply are malformed: 7 is not an achievement and the leaderboards are not
        // a list. The session has to open all the same, with a1 and old known.
        replies["/session/start"] =
            "{\"session_token\":\"s1\",\"achievements\":[{\"id\":\"a1\"},{\"id\":\"old\",\"redeemed\":true},7],"
            "\"leaderboards\":{\"not\":\"a list\"},\"reward\":null}";
        window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
        window->makeKeyAndVisible();
    }
    // Members are destroyed in reverse order, which would end host before manager. The manager is
    // let go here instead, while its delegate and the window still exist.
    void TearDown() override {
        manager = nullptr;
        pf::AlertView::dismissAll();
        pf::View::stopAllAnimations();
        window = nullptr;
        RewardsApiTest::TearDown();
    }
    // Here the id is the service's, such as r1. The set held is consulted when the text is built,
    // so an id has to be in it before its reward is asked for.
    std::string reward(const std::string& id, const std::string& position = "notification_top") {
        return "{\"id\":\"" + id + "\",\"title\":\"T" + id + "\",\"message\":\"M\",\"position\":\"" + position +
               "\",\"notification_time\":" + (held.count(id) ? "30" : "0.5") + ",\"notification_url\":\"" + base +
               "/icon.png\",\"url\":\"" + base + "/page" + id + ".html\"}";
    }
    // Making the manager is what starts the session. A failed ASSERT here leaves this function,
    // not the calling test.
    void startManager() {
        manager = pf::make<KPManager>("key1", "secret1");
        manager->setDelegate(&host);
        ASSERT_TRUE(kl::runLoopUntil([&] { return manager->isAuthenticated(); }, 30));
    }
    // Waits for at least this many lines; callers that need an exact log compare it afterwards.
    bool waitForLog(size_t count) {
        return kl::runLoopUntil([&] { return host.log.size() >= count; }, 30);
    }
    // The saved events as "type reward", in the order they arrived.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        // The service is told its own ids, as in "notification_ignored r1", while the host's log
        // shows the manager's numbers, as in "banner 1".
        for (const auto& r : server.received("/fake/1.0/event/save"))
            out.push_back(r.param("type") + " " + r.param("reward_id"));
        return out;
    }

    std::string base;
    std::mutex mutex;
    std::map<std::string, std::string> replies;  // set before the calls that read them
    std::set<std::string> held;                  // rewards whose banner shows for 30 s, not 0.5 s
    pf::Ref<pf::Window> window;
    pf::Ref<KPManager> manager;
    HostRecorder host;
};

// The lists in the start's answer decide later calls. An id that is not in them is refused with an
// error of code 0, and an achievement already redeemed answers with "unlocked nil"; none of these
// reaches the service.
TEST_F(KPManagerTest, TheSessionsListsDecideWhatIsSent) {
    host.presentsItself = true;
    manager = pf::make<KPManager>("key1", "secret1");
    manager->setDelegate(&host);
    manager->unlockAchievement("a1");  // before the session is answered: nothing
    ASSERT_TRUE(kl::runLoopUntil([&] { return manager->isAuthenticated(); }, 60));
    EXPECT_EQ(KPAPIClient::sharedClient()->sessionToken(), "s1");
    EXPECT_FALSE(KPAPIClient::sharedClient()->initializing());
    ASSERT_NE(manager->achievement("a1"), nullptr);
    EXPECT_TRUE(manager->achievement("old")->isRedeemed());
    EXPECT_EQ(manager->leaderboard("x"), nullptr);  // a malformed list gives none

    manager->unlockAchievement("nope");
    manager->updateScore(3, "board");
    manager->unlockAchievement("old");
    // No wait is needed: the three calls are answered on the spot, so their lines follow the
    // start's in the order of the calls.
    EXPECT_EQ(host.log, (std::vector<std::string>{"started nil", "error client:achievementFailedWithError: 0",
                                                  "error client:leaderboardFailedWithError: 0", "unlocked nil"}));
    // The fallback of -1 keeps a missing error from passing for code 0.
    EXPECT_EQ(host.lastError ? host.lastError->code() : -1, 0);
    settle();
    EXPECT_TRUE(server.received("/fake/1.0/achievement/").empty());
    EXPECT_EQ(server.received("/fake/1.0/session/start").size(), 1u);

    // Back from the background: one new session; going again ends it.
    auto& center = pf::NotificationCenter::defaultCenter();
    center.postNotification("UIApplicationWillEnterForegroundNotification");  // open: nothing
    center.postNotification("UIApplicationDidEnterBackgroundNotification");
    // Going to the background drops the session and its token within the call, before the service
    // has answered anything.
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_EQ(KPAPIClient::sharedClient()->sessionToken(), "");
    // The first foreground notification found a session open and was ignored. This one finds none,
    // so the count of starts goes from 1 to 2.
    center.postNotification("UIApplicationWillEnterForegroundNotification");
    ASSERT_TRUE(kl::runLoopUntil([&] { return manager->isAuthenticated(); }, 30));
    EXPECT_EQ(server.received("/fake/1.0/session/start").size(), 2u);
    // The end travels beside the new start and may arrive after its answer.
    ASSERT_TRUE(waitForRequests("/fake/1.0/session/end", 1));
    EXPECT_EQ(server.received("/fake/1.0/session/end").size(), 1u);
}

// An error reply passes its status_code and message on to the host, here 500 and "down". A reply
// that is valid JSON but not an object is a failed start too, reported with 200.
TEST_F(KPManagerTest, AFailedStartReportsAndLetsTheNextForegroundTryAgain) {
    replies["/session/start"] = "{\"error\":1,\"status_code\":500,\"message\":\"down\"}";
    manager = pf::make<KPManager>("key1", "secret1");
    manager->setDelegate(&host);
    ASSERT_TRUE(waitForLog(1));
    EXPECT_EQ(host.log[0], "error Perk 500");
    EXPECT_EQ(host.lastError->localizedDescription(), "down");
    // A failed start must not leave the client marked as initializing; the foreground notification
    // below then makes a second attempt.
    EXPECT_FALSE(KPAPIClient::sharedClient()->initializing());
    replies["/session/start"] = "[\"not an object\"]";
    pf::NotificationCenter::defaultCenter().postNotification("UIApplicationWillEnterForegroundNotification");
    ASSERT_TRUE(waitForLog(2));
    EXPECT_EQ(host.log[1], "error Perk 200");
    EXPECT_FALSE(manager->isAuthenticated());
}

TEST_F(KPManagerTest, RewardsShowOneAfterAnotherInTheOrderTheyCame) {
    held.insert("r1");  // on show until the test has queued the others behind it
    startManager();
    // The tags double as reward ids, since the scripted service grants the reward named in them.
    // They are passed by pointer from vectors that last for the whole test.
    const std::vector<std::string> r1 = {"r1"}, r2 = {"r2"}, r3 = {"r3"};
    manager->unlockAchievement("a1", &r1);
    ASSERT_TRUE(waitForLog(1));
    EXPECT_EQ(host.log[0], "banner 1");
    EXPECT_TRUE(manager->rewardNotification()->isPresent());
    EXPECT_EQ(manager->rewardNotification()->titleLabel()->text(), "Tr1");

    // Two more while the banner shows, the second asked for once the first is queued;
    // showing the one on show again changes nothing.
    manager->unlockAchievement("a1", &r2);
    // A reward enters the queue when it has arrived, not when it is asked for. Waiting for a count
    // of 1 before the next unlock fixes the order r2, then r3.
    ASSERT_TRUE(kl::runLoopUntil([&] { return manager->queuedRewardCount() == 1; }, 30));
    manager->unlockAchievement("a1", &r3);
    ASSERT_TRUE(kl::runLoopUntil([&] { return manager->queuedRewardCount() == 2; }, 30));
    // Builds the resource from the reward on show, so presentReward gets the same id again; the
    // count of 2 after it shows that no duplicate was queued.
    pf::Dictionary* shown = KPRewardManager::resourceForReward(manager->rewardNotification()->reward());
    manager->presentReward(shown);
    EXPECT_EQ(manager->queuedRewardCount(), 2u);
    // Its showing was told to the service; being ignored is told only when it goes.
    ASSERT_TRUE(waitForRequests("/fake/1.0/event/save", 1));
    EXPECT_EQ(events(), (std::vector<std::string>{"notification_did_show r1"}));
    // Ends the banner of r1 long before its 30 seconds. The other two then follow from the queue
    // and close by themselves after 0.5 second each.
    manager->rewardNotification()->dismiss();

    // Three banners with one line for showing and one for closing make six.
    ASSERT_TRUE(waitForLog(6));
    EXPECT_EQ(host.log, (std::vector<std::string>{"banner 1", "banner closed 1", "banner 2", "banner closed 2",
                                                  "banner 3", "banner closed 3"}));
    // Each banner's showing and its being ignored were told, naming that banner. The
    // requests travel side by side, so they may arrive in another order than sent.
    ASSERT_TRUE(waitForRequests("/fake/1.0/event/save", 6));
    std::vector<std::string> arrived = events();
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (std::vector<std::string>{"notification_did_show r1", "notification_did_show r2",
                                                 "notification_did_show r3", "notification_ignored r1",
                                                 "notification_ignored r2", "notification_ignored r3"}));
}

// The session's reward reaches the host inside the started callback, with its image already in the
// resource. The service calls it r7, the manager 1, and fullscreen arrives as position 2.
TEST_F(KPManagerTest, AHostThatPresentsItselfGetsTheLoadedResource) {
    host.presentsItself = true;
    replies["/session/start"] = "{\"session_token\":\"s1\",\"reward\":" + reward("r7", "fullscreen") + "}";
    startManager();
    ASSERT_TRUE(waitForLog(1));
    EXPECT_EQ(host.log[0], "started 1");
    EXPECT_EQ(host.lastResource->numberForKey("position")->intValue(), 2);
    EXPECT_NE(host.lastResource->objectForKey("image"), nullptr);
    EXPECT_FALSE(manager->rewardNotification()->isPresent());

    // Unknown and missing resources are errors of the domain "Perk".
    pf::Dictionary* unknown = pf::Dictionary::create();
    unknown->setObject(pf::String::create("99"), "id");
    manager->presentReward(unknown);
    manager->presentReward(nullptr);
    // Both refusals are reported within the call, so the log is compared without a wait.
    EXPECT_EQ(host.log, (std::vector<std::string>{"started 1", "error Perk 0", "error Perk 0"}));
}

TEST_F(KPManagerTest, ALayoutIsCachedOnlyWithItsImageAndDroppedWithoutAnId) {
    // The notification_id in the start's answer makes the manager ask for the layout, which in
    // turn names the image to fetch.
    replies["/session/start"] = "{\"session_token\":\"s1\",\"notification_id\":\"L1\"}";
    replies["/notification/layout"] = "{\"layout\":{\"id\":\"L1\",\"bg_image@2x\":\"" + base + "/icon.png\"}}";
    startManager();
    // Waiting for the image is enough: the layout is expected in the cache by then and is read
    // below without another wait.
    ASSERT_TRUE(kl::runLoopUntil([] { return KPCacher::getFileContents("notification_bg.png") != nullptr; }, 30));
    pf::Data* layout = KPCacher::getFileContents("notification_layout.json");
    ASSERT_NE(layout, nullptr);
    EXPECT_NE(std::string(layout->view()).find("\"L1\""), std::string::npos);

    // A corrupt cached layout is asked for again; a session without an id drops both files.
    KPCacher::setFile("notification_layout.json", pf::Data::dataWithBytes("{\"id\":", 6));
    // Forgets the first session's requests, so the wait below is met by a new request for the
    // layout and not by the old one.
    server.clearReceived();
    pf::NotificationCenter::defaultCenter().postNotification("UIApplicationDidEnterBackgroundNotification");
    pf::NotificationCenter::defaultCenter().postNotification("UIApplicationWillEnterForegroundNotification");
    // The lambda runs if the wait fails and lists the paths that did arrive.
    ASSERT_TRUE(waitForRequests("/fake/1.0/notification/layout", 1)) << [&] {
        std::string paths;
        for (const auto& r : server.received()) paths += r.path + " ";
        return paths;
    }();
    // Its answer is in the cache again before the next session; arriving after that
    // session it would bring the files back.
    ASSERT_TRUE(kl::runLoopUntil(
        [] {
            // The file exists all along with the broken text in it, so its presence proves
            // nothing; the wait is for the id L1 to be back.
            pf::Data* again = KPCacher::getFileContents("notification_layout.json");
            return again && std::string(again->view()).find("\"L1\"") != std::string::npos;
        },
        30));
    // The new token s2 lets the wait below tell this session from the one before it.
    replies["/session/start"] = "{\"session_token\":\"s2\",\"notification_id\":null}";
    pf::NotificationCenter::defaultCenter().postNotification("UIApplicationDidEnterBackgroundNotification");
    pf::NotificationCenter::defaultCenter().postNotification("UIApplicationWillEnterForegroundNotification");
    ASSERT_TRUE(kl::runLoopUntil([] { return KPAPIClient::sharedClient()->sessionToken() == "s2"; }, 30));
    // Read without a further wait: both files must be gone by the time the new token is set.
    EXPECT_EQ(KPCacher::getFileContents("notification_layout.json"), nullptr);
    EXPECT_EQ(KPCacher::getFileContents("notification_bg.png"), nullptr);
}

}  // namespace
