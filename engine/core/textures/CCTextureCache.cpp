/*
 * Turns image files into GL textures and keeps them in a table, so a repeated request for a key
 * gets the stored object. A direct load checks the table, marks the key as loading, decodes, then
 * uploads and stores. An asynchronous load is queued; loader threads decode in parallel, upload in
 * turn on one context, and post the texture to the main thread. The table, queue, load count,
 * thread list, loading keys and context have separate locks, so decoding does not block lookups.
 * PVR files differ: they are read and uploaded with the table locked.
 */
#include "engine/core/textures/CCTextureCache.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/base/CCConfiguration.h"
#include "engine/core/base/CCFileUtils.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/textures/CCTexture2D.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Shared.h"
#include "platform/gles/GL.h"
#include "platform/graphics/Image.h"

namespace {

pf::SharedInstance<CCTextureCache> gSharedCCTextureCache;
pf::Weak<pf::GLContext> gShareContext;

// Loaders that may run at once: one fewer than the cores this process may
// use, and at least one.
int decodeSlotCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // When the affinity call fails, two cores are assumed, which gives one loader. With 8 usable
    // cores the result is 7; with a single core, max(1, 0) still leaves one loader, without which
    // queued loads would never be taken.
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    return std::max(1, cores - 1);
}

std::string lowercase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWith(const std::string& s, const char* suffix) {
    const std::string_view sv(suffix);
    return s.size() >= sv.size() && std::string_view(s).substr(s.size() - sv.size()) == sv;
}

// Tests the whole tail of the name, because the last extension of "a.pvr.ccz" is only ".ccz". The
// key is lowercased first since endsWith compares case exactly.
bool isPVR(const std::string& key) {
    const std::string lower = lowercase(key);
    return endsWith(lower, ".pvr") || endsWith(lower, ".pvr.gz") || endsWith(lower, ".pvr.ccz");
}

// "dir/a-hd.png" -> "dir/a.png"; "" when the name has no "-hd" before its extension.
std::string standardResolutionOf(const std::string& path) {
    const std::string base = pf::path::deletingPathExtension(path);
    // An empty result tells decodeImage that there is no scale-1 name to fall back to. The
    // comparison is case-sensitive, so "a-HD.png" gives "" as well.
    if (!endsWith(base, "-hd")) return "";
    const std::string ext = pf::path::pathExtension(path);
    const std::string standard = base.substr(0, base.size() - 3);
    return ext.empty() ? standard : standard + "." + ext;
}

// Where a file was looked for: a relative name that was not found in the
// bundle is named inside the bundle folder.
std::string searchedPath(const std::string& file) {
    if (file.empty() || pf::path::isAbsolute(file)) return file;
    return pf::path::appendingPathComponent(pf::Bundle::main().resourcePath(), file);
}

// The image of a file. (A JPEG is used as decoded: passing it through a PNG
// encoding, as the system's image classes do, gives back the same pixels.)
pf::Image* readImage(const std::string& file, std::string& error) {
    bool isDirectory = false;
    // A directory also counts as existing, so it is ruled out separately before the decoder gets
    // the path.
    if (!pf::fileExists(file, &isDirectory) || isDirectory) {
        error = "no such file";
        return nullptr;
    }
    pf::Image* image = pf::Image::imageWithContentsOfFile(file, &error);
    // Fills in a reason when the decoder gave none, so that the log lines of decodeImage do not
    // end in an empty message.
    if (!image && error.empty()) error = "not a readable image";
    return image;
}

}  // namespace

CCTextureCache* CCTextureCache::sharedTextureCache() { return gSharedCCTextureCache.get(); }

void CCTextureCache::purgeSharedTextureCache() {
    // Loaders are stopped before the instance is dropped. peek is used rather than get so that
    // purging does not first have to make a cache.
    if (CCTextureCache* cache = gSharedCCTextureCache.peek()) cache->waitForLoaders();
    gSharedCCTextureCache.purge();
}

