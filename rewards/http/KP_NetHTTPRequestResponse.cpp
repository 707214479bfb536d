// What a request does with the events of its read stream: headers, cookies,
// keep-alive, redirects, the body, errors with the one reconnect, the end of
// the stream and answers from the download cache.
#include "rewards/http/KP_NetHTTPRequestPrivate.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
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

namespace {

// Compressed bytes inflated at a time as a body arrives (at most about 4 MB
// inflated, however the body was made).
constexpr size_t kInflateStep = 4096;

// Storage below this is left to the allocator; above it first-touching pages
// costs more than the copy it carries.
constexpr size_t kSpareMinimum = 1u << 20;
// An unused spare is given back to the system after this long.
constexpr double kSpareLifetime = 10.0;

// At most one spare is kept, under the lock. The generation goes up whenever a spare is put in or
// taken out, which lets a delayed release tell whether the spare it was set for is still there.
struct SpareStorage {
    std::mutex lock;
    std::vector<uint8_t> storage;
    uint64_t generation = 0;
};
SpareStorage& spare() {
    static auto* s = new SpareStorage();  // lives for the process
    return *s;
}

// Of the new storage and the spare, the one with more capacity stays. Anything under kSpareMinimum
// goes straight back to the allocator.
void keepSpare(std::vector<uint8_t> storage) {
    if (storage.capacity() < kSpareMinimum) return;
    std::vector<uint8_t> dropped;  // freed outside the lock
    uint64_t generation;
    {
        std::lock_guard l(spare().lock);
        if (storage.capacity() <= spare().storage.capacity()) return;
        dropped.swap(spare().storage);
        spare().storage.swap(storage);
        generation = ++spare().generation;
    }
    pf::RunLoop* loop = pf::HTTPReadStream::transferRunLoop();
    // The last reference to a body may be dropped on any thread, so the timer is set from the
    // transfer run loop, which outlasts that thread's work.
    loop->post([loop, generation] {
        loop->performAfterDelay(kSpareLifetime, [generation] {
            // Declared before the lock and so destroyed after it is released: giving back a large
            // block doesn't hold up a request that wants the spare.
            std::vector<uint8_t> old;
            std::lock_guard l(spare().lock);
            // A spare kept as generation 5 and taken after four seconds leaves generation 6, so
            // the timer of 5 finds a mismatch and frees nothing.
            if (spare().generation == generation) old.swap(spare().storage);
        });
    });
}

// Behaves as plain data until its last reference goes; then the destructor moves the storage out
// before the base class would free it, and offers it to keepSpare. The cast removes const from an
// object that nobody else refers to any more.
class ResponseBody final : public pf::Data {
public:
    explicit ResponseBody(std::vector<uint8_t> storage) : pf::Data(std::move(storage)) {}
    ~ResponseBody() override {
        // The bytes go with this object; their storage may serve the next body.
        std::vector<uint8_t> storage;
        storage.swap(const_cast<std::vector<uint8_t>&>(vector()));
        keepSpare(std::move(storage));
    }
};

}  // namespace

std::vector<uint8_t> bodyStorageFor(size_t length) {
    std::vector<uint8_t> storage;
    if (length >= kSpareMinimum) {
        std::lock_guard l(spare().lock);
        // Not one much larger than needed: that would stay held by a small body.
        size_t capacity = spare().storage.capacity();
        // A spare of 8 MB serves bodies from 4 to 8 MB. A body of 3 MB gets new storage, since
        // half the spare is more than it needs.
        if (capacity >= length && capacity / 2 <= length) {
            storage.swap(spare().storage);
            // Taking the spare out voids the timer that was set for it.
            ++spare().generation;
        }
    }
    // Clearing drops the old bytes but keeps the capacity, so reserve allocates nothing when the
    // spare was taken.
    storage.clear();
    storage.reserve(length);
    return storage;
}

// The result is autoreleased: a caller that keeps it must take its own reference before the pool
// drains.
pf::Data* responseBodyData(std::vector<uint8_t> storage) {
    return pf::autoreleaseNew(static_cast<pf::Data*>(new ResponseBody(std::move(storage))));
}

void KP_NetHTTPRequest::handleNetworkEvent(unsigned event) {
    pf::AutoreleasePool pool;
    // A handler may end the request, and its receivers may let go of it; this reference keeps it
    // alive for the tests after the lock.
    Ref<KP_NetHTTPRequest> keep(this);
    {
        std::lock_guard lock(cancelledLock_);
        // Tested under cancelledLock_, so a cancel that takes the same lock falls wholly before or
        // after an event. Late events of a finished request are dropped here.
        if (complete_ || cancelled_.load()) return;
        if (event == pf::HTTPReadStream::EndEncountered)
            handleStreamComplete();
        else if (event == pf::HTTPReadStream::ErrorOccurred)
            handleStreamError();
        else if (event == pf::HTTPReadStream::HasBytesAvailable)
            handleBytesAvailable();
        performThrottling();
    }
    // Redirects and challenges wait until the stream has ended and the block's lock is released,
    // because both start another load on this same request.
    if (downloadComplete_ && needsRedirect_) {
        if (!willAskDelegateToConfirmRedirect()) performRedirect();
    } else if (downloadComplete_ && authenticationNeeded_) {
        attemptToApplyCredentialsAndResume();
    }
}

