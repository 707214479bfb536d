/*
 * Runs request queues, form bodies and the download cache against a local server whose answers
 * depend only on the request's target, method and headers, plus one version counter. The queue
 * tests add requests, call go and turn the run loop until the recorded calls show the end. The
 * plain operation queue is driven without a network, by operations the test ends by hand, so start
 * orders can be compared exactly. The cache tests fetch the same address repeatedly and judge by
 * what the server received. The last tests start the shared cache in child processes, since one
 * process makes it only once.
 */
#include "RequestFixture.h"

#include "platform/foundation/Files.h"
#include "rewards/http/KP_NetDownloadCache.h"
#include "rewards/http/KP_NetFormDataRequest.h"
#include "rewards/http/KP_NetQueue.h"
#include "tests/helpers/TempDir.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kp;
using namespace kptest;

namespace {

// Atomic because the server's threads read it while a test changes it. It outlives a single test,
// so a test that relies on it sets it first.
std::atomic<int> gVersion{1};

// Targets without a rule of their own are echoed as "ok " and the target. Tests count on that
// length: "/a" is answered with 5 bytes.
RawReply queueRoute(const RawRequest& req) {
    // Sends back the body it received and the content type as X-Type, so a test can read from the
    // response what the form put on the wire.
    if (req.target == "/form") return reply(200, {{"X-Type", req.header("Content-Type")}}, req.body);
    // There is no status line here, so the client cannot read it as an HTTP response and the
    // request fails.
    if (req.target == "/fail") return RawReply{"garbage\r\n\r\n", true};
    if (req.target == "/slow") {
        RawReply r = reply(200, {}, "slow");
        r.delay = 0.3;
        return r;
    }
    if (req.target == "/cached") {
        std::string etag = "\"v" + std::to_string(gVersion.load()) + "\"";
        // While the version is 1 the tag is "v1" in quotes. A request carrying that tag gets a 304
        // without a body; once the version moves to 2 the same tag no longer matches and the new
        // body is sent.
        if (req.header("If-None-Match") == etag) return reply(304, {{"ETag", etag}}, "", -1);
        // A max-age of 0 makes the kept copy stale at once, so the next request has to ask the
        // server again with its tag.
        return reply(
            200, {{"ETag", etag}, {"Cache-Control", "max-age=0"}, {"Last-Modified", "Thu, 01 Dec 1994 16:00:00 GMT"}},
            "body v" + std::to_string(gVersion.load()));
    }
    if (req.target == "/fresh") return reply(200, {{"Cache-Control", "max-age=3600"}}, "fresh body");
    if (req.target == "/nostore") return reply(200, {{"Cache-Control", "no-store"}}, "x");
    // /moved/N answers status N toward /moved-to; a HEAD request gets the heads alone.
    if (req.target.starts_with("/moved/"))
        return reply(std::stoi(req.target.substr(7)), {{"Location", "/moved-to"}}, "", 0);
    if (req.target == "/moved-to") {
        const std::string body = "the moved body";
        // A HEAD answer announces the 14 bytes of the body without sending them, which is what
        // lets a queue learn the size beforehand.
        return req.method == "HEAD" ? reply(200, {}, "", static_cast<long long>(body.size())) : reply(200, {}, body);
    }
    return reply(200, {}, "ok " + req.target);
}

// Logs the queue's calls in one list, in the order they arrive, so tests can check counts as well
// as which call came last.
struct QueueOwner : KP_NetQueueDelegate {
    std::vector<std::string> calls;
    void requestFinished(KP_NetHTTPRequest* r) override { calls.push_back("finished " + r->url()->path()); }
    void requestFailed(KP_NetHTTPRequest* r) override { calls.push_back("failed " + r->url()->path()); }
    void queueFinished(KP_NetQueue*) override { calls.push_back("queue done"); }
    void requestDidReceiveResponseHeaders(KP_NetHTTPRequest* r, pf::Dictionary* headers) override {
        // Without a headers dictionary or a length in it, the entry ends in "?" instead of
        // failing.
        pf::String* length = headers ? headers->stringForKey("Content-Length") : nullptr;
        calls.push_back("headers " + r->url()->path() + " " + (length ? length->str() : "?"));
    }
    // Counts entries that begin with the prefix: "finished" matches "finished /r0" and "finished
    // /r1", but not "queue done".
    int count(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(calls.begin(), calls.end(), [&](auto& c) { return c.rfind(prefix, 0) == 0; }));
    }
};

