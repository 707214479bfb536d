/*
 * Runs HTTPReadStream against scripted servers on the loopback and checks three sides of an
 * exchange: what the stream's client is told, what the server received, and what stays buffered or
 * open afterwards. Exchange does the usual work: it makes a stream, sets its client, schedules it
 * on the current run loop, opens it and pumps that loop until the stream ends or fails. The
 * fixture supplies the server and the requests, while cases that need malformed replies or lasting
 * connections bring a ScriptedServer of their own. Events arrive through the run loop, so a case
 * that doesn't pump sees nothing happen. The transfer thread is shared by all the streams, which
 * is why several cases run exchanges back to back and look for anything carried over.
 */
#include "ConnectionRecorder.h"
#include "LoopbackServer.h"
#include "tests/helpers/net/ScriptedServer.h"

#include "platform/foundation/RunLoop.h"
#include "platform/net/HTTPMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace pf;
using namespace kltest;

namespace {

HttpReply streamRoute(const HttpRequest& req) {
    // The target has no route of its own: a stream that followed the redirect would come back with
    // the 404 below instead of this reply.
    if (req.target == "/moved") return {302, {{"Location", "/elsewhere"}}, "moved"};
    if (req.target == "/secret")
        return {
            // Both challenges share one header field, and commas separate the challenges as well
            // as the parameters inside them. Basic stands first, so choosing Digest has to come
            // from preference and not from order.
            401, {{"WWW-Authenticate", "Basic realm=\"lab\", Digest realm=\"lab\", nonce=\"n1\", qop=\"auth\""}}, ""};
    // The method and the Authorization field come back as reply headers and the body as the body,
    // so a case can judge the sent request from the reply alone.
    if (req.target == "/echo")
        return {200, {{"X-Method", req.method}, {"X-Auth", req.header("Authorization")}}, req.body};
    if (req.target == "/plain") return {200, {}, "plain body"};
    // 3 << 20 is 3,145,728 bytes, three times the 1 MB at which an unread stream pauses by
    // default.
    if (req.target == "/big") return {200, {}, std::string(3 << 20, 'z')};
    // 3 << 19 is 1,572,864 bytes: enough to pause a stream at 1 MB, yet less than twice that.
    if (req.target == "/big-and-a-half") return {200, {}, std::string(3 << 19, 'z')};
    return {404, {}, ""};
}

// One exchange and everything it produced. The client callback captures this object, so it must
// stay in place while the stream can still call back. The flags and the body are not reset, so
// each exchange needs a fresh object.
struct Exchange {
    Ref<HTTPReadStream> stream;
    std::string body;
    bool ended = false, failed = false;
    Ref<HTTPMessage> response;

