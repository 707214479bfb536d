// One HTTP exchange of the rewards client's HTTP library: URL, method,
// headers, body, credentials, proxy, cache use and where the answer goes. It
// runs on the library's one network thread and reports on the main thread, in
// the order delegate, block, queue.
#pragma once

#include "platform/foundation/Files.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Selector.h"
#include "platform/foundation/Value.h"
#include "platform/net/HTTPMessage.h"
#include "platform/net/URL.h"
#include "rewards/http/KP_NetDataCompressor.h"
#include "rewards/http/KP_NetOperation.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pf {
class Timer;
class RunLoop;
class HTTPCookie;
}  // namespace pf

namespace kp {

class KP_NetHTTPRequest;
class KP_NetInputStream;
class KP_NetTransferGate;
struct KP_NetConnectionInfo;

// Error codes of kNetHTTPRequestErrorDomain.
enum KP_NetErrorType : long {
    KP_NetConnectionFailureErrorType = 1,
    KP_NetRequestTimedOutErrorType = 2,
    KP_NetAuthenticationErrorType = 3,
    KP_NetRequestCancelledErrorType = 4,
    KP_NetUnableToCreateRequestErrorType = 5,
    KP_NetInternalErrorWhileBuildingRequestType = 6,
    KP_NetInternalErrorWhileApplyingCredentialsType = 7,
    KP_NetFileManagementError = 8,
    KP_NetTooMuchRedirectionErrorType = 9,
    KP_NetUnhandledExceptionError = 10,
    KP_NetCompressionError = 11,
    KP_NetResponseTooLongErrorType = 12,
};

// Cache policy bits of a request.
enum KP_NetCachePolicy : int {
    KP_NetCachePolicyDefault = 0,
    KP_NetCachePolicyNoRead = 1,
    KP_NetCachePolicyNoWrite = 2,
    KP_NetCachePolicyRevalidateWhenStale = 4,
    KP_NetCachePolicyRevalidate = 8,
    KP_NetCachePolicyPreferCache = 16,
    KP_NetCachePolicyCacheOnly = 32,
    KP_NetCachePolicyFallbackOnFailure = 64,
};
enum KP_NetCacheStoragePolicy : int { KP_NetCacheStorageSession = 0, KP_NetCacheStoragePermanent = 1 };

// Programming errors and cache directory failures: a name and a reason.
class KP_NetException : public std::runtime_error {
public:
    KP_NetException(std::string name, std::string reason)
        : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }

private:
    std::string name_, reason_;
};

// The download cache's side of a request.
class KP_NetCacheDelegate {
public:
    virtual ~KP_NetCacheDelegate() = default;
    virtual int defaultCachePolicy() const = 0;
    virtual double expiryDateForRequest(KP_NetHTTPRequest* request, double maxAge) = 0;  // 0: none
    virtual void updateExpiryForRequest(KP_NetHTTPRequest* request, double maxAge) = 0;
    virtual bool canUseCachedDataForRequest(KP_NetHTTPRequest* request) = 0;
    virtual void removeCachedDataForRequest(KP_NetHTTPRequest* request) = 0;
    virtual bool isCachedDataCurrentForRequest(KP_NetHTTPRequest* request) = 0;
    virtual void storeResponseForRequest(KP_NetHTTPRequest* request, double maxAge) = 0;
    virtual void removeCachedDataForURL(pf::URL* url) = 0;
    virtual pf::Dictionary* cachedResponseHeadersForURL(pf::URL* url) = 0;
    virtual pf::Data* cachedResponseDataForURL(pf::URL* url) = 0;
    virtual std::string pathToCachedResponseDataForURL(pf::URL* url) = 0;
    virtual std::string pathToCachedResponseHeadersForURL(pf::URL* url) = 0;
    virtual std::string pathToStoreCachedResponseHeadersForRequest(KP_NetHTTPRequest* request) = 0;
    virtual std::string pathToStoreCachedResponseDataForRequest(KP_NetHTTPRequest* request) = 0;
    virtual void clearCachedResponsesForStoragePolicy(int storagePolicy) = 0;
};

// Receivers of a request's events. Every method is optional: a receiver is
// sent one only when respondsToSelector answers yes for its name. By default a
// receiver answers yes for the plain notifications and no for the four whose
// presence changes what the request does: "request:willRedirectToURL:" (the
// receiver must call redirectToURL), "request:didReceiveData:" (the body is
// then not stored), "authenticationNeededForRequest:" and
// "proxyAuthenticationNeededForRequest:" (the receiver must answer).
class KP_NetHTTPRequestDelegate {
public:
    virtual ~KP_NetHTTPRequestDelegate() = default;
    virtual bool respondsToSelector(std::string_view name) const;
    virtual void requestStarted(KP_NetHTTPRequest*) {}
    virtual void requestDidReceiveResponseHeaders(KP_NetHTTPRequest*, pf::Dictionary*) {}
    virtual void requestWillRedirectToURL(KP_NetHTTPRequest*, pf::URL*) {}
    virtual void requestRedirected(KP_NetHTTPRequest*) {}
    virtual void requestFinished(KP_NetHTTPRequest*) {}
    virtual void requestFailed(KP_NetHTTPRequest*) {}
    virtual void requestDidReceiveData(KP_NetHTTPRequest*, pf::Data*) {}
    virtual void authenticationNeededForRequest(KP_NetHTTPRequest*) {}
    virtual void proxyAuthenticationNeededForRequest(KP_NetHTTPRequest*) {}
};

