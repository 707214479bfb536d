#include "rewards/http/KP_NetDownloadCache.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "rewards/http/KP_NetHTTPRequestPrivate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

namespace kp {

namespace fs = std::filesystem;
namespace {
constexpr const char* kWho = "KP_NetDownloadCache";
constexpr const char* kSession = "SessionStore";
constexpr const char* kPermanent = "PermanentStore";
constexpr const char* kLockExtension = "lock";
constexpr const char* kExpiresKey = "X-NetHTTPRequest-Expires";
constexpr const char* kStatusKey = "X-NetHTTPRequest-Response-Status-Code";

// The cache's folder and its two stores, in the order they are made.
std::vector<std::string> cacheFolders(const std::string& path) {
    return {path, pf::path::appendingPathComponent(path, kSession), pf::path::appendingPathComponent(path, kPermanent)};
}

// Anything but a folder where a folder of the cache goes would keep the cache
// off at every start, and a link would lead its sweeps elsewhere. It can hold
// only cache, so it is moved aside.
void moveAsideWhatIsNoFolder(const std::string& path) {
    moveAsideWhatIsMisplaced(kWho, cacheFolders(path), Misplaced::AnythingButAFolder);
}

// Removes what the folder `dir` holds but the temporary files live writers
// hold (stale ones go through removeStaleTemporaryFilesIn). Nothing is listed
// through a link at `dir`, and a link in it goes as a link. Raises
// KP_NetException "FailedToTraverseCacheDirectory" or "FailedToRemoveCacheFile";
// `cause`, when given, gets the error behind it.
void emptyFolder(const std::string& dir, std::error_code* cause = nullptr) {
    const auto fail = [&](const std::error_code& ec, const char* name, const char* what) {
        if (cause) *cause = ec;
        throw KP_NetException(name, what + (" at path '" + dir + "'"));
    };
    std::error_code ec = isFolderItself(dir) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
    std::vector<fs::path> entries;
    if (!ec)
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) fail(ec, "FailedToTraverseCacheDirectory", "Listing cache directory failed");
    for (const auto& p : entries) {
        if (pf::isTemporaryFileName(p.filename().string()) && fs::is_regular_file(fs::symlink_status(p, ec))) continue;
        fs::remove_all(p, ec);
        if (ec) fail(ec, "FailedToRemoveCacheFile", "Failed to remove cached data");
    }
    pf::removeStaleTemporaryFilesIn(dir);
}

// Empties and removes a session store's folder (a link or a file in its place
// goes as it is); the error when anything stays (a temporary file a live
// writer holds, or what could not be removed), none when it is gone.
std::error_code removeStoreFolder(const std::string& dir) {
    std::error_code cause;
    try {
        emptyFolder(dir, &cause);
    } catch (const KP_NetException&) {
        // The removal below tells whether anything stayed.
    }
    std::error_code ec;
    fs::remove(dir, ec);
    return ec && cause ? cause : ec;
}

// Each cache's session store is a folder "<name>" in "SessionStore", beside a
// file "<name>.lock" that the cache holds locked while it uses the folder. The
// lock file is locked from the moment it has its name and is made before the
// folder; it is removed only after the folder, or kept (unlocked) when the
// folder could not go. So a folder whose lock file is missing, or whose lock
// is free, belongs to no live cache.

// 16 random hex digits.
std::string newStoreName() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char name[17];
    std::snprintf(name, sizeof name, "%016llX", static_cast<unsigned long long>(random()));
    return name;
}

bool foldersThemselves(const std::vector<std::string>& dirs) {
    return std::all_of(dirs.begin(), dirs.end(), isFolderItself);
}

