// Credentials sent before any challenge, and the answers to 401 and 407.
#include "rewards/http/KP_NetHTTPRequestPrivate.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Thread.h"
#include "rewards/http/KP_NetAuthenticationDialog.h"

namespace kp {

using pf::Ref;

namespace {

pf::Dictionary* credentialsDictionary(const KP_NetCredentials& c) {
    auto* d = pf::Dictionary::create();
    d->setObject(pf::String::create(c.username), "Username");
    d->setObject(pf::String::create(c.password), "Password");
    if (!c.domain.empty()) d->setObject(pf::String::create(c.domain), "Domain");
    return d;
}

std::string field(pf::Dictionary* d, std::string_view key) {
    auto* s = d ? d->stringForKey(key) : nullptr;
    return s ? s->str() : std::string();
}

// Splits "DOMAIN\user" when no domain was given.
void fillDomain(KP_NetCredentials& c, const std::string& given, const std::string& fallback) {
    if (!given.empty()) {
        c.domain = given;
        return;
    }
    size_t slash = c.username.find('\\');
    if (slash != std::string::npos && c.username.find('\\', slash + 1) == std::string::npos) {
        c.domain = c.username.substr(0, slash);
        c.username = c.username.substr(slash + 1);
        return;
    }
    c.domain = fallback;
}

}  // namespace

void KP_NetHTTPRequest::addBasicAuthenticationHeader(const std::string& user, const std::string& pass) {
    std::string pair = user + ":" + pass;
    addRequestHeader("Authorization", "Basic " + pf::crypto::base64Encode(pair));
    setAuthenticationScheme("Basic");
}

bool KP_NetHTTPRequest::applySessionCredentials(pf::Dictionary* record, bool proxy) {
    auto* creds = record->dictionaryForKey("Credentials");
    auto* auth = dynamic_cast<pf::HTTPAuthentication*>(record->objectForKey("Authentication"));
    if (auth) {
        KP_NetCredentials c{field(creds, "Username"), field(creds, "Password"), field(creds, "Domain")};
        // Each request answers with a challenge object of its own.
        Ref<pf::HTTPAuthentication> mine = static_cast<pf::HTTPAuthentication*>(auth);
        if (request_ && mine->applyCredentials(request_.get(), c.username, c.password)) {
            if (proxy) {
                proxyAuthentication_ = mine;
                setProxyAuthenticationScheme(field(record, "AuthenticationScheme"));
            } else {
                requestAuthentication_ = mine;
                setAuthenticationScheme(field(record, "AuthenticationScheme"));
            }
            return true;
        }
        if (proxy)
            removeProxyAuthenticationCredentialsFromSessionStore(creds);
        else
            removeAuthenticationCredentialsFromSessionStore(creds);
        return false;
    }
    if (!proxy) addBasicAuthenticationHeader(field(creds, "Username"), field(creds, "Password"));
    return true;
}

void KP_NetHTTPRequest::applyAuthorizationHeader() {
    if (!shouldPresentCredentialsBeforeChallenge_) return;
    if (!requestHeaders().find("Authorization")) {
        if (!username_.empty() && !password_.empty() && authenticationScheme_ == "Basic") {
            addBasicAuthenticationHeader(username_, password_);
        } else if (useSessionPersistence_) {
            if (pf::Dictionary* record = findSessionAuthenticationCredentials()) {
                Ref<pf::Dictionary> keep(record);
                if (record->objectForKey("Authentication")) {
                    // Applied to the message once it exists; remember the scheme now.
                    auto* creds = record->dictionaryForKey("Credentials");
                    auto* auth = dynamic_cast<pf::HTTPAuthentication*>(record->objectForKey("Authentication"));
                    if (auth && request_ &&
                        auth->applyCredentials(request_.get(), field(creds, "Username"), field(creds, "Password"))) {
                        requestAuthentication_ = auth;
                        setAuthenticationScheme(field(record, "AuthenticationScheme"));
                        std::lock_guard l(prop_);
                        if (const std::string* v = request_->headerFieldValue("Authorization"))
                            requestHeaders_.set("Authorization", *v);
                    } else {
                        removeAuthenticationCredentialsFromSessionStore(creds);
                    }
                } else {
                    applySessionCredentials(record, false);
                }
            }
        }
    }
    if (useSessionPersistence_) {
        if (pf::Dictionary* record = findSessionProxyAuthenticationCredentials()) {
            Ref<pf::Dictionary> keep(record);
            auto* creds = record->dictionaryForKey("Credentials");
            auto* auth = dynamic_cast<pf::HTTPAuthentication*>(record->objectForKey("Authentication"));
            if (auth && request_ &&
                auth->applyCredentials(request_.get(), field(creds, "Username"), field(creds, "Password"))) {
                proxyAuthentication_ = auth;
                std::lock_guard l(prop_);
                if (const std::string* v = request_->headerFieldValue("Proxy-Authorization"))
                    requestHeaders_.set("Proxy-Authorization", *v);
            } else {
                removeProxyAuthenticationCredentialsFromSessionStore(creds);
            }
        }
    }
}

std::unique_ptr<KP_NetCredentials> KP_NetHTTPRequest::findCredentials() {
    auto c = std::make_unique<KP_NetCredentials>();
    pf::URL* u = url_.get();
    std::string user, pass;
    if (u) {
        // user:password@ in the URL.
        const std::string& t = u->absoluteString();
        size_t scheme = t.find("://");
        size_t at = t.find('@', scheme == std::string::npos ? 0 : scheme + 3);
        size_t slash = t.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        if (scheme != std::string::npos && at != std::string::npos && (slash == std::string::npos || at < slash)) {
            std::string info = t.substr(scheme + 3, at - scheme - 3);
            size_t colon = info.find(':');
            if (colon != std::string::npos) {
                user = pf::crypto::percentDecode(info.substr(0, colon));
                pass = pf::crypto::percentDecode(info.substr(colon + 1));
            }
        }
    }
    if ((user.empty() || pass.empty()) && mainRequest_) {
        user = mainRequest_->username();
        pass = mainRequest_->password();
    }
    if (user.empty() || pass.empty()) {
        user = username_;
        pass = password_;
    }
    if (user.empty() || pass.empty()) return nullptr;
    c->username = user;
    c->password = pass;
    if (requestAuthentication_ && requestAuthentication_->requiresAccountDomain()) fillDomain(*c, domain_, "");
    return c;
}

std::unique_ptr<KP_NetCredentials> KP_NetHTTPRequest::findProxyCredentials() {
    auto c = std::make_unique<KP_NetCredentials>();
    std::string user, pass;
    if (mainRequest_) {
        user = mainRequest_->proxyUsername();
        pass = mainRequest_->proxyPassword();
    }
    if (user.empty() || pass.empty()) {
        user = proxyUsername_;
        pass = proxyPassword_;
    }
    if ((user.empty() || pass.empty()) && proxyAuthenticationScheme_ == "NTLM") {
        user = username_;
        pass = password_;
    }
    if (user.empty() || pass.empty()) return nullptr;
    c->username = user;
    c->password = pass;
    if (proxyAuthentication_ && proxyAuthentication_->requiresAccountDomain()) fillDomain(*c, proxyDomain_, domain_);
    return c;
}

bool KP_NetHTTPRequest::applyCredentials(const KP_NetCredentials& c) {
    ++authenticationRetryCount_;
    if (!requestAuthentication_ || !request_) return false;
    if (!requestAuthentication_->applyCredentials(request_.get(), c.username, c.password)) {
        if (requestCredentials_) {
            // Nothing stored under these: the session store compares identity.
        }
        return false;
    }
    if (useSessionPersistence_) {
        auto* record = pf::Dictionary::create();
        record->setObject(requestAuthentication_.get(), "Authentication");
        record->setObject(credentialsDictionary(c), "Credentials");
        record->setObject(url_.get(), "URL");
        record->setObject(pf::String::create(requestAuthentication_->scheme()), "AuthenticationScheme");
        if (!authenticationRealm_.empty())
            record->setObject(pf::String::create(authenticationRealm_), "AuthenticationRealm");
        storeAuthenticationCredentialsInSessionStore(record);
    }
    requestCredentials_ = std::make_unique<KP_NetCredentials>(c);
    return true;
}

bool KP_NetHTTPRequest::applyProxyCredentials(const KP_NetCredentials& c) {
    ++proxyAuthenticationRetryCount_;
    if (!proxyAuthentication_ || !request_) return false;
    if (!proxyAuthentication_->applyCredentials(request_.get(), c.username, c.password)) return false;
    if (useSessionPersistence_) {
        auto* record = pf::Dictionary::create();
        record->setObject(proxyAuthentication_.get(), "Authentication");
        record->setObject(credentialsDictionary(c), "Credentials");
        record->setObject(pf::String::create(proxyHost_), "Host");
        record->setObject(pf::Number::numberWithInt(proxyPort_), "Port");
        record->setObject(pf::String::create(proxyAuthentication_->scheme()), "AuthenticationScheme");
        storeProxyAuthenticationCredentialsInSessionStore(record);
    }
    proxyCredentials_ = std::make_unique<KP_NetCredentials>(c);
    return true;
}

// Session credentials that answer this challenge, applied; false when none
// (credentials that do not apply leave the session store).
namespace {
bool applyStoredSessionCredentials(pf::Dictionary* record, pf::HTTPAuthentication* auth, pf::HTTPMessage* message,
                                   bool proxy) {
    if (!record || !auth || !message) return false;
    auto* creds = record->dictionaryForKey("Credentials");
    if (!auth->applyCredentials(message, field(creds, "Username"), field(creds, "Password"))) {
        if (proxy)
            KP_NetHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(creds);
        else
            KP_NetHTTPRequest::removeAuthenticationCredentialsFromSessionStore(creds);
        return false;
    }
    return true;
}
}  // namespace

// Answers the server's challenge (401) or, while the proxy asks, the proxy's
// (407): the same steps, each on its own state.
void KP_NetHTTPRequest::attemptToApplyCredentialsAndResume() {
    if (error_ || cancelled_.load()) return;
    const bool proxy = authenticationNeeded_ == 2;
    Ref<pf::HTTPAuthentication>& authentication = proxy ? proxyAuthentication_ : requestAuthentication_;
    std::unique_ptr<KP_NetCredentials>& credentials = proxy ? proxyCredentials_ : requestCredentials_;
    const std::string& scheme = proxy ? proxyAuthenticationScheme_ : authenticationScheme_;
    const int& retries = proxy ? proxyAuthenticationRetryCount_ : authenticationRetryCount_;
    const char* const applyFailed =
        proxy ? "Failed to apply proxy credentials to request" : "Failed to apply credentials to request";
    auto apply = [&](const KP_NetCredentials& c) { return proxy ? applyProxyCredentials(c) : applyCredentials(c); };
    auto sessionRecord = [&] {
        return proxy ? findSessionProxyAuthenticationCredentials() : findSessionAuthenticationCredentials();
    };
    // True when the delegate or the dialog was asked; the answer comes back
    // through retryUsingSuppliedCredentials.
    auto askForCredentials = [&] {
        return proxy ? willAskDelegateForProxyCredentials() || showProxyAuthenticationDialog()
                     : willAskDelegateForCredentials() || showAuthenticationDialog();
    };

    std::unique_lock lock(cancelledLock_);
    pf::HTTPMessage* response = readStream_ ? readStream_->copyResponseHeader() : nullptr;
    if (!authentication) {
        authentication = pf::HTTPAuthentication::createFromResponse(response);
        if (!authentication) {
            cancelLoad();
            failWithError(requestError(KP_NetInternalErrorWhileApplyingCredentialsType,
                                       "Failed to get authentication object from response headers"));
            return;
        }
        if (proxy)
            setProxyAuthenticationScheme(authentication->scheme());
        else
            setAuthenticationScheme(authentication->scheme());
    } else {
        authentication->updateWithResponse(response);
    }
    const std::string realm = authentication->requiresAccountDomain() ? "" : authentication->realm();
    if (proxy)
        setProxyAuthenticationRealm(realm);
    else
        setAuthenticationRealm(realm);
    long invalid = 0;
    if (authentication->isValid(&invalid)) {
        cancelLoad();
        if (credentials) {
            if (!(scheme == "NTLM" && retries > 1) && apply(*credentials)) {
                startRequest();
            } else if (scheme == "NTLM" && retries == 2) {
                failWithError(requestError(KP_NetAuthenticationErrorType, "Authentication needed"));
            } else {
                failWithError(requestError(KP_NetInternalErrorWhileApplyingCredentialsType, applyFailed));
            }
            return;
        }
        auto& s = KP_NetShared::get();
        std::unique_lock ask(s.authenticationDelegateLock);
        if (error_ || cancelled_.load()) return;
        if (useSessionPersistence_) {
            pf::Dictionary* record = sessionRecord();
            if (record && applyStoredSessionCredentials(record, authentication.get(), request_.get(), proxy)) {
                auto* creds = record->dictionaryForKey("Credentials");
                credentials = std::make_unique<KP_NetCredentials>(
                    KP_NetCredentials{field(creds, "Username"), field(creds, "Password"), field(creds, "Domain")});
                ask.unlock();
                startRequest();
                return;
            }
        }
        if (auto found = proxy ? findProxyCredentials() : findCredentials()) {
            bool ok = apply(*found);
            ask.unlock();
            if (ok)
                startRequest();
            else
                failWithError(requestError(KP_NetInternalErrorWhileApplyingCredentialsType, applyFailed));
            return;
        }
        if (askForCredentials()) return;
        ask.unlock();
        failWithError(requestError(KP_NetAuthenticationErrorType, "Authentication needed"));
        return;
    }
    // The challenge cannot be answered with what was applied.
    authentication.reset();
    if (invalid == pf::HTTPAuthentication::kErrorBadUserName || invalid == pf::HTTPAuthentication::kErrorBadPassword) {
        auto& s = KP_NetShared::get();
        std::unique_lock ask(s.authenticationDelegateLock);
        if (pf::Dictionary* record = sessionRecord()) {
            if (proxy)
                removeProxyAuthenticationCredentialsFromSessionStore(record->dictionaryForKey("Credentials"));
            else
                removeAuthenticationCredentialsFromSessionStore(record->dictionaryForKey("Credentials"));
        }
        credentials.reset();
        if (error_ || cancelled_.load()) return;
        // A fresh challenge object for the next answer.
        authentication = pf::HTTPAuthentication::createFromResponse(response);
        cancelLoad();
        lastActivityTime_ = 0;
        if (askForCredentials()) return;
    } else {
        cancelLoad();
    }
    failWithError(requestError(KP_NetAuthenticationErrorType, "Authentication needed"));
}

bool KP_NetHTTPRequest::willAskDelegateForCredentials() {
    if (isSynchronous_) return false;
    KP_NetHTTPRequestDelegate* party = delegate();
    if (!party) party = queue();
    bool answers = party && party->respondsToSelector("authenticationNeededForRequest:");
    if (!answers && !authenticationNeededBlock_) return false;
    Ref<KP_NetHTTPRequest> keep(this);
    onMain([keep] { keep->askDelegateForCredentials(); });
    return true;
}

bool KP_NetHTTPRequest::willAskDelegateForProxyCredentials() {
    if (isSynchronous_) return false;
    KP_NetHTTPRequestDelegate* party = delegate();
    if (!party) party = queue();
    bool answers = party && party->respondsToSelector("proxyAuthenticationNeededForRequest:");
    if (!answers && !proxyAuthenticationNeededBlock_) return false;
    Ref<KP_NetHTTPRequest> keep(this);
    onMain([keep] { keep->askDelegateForProxyCredentials(); });
    return true;
}

void KP_NetHTTPRequest::askDelegateForCredentials() {
    KP_NetHTTPRequestDelegate* party = delegate();
    if (!party) party = queue();
    if (party && party->respondsToSelector("authenticationNeededForRequest:"))
        party->authenticationNeededForRequest(this);
    else if (authenticationNeededBlock_)
        authenticationNeededBlock_();
}

void KP_NetHTTPRequest::askDelegateForProxyCredentials() {
    KP_NetHTTPRequestDelegate* party = delegate();
    if (!party) party = queue();
    if (party && party->respondsToSelector("proxyAuthenticationNeededForRequest:"))
        party->proxyAuthenticationNeededForRequest(this);
    else if (proxyAuthenticationNeededBlock_)
        proxyAuthenticationNeededBlock_();
}

bool KP_NetHTTPRequest::showAuthenticationDialog() {
    // Without a sheet to show, nobody answers: the request fails instead of waiting.
    if (isSynchronous_ || !shouldPresentAuthenticationDialog_ || !KP_NetAuthenticationDialog::canPresent()) return false;
    Ref<KP_NetHTTPRequest> keep(this);
    onMain([keep] { KP_NetAuthenticationDialog::presentAuthenticationDialogForRequest(keep.get()); });
    return true;
}

bool KP_NetHTTPRequest::showProxyAuthenticationDialog() {
    if (isSynchronous_ || !shouldPresentProxyAuthenticationDialog_ || !KP_NetAuthenticationDialog::canPresent())
        return false;
    Ref<KP_NetHTTPRequest> keep(this);
    onMain([keep] { KP_NetAuthenticationDialog::presentAuthenticationDialogForRequest(keep.get()); });
    return true;
}

void KP_NetHTTPRequest::retryUsingSuppliedCredentials() {
    Ref<KP_NetHTTPRequest> keep(this);
    performOnRequestThread([keep] {
        if (keep->request_)
            keep->attemptToApplyCredentialsAndResume();
        else
            keep->main();
    });
}

void KP_NetHTTPRequest::cancelAuthentication() {
    Ref<KP_NetHTTPRequest> keep(this);
    performOnRequestThread([keep] { keep->failAuthentication(); });
}

void KP_NetHTTPRequest::failAuthentication() {
    failWithError(requestError(KP_NetAuthenticationErrorType, "Authentication needed"));
}

}  // namespace kp
