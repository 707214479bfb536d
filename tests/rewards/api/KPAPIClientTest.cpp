/*
 * Runs KPAPIClient against a local HTTP server and checks both directions: which log entry a reply
 * produces in the recorder, and which form fields and headers a call sends. The fixture's one
 * route answers with whatever body and status hold at that moment, so a test sets them before it
 * makes the call. Replies arrive asynchronously, so tests wait on the recorder's log or on a
 * received request before they look at either. Text encoding needs no server and is tested without
 * a fixture.
 */
#include "tests/rewards/helpers/RewardsApiFixture.h"

#include "rewards/oauth/KPOAuth.h"

using namespace kptest;

namespace {

// The service's calls answered with a fixed body under "fake/" of the stand-in.
class FakeServiceTest : public RewardsApiTest {
protected:
    void SetUp() override {
        RewardsApiTest::SetUp();
        // The base carries no trailing slash: calls arrive as /fake/1.0/..., which the route below
        // has to match.
        KPAPIClient::setAPIBase(server.httpBase() + "fake");
        // Captures this and reads both fields per request, so changing them alters the next reply
        // without a new route.
        server.addRoute("POST", "/fake/1.0/*", [this](const standin::Received&) {
            standin::Reply reply = standin::Reply::text(body, "application/json");
            reply.status = status;
            return reply;
        });
        client = pf::make<KPAPIClient>(&recorder, "key1", "secret1");
    }
    std::string body = "{\"error\":0}";
    int status = 200;
    // Declared before client, which holds a reference to it: members are destroyed in reverse
    // order, so the client's reference goes first.
    ClientRecorder recorder;
    pf::Ref<KPAPIClient> client;
};

// The body's error field decides, and a missing one or a null body still counts as success. Both
// true and 1 mean failure, and status_code may be a number or a string. For an unusable body the
// code is the HTTP status, so "[" sent with 200 fails with 200.
TEST_F(FakeServiceTest, RepliesReachTheSuccessOrTheFailureSelector) {
    struct Case {
        const char* body;
        int status;
        const char* outcome;
        const char* description;  // of the error, when one
    };
    const Case cases[] = {
        {"{\"error\":0,\"promos\":[]}", 200, "promos", nullptr},
        {"{\"promos\":[1]}", 200, "promos", nullptr},
        {"null", 200, "promos null", nullptr},
        {"{\"error\":true,\"status_code\":404,\"message\":\"x\"}", 404, "promos failed Perk 404", "x"},
        {"{\"error\":1,\"status_code\":\"403\"}", 403, "promos failed Perk 403", nullptr},
        // Not JSON, or not an object: a failure, so that no caller waits on.
        {"[", 200, "promos failed Perk 200", "The service's reply is not a JSON object"},
        {"[1,2]", 200, "promos failed Perk 200", "The service's reply is not a JSON object"},
        {"\"text\"", 502, "promos failed Perk 502", "The service's reply is not a JSON object"},
        {"", 500, "promos failed Perk 500", "The service's reply is not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // waitFor counts entries in the log, so one left from the previous row would end the wait
        // too early.
        recorder.log.clear();
        body = c.body;
        status = c.status;
        client->promoActive();
        ASSERT_TRUE(waitFor(recorder, 1));
        EXPECT_EQ(recorder.log[0], c.outcome);
        if (c.description) {
            ASSERT_TRUE(recorder.lastError);
            EXPECT_EQ(recorder.lastError->localizedDescription(), c.description);
        }
    }
}

TEST_F(FakeServiceTest, FormFieldsAreSortedSignedAndCarryTheToken) {
    client->unlockAchievement(nullptr, nullptr);  // sends nothing
    client->updateScore(5, nullptr, nullptr);     // sends nothing
    const std::string first = "first_clear";
    client->unlockAchievement(&first, nullptr);
    // Waiting here fixes the order of the two requests and keeps the token out of the first.
    ASSERT_TRUE(waitFor(recorder, 1));
    client->setSessionToken("tok en");
    const std::vector<std::string> tags = {"a", "b"};
    client->unlockAchievement(&first, &tags);
    ASSERT_TRUE(waitFor(recorder, 2));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"unlocked", "unlocked"}));

    const auto received = server.received("/fake/");
    // Also proves that the two calls with null arguments sent nothing.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].path, "/fake/1.0/achievement/unlock");
    // Null tags leave the field out altogether; below, two tags are joined by a comma and then
    // encoded, giving a%2Cb.
    EXPECT_EQ(received[0].body, "achievement_id=first_clear&app_key=key1&orientation=portrait");
    EXPECT_EQ(received[1].body,
              "achievement_id=first_clear&app_key=key1&orientation=portrait&session_token=tok%20en&tags=a%2Cb");
    for (const auto& r : received) {
        EXPECT_NE(r.header("User-Agent").find("; Perk/Obj-C 1.0.17-1 2012-04-09"), std::string::npos);
        // rfind from position 0 tests for a prefix; what follows the timestamp's name changes from
        // run to run.
        EXPECT_EQ(r.header("Authorization")
                      .rfind("OAuth oauth_version=\"1.0\", oauth_consumer_key=\"key1\", "
                             "oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=",
                             0),
                  0u)
            << r.header("Authorization");
    }
}

