#include "ConnectionRecorder.h"
#include "LoopbackServer.h"

#include "platform/foundation/RunLoop.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/URLConnection.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace pf;
using kltest::HttpReply;
using kltest::HttpRequest;
using kltest::LoopbackServer;
using namespace kltest;

namespace {

HttpReply route(const HttpRequest& req) {
    const std::string& t = req.target;
    if (t == "/hello")
        return {200, {{"Content-Type", "text/html; charset=UTF-8"}, {"X-Tag", "a"}, {"X-Tag", "b"}}, "hi there"};
    if (t == "/echo") return {201, {{"Content-Type", "text/plain"}}, req.method + " " + req.body};
    if (t == "/moved") return {302, {{"Location", "/target?x=1"}}, "moved body"};
    if (t == "/see-other")
        return {303, {{"Location", "http://127.0.0.1:" + req.header("Host").substr(10) + "/echo"}}, ""};
    if (t == "/loop") return {302, {{"Location", "/loop"}}, ""};
    if (t.starts_with("/target")) return {200, {{"Content-Type", "text/plain"}}, "landed " + req.method};
    if (t == "/login") return {200, {{"Set-Cookie", "session=abc; Path=/"}, {"Set-Cookie", "deep=1; Path=/only"}}, ""};
    if (t == "/logout") return {200, {{"Set-Cookie", "session=; Max-Age=0; Path=/"}}, ""};
    if (t == "/cookies") return {200, {}, req.header("Cookie")};
    if (t == "/stall") return {200, {}, "late", 10.0};
    return {404, {{"Content-Type", "text/plain"}}, "none"};
}

class URLConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { HTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies(); }
    void TearDown() override { URLConnection::setOffline(false); }

    // Runs one asynchronous request to its end.
    void load(URLRequest* request, Recorder& rec) {
        ASSERT_NE(URLConnection::connectionWithRequest(request, &rec), nullptr);
        ASSERT_TRUE(pumpUntil([&] { return rec.ended; }));
    }

    AutoreleasePool pool;
    LoopbackServer server{route};
};

TEST_F(URLConnectionTest, GetDeliversStatusHeadersMimeTypeAndBodyInOrder) {
    URLRequest* request = requestFor(server.url("/hello"));
    request->setValueForHTTPHeaderField("kesk", "X-Client");
    Recorder rec;
    load(request, rec);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"response", "finish"}));
    EXPECT_EQ(rec.body, "hi there");
    EXPECT_EQ(rec.response->statusCode(), 200);
    EXPECT_EQ(rec.response->MIMEType(), "text/html");
    EXPECT_EQ(rec.response->textEncodingName(), "utf-8");
    EXPECT_EQ(rec.response->expectedContentLength(), 8);
    ASSERT_NE(rec.response->valueForHTTPHeaderField("x-tag"), nullptr);
    EXPECT_EQ(*rec.response->valueForHTTPHeaderField("x-tag"), "a, b");
    EXPECT_EQ(rec.response->allHeaderFields()->stringForKey("X-Tag")->description(), "a, b");
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].header("X-Client"), "kesk");
}

TEST_F(URLConnectionTest, ErrorStatusIsAReplyNotAFailure) {
    Recorder rec;
    load(requestFor(server.url("/absent")), rec);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"response", "finish"}));
    EXPECT_EQ(rec.response->statusCode(), 404);
    EXPECT_EQ(rec.body, "none");
}

TEST_F(URLConnectionTest, PostSendsBodyWithFormTypeByDefault) {
    URLRequest* request = requestFor(server.url("/echo"));
    request->setHTTPMethod("POST");
    request->setHTTPBody(Data::dataWithBytes("a=1&b=2", 7));
    Recorder rec;
    load(request, rec);
    EXPECT_EQ(rec.response->statusCode(), 201);
    EXPECT_EQ(rec.body, "POST a=1&b=2");
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(got[0].header("Expect"), "");
}

