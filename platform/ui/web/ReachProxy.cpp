/*
 * Lets the web engine reach one origin alone, through a SOCKS5 proxy listening on the loopback
 * interface. The constructor starts an accept thread, which gives each connection a thread of its
 * own: that one reads the request, compares it with the origin set at the time, connects, checks
 * the scheme by the first byte and then relays bytes until both ways end. The origin and the list
 * of connections share mutex_, so that setOrigin() can cut what went to the previous origin;
 * failures and refusals have locks of their own. Socket waits go through pollAwake(), which also
 * watches wakeFd_, and the destructor relies on that to join the threads.
 */
#include "platform/ui/web/ReachProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/net/URL.h"
#include "platform/ui/web/TlsEnding.h"

namespace pf {

namespace {

// SOCKS5 (RFC 1928): the one method offered back, the one command served
// and the reply codes used.
constexpr uint8_t kVersion = 5;
constexpr uint8_t kNoAuthentication = 0, kNoAcceptableMethod = 0xff;
constexpr uint8_t kConnect = 1;
// The address type settles how the request goes on: four bytes, a length byte and that many more,
// or sixteen bytes.
constexpr uint8_t kIPv4 = 1, kDomainName = 3, kIPv6 = 4;
// These values go out to the client as they are, so the numbers are fixed by the protocol.
enum Reply : uint8_t {
    kSucceeded = 0,
    kNotAllowed = 2,
    kHostUnreachable = 4,
    kConnectionRefused = 5,
    kCommandNotSupported = 7,
    kAddressTypeNotSupported = 8,
};

// How long the origin may take to accept, at each of its addresses.
constexpr auto kOriginConnectTime = std::chrono::seconds(30);
// How often a wait looks whether the proxy stops.
constexpr int kPollSliceMs = 200;
// The buffer lies on the stack of each relaying thread, and is also the most that one way holds
// back for a slow receiver.
constexpr size_t kRelayBuffer = 64 * 1024;

// TLS records start with their content type: 22 for the handshake.
constexpr uint8_t kTlsHandshake = 0x16;

// The lambda takes an unsigned char because tolower() is undefined for negative values, which a
// plain char may have.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Leaves -1 behind, so that a second call on the same variable does nothing and cannot close a
// number since given to another file.
void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A descriptor held only to be given up: dropUnaccepted() closes it to free a slot when the
// process has none left.
int openSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// A name as a client sent it, for the log: bytes outside printable ASCII and
// backslashes written as \xHH, so that no name breaks, forges or hides a line.
std::string printable(std::string_view name) {
    // A line feed, 0x0a, becomes \x0a: its upper four bits give the digit 0, its lower four (10)
    // give a. Backslashes are escaped too, so that an escape in the log cannot be mistaken for
    // text the client sent.
    std::string out;
    for (const unsigned char c : name) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
            continue;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

}  // namespace

// Zero means that the peer has ended its sending, which relay() passes on as a half-close. An
// interrupted call counts as one that would block: the caller waits for `wants` and tries again.
long GateStream::read(void* into, size_t length, short* wants) {
    const ssize_t n = ::recv(fd_, into, length, 0);
    if (n >= 0) return long(n);
    *wants = POLLIN;
    return errno == EAGAIN || errno == EINTR ? kWouldBlock : kFailed;
}

// MSG_NOSIGNAL turns a write to a closed peer into an error; without it, SIGPIPE would by default
// end the whole process.
long GateStream::write(const void* bytes, size_t length, short* wants) {
    const ssize_t n = ::send(fd_, bytes, length, MSG_NOSIGNAL);
    if (n > 0) return long(n);
    *wants = POLLOUT;
    return n == 0 || errno == EAGAIN || errno == EINTR ? kWouldBlock : kFailed;
}

// Only the sending half is shut: the peer reads an end while its own bytes still come through.
void GateStream::endWrites() { ::shutdown(fd_, SHUT_WR); }

ReachProxy::ReachProxy(std::chrono::milliseconds handshakeTime) : handshakeTime_(handshakeTime) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    // The port stays zero, so that the system picks a free one; getsockname() below reads which.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // A long queue: a burst waits there for its accept (and close, past the
    // cap) rather than for the client to try again; it holds no descriptor.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, SOMAXCONN) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        logf("WebView: cannot listen for the web engine's connections: %s", std::strerror(errno));
        closeQuietly(listenFd_);
        return;
    }
    // Both are opened before the thread starts, as the threads use them without a lock.
    spareFd_ = openSpare();
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
        acceptor_ = std::thread([this] { acceptLoop(); });
    } catch (const std::system_error& e) {
        logf("WebView: cannot start the thread for the web engine's connections: %s", e.what());
        closeQuietly(listenFd_);
        closeQuietly(spareFd_);
        closeQuietly(wakeFd_);
        return;
    }
    // Reached only with the acceptor running. address() yields a proxy address only for a port
    // other than zero.
    port_ = ntohs(a.sin_port);
}

