// Credentials sent before any challenge, and the answers to 401 and 407.
#include "rewards/http/KP_NetHTTPRequestPrivate.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Thread.h"
#include "rewards/http/KP_NetAuthenticationDialog.h"

namespace kp {

using pf::Ref;

namespace {

// Builds the "Credentials" entry of a session record. An empty domain leaves the key out; field()
// reads a missing key back as an empty string, so the credentials come out of the record as they
// went in.
pf::Dictionary* credentialsDictionary(const KP_NetCredentials& c) {
    auto* d = pf::Dictionary::create();
    d->setObject(pf::String::create(c.username), "Username");
    d->setObject(pf::String::create(c.password), "Password");
    if (!c.domain.empty()) d->setObject(pf::String::create(c.domain), "Domain");
    return d;
}

// Accepts a null dictionary and a missing key, giving an empty string for both, so callers pass in
// the result of dictionaryForKey() unchecked.
std::string field(pf::Dictionary* d, std::string_view key) {
    auto* s = d ? d->stringForKey(key) : nullptr;
    return s ? s->str() : std::string();
}

// Splits "DOMAIN\user" when no domain was given.
void fillDomain(KP_NetCredentials& c, const std::string& given, const std::string& fallback) {
    // A given domain wins outright, and the user name is then left as it is, even with a backslash
    // in it.
    if (!given.empty()) {
        c.domain = given;
        return;
    }
    // Splits on a single backslash only: "CORP\ann" becomes domain "CORP" and user "ann", while
    // "a\b\c" stays whole and takes the fallback domain.
    size_t slash = c.username.find('\\');
    if (slash != std::string::npos && c.username.find('\\', slash + 1) == std::string::npos) {
        c.domain = c.username.substr(0, slash);
        c.username = c.username.substr(slash + 1);
        return;
    }
    c.domain = fallback;
}

// Both given, or none; the domain from `given`, "DOMAIN\\user" or `fallback`
// when the challenge asks for one.
std::unique_ptr<KP_NetCredentials> credentialsFor(const std::string& user, const std::string& pass,
                                                  pf::HTTPAuthentication* challenge, const std::string& given,
                                                  const std::string& fallback) {
    // Half a pair counts as none. The null result sends attemptToApplyCredentialsAndResume on to
    // the delegate or the dialog.
    if (user.empty() || pass.empty()) return nullptr;
    auto c = std::make_unique<KP_NetCredentials>();
    c->username = user;
    c->password = pass;
    // Without a challenge that requires a domain, the user name keeps its "DOMAIN\" part and the
    // domain stays empty.
    if (challenge && challenge->requiresAccountDomain()) fillDomain(*c, given, fallback);
    return c;
}

}  // namespace

// Needs no challenge object: the header goes straight into the request's own headers. User "ann"
// with password "pw" gives "Basic YW5uOnB3".
void KP_NetHTTPRequest::addBasicAuthenticationHeader(const std::string& user, const std::string& pass) {
    std::string pair = user + ":" + pass;
    addRequestHeader("Authorization", "Basic " + pf::crypto::base64Encode(pair));
    setAuthenticationScheme("Basic");
}

// The state and the parties behind one kind of challenge: the server's (401)
// or the proxy's (407).
struct KP_NetHTTPRequest::Challenge {
    bool proxy;
    // The reference members alias the request's own fields, so writing through a const Challenge
    // changes the request. A Challenge must therefore not outlive the request it was made from.
    Ref<pf::HTTPAuthentication>& authentication;
    std::unique_ptr<KP_NetCredentials>& credentials;
    const std::string& scheme;
    int& retries;
    void (KP_NetHTTPRequest::*setScheme)(std::string);
    void (KP_NetHTTPRequest::*setRealm)(std::string);
    const char* header;       // the request header that answers it
    const char* askSelector;  // the delegate call that asks for credentials
    void (KP_NetHTTPRequestDelegate::*ask)(KP_NetHTTPRequest*);
    Block& askBlock;
    bool presentsDialog;
    pf::Dictionary* (KP_NetHTTPRequest::*findSession)();
    void (*storeSession)(pf::Dictionary*);
    void (*removeSession)(pf::Dictionary*);
    const char* applyFailed;
};

// Both lists are positional and must keep the order of the struct's fields. A new field needs a
// value in each list, in the same place.
KP_NetHTTPRequest::Challenge KP_NetHTTPRequest::challenge(bool proxy) {
    if (proxy)
        return {true,
                proxyAuthentication_,
                proxyCredentials_,
                proxyAuthenticationScheme_,
                proxyAuthenticationRetryCount_,
                &KP_NetHTTPRequest::setProxyAuthenticationScheme,
                &KP_NetHTTPRequest::setProxyAuthenticationRealm,
                "Proxy-Authorization",
                "proxyAuthenticationNeededForRequest:",
                &KP_NetHTTPRequestDelegate::proxyAuthenticationNeededForRequest,
                proxyAuthenticationNeededBlock_,
                shouldPresentProxyAuthenticationDialog_,
                &KP_NetHTTPRequest::findSessionProxyAuthenticationCredentials,
                &KP_NetHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore,
                &KP_NetHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore,
                "Failed to apply proxy credentials to request"};
    return {false,
            requestAuthentication_,
            requestCredentials_,
            authenticationScheme_,
            authenticationRetryCount_,
            &KP_NetHTTPRequest::setAuthenticationScheme,
            &KP_NetHTTPRequest::setAuthenticationRealm,
            "Authorization",
            "authenticationNeededForRequest:",
            &KP_NetHTTPRequestDelegate::authenticationNeededForRequest,
            authenticationNeededBlock_,
            shouldPresentAuthenticationDialog_,
            &KP_NetHTTPRequest::findSessionAuthenticationCredentials,
            &KP_NetHTTPRequest::storeAuthenticationCredentialsInSessionStore,
            &KP_NetHTTPRequest::removeAuthenticationCredentialsFromSessionStore,
            "Failed to apply credentials to request"};
}

// Credentials this session keeps for the challenger, sent before it asks:
// through the stored challenge object (its header copied to the request's), or
// as Basic to a server when none was stored. Those that no longer apply leave
// the session store.
void KP_NetHTTPRequest::presentSessionCredentials(const Challenge& c) {
    pf::Dictionary* record = (this->*c.findSession)();
    if (!record) return;
    // Holds the record to the end of the method, since creds is read out of it and is still needed
    // when removeSession takes the entry out of the store.
    Ref<pf::Dictionary> keep(record);
    auto* creds = record->dictionaryForKey("Credentials");
    // Only a server record may lack the challenge object. A proxy record without one falls through
    // to the cast, which yields null, and is removed.
    if (!c.proxy && !record->objectForKey("Authentication")) {
        addBasicAuthenticationHeader(field(creds, "Username"), field(creds, "Password"));
        return;
    }
    auto* auth = dynamic_cast<pf::HTTPAuthentication*>(record->objectForKey("Authentication"));
    if (!auth || !request_ ||
        !auth->applyCredentials(request_.get(), field(creds, "Username"), field(creds, "Password"))) {
        c.removeSession(creds);
        return;
    }
    // The stored object becomes the request's own, so if a challenge comes back all the same,
    // attemptToApplyCredentialsAndResume updates this object instead of creating one.
    c.authentication = auth;
    (this->*c.setScheme)(field(record, "AuthenticationScheme"));
    // applyCredentials wrote the header into request_ only; copying it under prop_ brings
    // requestHeaders_ into line.
    std::lock_guard l(prop_);
    if (const std::string* v = request_->headerFieldValue(c.header)) requestHeaders_.set(c.header, *v);
}

void KP_NetHTTPRequest::applyAuthorizationHeader() {
    if (!shouldPresentCredentialsBeforeChallenge_) return;
    // An Authorization header that is already set is left alone. The proxy step below does not
    // depend on this test.
    if (!hasRequestHeader("Authorization")) {
        // The request's own name and password go out unasked only when the scheme is already
        // "Basic"; otherwise they wait for findCredentials after a challenge.
        if (!username_.empty() && !password_.empty() && authenticationScheme_ == "Basic")
            addBasicAuthenticationHeader(username_, password_);
        else if (useSessionPersistence_)
            presentSessionCredentials(challenge(false));
    }
    if (useSessionPersistence_) presentSessionCredentials(challenge(true));
}

// Tries the URL, then the main request, then this request's own fields. Each source replaces the
// pair as a whole, so a user name from one is never joined to a password from another.
std::unique_ptr<KP_NetCredentials> KP_NetHTTPRequest::findCredentials() {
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
            // Splits before decoding, so an escaped colon stays in its part: "a%3Ab:pw" gives user
            // "a:b" and password "pw". Further colons belong to the password.
            size_t colon = info.find(':');
            if (colon != std::string::npos) {
                user = pf::crypto::percentDecode(info.substr(0, colon));
                pass = pf::crypto::percentDecode(info.substr(colon + 1));
            }
        }
    }
    // The origin test keeps the main request's credentials from going to a different origin. It
    // must hold only when mainRequest_ is set, which is dereferenced here without a check.
    if ((user.empty() || pass.empty()) && sharesOriginWithMainRequest()) {
        user = mainRequest_->username();
        pass = mainRequest_->password();
    }
    if (user.empty() || pass.empty()) {
        user = username_;
        pass = password_;
    }
    return credentialsFor(user, pass, requestAuthentication_.get(), domain_, "");
}

