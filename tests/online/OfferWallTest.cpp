// The offer-wall client against the stand-in's two hosts: the signed connect,
// the foreground rule, the alternate host and what counts as a connect.
#include "online/OfferWallConnect.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/online/helpers/OnlineFixture.h"
#include "tools/standin/routes/Routes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace pf;

namespace {

class OfferWall : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        OfferWallConnect::purgeSharedOfferWallConnect();
        auto& center = NotificationCenter::defaultCenter();
        tokens = {
            center.addObserver(OfferWallConnect::kConnectSuccess, nullptr, [this](Notification*) { ++successes; }),
            center.addObserver(OfferWallConnect::kConnectFailed, nullptr, [this](Notification*) { ++failures; })};
    }
    void TearDown() override {
        for (ObserverToken t : tokens) NotificationCenter::defaultCenter().removeObserver(t);
        OfferWallConnect::purgeSharedOfferWallConnect();
        OnlineTest::TearDown();
    }
    void start() { OfferWallConnect::requestOfferWallConnect(standin::kOfferWallAppId, standin::kOfferWallSecret); }
    bool settled(int outcomes) {
        return kl::runLoopUntil([&] { return successes + failures >= outcomes; }, 10);
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : server.received("/offerwall")) out.push_back(r.path);
        return out;
    }
    static void becomeActive() {
        NotificationCenter::defaultCenter().postNotification(ApplicationDidBecomeActiveNotification);
    }

    int successes = 0, failures = 0;
    std::vector<ObserverToken> tokens;
};

TEST_F(OfferWall, StartSendsOneSignedConnect) {
    start();
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(successes, 1);
    auto got = server.received("/offerwall");
    ASSERT_EQ(got.size(), 1u);
    const standin::Received& r = got[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/offerwall/connect");
    std::vector<std::string> keys;  // in the order of the query text
    for (size_t at = 0; at < r.query.size();) {
        const size_t end = std::min(r.query.find('&', at), r.query.size());
        const std::string pair = r.query.substr(at, end - at);
        keys.push_back(pair.substr(0, pair.find('=')));
        at = end + 1;
    }
    std::vector<std::string> expected = {"mac_address", "device_type",     "os_version",         "app_id",
                                         "app_version", "library_version", "country_code",       "language_code",
                                         "timestamp",   "verifier",        "display_multiplier", "platform"};
    if (OfferWallConnect::getUniqueIdentifier()) expected.insert(expected.begin(), "udid");
    if (!OfferWallConnect::getMACAddress()) std::erase(expected, "mac_address");
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(r.param("library_version"), "8.1.7");
    EXPECT_EQ(r.param("platform"), "iOS");
    EXPECT_EQ(r.param("display_multiplier"), "1.000000");
    EXPECT_EQ(r.param("app_id"), standin::kOfferWallAppId);
    // The verifier is recomputed here from its recipe, not through the client.
    const std::string text = std::string(standin::kOfferWallAppId) + ":" + r.param("udid") + ":" +
                             r.param("timestamp") + ":" + standin::kOfferWallSecret;
    EXPECT_EQ(r.param("verifier"), crypto::hex(crypto::sha256(text)));
    EXPECT_EQ(r.param("verifier").size(), 64u);
    EXPECT_EQ(OfferWallConnect::OWCSHA256CommonParamsWithTimeStamp("1"),
              crypto::hex(crypto::sha256(std::string(standin::kOfferWallAppId) + ":" + r.param("udid") +
                                         ":1:" + standin::kOfferWallSecret)));
    EXPECT_NE(OfferWallConnect::OWCSHA256CommonParamsWithTimeStamp("1"),
              OfferWallConnect::OWCSHA256CommonParamsWithTimeStamp("2"));
}

TEST_F(OfferWall, TheFirstActivationIsSkippedAndEveryLaterOneConnects) {
    start();
    ASSERT_TRUE(settled(1));
    becomeActive();  // the activation that follows the launch
    RunLoop::main().runOnce(0.1);
    EXPECT_EQ(server.received("/offerwall").size(), 1u);
    becomeActive();
    ASSERT_TRUE(settled(2));
    becomeActive();
    ASSERT_TRUE(settled(3));
    EXPECT_EQ(paths(), (std::vector<std::string>{"/offerwall/connect", "/offerwall/connect", "/offerwall/connect"}));
    EXPECT_EQ(successes, 3);
}

TEST_F(OfferWall, Any2xxBodyConnects) {
    // A 200 whose body is not the service's JSON still counts: the answer is never read.
    server.script("/offerwall/", {.garbage = true});
    start();
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/offerwall/connect"}));
}

TEST_F(OfferWall, AFailureMovesToTheAlternateHostWhichStaysInUse) {
    struct Case {
        const char* what;
        standin::Script script;
    } cases[] = {
        {"server error", {.status = 500}},
        {"dropped", {.close = true}},
    };
    for (const Case& c : cases) {
        OfferWallConnect::purgeSharedOfferWallConnect();
        server.clearReceived();
        successes = failures = 0;
        server.script("/offerwall/", c.script);
        start();
        ASSERT_TRUE(settled(1)) << c.what;
        EXPECT_EQ(successes, 1) << c.what;
        EXPECT_EQ(paths(), (std::vector<std::string>{"/offerwall/connect", "/offerwall-alt/connect"})) << c.what;
        server.clearScripts();
        // The alternate host stays in use.
        OfferWallConnect::deviceNotificationReceived();  // skipped: the launch's activation
        OfferWallConnect::deviceNotificationReceived();
        ASSERT_TRUE(settled(2)) << c.what;
        EXPECT_EQ(paths().back(), "/offerwall-alt/connect") << c.what;
    }
}

TEST_F(OfferWall, TwoFailuresPostFailedAndALaterFailureIsNotRetried) {
    server.script("/offerwall", {.status = 503});
    start();
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(paths().size(), 2u);
    becomeActive();
    becomeActive();
    ASSERT_TRUE(settled(2));
    kl::runLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(paths().size(), 3u) << "a later failure goes to no other host";
}

TEST_F(OfferWall, AWrongSecretIsRefusedByTheService) {
    OfferWallConnect::requestOfferWallConnect(standin::kOfferWallAppId, "notTheSecretKey00000");
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(successes, 0);
}

TEST_F(OfferWall, ValuesAreEscapedAndKeysAreNot) {
    EXPECT_EQ(OfferWallConnect::createQueryStringFromDict(
                  OfferWallConnect::Params{{"a&b", "x&y=z"}, {"n", "!*'();:@&=+$,/?%#[] ok"}, {"c", "-._~"}}),
              "a&b=x%26y%3Dz&n=%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20ok&c=-._~");
}

}  // namespace
