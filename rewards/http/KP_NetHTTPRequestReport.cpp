// How a request tells the outside world what happens: delegate, block and
// queue on the main thread, progress receivers and the one failure path.
#include "rewards/http/KP_NetHTTPRequestPrivate.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace kp {

using pf::Ref;

namespace {
// An event for the main thread and the request it speaks of, kept alive until
// the event has run.
struct MainEvent {
    Ref<KP_NetHTTPRequest> request;
    std::function<void()> fn;
};

// What the transfer thread has for the main thread until it pauses (or for a
// few passes under steady load) joins one queue for the main thread, which
// wakes once for a batch of events (often several requests' worth), not once
// for each. It takes them in order, a few milliseconds' worth a turn: a
// burst of hundreds of requests ending at once never holds up a frame.
thread_local std::vector<MainEvent> mainBatch;

// Compared with the clock after each event, not before, so a turn runs at least one event if any
// waits, and a slow one may overrun. With events of 3 ms each a turn runs two and stops at 6 ms.
constexpr auto kMainSlice = std::chrono::milliseconds(4);

// The lock guards both fields. Transfer threads append to the back, the main thread takes from the
// front, and no event runs while the lock is held.
struct MainEvents {
    std::mutex lock;
    std::deque<MainEvent> waiting;
    // True from the moment a drain is posted until one finds the queue empty. Setting and clearing
    // happen under the lock that guards the queue, so an added event is either seen by the pending
    // drain or causes a new one to be posted.
    bool drainPosted = false;
};
MainEvents& mainEvents() {
    // Never destroyed, so events still arriving while the process exits find a live queue.
    static auto* shared = new MainEvents;
    return *shared;
}

void drainMainEvents() {
    const auto until = std::chrono::steady_clock::now() + kMainSlice;
    MainEvents& q = mainEvents();
    for (;;) {
        MainEvent event;
        {
            // Held just long enough to take one event: its function may run long, and the transfer
            // thread must be able to append meanwhile.
            std::lock_guard l(q.lock);
            if (q.waiting.empty()) {
                q.drainPosted = false;
                return;
            }
            event = std::move(q.waiting.front());
            q.waiting.pop_front();
        }
        {
            // One pool for each event, so what a delegate or block autoreleases goes before the
            // next event runs and doesn't pile up over the turn.
            pf::AutoreleasePool pool;
            event.fn();
            event.fn = nullptr;  // what it holds goes now, in order
            // Dropped after the function, so the request outlives whatever the function captured.
            event.request.reset();
        }
        if (std::chrono::steady_clock::now() >= until) break;
    }
    {
        // The time may have run out on the very last event. This second look saves waking the main
        // thread for an empty queue.
        std::lock_guard l(q.lock);
        if (q.waiting.empty()) {
            q.drainPosted = false;
            return;
        }
    }
    // drainPosted stays true here, so postMainBatch adds to the queue without posting a second
    // drain. Posting anew, not looping, gives the main thread's other work its turn.
    pf::performOnMainThread(drainMainEvents, false);
}

// Runs on the transfer thread whose onMain calls filled mainBatch. The batch is local to that
// thread and so needs no lock; the shared queue does.
void postMainBatch() {
    MainEvents& q = mainEvents();
    bool post = false;
    {
        std::lock_guard l(q.lock);
        for (MainEvent& event : mainBatch) q.waiting.push_back(std::move(event));
        // Decided under the lock and acted on after it. If three batches arrive before the main
        // thread gets to its drain, the first posts and the other two just append.
        post = !q.drainPosted;
        q.drainPosted = true;
    }
    // The events were moved from, but the vector still has its old size. It must be empty again,
    // since onMain registers the next flush when the size becomes 1.
    mainBatch.clear();
    if (post) pf::performOnMainThread(drainMainEvents, false);
}
}  // namespace

// Takes one of three ways: on the main thread the function runs before onMain returns, on the
// request's transfer thread it joins the batch, and on another thread it is posted by itself. A
// call made on the main thread doesn't wait for events already queued.
void KP_NetHTTPRequest::onMain(std::function<void()> fn) {
    if (pf::RunLoop::isMainThread()) {
        fn();
        return;
    }
    pf::RunLoop* transfers = threadForRequest(this);
    // The batch is flushed by a hook of the transfers' pause, so a thread that is not the transfer
    // thread can't rely on it and posts directly.
    if (!transfers->isCurrent()) {
        pf::performOnMainThread(
            [keep = Ref<KP_NetHTTPRequest>(this), fn = std::move(fn)] {
                pf::AutoreleasePool pool;
                fn();
            },
            false);
        return;
    }
    mainBatch.push_back({Ref<KP_NetHTTPRequest>(this), std::move(fn)});
    // The first event of a batch asks for the flush; those after it ride along until postMainBatch
    // empties the batch.
    if (mainBatch.size() == 1) pf::HTTPReadStream::whenTransfersPause(postMainBatch);
}