ReachProxy::~ReachProxy() {
    // Set before the event is written: a woken thread that found it still false would go back to
    // waiting. Nothing reads the event, so it stays readable and wakes all the waiting threads,
    // not just the first.
    stopping_ = true;
    // Every wait ends at once.
    if (wakeFd_ >= 0) ::eventfd_write(wakeFd_, 1);
    // With the acceptor gone, nothing adds to open_ or reaps it, so the joins below may walk it
    // without the lock. They must not hold it: each serving thread takes mutex_ to finish.
    if (acceptor_.joinable()) acceptor_.join();
    closeQuietly(listenFd_);
    closeQuietly(spareFd_);
    {
        std::lock_guard lock(mutex_);
        cutConnections();
    }
    for (Connection& c : open_) c.thread.join();
    // Closed last, since the serving threads poll it until they are joined.
    closeQuietly(wakeFd_);
    if (unloggedRefusals_ > 0) logf("WebView: %zu more refusals were not logged", unloggedRefusals_);
}

std::string ReachProxy::address() const {
    return port_ ? "socks5://127.0.0.1:" + std::to_string(port_) : std::string();
}

// The host is kept in lower case and without brackets, the form connectOrigin() compares with:
// "[::1]" is stored as "::1", which is also how serve() writes that address when it comes as
// sixteen bytes.
void ReachProxy::setOrigin(bool tls, const std::string& host, int port, std::shared_ptr<const TlsEnding> ending) {
    std::string h = lower(host);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    std::lock_guard lock(mutex_);
    // Setting the same origin again leaves its connections alone. The endings are compared by
    // pointer, so another object for the same host counts as a change.
    if (tls == origin_.tls && h == origin_.host && port == origin_.port && ending == origin_.ending) return;
    origin_ = {tls, h, port, std::move(ending)};
    cutConnections();  // what went through to the old origin goes no further
}

uint64_t ReachProxy::failureMark() const {
    std::lock_guard lock(failureMutex_);
    return failureCount_;
}

// Gives the code of the oldest kept failure after the mark, or 0 for none. With mark 5 and
// failures 6 and 7 kept, it is that of 6; once 6 has been pushed out, that of 7.
long ReachProxy::failureSince(uint64_t mark) const {
    std::lock_guard lock(failureMutex_);
    for (const auto& [number, code] : failures_)
        if (number > mark) return code;
    return 0;
}

void ReachProxy::noteFailure(const std::string& place, const GateFailure& failure) {
    {
        // The lock is let go before noteRefusal() takes its own. The numbers go on rising when old
        // entries are dropped, so earlier marks stay comparable.
        std::lock_guard lock(failureMutex_);
        failures_.emplace_back(++failureCount_, failure.code);
        if (failures_.size() > kKeptFailures) failures_.pop_front();
    }
    // The code is part of the key, so a place that fails in another way gets another line.
    noteRefusal(place + " " + std::to_string(failure.code),
                "WebView: the web engine's connection to the services at " + place + " failed: " + failure.reason);
}

// Logs one line for each key in `place`. Once kLoggedPlaces keys are held, the size test comes out
// first: the set grows no more and whatever follows is only counted, so a page cannot flood the
// log or the memory.
void ReachProxy::noteRefusal(const std::string& place, const std::string& line) {
    {
        std::lock_guard lock(refusalMutex_);
        if (loggedPlaces_.size() >= kLoggedPlaces || !loggedPlaces_.insert(place).second) {
            ++unloggedRefusals_;
            return;
        }
    }
    logLine(line);
}

void ReachProxy::countRefusal() {
    std::lock_guard lock(refusalMutex_);
    ++unloggedRefusals_;
}