// Progress receivers; every method optional as above (all answered yes by default).
class KP_NetProgressDelegate {
public:
    virtual ~KP_NetProgressDelegate() = default;
    virtual bool respondsToSelector(std::string_view) const { return true; }
    virtual void setProgress(float) {}
    virtual void requestDidReceiveBytes(KP_NetHTTPRequest*, long long) {}
    virtual void requestDidSendBytes(KP_NetHTTPRequest*, long long) {}
    virtual void requestIncrementDownloadSizeBy(KP_NetHTTPRequest*, long long) {}
    virtual void requestIncrementUploadSizeBy(KP_NetHTTPRequest*, long long) {}
};

// Delegate selectors a request may be told to use instead of the defaults.
using KP_RequestSelector = pf::Selector<void (KP_NetHTTPRequestDelegate::*)(KP_NetHTTPRequest*)>;
using KP_HeadersSelector = pf::Selector<void (KP_NetHTTPRequestDelegate::*)(KP_NetHTTPRequest*, pf::Dictionary*)>;
using KP_RedirectSelector = pf::Selector<void (KP_NetHTTPRequestDelegate::*)(KP_NetHTTPRequest*, pf::URL*)>;
using KP_DataSelector = pf::Selector<void (KP_NetHTTPRequestDelegate::*)(KP_NetHTTPRequest*, pf::Data*)>;
#define KP_SELECTOR(Kind, Member, Name) (::kp::Kind{static_cast<decltype(::kp::Kind::fn)>(&Member), Name})

// Credentials as a challenge takes them.
struct KP_NetCredentials {
    std::string username, password, domain;
    bool operator==(const KP_NetCredentials&) const = default;
};

// The object of the queue interface a request reports to (the network queue).
class KP_NetRequestQueueReceiver;

class KP_NetHTTPRequest : public KP_NetOperation {
public:
    PF_CLASS(KP_NetHTTPRequest)
    using Block = std::function<void()>;
    using HeadersBlock = std::function<void(pf::Dictionary*)>;
    using ProgressBlock = std::function<void(unsigned long long size, unsigned long long total)>;
    using SizeBlock = std::function<void(long long size)>;
    using DataBlock = std::function<void(pf::Data*)>;

    static constexpr uint64_t kDefaultMaximumResponseLength = 16ull << 20;
    // However busy an exchange keeps itself (a body dripping in byte by byte),
    // it times out after this many times timeOutSeconds.
    static constexpr double kExchangeTimeOutFactor = 6;

    KP_NetHTTPRequest();
    ~KP_NetHTTPRequest() override;

    static KP_NetHTTPRequest* requestWithURL(pf::URL* url);
    static KP_NetHTTPRequest* requestWithURL(pf::URL* url, KP_NetCacheDelegate* cache, int cachePolicy = 0);
    virtual bool initWithURL(pf::URL* url);

    // --- operation ---
    void start() override;
    void main() override;
    bool isConcurrent() const override { return true; }
    bool isFinished() const override { return finished_.load(); }
    bool isExecuting() const override { return inProgress_.load(); }
    bool isCancelled() const override;
    void cancel() override;
    void clearDelegatesAndCancel();
    void startSynchronous();
    void startAsynchronous();

    // --- configuration ---
    pf::URL* url() const;
    void setURL(pf::URL* url);
    pf::URL* originalURL() const;
    pf::URL* redirectURL() const;
    std::string requestMethod() const;
    void setRequestMethod(std::string_view method);
    KP_NetHTTPRequestDelegate* delegate() const;
    void setDelegate(KP_NetHTTPRequestDelegate* delegate);
    KP_NetRequestQueueReceiver* queue() const;
    void setQueue(KP_NetRequestQueueReceiver* queue);
    KP_NetProgressDelegate* uploadProgressDelegate() const;
    void setUploadProgressDelegate(KP_NetProgressDelegate* receiver);
    KP_NetProgressDelegate* downloadProgressDelegate() const;
    void setDownloadProgressDelegate(KP_NetProgressDelegate* receiver);

    void addRequestHeader(std::string_view name, std::string_view value);
    pf::HeaderFields requestHeaders() const;
    void setRequestHeaders(const pf::HeaderFields& headers);
    std::vector<pf::Ref<pf::HTTPCookie>> requestCookies() const;
    void setRequestCookies(std::vector<pf::Ref<pf::HTTPCookie>> cookies);