void CCTextureCache::setShareContext(pf::GLContext* context) { gShareContext = context; }

CCTextureCache::CCTextureCache() : textures_(pf::make<pf::Dictionary>()), decodeSlots_(decodeSlotCount()) {}

CCTextureCache::~CCTextureCache() {
    textures_ = nullptr;
    auxContext_ = nullptr;
}

// The lock is recursive, so methods that already hold dictLock_, such as storeImage and
// addPVRImage, can call this and store without deadlocking on themselves.
CCTexture2D* CCTextureCache::cachedTexture(const std::string& key) const {
    std::lock_guard<pf::RecursiveLock> lock(dictLock_);
    return static_cast<CCTexture2D*>(textures_->objectForKey(key));
}

void CCTextureCache::store(const std::string& key, CCTexture2D* texture) {
    std::lock_guard<pf::RecursiveLock> lock(dictLock_);
    textures_->setObject(texture, key);
}

CCTexture2D* CCTextureCache::addImage(const std::string& path) {
    if (path.empty()) {
        ccLog("CCTextureCache: fileimage must not be empty");
        return nullptr;
    }
    // The table is keyed by the stripped name, so "a-hd.png" and "a.png" share one entry, while
    // the path itself is kept for finding the file.
    const std::string key = ccStripHighResSuffix(path);
    if (CCTexture2D* texture = cachedTexture(key)) return texture;

    if (isPVR(key)) {
        std::lock_guard<pf::RecursiveLock> lock(dictLock_);
        // PVR loading holds the table lock from the lookup to the store, so two threads cannot
        // load one file twice and no LoadingMark is needed. The cost is that other users of the
        // table wait meanwhile.
        return addPVRImage(path);
    }

    // Decoded and uploaded without the table's lock, so a loader thread does not
    // hold up the main thread's use of the cache.
    LoadingMark mark(this, key);
    // The table is checked again because making the mark may have waited for another thread that
    // was loading this very key; its texture is then used instead of decoding a second time.
    if (CCTexture2D* texture = cachedTexture(key)) return texture;
    std::string file;
    pf::Image* image = decodeImage(path, file);
    return image ? storeImage(key, image, file) : nullptr;
}

// While it lives, the key is being loaded by this thread: an image being
// loaded on another thread is waited for, not loaded twice.
CCTextureCache::LoadingMark::LoadingMark(CCTextureCache* cache, const std::string& key) : cache_(cache), key_(key) {
    // The wait and the insert happen under one lock, so two threads cannot both claim a key. Marks
    // do not nest: a thread that made a second one for a key it already holds would wait forever.
    // key_ is a reference, so the caller's string must outlive the mark.
    std::unique_lock<std::mutex> lock(cache_->loadingLock_);
    cache_->loadingDone_.wait(lock, [&] { return cache_->loading_.count(key_) == 0; });
    cache_->loading_.insert(key_);
}

CCTextureCache::LoadingMark::~LoadingMark() {
    {
        std::lock_guard<std::mutex> lock(cache_->loadingLock_);
        cache_->loading_.erase(key_);
    }
    // Threads waiting for different keys share this condition variable, so all are woken and each
    // rechecks its own key. Waking just one could pick a thread whose key is still loading and
    // leave the right one asleep.
    cache_->loadingDone_.notify_all();
}

