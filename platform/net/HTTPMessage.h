// HTTP messages, challenges and read streams: the layer an HTTP client library
// builds its own request logic on. Nothing here follows redirects, answers
// challenges or caches: a 3xx, 401 or 407 reply is handed over as it came.
#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/net/URL.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

class RunLoop;

// A request (method, URL, version, header fields) or a response (status,
// status line, version, header fields). Body bytes travel in streams.
class HTTPMessage : public Object {
public:
    PF_CLASS(HTTPMessage)
    static constexpr std::string_view kVersion1_0 = "HTTP/1.0";
    static constexpr std::string_view kVersion1_1 = "HTTP/1.1";

    // nullptr without a URL or a method.
    static HTTPMessage* createRequest(std::string_view method, URL* url, std::string_view version);
    static HTTPMessage* createEmpty(bool isRequest);

    bool isRequest() const { return isRequest_; }
    const std::string& method() const { return method_; }
    URL* url() const { return url_.get(); }
    const std::string& version() const { return version_; }
    int statusCode() const { return status_; }
    // The whole first line of a response ("HTTP/1.1 200 OK").
    const std::string& statusLine() const { return statusLine_; }
    bool isHeaderComplete() const { return headerComplete_; }

    const std::string* headerFieldValue(std::string_view name) const { return headers_.find(name); }
    void setHeaderFieldValue(std::string_view name, std::string_view value) { headers_.set(name, value); }
    void removeHeaderField(std::string_view name) { headers_.remove(name); }
    void setHeaderFields(HeaderFields fields) { headers_ = std::move(fields); }
    const HeaderFields& headerFields() const { return headers_; }

    // Response building (the stream does this as lines arrive).
    void setStatusLine(std::string_view line);
    void addHeaderLine(std::string_view name, std::string_view value);
    // Each "Set-Cookie" field of a response on its own (fields join with ", "
    // in headerFields(), which cookie dates make ambiguous).
    const std::vector<std::string>& setCookieLines() const { return setCookies_; }
    void setHeaderComplete() { headerComplete_ = true; }

    Object* copy() const override;

private:
    bool isRequest_ = true;
    std::string method_;
    Ref<URL> url_;
    std::string version_{kVersion1_1};
    int status_ = 0;
    std::string statusLine_;
    bool headerComplete_ = false;
    HeaderFields headers_;
    std::vector<std::string> setCookies_;
};

// A challenge read from a 401 (server) or 407 (proxy) response, and the
// computation of the answer for the schemes Basic and Digest (MD5, qop auth).
class HTTPAuthentication : public Object {
public:
    PF_CLASS(HTTPAuthentication)
    static constexpr std::string_view kSchemeBasic = "Basic";
    static constexpr std::string_view kSchemeDigest = "Digest";
    static constexpr std::string_view kSchemeNTLM = "NTLM";
    // Why a challenge is no longer valid.
    static constexpr long kErrorBadUserName = -1001;
    static constexpr long kErrorBadPassword = -1002;
    static constexpr long kErrorUnsupportedScheme = -1000;

    // nullptr when the response holds no challenge this layer can read.
    static HTTPAuthentication* createFromResponse(const HTTPMessage* response);

    const std::string& scheme() const { return scheme_; }
    const std::string& realm() const { return realm_; }
    bool isProxy() const { return proxy_; }
    // Valid while answering it may still succeed; *error gets the reason.
    bool isValid(long* error = nullptr) const;
    bool requiresUserNameAndPassword() const { return valid_; }
    bool requiresAccountDomain() const { return scheme_ == kSchemeNTLM; }
    // A further challenge after credentials were applied: a Digest challenge
    // marked stale stays valid with its new nonce; any other makes it invalid
    // (bad password).
    void updateWithResponse(const HTTPMessage* response);

    // Sets "Authorization" (or "Proxy-Authorization") on the request. False for
    // a scheme this layer cannot answer or an invalid challenge.
    bool applyCredentials(HTTPMessage* request, std::string_view user, std::string_view password);

private:
    bool readChallenge(const HTTPMessage* response);
    std::string scheme_, realm_, nonce_, opaque_, qop_, algorithm_;
    bool proxy_ = false;
    bool valid_ = true;
    bool applied_ = false;
    long error_ = 0;
    unsigned nonceCount_ = 0;
};

// A TLS client identity: a PEM certificate and its private key.
struct ClientIdentity {
    std::string certificateFile, keyFile;
};

