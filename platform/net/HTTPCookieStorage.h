// Cookies received in replies, sent back with later requests to their hosts.
#pragma once

#include "platform/foundation/Object.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

class URL;

class HTTPCookie : public Object {
public:
    PF_CLASS(HTTPCookie)
    // A cookie from one "Set-Cookie" value received from `url`; nullptr when
    // the value has no name, or names a domain `url` is not within.
    static HTTPCookie* cookieWithSetCookieValue(std::string_view value, const URL* url);

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    // Lower-case, without a leading dot.
    const std::string& domain() const { return domain_; }
    const std::string& path() const { return path_; }
    // False when the cookie also goes to the domain's subdomains.
    bool isHostOnly() const { return hostOnly_; }
    bool isSecure() const { return secure_; }
    // Seconds since 1970 on pf::clock()'s wall time; 0 for a session cookie.
    double expiresDate() const { return expires_; }
    bool isSessionOnly() const { return expires_ == 0; }
    bool isExpired() const;
    // Whether the cookie goes with a request to `url`.
    bool matchesURL(const URL* url) const;

private:
    std::string name_, value_, domain_, path_;
    bool hostOnly_ = true;
    bool secure_ = false;
    double expires_ = 0;
};

// Thread-safe: connections store and read cookies from their network thread.
class HTTPCookieStorage : public Object {
public:
    PF_CLASS(HTTPCookieStorage)
    static HTTPCookieStorage* sharedHTTPCookieStorage();

    // Stores or replaces (same name, domain and path); an expired cookie
    // deletes the stored one instead.
    void setCookie(HTTPCookie* cookie);
    void deleteCookie(const HTTPCookie* cookie);
    // Every cookie that would go with a request to `url`, longest path first.
    std::vector<Ref<HTTPCookie>> cookiesForURL(const URL* url);
    // Deletes every cookie that would go with a request to `url`.
    void deleteCookiesForURL(const URL* url);
    std::vector<Ref<HTTPCookie>> cookies();
    void deleteAllCookies();

    // Stores the cookies of the "Set-Cookie" values of a reply from `url`.
    void setCookiesFromReply(const std::vector<std::string>& setCookieValues, const URL* url);
    // The "Cookie" field value for a request to `url`; empty when none.
    std::string cookieHeaderForURL(const URL* url);

private:
    void dropExpiredLocked();
    std::mutex mutex_;
    std::vector<Ref<HTTPCookie>> cookies_;
};

}  // namespace pf
