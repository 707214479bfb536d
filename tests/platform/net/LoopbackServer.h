// A small HTTP/1.1 server on 127.0.0.1 for the URL loading tests: each
// connection gets one reply from the handler and is closed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kltest {

struct HttpRequest {
    std::string method, target, body;
    std::vector<std::pair<std::string, std::string>> headers;
    // The field's value (case-insensitive name), empty when absent.
    std::string header(const std::string& name) const;
};

struct HttpReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Seconds to hold the reply back; the server gives up waiting when it stops.
    double delay = 0;
};

class LoopbackServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path) const;
    // Requests read so far, in order of arrival.
    std::vector<HttpRequest> received();

private:
    void acceptLoop();
    void serve(int fd);

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<HttpRequest> received_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace kltest
