// The OAuth fetchers, the Twitter engine and its OAuth sign-in against the
// stand-in's Twitter service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "social/OADataFetcher.h"
#include "social/SA_OAuthTwitterEngine.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/online/helpers/OnlineFixture.h"
#include "tools/standin/routes/Twitter.h"

using namespace pf;
namespace tw = standin::twitter;

namespace {

// Every engine callback, in order, as text.
class TwitterRecorder : public SA_OAuthTwitterEngineDelegate {
public:
    std::vector<std::string> events;
    std::vector<Ref<Array>> statuses;
    Ref<Error> lastError;
    std::string stored = "(none)";
    std::string storedName;
    std::string cached;

    void requestSucceeded(const std::string& id) override { events.push_back("succeeded " + id); }
    void requestFailed(const std::string& id, Error* error) override {
        lastError = error;
        events.push_back("failed " + id + " " + error->domain() + " " + std::to_string(error->code()));
    }
    void statusesReceived(Array* list, const std::string& id) override {
        statuses.emplace_back(list);
        events.push_back("statuses " + id + " " + std::to_string(list->count()));
    }
    void userInfoReceived(Array* list, const std::string& id) override {
        events.push_back("users " + id + " " + std::to_string(list->count()));
    }
    void miscInfoReceived(Array* list, const std::string& id) override {
        events.push_back("misc " + id + " " + std::to_string(list->count()));
    }
    void connectionFinished(const std::string& id) override { events.push_back("finished " + id); }
    std::string cachedTwitterOAuthDataForUsername(const std::string&) override { return cached; }
    void storeCachedTwitterOAuthDataForUsername(const std::string& data, const std::string& name) override {
        stored = data;
        storedName = name;
    }
    void twitterOAuthConnectionFailedWithData(Error* error) override {
        lastError = error;
        events.push_back("token step failed " + error->domain() + " " + std::to_string(error->code()));
    }
    bool finished(const std::string& id) const {
        for (const auto& e : events)
            if (e == "finished " + id) return true;
        return false;
    }
};

class TwitterClientTest : public OnlineTest {
protected:
    // The token steps are synchronous; their time-out only caps a hang (the
    // stand-in answers at once, but a loaded machine may take seconds).
    static constexpr double kTokenCap = 60;

    Ref<SA_OAuthTwitterEngine> newEngine() {
        Ref<SA_OAuthTwitterEngine> e = make<SA_OAuthTwitterEngine>();
        e->initOAuthWithDelegate(&rec);
        e->setConsumerKey(tw::kConsumerKey);
        e->setConsumerSecret(tw::kConsumerSecret);
        e->setTokenTimeout(kTokenCap);
        return e;
    }

    // The user's grant on the authorisation page, posted as its form would.
    std::string grant(const std::string& requestToken) {
        URL* url = URL::URLWithString(server.httpBase() + "twitter/oauth/authorize");
        URLRequest* request = URLRequest::requestWithURL(url);
        request->setHTTPMethod("POST");
        const std::string body = "oauth_token=" + requestToken + "&allow=Authorize+app";
        request->setHTTPBody(Data::dataWithBytes(body.data(), body.size()));
        URLResponse* response = nullptr;
        URLConnection::sendSynchronousRequest(request, &response, nullptr);
        EXPECT_TRUE(response && response->statusCode() == 200);
        return tw::pinFor(server, requestToken);
    }

    // The whole sign-in: request token, grant, PIN, access token.
    void signIn(SA_OAuthTwitterEngine* e) {
        e->requestRequestToken();
        ASSERT_TRUE(e->requestToken() && !e->requestToken()->key.empty());
        e->setPin(grant(e->requestToken()->key));
        e->requestAccessToken();
        ASSERT_TRUE(e->isAuthorized());
    }

    bool waitFinished(const std::string& id) {
        return kl::runLoopUntil([&] { return rec.finished(id); }, 20);
    }