struct Progress : KP_NetProgressDelegate {
    // Starts below any real progress value, so a delegate that was never called cannot pass for
    // one that was told 0.
    float last = -1;
    void setProgress(float p) override { last = p; }
};

class QueueFormCacheTest : public RequestTest {
protected:
    RawServer server{queueRoute};
    // The owner is passed by address and must outlive the queue's run. Only the finished, failed
    // and queue-finished selectors are set; a test that wants headers reported sets that selector
    // itself.
    KP_NetQueue* makeQueue(QueueOwner& owner) {
        KP_NetQueue* q = KP_NetQueue::queue();
        q->setDelegate(&owner);
        q->setRequestDidFinishSelector(
            KP_SELECTOR(KP_RequestSelector, KP_NetHTTPRequestDelegate::requestFinished, "requestFinished:"));
        q->setRequestDidFailSelector(
            KP_SELECTOR(KP_RequestSelector, KP_NetHTTPRequestDelegate::requestFailed, "requestFailed:"));
        q->setQueueDidFinishSelector(
            KP_SELECTOR(KP_QueueSelector, KP_NetQueueDelegate::queueFinished, "queueFinished:"));
        return q;
    }
};

TEST_F(QueueFormCacheTest, QueueRunsItsRequestsAndReportsAfterTheDelegateAndBlock) {
    QueueOwner owner;
    KP_NetQueue* q = makeQueue(owner);
    Progress down;
    q->setDownloadProgressDelegate(&down);
    std::vector<std::string> order;
    RecordingDelegate d;
    for (int i = 0; i < 3; ++i) {
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/r" + std::to_string(i)));
        if (i == 0) {
            r->setDelegate(&d);
            // The block notes how many delegate calls had been made by the time it ran. That this
            // equals the final count shows the delegate had heard everything before the block.
            r->setCompletionBlock([&] { order.push_back("block:" + std::to_string(d.calls.size())); });
        }
        q->addOperation(r);
    }
    EXPECT_EQ(q->requestsCount(), 3);
    // Without accurate progress each request counts as one unit, so three requests make 3,
    // whatever the size of their bodies.
    EXPECT_EQ(q->totalBytesToDownload(), 3u);
    // The condition is never true, so this turns the run loop for the full tenth of a second and
    // gives a request that started too early the chance to show itself.
    kl::runLoopUntil([] { return false; }, 0.1);
    EXPECT_TRUE(owner.calls.empty());  // suspended until go
    q->go();
    ASSERT_TRUE(kl::runLoopUntil([&] { return owner.count("queue done") == 1; }, 60));
    EXPECT_EQ(owner.count("finished"), 3);
    EXPECT_EQ(owner.calls.back(), "queue done");
    EXPECT_FLOAT_EQ(down.last, 1.0f);
    // Delegate, then block, then queue.
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], "block:" + std::to_string(d.calls.size()));
    EXPECT_EQ(d.calls.back(), "finished");
}

TEST_F(QueueFormCacheTest, ResponseHeadersReachTheQueueThroughItsSelectorAndTheRequestsOwn) {
    QueueOwner owner;
    KP_NetQueue* q = makeQueue(owner);
    // The queue answers for this selector only once one has been set, even though its delegate
    // implements the method.
    EXPECT_FALSE(q->respondsToSelector("request:didReceiveResponseHeaders:"));
    q->setRequestDidReceiveResponseHeadersSelector(
        KP_SELECTOR(KP_HeadersSelector, KP_NetHTTPRequestDelegate::requestDidReceiveResponseHeaders,
                    "request:didReceiveResponseHeaders:"));
    EXPECT_TRUE(q->respondsToSelector("request:didReceiveResponseHeaders:"));
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/h"));
    RecordingDelegate d;
    r->setDelegate(&d);
    std::string fromBlock;
    r->setHeadersReceivedBlock([&](pf::Dictionary* headers) {
        if (pf::String* length = headers->stringForKey("Content-Length")) fromBlock = length->str();
    });
    q->addOperation(r);
    q->go();
    ASSERT_TRUE(kl::runLoopUntil([&] { return owner.count("queue done") == 1; }, 60));
    // The headers must be the first thing the owner hears, ahead of the finish.
    EXPECT_EQ(owner.calls.front(), "headers /h 5");  // "ok /h"
    EXPECT_EQ(fromBlock, "5");
    // The request's own delegate still gets its call, exactly once, beside the queue's selector
    // and the block.
    EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "headers"), 1);
}

