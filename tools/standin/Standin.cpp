/*
 * Runs a local HTTP server, and an HTTPS one if asked, that records what clients send and answers
 * from a table of routes, while scripts can delay, stall, spoil or replace an answer. Requests
 * meet in Impl::serve on httplib's worker threads: they are recorded and matched under the mutex,
 * but handlers run without it and may call back into Standin. The condition `changed` links
 * workers and callers: arrivals, released stalls and stopping notify it. The constructor adds the
 * routes before it starts a listener; stop wakes the waiting requests before it joins the threads.
 */
#include "tools/standin/Standin.h"

#include "tools/standin/Certificates.h"
#include "tools/standin/routes/Routes.h"

#include <httplib.h>
#include <zlib.h>

#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <mutex>
#include <sstream>
#include <thread>

#ifndef KL_STANDIN_BUNDLE
#define KL_STANDIN_BUNDLE ""
#endif

namespace standin {

namespace {

// Sizes are compared first, so strncasecmp stays within both views, which need not end in a zero
// byte.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The first match wins, and a missing name gives the same empty string as an empty value. Headers
// are looked up without regard to case, parameters exactly.
std::string lookup(const Fields& fields, std::string_view name, bool ignoreCase) {
    for (const auto& [n, v] : fields)
        if (ignoreCase ? sameName(n, name) : n == name) return v;
    return {};
}

struct HostileEntry {
    Hostile hostile;
    const char* name;
};
// The one table behind the list, the names and the parsing. None has no row, so it is named "none"
// and unknown names turn into it. A new kind needs a row here and a case in answerHostile.
constexpr HostileEntry kHostileNames[] = {
    {Hostile::EndlessBody, "endless"},          {Hostile::Drip, "drip"},
    {Hostile::GzipBomb, "gzip-bomb"},           {Hostile::HugeLength, "huge-length"},
    {Hostile::RedirectOtherHost, "redirect-host"}, {Hostile::RedirectFile, "redirect-file"},
};

// A gzip member that inflates to `inflated` bytes of zeros, built from one fully flushed
// deflate block repeated (each block starts afresh, so the copies are alike).
std::string makeGzipBomb(uint64_t inflated) {
    constexpr size_t kBlock = 1 << 20;
    const std::string zeros(kBlock, '\0');
    z_stream z{};
    // Negative window bits give raw deflate data without a wrapper, since the gzip head and
    // trailer are put round the repeated blocks by hand.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    auto run = [&](const std::string& in, int flush) {
        // One deflate call has to take the whole input, as nothing loops for more output; hence
        // the room for the worst case and some to spare for the flush.
        std::string out(deflateBound(&z, in.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    run(zeros, Z_FULL_FLUSH);  // the first block may differ from the rest
    std::string block = run(zeros, Z_FULL_FLUSH);
    // Finishing with no further input yields just the end of the stream, to go after the last
    // copy.
    std::string last = run(std::string(), Z_FINISH);
    deflateEnd(&z);
    // Rounds down to whole blocks of 1 MiB: 2.5 MiB asked for becomes 2 MiB.
    uint64_t blocks = inflated / kBlock;
    // The length is given because the bytes include zeros, at which a plain C string would end.
    std::string out = std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    out.reserve(10 + block.size() * blocks + last.size() + 8);
    for (uint64_t i = 0; i < blocks; ++i) out += block;
    out += last;
    uLong oneCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kBlock);
    uLong crc = crc32(0, nullptr, 0);
    // Joins the checksums of the blocks, so the full run of zeros never has to exist in memory.
    for (uint64_t i = 0; i < blocks; ++i) crc = crc32_combine(crc, oneCrc, kBlock);
    // The gzip trailer holds the size modulo 2^32, low byte first: 5 GiB would be stored as 1 GiB.
    uint32_t size = static_cast<uint32_t>(blocks * kBlock);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xff);
    return out;
}

}  // namespace

const std::vector<Hostile>& allHostileAnswers() {
    static const std::vector<Hostile> all = [] {
        std::vector<Hostile> v;
        for (const auto& e : kHostileNames) v.push_back(e.hostile);
        return v;
    }();
    return all;
}

const char* hostileName(Hostile hostile) {
    for (const auto& e : kHostileNames)
        if (e.hostile == hostile) return e.name;
    return "none";
}

Hostile hostileFromName(std::string_view name) {
    for (const auto& e : kHostileNames)
        if (name == e.name) return e.hostile;
    return Hostile::None;
}

const std::string& gzipBomb() {
    // Built at the first call and kept until the process ends, which lets answerHostile stream
    // from it by reference after it has returned.
    static const std::string bomb = makeGzipBomb(kGzipBombInflatedLength);
    return bomb;
}

std::string Received::header(std::string_view name) const { return lookup(headers, name, true); }
std::string Received::param(std::string_view name) const { return lookup(params, name, false); }

Reply Reply::text(std::string body, std::string contentType) {
    Reply r;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

Reply Reply::notFound() {
    Reply r;
    r.status = 404;
    r.body = "Not Found";
    return r;
}

// The mutex guards the routes, requests, spans, order, scripts, stallGeneration and stopping. Each
// port is set before the listener that reads it starts.
struct Standin::Impl {
    struct Route {
        std::string method;
        std::string path;  // a trailing "*" matches a prefix
        Standin::Handler handler;

        bool matches(const std::string& m, const std::string& p) const {
            if (method != "*" && method != m) return false;
            if (!path.empty() && path.back() == '*')
                return p.starts_with(std::string_view(path).substr(0, path.size() - 1));
            return p == path;
        }
    };

    mutable std::mutex mutex;
    std::condition_variable changed;  // a request arrived, a stall ended or the server stops
    std::vector<Route> routes;
    std::vector<Received> received;
    // When each request was being answered: from its arrival until its answer
    // was made, in steps of one order (end 0: still being answered).
    struct Span {
        std::string path;
        uint64_t begin = 0, end = 0;
    };
    std::vector<Span> spans;
    // Counts arrivals and answers together under the mutex, so no two steps share a number, as two
    // clock readings might.
    uint64_t order = 0;
    std::map<std::string, Script> scripts;
    // Raised by releaseStalls. A stalled request remembers the value it arrived with and goes on
    // once the two differ.
    uint64_t stallGeneration = 0;
    bool stopping = false;

    httplib::Server http;
    std::unique_ptr<httplib::SSLServer> https;
    std::thread httpThread, httpsThread;
    std::atomic<bool> httpEnded{false}, httpsEnded{false};       // the listener returned
    std::function<void(httplib::Server&, const char*)> install;  // the routes, on a server
    std::string host;                                            // listened on
    std::string certDir;
    bool ownCertDir = false;
    CertificateFiles certs;
    int httpPort = 0, httpsPort = 0;

    // Waits up to `seconds`; false once the stand-in stops.
    bool pause(double seconds) {
        // Other notifications, such as arrivals, wake the wait but don't end it, because only
        // stopping satisfies the condition.
        std::unique_lock lock(mutex);
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        return !changed.wait_until(lock, until, [&] { return stopping; });
    }
    bool isStopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }
    // Runs `server`'s loop on `thread`; `ended` is set when it returns.
    static void listen(httplib::Server& server, std::thread& thread, std::atomic<bool>& ended) {
        // Cleared before the thread starts; otherwise a listener started again would still look
        // ended from last time. The thread holds references, so the server and the flag must live
        // until it is joined.
        ended = false;
        thread = std::thread([&server, &ended] {
            server.listen_after_bind();
            ended = true;
        });
    }
    // Stops a listener and joins its thread. A stop that comes before the
    // listener has started its loop would be lost and the join would wait for
    // ever: it is let start (or end) first, however long a busy machine takes.
    static void stopListening(httplib::Server& server, std::thread& thread, const std::atomic<bool>& ended) {
        // A listener that never started, or was already joined, skips the wait and the join, so a
        // stop in the destructor may follow an earlier one.
        while (thread.joinable() && !ended && !server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.stop();
        if (thread.joinable()) thread.join();
    }
    void answerHostile(const Script& script, const char* scheme, const Received& r, httplib::Response& res);

    void serve(const char* scheme, const httplib::Request& req, httplib::Response& res,
               const std::string* rawBody = nullptr, std::vector<Part>* parts = nullptr);
    // The script for a path (consuming one of its uses), if any. Under the lock.
    bool takeScriptLocked(const std::string& path, Script* out);
};

bool Standin::Impl::takeScriptLocked(const std::string& path, Script* out) {
    Script* best = nullptr;
    size_t bestLength = 0;
    // The longest matching prefix with uses left wins; times 0 is used up and a negative count
    // never runs out. With "/a" at -1 and "/a/b" at 1, the first request for /a/b/c takes "/a/b"
    // and the second falls back to "/a".
    for (auto& [prefix, s] : scripts)
        if (path.starts_with(prefix) && (!best || prefix.size() >= bestLength) && s.times != 0) {
            best = &s;
            bestLength = prefix.size();
        }
    if (!best) return false;
    *out = *best;
    if (best->times > 0) --best->times;
    return true;
}

void Standin::Impl::serve(const char* scheme, const httplib::Request& req, httplib::Response& res,
                          const std::string* rawBody, std::vector<Part>* parts) {
    Received r;
    r.scheme = scheme;
    r.method = req.method;
    r.path = req.path;
    // The query stays as it was sent, cut from the raw target, while params holds the pairs
    // httplib has parsed.
    if (size_t q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [n, v] : req.headers) r.headers.emplace_back(n, v);
    for (const auto& [n, v] : req.params) r.params.emplace_back(n, v);
    r.body = rawBody ? *rawBody : req.body;
    if (parts) r.parts = std::move(*parts);
    Handler handler;
    Script script;
    bool scripted;
    uint64_t generation;  // a release from now on ends this request's stall
    size_t span;
    {
        // Recording, taking a script and reading the generation form one step. If the generation
        // were read later, a release in between would be missed and the request would stall until
        // the next one.
        std::lock_guard lock(mutex);
        received.push_back(r);
        span = spans.size();
        spans.push_back({r.path, ++order, 0});
        scripted = takeScriptLocked(r.path, &script);
        generation = stallGeneration;
        // A HEAD request is answered as its GET is, without the body.
        const std::string method = r.method == "HEAD" ? "GET" : r.method;
        // The first matching route in the order of adding wins, so a narrow path has to be added
        // before a wider "*" one. The handler is copied so that it can run after the lock is gone.
        for (const Route& route : routes)
            if (route.matches(method, r.path)) {
                handler = route.handler;
                break;
            }
    }
    // Sent on arrival, so waitForRequests can return while the answer is still being made.
    changed.notify_all();
    // Ends the span on every way out of serve. The lock held during a stall belongs to an inner
    // block and is released before this destructor takes the mutex. A streamed body is sent after
    // serve returns, so its sending isn't part of the span.
    struct Answered {
        Impl& impl;
        size_t span;
        ~Answered() {
            std::lock_guard lock(impl.mutex);
            if (span < impl.spans.size()) impl.spans[span].end = ++impl.order;
        }
    } answered{*this, span};

    // The delay runs first, then the stall. A release during the delay ends the stall too, since
    // the generation dates from the arrival. Stopping cuts both short with a 503.
    if (scripted && (script.delay > 0 || script.stall)) {
        std::unique_lock lock(mutex);
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(script.delay);
        changed.wait_until(lock, until, [&] { return stopping; });
        if (script.stall) changed.wait(lock, [&] { return stopping || stallGeneration != generation; });
        if (stopping) {
            res.status = 503;
            return;
        }
    }
    // A hostile answer takes the handler's place, and the handler isn't called.
    if (scripted && script.hostile != Hostile::None) {
        answerHostile(script, scheme, r, res);
        return;
    }
    // Runs even when a script then replaces the status or body, so whatever the handler does
    // besides replying still happens.
    Reply reply = handler ? handler(r) : Reply::notFound();
    // Replaces the whole reply, so none of the handler's body or headers is left; garbage, if also
    // set, then fills the body and keeps this status.
    if (scripted && script.status) reply = Reply{script.status, "text/plain; charset=utf-8", {}, {}};
    if (scripted && script.garbage) reply.body = std::string("\x00\xff\xfe<{[\"garbage", 12) + "\x01\x02\x03";
    res.status = reply.status;
    for (const auto& [n, v] : reply.headers) res.set_header(n, v);
    // Even an empty reply announces 64 bytes, so something is still owed when the provider gives
    // up at its first call.
    if (scripted && script.close) {
        // The head goes out promising a body that never comes.
        res.set_content_provider(reply.body.size() + 64, reply.contentType,
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    res.set_content(reply.body, reply.contentType);
}

// The providers run after this function has returned, so they may hold only what lives on: the
// Impl, the static block, the shared bomb and a copy of dripSeconds. References to script or r
// would dangle.
void Standin::Impl::answerHostile(const Script& script, const char* scheme, const Received& r,
                                  httplib::Response& res) {
    // Binary types, so the server never compresses what it streams.
    constexpr const char* kType = "application/octet-stream";
    static const std::string block(64 * 1024, 'x');
    switch (script.hostile) {
        case Hostile::EndlessBody:
            res.status = 200;
            res.set_chunked_content_provider(kType, [this](size_t, httplib::DataSink& sink) {
                return !isStopping() && sink.write(block.data(), block.size());
            });
            return;
        case Hostile::Drip:
            res.status = 200;
            res.set_chunked_content_provider(kType, [this, every = script.dripSeconds](size_t, httplib::DataSink& sink) {
                // One byte for each wait of dripSeconds; pause returns false on stopping, which
                // ends the stream at once.
                return pause(every) && sink.is_writable() && sink.write("x", 1);
            });
            return;
        case Hostile::GzipBomb: {
            res.status = 200;
            res.set_header("Content-Encoding", "gzip");
            const std::string& bomb = gzipBomb();
            // Sends at most 64 KiB a call; httplib calls again with a later offset until the
            // announced size is reached.
            res.set_content_provider(bomb.size(), kType, [&bomb](size_t offset, size_t length, httplib::DataSink& sink) {
                return sink.write(bomb.data() + offset, std::min<size_t>(length, 64 * 1024));
            });
            return;
        }
        case Hostile::HugeLength:
            res.status = 200;
            // Announces 1 TiB but sends the same 64 KiB block over and over, so memory use stays
            // small.
            res.set_content_provider(1ull << 40, kType, [this](size_t, size_t length, httplib::DataSink& sink) {
                return !isStopping() && sink.write(block.data(), std::min(length, block.size()));
            });
            return;
        case Hostile::RedirectOtherHost: {
            // Keeps scheme, port, path and query, so that only the host differs from the request
            // just made.
            int port = std::string_view(scheme) == "https" ? httpsPort : httpPort;
            std::string target = std::string(scheme) + "://127.0.0.2:" + std::to_string(port) + r.path;
            if (!r.query.empty()) target += "?" + r.query;
            res.set_redirect(target, 302);
            return;
        }
        case Hostile::RedirectFile: res.set_redirect("file:///etc/passwd", 302); return;
        case Hostile::None: return;
    }
}

// Failures don't throw here: they set error_ and return early with that port at 0. When only HTTPS
// fails, the HTTP listener goes on running.
Standin::Standin(Options options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
    if (options_.bundleDir.empty()) {
        const char* env = std::getenv("KL_BUNDLE");
        // A folder given in the options comes first, then a non-empty KL_BUNDLE, then the path set
        // at build time.
        options_.bundleDir = env && *env ? env : KL_STANDIN_BUNDLE;
    }
    addAllRoutes(*this);

    impl_->host = options_.ipv6 ? "::1" : "127.0.0.1";
    // Kept as a function because renewCertificate builds a new server that needs the same
    // handlers. The scheme pointer is captured as it is, so callers pass string literals.
    impl_->install = [this](httplib::Server& server, const char* scheme) {
        auto h = [this, scheme](const httplib::Request& req, httplib::Response& res) {
            impl_->serve(scheme, req, res);
        };
        server.Get(".*", h);
        // The Facebook service's posts are read raw, so that a route can check
        // a multipart body as it was sent.
        server.Post("/fb/.*", [this, scheme](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
            std::string body;
            std::vector<Part> parts;
            if (req.is_multipart_form_data()) {
                reader(
                    [&parts](const httplib::MultipartFormData& header) {
                        // httplib gives a part's head first and then its content in pieces, which
                        // are appended to the newest part. A multipart request leaves body empty,
                        // as its content goes to parts.
                        parts.push_back({header.name, header.filename, header.content_type, {}});
                        return true;
                    },
                    [&parts](const char* data, size_t length) {
                        if (!parts.empty()) parts.back().content.append(data, length);
                        return true;
                    });
            } else {
                reader([&body](const char* data, size_t length) {
                    body.append(data, length);
                    return true;
                });
            }
            impl_->serve(scheme, req, res, &body, &parts);
        });
        server.Post(".*", h);
        server.Put(".*", h);
        server.Delete(".*", h);
        server.Patch(".*", h);
        server.Options(".*", h);
        // Stalled requests and idle kept-alive connections each hold a worker.
        server.new_task_queue = [] { return new httplib::ThreadPool(32); };
        // An idle connection gives its worker back after two seconds.
        server.set_keep_alive_timeout(2);
    };
    impl_->install(impl_->http, "http");
    httpPort_ = impl_->http.bind_to_any_port(impl_->host);
    if (httpPort_ <= 0) {
        httpPort_ = 0;
        error_ = "cannot listen on " + impl_->host;
        return;
    }
    impl_->httpPort = httpPort_;
    Impl::listen(impl_->http, impl_->httpThread, impl_->httpEnded);

    if (!options_.https) return;
    impl_->certDir = options_.certDir;
    if (impl_->certDir.empty()) {
        // mkdtemp writes the folder's real name over the Xs, so pattern is the path afterwards.
        // Only a folder made here is marked as own and removed by the destructor; one given by the
        // caller stays.
        std::string pattern = (std::filesystem::temp_directory_path() / "kl-standin-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            error_ = "cannot make a folder for the certificates";
            return;
        }
        impl_->certDir = pattern;
        impl_->ownCertDir = true;
    } else {
        std::error_code ec;
        std::filesystem::create_directories(impl_->certDir, ec);
    }
    if (!makeTestCertificates(impl_->certDir, &impl_->certs, &error_)) return;
    impl_->https = std::make_unique<httplib::SSLServer>(impl_->certs.certFile.c_str(), impl_->certs.keyFile.c_str());
    if (!impl_->https->is_valid()) {
        error_ = "cannot load the server certificate";
        // Dropped so that stop and renewCertificate see that there is no HTTPS server.
        impl_->https.reset();
        return;
    }
    impl_->install(*impl_->https, "https");
    httpsPort_ = impl_->https->bind_to_any_port(impl_->host);
    if (httpsPort_ <= 0) {
        httpsPort_ = 0;
        error_ = "cannot listen for https on " + impl_->host;
        return;
    }
    impl_->httpsPort = httpsPort_;
    Impl::listen(*impl_->https, impl_->httpsThread, impl_->httpsEnded);
}

Standin::~Standin() {
    // The threads must be joined before Impl, to which they hold references, goes away.
    stop();
    if (impl_->ownCertDir) {
        std::error_code ec;
        std::filesystem::remove_all(impl_->certDir, ec);
    }
}

void Standin::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the mutex, so a waiter can't check the flag, miss the notification and then
        // fall asleep.
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    Impl::stopListening(impl_->http, impl_->httpThread, impl_->httpEnded);
    if (impl_->https) Impl::stopListening(*impl_->https, impl_->httpsThread, impl_->httpsEnded);
}

std::string Standin::httpBase() const {
    // An IPv6 address needs square brackets in a URL, to keep its colons apart from the port's.
    return "http://" + std::string(options_.ipv6 ? "[::1]" : "127.0.0.1") + ":" + std::to_string(httpPort_) + "/";
}

std::string Standin::httpsBase() const {
    return httpsPort_ > 0 ? "https://" + std::string(options_.ipv6 ? "[::1]" : "127.0.0.1") + ":" +
                                std::to_string(httpsPort_) + "/"
                          : std::string();
}

bool Standin::renewCertificate(const Standin* authority) {
    CertificateFiles files = impl_->certs;
    if (authority) {
        files.caFile = authority->impl_->certs.caFile;
        files.caKeyFile = authority->impl_->certs.caKeyFile;
    }
    // Runs while the old listener is still up. If it fails, that listener goes on with the
    // certificate it has already loaded.
    if (!impl_->https || httpsPort_ <= 0 || !renewServerCertificate(files, &error_)) return false;
    // A listener that stops closes its kept-alive connections too.
    Impl::stopListening(*impl_->https, impl_->httpsThread, impl_->httpsEnded);
    // Replaced only after the stop, because the old thread was using the old object and the port
    // must be free to be bound again.
    impl_->https = std::make_unique<httplib::SSLServer>(impl_->certs.certFile.c_str(), impl_->certs.keyFile.c_str());
    if (!impl_->https->is_valid()) {
        error_ = "cannot load the server certificate";
        return false;
    }
    impl_->install(*impl_->https, "https");
    // Takes the same port, so addresses handed out by httpsBase() stay valid.
    if (!impl_->https->bind_to_port(impl_->host, httpsPort_)) {
        error_ = "cannot listen for https on " + impl_->host + " again";
        return false;
    }
    Impl::listen(*impl_->https, impl_->httpsThread, impl_->httpsEnded);
    return true;
}

std::string Standin::caFile() const { return impl_->certs.caFile; }

void Standin::addRoute(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.push_back(Impl::Route{std::move(method), std::move(path), std::move(handler)});
}

// Returns a copy, since workers may add requests while the caller reads.
std::vector<Received> Standin::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::vector<Received> Standin::received(std::string_view pathPrefix) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<Received> out;
    for (const Received& r : impl_->received)
        if (r.path.starts_with(pathPrefix)) out.push_back(r);
    return out;
}

void Standin::clearReceived() {
    std::lock_guard lock(impl_->mutex);
    // The order counter isn't reset, so spans that remain still sort before those of later
    // requests.
    impl_->received.clear();
    // Those still being answered stay, to end as they will.
    std::erase_if(impl_->spans, [](const Impl::Span& s) { return s.end != 0; });
}

size_t Standin::mostAtOnce(std::string_view pathPrefix) const {
    std::vector<std::pair<uint64_t, int>> steps;  // (order, +1 arrival or -1 answer)
    {
        std::lock_guard lock(impl_->mutex);
        for (const Impl::Span& s : impl_->spans)
            if (s.path.starts_with(pathPrefix)) {
                steps.emplace_back(s.begin, 1);
                // An unanswered request has no closing step and counts as present to the end.
                if (s.end) steps.emplace_back(s.end, -1);
            }
    }
    std::sort(steps.begin(), steps.end());
    long now = 0, most = 0;
    // With arrivals at 1, 2 and 4 and an answer at 3, the running count goes 1, 2, 1, 2: the most
    // is 2, though three requests came.
    for (const auto& [order, step] : steps) {
        now += step;
        most = std::max(most, now);
    }
    return static_cast<size_t>(most);
}

bool Standin::waitForRequests(std::string_view pathPrefix, size_t count, double seconds) {
    std::unique_lock lock(impl_->mutex);
    // Counts the requests still on record, so earlier arrivals count until clearReceived, and
    // enough of them return true at once. Stopping doesn't end the wait early.
    return impl_->changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        size_t n = 0;
        for (const Received& r : impl_->received) n += r.path.starts_with(pathPrefix) ? 1 : 0;
        return n >= count;
    });
}

void Standin::script(std::string pathPrefix, Script s) {
    std::lock_guard lock(impl_->mutex);
    // A script already set for the same prefix is replaced along with its count of uses. Requests
    // that took the old one keep their copy.
    impl_->scripts[std::move(pathPrefix)] = s;
}

void Standin::clearScripts() {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.clear();
}

void Standin::releaseStalls() {
    {
        std::lock_guard lock(impl_->mutex);
        // Frees only requests that have already arrived: one that comes later reads the new number
        // and stalls until the next release.
        ++impl_->stallGeneration;
    }
    impl_->changed.notify_all();
}

std::string Standin::bundleFile(std::string_view relative) const {
    // Turns down any name with two dots in a row, even within a file name. A refused or unreadable
    // file gives an empty string, the same as an empty file.
    if (relative.find("..") != std::string_view::npos) return {};
    std::ifstream in(options_.bundleDir + "/" + std::string(relative), std::ios::binary);
    if (!in) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace standin