    TwitterRecorder rec;
};

// A POST signed by the consumer alone, as the request-token step sends it.
OAMutableURLRequest* signedRequest(const std::string& url, const char* secret) {
    auto* consumer = autoreleased<OAConsumer>(tw::kConsumerKey, secret);
    OAMutableURLRequest* request = createWith<OAMutableURLRequest>([&](OAMutableURLRequest* r) {
        return r->initWithURL(URL::URLWithString(url), consumer, nullptr, nullptr, nullptr);
    });
    request->setHTTPMethod("POST");
    return request;
}

struct FetchOutcome {
    int finishes = 0, fails = 0;
    bool didSucceed = false;
    bool hasResponse = false;
    std::string body;
    long errorCode = 0;
};

OAFetchFinished recordFinish(FetchOutcome& out) {
    return [&out](OAServiceTicket* t, Data* d) {
        ++out.finishes;
        out.didSucceed = t->didSucceed();
        out.hasResponse = t->response() != nullptr;
        out.body = d ? std::string(d->view()) : "";
    };
}
OAFetchFailed recordFail(FetchOutcome& out) {
    return [&out](OAServiceTicket* t, Error* e) {
        ++out.fails;
        out.hasResponse = t->response() != nullptr;
        out.errorCode = e ? e->code() : 0;
    };
}

TEST_F(TwitterClientTest, FetcherReportsSuccessByStatusThroughTheFinishHandler) {
    struct Case {
        int status;
        bool didSucceed;
    };
    for (Case c : {Case{200, true}, Case{304, true}, Case{399, true}, Case{400, false}, Case{500, false}}) {
        SCOPED_TRACE(c.status);
        server.script("/fetch", standin::Script{.status = c.status});
        FetchOutcome sync, async;
        make<OADataFetcher>()->fetchDataWithRequest(signedRequest(server.httpBase() + "fetch", "x"), recordFinish(sync),
                                                    recordFail(sync));
        EXPECT_EQ(sync.finishes, 1);
        EXPECT_EQ(sync.fails, 0);
        EXPECT_EQ(sync.didSucceed, c.didSucceed);

        Ref<OAAsynchronousDataFetcher> f = make<OAAsynchronousDataFetcher>();
        f->initWithRequest(signedRequest(server.httpBase() + "fetch", "x"), recordFinish(async), recordFail(async));
        f->start();
        ASSERT_TRUE(kl::runLoopUntil([&] { return async.finishes + async.fails > 0; }, 60));
        EXPECT_EQ(async.finishes, 1);
        EXPECT_EQ(async.didSucceed, c.didSucceed);
    }
}

TEST_F(TwitterClientTest, FetcherHandsTheBodyOfARefusalToTheFinishHandler) {
    // A wrong consumer secret: the service answers 401 with its error text.
    FetchOutcome out;
    make<OADataFetcher>()->fetchDataWithRequest(
        signedRequest(server.httpBase() + "twitter/oauth/request_token", "wrong"), recordFinish(out), recordFail(out));
    EXPECT_EQ(out.finishes, 1);
    EXPECT_EQ(out.fails, 0);
    EXPECT_FALSE(out.didSucceed);
    EXPECT_NE(out.body.find("Could not authenticate you."), std::string::npos);

    // The right one is granted a request token.
    FetchOutcome ok;
    make<OADataFetcher>()->fetchDataWithRequest(
        signedRequest(server.httpBase() + "twitter/oauth/request_token", tw::kConsumerSecret), recordFinish(ok),
        recordFail(ok));
    EXPECT_TRUE(ok.didSucceed);
    EXPECT_NE(ok.body.find("oauth_token_secret="), std::string::npos);
}

TEST_F(TwitterClientTest, FetcherTimesOutWithinTheRequestTimeOut) {
    server.script("/fetch", standin::Script{.stall = true});
    OAMutableURLRequest* request = signedRequest(server.httpBase() + "fetch", "x");
    request->setTimeoutInterval(0.4);
    FetchOutcome out;
    const auto start = std::chrono::steady_clock::now();
    make<OADataFetcher>()->fetchDataWithRequest(request, recordFinish(out), recordFail(out));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(waited, 30.0);  // its own time-out, not the default minute
    EXPECT_EQ(out.finishes, 0);
    ASSERT_EQ(out.fails, 1);
    EXPECT_EQ(out.errorCode, URLErrorTimedOut);
    EXPECT_FALSE(out.hasResponse);
}

TEST_F(TwitterClientTest, CancelledAsynchronousFetcherNeverCallsBack) {
    server.script("/fetch", standin::Script{.stall = true});
    FetchOutcome out;
    Ref<OAAsynchronousDataFetcher> f = make<OAAsynchronousDataFetcher>();
    f->initWithRequest(signedRequest(server.httpBase() + "fetch", "x"), recordFinish(out), recordFail(out));
    f->start();
    ASSERT_TRUE(server.waitForRequests("/fetch", 1, 60));
    f->cancel();
    server.releaseStalls();
    kl::runLoopUntil([] { return false; }, 0.5);
    EXPECT_EQ(out.finishes + out.fails, 0);
}

TEST_F(TwitterClientTest, SignInThenSignedStatusUpdateIsParsedIntoStatuses) {
    Ref<SA_OAuthTwitterEngine> e = newEngine();
    EXPECT_FALSE(e->isAuthorized());
    EXPECT_FALSE(e->OAuthSetup());
    e->requestRequestToken();
    EXPECT_TRUE(e->OAuthSetup());
    ASSERT_TRUE(e->requestToken() && !e->requestToken()->key.empty());

    OAMutableURLRequest* page = e->authorizeURLRequest();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url()->absoluteString(),
              server.httpBase() + "twitter/oauth/authorize?oauth_token=" + e->requestToken()->key);
    EXPECT_EQ(page->valueForHTTPHeaderField("Authorization"), nullptr);