TEST_F(QueueFormCacheTest, FirstFailureCancelsTheRest) {
    QueueOwner owner;
    KP_NetQueue* q = makeQueue(owner);
    // With one place, both slow requests are still waiting when the first fails, so they are
    // cancelled before they have run.
    q->setMaxConcurrentOperationCount(1);
    q->addOperation(KP_NetHTTPRequest::requestWithURL(url(server, "/fail")));
    q->addOperation(KP_NetHTTPRequest::requestWithURL(url(server, "/slow")));
    q->addOperation(KP_NetHTTPRequest::requestWithURL(url(server, "/slow")));
    q->go();
    ASSERT_TRUE(kl::runLoopUntil([&] { return q->requestsCount() == 0 && owner.count("queue done") > 0; }, 60));
    kl::runLoopUntil([] { return false; }, 0.1);  // nothing is reported after the queue's end
    // The two cancelled requests are reported as failed too, which makes three with the one that
    // really failed.
    EXPECT_EQ(owner.count("failed"), 3);
    EXPECT_EQ(owner.count("queue done"), 1);
    EXPECT_EQ(owner.calls.back(), "queue done");
}

TEST_F(QueueFormCacheTest, OnlyRequestsMayJoinAQueue) {
    KP_NetQueue* q = KP_NetQueue::queue();
    // A plain operation that is not a request: the queue has to refuse it by throwing, and the
    // count afterwards shows that it was not added first.
    auto op = pf::make<KP_NetOperation>();
    try {
        q->addOperation(op.get());
        FAIL() << "no exception";
    } catch (const KP_NetException& e) {
        EXPECT_EQ(e.name(), "AttemptToAddInvalidRequest");
    }
    EXPECT_EQ(q->requestsCount(), 0);
    // Without a redirect selector the queue does not take redirects over.
    QueueOwner owner;
    q->setDelegate(&owner);
    EXPECT_FALSE(q->respondsToSelector("request:willRedirectToURL:"));
}

// An operation that runs until the test finishes it, and logs its start.
class HeldOperation : public KP_NetOperation {
public:
    HeldOperation(std::string name, std::vector<std::string>* started) : name_(std::move(name)), started_(started) {}
    // Returning from start() does not mean the work is done; the operation counts as running until
    // end() is called.
    bool isConcurrent() const override { return true; }
    // The name is logged even when the operation was cancelled while waiting. Such an operation
    // ends at once without setting ran_, so a test can tell being started from having run.
    void start() override {
        started_->push_back(name_);
        if (isCancelled()) {
            end();
            return;
        }
        executing_.store(true);
        ran_ = true;
    }
    bool ran() const { return ran_; }
    // Both flags are set before didFinish(), because the queue may start the next operation inside
    // that call and must already see this one as finished.
    void end() {
        executing_.store(false);
        finished_.store(true);
        didFinish();
    }

private:
    std::string name_;
    // Not owned: the operations of a test append to one shared list, which has to outlive them.
    std::vector<std::string>* started_;
    bool ran_ = false;
};

// Ends the moment it is cancelled, as a transfer cut short does.
class EndsAtCancel : public HeldOperation {
public:
    using HeldOperation::HeldOperation;
    // The base call comes first so that the operation counts as cancelled before it ends. One
    // still waiting does not end here but later, in start(); ending it in both places would report
    // its finish twice.
    void cancel() override {
        HeldOperation::cancel();
        if (isExecuting()) end();
    }
};

TEST(OperationQueueTest, StartsByPriorityWithinTheLimitAndCancelledOnesAtOnce) {
    std::vector<std::string> started;
    auto op = [&](const char* name, int priority) {
        auto o = pf::make<HeldOperation>(name, &started);
        o->setQueuePriority(priority);
        return o;
    };
    auto q = pf::make<KP_NetOperationQueue>();
    q->setMaxConcurrentOperationCount(2);
    // Suspended while the operations are added, so that the first choice is made among all six and
    // not by who came first.
    q->setSuspended(true);
    auto a = op("a", 0), b = op("b", 0), c = op("c", 4), d = op("d", 0), e = op("e", 0), f = op("f", -4);
    // Cancelled before it joins the queue, so it is started only in order to finish.
    d->cancel();
    // Holds e back until a has ended, even when a place is free and the lower-priority f could
    // take it.
    e->addDependency(a.get());
    for (auto& o : {a, b, c, d, e, f}) q->addOperation(o.get());
    q->setSuspended(false);
    // Highest priority first, in the order added within one; a cancelled one
    // waits its turn like the rest, then starts beyond the limit (to finish).
    EXPECT_EQ(started, (std::vector<std::string>{"c", "a"}));
    // c gives up its place and b takes it, so a and b fill the limit of two. d is next in line and
    // starts anyway, because a cancelled operation takes no place; f, at -4, has to wait.
    c->end();
    EXPECT_EQ(started, (std::vector<std::string>{"c", "a", "b", "d"}));
    b->end();  // e still waits for a
    EXPECT_EQ(started, (std::vector<std::string>{"c", "a", "b", "d", "f"}));
    // f holds one of the two places, and a's end both frees the other and fulfils e's dependency,
    // so e starts now.
    a->end();
    EXPECT_EQ(started, (std::vector<std::string>{"c", "a", "b", "d", "f", "e"}));
    f->end();
    e->end();
    EXPECT_EQ(q->operationCount(), 0u);
}