void KP_NetHTTPRequest::releaseBlocks() {
    // Whatever the blocks hold is released on the main thread.
    auto blocks = std::make_shared<std::vector<std::function<void()>>>();
    // The blocks have different signatures, so each is moved into a plain void() holder that is
    // never called. Destroying the holder destroys the block and what it captured.
    auto take = [&](auto& b) {
        if (b) blocks->push_back([held = std::move(b)] { (void)held; });
        // A moved-from std::function has an unspecified value, so it is set to null for later
        // tests such as "if (completionBlock_)".
        b = nullptr;
    };
    take(completionBlock_);
    take(failureBlock_);
    take(startedBlock_);
    take(headersReceivedBlock_);
    take(bytesReceivedBlock_);
    take(bytesSentBlock_);
    take(downloadSizeIncrementedBlock_);
    take(uploadSizeIncrementedBlock_);
    take(dataReceivedBlock_);
    take(proxyAuthenticationNeededBlock_);
    take(authenticationNeededBlock_);
    take(requestRedirectedBlock_);
    if (blocks->empty()) return;
    // The vector is cleared, not just let go: whichever thread drops the last shared_ptr, the
    // blocks themselves have been destroyed on the main thread by then.
    if (pf::RunLoop::isMainThread())
        blocks->clear();
    else
        pf::performOnMainThread([blocks] { blocks->clear(); }, false);
}

namespace {
// Mutes events once an error is set, and those of a HEAD request that sizes a main request. A HEAD
// request without a main request reports like any other. reportFailure doesn't ask this, as the
// error is set by then.
bool skipped(KP_NetHTTPRequest* r) { return r->error() || (r->mainRequest() && r->requestMethod() == "HEAD"); }
}  // namespace

void KP_NetHTTPRequest::requestStarted() {
    if (skipped(this)) return;
    Ref<KP_NetHTTPRequest> self(this);
    // Delegate, selector, block and queue are read when the event runs, not when it is queued, so
    // a delegate cleared in between is not called.
    onMain([self] {
        KP_NetHTTPRequestDelegate* d = self->delegate();
        KP_RequestSelector sel = self->didStartSelector();
        if (d && sel && d->respondsToSelector(sel.name)) (d->*sel.fn)(self.get());
        if (self->startedBlock_) self->startedBlock_();
        if (KP_NetRequestQueueReceiver* q = self->queue(); q && q->respondsToSelector("requestStarted:"))
            q->requestStarted(self.get());
    });
}

void KP_NetHTTPRequest::requestReceivedResponseHeaders(const pf::HeaderFields& headers) {
    if (skipped(this)) return;
    Ref<KP_NetHTTPRequest> self(this);
    // The headers are captured by value: the request's own may be replaced by those of a
    // redirect's next response before the main thread gets here.
    onMain([self, headers] {
        // The dictionary is made there, once, and only when someone is told.
        Ref<pf::Dictionary> h;
        auto dictionary = [&] {
            if (!h) h = headers.dictionary();
            return h.get();
        };
        KP_NetHTTPRequestDelegate* d = self->delegate();
        KP_HeadersSelector sel = self->didReceiveResponseHeadersSelector();
        if (d && sel && d->respondsToSelector(sel.name)) (d->*sel.fn)(self.get(), dictionary());
        if (self->headersReceivedBlock_) self->headersReceivedBlock_(dictionary());
        if (KP_NetRequestQueueReceiver* q = self->queue();
            q && q->respondsToSelector("request:didReceiveResponseHeaders:"))
            q->requestDidReceiveResponseHeaders(self.get(), dictionary());
    });
}

void KP_NetHTTPRequest::requestRedirected() {
    if (skipped(this)) return;
    Ref<KP_NetHTTPRequest> self(this);
    onMain([self] {
        KP_NetHTTPRequestDelegate* d = self->delegate();
        if (d && d->respondsToSelector("requestRedirected:")) d->requestRedirected(self.get());
        if (self->requestRedirectedBlock_) self->requestRedirectedBlock_();
    });
}

