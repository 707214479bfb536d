/*
 * Runs one HTTP exchange from preparation to teardown: it builds the body and headers, decides
 * between a cached answer and the network, picks a proxy and a pooled connection, and opens a read
 * stream. Both ways of starting lead to main, which passes the transfer gate and prepares the
 * message before startRequest opens the stream. From then on, stream events and a repeating timer
 * drive the request on its run loop until it completes, fails, is cancelled or is stopped by its
 * gate. cancelledLock_ covers transfer state, prop_ covers values exchanged through accessors, and
 * the pool lock covers connections and counters shared between requests. The input stream at the
 * end feeds the body out, from a file or from memory, within the bandwidth limit.
 */
#include "rewards/http/KP_NetHTTPRequestPrivate.h"
#include "rewards/http/KP_NetTransferGate.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/net/HTTPCookieStorage.h"

#include <unistd.h>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>

namespace kp {

using pf::Data;
using pf::Error;
using pf::Ref;

// ---------------------------------------------------------------------------
// Delegate defaults

bool KP_NetHTTPRequestDelegate::respondsToSelector(std::string_view name) const {
    // Says yes to every name except these four callbacks, even to names it does not know. A
    // delegate that handles one of the four has to override this for the answer to become true.
    return name != "request:willRedirectToURL:" && name != "request:didReceiveData:" &&
           name != "authenticationNeededForRequest:" && name != "proxyAuthenticationNeededForRequest:";
}

// ---------------------------------------------------------------------------
// Construction and accessors

KP_NetHTTPRequest::KP_NetHTTPRequest() = default;

// The last reference may go on any thread and at any stage, so this releases the stream, files and
// timer directly instead of going through cancelLoad, whose file removals can end in
// failWithError.
KP_NetHTTPRequest::~KP_NetHTTPRequest() {
    authenticationNeeded_ = 0;
    requestAuthentication_.reset();
    proxyAuthentication_.reset();
    request_.reset();
    // What cancelLoad does, without reporting anything: nobody may hear of a
    // request that is going away.
    destroyReadStream();
    // Closed explicitly because the body source given to the read stream holds its own reference
    // to this object; dropping ours alone might leave the file open.
    if (postBodyReadStream_) postBodyReadStream_->close();
    postBodyWriteStream_.reset();
    fileDownloadOutputStream_ = {};
    inflatedFileDownloadOutputStream_ = {};
    // A finished download keeps its files. An unfinished one loses its partial file unless
    // resuming is allowed, since a later request would continue from exactly that file; the
    // inflated copy goes either way. Removal errors are ignored here, as there is nobody left to
    // tell.
    if (!complete_) {
        if (!allowResumeForFileDownloads_) removeFileAtPath(temporaryFileDownloadPath_, nullptr);
        removeFileAtPath(temporaryUncompressedDataDownloadPath_, nullptr);
    }
    // The flag is set only when setupPostBody made up the path itself, so a body file named by the
    // caller is never deleted.
    if (didCreateTemporaryPostDataFile_) {
        removeFileAtPath(postBodyFilePath_, nullptr);
        removeFileAtPath(compressedPostBodyFilePath_, nullptr);
    }
    // The timer belongs to the request's run loop, which may be another thread than this one, so
    // its invalidation is posted there. The closure owns the timer alone and must not touch this
    // object, which is gone by the time it runs.
    if (statusTimer_) {
        Ref<pf::Timer> t = statusTimer_;
        if (runLoop_) runLoop_->post([t] { t->invalidate(); });
    }
    releaseBlocks();
}

KP_NetHTTPRequest* KP_NetHTTPRequest::requestWithURL(pf::URL* url) {
    return pf::createWith<KP_NetHTTPRequest>([&](KP_NetHTTPRequest* r) { return r->initWithURL(url); });
}

// A policy of 0 counts as not chosen: main then replaces it with the cache's own default policy.
KP_NetHTTPRequest* KP_NetHTTPRequest::requestWithURL(pf::URL* url, KP_NetCacheDelegate* cache, int cachePolicy) {
    KP_NetHTTPRequest* r = requestWithURL(url);
    r->setDownloadCache(cache);
    r->setCachePolicy(cachePolicy);
    return r;
}

// Sets the defaults that differ from the members' initial values. It succeeds even with a null
// URL; that case is reported later, when main finds no URL and fails the request.
bool KP_NetHTTPRequest::initWithURL(pf::URL* url) {
    requestMethod_ = "GET";
    shouldAttemptPersistentConnection_ = true;
    persistentConnectionTimeoutSeconds_ = 60.0;
    shouldPresentCredentialsBeforeChallenge_ = true;
    shouldRedirect_ = true;
    showAccurateProgress_ = true;
    shouldResetDownloadProgress_ = shouldResetUploadProgress_ = true;
    allowCompressedResponse_ = true;
    shouldWaitToInflateCompressedResponses_ = true;
    defaultResponseEncoding_ = kEncodingISOLatin1;
    shouldPresentProxyAuthenticationDialog_ = true;
    timeOutSeconds_ = defaultTimeOutSeconds();
    useSessionPersistence_ = useCookiePersistence_ = true;
    validatesSecureCertificate_ = true;
    // Each selector pairs a delegate method with its name in text form, the same form that
    // respondsToSelector compares against, so the two spellings have to stay identical.
    didStartSelector_ = KP_SELECTOR(KP_RequestSelector, KP_NetHTTPRequestDelegate::requestStarted, "requestStarted:");
    didReceiveResponseHeadersSelector_ =
        KP_SELECTOR(KP_HeadersSelector, KP_NetHTTPRequestDelegate::requestDidReceiveResponseHeaders,
                    "request:didReceiveResponseHeaders:");
    willRedirectSelector_ = KP_SELECTOR(KP_RedirectSelector, KP_NetHTTPRequestDelegate::requestWillRedirectToURL,
                                        "request:willRedirectToURL:");
    didFinishSelector_ =
        KP_SELECTOR(KP_RequestSelector, KP_NetHTTPRequestDelegate::requestFinished, "requestFinished:");
    didFailSelector_ = KP_SELECTOR(KP_RequestSelector, KP_NetHTTPRequestDelegate::requestFailed, "requestFailed:");
    didReceiveDataSelector_ =
        KP_SELECTOR(KP_DataSelector, KP_NetHTTPRequestDelegate::requestDidReceiveData, "request:didReceiveData:");
    setURL(url);
    downloadCache_.store(defaultCache());
    return true;
}

// The mutex is recursive because main holds it while calling methods that lock it again, such as
// setRequestMethod. The retain and autorelease keep the returned object valid for the caller even
// if setURL replaces it right after the lock is released.
pf::URL* KP_NetHTTPRequest::url() const {
    std::lock_guard lock(const_cast<std::recursive_mutex&>(cancelledLock_));
    return url_ ? static_cast<pf::URL*>(url_->retain()->autorelease()) : nullptr;
}

// An equal URL changes nothing, so credentials and the message already prepared survive. A
// different one drops everything made for the old address, because authentication and message must
// not be carried over to another URL.
void KP_NetHTTPRequest::setURL(pf::URL* newURL) {
    std::lock_guard lock(cancelledLock_);
    if (newURL == url_.get() || (newURL && url_ && newURL->isEqual(url_.get()))) return;
    url_ = newURL;
    requestAuthentication_.reset();
    proxyAuthentication_.reset();
    request_.reset();
    redirectURL_.reset();
}

pf::URL* KP_NetHTTPRequest::originalURL() const {
    std::lock_guard l(prop_);
    return originalURL_ ? static_cast<pf::URL*>(originalURL_->retain()->autorelease()) : nullptr;
}

pf::URL* KP_NetHTTPRequest::redirectURL() const {
    std::lock_guard l(prop_);
    return redirectURL_ ? static_cast<pf::URL*>(redirectURL_->retain()->autorelease()) : nullptr;
}

std::string KP_NetHTTPRequest::requestMethod() const {
    std::lock_guard lock(const_cast<std::recursive_mutex&>(cancelledLock_));
    return requestMethod_;
}

// Methods that carry a body, or a body already present, turn persistent connections off. This
// works in one direction only: going from POST back to GET does not turn them on again.
void KP_NetHTTPRequest::setRequestMethod(std::string_view method) {
    std::lock_guard lock(cancelledLock_);
    if (requestMethod_ == method) return;
    requestMethod_ = method;
    if (method == "POST" || method == "PUT" || (postBody_ && postBody_->length()) || !postBodyFilePath_.empty())
        shouldAttemptPersistentConnection_ = false;
}

KP_NetHTTPRequestDelegate* KP_NetHTTPRequest::delegate() const {
    std::lock_guard lock(const_cast<std::recursive_mutex&>(cancelledLock_));
    return delegate_;
}
void KP_NetHTTPRequest::setDelegate(KP_NetHTTPRequestDelegate* d) {
    std::lock_guard lock(cancelledLock_);
    delegate_ = d;
}
KP_NetRequestQueueReceiver* KP_NetHTTPRequest::queue() const {
    std::lock_guard lock(const_cast<std::recursive_mutex&>(cancelledLock_));
    return queue_;
}
// queueObject_ follows queue_ under the same lock, so the two change together and null clears
// both.
void KP_NetHTTPRequest::setQueue(KP_NetRequestQueueReceiver* q) {
    std::lock_guard lock(cancelledLock_);
    queue_ = q;
    queueObject_ = q ? q->queueObject() : nullptr;
}
KP_NetProgressDelegate* KP_NetHTTPRequest::uploadProgressDelegate() const {
    std::lock_guard lock(const_cast<std::recursive_mutex&>(cancelledLock_));
    return uploadProgressDelegate_;
}
void KP_NetHTTPRequest::setUploadProgressDelegate(KP_NetProgressDelegate* r) {
    std::lock_guard lock(cancelledLock_);
    uploadProgressDelegate_ = r;
}
KP_NetProgressDelegate* KP_NetHTTPRequest::downloadProgressDelegate() const {
    std::lock_guard lock(const_cast<std::recursive_mutex&>(cancelledLock_));
    return downloadProgressDelegate_;
}
void KP_NetHTTPRequest::setDownloadProgressDelegate(KP_NetProgressDelegate* r) {
    std::lock_guard lock(cancelledLock_);
    downloadProgressDelegate_ = r;
}

void KP_NetHTTPRequest::addRequestHeader(std::string_view name, std::string_view value) {
    std::lock_guard l(prop_);
    requestHeaders_.set(name, value);
}
pf::HeaderFields KP_NetHTTPRequest::requestHeaders() const {
    std::lock_guard l(prop_);
    return requestHeaders_;
}
bool KP_NetHTTPRequest::hasRequestHeader(std::string_view name) const {
    std::lock_guard l(prop_);
    return requestHeaders_.find(name) != nullptr;
}
void KP_NetHTTPRequest::setRequestHeaders(const pf::HeaderFields& headers) {
    std::lock_guard l(prop_);
    requestHeaders_ = headers;
}
std::vector<Ref<pf::HTTPCookie>> KP_NetHTTPRequest::requestCookies() const {
    std::lock_guard l(prop_);
    return requestCookies_;
}
void KP_NetHTTPRequest::setRequestCookies(std::vector<Ref<pf::HTTPCookie>> cookies) {
    std::lock_guard l(prop_);
    requestCookies_ = std::move(cookies);
}
std::vector<Ref<pf::HTTPCookie>> KP_NetHTTPRequest::responseCookies() const {
    std::lock_guard l(prop_);
    return responseCookies_;
}
std::string KP_NetHTTPRequest::CAFile() const {
    std::lock_guard l(prop_);
    return caFile_;
}
void KP_NetHTTPRequest::setCAFile(std::string_view path) {
    std::lock_guard l(prop_);
    caFile_ = path;
}
// Returns a shared pointer by value, so the gate stays alive while a caller uses it without
// holding prop_. Calling into the gate under prop_ would risk a deadlock if the gate asked this
// request for its properties.
std::shared_ptr<KP_NetTransferGate> KP_NetHTTPRequest::transferGate() const {
    std::lock_guard l(prop_);
    return transferGate_;
}
void KP_NetHTTPRequest::setTransferGate(std::shared_ptr<KP_NetTransferGate> gate) {
    std::lock_guard l(prop_);
    transferGate_ = std::move(gate);
}

Data* KP_NetHTTPRequest::postBody() const {
    std::lock_guard l(prop_);
    return postBody_ ? static_cast<Data*>(postBody_->retain()->autorelease()) : nullptr;
}
// Has to come before buildPostBody, which measures the body once and then skips all later calls; a
// body set after that would go out with the old length.
void KP_NetHTTPRequest::setPostBody(Data* body) {
    std::lock_guard l(prop_);
    postBody_ = body;
}

Error* KP_NetHTTPRequest::error() const {
    std::lock_guard l(prop_);
    return error_ ? static_cast<Error*>(error_->retain()->autorelease()) : nullptr;
}

// Null means that no response headers have arrived for the current exchange, which is different
// from a response with an empty set. startRequest goes back to null for each new exchange.
pf::Dictionary* KP_NetHTTPRequest::responseHeaders() const {
    std::lock_guard l(prop_);
    return haveResponseHeaders_ ? responseHeaders_.dictionary() : nullptr;
}

Data* KP_NetHTTPRequest::rawResponseData() const {
    std::lock_guard l(prop_);
    return rawResponseData_ ? static_cast<Data*>(rawResponseData_->retain()->autorelease()) : nullptr;
}

void KP_NetHTTPRequest::setRawResponseData(Data* data) {
    std::lock_guard l(prop_);
    rawResponseData_ = data;
}

void KP_NetHTTPRequest::setResponseHeaders(const pf::HeaderFields& headers) {
    std::lock_guard l(prop_);
    responseHeaders_ = headers;
}

// Looks for gzip anywhere in the value, so "x-gzip" and lists such as "gzip, identity" count as
// compressed too.
bool KP_NetHTTPRequest::isResponseCompressed() const {
    std::lock_guard l(prop_);
    const std::string* enc = responseHeaders_.find("Content-Encoding");
    return enc && enc->find("gzip") != std::string::npos;
}

// Inflates anew at each call, up to maximumResponseLength, and keeps no result, so callers that
// need the data repeatedly should hold on to it. When the request does not wait to inflate, the
// stored data is returned as it is. An inflation error is not reported through here.
Data* KP_NetHTTPRequest::responseData() const {
    Data* raw = rawResponseData();
    if (raw && isResponseCompressed() && shouldWaitToInflateCompressedResponses())
        return KP_NetDataDecompressor::uncompressData(raw, nullptr, maximumResponseLength());
    return raw;
}

pf::String* KP_NetHTTPRequest::responseString() const {
    Data* data = responseData();
    if (!data) return nullptr;
    return decodeText(data, responseEncoding());
}

// Takes the pool lock, not prop_, because startRequest assigns connectionInfo_ under that lock.
// The result 0 stands for no connection.
int KP_NetHTTPRequest::connectionID() const {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.connectionPoolLock);
    return connectionInfo_ ? connectionInfo_->id : 0;
}

