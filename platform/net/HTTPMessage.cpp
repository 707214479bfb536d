/*
 * Models HTTP messages, answers authentication challenges and streams replies from libcurl to a
 * client. HTTPReadStream::open() turns the request into a curl handle inside a StreamTransfer,
 * which the driver then owns; stream and transfer meet in the Shared block, mostly guarded by its
 * mutex. Curl's callbacks fill the header and buffer on the driver's thread and post a pump to the
 * client's run loop. The pump raises the client's events with the mutex released, lets a paused
 * transfer go on once the buffer has drained, and reports the end or the error last. Closing or
 * destroying the stream abandons the transfer and wakes the driver.
 */
#include "platform/net/HTTPMessage.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/CurlDriver.h"
#include "platform/net/HeaderText.h"
#include "platform/net/URLConnection.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace pf {

// ---------------------------------------------------------------------------
// HTTPMessage

HTTPMessage* HTTPMessage::createRequest(std::string_view method, URL* url, std::string_view version) {
    if (!url || method.empty()) return nullptr;
    auto* m = autoreleased<HTTPMessage>();
    m->method_ = method;
    m->url_ = url;
    m->version_ = version;
    return m;
}

HTTPMessage* HTTPMessage::createEmpty(bool isRequest) {
    auto* m = autoreleased<HTTPMessage>();
    m->isRequest_ = isRequest;
    return m;
}

void HTTPMessage::setStatusLine(std::string_view line) {
    isRequest_ = false;
    statusLine_ = line;
    size_t sp = line.find(' ');
    version_ = std::string(line.substr(0, sp));
    status_ = 0;
    if (sp != std::string_view::npos) {
        // Reads at most three digits: in "HTTP/1.1 404 Not Found" the space is at 8 and the digits
        // at 9 to 11 give 404. A line without a space or a number leaves the status 0.
        for (size_t i = sp + 1; i < line.size() && i < sp + 4 && line[i] >= '0' && line[i] <= '9'; ++i)
            status_ = status_ * 10 + (line[i] - '0');
    }
}

void HTTPMessage::addHeaderLine(std::string_view name, std::string_view value) {
    // Cookie dates contain commas, so a joined field could not be split again; the separate list
    // keeps each value whole.
    if (net_text::sameName(name, "Set-Cookie")) setCookies_.emplace_back(value);
    headers_.add(name, value);
}

Object* HTTPMessage::copy() const { return new HTTPMessage(*this); }

// ---------------------------------------------------------------------------
// HTTPAuthentication

namespace {

// One scheme with its parameters in the order they came. param() gives the first match, and an
// empty string for a missing one, so callers cannot tell missing from empty.
struct Challenge {
    std::string scheme;
    std::vector<std::pair<std::string, std::string>> params;
    std::string param(std::string_view name) const {
        for (const auto& [k, v] : params)
            if (net_text::sameName(k, name)) return v;
        return {};
    }
};

// Reads every challenge of a WWW-Authenticate value (several fields arrive
// joined by ", ").
std::vector<Challenge> parseChallenges(std::string_view text) {
    std::vector<Challenge> out;
    size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
    };
    // A token followed by "=" is a parameter of the latest challenge; any other token starts a new
    // one. Thus Digest realm="a, b", nonce="x", Basic realm="c" gives two challenges, the first
    // with two parameters, because the comma inside the quotes is read as part of the value.
    while (true) {
        skip();
        if (i >= text.size()) break;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',' && text[i] != '=') ++i;
        std::string token(text.substr(start, i - start));
        // Looks past blanks for the "=" without moving i, since a scheme name leaves i where it
        // ended.
        size_t j = i;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        if (j < text.size() && text[j] == '=' && !out.empty()) {
            i = j + 1;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
            std::string value;
            if (i < text.size() && text[i] == '"') {
                ++i;
                while (i < text.size() && text[i] != '"') {
                    // A backslash makes the next character literal, so an escaped quote does not
                    // end the value.
                    if (text[i] == '\\' && i + 1 < text.size()) ++i;
                    value += text[i++];
                }
                // Steps over the closing quote; a value that is never closed ends with the text.
                if (i < text.size()) ++i;
            } else {
                size_t vs = i;
                while (i < text.size() && text[i] != ',' && text[i] != ' ') ++i;
                value = std::string(text.substr(vs, i - vs));
            }
            out.back().params.emplace_back(std::move(token), std::move(value));
        } else if (j < text.size() && text[j] == '=') {
            break;  // a parameter before any scheme: not a challenge
        } else {
            out.push_back({std::move(token), {}});
        }
    }
    return out;
}