// The place a cancelled operation gives back goes to the next in line only
// once that one has heard its cancel too: nothing that waited runs.
TEST(OperationQueueTest, CancellingAllRunsNoneThatWaited) {
    std::vector<std::string> started;
    auto q = pf::make<KP_NetOperationQueue>();
    q->setMaxConcurrentOperationCount(1);
    auto a = pf::make<EndsAtCancel>("a", &started), b = pf::make<EndsAtCancel>("b", &started),
         c = pf::make<EndsAtCancel>("c", &started);
    // The queue is not suspended, so a starts while it is being added; b and c find the single
    // place taken.
    for (auto& o : {a, b, c}) q->addOperation(o.get());
    EXPECT_EQ(started, (std::vector<std::string>{"a"}));
    q->cancelAllOperations();
    // All three names appear, but b and c went through the cancelled branch of start(). That is
    // why the checks on ran() below matter more than this list.
    EXPECT_EQ(started, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(a->ran());
    EXPECT_FALSE(b->ran());
    EXPECT_FALSE(c->ran());
    EXPECT_EQ(q->operationCount(), 0u);
}

TEST(OperationQueueTest, PriorityChangedWhileWaitingCountsAtTheNextStart) {
    std::vector<std::string> started;
    auto q = pf::make<KP_NetOperationQueue>();
    q->setMaxConcurrentOperationCount(1);
    q->setSuspended(true);
    auto a = pf::make<HeldOperation>("a", &started), b = pf::make<HeldOperation>("b", &started),
         c = pf::make<HeldOperation>("c", &started);
    // Added with equal priority, so without the later changes they would start as a, b, c.
    for (auto& o : {a, b, c}) q->addOperation(o.get());
    c->setQueuePriority(KP_NetOperation::High);  // raised after it was added
    q->setSuspended(false);
    EXPECT_EQ(started, (std::vector<std::string>{"c"}));
    b->setQueuePriority(KP_NetOperation::VeryHigh);  // raised while another runs
    // c's end makes the queue choose again, and it has to read b's priority as it is now, not as
    // it was when b was added.
    c->end();
    EXPECT_EQ(started, (std::vector<std::string>{"c", "b"}));
    b->end();
    EXPECT_EQ(started, (std::vector<std::string>{"c", "b", "a"}));
    a->end();
    EXPECT_EQ(q->operationCount(), 0u);
}

TEST_F(QueueFormCacheTest, AccurateProgressAddsHeadRequestsFirst) {
    KP_NetQueue* q = KP_NetQueue::queue();
    q->setShowAccurateProgress(true);
    KP_NetHTTPRequest* a = KP_NetHTTPRequest::requestWithURL(url(server, "/a"));
    KP_NetHTTPRequest* b = KP_NetHTTPRequest::requestWithURL(url(server, "/b"));
    q->addOperation(a);
    q->addOperation(b);
    EXPECT_EQ(q->requestsCount(), 2);
    // Each request brings a HEAD request of its own, making four operations, while requestsCount()
    // leaves the HEAD requests out and stays at two.
    EXPECT_EQ(q->operationCount(), 4u);
    // The HEAD request is a dependency of its request, which therefore cannot start before the
    // size is known.
    ASSERT_EQ(a->dependencies().size(), 1u);
    auto* head = dynamic_cast<KP_NetHTTPRequest*>(a->dependencies()[0].get());
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->requestMethod(), "HEAD");
    EXPECT_EQ(head->queuePriority(), 10);
    q->go();
    ASSERT_TRUE(kl::runLoopUntil([&] { return q->operationCount() == 0 && q->requestsCount() == 0; }, 60));
    kl::runLoopUntil([] { return false; }, 0.05);
    // "ok /a" and "ok /b" are 5 bytes each. The total is now in real bytes, not one unit a
    // request.
    EXPECT_EQ(q->totalBytesToDownload(), 10u);
    EXPECT_EQ(server.received()[0].method, "HEAD");
    EXPECT_EQ(q->bytesDownloadedSoFar(), q->totalBytesToDownload());
}

