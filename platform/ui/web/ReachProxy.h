// The gate between the web engine and the network: a SOCKS5 relay on
// 127.0.0.1 that the engine's proxy setting sends every connection to. It lets
// through connections to one origin alone: its host exactly (no name under
// it), its port, and its scheme, told apart by the first bytes the engine
// sends (a TLS handshake for https and wss, an HTTP request for http and ws).
// Every other connection is refused before the origin hears a byte of it.
// A thread accepts, and one more serves each connection.
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>

struct addrinfo;

namespace pf {

class ReachProxy {
public:
    // Listens at once; address() is empty when no port could be had.
    ReachProxy();
    // Closes every connection and joins its thread.
    ~ReachProxy();
    ReachProxy(const ReachProxy&) = delete;
    ReachProxy& operator=(const ReachProxy&) = delete;

    // "socks5://127.0.0.1:<port>", for the engine's proxy setting.
    std::string address() const;
    int port() const { return port_; }

    // The origin let through from now on: `tls` for https, the host as a URL
    // names it ("localhost", "127.0.0.1", "[::1]"), the port. An empty host
    // lets nothing through. Connections made before are cut.
    void setOrigin(bool tls, const std::string& host, int port);

private:
    struct Origin {
        bool tls = false;
        std::string host;  // lower case, without brackets
        int port = -1;
    };
    struct Connection {
        int client = -1;
        int origin = -1;
        std::thread thread;
        bool done = false;
    };
    void acceptLoop();
    void serve(Connection* c);
    // The origin's connection for a request to `host`:`port`, or -1 with the
    // SOCKS reply code that refuses it in *refusal.
    int connectOrigin(const std::string& host, int port, int* refusal, Origin* origin);
    // A connection to one address of the origin, or -1.
    int connectTo(const addrinfo* address);
    void relay(Connection* c, std::string first);
    // Waits (up to the handshake time) until `fd` can be read or written;
    // false when the time is up, the proxy stops or the wait fails.
    bool await(int fd, short events);
    bool readExactly(int fd, void* into, size_t length);
    bool sendAll(int fd, const void* bytes, size_t length);
    void reapFinished();
    // Shuts every open connection down (with mutex_ held).
    void cutConnections();

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    Origin origin_;
    std::list<Connection> open_;
    std::thread acceptor_;
};

}  // namespace pf
