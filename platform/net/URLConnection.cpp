#include "platform/net/URLConnection.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/CurlDriver.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/HeaderText.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pf {

struct URLConnection::State {
    std::atomic<bool> cancelled{false};
    URLConnection* connection = nullptr;  // valid while not cancelled and not ended
    std::shared_ptr<RunLoop> loop;        // held: the network thread posts to it
    // Body bytes the network thread gathered since the last hand-over; one
    // hand-over at a time is posted to the loop, which takes all of them.
    std::mutex bodyMutex;
    std::string body;
    bool bodyPosted = false;

    // The connection's handlers, for the events the network thread posts.
    static void response(URLConnection* c, URLResponse* r) { c->onResponse(r); }
    static void data(URLConnection* c, Data* d) { c->onData(d); }
    static void redirect(URLConnection* c, URLResponse* r, Data* body) { c->onRedirect(r, body); }
    static void finish(URLConnection* c) { c->onFinish(); }
    static void fail(URLConnection* c, Error* e) { c->onFail(e); }
};

namespace {

std::atomic<bool> gOffline{false};
std::atomic<double> gMaximumTimeout{0};
std::mutex gCAFileMutex;

// Never destroyed: a transfer's thread may still read it while the process exits.
std::string& defaultCAFileSlot() {
    static auto* path = new std::string();
    return *path;
}

std::string caFileFor(const URLRequest* request) {
    if (!request->CAFile().empty()) return request->CAFile();
    std::lock_guard lock(gCAFileMutex);
    return defaultCAFileSlot();
}

void initCurl() { net_curl::globalInit(); }

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

long URLConnection::errorCodeForTransferResult(int curlCode) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OPERATION_TIMEDOUT: return URLErrorTimedOut;
        case CURLE_ABORTED_BY_CALLBACK: return URLErrorCancelled;
        case CURLE_COULDNT_RESOLVE_HOST: return URLErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT: return URLErrorCannotConnectToHost;
        case CURLE_URL_MALFORMAT: return URLErrorBadURL;
        case CURLE_UNSUPPORTED_PROTOCOL: return URLErrorUnsupportedURL;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE: return URLErrorNetworkConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING: return URLErrorBadServerResponse;
        case CURLE_PEER_FAILED_VERIFICATION: return URLErrorServerCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR: return URLErrorSecureConnectionFailed;
        default: return URLErrorUnknown;
    }
}

namespace {

// What the usual text of a code would hide: no certificate authorities to
// check the server against (the system's bundle or the given file is missing).
const char* errorDescriptionFor(CURLcode rc) {
    if (rc == CURLE_SSL_CACERT_BADFILE)
        return "The certificate authorities could not be read (a missing CA file, or no ca-certificates "
               "package on this system), so no secure server can be trusted.";
    return nullptr;
}

// A request fails before any transfer when the device is offline or the URL
// is not one this loader speaks; 0 when it may go ahead.
long refusalFor(const URLRequest* request) {
    if (!request->url()) return URLErrorBadURL;
    const std::string& scheme = request->url()->scheme();
    if (scheme != "http" && scheme != "https") return URLErrorUnsupportedURL;
    if (request->url()->host().empty()) return URLErrorBadURL;
    if (gOffline.load()) return URLErrorNotConnectedToInternet;
    if (net_curl::aborted()) return URLErrorCancelled;
    return 0;
}

// One request/reply exchange with one URL (a redirect starts a new one).
struct Hop final : net_curl::Transfer {
    curl_slist* headerList = nullptr;
    Ref<URL> url;
    bool handleCookies = true;
    std::shared_ptr<URLConnection::State> state;  // nullptr for a synchronous hop

    int status = 0;
    HeaderFields headers;
    std::vector<std::string> setCookies;
    bool redirect = false;
    std::string body;  // the whole body (synchronous) or a redirect's body
    Ref<URLResponse> response;
    uint64_t maxBody = 0;
    uint64_t received = 0;
    bool tooLong = false;  // the body passed maxBody (or was announced so)
    bool head = false;     // a HEAD reply's length speaks of a body that does not come

    explicit Hop(URLRequest* request)
        : url(request->url()),
          handleCookies(request->HTTPShouldHandleCookies()),
          maxBody(request->maximumBodyLength()),
          head(request->HTTPMethod() == "HEAD") {}
    ~Hop() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
    }
    Hop(const Hop&) = delete;
    Hop& operator=(const Hop&) = delete;