    // A failed ASSERT in here returns from run() only, not from the test that called it. Callers
    // therefore check ended or failed themselves before they rely on the response.
    void run(HTTPMessage* request, std::string upload = {}, std::function<void(HTTPReadStream*)> configure = {}) {
        HTTPReadStream::BodySource source;
        // With an empty upload the source stays an empty function and the length passed on is 0,
        // which makes a request without a body.
        if (!upload.empty())
            source = [upload, pos = size_t(0)](uint8_t* out, size_t n) mutable {
                // Hands out at most what is left, and 0 once all is sent. With the 13 bytes of
                // "payload bytes" and room for 8, the calls return 8, 5 and 0. The position lives
                // in the lambda itself, hence the mutable.
                size_t k = std::min(n, upload.size() - pos);
                std::memcpy(out, upload.data() + pos, k);
                pos += k;
                return static_cast<long>(k);
            };
        stream = HTTPReadStream::createForHTTPRequest(request, source, upload.size());
        ASSERT_TRUE(stream);
        if (configure) configure(stream.get());
        // The client and the run loop are both set before open(), so the first event already finds
        // somebody to tell.
        stream->setClient([this](HTTPReadStream* s, HTTPReadStream::Event e) {
            // Taken at the first event of whatever kind: a reply without a body, such as the 401,
            // brings no bytes event, and its header is then picked up at the end event.
            if (!response) response = s->copyResponseHeader();
            if (e == HTTPReadStream::HasBytesAvailable) {
                uint8_t buf[16384];
                // One read per event takes at most 16,384 bytes, so the 3 MB body needs 192 events
                // or more. The stream has to offer again while bytes are left, or the body would
                // come out short.
                long n = s->read(buf, sizeof buf);
                body.append(reinterpret_cast<char*>(buf), n);
            } else {
                (e == HTTPReadStream::EndEncountered ? ended : failed) = true;
            }
        });
        stream->scheduleInRunLoop(&RunLoop::current());
        ASSERT_TRUE(stream->open());
        // Either outcome stops the wait, so a case that expects a failure doesn't sit through the
        // full 60 seconds.
        ASSERT_TRUE(pumpUntil([&] { return ended || failed; }, 60));
    }
};

class HTTPReadStreamTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the raw request pointers handed out by request() are
    // used while the other members are still alive.
    AutoreleasePool pool;
    LoopbackServer server{streamRoute};
    HTTPMessage* request(const std::string& method, const std::string& path) {
        return HTTPMessage::createRequest(method, URL::URLWithString(server.url(path)), HTTPMessage::kVersion1_1);
    }
};