std::string md5Hex(std::string_view s) { return crypto::hex(crypto::md5(s)); }

}  // namespace

HTTPAuthentication* HTTPAuthentication::createFromResponse(const HTTPMessage* response) {
    if (!response || response->isRequest()) return nullptr;
    auto* auth = autoreleased<HTTPAuthentication>();
    if (!auth->readChallenge(response)) return nullptr;
    return auth;
}

// False means there is no challenge to answer. A Digest challenge that cannot be answered still
// returns true but leaves the object invalid, so that the caller can learn the reason from
// isValid().
bool HTTPAuthentication::readChallenge(const HTTPMessage* response) {
    int status = response->statusCode();
    if (status != 401 && status != 407) return false;
    // Remembered because it also decides which field later challenges are read from and which one
    // the credentials go into.
    proxy_ = status == 407;
    const std::string* field = response->headerFieldValue(proxy_ ? "Proxy-Authenticate" : "WWW-Authenticate");
    if (!field) return false;
    std::vector<Challenge> challenges = parseChallenges(*field);
    const Challenge* pick = nullptr;
    // The order here decides, not the server's: a reply offering Basic and then Digest is answered
    // with Digest.
    for (std::string_view preferred : {kSchemeDigest, kSchemeBasic, kSchemeNTLM}) {
        for (const auto& c : challenges)
            if (net_text::sameName(c.scheme, preferred)) {
                // Points into `challenges`, which must not change while `pick` is in use.
                pick = &c;
                scheme_ = preferred;
                break;
            }
        if (pick) break;
    }
    if (!pick) return false;
    realm_ = pick->param("realm");
    nonce_ = pick->param("nonce");
    opaque_ = pick->param("opaque");
    algorithm_ = pick->param("algorithm");
    qop_.clear();
    std::string qop = pick->param("qop");
    if (!qop.empty()) qop_ = "auth";
    // applyCredentials() hashes with MD5 alone and needs a nonce, so another algorithm or a
    // missing nonce cannot be answered.
    if (scheme_ == kSchemeDigest &&
        (nonce_.empty() || (!algorithm_.empty() && !net_text::sameName(algorithm_, "MD5")))) {
        valid_ = false;
        error_ = kErrorUnsupportedScheme;
    }
    return true;
}

bool HTTPAuthentication::isValid(long* error) const {
    if (error) *error = valid_ ? 0 : error_;
    return valid_;
}

// Takes the reply to a request that carried the credentials. The status is not looked at, so pass
// in a reply that refused them. Before applyCredentials() has succeeded the call does nothing.
void HTTPAuthentication::updateWithResponse(const HTTPMessage* response) {
    if (!valid_ || !applied_ || !response) return;
    if (scheme_ == kSchemeDigest) {
        const std::string* field = response->headerFieldValue(proxy_ ? "Proxy-Authenticate" : "WWW-Authenticate");
        for (const auto& c : parseChallenges(field ? *field : std::string()))
            if (net_text::sameName(c.scheme, kSchemeDigest) && net_text::sameName(c.param("stale"), "true")) {
                // A stale nonce says nothing against the password: the new nonce is taken, its use
                // count starts again, and the credentials have to be applied once more.
                nonce_ = c.param("nonce");
                nonceCount_ = 0;
                applied_ = false;
                return;
            }
    }
    // Refused without a stale nonce, so the password counts as wrong and this object gives no more
    // answers.
    valid_ = false;
    error_ = kErrorBadPassword;
}

