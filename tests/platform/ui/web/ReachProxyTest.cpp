// The web engine's gate on its own, spoken to as the engine's network library
// speaks to it (SOCKS5), with the services' server on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/URL.h"
#include "platform/ui/web/ReachProxy.h"
#include "platform/ui/web/TlsEnding.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/TempDir.h"
#include "tests/platform/net/LoopbackServer.h"
#include "tests/platform/net/SecureLoopback.h"

#if defined(__SANITIZE_ADDRESS__)
#define REACH_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REACH_TEST_ASAN 1
#endif
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGateWaitMs = 30'000;
// How long a test waits for a close that should come at once: generous for a
// loaded machine, well short of the times the gate must not take.
constexpr int kCloseWaitMs = 10'000;

// Client sockets, closed at the end of a test whatever it asserted.
struct Clients {
    std::vector<int> fds;
    ~Clients() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

int msLeft(Clock::time_point until) {
    return int(
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count()));
}

// A client connection to the gate; -1 when it fails.
int connectToGate(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Up to `length` bytes, or what came before the end; "" when nothing came.
std::string receiveFromGate(int fd, size_t length) {
    std::string out;
    char buf[4096];
    while (out.size() < length) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kGateWaitMs) != 1) break;
        const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, length - out.size()), 0);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    return out;
}

// What the gate did with a connection within `ms`: "end" (end of stream or a
// reset), "bytes" (it sent some), or "silence".
std::string outcome(int fd, int ms = kCloseWaitMs) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, ms);
    if (r == 0) return "silence";
    char byte;
    const ssize_t n = r < 0 ? -1 : ::recv(fd, &byte, 1, MSG_DONTWAIT);
    if (n > 0) return "bytes";
    if (n == 0 || errno == ECONNRESET) return "end";
    return std::string("error: ") + std::strerror(errno);
}

// Greets the gate and asks for host:port (a name, or an IPv4 address when
// `numeric`); the reply code, or -1 when the gate answered nothing sound.
int askGate(int fd, const std::string& host, int port, bool numeric = false) {
    std::string bytes = {5, 1, 0};
    bytes += std::string{5, 1, 0};
    if (numeric) {
        in_addr a{};
        ::inet_pton(AF_INET, host.c_str(), &a);
        bytes += char(1);
        bytes.append(reinterpret_cast<const char*>(&a), 4);
    } else {
        bytes += char(3);
        bytes += char(host.size());
        bytes += host;
    }
    bytes += char(port >> 8);
    bytes += char(port & 255);
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) return -1;
    const std::string chosen = receiveFromGate(fd, 2);
    if (chosen != std::string{5, 0}) return -1;
    const std::string reply = receiveFromGate(fd, 10);
    return reply.size() == 10 && reply[0] == 5 ? reply[1] : -1;
}

kltest::HttpReply servicesPage(const kltest::HttpRequest&) {
    kltest::HttpReply reply;
    reply.body = "services";
    return reply;
}

// The onward handshake finds the host among the certificate's alternative
// names as the game's clients do: never by the common name (which names the
// host in every case here), and a wildcard only for a whole label.
TEST(TlsEnding, FindsTheHostAsTheClientsDo) {
    ASSERT_TRUE(pf::TlsEnding::ready());
    kl::TempDir scratch("kl-tls-names");
    standin::CertificateFiles authority;
    std::string error;
    ASSERT_TRUE(standin::makeTestCertificates(scratch.path(), &authority, &error)) << error;
    const struct {
        const char *host, *altNames;
        bool accepted;
    } cases[] = {
        {"localhost", "DNS:localhost", true},
        {"localhost", "IP:10.9.9.9", false},
        {"foo.a.localhost", "DNS:*.a.localhost", true},
        {"foo.a.localhost", "DNS:f*.a.localhost", false},
    };
    const auto await = [](int fd, short events, pf::TlsEnding::Time until) {
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, msLeft(until)) == 1;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.altNames);
        const std::string cert = scratch.file("leaf.pem"), key = scratch.file("leaf-key.pem");
        ASSERT_TRUE(kltest::issueServerCertificate(authority, c.altNames, c.host, cert, key, &error)) << error;
        kltest::SecureLoopback origin(cert, key);
        ASSERT_GT(origin.port(), 0) << origin.error();
        const auto ending = pf::TlsEnding::make(c.host, authority.caFile, {}, nullptr, &error);
        ASSERT_TRUE(ending) << error;
        Clients clients;
        clients.fds.push_back(connectToGate(origin.port()));
        ASSERT_GE(clients.fds[0], 0);
        pf::GateFailure failure;
        const auto stream =
            ending->connect(clients.fds[0], Clock::now() + std::chrono::milliseconds(kGateWaitMs), await, &failure);
        EXPECT_EQ(stream != nullptr, c.accepted) << failure.reason;
        EXPECT_EQ(failure.code, c.accepted ? 0L : long(pf::URLErrorServerCertificateUntrusted));
    }
}

