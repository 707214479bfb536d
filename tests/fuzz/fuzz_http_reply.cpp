// Feeds arbitrary bytes as a server's whole reply through the HTTP library's
// response path: status line and fields, chunked and length-delimited bodies,
// gzip inflated on the fly or afterwards, challenges, redirects and cookies,
// and bodies past a small length limit.
// The first byte picks the request's settings; the rest is what a loopback
// server sends before it closes the connection.
#include "platform/foundation/Object.h"
#include "rewards/http/KP_NetHTTPRequest.h"
#include "tests/helpers/net/ScriptedServer.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace {

// Whatever the current input says, sent as the reply to every request.
struct ReplyServer {
    std::mutex mutex;
    std::string reply;
    kl::ScriptedServer server{[this](const kl::ScriptedRequest&) {
        std::lock_guard lock(mutex);
        kl::ScriptedReply r{reply};
        r.close = true;
        return r;
    }};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReplyServer* server = new ReplyServer();
    if (size == 0) return 0;
    uint8_t flags = data[0];
    {
        std::lock_guard lock(server->mutex);
        server->reply.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    server->server.clearReceived();  // a long run keeps no record of its requests
    pf::AutoreleasePool pool;
    const std::string url = server->server.url("/fuzz");
    kp::KP_NetHTTPRequest* r = kp::KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString(url));
    r->setTimeOutSeconds(2);
    r->setShouldWaitToInflateCompressedResponses(flags & 1);
    r->setShouldRedirect(flags & 2);
    r->setShouldAttemptPersistentConnection(false);
    r->setUseCookiePersistence(false);
    r->setUseSessionPersistence(false);
    if (flags & 4) {
        r->setUsername("u");
        r->setPassword("p");
    }
    if (flags & 8) r->setMaximumResponseLength(256);
    r->startSynchronous();
    if (!r->complete()) __builtin_trap();
    if (pf::Data* body = r->responseData()) (void)body->length();
    if (pf::String* text = r->responseString()) (void)text->length();
    return 0;
}
