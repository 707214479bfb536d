// A scripted HTTP server on 127.0.0.1 (or another loopback address): a thread per connection reads each
// request (head and Content-Length body) and sends whatever bytes the handler
// gives back (lying lengths, truncated bodies and stalls included), keeping the
// connection alive unless the reply or the request says to close.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kl {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct ScriptedRequest {
    std::string method, target, version, body;
    HeaderFields headers;
    int connection = 0;  // 1 for the first connection accepted, and so on
    // The field's value (case-insensitive name), empty when absent.
    std::string header(const std::string& name) const;
};

struct ScriptedReply {
    std::string bytes;      // status line, fields and body exactly as sent
    bool close = false;     // close the connection after sending
    double delay = 0;       // seconds before sending (cut short when the server stops)
    double stallAfter = 0;  // seconds to hold the connection open after sending (no close)
    // Sent after `bytes` without a copy per reply (a large body shared by many replies).
    std::shared_ptr<const std::string> tail = nullptr;
    // Called between `bytes` and `tail` (a test holding a body half sent until an event).
    std::function<void()> beforeTail = nullptr;
};

// The bytes of a reply built from parts; Content-Length is added unless
// `length` says otherwise (-1: none, >= 0: that value).
ScriptedReply httpReply(int status, HeaderFields headers, std::string body, long long length = -2);

class ScriptedServer {
public:
    using Handler = std::function<ScriptedReply(const ScriptedRequest&)>;
    // Listens at once; throws std::runtime_error when no port can be had.
    // On another loopback address, or a given port (0: the system picks), when named.
    explicit ScriptedServer(Handler handler, std::string address = "127.0.0.1", int port = 0);
    // Cuts every delay and stall short, closes the connections and joins their threads.
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }
    // "http://<address>:<port><path>"
    std::string url(const std::string& path) const;
    // Connections accepted so far.
    int connections() const { return connections_.load(); }
    // Connections the peer has not closed yet (nor the server).
    int openConnections();
    // Connections whose first bytes were no HTTP request (a TLS handshake, say).
    int strayConnections() const { return stray_.load(); }
    // Requests read so far, in order of arrival.
    std::vector<ScriptedRequest> received();
    void clearReceived();

private:
    struct Connection {
        int fd;
        std::thread thread;
        bool done = false;
    };
    void acceptLoop();
    void serve(Connection* connection, int number);
    // Waits `seconds` or until the server stops; false when it stopped.
    bool hold(double seconds);
    void reapFinished();

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::string address_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> stray_{0};
    std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<ScriptedRequest> received_;
    std::list<Connection> open_;
    std::thread acceptor_;
};

}  // namespace kl