bool ReachProxy::firstTime(Shortage shortage) {
    // fetch_or() returns the bits as they were, so of several threads that meet the same shortage
    // at once just one gets true. A shortage numbered 1 has bit 2: the first call sees it clear,
    // later ones see it set.
    const unsigned bit = 1u << shortage;
    return !(shortagesSaid_.fetch_or(bit) & bit);
}

// Call it with mutex_ held. It shuts the sockets down but leaves closing to the serving threads,
// which still use the numbers: a number closed here could be taken by a new socket under their
// hands.
void ReachProxy::cutConnections() {
    for (Connection& c : open_) {
        if (c.client >= 0) ::shutdown(c.client, SHUT_RDWR);
        if (c.origin >= 0) ::shutdown(c.origin, SHUT_RDWR);
    }
}

void ReachProxy::reapFinished() {
    // Finished entries are moved out under the lock and joined after it, so that a join holds up
    // no other thread. Splicing moves the list nodes, not the objects, so addresses given to
    // threads stay good.
    std::list<Connection> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = open_.begin(); it != open_.end();) {
            // Taken before the splice, after which `it` belongs to the other list.
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), open_, it);
            it = next;
        }
    }
    for (Connection& c : finished) c.thread.join();
}

void ReachProxy::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (pollAwake(&p, 1, kPollSliceMs) <= 0) continue;
        // The listening socket does not block: a connection that vanished after the poll gives an
        // error here instead of holding the thread, and with it the destructor.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            admit(fd);
        } else if (!dropUnaccepted(errno)) {
            pollAwake(nullptr, 0, kPollSliceMs);  // rather than spin on a connection that cannot be taken
        }
    }
}

// Returns whether acceptLoop() may try again at once. After false it pauses for a slice, because a
// connection still in the queue would end the next poll immediately.
bool ReachProxy::dropUnaccepted(int error) {
    switch (error) {
        case EINTR:
        case EAGAIN:
        case ECONNABORTED: return true;  // worth trying again at once
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM: break;
        default: return false;
    }
    if (firstTime(kNoDescriptor))
        logf("WebView: the system had no descriptor for a connection from the web engine: %s", std::strerror(error));
    if (error != EMFILE && error != ENFILE) return false;  // waits until memory comes back
    // The spare's slot takes the connection for as long as it takes to close it.
    if (spareFd_ < 0) spareFd_ = openSpare();
    if (spareFd_ < 0) return false;
    closeQuietly(spareFd_);
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) ::close(fd);
    // Taken back at once, to be ready for the next connection that finds no descriptor.
    spareFd_ = openSpare();
    return fd >= 0;
}

// Owns `fd` from here on: either a serving thread closes it at its finish, or this method does.
void ReachProxy::admit(int fd) {
    // Reaped before the count, so that connections already over do not use up the cap.
    reapFinished();
    std::unique_lock lock(mutex_);
    if (open_.size() >= kMaxConnections) {
        lock.unlock();
        ::close(fd);
        if (firstTime(kFull))
            logf("WebView: more than %zu connections came to the web engine's gate at once; closed those beyond",
                 kMaxConnections);
        return;
    }
    try {
        Connection& c = open_.emplace_back();
        c.client = fd;
        // One deadline covers the greeting and the request together, so a client that sends a byte
        // now and then gains no time.
        c.deadline = std::chrono::steady_clock::now() + handshakeTime_;
        // The thread keeps the address of the list element, which stays put while others are added
        // and removed.
        c.thread = std::thread([this, &c] { serve(&c); });
        return;
    } catch (const std::system_error& e) {
        if (firstTime(kNoThread))
            logf("WebView: closed a connection from the web engine that no thread could serve: %s", e.what());
    } catch (const std::bad_alloc&) {
        if (firstTime(kNoThread)) logf("WebView: closed a connection from the web engine that no memory was left for");
    }
    // When emplace_back() itself threw, the last element is another connection's and must stay.
    // The comparison tells them apart, as two open descriptors never share a number and finished
    // entries hold -1.
    if (!open_.empty() && open_.back().client == fd) open_.pop_back();
    lock.unlock();
    ::close(fd);
}

// The array has room for the wake event and at most two descriptors of the caller. The event
// counts in the result, so a positive one may come with no `revents` set in `fds`.
int ReachProxy::pollAwake(pollfd* fds, unsigned long count, int timeoutMs) {
    pollfd all[3];
    std::copy(fds, fds + count, all);
    all[count] = {wakeFd_, POLLIN, 0};
    const int r = ::poll(all, count + 1, timeoutMs);
    std::copy(all, all + count, fds);
    return r;
}

