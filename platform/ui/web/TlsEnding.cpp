/*
 * Runs TLS toward the origin as a client and toward the engine as a server, through a libssl
 * loaded at run time. `ready()` has to succeed first: it fills the function pointers the rest of
 * the code calls through and makes the context `refuse()` needs. `make()` then pairs a host with
 * an identity, and `connect()` and `accept()` each drive a handshake through `shakeHands()` and
 * hand back a `TlsStream` for the relay. Descriptors stay the caller's, while sessions and
 * contexts are freed here. OpenSSL's error queue belongs to the thread, so stale entries are
 * cleared before a result is judged by it.
 */
#include "platform/ui/web/TlsEnding.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <random>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SharedLibrary.h"
#include "platform/net/URL.h"

namespace pf {

namespace {

// The library's functions, looked up when it first loads. Each is a pointer
// of the function's own name, so calls in this namespace (the library's
// macros included) reach the pointers.
#define KL_TLS_FUNCTIONS(X)          \
    X(ASN1_INTEGER_set)              \
    X(BIO_ctrl)                      \
    X(BIO_free)                      \
    X(BIO_new)                       \
    X(BIO_s_mem)                     \
    X(ERR_clear_error)               \
    X(ERR_error_string_n)            \
    X(ERR_get_error)                 \
    X(EVP_PKEY_Q_keygen)             \
    X(EVP_PKEY_free)                 \
    X(EVP_sha256)                    \
    X(OPENSSL_init_ssl)              \
    X(PEM_write_bio_X509)            \
    X(SSL_CTX_ctrl)                  \
    X(SSL_CTX_free)                  \
    X(SSL_CTX_load_verify_file)      \
    X(SSL_CTX_new)                   \
    X(SSL_CTX_set_alpn_select_cb)    \
    X(SSL_CTX_set_client_hello_cb)   \
    X(SSL_CTX_set_options)           \
    X(SSL_CTX_set_verify)            \
    X(SSL_CTX_use_PrivateKey)        \
    X(SSL_CTX_use_certificate)       \
    X(SSL_ctrl)                      \
    X(SSL_do_handshake)              \
    X(SSL_free)                      \
    X(SSL_get0_param)                \
    X(SSL_get_error)                 \
    X(SSL_get_verify_result)         \
    X(SSL_new)                       \
    X(SSL_read)                      \
    X(SSL_set_accept_state)          \
    X(SSL_set_alpn_protos)           \
    X(SSL_set_connect_state)         \
    X(SSL_set_fd)                    \
    X(SSL_set_hostflags)             \
    X(SSL_shutdown)                  \
    X(SSL_write)                     \
    X(TLS_client_method)             \
    X(TLS_server_method)             \
    X(X509V3_EXT_conf_nid)           \
    X(X509V3_set_ctx)                \
    X(X509_EXTENSION_free)           \
    X(X509_NAME_add_entry_by_txt)    \
    X(X509_VERIFY_PARAM_set1_host)   \
    X(X509_VERIFY_PARAM_set1_ip_asc) \
    X(X509_add_ext)                  \
    X(X509_free)                     \
    X(X509_get_serialNumber)         \
    X(X509_get_subject_name)         \
    X(X509_getm_notAfter)            \
    X(X509_getm_notBefore)           \
    X(X509_gmtime_adj)               \
    X(X509_new)                      \
    X(X509_set_issuer_name)          \
    X(X509_set_pubkey)               \
    X(X509_set_version)              \
    X(X509_sign)                     \
    X(X509_verify_cert_error_string)

// The type comes from the header's global declaration, while the pointer lives in this namespace
// and hides it. Until `ready()` has loaded the library each pointer is null, and a call through it
// would crash.
#define KL_TLS_POINTER(name) decltype(&::name) name = nullptr;
KL_TLS_FUNCTIONS(KL_TLS_POINTER)
#undef KL_TLS_POINTER

// The only protocol spoken on both sessions, so that their bytes match.
constexpr unsigned char kHttp11[] = "\x08http/1.1";
// ALPN's wire form is a length byte and then the name: 1 + 8 = 9 bytes here. `sizeof` gives 10, as
// it counts the closing NUL.
constexpr size_t kHttp11Length = sizeof kHttp11 - 1;

// How long the certificate made for the host is valid: longer than any run.
constexpr long kCertificateDays = 400;

// Refuses every handshake once the client's hello is read, with an alert.
SSL_CTX* refusingContext = nullptr;

// Answers the oldest queued error, the one nearest the cause, and drops the rest so that they
// cannot be blamed on a later call. Empty when nothing was queued.
std::string lastError() {
    char text[256] = "";
    if (const unsigned long e = ERR_get_error()) ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return text;
}

// Whether `host` is an IP address (without brackets).
bool isAddress(const std::string& host) {
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// "[::1]" becomes "::1", the form that `inet_pton` and the certificate functions take; any other
// host comes back unchanged.
std::string withoutBrackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// Shared by both directions, so that the engine's session and the origin's have the same protocol
// floor and end of stream.
void setCommonOptions(SSL_CTX* ctx) {
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // An end without close_notify ends the stream, as it ends a socket's.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    // A write may take only part of the bytes, and a retry may pass them from another address.
    // Without the second mode, OpenSSL fails a retry whose buffer has moved.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

// Walks the engine's ALPN list, where each name follows its length byte. For "\x02h2\x08http/1.1"
// (12 bytes), the name at 0 has length 2 and does not match, so `i` moves to 3; there the length
// is 8, 3 + 1 + 8 = 12 still fits, and `*out` points at offset 4. It points into the engine's own
// list, so nothing is allocated.
int selectHttp11(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in, unsigned inLength,
                 void*) {
    for (unsigned i = 0; i < inLength;) {
        const unsigned length = in[i];
        // A length that runs past the end stops the walk before the comparison could read beyond
        // the list.
        if (i + 1 + length > inLength) break;
        if (length == kHttp11Length - 1 && std::equal(in + i + 1, in + i + 1 + length, kHttp11 + 1)) {
            *out = in + i + 1;
            *outLength = static_cast<unsigned char>(length);
            return SSL_TLSEXT_ERR_OK;
        }
        i += 1 + length;
    }
    return SSL_TLSEXT_ERR_NOACK;  // the engine then speaks HTTP/1.1 as well
}

// `connect()` reports a timeout under its own code; `accept()` treats anything but Done alike.
enum class Handshake { Done, Failed, TimedOut };

// Repeats the handshake step, waiting in between for whichever direction OpenSSL asks for. `until`
// is checked only in `await`, so `fd` must be non-blocking for the limit to hold. On failure the
// error queue is left as it is, for the caller to read or clear.
Handshake shakeHands(SSL* ssl, int fd, TlsEnding::Time until, const TlsEnding::Await& await) {
    for (;;) {
        // `SSL_get_error` also looks at the thread's queue, so an entry left by an earlier call
        // could turn a plain "want read" into a failure.
        ERR_clear_error();
        const int r = SSL_do_handshake(ssl);
        if (r == 1) return Handshake::Done;
        const int e = SSL_get_error(ssl, r);
        const short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (!events) return Handshake::Failed;
        // `await` answers false both for a passed deadline and for a stopping gate; the clock
        // tells which it was.
        if (!await(fd, events, until))
            return std::chrono::steady_clock::now() >= until ? Handshake::TimedOut : Handshake::Failed;
    }
}

// A TLS session over a socket, for the gate's relay.
class TlsStream final : public GateStream {
public:
    // Takes over `ssl`, whose handshake must be finished. Freeing it leaves the descriptor open,
    // since `SSL_set_fd` does not give the session ownership of it.
    TlsStream(int fd, SSL* ssl) : GateStream(fd), ssl_(ssl) {}
    ~TlsStream() override { SSL_free(ssl_); }

    // The session can hold decrypted bytes that `poll()` on the descriptor does not show, so a
    // caller should read on until kWouldBlock before it waits. The length is capped because
    // `SSL_read` takes an int.
    long read(void* into, size_t length, short* wants) override {
        ERR_clear_error();
        const int n = SSL_read(ssl_, into, int(std::min<size_t>(length, INT_MAX)));
        return n > 0 ? n : outcome(n, wants, true);
    }
    // May take fewer bytes than given. After kWouldBlock the same bytes have to be offered again,
    // since OpenSSL may already have encrypted part of them.
    long write(const void* bytes, size_t length, short* wants) override {
        ERR_clear_error();
        const int n = SSL_write(ssl_, bytes, int(std::min<size_t>(length, INT_MAX)));
        return n > 0 ? n : outcome(n, wants, false);
    }
    // The close_notify has to go before the socket's write side is shut, or it could no longer be
    // sent. Reading stays possible afterwards.
    void endWrites() override {
        ERR_clear_error();
        SSL_shutdown(ssl_);  // close_notify, as far as the socket takes it now
        ::shutdown(fd(), SHUT_WR);
    }

private:
    // Turns a result of 0 or less into the codes of `GateStream`. `*wants` is set only with
    // kWouldBlock, and it need not match the call: a read may have to wait for POLLOUT when the
    // protocol itself has something to send.
    long outcome(int n, short* wants, bool reading) {
        switch (SSL_get_error(ssl_, n)) {
            // The other side has ended its stream, by close_notify or, given the common options,
            // by just closing. That is a normal end for a reader, but a writer's bytes were not
            // taken.
            case SSL_ERROR_ZERO_RETURN: return reading ? 0 : kFailed;
            case SSL_ERROR_WANT_READ: *wants = POLLIN; return kWouldBlock;
            case SSL_ERROR_WANT_WRITE: *wants = POLLOUT; return kWouldBlock;
            default: return kFailed;
        }
    }

    SSL* ssl_;
};

}  // namespace

// The key and certificate made for one host, and the context that shows them.
struct TlsEnding::Identity {
    // Owned here. Each session made from it holds a reference of its own, so a running one
    // outlives the identity.
    SSL_CTX* server = nullptr;
    std::string certificate;  // PEM
    ~Identity() {
        if (server) SSL_CTX_free(server);
    }
};

namespace {

// A throwaway P-256 key and a certificate it signs itself, for `host` alone
// (its DNS name or IP address); nullptr with *error.
std::shared_ptr<const TlsEnding::Identity> makeIdentity(const std::string& host, std::string* error) {
    // Every OpenSSL object starts out null or is tested, so a failure at any step falls through to
    // the one cleanup at the end.
    auto identity = std::make_shared<TlsEnding::Identity>();
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    X509_EXTENSION* names = nullptr;
    BIO* pem = nullptr;
    bool made = false;
    const std::string bare = withoutBrackets(host);
    if (key && cert) {
        std::random_device random;
        X509_set_version(cert, X509_VERSION_3);
        // The mask keeps 31 bits, so the serial is never negative and fits a long of any width.
        ASN1_INTEGER_set(X509_get_serialNumber(cert), long(random() & 0x7fffffff));
        // Starting a day back keeps the certificate valid for a clock that runs somewhat behind.
        X509_gmtime_adj(X509_getm_notBefore(cert), -24 * 3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), kCertificateDays * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        // A longer host loses nothing that matters, as the alternative name below carries it
        // whole.
        const std::string common = bare.substr(0, 64);  // the longest a common name may be
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common.c_str()),
                                   -1, -1, 0);
        // Copies the subject, so it must come after the common name is added; equal names are what
        // make the certificate self-issued.
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        // "localhost" gives "DNS:localhost" and "[::1]" gives "IP:::1". An address has to be
        // entered as IP, because clients do not match addresses against DNS names.
        const std::string alt = (isAddress(bare) ? "IP:" : "DNS:") + bare;
        names = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, alt.c_str());
        pem = BIO_new(BIO_s_mem());
        // The order matters: the signature covers the extensions, so the name is added before
        // signing, and the PEM is written only from the signed certificate.
        made = names && X509_add_ext(cert, names, -1) && X509_sign(cert, key, EVP_sha256()) && pem &&
               PEM_write_bio_X509(pem, cert);
    }
    if (made) {
        char* text = nullptr;
        const long length = BIO_get_mem_data(pem, &text);
        // `text` points into the BIO's own memory, so it is copied before the BIO is freed.
        identity->certificate.assign(text, size_t(std::max(0L, length)));
        identity->server = SSL_CTX_new(TLS_server_method());
        // The context takes its own references to the certificate and key, which is why both are
        // still freed below.
        made = identity->server && SSL_CTX_use_certificate(identity->server, cert) &&
               SSL_CTX_use_PrivateKey(identity->server, key);
    }
    if (made) {
        setCommonOptions(identity->server);
        // With no session cache, each engine connection goes through a full handshake.
        SSL_CTX_set_session_cache_mode(identity->server, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_alpn_select_cb(identity->server, selectHttp11, nullptr);
    } else {
        *error = "cannot make a certificate for " + host + ": " + lastError();
    }
    if (pem) BIO_free(pem);
    if (names) X509_EXTENSION_free(names);
    if (cert) X509_free(cert);
    if (key) EVP_PKEY_free(key);
    // When not made, dropping `identity` also frees a server context that was already created.
    return made ? identity : nullptr;
}

}  // namespace

// The static is initialized once, even when threads race, and the others wait for it. A failure is
// remembered too: later calls answer false without trying again.
bool TlsEnding::ready() {
    static const bool loaded = [] {
        // Pairs each symbol's name with the address of its pointer, for the loader to fill.
        const LibraryFunction functions[] = {
#define KL_TLS_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
            KL_TLS_FUNCTIONS(KL_TLS_SLOT)
#undef KL_TLS_SLOT
        };
        crypto::startLibrary();
        // `OPENSSL_init_ssl` is itself one of the loaded pointers, so it may be called only after
        // the load succeeded.
        if (!loadSharedLibrary("libssl.so.3", functions) || !OPENSSL_init_ssl(0, nullptr)) {
            logf("WebView: the TLS library cannot be used, so pages of the services cannot load");
            return false;
        }
        // Set last among the needs of this code, so a non-null value also tells `make()` that the
        // pointers are usable.
        refusingContext = SSL_CTX_new(TLS_server_method());
        if (!refusingContext) return false;
        SSL_CTX_set_client_hello_cb(
            refusingContext,
            [](SSL*, int* alert, void*) {
                *alert = SSL_AD_HANDSHAKE_FAILURE;
                // Ends the handshake at the hello, before any certificate is needed; this context
                // has none.
                return SSL_CLIENT_HELLO_ERROR;
            },
            nullptr);
        return true;
    }();
    return loaded;
}

std::shared_ptr<const TlsEnding> TlsEnding::make(const std::string& host, const std::string& authorities, Limits limits,
                                                 const TlsEnding* previous, std::string* error) {
    // Does not load the library itself: without an earlier successful `ready()`, it fails here
    // instead of calling through null pointers.
    if (!refusingContext) {
        *error = "the TLS library cannot be used";
        return nullptr;
    }
    std::shared_ptr<TlsEnding> ending(new TlsEnding);
    ending->host_ = host;
    // Only the path is kept. A file that cannot be read shows up in `connect()`, not here.
    ending->authorities_ = authorities;
    // Kept for the code that opens the onward connection; the handshakes here go by the `until`
    // they are given.
    ending->limits_ = limits;
    // Reusing the identity keeps the certificate the engine was told to accept, even when the
    // authorities or limits have changed. The hosts must be equal as strings.
    ending->identity_ = previous && previous->host_ == host ? previous->identity_ : makeIdentity(host, error);
    if (!ending->identity_) return nullptr;
    return ending;
}

TlsEnding::~TlsEnding() = default;

const std::string& TlsEnding::certificate() const { return identity_->certificate; }

// Builds a fresh client context, binds the expected name to the session, and shakes hands. `fd` is
// never closed here, whether this succeeds or fails.
std::unique_ptr<GateStream> TlsEnding::connect(int fd, Time until, const Await& await, GateFailure* failure) const {
    // The authorities are read for each connection: what they say may change.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        *failure = {URLErrorSecureConnectionFailed, lastError()};
        return nullptr;
    }
    setCommonOptions(ctx);
    // With no callback to overrule it, a failed check of the chain or the name fails the
    // handshake, so Done means that both held.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (!SSL_CTX_load_verify_file(ctx, authorities_.c_str())) {
        SSL_CTX_free(ctx);
        *failure = {URLErrorServerCertificateUntrusted,
                    "the authorities of " + authorities_ + " cannot be read: " + lastError()};
        return nullptr;
    }
    SSL* ssl = SSL_new(ctx);
    SSL_CTX_free(ctx);  // held by the session
    const std::string name = withoutBrackets(host_);
    const bool address = isAddress(name);
    // `SSL_set_alpn_protos` answers 0 for success, the reverse of its neighbors.
    bool set = ssl && SSL_set_fd(ssl, fd) && SSL_set_alpn_protos(ssl, kHttp11, kHttp11Length) == 0;
    if (set && address) {
        // Matched against the certificate's IP entries. No SNI is sent, since that extension
        // carries DNS names only.
        set = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str());
    } else if (set) {
        // As the game's clients match it: among the certificate's alternative
        // names alone, never its common name, and a wildcard only as a whole
        // label.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // The length 0 has OpenSSL measure the string itself.
        set = X509_VERIFY_PARAM_set1_host(SSL_get0_param(ssl), name.c_str(), 0) &&
              SSL_set_tlsext_host_name(ssl, name.c_str());
    }
    if (!set) {
        *failure = {URLErrorSecureConnectionFailed, lastError()};
        if (ssl) SSL_free(ssl);
        return nullptr;
    }
    SSL_set_connect_state(ssl);
    const Handshake outcome = shakeHands(ssl, fd, until, await);
    // The stream now owns `ssl`; the paths below free it themselves.
    if (outcome == Handshake::Done) return std::make_unique<TlsStream>(fd, ssl);
    // Asked first, because a rejected certificate otherwise looks like any failed handshake. The
    // result is also X509_V_OK when no certificate was checked yet, so a timeout or a broken
    // connection falls through to the cases below.
    const long verified = SSL_get_verify_result(ssl);
    if (verified != X509_V_OK) {
        *failure = {URLErrorServerCertificateUntrusted, std::string("its certificate is not one that ") + authorities_ +
                                                            " signed (" + X509_verify_cert_error_string(verified) +
                                                            ")"};
    } else if (outcome == Handshake::TimedOut) {
        *failure = {URLErrorTimedOut, "it did not finish its TLS handshake in time"};
    } else {
        // May be empty, for instance when the other side just closed; the parentheses are then
        // left out.
        const std::string why = lastError();
        *failure = {URLErrorSecureConnectionFailed,
                    "its TLS handshake failed" + (why.empty() ? std::string() : " (" + why + ")")};
    }
    SSL_free(ssl);
    return nullptr;
}

// Gives no reason for a failure, unlike `connect()`, and clears the queue so that none of it
// reaches later work on this thread.
std::unique_ptr<GateStream> TlsEnding::accept(int fd, Time until, const Await& await) const {
    SSL* ssl = SSL_new(identity_->server);
    if (!ssl || !SSL_set_fd(ssl, fd)) {
        if (ssl) SSL_free(ssl);
        return nullptr;
    }
    SSL_set_accept_state(ssl);
    if (shakeHands(ssl, fd, until, await) == Handshake::Done) return std::make_unique<TlsStream>(fd, ssl);
    SSL_free(ssl);
    ERR_clear_error();
    return nullptr;
}

// Does nothing when `ready()` has not succeeded. An engine that sends no hello is waited for until
// `until` and gets no alert.
void TlsEnding::refuse(int fd, Time until, const Await& await) {
    SSL* ssl = refusingContext ? SSL_new(refusingContext) : nullptr;
    if (!ssl) return;
    if (SSL_set_fd(ssl, fd)) {
        SSL_set_accept_state(ssl);
        shakeHands(ssl, fd, until, await);  // fails once the hello is read, with the alert sent
    }
    SSL_free(ssl);
    ERR_clear_error();
}

}  // namespace pf
