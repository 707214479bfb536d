/*
 * Runs KP_NetHTTPRequest against a scripted loopback server and checks what comes out: delegate
 * calls, error codes, bodies and connection counts. The path of the URL chooses the scenario, as
 * route() maps it to one canned reply. A typical test configures a request, passes it with a
 * RecordingDelegate to runToEnd, which turns the main loop until the end is reported, and reads
 * the results after that. Settings therefore have to be made before runToEnd, and whatever the
 * callbacks capture must live until it returns. What the server saw is checked through its own
 * records.
 */
#include "RequestFixture.h"

#include "platform/foundation/Files.h"
#include "rewards/http/KP_NetDataCompressor.h"
#include "tests/helpers/TempDir.h"

#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

using namespace kp;
using namespace kptest;

namespace {

// The length is passed along because gzip output may hold zero bytes, at which a C string would
// end.
std::string gzip(const std::string& text) {
    pf::Data* d = KP_NetDataCompressor::compressData(pf::Data::dataWithBytes(text.data(), text.size()), nullptr);
    return std::string(reinterpret_cast<const char*>(d->bytes()), d->length());
}

// A request without data gives an empty string, so a comparison fails instead of crashing. An
// empty body looks the same; tests that must tell them apart check the pointer or error().
std::string bodyOf(KP_NetHTTPRequest* r) {
    pf::Data* d = r->responseData();
    return d ? std::string(reinterpret_cast<const char*>(d->bytes()), d->length()) : std::string();
}

// Three megabytes in a pattern that shows a byte out of place: the transfer
// pauses and resumes on the way, as a reader falls a megabyte behind.
const std::string& bigBody() {
    // Built on first use, which C++ makes safe across threads, and never changed afterwards.
    // Callers get a reference to the same string, so rbegin() and rend() from two separate calls
    // belong together.
    static const std::string body = [] {
        std::string b(3u << 20, 0);
        // The i * 7 part repeats after 256 bytes, so alone it would hide a block shifted by a
        // multiple of 256. The second part adds one per 4093 bytes: bytes 0 and 256 are both 0,
        // but byte 4096 is 1.
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 7 + i / 4093) & 0xff);
        return b;
    }();
    return body;
}

// Keeps no state between calls, so the same function can serve two servers at once. Targets are
// compared whole, except for the redirect family, and an unknown one ends in the 404 at the
// bottom.
RawReply route(const RawRequest& req) {
    const std::string& t = req.target;
    if (t == "/big") return reply(200, {}, bigBody());
    // Same length as /big but other bytes, so a body whose storage was overwritten by the next one
    // is noticed.
    if (t == "/big-reversed") return reply(200, {}, std::string(bigBody().rbegin(), bigBody().rend()));
    if (t == "/hello") return reply(200, {{"Content-Type", "text/plain; charset=utf-8"}}, "hello");
    // The body lists method, body, Content-Type, Accept and X-Custom, joined by colons. A POST of
    // "abc" thus begins "POST:abc:", and a missing header leaves an empty field.
    if (t == "/echo")
        return reply(200, {{"X-Method", req.method}, {"X-Auth", req.header("Authorization")}},
                     req.method + ":" + req.body + ":" + req.header("Content-Type") + ":" + req.header("Accept") + ":" +
                         req.header("X-Custom"));
    if (t.starts_with("/redirect/")) {
        // /redirect/<status>/<n>: n more hops, then /echo
        int status = std::atoi(t.substr(10, 3).c_str());
        // The prefix takes ten characters, the status three and the slash one, so the count starts
        // at 14. The target must carry both parts, with a status of exactly three digits.
        int n = std::atoi(t.substr(14).c_str());
        // From /redirect/302/5 the next stop is /redirect/302/4, and at 1 it is /echo, so the
        // number in the path equals the redirects a client has to follow.
        std::string next = n > 1 ? "/redirect/" + std::to_string(status) + "/" + std::to_string(n - 1) : "/echo";
        return reply(status, {{"Location", next}}, "");
    }
    if (t == "/nolocation") return reply(302, {}, "no place");
    if (t == "/gzip") return reply(200, {{"Content-Encoding", "gzip"}}, gzip("inflated text"));
    if (t == "/gzip-truncated") {
        // A gzip stream ends in an eight-byte trailer of checksum and size. Cutting nine bytes
        // removes that and the last byte of the compressed data, so the stream cannot come to a
        // proper end.
        std::string z = gzip(std::string(5000, 'q'));
        return reply(200, {{"Content-Encoding", "gzip"}}, z.substr(0, z.size() - 9));
    }
    if (t == "/lying-length") {
        RawReply r = reply(200, {}, "short", 500);
        // Closing lets the client see that the body has ended; on an open connection it would go
        // on waiting for the other 495 bytes.
        r.close = true;
        return r;
    }
    if (t == "/keepalive") return reply(200, {{"Keep-Alive", "timeout=15, max=100"}}, "k");
    if (t == "/keepalive-max5") return reply(200, {{"Keep-Alive", "timeout=15, max=5"}}, "k");
    if (t == "/close") return reply(200, {{"Connection", "close"}}, "c");
    if (t == "/nolength") {
        RawReply r = reply(200, {}, "until the end", -1);
        // Without a Content-Length, the closing of the connection is what marks the end of the
        // body.
        r.close = true;
        return r;
    }
    if (t == "/resumable" || t == "/ignores-range") {
        std::string whole = "0123456789abcdefghij";
        std::string range = req.header("Range");
        if (t == "/resumable" && range.rfind("bytes=", 0) == 0) {
            // Skips the six characters of "bytes=" and stops at the dash. "bytes=10-" gives 10,
            // hence "bytes 10-19/20" and the text "abcdefghij". An offset above 20 would make
            // substr throw.
            size_t from = std::strtoul(range.c_str() + 6, nullptr, 10);
            return reply(206, {{"Content-Range", "bytes " + std::to_string(from) + "-19/20"}}, whole.substr(from));
        }
        return reply(200, {}, whole);
    }
    if (t == "/stall") {
        RawReply r = reply(200, {}, "late");
        // Has to outlast the 0.3 s time-out of one test and leave another the time to cancel
        // before the answer comes.
        r.delay = 3;
        return r;
    }
    return reply(404, {}, "none");
}