void KP_NetHTTPRequest::readResponseHeaders() {
    authenticationNeeded_ = 0;
    Ref<pf::HTTPMessage> message = readStream_ ? readStream_->responseHeader() : nullptr;
    // The headers may not all be in yet. haveResponseHeaders_ then stays false and the next event
    // tries again.
    if (!message || !message->isHeaderComplete()) return;
    {
        std::lock_guard l(prop_);
        responseHeaders_ = message->headerFields();
        haveResponseHeaders_ = true;
        responseStatusCode_ = message->statusCode();
        responseStatusMessage_ = message->statusLine();
    }
    KP_NetCacheDelegate* cache = downloadCache_.load();
    // The cache is asked once the new status and headers are in place, so it can judge by them.
    if (cache && cache->canUseCachedDataForRequest(this)) {
        // Must come before useDataFromCache, which replaces the fresh headers with the stored
        // ones.
        cache->updateExpiryForRequest(this, secondsToCache_);
        useDataFromCache();
        return;
    }
    // 1 stands for a challenge by the server, 2 for one by the proxy, 0 for none.
    if (responseStatusCode_ == 401)
        authenticationNeeded_ = 1;
    else if (responseStatusCode_ == 407)
        authenticationNeeded_ = 2;
    // The name and password went out unasked and met no challenge, so they are kept for later
    // requests of the session. With requestAuthentication_ set, a challenge was involved and this
    // path is not taken.
    if (!authenticationNeeded_ && !requestAuthentication_ && authenticationScheme_ == "Basic" && !username_.empty() &&
        !password_.empty() && useSessionPersistence_) {
        auto* creds = pf::Dictionary::create();
        creds->setObject(pf::String::create(username_), "Username");
        creds->setObject(pf::String::create(password_), "Password");
        auto* record = pf::Dictionary::create();
        record->setObject(creds, "Credentials");
        record->setObject(url_.get(), "URL");
        record->setObject(pf::String::create("Basic"), "AuthenticationScheme");
        storeAuthenticationCredentialsInSessionStore(record);
    }
    parseStringEncodingFromHeaders();
    // Cookies.
    {
        std::vector<Ref<pf::HTTPCookie>> cookies;
        for (const std::string& line : message->setCookieLines())
            if (pf::HTTPCookie* c = pf::HTTPCookie::cookieWithSetCookieValue(line, url_.get())) cookies.emplace_back(c);
        {
            std::lock_guard l(prop_);
            responseCookies_ = cookies;
        }
        // Each cookie goes to the shared storage and to the session's own list.
        if (useCookiePersistence_)
            for (auto& c : cookies) {
                pf::HTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(c.get());
                addSessionCookie(c.get());
            }
    }
    // More than a question: for a redirect it also sets needsRedirect_ and may change the method
    // and drop the body. A redirect's length is not announced as the download's size.
    if (!willRedirect()) {
        // A HEAD request made for a main request records the length there, where the progress is
        // shown.
        KP_NetHTTPRequest* target = mainRequest_ ? mainRequest_ : this;
        if (const std::string* length = responseHeaders_.find("Content-Length")) {
            uint64_t n = std::strtoull(length->c_str(), nullptr, 0);
            // For this one case the length is not taken as a size: accurate progress is turned off
            // and the download counts as one unit.
            if (mainRequest_ && requestMethod_ == "HEAD" && target->allowCompressedResponse_ && n == 20 &&
                target->showAccurateProgress_ && target->shouldResetDownloadProgress_) {
                target->setShowAccurateProgress(false);
                target->incrementDownloadSizeBy(1);
            } else {
                target->contentLength_.store(n);
                // A HEAD request made by a queue announces its main request's
                // size; the queue cleared the main request's reset flag for it.
                bool announces = mainRequest_ && requestMethod_ == "HEAD";
                // The size includes what a resumed download already has: 600 announced and 400 on
                // disk give 1000, which updateDownloadProgress counts up to.
                if (target->showAccurateProgress_ && (target->shouldResetDownloadProgress_ || announces))
                    target->incrementDownloadSizeBy(static_cast<long long>(n + target->partialDownloadSize_.load()));
            }
        } else if (target->showAccurateProgress_ && target->shouldResetDownloadProgress_) {
            // With no length given the whole download counts as one unit, the same unit
            // updateDownloadProgress adds at the end.
            target->setShowAccurateProgress(false);
            target->incrementDownloadSizeBy(1);
        }
    }
    if (shouldAttemptPersistentConnection_) {
        std::string connection =
            kp::text::lower(responseHeaders_.find("Connection") ? *responseHeaders_.find("Connection") : "");
        bool http10 = message->version() == pf::HTTPMessage::kVersion1_0;
        // HTTP/1.1 connections persist unless the server says close; HTTP/1.0 ones only when it
        // says keep-alive.
        if ((!http10 || connection == "keep-alive") && connection != "close") {
            if (const std::string* keepAlive = responseHeaders_.find("Keep-Alive")) {
                int timeout = -1, max = -1;
                size_t t = keepAlive->find("timeout=");
                if (t != std::string::npos) timeout = std::atoi(keepAlive->c_str() + t + 8);
                size_t m = keepAlive->find("max=");
                if (m != std::string::npos) max = std::atoi(keepAlive->c_str() + m + 4);
                // "timeout=15, max=100" allows reuse for 15 seconds. With max=5, or no max at all
                // (-1), the connection is not reused.
                if (max > 5) {
                    connectionCanBeReused_ = true;
                    persistentConnectionTimeoutSeconds_ = timeout;
                }
            } else {
                connectionCanBeReused_ = true;
            }
        }
    }
    requestReceivedResponseHeaders(responseHeaders_);
    if (requestMethod_ == "HEAD") return;
    uint64_t announced = kUnknownLength;
    if (const std::string* length = responseHeaders_.find("Content-Length")) {
        errno = 0;
        const unsigned long long given = std::strtoull(length->c_str(), nullptr, 10);
        // strtoull reports overflow only through errno, which is why it is cleared first. An
        // overflowing length becomes UINT64_MAX - 1, which still counts as a very long body and
        // fails any lower limit.
        announced = errno == ERANGE ? UINT64_MAX - 1 : given;
    }
    if (refusesBody(announced, true)) return;
    // The order matters: failIfTooLong ends the request when it says true, so it is reached only
    // for a body that is wanted and has a known length. The last tests make sure that no bytes
    // were counted before holding begins.
    if (!needsRedirect_ && !authenticationNeeded_ && announced != kUnknownLength && !failIfTooLong(announced) &&
        keepsRawBodyInMemory() && readStream_ && !throttleHoldsReadsBack() && totalBytesRead_.load() == 0) {
        // Within the limit: the body gets its room at once, in the stream's
        // buffer, and stays there until it is complete.
        holdsBody_ = true;
        heldBytes_ = 0;
        readStream_->setBuffer(bodyStorageFor(announced), announced + 1);
    }
}

