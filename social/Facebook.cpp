/*
 * Keeps one sign-in session and sends service calls on its behalf. Sign-in tries another
 * application, then the browser, then the in-app dialog; a token from handleOpenURL or from the
 * dialog is stored by fbDialogLogin. Requests funnel into openUrl, which adds the common
 * parameters and a valid token, may start a token extension first, and holds the request until
 * requestDidComplete drops it. The extension is itself such a request, with the session as its
 * delegate. initWithAppId must come before sign-in, which needs the application id.
 */
#include "social/Facebook.h"

#include <algorithm>
#include <cmath>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Log.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/URL.h"
#include "social/FacebookService.h"

namespace {
constexpr double kDistantFuture = 64092211200.0;  // 4001-01-01
constexpr double kDistantPast = -62135769600.0;   // 0001-01-01
constexpr const char* kRedirectURL = "fbconnect://success";
constexpr const char* kSDK = "ios";
constexpr const char* kSDKVersion = "2";

void setString(pf::Dictionary* params, std::string_view key, std::string_view value) {
    params->setObject(pf::String::create(value), key);
}
}  // namespace

pf::Date* Facebook::distantFuture() { return pf::Date::dateWithTimeIntervalSince1970(kDistantFuture); }

// Dating the last update to the distant past makes a token restored through setAccessToken count
// as overdue, so a still valid one is extended with the first request.
Facebook::Facebook() : lastAccessTokenUpdate_(pf::Date::dateWithTimeIntervalSince1970(kDistantPast)) {
    // Neither the Facebook app nor a browser that could hand the callback back
    // exists here, so sign-in goes through the in-app dialog unless a test or
    // the shell installs an opener.
    opener_ = [](const std::string& url) {
        pf::logf("Facebook: no application takes %s", pf::loggableURL(url).c_str());
        return false;
    };
}

// Requests do not retain their observer or delegate and may be held elsewhere, so the links back
// to this session are cut here. A request made for another delegate keeps that delegate.
Facebook::~Facebook() {
    for (auto& request : requests_) request->setStateObserver(nullptr);
    for (auto& request : requests_)
        if (request->delegate() == this) request->setDelegate(nullptr);
    for (FBDialog* d : {loginDialog_.get(), fbDialog_.get()})
        if (auto* login = pf::cast<FBLoginDialog>(d); login && login->loginDelegate() == this)
            login->setLoginDelegate(nullptr);
}

void Facebook::initWithAppId(const std::string& appId, FBSessionDelegate* delegate) {
    initWithAppId(appId, std::string(), delegate);
}

void Facebook::initWithAppId(const std::string& appId, const std::string& urlSchemeSuffix,
                             FBSessionDelegate* delegate) {
    requests_.clear();
    lastAccessTokenUpdate_ = pf::Date::dateWithTimeIntervalSince1970(kDistantPast);
    appId_ = appId;
    sessionDelegate_ = delegate;
    urlSchemeSuffix_ = urlSchemeSuffix;
}

std::string Facebook::ownCallbackBaseURL() const { return "fb" + appId_ + urlSchemeSuffix_ + "://authorize"; }

// An empty opener answers false, so authorizeWithFBAppAuth goes on to its next step instead of
// calling an empty function.
bool Facebook::openURLInSystem(const std::string& url) { return opener_ && opener_(url); }

void Facebook::authorize(const std::vector<std::string>& permissions) {
    permissions_ = permissions;
    authorizeWithFBAppAuth(true, true);
}

