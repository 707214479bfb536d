#include "RequestFixture.h"

#include "platform/crypto/Crypto.h"
#include "platform/net/HTTPCookieStorage.h"
#include "rewards/http/KP_NetAuthenticationDialog.h"
#include "rewards/http/KP_NetPAC.h"
#include "tests/helpers/TempDir.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace kp;
using namespace kptest;

namespace {

std::string md5(const std::string& s) { return pf::crypto::hex(pf::crypto::md5(s)); }

// Reads a Digest answer's parameters.
std::string param(const std::string& header, const std::string& name) {
    size_t at = header.find(name + "=");
    if (at == std::string::npos) return {};
    at += name.size() + 1;
    if (header[at] == '"') return header.substr(at + 1, header.find('"', at + 1) - at - 1);
    return header.substr(at, header.find_first_of(", ", at) - at);
}

// Stops a live child process of this one, if there is one: its id, else 0.
pid_t stopAChild() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(it->path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) continue;
        std::istringstream fields(stat.substr(nameEnd + 1));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        const pid_t pid = std::stoi(name);
        if (parent == ::getpid() && state != 'Z' && ::kill(pid, SIGSTOP) == 0) return pid;
    }
    return 0;
}

bool digestOK(const RawRequest& req, const std::string& user, const std::string& pass) {
    std::string h = req.header("Authorization");
    if (h.rfind("Digest ", 0) != 0) return false;
    std::string ha1 = md5(param(h, "username") + ":" + param(h, "realm") + ":" + pass);
    std::string ha2 = md5(req.method + ":" + param(h, "uri"));
    std::string expect = md5(ha1 + ":" + param(h, "nonce") + ":" + param(h, "nc") + ":" + param(h, "cnonce") + ":" +
                             param(h, "qop") + ":" + ha2);
    return param(h, "username") == user && param(h, "response") == expect;
}

RawReply authRoute(const RawRequest& req) {
    if (req.target.starts_with("/basic")) {
        std::string expect = "Basic " + pf::crypto::base64Encode(std::string("ann:secret"));
        if (req.header("Authorization") == expect) return reply(200, {}, "basic ok");
        return reply(401, {{"WWW-Authenticate", "Basic realm=\"lab\""}}, "");
    }
    if (req.target.starts_with("/digest")) {
        if (digestOK(req, "bob", "pw")) return reply(200, {}, "digest ok");
        return reply(401, {{"WWW-Authenticate", "Digest realm=\"dig\", nonce=\"abc123\", qop=\"auth\", opaque=\"op\""}},
                     "");
    }
    // Proxy: requests in absolute form come here when this server is the proxy.
    if (req.target.starts_with("http://")) {
        std::string expect = "Basic " + pf::crypto::base64Encode(std::string("px:pw"));
        if (req.header("Proxy-Authorization") != expect)
            return reply(407, {{"Proxy-Authenticate", "Basic realm=\"proxy\""}}, "");
        return reply(200, {}, "via proxy " + req.target);
    }
    return reply(404, {}, "");
}

class AuthenticationTest : public RequestTest {
protected:
    void SetUp() override { KP_NetHTTPRequest::clearSession(); }
    void TearDown() override {
        KP_NetHTTPRequest::clearSession();
        for (auto& r : KP_NetHTTPRequest::sessionProxyCredentialsStore())
            KP_NetHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(r->dictionaryForKey("Credentials"));
    }
    RawServer server{authRoute};
};

TEST_F(AuthenticationTest, CredentialsInTheURLAnswerBasicWithoutAsking) {
    std::string u = "http://ann:secret@127.0.0.1:" + std::to_string(server.port()) + "/basic";
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString(u));
    RecordingDelegate d;
    d.answersCredentials = true;
    ASSERT_TRUE(runToEnd(r, d));
    EXPECT_EQ(r->error(), nullptr);
    EXPECT_EQ(responseText(r), "basic ok");
    EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "credentials"), 0);
    EXPECT_EQ(r->authenticationRealm(), "lab");
}

