#include "LoopbackServer.h"

#include "tests/helpers/net/Loopback.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace kltest {

std::string HttpRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return {};
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = kl::listenOnLoopback(16, port_);
    if (listenFd_ < 0) throw std::runtime_error("loopback server: cannot listen");
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    acceptor_.join();
    for (auto& w : workers_) w.join();
    ::close(listenFd_);
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> LoopbackServer::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

void LoopbackServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackServer::serve(int fd) {
    std::string in;
    char buf[4096];
    size_t headEnd = std::string::npos;
    size_t need = 0;
    HttpRequest req;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (stopping_ || ::poll(&p, 1, 2000) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
        if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
            size_t lineEnd = in.find("\r\n");
            std::string line = in.substr(0, lineEnd);
            size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
            req.method = line.substr(0, sp1);
            req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            for (size_t pos = lineEnd + 2; pos < headEnd;) {
                size_t end = in.find("\r\n", pos);
                std::string field = in.substr(pos, end - pos);
                size_t colon = field.find(':');
                std::string value = field.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                req.headers.emplace_back(field.substr(0, colon), value);
                pos = end + 2;
            }
            need = headEnd + 4 + std::strtoul(req.header("Content-Length").c_str(), nullptr, 10);
        }
        if (headEnd != std::string::npos && in.size() >= need) break;
    }
    if (headEnd != std::string::npos && in.size() >= need) {
        req.body = in.substr(headEnd + 4, need - headEnd - 4);
        {
            std::lock_guard lock(mutex_);
            received_.push_back(req);
        }
        HttpReply reply = handler_(req);
        if (reply.delay > 0) {
            std::unique_lock lock(mutex_);
            stopped_.wait_for(lock, std::chrono::duration<double>(reply.delay), [this] { return stopping_.load(); });
        }
        if (!stopping_) {
            std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
            for (const auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
            out += reply.body;
            for (size_t sent = 0; sent < out.size();) {
                ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
        }
    }
    ::close(fd);
}

}  // namespace kltest