pf::Image* CCTextureCache::decodeImage(const std::string& path, std::string& file) {
    // file is the second result: it ends up naming the file last tried, which storeImage records
    // for fileForKey.
    file = CCFileUtils::fullPathFromRelativePath(path);
    if (const std::string hd = CCFileUtils::doubleResolutionCandidate(file);
        !hd.empty() && pf::fileExists(file) && !pf::fileExists(hd))
        ccLog("CCTextureCache: no scale-2 image %s; using the scale-1 image %s", hd.c_str(), file.c_str());
    std::string error;
    pf::Image* image = readImage(file, error);
    if (!image) {
        // The fallback applies only when the file that failed was itself an "-hd" one. For
        // "dir/a-hd.png" the bundle is searched for "dir/a.png"; for "dir/a.png" standard is empty
        // and the failure stands.
        const std::string standard = standardResolutionOf(file);
        const std::string standardFile = standard.empty() ? "" : pf::Bundle::main().fullPath(standard);
        if (!standardFile.empty() && pf::fileExists(standardFile)) {
            ccLog("CCTextureCache: cannot load the scale-2 image %s: %s; using the scale-1 image %s",
                  searchedPath(file).c_str(), error.c_str(), standardFile.c_str());
            // file and error are both overwritten, so if the scale-1 image fails too, the final
            // log line describes that second attempt.
            file = standardFile;
            image = readImage(file, error);
        }
    }
    if (!image) ccLog("CCTextureCache: cannot load image %s: %s", searchedPath(file).c_str(), error.c_str());
    return image;
}

CCTexture2D* CCTextureCache::storeImage(const std::string& key, pf::Image* image, const std::string& file) {
    pf::Ref<CCTexture2D> texture = pf::make<CCTexture2D>();
    // Needs a current GL context on the calling thread, since the upload happens outside the table
    // lock. On failure nothing is stored, so a later request tries again.
    if (!texture->initWithOwnedImage(image)) {
        ccLog("CCTextureCache: cannot make a texture of %s", file.c_str());
        return nullptr;
    }
    // A loader's upload is complete before any context may draw with it.
    if (!pf::Thread::isMainThread()) glFinish();
    std::lock_guard<pf::RecursiveLock> lock(dictLock_);
    // addCGImage takes no LoadingMark, so it may have stored this key during the decode. The first
    // stored texture wins, and the new one is released when its Ref goes out of scope.
    if (CCTexture2D* other = cachedTexture(key)) return other;
    store(key, texture);
    // This is the only place that fills files_, so PVR textures and those from addCGImage have no
    // entry and fileForKey gives "" for them.
    files_[key] = file;
    return texture;
}

std::string CCTextureCache::fileForKey(const std::string& key) const {
    std::lock_guard<pf::RecursiveLock> lock(dictLock_);
    auto it = files_.find(ccStripHighResSuffix(key));
    return it == files_.end() ? "" : it->second;
}

void CCTextureCache::addImageAsync(const std::string& path, pf::Object* target, pf::SEL_CallFuncO selector) {
    if (path.empty()) {
        ccLog("CCTextureCache: fileimage must not be empty");
        return;
    }
    const std::string key = ccStripHighResSuffix(path);
    if (CCTexture2D* texture = cachedTexture(key)) {
        // A cached texture is delivered before addImageAsync returns, so callers must be ready for
        // their callback to run inside this call.
        if (target && selector) (target->*selector.fn)(texture);
        return;
    }
    // Probed here, on the main thread, so the loader only reads it.
    CCConfiguration::sharedConfiguration();
    // The loader's context shares objects with the one drawing on this thread
    // (the view's), or with the view's context when none is current.
    pf::GLContext* share = pf::GLContext::currentContext();
    if (!share) share = gShareContext.get();

    {
        std::lock_guard<std::mutex> lock(asyncLock_);
        // Counted before the load is queued. Otherwise a quick loader could decrement first, and
        // waitForAsyncLoads could see zero with this load still pending.
        ++asyncLoads_;
    }
    bool more;
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        queue_.push_back(AsyncLoad{key, share, target, selector});
        // Queueing the load and claiming a loader slot are one step under queueLock_. runLoader
        // gives up its slot under the same lock when it finds the queue empty, so a new load is
        // either seen by a running loader or gets a new one. With 3 slots and 3 loaders running,
        // nothing is started and one of those takes the load.
        more = loadersRunning_ < decodeSlots_;
        if (more) ++loadersRunning_;
    }
    // Called after queueLock_ is released, because startLoader may take that lock itself and a
    // std::mutex cannot be locked twice by one thread.
    if (more) startLoader();
}

