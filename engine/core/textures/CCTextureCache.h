// The process-wide owner of loaded textures, keyed by file name (with the "-hd"
// suffix stripped), so each image is decoded and uploaded once. Images can also
// be loaded on a background thread with a GL context shared with the view's.
//
// Every access to the texture table takes one lock, so the loader threads and
// the main thread may use the cache together. Asynchronous loads queue up in
// the order they were asked for; loader threads, one core fewer of them than
// the process may use (so the main thread keeps one), take them from the
// queue, decode their images side by side and upload them one at a time, on
// their shared context. A loader ends when the queue is empty.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Selector.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Value.h"
#include "platform/gles/GLContext.h"

class CCTexture2D;

namespace pf {
class Image;
}

class CCTextureCache : public pf::Object {
public:
    PF_CLASS(CCTextureCache)

    // Made on first use.
    static CCTextureCache* sharedTextureCache();
    // Releases the instance (its textures and its loader context go with it),
    // after waiting for its loader threads (see waitForLoaders).
    static void purgeSharedTextureCache();
    // The context the loader thread shares objects with when the calling thread
    // has none current: the view's, handed in by the director (not retained).
    static void setShareContext(pf::GLContext* context);

    CCTextureCache();
    ~CCTextureCache() override;

    // The cached texture of the file, loading it (PNG, JPEG or PVR) on first use.
    // The cache keeps the texture. A scale-2 ("-hd") image that is missing, or
    // that is there but cannot be decoded, is replaced by the scale-1 image of
    // the same name, with a log line naming both files; when no image can be
    // used, the log names the file and the folder searched, and the answer is
    // nullptr.
    CCTexture2D* addImage(const std::string& path);
    // The file that addImage last loaded for this key (the "-hd" file or its
    // scale-1 stand-in), "" when none: frame lists are read to match it.
    std::string fileForKey(const std::string& key) const;
    // Loads on a loader thread and calls `selector` on `target` (retained until
    // then) with the texture, or with nullptr when the image cannot be loaded,
    // on the main thread. A texture already cached is delivered at once.
    void addImageAsync(const std::string& path, pf::Object* target, pf::SEL_CallFuncO selector);
    // Waits up to `seconds` for the asynchronous loads under way to be done
    // (their callbacks may still be on their way); true when none is left.
    bool waitForAsyncLoads(double seconds);
    // Drops the asynchronous loads not yet begun (their targets get nullptr)
    // and waits for the one under way.
    void waitForLoaders();
    // A texture of the image, stored under `key` unless the key is empty; a key
    // that is cached gives the cached texture.
    CCTexture2D* addCGImage(pf::Image* image, const std::string& key);
    CCTexture2D* addPVRImage(const std::string& path);
    // Raw PVRTC data of a square image of side `width`.
    CCTexture2D* addPVRTCImage(const std::string& path, int32_t bpp, bool hasAlpha, int32_t width);

    CCTexture2D* textureForKey(const std::string& key);
    // Every key that maps to the texture (null: nothing).
    void removeTexture(CCTexture2D* texture);
    void removeTextureForKey(const std::string& key);
    void removeAllTextures();
    // Textures that nobody but the cache holds.
    void removeUnusedTextures();
    void dumpCachedTextureInfo();
    // "<CCTextureCache = ADDRESS | num of textures =  n | keys: (...)>".
    std::string description() const override;

private:
    class LoadingMark {
    public:
        LoadingMark(CCTextureCache* cache, const std::string& key);
        ~LoadingMark();
        LoadingMark(const LoadingMark&) = delete;
        LoadingMark& operator=(const LoadingMark&) = delete;

    private:
        CCTextureCache* cache_;
        const std::string& key_;
    };

    CCTexture2D* cachedTexture(const std::string& key) const;
    void store(const std::string& key, CCTexture2D* texture);
    // The image of a file (the scale-1 one standing in for a scale-2 one that
    // cannot be used), and in `file` the file read; nullptr, logged, when none.
    pf::Image* decodeImage(const std::string& path, std::string& file);
    // A texture of the image stored under the key (or the one another thread stored first).
    CCTexture2D* storeImage(const std::string& key, pf::Image* image, const std::string& file);
    // An asynchronous load asked for.
    struct AsyncLoad {
        std::string key;
        pf::Ref<pf::GLContext> share;  // the context the loaders' context shares with
        pf::Ref<pf::Object> target;
        pf::SEL_CallFuncO selector;
    };
    void startLoader();
    // A loader thread's body: loads from the queue until it is empty or the
    // thread is cancelled.
    void runLoader();
    CCTexture2D* loadOnLoaderThread(const std::string& key, pf::GLContext* share);
    // Counts the load done and hands the answer to its target on the main thread.
    void answer(AsyncLoad& load, pf::Ref<CCTexture2D> texture);

    pf::Ref<pf::Dictionary> textures_;
    std::map<std::string, std::string> files_;  // key -> the image file loaded (under dictLock_)
    mutable pf::RecursiveLock dictLock_;
    pf::Lock contextLock_;
    // Keys whose images a thread is loading now (under loadingLock_).
    std::set<std::string> loading_;
    std::mutex loadingLock_;
    std::condition_variable loadingDone_;
    std::mutex loadersLock_;
    std::vector<pf::Ref<pf::Thread>> loaders_;  // started by addImageAsync (under loadersLock_)
    int asyncLoads_ = 0;                        // begun and not yet done (under asyncLock_)
    std::mutex asyncLock_;
    std::condition_variable asyncDone_;
    // Loads not yet begun, in the order asked for, and the loaders running
    // (at most decodeSlots_; under queueLock_).
    std::deque<AsyncLoad> queue_;
    int loadersRunning_ = 0;
    const int decodeSlots_;
    std::mutex queueLock_;
    // The loader threads' GL context, made on first use (under contextLock_).
    pf::Ref<pf::GLContext> auxContext_;
};