// Locks although the flag is atomic: endAsCancelled runs under this lock and sets the flag last,
// so another thread that reads true knows the error has already been recorded.
bool KP_NetHTTPRequest::isCancelled() const {
    std::lock_guard lock(const_cast<std::recursive_mutex&>(cancelledLock_));
    return cancelled_.load();
}

// ---------------------------------------------------------------------------
// Copies

void KP_NetHTTPRequest::copyInto(KP_NetHTTPRequest* r) const {
    // Only this object's prop_ is taken, since r is freshly made and not yet shared. Progress
    // through a transfer is left out: completion, cancellation, the built-headers flag, and the
    // flag saying the body file is temporary. Without that last one the copy never deletes a body
    // file that the original still needs.
    std::lock_guard l(prop_);
    r->delegate_ = delegate_;
    r->requestMethod_ = requestMethod_;
    // The body object is shared, not duplicated, so bytes appended through one request show up in
    // the other.
    r->postBody_ = postBody_;
    r->shouldStreamPostDataFromDisk_ = shouldStreamPostDataFromDisk_;
    r->postBodyFilePath_ = postBodyFilePath_;
    r->requestHeaders_ = requestHeaders_;
    r->requestCookies_ = requestCookies_;
    r->useCookiePersistence_ = useCookiePersistence_;
    r->useKeychainPersistence_ = useKeychainPersistence_;
    r->useSessionPersistence_ = useSessionPersistence_;
    r->allowCompressedResponse_ = allowCompressedResponse_;
    r->downloadDestinationPath_ = downloadDestinationPath_;
    r->temporaryFileDownloadPath_ = temporaryFileDownloadPath_;
    r->username_ = username_;
    r->password_ = password_;
    r->domain_ = domain_;
    r->proxyUsername_ = proxyUsername_;
    r->proxyPassword_ = proxyPassword_;
    r->proxyDomain_ = proxyDomain_;
    r->proxyHost_ = proxyHost_;
    r->proxyPort_ = proxyPort_;
    r->proxyType_ = proxyType_;
    r->uploadProgressDelegate_ = uploadProgressDelegate_;
    r->downloadProgressDelegate_ = downloadProgressDelegate_;
    r->shouldPresentAuthenticationDialog_ = shouldPresentAuthenticationDialog_;
    r->shouldPresentProxyAuthenticationDialog_ = shouldPresentProxyAuthenticationDialog_;
    r->postLength_.store(postLength_.load());
    // Copied together with the length above: if the body was already measured, the copy skips
    // buildPostBody and relies on that length.
    r->haveBuiltPostBody_ = haveBuiltPostBody_;
    r->didStartSelector_ = didStartSelector_;
    r->didFinishSelector_ = didFinishSelector_;
    r->didFailSelector_ = didFailSelector_;
    r->timeOutSeconds_ = timeOutSeconds_;
    r->maximumResponseLength_ = maximumResponseLength_;
    r->shouldResetDownloadProgress_ = shouldResetDownloadProgress_;
    r->shouldResetUploadProgress_ = shouldResetUploadProgress_;
    r->showAccurateProgress_ = showAccurateProgress_;
    r->defaultResponseEncoding_ = defaultResponseEncoding_;
    r->allowResumeForFileDownloads_ = allowResumeForFileDownloads_;
    // The copy gets a dictionary of its own, so entries added to one request later do not appear
    // in the other.
    r->userInfo_ = userInfo_ ? pf::Dictionary::dictionaryWithDictionary(userInfo_.get()) : nullptr;
    r->tag_ = tag_;
    r->useHTTPVersionOne_ = useHTTPVersionOne_;
    r->shouldRedirect_ = shouldRedirect_;
    r->validatesSecureCertificate_ = validatesSecureCertificate_;
    r->clientCertificateIdentity_ = clientCertificateIdentity_;
    r->caFile_ = caFile_;
    r->transferGate_ = transferGate_;
    r->PACurl_ = PACurl_;
    r->shouldPresentCredentialsBeforeChallenge_ = shouldPresentCredentialsBeforeChallenge_;
    r->numberOfTimesToRetryOnTimeout_ = numberOfTimesToRetryOnTimeout_;
    r->shouldUseRFC2616RedirectBehaviour_ = shouldUseRFC2616RedirectBehaviour_;
    r->shouldAttemptPersistentConnection_ = shouldAttemptPersistentConnection_;
    r->persistentConnectionTimeoutSeconds_ = persistentConnectionTimeoutSeconds_;
    r->authenticationScheme_ = authenticationScheme_;
}