    const std::string pin = grant(e->requestToken()->key);
    ASSERT_EQ(pin.size(), 7u);
    e->setPin(pin);
    e->requestAccessToken();
    EXPECT_EQ(rec.storedName, tw::kScreenName);
    EXPECT_NE(rec.stored.find("screen_name=kesk_runner&oauth_verifier=" + pin), std::string::npos);
    EXPECT_TRUE(e->isAuthorized());
    EXPECT_EQ(e->username(), tw::kScreenName);

    const std::string text = "Stage 3: 12345 & more <jellies> +100% ☆";
    const std::string id = e->sendUpdate(String::create(text));
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(e->numberOfConnections(), 1);
    ASSERT_TRUE(waitFinished(id));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"succeeded " + id, "statuses " + id + " 1", "finished " + id}));
    Dictionary* status = static_cast<Dictionary*>(rec.statuses.at(0)->objectAtIndex(0));
    EXPECT_EQ(static_cast<String*>(status->objectForKey("text"))->str(), text);
    EXPECT_EQ(static_cast<Number*>(status->objectForKey("source_api_request_type"))->intValue(), 5);
    EXPECT_EQ(tw::statuses(server), std::vector<std::string>{text});
    EXPECT_EQ(tw::badSignatures(server), 0);
    EXPECT_EQ(e->numberOfConnections(), 0);

    const auto sent = server.received("/twitter/1/statuses/update.xml").at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("X-Twitter-Client"), "RVTwitterEngine");
    EXPECT_EQ(sent.header("X-Twitter-Client-Version"), "1.0");
    EXPECT_FALSE(sent.header("X-Twitter-Client-URL").empty());
    EXPECT_TRUE(sent.body.ends_with("&source=rvtwitterengine"));
    EXPECT_NE(sent.header("Authorization").find("oauth_verifier=\"" + pin + "\""), std::string::npos);
}

TEST_F(TwitterClientTest, StatusUpdatesAreCutTo140Characters) {
    Ref<SA_OAuthTwitterEngine> e = newEngine();
    signIn(e.get());
    EXPECT_EQ(e->sendUpdate(nullptr), "");
    EXPECT_EQ(e->numberOfConnections(), 0);
    // Exactly 140 go out unchanged; 141 lose the last one.
    const std::string exact(140, 'a');
    std::vector<std::string> ids{e->sendUpdate(String::create(exact)),
                                 e->sendUpdate(String::create(std::string(139, 'b') + "xy"))};
    for (const auto& id : ids) ASSERT_TRUE(waitFinished(id));
    auto posted = tw::statuses(server);  // the two may arrive in either order
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(posted, (std::vector<std::string>{exact, std::string(139, 'b') + "x"}));
}

