// How web views trust the services' https server under a certificate
// authority of the game's own (--services-ca): the gate ends their TLS and
// checks the server against that authority alone on every connection.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/web/WebView.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/SmallDisk.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"
#include "tests/helpers/net/ScriptedServer.h"
#include "tests/platform/net/SecureLoopback.h"
#include "tools/standin/Certificates.h"
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

namespace {

constexpr double kTrustPageWait = 90;  // seconds; the engine starts slowly on a busy machine

// Set in the child that runs with a system store of the test's own.
constexpr const char* kSystemTrustVariable = "KL_TEST_SYSTEM_TRUST";

struct LoadRecorder : pf::WebViewDelegate {
    int finishes = 0;
    std::vector<long> failures;
    void webViewDidFinishLoad(pf::WebView*) override { ++finishes; }
    void webViewDidFailLoadWithError(pf::WebView*, pf::Error* error) override { failures.push_back(error->code()); }
};

// A page that records what of its picture, script and fetch arrived in its title.
constexpr const char* kTrustPage =
    "<body><script>var done=[];function did(w){done.push(w);document.title=done.sort().join();}"
    "fetch('/t/data').then(function(r){return r.text()}).then(did);</script>"
    "<img src='/t/pic.png' onload=\"did('picture')\"><script src='/t/s.js'></script></body>";
constexpr const char* kTrustPageAll = "fetched,picture,script";

void servePage(standin::Standin& server) {
    server.addRoute("GET", "/t/page", [](const standin::Received&) {
        return standin::Reply::text(kTrustPage, "text/html; charset=utf-8");
    });
    server.addRoute("GET", "/t/pic.png", [](const standin::Received&) {
        return standin::Reply::text(standin::tilePNG("picture", 8), "image/png");
    });
    server.addRoute("GET", "/t/s.js",
                    [](const standin::Received&) { return standin::Reply::text("did('script');", "text/javascript"); });
    server.addRoute("GET", "/t/data", [](const standin::Received&) { return standin::Reply::text("fetched"); });
}

class WebTrust : public kl::GLTest {
protected:
    WebTrust() : kl::GLTest(960, 640) {}

    void SetUp() override {
        kl::GLTest::SetUp();
        window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        for (auto& view : views) view->removeFromSuperview();
        views.clear();
        window.reset();
        pf::URLConnection::setDefaultCAFile("");
        pf::URLConnection::setMaximumTimeout(0);
        pf::ServiceDirectory::shared().reset();
        kl::GLTest::TearDown();
    }

    // A web view opened over the window, as the game opens one for a page.
    pf::WebView* open(LoadRecorder& recorder) {
        views.push_back(pf::make<pf::WebView>(CGRectMake(40, 20, 400, 280)));
        views.back()->setDelegate(&recorder);
        window->addSubview(views.back().get());
        return views.back().get();
    }
    static bool waitFor(const std::function<bool()>& done) { return kl::runLoopUntil(done, kTrustPageWait); }
    // Loads `url` and waits until the load finishes or fails.
    static bool settle(pf::WebView* view, LoadRecorder& recorder, const std::string& url) {
        const size_t before = recorder.finishes + recorder.failures.size();
        view->loadRequest(pf::URLRequest::requestWithURL(pf::URL::URLWithString(url)));
        return waitFor([&] { return recorder.finishes + recorder.failures.size() > before; });
    }
    static std::string title(pf::WebView* view) {
        return view->stringByEvaluatingJavaScriptFromString("document.title");
    }
    // Loads the page at `url`, which loads with its picture, script and fetch.
    static void expectThePageLoads(pf::WebView* view, LoadRecorder& recorder, const std::string& url) {
        ASSERT_TRUE(settle(view, recorder, url));
        EXPECT_EQ(recorder.failures, std::vector<long>{});
        EXPECT_TRUE(waitFor([&] { return title(view) == kTrustPageAll; })) << title(view);
    }

    pf::Ref<pf::Window> window;
    std::vector<pf::Ref<pf::WebView>> views;
};

// An origin that accepts and never answers TLS: each open's load fails as
// timed out while the main loop goes on turning; the gate says why once.
TEST_F(WebTrust, ASilentOriginNeverHoldsTheMainLoop) {
    kl::ScriptedServer silent([](const kl::ScriptedRequest&) { return kl::ScriptedReply{}; });
    standin::Standin authority;
    ASSERT_TRUE(authority.ok()) << authority.error();
    pf::URLConnection::setDefaultCAFile(authority.caFile());
    const std::string base = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(base));
    pf::URLConnection::setMaximumTimeout(1);  // the handshake's time-out, cut short