// The result carries the reference from new, which the caller has to release; HEADRequest passes
// it to autoreleaseNew for that purpose. A subclass has to override this to get an object of its
// own type.
pf::Object* KP_NetHTTPRequest::copy() const {
    auto* r = new KP_NetHTTPRequest();
    r->initWithURL(url_.get());
    copyInto(r);
    return r;
}

// Starts from a full copy so that credentials, proxy and TLS settings match the main request, then
// strips what would make it send a body, write a file or report to the caller.
KP_NetHTTPRequest* KP_NetHTTPRequest::HEADRequest() {
    auto* h = static_cast<KP_NetHTTPRequest*>(pf::autoreleaseNew(static_cast<KP_NetHTTPRequest*>(copy())));
    // Only what a HEAD request needs; the body stays with this request.
    h->postBody_.reset();
    h->postLength_.store(0);
    h->haveBuiltPostBody_ = false;
    h->shouldStreamPostDataFromDisk_ = false;
    h->postBodyFilePath_.clear();
    h->downloadDestinationPath_.clear();
    h->temporaryFileDownloadPath_.clear();
    h->delegate_ = nullptr;
    h->uploadProgressDelegate_ = h->downloadProgressDelegate_ = nullptr;
    h->userInfo_.reset();
    // A main request together with the method HEAD marks this object as a companion. main,
    // buildRequestHeaders and startRequest all test that pair to skip body building, borrow the
    // main request's headers and stay out of the progress figures.
    h->mainRequest_ = this;
    h->requestMethod_ = "HEAD";
    return h;
}

// ---------------------------------------------------------------------------
// Starting

void KP_NetHTTPRequest::performOnRequestThread(std::function<void()> fn) {
    // A synchronous request lives on its caller's loop, any other on the shared transfer thread.
    // The work is posted, so it runs later even when called from that very thread, and the
    // captured reference keeps the request alive until then.
    pf::RunLoop* loop = isSynchronous_ && runLoop_ ? runLoop_.get() : threadForRequest(this);
    Ref<KP_NetHTTPRequest> keep(this);
    loop->post([keep, fn = std::move(fn)] {
        pf::AutoreleasePool pool;
        fn();
    });
}

// Marks the request as in progress before main runs, because the status timer of an asynchronous
// request stops itself once that flag is off. The local reference guards against the last outside
// one being dropped while main finishes the request.
void KP_NetHTTPRequest::start() {
    inProgress_.store(true);
    Ref<KP_NetHTTPRequest> keep(this);
    pf::RunLoop* transfers = threadForRequest(this);
    if (transfers->isCurrent()) {
        // Started on its own thread (a queue starting the next request as one
        // finishes): it goes out in the same pass.
        pf::AutoreleasePool pool;
        runLoop_ = transfers->shared_from_this();
        main();
        return;
    }
    // runLoop_ is set inside the posted block, so that it names the loop that will actually carry
    // the stream and the timer.
    transfers->post([keep] {
        pf::AutoreleasePool pool;
        keep->runLoop_ = pf::RunLoop::current().shared_from_this();
        keep->main();
    });
}