bool HTTPAuthentication::applyCredentials(HTTPMessage* request, std::string_view user, std::string_view password) {
    if (!request || !valid_) return false;
    const char* field = proxy_ ? "Proxy-Authorization" : "Authorization";
    if (scheme_ == kSchemeBasic) {
        // User "a" with password "b" gives "a:b", which is sent as "Basic YTpi".
        std::string pair = std::string(user) + ":" + std::string(password);
        request->setHeaderFieldValue(field, "Basic " + crypto::base64Encode(pair));
    } else if (scheme_ == kSchemeDigest) {
        // The same string is hashed into ha2 and sent as the uri parameter; if the two differed,
        // the server would compute another response. A path "/a" with query "x=1" gives "/a?x=1".
        std::string uri = request->url() ? request->url()->path() : "/";
        if (request->url() && !request->url()->query().empty()) uri += "?" + request->url()->query();
        std::string ha1 = md5Hex(std::string(user) + ":" + realm_ + ":" + std::string(password));
        std::string ha2 = md5Hex(request->method() + ":" + uri);
        std::string value = "Digest username=\"" + std::string(user) + "\", realm=\"" + realm_ + "\", nonce=\"" +
                            nonce_ + "\", uri=\"" + uri + "\"";
        std::string response;
        if (!qop_.empty()) {
            // Eight hexadecimal digits and the terminator. The first use of a nonce sends
            // 00000001, and the count rises with each answer because a server may refuse a
            // repeated one.
            char nc[9];
            std::snprintf(nc, sizeof nc, "%08x", ++nonceCount_);
            // One generator per thread, so that no lock is needed.
            static thread_local std::mt19937_64 rng{std::random_device{}()};
            char cnonce[17];
            std::snprintf(cnonce, sizeof cnonce, "%016llx", static_cast<unsigned long long>(rng()));
            // The nc, cnonce and qop hashed here must be the very texts added to the field below.
            response = md5Hex(ha1 + ":" + nonce_ + ":" + nc + ":" + cnonce + ":" + qop_ + ":" + ha2);
            value += std::string(", qop=") + qop_ + ", nc=" + nc + ", cnonce=\"" + cnonce + "\"";
        } else {
            // The older form for a challenge without qop, which has neither count nor client
            // nonce.
            response = md5Hex(ha1 + ":" + nonce_ + ":" + ha2);
        }
        value += ", response=\"" + response + "\"";
        if (!opaque_.empty()) value += ", opaque=\"" + opaque_ + "\"";
        if (!algorithm_.empty()) value += ", algorithm=" + algorithm_;
        request->setHeaderFieldValue(field, value);
    } else {
        return false;
    }
    // From now on updateWithResponse() takes a reply as the verdict on these credentials.
    applied_ = true;
    return true;
}

// ---------------------------------------------------------------------------
// HTTPReadStream

namespace {
constexpr size_t kPauseAt = 1 << 20;  // buffered bytes at which the transfer pauses
constexpr const char* kCFNetworkDomain = "kCFErrorDomainCFNetwork";
}  // namespace

// The state between a stream and its transfer. The stream, the transfer and tasks still queued
// each hold it through a shared_ptr, so it outlives whichever of them goes first. The mutex guards
// it, apart from the atomics and the members marked for one thread.
struct HTTPReadStream::Shared {
    std::mutex m;
    std::vector<uint8_t> buffer;
    // Bytes before this index have been read already; they stay in the buffer until it is emptied
    // or compacted.
    size_t readPos = 0;
    size_t limit = kPauseAt;  // buffered bytes at which the transfer pauses
    size_t held = 0;          // bytes the client left unread at its last event
    uint64_t reads = 0;       // reads that took bytes, to tell whether an event was answered
    bool paused = false;
    bool finished = false;
    CURLcode rc = CURLE_OK;
    long osErrno = 0;
    long connects = 0;
    Ref<HTTPMessage> response;  // filled by the driver until the header is complete
    bool headerComplete = false;
    std::atomic<uint64_t> written{0};
    std::shared_ptr<RunLoop> loop;  // held: the network thread posts to it
    // True from the post until the pump starts, so that many blocks arriving together cost one
    // task.
    bool pumpPosted = false;
    bool closed = false;
    bool endSent = false;
    HTTPReadStream* stream = nullptr;  // loop-thread use only
    Ref<Error> error;
    CURL* easy = nullptr;  // driver-thread use only
    std::atomic<bool> abandoned{false};
    BodySource body;