    LogCapture log;
    int turns = 0;
    const int observer = pf::RunLoop::main().addObserver([&] { ++turns; });
    for (int open = 1; open <= 3; ++open) {
        SCOPED_TRACE("open " + std::to_string(open));
        LoadRecorder recorder;
        pf::WebView* view = this->open(recorder);
        view->loadRequest(pf::URLRequest::requestWithURL(pf::URL::URLWithString(base + "page")));
        ASSERT_TRUE(waitFor([&] { return silent.connections() >= open || !recorder.failures.empty(); }));
        const int checking = turns;
        ASSERT_TRUE(waitFor([&] { return !recorder.failures.empty(); }));
        EXPECT_GT(turns - checking, 3) << "the main loop stood still while the handshake was outstanding";
        EXPECT_EQ(recorder.failures, std::vector<long>{pf::URLErrorTimedOut});
        EXPECT_EQ(recorder.finishes, 0);
        EXPECT_FALSE(view->isLoading());
        view->setDelegate(nullptr);
    }
    pf::RunLoop::main().removeObserver(observer);
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& line) {
                                return line.find("did not finish its TLS handshake in time") != std::string::npos;
                            }),
              1);
}

// A renewed certificate from the same authority loads at once.
TEST_F(WebTrust, ARenewedCertificateLoads) {
    standin::Standin server;
    ASSERT_GT(server.httpsPort(), 0) << server.error();
    servePage(server);
    pf::URLConnection::setDefaultCAFile(server.caFile());
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(server.httpsBase()));
    LoadRecorder recorder;
    pf::WebView* view = open(recorder);
    expectThePageLoads(view, recorder, server.httpsBase() + "t/page");

    ASSERT_TRUE(server.renewCertificate()) << server.error();
    server.clearReceived();
    expectThePageLoads(view, recorder, server.httpsBase() + "t/page");
    EXPECT_EQ(recorder.finishes, 2);
    EXPECT_EQ(server.received("/t/page").size(), 1u);
}

// The host is looked for among the certificate's alternative names alone,
// in the gate as in the game's clients: a certificate of the file's authority
// whose common name is the host, but whose alternative names leave it out,
// fails in both before any request; one that names it there loads.
TEST_F(WebTrust, TheHostMustBeAnAlternativeNameOfTheCertificate) {
    kl::TempDir scratch("kl-host-names");
    standin::CertificateFiles authority;
    std::string error;
    ASSERT_TRUE(standin::makeTestCertificates(scratch.path(), &authority, &error)) << error;
    pf::URLConnection::setDefaultCAFile(authority.caFile);
    const struct {
        const char* altNames;
        long failure;  // 0: loads
    } cases[] = {{"IP:10.9.9.9", pf::URLErrorServerCertificateUntrusted}, {"DNS:localhost", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.altNames);
        const std::string cert = scratch.file("leaf.pem"), key = scratch.file("leaf-key.pem");
        ASSERT_TRUE(kltest::issueServerCertificate(authority, c.altNames, "localhost", cert, key, &error)) << error;
        kltest::SecureLoopback server(cert, key, "<title>named</title>");
        ASSERT_GT(server.port(), 0) << server.error();
        const std::string page = server.url("localhost", "/page");
        ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(server.url("localhost", "/")));

        LoadRecorder recorder;
        pf::WebView* view = open(recorder);
        ASSERT_TRUE(settle(view, recorder, page));
        pf::Error* clientError = nullptr;
        pf::Data* data = pf::URLConnection::sendSynchronousRequest(
            pf::URLRequest::requestWithURL(pf::URL::URLWithString(page)), nullptr, &clientError);
        if (c.failure) {
            EXPECT_EQ(recorder.failures, std::vector<long>{c.failure});
            EXPECT_EQ(clientError ? clientError->code() : 0, c.failure);
            EXPECT_EQ(server.requests(), 0);
        } else {
            EXPECT_EQ(recorder.failures, std::vector<long>{});
            EXPECT_EQ(title(view), "named");
            EXPECT_NE(data, nullptr);
        }
    }
}

