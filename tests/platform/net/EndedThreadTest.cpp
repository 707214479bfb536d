// Transfers that outlive the thread that started them (an upload thread that
// ends as soon as it has what it waited for): the thread's end cancels its
// connections there, each lets go of itself and its delegate, and what the
// network thread still has to tell reaches no freed loop.
#include "ConnectionRecorder.h"
#include "LoopbackServer.h"
#include "SecureLoopback.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/net/HTTPMessage.h"
#include "platform/net/URLConnection.h"
#include "tests/helpers/TempDir.h"
#include "tools/standin/Certificates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace pf;
using namespace kltest;

namespace {

// Counts a connection's news and its delegate's end.
struct Tally {
    std::atomic<int> news{0}, ends{0}, gone{0};
};

struct Listener : Object, URLConnectionDelegate {
    PF_CLASS(Listener)
    explicit Listener(Tally* tally) : tally(tally) {}
    ~Listener() override { ++tally->gone; }
    void connectionDidReceiveResponse(URLConnection*, URLResponse*) override { ++tally->news; }
    void connectionDidFailWithError(URLConnection*, Error*) override { end(); }
    void connectionDidFinishLoading(URLConnection*) override { end(); }
    void end() {
        ++tally->news;
        ++tally->ends;
    }
    Tally* tally;
};

// Replies held back until the test lets them go.
struct Hold {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int arrived = 0, answered = 0;
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    void answeredOne() {
        std::lock_guard lock(m);
        ++answered;
        cv.notify_all();
    }
    bool waitFor(int* count, int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return *count >= n; });
    }
};

int closedPort() {
    LoopbackServer gone([](const HttpRequest&) { return HttpReply{}; });
    return gone.port();
}

TEST(EndedThreadTest, ItsTransfersEndingLaterReachNoFreedLoopAndFreeWhatTheyHold) {
    Hold hold;
    LoopbackServer server([&](const HttpRequest& r) {
        if (r.target == "/held") {
            hold.wait();
            hold.answeredOne();
            return HttpReply{500, {{"Connection", "close"}}, "held"};
        }
        if (r.target == "/fail") return HttpReply{500, {}, "no"};
        return HttpReply{200, {}, "ok"};
    });
    // A TLS server whose certificate names another host.
    kl::TempDir dir("kl-ended-thread");
    standin::CertificateFiles authority;
    std::string error;
    ASSERT_TRUE(standin::makeTestCertificates(dir.path(), &authority, &error)) << error;
    const std::string cert = dir.file("other.pem"), key = dir.file("other.key");
    ASSERT_TRUE(issueServerCertificate(authority, "DNS:other.example", "other.example", cert, key, &error)) << error;
    SecureLoopback stranger(cert, key);
    ASSERT_GT(stranger.port(), 0) << stranger.error();
    URLConnection::setDefaultCAFile(authority.caFile);
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";

    const struct {
        const char* what;
        bool endAfterFirst;  // else once every transfer has told its end
        int rounds;
    } cases[] = {{"the thread ends after the first news", true, 5}, {"it ends right after the last", false, 20}};
    for (const auto& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(c.what + (" round " + std::to_string(round)));
            AutoreleasePool pool;
            Tally tally;
            int streamEvents = 0;
            Ref<HTTPReadStream> stream;  // outlives the thread that reads it
            {
                std::lock_guard lock(hold.m);
                hold.open = !c.endAfterFirst;
                hold.arrived = hold.answered = 0;
            }
            stranger.holdHandshakes(c.endAfterFirst);
            std::vector<std::string> urls = {server.url("/quick"), server.url("/held"), server.url("/held"),
                                             stranger.url("127.0.0.1", "/")};
            if (!c.endAfterFirst) urls = {server.url("/quick"), server.url("/fail"), refused, urls[3]};
            std::thread([&] {
                AutoreleasePool threadPool;
                for (const std::string& url : urls)
                    URLConnection::connectionWithRequest(requestFor(url, 30), make<Listener>(&tally).get());
                stream = HTTPReadStream::createForHTTPRequest(HTTPMessage::createRequest(
                    "GET", URL::URLWithString(server.url(c.endAfterFirst ? "/held" : "/quick")),
                    HTTPMessage::kVersion1_1));
                stream->setClient([&](HTTPReadStream*, HTTPReadStream::Event e) {
                    if (e != HTTPReadStream::HasBytesAvailable) ++streamEvents;
                });
                stream->scheduleInRunLoop(&RunLoop::current());
                ASSERT_TRUE(stream->open());
                auto ready = [&] {
                    if (!c.endAfterFirst) return tally.ends == int(urls.size()) && streamEvents > 0;
                    std::lock_guard lock(hold.m);
                    return tally.ends > 0 && hold.arrived == 3 && stranger.waitingHandshakes() == 1;
                };
                EXPECT_TRUE(pumpUntil(ready, 30)) << "ends " << tally.ends << ", held " << hold.arrived << ", handshakes "
                                                  << stranger.waitingHandshakes() << ", stream " << streamEvents;
            }).join();
            // Every connection let go of its delegate: the finished ones as they
            // ended, the others as the thread did.
            EXPECT_EQ(tally.gone, int(urls.size()));
            if (!c.endAfterFirst) {
                stream = nullptr;
                continue;
            }
            EXPECT_EQ(tally.ends, 1);

            // The held replies go out; once a later request's answer is in,
            // the network thread has read theirs.
            const int heard = tally.news;
            hold.release();
            stranger.holdHandshakes(false);
            ASSERT_TRUE(hold.waitFor(&hold.answered, 3));
            ASSERT_TRUE(pumpUntil([&] { return stranger.waitingHandshakes() == 0; }, 30));
            Recorder after;
            ASSERT_NE(URLConnection::connectionWithRequest(requestFor(server.url("/quick")), &after), nullptr);
            ASSERT_TRUE(pumpUntil([&] { return after.ended; }, 30));
            EXPECT_EQ(tally.news, heard);
            EXPECT_EQ(streamEvents, 0);
            stream = nullptr;
        }
    }
    URLConnection::setDefaultCAFile("");
}

}  // namespace

// Cancels another connection when it goes, as a request object does whose
// delegate owns a second transfer.
struct Canceller : Listener {
    PF_CLASS(Canceller)
    using Listener::Listener;
    ~Canceller() override {
        if (other) other->cancel();
    }
    URLConnection* other = nullptr;
};

// The thread's end cancels the first connection; its delegate, going, cancels
// and frees the second, whose turn at the close has not come: it is not called
// on freed memory (AddressSanitizer builds tell). A connection started while
// the loop closes ends at once and lets go of its delegate.
TEST(EndedThreadTest, ConnectionsEndingOneAnotherAtTheThreadsEndAllLetGo) {
    LoopbackServer server([](const HttpRequest&) { return HttpReply{200, {}, "ok"}; });
    Tally tally;
    Thread::detachNewThread([&] {
        RunLoop& own = RunLoop::current();
        {
            AutoreleasePool pool;  // the connections are held by nobody but themselves
            Ref<Canceller> canceller = make<Canceller>(&tally);
            URLConnection::connectionWithRequest(requestFor(server.url("/a")), canceller.get());
            canceller->other =
                URLConnection::connectionWithRequest(requestFor(server.url("/b")), make<Listener>(&tally).get());
        }
        own.addCloseHandler([&] {
            URLConnection::connectionWithRequest(requestFor(server.url("/late")), make<Listener>(&tally).get());
        });
    })->join();
    EXPECT_EQ(tally.gone, 3);
    EXPECT_EQ(tally.news, 0);
}
