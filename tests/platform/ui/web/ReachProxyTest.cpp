// The web engine's gate on its own, spoken to as the engine's network library
// speaks to it (SOCKS5), with the services' server on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/web/ReachProxy.h"
#include "tests/platform/net/LoopbackServer.h"

namespace {

constexpr int kGateWaitMs = 30'000;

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
    EXPECT_EQ(receiveFromGate(fd, 1), "");  // closed
    ::close(fd);
    EXPECT_EQ(services.strayConnections(), 0);
    EXPECT_EQ(services.received().size(), 2u);

    // An https origin takes the handshake and nothing else.
    gate.setOrigin(true, "127.0.0.1", port);
    fd = connectToGate(gate.port());
    ASSERT_EQ(askGate(fd, "127.0.0.1", port, true), 0);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_EQ(receiveFromGate(fd, 1), "");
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
    EXPECT_EQ(receiveFromGate(cut, 1), "");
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
    char byte;
    pollfd ended{dropped, POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, kGateWaitMs), 1);
    EXPECT_EQ(::recv(dropped, &byte, 1, 0), 0);
    pollfd open{kept, POLLIN, 0};
    EXPECT_EQ(::poll(&open, 1, 0), 0);
    for (int fd : {kept, keptAtOrigin, dropped, listener}) ::close(fd);
}

}  // namespace