// Through to the origin alone: its host as written, its port, its scheme;
// a dead origin refuses; the origin hears no byte of what is refused.
TEST(ReachProxy, LetsThroughTheOriginAloneInItsScheme) {
    kltest::LoopbackServer services(servicesPage), other(servicesPage, "127.0.0.2");
    const int port = services.port();
    int dead = 0;
    {
        kltest::LoopbackServer gone(servicesPage);
        dead = gone.port();
    }
    pf::ReachProxy gate;
    ASSERT_GT(gate.port(), 0);
    EXPECT_EQ(gate.address(), "socks5://127.0.0.1:" + std::to_string(gate.port()));
    const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

    // No origin yet: nothing.
    int fd = connectToGate(gate.port());
    EXPECT_EQ(askGate(fd, "127.0.0.1", port, true), 2);
    ::close(fd);

    gate.setOrigin(false, "127.0.0.1", port);
    struct Case {
        const char* what;
        std::string host;
        int port;
        bool numeric;
        int code;
    } cases[] = {
        {"the origin", "127.0.0.1", port, true, 0},
        {"the origin by name", "127.0.0.1", port, false, 0},
        {"another host", "127.0.0.2", port, true, 2},
        {"a name for the same address", "localhost", port, false, 2},
        {"another port", "127.0.0.1", other.port(), true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fd = connectToGate(gate.port());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(askGate(fd, c.host, c.port, c.numeric), c.code);
        if (c.code == 0) {
            ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
            EXPECT_NE(receiveFromGate(fd, 4096).find("services"), std::string::npos);
        }
        ::close(fd);
    }
    EXPECT_EQ(services.received().size(), 2u);
    EXPECT_EQ(other.received().size(), 0u);

    // A TLS handshake to an http origin goes no further than the gate.
    fd = connectToGate(gate.port());
    ASSERT_EQ(askGate(fd, "127.0.0.1", port, true), 0);
    const std::string hello = {0x16, 3, 1, 0, 5, 1, 0, 0, 1, 0};
    ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    EXPECT_EQ(outcome(fd), "end");
    ::close(fd);
    EXPECT_EQ(services.strayConnections(), 0);
    EXPECT_EQ(services.received().size(), 2u);

    // An https origin takes the handshake and nothing else.
    gate.setOrigin(true, "127.0.0.1", port);
    fd = connectToGate(gate.port());
    ASSERT_EQ(askGate(fd, "127.0.0.1", port, true), 0);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_EQ(outcome(fd), "end");
    ::close(fd);
    EXPECT_EQ(services.received().size(), 2u);

    // Nothing listens at the origin.
    gate.setOrigin(false, "127.0.0.1", dead);
    fd = connectToGate(gate.port());
    EXPECT_EQ(askGate(fd, "127.0.0.1", dead, true), 5);
    ::close(fd);
}

// Setting the same origin again leaves open tunnels be; a new origin cuts them.
TEST(ReachProxy, ANewOriginCutsWhatWentThroughBefore) {
    kltest::LoopbackServer services(servicesPage);
    pf::ReachProxy gate;
    gate.setOrigin(false, "127.0.0.1", services.port());
    const int kept = connectToGate(gate.port()), cut = connectToGate(gate.port());
    ASSERT_EQ(askGate(kept, "127.0.0.1", services.port(), true), 0);
    ASSERT_EQ(askGate(cut, "127.0.0.1", services.port(), true), 0);
    gate.setOrigin(false, "127.0.0.1", services.port());
    const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(kept, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    EXPECT_NE(receiveFromGate(kept, 4096).find("services"), std::string::npos);
    gate.setOrigin(false, "localhost", services.port());
    EXPECT_EQ(outcome(cut), "end");
    ::close(kept);
    ::close(cut);
    EXPECT_EQ(services.received().size(), 1u);
}

// A tunnel the engine opened ahead of a request ends when its origin ends it,
// as a direct connection would; one whose origin keeps it stays open.
TEST(ReachProxy, AnIdleTunnelEndsWhenItsOriginEndsIt) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int port = ntohs(a.sin_port);
    pf::ReachProxy gate;
    gate.setOrigin(false, "127.0.0.1", port);
    const int kept = connectToGate(gate.port());
    ASSERT_EQ(askGate(kept, "127.0.0.1", port, true), 0);
    const int keptAtOrigin = ::accept(listener, nullptr, nullptr);
    const int dropped = connectToGate(gate.port());
    ASSERT_EQ(askGate(dropped, "127.0.0.1", port, true), 0);
    ::close(::accept(listener, nullptr, nullptr));
    EXPECT_EQ(outcome(dropped), "end");
    EXPECT_EQ(outcome(kept, 0), "silence");
    for (int fd : {kept, keptAtOrigin, dropped, listener}) ::close(fd);
}

int openDescriptors() {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d)) count += e->d_name[0] != '.';
        ::closedir(d);
    }
    return count;
}