class HTTPRequestTest : public RequestTest {
protected:
    // GoogleTest builds a new fixture object for each test, so received() and connections() count
    // that test's traffic alone.
    RawServer server{route};
};

TEST_F(HTTPRequestTest, GetReportsInOrderOnTheMainThread) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/hello"));
    RecordingDelegate d;
    std::vector<std::string> blocks;
    // Both blocks capture locals by reference; this holds because runToEnd does not return before
    // the request has reported its end or the wait has run out.
    r->setStartedBlock([&] { blocks.push_back("started"); });
    r->setCompletionBlock([&] {
        blocks.push_back("finished");
        // The delegate heard of it first.
        EXPECT_EQ(d.calls.back(), "finished");
    });
    ASSERT_TRUE(runToEnd(r, d));
    if (r->error()) ADD_FAILURE() << r->error()->description();
    // Comparing the whole list also catches extra or repeated reports, including late ones that
    // arrive while runToEnd turns the loop a little longer.
    EXPECT_EQ(d.calls, (std::vector<std::string>{"started", "headers", "finished"}));
    EXPECT_EQ(blocks, (std::vector<std::string>{"started", "finished"}));
    EXPECT_FALSE(d.offMain);
    EXPECT_EQ(r->responseStatusCode(), 200);
    EXPECT_EQ(responseText(r), "hello");
    EXPECT_EQ(r->responseEncoding(), 4u);
    EXPECT_EQ(r->contentLength(), 5u);
    EXPECT_FALSE(r->isExecuting());
}

TEST_F(HTTPRequestTest, GetWithBodyIsSentAsPostAndEmptyBodyKeepsGet) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/echo"));
    r->appendPostData("abc", 3);
    RecordingDelegate d;
    ASSERT_TRUE(runToEnd(r, d));
    // Nine characters cover the method and the body; the Content-Type that follows in the echo is
    // left open.
    EXPECT_EQ(bodyOf(r).substr(0, 9), "POST:abc:");
    EXPECT_EQ(server.received().back().header("Content-Length"), "3");

    KP_NetHTTPRequest* empty = KP_NetHTTPRequest::requestWithURL(url(server, "/echo"));
    empty->appendPostData("", 0);
    RecordingDelegate d2;
    ASSERT_TRUE(runToEnd(empty, d2));
    EXPECT_EQ(bodyOf(empty).substr(0, 5), "GET::");
    // The bodyless GET must not even announce a length of 0.
    EXPECT_EQ(server.received().back().header("Content-Length"), "");
}