std::unique_ptr<KP_NetCredentials> KP_NetHTTPRequest::findProxyCredentials() {
    std::string user, pass;
    if (mainRequest_) {
        user = mainRequest_->proxyUsername();
        pass = mainRequest_->proxyPassword();
    }
    if (user.empty() || pass.empty()) {
        user = proxyUsername_;
        pass = proxyPassword_;
    }
    // Only under NTLM may the server's user name and password answer the proxy; for other schemes
    // the result is null and the search ends here.
    if ((user.empty() || pass.empty()) && proxyAuthenticationScheme_ == "NTLM") {
        user = username_;
        pass = password_;
    }
    // The proxy's domain falls back to the server's, whereas findCredentials has an empty
    // fallback.
    return credentialsFor(user, pass, proxyAuthentication_.get(), proxyDomain_, domain_);
}

bool KP_NetHTTPRequest::applyCredentials(const KP_NetCredentials& credentials, const Challenge& c) {
    // Counted before anything can fail, so this is the number of attempts, not of successes. The
    // NTLM limit in attemptToApplyCredentialsAndResume relies on it.
    ++c.retries;
    if (!c.authentication || !request_) return false;
    if (!c.authentication->applyCredentials(request_.get(), credentials.username, credentials.password)) return false;
    // Stored once the credentials have been applied to the message, before the other side has
    // accepted them. If they are rejected, attemptToApplyCredentialsAndResume removes the record
    // again.
    if (useSessionPersistence_) {
        auto* record = pf::Dictionary::create();
        record->setObject(c.authentication.get(), "Authentication");
        record->setObject(credentialsDictionary(credentials), "Credentials");
        // A proxy record carries host and port, a server record the URL, to tell whose credentials
        // they are.
        if (c.proxy) {
            record->setObject(pf::String::create(proxyHost_), "Host");
            record->setObject(pf::Number::numberWithInt(proxyPort_), "Port");
        } else {
            record->setObject(url_.get(), "URL");
        }
        record->setObject(pf::String::create(c.authentication->scheme()), "AuthenticationScheme");
        if (!c.proxy && !authenticationRealm_.empty())
            record->setObject(pf::String::create(authenticationRealm_), "AuthenticationRealm");
        c.storeSession(record);
    }
    // The copy is made before the old object is released, which matters because the argument may
    // be *c.credentials itself when the same credentials are applied again.
    c.credentials = std::make_unique<KP_NetCredentials>(credentials);
    return true;
}

