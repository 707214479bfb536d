/*
 * Signs a user in with OAuth and then signs each API request with the resulting token. The calls
 * run in order: requestRequestToken, the page from authorizeURLRequest, setPin with the number the
 * user was shown, then requestAccessToken. Both token steps go through requestURL, which hands the
 * reply to a setter that replaces the stored token. The access-token reply is also passed to the
 * delegate as text, and isAuthorized rebuilds the token from that text on a later start.
 */
#include "social/SA_OAuthTwitterEngine.h"

#include "platform/foundation/Log.h"
#include "platform/net/ServiceDirectory.h"

SA_OAuthTwitterEngine* SA_OAuthTwitterEngine::OAuthTwitterEngineWithDelegate(RVTwitterEngineDelegate* delegate) {
    return pf::createWith<SA_OAuthTwitterEngine>(
        [&](SA_OAuthTwitterEngine* e) { return e->initOAuthWithDelegate(delegate); });
}

std::string SA_OAuthTwitterEngine::defaultOAuthBase() {
    std::string base = pf::ServiceDirectory::shared().baseURLString("TwitterOAuth");
    if (base.empty()) return {};
    // The endpoint paths are appended directly, so the base has to end in a slash: "/api" becomes
    // "/api/", giving "/api/oauth/authorize".
    if (base.back() != '/') base += '/';
    return base;
}

bool SA_OAuthTwitterEngine::initOAuthWithDelegate(RVTwitterEngineDelegate* delegate) {
    if (!initWithDelegate(delegate)) return false;
    const std::string base = defaultOAuthBase();
    // Creation still succeeds: the three URLs stay null until their setters are called, and
    // requestURL returns at once on a null URL.
    if (base.empty()) return true;  // no address: the token steps send nothing
    requestTokenURL_ = pf::URL::URLWithString(base + "oauth/request_token");
    accessTokenURL_ = pf::URL::URLWithString(base + "oauth/access_token");
    authorizeURL_ = pf::URL::URLWithString(base + "oauth/authorize");
    return true;
}

SA_OAuthTwitterEngine::~SA_OAuthTwitterEngine() { pin_.clear(); }

OAConsumer* SA_OAuthTwitterEngine::consumer() {
    // Built on first use from the key and secret held at that moment. Changing either one later
    // has no effect until clearAccessToken drops this object.
    if (!consumer_) consumer_ = pf::make<OAConsumer>(consumerKey_, consumerSecret_);
    return consumer_.get();
}

// More than a query: without a complete token in memory it asks the delegate for the stored text
// and replaces the access token, and when text is found also the user name and password.
bool SA_OAuthTwitterEngine::isAuthorized() {
    if (accessToken_ && !accessToken_->key.empty() && !accessToken_->secret.empty()) return true;
    std::string stored;
    if (SA_OAuthTwitterEngineDelegate* d = oauthDelegate()) stored = d->cachedTwitterOAuthDataForUsername(username_);
    if (!stored.empty()) {
        accessToken_ = pf::make<OAToken>();
        accessToken_->initWithHTTPResponseBody(stored);
        const std::string name = extractUsernameFromHTTPBody(&stored);
        username_ = name;
        password_.clear();
        return !accessToken_->key.empty() && !accessToken_->secret.empty();
    }
    // Nothing is stored, so an empty token replaces a missing or incomplete one.
    accessToken_ = pf::make<OAToken>();
    return false;
}

OAMutableURLRequest* SA_OAuthTwitterEngine::authorizeURLRequest() {
    // A request token without a key (its step failed) has no page to show.
    if (!requestToken_ || requestToken_->key.empty()) return nullptr;
    return pf::createWith<OAMutableURLRequest>([&](OAMutableURLRequest* r) {
        if (!r->initWithURL(authorizeURL_.get(), nullptr, requestToken_.get(), nullptr, nullptr)) return false;
        pf::Array* parameters = pf::Array::create();
        // The page learns which sign-in it is approving from the request token's key, so
        // requestRequestToken must have succeeded first.
        parameters->addObject(OARequestParameter::requestParameterWithNameValue("oauth_token", requestToken_->key));
        r->setParameters(parameters);
        return true;
    });
}

void SA_OAuthTwitterEngine::requestURL(pf::URL* url, OAToken* token,
                                       void (SA_OAuthTwitterEngine::*onSuccess)(OAServiceTicket*, pf::Data*)) {
    if (!url) return;
    OAMutableURLRequest* request = pf::createWith<OAMutableURLRequest>(
        [&](OAMutableURLRequest* r) { return r->initWithURL(url, consumer(), token, nullptr, nullptr); });
    if (!request) return;
    // A PIN already set goes onto the request's token, which is why setPin has to precede
    // requestAccessToken.
    if (!pin_.empty()) request->token()->pin = pin_;
    request->setHTTPMethod("POST");
    request->setTimeoutInterval(tokenTimeout_);
    // The callbacks capture a bare this and may call the delegate, which could release the engine;
    // this reference keeps it alive until the function returns.
    pf::Ref<SA_OAuthTwitterEngine> keep(this);
    pf::autoreleased<OADataFetcher>()->fetchDataWithRequest(
        request, [this, onSuccess](OAServiceTicket* t, pf::Data* d) { (this->*onSuccess)(t, d); },
        [this](OAServiceTicket* t, pf::Error* e) { outhTicketFailed(t, e); });
}

void SA_OAuthTwitterEngine::requestRequestToken() {
    requestURL(requestTokenURL_.get(), nullptr, &SA_OAuthTwitterEngine::setRequestTokenWithData);
}