// Waits in slices: 450 ms left become waits of 200, 200 and 50. True may also mean a wake for
// stopping or an error on the socket, so callers must still expect EAGAIN or a failure from their
// next call.
bool ReachProxy::await(int fd, short events, Time until) {
    while (!stopping_) {
        // Rounded up: false for the time only once `until` has passed.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = pollAwake(&p, 1, int(std::min<long long>(left, kPollSliceMs)));
        if (r < 0 && errno != EINTR) return false;
        if (r > 0) return true;
    }
    return false;
}

// `until` bounds the whole read, not each piece. A length of zero succeeds without waiting; a peer
// that closes early makes it fail.
bool ReachProxy::readExactly(int fd, void* into, size_t length, Time until) {
    auto* out = static_cast<uint8_t*>(into);
    for (size_t got = 0; got < length;) {
        if (!await(fd, POLLIN, until)) return false;
        const ssize_t n = ::recv(fd, out + got, length - got, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
        if (n > 0) got += size_t(n);
    }
    return true;
}

bool ReachProxy::sendAll(int fd, const void* bytes, size_t length, Time until) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    for (size_t sent = 0; sent < length;) {
        if (!await(fd, POLLOUT, until)) return false;
        const ssize_t n = ::send(fd, in + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) sent += size_t(n);
    }
    return true;
}

// Returns a connected socket, or -1 with the reply code in `refusal`. The origin is copied under
// the lock so that the slow lookup and connects run without it, and the caller goes on with the
// very copy the request was checked against.
int ReachProxy::connectOrigin(const std::string& host, int port, int* refusal, Origin* origin, GateFailure* failure) {
    {
        std::lock_guard lock(mutex_);
        *origin = origin_;
    }
    // Names are compared as text, before any lookup: an origin set by name is not reached by its
    // numeric address.
    if (origin->host.empty() || lower(host) != origin->host || port != origin->port) {
        *refusal = kNotAllowed;
        return -1;
    }
    // Names under "localhost" are loopback by definition, hosts file or none.
    const std::string& h = origin->host;
    // The dot matters: "app.localhost" is loopback, "mylocalhost" is not.
    const bool loopback = h == "localhost" || h.ends_with(".localhost");
    // An ending connects within the time the game's own clients take.
    const auto time = origin->ending ? origin->ending->limits().connect
                                     : std::chrono::duration_cast<std::chrono::milliseconds>(kOriginConnectTime);
    *refusal = kHostUnreachable;
    *failure = {URLErrorCannotFindHost, "its host could not be found"};
    int fd = -1;
    bool timedOut = false;
    // Both loopback addresses are tried, since a local server may listen on one of them alone.
    for (const std::string& name : loopback ? std::vector<std::string>{"127.0.0.1", "::1"} : std::vector{h}) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) continue;
        *refusal = kConnectionRefused;
        // The time applies to each address, so several silent ones add up. `timedOut` stays set
        // once one of them ran out of time, whatever the others answered.
        for (addrinfo* a = found; a && fd < 0 && !stopping_; a = a->ai_next) fd = connectTo(a, time, &timedOut);
        ::freeaddrinfo(found);
        if (fd >= 0) break;
    }
    // This code stands only once a name has been resolved; otherwise the failure set above
    // remains. It is filled in after a success too, so it means something only with a negative
    // descriptor.
    if (*refusal == kConnectionRefused)
        *failure = timedOut ? GateFailure{URLErrorTimedOut, "it did not accept the connection in time"}
                            : GateFailure{URLErrorCannotConnectToHost, "it refused the connection"};
    return fd;
}

int ReachProxy::connectTo(const addrinfo* a, std::chrono::milliseconds time, bool* timedOut) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) return -1;
    bool connected = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
        const Time until = std::chrono::steady_clock::now() + time;
        if (await(fd, POLLOUT, until)) {
            // Writable means only that the attempt is over; SO_ERROR says whether it succeeded.
            int error = 0;
            socklen_t len = sizeof error;
            connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
        } else if (std::chrono::steady_clock::now() >= until) {
            *timedOut = true;
        }
    }
    if (!connected) closeQuietly(fd);
    return fd;
}