TEST_F(QueueFormCacheTest, AccurateProgressFollowsEveryRedirectWithTheHeadFirst) {
    for (int status : {301, 302, 303, 307}) {
        SCOPED_TRACE(status);
        pf::AutoreleasePool inner;
        // The server is shared by the passes, so what an earlier status sent must not show up in
        // this one's list.
        server.clearReceived();
        QueueOwner owner;
        KP_NetQueue* q = makeQueue(owner);
        q->setShowAccurateProgress(true);
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/moved/" + std::to_string(status)));
        q->addOperation(r);
        q->go();
        ASSERT_TRUE(kl::runLoopUntil([&] { return owner.count("queue done") == 1; }, 60));
        EXPECT_EQ(r->error(), nullptr);
        EXPECT_EQ(responseText(r), "the moved body");
        // Only the request itself is reported, not its HEAD request, and under the address it
        // ended at, because its URL has followed the redirect.
        EXPECT_EQ(owner.calls, (std::vector<std::string>{"finished /moved-to", "queue done"}));
        // The HEAD request stays one to the end of its redirect, then the
        // request itself goes.
        std::vector<std::string> sent;
        for (const RawRequest& got : server.received()) sent.push_back(got.method + " " + got.target);
        const std::string from = "/moved/" + std::to_string(status);
        EXPECT_EQ(sent, (std::vector<std::string>{"HEAD " + from, "HEAD /moved-to", "GET " + from, "GET /moved-to"}));
        // The 14 bytes of "the moved body", counted once: neither the redirect's empty answer nor
        // the HEAD request may add to either total.
        EXPECT_EQ(q->totalBytesToDownload(), 14u);
        EXPECT_EQ(q->bytesDownloadedSoFar(), 14u);
    }
}

TEST_F(QueueFormCacheTest, UrlEncodedFormEscapesAndKeepsOrder) {
    KP_NetFormDataRequest* r = KP_NetFormDataRequest::requestWithURL(url(server, "/form"));
    // The value comes first and the key second. Adding the same key again keeps both values, while
    // setPostValue replaces what the key had, so "gone" is sent only as y.
    r->addPostValue("a b&c=d", "k");
    r->addPostValue("2", "k");
    r->addPostValue(pf::Number::numberWithInt(5), "n");
    r->setPostValue("x", "gone");
    r->setPostValue("y", "gone");
    RecordingDelegate d;
    ASSERT_TRUE(runToEnd(r, d));
    // In "a b&c=d" the space, the ampersand and the equals sign are escaped, or the server would
    // read a second field. A space becomes %20, not a plus sign.
    EXPECT_EQ(responseText(r), "k=a%20b%26c%3Dd&k=2&n=5&gone=y");
    EXPECT_EQ(*r->responseHeaderFields().find("X-Type"), "application/x-www-form-urlencoded; charset=utf-8");

    KP_NetFormDataRequest* empty = KP_NetFormDataRequest::requestWithURL(url(server, "/form"));
    RecordingDelegate d2;
    ASSERT_TRUE(runToEnd(empty, d2));
    // A form without any values is sent without a Content-Type; a missing header reads as an empty
    // string.
    EXPECT_EQ(server.received().back().header("Content-Type"), "");
}

TEST_F(QueueFormCacheTest, MultipartBodyIsByteExact) {
    kl::TempDir dir("kpform");
    dir.write("f.txt", "FILE");
    for (bool withFiles : {false, true}) {
        KP_NetFormDataRequest* r = KP_NetFormDataRequest::requestWithURL(url(server, "/form"));
        r->setPostFormat(KP_NetPostFormatMultipart);
        r->addPostValue("a", "k");
        r->addPostValue("b", "k2");
        if (withFiles) {
            // The length is given explicitly because the data holds a zero byte, at which a C
            // string would end. The empty content type is sent as application/octet-stream.
            r->addData(pf::Data::dataWithBytes("B\0Y", 3), "n", "", "f");
            r->addFile(dir.file("f.txt"), "g");
        }
        RecordingDelegate d;
        ASSERT_TRUE(runToEnd(r, d));
        RawRequest sent = server.received().back();
        std::string type = sent.header("Content-Type");
        // The boundary is taken from the header that was sent, after the nine characters of
        // "boundary=", and then used to build the expected body. Header and body must therefore
        // agree on it.
        std::string b = type.substr(type.find("boundary=") + 9);
        EXPECT_EQ(type, "multipart/form-data; charset=utf-8; boundary=" + b);
        EXPECT_EQ(b.rfind("0xKhTmLbOuNdArY-", 0), 0u);
        // The line break before a boundary belongs to the boundary, not to the value, so the last
        // part stops right after its data and the next piece supplies the break.
        std::string expect = "--" + b + "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\na\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"k2\"\r\n\r\nb";
        if (withFiles) {
            expect += "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"n\"\r\n" +
                      "Content-Type: application/octet-stream\r\n\r\n" + std::string("B\0Y", 3) + "\r\n--" + b +
                      "\r\nContent-Disposition: form-data; name=\"g\"; filename=\"f.txt\"\r\nContent-Type: "
                      "text/plain\r\n\r\nFILE";
        }
        // The closing boundary has two more dashes at its end and is expected with or without
        // files.
        expect += "\r\n--" + b + "--\r\n";
        EXPECT_EQ(sent.body, expect);
    }
}