TEST_F(URLConnectionTest, RedirectAsksTheHookThenFollows) {
    URLRequest* request = requestFor(server.url("/moved"));
    request->setHTTPMethod("POST");
    request->setHTTPBody(Data::dataWithBytes("k=v", 3));
    Recorder rec;
    Ref<URLConnection> connection(URLConnection::connectionWithRequest(request, &rec));
    ASSERT_TRUE(pumpUntil([&] { return rec.ended; }));
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"redirect /target", "response", "finish"}));
    EXPECT_EQ(rec.redirectStatuses, std::vector<int>{302});
    // A redirected POST goes on as a GET without its body.
    EXPECT_EQ(rec.body, "landed GET");
    EXPECT_EQ(rec.response->url()->absoluteString(), server.url("/target?x=1"));
    EXPECT_EQ(connection->currentRequest()->url()->query(), "x=1");
    EXPECT_EQ(connection->originalRequest(), request);
}

TEST_F(URLConnectionTest, RedirectRefusedByTheHookEndsWithTheRedirectReply) {
    Recorder rec;
    rec.onRedirect = [](URLRequest*, URLResponse*) -> URLRequest* { return nullptr; };
    load(requestFor(server.url("/moved")), rec);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"redirect /target", "response", "finish"}));
    EXPECT_EQ(rec.response->statusCode(), 302);
    EXPECT_EQ(rec.body, "moved body");
    EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(URLConnectionTest, HookMayRewriteTheRedirect) {
    Recorder rec;
    rec.onRedirect = [&](URLRequest*, URLResponse*) { return requestFor(server.url("/echo")); };
    load(requestFor(server.url("/moved")), rec);
    EXPECT_EQ(rec.body, "GET ");
}

TEST_F(URLConnectionTest, EndlessRedirectsFail) {
    Recorder rec;
    load(requestFor(server.url("/loop")), rec);
    ASSERT_TRUE(rec.error);
    EXPECT_EQ(rec.error->code(), URLErrorHTTPTooManyRedirects);
    EXPECT_EQ(rec.redirectStatuses.size(), static_cast<size_t>(URLConnection::kMaxRedirects));
}

// What the caller set to prove who it is (Authorization, Cookie, user
// information in the URL) goes no further than its own origin: a 307 to another
// host carries none of it, only that host's stored cookies; one on the same
// server carries all. Method, body and the other fields go on either way, by
// the asynchronous and the synchronous loader alike.
TEST_F(URLConnectionTest, CredentialsAndCookiesStayWithTheirOrigin) {
    LoopbackServer other(route, "127.0.0.2");
    LoopbackServer first([&](const HttpRequest& req) -> HttpReply {
        if (req.target == "/away") return {307, {{"Location", other.url("/echo")}}, ""};
        if (req.target == "/near") return {307, {{"Location", "/echo"}}, ""};
        return route(req);
    });
    HTTPCookieStorage::sharedHTTPCookieStorage()->setCookiesFromReply({"there=2; Path=/"},
                                                                      URL::URLWithString(other.url("/")));
    const std::string withUser = "http://u:p@127.0.0.1:" + std::to_string(first.port());
    struct Case {
        std::string url;
        bool headers;  // the caller sets Authorization and Cookie itself
        bool sameOrigin;
    };
    const Case cases[] = {
        {first.url("/away"), true, false},
        {withUser + "/away", false, false},
        {first.url("/near"), true, true},
        {withUser + "/near", false, true},
    };
    for (bool synchronous : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.url + (synchronous ? " (synchronous)" : ""));
            first.clearReceived();
            other.clearReceived();
            URLRequest* request = requestFor(c.url);
            request->setHTTPMethod("POST");
            request->setHTTPBody(Data::dataWithBytes("k=v", 3));
            request->setValueForHTTPHeaderField("kesk", "X-Client");
            request->setValueForHTTPHeaderField("Basic cHJveHk6cGFzcw==", "Proxy-Authorization");
            if (c.headers) {
                request->setValueForHTTPHeaderField("Bearer secret", "Authorization");
                request->setValueForHTTPHeaderField("mine=1", "Cookie");
            }
            std::string body;
            if (synchronous) {
                Error* error = nullptr;
                Data* data = URLConnection::sendSynchronousRequest(request, nullptr, &error);
                ASSERT_NE(data, nullptr);
                body = std::string(data->view());
            } else {
                Recorder rec;
                load(request, rec);
                body = rec.body;
            }
            EXPECT_EQ(body, "POST k=v");
            auto firstGot = first.received();
            ASSERT_FALSE(firstGot.empty());
            const std::string authorization = firstGot[0].header("Authorization");
            EXPECT_EQ(authorization, c.headers ? "Bearer secret" : "Basic dTpw");
            std::vector<HttpRequest> landed = c.sameOrigin ? firstGot : other.received();
            ASSERT_EQ(landed.size(), c.sameOrigin ? 2u : 1u);
            const HttpRequest& last = landed.back();
            EXPECT_EQ(last.target, "/echo");
            EXPECT_EQ(last.header("X-Client"), "kesk");
            EXPECT_EQ(last.header("Proxy-Authorization"), "Basic cHJveHk6cGFzcw==");
            EXPECT_EQ(last.header("Authorization"), c.sameOrigin ? authorization : "");
            EXPECT_EQ(last.header("Cookie"), c.sameOrigin ? (c.headers ? "mine=1" : "") : "there=2");
        }
}

