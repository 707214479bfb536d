/*
 * Keeps replies in a recency-ordered list, with a map from URL text to list node, so finding,
 * refreshing and dropping an entry need no scan. Storing, looking up and removing go through both
 * containers under the instance's lock, and a running byte total decides when the oldest entries
 * leave. A separate global lock guards the slot of the process-wide cache.
 */
#include "platform/net/URLCache.h"

namespace pf {

// ---------------------------------------------------------------------------
// Cached response

CachedURLResponse* CachedURLResponse::create(URLResponse* response, Data* data) {
    return create(response, data, nullptr, URLCacheStoragePolicy::Allowed);
}

CachedURLResponse* CachedURLResponse::create(URLResponse* response, Data* data, Dictionary* userInfo,
                                             URLCacheStoragePolicy storagePolicy) {
    return createWith<CachedURLResponse>(
        [&](CachedURLResponse* c) { return c->initWithResponse(response, data, userInfo, storagePolicy); });
}

bool CachedURLResponse::initWithResponse(URLResponse* response, Data* data, Dictionary* userInfo,
                                         URLCacheStoragePolicy storagePolicy) {
    if (!response) return false;
    response_ = response;
    // The temporary empty Data lives until the end of this statement, long enough for data_ to
    // take its own reference.
    data_ = data ? data : make<Data>().get();
    userInfo_ = userInfo;
    storagePolicy_ = storagePolicy;
    return true;
}

// ---------------------------------------------------------------------------
// Cache

namespace {
std::mutex gSharedLock;

// Never destroyed: a download still running while the process exits may store
// its reply there.
Ref<URLCache>& sharedSlot() {
    static auto* cache = new Ref<URLCache>();
    return *cache;
}

// The whole URL text is the key; method and header fields play no part. An empty result means no
// usable URL, and since nothing is stored under it, lookups with it simply miss.
std::string keyFor(const URLRequest* request) {
    return request && request->url() ? request->url()->absoluteString() : std::string();
}
}  // namespace

URLCache* URLCache::create(size_t memoryCapacity, size_t diskCapacity, std::string_view diskPath) {
    return createWith<URLCache>(
        [&](URLCache* c) { return c->initWithMemoryCapacity(memoryCapacity, diskCapacity, diskPath); });
}

bool URLCache::initWithMemoryCapacity(size_t memoryCapacity, size_t diskCapacity, std::string_view diskPath) {
    std::lock_guard lock(lock_);
    memoryCapacity_ = memoryCapacity;
    diskCapacity_ = diskCapacity;
    diskPath_ = diskPath;
    return true;
}

URLCache* URLCache::sharedURLCache() {
    std::lock_guard lock(gSharedLock);
    Ref<URLCache>& shared = sharedSlot();
    if (!shared) {
        shared = make<URLCache>();
        // 4u << 20 is 4 * 1,048,576 = 4,194,304 bytes. Without this call the capacity stays 0 and
        // every non-empty body would be refused.
        shared->initWithMemoryCapacity(4u << 20, 0, "");
    }
    // Autoreleased, so that a cache replaced meanwhile on another thread stays
    // alive for the caller.
    shared->retain()->autorelease();
    return shared.get();
}

void URLCache::setSharedURLCache(URLCache* cache) {
    Ref<URLCache> old;  // released outside the lock: its destruction may reach back here
    std::lock_guard lock(gSharedLock);
    // Moving the old reference out first leaves the slot empty, so the assignment below destroys
    // nothing under the lock, and setting the same cache again keeps it alive throughout.
    old = std::move(sharedSlot());
    sharedSlot() = cache;
}

void URLCache::storeCachedResponse(CachedURLResponse* cachedResponse, URLRequest* request) {
    const std::string key = keyFor(request);
    // AllowedInMemoryOnly is treated like Allowed here.
    if (!cachedResponse || key.empty() || cachedResponse->storagePolicy() == URLCacheStoragePolicy::NotAllowed) return;
    Ref<CachedURLResponse> replaced;  // released outside the lock
    std::lock_guard lock(lock_);
    // The earlier reply goes before the size check, so a new one too big to keep still leaves no
    // outdated entry behind.
    if (auto found = index_.find(key); found != index_.end()) {
        // The length must be read before the move below empties the reference.
        memoryUsage_ -= found->second->response->data()->length();
        replaced = std::move(found->second->response);
        entries_.erase(found->second);
        index_.erase(found);
    }
    const size_t size = cachedResponse->data()->length();
    if (size > memoryCapacity_) return;
    entries_.push_front({key, cachedResponse});
    index_[key] = entries_.begin();
    memoryUsage_ += size;
    trimLocked();
}

CachedURLResponse* URLCache::cachedResponseForRequest(URLRequest* request) {
    const std::string key = keyFor(request);
    Ref<CachedURLResponse> hit;
    {
        std::lock_guard lock(lock_);
        auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        // Splicing relinks the node without copying it, so the iterator held in index_ stays
        // valid.
        entries_.splice(entries_.begin(), entries_, found->second);
        // The reference is taken under the lock; another thread may evict the entry as soon as it
        // is released.
        hit = found->second->response;
    }
    hit->retain()->autorelease();
    return hit.get();
}

void URLCache::removeCachedResponseForRequest(URLRequest* request) {
    const std::string key = keyFor(request);
    Ref<CachedURLResponse> removed;
    std::lock_guard lock(lock_);
    auto found = index_.find(key);
    if (found == index_.end()) return;
    memoryUsage_ -= found->second->response->data()->length();
    removed = std::move(found->second->response);
    entries_.erase(found->second);
    index_.erase(found);
}

void URLCache::removeAllCachedResponses() {
    std::list<Entry> removed;
    std::lock_guard lock(lock_);
    removed.swap(entries_);
    // The map's iterators now point into the local list and must go before that list is destroyed.
    index_.clear();
    memoryUsage_ = 0;
}

size_t URLCache::memoryCapacity() const {
    std::lock_guard lock(lock_);
    return memoryCapacity_;
}

size_t URLCache::diskCapacity() const {
    std::lock_guard lock(lock_);
    return diskCapacity_;
}

void URLCache::setMemoryCapacity(size_t bytes) {
    std::lock_guard lock(lock_);
    memoryCapacity_ = bytes;
    // A lower capacity takes effect at once, not at the next store.
    trimLocked();
}

void URLCache::setDiskCapacity(size_t bytes) {
    std::lock_guard lock(lock_);
    diskCapacity_ = bytes;
}

size_t URLCache::currentMemoryUsage() const {
    std::lock_guard lock(lock_);
    return memoryUsage_;
}

void URLCache::trimLocked() {
    // With capacity 100 and bodies of 60 (oldest) and 30, storing 50 gives 140; dropping the 60
    // leaves 80 and the loop stops. A just-stored entry survives, as it fits alone and sits at the
    // front.
    while (memoryUsage_ > memoryCapacity_ && !entries_.empty()) {
        Entry& last = entries_.back();
        memoryUsage_ -= last.response->data()->length();
        // The key belongs to the list node, so the map entry is erased before the node is popped.
        index_.erase(last.key);
        entries_.pop_back();
    }
}

}  // namespace pf
