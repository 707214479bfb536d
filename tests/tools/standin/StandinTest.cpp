/*
 * Runs the local Standin server in-process and calls it through the platform's own URL classes,
 * checking both what the client gets and what the server recorded. Requests go through fetch,
 * which flattens response, body and error into a plain Answer. The fixture starts a fresh server
 * for each of its tests, so scripts and recorded requests do not carry over. The stall tests need
 * a second thread: a client blocks in fetch while the test waits for its request to arrive, then
 * releases it or stops the server.
 */
#include "tools/standin/Standin.h"

#include "platform/foundation/Object.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/net/URLConnection.h"
#include "tests/helpers/standin/StandinServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace pf;
using standin::Script;
using standin::Standin;

namespace {

using Clock = std::chrono::steady_clock;

// Plain copy of one exchange, with no platform objects in it, so it can outlive the pool in fetch
// and cross threads. Status and error are filled independently: a reply cut off midway has both a
// status and an error code.
struct Answer {
    int status = 0;  // 0: no reply
    std::string body, contentType;
    long error = 0;
};

// Sends one blocking request past the local cache, so every call really reaches the server. The
// timeout is in seconds; the 60 s default is the limit the stop test measures itself against.
Answer fetch(const std::string& url, const std::string& method = "GET", const std::string& body = "",
             double timeout = 60.0) {
    AutoreleasePool pool;
    URLRequest* request = URLRequest::requestWithURL(URL::URLWithString(url),
                                                     URLRequestCachePolicy::ReloadIgnoringLocalCacheData, timeout);
    request->setHTTPMethod(method);
    // An empty body is left unset rather than sent as zero bytes, which is how the GET cases go
    // out.
    if (!body.empty()) request->setHTTPBody(Data::dataWithBytes(body.data(), body.size()));
    URLResponse* response = nullptr;
    Error* error = nullptr;
    Data* data = URLConnection::sendSynchronousRequest(request, &response, &error);
    Answer a;
    if (response) {
        a.status = response->statusCode();
        a.contentType = response->MIMEType();
    }
    // The bytes are copied into the Answer here, before the pool ends with this function.
    if (data) a.body = std::string(data->view());
    if (error) a.error = error->code();
    return a;
}

class StandinTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp makes gtest skip the test body, so no test runs against a server
    // that failed to start.
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.error(); }
    // The base already ends in a slash, so paths are given without a leading one: "log/1.hl" is
    // requested as "/log/1.hl".
    std::string url(const std::string& path) const { return server.httpBase() + path; }

    Standin server{kl::httpOnlyStandin()};
};

TEST_F(StandinTest, ListensOnlyOnLoopbackAndRecordsEveryRequest) {
    EXPECT_EQ(server.httpBase(), "http://127.0.0.1:" + std::to_string(server.httpPort()) + "/");
    // Port 0 stands for no HTTPS listener, since the fixture's options ask for HTTP only.
    EXPECT_EQ(server.httpsPort(), 0);
    Answer a = fetch(url("log/90.hl?x=1"), "POST", "PID=90&CC=EE&NAME=a%20b");
    EXPECT_EQ(a.status, 200);
    // An unknown path gets 404 but is still recorded, which is why two requests are expected
    // below.
    EXPECT_EQ(fetch(url("nowhere")).status, 404);

    auto all = server.received();
    ASSERT_EQ(all.size(), 2u);
    const auto& log = all[0];
    EXPECT_EQ(log.scheme, "http");
    EXPECT_EQ(log.method, "POST");
    EXPECT_EQ(log.path, "/log/90.hl");
    EXPECT_EQ(log.query, "x=1");
    EXPECT_EQ(log.body, "PID=90&CC=EE&NAME=a%20b");
    // fetch sets no content type, so this value comes from the URL classes' default for a request
    // with a body. The name is looked up in lower case.
    EXPECT_EQ(log.header("content-type"), "application/x-www-form-urlencoded");
    // param decodes its value and searches both places: NAME comes from the form body, x from the
    // query string.
    EXPECT_EQ(log.param("NAME"), "a b");
    EXPECT_EQ(log.param("x"), "1");
    EXPECT_EQ(all[1].path, "/nowhere");
    // The argument is a path prefix, so "/log/90.hl" counts and "/nowhere" does not.
    EXPECT_EQ(server.received("/log/").size(), 1u);
    server.clearReceived();
    EXPECT_TRUE(server.received().empty());
}

