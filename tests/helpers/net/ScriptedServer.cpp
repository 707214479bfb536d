/*
 * Runs a small HTTP server whose replies a test scripts. The acceptor thread adds each connection
 * to a list and starts a thread for it, which parses requests, records them, calls the handler and
 * sends its bytes. One mutex guards the recorded requests, the connection list and the done flags.
 * The handler runs outside that lock, so it may call received(), and with several connections it
 * can run on several threads at once.
 */
#include "tests/helpers/net/ScriptedServer.h"

#include <algorithm>

#include "tests/helpers/net/Loopback.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace kl {

namespace {

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a peer that has gone
// into a false result instead of a SIGPIPE that would end the test program.
bool sendAll(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The request line and fields of a head (without its blank line).
ScriptedRequest parseHead(const std::string& head) {
    ScriptedRequest req;
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    // The target lies between the first and the last space. With a single space, as in "GET /x",
    // both are at 3, so target and version stay empty.
    size_t a = first.find(' '), b = first.rfind(' ');
    req.method = first.substr(0, a);
    if (a != std::string::npos && b > a) {
        req.target = first.substr(a + 1, b - a - 1);
        req.version = first.substr(b + 1);
    }
    for (size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2; pos < head.size();) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            req.headers.emplace_back(line.substr(0, colon), value);
        }
        pos = end + 2;
    }
    return req;
}

}  // namespace

std::string ScriptedRequest::header(const std::string& name) const {
    // With repeated fields the first one wins.
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return {};
}

ScriptedReply httpReply(int status, HeaderFields headers, std::string body, long long length) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const auto& [n, v] : headers) out += n + ": " + v + "\r\n";
    // For a 5-byte body, -2 announces 5, 100 announces 100 though only 5 bytes follow, and -1
    // leaves the field out.
    if (length == -2)
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    else if (length >= 0)
        out += "Content-Length: " + std::to_string(length) + "\r\n";
    out += "\r\n" + body;
    return {out};
}

ScriptedServer::ScriptedServer(Handler handler, std::string address, int port)
    : handler_(std::move(handler)), port_(port), address_(std::move(address)) {
    // port_ goes in as the wish and comes back as the bound port. Listening starts before the
    // acceptor thread, so clients can connect as soon as the constructor returns.
    listenFd_ = listenOnLoopback(64, port_, address_.c_str());
    if (listenFd_ < 0) throw std::runtime_error("scripted server: cannot listen on " + address_);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a hold() between checking the flag and going to sleep cannot
        // miss the notification.
        stopping_ = true;
    }
    stopped_.notify_all();
    ::shutdown(listenFd_, SHUT_RDWR);
    // Once the acceptor has ended, no connection is added any more, so the list can be walked to
    // its end below.
    acceptor_.join();
    ::close(listenFd_);
    {
        std::lock_guard lock(mutex_);
        // A done connection has closed its descriptor, whose number may already belong to
        // something else, so it is skipped. The shutdown wakes threads blocked on the others.
        for (Connection& c : open_)
            if (!c.done) ::shutdown(c.fd, SHUT_RDWR);
    }
    // Joined without the lock, because each serve() needs it to finish.
    for (Connection& c : open_) c.thread.join();
}

std::string ScriptedServer::url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
}

std::vector<ScriptedRequest> ScriptedServer::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

int ScriptedServer::openConnections() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(open_.begin(), open_.end(), [](const Connection& c) { return !c.done; }));
}

void ScriptedServer::clearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

bool ScriptedServer::hold(double seconds) {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value, true when stopping, so the negation gives true after
    // the full wait.
    return !stopped_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_.load(); });
}

// Moves finished connections to a local list under the lock and joins them after releasing it. The
// caller must not hold mutex_.
void ScriptedServer::reapFinished() {
    std::list<Connection> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = open_.begin(); it != open_.end();) {
            // Taken before the splice, which relinks the node into the other list.
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), open_, it);
            it = next;
        }
    }
    for (Connection& c : finished) c.thread.join();
}

void ScriptedServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // Wakes every 100 ms to look at stopping_ even when nobody connects.
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        reapFinished();  // a long run (a fuzzer's) must not keep a thread per connection
        int number = ++connections_;
        std::lock_guard lock(mutex_);
        // A std::list keeps its elements in place while others come and go, so the thread can hold
        // on to this reference.
        Connection& c = open_.emplace_back(Connection{fd, {}});
        c.thread = std::thread([this, &c, number] { serve(&c, number); });
    }
}

void ScriptedServer::serve(Connection* connection, int number) {
    const int fd = connection->fd;
    std::string buffer;
    char chunk[65536];
    bool spoken = false;
    // More bytes of the request; false when the peer went or the server stops.
    auto fill = [&] {
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, 100);
            if (r < 0) return false;
            if (r == 0) continue;
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            // A request starts with its method's capitals.
            if (!spoken && !(chunk[0] >= 'A' && chunk[0] <= 'Z')) ++stray_;
            spoken = true;
            buffer.append(chunk, static_cast<size_t>(n));
            return true;
        }
        return false;
    };
    for (bool open = true; open;) {
        size_t end;
        while (open && (end = buffer.find("\r\n\r\n")) == std::string::npos) open = fill();
        if (!open) break;
        ScriptedRequest req = parseHead(buffer.substr(0, end));
        req.connection = number;
        // What follows the head stays in the buffer: the body, or the start of the next request.
        buffer.erase(0, end + 4);
        // Without the field the text is empty and the length 0, so no body is awaited.
        const size_t length = std::strtoull(req.header("Content-Length").c_str(), nullptr, 10);
        while (open && buffer.size() < length) open = fill();
        if (!open) break;
        req.body = buffer.substr(0, length);
        buffer.erase(0, length);
        {
            std::lock_guard lock(mutex_);
            // Recorded before the handler runs, so a test sees the request even while its reply is
            // delayed.
            received_.push_back(req);
        }
        ScriptedReply reply = handler_(req);
        if (reply.delay > 0 && !hold(reply.delay)) break;
        if (!sendAll(fd, reply.bytes)) break;
        if (reply.beforeTail) reply.beforeTail();
        if (reply.tail && !sendAll(fd, *reply.tail)) break;
        if (reply.stallAfter > 0 && !hold(reply.stallAfter)) break;
        // Either side can end the connection; HTTP/1.0 requests always do.
        open = !reply.close && strcasecmp(req.header("Connection").c_str(), "close") != 0 && req.version != "HTTP/1.0";
    }
    // Closing and marking done happen under one lock, so the destructor never shuts down a
    // descriptor number that has been reused.
    std::lock_guard lock(mutex_);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    connection->done = true;
}

}  // namespace kl