TEST_F(AuthenticationTest, DelegateAnswersAndTheSessionStoreServesTheNextRequestBeforeAnyChallenge) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/basic/a"));
    RecordingDelegate d;
    d.answersCredentials = true;
    d.onCredentials = [](KP_NetHTTPRequest* req) {
        req->setUsername("ann");
        req->setPassword("secret");
        req->retryUsingSuppliedCredentials();
    };
    ASSERT_TRUE(runToEnd(r, d));
    EXPECT_EQ(responseText(r), "basic ok");
    EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "credentials"), 1);
    size_t before = server.received().size();

    // Another path on the same server: sent with the stored answer at once.
    KP_NetHTTPRequest* next = KP_NetHTTPRequest::requestWithURL(url(server, "/basic/b"));
    RecordingDelegate d2;
    ASSERT_TRUE(runToEnd(next, d2));
    EXPECT_EQ(responseText(next), "basic ok");
    EXPECT_EQ(server.received().size(), before + 1);

    // Without presenting before a challenge, the same store still answers the 401.
    KP_NetHTTPRequest* waits = KP_NetHTTPRequest::requestWithURL(url(server, "/basic/c"));
    waits->setShouldPresentCredentialsBeforeChallenge(false);
    RecordingDelegate d3;
    ASSERT_TRUE(runToEnd(waits, d3));
    EXPECT_EQ(responseText(waits), "basic ok");
    EXPECT_EQ(server.received().size(), before + 3);
}

TEST_F(AuthenticationTest, DigestFromTheRequestCredentials) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/digest?x=1"));
    r->setUsername("bob");
    r->setPassword("pw");
    RecordingDelegate d;
    ASSERT_TRUE(runToEnd(r, d));
    EXPECT_EQ(r->error(), nullptr);
    EXPECT_EQ(responseText(r), "digest ok");
    EXPECT_EQ(r->authenticationScheme(), "Digest");
    EXPECT_EQ(param(server.received().back().header("Authorization"), "opaque"), "op");
}

TEST_F(AuthenticationTest, RejectedCredentialsAreForgottenBeforeAskingAgain) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/digest"));
    r->setUsername("bob");
    r->setPassword("wrong");
    RecordingDelegate d;
    d.answersCredentials = true;
    d.onCredentials = [](KP_NetHTTPRequest* req) {
        // By the time the delegate is asked the refused answer is gone.
        EXPECT_EQ(req->findSessionAuthenticationCredentials(), nullptr);
        req->setPassword("pw");
        req->retryUsingSuppliedCredentials();
    };
    ASSERT_TRUE(runToEnd(r, d));
    EXPECT_EQ(responseText(r), "digest ok");
}

TEST_F(AuthenticationTest, NobodyToAskFailsWithAuthenticationNeeded) {
    for (bool synchronous : {false, true}) {
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/basic"));
        RecordingDelegate d;
        d.answersCredentials = true;  // a synchronous request never asks
        if (synchronous) {
            r->setDelegate(&d);
            r->startSynchronous();
        } else {
            d.answersCredentials = false;
            ASSERT_TRUE(runToEnd(r, d));
        }
        ASSERT_NE(r->error(), nullptr);
        EXPECT_EQ(r->error()->code(), KP_NetAuthenticationErrorType);
        EXPECT_EQ(r->error()->localizedDescription(), "Authentication needed");
        EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "credentials"), 0);
    }
}

TEST_F(AuthenticationTest, ProxyChallengeIsAnsweredFromTheRequest) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString("http://example.invalid/page"));
    r->setProxyHost("127.0.0.1");
    r->setProxyPort(server.port());
    RecordingDelegate d;
    d.answersCredentials = true;
    d.onCredentials = [](KP_NetHTTPRequest* req) {
        EXPECT_EQ(req->authenticationNeeded(), 2);
        req->setProxyUsername("px");
        req->setProxyPassword("pw");
        req->retryUsingSuppliedCredentials();
    };
    ASSERT_TRUE(runToEnd(r, d));
    EXPECT_EQ(r->error(), nullptr);
    EXPECT_EQ(responseText(r), "via proxy http://example.invalid/page");
    EXPECT_EQ(r->proxyAuthenticationRealm(), "proxy");
    EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "proxy credentials"), 1);
}

