// HTTP responses kept on disk (a headers property list and the body per URL),
// in a session store or a permanent store, used according to each request's
// cache policy. The permanent store "<path>/PermanentStore" is shared by every
// cache on the path; each cache has a session store of its own, a folder in
// "<path>/SessionStore" that it holds through a locked file beside it for as
// long as it uses the path, so caches of several games on one data folder
// never remove each other's session responses.
#pragma once

#include "platform/foundation/Files.h"
#include "rewards/http/KP_NetHTTPRequest.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace kp {

class KP_NetDownloadCache : public pf::Object, public KP_NetCacheDelegate {
public:
    PF_CLASS(KP_NetDownloadCache)
    KP_NetDownloadCache() = default;
    // Lets its session store go, as a change of path does.
    ~KP_NetDownloadCache() override;

    // The process's cache under the user's caches folder ("NetHTTPRequestCache"),
    // holding its session store for the process's life. Whatever is not a
    // folder where its folders go, a link to one too, is moved aside first;
    // one whose folder still cannot be made keeps nothing (no storage path).
    static KP_NetDownloadCache* sharedCache();
    static const std::vector<std::string>& fileExtensionsToHandleAsHTML();
    // 32 upper-case hex digits of the MD5 of the URL text (one trailing "/"
    // dropped); empty for an empty URL.
    static std::string keyForURL(pf::URL* url);
    static bool serverAllowsResponseCachingForRequest(KP_NetHTTPRequest* request);

    std::string storagePath() const;
    // Removes the session store of the old path, creates the folders and a new
    // session store, and sweeps the session stores of caches gone (their lock
    // is free) and what older versions left at the top of "SessionStore";
    // temporary files a live writer holds stay, and so does a store whose lock
    // file cannot be opened or that cannot be removed (one log line in the
    // process names it). A link in place of the path, "SessionStore" or
    // "PermanentStore" is never followed but moved aside; links below them go
    // as links. Raises KP_NetException "FileExistsAtCachePath" or
    // "FailedToCreateCacheDirectory".
    void setStoragePath(const std::string& path);
    void setDefaultCachePolicy(int policy);
    bool shouldRespectCacheControlHeaders() const { return respectCacheControl_.load(); }
    void setShouldRespectCacheControlHeaders(bool on) { respectCacheControl_.store(on); }

    int defaultCachePolicy() const override;
    double expiryDateForRequest(KP_NetHTTPRequest* request, double maxAge) override;
    void updateExpiryForRequest(KP_NetHTTPRequest* request, double maxAge) override;
    bool canUseCachedDataForRequest(KP_NetHTTPRequest* request) override;
    void removeCachedDataForRequest(KP_NetHTTPRequest* request) override;
    bool isCachedDataCurrentForRequest(KP_NetHTTPRequest* request) override;
    void storeResponseForRequest(KP_NetHTTPRequest* request, double maxAge) override;
    void removeCachedDataForURL(pf::URL* url) override;
    pf::Dictionary* cachedResponseHeadersForURL(pf::URL* url) override;
    pf::Data* cachedResponseDataForURL(pf::URL* url) override;
    std::string pathToCachedResponseDataForURL(pf::URL* url) override;
    std::string pathToCachedResponseHeadersForURL(pf::URL* url) override;
    std::string pathToStoreCachedResponseHeadersForRequest(KP_NetHTTPRequest* request) override;
    std::string pathToStoreCachedResponseDataForRequest(KP_NetHTTPRequest* request) override;
    // The session policy empties this cache's own session store alone.
    void clearCachedResponsesForStoragePolicy(int storagePolicy) override;

private:
    std::string pathToFile(const std::string& name);
    // The folder a storage policy keeps responses in; empty without one, or
    // when a link stands in place of it or of a folder it is in.
    std::string storeFor(int storagePolicy) const;
    void takeSessionStore();
    void releaseSessionStore();
    static std::string fileExtensionForURL(pf::URL* url);
    mutable std::recursive_mutex accessLock_;
    std::string storagePath_;
    std::string sessionStore_;
    pf::LockedFile sessionStoreLock_;  // "<sessionStore_>.lock", held while the store is in use
    int defaultCachePolicy_ = KP_NetCachePolicyRevalidateWhenStale;
    std::atomic<bool> respectCacheControl_{true};
};

}  // namespace kp