TEST_F(StandinTest, ServesTheGameServicesRoutes) {
    struct Case {
        std::string path, method;
        int status;
        // An empty bundleFile skips the comparison with the bundle. An empty contains matches
        // whatever body came back, because find("") returns 0.
        std::string bundleFile, mime, contains;
    } cases[] = {
        {"kesklunge/kesk/IAP/Sale_List.txt", "GET", 200, "Sale_List.txt", "text/plain", ""},
        {"kesklunge/kesk/IAP/LifeMax_ShopEvent.txt", "GET", 200, "LifeMax_ShopEvent.txt", "text/plain", ""},
        {"kesklunge/kesk_free/kesk_22/data/StageSetting_INNERSPACE_Paid.txt", "GET", 200,
         "StageSetting_INNERSPACE_Paid.txt", "text/plain", ""},
        {"push/2.hl", "POST", 200, "", "text/plain", "OK"},
        {"log/47.hl", "POST", 200, "", "text/plain", "OK"},
        {"log/47", "POST", 404, "", "text/plain", ""},
        {"kesklunge/kesk/likepage/kesklogin.html", "GET", 200, "", "text/html", "href=\"kesk:login\""},
        {"kesklunge/kesk/likepage/keskLikeCheck.html", "GET", 200, "", "text/html", "href=\"kesk:like:1\""},
        {"kesklunge/likepage/loginlike.html", "GET", 200, "", "text/html", "<title>"},
        {"file/kesk/fb_collection/collection_00_01.png", "GET", 200, "", "image/png", "\x89PNG"},
        {"file/kesk/fb_collection/", "GET", 404, "", "text/plain", ""},
    };
    for (const Case& c : cases) {
        Answer a = fetch(url(c.path), c.method, c.method == "POST" ? "A=1" : "");
        EXPECT_EQ(a.status, c.status) << c.path;
        EXPECT_EQ(a.contentType, c.mime) << c.path;
        if (!c.bundleFile.empty()) {
            std::string good = server.bundleFile(c.bundleFile);
            EXPECT_FALSE(good.empty()) << c.bundleFile;
            EXPECT_EQ(a.body, good) << c.path;
        }
        EXPECT_NE(a.body.find(c.contains), std::string::npos) << c.path;
    }
}

// The game's service directory, moved under the stand-in, leads to its routes.
TEST_F(StandinTest, ConfiguredServicesAnswerUnderTheStandinsBase) {
    ServiceDirectory& directory = ServiceDirectory::shared();
    ASSERT_TRUE(directory.setServicesBase(server.httpBase()));
    struct Case {
        const char *service, *path, *method;
    } cases[] = {
        {"GameLog", "90.hl", "POST"},
        {"Push", "2.hl", "POST"},
        {"MakerWeb", "kesklunge/kesk/IAP/Sale_List.txt", "GET"},
        {"MakerWeb", "kesklunge/kesk/likepage/kesklogin.html", "GET"},
        {"Pictures", "collection_01.png", "GET"},
        {"PromotionBoard", "2.hl", "POST"},
        {"PromotionTracking", "66.hl", "POST"},
        {"PromotionTrackingStaging", "67.hl", "POST"},
    };
    for (const Case& c : cases) {
        // The URL made for each case is autoreleased, so it must be used before this pool closes
        // at the end of the round.
        AutoreleasePool pool;
        URL* url = directory.URLForService(c.service, c.path);
        ASSERT_NE(url, nullptr) << c.service;
        EXPECT_EQ(fetch(url->absoluteString(), c.method, "A=1").status, 200) << c.service << " " << c.path;
    }
    // The directory is shared by the whole process while the server ends with this test, so the
    // base must not stay set.
    directory.reset();
}