TEST_F(AuthenticationTest, AChallengeNobodyCanAnswerFailsTheRequest) {
    // No credentials, no delegate that answers and no sheet installed.
    KP_NetAuthenticationDialog::setPresenter({});
    struct Case {
        const char* what;
        bool proxy;
    } cases[] = {{"proxy", true}, {"server", false}};
    for (const Case& c : cases) {
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(
            c.proxy ? pf::URL::URLWithString("http://example.invalid/page") : url(server, "/basic"));
        if (c.proxy) {
            r->setProxyHost("127.0.0.1");
            r->setProxyPort(server.port());
        } else {
            r->setShouldPresentAuthenticationDialog(true);
        }
        RecordingDelegate d;
        ASSERT_TRUE(runToEnd(r, d)) << c.what;
        ASSERT_NE(r->error(), nullptr) << c.what;
        EXPECT_EQ(r->error()->code(), KP_NetAuthenticationErrorType) << c.what;
        EXPECT_EQ(KP_NetAuthenticationDialog::currentDialog(), nullptr) << c.what;
    }
}

// The first server (127.0.0.1) wants ann and then redirects, to itself or to
// another host (127.0.0.2) that wants cat. What proves who the client is to the
// first (the Authorization field, the answer to its challenge, the request's
// user and password, the Cookie field it set) never reaches the other, where
// only what belongs there answers: credentials in the new URL, the delegate,
// and the cookies stored for it. The same holds for a HEAD request sent for a
// main request that has ann's user and password. A 307 keeps method, body and
// other fields.
TEST_F(AuthenticationTest, CredentialsAndCookiesStayWithTheirOrigin) {
    const std::string ann = "Basic " + pf::crypto::base64Encode(std::string("ann:secret"));
    const std::string cat = "Basic " + pf::crypto::base64Encode(std::string("cat:pw"));
    RawServer other(
        [&](const RawRequest& req) {
            if (req.header("Authorization") == cat) return reply(200, {}, "other ok");
            return reply(401, {{"WWW-Authenticate", "Basic realm=\"other\""}}, "");
        },
        "127.0.0.2");
    const std::string otherHost = "127.0.0.2:" + std::to_string(other.port());
    RawServer first([&](const RawRequest& req) {
        if (req.header("Authorization") != ann) return reply(401, {{"WWW-Authenticate", "Basic realm=\"lab\""}}, "");
        if (req.target == "/away307") return reply(307, {{"Location", "http://" + otherHost + "/echo"}}, "");
        if (req.target == "/away302") return reply(302, {{"Location", "http://" + otherHost + "/echo"}}, "");
        if (req.target == "/awayWithUser")
            return reply(307, {{"Location", "http://cat:pw@" + otherHost + "/echo"}}, "");
        if (req.target == "/near307") return reply(307, {{"Location", "/echo"}}, "");
        return reply(200, {}, "first ok");
    });
    pf::URL* otherRoot = pf::URL::URLWithString("http://" + otherHost + "/");
    pf::HTTPCookieStorage::sharedHTTPCookieStorage()->setCookiesFromReply({"there=2; Path=/"}, otherRoot);

    struct Case {
        const char* path;
        bool preemptive;  // ann goes before any challenge (else in answer to the first's)
        bool delegateAnswers;
        const char* body;   // "": fails with "Authentication needed"
        bool head = false;  // the main request's HEAD request goes
    };
    const Case cases[] = {
        {"/away307", false, false, ""},
        {"/away307", true, false, ""},
        {"/away302", false, false, ""},
        {"/away302", true, false, ""},
        {"/awayWithUser", true, false, "other ok"},
        {"/away307", true, true, "other ok"},
        {"/near307", true, false, "first ok"},
        {"/away307", false, false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.preemptive ? " preemptive" : "") +
                     (c.delegateAnswers ? " delegate" : "") + (c.head ? " HEAD" : ""));
        KP_NetHTTPRequest::clearSession();
        first.clearReceived();
        other.clearReceived();
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(first, c.path));
        r->setUsername("ann");
        r->setPassword("secret");
        if (c.preemptive) r->setAuthenticationScheme("Basic");
        r->setRequestMethod("POST");
        r->appendPostData("k=v", 3);
        r->addRequestHeader("Cookie", "mine=1");
        r->addRequestHeader("X-Client", "kesk");
        r->addRequestHeader("Proxy-Authorization", "Basic cHg6cHc=");
        RecordingDelegate d;
        if (c.head) r = r->HEADRequest();  // it fails alone, to its own delegate
        d.answersCredentials = c.delegateAnswers;
        d.onCredentials = [](KP_NetHTTPRequest* req) {
            req->setUsername("cat");
            req->setPassword("pw");
            req->retryUsingSuppliedCredentials();
        };
        ASSERT_TRUE(runToEnd(r, d));
        if (*c.body) {
            EXPECT_EQ(responseText(r), c.body);
        } else {
            ASSERT_NE(r->error(), nullptr);
            EXPECT_EQ(r->error()->code(), KP_NetAuthenticationErrorType);
        }
        EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "credentials"), c.delegateAnswers ? 1 : 0);
        auto atFirst = first.received();
        ASSERT_FALSE(atFirst.empty());
        EXPECT_EQ(atFirst.front().header("Cookie"), "mine=1");
        if (std::string(c.path) == "/near307") {
            ASSERT_EQ(atFirst.size(), 2u);
            EXPECT_EQ(atFirst.back().header("Authorization"), ann);
            EXPECT_EQ(atFirst.back().header("Cookie"), "mine=1");
            EXPECT_TRUE(other.received().empty());
            continue;
        }
        EXPECT_EQ(atFirst.back().header("Authorization"), ann);
        auto atOther = other.received();
        ASSERT_FALSE(atOther.empty());
        for (const RawRequest& got : atOther) {
            EXPECT_NE(got.header("Authorization"), ann);
            EXPECT_EQ(got.header("Cookie"), "there=2");
            if (std::string(c.path) != "/away302") {
                EXPECT_EQ(got.method + " " + got.body, c.head ? "HEAD " : "POST k=v");
                EXPECT_EQ(got.header("X-Client"), "kesk");
                EXPECT_EQ(got.header("Proxy-Authorization"), "Basic cHg6cHc=");
            }
        }
        EXPECT_EQ(atOther.front().header("Authorization"), "");
    }
    pf::HTTPCookieStorage::sharedHTTPCookieStorage()->deleteCookiesForURL(otherRoot);
}