void SA_OAuthTwitterEngine::requestAccessToken() {
    requestURL(accessTokenURL_.get(), requestToken_.get(), &SA_OAuthTwitterEngine::setAccessTokenWithData);
}

namespace {
// The reply as UTF-8 text; false when the step did not succeed or the text is not UTF-8.
bool replyText(OAServiceTicket* ticket, pf::Data* data, std::string& text) {
    if (!ticket || !ticket->didSucceed() || !data) return false;
    pf::String* s = pf::String::stringWithUTF8Bytes(data->bytes(), data->length());
    if (!s) return false;
    text = s->str();
    return true;
}

// A refused step (status 400 or above) as an error of the HTTP domain.
pf::Error* refusal(OAServiceTicket* ticket) {
    // Without a ticket or response the code is 0.
    const int status = ticket && ticket->response() ? ticket->response()->statusCode() : 0;
    return pf::Error::errorWithDomain(kRVTwitterHTTPErrorDomain, status);
}
}  // namespace

void SA_OAuthTwitterEngine::setRequestTokenWithData(OAServiceTicket* ticket, pf::Data* data) {
    std::string body;
    if (!replyText(ticket, data, body)) {
        // Only a ticket that did not succeed is reported. On every early return the token held
        // before stays in place.
        if (ticket && !ticket->didSucceed()) outhTicketFailed(ticket, refusal(ticket));
        return;
    }
    requestToken_ = pf::make<OAToken>();
    requestToken_->initWithHTTPResponseBody(body);
    if (!pin_.empty()) requestToken_->pin = pin_;
}

void SA_OAuthTwitterEngine::setAccessTokenWithData(OAServiceTicket* ticket, pf::Data* data) {
    std::string body;
    if (!replyText(ticket, data, body)) {
        if (ticket && !ticket->didSucceed()) outhTicketFailed(ticket, refusal(ticket));
        return;
    }
    // Added before the text is stored, so the cached copy carries the PIN too: with PIN 123 the
    // text gains "&oauth_verifier=123", unless it already contains that name.
    if (!pin_.empty() && body.find("oauth_verifier") == std::string::npos) body += "&oauth_verifier=" + pin_;
    const std::string name = extractUsernameFromHTTPBody(&body);
    // Storage is keyed by the user name, so a reply without one is not stored, though its token is
    // still used for this session.
    if (!name.empty()) {
        username_ = name;
        password_.clear();
        if (SA_OAuthTwitterEngineDelegate* d = oauthDelegate()) d->storeCachedTwitterOAuthDataForUsername(body, name);
    }
    accessToken_ = pf::make<OAToken>();
    accessToken_->initWithHTTPResponseBody(body);
}

void SA_OAuthTwitterEngine::outhTicketFailed(OAServiceTicket*, pf::Error* error) {
    if (SA_OAuthTwitterEngineDelegate* d = oauthDelegate()) d->twitterOAuthConnectionFailedWithData(error);
}

void SA_OAuthTwitterEngine::setPin(std::string_view pin) {
    // Tokens that already exist get the PIN here; a request token created later picks it up in
    // setRequestTokenWithData.
    pin_ = pin;
    if (accessToken_) accessToken_->pin = pin_;
    if (requestToken_) requestToken_->pin = pin_;
}

void SA_OAuthTwitterEngine::clearAccessToken() {
    // Runs first, while username_ still names the account whose stored text is to be emptied. The
    // name itself is kept afterwards.
    if (SA_OAuthTwitterEngineDelegate* d = oauthDelegate()) d->storeCachedTwitterOAuthDataForUsername("", username_);
    accessToken_.reset();
    consumer_.reset();
    setPin("");
    requestToken_.reset();
}

// Splits the text at "&" and returns the first screen_name value just as written, without
// percent-decoding. For "oauth_token=a&screen_name=bob" the first piece ends at 13, the search
// resumes at 14, and "bob" is returned. Empty when there is no such field.
std::string SA_OAuthTwitterEngine::extractUsernameFromHTTPBody(const std::string* body) {
    if (!body) return {};
    size_t start = 0;
    while (start <= body->size()) {
        size_t end = body->find('&', start);
        if (end == std::string::npos) end = body->size();
        const std::string piece = body->substr(start, end - start);
        start = end + 1;
        const size_t eq = piece.find('=');
        // Pieces without "=" or with more than one are skipped.
        if (eq == std::string::npos || piece.find('=', eq + 1) != std::string::npos) continue;
        if (piece.compare(0, eq, "screen_name") == 0 && eq == 11) return piece.substr(eq + 1);
    }
    return {};
}

std::string SA_OAuthTwitterEngine::_sendRequestWithMethod(std::string_view method, const std::string& path,
                                                          const RVTwitterParameters&, const std::string* body,
                                                          int requestType, int responseType) {
    pf::URL* url = pf::URL::URLWithString(_URLTextForPath(path));
    if (!url) return {};
    // Before sign-in the request is built with an empty token rather than a null one.
    if (!accessToken_) accessToken_ = pf::make<OAToken>();
    OAMutableURLRequest* request = pf::createWith<OAMutableURLRequest>(
        [&](OAMutableURLRequest* r) { return r->initWithURL(url, consumer(), accessToken_.get(), nullptr, nullptr); });
    if (!request) return {};
    if (!method.empty()) request->setHTTPMethod(method);
    request->setHTTPShouldHandleCookies(false);
    _setClientHeaders(request);
    if (method == "POST") {
        const std::string bodyText = _postBodyText(body);
        request->setHTTPBody(pf::Data::dataWithBytes(bodyText.data(), bodyText.size()));
    }
    // Must follow the method, since an OAuth 1.0 signature covers it.
    request->prepare();
    return _fileConnection(request, requestType, responseType);
}
