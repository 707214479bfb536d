// A group of requests run as one unit: added while suspended, started by go,
// with the bytes of the whole group behind one upload and one download
// progress receiver, events forwarded under selectors the owner picks, and by
// default the rest cancelled when one fails.
#pragma once

#include "rewards/http/KP_NetHTTPRequest.h"

#include <atomic>

namespace kp {

// Selectors the owner's delegate is sent (delegate methods taking the
// request, or the queue for the queue-finished one).
using KP_QueueRequestSelector = pf::Selector<void (KP_NetHTTPRequestDelegate::*)(KP_NetHTTPRequest*)>;
class KP_NetQueue;
// Adds the one message that concerns the whole queue to those about a single request; the empty
// default lets an owner leave it out.
class KP_NetQueueDelegate : public KP_NetHTTPRequestDelegate {
public:
    virtual void queueFinished(KP_NetQueue*) {}
};
using KP_QueueSelector = pf::Selector<void (KP_NetQueueDelegate::*)(KP_NetQueue*)>;

// An operation queue that is also the receiver its own requests report to. The selectors are
// guarded by a lock, and the delegate, flags and counters are atomic, because adding requests and
// hearing from them can happen on different threads.
class KP_NetQueue : public KP_NetOperationQueue, public KP_NetRequestQueueReceiver {
public:
    PF_CLASS(KP_NetQueue)
    KP_NetQueue();
    ~KP_NetQueue() override;
    // Autoreleased: a caller that wants the queue beyond the current pool must hold a reference.
    static KP_NetQueue* queue();

    // Also needed again after reset, which suspends the queue.
    void go() { setSuspended(false); }
    void reset();
    void cancelAllOperations() override;
    // Raises KP_NetException "AttemptToAddInvalidRequest" for anything but a request.
    void addOperation(KP_NetOperation* operation) override;
    // Ignores anything but a request, where addOperation throws, and does not count it in
    // requestsCount.
    void addHEADOperation(KP_NetOperation* operation);

    KP_NetQueueDelegate* delegate() const { return delegate_.load(); }
    // The delegate is not retained, so it has to be set to null before the delegate goes away.
    // Events that come later find none and are dropped, while the counting goes on.
    void setDelegate(KP_NetQueueDelegate* d) { delegate_.store(d); }
    void setRequestDidStartSelector(KP_RequestSelector s) { set(requestDidStartSelector_, s); }
    void setRequestDidReceiveResponseHeadersSelector(KP_HeadersSelector s) {
        set(requestDidReceiveResponseHeadersSelector_, s);
    }
    void setRequestWillRedirectSelector(KP_RedirectSelector s) { set(requestWillRedirectSelector_, s); }
    void setRequestDidFinishSelector(KP_RequestSelector s) { set(requestDidFinishSelector_, s); }
    void setRequestDidFailSelector(KP_RequestSelector s) { set(requestDidFailSelector_, s); }
    void setQueueDidFinishSelector(KP_QueueSelector s) { set(queueDidFinishSelector_, s); }
    KP_RedirectSelector requestWillRedirectSelector() const { return get(requestWillRedirectSelector_); }

    KP_NetProgressDelegate* uploadProgressDelegate() const { return uploadProgressDelegate_; }
    // The new receiver is sent 0 at once, so it does not go on showing earlier progress.
    void setUploadProgressDelegate(KP_NetProgressDelegate* r);
    KP_NetProgressDelegate* downloadProgressDelegate() const { return downloadProgressDelegate_; }
    void setDownloadProgressDelegate(KP_NetProgressDelegate* r);

