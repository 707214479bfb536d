// Downloads and cache stores against a sweep of temporary files and a full disk.
#include "RequestFixture.h"

#include "platform/foundation/Files.h"
#include "rewards/http/KP_NetDataCompressor.h"
#include "rewards/http/KP_NetDownloadCache.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/SmallDisk.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/net/ScriptedServer.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace kp;
using namespace kptest;

namespace {

// A function-local static is built once even when a server thread and the test reach it together,
// so the server and the checks compare the same bytes.
const std::string& bigPage() {
    static const std::string body = patternText(300000);
    return body;
}

// The result is copied into a std::string before the pool goes out of scope, so nothing the pool
// releases is still needed by the caller.
std::string gzipped(const std::string& text) {
    pf::AutoreleasePool pool;  // called on a server thread
    pf::Data* d = KP_NetDataCompressor::compressData(pf::Data::dataWithBytes(text.data(), text.size()), nullptr);
    return std::string(reinterpret_cast<const char*>(d->bytes()), d->length());
}

RawReply downloadRoute(const RawRequest& req) {
    const std::string& t = req.target;
    if (t == "/page") return reply(200, {}, bigPage());
    if (t == "/page.gz") return reply(200, {{"Content-Encoding", "gzip"}}, gzipped(bigPage()));
    if (t == "/resumable") {
        // The prefix has to stand at position 0. A request whose Range does not start with
        // "bytes=" gets the whole page with a 200, which is how a download starts from nothing.
        const std::string range = req.header("Range");
        if (range.rfind("bytes=", 0) != 0) return reply(200, {}, bigPage());
        // The number begins after the six characters of "bytes=" and strtoul stops at the dash.
        // With a page of 300000 bytes, "bytes=1000-" gives 1000 and the reply is headed "bytes
        // 1000-299999/300000".
        const size_t from = std::strtoul(range.c_str() + 6, nullptr, 10);
        return reply(206,
                     {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(bigPage().size() - 1) +
                                            "/" + std::to_string(bigPage().size())}},
                     bigPage().substr(from));
    }
    return reply(404, {}, "none");
}

class DownloadFileTest : public RequestTest {
protected:
    RawServer server{downloadRoute};
};

// Another instance starts while a download is half written: its start-up
// sweep of the data folder, or its download cache's start, which empties the
// session store the two share (the reward page loader downloads into it). The
// download's temporary file is locked, so it stays, and the page lands whole;
// a temporary file nobody holds goes.
TEST_F(DownloadFileTest, AnotherStartLeavesALiveDownloadAlone) {
    for (const bool intoTheCache : {false, true}) {
        SCOPED_TRACE(intoTheCache ? "another cache's start" : "a start-up sweep");
        kl::TempDir dir("kpsweep");
        // Declared before the server whose replies wait on it by reference, so it is destroyed
        // after that server.
        Gate gate;
        const size_t half = bigPage().size() / 2;
        // The head announces the whole page, but only the first half goes out at once. The second
        // half waits for the gate, which holds the download at a known size for as long as the
        // test needs.
        RawServer halting([&](const RawRequest&) {
            RawReply r = reply(200, {}, "", static_cast<long long>(bigPage().size()));
            r.bytes += bigPage().substr(0, half);
            r.tail = std::make_shared<const std::string>(bigPage().substr(half));
            r.beforeTail = [&] { gate.wait(); };
            return r;
        });
        auto cache = pf::make<KP_NetDownloadCache>();
        cache->setStoragePath(dir.file("cache"));
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(halting, "/page"));
        std::string destination = dir.file("rewards/page.html");
        // In the second pass the request downloads straight to the path the cache would store it
        // under, so its temporary file lies inside the folder that the other cache empties.
        if (intoTheCache) {
            r->setDownloadCache(cache.get());
            destination = cache->pathToStoreCachedResponseDataForRequest(r);
        }
        pf::createDirectories(pf::path::deletingLastPathComponent(destination));
        r->setDownloadDestinationPath(destination);
        RecordingDelegate d;
        r->setDelegate(&d);
        r->startAsynchronous();
        // Waiting for exactly half the size works because the file cannot grow further until the
        // gate opens.
        ASSERT_TRUE(kl::runLoopUntil(
            [&] {
                const std::string tmp = r->temporaryFileDownloadPath();
                return !tmp.empty() && pf::fileSize(tmp) == static_cast<long long>(half);
            },
            60));
        const std::string tmp = r->temporaryFileDownloadPath();
        // Beside it, what a writer gone left: that goes.
        dir.write(destination.substr(dir.path().size() + 1) + ".tmp.Gone00", "half");
        // Both stand for another instance but run in this same process, so the lock must also be
        // seen between two users of the file within one process.
        if (intoTheCache)
            pf::make<KP_NetDownloadCache>()->setStoragePath(dir.file("cache"));
        else
            pf::removeStaleTemporaryFilesIn(dir.path());
        // This has to be checked before the gate opens, since a download that completes leaves no
        // temporary file behind.
        EXPECT_TRUE(pf::fileExists(tmp));
        gate.open();
        ASSERT_TRUE(kl::runLoopUntil([&] { return d.ended() && r->isFinished(); }, 60));
        EXPECT_EQ(r->error(), nullptr) << responseText(r);
        // Compared as a bool so that a mismatch does not print both big pages.
        EXPECT_TRUE(fileText(destination) == bigPage());
        std::vector<std::string> left = {"page.html"};
        if (intoTheCache) {
            const std::string key = KP_NetDownloadCache::keyForURL(r->url());
            left = {key + ".cachedheaders", key + ".html"};
        }
        // The exact list shows that the abandoned file and the download's own temporary file are
        // both gone, and that nothing else was left beside the page.
        EXPECT_EQ(namesIn(pf::path::deletingLastPathComponent(destination)), left);
    }
}