    // Body: in memory or, with shouldStreamPostDataFromDisk, in a file.
    void setupPostBody();
    void appendPostData(const void* bytes, size_t length);
    void appendPostData(const pf::Data* data);
    void appendPostDataFromFile(const std::string& path);
    pf::Data* postBody() const;
    void setPostBody(pf::Data* body);
    virtual void buildPostBody();
    void buildRequestHeaders();

#define KP_PROPERTY(Type, name, Setter)                  \
    Type name() const {                                  \
        std::lock_guard<std::recursive_mutex> l_(prop_); \
        return name##_;                                  \
    }                                                    \
    void Setter(Type value) {                            \
        std::lock_guard<std::recursive_mutex> l_(prop_); \
        name##_ = std::move(value);                      \
    }
    KP_PROPERTY(std::string, username, setUsername)
    KP_PROPERTY(std::string, password, setPassword)
    KP_PROPERTY(std::string, domain, setDomain)
    KP_PROPERTY(std::string, proxyUsername, setProxyUsername)
    KP_PROPERTY(std::string, proxyPassword, setProxyPassword)
    KP_PROPERTY(std::string, proxyDomain, setProxyDomain)
    KP_PROPERTY(std::string, proxyHost, setProxyHost)
    KP_PROPERTY(int, proxyPort, setProxyPort)
    KP_PROPERTY(std::string, proxyType, setProxyType)
    KP_PROPERTY(std::string, userAgent, setUserAgent)
    KP_PROPERTY(std::string, downloadDestinationPath, setDownloadDestinationPath)
    KP_PROPERTY(std::string, temporaryFileDownloadPath, setTemporaryFileDownloadPath)
    KP_PROPERTY(std::string, temporaryUncompressedDataDownloadPath, setTemporaryUncompressedDataDownloadPath)
    KP_PROPERTY(std::string, postBodyFilePath, setPostBodyFilePath)
    KP_PROPERTY(std::string, authenticationScheme, setAuthenticationScheme)
    KP_PROPERTY(std::string, authenticationRealm, setAuthenticationRealm)
    KP_PROPERTY(std::string, proxyAuthenticationScheme, setProxyAuthenticationScheme)
    KP_PROPERTY(std::string, proxyAuthenticationRealm, setProxyAuthenticationRealm)
    KP_PROPERTY(std::string, responseStatusMessage, setResponseStatusMessage)
    KP_PROPERTY(int, responseStatusCode, setResponseStatusCode)
    KP_PROPERTY(bool, useCookiePersistence, setUseCookiePersistence)
    KP_PROPERTY(bool, useKeychainPersistence, setUseKeychainPersistence)
    KP_PROPERTY(bool, useSessionPersistence, setUseSessionPersistence)
    KP_PROPERTY(bool, allowCompressedResponse, setAllowCompressedResponse)
    KP_PROPERTY(bool, shouldCompressRequestBody, setShouldCompressRequestBody)
    KP_PROPERTY(bool, shouldStreamPostDataFromDisk, setShouldStreamPostDataFromDisk)
    KP_PROPERTY(bool, shouldPresentAuthenticationDialog, setShouldPresentAuthenticationDialog)
    KP_PROPERTY(bool, shouldPresentProxyAuthenticationDialog, setShouldPresentProxyAuthenticationDialog)
    KP_PROPERTY(bool, shouldPresentCredentialsBeforeChallenge, setShouldPresentCredentialsBeforeChallenge)
    KP_PROPERTY(double, timeOutSeconds, setTimeOutSeconds)
    // Body bytes the reply may bring, counted as received and again as
    // inflated; past it (or when "Content-Length" announces more) the request
    // fails with KP_NetResponseTooLongErrorType and the body is dropped.
    KP_PROPERTY(uint64_t, maximumResponseLength, setMaximumResponseLength)
    KP_PROPERTY(int, numberOfTimesToRetryOnTimeout, setNumberOfTimesToRetryOnTimeout)
    KP_PROPERTY(int, retryCount, setRetryCount)
    KP_PROPERTY(bool, shouldAttemptPersistentConnection, setShouldAttemptPersistentConnection)
    KP_PROPERTY(double, persistentConnectionTimeoutSeconds, setPersistentConnectionTimeoutSeconds)
    KP_PROPERTY(bool, connectionCanBeReused, setConnectionCanBeReused)
    KP_PROPERTY(bool, shouldRedirect, setShouldRedirect)
    KP_PROPERTY(bool, shouldUseRFC2616RedirectBehaviour, setShouldUseRFC2616RedirectBehaviour)
    KP_PROPERTY(int, redirectCount, setRedirectCount)
    KP_PROPERTY(bool, validatesSecureCertificate, setValidatesSecureCertificate)
    KP_PROPERTY(bool, useHTTPVersionOne, setUseHTTPVersionOne)
    KP_PROPERTY(bool, showAccurateProgress, setShowAccurateProgress)
    KP_PROPERTY(bool, shouldResetUploadProgress, setShouldResetUploadProgress)
    KP_PROPERTY(bool, shouldResetDownloadProgress, setShouldResetDownloadProgress)
    KP_PROPERTY(bool, allowResumeForFileDownloads, setAllowResumeForFileDownloads)
    KP_PROPERTY(bool, shouldWaitToInflateCompressedResponses, setShouldWaitToInflateCompressedResponses)
    KP_PROPERTY(int, cachePolicy, setCachePolicy)
    KP_PROPERTY(int, cacheStoragePolicy, setCacheStoragePolicy)
    KP_PROPERTY(double, secondsToCache, setSecondsToCache)
    KP_PROPERTY(bool, didUseCachedResponse, setDidUseCachedResponse)
    KP_PROPERTY(int, tag, setTag)
    KP_PROPERTY(int, authenticationNeeded, setAuthenticationNeeded)
    KP_PROPERTY(int, authenticationRetryCount, setAuthenticationRetryCount)
    KP_PROPERTY(int, proxyAuthenticationRetryCount, setProxyAuthenticationRetryCount)
    KP_PROPERTY(bool, complete, setComplete)
    KP_PROPERTY(unsigned, defaultResponseEncoding, setDefaultResponseEncoding)
    KP_PROPERTY(unsigned, responseEncoding, setResponseEncoding)
    KP_PROPERTY(pf::Ref<pf::URL>, PACurl, setPACurl)
    KP_PROPERTY(pf::ClientIdentity, clientCertificateIdentity, setClientCertificateIdentity)
    KP_PROPERTY(pf::Ref<pf::Dictionary>, userInfo, setUserInfo)
    KP_PROPERTY(KP_RequestSelector, didStartSelector, setDidStartSelector)
    KP_PROPERTY(KP_HeadersSelector, didReceiveResponseHeadersSelector, setDidReceiveResponseHeadersSelector)
    KP_PROPERTY(KP_RedirectSelector, willRedirectSelector, setWillRedirectSelector)
    KP_PROPERTY(KP_RequestSelector, didFinishSelector, setDidFinishSelector)
    KP_PROPERTY(KP_RequestSelector, didFailSelector, setDidFailSelector)
    KP_PROPERTY(KP_DataSelector, didReceiveDataSelector, setDidReceiveDataSelector)
#undef KP_PROPERTY