bool isMissing(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Logs, once per store in the process, that a sweep leaves `store` as it is,
// `why` (and the error `err`): its lock file cannot be opened (another
// user's, say), so whether a live cache holds it cannot be told; or no live
// cache holds it but it cannot be removed.
void noteStoreStays(const std::string& store, const char* why, int err) {
    static std::mutex named;
    static std::set<std::string> stores;
    std::lock_guard lock(named);
    if (stores.insert(store).second)
        pf::logf("%s: the session store '%s' stays: %s (%s)", kWho, store.c_str(), why, std::strerror(err));
}

// Removes a store no live cache holds; false (the log names it) when it stays.
bool removeAbandonedStore(const std::string& store) {
    const std::error_code ec = removeStoreFolder(store);
    if (ec) noteStoreStays(store, "it cannot be removed", ec.value());
    return !ec;
}

// Sweeps the session stores no live cache holds and the responses older
// versions kept at the top of `sessionStores`. Another start may be sweeping
// the same at once, so what is already gone is no error.
void sweepAbandonedStores(const std::string& sessionStores) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(sessionStores, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    for (const auto& entry : entries) {
        const std::string p = entry.string();
        const std::string name = entry.filename().string();
        const fs::file_status st = fs::symlink_status(entry, ec);
        if (ec) continue;
        if (fs::is_directory(st)) {
            if (isMissing(pf::path::appendingPathExtension(p, kLockExtension))) removeAbandonedStore(p);
        } else if (fs::is_regular_file(st) && pf::isTemporaryFileName(name)) {
            continue;  // removeStaleTemporaryFilesIn below
        } else if (fs::is_regular_file(st) && pf::path::pathExtension(name) == kLockExtension) {
            pf::LockedFile lock;
            const std::string store = pf::path::deletingPathExtension(p);
            // Taken only when no cache holds it: EBUSY while one does, ENOENT
            // once another start has swept it. Whatever stands at the store's
            // name, a link among them, goes as it is.
            if (lock.open(p, true, pf::FileAccess::Shared)) {
                if (removeAbandonedStore(store)) lock.discard();
            } else if (errno != EBUSY && errno != ENOENT) {
                noteStoreStays(store, "its lock file cannot be judged", errno);
            }
        } else {
            fs::remove(entry, ec);
        }
    }
    pf::removeStaleTemporaryFilesIn(sessionStores);
}

}  // namespace

KP_NetDownloadCache::~KP_NetDownloadCache() {
    std::lock_guard lock(accessLock_);
    releaseSessionStore();
}

KP_NetDownloadCache* KP_NetDownloadCache::sharedCache() {
    static std::once_flag once;
    static KP_NetDownloadCache* cache = nullptr;
    std::call_once(once, [] {
        cache = new KP_NetDownloadCache();
        try {
            const std::string path = pf::path::appendingPathComponent(pf::cachesDirectory(), "NetHTTPRequestCache");
            moveAsideWhatIsNoFolder(path);
            cache->setStoragePath(path);
        } catch (const KP_NetException& e) {
            // Without its folder the cache keeps nothing; requests go to the network.
            pf::logf("KP_NetDownloadCache: %s; nothing is cached", e.what());
            std::lock_guard lock(cache->accessLock_);
            cache->storagePath_.clear();
        }
    });
    return cache;
}

const std::vector<std::string>& KP_NetDownloadCache::fileExtensionsToHandleAsHTML() {
    // Never destroyed: a page's rewrite may still read it while the process exits.
    static const auto* list = new std::vector<std::string>{"asp", "aspx", "jsp", "php", "rb", "py", "pl", "cgi"};
    return *list;
}