TEST_F(TwitterClientTest, RefusedAndUnchangedRepliesReachTheDelegate) {
    Ref<SA_OAuthTwitterEngine> e = newEngine();
    rec.cached = "oauth_token=7001-unknown&oauth_token_secret=nope&screen_name=someone";
    ASSERT_TRUE(e->isAuthorized());
    // A token the service never issued: 401 and nothing parsed.
    std::string id = e->sendUpdate(String::create("hello"));
    ASSERT_TRUE(waitFinished(id));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"failed " + id + " HTTP 401", "finished " + id}));

    // 304: success with an empty list of statuses, before any body.
    rec.events.clear();
    server.script("/twitter/1/statuses/public_timeline.xml", standin::Script{.status = 304});
    id = e->getPublicTimeline();
    ASSERT_TRUE(waitFinished(id));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"succeeded " + id, "statuses " + id + " 0", "finished " + id}));
}

TEST_F(TwitterClientTest, MalformedOrTruncatedRepliesFailOnce) {
    Ref<SA_OAuthTwitterEngine> e = newEngine();
    signIn(e.get());
    for (standin::Script script : {standin::Script{.garbage = true}, standin::Script{.close = true}}) {
        rec.events.clear();
        server.script("/twitter/1/statuses/update.xml", script);
        const std::string id = e->sendUpdate(String::create("cut short"));
        ASSERT_TRUE(waitFinished(id));
        int failures = 0;
        for (const auto& ev : rec.events) {
            failures += ev.rfind("failed ", 0) == 0;
            EXPECT_EQ(ev.rfind("statuses", 0), std::string::npos) << ev;
        }
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(rec.events.back(), "finished " + id);
    }
}

TEST_F(TwitterClientTest, EndOfSessionSucceedsAtTheHeader) {
    Ref<SA_OAuthTwitterEngine> e = newEngine();
    signIn(e.get());
    const std::string id = e->endUserSession();
    ASSERT_TRUE(waitFinished(id));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"succeeded " + id, "finished " + id}));
    EXPECT_EQ(server.received("/twitter/1/account/end_session").at(0).method, "GET");
}

TEST_F(TwitterClientTest, StoredSignInSkipsTheTokenStepsAndClearingForgetsIt) {
    Ref<SA_OAuthTwitterEngine> first = newEngine();
    signIn(first.get());
    const std::string stored = rec.stored;
    server.clearReceived();

    Ref<SA_OAuthTwitterEngine> e = newEngine();
    rec.cached = stored;
    EXPECT_TRUE(e->isAuthorized());
    EXPECT_EQ(e->username(), tw::kScreenName);
    EXPECT_TRUE(server.received().empty());
    const std::string id = e->sendUpdate(String::create("restored"));
    ASSERT_TRUE(waitFinished(id));
    EXPECT_EQ(rec.events.front(), "succeeded " + id);

    e->clearAccessToken();
    EXPECT_EQ(rec.stored, "");
    rec.cached = "";
    EXPECT_FALSE(e->isAuthorized());
    EXPECT_FALSE(e->OAuthSetup());
    EXPECT_TRUE(e->accessToken()->key.empty());
}

TEST_F(TwitterClientTest, FailedTokenStepsAreReportedAndChangeNothing) {
    Ref<SA_OAuthTwitterEngine> e = newEngine();
    // The request token stalls past the step's time-out.
    server.script("/twitter/oauth/request_token", standin::Script{.stall = true, .times = 1});
    e->setTokenTimeout(0.4);
    const auto start = std::chrono::steady_clock::now();
    e->requestRequestToken();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
    ASSERT_EQ(rec.events, std::vector<std::string>{"token step failed NSURLErrorDomain -1001"});
    EXPECT_EQ(e->authorizeURLRequest(), nullptr);
    server.releaseStalls();

    // A wrong PIN: the service refuses the access token; nothing is stored.
    rec.events.clear();
    e->setTokenTimeout(kTokenCap);
    e->requestRequestToken();
    ASSERT_TRUE(e->requestToken() && !e->requestToken()->key.empty()) << testing::PrintToString(rec.events);
    grant(e->requestToken()->key);
    e->setPin("0000000");
    e->requestAccessToken();
    EXPECT_EQ(rec.events, std::vector<std::string>{"token step failed HTTP 401"});
    EXPECT_EQ(rec.stored, "(none)");
    EXPECT_FALSE(e->isAuthorized());
}