TEST_F(URLConnectionTest, CookiesAreStoredSentAndDeletedForAURL) {
    Recorder login;
    load(requestFor(server.url("/login")), login);
    auto* store = HTTPCookieStorage::sharedHTTPCookieStorage();
    URL* root = URL::URLWithString(server.url("/cookies"));
    ASSERT_EQ(store->cookiesForURL(root).size(), 1u);
    EXPECT_EQ(store->cookies().size(), 2u);

    Recorder sent;
    load(requestFor(server.url("/cookies")), sent);
    EXPECT_EQ(sent.body, "session=abc");
    Recorder deeper;
    load(requestFor(server.url("/only/page")), deeper);
    EXPECT_EQ(server.received().back().header("Cookie"), "deep=1; session=abc");

    // A request that handles no cookies sends none.
    URLRequest* bare = requestFor(server.url("/cookies"));
    bare->setHTTPShouldHandleCookies(false);
    Recorder none;
    load(bare, none);
    EXPECT_EQ(none.body, "");

    store->deleteCookiesForURL(root);
    EXPECT_TRUE(store->cookiesForURL(root).empty());
    EXPECT_EQ(store->cookies().size(), 1u);  // the /only cookie does not go to /cookies
}

TEST_F(URLConnectionTest, ExpiredSetCookieDeletesTheStoredOne) {
    Recorder a, b;
    load(requestFor(server.url("/login")), a);
    load(requestFor(server.url("/logout")), b);
    EXPECT_TRUE(
        HTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(URL::URLWithString(server.url("/"))).empty());
}

TEST(HTTPCookieTest, SetCookieValuesAreCheckedAgainstTheirURL) {
    AutoreleasePool pool;
    URL* url = URL::URLWithString("http://www.example.test/a/b");
    struct Case {
        const char* value;
        bool made;
        const char* domain;
        const char* path;
    } cases[] = {
        {"k=v", true, "www.example.test", "/a"},
        {"k=v; Domain=.Example.TEST; Path=/", true, "example.test", "/"},
        {"k=v; Domain=other.test", false, "", ""},
        {"=v", false, "", ""},
        {"novalue", false, "", ""},
    };
    for (const Case& c : cases) {
        HTTPCookie* cookie = HTTPCookie::cookieWithSetCookieValue(c.value, url);
        EXPECT_EQ(cookie != nullptr, c.made) << c.value;
        if (!cookie) continue;
        EXPECT_EQ(cookie->domain(), c.domain) << c.value;
        EXPECT_EQ(cookie->path(), c.path) << c.value;
    }
    HTTPCookie* shared = HTTPCookie::cookieWithSetCookieValue("k=v; Domain=example.test; Path=/; Secure", url);
    EXPECT_TRUE(shared->matchesURL(URL::URLWithString("https://img.example.test/")));
    EXPECT_FALSE(shared->matchesURL(URL::URLWithString("http://img.example.test/")));
    HTTPCookie* hostOnly = HTTPCookie::cookieWithSetCookieValue("k=v; Path=/a", url);
    EXPECT_FALSE(hostOnly->matchesURL(URL::URLWithString("http://img.www.example.test/a")));
    EXPECT_FALSE(hostOnly->matchesURL(URL::URLWithString("http://www.example.test/ab")));
    EXPECT_TRUE(hostOnly->matchesURL(URL::URLWithString("http://www.example.test/a/c")));
}

