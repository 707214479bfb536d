// An https server on 127.0.0.1 that shows a certificate the test chose: every
// connection gets one page for its first request and is closed, so each
// request makes a connection and a handshake of its own. It offers to resume
// TLS sessions, as servers commonly do.
#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "tools/standin/Certificates.h"

namespace kltest {

// Writes a new key and a server certificate for it to `certFile` and
// `keyFile`, signed by the authority of `authority` (its caFile and
// caKeyFile), with `altNames` as its subjectAltName ("DNS:localhost",
// "IP:10.9.9.9", ...) and `commonName` as its subject's common name.
// False with *error when something cannot be made or written.
bool issueServerCertificate(const standin::CertificateFiles& authority, const std::string& altNames,
                            const std::string& commonName, const std::string& certFile, const std::string& keyFile,
                            std::string* error);

class SecureLoopback {
public:
    // Serves `page` (as text/html) under the certificate and key of the files.
    SecureLoopback(const std::string& certFile, const std::string& keyFile, std::string page = "<title>ok</title>");
    // Closes every connection and joins their threads.
    ~SecureLoopback();
    SecureLoopback(const SecureLoopback&) = delete;
    SecureLoopback& operator=(const SecureLoopback&) = delete;

    // 0 when it could not start (see error()).
    int port() const { return port_; }
    const std::string& error() const { return error_; }
    // "https://<host>:<port><path>"
    std::string url(const std::string& host, const std::string& path) const;
    // While held, each connection waits before its handshake until released
    // (or the server stops); waitingHandshakes() counts those waiting.
    void holdHandshakes(bool hold);
    int waitingHandshakes();
    // Handshakes finished, and requests read after them.
    int handshakes() const { return handshakes_.load(); }
    int requests() const { return requests_.load(); }

private:
    struct Connection {
        int fd;
        std::thread thread;
    };
    void acceptLoop();
    void serve(int fd);

    void* context_ = nullptr;  // SSL_CTX
    std::string page_, error_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<int> handshakes_{0}, requests_{0};
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int waiting_ = 0;
    uint64_t releases_ = 0;
    bool stopping_ = false;
    std::list<Connection> open_;
    std::thread acceptor_;
};

}  // namespace kltest
