// Feeds arbitrary bytes as a server's whole reply through the HTTP library's
// response path: status line and fields, chunked and length-delimited bodies,
// gzip inflated on the fly or afterwards, challenges, redirects and cookies,
// and bodies past a small length limit.
// The first byte picks the request's settings; the rest is what a loopback
// server sends before it closes the connection.
#include "platform/foundation/Object.h"
#include "rewards/http/KP_NetHTTPRequest.h"
#include "tests/helpers/net/Loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct ReplyServer {
    int fd = -1;
    int port = 0;
    std::mutex mutex;
    std::string reply;

    ReplyServer() {
        fd = kl::listenOnLoopback(16, port);
        std::thread([this] { run(); }).detach();
    }

    void run() {
        for (;;) {
            int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) continue;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 1000) <= 0) break;
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            std::string out;
            {
                std::lock_guard lock(mutex);
                out = reply;
            }
            size_t sent = 0;
            while (sent < out.size()) {
                ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::shutdown(c, SHUT_RDWR);
            ::close(c);
        }
    }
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
    pf::AutoreleasePool pool;
    std::string url = "http://127.0.0.1:" + std::to_string(server->port) + "/fuzz";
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
