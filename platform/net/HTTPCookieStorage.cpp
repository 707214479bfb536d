/*
 * Turns Set-Cookie values into cookies and decides which stored ones go with a request. A reply's
 * values enter through setCookiesFromReply(), are parsed against the URL that sent them and put in
 * one list; cookiesForURL() filters and orders that list for a request, and cookieHeaderForURL()
 * joins the result into a field value. The storage methods take the mutex around their work on the
 * list, while dropExpiredLocked() expects it held. Expiry follows the wall time of pf::clock(),
 * and reading the list is what clears out expired cookies.
 */
#include "platform/net/HTTPCookieStorage.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Shared.h"
#include "platform/net/HeaderText.h"
#include "platform/net/URL.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace pf {

namespace {

using net_text::lower;
using net_text::trim;

bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// A match must end at a path segment: "/docs" covers "/docs" and "/docs/a" but not "/docsearch".
// The cookie path must not be empty, which the parser ensures by taking either defaultPath() or a
// value that begins with a slash.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (!requestPath.starts_with(cookiePath)) return false;
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// The directory of a request path, the default cookie path.
std::string defaultPath(const std::string& path) {
    // "/a/b" gives "/a", while "/a" has its last slash at 0 and gives "/".
    size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == 0 || slash == std::string::npos) return "/";
    return path.substr(0, slash);
}

double wallNow() { return clock().wallTime(); }

SharedInstance<HTTPCookieStorage> gSharedHTTPCookieStorage;

}  // namespace

HTTPCookie* HTTPCookie::cookieWithSetCookieValue(std::string_view value, const URL* url) {
    if (!url || url->host().empty()) return nullptr;
    return createWith<HTTPCookie>([&](HTTPCookie* c) {
        std::string_view rest = value;
        size_t semi = rest.find(';');
        std::string_view pair = rest.substr(0, semi);
        size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return false;
        c->name_ = trim(pair.substr(0, eq));
        c->value_ = trim(pair.substr(eq + 1));
        if (c->name_.empty()) return false;
        // Domains are compared byte for byte, so both sides are lowered first.
        std::string host = lower(url->host());
        c->domain_ = host;
        c->path_ = defaultPath(url->path());
        bool haveMaxAge = false;
        // One attribute per pass. An unknown one is ignored, and a repeated path or domain
        // replaces the one before it.
        while (semi != std::string_view::npos) {
            rest.remove_prefix(semi + 1);
            semi = rest.find(';');
            std::string_view attr = trim(rest.substr(0, semi));
            size_t aeq = attr.find('=');
            std::string key = lower(trim(attr.substr(0, aeq)));
            std::string_view val = aeq == std::string_view::npos ? std::string_view() : trim(attr.substr(aeq + 1));
            if (key == "domain" && !val.empty()) {
                std::string domain = lower(val);
                if (domain.front() == '.') domain.erase(0, 1);
                // A foreign domain rejects the whole cookie instead of falling back to the host.
                if (!domainMatches(host, domain)) return false;
                c->domain_ = domain;
                // Even a Domain equal to the host opens the cookie to subdomains.
                c->hostOnly_ = false;
            } else if (key == "path" && !val.empty() && val.front() == '/') {
                c->path_ = val;
            } else if (key == "secure") {
                c->secure_ = true;
            } else if (key == "max-age" && !val.empty()) {
                char* end = nullptr;
                std::string text(val);
                long long seconds = std::strtoll(text.c_str(), &end, 10);
                // The number must reach the end of the text, so "60x" is ignored. With the clock
                // at 1000, "60" expires at 1060; a deletion gets 1, since 0 would mean a session
                // cookie.
                if (end && *end == 0) {
                    haveMaxAge = true;
                    // Zero or less: already expired (a deletion).
                    c->expires_ = seconds <= 0 ? 1 : wallNow() + static_cast<double>(seconds);
                }
            } else if (key == "expires" && !haveMaxAge && !val.empty()) {
                // Max-Age wins in either order: one read before blocks this branch, one read later
                // overwrites its result. A date that cannot be parsed leaves the expiry as it was.
                time_t t = curl_getdate(std::string(val).c_str(), nullptr);
                if (t != -1) c->expires_ = t <= 0 ? 1 : static_cast<double>(t);
            }
        }
        return true;
    });
}

bool HTTPCookie::isExpired() const { return expires_ != 0 && expires_ <= wallNow(); }

bool HTTPCookie::matchesURL(const URL* url) const {
    if (!url || isExpired()) return false;
    std::string host = lower(url->host());
    if (hostOnly_ ? host != domain_ : !domainMatches(host, domain_)) return false;
    if (secure_ && url->scheme() != "https") return false;
    return pathMatches(url->path(), path_);
}

HTTPCookieStorage* HTTPCookieStorage::sharedHTTPCookieStorage() { return gSharedHTTPCookieStorage.get(); }

void HTTPCookieStorage::dropExpiredLocked() {
    std::erase_if(cookies_, [](const Ref<HTTPCookie>& c) { return c->isExpired(); });
}

void HTTPCookieStorage::setCookie(HTTPCookie* cookie) {
    if (!cookie) return;
    std::lock_guard lock(mutex_);
    // A replaced cookie moves to the end of the list, which is its place among cookies with paths
    // of equal length.
    std::erase_if(cookies_, [&](const Ref<HTTPCookie>& c) {
        return c->name() == cookie->name() && c->domain() == cookie->domain() && c->path() == cookie->path();
    });
    if (!cookie->isExpired()) cookies_.emplace_back(cookie);
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie* cookie) {
    std::lock_guard lock(mutex_);
    // Compares identity, so an equal cookie held in another object deletes nothing.
    std::erase_if(cookies_, [&](const Ref<HTTPCookie>& c) { return c.get() == cookie; });
}

std::vector<Ref<HTTPCookie>> HTTPCookieStorage::cookiesForURL(const URL* url) {
    std::lock_guard lock(mutex_);
    dropExpiredLocked();
    std::vector<Ref<HTTPCookie>> out;
    for (const auto& c : cookies_)
        if (c->matchesURL(url)) out.push_back(c);
    // Stable, so that cookies with paths of equal length keep the order they were stored in.
    std::stable_sort(out.begin(), out.end(), [](const Ref<HTTPCookie>& a, const Ref<HTTPCookie>& b) {
        return a->path().size() > b->path().size();
    });
    return out;
}

void HTTPCookieStorage::deleteCookiesForURL(const URL* url) {
    std::lock_guard lock(mutex_);
    // Expired cookies match no URL and stay until the next read drops them.
    std::erase_if(cookies_, [&](const Ref<HTTPCookie>& c) { return c->matchesURL(url); });
}

std::vector<Ref<HTTPCookie>> HTTPCookieStorage::cookies() {
    std::lock_guard lock(mutex_);
    dropExpiredLocked();
    return cookies_;
}

void HTTPCookieStorage::deleteAllCookies() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

void HTTPCookieStorage::setCookiesFromReply(const std::vector<std::string>& values, const URL* url) {
    // A value that gives no cookie arrives as nullptr, which setCookie() ignores.
    for (const std::string& v : values) setCookie(HTTPCookie::cookieWithSetCookieValue(v, url));
}

std::string HTTPCookieStorage::cookieHeaderForURL(const URL* url) {
    std::string header;
    // cookiesForURL() takes the mutex itself, and it is not recursive, so it must not be held
    // here.
    for (const auto& c : cookiesForURL(url)) {
        if (!header.empty()) header += "; ";
        header += c->name() + "=" + c->value();
    }
    return header;
}

}  // namespace pf
