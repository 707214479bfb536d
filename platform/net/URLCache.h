// Responses kept for reuse: the cached response and the process's URL cache.
//
// The base cache keeps responses in memory only, least recently used first out
// once the bodies exceed the memory capacity. The disk capacity and path are
// kept for subclasses that add a store of their own. URL loading does not
// consult the cache by itself; callers ask it.
#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/net/URL.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pf {

enum class URLCacheStoragePolicy {
    Allowed = 0,
    AllowedInMemoryOnly = 1,
    NotAllowed = 2,
};

// A response with its body, the caller's information and how it may be stored.
class CachedURLResponse : public Object {
public:
    PF_CLASS(CachedURLResponse)
    CachedURLResponse() = default;

    // Storage policy Allowed, no user information.
    static CachedURLResponse* create(URLResponse* response, Data* data);
    static CachedURLResponse* create(URLResponse* response, Data* data, Dictionary* userInfo,
                                     URLCacheStoragePolicy storagePolicy);
    bool initWithResponse(URLResponse* response, Data* data, Dictionary* userInfo, URLCacheStoragePolicy storagePolicy);

    URLResponse* response() const { return response_.get(); }
    // Never nullptr after a successful init (empty for no body).
    Data* data() const { return data_.get(); }
    Dictionary* userInfo() const { return userInfo_.get(); }
    URLCacheStoragePolicy storagePolicy() const { return storagePolicy_; }

private:
    Ref<URLResponse> response_;
    Ref<Data> data_;
    Ref<Dictionary> userInfo_;
    URLCacheStoragePolicy storagePolicy_ = URLCacheStoragePolicy::Allowed;
};

// Thread-safe: every operation may be called from any thread.
class URLCache : public Object {
public:
    PF_CLASS(URLCache)
    URLCache() = default;

    // An autoreleased cache of the given capacities (bytes) and folder.
    static URLCache* create(size_t memoryCapacity, size_t diskCapacity, std::string_view diskPath);
    virtual bool initWithMemoryCapacity(size_t memoryCapacity, size_t diskCapacity, std::string_view diskPath);

    // The process's cache (autoreleased): one of 4 MiB memory and no disk,
    // made on first use, until another is set.
    static URLCache* sharedURLCache();
    // Retains the new cache and releases the one it replaces (nullptr restores
    // a default one on the next sharedURLCache()).
    static void setSharedURLCache(URLCache* cache);

    // Keeps the response for the request's URL unless its storage policy is
    // NotAllowed or its body alone exceeds the memory capacity.
    virtual void storeCachedResponse(CachedURLResponse* cachedResponse, URLRequest* request);
    // The response kept for the request's URL (autoreleased), or nullptr.
    virtual CachedURLResponse* cachedResponseForRequest(URLRequest* request);
    virtual void removeCachedResponseForRequest(URLRequest* request);
    virtual void removeAllCachedResponses();

    size_t memoryCapacity() const;
    size_t diskCapacity() const;
    void setMemoryCapacity(size_t bytes);
    void setDiskCapacity(size_t bytes);
    const std::string& diskPath() const { return diskPath_; }
    // Body bytes held in memory.
    size_t currentMemoryUsage() const;
    // Bytes on disk; the memory-only base cache keeps none.
    virtual size_t currentDiskUsage() const { return 0; }

private:
    struct Entry {
        std::string key;
        Ref<CachedURLResponse> response;
    };
    void trimLocked();

    mutable std::mutex lock_;
    size_t memoryCapacity_ = 0;
    size_t diskCapacity_ = 0;
    std::string diskPath_;
    size_t memoryUsage_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace pf