TEST_F(StandinTest, ScriptedPathsMisbehaveAsTold) {
    std::string table = "kesklunge/kesk/IAP/Sale_List.txt";
    std::string good = server.bundleFile("Sale_List.txt");
    // "close" expects status 200 together with a lost connection: the headers arrive, then the
    // body breaks off. "once only" has times = 0, a script already used up, so the normal answer
    // comes back.
    struct Case {
        const char* what;
        Script script;
        int status;
        long error;
        bool goodBody;
    } cases[] = {
        {"not found", Script{.status = 404}, 404, 0, false},
        {"server error", Script{.status = 500}, 500, 0, false},
        {"garbage", Script{.garbage = true}, 200, 0, false},
        {"close", Script{.close = true}, 200, URLErrorNetworkConnectionLost, false},
        {"delay", Script{.delay = 0.3}, 200, 0, true},
        {"once only", Script{.status = 500, .times = 0}, 200, 0, true},
    };
    for (const Case& c : cases) {
        // Each round scripts the same prefix again, so the newest script has to take the place of
        // the one before it.
        server.script("/kesklunge/kesk/", c.script);
        auto start = Clock::now();
        Answer a = fetch(url(table));
        double took = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.error, c.error) << c.what;
        EXPECT_EQ(a.body == good, c.goodBody) << c.what;
        // Only a lower bound is checked, since a busy machine can add time but never take it away.
        if (c.script.delay > 0) {
            EXPECT_GE(took, c.script.delay) << c.what;
        }
    }
    // A longer prefix wins; a counted script runs out.
    server.script("/kesklunge/", Script{.status = 404});
    // With times = 1 the longer prefix answers the first fetch with 500. The second fetch falls
    // back to the shorter prefix and gets 404, and clearing both brings the real table back.
    server.script("/kesklunge/kesk/IAP/", Script{.status = 500, .times = 1});
    EXPECT_EQ(fetch(url(table)).status, 500);
    EXPECT_EQ(fetch(url(table)).status, 404);
    server.clearScripts();
    EXPECT_EQ(fetch(url(table)).body, good);
}

TEST_F(StandinTest, StalledRequestWaitsUntilReleasedOrTimesOut) {
    server.script("/log/", Script{.stall = true});
    auto start = Clock::now();
    // The client gives up after its own 0.4 s, while the server is still holding the request.
    EXPECT_EQ(fetch(url("log/1.hl"), "POST", "A=1", 0.4).error, URLErrorTimedOut);
    // Its own limit ended it, not the stall (which holds it until released).
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 30.0);

    Answer late;
    std::thread client([&] { late = fetch(url("log/2.hl"), "POST", "A=1"); });
    // Releasing before the request has arrived would leave nothing to release, so the test first
    // waits up to 60 s for it to be recorded.
    ASSERT_TRUE(server.waitForRequests("/log/2.hl", 1, 60));
    server.releaseStalls();
    // The thread writes late by reference, so it may be read only after the join.
    client.join();
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.body, "OK");
}

// Uses its own server instead of the fixture, and stops it while a client is still being held.
TEST(StandinStopTest, StoppingEndsStalledRequests) {
    Standin server{kl::httpOnlyStandin()};
    // The prefix "/" covers every path, so whatever the client asks for stalls.
    server.script("/", Script{.stall = true});
    Answer a;
    std::thread client([&] { a = fetch(server.httpBase() + "log/1.hl", "POST", "A=1"); });
    ASSERT_TRUE(server.waitForRequests("/", 1, 60));
    auto start = Clock::now();
    server.stop();
    client.join();
    // Well before the client's own 60 s limit.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 30.0);
    // Stopping must not turn the held request into a normal answer, unlike releaseStalls, after
    // which the client gets 200.
    EXPECT_NE(a.status, 200);
}

}  // namespace