// True when the bytes go into rawResponseData_ just as they arrive: no file, no inflating on the
// way, no redirect body to be skipped and nobody who takes the data in pieces. The last test must
// match the one in handleBytesAvailable that hands chunks out.
bool KP_NetHTTPRequest::keepsRawBodyInMemory() {
    if (!downloadDestinationPath_.empty() || (isResponseCompressed() && !shouldWaitToInflateCompressedResponses_))
        return false;
    if (needsRedirect_ && shouldRedirect_ && allowResumeForFileDownloads_) return false;
    KP_NetHTTPRequestDelegate* d = delegate();
    return !dataReceivedBlock_ &&
           !(d && didReceiveDataSelector_ && d->respondsToSelector(didReceiveDataSelector_.name));
}

bool KP_NetHTTPRequest::failIfTooLong(uint64_t length) {
    // The limit itself is allowed: with 1000, a body of 1000 passes and 1001 fails. After true the
    // request has already failed, so callers must return at once.
    if (length <= maximumResponseLength()) return false;
    cancelLoad();
    {
        std::lock_guard l(prop_);
        // The part received so far is dropped, so nobody takes a cut body for a whole one.
        rawResponseData_.reset();
    }
    failWithError(requestError(KP_NetResponseTooLongErrorType, "The response is longer than the request allows"));
    return true;
}

void KP_NetHTTPRequest::parseStringEncodingFromHeaders() {
    // Starts as the default, which stands unless parseMimeType replaces it.
    unsigned encoding = defaultResponseEncoding_;
    std::string mime;
    parseMimeType(&mime, &encoding, responseHeaders_.find("Content-Type"));
    setResponseEncoding(encoding);
}

// Decides whether the response redirects and, if so, prepares the request for the next load:
// method, body, headers, target. performRedirect does the going.
bool KP_NetHTTPRequest::willRedirect() {
    const std::string* location = responseHeaders_.find("Location");
    int status = responseStatusCode_;
    if (!shouldRedirect_ || !location ||
        (status != 301 && status != 302 && status != 303 && status != 307 && status != 308))
        return false;
    // Told before anything changes, while the method and body are still those of the request that
    // was redirected.
    requestRedirected();
    // 307 and 308 keep the method and body. A HEAD request stays one whatever
    // the status, so that it never fetches the body it was made to size.
    if (status == 307 || status == 308 || requestMethod_ == "HEAD" ||
        (shouldUseRFC2616RedirectBehaviour_ && status != 303)) {
        haveBuiltRequestHeaders_ = true;  // keep them, but send the cookies of the new place
        applyCookieHeader();
    } else {
        // Reached for 303, and for 301 and 302 unless RFC 2616 behaviour is asked for: a POST
        // answered with 302 goes on as a GET without its body, while one answered with 307 stays a
        // POST.
        setRequestMethod("GET");
        {
            std::lock_guard l(prop_);
            postBody_.reset();
            compressedPostBody_.reset();
            postLength_.store(0);
            // Only these two fields are carried over. Others, such as those describing the dropped
            // body, would be wrong for the GET.
            pf::HeaderFields kept;
            if (const std::string* a = requestHeaders_.find("User-Agent")) kept.set("User-Agent", *a);
            if (const std::string* a = requestHeaders_.find("Accept")) kept.set("Accept", *a);
            requestHeaders_ = kept;
        }
        // Only files the request made itself are deleted. A body file that was given to it is
        // merely forgotten when its path is cleared.
        if (didCreateTemporaryPostDataFile_) {
            removeTemporaryUploadFile();
            removeTemporaryCompressedUploadFile();
            didCreateTemporaryPostDataFile_ = false;
        }
        postBodyFilePath_.clear();
        compressedPostBodyFilePath_.clear();
        shouldStreamPostDataFromDisk_ = false;
        haveBuiltRequestHeaders_ = false;
    }
    {
        std::lock_guard l(prop_);
        // A relative Location is resolved against the current URL: "/b" keeps the scheme and host.
        // The cookies are cleared because they were chosen for the old place.
        redirectURL_ = pf::URL::URLWithStringRelativeToURL(*location, url_.get());
        requestCookies_.clear();
    }
    if (!redirectURL_) return false;
    needsRedirect_ = true;
    return true;
}