TEST_F(TwitterClientTest, ReplyKindsReachTheirCallbacks) {
    Ref<SA_OAuthTwitterEngine> e = newEngine();
    signIn(e.get());
    struct Case {
        std::string id;
        std::string kind;
    };
    std::vector<Case> cases{{e->getUserInformationFor(String::create("kesk_runner")), "users"},
                            {e->getFollowersIncludingCurrentStatus(false), "users"},
                            {e->getRateLimitStatus(), "misc"},
                            {e->getFollowedTimelineSinceID(5, 2, 20), "statuses"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(waitFinished(c.id));
        bool seen = false;
        for (const auto& ev : rec.events) seen |= ev.rfind(c.kind + " " + c.id, 0) == 0;
        EXPECT_TRUE(seen) << c.kind;
    }
    const auto followers = server.received("/twitter/1/statuses/followers.xml").at(0);
    EXPECT_EQ(followers.query, "");  // signed calls send the path without its parameters
}

TEST_F(TwitterClientTest, ThePlainEngineSendsBasicAuthenticationAndTheSourceToken) {
    Ref<RVTwitterEngine> e = make<RVTwitterEngine>();
    e->initWithDelegate(&rec);
    EXPECT_EQ(e->APIDomain(), "127.0.0.1:" + std::to_string(server.httpPort()) + "/twitter/1");
    EXPECT_FALSE(e->usesSecureConnection());
    e->setUsernamePassword("runner", "s3cret");
    const std::string timeline = e->getFollowedTimelineSinceID(7, 0, 2, 0);
    const std::string removal = e->deleteUpdate(5);
    ASSERT_TRUE(waitFinished(timeline));
    ASSERT_TRUE(waitFinished(removal));
    const auto got = server.received("/twitter/1/statuses/friends_timeline.xml").at(0);
    EXPECT_EQ(got.header("Authorization"), "Basic cnVubmVyOnMzY3JldA==");
    EXPECT_EQ(got.query, "since_id=7&page=2");
    const auto removed = server.received("/twitter/1/statuses/destroy/5.xml").at(0);
    EXPECT_EQ(removed.method, "POST");
    EXPECT_EQ(removed.body, "?source=rvtwitterengine");
    // The service signs nothing in with a password.
    EXPECT_EQ(rec.lastError->code(), 401);
}

TEST(TwitterEngineBuilding, QueryStringsBodiesAndSettings) {
    AutoreleasePool pool;
    Ref<RVTwitterEngine> e = make<RVTwitterEngine>();
    e->initWithDelegate(nullptr);
    EXPECT_EQ(RVTwitterEngine::version(), "1.0.8");
    EXPECT_EQ(e->_queryStringWithBase("p", {{"a", "x y"}, {"b", "1;2/3?&=$+{}<>,"}}, true),
              "p?a=x%20y&b=1%3B2%2F3%3F%26%3D%24%2B%7B%7D%3C%3E%2C");
    EXPECT_EQ(e->_queryStringWithBase("", {{"a", "1"}, {"b", "2"}}, false), "a=1&b=2");
    EXPECT_EQ(e->_queryStringWithBase("base", {}, true), "base");
    const std::string body = "status=x";
    EXPECT_EQ(e->_postBodyText(nullptr), "?source=rvtwitterengine");
    EXPECT_EQ(e->_postBodyText(&body), "status=x&source=rvtwitterengine");
    const std::string host = e->APIDomain();
    e->setAPIDomain("elsewhere.example");
    EXPECT_EQ(e->APIDomain(), "elsewhere.example");
    e->setAPIDomain("");
    EXPECT_EQ(e->APIDomain(), host);
    e->closeConnection("no-such-connection");
    EXPECT_EQ(RVTwitterEngine::_HTTPToDate(RVTwitterEngine::_dateToHTTP(1000000000)), 1000000000);
    EXPECT_EQ(SA_OAuthTwitterEngine::extractUsernameFromHTTPBody(nullptr), "");
    // Cut at 140 UTF-16 units, never inside a character outside the basic plane.
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, two units
    EXPECT_EQ(RVTwitterEngine::_truncated(std::string(139, 'a') + face, 140), std::string(139, 'a'));
    EXPECT_EQ(RVTwitterEngine::_truncated(std::string(138, 'a') + face + "b", 140), std::string(138, 'a') + face);
    const std::string reply = "a=1&screen_name=x=y&screen_name=kr&b";
    EXPECT_EQ(SA_OAuthTwitterEngine::extractUsernameFromHTTPBody(&reply), "kr");
}

}  // namespace
