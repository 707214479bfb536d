// Every online client against every hostile answer of the stand-in (a body
// without end, one dripping a byte a second, a gzip bomb, a huge length, a
// redirect to another host and to a file): each request ends with an error,
// nothing past the client's limit is kept, and nothing crashes.
#include "online/ui/DUVLib.h"
#include "online/ui/DUVTableViewController.h"
#include "online/OfferWallConnect.h"
#include "online/ui/RatePrompt.h"
#include "online/ThreadFileDownloader.h"
#include "online/ZezHttpRequest.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/View.h"
#include "rewards/api/KPAPIClient.h"
#include "rewards/http/KP_NetHTTPRequest.h"
#include "services/ads/CBAPIConnection.h"
#include "services/analytics/TallyHTTP.h"
#include "social/FBRequest.h"
#include "social/RVTwitterEngine.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tools/standin/routes/Routes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

using namespace pf;
using standin::Hostile;

namespace {

// How long a test waits for a client's end before it gives up; the clients'
// time-outs are shortened below it.
constexpr double kWaitSeconds = 20;

enum class Client { GameLog, Downloads, PromotionBoard, OfferWall, StoreCheck, Facebook, Twitter, Rewards, Analytics, Ads };

// The result becomes part of a test's name, so it has to stay unique per client and hold only
// letters, digits or underscores.
const char* clientName(Client c) {
    switch (c) {
        case Client::GameLog: return "GameLog";
        case Client::Downloads: return "Downloads";
        case Client::PromotionBoard: return "PromotionBoard";
        case Client::OfferWall: return "OfferWall";
        case Client::StoreCheck: return "StoreCheck";
        case Client::Facebook: return "Facebook";
        case Client::Twitter: return "Twitter";
        case Client::Rewards: return "Rewards";
        case Client::Analytics: return "Analytics";
        case Client::Ads: return "Ads";
    }
    return "?";
}

// A failure sets both flags, so a test can wait on ended alone and then read failed for the
// outcome. The recorders below follow the same rule.
struct FacebookRecorder : FBRequestDelegate {
    void requestDidLoad(FBRequest*, pf::Object*) override { ended = true; }
    void requestDidFailWithError(FBRequest*, pf::Error*) override { ended = failed = true; }
    bool ended = false, failed = false;
};

struct TwitterRecorder : RVTwitterEngineDelegate {
    void requestSucceeded(const std::string&) override { ended = true; }
    void requestFailed(const std::string&, pf::Error*) override { ended = failed = true; }
    bool ended = false, failed = false;
};

struct RewardsRecorder : KPAPIClientDelegate {
    void clientDidStartSession(KPAPIClient*, pf::Object*) override { ended = true; }
    void clientSessionFailedWithError(KPAPIClient*, pf::Error*) override { ended = failed = true; }
    bool ended = false, failed = false;
};

struct AdsRecorder : CBAPIConnectionDelegate {
    void didReceiveAPIResponse(pf::Dictionary*, CBAPIRequest*) override { ended = true; }
    void didFailToReceiveAPIResponseForRequest(CBAPIRequest*) override { ended = failed = true; }
    bool ended = false, failed = false;
};

// One stand-in for the suite: the connections clients keep alive to it need
// not be waited out between tests.
class HostileServer : public ::testing::TestWithParam<std::tuple<Client, Hostile>> {
protected:
    void SetUp() override {
        ASSERT_TRUE(kl::pointServicesAt(server));
        UserDefaults::resetStandardUserDefaults();
        // Time-outs of a second, so the dripping body ends quickly.
        URLConnection::setMaximumTimeout(1.0);
        kp::KP_NetHTTPRequest::setDefaultTimeOutSeconds(0.5);
        server.script("/", {.hostile = std::get<1>(GetParam())});
    }
    void TearDown() override {
        URLConnection::setMaximumTimeout(0);
        kp::KP_NetHTTPRequest::setDefaultTimeOutSeconds(10);
        server.clearScripts();
        kl::releaseServices(server);
    }

    // The client's one request, ended: true when it failed.
    bool failedRequest(Client client);

    // Takes the flag by reference, because a callback changes it while the loop runs. A copy would
    // stay false until the wait gave up.
    bool wait(const bool& ended) {
        return kl::runLoopUntil([&] { return ended; }, kWaitSeconds);
    }