TEST_F(HTTPReadStreamTest, RedirectIsHandedOverNotFollowed) {
    Exchange x;
    x.run(request("GET", "/moved"));
    EXPECT_TRUE(x.ended);
    ASSERT_TRUE(x.response);
    EXPECT_EQ(x.response->statusCode(), 302);
    // The first 12 characters are the version and the code; the reason phrase after them is left
    // out of the comparison.
    EXPECT_EQ(x.response->statusLine().substr(0, 12), "HTTP/1.1 302");
    EXPECT_EQ(*x.response->headerFieldValue("Location"), "/elsewhere");
    EXPECT_EQ(x.body, "moved");
    // A single request at the server proves that the new location was not asked for behind the
    // client's back.
    EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(HTTPReadStreamTest, StreamedBodyIsSentWithMethodAndCounted) {
    Exchange x;
    x.run(request("PUT", "/echo"), "payload bytes");
    EXPECT_EQ(x.body, "payload bytes");
    EXPECT_EQ(*x.response->headerFieldValue("X-Method"), "PUT");
    // "payload bytes" is 13 bytes long, so the count covers the body and leaves out the request's
    // header.
    EXPECT_EQ(x.stream->bytesWrittenCount(), 13u);
}

TEST_F(HTTPReadStreamTest, LargeBodyArrivesWhole) {
    Exchange x;
    x.run(request("GET", "/big"));
    EXPECT_EQ(x.body.size(), size_t(3) << 20);
}

TEST_F(HTTPReadStreamTest, BodyLeftUnreadStaysBufferedAndIsTakenWhole) {
    // Past the default 1 MB pause, with a client that reads nothing until the end.
    // The room is made before the transfer starts, or only once it has paused, and
    // then just the body's length (under twice what paused it).
    struct Case {
        const char* path;
        size_t length;
        bool roomAfterPause;
    } cases[] = {{"/big", size_t(3) << 20, false}, {"/big-and-a-half", size_t(3) << 19, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Ref<HTTPReadStream> stream = HTTPReadStream::createForHTTPRequest(request("GET", c.path));
        ASSERT_TRUE(stream);
        int offers = 0;
        bool ended = false;
        stream->setClient([&](HTTPReadStream*, HTTPReadStream::Event e) {
            if (e == HTTPReadStream::HasBytesAvailable) ++offers;
            if (e == HTTPReadStream::EndEncountered) ended = true;
        });
        // Room for 4 MB is more than the 3 MB body, so this transfer can run to its end with
        // nothing read.
        if (!c.roomAfterPause) stream->setBuffer({}, 4u << 20);
        stream->scheduleInRunLoop(&RunLoop::current());
        ASSERT_TRUE(stream->open());
        if (c.roomAfterPause) {
            // The pause has to be seen before the room grows; otherwise the case would only repeat
            // the first one.
            ASSERT_TRUE(pumpUntil([&] { return stream->isPaused(); }, 60));
            EXPECT_GE(stream->bytesAvailable(), size_t(1) << 20);
            // One byte more than the body, 1,572,865, so the full body still leaves the buffer
            // below its limit and the transfer can finish after resuming.
            stream->setBuffer({}, c.length + 1);
        }
        // The end is told although the client has read nothing: it must not wait for the buffer to
        // be emptied.
        ASSERT_TRUE(pumpUntil([&] { return ended; }, 60));
        EXPECT_GE(offers, 1);
        EXPECT_EQ(stream->bytesAvailable(), c.length);
        // Taking the buffer moves the whole body out in one go and leaves the stream with nothing
        // available, as the last check shows.
        std::vector<uint8_t> body = stream->takeBuffered();
        EXPECT_EQ(body.size(), c.length);
        EXPECT_TRUE(std::all_of(body.begin(), body.end(), [](uint8_t c) { return c == 'z'; }));
        EXPECT_FALSE(stream->hasBytesAvailable());
    }
}

TEST_F(HTTPReadStreamTest, EachExchangeSendsOnlyWhatItsOwnRequestSays) {
    // Exchanges one after the other share the transfer thread and its kept
    // connections: each of these after a plain GET must go out as its request
    // says, and a plain GET after it must go out plain and get its whole body.
    HTTPMessage* head = request("HEAD", "/plain");
    HTTPMessage* post = request("POST", "/echo");
    // These fields belong to this request alone. They are looked for again in the plain GET that
    // follows, where they must be absent.
    post->setHeaderFieldValue("Authorization", "Basic YW5uOnB3");
    post->setHeaderFieldValue("Cookie", "session=abc");
    post->setHeaderFieldValue("X-Secret", "s");
    HTTPMessage* old = HTTPMessage::createRequest("DELETE", URL::URLWithString(server.url("/echo")),
                                                  HTTPMessage::kVersion1_0);
    old->setHeaderFieldValue("Accept", "text/x-old");
    const int port = server.port();
    struct Case {
        const char* name;
        HTTPMessage* request;
        std::string upload;
        std::function<void(HTTPReadStream*)> configure;
    } cases[] = {
        {"head", head, "", {}},
        {"proxied post with credentials", post, "payload",
         [port](HTTPReadStream* s) {
             // The server plays its own proxy, so the proxied request still lands in its list of
             // received requests. The comparison below covers method, version and body but not the
             // target.
             s->setProxy(HTTPReadStream::ProxyType::HTTP, "127.0.0.1", port);
             s->setConnectTimeout(5);
             s->setAttemptPersistentConnection(false);
         }},
        {"http/1.0 delete", old, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchange before;
        // A plain GET goes first, so the special request has something before it whose settings
        // could stick.
        before.run(request("GET", "/plain"));
        EXPECT_TRUE(before.ended);
        Exchange first;
        first.run(c.request, c.upload, c.configure);
        EXPECT_TRUE(first.ended);
        {
            std::vector<HttpRequest> got = server.received();
            ASSERT_FALSE(got.empty());
            // Exchanges run one at a time here, so the last request received is the one just made.
            EXPECT_EQ(got.back().method, c.request->method());
            EXPECT_EQ(got.back().version, c.request->version());
            EXPECT_EQ(got.back().body, c.upload);
        }
        Exchange plain;
        plain.run(request("GET", "/plain"));
        EXPECT_TRUE(plain.ended);
        // After the HEAD this shows that "no body expected" was not carried over: the GET would
        // otherwise end with an empty body.
        EXPECT_EQ(plain.body, "plain body");
        std::vector<HttpRequest> got = server.received();
        ASSERT_FALSE(got.empty());
        const HttpRequest& sent = got.back();
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.target, "/plain");
        EXPECT_EQ(sent.version, "HTTP/1.1");
        EXPECT_EQ(sent.body, "");
        // A field that wasn't sent reads as an empty string. Content-Length is in the list because
        // an upload's length left over from the POST would show there.
        for (const char* name : {"Authorization", "Cookie", "X-Secret", "Content-Length", "Content-Type"})
            EXPECT_EQ(sent.header(name), "") << name;
        // The stream may send an Accept of its own, so only the earlier request's value is ruled
        // out.
        EXPECT_NE(sent.header("Accept"), "text/x-old");
    }
}

TEST_F(HTTPReadStreamTest, AFoldedLineBeforeAnyFieldFailsTheExchangeWhateverCameBefore) {
    // A line that goes on a field where no field came yet has nothing to go
    // on: the exchange fails, also right after exchanges that had fields, and
    // the one after it goes on.
    kl::ScriptedServer folding([](const kl::ScriptedRequest& r) {
        // The line right after the status line starts with a space, which marks it as the
        // continuation of a field, and none has come yet.
        if (r.target == "/folded") return kl::ScriptedReply{"HTTP/1.1 200 OK\r\n folded: x\r\nContent-Length: 2\r\n\r\nok"};
        return kl::httpReply(200, {{"X-One", "1"}, {"X-Two", "2"}}, "fields");
    });
    auto get = [&](const char* path) {
        return HTTPMessage::createRequest("GET", URL::URLWithString(folding.url(path)), HTTPMessage::kVersion1_1);
    };
    // From the second round on, the good exchange also follows a failed one, so recovery is
    // checked in both directions.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Exchange before;
        before.run(get("/fields"));
        EXPECT_TRUE(before.ended);
        Exchange folded;
        folded.run(get("/folded"));
        EXPECT_TRUE(folded.failed);
        // The two bytes of body after the malformed header must not reach the client.
        EXPECT_EQ(folded.body, "");
    }
    Exchange after;
    after.run(get("/fields"));
    EXPECT_TRUE(after.ended);
    EXPECT_EQ(after.body, "fields");
}

TEST_F(HTTPReadStreamTest, WorkForAPauseRunsOnTheTransferThreadOnce) {
    std::atomic<int> runs{0};
    std::atomic<bool> onThread{false};
    auto note = [&] {
        // Stored before the count goes up, so a test thread that sees the new count also sees
        // where that run took place.
        onThread = HTTPReadStream::transferRunLoop()->isCurrent();
        ++runs;
    };
    HTTPReadStream::whenTransfersPause(note);  // from this thread
    ASSERT_TRUE(pumpUntil([&] { return runs.load() == 1; }, 60));
    EXPECT_TRUE(onThread);
    // The outer lambda and the work refer to locals of this test, so the test has to wait for the
    // second run before it returns.
    HTTPReadStream::transferRunLoop()->post([&] { HTTPReadStream::whenTransfersPause(note); });  // from its own
    Exchange x;  // the transfer thread has work meanwhile
    x.run(request("GET", "/plain"));
    ASSERT_TRUE(pumpUntil([&] { return runs.load() == 2; }, 60));
    EXPECT_TRUE(onThread);
    EXPECT_TRUE(x.ended);
}

TEST_F(HTTPReadStreamTest, IdleConnectionsKeptOpenAreBounded) {
    // Many exchanges at once, each on a connection of its own that the server
    // would keep alive: once they are done, a handful stay open for reuse.
    kl::ScriptedServer kept([](const kl::ScriptedRequest&) { return kl::httpReply(200, {}, "kept"); });
    // Each flag has its own allocation because the clients keep plain pointers to them, and the
    // vector moves its elements as it grows.
    std::vector<std::unique_ptr<std::atomic<bool>>> ended;
    std::vector<Ref<HTTPReadStream>> streams;
    for (int i = 0; i < 40; ++i) {
        auto* request = HTTPMessage::createRequest("GET", URL::URLWithString(kept.url("/kept")), HTTPMessage::kVersion1_1);
        Ref<HTTPReadStream> stream = HTTPReadStream::createForHTTPRequest(request, {}, 0);
        ASSERT_TRUE(stream);
        stream->setAttemptPersistentConnection(true);
        // Together with the line above: the connection may be kept afterwards, but none that is
        // already open may be taken. That forces 40 connections for 40 exchanges.
        stream->forbidReuseOfExistingConnections();
        auto* done = ended.emplace_back(std::make_unique<std::atomic<bool>>(false)).get();
        stream->setClient([done](HTTPReadStream* s, HTTPReadStream::Event e) {
            if (e == HTTPReadStream::HasBytesAvailable) {
                uint8_t buf[64];
                s->read(buf, sizeof buf);
            } else {
                done->store(true);
            }
        });
        stream->scheduleInRunLoop(&RunLoop::current());
        ASSERT_TRUE(stream->open());
        // The list keeps a reference to each stream until the end of the test, so none depends on
        // the loop's local one.
        streams.push_back(stream);
    }
    ASSERT_TRUE(pumpUntil([&] { return std::all_of(ended.begin(), ended.end(), [](auto& e) { return e->load(); }); },
                          60));
    EXPECT_EQ(kept.connections(), 40);
    // Surplus connections are closed some time after the exchanges end, so the count is awaited.
    // The 16 is an upper bound, not the exact number kept.
    EXPECT_TRUE(pumpUntil([&] { return kept.openConnections() <= 16; }, 60)) << kept.openConnections();
}

TEST_F(HTTPReadStreamTest, UnreachableHostReportsAnError) {
    Exchange x;
    // The case relies on nothing listening on port 1 of the loopback, so that the connection is
    // refused at once.
    x.run(HTTPMessage::createRequest("GET", URL::URLWithString("http://127.0.0.1:1/"), HTTPMessage::kVersion1_1));
    EXPECT_TRUE(x.failed);
    ASSERT_TRUE(x.stream->streamError());
    EXPECT_EQ(x.stream->streamError()->code(), -1004);
}

TEST_F(HTTPReadStreamTest, ChallengePrefersDigestAndAnswersIt) {
    Exchange x;
    x.run(request("GET", "/secret"));
    HTTPAuthentication* auth = HTTPAuthentication::createFromResponse(x.response.get());
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->scheme(), "Digest");
    EXPECT_EQ(auth->realm(), "lab");
    // The answer is made for another path than the one that was challenged, with a query. Digest
    // covers the request's URI, so the uri parameter must carry the query too.
    HTTPMessage* again = request("GET", "/echo?q=1");
    ASSERT_TRUE(auth->applyCredentials(again, "ann", "pw"));
    const std::string& value = *again->headerFieldValue("Authorization");
    EXPECT_NE(value.find("username=\"ann\""), std::string::npos);
    EXPECT_NE(value.find("uri=\"/echo?q=1\""), std::string::npos);
    // The count is 1 in eight hexadecimal digits, as this is the first use of the nonce; neither
    // qop nor nc is quoted in an answer.
    EXPECT_NE(value.find("qop=auth, nc=00000001"), std::string::npos);
    // A second plain challenge after answering means the answer was refused.
    auth->updateWithResponse(x.response.get());
    // The same 401 is fed in again, which leaves the object invalid and gives the reason through
    // this variable.
    long error = 0;
    EXPECT_FALSE(auth->isValid(&error));
    EXPECT_EQ(error, HTTPAuthentication::kErrorBadPassword);
}

}  // namespace