void CCTextureCache::startLoader() {
    // The thread's closure holds this reference, so the cache cannot be destroyed while a loader
    // still uses it.
    pf::Ref<CCTextureCache> self(this);
    // Tells a loader that ran and ended quickly from one that never ran: isFinished alone is true
    // for both. It is shared with the closure because the thread may outlive this call.
    auto began = std::make_shared<std::atomic<bool>>(false);
    pf::Ref<pf::Thread> loader = pf::make<pf::Thread>(
        [self, began]() {
            began->store(true);
            self->runLoader();
        },
        "CCTextureCache loader");
    {
        std::lock_guard<std::mutex> lock(loadersLock_);
        // Finished threads are dropped here, so the list does not grow with each burst of loads.
        // The new one is listed before it starts, which lets waitForLoaders find and join it.
        std::erase_if(loaders_, [](const pf::Ref<pf::Thread>& t) { return t->isFinished(); });
        loaders_.push_back(loader);
    }
    loader->start();
    if (loader->isFinished() && !began->load()) {
        // No thread could be started: with no other loader to take them, the
        // queued loads are given up.
        std::deque<AsyncLoad> dropped;
        {
            std::lock_guard<std::mutex> lock(queueLock_);
            // Gives back the slot claimed in addImageAsync. If other loaders are running they will
            // empty the queue, so the loads stay; only when the count reaches 0 would they be
            // stranded, and then they are answered with null.
            if (--loadersRunning_ == 0) dropped.swap(queue_);
        }
        for (AsyncLoad& load : dropped) {
            ccLog("CCTextureCache: no loader thread for %s", load.key.c_str());
            answer(load, nullptr);
        }
    }
}

void CCTextureCache::runLoader() {
    for (;;) {
        AsyncLoad load;
        {
            std::lock_guard<std::mutex> lock(queueLock_);
            // Once the cache is shutting down, nothing more is taken.
            if (queue_.empty() || pf::Thread::current()->isCancelled()) {
                --loadersRunning_;
                return;
            }
            load = std::move(queue_.front());
            queue_.pop_front();
        }
        // The Ref keeps the texture alive until its callback has run, even if the main thread
        // removes it from the table in between.
        pf::Ref<CCTexture2D> texture = loadOnLoaderThread(load.key, load.share);
        answer(load, std::move(texture));
    }
}

void CCTextureCache::answer(AsyncLoad& load, pf::Ref<CCTexture2D> texture) {
    {
        std::lock_guard<std::mutex> lock(asyncLock_);
        // The count falls before the callback is posted, so a zero count means that loading has
        // ended, not that the targets have been told.
        --asyncLoads_;
    }
    asyncDone_.notify_all();
    // Everything the load holds moves to the main thread and is released there,
    // where GL objects and nodes may be destroyed.
    pf::performOnMainThread(
        [self = pf::Ref<CCTextureCache>(this), target = std::move(load.target), selector = load.selector,
         texture = std::move(texture), share = std::move(load.share)]() {
            if (target && selector) (target.get()->*selector.fn)(texture.get());
        },
        false);
}

bool CCTextureCache::waitForAsyncLoads(double seconds) {
    std::unique_lock<std::mutex> lock(asyncLock_);
    // The result is the condition's value when the wait ends, so a timeout with loads still
    // pending gives false.
    return asyncDone_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return asyncLoads_ == 0; });
}