    uint64_t bytesUploadedSoFar() const { return bytesUploadedSoFar_.load(); }
    uint64_t totalBytesToUpload() const { return totalBytesToUpload_.load(); }
    uint64_t bytesDownloadedSoFar() const { return bytesDownloadedSoFar_.load(); }
    uint64_t totalBytesToDownload() const { return totalBytesToDownload_.load(); }
    bool shouldCancelAllRequestsOnFailure() const { return shouldCancelAllRequestsOnFailure_.load(); }
    void setShouldCancelAllRequestsOnFailure(bool on) { shouldCancelAllRequestsOnFailure_.store(on); }
    // Requests added and not yet reported as finished or failed; HEAD requests put in by
    // addHEADOperation are left out.
    int requestsCount() const { return requestsCount_.load(); }
    bool showAccurateProgress() const { return showAccurateProgress_.load(); }
    // Read at each addOperation, so it has to be set before the requests are added; a later change
    // leaves those already added as they are.
    void setShowAccurateProgress(bool on) { showAccurateProgress_.store(on); }
    pf::Dictionary* userInfo() const { return userInfo_.get(); }
    void setUserInfo(pf::Dictionary* info) { userInfo_ = info; }

    // What its requests tell it (main thread).
    bool respondsToSelector(std::string_view name) const override;
    void requestStarted(KP_NetHTTPRequest* r) override;
    void requestDidReceiveResponseHeaders(KP_NetHTTPRequest* r, pf::Dictionary* headers) override;
    void requestWillRedirectToURL(KP_NetHTTPRequest* r, pf::URL* url) override;
    void requestFinished(KP_NetHTTPRequest* r) override;
    void requestFailed(KP_NetHTTPRequest* r) override;
    void authenticationNeededForRequest(KP_NetHTTPRequest* r) override;
    void proxyAuthenticationNeededForRequest(KP_NetHTTPRequest* r) override;
    // Takes the amount since the last call, not a running total: 100 and then 50 make 150.
    void requestDidReceiveBytes(KP_NetHTTPRequest* r, long long bytes) override;
    void requestDidSendBytes(KP_NetHTTPRequest* r, long long bytes) override;
    void requestIncrementDownloadSizeBy(KP_NetHTTPRequest* r, long long bytes) override;
    void requestIncrementUploadSizeBy(KP_NetHTTPRequest* r, long long bytes) override;
    pf::Object* queueObject() override { return this; }

    pf::Object* copy() const override;

private:
    // A selector holds a name and a method pointer, which are not written in one step; the lock
    // keeps a reader from getting one old and one new.
    template <class S>
    void set(S& field, S value) {
        std::lock_guard l(selectorLock_);
        field = value;
    }
    template <class S>
    S get(const S& field) const {
        std::lock_guard l(selectorLock_);
        return field;
    }
    void resetProgressDelegate(KP_NetProgressDelegate* r);
    // Sends the queue-finished message whenever an ending request leaves the count at zero, so a
    // queue refilled afterwards can send it again.
    void queueFinishedCheck();

    std::atomic<KP_NetQueueDelegate*> delegate_{nullptr};
    // Mutable because get locks it in const methods. It is not recursive, so no delegate may be
    // called while it is held.
    mutable std::mutex selectorLock_;
    KP_RequestSelector requestDidStartSelector_, requestDidFinishSelector_, requestDidFailSelector_;
    KP_HeadersSelector requestDidReceiveResponseHeadersSelector_;
    KP_RedirectSelector requestWillRedirectSelector_;
    KP_QueueSelector queueDidFinishSelector_;
    // Not owned: a receiver has to outlive its use here or be replaced with null first.
    KP_NetProgressDelegate* uploadProgressDelegate_ = nullptr;
    KP_NetProgressDelegate* downloadProgressDelegate_ = nullptr;
    std::atomic<uint64_t> bytesUploadedSoFar_{0}, totalBytesToUpload_{0}, bytesDownloadedSoFar_{0},
        totalBytesToDownload_{0};
    std::atomic<bool> shouldCancelAllRequestsOnFailure_{true};
    std::atomic<int> requestsCount_{0};
    std::atomic<bool> showAccurateProgress_{false};
    pf::Ref<pf::Dictionary> userInfo_;
};

}  // namespace kp