TEST_F(QueueFormCacheTest, MissingFileFailsTheFormAtOnce) {
    KP_NetFormDataRequest* r = KP_NetFormDataRequest::requestWithURL(url(server, "/form"));
    RecordingDelegate d;
    r->setDelegate(&d);
    r->addFile("/nonexistent/file.bin", "f");
    // The error is there as soon as the file is added, before the request has been started.
    ASSERT_NE(r->error(), nullptr);
    EXPECT_EQ(r->error()->code(), KP_NetInternalErrorWhileBuildingRequestType);
    EXPECT_EQ(r->error()->localizedDescription(), "No file exists at /nonexistent/file.bin");
    ASSERT_TRUE(runToEnd(r, d));
    // Running the failed form still comes to an end, but nothing may reach the server.
    EXPECT_TRUE(server.received().empty());
}

class DownloadCacheTest : public QueueFormCacheTest {
protected:
    void SetUp() override {
        cache = pf::make<KP_NetDownloadCache>();
        cache->setStoragePath(dir.file("cache"));
    }
    // Declared before the cache, so the folder exists before SetUp uses it and is removed only
    // after the fixture has let go of the cache.
    kl::TempDir dir{"kpcache"};
    pf::Ref<KP_NetDownloadCache> cache;
    // Runs one request through the cache to its end. The check is not fatal, since a function that
    // returns a value cannot use ASSERT, so the caller gets the request even when the run failed.
    KP_NetHTTPRequest* get(const std::string& path, int policy = 0) {
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, path), cache.get(), policy);
        RecordingDelegate d;
        EXPECT_TRUE(runToEnd(r, d));
        return r;
    }
};

TEST_F(DownloadCacheTest, NotModifiedIsServedFromTheCache) {
    // The counter is shared by the whole process, so it is set here rather than trusted to be 1.
    gVersion = 1;
    KP_NetHTTPRequest* first = get("/cached");
    EXPECT_FALSE(first->didUseCachedResponse());
    KP_NetHTTPRequest* second = get("/cached");
    EXPECT_EQ(server.received().back().header("If-None-Match"), "\"v1\"");
    EXPECT_TRUE(second->didUseCachedResponse());
    // The server answered 304, but the caller sees the kept response with its status 200 and its
    // body.
    EXPECT_EQ(second->responseStatusCode(), 200);
    EXPECT_EQ(responseText(second), "body v1");
    gVersion = 2;
    // The kept tag is still "v1" while the server is at version 2, so the full answer comes back
    // and is used instead of the copy.
    KP_NetHTTPRequest* third = get("/cached");
    EXPECT_FALSE(third->didUseCachedResponse());
    EXPECT_EQ(responseText(third), "body v2");
}

TEST_F(DownloadCacheTest, FreshAnswerNeedsNoNetworkAndNoStoreIsNotKept) {
    get("/fresh");
    size_t before = server.received().size();
    KP_NetHTTPRequest* again = get("/fresh");
    EXPECT_TRUE(again->didUseCachedResponse());
    EXPECT_EQ(responseText(again), "fresh body");
    // An unchanged count shows that the kept answer was used without asking the server at all.
    EXPECT_EQ(server.received().size(), before);
    get("/nostore");
    EXPECT_TRUE(cache->pathToCachedResponseDataForURL(url(server, "/nostore")).empty());
}