TEST_F(URLConnectionTest, StalledRouteTimesOutAtTheRequestTimeOut) {
    Recorder rec;
    auto start = Clock::now();
    load(requestFor(server.url("/stall"), 0.5), rec);
    double took = secondsSince(start);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"fail"});
    ASSERT_TRUE(rec.error);
    EXPECT_EQ(rec.error->domain(), kURLErrorDomain);
    EXPECT_EQ(rec.error->code(), URLErrorTimedOut);
    // The request's own time-out ended it, not the default one of a minute (a busy
    // machine may run the transfer thread late).
    EXPECT_GE(took, 0.45);
    EXPECT_LT(took, 30.0);
}

TEST_F(URLConnectionTest, CancelledConnectionCallsBackNothing) {
    Recorder stalled, quick;
    URLConnection* a = URLConnection::connectionWithRequest(requestFor(server.url("/stall"), 1.0), &stalled);
    URLConnection* b = URLConnection::connectionWithRequest(requestFor(server.url("/hello")), &quick);
    // The loop does not turn meanwhile, so the quick reply's events wait on it.
    auto start = Clock::now();
    while (RunLoop::current().pendingTaskCount() == 0 && secondsSince(start) < 60)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(RunLoop::current().pendingTaskCount(), 0u);
    a->cancel();
    b->cancel();
    pumpFor(1.5);
    EXPECT_TRUE(stalled.calls.empty());
    EXPECT_TRUE(quick.calls.empty());
}

// Aborts every transfer while two wait on the server, one of them
// synchronous, then asks for one more; exits 0 when all three ended as
// cancelled.
[[noreturn]] void abortEveryTransfer(LoopbackServer& server) {
    Recorder waiting;
    URLConnection::connectionWithRequest(requestFor(server.url("/stall"), 60), &waiting);
    long synchronous = 0;
    std::thread other([&] {
        AutoreleasePool pool;
        Error* error = nullptr;
        URLConnection::sendSynchronousRequest(requestFor(server.url("/stall"), 60), nullptr, &error);
        synchronous = error ? error->code() : 0;
    });
    pumpUntil([&] { return server.received().size() >= 2; }, 60);
    URLConnection::abortAllTransfers();
    pumpUntil([&] { return waiting.ended; }, 60);
    other.join();
    Error* later = nullptr;
    URLConnection::sendSynchronousRequest(requestFor(server.url("/hello")), nullptr, &later);
    const long codes[] = {waiting.error ? waiting.error->code() : 0, synchronous, later ? later->code() : 0};
    std::fprintf(stderr, "ended with %ld, %ld and %ld\n", codes[0], codes[1], codes[2]);
    ::_exit(std::all_of(std::begin(codes), std::end(codes), [](long c) { return c == URLErrorCancelled; }) ? 0 : 1);
}

// At the end of the process: an exchange waiting on its server ends as
// cancelled, a synchronous one as well, and a later one fails before it
// starts. That is for good, so it runs in a process of its own.
TEST_F(URLConnectionTest, AbortingEveryTransferEndsThoseInFlightAndRefusesTheRest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(abortEveryTransfer(server), testing::ExitedWithCode(0), "");
}

TEST_F(URLConnectionTest, CancelFromTheResponseCallbackStopsTheRest) {
    struct Canceller : Recorder {
        void connectionDidReceiveResponse(URLConnection* c, URLResponse* r) override {
            Recorder::connectionDidReceiveResponse(c, r);
            c->cancel();
        }
    } rec;
    URLConnection::connectionWithRequest(requestFor(server.url("/hello")), &rec);
    pumpFor(0.5);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"response"});
    EXPECT_EQ(rec.body, "");
}