void KP_NetHTTPRequest::performRedirect() {
    std::unique_lock lock(cancelledLock_);
    Ref<pf::URL> target = redirectURL_;
    // Compared before setURL replaces url_; afterwards both would be the same.
    const bool leavesOrigin = target && url_ && !target->isSameOrigin(url_.get());
    setURL(target.get());
    if (leavesOrigin) leaveOrigin();
    complete_ = true;
    needsRedirect_ = false;
    ++redirectCount_;
    // Five redirects are followed; the sixth raises the count to 6 and fails the request.
    if (redirectCount_ < 6) {
        // Released before main() so the new load doesn't begin under this function's hold on the
        // lock.
        lock.unlock();
        main();
    } else {
        failWithError(
            requestError(KP_NetTooMuchRedirectionErrorType, "The request failed because it redirected too many times"));
        complete_ = true;
    }
}

// What proves who the client is stays with the origin it was given for: at
// another, the request sends neither its Authorization nor its Cookie field,
// forgets its user name, password and account domain and the answer it gave a
// challenge there, and sends the new place's own cookies. The proxy's
// credentials stay (the proxy is the same).
void KP_NetHTTPRequest::leaveOrigin() {
    {
        std::lock_guard l(prop_);
        requestHeaders_.remove("Authorization");
        requestHeaders_.remove("Cookie");
        username_.clear();
        password_.clear();
        domain_.clear();
        authenticationRealm_.clear();
    }
    requestCredentials_.reset();
    // Attempts made at the old origin don't count against the new one.
    authenticationRetryCount_ = 0;
    // A 307 keeps the fields it had, which are not built again.
    if (haveBuiltRequestHeaders_) applyCookieHeader();
}

bool KP_NetHTTPRequest::sharesOriginWithMainRequest() {
    if (!mainRequest_) return false;
    // Made for the main request's URL, this request first goes there.
    std::lock_guard l(prop_);
    // Compares where the request is now with where it began, so a redirect to another origin makes
    // this false.
    return !originalURL_ || (url_ && url_->isSameOrigin(originalURL_.get()));
}

// The answer to willAskDelegateToConfirmRedirect. It may come from the main thread and name
// another URL than the one proposed, so the redirect itself is sent to the request's own thread.
void KP_NetHTTPRequest::redirectToURL(pf::URL* newURL) {
    {
        std::lock_guard l(prop_);
        redirectURL_ = newURL;
    }
    Ref<KP_NetHTTPRequest> keep(this);
    performOnRequestThread([keep] { keep->performRedirect(); });
}