std::string KP_NetDownloadCache::keyForURL(pf::URL* url) {
    if (!url) return {};
    std::string text = url->absoluteString();
    if (text.empty()) return {};
    if (text.back() == '/') text.pop_back();
    std::string hex = pf::crypto::hex(pf::crypto::md5(text));
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

std::string KP_NetDownloadCache::fileExtensionForURL(pf::URL* url) {
    std::string ext = pf::path::pathExtension(url->path());
    std::string lower = text::lower(ext);
    if (ext.empty() || std::find(fileExtensionsToHandleAsHTML().begin(), fileExtensionsToHandleAsHTML().end(), lower) !=
                           fileExtensionsToHandleAsHTML().end())
        return "html";
    return ext;
}

std::string KP_NetDownloadCache::storagePath() const {
    std::lock_guard lock(accessLock_);
    return storagePath_;
}

void KP_NetDownloadCache::setStoragePath(const std::string& path) {
    std::lock_guard lock(accessLock_);
    releaseSessionStore();
    storagePath_ = path;
    const std::string sessionStores = pf::path::appendingPathComponent(path, kSession);
    // A link never stands for a folder of the cache: each start's sweep, and
    // every clear, would empty whatever it points to.
    moveAsideWhatIsMisplaced(kWho, cacheFolders(path), Misplaced::Link);
    for (const std::string& dir : cacheFolders(path)) {
        std::error_code ec;
        if (fs::is_symlink(dir, ec))
            throw KP_NetException("FileExistsAtCachePath", "Cannot create a directory for the cache at '" + dir +
                                                               "', because a link that cannot be moved is there");
        bool isDirectory = false;
        if (pf::fileExists(dir, &isDirectory)) {
            if (!isDirectory)
                throw KP_NetException("FileExistsAtCachePath", "Cannot create a directory for the cache at '" + dir +
                                                                   "', because a file already exists");
            continue;
        }
        pf::createDirectories(dir);
        if (!pf::fileExists(dir, &isDirectory) || !isDirectory)
            throw KP_NetException("FailedToCreateCacheDirectory",
                                  "Failed to create a directory for the cache at '" + dir + "'");
    }
    takeSessionStore();
    sweepAbandonedStores(sessionStores);
}

void KP_NetDownloadCache::takeSessionStore() {
    const std::string stores = pf::path::appendingPathComponent(storagePath_, kSession);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string store = pf::path::appendingPathComponent(stores, newStoreName());
        pf::LockedFile lock;
        // Fails while another cache holds a lock of that name.
        if (!lock.open(pf::path::appendingPathExtension(store, kLockExtension), false, pf::FileAccess::Shared))
            continue;
        std::error_code ec;
        if (!fs::create_directory(store, ec)) {
            // A folder left by a cache gone: a later sweep takes it.
            lock.discard();
            continue;
        }
        sessionStore_ = store;
        sessionStoreLock_ = std::move(lock);
        return;
    }
    throw KP_NetException("FailedToCreateCacheDirectory",
                          "Failed to create a session store for the cache in '" + stores + "'");
}

void KP_NetDownloadCache::releaseSessionStore() {
    if (sessionStore_.empty()) return;
    // A store reached through a link put in place of a folder since the start
    // is left alone, as one that could not be removed is.
    if (foldersThemselves({storagePath_, pf::path::appendingPathComponent(storagePath_, kSession)}) &&
        !removeStoreFolder(sessionStore_))
        sessionStoreLock_.discard();
    else
        sessionStoreLock_ = pf::LockedFile();  // unlocked: the next start sweeps what stayed
    sessionStore_.clear();
}

int KP_NetDownloadCache::defaultCachePolicy() const {
    std::lock_guard lock(accessLock_);
    return defaultCachePolicy_;
}

void KP_NetDownloadCache::setDefaultCachePolicy(int policy) {
    std::lock_guard lock(accessLock_);
    defaultCachePolicy_ = policy == 0 ? KP_NetCachePolicyRevalidateWhenStale : policy;
}

double KP_NetDownloadCache::expiryDateForRequest(KP_NetHTTPRequest* request, double maxAge) {
    return KP_NetHTTPRequest::expiryDateForRequest(request, maxAge);
}

std::string KP_NetDownloadCache::storeFor(int storagePolicy) const {
    std::lock_guard lock(accessLock_);
    if (storagePath_.empty() || (storagePolicy == KP_NetCacheStorageSession && sessionStore_.empty())) return {};
    // The store and the folders it is in. A link put in place of one since the
    // start is never followed: the store holds nothing until the next start
    // moves the link aside.
    const std::vector<std::string> folders =
        storagePolicy == KP_NetCacheStorageSession
            ? std::vector<std::string>{storagePath_, pf::path::appendingPathComponent(storagePath_, kSession),
                                       sessionStore_}
            : std::vector<std::string>{storagePath_, pf::path::appendingPathComponent(storagePath_, kPermanent)};
    return foldersThemselves(folders) ? folders.back() : std::string();
}