    // PEM file of trusted authorities for https (empty: the process default).
    std::string CAFile() const;
    void setCAFile(std::string_view path);
    // The gate whose places this request's transfers take (none by default);
    // copies share it.
    std::shared_ptr<KP_NetTransferGate> transferGate() const;
    void setTransferGate(std::shared_ptr<KP_NetTransferGate> gate);

    // 64-bit counters, read whole from any thread.
    uint64_t contentLength() const { return contentLength_.load(); }
    uint64_t partialDownloadSize() const { return partialDownloadSize_.load(); }
    uint64_t postLength() const { return postLength_.load(); }
    uint64_t totalBytesRead() const { return totalBytesRead_.load(); }
    uint64_t totalBytesSent() const { return totalBytesSent_.load(); }

    KP_NetCacheDelegate* downloadCache() const { return downloadCache_.load(); }
    void setDownloadCache(KP_NetCacheDelegate* cache) { downloadCache_.store(cache); }
    KP_NetHTTPRequest* mainRequest() const { return mainRequest_; }

    // --- response ---
    pf::Error* error() const;
    pf::Dictionary* responseHeaders() const;
    const pf::HeaderFields& responseHeaderFields() const { return responseHeaders_; }
    std::vector<pf::Ref<pf::HTTPCookie>> responseCookies() const;
    pf::Data* rawResponseData() const;
    void setRawResponseData(pf::Data* data);
    void setResponseHeaders(const pf::HeaderFields& headers);
    // The body, inflated when it arrived gzip-compressed and kept so.
    pf::Data* responseData() const;
    // nullptr without data; else the body decoded with responseEncoding.
    pf::String* responseString() const;
    bool isResponseCompressed() const;
    // The "id" of the persistent connection in use, 0 when none.
    int connectionID() const;
    bool isSynchronous() const { return isSynchronous_; }