// Tries up to three routes with one parameter dictionary and stops when the opener accepts a URL;
// the dialog comes last. redirect_uri is rewritten on the way, as the browser and the dialog
// return to different addresses.
void Facebook::authorizeWithFBAppAuth(bool tryFBAppAuth, bool trySafariAuth) {
    pf::Ref<Facebook> keep(this);
    pf::Dictionary* params = pf::Dictionary::create();
    setString(params, "client_id", appId_);
    setString(params, "type", "user_agent");
    setString(params, "redirect_uri", kRedirectURL);
    setString(params, "display", "touch");
    setString(params, "sdk", kSDK);
    if (!permissions_.empty()) {
        std::string scope;
        for (const std::string& p : permissions_) scope += (scope.empty() ? "" : ",") + p;
        setString(params, "scope", scope);
    }
    if (!urlSchemeSuffix_.empty()) setString(params, "local_client_id", urlSchemeSuffix_);

    const std::string loginDialogURL = fbservice::dialogBase() + "oauth";
    bool didOpenOtherApp = false;
    if (tryFBAppAuth) {
        const std::string scheme = urlSchemeSuffix_.empty() ? "fbauth" : "fbauth2";
        didOpenOtherApp = openURLInSystem(FBRequest::serializeURL(scheme + "://authorize", params));
    }
    if (trySafariAuth && !didOpenOtherApp && !fbservice::dialogBase().empty()) {
        setString(params, "redirect_uri", ownCallbackBaseURL());
        didOpenOtherApp = openURLInSystem(FBRequest::serializeURL(loginDialogURL, params));
    }
    if (!didOpenOtherApp) {
        // The dialog's page ends on its own redirect, not on the callback URL
        // the browser step asked for (that would leave the dialog as a link).
        setString(params, "redirect_uri", kRedirectURL);
        loginDialog_ = pf::make<FBLoginDialog>(loginDialogURL, params, this);
        loginDialog_->show();
    }
}

// Cuts at each "&" and at the first "=" of a pair: "a=1&&b=x=y&c" gives a "1", b "x=y" and c "".
// Empty pairs and pairs with an empty key are dropped.
pf::Dictionary* Facebook::parseURLParams(std::string_view query) {
    pf::Dictionary* out = pf::Dictionary::create();
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            // Decoding comes after splitting, so an escaped "&" or "=" stays inside its key or
            // value.
            const std::string key = pf::crypto::percentDecode(pair.substr(0, eq));
            const std::string value =
                eq == std::string_view::npos ? std::string() : pf::crypto::percentDecode(pair.substr(eq + 1));
            if (!key.empty()) out->setObject(pf::String::create(value), key);
        }
        start = end + 1;
    }
    return out;
}

bool Facebook::handleOpenURL(const std::string& url) {
    if (url.rfind(ownCallbackBaseURL(), 0) != 0) return false;
    pf::Ref<Facebook> keep(this);
    std::string_view rest(url);
    rest.remove_prefix(ownCallbackBaseURL().size());
    const size_t hash = rest.find('#');
    std::string_view query;
    // A fragment wins over a query: when there is a "#", parameters between "?" and "#" are not
    // read.
    if (hash != std::string_view::npos) {
        query = rest.substr(hash + 1);
    } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
    }
    pf::Dictionary* params = parseURLParams(query);

    pf::String* token = params->stringForKey("access_token");
    if (token && !token->empty()) {
        pf::String* expiresIn = params->stringForKey("expires_in");
        // expires_in counts from now: "3600" gives an expiry one hour ahead. A missing, zero or
        // negative value gives distantFuture.
        const long long seconds = expiresIn ? expiresIn->longLongValue() : 0;
        pf::Date* expiry =
            seconds > 0 ? pf::Date::dateWithTimeIntervalSinceNow(static_cast<double>(seconds)) : distantFuture();
        fbDialogLogin(token->str(), expiry);
        return true;
    }
    // The answer can name the next route: the browser, or just the dialog. The permissions stored
    // by authorize are used again, so the scope stays the same.
    pf::String* error = params->stringForKey("error");
    if (error && error->str() == "service_disabled_use_browser") {
        authorizeWithFBAppAuth(false, true);
        return true;
    }
    if (error && error->str() == "service_disabled") {
        authorizeWithFBAppAuth(false, false);
        return true;
    }
    // It counts as cancelled without an error_code and with either no error or "access_denied";
    // "error=access_denied&error_code=5" is reported as a failure.
    const bool cancelled = !params->objectForKey("error_code") && (!error || error->str() == "access_denied");
    if (sessionDelegate_) sessionDelegate_->fbDidNotLogin(cancelled);
    return true;
}

void Facebook::logout() { logout(sessionDelegate_); }

// The session is emptied before the delegates are told, so isSessionValid is already false in
// fbDidLogout. logout() passes the session delegate itself, which the comparison keeps from being
// told twice.
void Facebook::logout(FBSessionDelegate* delegate) {
    pf::Ref<Facebook> keep(this);
    invalidateSession();
    if (sessionDelegate_) sessionDelegate_->fbDidLogout();
    if (delegate && delegate != sessionDelegate_) delegate->fbDidLogout();
}