    bool configure(URLRequest* request);
    // False when the announced body is longer than allowed.
    bool headersComplete();
    void gather(const char* data, size_t length);
    void done(CURLcode rc) override;
    // Cancelled, or its thread has ended: nobody is left to hear it.
    bool abandoned() const override { return state->cancelled.load() || state->loop->isClosed(); }
    // Runs fn on the connection's loop unless the connection was cancelled.
    // Dropped once the loop has closed.
    template <class Fn>
    void deliver(Fn fn) {
        state->loop->post([st = state, fn = std::move(fn)]() mutable {
            if (st->cancelled.load() || !st->connection) return;
            AutoreleasePool pool;
            fn(st->connection);
        });
    }
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* hop = static_cast<Hop*>(user);
    std::string_view line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim (1xx) reply's fields are forgotten.
        size_t sp = line.find(' ');
        hop->status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
        hop->headers = HeaderFields();
        hop->setCookies.clear();
    } else if (line.empty()) {
        if (hop->status >= 200 && !hop->headersComplete()) return 0;
    } else {
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view name = line.substr(0, colon);
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            if (net_text::sameName(name, "Set-Cookie")) hop->setCookies.emplace_back(value);
            hop->headers.add(name, value);
        }
    }
    return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* hop = static_cast<Hop*>(user);
    size_t length = size * n;
    if (hop->received + length > hop->maxBody) {
        // Past the limit: the transfer ends here and nothing more is handed over.
        hop->tooLong = true;
        if (hop->state) {
            std::lock_guard lock(hop->state->bodyMutex);
            hop->state->body.clear();
        }
        return 0;
    }
    hop->received += length;
    if (hop->state && !hop->redirect)
        hop->gather(data, length);
    else
        hop->body.append(data, length);
    return length;
}

void Hop::gather(const char* data, size_t length) {
    {
        std::lock_guard lock(state->bodyMutex);
        state->body.append(data, length);
        if (state->bodyPosted) return;
        state->bodyPosted = true;
    }
    state->loop->post([st = state] {
        std::string chunk;
        {
            std::lock_guard lock(st->bodyMutex);
            chunk.swap(st->body);
            st->bodyPosted = false;
        }
        if (chunk.empty() || st->cancelled.load() || !st->connection) return;
        AutoreleasePool pool;
        URLConnection::State::data(st->connection, Data::dataWithBytes(chunk.data(), chunk.size()));
    });
}

bool Hop::headersComplete() {
    if (const std::string* length = head ? nullptr : headers.find("Content-Length")) {
        char* end = nullptr;
        errno = 0;
        unsigned long long announced = std::strtoull(length->c_str(), &end, 10);
        bool digits = !length->empty() && end && *end == '\0' && std::isdigit(static_cast<unsigned char>((*length)[0]));
        if (digits && (errno == ERANGE || announced > maxBody)) {
            tooLong = true;
            return false;
        }
    }
    AutoreleasePool pool;
    if (handleCookies && !setCookies.empty())
        HTTPCookieStorage::sharedHTTPCookieStorage()->setCookiesFromReply(setCookies, url.get());
    redirect = isRedirectStatus(status) && headers.find("Location");
    response = make<URLResponse>(url.get(), status, headers);
    if (state && !redirect)
        deliver([response = response](URLConnection* c) { URLConnection::State::response(c, response.get()); });
    return true;
}