void KP_NetHTTPRequest::handleBytesAvailable() {
    if (!haveResponseHeaders_) readResponseHeaders();
    // Reading the headers can end the request or take its stream away, so both are looked at again
    // before any read.
    if (complete_ || !readStream_ || !readStream_->hasBytesAvailable()) return;
    uint64_t announced = contentLength_.load();
    // The read size grows with the announced length: 16384 bytes for a small or unknown body,
    // 65536 for one of 100,000, 262144 for one of 300,000.
    size_t size = announced > 262144 ? 262144 : announced > 65536 ? 65536 : 16384;
    bool throttled = false;
    {
        auto& s = KP_NetShared::get();
        std::lock_guard lock(s.throttleLock);
        // With a limit set, it applies on WWAN, and elsewhere unless it is for WWAN only.
        if ((s.onWWAN || (!s.throttleWWANOnly && s.maxBandwidthPerSecond)) && s.maxBandwidthPerSecond) {
            throttled = true;
            // Testing for more than the limit first keeps the unsigned subtraction from wrapping.
            // Otherwise a read takes a quarter of what is left: with a limit of 16000 and 4000
            // used, at most 3000 bytes.
            if (s.bandwidthUsedInLastSecond > s.maxBandwidthPerSecond)
                size = 1;
            else
                size = std::min<size_t>(size, (s.maxBandwidthPerSecond - s.bandwidthUsedInLastSecond) / 4);
            // A read of zero bytes would make no progress, so at least one is asked for.
            if (size == 0) size = 1;
        }
    }
    if (holdsBody_) {
        // The count covers everything in the stream's buffer, not just what came since the last
        // event. If 5000 were held before and 8000 are now, 3000 are new.
        uint64_t held = readStream_->bytesAvailable();
        if (!throttled && held <= contentLength_.load()) {
            // Counted, not moved: the stream's buffer is the body's storage.
            uint64_t fresh = held - std::min(held, heldBytes_);
            heldBytes_ = held;
            totalBytesRead_.fetch_add(fresh);
            if (failIfTooLong(totalBytesRead_.load()) || refusesBody(fresh, false)) return;
            lastActivityTime_ = pf::clock().now();
            incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(fresh));
            return;
        }
        // Throttling, or more bytes than announced, ends the holding: what is held becomes the
        // body and the rest is read the ordinary way. False means the body was refused and the
        // request has ended.
        if (!takeHeldBody() || complete_ || !readStream_->hasBytesAvailable()) return;
    }
    if (keepsRawBodyInMemory()) {
        // Everything buffered (unless throttled) goes onto the body in one copy.
        size_t want = readStream_->bytesAvailable();
        if (throttled) want = std::min(want, size);
        // Asked before the bytes are moved, so nothing beyond the limit gets into the body.
        if (failIfTooLong(totalBytesRead_.load() + want) || refusesBody(want, false)) return;
        size_t moved;
        {
            std::lock_guard l(prop_);
            if (!rawResponseData_) rawResponseData_ = Data::create();
            moved = readStream_->appendTo(rawResponseData_.get(), want);
        }
        // Counts what was really moved, which may differ from what was wanted.
        totalBytesRead_.fetch_add(moved);
        lastActivityTime_ = pf::clock().now();
        incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(moved));
        return;
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);  // filled by the read, not before
    long got = readStream_->read(buffer.get(), size);
    if (got < 0) {
        handleStreamError();
        return;
    }
    if (got == 0) return;
    if (failIfTooLong(totalBytesRead_.load() + static_cast<uint64_t>(got))) return;
    bool inflating = isResponseCompressed() && !shouldWaitToInflateCompressedResponses_;
    Ref<Data> inflated;
    if (inflating) {
        // Kept from one read to the next, as a compressed stream doesn't end where a read does.
        // handleStreamComplete asks it whether the end was reached.
        if (!dataDecompressor_) {
            dataDecompressor_ = KP_NetDataDecompressor::decompressor();
            dataDecompressor_->setMaximumLength(maximumResponseLength_);
        }
        // In small steps, each told to admitsBody as it is inflated: a few
        // compressed bytes can inflate to a thousand times as many.
        inflated = Data::create();
        // A read of 10,000 bytes is inflated in steps of 4096, 4096 and 1808, so a refusal comes
        // before the rest has been inflated.
        for (size_t at = 0; at < static_cast<size_t>(got); at += kInflateStep) {
            Error* e = nullptr;
            Data* piece = dataDecompressor_->uncompressBytes(
                buffer.get() + at, std::min(kInflateStep, static_cast<size_t>(got) - at), &e);
            if (!piece) {
                cancelLoad();
                failWithError(e);
                return;
            }
            if (refusesBody(piece->length(), false)) return;
            inflated->appendBytes(piece->bytes(), piece->length());
        }
    }
    // Counts the bytes as they came over the network, still compressed, to match Content-Length.
    totalBytesRead_.fetch_add(static_cast<uint64_t>(got));
    lastActivityTime_ = pf::clock().now();
    incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(got));
    // The body of a redirect is read and dropped here, so it never gets into the partial file that
    // the download is to resume from.
    if (needsRedirect_ && shouldRedirect_ && allowResumeForFileDownloads_) return;
    if (!inflating && refusesBody(static_cast<uint64_t>(got), false)) return;

    KP_NetHTTPRequestDelegate* d = delegate();
    // A receiver of data takes the place of storage: what is handed on goes neither to a file nor
    // into rawResponseData_.
    if (dataReceivedBlock_ || (d && didReceiveDataSelector_ && d->respondsToSelector(didReceiveDataSelector_.name))) {
        Data* chunk = inflating ? inflated.get() : Data::dataWithBytes(buffer.get(), static_cast<size_t>(got));
        passOnReceivedData(chunk);
        return;
    }
    if (!downloadDestinationPath_.empty()) {
        if (!fileDownloadOutputStream_.isOpen() && !openDownloadFiles(inflating)) return;
        Error* e = nullptr;
        // The bytes as received always go to the first file, and the inflated ones also to the
        // second, so both stand at the same point of the body. A step may inflate to nothing, and
        // then there is nothing to write.
        if (!fileDownloadOutputStream_.write(buffer.get(), static_cast<size_t>(got), &e) ||
            (inflating && inflated->length() &&
             !inflatedFileDownloadOutputStream_.write(inflated->bytes(), inflated->length(), &e)))
            failFileDownload(e, "Failed to write the download for '" + downloadDestinationPath_ + "'");
        return;
    }
    std::lock_guard l(prop_);
    if (!rawResponseData_) rawResponseData_ = Data::create();
    if (inflating)
        rawResponseData_->appendBytes(inflated->bytes(), inflated->length());
    else
        rawResponseData_->appendBytes(buffer.get(), static_cast<size_t>(got));
}