    size_t pending() const { return buffer.size() - readPos; }
    // Lets a paused transfer go on once the buffer has drained below `below`
    // (by default half the limit, so a slow reader is not woken for every block).
    void resumeIfDrainedLocked(const std::shared_ptr<Shared>& self, size_t below = 0) {
        // With a limit of 1 MiB the transfer goes on below 512 KiB. Clearing `paused` at once
        // keeps a second drain from posting another resume.
        if (!paused || pending() >= (below ? below : limit / 2)) return;
        paused = false;
        // A running handle may be touched on the driver's thread alone, and by the time the task
        // runs the transfer may be gone, which a null handle shows.
        net_curl::onDriverThread([self] {
            if (self->easy) curl_easy_pause(self->easy, CURLPAUSE_CONT);
        });
    }
    bool abandonLocked();
    template <typename Take>
    size_t consumeLocked(size_t length, Take&& take);
    // Posts one pump to the loop (callers hold m).
    void schedulePumpLocked(const std::shared_ptr<Shared>& self) {
        // Without a loop nothing is posted; scheduleInRunLoop() announces what has gathered by
        // then.
        if (pumpPosted || closed || !loop) return;
        pumpPosted = true;
        loop->post([self] { pump(self); });
    }
    static void pump(const std::shared_ptr<Shared>& self);
};

namespace {

// Turns a curl result into an error domain and number. TLS failures share one number. The system
// error matters for a failed send alone: a broken pipe is reported as a POSIX error, anything else
// like a failed receive.
Error* streamErrorFor(CURLcode rc, long osErrno) {
    switch (rc) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return Error::errorWithDescription("NSOSStatusErrorDomain", -9807, curl_easy_strerror(rc));
        case CURLE_SEND_ERROR:
            if (osErrno == EPIPE) return Error::errorWithDescription("NSPOSIXErrorDomain", 32, curl_easy_strerror(rc));
            [[fallthrough]];
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE: return Error::errorWithDescription(kCFNetworkDomain, -1005, curl_easy_strerror(rc));
        case CURLE_COULDNT_RESOLVE_HOST:
            return Error::errorWithDescription(kCFNetworkDomain, -1003, curl_easy_strerror(rc));
        case CURLE_COULDNT_CONNECT: return Error::errorWithDescription(kCFNetworkDomain, -1004, curl_easy_strerror(rc));
        case CURLE_OPERATION_TIMEDOUT:
            return Error::errorWithDescription(kCFNetworkDomain, -1001, curl_easy_strerror(rc));
        default: return Error::errorWithDescription(kCFNetworkDomain, -1011, curl_easy_strerror(rc));
    }
}

// The driver's side of a stream. Its static methods are curl's callbacks and get the transfer as
// their user pointer, so the object must live as long as the handle.
struct StreamTransfer final : net_curl::Transfer {
    std::shared_ptr<HTTPReadStream::Shared> s;
    curl_slist* headers = nullptr;
    std::string proxyText;

    ~StreamTransfer() override {
        {
            std::lock_guard lock(s->m);
            // Resume and reuse tasks queued for the driver's thread check this pointer, so it is
            // cleared before the handle goes.
            s->easy = nullptr;
        }
        // The handle refers to the header list, so it is cleaned up before the list is freed.
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
    bool abandoned() const override { return s->abandoned.load(); }
    void done(CURLcode rc) override {
        long err = 0, connects = 0;
        // These figures are read while the handle still exists; the driver deletes the transfer
        // after done().
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &err);
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
        std::lock_guard lock(s->m);
        s->finished = true;
        s->rc = rc;
        s->osErrno = err;
        s->connects = connects;
        s->schedulePumpLocked(s);
    }

