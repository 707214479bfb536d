// The same exchanges over http and https against the service stand-in, whose
// https certificate is signed by a test authority made for the run.
#include "ConnectionRecorder.h"
#include "SecureLoopback.h"

#include "platform/foundation/RunLoop.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/HTTPMessage.h"
#include "platform/net/URLConnection.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"
#include "tools/standin/Standin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace pf;
using namespace kltest;
using standin::Received;
using standin::Reply;

namespace {

// Shared by the cases of this file: made by the first call of server() and deleted by the
// environment after the last case. Its routes and its list of received requests therefore carry
// over from case to case.
standin::Standin* gServer = nullptr;

// Stops the shared stand-in once every case has run.
struct StandinEnvironment : ::testing::Environment {
    void TearDown() override {
        delete gServer;
        gServer = nullptr;
    }
};
// Registered during static initialisation, before the tests start. GoogleTest takes ownership of
// the environment, so it is not deleted here.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new StandinEnvironment);

// The stand-in with the few routes these cases need besides its own.
standin::Standin& server() {
    if (gServer) return *gServer;
    gServer = new standin::Standin();
    standin::Standin& st = *gServer;
    st.addRoute("POST", "/t/echo", [](const Received& r) { return Reply::text(r.method + " " + r.body); });
    st.addRoute("GET", "/t/moved", [](const Received&) {
        Reply r;
        r.status = 302;
        // The location has no scheme or host, so the client must complete it from the request's
        // own URL. The landing route answers with the scheme it was reached by, which shows
        // whether that worked.
        r.headers = {{"Location", "/t/landed"}};
        return r;
    });
    st.addRoute("GET", "/t/landed", [](const Received& r) { return Reply::text("landed " + r.scheme); });
    st.addRoute("GET", "/t/login", [](const Received&) {
        Reply r;
        r.headers = {{"Set-Cookie", "session=s1; Path=/; Secure"}};
        return r;
    });
    st.addRoute("GET", "/t/cookies", [](const Received& r) { return Reply::text(r.header("Cookie")); });
    st.addRoute("GET", "/t/stall", [](const Received&) { return Reply::text("late"); });
    standin::Script stall;
    // The route above exists so that the path is known, but its answer is held back until the
    // stalls are released.
    stall.stall = true;
    st.script("/t/stall", stall);
    return st;
}

class SecureConnectionTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server().ok()) << server().error();
        ASSERT_GT(server().httpsPort(), 0) << server().error();
        // The cookie store is shared by the process: a session left by an earlier login would
        // otherwise be sent in this case.
        HTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();
        URLConnection::setDefaultCAFile(server().caFile());
    }
    void TearDown() override {
        URLConnection::setDefaultCAFile("");
        // Lets go of the requests still held by the stalled route, so they don't linger into the
        // next case.
        server().releaseStalls();
    }

    std::string url(const std::string& path) const {
        std::string base = std::string(GetParam()) == "https" ? server().httpsBase() : server().httpBase();
        // The base already ends in a slash, so the path's own leading one is dropped. The path
        // must therefore begin with one.
        return base + path.substr(1);
    }
    // Returns once the transfer has finished or failed. The recorder is the connection's delegate,
    // so it must outlive the wait. A failed ASSERT leaves only this function, not the calling
    // test.
    void load(URLRequest* request, Recorder& rec) {
        ASSERT_NE(URLConnection::connectionWithRequest(request, &rec), nullptr);
        ASSERT_TRUE(pumpUntil([&] { return rec.ended; }));
    }

    AutoreleasePool pool;
};

TEST_P(SecureConnectionTest, GetAndPostReachTheServer) {
    Recorder rec;
    load(requestFor(url("/kesklunge/kesk/IAP/Sale_List.txt")), rec);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"response", "finish"}));
    EXPECT_EQ(rec.response->statusCode(), 200);
    EXPECT_EQ(rec.body, server().bundleFile("Sale_List.txt"));

    URLRequest* post = requestFor(url("/t/echo"));
    post->setHTTPMethod("POST");
    // The 7 is the length of "a=1&b=2", without the terminating zero.
    post->setHTTPBody(Data::dataWithBytes("a=1&b=2", 7));
    Recorder posted;
    load(post, posted);
    EXPECT_EQ(posted.body, "POST a=1&b=2");
    EXPECT_EQ(server().received("/t/echo").back().scheme, GetParam());
}

TEST_P(SecureConnectionTest, RedirectStaysOnTheScheme) {
    Recorder rec;
    load(requestFor(url("/t/moved")), rec);
    // The redirect is told as such, and only the final answer counts as a response: the 302 itself
    // brings no "response" entry.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"redirect /t/landed", "response", "finish"}));
    EXPECT_EQ(rec.body, std::string("landed ") + GetParam());
}

