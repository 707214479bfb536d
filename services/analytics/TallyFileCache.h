// Keyed-archive files in the Caches folder ("Caches/Tally"), named after the
// analytics key and optionally the agent version, and a least-recently-used
// image cache stored through them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Value.h"

class TallyFileCache : public pf::Object {
public:
    PF_CLASS(TallyFileCache)
    TallyFileCache() = default;

    // The shared cache, made on the first call; later calls answer it unchanged.
    static TallyFileCache* createInstanceWithApiKey(const std::string& apiKey, const std::string& agentVersion);
    static TallyFileCache* instance();
    static void purgeSharedFileCache();

    bool initWithApiKey(const std::string& apiKey, const std::string& agentVersion);
    const std::string& apiKey() const { return apiKey_; }
    const std::string& agentVersion() const { return agentVersion_; }

    std::string createDirectoryPath() const;
    std::string createFilePath(const std::string& name, bool forCurrentAgentVersion = true) const;
    // The path written, or "" when the object could not be archived.
    std::string save(pf::Object* object, const std::string& name, bool forCurrentAgentVersion = true) const;
    // nullptr when the file is missing or unreadable.
    pf::Object* get(const std::string& name, bool forCurrentAgentVersion = true) const;
    bool remove(const std::string& name, bool forCurrentAgentVersion = true) const;
    bool removeCache() const;

private:
    std::string apiKey_;
    std::string agentVersion_;
};

class TallyImageCache : public pf::Object, public pf::Coding {
public:
    PF_CLASS(TallyImageCache)
    TallyImageCache() = default;
    static constexpr int kMaxImageCached = 300;

    // The shared cache: one read back from the file cache ("imageCache",
    // version-free) or a new one.
    static TallyImageCache* createInstanceWithFileCache(TallyFileCache* fileCache);
    static TallyImageCache* recreateInstanceWithFileCache(TallyFileCache* fileCache);
    static TallyImageCache* instance();
    static void purgeSharedImageCache();

    bool initWithFileCache(TallyFileCache* fileCache);
    TallyFileCache* fileCache() const { return fileCache_.get(); }
    void setFileCache(TallyFileCache* cache) { fileCache_ = cache; }
    int64_t cacheUpdateTimestamp() const { return cacheUpdateTimestamp_; }
    void setCacheUpdateTimestamp(int64_t stamp) { cacheUpdateTimestamp_ = stamp; }
    int32_t maxImageCached() const { return maxImageCached_; }

    void save(pf::Object* image, const std::string& imageId);
    pf::Object* get(const std::string& imageId);
    bool remove(const std::string& imageId);
    void setAsMostRecentlyUsed(const std::string& imageId);
    pf::Array* storedIds() const;
    // Least recently used first.
    pf::Array* lru() const { return lru_.get(); }
    static std::string imageIdToFileName(const std::string& imageId);

    void encodeWithCoder(pf::KeyedArchiver& coder) override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

private:
    // Drops the id from the index and the LRU list.
    void forget(const std::string& imageId);
    pf::Ref<TallyFileCache> fileCache_;
    pf::Ref<pf::Dictionary> index_;
    int32_t maxImageCached_ = kMaxImageCached;
    pf::Ref<pf::Array> lru_;
    int64_t cacheUpdateTimestamp_ = 0;
};