bool Hop::configure(URLRequest* request) {
    initCurl();
    easy = curl_easy_init();
    if (!easy) return false;
    curl_easy_setopt(easy, CURLOPT_URL, url->absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Never through a proxy from the environment: requests go where their URL says.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    double timeout = request->timeoutInterval();
    if (double ceiling = gMaximumTimeout.load(); ceiling > 0 && (timeout <= 0 || timeout > ceiling)) timeout = ceiling;
    if (timeout > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(timeout * 1000.0)));
    if (!request->validatesSecureCertificate()) {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    } else if (std::string ca = caFileFor(request); !ca.empty()) {
        net_curl::trustAuthoritiesOf(easy, ca);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

    const std::string& method = request->HTTPMethod();
    Data* body = request->HTTPBody();
    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->length() : 0));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS,
                         body && body->length() ? reinterpret_cast<const char*>(body->bytes()) : "");
    }

    HeaderFields fields = request->headerFields();
    if (body && body->length() && !fields.find("Content-Type"))
        fields.set("Content-Type", "application/x-www-form-urlencoded");
    if (handleCookies && !fields.find("Cookie")) {
        std::string cookies = HTTPCookieStorage::sharedHTTPCookieStorage()->cookieHeaderForURL(url.get());
        if (!cookies.empty()) fields.set("Cookie", cookies);
    }
    fields.set("Expect", "");  // no "100-continue" round trip before a body
    if (!fields.find("Accept-Encoding")) {
        // No coded body is asked for; one that comes all the same is decoded
        // (and counted against the limit as decoded).
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        fields.set("Accept-Encoding", "");
    }
    for (const auto& [name, value] : fields.fields()) {
        // "Name;" sends a field with an empty value; "Name:" would remove it.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        if (name == "Expect" || (name == "Accept-Encoding" && value.empty())) line = name + ":";
        headerList = curl_slist_append(headerList, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    return true;
}

void Hop::done(CURLcode rc) {
    if (state->cancelled.load()) return;
    if (tooLong) {
        deliver([url = url](URLConnection* c) {
            URLConnection::State::fail(c, urlError(URLErrorDataLengthExceedsMaximum, url.get()));
        });
    } else if (rc != CURLE_OK) {
        long code = URLConnection::errorCodeForTransferResult(rc);
        const char* description = errorDescriptionFor(rc);
        deliver([code, description, url = url](URLConnection* c) {
            URLConnection::State::fail(c, urlError(code, url.get(), description));
        });
    } else if (redirect) {
        deliver([response = response, body = std::move(body)](URLConnection* c) {
            URLConnection::State::redirect(c, response.get(), Data::dataWithBytes(body.data(), body.size()));
        });
    } else if (!response) {
        deliver([url = url](URLConnection* c) {
            URLConnection::State::fail(c, urlError(URLErrorBadServerResponse, url.get()));
        });
    } else {
        deliver([](URLConnection* c) { URLConnection::State::finish(c); });
    }
}

// The request that follows a redirect reply: the same request at the new
// location, turned into a body-less GET where browsers do so. Credentials and
// cookies the caller set go no further than their own origin; at another one
// the cookie store answers for it.
URLRequest* redirectedRequest(URLRequest* current, URLResponse* reply) {
    const std::string* location = reply->valueForHTTPHeaderField("Location");
    URL* target = location ? URL::URLWithStringRelativeToURL(*location, current->url()) : nullptr;
    if (!target) return nullptr;
    auto* next = static_cast<URLRequest*>(current->copy());
    next->autorelease();
    next->setURL(target);
    if (!target->isSameOrigin(current->url())) {
        next->removeValueForHTTPHeaderField("Authorization");
        next->removeValueForHTTPHeaderField("Cookie");
    }
    int status = reply->statusCode();
    if (status == 303 || ((status == 301 || status == 302) && current->HTTPMethod() == "POST")) {
        if (next->HTTPMethod() != "HEAD") next->setHTTPMethod("GET");
        next->setHTTPBody(nullptr);
        next->removeValueForHTTPHeaderField("Content-Type");
        next->removeValueForHTTPHeaderField("Content-Length");
    }
    return next;
}

}  // namespace

void URLConnection::setOffline(bool offline) { gOffline.store(offline); }
void URLConnection::abortAllTransfers() { net_curl::abortAll(); }
void URLConnection::setMaximumTimeout(double seconds) { gMaximumTimeout.store(seconds > 0 ? seconds : 0); }
double URLConnection::maximumTimeout() { return gMaximumTimeout.load(); }
bool URLConnection::isOffline() { return gOffline.load(); }

void URLConnection::setDefaultCAFile(std::string_view path) {
    std::lock_guard lock(gCAFileMutex);
    defaultCAFileSlot() = path;
}

std::string URLConnection::defaultCAFile() {
    std::lock_guard lock(gCAFileMutex);
    return defaultCAFileSlot();
}

URLConnection* URLConnection::connectionWithRequest(URLRequest* request, URLConnectionDelegate* delegate) {
    return createWith<URLConnection>([&](URLConnection* c) { return c->initWithRequest(request, delegate, true); });
}

bool URLConnection::initWithRequest(URLRequest* request, URLConnectionDelegate* delegate, bool startImmediately) {
    if (!request || !request->url()) return false;
    original_ = request;
    current_ = Ref<URLRequest>::adopt(static_cast<URLRequest*>(request->copy()));
    delegate_ = delegate;
    if (startImmediately) start();
    return true;
}

URLConnection::~URLConnection() {
    if (state_) state_->cancelled.store(true);
}

void URLConnection::start() {
    if (started_ || ended_) return;
    started_ = true;
    loop_ = &RunLoop::current();
    state_ = std::make_shared<State>();
    state_->connection = this;
    state_->loop = loop_->shared_from_this();
    // Kept alive, with the delegate, until the connection ends; a thread that
    // ends first cancels it.
    retain();
    delegateObject_ = dynamic_cast<Object*>(delegate_);
    closeHandler_ = loop_->addCloseHandler([this] { cancel(); });
    if (!closeHandler_) {
        // The thread is ending: nobody would hear this one, so it ends unstarted.
        state_->cancelled.store(true);
        end();
        return;
    }
    startHop();
}

