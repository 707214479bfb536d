// Proxy auto-configuration: the script is read from a file or downloaded,
// then its FindProxyForURL runs in an embedded JavaScript interpreter, in a
// child process within a time and a memory limit.
#include "rewards/http/KP_NetPAC.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "rewards/http/KP_NetHTTPRequestPrivate.h"

#include <duktape.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kp {

using pf::Ref;

namespace {

// The helper functions PAC scripts may call, in JavaScript.
constexpr const char* kPACHelpers = R"JS(
function isPlainHostName(h) { return h.indexOf('.') < 0; }
function dnsDomainIs(h, d) { return h.length >= d.length && h.substring(h.length - d.length) == d; }
function localHostOrDomainIs(h, d) { return h == d || d.lastIndexOf(h + '.', 0) == 0; }
function isResolvable(h) { return true; }
function dnsResolve(h) { return h == 'localhost' ? '127.0.0.1' : (/^[0-9.]+$/.test(h) ? h : null); }
function myIpAddress() { return '127.0.0.1'; }
function dnsDomainLevels(h) { return h.split('.').length - 1; }
function shExpMatch(s, p) {
  var r = '^' + p.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.') + '$';
  return new RegExp(r).test(s);
}
function isInNet(h, pat, mask) {
  var ip = dnsResolve(h); if (!ip) return false;
  function n(a) { var p = a.split('.'); return ((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]) >>> 0; }
  return ((n(ip) & n(mask)) >>> 0) == ((n(pat) & n(mask)) >>> 0);
}
function weekdayRange() { return true; }
function dateRange() { return true; }
function timeRange() { return true; }
)JS";

// The first entry of a FindProxyForURL answer ("PROXY h:p; DIRECT").
bool firstProxy(const std::string& answer, pac::Proxy* out) {
    // "PROXY cache:8080; DIRECT" gives host cache, port 8080 and type HTTP; the alternatives after
    // the first semicolon are not tried.
    std::string entry = answer.substr(0, answer.find(';'));
    std::string_view e = kp::text::trim(entry);
    size_t sp = e.find(' ');
    std::string kind = kp::text::lower(e.substr(0, sp));
    // An empty answer has no space either, so a script that failed ends here like one that
    // answered DIRECT.
    if (kind == "direct" || sp == std::string_view::npos) return false;
    std::string_view hostPort = kp::text::trim(e.substr(sp + 1));
    // The last colon separates the port, so a host with colons of its own stays whole: [::1]:3128
    // splits into [::1] and 3128.
    size_t colon = hostPort.rfind(':');
    if (colon == std::string_view::npos) return false;
    out->host = std::string(hostPort.substr(0, colon));
    // atoi gives 0 when no digits lead, and the return below turns that down. out may be partly
    // filled by then, so it counts only when the result is true.
    out->port = std::atoi(std::string(hostPort.substr(colon + 1)).c_str());
    out->type = kind == "socks" || kind == "socks5" ? "SOCKS" : kind == "https" ? "HTTPS" : "HTTP";
    return out->port > 0 && !out->host.empty();
}

// The interpreter's heap, counted so that a script cannot take more than its share.
struct CountedHeap {
    size_t used = 0;
    size_t limit = 0;
};
// Each block begins with its size, because the free callback is given only a pointer. The header
// is as long as the strictest alignment, so the address behind it is aligned as well as the one
// from malloc.
constexpr size_t kHeader = alignof(std::max_align_t);

void* heapAlloc(void* udata, duk_size_t size) {
    auto* heap = static_cast<CountedHeap*>(udata);
    // used counts the bytes asked for, without headers: with a limit of 1000 and 900 used, a
    // request for 200 gets null, which the interpreter treats as out of memory.
    if (size == 0 || heap->used + size > heap->limit) return nullptr;
    auto* block = static_cast<char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    heap->used += size;
    return block + kHeader;
}