void KP_NetHTTPRequest::startAsynchronous() { sharedQueue()->addOperation(this); }

// isSynchronous_ and runLoop_ come first because performOnRequestThread uses them to pick this
// loop. main may return early, waiting at the gate or for a proxy script; the loop below then
// keeps running in steps of at most 0.05 seconds until the posted continuation completes the
// request. One already cancelled or complete does not run at all.
void KP_NetHTTPRequest::startSynchronous() {
    isSynchronous_ = true;
    runLoop_ = pf::RunLoop::current().shared_from_this();
    inProgress_.store(true);
    Ref<KP_NetHTTPRequest> keep(this);
    if (!isCancelled() && !complete()) {
        main();
        while (!complete()) runLoop_->runOnce(0.05);
    }
    inProgress_.store(false);
}

// One pass from the gate to the open stream, with the lock held throughout. It may run more than
// once for the same request, for instance after a wait at the gate, so the build steps remember
// that they are done.
void KP_NetHTTPRequest::main() {
    std::unique_lock lock(cancelledLock_);
    try {
        // Cancelled before its cancel reached this thread: nothing goes out.
        if (cancelRequested_.load() && !error_ && !cancelled_.load()) endAsCancelled();
        // An error recorded before the start was already reported by failWithError, so only the
        // finish is left to signal.
        if (error_) {
            complete_ = true;
            markAsFinished();
            return;
        }
        // The gate comes before any body is built, so a waiting request does no work yet. False
        // means it either waits, to be called again through resumeAtGate, or has already been
        // stopped.
        if (!passTransferGate()) return;
        complete_ = false;
        didUseCachedResponse_ = false;
        if (!url_) {
            failWithError(requestError(KP_NetUnableToCreateRequestErrorType, "Unable to create request (bad url?)"));
            return;
        }
        if (!(mainRequest_ && requestMethod_ == "HEAD")) buildPostBody();
        // buildPostBody returns nothing and reports a problem through failWithError, so error_ is
        // the only sign of failure. The check after buildRequestHeaders works the same way.
        if (error_) return;
        // Has to follow buildPostBody, which can turn a GET with a body into a POST. From here on
        // only GET requests use the cache; the message below also needs the final method.
        if (requestMethod_ != "GET") downloadCache_.store(nullptr);
        request_ = pf::HTTPMessage::createRequest(
            requestMethod_, url_.get(),
            useHTTPVersionOne_ ? pf::HTTPMessage::kVersion1_0 : pf::HTTPMessage::kVersion1_1);
        if (!request_) {
            failWithError(requestError(KP_NetUnableToCreateRequestErrorType, "Unable to create request (bad url?)"));
            return;
        }
        // The companion HEAD copies its headers from the main request, so those have to be built
        // first.
        if (mainRequest_) mainRequest_->buildRequestHeaders();
        buildRequestHeaders();
        if (error_) return;
        if (KP_NetCacheDelegate* cache = downloadCache_.load()) {
            if (cachePolicy_ == 0) cachePolicy_ = cache->defaultCachePolicy();
            // A usable cached answer ends the pass here: no stream is opened and no timer is set.
            if (cache->canUseCachedDataForRequest(this)) {
                useDataFromCache();
                return;
            }
            // Makes the request conditional: with the stored validators the server can answer 304
            // without a body if nothing has changed. They are added before the headers are copied
            // into the message below, or they would not be sent.
            if (cachePolicy_ & (KP_NetCachePolicyRevalidateWhenStale | KP_NetCachePolicyRevalidate)) {
                if (pf::Dictionary* cached = cache->cachedResponseHeadersForURL(url_.get())) {
                    if (pf::String* etag = headerValue(cached, "Etag")) addRequestHeader("If-None-Match", etag->str());
                    if (pf::String* modified = headerValue(cached, "Last-Modified"))
                        addRequestHeader("If-Modified-Since", modified->str());
                }
            }
        }
        applyAuthorizationHeader();
        pf::HeaderFields headers = requestHeaders();
        // An empty message takes the whole set at once. Otherwise the fields are set one by one,
        // so that other fields already on the message stay.
        if (request_->headerFields().fields().empty())
            request_->setHeaderFields(std::move(headers));
        else
            for (const auto& [name, value] : headers.fields()) request_->setHeaderFieldValue(name, value);
        // False means a proxy script is being fetched first, and the stream is not opened in this
        // pass.
        if (configureProxies()) startRequest();
    } catch (const std::exception& e) {
        // An exception from any step above becomes an ordinary request error, so it does not
        // escape into the run loop. The exception's name goes in as the description and its text
        // as the failure reason; other exception types share one generic name.
        std::string name = "NSGenericException";
        std::string reason = e.what();
        if (auto* k = dynamic_cast<const KP_NetException*>(&e)) {
            name = k->name();
            reason = k->reason();
        }
        auto* inner = Error::errorWithDomain(kNetHTTPRequestErrorDomain, KP_NetUnhandledExceptionError);
        auto* info = pf::Dictionary::create();
        info->setObject(pf::String::create(name), pf::NSLocalizedDescriptionKey);
        info->setObject(pf::String::create(reason), "NSLocalizedFailureReason");
        info->setObject(inner, pf::NSUnderlyingErrorKey);
        failWithError(Error::errorWithDomain(kNetHTTPRequestErrorDomain, KP_NetUnhandledExceptionError, info));
    }
}

// Without a gate every request passes. Waiting leaves the request untouched for resumeAtGate,
// while a closed gate ends it on the spot.
bool KP_NetHTTPRequest::passTransferGate() {
    std::shared_ptr<KP_NetTransferGate> gate = transferGate();
    if (!gate) return true;
    switch (gate->enter(this)) {
        case KP_NetTransferGate::Entry::Entered: return true;
        case KP_NetTransferGate::Entry::Waiting: return false;
        case KP_NetTransferGate::Entry::Closed: break;
    }
    stopTransfer();
    return false;
}

void KP_NetHTTPRequest::leaveTransferGate() {
    if (std::shared_ptr<KP_NetTransferGate> gate = transferGate()) gate->leave(this);
}

// Re-enters main from the top, which asks the gate again. The request may have been cancelled
// while it waited, hence the check for a finished one.
void KP_NetHTTPRequest::resumeAtGate() {
    Ref<KP_NetHTTPRequest> keep(this);
    performOnRequestThread([keep] {
        if (!keep->isFinished()) keep->main();
    });
}

void KP_NetHTTPRequest::stopAtGate() {
    Ref<KP_NetHTTPRequest> keep(this);
    performOnRequestThread([keep] {
        std::lock_guard lock(keep->cancelledLock_);
        // Ended meanwhile, or between two exchanges (the next one meets the
        // closed gate), or cancelled (its cancel ends it).
        if (keep->complete_ || keep->cancelled_.load() || keep->cancelRequested_.load() || keep->isFinished()) return;
        keep->stopTransfer();
    });
}