TEST_F(URLConnectionTest, FailuresCarryTheCodesCallersTestFor) {
    int closedPort;
    {
        LoopbackServer gone(route);
        closedPort = gone.port();
    }
    struct Case {
        std::string url;
        bool offline;
        long code;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", false, URLErrorCannotConnectToHost},
        {server.url("/hello"), true, URLErrorNotConnectedToInternet},
        {"ftp://127.0.0.1/file", false, URLErrorUnsupportedURL},
    };
    for (const Case& c : cases) {
        URLConnection::setOffline(c.offline);
        Recorder rec;
        load(requestFor(c.url), rec);
        ASSERT_TRUE(rec.error) << c.url;
        EXPECT_EQ(rec.error->code(), c.code) << c.url;
        EXPECT_EQ(rec.calls, std::vector<std::string>{"fail"});
        EXPECT_FALSE(rec.error->localizedDescription().empty());

        URLResponse* response = nullptr;
        Error* error = nullptr;
        EXPECT_EQ(URLConnection::sendSynchronousRequest(requestFor(c.url), &response, &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), c.code) << c.url;
    }
}

TEST_F(URLConnectionTest, SynchronousRequestFollowsRedirectsAndTimesOut) {
    URLResponse* response = nullptr;
    Error* error = nullptr;
    Data* data = URLConnection::sendSynchronousRequest(requestFor(server.url("/see-other")), &response, &error);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(data->view(), "GET ");
    EXPECT_EQ(response->statusCode(), 201);

    auto start = Clock::now();
    data = URLConnection::sendSynchronousRequest(requestFor(server.url("/stall"), 0.3), &response, &error);
    EXPECT_EQ(data, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), URLErrorTimedOut);
    EXPECT_LT(secondsSince(start), 30.0);  // its own time-out, not the default minute
}

TEST(URLTest, ParsesAndResolvesAgainstABase) {
    AutoreleasePool pool;
    URL* url = URL::URLWithString("HTTP://Host.test:8080/a/b?q=1#frag");
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_EQ(url->host(), "Host.test");
    EXPECT_EQ(url->port(), 8080);
    EXPECT_EQ(url->path(), "/a/b");
    EXPECT_EQ(url->query(), "q=1");
    EXPECT_EQ(URL::URLWithStringRelativeToURL("../c", url)->absoluteString(), "http://Host.test:8080/c");
    EXPECT_EQ(URL::URLWithString("http://h.test")->path(), "/");
    EXPECT_EQ(URL::URLWithString("no scheme"), nullptr);
    EXPECT_EQ(URL::URLWithString(""), nullptr);
    // A URL without an authority keeps its text; what follows the scheme is its path.
    URL* opaque = URL::URLWithString("Kesk:like:1?x=2#f");
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(opaque->absoluteString(), "Kesk:like:1?x=2#f");
    EXPECT_EQ(opaque->scheme(), "kesk");
    EXPECT_EQ(opaque->host(), "");
    EXPECT_EQ(opaque->path(), "like:1");
    EXPECT_EQ(opaque->query(), "x=2");
    for (const char* bad : {":x", "1a:b", "a b:c", "kesk:", "kesk:like 1"})
        EXPECT_EQ(URL::URLWithString(bad), nullptr) << bad;
}

// The reference resolutions of RFC 3986 (5.4.1 and 5.4.2) against its base,
// written as this system writes URLs (an empty path as "/"). References with
// a scheme but no authority are refused here, not resolved.
TEST(URLTest, ReferencesResolveAsTheRFCSays) {
    AutoreleasePool pool;
    URL* base = URL::URLWithString("http://a/b/c/d;p?q");
    ASSERT_NE(base, nullptr);
    struct Case {
        const char* reference;
        const char* resolved;  // nullptr: refused
    } cases[] = {
        // Normal examples.
        {"g:h", nullptr},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g/"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // Abnormal examples.
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", nullptr},
    };
    for (const Case& c : cases) {
        URL* url = URL::URLWithStringRelativeToURL(c.reference, base);
        if (!c.resolved) {
            EXPECT_EQ(url, nullptr) << '"' << c.reference << '"';
            continue;
        }
        ASSERT_NE(url, nullptr) << '"' << c.reference << '"';
        EXPECT_EQ(url->absoluteString(), c.resolved) << '"' << c.reference << '"';
    }
    // A base with a fragment: the reference's own fragment, or none.
    URL* marked = URL::URLWithString("http://h/a/b?q=1#old");
    EXPECT_EQ(URL::URLWithStringRelativeToURL("", marked)->absoluteString(), "http://h/a/b?q=1");
    EXPECT_EQ(URL::URLWithStringRelativeToURL("#f", marked)->absoluteString(), "http://h/a/b?q=1#f");
}