// A download that meets a full disk part way fails with a file error; the old
// copy stays, no temporary file is left and nothing enters the cache. A
// download that may resume keeps its partial file and finishes from it.
TEST_F(DownloadFileTest, AFullDiskFailsADownloadAndKeepsTheOldCopy) {
    const char* disk = kl::smallDiskFolder();
    // What follows runs only where a small disk is at hand; otherwise the test hands over to the
    // helper and returns.
    if (!disk) return kl::runOnSmallDisk(512);
    // The cache has a temporary folder of its own, so it is the download's destination that runs
    // out of space.
    kl::TempDir cacheDir("kpcache");
    auto cache = pf::make<KP_NetDownloadCache>();
    cache->setStoragePath(cacheDir.file("cache"));
    const std::string destination = std::string(disk) + "/page.html";
    ASSERT_TRUE(pf::writeFileAtomically(destination, "old page", 8));
    // The old page is written before the disk is filled. At most 48 KiB then stays free, too
    // little for the big page but enough for a write to begin.
    ASSERT_LE(kl::fillDisk(disk, 48 * 1024), 48 * 1024);
    // Inflating a kept file fails with the decompressor's own write error.
    struct Case {
        const char* path;
        bool waitToInflate;
        long code;
    } cases[] = {{"/page", false, KP_NetFileManagementError},
                 {"/page.gz", false, KP_NetFileManagementError},
                 {"/page.gz", true, kNetCompressionErrorType}};
    // The cases share one full disk. Each must clean up after itself, or the next would start with
    // less space and an extra name in the folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.waitToInflate ? " kept compressed" : ""));
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, c.path), cache.get(), 0);
        // When inflating waits until the end, the compressed body must first reach the disk whole.
        // The last case therefore expects the inflating step to fail, not the download.
        r->setShouldWaitToInflateCompressedResponses(c.waitToInflate);
        r->setDownloadDestinationPath(destination);
        RecordingDelegate d;
        ASSERT_TRUE(runToEnd(r, d));
        ASSERT_NE(r->error(), nullptr);
        EXPECT_EQ(r->error()->code(), c.code) << r->error()->localizedDescription();
        EXPECT_EQ(d.calls.back(), "failed");
        EXPECT_EQ(fileText(destination), "old page");
        EXPECT_EQ(namesIn(disk), (std::vector<std::string>{"filler", "page.html"}));
        EXPECT_TRUE(cache->pathToCachedResponseDataForURL(r->url()).empty());
    }

    // Naming the partial file explicitly lets two separate requests share it: the second picks up
    // what the first left.
    const std::string partialPath = std::string(disk) + "/page.partial";
    auto resume = [&] {
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/resumable"));
        r->setAllowResumeForFileDownloads(true);
        r->setDownloadDestinationPath(destination);
        r->setTemporaryFileDownloadPath(partialPath);
        RecordingDelegate d;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // lambda returns the request.
        EXPECT_TRUE(runToEnd(r, d));
        return r;
    };
    KP_NetHTTPRequest* r = resume();
    ASSERT_NE(r->error(), nullptr);
    EXPECT_EQ(r->error()->code(), KP_NetFileManagementError);
    // Its length is not fixed beforehand, only bounded: more than nothing, less than the page, and
    // a true beginning of it. The resumed request is checked against the length found here.
    const std::string partial = fileText(partialPath);
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), bigPage().size());
    EXPECT_TRUE(bigPage().starts_with(partial));
    EXPECT_EQ(fileText(destination), "old page");

    ::unlink((std::string(disk) + "/filler").c_str());
    KP_NetHTTPRequest* again = resume();
    EXPECT_EQ(again->error(), nullptr) << responseText(again);
    // The resumed request asks from the first byte it lacks: a partial file of 40000 bytes gives
    // "bytes=40000-", and the server sends just the rest.
    EXPECT_EQ(server.received().back().header("Range"), "bytes=" + std::to_string(partial.size()) + "-");
    EXPECT_TRUE(fileText(destination) == bigPage());
    EXPECT_EQ(namesIn(disk), std::vector<std::string>{"page.html"});
}