// Redirect behaviour by status and setting.
TEST_F(HTTPRequestTest, RedirectMatrix) {
    // bodyKept stands for the X-Custom header as well: it is expected to go when the body goes,
    // while Accept survives in all rows.
    struct Case {
        int status;
        bool rfc2616;
        std::string expectMethod;
        bool bodyKept;
    };
    // By default 301, 302 and 303 turn the POST into a GET, while 307 and 308 repeat it. The RFC
    // 2616 setting makes 301 repeat it too, but 303 still becomes a GET.
    for (const Case& c : std::vector<Case>{{301, false, "GET", false},
                                           {302, false, "GET", false},
                                           {303, false, "GET", false},
                                           {307, false, "POST", true},
                                           {308, false, "POST", true},
                                           {301, true, "POST", true},
                                           {303, true, "GET", false}}) {
        SCOPED_TRACE(std::to_string(c.status) + (c.rfc2616 ? " rfc2616" : ""));
        KP_NetHTTPRequest* r =
            KP_NetHTTPRequest::requestWithURL(url(server, "/redirect/" + std::to_string(c.status) + "/1"));
        r->setRequestMethod("POST");
        r->appendPostData("body", 4);
        r->addRequestHeader("Accept", "text/x-kept");
        r->addRequestHeader("X-Custom", "custom");
        r->setShouldUseRFC2616RedirectBehaviour(c.rfc2616);
        RecordingDelegate d;
        ASSERT_TRUE(runToEnd(r, d));
        // For 301 by default this is "GET:::text/x-kept:", for 307 it is
        // "POST:body::text/x-kept:custom". The empty field before Accept is Content-Type, which is
        // expected to be absent in both.
        std::string expect =
            c.expectMethod + ":" + (c.bodyKept ? "body" : "") + "::text/x-kept:" + (c.bodyKept ? "custom" : "");
        EXPECT_EQ(bodyOf(r), expect);
        EXPECT_EQ(r->url()->absoluteString(), server.url("/echo"));
        EXPECT_EQ(r->originalURL()->absoluteString(), server.url("/redirect/" + std::to_string(c.status) + "/1"));
        EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "redirected"), 1);
    }
}

// The number in the path is the count of hops, so 5 and 6 lie on either side of the limit.
TEST_F(HTTPRequestTest, FiveRedirectsAreFollowedTheSixthFails) {
    KP_NetHTTPRequest* five = KP_NetHTTPRequest::requestWithURL(url(server, "/redirect/302/5"));
    RecordingDelegate d5;
    ASSERT_TRUE(runToEnd(five, d5));
    EXPECT_EQ(five->error(), nullptr);
    EXPECT_EQ(five->redirectCount(), 5);

    KP_NetHTTPRequest* six = KP_NetHTTPRequest::requestWithURL(url(server, "/redirect/302/6"));
    RecordingDelegate d6;
    ASSERT_TRUE(runToEnd(six, d6));
    // ASSERT leaves the test at once, so the lines below never read through a null error.
    ASSERT_NE(six->error(), nullptr);
    EXPECT_EQ(six->error()->code(), KP_NetTooMuchRedirectionErrorType);
    EXPECT_EQ(six->error()->localizedDescription(), "The request failed because it redirected too many times");
    EXPECT_EQ(d6.calls.back(), "failed");
}

TEST_F(HTTPRequestTest, RedirectWithoutLocationIsTheAnswerAndDelegateMayConfirm) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/nolocation"));
    RecordingDelegate d;
    ASSERT_TRUE(runToEnd(r, d));
    EXPECT_EQ(r->responseStatusCode(), 302);
    EXPECT_EQ(bodyOf(r), "no place");

    KP_NetHTTPRequest* asked = KP_NetHTTPRequest::requestWithURL(url(server, "/redirect/302/1"));
    RecordingDelegate confirm;
    // Makes respondsToSelector answer yes for the redirect question, so the request asks the
    // delegate where to go instead of following Location itself.
    confirm.answersRedirects = true;
    // Ignores the proposed URL and names another. The body "hello" then proves that the delegate's
    // choice won, while the recorded "confirm" entry shows that /echo had been proposed.
    confirm.onRedirect = [&](KP_NetHTTPRequest* req, pf::URL*) { req->redirectToURL(url(server, "/hello")); };
    ASSERT_TRUE(runToEnd(asked, confirm));
    EXPECT_EQ(bodyOf(asked), "hello");
    EXPECT_NE(std::find(confirm.calls.begin(), confirm.calls.end(), "confirm " + server.url("/echo")),
              confirm.calls.end());
}