// Ends the transfer from outside the normal flow. complete_ is set only after the load is torn
// down, because cancelLoad discards partial data just while the body is incomplete. Clearing the
// redirect and authentication marks keeps this exchange from leading to another.
void KP_NetHTTPRequest::stopTransfer() {
    abandonConnection();
    cancelLoadAtEnd();  // the stream and the partial files, the body not being complete
    complete_ = true;
    needsRedirect_ = false;
    authenticationNeeded_ = 0;
    setStatusTimer(nullptr);
    // Its end first: a failure that stops the tree shuts its gate before the
    // place is given back.
    transferStopped();
    leaveTransferGate();
}

// A plain request accepts a body of any size; a subclass that limits it returns false here, and
// refusesBody then stops the transfer.
bool KP_NetHTTPRequest::admitsBody(uint64_t, bool) { return true; }

// Ends with the cancelled error although cancelled_ stays false. A subclass can override this to
// report a different end.
void KP_NetHTTPRequest::transferStopped() {
    failWithError(requestError(KP_NetRequestCancelledErrorType, "The request was cancelled"));
}

// When this returns true the transfer is already over and the read stream destroyed, so the caller
// must not go on reading from it.
bool KP_NetHTTPRequest::refusesBody(uint64_t bytes, bool announced) {
    if (admitsBody(bytes, announced)) return false;
    stopTransfer();
    return true;
}

// Can be called before each append: path, stream and data object are made only when absent. The
// file is opened in a mode that empties it, so appends have to be finished before buildPostBody
// closes the stream; opening it again would discard what was written.
void KP_NetHTTPRequest::setupPostBody() {
    std::lock_guard l(prop_);
    if (shouldStreamPostDataFromDisk_) {
        if (postBodyFilePath_.empty()) {
            postBodyFilePath_ = uniqueTemporaryPath("kpnet-body");
            didCreateTemporaryPostDataFile_ = true;
        }
        if (!postBodyWriteStream_) postBodyWriteStream_.reset(std::fopen(postBodyFilePath_.c_str(), "wb"));
    } else if (!postBody_) {
        postBody_ = Data::create();
    }
}

// setupPostBody takes prop_ itself and therefore runs before the lock here. It also runs for zero
// bytes, so an empty append still leaves an empty body in place.
void KP_NetHTTPRequest::appendPostData(const void* bytes, size_t length) {
    setupPostBody();
    if (length == 0) return;
    std::lock_guard l(prop_);
    if (shouldStreamPostDataFromDisk_) {
        if (postBodyWriteStream_) std::fwrite(bytes, 1, length, postBodyWriteStream_.get());
    } else {
        postBody_->appendBytes(bytes, length);
    }
}

void KP_NetHTTPRequest::appendPostData(const Data* data) {
    if (data) appendPostData(data->bytes(), data->length());
}

// Copies in pieces so that a large file need not fit in memory when the body is streamed to disk:
// 600,000 bytes arrive as 262,144, 262,144 and 75,712. A file that cannot be opened adds nothing.
void KP_NetHTTPRequest::appendPostDataFromFile(const std::string& path) {
    setupPostBody();
    std::FILE* f = pf::openFileStreamForReading(path);
    if (!f) return;
    std::vector<uint8_t> chunk(262144);
    for (;;) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), f);
        if (n == 0) break;
        appendPostData(chunk.data(), n);
    }
    std::fclose(f);
}

// Fixes the body and its length, once. After a failure haveBuiltPostBody_ stays false, and main
// stops on error_.
void KP_NetHTTPRequest::buildPostBody() {
    if (haveBuiltPostBody_) return;
    if (!postBodyFilePath_.empty()) {
        // Closing the stream flushes buffered bytes; without it the size below, and any compressed
        // copy, could miss the end of the body.
        postBodyWriteStream_.reset();
        std::string path = postBodyFilePath_;
        if (shouldCompressRequestBody_) {
            // The path is remembered, so a compressed file that already exists is used again and
            // not made twice.
            if (compressedPostBodyFilePath_.empty()) {
                compressedPostBodyFilePath_ = uniqueTemporaryPath("kpnet-body");
                Error* e = nullptr;
                if (!KP_NetDataCompressor::compressDataFromFile(postBodyFilePath_, compressedPostBodyFilePath_, &e)) {
                    failWithError(e);
                    return;
                }
            }
            path = compressedPostBodyFilePath_;
        }
        long long size = pf::fileSize(path);
        // Only a negative size is a failure; a file of 0 bytes is a valid empty body.
        if (size < 0) {
            failWithError(
                requestError(KP_NetFileManagementError, "Failed to get attributes for file at path '" + path + "'"));
            return;
        }
        postLength_.store(static_cast<uint64_t>(size));
    } else {
        if (shouldCompressRequestBody_ && postBody_) {
            Error* e = nullptr;
            compressedPostBody_ = KP_NetDataCompressor::compressData(postBody_.get(), &e);
            if (e) {
                failWithError(e);
                return;
            }
            postLength_.store(compressedPostBody_ ? compressedPostBody_->length() : 0);
        } else {
            postLength_.store(postBody_ ? postBody_->length() : 0);
        }
    }
    // A body on GET, DELETE or HEAD changes the method to POST, while PUT and others keep theirs.
    // The length is that of the bytes really sent, so a 1000-byte body compressed to 300 announces
    // 300. An empty body gets no Content-Length here.
    if (postLength_.load() != 0) {
        if (requestMethod_ == "GET" || requestMethod_ == "DELETE" || requestMethod_ == "HEAD") setRequestMethod("POST");
        addRequestHeader("Content-Length", std::to_string(postLength_.load()));
    }
    haveBuiltPostBody_ = true;
}

// The flag is set first, so headers are built once even though both main and a companion HEAD
// request can ask for them.
void KP_NetHTTPRequest::buildRequestHeaders() {
    if (haveBuiltRequestHeaders_) return;
    haveBuiltRequestHeaders_ = true;
    if (mainRequest_ && requestMethod_ == "HEAD") {
        pf::HeaderFields headers = mainRequest_->requestHeaders();
        // The list is a copy, so removing fields here leaves the main request's own headers
        // intact. applyCookieHeader then adds only cookies that belong to the new address.
        if (!sharesOriginWithMainRequest()) {
            // Redirected elsewhere: the main request's credentials and cookies stay home.
            headers.remove("Authorization");
            headers.remove("Cookie");
            applyCookieHeader();
        }
        for (const auto& [name, value] : headers.fields()) addRequestHeader(name, value);
        return;
    }
    applyCookieHeader();
    if (!hasRequestHeader("User-Agent")) {
        std::string agent = userAgent();
        if (agent.empty()) agent = defaultUserAgentString();
        if (!agent.empty()) addRequestHeader("User-Agent", agent);
    }
    if (allowCompressedResponse_) addRequestHeader("Accept-Encoding", "gzip");
    if (shouldCompressRequestBody_) addRequestHeader("Content-Encoding", "gzip");
    // The size of the partial file on disk decides where to resume: 1000 bytes give "bytes=1000-",
    // which asks for everything from the 1001st byte on. With an empty or missing file no range is
    // sent and sentRange_ stays as it was.
    updatePartialDownloadSize();
    if (partialDownloadSize_.load() > 0) {
        addRequestHeader("Range", "bytes=" + std::to_string(partialDownloadSize_.load()) + "-");
        sentRange_ = true;
    }
}