// Runs on the connection's own thread. Each way out passes through finish(), which closes both
// sockets and marks the entry for reaping.
void ReachProxy::serve(Connection* c) {
    const int client = c->client;
    Time until = c->deadline;
    auto reply = [&](uint8_t code) {
        // Ten bytes: the address the proxy would be bound to is given as IPv4, all zeros, with
        // port zero.
        const uint8_t r[] = {kVersion, code, 0, kIPv4, 0, 0, 0, 0, 0, 0};
        return sendAll(client, r, sizeof r, until);
    };
    auto take = [&](void* into, size_t length) { return readExactly(client, into, length, until); };
    auto finish = [&] {
        // The lock keeps cutConnections() from shutting down a number that has just been closed
        // and perhaps reused.
        std::lock_guard lock(mutex_);
        ::shutdown(client, SHUT_RDWR);
        closeQuietly(c->client);
        closeQuietly(c->origin);
        c->done = true;
    };

    // Greeting: the methods the client offers; it must offer none at all.
    uint8_t head[4];
    // The count comes in one byte, so 255 places hold whatever a client announces; the same goes
    // for the name in `address`.
    uint8_t methods[255];
    if (!take(head, 2) || head[0] != kVersion || !take(methods, head[1])) return finish();
    const bool plain = std::find(methods, methods + head[1], kNoAuthentication) != methods + head[1];
    const uint8_t chosen[] = {kVersion, plain ? kNoAuthentication : kNoAcceptableMethod};
    if (!sendAll(client, chosen, sizeof chosen, until) || !plain) return finish();

    // The request: a command and where to.
    if (!take(head, 4) || head[0] != kVersion) return finish();
    std::string host;
    uint8_t address[255];
    if (head[3] == kIPv4 || head[3] == kIPv6) {
        const bool v4 = head[3] == kIPv4;
        char text[INET6_ADDRSTRLEN] = {};
        if (!take(address, v4 ? 4 : 16) || !::inet_ntop(v4 ? AF_INET : AF_INET6, address, text, sizeof text))
            return finish();
        host = text;
    } else if (head[3] == kDomainName) {
        uint8_t length = 0;
        if (!take(&length, 1) || !take(address, length)) return finish();
        host.assign(reinterpret_cast<const char*>(address), length);
    } else {
        // The length of an unknown address is unknown too, so the rest of the request cannot be
        // read and the answer goes out now.
        reply(kAddressTypeNotSupported);
        return finish();
    }
    uint8_t portBytes[2];
    if (!take(portBytes, 2)) return finish();
    // The port comes high byte first: 0x01 and 0xbb give 256 + 187 = 443.
    const int port = portBytes[0] << 8 | portBytes[1];
    if (head[1] != kConnect) {
        reply(kCommandNotSupported);
        return finish();
    }

    Origin origin;
    int refusal = kNotAllowed;
    GateFailure failure;
    // An ending's total time counts from here, so the lookup and the connect use up part of it.
    const Time connecting = std::chrono::steady_clock::now();
    const int upstream = connectOrigin(host, port, &refusal, &origin, &failure);
    // The origin's connect has a bound of its own; the reply gets a fresh one.
    until = std::chrono::steady_clock::now() + handshakeTime_;
    const std::string place = printable(host) + ":" + std::to_string(port);
    if (upstream < 0) {
        if (refusal == kNotAllowed)
            noteRefusal(place, "WebView: refused a connection to " + place +
                                   (origin.host.empty() ? " (nothing may be reached now)"
                                                        : " (only the services' origin may be reached)"));
        else if (origin.ending && !stopping_)
            noteFailure(place, failure);
        reply(uint8_t(refusal));
        return finish();
    }
    {
        // From now on a change of origin cuts this socket too. If the change came during the
        // connect, the client's side was shut down already and the reply below fails.
        std::lock_guard lock(mutex_);
        c->origin = upstream;
    }
    if (!reply(kSucceeded)) return finish();

    // The scheme shows in the first byte: the origin hears none of another's.
    // The engine may open a connection well before it has a request for it;
    // meanwhile, should the origin close it (or speak first, which neither
    // HTTP nor TLS does), the engine sees it closed, as it would directly.
    uint8_t lead = 0;
    ssize_t n = 0;
    while (n <= 0 && !stopping_) {
        pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        const int r = pollAwake(p, 2, kPollSliceMs);
        if (r < 0 && errno != EINTR) return finish();
        if (r <= 0) continue;
        if (p[1].revents) return finish();
        // Peeked, not taken: the relay or the ending must still read the stream from its first
        // byte.
        n = ::recv(client, &lead, 1, MSG_PEEK);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return finish();
    }
    if (n <= 0) return finish();
    const bool tls = lead == kTlsHandshake;
    // Plain HTTP opens with a method in capitals, such as the G of GET. For an https origin that G
    // is refused because `tls` is false; for an http one, a first byte of 0x16 is refused because
    // it is true.
    if (tls != origin.tls || (!tls && !(lead >= 'A' && lead <= 'Z'))) {
        const std::string scheme = origin.tls ? "https" : "http";
        noteRefusal(place + " not " + scheme, "WebView: refused a connection to " + place + " that was not " + scheme);
        return finish();
    }
    if (origin.ending) {
        relayEnded(origin, place, client, upstream, connecting);
    } else {
        GateStream engine(client), server(upstream);
        relay(engine, server);
    }
    finish();
}