// True means the redirect now waits for an answer: the caller must not go on, and redirectToURL
// resumes it. False means nobody wants to be asked, and the caller performs the redirect itself.
bool KP_NetHTTPRequest::willAskDelegateToConfirmRedirect() {
    std::lock_guard lock(cancelledLock_);
    KP_NetHTTPRequestDelegate* d = delegate();
    KP_RedirectSelector sel = willRedirectSelector();
    bool viaDelegate = d && sel && d->respondsToSelector(sel.name);
    KP_NetRequestQueueReceiver* q = queue();
    // The queue is asked only when the delegate doesn't answer the selector, so a single receiver
    // decides.
    bool viaQueue = !viaDelegate && q && q->respondsToSelector("request:willRedirectToURL:");
    if (!viaDelegate && !viaQueue) return false;
    Ref<pf::URL> target;
    {
        std::lock_guard l(prop_);
        target = redirectURL_;
        // The target is handed over with the question, leaving none pending. redirectToURL sets
        // redirectURL_ again, perhaps to another place.
        redirectURL_.reset();
    }
    Ref<KP_NetHTTPRequest> self(this);
    onMain([self, target, viaDelegate] {
        if (self->error()) return;
        KP_NetHTTPRequestDelegate* del = self->delegate();
        KP_RedirectSelector s = self->willRedirectSelector();
        // Who answers was settled on the calling thread, but the delegate is read again here. One
        // that has gone by now leaves the question to the queue.
        if (viaDelegate && del && s)
            (del->*s.fn)(self.get(), target.get());
        else if (KP_NetRequestQueueReceiver* qu = self->queue())
            qu->requestWillRedirectToURL(self.get(), target.get());
    });
    return true;
}

// The reference in the event keeps the bytes alive until the main thread has passed them on.
// Chunks from the transfer thread keep their order, as the batch and the queue do.
void KP_NetHTTPRequest::passOnReceivedData(pf::Data* data) {
    Ref<KP_NetHTTPRequest> self(this);
    Ref<pf::Data> d(data);
    onMain([self, d] {
        KP_NetHTTPRequestDelegate* del = self->delegate();
        KP_DataSelector sel = self->didReceiveDataSelector();
        if (del && sel && del->respondsToSelector(sel.name)) (del->*sel.fn)(self.get(), d.get());
        if (self->dataReceivedBlock_) self->dataReceivedBlock_(d.get());
    });
}

void KP_NetHTTPRequest::requestFinished() {
    if (skipped(this)) return;
    Ref<KP_NetHTTPRequest> self(this);
    // A PAC file's request reports on the thread it ends on, without waiting for the main thread.
    if (isPACFileRequest_)
        reportFinished();
    else
        onMain([self] { self->reportFinished(); });
}

void KP_NetHTTPRequest::reportFinished() {
    // Set before anyone is called, so a receiver that looks at the request from its callback finds
    // the end already reported. The queue hears last, after the delegate and the block.
    endReported_.store(true);
    KP_NetHTTPRequestDelegate* d = delegate();
    KP_RequestSelector sel = didFinishSelector();
    if (d && sel && d->respondsToSelector(sel.name)) (d->*sel.fn)(this);
    if (completionBlock_) completionBlock_();
    if (KP_NetRequestQueueReceiver* q = queue(); q && q->respondsToSelector("requestFinished:"))
        q->requestFinished(this);
}

void KP_NetHTTPRequest::reportFailure() {
    endReported_.store(true);
    KP_NetHTTPRequestDelegate* d = delegate();
    KP_RequestSelector sel = didFailSelector();
    if (d && sel && d->respondsToSelector(sel.name)) (d->*sel.fn)(this);
    if (failureBlock_) failureBlock_();
    // The queue counts main requests only.
    if (mainRequest() && requestMethod() == "HEAD") return;
    if (KP_NetRequestQueueReceiver* q = queue(); q && q->respondsToSelector("requestFailed:")) q->requestFailed(this);
}

// Afterwards the pool can't hand this connection to another request. The entry is found by
// pointer, so others to the same host stay; without a connection this does nothing.
void KP_NetHTTPRequest::leaveConnectionPool() {
    auto& s = KP_NetShared::get();
    std::lock_guard lock(s.connectionPoolLock);
    if (connectionInfo_) {
        connectionInfo_->request = 0;
        std::erase(s.connectionPool, connectionInfo_);
        connectionInfo_.reset();
    }
}

void KP_NetHTTPRequest::abandonConnection() {
    // Out of the pool before the stream is destroyed, so no other request can pick up a connection
    // that is being torn down.
    leaveConnectionPool();
    connectionCanBeReused_ = false;
    destroyReadStream();
}