    // Curl calls this once per header line, including the status line and the blank line that ends
    // a header. Returning anything but the full size would make curl fail the transfer.
    static size_t onHeader(char* data, size_t size, size_t n, void* user) {
        auto* t = static_cast<StreamTransfer*>(user);
        std::string_view line(data, size * n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        std::lock_guard lock(t->s->m);
        auto& s = *t->s;
        if (s.headerComplete) return size * n;  // trailers
        // A new status line starts a new message. After "100 Continue" the blank line completes
        // nothing, as 100 is below 200; the "200 OK" that follows replaces the message, and its
        // blank line completes the header.
        if (line.starts_with("HTTP/")) {
            s.response = make<HTTPMessage>();
            s.response->setStatusLine(line);
        } else if (line.empty()) {
            if (s.response && s.response->statusCode() >= 200) {
                s.response->setHeaderComplete();
                s.headerComplete = true;
                s.schedulePumpLocked(t->s);
            }
        } else if (s.response) {
            size_t colon = line.find(':');
            if (colon != std::string_view::npos)
                s.response->addHeaderLine(net_text::trim(line.substr(0, colon)),
                                          net_text::trim(line.substr(colon + 1)));
        }
        return size * n;
    }
    static size_t onBody(char* data, size_t size, size_t n, void* user) {
        auto* t = static_cast<StreamTransfer*>(user);
        std::lock_guard lock(t->s->m);
        auto& s = *t->s;
        // Nobody will read this any more; the bytes are swallowed until the driver drops the
        // transfer.
        if (s.closed) return size * n;
        // Curl keeps a refused block and delivers it again after the resume, so none of it may be
        // stored here. As the check comes before the insert, the buffer can pass the limit by one
        // block: 1,048,575 waiting bytes still accept 16,384 more.
        if (s.pending() >= s.limit) {
            s.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (s.readPos > 0 && s.readPos == s.buffer.size()) {
            s.buffer.clear();
            s.readPos = 0;
        }
        // As bytes, so that the copy is one block move.
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        s.buffer.insert(s.buffer.end(), bytes, bytes + size * n);
        s.schedulePumpLocked(t->s);
        return size * n;
    }
    // Feeds the request body to curl: a count of 0 ends the body and a negative one aborts the
    // transfer. The source runs on the driver's thread without the mutex, so a slow one holds up
    // every other transfer.
    static size_t onRead(char* buffer, size_t size, size_t n, void* user) {
        auto* t = static_cast<StreamTransfer*>(user);
        if (!t->s->body) return 0;
        long got = t->s->body(reinterpret_cast<uint8_t*>(buffer), size * n);
        if (got < 0) return CURL_READFUNC_ABORT;
        t->s->written.fetch_add(static_cast<uint64_t>(got));
        return static_cast<size_t>(got);
    }
};

}  // namespace

// Runs on the client's loop and makes one round: offer the unread bytes, then report the end if
// nothing new is left to offer.
void HTTPReadStream::Shared::pump(const std::shared_ptr<Shared>& self) {
    // Held past the lock: when the client lets the stream go, this is the
    // last reference, and the stream's destructor takes the same lock.
    Ref<HTTPReadStream> keep;
    std::unique_lock lock(self->m);
    // Cleared before the client is called, so that bytes arriving during the call can post the
    // next pump.
    self->pumpPosted = false;
    if (self->closed || !self->stream) return;
    HTTPReadStream* stream = self->stream;
    keep = stream;
    bool ready = self->headerComplete || self->finished;
    // Nothing is offered before the header is complete or the transfer has ended. If the client
    // left 300 bytes unread, it gets no further event while the count stays at 300.
    if (ready && self->pending() > 0 && self->pending() != self->held) {
        const uint64_t readsBefore = self->reads;
        const size_t offered = self->pending();
        // The client calls read() from its handler, which takes this mutex. It may also close the
        // stream there, hence the second check after locking again.
        lock.unlock();
        if (stream->client_) stream->client_(stream, HasBytesAvailable);
        lock.lock();
        if (self->closed || !self->stream) return;
        self->resumeIfDrainedLocked(self);
        // Bytes arriving meanwhile can bring the count back to what was offered,
        // so whether the client read is told by its reads, not by the count.
        if (self->pending() > 0 && self->reads != readsBefore) {
            // A client that read a part gets the rest in a new task rather than in a loop here,
            // which gives the run loop's other tasks a turn.
            self->schedulePumpLocked(self);
            return;
        }
        if (self->reads == readsBefore) self->held = offered;  // left unread: offered again when more arrive
    }
    // Equal counts mean that whatever remains has been offered and left, or that nothing remains;
    // endSent makes the final event happen once.
    if (self->finished && !self->endSent && self->pending() == self->held) {
        self->endSent = true;
        // A transfer curl calls successful still counts as an error when no complete header came.
        bool ok = self->rc == CURLE_OK && self->headerComplete;
        if (!ok) {
            self->error = self->rc == CURLE_OK
                              ? Error::errorWithDescription(kCFNetworkDomain, -1011, "No complete response header")
                              : streamErrorFor(self->rc, self->osErrno);
        }
        lock.unlock();
        AutoreleasePool pool;
        if (stream->client_) stream->client_(stream, ok ? EndEncountered : ErrorOccurred);
    }
}

// Prepares the stream without any network activity; open() starts the transfer. A null request, a
// scheme other than http or https, or an empty host gives nullptr.
HTTPReadStream* HTTPReadStream::createForHTTPRequest(HTTPMessage* request, BodySource body, uint64_t bodyLength) {
    if (!request || !request->url()) return nullptr;
    const std::string& scheme = request->url()->scheme();
    if ((scheme != "http" && scheme != "https") || request->url()->host().empty()) return nullptr;
    auto* s = autoreleased<HTTPReadStream>();
    s->request_ = request;
    s->body_ = std::move(body);
    s->bodyLength_ = bodyLength;
    s->shared_ = std::make_shared<Shared>();
    return s;
}

// Marks the transfer abandoned; true when it still runs, so that the driver
// must be woken to drop it (a finished transfer is gone already).
bool HTTPReadStream::Shared::abandonLocked() {
    // A pump that is already queued sees this and returns without calling the client.
    closed = true;
    stream = nullptr;
    if (finished || abandoned.load()) return false;
    abandoned.store(true);
    return true;
}

HTTPReadStream::~HTTPReadStream() {
    bool running = false;
    if (shared_) {
        std::lock_guard lock(shared_->m);
        running = shared_->abandonLocked();
    }
    // The driver may be waiting for network activity; the wake lets it notice the abandoned
    // transfer now.
    if (running) net_curl::wake();
}

RunLoop* HTTPReadStream::transferRunLoop() { return net_curl::runLoop(); }

void HTTPReadStream::whenTransfersPause(std::function<void()> fn) { net_curl::whenIdle(std::move(fn)); }

void HTTPReadStream::setProxy(ProxyType type, std::string_view host, int port) {
    proxy_ = (type == ProxyType::SOCKS ? "socks5://" : "http://") + std::string(host) + ":" + std::to_string(port);
    proxyCurlType_ = type == ProxyType::SOCKS ? CURLPROXY_SOCKS5 : CURLPROXY_HTTP;
}

void HTTPReadStream::forbidConnectionReuse() {
    // The task holds the shared state, not the stream, so the stream may be gone when it runs.
    // Before open() or after the transfer's end there is no handle and nothing happens.
    auto s = shared_;
    net_curl::onDriverThread([s] {
        if (!s->easy) return;
        curl_easy_setopt(s->easy, CURLOPT_FORBID_REUSE, 1L);
    });
}

void HTTPReadStream::scheduleInRunLoop(RunLoop* loop) {
    std::lock_guard lock(shared_->m);
    // Held as a shared_ptr because the driver's thread posts to the loop.
    shared_->loop = loop ? loop->shared_from_this() : nullptr;
    shared_->stream = this;
    // Header, bytes or an end that came while no loop was set raised no event, so they are
    // announced now.
    if (opened_ && (shared_->pending() > 0 || shared_->finished || shared_->headerComplete))
        shared_->schedulePumpLocked(shared_);
}

void HTTPReadStream::unscheduleFromRunLoop() {
    std::lock_guard lock(shared_->m);
    // Stops further posts while the transfer itself goes on, buffering up to its limit.
    shared_->loop = nullptr;
}

bool HTTPReadStream::isScheduled() const {
    std::lock_guard lock(shared_->m);
    return shared_->loop != nullptr;
}

// Sets up the handle completely and hands it to the driver last. A stream opens once; a second
// call returns false, even after close().
bool HTTPReadStream::open() {
    if (opened_) return false;
    net_curl::globalInit();
    const std::string& method = request_->method();
    const bool http10 = request_->version() == HTTPMessage::kVersion1_0;
    std::string ca = validates_ ? (caFile_.empty() ? URLConnection::defaultCAFile() : caFile_) : std::string();
    CURL* easy = curl_easy_init();  // see net_curl::Transfer::easy
    if (!easy) return false;
    auto* t = new StreamTransfer();
    t->s = shared_;
    // Copied into the shared state because the driver's thread reads the body and may still do so
    // after the stream is gone.
    shared_->body = body_;
    shared_->stream = this;
    t->easy = easy;
    shared_->easy = easy;
    // Without user information: credentials go only where the caller's
    // challenge handling puts them.
    std::string target = request_->url()->absoluteString();
    if (size_t scheme = target.find("://"); scheme != std::string::npos) {
        size_t hostEnd = target.find_first_of("/?#", scheme + 3);
        size_t at = target.rfind('@', hostEnd == std::string::npos ? target.size() : hostEnd);
        if (at != std::string::npos && at > scheme) target.erase(scheme + 3, at - scheme - 2);
    }
    // Curl copies string options, so locals and temporaries will do here; the header list further
    // down is not copied.
    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Curl must not use signals for its timeouts in a program with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Redirects reach the client as ordinary replies.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, StreamTransfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, StreamTransfer::onBody);
    if (proxy_.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    } else {
        t->proxyText = proxy_;
        curl_easy_setopt(easy, CURLOPT_PROXY, t->proxyText.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(proxyCurlType_));
    }
    // Rounded up because curl takes 0 as its default timeout: 0.0004 seconds becomes 1 ms, not 0.
    if (connectTimeout_ > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(connectTimeout_ * 1000)));
    if (!validates_) {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    } else if (!ca.empty()) {
        net_curl::trustAuthoritiesOf(easy, ca);
    }
    if (!identity_.certificateFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_SSLCERT, identity_.certificateFile.c_str());
        // Without a key file the key is looked for in the certificate file.
        curl_easy_setopt(easy, CURLOPT_SSLKEY,
                         (identity_.keyFile.empty() ? identity_.certificateFile : identity_.keyFile).c_str());
    }
    // FRESH_CONNECT avoids taking a kept connection and FORBID_REUSE avoids leaving one behind. A
    // stream that is merely fresh may still leave its connection for later transfers.
    if (fresh_ || !persistent_) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    if (!persistent_) {
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }

    // Requests come in three shapes: HEAD expects no body, GET and DELETE without a source send
    // none, and the rest use curl's POST path with the true method name put over it. A PUT is
    // therefore sent as a POST named PUT.
    bool sendsBody = false;
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (!body_ && (method == "GET" || method == "DELETE")) {
        if (method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        sendsBody = true;
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_ ? bodyLength_ : 0));
        if (body_) {
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, StreamTransfer::onRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, t);
        } else {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        }
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    bool haveAccept = false, haveType = false;
    std::string line;
    for (const auto& [name, value] : request_->headerFields().fields()) {
        // Curl writes these two itself from the body size and the URL; the request's own would
        // duplicate or contradict them.
        if (net_text::sameName(name, "Content-Length") || net_text::sameName(name, "Host")) continue;
        if (net_text::sameName(name, "Accept")) haveAccept = true;
        if (net_text::sameName(name, "Content-Type")) haveType = true;
        line.assign(name);
        if (value.empty()) {
            // Curl's notation for a field with an empty value is "Name;", whereas "Name:" would
            // remove the field.
            line += ';';
        } else {
            line += ": ";
            line += value;
        }
        t->headers = curl_slist_append(t->headers, line.c_str());
    }
    // A name with a bare colon removes the field curl would add by itself, so the server sees no
    // Accept the request did not set.
    if (!haveAccept) t->headers = curl_slist_append(t->headers, "Accept:");
    // libcurl adds these two only to an exchange that sends a body.
    if (sendsBody) {
        // Keeps curl from asking for "100 Continue" and waiting for it before it sends the body.
        t->headers = curl_slist_append(t->headers, "Expect:");
        if (!haveType) t->headers = curl_slist_append(t->headers, "Content-Type:");
    }
    // Curl keeps this pointer, so the list lives until the transfer's destructor frees it.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);
    opened_ = true;
    // From here the driver owns the transfer and may run or delete it at any moment, so neither it
    // nor the handle may be touched afterwards.
    net_curl::add(t);
    return true;
}