// A cache store that meets a full disk keeps no entry, not even the old one,
// and the request itself succeeds with the whole page.
TEST_F(DownloadFileTest, AFullDiskFailsACacheStoreButNotTheRequest) {
    const char* disk = kl::smallDiskFolder();
    if (!disk) return kl::runOnSmallDisk(512);
    auto cache = pf::make<KP_NetDownloadCache>();
    // Here the cache itself lives on the small disk, so it is the store that fails and not a
    // download's destination.
    cache->setStoragePath(std::string(disk) + "/cache");
    auto fetch = [&] {
        KP_NetHTTPRequest* r =
            KP_NetHTTPRequest::requestWithURL(url(server, "/page"), cache.get(), KP_NetCachePolicyNoRead);
        RecordingDelegate d;
        EXPECT_TRUE(runToEnd(r, d));
        return r;
    };
    KP_NetHTTPRequest* first = fetch();
    ASSERT_EQ(first->error(), nullptr);
    ASSERT_FALSE(cache->pathToCachedResponseDataForURL(first->url()).empty());
    // With nothing free the store has no room at all; with up to 48 KiB it can begin and then run
    // out. The old entry is there to lose only in the first pass.
    for (long long leave : {0LL, 48 * 1024LL}) {
        SCOPED_TRACE(leave);
        ASSERT_LE(kl::fillDisk(disk, leave), leave);
        KP_NetHTTPRequest* r = fetch();
        EXPECT_EQ(r->error(), nullptr);
        pf::Data* body = r->responseData();
        EXPECT_TRUE(body && body->view() == bigPage());
        EXPECT_TRUE(cache->pathToCachedResponseDataForURL(r->url()).empty());
        // The headers are looked up apart from the body, so neither half of an entry may remain.
        EXPECT_EQ(cache->cachedResponseHeadersForURL(r->url()), nullptr);
        ::unlink((std::string(disk) + "/filler").c_str());
    }
}

// A download that ends cancelled or timed out while its partial file cannot
// be removed (a folder now stands at its name) still ends for what ended it;
// the file that stays is logged.
TEST_F(DownloadFileTest, AnEndThatCannotRemoveItsPartialFileStillReportsWhatEndedIt) {
    // The reply announces 200 KiB but carries only 1024 bytes before it stalls, so the download
    // cannot complete by itself and ends only by the cancel or the timeout.
    kl::ScriptedServer slow([](const kl::ScriptedRequest&) {
        kl::ScriptedReply reply = kl::httpReply(200, {}, std::string(1024, 'p'), 200 * 1024);
        reply.stallAfter = 60;
        return reply;
    });
    const std::pair<const char*, long> cases[] = {{"cancelled", KP_NetRequestCancelledErrorType},
                                                  {"timed out", KP_NetRequestTimedOutErrorType}};
    for (const auto& [how, code] : cases) {
        SCOPED_TRACE(how);
        kl::TempDir dir("kpend");
        LogCapture log;
        RecordingDelegate d;
        KP_NetHTTPRequest* request = KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString(slow.url("/big")));
        request->setDownloadDestinationPath(dir.file("big"));
        // The cancelled case gets a long timeout so that the timeout cannot end it first.
        request->setTimeOutSeconds(code == KP_NetRequestTimedOutErrorType ? 1 : 60);
        request->setDelegate(&d);
        request->startAsynchronous();
        std::string partial;
        ASSERT_TRUE(kl::runLoopUntil(
            [&] {
                // Kept outside the lambda, because the path is needed after the wait to put the
                // folder in place and to find the log line.
                partial = request->temporaryFileDownloadPath();
                return !partial.empty() && pf::fileExists(partial);
            },
            60));
        std::filesystem::remove(partial);
        // The folder is given a child so that it is not empty: neither unlinking a file nor
        // removing an empty folder can clear it away.
        std::filesystem::create_directories(partial + "/in-the-way");
        if (code == KP_NetRequestCancelledErrorType) request->cancel();
        ASSERT_TRUE(kl::runLoopUntil([&] { return d.ended() && request->isFinished(); }, 60));
        ASSERT_NE(request->error(), nullptr);
        EXPECT_EQ(request->error()->code(), code) << request->error()->localizedDescription();
        EXPECT_EQ(d.calls.back(), "failed");
        EXPECT_TRUE(log.contains("KP_NetHTTPRequest: Failed to delete file at path '" + partial + "'"));
    }
}

}  // namespace