std::string KP_NetDownloadCache::pathToStoreCachedResponseHeadersForRequest(KP_NetHTTPRequest* request) {
    const std::string dir = storeFor(request->cacheStoragePolicy());
    return dir.empty() ? dir : pf::path::appendingPathComponent(dir, keyForURL(request->url()) + ".cachedheaders");
}

std::string KP_NetDownloadCache::pathToStoreCachedResponseDataForRequest(KP_NetHTTPRequest* request) {
    const std::string dir = storeFor(request->cacheStoragePolicy());
    return dir.empty() ? dir
                       : pf::path::appendingPathComponent(
                             dir, keyForURL(request->url()) + "." + fileExtensionForURL(request->url()));
}

std::string KP_NetDownloadCache::pathToFile(const std::string& name) {
    std::lock_guard lock(accessLock_);
    for (int storagePolicy : {KP_NetCacheStorageSession, KP_NetCacheStoragePermanent}) {
        const std::string dir = storeFor(storagePolicy);
        if (dir.empty()) continue;
        std::string p = pf::path::appendingPathComponent(dir, name);
        if (pf::fileExists(p)) return p;
    }
    return {};
}

std::string KP_NetDownloadCache::pathToCachedResponseHeadersForURL(pf::URL* url) {
    return pathToFile(keyForURL(url) + ".cachedheaders");
}

std::string KP_NetDownloadCache::pathToCachedResponseDataForURL(pf::URL* url) {
    return pathToFile(keyForURL(url) + "." + fileExtensionForURL(url));
}

pf::Dictionary* KP_NetDownloadCache::cachedResponseHeadersForURL(pf::URL* url) {
    std::string path = pathToCachedResponseHeadersForURL(url);
    // A file that does not read as a dictionary is no entry.
    return path.empty() ? nullptr : pf::Dictionary::dictionaryWithContentsOfFile(path);
}

pf::Data* KP_NetDownloadCache::cachedResponseDataForURL(pf::URL* url) {
    std::string path = pathToCachedResponseDataForURL(url);
    return path.empty() ? nullptr : pf::readFile(path);
}

void KP_NetDownloadCache::removeCachedDataForURL(pf::URL* url) {
    std::lock_guard lock(accessLock_);
    if (storagePath_.empty()) return;
    for (const std::string& p : {pathToCachedResponseHeadersForURL(url), pathToCachedResponseDataForURL(url)})
        if (!p.empty()) pf::removeFile(p);
}

void KP_NetDownloadCache::removeCachedDataForRequest(KP_NetHTTPRequest* request) {
    removeCachedDataForURL(request->url());
}

void KP_NetDownloadCache::updateExpiryForRequest(KP_NetHTTPRequest* request, double maxAge) {
    std::string path = pathToStoreCachedResponseHeadersForRequest(request);
    if (path.empty()) return;
    pf::Dictionary* headers = pf::Dictionary::dictionaryWithContentsOfFile(path);
    if (!headers) return;
    double expires = expiryDateForRequest(request, maxAge);
    if (expires == 0) return;
    headers->setObject(pf::Number::numberWithDouble(expires), kExpiresKey);
    headers->writeToFile(path);
}

bool KP_NetDownloadCache::serverAllowsResponseCachingForRequest(KP_NetHTTPRequest* request) {
    const pf::HeaderFields& h = request->responseHeaderFields();
    if (const std::string* cc = h.find("Cache-Control")) {
        std::string v = text::lower(*cc);
        if (v == "no-cache" || v == "no-store") return false;
    }
    if (const std::string* pragma = h.find("Pragma"))
        if (text::lower(*pragma) == "no-cache") return false;
    return true;
}