// Forgets token and expiry together and deletes the login host's cookies, which are stored apart
// from them. With no login address the cookie step is skipped.
void Facebook::invalidateSession() {
    accessToken_.clear();
    expirationDate_ = nullptr;
    const std::string cookieURL = fbservice::loginCookieURL();
    if (pf::URL* url = cookieURL.empty() ? nullptr : pf::URL::URLWithString(cookieURL))
        pf::HTTPCookieStorage::sharedHTTPCookieStorage()->deleteCookiesForURL(url);
}

bool Facebook::isSessionValid() const {
    return !accessToken_.empty() && expirationDate_ && expirationDate_->timeIntervalSinceNow() > 0;
}

// Whole hours are compared: 23 h 59 min floors to 23 and is too early, 24 h passes. A missing
// update date counts as 1e18 seconds ago and passes too.
bool Facebook::shouldExtendAccessToken() const {
    if (!isSessionValid()) return false;
    const double since = lastAccessTokenUpdate_ ? -lastAccessTokenUpdate_->timeIntervalSinceNow() : 1e18;
    return std::floor(since / 3600.0) > 23;
}

void Facebook::extendAccessTokenIfNeeded() {
    if (shouldExtendAccessToken()) extendAccessToken();
}

void Facebook::extendAccessToken() {
    if (isExtendingAccessToken_) return;
    // Set before the request goes out, because openUrl calls extendAccessTokenIfNeeded again for
    // this very request; without the flag the two would call each other without end.
    isExtendingAccessToken_ = true;
    pf::Dictionary* params = pf::Dictionary::create();
    setString(params, "method", "auth.extendSSOAccessToken");
    requestWithParams(params, this);
}

FBRequest* Facebook::requestWithParams(pf::Dictionary* params, FBRequestDelegate* delegate) {
    pf::String* method = params ? params->stringForKey("method") : nullptr;
    if (!method) {
        pf::logf("API Method must be specified");
        return nullptr;
    }
    // Copied before the key is removed, as removal may free the string. The caller's dictionary
    // loses "method", which must be set again before the dictionary is reused here.
    const std::string name = method->str();
    params->removeObjectForKey("method");
    return requestWithMethodName(name, params, "GET", delegate);
}

FBRequest* Facebook::requestWithMethodName(const std::string& methodName, pf::Dictionary* params,
                                           const std::string& httpMethod, FBRequestDelegate* delegate) {
    const std::string base = fbservice::restBase();
    return openUrl(base.empty() ? base : base + methodName, params, httpMethod, delegate);
}

FBRequest* Facebook::requestWithGraphPath(const std::string& graphPath, FBRequestDelegate* delegate) {
    return requestWithGraphPath(graphPath, pf::Dictionary::create(), "GET", delegate);
}

FBRequest* Facebook::requestWithGraphPath(const std::string& graphPath, pf::Dictionary* params,
                                          FBRequestDelegate* delegate) {
    return requestWithGraphPath(graphPath, params, "GET", delegate);
}

FBRequest* Facebook::requestWithGraphPath(const std::string& graphPath, pf::Dictionary* params,
                                          const std::string& httpMethod, FBRequestDelegate* delegate) {
    const std::string base = fbservice::graphBase();
    return openUrl(base.empty() ? base : base + graphPath, params, httpMethod, delegate);
}

FBRequest* Facebook::openUrl(const std::string& url, pf::Dictionary* params, const std::string& httpMethod,
                             FBRequestDelegate* delegate) {
    if (!params) params = pf::Dictionary::create();
    // These keys go into the caller's own dictionary, so it holds them after the call.
    setString(params, "format", "json");
    setString(params, "sdk", kSDK);
    setString(params, "sdk_version", kSDKVersion);
    // The token goes in before the extension check, so this request carries the token of this
    // moment; an extended one reaches later requests.
    if (isSessionValid()) setString(params, "access_token", accessToken_);
    extendAccessTokenIfNeeded();

    pf::Ref<FBRequest> request(FBRequest::getRequestWithParams(params, httpMethod, delegate, url));
    // Listed and observed before connect, so that a completion reported during connect finds the
    // request in the list. The local reference keeps it alive through that removal.
    requests_.push_back(request);
    request->setStateObserver(this);
    request->connect();
    return request.get();
}