CCTexture2D* CCTextureCache::loadOnLoaderThread(const std::string& key, pf::GLContext* share) {
    // Once the cache is shutting down, nothing more is loaded.
    auto cancelled = [] { return pf::Thread::current()->isCancelled(); };
    // Declared before the context lock, so it is destroyed after it: the key stays marked until
    // the texture is in the table, and a waiting thread then finds it there. It stays empty for
    // PVR keys.
    std::optional<LoadingMark> mark;
    pf::Image* image = nullptr;
    std::string file;
    if (!isPVR(key)) {
        // Loaders decode side by side; they take turns only for the shared context.
        mark.emplace(this, key);
        if (CCTexture2D* texture = cachedTexture(key)) return texture;
        image = decodeImage(key, file);
        if (!image) return nullptr;
    }
    std::lock_guard<pf::Lock> lock(contextLock_);
    // Checked after the wait for the lock, which can be long when other loaders are uploading, so
    // a cancelled loader does not start an upload.
    if (cancelled()) return nullptr;
    // Made by the first loader to get here and reused by later ones, so it shares objects with the
    // context that first load brought along.
    if (!auxContext_) auxContext_ = pf::GLContext::create(share);
    if (!auxContext_ || !pf::GLContext::setCurrentContext(auxContext_)) {
        ccLog("CCTextureCache: the loader thread has no GL context; %s not loaded", key.c_str());
        return nullptr;
    }
    // An image already decoded must go to storeImage: addImage would try to mark the key this
    // thread has marked and wait for itself. A PVR key has no mark, and addImage loads it without
    // making one.
    CCTexture2D* texture = image ? storeImage(key, image, file) : addImage(key);
    // A GL context can be current on only one thread at a time, so it is let go before
    // contextLock_ is released to the next loader.
    pf::GLContext::setCurrentContext(nullptr);
    return texture;
}

void CCTextureCache::waitForLoaders() {
    std::deque<AsyncLoad> dropped;
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        dropped.swap(queue_);
    }
    // Dropped loads are answered too, which releases their targets and brings asyncLoads_ down for
    // anyone in waitForAsyncLoads.
    for (AsyncLoad& load : dropped) answer(load, nullptr);
    std::vector<pf::Ref<pf::Thread>> loaders;
    {
        std::lock_guard<std::mutex> lock(loadersLock_);
        loaders.swap(loaders_);
    }
    // All loaders are cancelled before the first join, so they wind down together. The list was
    // swapped out, so loadersLock_ is not held during the joins.
    for (pf::Ref<pf::Thread>& t : loaders) t->cancel();
    for (pf::Ref<pf::Thread>& t : loaders) t->join();
}

CCTexture2D* CCTextureCache::addCGImage(pf::Image* image, const std::string& key) {
    if (!image) {
        ccLog("CCTextureCache: image must not be null");
        return nullptr;
    }
    std::lock_guard<pf::RecursiveLock> lock(dictLock_);
    // The key is used as given, without stripping "-hd". With an empty key there is no lookup, and
    // each call makes a new texture.
    if (!key.empty()) {
        if (CCTexture2D* texture = cachedTexture(key)) return texture;
    }
    pf::Ref<CCTexture2D> texture = pf::make<CCTexture2D>();
    if (!texture->initWithImage(image)) {
        ccLog("CCTextureCache: cannot make a texture of the image");
        return nullptr;
    }
    if (key.empty()) {
        // Unkeyed textures live as long as the caller's autorelease pool.
        return pf::autoreleaseNew(texture.detach());
    }
    store(key, texture);
    return texture;
}

CCTexture2D* CCTextureCache::addPVRImage(const std::string& path) {
    std::lock_guard<pf::RecursiveLock> lock(dictLock_);
    const std::string key = ccStripHighResSuffix(path);
    if (CCTexture2D* texture = cachedTexture(key)) return texture;
    pf::Ref<CCTexture2D> texture = pf::make<CCTexture2D>();
    if (!texture->initWithPVRFile(CCFileUtils::fullPathFromRelativePath(path))) {
        ccLog("CCTextureCache: cannot load PVR image %s", path.c_str());
        return nullptr;
    }
    store(key, texture);
    return texture;
}