TEST_F(HTTPRequestTest, GzipIsInflatedKeptOrOnTheFlyAndTruncationFails) {
    for (bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "kept compressed" : "on the fly");
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/gzip"));
        r->setShouldWaitToInflateCompressedResponses(wait);
        RecordingDelegate d;
        ASSERT_TRUE(runToEnd(r, d));
        EXPECT_EQ(server.received().back().header("Accept-Encoding"), "gzip");
        EXPECT_EQ(responseText(r), "inflated text");
        // "inflated text" is 13 bytes long. The raw data has that length when it was inflated
        // during the transfer; kept compressed, it holds the longer gzip stream.
        EXPECT_EQ(r->rawResponseData()->length() == 13, !wait);

        KP_NetHTTPRequest* cut = KP_NetHTTPRequest::requestWithURL(url(server, "/gzip-truncated"));
        cut->setShouldWaitToInflateCompressedResponses(wait);
        RecordingDelegate dc;
        ASSERT_TRUE(runToEnd(cut, dc));
        if (wait) {
            // Kept compressed: the request succeeds, reading the body does not.
            EXPECT_EQ(cut->responseData(), nullptr);
        } else {
            // Inflating during the transfer meets the missing end before the request is over, so
            // the error lands on the request itself.
            ASSERT_NE(cut->error(), nullptr);
            EXPECT_EQ(cut->error()->code(), KP_NetCompressionError);
        }
    }
}

TEST_F(HTTPRequestTest, CompressedRequestBodyArrivesAsGzip) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/echo"));
    r->setShouldCompressRequestBody(true);
    std::string text(10000, 'x');
    r->appendPostData(text.data(), text.size());
    RecordingDelegate d;
    ASSERT_TRUE(runToEnd(r, d));
    RawRequest sent = server.received().back();
    EXPECT_EQ(sent.header("Content-Encoding"), "gzip");
    // The server keeps the body as it was sent, still compressed, so the test has to inflate it
    // before comparing lengths.
    pf::Data* back =
        KP_NetDataDecompressor::uncompressData(pf::Data::dataWithBytes(sent.body.data(), sent.body.size()), nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->length(), text.size());
}

// The server promises 500 bytes and closes after 5. Taking the close for a normal end would pass
// off "short" as the full answer.
TEST_F(HTTPRequestTest, ShortBodyUnderALyingLengthFailsAfterOneReconnect) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/lying-length"));
    RecordingDelegate d;
    ASSERT_TRUE(runToEnd(r, d));
    ASSERT_NE(r->error(), nullptr);
    EXPECT_EQ(r->error()->code(), KP_NetConnectionFailureErrorType);
    EXPECT_EQ(r->error()->localizedDescription(), "A connection failure occurred");
    EXPECT_EQ(server.received().size(), 2u);  // the one silent reconnect
}

TEST_F(HTTPRequestTest, BigBodyArrivesWholeAtItsLimitAndFailsOneByteBelow) {
    // The limit is inclusive: with 3145728 the body just fits, with 3145727 it is one byte too
    // long.
    for (uint64_t limit : {static_cast<uint64_t>(bigBody().size()), static_cast<uint64_t>(bigBody().size() - 1)}) {
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/big"));
        r->setMaximumResponseLength(limit);
        RecordingDelegate d;
        ASSERT_TRUE(runToEnd(r, d));
        if (limit == bigBody().size()) {
            // The streamed text is evaluated only when the assertion fails, so error() is not null
            // where description() is called.
            ASSERT_EQ(r->error(), nullptr) << r->error()->description();
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both three-megabyte
            // strings on a mismatch.
            EXPECT_TRUE(bodyOf(r) == bigBody());
            EXPECT_EQ(r->totalBytesRead(), bigBody().size());
        } else {
            ASSERT_NE(r->error(), nullptr);
            EXPECT_EQ(r->error()->code(), KP_NetResponseTooLongErrorType);
            EXPECT_EQ(r->rawResponseData(), nullptr);
        }
    }
}