void KP_NetDownloadCache::storeResponseForRequest(KP_NetHTTPRequest* request, double maxAge) {
    std::lock_guard lock(accessLock_);
    if (request->error() || !request->responseHeaders() || (request->cachePolicy() & KP_NetCachePolicyNoWrite)) return;
    int status = request->responseStatusCode();
    if (status != 200 && status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return;
    if (respectCacheControl_ && !serverAllowsResponseCachingForRequest(request)) return;
    std::string headersPath = pathToStoreCachedResponseHeadersForRequest(request);
    std::string dataPath = pathToStoreCachedResponseDataForRequest(request);
    if (headersPath.empty()) return;
    pf::Dictionary* headers = request->responseHeaders();
    if (request->isResponseCompressed()) headers->removeObjectForKey("Content-Encoding");
    double expires = expiryDateForRequest(request, maxAge);
    if (expires != 0) headers->setObject(pf::Number::numberWithDouble(expires), kExpiresKey);
    headers->setObject(pf::Number::numberWithInt(status), kStatusKey);
    pf::Data* body = request->downloadDestinationPath().empty() ? request->responseData() : nullptr;
    bool stored = true;
    if (body) {
        // The stored length is that of the stored (inflated) body.
        headers->setObject(pf::String::create(std::to_string(body->length())), "Content-Length");
        stored = pf::writeFileAtomically(dataPath, body);
    } else if (!request->downloadDestinationPath().empty() && request->downloadDestinationPath() != dataPath) {
        stored = pf::copyFileAtomically(request->downloadDestinationPath(), dataPath);
        if (stored) headers->setObject(pf::String::create(std::to_string(pf::fileSize(dataPath))), "Content-Length");
    }
    // A store that fails leaves no entry, old or partial; the request goes on.
    if (!stored || !headers->writeToFile(headersPath)) {
        pf::removeFile(headersPath);
        pf::removeFile(dataPath);
    }
}

bool KP_NetDownloadCache::canUseCachedDataForRequest(KP_NetHTTPRequest* request) {
    int policy = request->cachePolicy();
    if (policy & KP_NetCachePolicyNoRead) return false;
    if (policy & KP_NetCachePolicyCacheOnly) return true;
    if (!cachedResponseHeadersForURL(request->url()) || pathToCachedResponseDataForURL(request->url()).empty())
        return false;
    if ((policy & KP_NetCachePolicyPreferCache) ||
        (request->complete() && (policy & KP_NetCachePolicyFallbackOnFailure)))
        return true;
    if ((policy & KP_NetCachePolicyRevalidateWhenStale) ||
        ((policy & KP_NetCachePolicyRevalidate) && request->responseHeaders()))
        return isCachedDataCurrentForRequest(request);
    return false;
}

bool KP_NetDownloadCache::isCachedDataCurrentForRequest(KP_NetHTTPRequest* request) {
    std::lock_guard lock(accessLock_);
    if (storagePath_.empty()) return false;
    pf::Dictionary* cached = cachedResponseHeadersForURL(request->url());
    if (!cached || pathToCachedResponseDataForURL(request->url()).empty()) return false;
    if (request->responseStatusCode() == 304) return true;
    if (request->responseHeaders() && request->complete()) {
        for (const char* name : {"Etag", "Last-Modified"}) {
            const std::string* mine = request->responseHeaderFields().find(name);
            pf::String* stored = headerValue(cached, name);
            if (!mine || !stored || stored->str() != *mine) return false;
        }
    }
    if (!respectCacheControl_) return true;
    pf::Number* expires = cached->numberForKey(kExpiresKey);
    return expires && expires->doubleValue() >= pf::clock().wallTime();
}

void KP_NetDownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy) {
    std::lock_guard lock(accessLock_);
    const std::string dir = storeFor(storagePolicy);
    if (dir.empty()) return;
    // A temporary file a download or store is writing (and holds locked) is
    // left to it; in the permanent store it may be another instance's.
    emptyFolder(dir);
}

}  // namespace kp