    // --- blocks (set before starting) ---
    void setStartedBlock(Block b) { startedBlock_ = std::move(b); }
    void setHeadersReceivedBlock(HeadersBlock b) { headersReceivedBlock_ = std::move(b); }
    void setCompletionBlock(Block b) { completionBlock_ = std::move(b); }
    void setFailedBlock(Block b) { failureBlock_ = std::move(b); }
    void setBytesReceivedBlock(ProgressBlock b) { bytesReceivedBlock_ = std::move(b); }
    void setBytesSentBlock(ProgressBlock b) { bytesSentBlock_ = std::move(b); }
    void setDownloadSizeIncrementedBlock(SizeBlock b) { downloadSizeIncrementedBlock_ = std::move(b); }
    void setUploadSizeIncrementedBlock(SizeBlock b) { uploadSizeIncrementedBlock_ = std::move(b); }
    void setDataReceivedBlock(DataBlock b) { dataReceivedBlock_ = std::move(b); }
    void setAuthenticationNeededBlock(Block b) { authenticationNeededBlock_ = std::move(b); }
    void setProxyAuthenticationNeededBlock(Block b) { proxyAuthenticationNeededBlock_ = std::move(b); }
    void setRequestRedirectedBlock(Block b) { requestRedirectedBlock_ = std::move(b); }

    // --- answers of the party asked ---
    void redirectToURL(pf::URL* url);
    void retryUsingSuppliedCredentials();
    void cancelAuthentication();

    // --- copies ---
    KP_NetHTTPRequest* HEADRequest();
    Object* copy() const override;

    // --- class-level services ---
    static KP_NetOperationQueue* sharedQueue();
    static pf::RunLoop* threadForRequest(KP_NetHTTPRequest* request);
    // Blocks (at most `seconds`) until the network thread has run what was
    // asked of it so far (cancels among it); false when the time ran out.
    static bool waitForNetworkThread(double seconds);
    static double defaultTimeOutSeconds();
    static void setDefaultTimeOutSeconds(double seconds);
    static KP_NetCacheDelegate* defaultCache();
    static void setDefaultCache(KP_NetCacheDelegate* cache);
    static std::string defaultUserAgentString();
    static void setDefaultUserAgentString(std::string_view agent);
    static void expirePersistentConnections();
    // Connections in the pool (for inspection).
    static size_t persistentConnectionCount();
    static void clearSession();
    static std::string mimeTypeForFileAtPath(const std::string& path);
    static bool removeFileAtPath(const std::string& path, pf::Error** error);
    // Seconds since 1970 of the expiry of the response, 0 when none.
    static double expiryDateForRequest(KP_NetHTTPRequest* request, double maxAge);
    // Seconds since 1970, or NaN when the text is no HTTP date.
    static double dateFromRFC1123String(std::string_view text);
    static void parseMimeType(std::string* mimeType, unsigned* encoding, const std::string* contentType);
    static std::string base64forData(const pf::Data* data);
    static bool isNetworkInUse();

    // Server and proxy session credential records, as dictionaries with the
    // keys "Credentials" (a dictionary of "Username", "Password", "Domain"),
    // "URL", "AuthenticationScheme", "AuthenticationRealm", "Host", "Port".
    static void storeAuthenticationCredentialsInSessionStore(pf::Dictionary* record);
    static void storeProxyAuthenticationCredentialsInSessionStore(pf::Dictionary* record);
    static void removeAuthenticationCredentialsFromSessionStore(pf::Dictionary* credentials);
    static void removeProxyAuthenticationCredentialsFromSessionStore(pf::Dictionary* credentials);
    static std::vector<pf::Ref<pf::Dictionary>> sessionCredentialsStore();
    static std::vector<pf::Ref<pf::Dictionary>> sessionProxyCredentialsStore();
    pf::Dictionary* findSessionAuthenticationCredentials();
    pf::Dictionary* findSessionProxyAuthenticationCredentials();

    // Session cookies.
    static std::vector<pf::Ref<pf::HTTPCookie>> sessionCookies();
    static void setSessionCookies(std::vector<pf::Ref<pf::HTTPCookie>> cookies);
    static void addSessionCookie(pf::HTTPCookie* cookie);

    // Bandwidth measurement and throttling.
    static bool isBandwidthThrottled();
    static unsigned long maxBandwidthPerSecond();
    static void setMaxBandwidthPerSecond(unsigned long bytes);
    static void incrementBandwidthUsedInLastSecond(unsigned long bytes);
    static unsigned long averageBandwidthUsedPerSecond();
    static unsigned long maxUploadReadLength();
    // Closes the one-second window when it has ended / now.
    static void measureBandwidthUsage();
    static void recordBandwidthUsage();
    static void setShouldThrottleBandwidthForWWAN(bool on);
    static void throttleBandwidthForWWANUsingLimit(unsigned long limit);
    static bool isNetworkReachableViaWWAN();
    void performThrottling();

