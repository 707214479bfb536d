// An X display in front of another whose server is slow to tell of a refused
// DestroyWindow: that error, and all that follows it, reaches the client only
// with the server's next reply or next other error, as when the client reads
// its socket before a busy server has got to the request. Each client's bytes
// go to the server as they come.
//
// x_late_errors SERVER_SOCKET: listens on 127.0.0.1, prints the display number
// that reaches it (the port less 6000), and serves until its standard input
// closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr uint8_t kError = 0, kReply = 1, kGenericEvent = 35, kDestroyWindow = 4;

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

uint32_t word(const std::string& s, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);  // the client asked for its own (little-endian) byte order
    return v;
}

// The server's bytes to one client, cut into its packets.
class ServerStream {
public:
    explicit ServerStream(int client) : client_(client) {}

    bool take(const uint8_t* data, size_t size) {
        in_.append(reinterpret_cast<const char*>(data), size);
        for (size_t length; (length = nextLength()) != 0 && in_.size() >= length; in_.erase(0, length)) {
            const std::string packet = in_.substr(0, length);
            if (!setupDone_) {
                setupDone_ = true;
                if (!send(packet)) return false;
                continue;
            }
            const auto type = static_cast<uint8_t>(packet[0]);
            if (type == kError && static_cast<uint8_t>(packet[10]) == kDestroyWindow) holding_ = true;
            if (!holding_) {
                if (!send(packet)) return false;
                continue;
            }
            held_ += packet;
            const bool answer =
                type == kReply || (type == kError && static_cast<uint8_t>(packet[10]) != kDestroyWindow);
            if (answer) {
                holding_ = false;
                if (!send(held_)) return false;
                held_.clear();
            }
        }
        return true;
    }

    bool flush() { return send(held_); }

private:
    // The length of the packet at the front, once its header is in; 0 before.
    size_t nextLength() const {
        if (!setupDone_) return in_.size() >= 8 ? 8 + 4 * size_t(uint8_t(in_[6]) | uint8_t(in_[7]) << 8) : 0;
        if (in_.size() < 32) return 0;
        const auto type = static_cast<uint8_t>(in_[0] & 0x7f);
        return type == kReply || type == kGenericEvent ? 32 + 4 * size_t(word(in_, 4)) : 32;
    }

    bool send(const std::string& bytes) {
        return writeAll(client_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    int client_;
    std::string in_, held_;
    bool setupDone_ = false;
    bool holding_ = false;
};

void relay(int client, const std::string& serverPath) {
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", serverPath.c_str());
    if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("x_late_errors: connect");
        close(client);
        close(server);
        return;
    }
    ServerStream stream(client);
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    uint8_t buffer[65536];
    for (bool open = true; open;) {
        if (poll(fds, 2, -1) < 0) break;
        if (fds[0].revents) {
            const ssize_t n = read(client, buffer, sizeof buffer);
            open = n > 0 && writeAll(server, buffer, static_cast<size_t>(n));
        }
        if (open && fds[1].revents) {
            const ssize_t n = read(server, buffer, sizeof buffer);
            open = n > 0 && stream.take(buffer, static_cast<size_t>(n));
            if (n == 0) stream.flush();
        }
    }
    close(client);
    close(server);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x_late_errors SERVER_SOCKET\n");
        return 2;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        std::perror("x_late_errors: listen");
        return 1;
    }
    std::printf("%d\n", ntohs(addr.sin_port) - 6000);
    std::fflush(stdout);
    pollfd fds[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    uint8_t scrap[256];
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents && read(STDIN_FILENO, scrap, sizeof scrap) <= 0) _exit(0);
        if (!fds[0].revents) continue;
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        const int one = 1;  // each packet as it comes, as over a local socket
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread(relay, client, std::string(argv[1])).detach();
    }
}