// Joins the caller's cookies with the stored ones for this URL, giving for example "a=1; b=2". The
// combined list is saved before the header is made, because a companion HEAD on the same origin
// reads it from the main request and sends that list in place of its own.
void KP_NetHTTPRequest::applyCookieHeader() {
    std::vector<Ref<pf::HTTPCookie>> cookies = requestCookies();
    if (useCookiePersistence_ && url_)
        for (auto& c : pf::HTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(url_.get()))
            cookies.push_back(c);
    setRequestCookies(cookies);
    if (sharesOriginWithMainRequest()) cookies = mainRequest_->requestCookies();
    std::string header;
    for (auto& c : cookies) header += (header.empty() ? "" : "; ") + c->name() + "=" + c->value();
    if (!header.empty()) addRequestHeader("Cookie", header);
}

// Resuming needs permission, a destination and a temporary file that exists. If one is missing,
// the recorded size is left alone.
void KP_NetHTTPRequest::updatePartialDownloadSize() {
    if (!allowResumeForFileDownloads_ || downloadDestinationPath_.empty() || temporaryFileDownloadPath_.empty()) return;
    if (!pf::fileExists(temporaryFileDownloadPath_)) return;
    long long size = pf::fileSize(temporaryFileDownloadPath_);
    if (size < 0) {
        failWithError(requestError(KP_NetFileManagementError,
                                   "Failed to get attributes for file at path '" + temporaryFileDownloadPath_ + "'"));
        return;
    }
    partialDownloadSize_.store(static_cast<uint64_t>(size));
}

// Proxies chosen by the caller are used as they are. This platform has no
// system proxy settings, so without one a request goes direct, unless it names
// a proxy auto-configuration script (KP_NetPAC.cpp).
bool KP_NetHTTPRequest::configureProxies() {
    // True means the stream can be opened now. The request that fetches the script is let through
    // first, since it would otherwise need a script of its own to find its proxy.
    if (isPACFileRequest_ || !proxyHost_.empty() || proxyPort_ != 0) return true;
    if (!PACurl_) return true;
    fetchPACFile();
    return false;
}

// Opens the stream for one exchange. It can run several times for one request, after a redirect or
// a timeout, so everything counted per exchange is reset first.
void KP_NetHTTPRequest::startRequest() {
    if (cancelled_.load()) return;
    requestStarted();
    downloadComplete_ = false;
    complete_ = false;
    totalBytesRead_.store(0);
    lastBytesRead_ = 0;
    // Only the first exchange records the address, so after redirects originalURL still names the
    // one first asked for.
    if (redirectCount_ == 0) {
        std::lock_guard l(prop_);
        originalURL_ = url_;
    }
    // On a repeated exchange the body goes out again from its start, so the progress already shown
    // is taken back. This needs lastBytesSent_ and has to happen before it is cleared.
    if (lastBytesSent_ > 0) removeUploadProgressSoFar();
    lastBytesSent_ = 0;
    contentLength_.store(0);
    {
        std::lock_guard l(prop_);
        responseHeaders_ = pf::HeaderFields();
        haveResponseHeaders_ = false;
        // Memory collects the response only when there is no destination file.
        if (downloadDestinationPath_.empty()) rawResponseData_ = Data::create();
    }
    readStreamIsScheduled_ = false;
    holdsBody_ = false;
    heldBytes_ = 0;

    // The body source.
    pf::HTTPReadStream::BodySource source;
    // Has to pick the same body that buildPostBody measured, compressed or plain, because
    // postLength_ is handed to the stream as the number of bytes to expect.
    std::string bodyFile = !compressedPostBodyFilePath_.empty() && shouldCompressRequestBody_
                               ? compressedPostBodyFilePath_
                               : postBodyFilePath_;
    if (shouldStreamPostDataFromDisk_ && !bodyFile.empty() && pf::fileExists(bodyFile)) {
        postBodyReadStream_ = KP_NetInputStream::inputStreamWithFileAtPath(bodyFile, this);
    } else if (postBody_ && postBody_->length()) {
        Data* body = shouldCompressRequestBody_ && compressedPostBody_ ? compressedPostBody_.get() : postBody_.get();
        postBodyReadStream_ = KP_NetInputStream::inputStreamWithData(body, this);
    } else {
        postBodyReadStream_.reset();
    }
    if (postBodyReadStream_) {
        // The source owns the input stream through its own reference, so it can still be called
        // after this request has dropped postBodyReadStream_.
        Ref<KP_NetInputStream> in = postBodyReadStream_;
        source = [in](uint8_t* buffer, size_t n) { return in->read(buffer, n); };
    }
    readStream_ = pf::HTTPReadStream::createForHTTPRequest(request_.get(), source, postLength_.load());
    if (!readStream_) {
        failWithError(requestError(KP_NetInternalErrorWhileBuildingRequestType, "Unable to create read stream"));
        return;
    }
    if (url_->scheme() == "https") {
        readStream_->setValidatesCertificateChain(validatesSecureCertificate_);
        if (!clientCertificateIdentity_.certificateFile.empty())
            readStream_->setClientIdentity(clientCertificateIdentity_);
        readStream_->setCAFile(caFile_);
    }
    // A proxy needs both host and port. SOCKS applies whatever the scheme; otherwise the type
    // follows the URL, with https getting the HTTPS kind.
    if (!proxyHost_.empty() && proxyPort_ != 0) {
        if (proxyType_.empty()) proxyType_ = "HTTP";
        auto type = proxyType_ == "SOCKS"       ? pf::HTTPReadStream::ProxyType::SOCKS
                    : url_->scheme() == "https" ? pf::HTTPReadStream::ProxyType::HTTPS
                                                : pf::HTTPReadStream::ProxyType::HTTP;
        readStream_->setProxy(type, proxyHost_, proxyPort_);
    }

    // Persistent connections.
    expirePersistentConnections();
    {
        auto& s = KP_NetShared::get();
        std::lock_guard lock(s.connectionPoolLock);
        if (url_->host().empty() || url_->scheme().empty()) {
            connectionInfo_.reset();
            shouldAttemptPersistentConnection_ = false;
        }
        // A URL without a port is pooled under 0, so it does not share an entry with one that
        // names port 80 explicitly.
        int port = url_->port() < 0 ? 0 : url_->port();
        bool reused = false;
        if (shouldAttemptPersistentConnection_) {
            // An entry left from the previous exchange, say before a redirect, is kept only if it
            // has the same host, scheme and port, is idle and has not expired. On a mismatch just
            // this request's reference goes and the entry stays in the pool for others; an expired
            // entry is removed from the pool as well.
            if (connectionInfo_) {
                bool same = connectionInfo_->host == url_->host() && connectionInfo_->scheme == url_->scheme() &&
                            connectionInfo_->port == port;
                if (!same || connectionInfo_->request != 0) {
                    connectionInfo_.reset();
                } else if (connectionInfo_->expires <= pf::clock().now()) {
                    std::erase(s.connectionPool, connectionInfo_);
                    connectionInfo_.reset();
                } else {
                    reused = true;
                }
            }
            if (!connectionInfo_) {
                // An entry is free when its request number is 0. The search and the claim below
                // happen under one lock, so two requests cannot take the same entry.
                for (auto& c : s.connectionPool)
                    if (c->request == 0 && c->host == url_->host() && c->scheme == url_->scheme() && c->port == port) {
                        connectionInfo_ = c;
                        reused = true;
                        break;
                    }
            }
            if (!connectionInfo_) {
                connectionInfo_ = std::make_shared<KP_NetConnectionInfo>();
                connectionInfo_->id = ++s.nextConnectionID;
                connectionInfo_->host = url_->host();
                connectionInfo_->port = port;
                connectionInfo_->scheme = url_->scheme();
                s.connectionPool.push_back(connectionInfo_);
            }
            // The number is given once and kept across exchanges. Since 0 marks a free entry, a
            // request must have a number before it claims one.
            if (requestID_ == 0) requestID_ = ++s.nextRequestID;
            connectionInfo_->request = requestID_;
            connectionInfo_->stream = readStream_;
            // A new pool entry is a new connection; a reused one may take the
            // connection the last exchange left open.
            readStream_->setAttemptPersistentConnection(true);
            if (!reused) readStream_->forbidReuseOfExistingConnections();
        } else {
            readStream_->setAttemptPersistentConnection(false);
        }
    }

    // While the bandwidth limit holds reads back, the stream is left off the run loop. It does not
    // count as running then, and shouldTimeOut ignores it.
    if (!readStreamIsScheduled_ && !throttleHoldsReadsBack()) scheduleReadStream();
    // A weak reference, so the stream does not keep the request alive and an event arriving after
    // its end is dropped.
    pf::Weak<KP_NetHTTPRequest> weak(this);
    readStream_->setClient([weak](pf::HTTPReadStream*, pf::HTTPReadStream::Event e) {
        if (Ref<KP_NetHTTPRequest> r = weak.lock()) r->handleNetworkEvent(e);
    });
    if (!readStream_->open()) {
        // Set before destroyReadStream, which reads it to decide whether the connection may be
        // kept for reuse.
        connectionCanBeReused_ = false;
        destroyReadStream();
        failWithError(requestError(KP_NetInternalErrorWhileBuildingRequestType, "Unable to start HTTP connection"));
        return;
    }
    // A companion HEAD stays out of the progress display. With accurate progress the upload total
    // grows by the body's bytes, otherwise by 1 per request. A resumed download keeps its bar
    // where it was.
    if (!(mainRequest_ && requestMethod_ == "HEAD")) {
        if (shouldResetUploadProgress_) {
            incrementUploadSizeBy(showAccurateProgress_ ? static_cast<long long>(postLength_.load()) : 1);
            if (KP_NetProgressDelegate* up = uploadProgressDelegate()) onMain([up] { up->setProgress(0); });
        }
        if (shouldResetDownloadProgress_ && partialDownloadSize_.load() == 0)
            if (KP_NetProgressDelegate* down = downloadProgressDelegate()) onMain([down] { down->setProgress(0); });
    }
    lastActivityTime_ = pf::clock().now();
    exchangeStartTime_ = lastActivityTime_;
    // This strong reference keeps a running request alive even if its creator lets go. Timer and
    // request then hold each other, so the timer has to be cleared on completion; without that
    // neither would be freed.
    Ref<KP_NetHTTPRequest> self(this);
    setStatusTimer(runLoop_->scheduleTimer(
        0.25, true,
        [self](pf::Timer*) {
            pf::AutoreleasePool pool;
            self->checkRequestStatus();
            if (!self->inProgress_.load() && !self->isSynchronous_) self->setStatusTimer(nullptr);
            if (self->complete_) self->setStatusTimer(nullptr);
        },
        nullptr));
}