// Opens the download's temporary files for the first bytes of a response: new
// ones beside the destination, or a partial one to resume when the server sent
// the rest of it.
bool KP_NetHTTPRequest::openDownloadFiles(bool inflating) {
    bool append = false;
    Error* e = nullptr;
    bool ok;
    if (temporaryFileDownloadPath_.empty()) {
        ok = fileDownloadOutputStream_.createBeside(downloadDestinationPath_, pf::FileAccess::Shared, &e);
        if (ok) temporaryFileDownloadPath_ = fileDownloadOutputStream_.path();
    } else {
        if (allowResumeForFileDownloads_ && sentRange_) {
            // Content-Range shows that the server sent just the missing part. Without it the whole
            // file is coming, so the partial size is taken back from the expected total and the
            // file is opened without append.
            if (responseHeaders_.find("Content-Range")) {
                append = true;
            } else {
                incrementDownloadSizeBy(-static_cast<long long>(partialDownloadSize_.load()));
                partialDownloadSize_.store(0);
            }
        }
        ok = fileDownloadOutputStream_.open(temporaryFileDownloadPath_, append, pf::FileAccess::Shared, &e);
    }
    if (ok && inflating) {
        if (temporaryUncompressedDataDownloadPath_.empty()) {
            ok = inflatedFileDownloadOutputStream_.createBeside(downloadDestinationPath_, pf::FileAccess::Shared, &e);
            if (ok) temporaryUncompressedDataDownloadPath_ = inflatedFileDownloadOutputStream_.path();
        } else {
            // Opened with the same append choice as the compressed file, so the two continue or
            // start over together.
            ok = inflatedFileDownloadOutputStream_.open(temporaryUncompressedDataDownloadPath_, append,
                                                        pf::FileAccess::Shared, &e);
        }
    }
    if (!ok) failFileDownload(e, "Failed to open a temporary file for '" + downloadDestinationPath_ + "'");
    return ok;
}

// A download whose file cannot be written stops; its partial file goes unless
// the download may resume from it.
void KP_NetHTTPRequest::failFileDownload(Error* underlying, const std::string& description) {
    // The load stops before the failure is reported, so no more bytes arrive for a file that can't
    // take them.
    cancelLoad();
    failWithError(requestError(KP_NetFileManagementError, description, underlying));
}

// Puts the finished temporary file `path` in place of the destination: renamed
// while still locked when this response wrote it. The error, or nullptr.
Error* KP_NetHTTPRequest::placeDownload(pf::LockedFile& file, const std::string& path) {
    Error* e = nullptr;
    const bool ok =
        file.isOpen() ? file.commit(downloadDestinationPath_, &e) : pf::moveFile(path, downloadDestinationPath_, &e);
    if (ok) return nullptr;
    return requestError(KP_NetFileManagementError,
                        "Failed to move file from '" + path + "' to '" + downloadDestinationPath_ + "'", e);
}

// Moves the held body out of the stream's buffer. True also when there is nothing to take; false
// means that the limit or refusesBody ended the request.
bool KP_NetHTTPRequest::takeHeldBody() {
    if (!holdsBody_ || !readStream_) return true;
    holdsBody_ = false;
    std::vector<uint8_t> body = readStream_->takeBuffered();
    // Bytes that came after the last count: with 9000 in the buffer and 8000 counted, 1000 are
    // added.
    uint64_t fresh = body.size() - std::min<uint64_t>(body.size(), heldBytes_);
    heldBytes_ = 0;
    if (failIfTooLong(totalBytesRead_.load() + fresh) || refusesBody(fresh, false)) return false;
    totalBytesRead_.fetch_add(fresh);
    if (fresh) incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(fresh));
    std::lock_guard l(prop_);
    // With no body yet, the buffer becomes the body without a copy and can later serve as the
    // spare. Otherwise its bytes go behind those already there.
    if (!rawResponseData_ || rawResponseData_->length() == 0)
        rawResponseData_ = responseBodyData(std::move(body));
    else
        rawResponseData_->appendBytes(body.data(), body.size());
    return true;
}

