// A scripted HTTP server on 127.0.0.1 for the HTTP library's tests: it keeps
// connections alive, counts them, and answers with whatever bytes the handler
// gives (lying lengths, truncated bodies, stalls included).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kptest {

struct RawRequest {
    std::string method, target, version, body;
    std::vector<std::pair<std::string, std::string>> headers;
    int connection = 0;  // 1 for the first connection accepted, and so on
    std::string header(const std::string& name) const;
};

struct RawReply {
    std::string bytes;      // status line, fields and body exactly as sent
    bool close = false;     // close the connection after sending
    double delay = 0;       // seconds before sending
    double stallAfter = 0;  // seconds to hold the connection open after sending (no close)
    // Sent after `bytes` without a copy per reply (a large body shared by many replies).
    std::shared_ptr<const std::string> tail = nullptr;
};

// A reply built from parts; Content-Length is added unless `length` says otherwise.
RawReply reply(int status, std::vector<std::pair<std::string, std::string>> headers, std::string body,
               long long length = -2);

class RawServer {
public:
    using Handler = std::function<RawReply(const RawRequest&)>;
    explicit RawServer(Handler handler);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    int connections() const { return connections_.load(); }
    std::vector<RawRequest> received();

private:
    void acceptLoop();
    void serve(int fd, int number);

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<RawRequest> received_;
    std::vector<int> fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace kptest