// One HTTP exchange over libcurl, read the way a byte stream is read.
//
// Events go to the client on the run loop the stream is scheduled on:
// bytes available (read them with read()), then end or error. While the
// stream is not scheduled no event is sent and the transfer pauses once its
// buffer fills. The transfer runs on the shared network driver thread.
class HTTPReadStream : public Object {
public:
    PF_CLASS(HTTPReadStream)
    enum Event : unsigned { HasBytesAvailable = 2, ErrorOccurred = 8, EndEncountered = 16 };
    enum class ProxyType { HTTP, HTTPS, SOCKS };
    // Reads up to `length` body bytes into the buffer: the count, 0 at the
    // end, negative on error. Called on the driver thread.
    using BodySource = std::function<long(uint8_t* buffer, size_t length)>;
    using Client = std::function<void(HTTPReadStream*, Event)>;

    // A stream for the request message, which it reads when it opens (not
    // before); `body` (optional) supplies `bodyLength` bytes. nullptr without a
    // URL of scheme http or https.
    static HTTPReadStream* createForHTTPRequest(HTTPMessage* request, BodySource body = {}, uint64_t bodyLength = 0);
    ~HTTPReadStream() override;

    void setProxy(ProxyType type, std::string_view host, int port);
    void setValidatesCertificateChain(bool on) { validates_ = on; }
    void setClientIdentity(const ClientIdentity& identity) { identity_ = identity; }
    // PEM file of trusted authorities; empty: the process default.
    void setCAFile(std::string_view path) { caFile_ = path; }
    // With persistence off the exchange gets a connection of its own that is
    // closed afterwards.
    void setAttemptPersistentConnection(bool on) { persistent_ = on; }
    // Opens a new connection instead of taking an idle kept-alive one.
    void forbidReuseOfExistingConnections() { fresh_ = true; }
    // Closes the connection when the exchange ends instead of keeping it.
    void forbidConnectionReuse();
    // Seconds allowed to connect (0: curl's default).
    void setConnectTimeout(double seconds) { connectTimeout_ = seconds; }

    // The run loop of the thread that runs every stream's transfer: a stream
    // scheduled there reaches its client without a hop between threads.
    static RunLoop* transferRunLoop();
    // Runs fn on that thread once it has nothing more to do for now (before
    // it waits for the network), and under steady load after a few passes at
    // the latest: for work that gathers what several passes bring.
    static void whenTransfersPause(std::function<void()> fn);

    void setClient(Client client) { client_ = std::move(client); }
    void scheduleInRunLoop(RunLoop* loop);
    void unscheduleFromRunLoop();
    bool isScheduled() const;
    bool open();
    void close();

    // Buffered body bytes; read() takes up to `length` of them.
    bool hasBytesAvailable() const;
    size_t bytesAvailable() const;
    long read(uint8_t* buffer, size_t length);
    // Moves up to `length` buffered bytes onto the end of `data` (one copy); the count.
    size_t appendTo(Data* data, size_t length);
    // Lets the transfer buffer up to `limit` body bytes (1 MB by default)
    // before it pauses, received from now on into `storage`: its contents are
    // dropped, its capacity used as it is (a buffer used before takes the
    // bytes without touching fresh memory).
    //
    // A client that reads nothing at HasBytesAvailable leaves the bytes
    // buffered: it hears of them again when more arrive, and at the end
    // (EndEncountered comes with them still buffered). It must read or take
    // them before the buffer reaches its limit, or the transfer stays paused.
    // A transfer paused at the old limit goes on if the new one leaves room.
    void setBuffer(std::vector<uint8_t> storage, size_t limit);
    // Whether the transfer waits for the client to read or take buffered bytes.
    bool isPaused() const;
    // Every buffered byte at once: the buffer itself when none was read from it.
    std::vector<uint8_t> takeBuffered();
    // The response once its header is complete (a copy), else nullptr.
    HTTPMessage* copyResponseHeader() const;
    // The same without a copy: the stream's own response, which stays as it
    // is from then on. For reading only.
    Ref<HTTPMessage> responseHeader() const;
    // Body bytes handed to the connection so far.
    uint64_t bytesWrittenCount() const;
    // Set once the error event was sent: domain "NSPOSIXErrorDomain" (errno
    // values) or "kCFErrorDomainCFNetwork" with curl's result in the user info.
    Error* streamError() const;
    // Set when the exchange did not reuse a kept-alive connection.
    bool usedNewConnection() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    Ref<HTTPMessage> request_;
    BodySource body_;
    uint64_t bodyLength_ = 0;
    bool validates_ = true;
    bool persistent_ = true;
    bool fresh_ = false;
    double connectTimeout_ = 0;
    ClientIdentity identity_;
    std::string caFile_;
    std::string proxy_;
    int proxyCurlType_ = 0;
    bool opened_ = false;
    Client client_;
};

}  // namespace pf
