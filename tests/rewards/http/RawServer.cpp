#include "RawServer.h"

#include "tests/helpers/net/Loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kptest {

namespace {
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}
bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

std::string RawRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return v;
    return {};
}

RawReply reply(int status, std::vector<std::pair<std::string, std::string>> headers, std::string body,
               long long length) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
    if (length == -2)
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    else if (length >= 0)
        out += "Content-Length: " + std::to_string(length) + "\r\n";
    out += "\r\n" + body;
    return {out};
}

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = kl::listenOnLoopback(64, port_);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer() {
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
}

std::string RawServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::vector<RawRequest> RawServer::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

void RawServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        int number = ++connections_;
        std::lock_guard lock(mutex_);
        fds_.push_back(fd);
        workers_.emplace_back([this, fd, number] { serve(fd, number); });
    }
}

void RawServer::serve(int fd, int number) {
    std::string buffer;
    char chunk[65536];
    auto fill = [&]() {
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, 100);
            if (r < 0) return false;
            if (r == 0) continue;
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
            return true;
        }
        return false;
    };
    for (;;) {
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) goto done;
        {
            RawRequest req;
            req.connection = number;
            std::string head = buffer.substr(0, end);
            buffer.erase(0, end + 4);
            size_t lineEnd = head.find("\r\n");
            std::string first = head.substr(0, lineEnd);
            size_t a = first.find(' '), b = first.rfind(' ');
            req.method = first.substr(0, a);
            req.target = first.substr(a + 1, b - a - 1);
            req.version = first.substr(b + 1);
            size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
            while (pos < head.size()) {
                size_t e = head.find("\r\n", pos);
                if (e == std::string::npos) e = head.size();
                std::string line = head.substr(pos, e - pos);
                size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string v = line.substr(colon + 1);
                    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
                    req.headers.emplace_back(line.substr(0, colon), v);
                }
                pos = e + 2;
            }
            size_t length = std::strtoull(req.header("Content-Length").c_str(), nullptr, 10);
            while (buffer.size() < length)
                if (!fill()) goto done;
            req.body = buffer.substr(0, length);
            buffer.erase(0, length);
            {
                std::lock_guard lock(mutex_);
                received_.push_back(req);
            }
            RawReply r = handler_(req);
            if (r.delay > 0) {
                auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(r.delay);
                while (!stopping_ && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!sendAll(fd, r.bytes) || (r.tail && !sendAll(fd, *r.tail))) goto done;
            if (r.stallAfter > 0) {
                auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(r.stallAfter);
                while (!stopping_ && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            bool close = r.close || sameName(req.header("Connection"), "close") || req.version == "HTTP/1.0";
            if (close) goto done;
        }
    }
done:
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace kptest