void KP_NetHTTPRequest::failWithError(pf::Error* theError) {
    Ref<pf::Error> e(theError);
    // Set first, so handleNetworkEvent ignores what the stream still delivers.
    complete_ = true;
    auto& s = KP_NetShared::get();
    // Those two errors concern the answer, not the connection, which stays usable. The others give
    // it up, and abandonConnection clears what the next test looks at.
    if (e && e->code() != KP_NetAuthenticationErrorType && e->code() != KP_NetTooMuchRedirectionErrorType)
        abandonConnection();
    if (connectionCanBeReused_ && connectionInfo_) {
        std::lock_guard lock(s.connectionPoolLock);
        connectionInfo_->request = 0;
        // With the clock at 100 and a timeout of 15 seconds, the idle connection expires at 115.
        connectionInfo_->expires = pf::clock().now() + persistentConnectionTimeoutSeconds_;
    }
    // The connection is settled by now even for a request that was cancelled or has already
    // failed; the report is not made again.
    if (cancelled_.load() || error()) return;
    KP_NetCacheDelegate* cache = downloadCache_.load();
    if (cache && (cachePolicy_ & KP_NetCachePolicyFallbackOnFailure) && cache->canUseCachedDataForRequest(this)) {
        // When the cache can answer, useDataFromCache ends the request as a success and no error
        // is set. When it lacks headers or a path it changes nothing, didUseCachedResponse_ stays
        // false and the failure goes on.
        useDataFromCache();
        if (didUseCachedResponse_) return;
    }
    {
        // Two threads may fail a request at once (a page's resource on the
        // network thread, one of its frames on the main thread): the first
        // error set is the one its end tells, once.
        std::lock_guard l(prop_);
        if (error_) return;
        error_ = e;
    }
    if (mainRequest_ && requestMethod_ == "HEAD") mainRequest_->sizingCopyFailed(this);
    if (defersEnd()) return;
    endAfterFailure();
}

// When this gives true, failWithError stops once the error is set, and endAfterFailure must be
// called later for the request to report and finish.
bool KP_NetHTTPRequest::defersEnd() { return false; }

void KP_NetHTTPRequest::endAfterFailure() {
    // A HEAD request made to size a main request fails alone: the main request
    // still goes, and reports for itself.
    Ref<KP_NetHTTPRequest> t(this);
    if (isPACFileRequest_)
        t->reportFailure();
    else
        onMain([t] { t->reportFailure(); });
    // The report is queued or made before this, and its event holds its own reference. A request
    // that isn't in progress is not marked finished here.
    if (inProgress_.load()) markAsFinished();
}

// --- progress ---

void KP_NetHTTPRequest::incrementDownloadSizeBy(long long amount) {
    Ref<KP_NetHTTPRequest> self(this);
    // The amount may be negative: openDownloadFiles takes back the partial file's size when the
    // server sends the whole file again.
    onMain([self, amount] {
        if (KP_NetRequestQueueReceiver* q = self->queue()) q->requestIncrementDownloadSizeBy(self.get(), amount);
        if (KP_NetProgressDelegate* p = self->downloadProgressDelegate();
            p && p->respondsToSelector("request:incrementDownloadSizeBy:"))
            p->requestIncrementDownloadSizeBy(self.get(), amount);
        if (self->downloadSizeIncrementedBlock_) self->downloadSizeIncrementedBlock_(amount);
    });
}

void KP_NetHTTPRequest::incrementUploadSizeBy(long long amount) {
    Ref<KP_NetHTTPRequest> self(this);
    onMain([self, amount] {
        if (KP_NetRequestQueueReceiver* q = self->queue()) q->requestIncrementUploadSizeBy(self.get(), amount);
        if (KP_NetProgressDelegate* p = self->uploadProgressDelegate();
            p && p->respondsToSelector("request:incrementUploadSizeBy:"))
            p->requestIncrementUploadSizeBy(self.get(), amount);
        if (self->uploadSizeIncrementedBlock_) self->uploadSizeIncrementedBlock_(amount);
    });
}

void KP_NetHTTPRequest::removeUploadProgressSoFar() {
    // Taken now, since the counters may have changed when the event runs. With 3000 bytes sent,
    // receivers are told -3000 and their sum returns to where it was.
    long long amount = -static_cast<long long>(totalBytesSent_.load());
    uint64_t total = postLength_.load();
    Ref<KP_NetHTTPRequest> self(this);
    onMain([self, amount, total] {
        if (KP_NetRequestQueueReceiver* q = self->queue()) q->requestDidSendBytes(self.get(), amount);
        if (KP_NetProgressDelegate* p = self->uploadProgressDelegate()) {
            if (p->respondsToSelector("request:didSendBytes:")) p->requestDidSendBytes(self.get(), amount);
            if (p->respondsToSelector("setProgress:")) p->setProgress(0);
        }
        if (self->bytesSentBlock_) self->bytesSentBlock_(static_cast<unsigned long long>(amount), total);
    });
}