TEST_F(DownloadCacheTest, FallbackOnFailureAnswersFromTheStore) {
    // A server of its own, so that it can be destroyed in mid-test while the URL still points at
    // its address.
    auto gone = std::make_unique<RawServer>(queueRoute);
    pf::URL* u = url(*gone, "/fresh");
    KP_NetHTTPRequest* first = KP_NetHTTPRequest::requestWithURL(u, cache.get(), 0);
    RecordingDelegate d;
    ASSERT_TRUE(runToEnd(first, d));
    gone.reset();  // nothing listens there now
    KP_NetHTTPRequest* fallback = KP_NetHTTPRequest::requestWithURL(u, cache.get(), KP_NetCachePolicyFallbackOnFailure);
    RecordingDelegate d2;
    ASSERT_TRUE(runToEnd(fallback, d2));
    EXPECT_EQ(fallback->error(), nullptr);
    EXPECT_TRUE(fallback->didUseCachedResponse());
    EXPECT_EQ(responseText(fallback), "fresh body");
    EXPECT_EQ(d2.calls.back(), "finished");

    // The same address without the fallback fails to connect. This shows that the server was
    // really gone and that the answer above came from the store.
    KP_NetHTTPRequest* plain = KP_NetHTTPRequest::requestWithURL(u, cache.get(), KP_NetCachePolicyNoRead);
    RecordingDelegate d3;
    ASSERT_TRUE(runToEnd(plain, d3));
    ASSERT_NE(plain->error(), nullptr);
    EXPECT_EQ(plain->error()->code(), KP_NetConnectionFailureErrorType);
}

TEST_F(DownloadCacheTest, CorruptHeadersFileIsAMiss) {
    get("/fresh");
    std::string headers = cache->pathToCachedResponseHeadersForURL(url(server, "/fresh"));
    ASSERT_FALSE(headers.empty());
    // The escape \x02 ends at the n, which is not a hexadecimal digit, so the text after it stays
    // as written.
    const std::string corrupt = "\x01\x02not a plist";
    // Only the headers file is overwritten. The body remains in the store, but without readable
    // headers the entry does not count.
    pf::writeFileAtomically(headers, corrupt.data(), corrupt.size());
    EXPECT_EQ(cache->cachedResponseHeadersForURL(url(server, "/fresh")), nullptr);
    size_t before = server.received().size();
    KP_NetHTTPRequest* again = get("/fresh");
    EXPECT_FALSE(again->didUseCachedResponse());
    EXPECT_EQ(server.received().size(), before + 1);
}

TEST_F(DownloadCacheTest, KeysExtensionsAndStores) {
    pf::URL* a = pf::URL::URLWithString("http://h/x/");
    pf::URL* b = pf::URL::URLWithString("http://h/x");
    // Only one trailing slash is ignored: "x/" shares a key with "x", but "x//" keeps a slash and
    // gets a key of its own.
    pf::URL* c = pf::URL::URLWithString("http://h/x//");
    EXPECT_EQ(KP_NetDownloadCache::keyForURL(a), KP_NetDownloadCache::keyForURL(b));
    EXPECT_NE(KP_NetDownloadCache::keyForURL(c), KP_NetDownloadCache::keyForURL(b));
    EXPECT_EQ(KP_NetDownloadCache::keyForURL(b).size(), 32u);
    KP_NetHTTPRequest* php =
        KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString("http://h/p.PHP"), cache.get(), 0);
    KP_NetHTTPRequest* jpg =
        KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString("http://h/p.JPG"), cache.get(), 0);
    // The extension is matched without regard to case and a page made by a script is stored as
    // .html, while the image keeps its extension exactly as written.
    EXPECT_TRUE(cache->pathToStoreCachedResponseDataForRequest(php).ends_with(".html"));
    EXPECT_TRUE(cache->pathToStoreCachedResponseDataForRequest(jpg).ends_with(".JPG"));
    dir.write("blocked", "file");
    auto other = pf::make<KP_NetDownloadCache>();
    try {
        other->setStoragePath(dir.file("blocked"));
        FAIL() << "no exception";
    } catch (const KP_NetException& e) {
        EXPECT_EQ(e.name(), "FileExistsAtCachePath");
    }
}

}  // namespace

