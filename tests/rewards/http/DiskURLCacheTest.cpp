// The disk URL cache: expiry rules, what reaches the disk, reading back across
// cache objects, removal, balancing, maintenance and damaged files.
#include "FileTree.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "rewards/http/KP_DiskURLCache.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using kp::KP_DiskURLCache;
using namespace kptest;

namespace {

// 5 * 1048576 bytes. The balancing tests choose their sizes to land just above or below this
// figure.
constexpr size_t kDisk = 5242880;

// Writes the RFC 1123 form in GMT. The cast drops any fraction of a second, so tests that compare
// Date-based expiries exactly need the manual clock to stand at a whole second.
std::string httpDate(double seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// Besides headers, this builds the userInfo of one test. Names keep the case they are given, which
// lets the expiry table check that "cache-control" is found as well as "Cache-Control".
pf::Dictionary* headerDictionary(const std::vector<std::pair<std::string, std::string>>& fields) {
    pf::Dictionary* d = pf::Dictionary::create();
    for (const auto& [name, value] : fields) d->setObject(pf::String::create(value), name);
    return d;
}

pf::URLRequest* requestFor(const std::string& url,
                           pf::URLRequestCachePolicy policy = pf::URLRequestCachePolicy::UseProtocolCachePolicy) {
    return pf::URLRequest::requestWithURL(pf::URL::URLWithString(url), policy, 10);
}

pf::CachedURLResponse* responseFor(const std::string& url, int status,
                                   const std::vector<std::pair<std::string, std::string>>& fields, std::string body,
                                   pf::URLCacheStoragePolicy storage = pf::URLCacheStoragePolicy::Allowed,
                                   pf::Dictionary* userInfo = nullptr) {
    pf::HeaderFields headers;
    for (const auto& [name, value] : fields) headers.set(name, value);
    auto response = pf::make<pf::URLResponse>(pf::URL::URLWithString(url), status, headers);
    auto* data = pf::Data::dataWithBytes(body.data(), body.size());
    return pf::CachedURLResponse::create(response.get(), data, userInfo, storage);
}

// Each test gets its own folder and a clock that moves only on advance(), so access dates,
// freshness and the maintenance timer come out exact. Calling makeCache() again gives a new object
// over the same folder, which is how the tests imitate a restart.
class DiskURLCacheTest : public ::testing::Test {
protected:
    KP_DiskURLCache* makeCache(size_t disk = kDisk) {
        return KP_DiskURLCache::create(1048576, disk, dir.file("cache"));
    }
    // Looks only for the entry's file, which is named by the key alone. It says nothing of the
    // index or of whether the file can be read.
    bool onDisk(const std::string& url) const {
        return pf::fileExists(dir.file("cache/" + KP_DiskURLCache::cacheKeyForURL(pf::URL::URLWithString(url))));
    }
    // Stores and waits for the write.
    static void store(KP_DiskURLCache* cache, pf::CachedURLResponse* response, pf::URLRequest* request) {
        cache->storeCachedResponse(response, request);
        // The write runs on the cache's queue. Without this wait, onDisk(), savedIndex() and
        // currentDiskUsage() could look before it is done.
        cache->ioQueue()->waitUntilAllOperationsAreFinished();
    }
    // Reads the index file itself, so it shows what was saved; diskCacheInfo() shows the copy in
    // memory, which can be ahead of it.
    pf::Dictionary* savedIndex() const {
        return pf::cast<pf::Dictionary>(pf::propertyListFromFile(dir.file("cache/cacheInfo.plist")));
    }

    pf::ScopedManualClock clock{100.0};
    kl::TempDir dir{"kpdiskurl"};
};

TEST(DiskURLCacheRules, HttpDatesInTheirThreeForms) {
    // The first four rows name the same instant: RFC 1123, asctime, RFC 850 with a two-digit year,
    // and a numeric zone, where 09:49:37 +0100 is 08:49:37 GMT. NAN marks text that must be
    // refused. The comma form needs its weekday and its zone, nothing may follow the date, and 31
    // February is an error and does not roll over into March.
    const std::pair<const char*, double> cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun, 06 Nov 1994 09:49:37 +0100", 784111777},
        {"Sun, 06 Nov 1994 08:49:37", NAN},
        {"Sun, 31 Feb 1994 08:49:37 GMT", NAN},
        {"06 Nov 1994 08:49:37 GMT", NAN},
        {"Sun, 06 Nov 1994 25:49:37 GMT", NAN},
        {"Sun, 06 Nov 1994 08:49:37 GMT trailing", NAN},
        {"", NAN},
    };
    for (const auto& [text, seconds] : cases) {
        pf::Date* date = KP_DiskURLCache::dateFromHttpDateString(text);
        // NAN equals nothing, itself included, so the rejected rows have to be picked out with
        // isnan rather than ==.
        if (std::isnan(seconds)) {
            EXPECT_EQ(date, nullptr) << text;
        } else {
            // EXPECT with a null check, not ASSERT, so one bad row does not hide the rows after
            // it.
            EXPECT_NE(date, nullptr) << text;
            if (date) {
                EXPECT_EQ(date->timeIntervalSince1970(), seconds) << text;
            }
        }
    }
}

TEST(DiskURLCacheRules, ExpiryFromStatusAndHeaders) {
    pf::ScopedManualClock clock(0.0);
    const double now = clock->wallTime();
    // Date lies 100 s in the past, so a lifetime counted from Date can be told from one counted
    // from now: the default hour ends 3500 s from now with this header and 3600 s from now without
    // it.
    const std::string date = httpDate(now - 100);
    struct Case {
        const char* what;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<double> fromNow;  // nullopt: no expiry
    };
    // Null means not fresh at all. 404 and 500 get no expiry even with max-age; 302 and 307 need
    // an explicit one, while 200, 203 and 410 fall back to an hour. no-cache wins over max-age. A
    // max-age of zero or less ends the search, but one that is no number is passed over, and
    // Expires is tried next. An Expires or Last-Modified that cannot be read gives null, not the
    // default hour.
    const Case cases[] = {
        {"404", 404, {}, std::nullopt},
        {"500", 500, {{"Cache-Control", "max-age=600"}}, std::nullopt},
        {"302 with max-age", 302, {{"Cache-Control", "max-age=600"}}, 600},
        {"302 bare", 302, {}, std::nullopt},
        {"307 bare", 307, {}, std::nullopt},
        {"410 bare", 410, {}, 3600},
        {"Pragma no-cache", 200, {{"Pragma", "no-cache"}, {"Cache-Control", "max-age=600"}}, std::nullopt},
        {"no-cache among others", 200, {{"cache-control", "private, no-cache"}}, std::nullopt},
        {"max-age 0", 200, {{"Cache-Control", "max-age=0"}}, std::nullopt},
        {"max-age negative", 200, {{"Cache-Control", "max-age=-5"}}, std::nullopt},
        {"max-age letters fall to Expires",
         200,
         {{"Date", date}, {"Cache-Control", "max-age=soon"}, {"Expires", httpDate(now + 900)}},
         1000},
        {"max-age letters, no Expires", 200, {{"Date", date}, {"Cache-Control", "max-age=x"}}, 3500},
        {"Expires unreadable", 200, {{"Expires", "0"}}, std::nullopt},
        {"Expires before Date", 200, {{"Date", date}, {"Expires", httpDate(now - 200)}}, std::nullopt},
        {"no caching headers", 200, {{"Date", date}}, 3500},
        {"no Date at all", 203, {}, 3600},
        {"Last-Modified 2000 s before Date",
         200,
         {{"Date", date}, {"Last-Modified", httpDate(now - 2100)}},
         2000 * static_cast<double>(0.1f)},
        {"Last-Modified after Date", 200, {{"Date", date}, {"Last-Modified", httpDate(now)}}, std::nullopt},
        {"Last-Modified unreadable", 200, {{"Last-Modified", "last week"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        pf::AutoreleasePool pool;
        // Expires and Last-Modified give a length that is then counted from now. Expires at now +
        // 900 with Date at now - 100 lasts 1000 s, so it ends at now + 1000. Last-Modified 2000 s
        // before Date gives a tenth of that, about 200 s.
        pf::Date* expiry = KP_DiskURLCache::expirationDateFromHeaders(headerDictionary(c.headers), c.status);
        if (!c.fromNow) {
            EXPECT_EQ(expiry, nullptr) << c.what;
        } else {
            EXPECT_NE(expiry, nullptr) << c.what;
            if (expiry) {
                // The tenth is a float constant, slightly more than 0.1, so the expected value is
                // about 200.000003. Writing 0.1 as a double in the table would miss by more than
                // this comparison allows.
                EXPECT_DOUBLE_EQ(expiry->timeIntervalSince1970() - now, *c.fromNow) << c.what;
            }
        }
    }
}

// The key is also the entry's file name. A change in the hash or its letter case would make
// entries already on disk unreachable.
TEST(DiskURLCacheRules, KeysAreLowerCaseMd5OfTheUrl) {
    EXPECT_EQ(KP_DiskURLCache::cacheKeyForURL(pf::URL::URLWithString("http://127.0.0.1/icon.png")),
              "ea046d7534a976dcb89205dd42a66eb7");
}

TEST_F(DiskURLCacheTest, WhatReachesTheDisk) {
    const double now = clock->wallTime();
    struct Case {
        const char* what;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        size_t bodySize;
        pf::URLCacheStoragePolicy storage;
        bool disk;
    };
    using P = pf::URLCacheStoragePolicy;
    // An entry must be worth writing: 200 s of freshness is too little and 301 s is enough, so the
    // threshold lies between them. An ETag gets a response to disk even when it has no freshness,
    // since it can be revalidated. The body must be smaller than the whole disk capacity, 4096
    // here, so 4095 bytes pass and 4096 do not.
    const Case cases[] = {
        {"200 without caching headers", 200, {{"Date", httpDate(now)}}, 10, P::Allowed, true},
        {"404", 404, {}, 10, P::Allowed, false},
        {"302 with max-age 600", 302, {{"Cache-Control", "max-age=600"}}, 10, P::Allowed, true},
        {"fresh for only 200 s",
         200,
         {{"Date", httpDate(now)}, {"Last-Modified", httpDate(now - 2000)}},
         10,
         P::Allowed,
         false},
        {"fresh for 301 s", 200, {{"Cache-Control", "max-age=301"}}, 10, P::Allowed, true},
        {"Etag despite Pragma no-cache", 200, {{"ETag", "\"v1\""}, {"Pragma", "no-cache"}}, 10, P::Allowed, true},
        {"body as large as the disk", 200, {}, 4096, P::Allowed, false},
        {"body one byte smaller", 200, {}, 4095, P::Allowed, true},
        {"memory only (ignored by default)", 200, {}, 10, P::AllowedInMemoryOnly, true},
        {"not allowed", 200, {}, 10, P::NotAllowed, false},
    };
    KP_DiskURLCache* cache = makeCache(4096);
    // Each case has a URL of its own, so a file written for an earlier case cannot answer for a
    // later one.
    int n = 0;
    for (const Case& c : cases) {
        const std::string url = "http://127.0.0.1/r" + std::to_string(n++);
        store(cache, responseFor(url, c.status, c.headers, std::string(c.bodySize, 'x'), c.storage), requestFor(url));
        EXPECT_EQ(onDisk(url), c.disk) << c.what;
        // Kept in memory whatever the disk rules said, unless not allowed at all.
        EXPECT_EQ(cache->isCached(pf::URL::URLWithString(url)), c.storage != P::NotAllowed) << c.what;
    }

    // The same storage policy reached the disk in the table above; only this switch makes the
    // cache honour it.
    cache->setIgnoreMemoryOnlyStoragePolicy(false);
    store(cache, responseFor("http://127.0.0.1/mem", 200, {}, "m", P::AllowedInMemoryOnly),
          requestFor("http://127.0.0.1/mem"));
    EXPECT_FALSE(onDisk("http://127.0.0.1/mem"));

    // Requests that ignore the local cache store nothing, not even in memory.
    for (auto policy : {pf::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                        pf::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData}) {
        // Here the request's policy decides. The response alone would qualify for both memory and
        // disk.
        store(cache, responseFor("http://127.0.0.1/reload", 200, {}, "r"),
              requestFor("http://127.0.0.1/reload", policy));
        EXPECT_FALSE(cache->isCached(pf::URL::URLWithString("http://127.0.0.1/reload")));
    }
    // A response that did not come over HTTP stays in memory.
    store(cache, responseFor("file:///tmp/x", 200, {}, "f"), requestFor("file:///tmp/x"));
    // With status 200 and no headers this would be fresh for an hour, so it is the scheme that
    // keeps it off the disk.
    EXPECT_FALSE(onDisk("file:///tmp/x"));
}

TEST_F(DiskURLCacheTest, EntriesOutliveTheCacheObjectAndTheMemoryCache) {
    const std::string url = "http://127.0.0.1/pic.png";
    pf::Dictionary* userInfo = headerDictionary({{"note", "kept"}});
    {
        KP_DiskURLCache* first = makeCache();
        store(first,
              responseFor(url, 200, {{"Content-Type", "image/png"}, {"X-Extra", "1"}}, "PNGDATA",
                          pf::URLCacheStoragePolicy::Allowed, userInfo),
              requestFor(url));
        ASSERT_TRUE(onDisk(url));
        // This empties memory only, so the lookup that follows has to be answered from the file.
        first->removeAllCachedResponses();
        pf::CachedURLResponse* again = first->cachedResponseForRequest(requestFor(url));
        ASSERT_NE(again, nullptr) << "removeAllCachedResponses leaves the disk readable";
        EXPECT_EQ(again->data()->view(), "PNGDATA");
    }
    // The size of the entry's file, not of the seven-byte body: the file also carries the
    // response, its headers and the userInfo.
    const size_t fileSize = static_cast<size_t>(
        pf::fileSize(dir.file("cache/" + KP_DiskURLCache::cacheKeyForURL(pf::URL::URLWithString(url)))));

    // Moves time on so that the access date written by the read below differs from the one written
    // by the store.
    clock->advance(60);
    KP_DiskURLCache* second = makeCache();
    // The index is loaded on first use, not on creation, so a new object reports zero until
    // something asks for it. Code that needs the real figure must touch the index first.
    EXPECT_EQ(second->currentDiskUsage(), 0u);
    pf::CachedURLResponse* read = second->cachedResponseForRequest(requestFor(url));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(second->currentDiskUsage(), fileSize) << "the counter starts from the saved index";
    EXPECT_EQ(read->data()->view(), "PNGDATA");
    EXPECT_EQ(read->response()->statusCode(), 200);
    EXPECT_EQ(read->response()->MIMEType(), "image/png");
    // Stored as "X-Extra" and asked for in lower case: header lookup ignores case after the round
    // trip too.
    EXPECT_EQ(*read->response()->valueForHTTPHeaderField("x-extra"), "1");
    EXPECT_EQ(read->response()->url()->absoluteString(), url);
    ASSERT_NE(read->userInfo(), nullptr);
    EXPECT_EQ(read->userInfo()->stringForKey("note")->str(), "kept");
    EXPECT_EQ(read->storagePolicy(), pf::URLCacheStoragePolicy::Allowed);

    // A disk read refreshes the access date and leaves the index to be saved.
    pf::Dictionary* accesses = second->diskCacheInfo()->dictionaryForKey("accesses");
    auto* date = pf::cast<pf::Date>(accesses->objectForKey(KP_DiskURLCache::cacheKeyForURL(read->response()->url())));
    ASSERT_NE(date, nullptr);
    EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), clock->wallTime());
    // Reading changes the index in memory only. The maintenance timer writes it later, so reads do
    // not each cost a save.
    EXPECT_TRUE(second->isDiskCacheInfoDirty());
}

TEST_F(DiskURLCacheTest, RemovingAndReplacingKeepTheCounterTrue) {
    KP_DiskURLCache* cache = makeCache();
    const std::string a = "http://127.0.0.1/a", b = "http://127.0.0.1/b";
    // Entry files carry more than the body, so their sizes are measured as differences of the
    // counter instead of being written as constants.
    store(cache, responseFor(a, 200, {}, std::string(1000, 'a')), requestFor(a));
    const size_t sizeA = cache->currentDiskUsage();
    store(cache, responseFor(b, 200, {}, std::string(500, 'b')), requestFor(b));
    const size_t sizeB = cache->currentDiskUsage() - sizeA;

    // Storing a key again counts only its new file.
    store(cache, responseFor(a, 200, {}, std::string(2000, 'a')), requestFor(a));
    const size_t sizeA2 = cache->currentDiskUsage() - sizeB;
    // The body grew by 1000 bytes; asking for 900 leaves room for differences in encoding. This
    // check alone would not notice the old file still being counted. That shows further down,
    // where removing the entry must bring the counter back to exactly sizeB.
    EXPECT_GT(sizeA2, sizeA + 900);
    EXPECT_EQ(savedIndex()->numberForKey("diskUsage")->unsignedLongLongValue(), sizeA2 + sizeB);

    // Nothing waits on the queue here, so by the time this returns the file, the memory copy, the
    // counter and the saved index must all be up to date.
    cache->removeCachedResponseForRequest(requestFor(a));
    EXPECT_FALSE(onDisk(a));
    EXPECT_EQ(cache->cachedResponseForRequest(requestFor(a)), nullptr);
    EXPECT_EQ(cache->currentDiskUsage(), sizeB);
    pf::Dictionary* saved = savedIndex();
    EXPECT_EQ(saved->dictionaryForKey("sizes")->count(), 1u);
    EXPECT_EQ(saved->dictionaryForKey("accesses")->count(), 1u);

    // An index that claims more than is left never drives the counter below zero.
    cache->diskCacheInfo()->dictionaryForKey("sizes")->setObject(
        pf::Number::numberWithLongLong(10 * static_cast<long long>(sizeB)),
        KP_DiskURLCache::cacheKeyForURL(pf::URL::URLWithString(b)));
    // The index now claims ten times sizeB while the counter holds sizeB. The counter is unsigned,
    // so a plain subtraction would wrap to a huge value and make the store look overfull.
    cache->removeCachedResponseForRequest(requestFor(b));
    EXPECT_EQ(cache->currentDiskUsage(), 0u);

    // clearCache takes the folder away; a new cache object finds nothing.
    store(cache, responseFor(a, 200, {}, "again"), requestFor(a));
    EXPECT_TRUE(cache->clearCache());
    EXPECT_FALSE(pf::fileExists(dir.file("cache")));
    // The second call fails because the folder is already gone; a caller cannot read false as
    // "entries are still there".
    EXPECT_FALSE(cache->clearCache());
    // A new object is used so that no copy in memory can answer.
    EXPECT_EQ(makeCache()->cachedResponseForRequest(requestFor(a)), nullptr);
}

TEST_F(DiskURLCacheTest, BalancingRemovesTheLeastRecentlyUsedUntilTheExcessIsGone) {
    // An index left by an earlier process: 5,300,000 bytes for a 5,242,880 capacity.
    const std::vector<std::tuple<std::string, double, long long>> entries = {
        {"newest", 400, 5240000}, {"second", 200, 20000}, {"oldest", 100, 30000}, {"third", 300, 10000}};
    pf::Dictionary* index = pf::Dictionary::create();
    pf::Dictionary* accesses = pf::Dictionary::create();
    pf::Dictionary* sizes = pf::Dictionary::create();
    // The entries are listed in neither date nor size order, so the right ones go only if
    // balancing sorts by access date. The files hold five bytes each: balancing trusts the sizes
    // in the index and does not measure the files.
    for (const auto& [key, when, size] : entries) {
        accesses->setObject(pf::Date::dateWithTimeIntervalSince1970(when), key);
        sizes->setObject(pf::Number::numberWithLongLong(size), key);
        dir.write("cache/" + key, "entry");
    }
    index->setObject(pf::Number::numberWithLongLong(5300000), "diskUsage");
    index->setObject(accesses, "accesses");
    index->setObject(sizes, "sizes");
    ASSERT_TRUE(pf::writePropertyListToFile(index, dir.file("cache/cacheInfo.plist"), pf::PropertyListFormat::XML));

    KP_DiskURLCache* cache = makeCache();
    // Loads the saved index. Before this the counter is zero and there would be no excess to see.
    cache->diskCacheInfo();
    EXPECT_EQ(cache->currentDiskUsage(), 5300000u);
    // The excess is 5,300,000 - 5,242,880 = 57,120. Removing in order of age frees 30,000, then
    // 50,000, then 60,000, which is enough, so the newest entry stays although it is by far the
    // largest.
    cache->balanceDiskUsage();
    // 30,000 + 20,000 fall short of 57,120; the third-oldest makes it.
    EXPECT_EQ(cache->currentDiskUsage(), 5240000u);
    for (const char* gone : {"oldest", "second", "third"}) EXPECT_FALSE(pf::fileExists(dir.file("cache/") + gone));
    EXPECT_TRUE(pf::fileExists(dir.file("cache/newest")));
    EXPECT_EQ(savedIndex()->dictionaryForKey("sizes")->count(), 1u);
}

// Keys that are no plain file name are dropped as the index loads: trimming
// the store never reaches outside its folder.
TEST_F(DiskURLCacheTest, IndexKeysThatAreNotPlainFileNamesAreDropped) {
    dir.write("victim", "theirs");
    dir.write("cache/sub/victim", "theirs");
    dir.write("cache/entry", "entry");
    // Parent, nested and absolute paths, the two dot names, and the index's own file name, which
    // would otherwise let balancing delete the index as if it were an entry.
    const char* hostile[] = {"../victim", "sub/victim", "..", ".", "", "/tmp/victim", "cacheInfo.plist"};
    pf::Dictionary* accesses = pf::Dictionary::create();
    pf::Dictionary* sizes = pf::Dictionary::create();
    for (const char* key : hostile) {
        // These are dated older than the real entry, so if they were kept they would be the first
        // to be removed.
        accesses->setObject(pf::Date::dateWithTimeIntervalSince1970(1), key);
        sizes->setObject(pf::Number::numberWithLongLong(3000000), key);
    }
    accesses->setObject(pf::Date::dateWithTimeIntervalSince1970(2), "entry");
    // Larger than the 5,242,880 capacity by itself, so balancing has to remove something even
    // after the bad keys are gone.
    sizes->setObject(pf::Number::numberWithLongLong(6000000), "entry");
    pf::Dictionary* index = pf::Dictionary::create();
    index->setObject(pf::Number::numberWithLongLong(30000000), "diskUsage");
    index->setObject(accesses, "accesses");
    index->setObject(sizes, "sizes");
    ASSERT_TRUE(pf::writePropertyListToFile(index, dir.file("cache/cacheInfo.plist"), pf::PropertyListFormat::XML));

    KP_DiskURLCache* cache = makeCache();
    EXPECT_EQ(cache->diskCacheInfo()->dictionaryForKey("accesses")->count(), 1u);
    // The saved total of 30,000,000 is not used. Taking the seven bad entries off it would leave
    // 30,000,000 - 21,000,000 = 9,000,000, so the counter has to be the sum of the sizes that were
    // kept.
    EXPECT_EQ(cache->currentDiskUsage(), 6000000u);
    cache->balanceDiskUsage();
    // Keys handed in by a caller get the same check as keys read from the index.
    cache->removeCachedResponseForCachedKeys({"../victim", "sub/victim"});
    EXPECT_FALSE(pf::fileExists(dir.file("cache/entry")));
    EXPECT_TRUE(pf::fileExists(dir.file("victim")));
    EXPECT_TRUE(pf::fileExists(dir.file("cache/sub/victim")));
    EXPECT_EQ(savedIndex()->dictionaryForKey("sizes")->count(), 0u);
}

TEST_F(DiskURLCacheTest, AReadEntryIsEvictedAfterEverythingOlder) {
    KP_DiskURLCache* cache = makeCache();
    for (const char* name : {"a", "b", "c"}) {
        store(cache, responseFor(std::string("http://127.0.0.1/") + name, 200, {}, std::string(800, *name)),
              requestFor(std::string("http://127.0.0.1/") + name));
        // Ten seconds between stores give each entry its own access date, so the eviction order is
        // certain.
        clock->advance(10);
    }
    // Only a disk read is known here to renew the access date, so memory is emptied first. After
    // the read "a" is the newest and "b" the oldest.
    cache->removeAllCachedResponses();
    ASSERT_NE(cache->cachedResponseForRequest(requestFor("http://127.0.0.1/a")), nullptr);
    // One byte too many: only the oldest entry not read since goes.
    cache->setDiskCapacity(cache->currentDiskUsage() - 1);

    // The maintenance timer (every 5 s on the main loop) does the balancing.
    clock->advance(5);
    // The timer fires only when the main loop runs, and its work goes through the cache's queue.
    // Both this call and the wait below are needed before looking at the files.
    pf::RunLoop::main().runOnce();
    cache->ioQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(onDisk("http://127.0.0.1/a"));
    EXPECT_FALSE(onDisk("http://127.0.0.1/b"));
    EXPECT_TRUE(onDisk("http://127.0.0.1/c"));
    EXPECT_LE(cache->currentDiskUsage(), cache->diskCapacity());
}

TEST_F(DiskURLCacheTest, MaintenanceSavesAChangedIndex) {
    const std::string url = "http://127.0.0.1/x";
    // This object only fills the folder. The second one starts without a memory copy, so its
    // lookup reads the disk and marks the index as changed.
    store(makeCache(), responseFor(url, 200, {}, "x"), requestFor(url));
    clock->advance(100);
    KP_DiskURLCache* cache = makeCache();
    ASSERT_NE(cache->cachedResponseForRequest(requestFor(url)), nullptr);
    ASSERT_TRUE(cache->isDiskCacheInfoDirty());
    clock->advance(5);
    pf::RunLoop::main().runOnce();
    cache->ioQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(cache->isDiskCacheInfoDirty());
    auto* saved = pf::cast<pf::Date>(savedIndex()
                                         ->dictionaryForKey("accesses")
                                         ->objectForKey(KP_DiskURLCache::cacheKeyForURL(pf::URL::URLWithString(url))));
    ASSERT_NE(saved, nullptr);
    // The saved date is that of the read, five seconds before the save, not the time of the save
    // itself.
    EXPECT_DOUBLE_EQ(saved->timeIntervalSince1970(), clock->wallTime() - 5);
}

TEST_F(DiskURLCacheTest, DamagedFilesGiveAFreshIndexOrAMiss) {
    const std::string url = "http://127.0.0.1/d";
    // Three ways to be damaged: no property list at all, a valid one whose root is an array, and a
    // dictionary whose "accesses" is a string. In the last one "sizes" and "diskUsage" are well
    // formed, yet the index is dropped as a whole: the counter must be 0, not 99.
    const char* indexes[] = {
        "not a property list",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>accesses</key><string>x</string>"
        "<key>sizes</key><dict/><key>diskUsage</key><integer>99</integer></dict></plist>",
    };
    for (const char* text : indexes) {
        pf::AutoreleasePool pool;
        LogCapture log;
        dir.write("cache/cacheInfo.plist", text);
        KP_DiskURLCache* cache = makeCache();
        pf::Dictionary* info = cache->diskCacheInfo();
        EXPECT_EQ(info->dictionaryForKey("accesses")->count(), 0u) << text;
        EXPECT_EQ(cache->currentDiskUsage(), 0u) << text;
        // The cache works on from the fresh index.
        store(cache, responseFor(url, 200, {}, "d"), requestFor(url));
        EXPECT_TRUE(onDisk(url)) << text;
        ASSERT_TRUE(pf::removeFile(dir.file("cache/cacheInfo.plist")));
    }

    // A damaged entry is a miss; its index entries stay.
    KP_DiskURLCache* cache = makeCache();
    store(cache, responseFor(url, 200, {}, "d"), requestFor(url));
    // Without this the memory copy would answer and the damaged file would not be read.
    cache->removeAllCachedResponses();
    const std::string key = KP_DiskURLCache::cacheKeyForURL(pf::URL::URLWithString(url));
    // "bplist00" is the header of a binary property list, so the file passes for one until its
    // contents are parsed.
    dir.write("cache/" + key, "bplist00 garbage");
    LogCapture log;
    EXPECT_EQ(cache->cachedResponseForRequest(requestFor(url)), nullptr);
    // A failed read does not tidy up, so the entry's size remains in the index until it is
    // removed, replaced or evicted.
    EXPECT_NE(cache->diskCacheInfo()->dictionaryForKey("sizes")->objectForKey(key), nullptr);
}

// A link in place of the cache's folder, found at the first use or put there
// since, or in place of the index or an entry, never leads the cache
// elsewhere: loading, storing, reading, removing, balancing, saving and
// clearing leave what it points to as it was. One in place of the folder is
// moved aside as a link; one in place of a file in it goes as a link.
TEST_F(DiskURLCacheTest, NoWorkFollowsALinkToOrInTheCachesFolder) {
    namespace fs = std::filesystem;
    const std::string a = "http://127.0.0.1/a", b = "http://127.0.0.1/b";
    const std::string keyA = KP_DiskURLCache::cacheKeyForURL(pf::URL::URLWithString(a));
    const std::string keyB = KP_DiskURLCache::cacheKeyForURL(pf::URL::URLWithString(b));
    struct Case {
        const char* what;
        std::string link;    // in the scratch folder
        std::string target;  // in "elsewhere"
        bool sinceFirstUse;  // put there after the first store
        bool folder;         // in place of the cache's folder
    } cases[] = {
        {"the cache's folder", "cache", "", false, true},
        {"the cache's folder, since the first use", "cache", "", true, true},
        {"the index", "cache/cacheInfo.plist", "cacheInfo.plist", false, false},
        {"an entry", "cache/" + keyA, keyA, false, false},
        {"an entry, a link to a folder", "cache/" + keyB, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pf::AutoreleasePool pool;
        kl::TempDir scratch("kpdisklinks");
        const std::string elsewhere = scratch.file("elsewhere");
        // Shaped like the cache's folder: an index of three entries over the
        // capacity, and the entries.
        pf::Dictionary* accesses = pf::Dictionary::create();
        pf::Dictionary* sizes = pf::Dictionary::create();
        for (const std::string& key : {keyA, keyB, std::string("theirs")}) {
            // The folder outside holds files under the very keys the cache will use, plus one of
            // its own. Work that went through the link would therefore find something to overwrite
            // or delete, and the comparison of trees would show it.
            scratch.write("elsewhere/" + key, "their entry");
            accesses->setObject(pf::Date::dateWithTimeIntervalSince1970(1), key);
            // Each entry claims the full capacity, so an index read through the link would have
            // balancing remove entries at once.
            sizes->setObject(pf::Number::numberWithLongLong(kDisk), key);
        }
        pf::Dictionary* index = pf::Dictionary::create();
        index->setObject(pf::Number::numberWithLongLong(3 * kDisk), "diskUsage");
        index->setObject(accesses, "accesses");
        index->setObject(sizes, "sizes");
        ASSERT_TRUE(pf::writePropertyListToFile(index, elsewhere + "/cacheInfo.plist", pf::PropertyListFormat::XML));
        // A case that names no target links to the folder itself.
        const std::string target = c.target.empty() ? elsewhere : elsewhere + "/" + c.target;
        const std::string at = scratch.file(c.link);
        // remove_all takes away a link without entering it, so planting does not touch what the
        // link points to. The parent folder is made first because a link inside the cache's folder
        // may be planted before any cache has created it.
        const auto plant = [&] {
            fs::remove_all(at);
            fs::create_directories(fs::path(at).parent_path());
            fs::create_symlink(target, at);
        };
        if (!c.sinceFirstUse) plant();
        // The reference state. It is taken before the cache object exists, or again right after
        // planting when the link comes later.
        std::map<std::string, std::string> before = treeAt(elsewhere);

        LogCapture log;
        KP_DiskURLCache* cache = KP_DiskURLCache::create(1048576, kDisk, scratch.file("cache"));
        store(cache, responseFor(a, 200, {}, "a"), requestFor(a));
        if (c.sinceFirstUse) {
            plant();
            before = treeAt(elsewhere);
        }
        store(cache, responseFor(b, 200, {}, "b"), requestFor(b));
        cache->removeAllCachedResponses();
        cache->cachedResponseForRequest(requestFor(a));
        cache->removeCachedResponseForRequest(requestFor(a));
        // "theirs" exists only in the outside folder and its index, so asking for it by name must
        // find nothing to delete.
        cache->removeCachedResponseForCachedKeys({keyB, "theirs"});
        store(cache, responseFor(b, 200, {}, "b"), requestFor(b));
        // With a capacity of one byte, whatever entry is left counts as excess, so the balancing
        // below has work to do.
        cache->setDiskCapacity(1);
        cache->balanceDiskUsage();
        cache->saveCacheInfo();

        expectLinkFollowedNowhere(log.lines, "KP_DiskURLCache", at, target, c.folder, elsewhere, before);
        EXPECT_TRUE(cache->clearCache());
        // Compared once more because clearCache removes the whole folder, the step that would do
        // most damage through a link.
        EXPECT_EQ(treeAt(elsewhere), before);
    }
}

// A file or a FIFO in place of the cache's folder, there before the first use
// or put there since, is moved aside as a link is ("<folder>.moved-aside", one
// log line) and a folder made: the entries stored after it are kept.
TEST_F(DiskURLCacheTest, AFileOrFIFOAtTheFolderIsMovedAsideAndEntriesAreKept) {
    namespace fs = std::filesystem;
    const std::string a = "http://127.0.0.1/a", b = "http://127.0.0.1/b";
    const struct {
        const char* what;
        bool fifo;
        bool sinceFirstUse;
    } cases[] = {
        {"a file", false, false},
        {"a FIFO", true, false},
        {"a file, since the first use", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pf::AutoreleasePool pool;
        kl::TempDir scratch("kpdiskfile");
        const std::string at = scratch.file("cache");
        // Puts the file or FIFO at the folder's path, first removing what is there. In the "since
        // the first use" case that includes the real folder with the entry for "a", which is why
        // only "b" is expected back at the end.
        const auto plant = [&] {
            fs::remove_all(at);
            if (c.fifo)
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            else
                scratch.write("cache", "stale");
        };
        if (!c.sinceFirstUse) plant();

        LogCapture log;
        KP_DiskURLCache* cache = KP_DiskURLCache::create(1048576, kDisk, at);
        store(cache, responseFor(a, 200, {}, "a"), requestFor(a));
        if (c.sinceFirstUse) plant();
        store(cache, responseFor(b, 200, {}, "b"), requestFor(b));
        cache->saveCacheInfo();

        EXPECT_EQ(entryAt(at), "folder");
        // symlink_status examines the item without following a link or opening it. Opening a FIFO
        // to read would block until something writes to it, so its type is checked and only the
        // plain file has its text compared.
        const fs::file_status aside = fs::symlink_status(at + ".moved-aside");
        if (c.fifo)
            EXPECT_TRUE(fs::is_fifo(aside));
        else
            EXPECT_EQ(fileText(at + ".moved-aside"), "stale");
        EXPECT_EQ(movedAsideLines(log.lines, "KP_DiskURLCache", at), 1u);
        // Read back from the disk by a cache of its own.
        pf::CachedURLResponse* kept =
            KP_DiskURLCache::create(1048576, kDisk, at)->cachedResponseForRequest(requestFor(b));
        // A missing entry becomes "(not kept)", so the failure is reported instead of a null
        // pointer being read.
        EXPECT_EQ(kept ? std::string(kept->data()->view()) : "(not kept)", "b");
    }
}

}  // namespace
