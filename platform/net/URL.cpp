#include "platform/net/URL.h"
#include "platform/net/HeaderText.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace pf {

namespace {

using net_text::lower;
using net_text::sameName;
using net_text::trim;

// One part of a parsed URL, empty when absent.
std::string urlPart(CURLU* u, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(u, part, &value, 0) != CURLUE_OK || !value) return {};
    std::string out(value);
    curl_free(value);
    return out;
}

// The last few absolute texts this thread parsed and their parts: a client
// asks the same few addresses again and again, and the parser is costly.
struct ParsedText {
    std::string input, text, scheme, host, path, query;
    int port = -1;
};
constexpr size_t kRecentParses = 4;
constexpr size_t kLongestRemembered = 2048;  // a longer text is parsed each time
thread_local ParsedText recentParses[kRecentParses];
thread_local size_t nextRecentParse = 0;

bool urlUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// `text` with each byte `escapes` names written as %XX.
template <typename Escapes>
std::string escapedBytes(std::string_view text, Escapes escapes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (escapes(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Bytes no reader takes as themselves: controls, spaces and non-ASCII.
bool unsafeByte(unsigned char c) { return c <= ' ' || c >= 0x7f; }

// User name and password: all but letters, digits, "-._~", the sub-delimiters
// and "%" is escaped, so that no reader ends the user information early.
bool userInfoEscape(unsigned char c) {
    return !urlUnreserved(c) && c != '%' && std::string_view("!$&'()*+,;=").find(char(c)) == std::string_view::npos;
}

bool isDottedDecimal(std::string_view host) {
    int parts = 0;
    while (true) {
        const size_t dot = host.find('.');
        std::string_view part = host.substr(0, dot);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
        int value = 0;
        for (char c : part) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) return parts == 4;
        host.remove_prefix(dot + 1);
    }
}

// False when another reader could take the host the parser read for another:
// anything but letters, digits, ".", "-" and "_" outside
// an IPv6 literal, and a name whose last label starts with a digit (which
// readers take as an IPv4 address in their own ways) unless it is one in
// dotted decimal.
bool plainHost(std::string_view host) {
    if (host.empty()) return true;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        return std::all_of(host.begin() + 1, host.end() - 1,
                           [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
    }
    const bool name = std::all_of(host.begin(), host.end(),
                                  [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; });
    if (!name) return false;
    std::string_view label = host;
    if (label.back() == '.') label.remove_suffix(1);
    label = label.substr(label.rfind('.') + 1);
    return label.empty() || !std::isdigit(static_cast<unsigned char>(label[0])) || isDottedDecimal(host);
}

}  // namespace

URL* URL::URLWithString(std::string_view text) {
    return createWith<URL>([&](URL* u) { return u->initWithText(text, nullptr); });
}

URL* URL::URLWithStringRelativeToURL(std::string_view text, const URL* base) {
    return createWith<URL>([&](URL* u) { return u->initWithText(text, base); });
}

bool URL::initWithText(std::string_view text, const URL* base) {
    if (text.empty() && !base) return false;
    if (!base)
        for (const ParsedText& p : recentParses)
            if (!p.text.empty() && p.input == text) {
                text_ = p.text;
                scheme_ = p.scheme;
                host_ = p.host;
                path_ = p.path;
                query_ = p.query;
                port_ = p.port;
                return true;
            }
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = true;
    if (base) ok = curl_url_set(u, CURLUPART_URL, base->text_.c_str(), 0) == CURLUE_OK;
    if (base && (text.empty() || text.front() == '#')) {
        // The base document itself, with the reference's fragment or none (the
        // parser would drop the base's last segment).
        const std::string fragment(text.empty() ? std::string_view() : text.substr(1));
        ok = ok && curl_url_set(u, CURLUPART_FRAGMENT, fragment.empty() ? nullptr : fragment.c_str(),
                                CURLU_URLENCODE) == CURLUE_OK;
    } else {
        // Spaces and other unsafe bytes in a redirect's location are escaped, not refused.
        ok = ok && curl_url_set(u, CURLUPART_URL, std::string(text).c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) == CURLUE_OK;
    }
    if (ok) {
        scheme_ = lower(urlPart(u, CURLUPART_SCHEME));
        host_ = urlPart(u, CURLUPART_HOST);
        // Backslashes are escaped in the path: the web engine reads them as slashes.
        path_ = escapedBytes(urlPart(u, CURLUPART_PATH), [](unsigned char c) { return unsafeByte(c) || c == '\\'; });
        if (path_.empty()) path_ = "/";
        query_ = escapedBytes(urlPart(u, CURLUPART_QUERY), unsafeByte);
        std::string port = urlPart(u, CURLUPART_PORT);
        port_ = port.empty() ? -1 : std::atoi(port.c_str());
        // A path that does not start with "/" ("file:h/x") would run into the
        // authority of the text written below and read back as a host.
        ok = !scheme_.empty() && plainHost(host_) && urlPart(u, CURLUPART_ZONEID).empty() && path_.front() == '/';
        // The text handed on (to libcurl, the web engine, the desktop) is
        // written anew from the parts as read here, so every reader takes the
        // same host from it.
        if (ok) {
            text_ = scheme_ + "://";
            const std::string user = urlPart(u, CURLUPART_USER), password = urlPart(u, CURLUPART_PASSWORD);
            if (!user.empty() || !password.empty()) {
                text_ += escapedBytes(user, userInfoEscape);
                if (!password.empty()) text_ += ":" + escapedBytes(password, userInfoEscape);
                text_ += '@';
            }
            text_ += host_;
            if (!port.empty()) text_ += ":" + port;
            text_ += path_;
            if (!query_.empty()) text_ += "?" + query_;
            const std::string fragment = urlPart(u, CURLUPART_FRAGMENT);
            if (!fragment.empty()) text_ += "#" + escapedBytes(fragment, unsafeByte);
        }
    }
    curl_url_cleanup(u);
    if (ok && !base && text.size() <= kLongestRemembered) {
        ParsedText& p = recentParses[nextRecentParse++ % kRecentParses];
        p = {std::string(text), text_, scheme_, host_, path_, query_, port_};
    }
    if (!ok && !base) ok = initOpaque(text);
    return ok;
}

// "scheme:rest" without an authority ("mailto:x", an application's own
// "word:command:argument" links), which the parser above refuses: kept as
// written, the rest as its path.
bool URL::initOpaque(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size() || text[colon + 1] == '/')
        return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    // A scheme that names a host reads "http:\\host" or "http:host" as a
    // host: only the parser above reads those.
    const std::string scheme = lower(std::string(text.substr(0, colon)));
    for (const char* s : {"http", "https", "ws", "wss", "ftp", "file"})
        if (scheme == s) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    for (char c : text)
        if (static_cast<unsigned char>(c) <= ' ') return false;
    text_ = text;
    scheme_ = scheme;
    std::string_view rest = text.substr(colon + 1);
    rest = rest.substr(0, rest.find('#'));
    const size_t q = rest.find('?');
    path_ = rest.substr(0, q);
    query_ = q == std::string_view::npos ? std::string() : std::string(rest.substr(q + 1));
    host_.clear();
    port_ = -1;
    return true;
}

namespace {
int effectivePort(const URL* u) {
    if (u->port() >= 0) return u->port();
    if (u->scheme() == "https" || u->scheme() == "wss") return 443;
    if (u->scheme() == "http" || u->scheme() == "ws") return 80;
    return -1;
}
}  // namespace

bool URL::isSameOrigin(const URL* other) const {
    return other && !host_.empty() && other->scheme_ == scheme_ && sameName(other->host_, host_) &&
           effectivePort(other) == effectivePort(this);
}

bool URL::isEqual(const Object* other) const {
    auto* u = dynamic_cast<const URL*>(other);
    return u && u->text_ == text_;
}

const std::string* HeaderFields::find(std::string_view name) const {
    for (const auto& [n, v] : fields_)
        if (sameName(n, name)) return &v;
    return nullptr;
}

void HeaderFields::set(std::string_view name, std::string_view value) {
    for (auto& [n, v] : fields_)
        if (sameName(n, name)) {
            v = value;
            return;
        }
    fields_.emplace_back(std::string(name), std::string(value));
}

void HeaderFields::add(std::string_view name, std::string_view value) {
    for (auto& [n, v] : fields_)
        if (sameName(n, name)) {
            v += ", ";
            v += value;
            return;
        }
    fields_.emplace_back(std::string(name), std::string(value));
}

void HeaderFields::remove(std::string_view name) {
    std::erase_if(fields_, [&](const auto& f) { return sameName(f.first, name); });
}

Dictionary* HeaderFields::dictionary() const {
    Dictionary* d = Dictionary::create();
    for (const auto& [n, v] : fields_) d->setObject(String::create(v), n);
    return d;
}

URLRequest* URLRequest::requestWithURL(URL* url) {
    return requestWithURL(url, URLRequestCachePolicy::UseProtocolCachePolicy, kDefaultTimeout);
}

URLRequest* URLRequest::requestWithURL(URL* url, URLRequestCachePolicy policy, double timeoutInterval) {
    return createWith<URLRequest>([&](URLRequest* r) {
        r->url_ = url;
        r->cachePolicy_ = policy;
        r->timeout_ = timeoutInterval;
        return true;
    });
}

Object* URLRequest::copy() const {
    auto* r = new URLRequest();
    r->url_ = url_;
    r->method_ = method_;
    r->body_ = body_;
    r->headers_ = headers_;
    r->cachePolicy_ = cachePolicy_;
    r->timeout_ = timeout_;
    r->maxBody_ = maxBody_;
    r->handleCookies_ = handleCookies_;
    r->caFile_ = caFile_;
    r->validatesCertificate_ = validatesCertificate_;
    return r;
}

URLResponse::URLResponse(URL* url, int statusCode, HeaderFields headers)
    : url_(url), status_(statusCode), headers_(std::move(headers)) {
    if (const std::string* type = headers_.find("Content-Type")) {
        std::string_view rest = *type;
        size_t semi = rest.find(';');
        mimeType_ = lower(trim(rest.substr(0, semi)));
        while (semi != std::string_view::npos) {
            rest.remove_prefix(semi + 1);
            semi = rest.find(';');
            std::string_view param = trim(rest.substr(0, semi));
            size_t eq = param.find('=');
            if (eq != std::string_view::npos && sameName(trim(param.substr(0, eq)), "charset")) {
                std::string_view value = trim(param.substr(eq + 1));
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                encoding_ = lower(value);
            }
        }
    }
    if (const std::string* length = headers_.find("Content-Length")) {
        char* end = nullptr;
        long long n = std::strtoll(length->c_str(), &end, 10);
        if (end != length->c_str() && n >= 0) expectedLength_ = n;
    }
}

void URLResponse::registerCoding() {
    static std::once_flag once;
    std::call_once(once,
                   [] { KeyedUnarchiver::setClass("URLResponse", []() -> Object* { return new URLResponse(); }); });
}

void URLResponse::encodeWithCoder(KeyedArchiver& coder) {
    coder.encodeObject(make<String>(url_ ? url_->absoluteString() : std::string()).get(), "URL");
    coder.encodeInt(status_, "statusCode");
    coder.encodeObject(headers_.dictionary(), "headerFields");
}

bool URLResponse::initWithCoder(KeyedUnarchiver& coder) {
    String* text = coder.decodeObjectOfClass<String>("URL");
    URL* url = text ? URL::URLWithString(text->str()) : nullptr;
    if (!url) return false;
    HeaderFields headers;
    if (Dictionary* fields = coder.decodeObjectOfClass<Dictionary>("headerFields")) {
        for (auto field : *fields) {
            auto* name = cast<String>(field.key);
            auto* value = cast<String>(field.value);
            if (name && value) headers.set(name->str(), value->str());
        }
    }
    *this = URLResponse(url, coder.decodeIntForKey("statusCode"), std::move(headers));
    return true;
}

Error* urlError(long code, const URL* url, const char* description) {
    const char* text = "An unknown error occurred.";
    switch (code) {
        case URLErrorCancelled: text = "The request was cancelled."; break;
        case URLErrorBadURL: text = "The URL is not valid."; break;
        case URLErrorTimedOut: text = "The request timed out."; break;
        case URLErrorUnsupportedURL: text = "The URL's scheme is not supported."; break;
        case URLErrorCannotFindHost: text = "A server with the specified hostname could not be found."; break;
        case URLErrorCannotConnectToHost: text = "Could not connect to the server."; break;
        case URLErrorNetworkConnectionLost: text = "The network connection was lost."; break;
        case URLErrorHTTPTooManyRedirects: text = "Too many HTTP redirects."; break;
        case URLErrorNotConnectedToInternet: text = "The Internet connection appears to be offline."; break;
        case URLErrorBadServerResponse: text = "The server's reply could not be read."; break;
        case URLErrorDataLengthExceedsMaximum: text = "The reply is longer than the request allows."; break;
        case URLErrorSecureConnectionFailed: text = "A secure connection to the server could not be made."; break;
        case URLErrorServerCertificateUntrusted: text = "The server's certificate is not trusted."; break;
        default: break;
    }
    if (description) text = description;
    Dictionary* info = Dictionary::create();
    info->setObject(String::create(text), "NSLocalizedDescriptionKey");
    if (url) info->setObject(String::create(url->absoluteString()), "NSErrorFailingURLStringKey");
    return Error::errorWithDomain(kURLErrorDomain, code, info);
}

}  // namespace pf