TEST_F(HTTPRequestTest, BigBodiesOneAfterAnotherEachArriveWhole) {
    // A released body's storage may take the next one; a body still held keeps its own.
    auto fetch = [&](const char* path) {
        // Drained when the lambda returns, after the returned Ref has been built. Without it
        // autoreleased objects would stay until the test's outer pool goes, and first.reset()
        // below might free nothing.
        pf::AutoreleasePool inner;
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, path));
        RecordingDelegate d;
        // EXPECT is needed here, as a failing ASSERT returns without a value and cannot be used in
        // a lambda that returns one.
        EXPECT_TRUE(runToEnd(r, d));
        EXPECT_EQ(r->error(), nullptr) << path;
        return pf::Ref<pf::Data>(r->rawResponseData());
    };
    auto text = [](const pf::Ref<pf::Data>& d) { return d ? std::string(d->view()) : std::string(); };
    pf::Ref<pf::Data> first = fetch("/big");
    pf::Ref<pf::Data> second = fetch("/big-reversed");
    EXPECT_TRUE(text(first) == bigBody());
    // Lets go of the first body while the second is still held, so the third fetch may take over
    // the first one's storage but must leave the second intact.
    first.reset();
    pf::Ref<pf::Data> third = fetch("/big");
    EXPECT_TRUE(text(second) == std::string(bigBody().rbegin(), bigBody().rend()));
    EXPECT_TRUE(text(third) == bigBody());
}

TEST_F(HTTPRequestTest, MissingLengthGivesOneStepProgressAndTheBytesRead) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/nolength"));
    RecordingDelegate d;
    ASSERT_TRUE(runToEnd(r, d));
    EXPECT_FALSE(r->showAccurateProgress());
    // With no length announced, the value is the 13 bytes that were read.
    EXPECT_EQ(r->contentLength(), 13u);
    EXPECT_EQ(bodyOf(r), "until the end");
}

TEST_F(HTTPRequestTest, KeepAliveReuseIsCountedAtTheServer) {
    auto get = [&](const std::string& path) {
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, path));
        RecordingDelegate d;
        EXPECT_TRUE(runToEnd(r, d));
        return r->connectionID();
    };
    int first = get("/keepalive");
    int second = get("/keepalive");
    EXPECT_EQ(first, second);
    EXPECT_EQ(server.connections(), 1);
    // max=5 forbids reuse; "Connection: close" too.
    get("/keepalive-max5");
    get("/keepalive");
    // The max=5 request itself still travels on the first connection; its answer retires that one,
    // so the /keepalive after it opens the second.
    EXPECT_EQ(server.connections(), 2);
    get("/close");
    get("/keepalive");
    // In the same way /close uses the second connection, and the request after it needs a third.
    EXPECT_EQ(server.connections(), 3);
}

TEST_F(HTTPRequestTest, OtherPortGetsItsOwnConnectionEntry) {
    // The /keepalive answer leaves the first connection open for reuse, so a lookup that ignored
    // the port would hand it to the request for this server.
    RawServer other(route);
    KP_NetHTTPRequest* a = KP_NetHTTPRequest::requestWithURL(url(server, "/keepalive"));
    KP_NetHTTPRequest* b = KP_NetHTTPRequest::requestWithURL(url(other, "/keepalive"));
    RecordingDelegate da, db;
    ASSERT_TRUE(runToEnd(a, da));
    ASSERT_TRUE(runToEnd(b, db));
    EXPECT_NE(a->connectionID(), b->connectionID());
}

TEST_F(HTTPRequestTest, TimeOutRetriesThenFails) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/stall"));
    r->setTimeOutSeconds(0.3);
    r->setNumberOfTimesToRetryOnTimeout(2);
    RecordingDelegate d;
    ASSERT_TRUE(runToEnd(r, d));
    ASSERT_NE(r->error(), nullptr);
    EXPECT_EQ(r->error()->code(), KP_NetRequestTimedOutErrorType);
    EXPECT_EQ(r->error()->localizedDescription(), "The request timed out");
    // One first attempt plus two retries. Each attempt reaches the server and reports "started"
    // again, yet the error appears once the retries are used up.
    EXPECT_EQ(server.received().size(), 3u);
    EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "started"), 3);
}

TEST_F(HTTPRequestTest, CancelReportsOnceAndNothingAfterTheEnd) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/stall"));
    RecordingDelegate d;
    r->setDelegate(&d);
    r->startAsynchronous();
    // Waiting until the server holds the request makes the cancel hit a transfer under way, not
    // one that has yet to start. That is also why runToEnd is not used here.
    ASSERT_TRUE(kl::runLoopUntil([&] { return !server.received().empty(); }, 60));
    r->cancel();
    r->cancel();
    ASSERT_TRUE(kl::runLoopUntil([&] { return d.ended() && r->isFinished(); }, 60));
    // The condition is never true, so the loop turns for the full 0.1 s and a stray second report
    // would be counted below.
    kl::runLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "failed"), 1);
    EXPECT_EQ(r->error()->code(), KP_NetRequestCancelledErrorType);
    EXPECT_TRUE(r->isCancelled());

    KP_NetHTTPRequest* done = KP_NetHTTPRequest::requestWithURL(url(server, "/hello"));
    RecordingDelegate dd;
    ASSERT_TRUE(runToEnd(done, dd));
    // A cancel after the end must change nothing: no error is set and "finished" stays the last
    // call.
    done->cancel();
    kl::runLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(done->error(), nullptr);
    EXPECT_EQ(dd.calls.back(), "finished");
}