    // Credentials as a challenge takes them (nullptr: none found).
    std::unique_ptr<KP_NetCredentials> findCredentials();
    std::unique_ptr<KP_NetCredentials> findProxyCredentials();

protected:
    // Form requests write their body here.
    void appendPostString(std::string_view text) { appendPostData(text.data(), text.size()); }
    void failWithError(pf::Error* error);
    // The end of the exchange: the success report (delegate, block, queue on
    // the main thread), and the operation's end. A subclass that works on the
    // answer before it counts as done replaces them.
    virtual void requestFinished();
    virtual void markAsFinished();
    // A say over each response's body as it comes, on the network thread:
    // first, with `announced`, the length its head gives (kUnknownLength
    // without one), before any of the body; then `bytes` more as they are
    // kept (inflated, when the body is inflated as it comes). False stops
    // the transfer at once, its partial files removed; transferStopped
    // follows.
    static constexpr uint64_t kUnknownLength = UINT64_MAX;
    virtual bool admitsBody(uint64_t bytes, bool announced);
    // Whether a whole body answered with an error status (a challenge's,
    // before its answer) is placed at the download destination; when not,
    // its files are removed instead.
    virtual bool placesErrorBody() const { return true; }
    // The end of a transfer stopped by admitsBody or by a closed gate: by
    // default the request fails as cancelled.
    virtual void transferStopped();
    // On the caller's thread, as soon as a cancel is asked for (before it
    // reaches the request's thread): what must stop at once.
    virtual void willCancel() {}
    // Whether a cancel was asked for, whether or not it has been carried out.
    bool cancelRequested() const { return cancelRequested_.load(); }
    // Asked by failWithError once the error is set: true when the subclass
    // has work still running that must end first. It then ends the request
    // itself with endAfterFailure, and nothing is reported before.
    virtual bool defersEnd();
    // The failure's report (on the main thread) and the operation's end.
    void endAfterFailure();
    // Told by the HEAD copy a queue made to size this request, on the
    // network thread, when the copy fails.
    virtual void sizingCopyFailed(KP_NetHTTPRequest*) {}
    // Whether the request's end (finished or failed) has been reported to its
    // delegate, on the main thread, where reports run.
    bool hasReportedEnd() const { return endReported_.load(); }
    bool haveBuiltPostBody_ = false;
    mutable std::recursive_mutex prop_;
    std::recursive_mutex cancelledLock_;

private:
    friend class KP_NetInputStream;
    friend class KP_NetTransferGate;
    friend struct KP_NetHTTPRequestAccess;
    void copyInto(KP_NetHTTPRequest* target) const;

protected:
    // Copies this request's configuration into a new request of a subclass.
    void copyTo(KP_NetHTTPRequest* target) const { copyInto(target); }

private:
    // sending
    bool hasRequestHeader(std::string_view name) const;
    bool configureProxies();
    void fetchPACFile();
    void runPACScript(const std::string& script);
    void startRequest();
    // Whether the request may go on to its exchange: it has (or needs no)
    // place at its gate. Otherwise it waits in line, or was stopped.
    bool passTransferGate();
    void leaveTransferGate();
    // The gate's calls, on any thread: start again with a place now held;
    // stop what is in flight.
    void resumeAtGate();
    void stopAtGate();
    // Ends the exchange under way, nothing of its body kept (cancelledLock_ held).
    void stopTransfer();
    // The connection leaves the pool (the stream may go on with it).
    void leaveConnectionPool();
    // The connection is not given back to the pool, and the stream ends.
    void abandonConnection();
    // True when the body's next `bytes` are refused (the transfer is then stopped).
    bool refusesBody(uint64_t bytes, bool announced);
    void applyCookieHeader();
    void applyAuthorizationHeader();
    void addBasicAuthenticationHeader(const std::string& user, const std::string& password);
    void updatePartialDownloadSize();
    void scheduleReadStream();
    void unscheduleReadStream();
    void destroyReadStream();
    void checkRequestStatus();
    bool shouldTimeOut();
    void cancelOnRequestThread();
    // Fails as cancelled, its partial files removed first (cancelledLock_ held).
    void endAsCancelled();
    void cancelLoad();
    // cancelLoad for a request ending as cancelled or timed out: a partial
    // file that cannot be removed is logged, so the request still ends for
    // what ended it.
    void cancelLoadAtEnd();
    // Removes a temporary file of the request and forgets its path; one that
    // cannot go fails the request (or, in cancelLoadAtEnd, is logged).
    bool removeTemporaryFile(std::string& path);
    bool removeTemporaryDownloadFile();
    bool openDownloadFiles(bool inflating);
    void failFileDownload(pf::Error* underlying, const std::string& description);
    pf::Error* placeDownload(pf::LockedFile& file, const std::string& path);
    bool removeTemporaryUncompressedDownloadFile();
    bool removeTemporaryUploadFile();
    bool removeTemporaryCompressedUploadFile();
    void setStatusTimer(pf::Timer* timer);
    void performOnRequestThread(std::function<void()> fn);