void KP_NetHTTPRequest::updateProgressIndicators() {
    if (mainRequest_ && requestMethod_ == "HEAD") return;
    // Without accurate progress nothing is told until the request is complete, and then just one
    // unit, once.
    if (!showAccurateProgress_ && (!complete_ || updatedProgress_)) return;
    updateUploadProgress();
    updateDownloadProgress();
}

void KP_NetHTTPRequest::updateUploadProgress() {
    if (cancelled_.load() || totalBytesSent_.load() == 0) return;
    uint64_t sent = totalBytesSent_.load(), length = postLength_.load();
    // The first count short of the full length is taken as what merely filled the send buffer, and
    // is removed from the expected size. Of a body of 1000 bytes with 200 seen first, 800 remain
    // to be counted. A body sent whole by the first look has no such part.
    if (uploadBufferSize_ == 0 && sent != length) {
        uploadBufferSize_ = sent;
        incrementUploadSizeBy(-static_cast<long long>(uploadBufferSize_));
    }
    long long amount;
    if (showAccurateProgress_) {
        // The first partial count is the buffer just taken off the size, so it is not told as
        // progress as well.
        if (sent != length && lastBytesSent_ == 0) return;
        amount = static_cast<long long>(sent) - static_cast<long long>(lastBytesSent_);
    } else {
        amount = 1;
        updatedProgress_ = true;
    }
    if (amount == 0) return;
    uint64_t buffer = uploadBufferSize_;
    Ref<KP_NetHTTPRequest> self(this);
    onMain([self, amount, sent, length, buffer] {
        if (KP_NetRequestQueueReceiver* q = self->queue()) q->requestDidSendBytes(self.get(), amount);
        if (KP_NetProgressDelegate* p = self->uploadProgressDelegate()) {
            if (p->respondsToSelector("request:didSendBytes:")) p->requestDidSendBytes(self.get(), amount);
            // Progress runs over what lies beyond the buffer: with a length of 1000, a buffer of
            // 200 and 600 sent it is 400 / 800 = 0.5. The test keeps the divisor above zero.
            if (p->respondsToSelector("setProgress:") && length > buffer)
                p->setProgress(static_cast<float>(static_cast<double>(sent - std::min(sent, buffer)) /
                                                  static_cast<double>(length - buffer)));
        }
        if (self->bytesSentBlock_) self->bytesSentBlock_(static_cast<unsigned long long>(amount), length);
    });
}

void KP_NetHTTPRequest::updateDownloadProgress() {
    // The body of a redirect is not the one asked for and moves no progress.
    if (!haveResponseHeaders_ || needsRedirect_) return;
    // An unknown length waits for the end, when handleStreamComplete stores the bytes read as the
    // length.
    if (contentLength_.load() == 0 && !complete_) return;
    // A resumed download counts what it already had. With 400 bytes on disk, 600 announced and 150
    // read, it stands at 550 of 1000.
    uint64_t soFar = totalBytesRead_.load() + partialDownloadSize_.load();
    long long amount;
    if (showAccurateProgress_ && contentLength_.load()) {
        amount = static_cast<long long>(soFar) - static_cast<long long>(lastBytesRead_);
    } else {
        if (updatedProgress_ && !showAccurateProgress_) return;
        amount = 1;
        updatedProgress_ = true;
    }
    if (amount == 0) return;
    uint64_t total = contentLength_.load() + partialDownloadSize_.load();
    Ref<KP_NetHTTPRequest> self(this);
    onMain([self, amount, soFar, total] {
        if (KP_NetRequestQueueReceiver* q = self->queue()) q->requestDidReceiveBytes(self.get(), amount);
        if (KP_NetProgressDelegate* p = self->downloadProgressDelegate()) {
            if (p->respondsToSelector("request:didReceiveBytes:")) p->requestDidReceiveBytes(self.get(), amount);
            if (p->respondsToSelector("setProgress:") && total)
                p->setProgress(static_cast<float>(static_cast<double>(soFar) / static_cast<double>(total)));
        }
        if (self->bytesReceivedBlock_) self->bytesReceivedBlock_(static_cast<unsigned long long>(amount), total);
    });
    // Moved on the calling thread as soon as the event is handed over, so the next amount starts
    // where this one stopped even if the main thread is behind.
    lastBytesRead_ = soFar;
}

}  // namespace kp
