#include "SecureLoopback.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "tests/helpers/net/Loopback.h"

namespace kltest {

namespace {

struct Free {
    void operator()(X509* c) const { X509_free(c); }
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(std::FILE* f) const { std::fclose(f); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

Owned<std::FILE> openFile(const std::string& path, const char* mode) {
    return Owned<std::FILE>(std::fopen(path.c_str(), mode));
}

}  // namespace

bool issueServerCertificate(const standin::CertificateFiles& authority, const std::string& altNames,
                            const std::string& commonName, const std::string& certFile, const std::string& keyFile,
                            std::string* error) {
    Owned<X509> ca;
    Owned<EVP_PKEY> caKey;
    if (auto f = openFile(authority.caFile, "r")) ca.reset(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
    if (auto f = openFile(authority.caKeyFile, "r"))
        caKey.reset(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    Owned<X509> cert(X509_new());
    if (!ca || !caKey || !key || !cert) {
        *error = "cannot read the authority or make a key";
        return false;
    }
    static long serial = 1000;
    X509_set_version(cert.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, ca.get(), cert.get(), nullptr, nullptr, 0);
    const std::pair<int, std::string> extensions[] = {{NID_basic_constraints, "critical,CA:FALSE"},
                                                      {NID_subject_alt_name, altNames}};
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
        const bool added = extension && X509_add_ext(cert.get(), extension, -1) == 1;
        X509_EXTENSION_free(extension);
        if (!added) {
            *error = "cannot add the extension " + value;
            return false;
        }
    }
    auto certOut = openFile(certFile, "w");
    auto keyOut = openFile(keyFile, "w");
    if (!X509_sign(cert.get(), caKey.get(), EVP_sha256()) || !certOut || !keyOut ||
        !PEM_write_X509(certOut.get(), cert.get()) ||
        !PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
        *error = "cannot sign or write the certificate";
        return false;
    }
    return true;
}

SecureLoopback::SecureLoopback(const std::string& certFile, const std::string& keyFile, std::string page)
    : page_(std::move(page)) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    context_ = ctx;
    if (!ctx || SSL_CTX_use_certificate_file(ctx, certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error_ = "cannot load " + certFile + " and " + keyFile;
        return;
    }
    listenFd_ = kl::listenOnLoopback(64, port_);
    if (listenFd_ < 0) {
        error_ = "cannot listen on 127.0.0.1";
        return;
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
}

SecureLoopback::~SecureLoopback() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        released_.notify_all();
        for (Connection& c : open_)
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }
    if (listenFd_ >= 0) {
        ::shutdown(listenFd_, SHUT_RDWR);
        acceptor_.join();
        ::close(listenFd_);
    }
    for (Connection& c : open_) c.thread.join();
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string SecureLoopback::url(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
}

void SecureLoopback::acceptLoop() {
    // A client that goes while a reply is written must not end the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);  // the connections' threads inherit it
    for (;;) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        std::lock_guard lock(mutex_);
        if (stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        if (fd < 0) continue;
        Connection& c = open_.emplace_back(Connection{fd, {}});
        c.thread = std::thread([this, &c] {
            serve(c.fd);
            std::lock_guard done(mutex_);
            ::close(c.fd);
            c.fd = -1;
        });
    }
}

void SecureLoopback::holdHandshakes(bool hold) {
    std::lock_guard lock(mutex_);
    held_ = hold;
    if (!hold) ++releases_;  // those waiting go, even when held again before they wake
    released_.notify_all();
}

int SecureLoopback::waitingHandshakes() {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void SecureLoopback::serve(int fd) {
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        const uint64_t arrival = releases_;
        released_.wait(lock, [&] { return !held_ || releases_ != arrival || stopping_; });
        --waiting_;
        if (stopping_) return;
    }
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    if (!ssl) return;
    if (SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
        ++handshakes_;
        std::string head;
        char chunk[4096];
        int n = 0;
        while (head.find("\r\n\r\n") == std::string::npos && (n = SSL_read(ssl, chunk, sizeof chunk)) > 0)
            head.append(chunk, size_t(n));
        if (head.find("\r\n\r\n") != std::string::npos) {
            ++requests_;
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                      std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" + page_;
            SSL_write(ssl, reply.data(), int(reply.size()));
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
}

}  // namespace kltest