TEST_F(HTTPRequestTest, SynchronousRequestRunsOnTheCallingThread) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/hello"));
    // No delegate and no loop turning are needed: the result can be read as soon as the call
    // returns.
    r->startSynchronous();
    EXPECT_TRUE(r->complete());
    EXPECT_EQ(r->error(), nullptr);
    EXPECT_EQ(bodyOf(r), "hello");

    // A null URL is accepted at creation; the failure shows up in error() once the request is
    // started.
    KP_NetHTTPRequest* bad = KP_NetHTTPRequest::requestWithURL(nullptr);
    bad->startSynchronous();
    ASSERT_NE(bad->error(), nullptr);
    EXPECT_EQ(bad->error()->code(), KP_NetUnableToCreateRequestErrorType);
}

TEST_F(HTTPRequestTest, DownloadGoesToTheDestinationFile) {
    kl::TempDir dir("kphttp");
    // The body is written beside its destination, wherever $TMPDIR is (here
    // nowhere it could be written, as another file system would be for a rename).
    dir.write("plain", "");
    const char* tmp = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the text getenv points to. Afterwards tmp serves merely
    // to tell whether the variable was set at all, so that an unset one is unset again.
    const std::string savedTmp = tmp ? tmp : "";
    ::setenv("TMPDIR", dir.file("plain/tmp").c_str(), 1);
    for (const char* path : {"/gzip", "/hello"}) {
        for (bool wait : {true, false}) {
            SCOPED_TRACE(std::string(path) + (wait ? " kept compressed" : " on the fly"));
            KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, path));
            r->setShouldWaitToInflateCompressedResponses(wait);
            r->setDownloadDestinationPath(dir.file("out/body.txt"));
            // The folder has to exist before the request starts, as the body is written there.
            // Later passes find the previous body.txt and must replace it.
            pf::createDirectories(dir.file("out"));
            RecordingDelegate d;
            ASSERT_TRUE(runToEnd(r, d));
            EXPECT_EQ(r->error(), nullptr);
            pf::Data* file = pf::readFile(dir.file("out/body.txt"));
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->view(), std::string(path) == "/gzip" ? "inflated text" : "hello");
            // One entry means that the file written beside the destination did not stay behind.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")), {}), 1);
        }
    }
    if (tmp)
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_F(HTTPRequestTest, ResumedDownloadAppendsOnlyWhenTheServerSendsARange) {
    kl::TempDir dir("kpresume");
    for (const std::string path : {"/resumable", "/ignores-range"}) {
        SCOPED_TRACE(path);
        // Written anew for each path, so both passes start from the same ten bytes and ask for
        // "bytes=10-".
        dir.write("partial", "0123456789");
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, path));
        r->setAllowResumeForFileDownloads(true);
        r->setDownloadDestinationPath(dir.file("whole"));
        r->setTemporaryFileDownloadPath(dir.file("partial"));
        RecordingDelegate d;
        ASSERT_TRUE(runToEnd(r, d));
        EXPECT_EQ(server.received().back().header("Range"), "bytes=10-");
        pf::Data* file = pf::readFile(dir.file("whole"));
        ASSERT_NE(file, nullptr);
        // The server that ignores the range sends all 20 bytes; appending them to the partial file
        // would give 30. The old part must be dropped there, which the size of 0 below confirms.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->bytes()), file->length()), "0123456789abcdefghij");
        EXPECT_EQ(r->partialDownloadSize(), path == "/resumable" ? 10u : 0u);
    }
}

// Nothing is sent here; the test looks at the request object that HEADRequest() derives from the
// first one.
TEST_F(HTTPRequestTest, HeadRequestCarriesHeadersAndPointsBack) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/hello"));
    r->addRequestHeader("X-Custom", "1");
    KP_NetHTTPRequest* head = r->HEADRequest();
    EXPECT_EQ(head->mainRequest(), r);
    EXPECT_EQ(head->requestMethod(), "HEAD");
    EXPECT_EQ(*head->requestHeaders().find("X-Custom"), "1");
}

}  // namespace