// Replacing a timer stops the old one first, as dropping the reference alone would leave it firing
// on the run loop. Passing the current timer again leaves it running.
void KP_NetHTTPRequest::setStatusTimer(pf::Timer* timer) {
    if (statusTimer_ && statusTimer_.get() != timer) statusTimer_->invalidate();
    statusTimer_ = timer;
}

// Raises the shared count of running requests, which unscheduleReadStream lowers. The flag makes
// sure that each stream is counted once. The activity time is renewed so that time spent held back
// is not taken for idleness.
void KP_NetHTTPRequest::scheduleReadStream() {
    if (!readStream_ || readStreamIsScheduled_) return;
    {
        auto& s = KP_NetShared::get();
        std::lock_guard lock(s.connectionPoolLock);
        ++s.runningRequestCount;
    }
    lastActivityTime_ = pf::clock().now();
    readStream_->scheduleInRunLoop(runLoop_.get());
    readStreamIsScheduled_ = true;
}

// A second call does nothing, which the retry path relies on: it unschedules the stream, and
// destroyReadStream then tries to do so again.
void KP_NetHTTPRequest::unscheduleReadStream() {
    if (!readStream_ || !readStreamIsScheduled_) return;
    {
        auto& s = KP_NetShared::get();
        std::lock_guard lock(s.connectionPoolLock);
        --s.runningRequestCount;
    }
    readStream_->unscheduleFromRunLoop();
    readStreamIsScheduled_ = false;
}

// The order matters: unscheduling needs the stream for the running count, the ban on reuse has to
// be known before closing, and the client is removed so that closing sends no event back into this
// request.
void KP_NetHTTPRequest::destroyReadStream() {
    holdsBody_ = false;
    heldBytes_ = 0;
    if (!readStream_) return;
    unscheduleReadStream();
    if (!connectionCanBeReused_) readStream_->forbidConnectionReuse();
    readStream_->setClient(nullptr);
    readStream_->close();
    readStream_.reset();
}

// Called by the timer four times a second. Throttling goes first because it decides whether the
// stream is scheduled, and an unscheduled stream cannot time out.
void KP_NetHTTPRequest::checkRequestStatus() {
    std::unique_lock lock(cancelledLock_);
    if (cancelled_.load() || complete_) return;
    performThrottling();
    if (shouldTimeOut()) {
        if (retryCount_ < numberOfTimesToRetryOnTimeout_) {
            // A retry continues from the bytes already on disk. The range goes straight into the
            // message, because buildRequestHeaders does not run a second time.
            updatePartialDownloadSize();
            if (partialDownloadSize_.load() > 0 && request_)
                request_->setHeaderFieldValue("Range", "bytes=" + std::to_string(partialDownloadSize_.load()) + "-");
            ++retryCount_;
            unscheduleReadStream();
            destroyReadStream();
            lock.unlock();
            std::lock_guard again(cancelledLock_);
            startRequest();
            return;
        }
        // The partial files go while the body is still incomplete.
        cancelLoadAtEnd();
        failWithError(requestError(KP_NetRequestTimedOutErrorType, "The request timed out"));
        complete_ = true;
        return;
    }
    // Only growth in the bytes written counts as activity, so an upload that keeps moving does not
    // become idle even though no response arrives yet.
    if (readStream_ && postLength_.load() > 0) {
        lastBytesSent_ = totalBytesSent_.load();
        uint64_t written = readStream_->bytesWrittenCount();
        totalBytesSent_.store(written);
        if (written > lastBytesSent_) {
            lastActivityTime_ = pf::clock().now();
            incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(written - lastBytesSent_));
        }
    }
    updateProgressIndicators();
}

// With a timeout of 10 seconds, a request without a body ends after more than 10 idle seconds. One
// with a body gets more than 15, unless it has already sent more than the upload buffer holds,
// when 10 applies again. Separately, the whole exchange is limited to a multiple of the timeout,
// even while data flows. A timeout of 0 or less turns both limits off.
bool KP_NetHTTPRequest::shouldTimeOut() {
    if (!readStream_ || !readStreamIsScheduled_ || lastActivityTime_ == 0 || timeOutSeconds_ <= 0) return false;
    if (exchangeStartTime_ > 0 && pf::clock().now() - exchangeStartTime_ > kExchangeTimeOutFactor * timeOutSeconds_)
        return true;
    double idle = pf::clock().now() - lastActivityTime_;
    if (idle <= timeOutSeconds_) return false;
    if (postLength_.load() == 0) return true;
    if (uploadBufferSize_ > 0 && totalBytesSent_.load() > uploadBufferSize_) return true;
    return idle > 1.5 * timeOutSeconds_;
}

