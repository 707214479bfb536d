/*
 * Stores archived objects as files and keeps a bounded set of images on top of them. The file
 * cache turns a name, the key and optionally the version into a path, and archives or reads one
 * object there. The image cache adds an index from image id to file name and a list ordered by
 * use, and the two must hold the same ids. Each cache has one shared instance, and the file cache
 * should be created first because the stored image index is read through its shared instance.
 */
#include "services/analytics/TallyFileCache.h"

#include <filesystem>
#include <mutex>

#include "platform/foundation/Files.h"
#include "platform/foundation/Shared.h"
#include "services/analytics/TallyUtil.h"

using pf::Ref;

namespace {
pf::SharedInstance<TallyFileCache> gFileCache;
pf::SharedInstance<TallyImageCache> gImageCache;

}  // namespace

// ---------------------------------------------------------------- file cache

TallyFileCache* TallyFileCache::createInstanceWithApiKey(const std::string& apiKey, const std::string& agentVersion) {
    // The arguments count only when a new cache is made, so a change of key or version needs
    // purgeSharedFileCache first.
    return gFileCache.get([&] {
        auto* cache = new TallyFileCache();
        cache->initWithApiKey(apiKey, agentVersion);
        return cache;
    });
}

TallyFileCache* TallyFileCache::instance() { return gFileCache.peek(); }

void TallyFileCache::purgeSharedFileCache() { gFileCache.purge(); }

bool TallyFileCache::initWithApiKey(const std::string& apiKey, const std::string& agentVersion) {
    apiKey_ = apiKey;
    agentVersion_ = agentVersion;
    return true;
}

std::string TallyFileCache::createDirectoryPath() const {
    std::string dir = pf::cachesDirectory() + "/Tally";
    // Every path request creates the folder, so saving works again after removeCache has deleted
    // it.
    pf::createDirectories(dir);
    return dir;
}

std::string TallyFileCache::createFilePath(const std::string& name, bool current) const {
    // With key "K" and version "1.2", the name "imageCache" gives
    // "tallyCache_imageCache_K_1.2.archive", or "tallyCache_imageCache_K_.archive" when current is
    // false. The second form stays reachable after the agent version changes.
    return createDirectoryPath() + "/tallyCache_" + name + "_" + apiKey_ + "_" + (current ? agentVersion_ : "") +
           ".archive";
}

std::string TallyFileCache::save(pf::Object* object, const std::string& name, bool current) const {
    std::string path = createFilePath(name, current);
    // A null object and a failed write both end in the empty path below, which is the failure
    // signal TallyImageCache::save tests.
    if (object && pf::KeyedArchiver::archiveRootObject(object, path)) {
        TallyUtil::debugLog("Tally: object[%s] saved to disk at path[%s]", object->description().c_str(), path.c_str());
        return path;
    }
    TallyUtil::debugLog("Tally: object[%s] cannot be saved to disk", TallyUtil::describe(object).c_str());
    return {};
}

pf::Object* TallyFileCache::get(const std::string& name, bool current) const {
    std::string path = createFilePath(name, current);
    pf::Object* object = pf::fileExists(path) ? pf::KeyedUnarchiver::unarchiveObjectWithFile(path) : nullptr;
    TallyUtil::debugLog("Tally: object[%s] retrieved from disk at path[%s]", TallyUtil::describe(object).c_str(),
                        path.c_str());
    return object;
}

bool TallyFileCache::remove(const std::string& name, bool current) const {
    std::string path = createFilePath(name, current);
    bool ok = pf::removeFile(path);
    TallyUtil::debugLog("Tally: object at path[%s] removed from disk successful[%d]", path.c_str(), ok);
    return ok;
}

bool TallyFileCache::removeCache() const {
    std::string dir = createDirectoryPath();
    std::error_code ec;
    // On failure remove_all returns the largest unsigned value, which is also above 0, so the
    // error code must be tested as well.
    bool ok = std::filesystem::remove_all(dir, ec) > 0 && !ec;
    TallyUtil::debugLog("Tally: object at path[%s] removed from disk successful[%d]", dir.c_str(), ok);
    return ok;
}

// ---------------------------------------------------------------- image cache

TallyImageCache* TallyImageCache::createInstanceWithFileCache(TallyFileCache* fileCache) {
    static std::once_flag once;
    // The class has to be registered by name before the archive is read below, and once per
    // process is enough.
    std::call_once(once, [] { pf::KeyedUnarchiver::registerClass<TallyImageCache>("TallyImageCache"); });
    return gImageCache.get([fileCache] {
        TallyFileCache* files = TallyFileCache::instance();
        // A missing archive, or one holding another class, gives null here and leads to a new,
        // empty cache.
        auto* cache = files ? dynamic_cast<TallyImageCache*>(files->get("imageCache", false)) : nullptr;
        if (cache) {
            // Gives the object read from disk a reference for the shared holder, as new does in
            // the other branch.
            cache->retain();
            // The file cache is not part of the archive. Without this, save, get and remove would
            // all return early.
            cache->setFileCache(fileCache);
        } else {
            cache = new TallyImageCache();
            cache->initWithFileCache(fileCache);
        }
        return cache;
    });
}