// Ends the events and abandons a transfer still running. Calling it again is harmless, since
// abandonLocked() then answers false.
void HTTPReadStream::close() {
    if (!shared_) return;
    bool running;
    {
        std::lock_guard lock(shared_->m);
        shared_->loop = nullptr;
        running = shared_->abandonLocked();
    }
    if (running) net_curl::wake();
}

bool HTTPReadStream::hasBytesAvailable() const {
    std::lock_guard lock(shared_->m);
    return shared_->pending() > 0;
}

size_t HTTPReadStream::bytesAvailable() const {
    std::lock_guard lock(shared_->m);
    return shared_->pending();
}

// Hands up to `length` buffered bytes to `take` and drops them from the buffer.
template <typename Take>
size_t HTTPReadStream::Shared::consumeLocked(size_t length, Take&& take) {
    // With 100 bytes buffered, 30 of them read, and a length of 50, `take` gets bytes 30 to 79 and
    // readPos becomes 80.
    size_t n = std::min(length, pending());
    if (n) take(reinterpret_cast<const uint8_t*>(buffer.data()) + readPos, n);
    readPos += n;
    if (n) {
        // After a read, whatever is left counts as new and is offered to the client again.
        held = 0;
        ++reads;
    }
    if (readPos == buffer.size()) {
        buffer.clear();
        readPos = 0;
    } else if (readPos > (1u << 20)) {
        // Moving the unread bytes to the front is put off until more than 1 MiB before them has
        // been read, so that small reads do not each pay for a move.
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(readPos));
        readPos = 0;
    }
    return n;
}

