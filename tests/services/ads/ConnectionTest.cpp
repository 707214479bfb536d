// The ad API connection against the service stand-in on 127.0.0.1: signed
// posts, the reply or the failure reaching the delegate.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/net/ServiceDirectory.h"
#include "platform/net/URLConnection.h"
#include "services/ads/CBAPIConnection.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tools/standin/Standin.h"

namespace {

constexpr const char* kAppId = "4b6c3e9a1f20d5c8e7a1b2c3";
constexpr const char* kSecret = "9ef01ec3c7e41c1c7fc49f29eaab93eead0a5145";

class Recorder : public CBAPIConnectionDelegate {
public:
    std::vector<std::string> events;  // "reply <action> <status>" or "fail <action>"
    void didReceiveAPIResponse(pf::Dictionary* response, CBAPIRequest* request) override {
        // This status is a field of the JSON reply, not the HTTP status. A reply without it is
        // recorded with "-".
        pf::Number* status = response->numberForKey("status");
        events.push_back("reply " + request->action() + " " + (status ? status->stringText() : "-"));
    }
    void didFailToReceiveAPIResponseForRequest(CBAPIRequest* request) override {
        events.push_back("fail " + request->action());
    }
};

class AdConnection : public kl::StandinTest {
protected:
    // Signing comes last because the signature covers the pairs in the body, and one appended
    // afterwards would not be part of it. Passing another secret gives a request whose signature
    // the server cannot match.
    CBAPIRequest* signedRequest(const char* action, const char* secret = kSecret) {
        CBAPIRequest* r = CBAPIRequest::requestWithController("api", action);
        r->appendDeviceInfoParams();
        r->appendBodyArgument("location", "Default");
        r->signWithAppId(kAppId, secret);
        return r;
    }
    // Here n is the total since the test began, not the number of new events. The comparison is
    // "at least", so an extra event shows up in the list check instead of being waited out.
    bool waitForEvents(size_t n) {
        return kl::runLoopUntil([&] { return rec.events.size() >= n; }, 20);
    }

    Recorder rec;
};

TEST_F(AdConnection, RepliesAndFailuresReachTheDelegate) {
    // Actions the stand-in does not serve are given fixed answers here.
    server.addRoute("POST", "/ads/api/array.json",
                    [](const standin::Received&) { return standin::Reply::text("[]", "application/json"); });
    // An array and a bare true are valid JSON, but the delegate is handed a dictionary, so any
    // reply that is not an object counts as a failure.
    server.addRoute("POST", "/ads/api/scalar.json",
                    [](const standin::Received&) { return standin::Reply::text("true", "application/json"); });
    server.addRoute("POST", "/ads/api/empty.json", [](const standin::Received&) {
        standin::Reply r;
        // A status of success with no body at all, which also gives nothing to hand over.
        r.status = 204;
        return r;
    });
    server.script("/ads/api/show.json", {.status = 500});
    server.script("/ads/api/more.json", {.garbage = true});
    pf::Ref<CBAPIConnection> c = pf::make<CBAPIConnection>();
    c->initWithEndpoint(server.httpBase() + "ads/", &rec);
    const char* actions[] = {"install", "get", "show", "more", "array", "scalar", "empty"};
    for (const char* a : actions) c->sendRequest(signedRequest(a));
    pf::Ref<CBAPIRequest> forged = signedRequest("click", "not-the-secret");
    c->sendRequest(forged.get());
    // Seven actions and the forged click make eight. The run loop has not turned yet, so all of
    // them are still open, side by side on one connection object.
    EXPECT_EQ(c->activeConnectionCount(), 8u);
    // Eight sends leave the id counter at 9, one past the number sent.
    EXPECT_EQ(c->requestIdMax(), 9u);
    ASSERT_TRUE(waitForEvents(8));
    std::sort(rec.events.begin(), rec.events.end());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"fail array", "fail click", "fail empty", "fail more",
                                                    "fail scalar", "fail show", "reply get 200", "reply install 200"}));
    // Failed requests are let go as well as answered ones; otherwise six of the eight would still
    // be counted.
    EXPECT_EQ(c->activeConnectionCount(), 0u);
    // Every call was a form post to its action's path.
    const auto got = server.received("/ads/api/get.json");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(got[0].param("location"), "Default");
    EXPECT_EQ(got[0].param("sdk"), "2.0.5");
}

// Reported rather than dropped, so that the client never waits on a request that is gone.
TEST_F(AdConnection, ATransportFailureReachesTheDelegate) {
    pf::Ref<CBAPIConnection> c = pf::make<CBAPIConnection>();
    server.script("/ads/api/install.json", {.close = true});
    c->initWithEndpoint(server.httpBase() + "ads/", &rec);
    c->sendRequest(signedRequest("install"));
    // And a server that is not there at all.
    pf::Ref<CBAPIConnection> nowhere = pf::make<CBAPIConnection>();
    // Nothing is expected to listen on port 1, so the connection is refused. Both connections
    // report to the same recorder, hence the wait for two events.
    nowhere->initWithEndpoint("http://127.0.0.1:1/ads/", &rec);
    nowhere->sendRequest(signedRequest("get"));
    ASSERT_TRUE(waitForEvents(2));
    std::sort(rec.events.begin(), rec.events.end());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"fail get", "fail install"}));
}

TEST(CBAPIConnectionPairs, EscapesAsURLTextAndKeepsTheReservedCharacters) {
    pf::AutoreleasePool pool;
    pf::Dictionary* d = pf::Dictionary::create();
    d->setObject(pf::String::create("a b\"<%>"), "x y");
    d->setObject(pf::String::create("p&q=r/s:t"), "z");
    d->setObject(pf::Number::numberWithInt(7), "n");
    // The pairs come in the order they were set, each closed by "&", the last included. Keys are
    // escaped like values, "%" itself becomes %25, and a number is written as its decimal text.
    // The characters & = / : pass through unchanged, so the value of z appears as it was given.
    EXPECT_EQ(CBAPIConnection::pairText(d), "x%20y=a%20b%22%3C%25%3E&z=p&q=r/s:t&n=7&");
    EXPECT_EQ(CBAPIConnection::pairText(nullptr), "");
}

// The API over https: the stand-in's certificate is trusted only through the
// authority that signed it.
TEST(CBAPIConnectionTLS, VerifiesTheServerCertificate) {
    pf::AutoreleasePool pool;
    standin::Standin server;
    ASSERT_TRUE(server.ok()) << server.error();
    Recorder rec;
    pf::Ref<CBAPIConnection> c = pf::make<CBAPIConnection>();
    c->initWithEndpoint(server.httpsBase() + "ads/", &rec);
    auto install = [] {
        CBAPIRequest* r = CBAPIRequest::requestWithController("api", "install");
        r->appendDeviceInfoParams();
        r->signWithAppId(kAppId, kSecret);
        return r;
    };
    c->sendRequest(install());  // the system's authorities do not know the stand-in's
    ASSERT_TRUE(kl::runLoopUntil([&] { return rec.events.size() == 1; }, 60));
    // The authority is set on the same connection and applies to the requests sent from here on.
    c->setCAFile(server.caFile());
    c->sendRequest(install());
    ASSERT_TRUE(kl::runLoopUntil([&] { return rec.events.size() == 2; }, 60));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"fail install", "reply install 200"}));
    // Two requests were sent but one arrived: the first ended at the certificate check, before any
    // of it reached the server.
    EXPECT_EQ(server.received("/ads/api/install.json").size(), 1u);
}

}  // namespace
