// Proxy auto-configuration: the script is read from a file or downloaded,
// then its FindProxyForURL runs in an embedded JavaScript interpreter.
#include "rewards/http/KP_NetHTTPRequestPrivate.h"

#include "platform/foundation/RunLoop.h"

#include <duktape.h>

#include <fstream>
#include <sstream>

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

struct ProxyChoice {
    std::string type, host;
    int port = 0;
};

// The first entry of a FindProxyForURL answer ("PROXY h:p; DIRECT").
bool firstProxy(const std::string& answer, ProxyChoice* out) {
    std::string entry = answer.substr(0, answer.find(';'));
    std::string_view e = kp::text::trim(entry);
    size_t sp = e.find(' ');
    std::string kind = kp::text::lower(e.substr(0, sp));
    if (kind == "direct" || sp == std::string_view::npos) return false;
    std::string_view hostPort = kp::text::trim(e.substr(sp + 1));
    size_t colon = hostPort.rfind(':');
    if (colon == std::string_view::npos) return false;
    out->host = std::string(hostPort.substr(0, colon));
    out->port = std::atoi(std::string(hostPort.substr(colon + 1)).c_str());
    out->type = kind == "socks" || kind == "socks5" ? "SOCKS" : kind == "https" ? "HTTPS" : "HTTP";
    return out->port > 0 && !out->host.empty();
}

}  // namespace

void KP_NetHTTPRequest::runPACScript(const std::string& script) {
    if (script.empty() || !url_) return;
    duk_context* ctx = duk_create_heap_default();
    if (!ctx) return;
    std::string answer;
    bool ok = duk_peval_string(ctx, kPACHelpers) == 0;
    duk_pop(ctx);
    if (ok && duk_peval_lstring(ctx, script.data(), script.size()) == 0) {
        duk_pop(ctx);
        if (duk_get_global_string(ctx, "FindProxyForURL") && duk_is_function(ctx, -1)) {
            duk_push_string(ctx, url_->absoluteString().c_str());
            duk_push_string(ctx, url_->host().c_str());
            if (duk_pcall(ctx, 2) == 0 && duk_is_string(ctx, -1)) answer = duk_get_string(ctx, -1);
        }
        duk_pop(ctx);
    } else {
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
    ProxyChoice choice;
    if (firstProxy(answer, &choice)) {
        setProxyHost(choice.host);
        setProxyPort(choice.port);
        setProxyType(choice.type);
    }
}

namespace {
// Script text: UTF-8, else read as ISO Latin-1.
std::string scriptText(const std::string& bytes) {
    if (pf::String::stringWithUTF8Bytes(bytes.data(), bytes.size())) return bytes;
    pf::Data* d = pf::Data::dataWithBytes(bytes.data(), bytes.size());
    pf::String* s = decodeText(d, kEncodingISOLatin1);
    return s ? s->str() : std::string();
}
}  // namespace

void KP_NetHTTPRequest::fetchPACFile() {
    Ref<pf::URL> pac = PACurl_;
    std::string scheme = kp::text::lower(pac->scheme());
    if (scheme == "file") {
        std::ifstream in(pac->path(), std::ios::binary);
        if (in) {
            std::ostringstream all;
            all << in.rdbuf();
            runPACScript(scriptText(all.str()));
        }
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
    pacRequest->setCAFile(caFile_);
    if (isSynchronous_) {
        pacRequest->startSynchronous();
        if (!pacRequest->error())
            if (pf::Data* body = pacRequest->responseData())
                runPACScript(scriptText(std::string(reinterpret_cast<const char*>(body->bytes()), body->length())));
        startRequest();
        return;
    }
    PACFileRequest_ = pacRequest;
    pacRequest->setQueuePriority(KP_NetOperation::High);
    Ref<KP_NetHTTPRequest> self(this);
    KP_NetHTTPRequest* pr = pacRequest.get();
    auto finished = [self, pr] {
        std::lock_guard lock(self->cancelledLock_);
        if (!pr->error())
            if (pf::Data* body = pr->responseData())
                self->runPACScript(
                    scriptText(std::string(reinterpret_cast<const char*>(body->bytes()), body->length())));
        {
            auto& s = KP_NetShared::get();
            std::lock_guard pool(s.connectionPoolLock);
            sharedQueue()->setMaxConcurrentOperationCount(sharedQueue()->maxConcurrentOperationCount() - 1);
        }
        self->PACFileRequest_.reset();
        if (!self->cancelled_.load() && !self->error_) self->startRequest();
    };
    // Reported at once on the network thread, which is where this request runs.
    pacRequest->setCompletionBlock(finished);
    pacRequest->setFailedBlock(finished);
    {
        auto& s = KP_NetShared::get();
        std::lock_guard pool(s.connectionPoolLock);
        sharedQueue()->setMaxConcurrentOperationCount(sharedQueue()->maxConcurrentOperationCount() + 1);
    }
    pacRequest->startAsynchronous();
}

}  // namespace kp