void KP_NetHTTPRequest::handleStreamComplete() {
    setStatusTimer(nullptr);
    // Set even if a test below returns early: handleNetworkEvent goes on with a redirect or a
    // challenge only when this is true.
    downloadComplete_ = true;
    // A response without a body may bring no event for bytes, so its headers are first read here.
    if (!haveResponseHeaders_) readResponseHeaders();
    if (complete_) return;  // refused, stopped or answered from the cache with its head
    if (!takeHeldBody()) return;
    if (didUseCachedResponse_) return;  // answered from the cache while reading the headers
    if (error()) return;                // refused while reading the headers
    Ref<Error> fileError;
    auto& s = KP_NetShared::get();
    {
        std::lock_guard progress(s.progressLock);
        // The old count is kept before the final one replaces it, so updateUploadProgress reports
        // just the difference.
        lastBytesSent_ = totalBytesSent_.load();
        if (readStream_) totalBytesSent_.store(readStream_->bytesWrittenCount());
        complete_ = true;
        // With no length announced, the bytes read become the length, and progress reaches its
        // end.
        if (contentLength_.load() == 0) contentLength_.store(totalBytesRead_.load());
        updateProgressIndicators();
        if (postBodyReadStream_) {
            postBodyReadStream_->close();
            postBodyReadStream_.reset();
        }
        // A gzip body inflated on the fly must have reached its end.
        bool truncated =
            dataDecompressor_ && !dataDecompressor_->streamEnded() && !needsRedirect_ && !authenticationNeeded_;
        dataDecompressor_.reset();
        // After a challenge the body must be sent again, so its temporary files stay.
        if (!authenticationNeeded_ && didCreateTemporaryPostDataFile_) {
            removeTemporaryUploadFile();
            removeTemporaryCompressedUploadFile();
            didCreateTemporaryPostDataFile_ = false;
        }
        if (truncated) fileError = KP_NetDataDecompressor::truncatedError();

        // Neither a body that is not wanted nor one cut short is kept.
        const bool unwanted = (responseStatusCode_ >= 400 && !placesErrorBody()) || fileError;
        if (!temporaryFileDownloadPath_.empty() && unwanted) {
            // Both files are let go before they are removed by path.
            fileDownloadOutputStream_ = {};
            inflatedFileDownloadOutputStream_ = {};
            removeTemporaryUncompressedDownloadFile();
            removeTemporaryDownloadFile();
        } else if (!temporaryFileDownloadPath_.empty()) {
            // A redirect of a download that can resume leaves the partial file alone for the
            // request that follows.
            if (!(needsRedirect_ && shouldRedirect_ && allowResumeForFileDownloads_)) {
                // The old copy at the destination stays until a whole new one replaces it.
                if (isResponseCompressed() && shouldWaitToInflateCompressedResponses_) {
                    Error* e = nullptr;
                    // The inflating step reads the file by its path, so what is still buffered
                    // must be written out first.
                    if (fileDownloadOutputStream_.isOpen() && !fileDownloadOutputStream_.flush(&e))
                        fileError =
                            requestError(KP_NetFileManagementError,
                                         "Failed to write the download for '" + downloadDestinationPath_ + "'", e);
                    else if (!KP_NetDataDecompressor::uncompressDataFromFile(
                                 temporaryFileDownloadPath_, downloadDestinationPath_, &e, maximumResponseLength_))
                        fileError = e;
                    fileDownloadOutputStream_ = {};
                    removeTemporaryDownloadFile();
                } else if (isResponseCompressed()) {
                    fileError =
                        placeDownload(inflatedFileDownloadOutputStream_, temporaryUncompressedDataDownloadPath_);
                    // The path is cleared once placing has been tried, so later clean-up doesn't
                    // look for a file that has moved.
                    temporaryUncompressedDataDownloadPath_.clear();
                    fileDownloadOutputStream_ = {};
                    removeTemporaryDownloadFile();
                } else {
                    fileError = placeDownload(fileDownloadOutputStream_, temporaryFileDownloadPath_);
                    temporaryFileDownloadPath_.clear();
                }
            }
            fileDownloadOutputStream_ = {};
            inflatedFileDownloadOutputStream_ = {};
        }
        if (temporaryFileDownloadPath_.empty() && !fileError && !needsRedirect_ && !authenticationNeeded_ &&
            isResponseCompressed() && shouldWaitToInflateCompressedResponses_) {
            // Inflated when asked for: refuse now a body that would inflate past the limit.
            std::lock_guard l(prop_);
            if (rawResponseData_ &&
                KP_NetDataDecompressor::inflatesBeyond(rawResponseData_.get(), maximumResponseLength_)) {
                rawResponseData_.reset();
                fileError =
                    requestError(KP_NetResponseTooLongErrorType, "The response is longer than the request allows");
            }
        }
        // Only after the files are in place and the limit is checked, so a response that failed
        // there is not stored. One that came from the cache isn't stored again.
        if (KP_NetCacheDelegate* cache = downloadCache_.load(); cache && !didUseCachedResponse_ && !fileError)
            cache->storeResponseForRequest(this, secondsToCache_);
    }
    {
        std::lock_guard pool(s.connectionPoolLock);
        if (!connectionCanBeReused_) {
            unscheduleReadStream();
            if (readStream_) readStream_->forbidConnectionReuse();
        }
        if (connectionInfo_) {
            // Zero marks the connection idle. One that can't be reused leaves the pool under the
            // same lock, so no other request sees it as free in between.
            connectionInfo_->request = 0;
            connectionInfo_->expires = pf::clock().now() + persistentConnectionTimeoutSeconds_;
            if (!connectionCanBeReused_) {
                std::erase(s.connectionPool, connectionInfo_);
                connectionInfo_.reset();
            }
        }
    }
    // Kept for a challenge, which handleNetworkEvent takes up next through
    // attemptToApplyCredentialsAndResume.
    if (!authenticationNeeded_) destroyReadStream();
    // A redirect or a challenge is not the end of the request, and a cached answer has reported
    // its own.
    if (needsRedirect_ || authenticationNeeded_ || didUseCachedResponse_) return;
    if (fileError) {
        // Failed before its place is given back (a failure may stop the tree).
        complete_ = false;  // let the failure report
        failWithError(fileError.get());
        complete_ = true;
    }
    // The body is in: what comes next (a page parsing it) takes no place.
    leaveTransferGate();
    if (!fileError) requestFinished();
    // failWithError may have done this already; a second call doesn't run didFinish again.
    markAsFinished();
}