void heapFree(void* udata, void* ptr) {
    if (!ptr) return;
    char* block = static_cast<char*>(ptr) - kHeader;
    static_cast<CountedHeap*>(udata)->used -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

void* heapRealloc(void* udata, void* ptr, duk_size_t size) {
    if (!ptr) return heapAlloc(udata, size);
    if (size == 0) {
        heapFree(udata, ptr);
        return nullptr;
    }
    auto* heap = static_cast<CountedHeap*>(udata);
    char* block = static_cast<char*>(ptr) - kHeader;
    size_t old = *reinterpret_cast<size_t*>(block);
    // Only the growth has to fit: going from 100 to 150 bytes needs 50 left under the limit, and
    // shrinking is not checked. On failure the old block and its count stay as they were, as with
    // realloc.
    if (size > old && heap->used + (size - old) > heap->limit) return nullptr;
    auto* moved = static_cast<char*>(std::realloc(block, size + kHeader));
    if (!moved) return nullptr;
    *reinterpret_cast<size_t*>(moved) = size;
    // old is part of used, so subtracting it first cannot wrap below zero.
    heap->used = heap->used - old + size;
    return moved + kHeader;
}

// An error outside a protected call (the heap cannot even start): the child ends.
void heapFatal(void*, const char*) { _exit(3); }

// Runs the script in this process: FindProxyForURL's answer, empty on error.
std::string evaluate(const std::string& script, const std::string& url, const std::string& host, size_t memoryLimit) {
    CountedHeap heap{0, memoryLimit};
    duk_context* ctx = duk_create_heap(heapAlloc, heapRealloc, heapFree, &heap, heapFatal);
    if (!ctx) return {};
    std::string answer;
    // The helpers are run first, in the same global scope, so the script can call them or put its
    // own definitions in their place.
    bool ok = duk_peval_string(ctx, kPACHelpers) == 0;
    duk_pop(ctx);
    if (ok && duk_peval_lstring(ctx, script.data(), script.size()) == 0) {
        duk_pop(ctx);
        // A missing global is pushed as undefined, so one value is on the stack whether the
        // function exists or not.
        if (duk_get_global_string(ctx, "FindProxyForURL") && duk_is_function(ctx, -1)) {
            duk_push_lstring(ctx, url.data(), url.size());
            duk_push_lstring(ctx, host.data(), host.size());
            // The call replaces the function and its two arguments with a single result or error,
            // which is why the one pop after this block fits each path through it.
            if (duk_pcall(ctx, 2) == 0 && duk_is_string(ctx, -1)) {
                duk_size_t length = 0;
                const char* text = duk_get_lstring(ctx, -1, &length);
                // The text belongs to the interpreter's heap and must be copied before that is
                // destroyed. The cut keeps the answer within what the parent collects.
                answer.assign(text, std::min<size_t>(length, 4096));
            }
        }
        duk_pop(ctx);
    } else {
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
    return answer;
}

}  // namespace

namespace pac {

std::string scriptText(const std::string& bytes) {
    // Bytes that do not form UTF-8 are decoded as ISO Latin-1 instead, where each byte value maps
    // to a character, so one stray accent does not cost the whole script.
    if (pf::String::stringWithUTF8Bytes(bytes.data(), bytes.size())) return bytes;
    pf::Data* d = pf::Data::dataWithBytes(bytes.data(), bytes.size());
    pf::String* s = decodeText(d, kEncodingISOLatin1);
    return s ? s->str() : std::string();
}

// False covers a direct connection as well as a script that failed or ran out of time; the caller
// cannot tell them apart. The call blocks until the child has ended.
bool findProxy(const std::string& script, const std::string& url, const std::string& host, Proxy* out,
               double timeLimitSeconds, size_t memoryLimitBytes) {
    if (script.empty()) return false;
    // A script may loop for ever, and nothing stops the interpreter from
    // inside: it runs in a child process that is ended when time is up.
    int fds[2];
    // Close-on-exec keeps the pipe out of programs that other threads may launch meanwhile; the
    // forked child, which calls no exec, still has both ends.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        std::string answer = evaluate(script, url, host, memoryLimitBytes);
        size_t sent = 0;
        while (sent < answer.size()) {
            // write may take only part of the answer, so the loop goes on from what was sent.
            ssize_t n = write(fds[1], answer.data() + sent, answer.size() - sent);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        // Unlike exit, _exit runs no exit handlers and flushes no stream buffers; the child has
        // copies of the parent's, which must not take effect twice.
        _exit(0);
    }
    // read reports the end of the answer only when no write end is open, so the parent has to give
    // up its own.
    close(fds[1]);
    // The limit counts the child's processor time, so that a script waiting for
    // its turn on a busy machine is not cut short; the wall-clock limit ends a
    // child that gets too few turns, or none, so that no request waits long.
    clockid_t cpuClock;
    const bool haveCpuClock = clock_getcpuclockid(child, &cpuClock) == 0;
    const auto start = std::chrono::steady_clock::now();
    const auto wallLimit = start + std::chrono::duration<double>(kWallLimitSeconds);
    // Falls back to the time since the start when the child's processor clock cannot be read.
    auto used = [&] {
        timespec t{};
        if (haveCpuClock && clock_gettime(cpuClock, &t) == 0) return t.tv_sec + t.tv_nsec / 1e9;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::string answer;
    // Becomes true only at the end of the pipe. A time-out or an error leaves it false, and then
    // whatever was received is discarded.
    bool ended = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const double left = timeLimitSeconds - used();
        if (left <= 0 || now >= wallLimit) break;
        const double wallLeft = std::chrono::duration<double>(wallLimit - now).count();
        // Processor time passes no faster than the wall clock: wait at most what is left of it.
        pollfd p{fds[0], POLLIN, 0};
        // Rounded up, since a wait of 0 would make the loop spin: with 0.0004 s left, poll waits 1
        // ms.
        int ready = poll(&p, 1, static_cast<int>(std::ceil(std::min(left, wallLeft) * 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        // Only wall-clock time is known to have passed; the child may have used less processor
        // time, so the top of the loop measures again.
        if (ready == 0) continue;
        char buffer[1024];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = n == 0;
            break;
        }
        if (answer.size() < 4096) answer.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Has to come before waitpid, which would otherwise wait for a script that may never end.
    if (!ended) kill(child, SIGKILL);
    // Collects the exit status and keeps the child from staying behind as a zombie; a signal only
    // restarts the wait.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe also closes when the child crashes or heapFatal ends it with 3, so the end of the
    // answer alone proves nothing: only an exit with 0 counts.
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return firstProxy(answer, out);
}

}  // namespace pac

void KP_NetHTTPRequest::runPACScript(const std::string& script) {
    if (script.empty() || !url_) return;
    pac::Proxy choice;
    // Without a proxy from the script, the proxy settings stay as they were.
    if (pac::findProxy(script, url_->absoluteString(), url_->host(), &choice)) {
        setProxyHost(choice.host);
        setProxyPort(choice.port);
        setProxyType(choice.type);
    }
}

namespace {
// At most kMaxScriptBytes of the file.
std::string readScriptFile(const std::string& path) {
    std::FILE* in = pf::openFileStreamForReading(path);
    if (!in) return {};
    std::string bytes(pac::kMaxScriptBytes, '\0');
    // Cut to what fread delivered. A longer file loses its end without an error, and one that
    // cannot be opened gives an empty script, which runPACScript ignores.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    return bytes;
}
}  // namespace

// A script that cannot be fetched, read or run does not fail the request, which goes on with its
// proxy settings unchanged. Only the asynchronous path may stop short of startRequest, when the
// request was cancelled or failed meanwhile.
void KP_NetHTTPRequest::fetchPACFile() {
    Ref<pf::URL> pac = PACurl_;
    std::string scheme = kp::text::lower(pac->scheme());
    if (scheme == "file") {
        runPACScript(pac::scriptText(readScriptFile(pac->path())));
        startRequest();
        return;
    }
    if (scheme != "http" && scheme != "https") {
        startRequest();
        return;
    }
    Ref<KP_NetHTTPRequest> pacRequest = requestWithURL(pac.get());
    pacRequest->isPACFileRequest_ = true;
    pacRequest->setTimeOutSeconds(timeOutSeconds_);
    pacRequest->setMaximumResponseLength(pac::kMaxScriptBytes);
    pacRequest->setCAFile(caFile_);
    // Here the caller's thread waits for the script, so neither callbacks nor an extra place in
    // the shared queue are needed.
    if (isSynchronous_) {
        pacRequest->startSynchronous();
        if (!pacRequest->error())
            if (pf::Data* body = pacRequest->responseData())
                runPACScript(
                    pac::scriptText(std::string(reinterpret_cast<const char*>(body->bytes()), body->length())));
        startRequest();
        return;
    }
    PACFileRequest_ = pacRequest;
    pacRequest->setQueuePriority(KP_NetOperation::High);
    // self keeps this request alive until the callback has run. The PAC request is captured as a
    // bare pointer because the callback is set on that same object, and a counted reference would
    // form a cycle.
    Ref<KP_NetHTTPRequest> self(this);
    KP_NetHTTPRequest* pr = pacRequest.get();
    auto finished = [self, pr] {
        // Held while the script runs and on through the test of cancelled_ and startRequest, so
        // code that takes the same lock cannot come between them.
        std::lock_guard lock(self->cancelledLock_);
        if (!pr->error())
            if (pf::Data* body = pr->responseData())
                self->runPACScript(
                    pac::scriptText(std::string(reinterpret_cast<const char*>(body->bytes()), body->length())));
        {
            auto& s = KP_NetShared::get();
            std::lock_guard pool(s.connectionPoolLock);
            // Gives back the place added before startAsynchronous. Reading and setting the limit
            // are two separate calls, and connectionPoolLock makes them one step.
            sharedQueue()->setMaxConcurrentOperationCount(sharedQueue()->maxConcurrentOperationCount() - 1);
        }
        self->PACFileRequest_.reset();
        if (!self->cancelled_.load() && !self->error_) self->startRequest();
    };
    // Reported at once on the network thread, which is where this request runs.
    pacRequest->setCompletionBlock(finished);
    // Failure needs the same block: the extra place must be given back and this request started
    // then too.
    pacRequest->setFailedBlock(finished);
    {
        auto& s = KP_NetShared::get();
        std::lock_guard pool(s.connectionPoolLock);
        // This request may hold a place in the queue while it waits. With a limit of 4 and four
        // such requests, no script could load; one more place for each raises it to 8. It is done
        // before the start so that the place is there in time.
        sharedQueue()->setMaxConcurrentOperationCount(sharedQueue()->maxConcurrentOperationCount() + 1);
    }
    pacRequest->startAsynchronous();
}

}  // namespace kp