TEST(PacLimits, AScriptPastItsTimeOrMemoryMeansNoProxy) {
    pac::Proxy proxy;
    EXPECT_FALSE(
        pac::findProxy("function FindProxyForURL(u, h) { while (true) {} }", "http://a.b/", "a.b", &proxy, 0.2));
    // The script's own allocations fail at the limit, long before memory runs out.
    const std::string hog =
        "function FindProxyForURL(u, h) {\n"
        "  try { var s = 'x'; while (true) s += s; } catch (e) { return 'PROXY limit.reached:8080'; }\n"
        "}\n";
    ASSERT_TRUE(pac::findProxy(hog, "http://a.b/", "a.b", &proxy, 30, 1u << 20));
    EXPECT_EQ(proxy.host, "limit.reached");
    EXPECT_EQ(proxy.port, 8080);
    // A script within the limits answers as before.
    ASSERT_TRUE(pac::findProxy("function FindProxyForURL(u, h) { return 'SOCKS ' + h + ':1080'; }", "http://a.b/",
                               "a.b", &proxy));
    EXPECT_EQ(proxy.host, "a.b");
    EXPECT_EQ(proxy.type, "SOCKS");
}

TEST_F(AuthenticationTest, ALoopingPacFileLetsTheRequestGoDirect) {
    kl::TempDir dir("kppac");
    dir.write("loop.pac", "function FindProxyForURL(u, h) { for (;;) {} }\n");
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/none"));
    r->setPACurl(pf::URL::URLWithString("file://" + dir.file("loop.pac")));
    RecordingDelegate d;
    ASSERT_TRUE(runToEnd(r, d));
    EXPECT_EQ(r->error(), nullptr);
    EXPECT_EQ(r->proxyHost(), "");
    EXPECT_EQ(r->responseStatusCode(), 404);
}

// A script that gets no turn at all never spends its processor second: the
// wall clock ends it, and the request goes direct.
TEST_F(AuthenticationTest, AHeldPacScriptEndsAtTheWallClockLimit) {
    kl::TempDir dir("kppac");
    dir.write("loop.pac", "function FindProxyForURL(u, h) { for (;;) {} }\n");
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/none"));
    r->setPACurl(pf::URL::URLWithString("file://" + dir.file("loop.pac")));
    std::atomic<bool> ended{false};
    std::atomic<pid_t> held{0};
    std::thread holder([&] {
        while (!ended && held == 0) {
            held = stopAChild();
            std::this_thread::yield();
        }
    });
    const auto start = std::chrono::steady_clock::now();
    RecordingDelegate d;
    const bool finished = runToEnd(r, d);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ended = true;
    holder.join();
    // A request still waiting has not reaped the held process yet: end it, so
    // that no stopped process outlives the test.
    if (!finished && held != 0) ::kill(held, SIGKILL);
    ASSERT_TRUE(finished);
    ASSERT_NE(held, 0) << "the script's process was never seen";
    EXPECT_EQ(r->error(), nullptr);
    EXPECT_EQ(r->proxyHost(), "");
    EXPECT_EQ(r->responseStatusCode(), 404);
    EXPECT_GE(took, pac::kWallLimitSeconds);
    EXPECT_LT(took, pac::kWallLimitSeconds + 20);
}