TEST(URLTest, OriginIsSchemeHostAndPort) {
    AutoreleasePool pool;
    struct Case {
        const char *a, *b;
        bool same;
    };
    const Case cases[] = {
        {"http://h.test/a?x", "http://u:p@H.TEST:80/b", true},  // path, user, host case, default port
        {"https://h.test/", "https://h.test:443/x", true},
        {"http://h.test/", "https://h.test/", false},
        {"http://h.test/", "http://h.test:8080/", false},
        {"http://127.0.0.1:5/", "http://127.0.0.2:5/", false},
        {"kesk:like:1", "kesk:like:1", false},  // no host: no origin
    };
    for (const Case& c : cases) {
        URL *a = URL::URLWithString(c.a), *b = URL::URLWithString(c.b);
        EXPECT_EQ(a->isSameOrigin(b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(b->isSameOrigin(a), c.same) << c.b << " " << c.a;
    }
    EXPECT_FALSE(URL::URLWithString("http://h.test/")->isSameOrigin(nullptr));
}

// The text handed on is written anew from the parts read, so that other readers
// take the same host from it; a host they could read otherwise is refused.
TEST(URLTest, TheTextHandedOnReadsAsTheHostReadHere) {
    AutoreleasePool pool;
    struct Case {
        const char* text;
        const char* written;  // nullptr: refused
    } cases[] = {
        {"http://127.0.0.2\\@127.0.0.1:80/x", "http://127.0.0.2%5C@127.0.0.1:80/x"},
        {"http://u:p%20w@h.test/a\\b c?q=\\#f", "http://u:p%20w@h.test/a%5Cb%20c?q=\\#f"},
        {"http://%31%32%37.0.0.1/x", "http://127.0.0.1/x"},
        {"http://2130706433/x", "http://127.0.0.1/x"},
        {"http://0177.0.0.1/x", "http://127.0.0.1/x"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x"},
        {"http://127.0.0.1./x", nullptr},
        {"http://1.2.3.4.5/x", nullptr},
        {"http://ex\xc3\xa4mple.test/x", nullptr},
        {"http://[fe80::1%25eth0]/x", nullptr},
        {"http:\\\\127.0.0.2\\x", nullptr},
        {"http:127.0.0.2/x", nullptr},
        {"http://127.0.0.1/x\ty", nullptr},
        {"file:/x", "file:///x"},
        {"file:///x", "file:///x"},
        {"file:x", nullptr},
        {"file:127.0.0.1/-", nullptr},  // a path that would be written as a host
        {"file:localhost/@d", nullptr},
        {"file://host/x", nullptr},
    };
    for (const Case& c : cases) {
        URL* url = URL::URLWithString(c.text);
        if (!c.written) {
            EXPECT_EQ(url, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(url, nullptr) << c.text;
        EXPECT_EQ(url->absoluteString(), c.written) << c.text;
        URL* again = URL::URLWithString(url->absoluteString());
        ASSERT_NE(again, nullptr) << c.text;
        EXPECT_EQ(again->absoluteString(), c.written) << c.text;
        EXPECT_EQ(again->host() + "|" + again->path(), url->host() + "|" + url->path()) << c.text;
    }
}

TEST(URLTest, TextsParsedAgainGiveTheSameParts) {
    AutoreleasePool pool;
    // More texts than a thread remembers, several rounds: each parse must give
    // what the first one gave, whichever text came before it.
    const char* texts[] = {"http://a.test/x?1", "https://a.test/x?1", "http://a.test:81/x?1", "http://b.test/y",
                           "http://a.test/x?2", "HTTP://A.test/x?1",  "http://a.test/x%20y"};
    std::vector<std::string> first;
    auto parts = [](const URL* u) {
        return u->absoluteString() + "|" + u->scheme() + "|" + u->host() + "|" + std::to_string(u->port()) + "|" +
               u->path() + "|" + u->query();
    };
    for (const char* t : texts) first.push_back(parts(URL::URLWithString(t)));
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(texts); ++i) {
            size_t k = round == 1 ? std::size(texts) - 1 - i : i;
            EXPECT_EQ(parts(URL::URLWithString(texts[k])), first[k]) << texts[k];
        }
}

}  // namespace