    // responses
    void handleNetworkEvent(unsigned event);
    void readResponseHeaders();
    bool willRedirect();
    void performRedirect();
    void leaveOrigin();
    // Whether this request goes where its main request's credentials and
    // cookies belong, the origin it was made for (false without a main request).
    bool sharesOriginWithMainRequest();
    void handleBytesAvailable();
    // Fails the request when `length` body bytes are more than it may take.
    bool failIfTooLong(uint64_t length);
    // True when body bytes go as they come into rawResponseData (no file, no
    // inflating on the fly, no data receiver).
    bool keepsRawBodyInMemory();
    // Ends holding the body in the read stream: the bytes it buffered become
    // (or join) rawResponseData. False when that made the body too long.
    bool takeHeldBody();
    void handleStreamComplete();
    void handleStreamError();
    bool retryUsingNewConnection();
    void useDataFromCache();
    void parseStringEncodingFromHeaders();

    // authentication: each step answers the server's challenge or the proxy's
    struct Challenge;
    Challenge challenge(bool proxy);
    void presentSessionCredentials(const Challenge& challenge);
    void attemptToApplyCredentialsAndResume();
    bool applyCredentials(const KP_NetCredentials& credentials, const Challenge& challenge);
    bool willAskDelegateForCredentials(const Challenge& challenge);
    void askDelegateForCredentials(const Challenge& challenge);
    bool showAuthenticationDialog(const Challenge& challenge);
    void failAuthentication();

    // reporting
    void requestStarted();
    void requestReceivedResponseHeaders(const pf::HeaderFields& headers);
    void requestRedirected();
    bool willAskDelegateToConfirmRedirect();
    void passOnReceivedData(pf::Data* data);
    void reportFinished();
    void reportFailure();
    void updateProgressIndicators();
    void updateUploadProgress();
    void updateDownloadProgress();
    void incrementDownloadSizeBy(long long amount);
    void incrementUploadSizeBy(long long amount);
    void removeUploadProgressSoFar();
    void onMain(std::function<void()> fn);
    void releaseBlocks();

