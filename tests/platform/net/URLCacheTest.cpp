// The memory URL cache and archived responses.
#include "platform/foundation/KeyedArchive.h"
#include "platform/net/URLCache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

pf::URLRequest* requestForPath(const std::string& path) {
    return pf::URLRequest::requestWithURL(pf::URL::URLWithString("http://127.0.0.1/" + path));
}

pf::CachedURLResponse* responseOf(size_t bytes, pf::URLCacheStoragePolicy policy = pf::URLCacheStoragePolicy::Allowed) {
    auto response = pf::make<pf::URLResponse>(pf::URL::URLWithString("http://127.0.0.1/"), 200, pf::HeaderFields());
    std::string body(bytes, 'b');
    return pf::CachedURLResponse::create(response.get(), pf::Data::dataWithBytes(body.data(), body.size()), nullptr,
                                         policy);
}

TEST(URLCache, MemoryKeepsTheMostRecentlyUsedWithinItsCapacity) {
    pf::URLCache* cache = pf::URLCache::create(100, 0, "");
    cache->storeCachedResponse(responseOf(40), requestForPath("a"));
    cache->storeCachedResponse(responseOf(40), requestForPath("b"));
    ASSERT_NE(cache->cachedResponseForRequest(requestForPath("a")), nullptr);  // a is now the most recent
    cache->storeCachedResponse(responseOf(40), requestForPath("c"));
    EXPECT_EQ(cache->cachedResponseForRequest(requestForPath("b")), nullptr);
    EXPECT_NE(cache->cachedResponseForRequest(requestForPath("a")), nullptr);
    EXPECT_EQ(cache->currentMemoryUsage(), 80u);

    // Replacing counts the new body only; too large or not allowed is not kept.
    cache->storeCachedResponse(responseOf(10), requestForPath("a"));
    EXPECT_EQ(cache->currentMemoryUsage(), 50u);
    cache->storeCachedResponse(responseOf(101), requestForPath("big"));
    cache->storeCachedResponse(responseOf(1, pf::URLCacheStoragePolicy::NotAllowed), requestForPath("no"));
    EXPECT_EQ(cache->cachedResponseForRequest(requestForPath("big")), nullptr);
    EXPECT_EQ(cache->cachedResponseForRequest(requestForPath("no")), nullptr);

    cache->removeCachedResponseForRequest(requestForPath("a"));
    EXPECT_EQ(cache->currentMemoryUsage(), 40u);
    cache->removeAllCachedResponses();
    EXPECT_EQ(cache->currentMemoryUsage(), 0u);
    EXPECT_EQ(cache->cachedResponseForRequest(requestForPath("c")), nullptr);
}

TEST(URLCache, TheSharedCacheCanBeReplaced) {
    pf::URLCache* mine = pf::URLCache::create(1, 2, "/tmp/x");
    pf::URLCache::setSharedURLCache(mine);
    EXPECT_EQ(pf::URLCache::sharedURLCache(), mine);
    pf::URLCache::setSharedURLCache(nullptr);
    pf::URLCache* fallback = pf::URLCache::sharedURLCache();
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback, mine);
}

TEST(URLCache, ResponsesSurviveAKeyedArchive) {
    pf::URLResponse::registerCoding();
    pf::HeaderFields headers;
    headers.set("Content-Type", "image/png; charset=UTF-8");
    headers.set("ETag", "\"7\"");
    auto response = pf::make<pf::URLResponse>(pf::URL::URLWithString("https://127.0.0.1:8/p?q=1"), 203, headers);
    auto* copy = pf::cast<pf::URLResponse>(
        pf::KeyedUnarchiver::unarchiveObjectWithData(pf::KeyedArchiver::archivedDataWithRootObject(response.get())));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->url()->absoluteString(), "https://127.0.0.1:8/p?q=1");
    EXPECT_EQ(copy->statusCode(), 203);
    EXPECT_EQ(copy->MIMEType(), "image/png");
    EXPECT_EQ(copy->textEncodingName(), "utf-8");
    EXPECT_EQ(copy->headerFields().fields(), headers.fields());
}

}  // namespace