// The list may hold the last reference, hence the extra one. If two requests fail on the same
// expired token, the first clears accessToken_ and the second no longer matches, so the session is
// not ended twice.
void Facebook::requestDidComplete(FBRequest* request) {
    pf::Ref<FBRequest> keep(request);
    // A reply about a token that is no longer the session's (a new sign-in
    // came meanwhile) does not end the new session.
    if (request->sessionDidExpire() && !accessToken_.empty() && request->accessToken() == accessToken_) {
        invalidateSession();
        if (sessionDelegate_) sessionDelegate_->fbSessionInvalidated();
    }
    request->setStateObserver(nullptr);
    requests_.erase(std::remove_if(requests_.begin(), requests_.end(),
                                   [request](const pf::Ref<FBRequest>& r) { return r.get() == request; }),
                    requests_.end());
}

void Facebook::dialog(const std::string& action, FBDialogDelegate* delegate) {
    dialog(action, pf::Dictionary::create(), delegate);
}

void Facebook::dialog(const std::string& action, pf::Dictionary* params, FBDialogDelegate* delegate) {
    pf::Ref<Facebook> keep(this);
    fbDialog_ = nullptr;
    if (!params) params = pf::Dictionary::create();
    const std::string base = fbservice::dialogBase();
    const std::string dialogURL = base.empty() ? base : base + action;
    setString(params, "display", "touch");
    setString(params, "sdk", "2");
    setString(params, "redirect_uri", kRedirectURL);
    // Sign-in is answered to this session, through fbDialogLogin or fbDialogNotLogin, and not to
    // the delegate passed in.
    if (action == "oauth") {
        setString(params, "type", "user_agent");
        fbDialog_ = pf::make<FBLoginDialog>(dialogURL, params, this);
    } else {
        setString(params, "app_id", appId_);
        if (isSessionValid()) {
            setString(params, "access_token", pf::crypto::percentDecode(accessToken_));
            extendAccessTokenIfNeeded();
        }
        fbDialog_ = pf::make<FBDialog>(dialogURL, params, delegate);
    }
    fbDialog_->show();
}

// The fields are set before the delegate is told, so it can send requests with the new token from
// fbDidLogin. The new update time restarts the 24 hour wait for an extension.
void Facebook::fbDialogLogin(const std::string& token, pf::Date* expirationDate) {
    accessToken_ = token;
    expirationDate_ = expirationDate;
    lastAccessTokenUpdate_ = pf::Date::now();
    if (sessionDelegate_) sessionDelegate_->fbDidLogin();
}

void Facebook::fbDialogNotLogin(bool cancelled) {
    if (sessionDelegate_) sessionDelegate_->fbDidNotLogin(cancelled);
}

void Facebook::requestDidLoad(FBRequest*, pf::Object* result) {
    // Cleared first, so a reply without usable fields, which leaves the present token in force,
    // still lets a later request try again.
    isExtendingAccessToken_ = false;
    auto* dict = pf::cast<pf::Dictionary>(result);
    pf::Object* token = dict ? dict->objectForKey("access_token") : nullptr;
    pf::Object* expiresAt = dict ? dict->objectForKey("expires_at") : nullptr;
    if (!token || !expiresAt) return;
    auto* tokenText = pf::cast<pf::String>(token);
    if (!tokenText || tokenText->empty()) return;
    double seconds = 0;
    if (auto* n = pf::cast<pf::Number>(expiresAt))
        seconds = n->doubleValue();
    else if (auto* s = pf::cast<pf::String>(expiresAt))
        seconds = s->doubleValue();
    accessToken_ = tokenText->str();
    // expires_at is a point in time, unlike expires_in in handleOpenURL: 86400 means 2 January
    // 1970, not a day from now. Zero stands for no expiry.
    expirationDate_ = seconds == 0 ? distantFuture() : pf::Date::dateWithTimeIntervalSince1970(seconds);
    lastAccessTokenUpdate_ = pf::Date::now();
    if (sessionDelegate_) sessionDelegate_->fbDidExtendToken(accessToken_, expirationDate_.get());
}

// The token and its update time stay unchanged, so while the session is valid the next request
// tries the extension again.
void Facebook::requestDidFailWithError(FBRequest*, pf::Error*) { isExtendingAccessToken_ = false; }