TEST_F(FakeServiceTest, EventsCarryTheRewardsTimes) {
    pf::Dictionary* reward = pf::Dictionary::create();
    reward->setObject(pf::String::create("r9"), "id");
    reward->setObject(pf::String::create("0.5"), "_load_time_notification");
    reward->setObject(pf::String::create("1.5"), "_load_time_web_page");
    struct Case {
        const char* event;
        bool clicked;
        const char* body;
    };
    // Only fullscreen_will_show sends the clicked flag. For fullscreen_did_show a click instead
    // drops notification_time.
    const Case cases[] = {
        {"notification_did_show", false, "app_key=key1&notification_time=0.5&reward_id=r9&type=notification_did_show"},
        {"fullscreen_will_show", false, "app_key=key1&clicked=0&reward_id=r9&type=fullscreen_will_show"},
        {"fullscreen_will_show", true, "app_key=key1&clicked=1&reward_id=r9&type=fullscreen_will_show"},
        {"fullscreen_did_show", false,
         "app_key=key1&fullscreen_time=1.5&notification_time=0.5&reward_id=r9&type=fullscreen_did_show"},
        {"fullscreen_did_show", true, "app_key=key1&fullscreen_time=1.5&reward_id=r9&type=fullscreen_did_show"},
        {"notification_ignored", false, "app_key=key1&reward_id=r9&type=notification_ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + (c.clicked ? " clicked" : ""));
        server.clearReceived();
        // The rows share one dictionary, so an unclicked row must remove the flag the row before
        // it may have set.
        if (c.clicked)
            reward->setObject(pf::Number::numberWithBool(true), "clicked");
        else
            reward->removeObjectForKey("clicked");
        client->saveEvent(c.event, reward);
        ASSERT_TRUE(waitForRequests("/fake/1.0/event/save", 1));
        EXPECT_EQ(server.received("/fake/")[0].body, c.body);
    }
    // An absent callback can't be waited for, so late ones get time to show up first.
    settle();
    EXPECT_TRUE(recorder.log.empty());  // events report nothing
}

TEST_F(RewardsApiTest, ATransportFailureReachesTheFailureSelector) {
    KPAPIClient::setAPIBase("http://127.0.0.1:1");  // nothing listens there
    ClientRecorder recorder;
    auto client = pf::make<KPAPIClient>(&recorder, "key1", "secret1");
    client->startSession();
    ASSERT_TRUE(waitFor(recorder, 1));
    EXPECT_EQ(recorder.log[0].rfind("session failed NetHTTPRequestErrorDomain", 0), 0u) << recorder.log[0];
}

TEST(KPAPIClientText, EncodingAndOrientation) {
    const std::string text = "a b!*'();:@&=+$,/?#[]~é";
    EXPECT_EQ(KPAPIClient::URLEncodedString(&text),
              "a%20b%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D~%C3%A9");
    EXPECT_EQ(KPAPIClient::URLEncodedString(nullptr), "");
    // %zz is no valid escape and passes through unchanged.
    EXPECT_EQ(KPAPIClient::URLDecodedString("a%20b%C3%A9%zz"), "a bé%zz");
    EXPECT_EQ(KPAPIClient::orientation(), "portrait");
}

}  // namespace
