// A URL cache that adds a persistent disk store to the platform's memory
// cache, with its own expiry rules and size balancing.
//
// Inside diskCachePath(): one keyed-archive file per entry, named by
// cacheKeyForURL, and the index "cacheInfo.plist":
//   { "diskUsage": bytes, "accesses": { key: last stored or read date },
//     "sizes": { key: file bytes } }
// Anything but a folder in place of the folder (a link, as a link, a file or
// a FIFO) is moved aside to "<folder>.moved-aside" before the index is loaded,
// anything is written or an entry removed, so the cache never follows a link
// and is never kept off; a link in place of an entry is replaced or removed as
// a link.
// Disk writes, balancing and index saves run on ioQueue(), one at a time. The
// index is loaded on first use; from then on a 5-second timer on the main run
// loop saves it when it changed and balances the store when it is too big.
#pragma once

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLCache.h"
#include "rewards/http/KP_NetOperation.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

// A cached response as the disk store archives it: the body as the coder's
// data object, then "response", "userInfo" and "storagePolicy".
class KP_CodedCachedURLResponse : public pf::CachedURLResponse, public pf::Coding {
public:
    PF_CLASS(KP_CodedCachedURLResponse)
    // Lets keyed archives hold these (once per process; any thread).
    static void registerCoding();
    // A coded copy of any cached response (the same response and body).
    static KP_CodedCachedURLResponse* create(pf::CachedURLResponse* cachedResponse);

    void encodeWithCoder(pf::KeyedArchiver& coder) override;
    // Refuses an entry without a response or a body.
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;
};

class KP_DiskURLCache : public pf::URLCache {
public:
    PF_CLASS(KP_DiskURLCache)
    KP_DiskURLCache();
    ~KP_DiskURLCache() override;

    static KP_DiskURLCache* create(size_t memoryCapacity, size_t diskCapacity, std::string_view diskPath);
    bool initWithMemoryCapacity(size_t memoryCapacity, size_t diskCapacity, std::string_view diskPath) override;

    // "<caches directory>/DiskURLCache".
    static std::string defaultCachePath();
    // 32 lower-case hex digits of the MD5 of the URL's text; empty without a URL.
    static std::string cacheKeyForURL(const pf::URL* url);
    // An HTTP date in any of its three forms (RFC 1123, asctime, RFC 850), or
    // nullptr. The result is autoreleased.
    static pf::Date* dateFromHttpDateString(std::string_view text);
    // Until when a response with these header fields (names compared without
    // regard to case) and status may be served; nullptr when it must not be
    // cached. The result is autoreleased.
    static pf::Date* expirationDateFromHeaders(pf::Dictionary* headers, int statusCode);

    // Stores in memory and, when the rules allow, queues the disk write.
    void storeCachedResponse(pf::CachedURLResponse* cachedResponse, pf::URLRequest* request) override;
    // From memory, else from disk (then kept in memory too); nullptr on a miss.
    pf::CachedURLResponse* cachedResponseForRequest(pf::URLRequest* request) override;
    // From memory and disk.
    void removeCachedResponseForRequest(pf::URLRequest* request) override;
    // removeAllCachedResponses (inherited) empties the memory cache only.

    // In memory for a plain request of the URL, or its entry file exists.
    bool isCached(const pf::URL* url);
    // Deletes the folder with everything in it (a link in its place goes as a
    // link); false when it could not (or was not there). The loaded index, the
    // counter and memory stay.
    bool clearCache();

    // The index, loaded on first use (a missing or malformed file gives a
    // fresh one). Changed only while holding diskCacheInfoLock().
    pf::Dictionary* diskCacheInfo();
    std::recursive_mutex& diskCacheInfoLock() { return infoLock_; }
    void createDiskCachePath();
    // Writes the index atomically and clears the dirty flag.
    void saveCacheInfo();
    void removeCachedResponseForCachedKeys(const std::vector<std::string>& keys);
    // Removes the least recently used entries until the usage fits the disk capacity.
    void balanceDiskUsage();
    // The write itself: {"request": URLRequest, "cachedResponse": CachedURLResponse}.
    void storeToDisk(pf::Dictionary* context);
    void periodicMaintenance();

    const std::string& diskCachePath() const { return diskCachePath_; }
    KP_NetOperationQueue* ioQueue() const { return ioQueue_.get(); }
    KP_NetOperation* periodicMaintenanceOperation() const;
    double minCacheInterval() const { return minCacheInterval_.load(); }
    void setMinCacheInterval(double seconds) { minCacheInterval_.store(seconds); }
    bool ignoreMemoryOnlyStoragePolicy() const { return ignoreMemoryOnly_.load(); }
    void setIgnoreMemoryOnlyStoragePolicy(bool on) { ignoreMemoryOnly_.store(on); }
    bool isDiskCacheInfoDirty() const { return diskCacheInfoDirty_.load(); }
    // Bytes of entry files: starts from the index's "diskUsage" when it loads
    // (at most what its "sizes" add up to), never below zero.
    size_t currentDiskUsage() const override { return diskCacheUsage_.load(); }

private:
    std::string entryPath(const std::string& key) const;
    void moveAsideWhatIsNoFolder();
    void scheduleMaintenance();
    void takeOffUsage(uint64_t bytes);

    std::string diskCachePath_;
    pf::Ref<pf::Dictionary> diskCacheInfo_;
    std::atomic<bool> diskCacheInfoDirty_{false};
    std::atomic<bool> ignoreMemoryOnly_{true};
    std::atomic<uint32_t> diskCacheUsage_{0};
    std::atomic<double> minCacheInterval_{300};
    pf::Ref<KP_NetOperationQueue> ioQueue_;
    pf::Ref<pf::Timer> periodicMaintenanceTimer_;
    pf::RunLoop* timerLoop_ = nullptr;
    pf::Ref<KP_NetOperation> periodicMaintenanceOperation_;
    mutable std::mutex maintenanceLock_;  // guards the operation and the timer
    std::recursive_mutex infoLock_;
    std::mutex loadLock_;
    std::atomic<bool> infoLoaded_{false};
};

}  // namespace kp