namespace {

// The data folder of a start of the game's cache run by SharedCacheStartTest.
constexpr const char* kStartHome = "KP_CACHE_START_HOME";

class SharedCacheStartTest : public QueueFormCacheTest {
protected:
    // Starts the game's cache on the data folder `home` in a process of its own
    // (the shared cache is made once a process): its exit status and output.
    static std::pair<int, std::string> startOnce(const kl::TempDir& home) {
        const std::string outFile = home.file("start.out");
        // The close-on-exec flag is not copied by dup2, so the child keeps the file as its output
        // and error streams and loses this extra descriptor.
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) return {-1, "cannot write " + outFile};
        // Put ahead of the inherited variables because getenv returns the first match, so this
        // folder wins even if the name is already set.
        std::vector<std::string> env{std::string(kStartHome) + "=" + home.path()};
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        // Filled only once env is complete: adding another string could move the earlier ones and
        // leave these pointers dangling.
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const char* args[] = {"/proc/self/exe", "--gtest_filter=SharedCacheStartTest.Child", nullptr};
        // The arguments and the environment are built before the fork. The fixture's server may
        // have threads running, so until execve the child must make only calls that need no lock,
        // such as dup2, and leave by _exit.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execve(args[0], const_cast<char* const*>(args), envp.data());
            ::_exit(127);
        }
        ::close(out);
        int status = 0;
        // A wait broken off by a signal is repeated, and after a failed fork there is no child to
        // wait for.
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::ifstream in(outFile);
        std::stringstream text;
        text << in.rdbuf();
        // A child that was killed by a signal, or never started, gives -1. One that could not
        // execute the binary gives 127, so neither passes for success.
        return {pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }
};

// Runs only as one of the starts above: the game's cache, then a response kept
// in each of its stores.
TEST_F(SharedCacheStartTest, Child) {
    const char* home = std::getenv(kStartHome);
    // An ordinary run of the suite has no such variable and skips this. In a child the data folder
    // is set before sharedCache() is first called, since the cache is made on that call.
    if (!home) GTEST_SKIP() << "runs only as a start of the game's cache";
    ::setenv("XDG_DATA_HOME", home, 1);
    KP_NetDownloadCache* cache = KP_NetDownloadCache::sharedCache();
    // Both stores are tried because a case may have blocked only one of them; a response has to be
    // found again in each.
    for (int storage : {KP_NetCacheStorageSession, KP_NetCacheStoragePermanent}) {
        KP_NetHTTPRequest* r =
            KP_NetHTTPRequest::requestWithURL(url(server, "/kept/" + std::to_string(storage)), cache, 0);
        r->setCacheStoragePolicy(storage);
        RecordingDelegate d;
        ASSERT_TRUE(runToEnd(r, d));
        EXPECT_NE(cache->cachedResponseDataForURL(r->url()), nullptr) << "storage policy " << storage;
    }
}

TEST_F(SharedCacheStartTest, WhatIsNoFolderIsMovedAsideOnceAndTheCacheWorksAgain) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        const char* where;
        const char* linkTo;  // in the data folder; none: a file
    } cases[] = {
        {"a file", "NetHTTPRequestCache", nullptr},
        {"a file", "NetHTTPRequestCache/SessionStore", nullptr},
        {"a broken link", "NetHTTPRequestCache/PermanentStore", "nowhere"},
        {"a link to a folder", "NetHTTPRequestCache", "elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + c.where);
        kl::TempDir home("kpcachestart");
        const std::string where = std::string("kesklunge/Caches/") + c.where;
        // A witness file: if the cache followed the link and emptied or filled this folder, the
        // listing at the end would differ.
        home.write("elsewhere/notes.txt", "notes");
        if (c.linkTo) {
            // Only the parent folders are made, so that the last name is free for the link.
            // Creating a link does not require its target to exist, which gives the broken one.
            fs::create_directories(fs::path(home.file(where)).parent_path());
            fs::create_symlink(home.file(c.linkTo), home.file(where));
        } else {
            home.write(where, "stale");
        }
        // The first start has to move the obstacle aside and say so once. The second finds a
        // proper folder and must say nothing, or each start would move the cache away again.
        for (int start = 1; start <= 2; ++start) {
            auto [status, out] = startOnce(home);
            EXPECT_EQ(status, 0) << "start " << start << ":\n" << out;
            size_t said = 0;
            for (size_t at = out.find("KP_NetDownloadCache: moved aside"); at != std::string::npos;
                 at = out.find("KP_NetDownloadCache: moved aside", at + 1))
                ++said;
            EXPECT_EQ(said, start == 1 ? 1u : 0u) << "start " << start << ":\n" << out;
        }
        // The status is taken without following links, so a link that leads to a folder would not
        // pass as the folder itself.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(home.file(where))));
        // Asked of the link itself too, so a broken link that was moved aside still counts as
        // being there.
        EXPECT_TRUE(fs::exists(fs::symlink_status(home.file(where + ".moved-aside"))));
        EXPECT_EQ(namesIn(home.file("elsewhere")), std::vector<std::string>{"notes.txt"});
    }
}

}  // namespace