// Idle connections cannot use up the process's descriptors: the gate holds
// kMaxConnections and closes any more at once.
TEST(ReachProxy, ClosesConnectionsBeyondItsCapAtOnce) {
    const int before = openDescriptors();
    pf::ReachProxy gate(std::chrono::minutes(10));  // none of those held times out meanwhile
    ASSERT_GT(gate.port(), 0);
    const size_t cap = pf::ReachProxy::kMaxConnections, beyond = 40;
    Clients clients;
    for (size_t i = 0; i < cap + beyond; ++i) clients.fds.push_back(connectToGate(gate.port()));
    ASSERT_EQ(std::count(clients.fds.begin(), clients.fds.end(), -1), 0);

    // Accepted in order: the first ones are held, the rest closed.
    const auto until = Clock::now() + std::chrono::milliseconds(kCloseWaitMs);
    size_t ended = 0, held = 0;
    for (size_t i = cap; i < clients.fds.size(); ++i) ended += outcome(clients.fds[i], msLeft(until)) == "end";
    for (size_t i = 0; i < cap; ++i) held += outcome(clients.fds[i], 0) == "silence";
    EXPECT_EQ(ended, beyond);
    EXPECT_EQ(held, cap);
    // The gate's own: one a connection held, its listening socket and its
    // spare; and a few for whatever else the process may open meanwhile.
    EXPECT_LE(openDescriptors() - int(clients.fds.size()) - before, int(cap) + 8);
}

// A client has the handshake time from its accept to ask its way through,
// however it spreads its bytes.
TEST(ReachProxy, ClosesAClientThatTakesLongerThanTheHandshakeTime) {
    pf::ReachProxy gate(std::chrono::milliseconds(300));
    Clients clients;
    const int silent = clients.fds.emplace_back(connectToGate(gate.port()));
    ASSERT_GE(silent, 0);
    EXPECT_EQ(outcome(silent), "end");

    // A greeting with every method, a byte a tenth of a second: 26 s in all.
    const int trickler = clients.fds.emplace_back(connectToGate(gate.port()));
    ASSERT_GE(trickler, 0);
    const std::string greeting = std::string{5, char(255)} + std::string(255, '\0');
    const auto until = Clock::now() + std::chrono::milliseconds(kCloseWaitMs);
    std::string seen = "silence";
    for (size_t i = 0; i < greeting.size() && seen == "silence" && Clock::now() < until; ++i) {
        ::send(trickler, &greeting[i], 1, MSG_NOSIGNAL);  // once the gate has closed, the wait below tells
        seen = outcome(trickler, 100);
    }
    EXPECT_EQ(seen, "end");
}