// Returns 0 when nothing is buffered, which does not mean the end of the reply; that comes as an
// event.
long HTTPReadStream::read(uint8_t* buffer, size_t length) {
    std::lock_guard lock(shared_->m);
    return static_cast<long>(
        shared_->consumeLocked(length, [buffer](const uint8_t* bytes, size_t n) { std::memcpy(buffer, bytes, n); }));
}

size_t HTTPReadStream::appendTo(Data* data, size_t length) {
    std::lock_guard lock(shared_->m);
    // The bytes go straight from the buffer into `data`, without a copy in between.
    return shared_->consumeLocked(length, [data](const uint8_t* bytes, size_t n) { data->appendBytes(bytes, n); });
}

// Takes over the memory of `storage`, not its content: it is emptied, filled with the unread bytes
// and swapped in.
void HTTPReadStream::setBuffer(std::vector<uint8_t> storage, size_t limit) {
    std::lock_guard lock(shared_->m);
    auto& s = *shared_;
    storage.clear();
    storage.insert(storage.end(), s.buffer.begin() + static_cast<std::ptrdiff_t>(s.readPos), s.buffer.end());
    s.buffer.swap(storage);
    s.readPos = 0;
    // A limit of 0 would refuse blocks even with an empty buffer.
    s.limit = std::max<size_t>(limit, 1);
    // A transfer that paused at the old limit goes on as soon as the new one leaves room.
    s.resumeIfDrainedLocked(shared_, s.limit);
}