CCTexture2D* CCTextureCache::addPVRTCImage(const std::string& path, int32_t bpp, bool hasAlpha, int32_t width) {
    std::lock_guard<pf::RecursiveLock> lock(dictLock_);
    const std::string key = ccStripHighResSuffix(path);
    if (CCTexture2D* texture = cachedTexture(key)) return texture;
    unsigned char* data = nullptr;
    const long length = ccReadFileIntoMemory(CCFileUtils::fullPathFromRelativePath(path).c_str(), &data);
    if (length < 0) {
        ccLog("CCTextureCache: cannot read PVRTC file %s", path.c_str());
        return nullptr;
    }
    // The data must hold the whole level that GL reads.
    const int64_t needed = std::max<int64_t>(static_cast<int64_t>(bpp) * width * width / 8, 32);
    pf::Ref<CCTexture2D> texture = pf::make<CCTexture2D>();
    // With bpp 4 and width 16, needed is 4 * 16 * 16 / 8 = 128 bytes; with width 4 the 8 bytes
    // computed are raised to 32. The sum uses 64 bits because 4 * 32768 * 32768 exceeds an
    // int32_t. A negative width would square to a positive size, hence its own test. A bpp other
    // than 2 is passed as PVRTC4.
    const bool ok =
        width > 0 && length >= needed &&
        texture->initWithPVRTCData(data, 0, bpp, hasAlpha, width,
                                   bpp == 2 ? kCCTexture2DPixelFormat_PVRTC2 : kCCTexture2DPixelFormat_PVRTC4);
    // The buffer is freed whether or not the texture was made; nothing uses it after this.
    std::free(data);
    if (!ok) {
        ccLog("CCTextureCache: cannot load PVRTC image %s", path.c_str());
        return nullptr;
    }
    store(key, texture);
    return texture;
}

// Looks up the key unchanged, so a file loaded as "a-hd.png" is found under its stripped name
// "a.png".
CCTexture2D* CCTextureCache::textureForKey(const std::string& key) { return cachedTexture(key); }

void CCTextureCache::removeTexture(CCTexture2D* texture) {
    if (!texture) return;
    std::lock_guard<pf::RecursiveLock> lock(dictLock_);
    // Keys are collected first and removed afterwards, since removing entries would disturb the
    // iteration. The Refs keep the key objects alive meanwhile. A texture stored under several
    // keys loses all of them.
    std::vector<pf::Ref<pf::Object>> keys;
    for (auto entry : *textures_)
        if (entry.value == texture) keys.emplace_back(entry.key);
    for (const auto& k : keys) textures_->removeObjectForKey(k.get());
}

void CCTextureCache::removeTextureForKey(const std::string& key) {
    std::lock_guard<pf::RecursiveLock> lock(dictLock_);
    textures_->removeObjectForKey(key);
}

void CCTextureCache::removeAllTextures() {
    std::lock_guard<pf::RecursiveLock> lock(dictLock_);
    textures_->removeAllObjects();
}

void CCTextureCache::removeUnusedTextures() {
    std::lock_guard<pf::RecursiveLock> lock(dictLock_);
    // A count of 1 means the table's own reference is the last. A texture also held by a sprite,
    // or by an answer still on its way to the main thread, has at least 2 and stays.
    std::vector<pf::Ref<pf::Object>> keys;
    for (auto entry : *textures_)
        if (entry.value->retainCount() == 1) keys.emplace_back(entry.key);
    for (const auto& k : keys) textures_->removeObjectForKey(k.get());
}

void CCTextureCache::dumpCachedTextureInfo() {
    std::lock_guard<pf::RecursiveLock> lock(dictLock_);
    for (auto entry : *textures_) (void)entry;
}

std::string CCTextureCache::description() const {
    std::lock_guard<pf::RecursiveLock> lock(dictLock_);
    char head[96];
    std::snprintf(head, sizeof head, "<%s = %08" PRIXPTR " | num of textures =  %zu | keys: ", className(),
                  reinterpret_cast<uintptr_t>(this), textures_->count());
    return head + textures_->allKeys()->description() + ">";
}