void URLConnection::startHop() {
    if (long refusal = refusalFor(current_.get())) {
        // Reported on a later turn, as a transfer's failure would be.
        Ref<Error> error(urlError(refusal, current_->url()));
        loop_->post([st = state_, error] {
            if (st->cancelled.load() || !st->connection) return;
            AutoreleasePool pool;
            st->connection->onFail(error.get());
        });
        return;
    }
    auto* hop = new Hop(current_.get());
    hop->state = state_;
    if (!hop->configure(current_.get())) {
        delete hop;
        onFail(urlError(URLErrorUnknown, current_->url()));
        return;
    }
    net_curl::add(hop);
}

void URLConnection::cancel() {
    if (!started_ || ended_) return;
    state_->cancelled.store(true);
    net_curl::wake();
    end();
}

void URLConnection::end() {
    ended_ = true;
    loop_->removeCloseHandler(closeHandler_);
    state_->connection = nullptr;
    delegateObject_.reset();
    release();
}

void URLConnection::onResponse(URLResponse* response) {
    if (delegate_) delegate_->connectionDidReceiveResponse(this, response);
}

void URLConnection::onData(Data* data) {
    if (delegate_) delegate_->connectionDidReceiveData(this, data);
}

void URLConnection::onFinish() {
    Ref<URLConnection> keep(this);
    if (delegate_) delegate_->connectionDidFinishLoading(this);
    if (!ended_) end();
}

void URLConnection::onFail(Error* error) {
    Ref<URLConnection> keep(this);
    if (delegate_) delegate_->connectionDidFailWithError(this, error);
    if (!ended_) end();
}

void URLConnection::onRedirect(URLResponse* response, Data* body) {
    Ref<URLConnection> keep(this);
    if (++redirects_ > kMaxRedirects) {
        onFail(urlError(URLErrorHTTPTooManyRedirects, response->url()));
        return;
    }
    URLRequest* next = redirectedRequest(current_.get(), response);
    if (next && delegate_) next = delegate_->connectionWillSendRequest(this, next, response);
    if (ended_) return;  // cancelled from the hook
    if (!next) {
        // Not followed: the redirect reply is the answer.
        onResponse(response);
        if (!ended_ && body->length()) onData(body);
        if (!ended_) onFinish();
        return;
    }
    current_ = Ref<URLRequest>::adopt(static_cast<URLRequest*>(next->copy()));
    startHop();
}

Data* URLConnection::sendSynchronousRequest(URLRequest* request, URLResponse** response, Error** error) {
    if (response) *response = nullptr;
    if (!request || !request->url()) {
        setError(error, urlError(URLErrorBadURL, nullptr));
        return nullptr;
    }
    Ref<URLRequest> current(request);
    for (int redirects = 0;; ++redirects) {
        if (long refusal = refusalFor(current.get())) {
            setError(error, urlError(refusal, current->url()));
            return nullptr;
        }
        Hop hop(current.get());
        if (!hop.configure(current.get())) {
            setError(error, urlError(URLErrorUnknown, current->url()));
            return nullptr;
        }
        // Ends at the next progress call once every transfer is aborted.
        curl_easy_setopt(hop.easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(
            hop.easy, CURLOPT_XFERINFOFUNCTION,
            +[](void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return net_curl::aborted() ? 1 : 0; });
        CURLcode rc = curl_easy_perform(hop.easy);
        if (hop.response && response) {
            hop.response->retain()->autorelease();
            *response = hop.response.get();
        }
        if (hop.tooLong) {
            setError(error, urlError(URLErrorDataLengthExceedsMaximum, current->url()));
            return nullptr;
        }
        if (rc != CURLE_OK || !hop.response) {
            setError(error, rc != CURLE_OK ? urlError(URLConnection::errorCodeForTransferResult(rc), current->url(),
                                                      errorDescriptionFor(rc))
                                           : urlError(URLErrorBadServerResponse, current->url()));
            return nullptr;
        }
        URLRequest* next = hop.redirect ? redirectedRequest(current.get(), hop.response.get()) : nullptr;
        if (!next) return Data::dataWithBytes(hop.body.data(), hop.body.size());
        if (redirects >= kMaxRedirects) {
            setError(error, urlError(URLErrorHTTPTooManyRedirects, current->url()));
            return nullptr;
        }
        current = next;
    }
}

}  // namespace pf
