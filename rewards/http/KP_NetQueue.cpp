/*
 * Runs a counted group of requests and gathers their events and byte counts for one delegate and
 * two progress receivers. Each added request gets the queue as its receiver, so its callbacks come
 * back here: events go out through the stored selectors, while byte counts are added to shared
 * totals and sent on as a fraction. An ending request lowers the count that adding it raised, and
 * at zero the queue-finished selector is sent. In accurate mode GET requests should be added
 * before go, because only a suspended queue puts a HEAD request ahead of them.
 */
#include "rewards/http/KP_NetQueue.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

namespace kp {

namespace {
// Progress fractions reach a receiver on the main thread.
void deliverProgress(KP_NetProgressDelegate* receiver, double done, double total) {
    if (!receiver || !receiver->respondsToSelector("setProgress:")) return;
    // 250 of 1000 gives 0.25; a total still at zero gives 0 instead of a division by zero.
    float fraction = total > 0 ? static_cast<float>(done / total) : 0.0f;
    if (pf::RunLoop::isMainThread())
        receiver->setProgress(fraction);
    else
        pf::performOnMainThread([receiver, fraction] { receiver->setProgress(fraction); }, false);
}
}  // namespace

KP_NetQueue::KP_NetQueue() {
    setMaxConcurrentOperationCount(4);
    setSuspended(true);
}

KP_NetQueue::~KP_NetQueue() {
    // Requests can outlive the queue, so their pointer back to it is cleared; one since given to
    // another queue is left alone.
    for (auto& op : operations())
        if (auto* r = dynamic_cast<KP_NetHTTPRequest*>(op.get()); r && r->queue() == this) r->setQueue(nullptr);
}

KP_NetQueue* KP_NetQueue::queue() { return pf::autoreleased<KP_NetQueue>(); }

// Leaves the queue suspended, so requests added afterwards wait for another go.
void KP_NetQueue::reset() {
    cancelAllOperations();
    setDelegate(nullptr);
    uploadProgressDelegate_ = downloadProgressDelegate_ = nullptr;
    set(requestDidStartSelector_, {});
    set(requestDidReceiveResponseHeadersSelector_, {});
    set(requestDidFailSelector_, {});
    set(requestDidFinishSelector_, {});
    set(queueDidFinishSelector_, {});
    setSuspended(true);
}

void KP_NetQueue::cancelAllOperations() {
    // requestsCount_ is not zeroed with the byte totals: it falls only as requests report their
    // end.
    bytesUploadedSoFar_ = totalBytesToUpload_ = bytesDownloadedSoFar_ = totalBytesToDownload_ = 0;
    KP_NetOperationQueue::cancelAllOperations();
}

void KP_NetQueue::setUploadProgressDelegate(KP_NetProgressDelegate* r) {
    uploadProgressDelegate_ = r;
    resetProgressDelegate(r);
}

void KP_NetQueue::setDownloadProgressDelegate(KP_NetProgressDelegate* r) {
    downloadProgressDelegate_ = r;
    resetProgressDelegate(r);
}

void KP_NetQueue::resetProgressDelegate(KP_NetProgressDelegate* r) { deliverProgress(r, 0, 1); }

void KP_NetQueue::addHEADOperation(KP_NetOperation* operation) {
    auto* r = dynamic_cast<KP_NetHTTPRequest*>(operation);
    if (!r) return;
    r->setRequestMethod("HEAD");
    r->setQueuePriority(10);
    r->setShowAccurateProgress(true);
    r->setQueue(this);
    // The base method is called directly, so a HEAD request stays out of requestsCount_ and of the
    // totals that addOperation raises.
    KP_NetOperationQueue::addOperation(r);
}

void KP_NetQueue::addOperation(KP_NetOperation* operation) {
    auto* r = dynamic_cast<KP_NetHTTPRequest*>(operation);
    if (!r)
        throw KP_NetException("AttemptToAddInvalidRequest",
                              "Attempted to add an object that was not an NetHTTPRequest to an NetQueue");
    // Raised before the request is handed to the base queue, since on a running queue it could end
    // before this method returns.
    ++requestsCount_;
    if (showAccurateProgress()) {
        r->buildPostBody();
        if (r->requestMethod() == "GET" && isSuspended()) {
            KP_NetHTTPRequest* head = r->HEADRequest();
            addHEADOperation(head);
            r->addDependency(head);
            if (r->shouldResetDownloadProgress()) {
                resetProgressDelegate(downloadProgressDelegate_);
                r->setShouldResetDownloadProgress(false);
            }
        }
        r->buildPostBody();
        totalBytesToUpload_ += r->postLength();
    } else {
        // Without accurate progress a request weighs one unit each way: with 4 requests, one unit
        // reported moves the fraction to 0.25.
        totalBytesToDownload_ += 1;
        totalBytesToUpload_ += 1;
    }
    if (r->shouldResetUploadProgress()) {
        resetProgressDelegate(uploadProgressDelegate_);
        r->setShouldResetUploadProgress(false);
    }
    r->setShowAccurateProgress(showAccurateProgress());
    r->setQueue(this);
    KP_NetOperationQueue::addOperation(r);
}

// Authentication messages are wanted only if the delegate handles them, and a redirect only if a
// selector is set and the delegate responds to its name. Most others are answered true even
// without a delegate, because the queue needs them for its own counting.
bool KP_NetQueue::respondsToSelector(std::string_view name) const {
    KP_NetQueueDelegate* d = delegate_.load();
    if (name == "authenticationNeededForRequest:" || name == "proxyAuthenticationNeededForRequest:")
        return d && d->respondsToSelector(name);
    if (name == "request:willRedirectToURL:") {
        KP_RedirectSelector s = get(requestWillRedirectSelector_);
        return s && d && d->respondsToSelector(s.name);
    }
    // Told only when it passes them on (the headers are put in a dictionary for it).
    if (name == "request:didReceiveResponseHeaders:") return d && get(requestDidReceiveResponseHeadersSelector_);
    return true;
}

void KP_NetQueue::requestStarted(KP_NetHTTPRequest* r) {
    // Copied out under the lock and called after it is released, so the delegate may change
    // selectors from inside the call.
    KP_RequestSelector s = get(requestDidStartSelector_);
    if (KP_NetQueueDelegate* d = delegate(); d && s) (d->*s.fn)(r);
}

void KP_NetQueue::requestDidReceiveResponseHeaders(KP_NetHTTPRequest* r, pf::Dictionary* headers) {
    KP_HeadersSelector s = get(requestDidReceiveResponseHeadersSelector_);
    if (KP_NetQueueDelegate* d = delegate(); d && s) (d->*s.fn)(r, headers);
}

void KP_NetQueue::requestWillRedirectToURL(KP_NetHTTPRequest* r, pf::URL* url) {
    KP_RedirectSelector s = get(requestWillRedirectSelector_);
    if (KP_NetQueueDelegate* d = delegate(); d && s) (d->*s.fn)(r, url);
}

void KP_NetQueue::queueFinishedCheck() {
    KP_QueueSelector s = get(queueDidFinishSelector_);
    if (requestsCount_.load() == 0 && s)
        if (KP_NetQueueDelegate* d = delegate()) (d->*s.fn)(this);
}

void KP_NetQueue::requestFinished(KP_NetHTTPRequest* r) {
    // The delegate may drop the last outside reference in its callback; this one keeps the members
    // used below alive.
    pf::Ref<KP_NetQueue> keep(this);
    --requestsCount_;
    KP_RequestSelector s = get(requestDidFinishSelector_);
    if (KP_NetQueueDelegate* d = delegate(); d && s) (d->*s.fn)(r);
    // Checked after the delegate's call: a request it adds there raises the count again and holds
    // back the queue-finished message.
    queueFinishedCheck();
}

void KP_NetQueue::requestFailed(KP_NetHTTPRequest* r) {
    pf::Ref<KP_NetQueue> keep(this);
    --requestsCount_;
    KP_RequestSelector s = get(requestDidFailSelector_);
    if (KP_NetQueueDelegate* d = delegate(); d && s) (d->*s.fn)(r);
    queueFinishedCheck();
    // With 3 requests the first failure leaves 2, which are cancelled; the failure of the last
    // leaves nothing to cancel. The flag is read after the delegate's call, so the delegate can
    // still turn it off there.
    if (shouldCancelAllRequestsOnFailure() && requestsCount_.load() > 0) cancelAllOperations();
}

void KP_NetQueue::authenticationNeededForRequest(KP_NetHTTPRequest* r) {
    if (KP_NetQueueDelegate* d = delegate(); d && d->respondsToSelector("authenticationNeededForRequest:"))
        d->authenticationNeededForRequest(r);
}

void KP_NetQueue::proxyAuthenticationNeededForRequest(KP_NetHTTPRequest* r) {
    if (KP_NetQueueDelegate* d = delegate(); d && d->respondsToSelector("proxyAuthenticationNeededForRequest:"))
        d->proxyAuthenticationNeededForRequest(r);
}

void KP_NetQueue::requestDidReceiveBytes(KP_NetHTTPRequest*, long long bytes) {
    bytesDownloadedSoFar_ += static_cast<uint64_t>(bytes);
    deliverProgress(downloadProgressDelegate_, static_cast<double>(bytesDownloadedSoFar_.load()),
                    static_cast<double>(totalBytesToDownload_.load()));
}

void KP_NetQueue::requestDidSendBytes(KP_NetHTTPRequest*, long long bytes) {
    bytesUploadedSoFar_ += static_cast<uint64_t>(bytes);
    deliverProgress(uploadProgressDelegate_, static_cast<double>(bytesUploadedSoFar_.load()),
                    static_cast<double>(totalBytesToUpload_.load()));
}

void KP_NetQueue::requestIncrementDownloadSizeBy(KP_NetHTTPRequest*, long long bytes) {
    // A negative amount lowers the total, because unsigned addition wraps: -100 on a total of 500
    // gives 400.
    totalBytesToDownload_ += static_cast<uint64_t>(bytes);
}

void KP_NetQueue::requestIncrementUploadSizeBy(KP_NetHTTPRequest*, long long bytes) {
    totalBytesToUpload_ += static_cast<uint64_t>(bytes);
}

// Takes over the settings but no requests, counts or byte totals; the constructor leaves the new
// queue suspended.
pf::Object* KP_NetQueue::copy() const {
    auto* q = new KP_NetQueue();
    q->setDelegate(delegate());
    q->requestDidStartSelector_ = get(requestDidStartSelector_);
    q->requestDidReceiveResponseHeadersSelector_ = get(requestDidReceiveResponseHeadersSelector_);
    q->requestWillRedirectSelector_ = get(requestWillRedirectSelector_);
    q->requestDidFinishSelector_ = get(requestDidFinishSelector_);
    q->requestDidFailSelector_ = get(requestDidFailSelector_);
    q->queueDidFinishSelector_ = get(queueDidFinishSelector_);
    q->uploadProgressDelegate_ = uploadProgressDelegate_;
    q->downloadProgressDelegate_ = downloadProgressDelegate_;
    q->setShouldCancelAllRequestsOnFailure(shouldCancelAllRequestsOnFailure());
    q->setShowAccurateProgress(showAccurateProgress());
    if (userInfo_) q->userInfo_ = pf::Dictionary::dictionaryWithDictionary(userInfo_.get());
    return q;
}

}  // namespace kp
