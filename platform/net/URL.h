// A parsed absolute URL, and the request and response objects of URL loading.
#pragma once

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf {

class URL : public Object {
public:
    PF_CLASS(URL)
    // nullptr when the text is not an absolute URL with a scheme, or when its
    // host is written in a form that other readers could take as another host
    // (characters outside letters, digits, ".-_" and IPv6 literals, a numeric
    // name that is not dotted decimal, a zone).
    static URL* URLWithString(std::string_view text);
    // `text` resolved against `base` (an absolute text ignores the base).
    static URL* URLWithStringRelativeToURL(std::string_view text, const URL* base);

    // Written anew from the parts as read here (user information and unsafe
    // bytes escaped), so that libcurl, the web engine and the desktop all read
    // the same host from it: what is handed on.
    const std::string& absoluteString() const { return text_; }
    // Lower-case scheme; host as written; port -1 when the URL names none.
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    // "/" when the URL has no path; the query without its "?".
    const std::string& path() const { return path_; }
    const std::string& query() const { return query_; }

    // Same scheme, host (in any case) and port (a missing one taken as the
    // scheme's default): where credentials and cookies given for one may go.
    // False when either has no host.
    bool isSameOrigin(const URL* other) const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override { return std::hash<std::string>()(text_); }
    std::string description() const override { return text_; }
    Object* copy() const override { return const_cast<URL*>(this)->retain(); }

private:
    bool initWithText(std::string_view text, const URL* base);
    bool initOpaque(std::string_view text);
    std::string text_, scheme_, host_, path_, query_;
    int port_ = -1;
};

// Header fields in the order they were set; names compare case-insensitively.
class HeaderFields {
public:
    // nullptr when absent.
    const std::string* find(std::string_view name) const;
    // Replaces a field of the same name.
    void set(std::string_view name, std::string_view value);
    // Joins with ", " onto a field of the same name (how replies repeat fields).
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
    // A new autoreleased dictionary of name -> value.
    Dictionary* dictionary() const;

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

enum class URLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
};

// A request: URL, method, header fields, body, cache policy and time-out.
// Nothing is cached by this loader, so every policy loads from the network.
class URLRequest : public Object {
public:
    PF_CLASS(URLRequest)
    static constexpr double kDefaultTimeout = 60.0;
    // Body bytes a reply may bring unless the request names its own limit.
    static constexpr uint64_t kDefaultMaximumBodyLength = 16ull << 20;

    static URLRequest* requestWithURL(URL* url);
    static URLRequest* requestWithURL(URL* url, URLRequestCachePolicy policy, double timeoutInterval);

    URL* url() const { return url_.get(); }
    void setURL(URL* url) { url_ = url; }
    // "GET" by default.
    const std::string& HTTPMethod() const { return method_; }
    void setHTTPMethod(std::string_view method) { method_ = method; }
    Data* HTTPBody() const { return body_.get(); }
    void setHTTPBody(Data* body) { body_ = body; }
    URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }
    // Seconds one exchange may take, reply included, before it fails as timed
    // out (each redirect starts a new exchange).
    double timeoutInterval() const { return timeout_; }
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }
    // Body bytes the reply may bring (a redirect's included); a longer body,
    // or a "Content-Length" announcing one, fails the exchange with
    // URLErrorDataLengthExceedsMaximum and is dropped.
    uint64_t maximumBodyLength() const { return maxBody_; }
    void setMaximumBodyLength(uint64_t bytes) { maxBody_ = bytes; }
    // Whether stored cookies are sent and received cookies stored (default yes).
    bool HTTPShouldHandleCookies() const { return handleCookies_; }
    void setHTTPShouldHandleCookies(bool on) { handleCookies_ = on; }
    // PEM file of the certificate authorities an https server must chain to;
    // empty uses the process default (URLConnection::setDefaultCAFile).
    const std::string& CAFile() const { return caFile_; }
    void setCAFile(std::string_view path) { caFile_ = path; }
    // Whether an https server's certificate and name are checked (default yes).
    bool validatesSecureCertificate() const { return validatesCertificate_; }
    void setValidatesSecureCertificate(bool on) { validatesCertificate_ = on; }

    // nullptr when absent.
    const std::string* valueForHTTPHeaderField(std::string_view name) const { return headers_.find(name); }
    void setValueForHTTPHeaderField(std::string_view value, std::string_view name) { headers_.set(name, value); }
    void addValueForHTTPHeaderField(std::string_view value, std::string_view name) { headers_.add(name, value); }
    void removeValueForHTTPHeaderField(std::string_view name) { headers_.remove(name); }
    const HeaderFields& headerFields() const { return headers_; }

    // A new request with the same values (the body is shared).
    Object* copy() const override;

private:
    Ref<URL> url_;
    std::string method_ = "GET";
    Ref<Data> body_;
    HeaderFields headers_;
    URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::UseProtocolCachePolicy;
    double timeout_ = kDefaultTimeout;
    uint64_t maxBody_ = kDefaultMaximumBodyLength;
    bool handleCookies_ = true;
    std::string caFile_;
    bool validatesCertificate_ = true;
};

// What a server answered before the body: URL, status, header fields and the
// MIME type and text encoding read from "Content-Type". Archived as "URL",
// "statusCode" and "headerFields".
class URLResponse : public Object, public Coding {
public:
    PF_CLASS(URLResponse)
    URLResponse(URL* url, int statusCode, HeaderFields headers);
    // Lets keyed archives hold responses (once per process; any thread).
    static void registerCoding();
    void encodeWithCoder(KeyedArchiver& coder) override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    URL* url() const { return url_.get(); }
    int statusCode() const { return status_; }
    // Lower-case MIME type, empty when the reply named none.
    const std::string& MIMEType() const { return mimeType_; }
    // The "charset" parameter, lower-case, empty when absent.
    const std::string& textEncodingName() const { return encoding_; }
    // "Content-Length", or -1 when unknown.
    long long expectedContentLength() const { return expectedLength_; }
    const std::string* valueForHTTPHeaderField(std::string_view name) const { return headers_.find(name); }
    const HeaderFields& headerFields() const { return headers_; }
    // A new autoreleased dictionary of the header fields.
    Dictionary* allHeaderFields() const { return headers_.dictionary(); }

private:
    URLResponse() = default;
    Ref<URL> url_;
    int status_ = 0;
    HeaderFields headers_;
    std::string mimeType_, encoding_;
    long long expectedLength_ = -1;
};

// The domain of URL loading errors and the codes callers test for.
inline constexpr std::string_view kURLErrorDomain = "NSURLErrorDomain";
enum URLErrorCode : long {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorNotConnectedToInternet = -1009,
    URLErrorBadServerResponse = -1011,
    URLErrorDataLengthExceedsMaximum = -1103,
    URLErrorSecureConnectionFailed = -1200,
    URLErrorServerCertificateUntrusted = -1202,
};
// An autoreleased error of kURLErrorDomain with the code's description; the
// failing URL's text goes under "NSErrorFailingURLStringKey".
// `description` replaces the code's usual text where the cause is known better.
Error* urlError(long code, const URL* url, const char* description = nullptr);

}  // namespace pf