// The services on the IPv6 loopback: the engine is told of the certificate
// for the host as it names it, in its brackets.
TEST_F(WebTrust, AnIPv6OriginLoadsItsPages) {
    standin::Options options;
    options.ipv6 = true;
    standin::Standin server(options);
    if (server.httpsPort() <= 0) GTEST_SKIP() << "no IPv6 loopback here: " << server.error();
    servePage(server);
    pf::URLConnection::setDefaultCAFile(server.caFile());
    ASSERT_EQ(server.httpsBase().substr(0, 14), "https://[::1]:");
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(server.httpsBase()));
    LoadRecorder recorder;
    pf::WebView* view = open(recorder);
    expectThePageLoads(view, recorder, server.httpsBase() + "t/page");
}

// Runs the current test again in a child whose system certificate store is
// a file of the test's own (bound over the system's in a mount namespace of
// its own), named in kSystemTrustVariable; skipped where no such namespace
// can be made.
void runWithSystemTrust() {
    kl::TempDir scratch("kl-system-trust");
    scratch.write("store.pem", "");
    const std::string script =
        "mount --bind \"$1\" /etc/ssl/certs/ca-certificates.crt || exit 99; echo 'store bound'; shift; exec \"$@\"";
    const pid_t child = kl::startThisTestAgain({"unshare", "-rm", "sh", "-c", script, "sh", scratch.file("store.pem")},
                                               kSystemTrustVariable, scratch.file("store.pem"), scratch.file("log"));
    if (child < 0) GTEST_SKIP() << "cannot run unshare: " << std::strerror(errno);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string log = kl::readFileBytes(scratch.file("log"));
    if (log.find("store bound") == std::string::npos)
        GTEST_SKIP() << "no mount namespace to bind a certificate store in (unshare -rm): " << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
}

// A server the authorities of the file did not sign: its pages fail with a
// certificate error and nothing of them, nor of a page from text, reaches
// it, even when the system trusts it; and so when it turns to such a
// certificate after a page of it loaded.
TEST_F(WebTrust, AServerTheFileDidNotSignFailsThoughTheSystemTrustsIt) {
    const char* store = std::getenv(kSystemTrustVariable);
    if (!store) return runWithSystemTrust();
    standin::Standin ours, stranger;
    ASSERT_GT(ours.httpsPort(), 0) << ours.error();
    ASSERT_GT(stranger.httpsPort(), 0) << stranger.error();
    servePage(stranger);
    {
        // The system trusts the stranger's authority.
        std::FILE* f = std::fopen(store, "w");
        ASSERT_NE(f, nullptr);
        const std::string pem = kl::readFileBytes(stranger.caFile());
        std::fwrite(pem.data(), 1, pem.size(), f);
        std::fclose(f);
    }
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(stranger.httpsBase()));
    LoadRecorder recorder;
    pf::WebView* view = open(recorder);
    // Without a file of its own the game leaves trust to the system, which
    // takes the stranger's page.
    ASSERT_TRUE(settle(view, recorder, stranger.httpsBase() + "t/page"));
    ASSERT_EQ(recorder.failures, std::vector<long>{}) << "the system store was not the test's";

    pf::URLConnection::setDefaultCAFile(ours.caFile());
    stranger.clearReceived();
    ASSERT_TRUE(settle(view, recorder, stranger.httpsBase() + "t/page"));
    EXPECT_EQ(recorder.failures, std::vector<long>{pf::URLErrorServerCertificateUntrusted});
    view->loadHTMLString(kTrustPage, pf::URL::URLWithString(stranger.httpsBase()));
    ASSERT_TRUE(waitFor(
        [&] { return view->stringByEvaluatingJavaScriptFromString("done.length+''") == "0" && !view->isLoading(); }));
    EXPECT_EQ(stranger.received("/t/").size(), 0u);

    // Our own server loads, then shows a certificate the stranger's
    // authority signed.
    servePage(ours);
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(ours.httpsBase()));
    recorder.failures.clear();
    expectThePageLoads(view, recorder, ours.httpsBase() + "t/page");
    ASSERT_TRUE(ours.renewCertificate(&stranger)) << ours.error();
    ours.clearReceived();
    ASSERT_TRUE(settle(view, recorder, ours.httpsBase() + "t/page"));
    EXPECT_EQ(recorder.failures, std::vector<long>{pf::URLErrorServerCertificateUntrusted});
    EXPECT_EQ(ours.received().size(), 0u);
}

}  // namespace