    // Declared first and so destroyed last, after the bundle and the temporary directory.
    AutoreleasePool pool;
    kl::ScopedBundle bundle{kl::bundleDir()};
    standin::Standin& server = kl::suiteStandin();
    // Stands in for the user's data directory in the Downloads case, so that case writes nothing
    // to the real one.
    kl::TempDir data;
};

// Starts one request with the given client, waits for its end in whatever way that client reports
// it, and returns whether it failed. Callbacks and delegates write to locals of the case, so the
// wait has to come before the return. If a wait gives up, its EXPECT_TRUE records that separately
// from the returned result.
bool HostileServer::failedRequest(Client client) {
    switch (client) {
        case Client::GameLog: {
            bool ended = false, failed = false;
            Ref<ZezHttpRequest> request = make<ZezHttpRequest>();
            request->addBodyValue(String::create("1"), "PID");
            request->sendAsynchronousRequest(server.httpBase() + "log/85.hl", [&](String* reply, ZezHttpRequest*) {
                ended = true;
                // The null reply is what marks a failure here; any other reply, even an empty one,
                // counts as success.
                failed = reply == nullptr;
            });
            EXPECT_TRUE(wait(ended));
            return failed;
        }
        case Client::Downloads: {
            // The stored table stays as it was.
            const char* previous = std::getenv("XDG_DATA_HOME");
            // Copied at once, since the setenv below may invalidate the pointer that getenv
            // returned.
            std::string kept = previous ? previous : "";
            setenv("XDG_DATA_HOME", data.path().c_str(), 1);
            // Asked for only after XDG_DATA_HOME has changed, so the path is worked out with the
            // temporary directory in force.
            const std::string path = ThreadFileDownloader::localPath("Sale_List");
            createDirectories(path::deletingLastPathComponent(path));
            // A known two-byte table: if any part of the hostile body were stored, the comparison
            // below would show it.
            writeFileAtomically(path, "{}", 2);
            // Returns its result directly, so this case needs no wait on the main loop.
            bool replaced = ThreadFileDownloader::downloadTable("Sale_List", "kesklunge/Sale_List.txt");
            Data* stored = readFile(path);
            // A missing file reads as "" and so fails the comparison too: the table must be
            // neither replaced nor deleted.
            EXPECT_EQ(stored ? std::string(stored->view()) : "", "{}");
            // An unset variable and an empty one both arrive here as "", and both end up unset.
            if (kept.empty())
                unsetenv("XDG_DATA_HOME");
            else
                setenv("XDG_DATA_HOME", kept.c_str(), 1);
            return !replaced;
        }
        case Client::PromotionBoard: {
            DUVLib::initWithAppID("100000001");
            DUVLib::setServerType(DUVLib::kServerProduction);
            Ref<Window> window = make<Window>(CGRectMake(0, 0, 480, 320));
            window->makeKeyAndVisible();
            Ref<DUVTableViewController> list = make<DUVTableViewController>(267);
            list->view();
            list->reloadDataFromServer();
            // The list has no delegate here, so its end is seen by polling the loading flag.
            EXPECT_TRUE(kl::runLoopUntil([&] { return !list->isLoading(); }, kWaitSeconds));
            // Failure needs both signs: an alert is up, and no positive version was taken from the
            // answer. Read this before the clean-up below, which dismisses the alert.
            bool failed = AlertView::visibleAlert() != nullptr && list->version() <= 0;
            AlertView::dismissAll();
            DUVLib::releaseAllStaticVariables();
            RunLoop::main().reset();
            return failed;
        }
        case Client::OfferWall: {
            // Drops a shared instance that an earlier test may have left, so the connect starts
            // afresh. The same call at the end keeps this one from reaching the next test.
            OfferWallConnect::purgeSharedOfferWallConnect();
            bool ended = false, failed = false;
            auto& center = NotificationCenter::defaultCenter();
            // Both observers are in place before the request starts, so neither outcome can be
            // posted unheard.
            ObserverToken ok = center.addObserver(OfferWallConnect::kConnectSuccess, nullptr,
                                                  [&](Notification*) { ended = true; });
            ObserverToken bad = center.addObserver(OfferWallConnect::kConnectFailed, nullptr,
                                                   [&](Notification*) { ended = failed = true; });
            OfferWallConnect::requestOfferWallConnect(standin::kOfferWallAppId, standin::kOfferWallSecret);
            EXPECT_TRUE(wait(ended));
            // The observers hold references to ended and failed, so they must go before those
            // locals do.
            center.removeObserver(ok);
            center.removeObserver(bad);
            OfferWallConnect::purgeSharedOfferWallConnect();
            return failed;
        }
        case Client::StoreCheck: {
            // The capture starts before the check, because the log is the only place where this
            // case reads the outcome. It waits for either message, so a wrongly successful check
            // ends the wait at once and returns false.
            LogCapture log;
            RatePrompt::sharedInstance()->connectedToNetwork();
            EXPECT_TRUE(kl::runLoopUntil(
                [&] { return log.contains("network check failed") || log.contains("network check answered"); },
                kWaitSeconds));
            return log.contains("network check failed");
        }
        case Client::Facebook: {
            // Declared before the request, so it is destroyed after it and the delegate pointer
            // stays valid for the request's whole life. The Twitter, Rewards and Ads cases keep
            // the same order.
            FacebookRecorder recorder;
            Ref<FBRequest> request(
                FBRequest::getRequestWithParams(nullptr, "GET", &recorder, server.httpBase() + "fb/graph/me"));
            request->connect();
            EXPECT_TRUE(wait(recorder.ended));
            return recorder.failed;
        }
        case Client::Twitter: {
            TwitterRecorder recorder;
            Ref<RVTwitterEngine> engine(RVTwitterEngine::twitterEngineWithDelegate(&recorder));
            EXPECT_FALSE(engine->testService().empty());
            EXPECT_TRUE(wait(recorder.ended));
            return recorder.failed;
        }
        case Client::Rewards: {
            RewardsRecorder recorder;
            Ref<KPAPIClient> client = make<KPAPIClient>(&recorder, standin::kRewardsAppKey, standin::kRewardsAppSecret);
            client->startSession();
            EXPECT_TRUE(wait(recorder.ended));
            return recorder.failed;
        }
        case Client::Analytics: {
            URL* url = ServiceDirectory::shared().URLForService("Analytics", "aas.do");
            EXPECT_NE(url, nullptr);
            // post hands the reply back directly, so there is no flag to wait for. If the
            // directory gave no URL, the check above has recorded it and the empty address avoids
            // a null dereference.
            TallyHTTPResponse* reply = TallyHTTPEater::post(url ? url->absoluteString() : "", Data::dataWithBytes("x", 1));
            // Either sign counts as a failure: an error on the reply, or a reply that came but is
            // not a success.
            return reply->error() || !reply->isSuccess();
        }
        case Client::Ads: {
            AdsRecorder recorder;
            Ref<CBAPIConnection> connection = make<CBAPIConnection>();
            connection->initWithDelegate(&recorder);
            connection->sendRequest(CBAPIRequest::requestWithController("api", "get"));
            EXPECT_TRUE(wait(recorder.ended));
            return recorder.failed;
        }
    }
    // Reached only for a value outside the enum; false means "did not fail", so the test would
    // report it.
    return false;
}

TEST_P(HostileServer, TheRequestFailsAndTheGameGoesOn) {
    auto [client, hostile] = GetParam();
    EXPECT_TRUE(failedRequest(client)) << clientName(client) << " against " << standin::hostileName(hostile);
    // The main loop still turns at once: nothing piled up on it.
    bool turned = false;
    // Posted after the client has ended, so the task runs only if the loop still takes and runs
    // new work.
    RunLoop::main().post([&] { turned = true; });
    EXPECT_TRUE(kl::runLoopUntil([&] { return turned; }, 60));
}

// Combine pairs each of the ten clients with each hostile answer, and every pair is a test of its
// own. A new client needs an enum value, a name, a case in failedRequest and an entry in this
// list.
INSTANTIATE_TEST_SUITE_P(
    EveryClient, HostileServer,
    ::testing::Combine(::testing::Values(Client::GameLog, Client::Downloads, Client::PromotionBoard, Client::OfferWall,
                                         Client::StoreCheck, Client::Facebook, Client::Twitter, Client::Rewards,
                                         Client::Analytics, Client::Ads),
                       ::testing::ValuesIn(standin::allHostileAnswers())),
    [](const ::testing::TestParamInfo<HostileServer::ParamType>& info) {
        // GoogleTest allows only letters, digits and underscores in a parameter name, so hyphens
        // are replaced: Ads with an answer called "a-b" becomes Ads_a_b.
        std::string name = std::string(clientName(std::get<0>(info.param))) + "_" +
                           standin::hostileName(std::get<1>(info.param));
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

}  // namespace