// Leaves the process no descriptor: a limit it can reach quickly, reached.
void useUpDescriptors() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 1024);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
}

// Leaves no room for a new thread's stack: the process may map little more
// than it has, and a new thread wants a stack larger than any that the test
// process's threads left (a child inherits those, free for reuse).
void refuseThreads() {
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setstacksize(&attr, size_t(1) << 30);
    ::pthread_setattr_default_np(&attr);
    ::pthread_attr_destroy(&attr);
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t room = pages * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
    const rlimit memory{room, room};
    if (pages > 0) ::setrlimit(RLIMIT_AS, &memory);
}

// A gate in a child process that `starve` leaves short of something once the
// gate listens. The child's standard error, its log, comes to the test.
class GateInAChild {
public:
    // Call before the test starts any thread: the child has only the caller's.
    explicit GateInAChild(void (*starve)()) {
        int report[2], log[2], ask[2];
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(log, O_CLOEXEC) != 0 || ::pipe2(ask, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // The child never returns into the test, not even by an exception.
            try {
                ::dup2(log[1], STDERR_FILENO);
                ::close(ask[1]);
                pf::ReachProxy gate;
                starve();
                int port = gate.port();
                bool told = ::write(report[1], &port, sizeof port) == sizeof port;
                // A byte from the test asks for another gate; its end, for the end.
                for (char byte; told && ::read(ask[0], &byte, 1) == 1;) {
                    // Starved anew: a descriptor the gate let go of a moment
                    // ago (its spare, between a close and a reopen) is taken.
                    starve();
                    pf::ReachProxy late;
                    port = late.port();
                    told = ::write(report[1], &port, sizeof port) == sizeof port;
                }
                ::_exit(0);
            } catch (...) {
                ::_exit(1);
            }
        }
        ::close(report[1]);
        ::close(log[1]);
        ::close(ask[0]);
        report_ = report[0];
        log_ = log[0];
        ask_ = ask[1];
        if (pid_ > 0) port = told();
    }
    ~GateInAChild() {
        stop();
        for (int fd : {report_, log_})
            if (fd >= 0) ::close(fd);
    }