TallyImageCache* TallyImageCache::recreateInstanceWithFileCache(TallyFileCache* fileCache) {
    // Without the purge, the next call would just answer the existing instance.
    purgeSharedImageCache();
    return createInstanceWithFileCache(fileCache);
}

TallyImageCache* TallyImageCache::instance() { return gImageCache.peek(); }

void TallyImageCache::purgeSharedImageCache() { gImageCache.purge(); }

bool TallyImageCache::initWithFileCache(TallyFileCache* fileCache) {
    fileCache_ = fileCache;
    index_ = pf::make<pf::Dictionary>();
    index_->reserve(kMaxImageCached);
    lru_ = pf::make<pf::Array>();
    lru_->reserve(kMaxImageCached);
    maxImageCached_ = kMaxImageCached;
    cacheUpdateTimestamp_ = 0;
    return true;
}

std::string TallyImageCache::imageIdToFileName(const std::string& imageId) { return "tallyImage" + imageId; }

void TallyImageCache::save(pf::Object* image, const std::string& imageId) {
    TallyUtil::debugLog("Tally: Image cache saving imageId[%s]", imageId.c_str());
    if (!image || imageId.empty() || !fileCache_) return;
    // Only a new id can push out an old one, since saving a known id again does not grow the
    // index. With 300 entries and a limit of 300, a 301st id first removes the front of the list.
    // The empty check protects firstObject when the limit is 0.
    if (!index_->objectForKey(imageId) &&
        index_->count() >= static_cast<size_t>(static_cast<uint32_t>(maxImageCached_)) && !lru_->empty()) {
        // The Ref keeps the id alive while remove() takes it out of the list.
        Ref<pf::Object> oldest = lru_->firstObject();
        TallyUtil::debugLog("Tally: Image cache full, remove oldest entry[%s]", oldest->description().c_str());
        remove(oldest->description());
    }
    std::string fileName = imageIdToFileName(imageId);
    // The index changes only after the file is written, so a failed write never adds an id that
    // has no file.
    if (fileCache_->save(image, fileName, false).empty()) return;
    index_->setObject(pf::String::create(fileName), imageId);
    setAsMostRecentlyUsed(imageId);
}

pf::Object* TallyImageCache::get(const std::string& imageId) {
    TallyUtil::debugLog("Tally: Image cache retrieving imageId[%s]", imageId.c_str());
    pf::String* fileName = imageId.empty() ? nullptr : index_->stringForKey(imageId);
    if (!fileName || !fileCache_) return nullptr;
    Ref<pf::String> keep(fileName);
    setAsMostRecentlyUsed(imageId);
    pf::Object* image = fileCache_->get(keep->str(), false);
    // The file is gone or unreadable, so the id is dropped from both structures, undoing the move
    // made just above.
    if (!image) forget(imageId);
    return image;
}

bool TallyImageCache::remove(const std::string& imageId) {
    TallyUtil::debugLog("Tally: Image cache removing imageId[%s]", imageId.c_str());
    pf::String* fileName = imageId.empty() ? nullptr : index_->stringForKey(imageId);
    if (!fileName || !fileCache_) return false;
    bool ok = fileCache_->remove(fileName->str(), false);
    // If the file could not be removed, the entry stays, so the index still leads to it.
    if (ok) forget(imageId);
    return ok;
}

void TallyImageCache::forget(const std::string& imageId) {
    index_->removeObjectForKey(imageId);
    // A temporary key is enough because the list matches by value, not by address.
    pf::String key(imageId);
    lru_->removeObject(&key);
}

void TallyImageCache::setAsMostRecentlyUsed(const std::string& imageId) {
    TallyUtil::debugLog("Tally: Image cache setting imageId[%s] as most recently used", imageId.c_str());
    if (imageId.empty()) return;
    pf::String* key = pf::String::create(imageId);
    // Removing before adding keeps one entry per id with the newest last: using a in [a, b, c]
    // gives [b, c, a].
    lru_->removeObject(key);
    lru_->addObject(key);
}

pf::Array* TallyImageCache::storedIds() const { return index_->allKeys(); }

void TallyImageCache::encodeWithCoder(pf::KeyedArchiver& c) {
    TallyUtil::debugLog("Tally: Encode TallyImageCache");
    c.encodeObject(index_, "index");
    c.encodeInt32(maxImageCached_, "maxImageCached");
    c.encodeObject(lru_, "lru");
    c.encodeInt64(cacheUpdateTimestamp_, "cacheUpdateTimestamp");
}

bool TallyImageCache::initWithCoder(pf::KeyedUnarchiver& c) {
    index_ = c.decodeObjectOfClass<pf::Dictionary>("index");
    maxImageCached_ = c.decodeInt32ForKey("maxImageCached");
    lru_ = c.decodeObjectOfClass<pf::Array>("lru");
    cacheUpdateTimestamp_ = c.decodeInt64ForKey("cacheUpdateTimestamp");
    // The other methods use the index and the list without null checks, so absent ones become
    // empty here.
    if (!index_) index_ = pf::make<pf::Dictionary>();
    if (!lru_) lru_ = pf::make<pf::Array>();
    // The list must name exactly the index's ids: a damaged copy is rebuilt from the index.
    if (lru_->count() != index_->count()) lru_ = index_->allKeys();
    return true;
}