// Session credentials that answer this challenge, applied; false when none
// (credentials that do not apply leave the session store).
namespace {
// Unlike applyCredentials, this neither counts a retry nor stores a record. A null argument
// returns false and leaves the store as it is.
bool applyStoredSessionCredentials(pf::Dictionary* record, pf::HTTPAuthentication* auth, pf::HTTPMessage* message,
                                   void (*removeSession)(pf::Dictionary*)) {
    if (!record || !auth || !message) return false;
    auto* creds = record->dictionaryForKey("Credentials");
    if (!auth->applyCredentials(message, field(creds, "Username"), field(creds, "Password"))) {
        removeSession(creds);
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
    const Challenge c = challenge(proxy);
    Ref<pf::HTTPAuthentication>& authentication = c.authentication;
    std::unique_ptr<KP_NetCredentials>& credentials = c.credentials;
    const std::string& scheme = c.scheme;
    const int& retries = c.retries;
    auto apply = [&](const KP_NetCredentials& found) { return applyCredentials(found, c); };
    auto sessionRecord = [&] { return (this->*c.findSession)(); };
    // True when the delegate or the dialog was asked; the answer comes back
    // through retryUsingSuppliedCredentials.
    auto askForCredentials = [&] { return willAskDelegateForCredentials(c) || showAuthenticationDialog(c); };

    // Held to the end of the method, so cancelLoad, startRequest and failWithError run under it.
    // authenticationDelegateLock is taken after it in both places below; keep that order.
    std::unique_lock lock(cancelledLock_);
    // Copied before any cancelLoad, because the rejected-credentials path still builds a new
    // challenge object from it after that point.
    pf::HTTPMessage* response = readStream_ ? readStream_->copyResponseHeader() : nullptr;
    if (!authentication) {
        authentication = pf::HTTPAuthentication::createFromResponse(response);
        if (!authentication) {
            cancelLoad();
            failWithError(requestError(KP_NetInternalErrorWhileApplyingCredentialsType,
                                       "Failed to get authentication object from response headers"));
            return;
        }
        (this->*c.setScheme)(authentication->scheme());
    } else {
        // The same object sees the new response, so isValid below judges the credentials applied
        // to it earlier.
        authentication->updateWithResponse(response);
    }
    const std::string realm = authentication->requiresAccountDomain() ? "" : authentication->realm();
    (this->*c.setRealm)(realm);
    long invalid = 0;
    if (authentication->isValid(&invalid)) {
        cancelLoad();
        if (credentials) {
            // NTLM gets two attempts. With the counter starting at 0, the first credentials found
            // raise it to 1; the next challenge applies them again and makes it 2; a third finds
            // 2, skips apply and fails with "Authentication needed". Other schemes have no such
            // limit here.
            if (!(scheme == "NTLM" && retries > 1) && apply(*credentials)) {
                startRequest();
            } else if (scheme == "NTLM" && retries == 2) {
                failWithError(requestError(KP_NetAuthenticationErrorType, "Authentication needed"));
            } else {
                failWithError(requestError(KP_NetInternalErrorWhileApplyingCredentialsType, c.applyFailed));
            }
            return;
        }
        auto& s = KP_NetShared::get();
        // The lock is shared by all requests, so one at a time searches the session store and
        // asks. A request that waited here can find the credentials another has just stored.
        std::unique_lock ask(s.authenticationDelegateLock);
        // Checked again because the request may have failed or been cancelled during the wait for
        // the lock.
        if (error_ || cancelled_.load()) return;
        if (useSessionPersistence_) {
            pf::Dictionary* record = sessionRecord();
            if (record &&
                applyStoredSessionCredentials(record, authentication.get(), request_.get(), c.removeSession)) {
                auto* creds = record->dictionaryForKey("Credentials");
                // Remembered on the request, so another valid challenge takes the branch above and
                // does not search again.
                credentials = std::make_unique<KP_NetCredentials>(
                    KP_NetCredentials{field(creds, "Username"), field(creds, "Password"), field(creds, "Domain")});
                // Released first, so that starting the load does not hold up other requests
                // waiting to authenticate.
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
                failWithError(requestError(KP_NetInternalErrorWhileApplyingCredentialsType, c.applyFailed));
            return;
        }
        // Returns with the request neither started nor failed. It stays so until
        // retryUsingSuppliedCredentials or cancelAuthentication is called.
        if (askForCredentials()) return;
        ask.unlock();
        failWithError(requestError(KP_NetAuthenticationErrorType, "Authentication needed"));
        return;
    }
    // The challenge cannot be answered with what was applied.
    authentication.reset();
    // Only a rejected name or password is worth asking about again; any other reason ends in the
    // failure at the bottom.
    if (invalid == pf::HTTPAuthentication::kErrorBadUserName || invalid == pf::HTTPAuthentication::kErrorBadPassword) {
        auto& s = KP_NetShared::get();
        std::unique_lock ask(s.authenticationDelegateLock);
        // Removes the rejected credentials from the session store before asking, so that no later
        // search finds them there.
        if (pf::Dictionary* record = sessionRecord()) c.removeSession(record->dictionaryForKey("Credentials"));
        // Without this, the next attempt would apply the rejected credentials again instead of
        // looking for new ones.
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

// Returns whether somebody will be asked, not what they answer. False lets the caller try the
// dialog.
bool KP_NetHTTPRequest::willAskDelegateForCredentials(const Challenge& c) {
    if (isSynchronous_) return false;
    // The queue stands in only when there is no delegate at all. A delegate that lacks the
    // selector leaves the block as the one remaining choice.
    KP_NetHTTPRequestDelegate* party = delegate();
    if (!party) party = queue();
    bool answers = party && party->respondsToSelector(c.askSelector);
    if (!answers && !c.askBlock) return false;
    // The reference keeps the request alive until the main thread runs the call. Only the proxy
    // flag is captured, and the Challenge is built anew there, since the caller's is a local that
    // may be gone by then.
    Ref<KP_NetHTTPRequest> keep(this);
    const bool proxy = c.proxy;
    onMain([keep, proxy] { keep->askDelegateForCredentials(keep->challenge(proxy)); });
    return true;
}

// Runs on the main thread and looks the party up afresh. A party that answers the selector takes
// precedence over the block, so only one of the two is called.
void KP_NetHTTPRequest::askDelegateForCredentials(const Challenge& c) {
    KP_NetHTTPRequestDelegate* party = delegate();
    if (!party) party = queue();
    if (party && party->respondsToSelector(c.askSelector))
        (party->*c.ask)(this);
    else if (c.askBlock)
        c.askBlock();
}

bool KP_NetHTTPRequest::showAuthenticationDialog(const Challenge& c) {
    // Without a sheet to show, nobody answers: the request fails instead of waiting.
    if (isSynchronous_ || !c.presentsDialog || !KP_NetAuthenticationDialog::canPresent()) return false;
    Ref<KP_NetHTTPRequest> keep(this);
    onMain([keep] { KP_NetAuthenticationDialog::presentAuthenticationDialogForRequest(keep.get()); });
    return true;
}

// The way back in once credentials have been supplied. The work moves to the request thread, and
// without a message to apply them to, the request runs from the start through main().
void KP_NetHTTPRequest::retryUsingSuppliedCredentials() {
    Ref<KP_NetHTTPRequest> keep(this);
    performOnRequestThread([keep] {
        if (keep->request_)
            keep->attemptToApplyCredentialsAndResume();
        else
            keep->main();
    });
}

// The other answer to a question asked: it ends the wait with a failure, also on the request
// thread.
void KP_NetHTTPRequest::cancelAuthentication() {
    Ref<KP_NetHTTPRequest> keep(this);
    performOnRequestThread([keep] { keep->failAuthentication(); });
}

void KP_NetHTTPRequest::failAuthentication() {
    // The same error as when nobody could be asked, so a refusal cannot be told apart from a lack
    // of credentials.
    failWithError(requestError(KP_NetAuthenticationErrorType, "Authentication needed"));
}

}  // namespace kp