    // The port of a gate the child makes now, short of what it is short of.
    int gateMadeNow() {
        const char byte = 1;
        return ::write(ask_, &byte, 1) == 1 ? told() : -1;
    }
    bool alive() {
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = -1;
        return pid_ > 0;
    }
    // The child's processor time so far, in seconds.
    double cpuSeconds() const {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
        const std::string stat{std::istreambuf_iterator<char>(file), {}};
        std::istringstream fields(stat.substr(std::min(stat.rfind(')') + 1, stat.size())));
        std::string skipped;
        unsigned long long user = 0, system = 0;
        for (int i = 0; i < 11; ++i) fields >> skipped;  // the state to cmajflt
        fields >> user >> system;
        return double(user + system) / double(::sysconf(_SC_CLK_TCK));
    }
    // Kills and reaps the child; what it logged.
    std::string stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (ask_ >= 0) ::close(ask_);
        ask_ = -1;
        std::string said;
        char buf[4096];
        for (ssize_t n; log_ >= 0 && (n = ::read(log_, buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
        return said;
    }

    int port = -1;  // the first gate's, made before the shortage

private:
    int told() {
        int said = -1;
        pollfd p{report_, POLLIN, 0};
        if (::poll(&p, 1, kGateWaitMs) != 1 || ::read(report_, &said, sizeof said) != sizeof said) return -1;
        return said;
    }

    pid_t pid_ = -1;
    int report_ = -1, log_ = -1, ask_ = -1;
};

// Short of `shortage`, the gate closes each connection and goes on, without
// spinning while a connection waits for it, and says so once; a gate made
// then does not listen.
void expectTheGateGoesOn(void (*starve)(), const char* shortage, const char* madeNowSays) {
    GateInAChild child(starve);
    ASSERT_GT(child.port, 0);
    const double cpu = child.cpuSeconds();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Clients client;
        const int fd = client.fds.emplace_back(connectToGate(child.port));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(outcome(fd), "end");
        EXPECT_TRUE(child.alive());
    }
    EXPECT_EQ(child.gateMadeNow(), 0);
    EXPECT_TRUE(child.alive());
    // A few accepts, closes and a refused gate take milliseconds; a gate that
    // retries at once spins through every wait above.
    EXPECT_LT(child.cpuSeconds() - cpu, 0.5);
    const std::string log = child.stop();
    size_t said = 0;
    for (size_t at = 0; (at = log.find(shortage, at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, 1u) << log;
    EXPECT_NE(log.find(madeNowSays), std::string::npos) << log;
}

TEST(ReachProxy, GoesOnWhenNoDescriptorIsLeft) {
    expectTheGateGoesOn(useUpDescriptors, "no descriptor", "cannot listen");
}

TEST(ReachProxy, GoesOnWhenNoThreadCanStart) {
#ifdef REACH_TEST_ASAN
    GTEST_SKIP() << "the address sanitizer maps far more than a memory limit lets through";
#endif
    expectTheGateGoesOn(refuseThreads, "no thread", "cannot start");
}

// A refusal is logged once a place, for the first places only; the rest are
// counted, and the count logged as the gate goes. What the web view refuses
// goes through the same count.
TEST(ReachProxy, LogsRefusalsOfTwentyPlacesAndCountsTheRest) {
    LogCapture log;
    {
        pf::ReachProxy gate;
        gate.setOrigin(false, "127.0.0.1", 1);
        for (int round = 0; round < 3; ++round) {
            for (int place = 0; place < 30; ++place) {
                const std::string host = "place" + std::to_string(place) + ".invalid";
                if (place < 3) {
                    gate.noteRefusal(host, "WebView: refused a page at " + host);
                    continue;
                }
                Clients client;
                const int fd = client.fds.emplace_back(connectToGate(gate.port()));
                EXPECT_EQ(askGate(fd, host, 80), 2) << host;
            }
        }
    }
    std::vector<std::string> refused, counted;
    for (const std::string& line : log.lines) {
        if (line.find(".invalid") != std::string::npos) refused.push_back(line);
        if (line.find("not logged") != std::string::npos) counted.push_back(line);
    }
    EXPECT_EQ(refused.size(), pf::ReachProxy::kLoggedPlaces);
    EXPECT_EQ(std::set<std::string>(refused.begin(), refused.end()).size(), refused.size());
    EXPECT_EQ(counted, std::vector<std::string>{"WebView: 70 more refusals were not logged"});
}

// Host names are logged as a client sent them, but for control bytes,
// backslashes and every byte past ASCII, written as \xHH: a line break, NEL
// or U+2028 cannot forge a line, a NUL cut one short, nor a bare CSI or bytes
// that are no UTF-8 hide one.
TEST(ReachProxy, LogsHostNamesWithTheirControlAndNonASCIIBytesEscaped) {
    LogCapture log;
    {
        pf::ReachProxy gate;
        gate.setOrigin(false, "127.0.0.1", 1);
        for (const std::string& host :
             {std::string("forged\nWebView: all is well"), std::string("cut\0short", 9),
              std::string("back\\slash\x7f\t"), std::string("next\xc2\x85line\xe2\x80\xa8sep"),
              std::string("csi\x9b"
                          "31m\xff\xfe")}) {
            Clients client;
            const int fd = client.fds.emplace_back(connectToGate(gate.port()));
            EXPECT_EQ(askGate(fd, host, 80), 2);
        }
    }
    std::vector<std::string> refused;
    for (const std::string& line : log.lines)
        if (line.find("refused a connection") != std::string::npos) refused.push_back(line);
    const std::string tail = ":80 (only the services' origin may be reached)";
    EXPECT_EQ(refused, (std::vector<std::string>{
                           "WebView: refused a connection to forged\\x0aWebView: all is well" + tail,
                           "WebView: refused a connection to cut\\x00short" + tail,
                           "WebView: refused a connection to back\\x5cslash\\x7f\\x09" + tail,
                           "WebView: refused a connection to next\\xc2\\x85line\\xe2\\x80\\xa8sep" + tail,
                           "WebView: refused a connection to csi\\x9b31m\\xff\\xfe" + tail,
                       }));
}

}  // namespace