void ReachProxy::relayEnded(const Origin& origin, const std::string& place, int client, int upstream, Time connecting) {
    const TlsEnding& ending = *origin.ending;
    // The ending waits through the proxy's own await(), and so notices when the proxy stops.
    const TlsEnding::Await await = [this](int fd, short events, Time until) { return this->await(fd, events, until); };
    GateFailure failure;
    // The origin's side comes first: should it fail, the engine has not been accepted yet and can
    // be turned away with refuse().
    const std::unique_ptr<GateStream> server =
        ending.connect(upstream, connecting + ending.limits().total, await, &failure);
    const Time until = std::chrono::steady_clock::now() + handshakeTime_;
    if (!server) {
        // A handshake cut short by stopping says nothing about the origin, so it is not noted as a
        // failure.
        if (stopping_) return;
        noteFailure(place, failure);
        TlsEnding::refuse(client, until, await);
        return;
    }
    if (const std::unique_ptr<GateStream> engine = ending.accept(client, until, await)) relay(*engine, *server);
}

// Bytes both ways until both ends are done; a side that ends its sending is
// half-closed towards the other once what it sent is through. Each way reads
// and writes until neither can go on, then waits for what they wait on.
void ReachProxy::relay(GateStream& client, GateStream& origin) {
    struct Way {
        GateStream &from, &to;
        std::string pending;
        short readWants = POLLIN, writeWants = POLLOUT;
        bool ended = false;   // `from` sent its last byte
        bool closed = false;  // and `to` was told
    } ways[2] = {{client, origin, {}}, {origin, client, {}}};
    char buffer[kRelayBuffer];
    while (!stopping_ && !(ways[0].closed && ways[1].closed)) {
        bool moved = false;
        for (Way& way : ways) {
            // Nothing more is read until the last piece is through, so a slow receiver slows the
            // sender instead of filling memory.
            if (way.pending.empty() && !way.ended) {
                const long n = way.from.read(buffer, sizeof buffer, &way.readWants);
                // A failure on either side ends both ways, and serve() then closes both sockets.
                if (n == GateStream::kFailed) return;
                if (n >= 0) {
                    way.pending.assign(buffer, size_t(n));
                    way.ended = n == 0;
                    moved = true;
                }
            }
            if (!way.pending.empty()) {
                const long n = way.to.write(way.pending.data(), way.pending.size(), &way.writeWants);
                if (n == GateStream::kFailed) return;
                if (n > 0) {
                    // Of 64 KiB with 40 accepted, the last 24 stay at the front for the next
                    // write, which keeps the order.
                    way.pending.erase(0, size_t(n));
                    moved = true;
                }
            }
            if (way.ended && way.pending.empty() && !way.closed) {
                way.to.endWrites();
                way.closed = true;
            }
        }
        // Polls only after a round in which neither way moved. A stream that decrypts may hold
        // bytes already taken off its socket, which a poll would not show.
        if (moved) continue;
        pollfd p[2];
        nfds_t count = 0;
        for (const Way& way : ways) {
            if (way.closed) continue;
            // Each way still open waits for one thing: room to write what is pending, or else more
            // to read. The streams name the event themselves, since a TLS read may first need to
            // write.
            if (!way.pending.empty())
                p[count++] = {way.to.fd(), way.writeWants, 0};
            else if (!way.ended)
                p[count++] = {way.from.fd(), way.readWants, 0};
        }
        if (pollAwake(p, count, kPollSliceMs) < 0 && errno != EINTR) return;
    }
}

}  // namespace pf