// Can be called from any thread and returns before the request has ended: isCancelled turns true
// only once the posted part has run.
void KP_NetHTTPRequest::cancel() {
    // Counts at once: whatever would start the request before the cancel
    // below runs (a queue or a gate giving it its turn) ends it instead.
    cancelRequested_.store(true);
    willCancel();
    Ref<KP_NetHTTPRequest> keep(this);
    performOnRequestThread([keep] { keep->cancelOnRequestThread(); });
}

void KP_NetHTTPRequest::cancelOnRequestThread() {
    std::lock_guard lock(cancelledLock_);
    if (cancelled_.load() || complete_) return;
    endAsCancelled();
    // A request still waiting in its queue finishes once the queue starts it.
}

// Callers hold cancelledLock_. cancelled_ is set last, so whoever sees it from another thread
// finds the error and the completion in place.
void KP_NetHTTPRequest::endAsCancelled() {
    cancelLoadAtEnd();  // first: the partial files go while the body is incomplete
    failWithError(requestError(KP_NetRequestCancelledErrorType, "The request was cancelled"));
    complete_ = true;
    cancelled_.store(true);
}

// Everyone who could be told is detached before the cancel begins, so the error it produces
// reaches none of them. The lock is released first, as cancel posts its own work.
void KP_NetHTTPRequest::clearDelegatesAndCancel() {
    {
        std::lock_guard lock(cancelledLock_);
        delegate_ = nullptr;
        queue_ = nullptr;
        queueObject_.reset();
        uploadProgressDelegate_ = downloadProgressDelegate_ = nullptr;
        releaseBlocks();
    }
    cancel();
}

// Releases the stream, the body source and the files of the exchange. Results of a complete
// request are kept, so complete_ has to be still false when partial data should go.
void KP_NetHTTPRequest::cancelLoad() {
    if (PACFileRequest_) {
        PACFileRequest_->clearDelegatesAndCancel();
        PACFileRequest_.reset();
    }
    destroyReadStream();
    if (postBodyReadStream_) {
        postBodyReadStream_->close();
        postBodyReadStream_.reset();
    }
    {
        std::lock_guard l(prop_);
        if (downloadDestinationPath_.empty() && !complete_) rawResponseData_.reset();
    }
    if (!temporaryFileDownloadPath_.empty() || fileDownloadOutputStream_.isOpen()) {
        // The output streams are closed before the files under them are removed.
        fileDownloadOutputStream_ = {};
        inflatedFileDownloadOutputStream_ = {};
        if (!complete_) {
            if (!allowResumeForFileDownloads_) removeTemporaryDownloadFile();
            removeTemporaryUncompressedDownloadFile();
        }
    }
    // The temporary body stays on disk while authentication or a retry may need to send it again.
    // Clearing the flag afterwards prevents a second removal.
    if (!authenticationNeeded_ && !willRetryRequest_ && didCreateTemporaryPostDataFile_) {
        removeTemporaryUploadFile();
        removeTemporaryCompressedUploadFile();
        didCreateTemporaryPostDataFile_ = false;
    }
}

// For a request that is ending with an error of its own: a file that cannot be removed is then
// only logged and does not take the place of that error.
void KP_NetHTTPRequest::cancelLoadAtEnd() {
    removalFailureLogged_ = true;
    cancelLoad();
    removalFailureLogged_ = false;
}

// Takes the member by reference and empties it even on failure, so the same file is not tried
// again. Depending on removalFailureLogged_, a failure is either logged or ends the request with
// an error.
bool KP_NetHTTPRequest::removeTemporaryFile(std::string& path) {
    Error* e = nullptr;
    bool ok = removeFileAtPath(path, &e);
    if (!ok && removalFailureLogged_) {
        auto* why = pf::cast<Error>(e->userInfo()->objectForKey(pf::NSUnderlyingErrorKey));
        pf::logf("KP_NetHTTPRequest: %s (%s)", e->localizedDescription().c_str(),
                 why ? why->localizedDescription().c_str() : "no reason given");
    } else if (!ok)
        failWithError(e);
    path.clear();
    return ok;
}
bool KP_NetHTTPRequest::removeTemporaryDownloadFile() { return removeTemporaryFile(temporaryFileDownloadPath_); }
bool KP_NetHTTPRequest::removeTemporaryUncompressedDownloadFile() {
    return removeTemporaryFile(temporaryUncompressedDataDownloadPath_);
}
// The write stream is closed first so that no buffered bytes are written to a file already
// removed.
bool KP_NetHTTPRequest::removeTemporaryUploadFile() {
    postBodyWriteStream_.reset();
    return removeTemporaryFile(postBodyFilePath_);
}
bool KP_NetHTTPRequest::removeTemporaryCompressedUploadFile() {
    return removeTemporaryFile(compressedPostBodyFilePath_);
}

// ---------------------------------------------------------------------------
// Body stream

KP_NetInputStream* KP_NetInputStream::inputStreamWithFileAtPath(const std::string& path, KP_NetHTTPRequest* request) {
    auto* s = pf::autoreleased<KP_NetInputStream>();
    s->file_ = pf::openFileStreamForReading(path);
    s->request_ = request;
    return s;
}

KP_NetInputStream* KP_NetInputStream::inputStreamWithData(Data* data, KP_NetHTTPRequest* request) {
    auto* s = pf::autoreleased<KP_NetInputStream>();
    s->data_ = data;
    s->request_ = request;
    return s;
}

KP_NetInputStream::~KP_NetInputStream() { close(); }

// Shares lock_ with read, so the file cannot be closed in the middle of a read. Further calls do
// nothing, which lets the destructor call it again.
void KP_NetInputStream::close() {
    std::lock_guard lock(lock_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

// Returns the number of bytes delivered, 0 at the end of the body and -1 on a file error. It may
// deliver less than asked for, so the reader has to keep calling until it gets 0.
long KP_NetInputStream::read(uint8_t* buffer, size_t maxLength) {
    static std::mutex readLock;
    {
        std::lock_guard lock(readLock);
        if (KP_NetHTTPRequest::isBandwidthThrottled()) {
            unsigned long allowed = KP_NetHTTPRequest::maxUploadReadLength();
            // With 1000 bytes allowed, a request for 4096 is cut to 1000 and one for 512 stays. An
            // allowance of 0 still gives 1 byte, because a result of 0 would look like the end of
            // the body and cut the upload short.
            if (maxLength >= allowed) maxLength = allowed == 0 ? 1 : allowed;
        }
    }
    std::lock_guard lock(lock_);
    long n = 0;
    if (file_) {
        n = static_cast<long>(std::fread(buffer, 1, maxLength, file_));
        // An error counts only if nothing was read; bytes obtained before it are delivered first.
        if (n == 0 && std::ferror(file_)) return -1;
    } else if (data_) {
        // Never goes past the end: a body of 10 bytes read 4 at a time gives 4, 4, 2 and then 0.
        size_t k = std::min(maxLength, data_->length() - offset_);
        std::memcpy(buffer, data_->bytes() + offset_, k);
        offset_ += k;
        n = static_cast<long>(k);
    }
    // Counts the bytes actually delivered, not those asked for, so a short read does not use up
    // more of the allowance than it should.
    if (n > 0) KP_NetHTTPRequest::incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(n));
    return n;
}

}  // namespace kp