TEST_P(SecureConnectionTest, SecureCookiesGoOnlyOverHttps) {
    Recorder login, back;
    load(requestFor(url("/t/login")), login);
    load(requestFor(url("/t/cookies")), back);
    // Over http the secure cookie is stored by the reply but never sent back.
    EXPECT_EQ(back.body, std::string(GetParam()) == "https" ? "session=s1" : "");
}

TEST_P(SecureConnectionTest, StalledRouteTimesOutAndCancelCallsBackNothing) {
    Recorder timedOut;
    auto start = Clock::now();
    load(requestFor(url("/t/stall"), 0.5), timedOut);
    EXPECT_EQ(timedOut.calls, std::vector<std::string>{"fail"});
    EXPECT_EQ(timedOut.error->code(), URLErrorTimedOut);
    // Slightly under the 0.5 seconds asked for, which leaves room for coarse timers while still
    // ruling out an immediate failure.
    EXPECT_GE(secondsSince(start), 0.45);
    EXPECT_LT(secondsSince(start), 30.0);  // its own time-out, not the default minute

    Recorder cancelled;
    // The first half of this case, and the run over the other scheme, already left requests on
    // this route, so the wait counts from here.
    size_t before = server().received("/t/stall").size();
    URLConnection* c = URLConnection::connectionWithRequest(requestFor(url("/t/stall"), 0.5), &cancelled);
    // Cancelling only after the server has the request makes sure that a transfer under way is
    // cancelled, not one that hasn't started.
    ASSERT_TRUE(server().waitForRequests("/t/stall", before + 1, 60.0));
    c->cancel();
    // Twice the request's time-out of 0.5 seconds, so a time-out still armed after the cancel
    // would have been told by now.
    pumpFor(1.0);
    EXPECT_TRUE(cancelled.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Schemes, SecureConnectionTest, ::testing::Values("http", "https"));

TEST(SecureConnectionTrustTest, ServerOfAnotherAuthorityIsRefused) {
    AutoreleasePool pool;
    ASSERT_GT(server().httpsPort(), 0) << server().error();
    standin::Standin stranger;
    ASSERT_GT(stranger.httpsPort(), 0) << stranger.error();
    // Without a leading slash, since the base ends in one; the slash is put in at the end, where
    // the list of received requests is looked up by path.
    std::string path = "kesklunge/kesk/IAP/Sale_List.txt";

    struct Case {
        const char* what;
        // An empty requestCA leaves the default in force, while a set one wins over it: the third
        // case keeps the shared server's file as default and is still answered.
        std::string defaultCA, requestCA;
        bool validate;
        long code;  // 0: answered
    } cases[] = {
        {"other authority", server().caFile(), "", true, URLErrorServerCertificateUntrusted},
        {"system store", "", "", true, URLErrorServerCertificateUntrusted},
        {"request's own authority", server().caFile(), stranger.caFile(), true, 0},
        {"checks off", "", "", false, 0},
        {"missing authority file", "/nonexistent/ca.pem", "", true, URLErrorSecureConnectionFailed},
    };
    // Each case fetches twice, once with a connection and once synchronously, and both must agree.
    // Two cases are answered, so the stranger has 2 x 2 = 4 requests at the end.
    for (const Case& c : cases) {
        URLConnection::setDefaultCAFile(c.defaultCA);
        URLRequest* request = requestFor(stranger.httpsBase() + path, 5.0);
        request->setCAFile(c.requestCA);
        request->setValidatesSecureCertificate(c.validate);
        Recorder rec;
        ASSERT_NE(URLConnection::connectionWithRequest(request, &rec), nullptr);
        ASSERT_TRUE(pumpUntil([&] { return rec.ended; })) << c.what;
        if (c.code) {
            ASSERT_TRUE(rec.error) << c.what;
            EXPECT_EQ(rec.error->code(), c.code) << c.what;
            EXPECT_EQ(rec.calls, std::vector<std::string>{"fail"}) << c.what;
            // A missing authority file is named as the cause.
            const bool namesAuthorities = rec.error->localizedDescription().find("certificate authorities") != std::string::npos;
            // Only the case with the missing file may mention the authorities; an untrusted
            // certificate must not be reported as a missing file.
            EXPECT_EQ(namesAuthorities, c.defaultCA == "/nonexistent/ca.pem") << c.what;
        } else {
            EXPECT_EQ(rec.calls, (std::vector<std::string>{"response", "finish"})) << c.what;
        }
        Error* error = nullptr;
        Data* data = URLConnection::sendSynchronousRequest(request, nullptr, &error);
        // Data and failure exclude each other: the synchronous call returns null exactly in the
        // cases that have an error code.
        EXPECT_EQ(data == nullptr, c.code != 0) << c.what;
        if (c.code) {
            EXPECT_EQ(error ? error->code() : 0, c.code) << c.what;
        }
    }
    URLConnection::setDefaultCAFile("");
    // The refused handshakes never reached a route.
    EXPECT_EQ(stranger.received(path.insert(0, "/")).size(), 4u);
}

// Every new connection of the clients is checked against the authority file
// as it is then: rewritten (as a deployment replaces it, by a rename) to hold
// another authority, the next request fails as a certificate error, and
// rewritten back the one after succeeds. The server closes each connection
// after its reply, so every request makes a connection of its own.
TEST(SecureConnectionTrustTest, EachNewConnectionReadsTheRewrittenAuthorityFile) {
    AutoreleasePool pool;
    kl::TempDir scratch("kl-rewritten-ca"), dirA("kl-authority"), dirB("kl-authority");
    standin::CertificateFiles a, b;
    std::string error;
    ASSERT_TRUE(standin::makeTestCertificates(dirA.path(), &a, &error)) << error;
    ASSERT_TRUE(standin::makeTestCertificates(dirB.path(), &b, &error)) << error;
    // The server keeps the certificate signed by the first authority throughout; only the file
    // that the clients trust changes.
    kltest::SecureLoopback server(a.certFile, a.keyFile);
    ASSERT_GT(server.port(), 0) << server.error();
    const std::string file = scratch.file("services-ca.pem");
    // The path is set once, before the file exists. The clients must look at its content later, at
    // each connection, for the rewrites to have an effect.
    URLConnection::setDefaultCAFile(file);
    const std::string url = server.url("127.0.0.1", "/page");

    // Each client's outcome: 0 when the page came, else its error's code.
    const std::pair<const char*, std::function<long()>> clients[] = {
        {"asynchronous",
         [&] {
             Recorder rec;
             URLConnection::connectionWithRequest(requestFor(url), &rec);
             // An EXPECT, since this lambda returns a value and GoogleTest's ASSERT macros work
             // only in functions returning void.
             EXPECT_TRUE(pumpUntil([&] { return rec.ended; }, 60));
             return rec.error ? rec.error->code() : 0;
         }},
        {"synchronous",
         [&] {
             Error* failure = nullptr;
             // Relies on the error being set whenever no data comes back.
             return URLConnection::sendSynchronousRequest(requestFor(url), nullptr, &failure) ? 0 : failure->code();
         }},
        {"read stream",
         [&] {
             Ref<HTTPReadStream> stream = HTTPReadStream::createForHTTPRequest(
                 HTTPMessage::createRequest("GET", URL::URLWithString(url), HTTPMessage::kVersion1_1));
             bool ended = false;
             stream->setClient([&](HTTPReadStream*, HTTPReadStream::Event e) {
                 // The page is not read: its bytes may stay buffered, and any other event, the end
                 // or an error, finishes the wait.
                 ended = ended || e != HTTPReadStream::HasBytesAvailable;
             });
             stream->scheduleInRunLoop(&RunLoop::current());
             EXPECT_TRUE(stream->open());
             EXPECT_TRUE(pumpUntil([&] { return ended; }, 60));
             return stream->streamError() ? stream->streamError()->code() : 0;
         }},
    };
    // Trusting the first authority, then the other, then the first again shows both that a new
    // file takes effect and that a failure doesn't stick. The read stream has its own column
    // because it reports the same refusal under a different code.
    const struct {
        const standin::CertificateFiles* authority;
        long connection, stream;  // the failures' codes, 0 for none
    } rewrites[] = {{&a, 0, 0}, {&b, URLErrorServerCertificateUntrusted, -9807}, {&a, 0, 0}};
    for (const auto& rewrite : rewrites) {
        // Written beside the real file and then renamed over it. Both names are in the same
        // directory, so the rename replaces the file in one step and no client can read half of
        // it.
        scratch.write("services-ca.pem.new", kl::readFileBytes(rewrite.authority->caFile));
        ASSERT_EQ(std::rename(scratch.file("services-ca.pem.new").c_str(), file.c_str()), 0);
        for (const auto& [name, fetch] : clients) {
            const long expected = std::string(name) == "read stream" ? rewrite.stream : rewrite.connection;
            EXPECT_EQ(fetch(), expected) << name << " trusting " << rewrite.authority->caFile;
        }
    }
    URLConnection::setDefaultCAFile("");
    // Three clients succeed in two of the three rounds, which makes 6. The refused attempts of the
    // middle round add neither a request nor a handshake.
    EXPECT_EQ(server.requests(), 6);
    EXPECT_EQ(server.handshakes(), server.requests());  // no connection carried two requests
}

}  // namespace