void KP_NetHTTPRequest::handleStreamError() {
    Ref<Error> underlying = readStream_ ? readStream_->streamError() : nullptr;
    // An error is already set, so the failure has been told: the load is only stopped.
    if (error_) {
        cancelLoad();
        checkRequestStatus();
        return;
    }
    bool dropped =
        underlying &&
        ((underlying->domain() == "NSPOSIXErrorDomain" && (underlying->code() == 57 || underlying->code() == 32)) ||
         (underlying->domain() == "kCFErrorDomainCFNetwork" && underlying->code() == -1005));
    // True means the request has started over on another connection and nothing is reported.
    if (dropped && retryUsingNewConnection()) return;
    std::string text = "A connection failure occurred";
    if (underlying && underlying->domain() == "NSOSStatusErrorDomain" && underlying->code() >= -9818 &&
        underlying->code() <= -9800)
        text = text +
               ": SSL problem (Possible causes may include a bad/expired/self-signed certificate, clock set to wrong "
               "date)";
    cancelLoad();
    failWithError(requestError(KP_NetConnectionFailureErrorType, text, underlying.get()));
    checkRequestStatus();
}

bool KP_NetHTTPRequest::retryUsingNewConnection() {
    // One retry for each request: if the second connection drops as well, handleStreamError
    // reports the failure.
    if (retryCount_ != 0) return false;
    // Raised only around cancelLoad, to mark this as a stop before a new start and not an end.
    willRetryRequest_ = true;
    cancelLoad();
    willRetryRequest_ = false;
    // Before startRequest, so the new attempt can't pick the dropped connection from the pool.
    leaveConnectionPool();
    ++retryCount_;
    // The body must be sent again from its start.
    {
        std::lock_guard l(prop_);
        if (downloadDestinationPath_.empty()) rawResponseData_ = Data::create();
    }
    startRequest();
    return true;
}

// Puts a stored response in place of a fetched one and ends the request, or follows a stored
// redirect. If headers or path are missing it returns with nothing changed; failWithError tells
// the two apart by didUseCachedResponse_.
void KP_NetHTTPRequest::useDataFromCache() {
    KP_NetCacheDelegate* cache = downloadCache_.load();
    if (!cache) return;
    Ref<pf::Dictionary> headers = cache->cachedResponseHeadersForURL(url_.get());
    std::string dataPath = cache->pathToCachedResponseDataForURL(url_.get());
    if (!headers || dataPath.empty()) return;
    {
        std::lock_guard l(prop_);
        auto* status = headers->objectForKey("X-NetHTTPRequest-Response-Status-Code");
        // An entry stored without a status counts as 200.
        responseStatusCode_ = status ? static_cast<int>(std::strtol(status->description().c_str(), nullptr, 10)) : 200;
        didUseCachedResponse_ = true;
        responseHeaders_ = pf::HeaderFields();
        for (auto [k, v] : *headers) {
            std::string key = k->description();
            // These two entries are the cache's own notes and not fields the server sent.
            if (key == "X-NetHTTPRequest-Response-Status-Code" || key == "X-NetHTTPRequest-Expires") continue;
            responseHeaders_.set(key, v->description());
        }
        haveResponseHeaders_ = true;
        if (!downloadDestinationPath_.empty()) {
            // The destination now names the cache's own file, so the body isn't copied.
            downloadDestinationPath_ = dataPath;
        } else {
            Data* body = cache->cachedResponseDataForURL(url_.get());
            // The bytes are copied, so the request's body doesn't share storage with the cache's
            // object. A missing body becomes an empty one.
            rawResponseData_ = body ? Data::dataWithBytes(body->bytes(), body->length()) : Data::create();
        }
        const std::string* length = responseHeaders_.find("Content-Length");
        uint64_t n =
            length ? std::strtoull(length->c_str(), nullptr, 10) : (rawResponseData_ ? rawResponseData_->length() : 0);
        contentLength_.store(n);
        // Length and bytes read are made equal, so progress shows a finished download.
        totalBytesRead_.store(n);
    }
    parseStringEncodingFromHeaders();
    // The stored body is inflated already.
    responseHeaders_.remove("Content-Encoding");
    if (willRedirect()) {
        if (!willAskDelegateToConfirmRedirect()) performRedirect();
        return;
    }
    complete_ = true;
    downloadComplete_ = true;
    if (redirectCount_ == 0) {
        std::lock_guard l(prop_);
        originalURL_ = url_;
    }
    updateProgressIndicators();
    leaveTransferGate();
    // When a sizing HEAD request is answered from the cache, the main request ends here too, as it
    // would have found the same answer. Its own requestFinished would be muted by skipped().
    if (mainRequest_ && requestMethod_ == "HEAD") {
        mainRequest_->requestFinished();
        mainRequest_->markAsFinished();
    } else {
        requestFinished();
    }
    markAsFinished();
}

// Releases what only a running request needs and gives back its place in the gate. It can be
// reached more than once, for instance after a failure in handleStreamComplete.
void KP_NetHTTPRequest::markAsFinished() {
    Ref<KP_NetHTTPRequest> keep(this);
    request_.reset();
    requestAuthentication_.reset();
    proxyAuthentication_.reset();
    setStatusTimer(nullptr);
    leaveTransferGate();
    // The exchange lets only the first call through to didFinish, even if two threads arrive
    // together. Finished is set before in-progress is cleared, so the request never appears to be
    // neither.
    bool wasFinished = finished_.exchange(true);
    inProgress_.store(false);
    if (!wasFinished) didFinish();
}

}  // namespace kp