bool HTTPReadStream::isPaused() const {
    std::lock_guard lock(shared_->m);
    // Turns false when a resume is posted, which can be shortly before curl goes on.
    return shared_->paused;
}

std::vector<uint8_t> HTTPReadStream::takeBuffered() {
    std::lock_guard lock(shared_->m);
    auto& s = *shared_;
    // Cuts off what was read already, so that the result begins with the first unread byte; the
    // swap then hands the memory over without copying.
    if (s.readPos > 0) s.buffer.erase(s.buffer.begin(), s.buffer.begin() + static_cast<std::ptrdiff_t>(s.readPos));
    std::vector<uint8_t> out;
    out.swap(s.buffer);
    s.readPos = 0;
    s.held = 0;
    s.resumeIfDrainedLocked(shared_);
    return out;
}

HTTPMessage* HTTPReadStream::copyResponseHeader() const {
    std::lock_guard lock(shared_->m);
    // Until the header is complete the driver's thread is still filling the message, so it is not
    // given out.
    if (!shared_->headerComplete || !shared_->response) return nullptr;
    return autoreleaseNew(static_cast<HTTPMessage*>(shared_->response->copy()));
}

Ref<HTTPMessage> HTTPReadStream::responseHeader() const {
    std::lock_guard lock(shared_->m);
    if (!shared_->headerComplete || !shared_->response) return nullptr;
    // Shares the message instead of copying it. The driver's thread no longer changes it, since
    // onHeader() ignores lines after the header is complete.
    return shared_->response;
}

// Counts body bytes handed to curl, which may not have reached the server yet.
uint64_t HTTPReadStream::bytesWrittenCount() const { return shared_->written.load(); }

Error* HTTPReadStream::streamError() const {
    std::lock_guard lock(shared_->m);
    // Null until the pump finds the failure, just before it raises ErrorOccurred. The shared state
    // holds the reference.
    return shared_->error.get();
}

bool HTTPReadStream::usedNewConnection() const {
    std::lock_guard lock(shared_->m);
    // The count is stored by done(), so the answer stays false until the transfer has ended.
    return shared_->connects > 0;
}

}  // namespace pf