    // fields (see the accessors)
    pf::Ref<pf::URL> url_, originalURL_, redirectURL_;
    KP_NetHTTPRequestDelegate* delegate_ = nullptr;
    KP_NetRequestQueueReceiver* queue_ = nullptr;
    pf::Ref<pf::Object> queueObject_;
    KP_NetProgressDelegate* uploadProgressDelegate_ = nullptr;
    KP_NetProgressDelegate* downloadProgressDelegate_ = nullptr;
    std::string requestMethod_ = "GET";
    pf::Ref<pf::Data> postBody_;
    pf::Ref<pf::Data> compressedPostBody_;
    std::string compressedPostBodyFilePath_;
    bool didCreateTemporaryPostDataFile_ = false;
    bool removalFailureLogged_ = false;  // see cancelLoadAtEnd
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> postBodyWriteStream_{nullptr, &std::fclose};
    pf::Ref<KP_NetInputStream> postBodyReadStream_;
    pf::HeaderFields requestHeaders_;
    bool haveBuiltRequestHeaders_ = false;
    pf::HeaderFields responseHeaders_;
    bool haveResponseHeaders_ = false;
    std::vector<pf::Ref<pf::HTTPCookie>> requestCookies_, responseCookies_;
    std::string username_, password_, domain_, proxyUsername_, proxyPassword_, proxyDomain_, proxyHost_, proxyType_;
    int proxyPort_ = 0;
    std::string userAgent_, downloadDestinationPath_, temporaryFileDownloadPath_,
        temporaryUncompressedDataDownloadPath_;
    std::string postBodyFilePath_;
    // The download's temporary files, locked while they are written.
    pf::LockedFile fileDownloadOutputStream_, inflatedFileDownloadOutputStream_;
    bool useCookiePersistence_ = true, useKeychainPersistence_ = false, useSessionPersistence_ = true;
    bool allowCompressedResponse_ = true, shouldCompressRequestBody_ = false, shouldStreamPostDataFromDisk_ = false;
    bool complete_ = false;
    pf::Ref<pf::Error> error_;
    pf::Ref<pf::Data> rawResponseData_;
    pf::Ref<pf::HTTPMessage> request_;
    pf::Ref<pf::HTTPReadStream> readStream_;
    pf::Ref<pf::HTTPAuthentication> requestAuthentication_, proxyAuthentication_;
    std::unique_ptr<KP_NetCredentials> requestCredentials_, proxyCredentials_;
    int authenticationRetryCount_ = 0, proxyAuthenticationRetryCount_ = 0;
    std::string authenticationScheme_, authenticationRealm_, proxyAuthenticationScheme_, proxyAuthenticationRealm_;
    bool shouldPresentAuthenticationDialog_ = false, shouldPresentProxyAuthenticationDialog_ = true;
    int responseStatusCode_ = 0;
    std::string responseStatusMessage_;
    std::atomic<uint64_t> contentLength_{0}, partialDownloadSize_{0}, postLength_{0}, totalBytesRead_{0},
        totalBytesSent_{0};
    uint64_t lastBytesRead_ = 0, lastBytesSent_ = 0, uploadBufferSize_ = 0;
    KP_RequestSelector didStartSelector_, didFinishSelector_, didFailSelector_;
    KP_HeadersSelector didReceiveResponseHeadersSelector_;
    KP_RedirectSelector willRedirectSelector_;
    KP_DataSelector didReceiveDataSelector_;
    double lastActivityTime_ = 0;  // pf::clock() seconds; 0: not set
    double timeOutSeconds_ = 10;
    uint64_t maximumResponseLength_ = kDefaultMaximumResponseLength;
    double exchangeStartTime_ = 0;  // pf::clock() seconds the stream opened; 0: none
    bool shouldResetUploadProgress_ = true, shouldResetDownloadProgress_ = true, showAccurateProgress_ = true;
    bool updatedProgress_ = false;
    KP_NetHTTPRequest* mainRequest_ = nullptr;
    unsigned defaultResponseEncoding_ = 5, responseEncoding_ = 0;
    bool allowResumeForFileDownloads_ = false;
    pf::Ref<pf::Dictionary> userInfo_;
    int tag_ = 0;
    bool useHTTPVersionOne_ = false, shouldRedirect_ = true, needsRedirect_ = false;
    int redirectCount_ = 0;
    bool validatesSecureCertificate_ = true;
    pf::ClientIdentity clientCertificateIdentity_;
    std::string caFile_;
    std::shared_ptr<KP_NetTransferGate> transferGate_;
    pf::Ref<pf::URL> PACurl_;
    int authenticationNeeded_ = 0;
    bool shouldPresentCredentialsBeforeChallenge_ = true;
    std::atomic<bool> inProgress_{false};
    std::atomic<bool> cancelRequested_{false}, endReported_{false};
    bool readStreamIsScheduled_ = false;
    // The body with a known length is received in place into the stream's
    // buffer and taken whole at the end; heldBytes_ of it counted so far.
    bool holdsBody_ = false;
    uint64_t heldBytes_ = 0;
    int numberOfTimesToRetryOnTimeout_ = 0, retryCount_ = 0;
    bool willRetryRequest_ = false;
    bool shouldAttemptPersistentConnection_ = true;
    double persistentConnectionTimeoutSeconds_ = 60.0;
    bool connectionCanBeReused_ = false;
    std::shared_ptr<KP_NetConnectionInfo> connectionInfo_;
    bool shouldUseRFC2616RedirectBehaviour_ = false;
    bool downloadComplete_ = false;
    int requestID_ = 0;
    std::shared_ptr<pf::RunLoop> runLoop_;  // where the stream and the timer run; held, as others post to it
    pf::Ref<pf::Timer> statusTimer_;
    std::atomic<KP_NetCacheDelegate*> downloadCache_{nullptr};
    int cachePolicy_ = 0, cacheStoragePolicy_ = 0;
    bool didUseCachedResponse_ = false;
    double secondsToCache_ = 0;
    pf::Ref<KP_NetDataDecompressor> dataDecompressor_;
    bool shouldWaitToInflateCompressedResponses_ = true;
    bool isPACFileRequest_ = false;
    pf::Ref<KP_NetHTTPRequest> PACFileRequest_;
    bool isSynchronous_ = false;
    bool sentRange_ = false;

    Block startedBlock_, completionBlock_, failureBlock_, authenticationNeededBlock_, proxyAuthenticationNeededBlock_,
        requestRedirectedBlock_;
    HeadersBlock headersReceivedBlock_;
    ProgressBlock bytesReceivedBlock_, bytesSentBlock_;
    SizeBlock downloadSizeIncrementedBlock_, uploadSizeIncrementedBlock_;
    DataBlock dataReceivedBlock_;
};

// What a network queue hears from its requests (on the main thread).
class KP_NetRequestQueueReceiver : public KP_NetHTTPRequestDelegate, public KP_NetProgressDelegate {
public:
    using KP_NetHTTPRequestDelegate::respondsToSelector;
    virtual pf::Object* queueObject() = 0;
};

// The stream that feeds a request body to the connection, with upload
// throttling.
class KP_NetInputStream : public pf::Object {
public:
    PF_CLASS(KP_NetInputStream)
    static KP_NetInputStream* inputStreamWithFileAtPath(const std::string& path, KP_NetHTTPRequest* request);
    static KP_NetInputStream* inputStreamWithData(pf::Data* data, KP_NetHTTPRequest* request);
    ~KP_NetInputStream() override;
    long read(uint8_t* buffer, size_t maxLength);
    void close();

private:
    std::FILE* file_ = nullptr;
    pf::Ref<pf::Data> data_;
    size_t offset_ = 0;
    KP_NetHTTPRequest* request_ = nullptr;
    std::mutex lock_;
};

}  // namespace kp