TEST_F(AuthenticationTest, PacScriptOverHttpChoosesTheProxy) {
    std::string pac =
        "function FindProxyForURL(url, host) {\n"
        "  if (dnsDomainIs(host, '.invalid')) return 'PROXY 127.0.0.1:" +
        std::to_string(server.port()) + "; DIRECT';\n  return 'DIRECT';\n}\n";
    RawServer pacServer([&](const RawRequest&) {
        return reply(200, {{"Content-Type", "application/x-ns-proxy-autoconfig"}}, pac);
    });
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString("http://pac.invalid/x"));
    r->setPACurl(pf::URL::URLWithString(pacServer.url("/proxy.pac")));
    r->setProxyUsername("px");
    r->setProxyPassword("pw");
    int limit = KP_NetHTTPRequest::sharedQueue()->maxConcurrentOperationCount();
    RecordingDelegate d;
    ASSERT_TRUE(runToEnd(r, d));
    EXPECT_EQ(r->error(), nullptr);
    EXPECT_EQ(r->proxyHost(), "127.0.0.1");
    EXPECT_EQ(r->proxyPort(), server.port());
    EXPECT_EQ(responseText(r), "via proxy http://pac.invalid/x");
    EXPECT_EQ(KP_NetHTTPRequest::sharedQueue()->maxConcurrentOperationCount(), limit);
}

TEST_F(AuthenticationTest, PacFileInLatin1IsRunToo) {
    kl::TempDir dir("kppac");
    std::string pac = "// caf\xe9\nfunction FindProxyForURL(u, h) { return 'SOCKS 10.1.2.3:1080'; }\n";
    dir.write("p.pac", pac);
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/none"));
    r->setPACurl(pf::URL::URLWithString("file://" + dir.file("p.pac")));
    r->setTimeOutSeconds(0.5);
    RecordingDelegate d;
    ASSERT_TRUE(runToEnd(r, d));
    EXPECT_EQ(r->proxyHost(), "10.1.2.3");
    EXPECT_EQ(r->proxyType(), "SOCKS");
}

TEST_F(AuthenticationTest, OneSheetAnswersEveryRequestWaitingForTheSameServer) {
    std::vector<pf::Ref<KP_NetAuthenticationDialog>> shown;
    KP_NetAuthenticationDialog::setPresenter({[&](KP_NetAuthenticationDialog* s) { shown.emplace_back(s); },
                                              [](KP_NetAuthenticationDialog* s) { s->viewDidDisappear(); }});
    KP_NetHTTPRequest* a = KP_NetHTTPRequest::requestWithURL(url(server, "/basic/1"));
    KP_NetHTTPRequest* b = KP_NetHTTPRequest::requestWithURL(url(server, "/basic/2"));
    for (auto* r : {a, b}) r->setShouldPresentAuthenticationDialog(true);
    RecordingDelegate da, db;
    a->setDelegate(&da);
    b->setDelegate(&db);
    a->startAsynchronous();
    b->startAsynchronous();
    ASSERT_TRUE(
        kl::runLoopUntil([&] { return !shown.empty() && KP_NetAuthenticationDialog::waitingRequestCount() == 1; }, 60));
    KP_NetAuthenticationDialog::Form form = shown[0]->form();
    EXPECT_EQ(form.title, "127.0.0.1");
    EXPECT_EQ(form.footer, "Password will be sent in the clear.");
    EXPECT_EQ(form.sections, 1);
    shown[0]->loginWithCredentials("ann", "secret", "");
    ASSERT_TRUE(kl::runLoopUntil([&] { return da.ended() && db.ended(); }, 60));
    kl::runLoopUntil([] { return false; }, 0.05);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(responseText(a), "basic ok");
    EXPECT_EQ(responseText(b), "basic ok");
    KP_NetAuthenticationDialog::setPresenter({});
}

}  // namespace
