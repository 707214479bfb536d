// The gate between the web engine and the network: a SOCKS5 relay on
// 127.0.0.1 that the engine's proxy setting sends every connection to. It lets
// through connections to one origin alone: its host exactly (no name under
// it), its port, and its scheme, told apart by the first bytes the engine
// sends (a TLS handshake for https and wss, an HTTP request for http and ws).
// Every other connection is refused before the origin hears a byte of it.
// A thread accepts, and one more serves each connection. The gate holds
// kMaxConnections at once and closes any more at once; a connection that has
// not asked its way through within the handshake time from its accept is
// closed. When the system has no descriptor or thread for a connection, that
// connection is closed and the gate goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

struct addrinfo;
struct pollfd;

namespace pf {

class TlsEnding;

// One end of a relayed connection: a socket, or a TLS session over one. Reads
// and writes never block.
class GateStream {
public:
    static constexpr long kWouldBlock = -1;  // try again once `wants` is ready
    static constexpr long kFailed = -2;

    explicit GateStream(int fd) : fd_(fd) {}
    virtual ~GateStream() = default;
    int fd() const { return fd_; }
    // Bytes read (> 0), 0 at the end of what the other side sends, or one of
    // the codes above with the poll events awaited in *wants.
    virtual long read(void* into, size_t length, short* wants);
    virtual long write(const void* bytes, size_t length, short* wants);
    // Tells the other side that nothing more comes.
    virtual void endWrites();

private:
    int fd_;  // not owned
};

// Why a connection ended at the gate failed: a code of kURLErrorDomain and
// words for the log.
struct GateFailure {
    long code = 0;
    std::string reason;
};

class ReachProxy {
public:
    // Connections held at once: well above what the engine opens, and at two
    // descriptors each far below the usual limit of 1,024.
    static constexpr size_t kMaxConnections = 128;
    // How long a connection may take over its greeting and request, from its
    // accept.
    static constexpr std::chrono::milliseconds kHandshakeTime{5'000};
    // How many places' refusals are logged; the rest are counted.
    static constexpr size_t kLoggedPlaces = 20;

    // Listens at once; address() is empty when no port or thread could be had.
    // `handshakeTime` replaces kHandshakeTime.
    explicit ReachProxy(std::chrono::milliseconds handshakeTime = kHandshakeTime);
    // Closes every connection, joins its thread and logs how many refusals
    // went unlogged.
    ~ReachProxy();
    ReachProxy(const ReachProxy&) = delete;
    ReachProxy& operator=(const ReachProxy&) = delete;

    // "socks5://127.0.0.1:<port>", for the engine's proxy setting.
    std::string address() const;
    int port() const { return port_; }

    // The origin let through from now on: `tls` for https, the host as a URL
    // names it ("localhost", "127.0.0.1", "[::1]"), the port; with `ending`,
    // TLS to it is ended here. An empty host lets nothing through.
    // Connections made before are cut.
    void setOrigin(bool tls, const std::string& host, int port, std::shared_ptr<const TlsEnding> ending = nullptr);

    // Connections ended here that failed on their way to the origin, in
    // order: failureMark() counts them so far, and failureSince(mark) answers
    // the first that failed after `mark` (0 when none did, or when it is no
    // longer kept).
    uint64_t failureMark() const;
    long failureSince(uint64_t mark) const;

    // Logs `line` for the first refusal of `place` among the first
    // kLoggedPlaces places; counts any other refusal, for the destructor to
    // log. Safe from any thread.
    void noteRefusal(const std::string& place, const std::string& line);
    // Counts a refusal logged nowhere, with those noteRefusal did not log.
    void countRefusal();

private:
    using Time = std::chrono::steady_clock::time_point;
    struct Origin {
        bool tls = false;
        std::string host;  // lower case, without brackets
        int port = -1;
        std::shared_ptr<const TlsEnding> ending;
    };
    struct Connection {
        int client = -1;
        int origin = -1;
        Time deadline;  // for the greeting and request
        std::thread thread;
        bool done = false;
    };
    // What the system or the cap refused; each is logged once.
    enum Shortage { kFull, kNoDescriptor, kNoThread };

    void acceptLoop();
    // Takes the connection that made `accept` fail with `error` and closes
    // it, with the spare descriptor where descriptors ran out; false when it
    // is still waiting (the caller should pause before trying again).
    bool dropUnaccepted(int error);
    // Holds and serves `fd`, or closes it when the gate is full or no thread
    // can serve it.
    void admit(int fd);
    void serve(Connection* c);
    // The origin's connection for a request to `host`:`port`, or -1 with the
    // SOCKS reply code that refuses it in *refusal and, for a connection
    // that was allowed, why it failed in *failure.
    int connectOrigin(const std::string& host, int port, int* refusal, Origin* origin, GateFailure* failure);
    // A connection to one address of the origin, or -1 (*timedOut when it
    // did not answer within `time`).
    int connectTo(const addrinfo* address, std::chrono::milliseconds time, bool* timedOut);
    // Ends the engine's TLS and relays (see the file's comment).
    void relayEnded(const Origin& origin, const std::string& place, int client, int upstream, Time connected);
    // Bytes both ways until both ends are done.
    void relay(GateStream& client, GateStream& origin);
    void noteFailure(const std::string& place, const GateFailure& failure);
    // poll() over `count` (at most two) of `fds` and the waker, which ends
    // every wait at once when the gate stops.
    int pollAwake(pollfd* fds, unsigned long count, int timeoutMs);
    // Waits until `fd` can be read or written; false when `until` passes, the
    // proxy stops or the wait fails.
    bool await(int fd, short events, Time until);
    bool readExactly(int fd, void* into, size_t length, Time until);
    bool sendAll(int fd, const void* bytes, size_t length, Time until);
    void reapFinished();
    // Shuts every open connection down (with mutex_ held).
    void cutConnections();
    // True the first time `shortage` happens.
    bool firstTime(Shortage shortage);

    const std::chrono::milliseconds handshakeTime_;
    int listenFd_ = -1;
    // Kept open to be closed when descriptors run out, so that the connection
    // waiting for one can be taken and closed.
    int spareFd_ = -1;
    int wakeFd_ = -1;  // readable once the gate stops
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> shortagesSaid_{0};
    mutable std::mutex mutex_;
    Origin origin_;
    std::list<Connection> open_;
    std::thread acceptor_;

    std::mutex refusalMutex_;
    std::set<std::string> loggedPlaces_;
    size_t unloggedRefusals_ = 0;

    // The latest failures of ended connections, with their numbers.
    static constexpr size_t kKeptFailures = 32;
    mutable std::mutex failureMutex_;
    uint64_t failureCount_ = 0;
    std::deque<std::pair<uint64_t, long>> failures_;
};

}  // namespace pf
