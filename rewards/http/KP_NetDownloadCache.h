// HTTP responses kept on disk (a headers property list and the body per URL),
// in a session store or a permanent store, used according to each request's
// cache policy.
#pragma once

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

    // The process's cache under the user's caches folder ("NetHTTPRequestCache").
    // Whatever is not a folder where its folders go is moved aside first; one
    // whose folder still cannot be made keeps nothing (no storage path).
    static KP_NetDownloadCache* sharedCache();
    static const std::vector<std::string>& fileExtensionsToHandleAsHTML();
    // 32 upper-case hex digits of the MD5 of the URL text (one trailing "/"
    // dropped); empty for an empty URL.
    static std::string keyForURL(pf::URL* url);
    static bool serverAllowsResponseCachingForRequest(KP_NetHTTPRequest* request);

    std::string storagePath() const;
    // Creates the folders and empties the session store of the old and new
    // paths; raises KP_NetException "FileExistsAtCachePath" or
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
    void clearCachedResponsesForStoragePolicy(int storagePolicy) override;

private:
    std::string pathToFile(const std::string& name);
    static std::string fileExtensionForURL(pf::URL* url);
    mutable std::recursive_mutex accessLock_;
    std::string storagePath_;
    int defaultCachePolicy_ = KP_NetCachePolicyRevalidateWhenStale;
    std::atomic<bool> respectCacheControl_{true};
};

}  // namespace kp
