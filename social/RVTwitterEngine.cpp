/*
 * Turns each Twitter call into an HTTP request, tracks it while it runs, and hands the decoded
 * reply to the delegate. The call methods build a path and parameters, and _sendRequestWithMethod
 * makes the request from them; _fileConnection starts it and stores it in connections_ under an
 * identifier, which the caller gets back. The connection callbacks look the connection up there
 * again, report success or failure, and pass the body to a parser chosen by response type. finish
 * then removes the entry and sends connectionFinished. An empty identifier means that no request
 * was started.
 */
#include "social/RVTwitterEngine.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/ServiceDirectory.h"
#include "social/TwitterCategories.h"

namespace {

constexpr const char* kClientURL = "http://kl.example/rvtwitterengine";

// Lets a null string be tested and used like an empty one.
std::string text(const pf::String* s) { return s ? s->str() : std::string(); }

// The "since", "max", "page" and "count" parameters of the timeline calls.
RVTwitterParameters pagingParameters(unsigned sinceID, unsigned maxID, int page, int count) {
    // Zero or a negative number means "not given" and is left out: 0, 0, 2, 0 yields only page=2,
    // and four zeros yield no query at all.
    RVTwitterParameters p;
    if (sinceID > 0) p.emplace_back("since_id", std::to_string(sinceID));
    if (maxID > 0) p.emplace_back("max_id", std::to_string(maxID));
    if (page > 0) p.emplace_back("page", std::to_string(page));
    if (count > 0) p.emplace_back("count", std::to_string(count));
    return p;
}

}  // namespace

// ------------------------------------------------------------------ connection

bool RVTwitterHTTPURLConnection::initWithRequest(pf::URLRequest* request, pf::URLConnectionDelegate* delegate,
                                                 int requestType, int responseType) {
    // A request without a URL is turned down before any field is set.
    if (!request || !request->url()) return false;
    // The identifier and both types are filled in before the base class gets the delegate, so a
    // callback from then on finds them ready.
    identifier_ = newUUIDText();
    requestType_ = requestType;
    responseType_ = responseType;
    URL_ = request->url();
    return pf::URLConnection::initWithRequest(request, delegate, true);
}

std::string RVTwitterHTTPURLConnection::description() const {
    return pf::URLConnection::description() + " (requestType = " + std::to_string(requestType_) +
           ", identifier = " + identifier_ + ")";
}

// ------------------------------------------------------------------ engine

RVTwitterEngine* RVTwitterEngine::twitterEngineWithDelegate(RVTwitterEngineDelegate* delegate) {
    return pf::createWith<RVTwitterEngine>([&](RVTwitterEngine* e) { return e->initWithDelegate(delegate); });
}

std::string RVTwitterEngine::defaultAPIDomain() {
    std::string base = pf::ServiceDirectory::shared().baseURLString("TwitterAPI");
    const size_t scheme = base.find("://");
    if (base.empty() || scheme == std::string::npos) return {};  // no address: nothing is sent
    // Only the scheme and the trailing slashes go. A path inside the base address stays and so
    // comes before the path of each call.
    base.erase(0, scheme + 3);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

bool RVTwitterEngine::defaultUsesSecureConnection() {
    const std::string base = pf::ServiceDirectory::shared().baseURLString("TwitterAPI");
    // rfind with position 0 matches only at the very start of the text. With no base address at
    // all the answer is a secure connection.
    return base.empty() || base.rfind("https://", 0) == 0;
}

bool RVTwitterEngine::initWithDelegate(RVTwitterEngineDelegate* delegate) {
    delegate_ = delegate;
    clientName_ = "RVTwitterEngine";
    clientVersion_ = "1.0";
    clientURL_ = kClientURL;
    clientSourceToken_ = "rvtwitterengine";
    APIDomain_ = defaultAPIDomain();
    secureConnection_ = defaultUsesSecureConnection();
    clearsCookies_ = false;
    return true;
}

RVTwitterEngine::~RVTwitterEngine() {
    // The delegate goes first, so nothing that happens during the cancelling can reach it.
    // closeAllConnections also takes no Ref to the engine, which matters here because the object
    // is already being destroyed.
    delegate_ = nullptr;
    closeAllConnections();
}

void RVTwitterEngine::setUsernamePassword(std::string_view username, std::string_view password) {
    username_ = username;
    password_ = password;
    // With clearsCookies_ set, a change of user also drops the cookies stored for the API address,
    // so that the former user's session does not carry over.
    if (!clearsCookies_) return;
    const std::string url = std::string(secureConnection_ ? "https" : "http") + "://" + APIDomain_;
    if (pf::URL* u = pf::URL::URLWithString(url))
        pf::HTTPCookieStorage::sharedHTTPCookieStorage()->deleteCookiesForURL(u);
}

void RVTwitterEngine::setClientNameVersionURLToken(std::string_view name, std::string_view version,
                                                   std::string_view url, std::string_view token) {
    // The first three go out as request headers with the API calls; the token becomes the "source"
    // value in POST bodies.
    clientName_ = name;
    clientVersion_ = version;
    clientURL_ = url;
    clientSourceToken_ = token;
}

void RVTwitterEngine::setAPIDomain(std::string_view domain) {
    // An empty domain restores the default one. The choice between http and https is kept apart in
    // secureConnection_ and does not change here.
    APIDomain_ = domain.empty() ? defaultAPIDomain() : std::string(domain);
}

std::vector<std::string> RVTwitterEngine::connectionIdentifiers() const {
    std::vector<std::string> ids;
    for (const auto& [id, c] : connections_) ids.push_back(id);
    return ids;
}

void RVTwitterEngine::closeConnection(const std::string& identifier) {
    auto it = connections_.find(identifier);
    // An unknown or already finished identifier is ignored, and the delegate then hears nothing.
    if (it == connections_.end()) return;
    // The delegate may let go of its last reference to the engine inside connectionFinished, so
    // the engine holds itself until the method returns.
    pf::Ref<RVTwitterEngine> keep(this);
    it->second->cancel();
    connections_.erase(it);
    if (delegate_) delegate_->connectionFinished(identifier);
}

void RVTwitterEngine::closeAllConnections() {
    // The map is emptied before the first cancel, so a callback that arrives meanwhile finds no
    // entry and filed() drops it. Unlike closeConnection, this sends no connectionFinished.
    auto open = std::move(connections_);
    connections_.clear();
    for (auto& [id, c] : open) c->cancel();
}

// ------------------------------------------------------------------ request building

std::string RVTwitterEngine::_encodeString(std::string_view text) {
    // "&", "=", "+" and the space are not in the list, so they are escaped and a value cannot
    // break up the pairs around it.
    return pf::crypto::percentEncode(text, "!'()*-._~");
}

// Only the values are encoded; names go in as written and must already be fit for a URL. With the
// base "a.xml", page 2 and count 5 the result is "a.xml?page=2&count=5"; with an empty base and
// prefixed false it is "page=2&count=5", the form used for bodies.
std::string RVTwitterEngine::_queryStringWithBase(std::string_view base, const RVTwitterParameters& parameters,
                                                  bool prefixed) const {
    std::string out(base);
    bool first = true;
    for (const auto& [name, value] : parameters) {
        if (first) {
            if (prefixed) out += '?';
        } else {
            out += '&';
        }
        first = false;
        out += name + "=" + _encodeString(value);
    }
    return out;
}

std::string RVTwitterEngine::_postBodyText(const std::string* body) const {
    std::string out = body ? *body : std::string();
    // A body "status=hi" with the source token "abc" becomes "status=hi&source=abc"; an empty
    // token leaves the body as it is.
    if (!clientSourceToken_.empty()) out += (body ? "&" : "?") + std::string("source=") + clientSourceToken_;
    return out;
}

std::string RVTwitterEngine::_truncated(const std::string& text, int units) {
    pf::String* s = pf::String::create(text);
    // Lengths are counted in UTF-16 units, not in bytes or visible characters, so one emoji may
    // take two.
    if (static_cast<int>(s->length()) <= units) return text;
    // A cut between the two halves of a surrogate pair moves before the pair.
    size_t end = static_cast<size_t>(std::max(units, 0));
    // Four letters and an emoji make 6 units. Cut to 5, the last unit kept would be the first half
    // of the pair, which the mask finds, so end moves to 4 and the emoji goes as a whole. A
    // negative limit counts as 0.
    if (end > 0 && (s->characterAtIndex(end - 1) & 0xFC00) == 0xD800) --end;
    return s->substringToIndex(end)->str();
}

std::string RVTwitterEngine::_URLTextForPath(const std::string& path) const {
    // The empty text stands for "no address", which is how a missing service address keeps a call
    // from being sent.
    if (APIDomain_.empty()) return {};
    return std::string(secureConnection_ ? "https" : "http") + "://" + APIDomain_ + "/" + path;
}

void RVTwitterEngine::_setClientHeaders(pf::URLRequest* request) const {
    request->setValueForHTTPHeaderField(clientName_, "X-Twitter-Client");
    request->setValueForHTTPHeaderField(clientVersion_, "X-Twitter-Client-Version");
    request->setValueForHTTPHeaderField(clientURL_, "X-Twitter-Client-URL");
}

std::string RVTwitterEngine::_sendRequestWithMethod(std::string_view method, const std::string& path,
                                                    const RVTwitterParameters& parameters, const std::string* body,
                                                    int requestType, int responseType) {
    // Parameters go into the query whatever the method is. A caller that also wants them in the
    // body builds that text itself with _queryStringWithBase.
    const std::string fullPath = parameters.empty() ? path : _queryStringWithBase(path, parameters, true);
    pf::URL* url = pf::URL::URLWithString(_URLTextForPath(fullPath));
    if (!url) return {};
    pf::URLRequest* request =
        pf::URLRequest::requestWithURL(url, pf::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, kRequestTimeout);
    if (!method.empty()) request->setHTTPMethod(method);
    // With cookies off, the login below decides whose account a call acts on, not a session stored
    // earlier.
    request->setHTTPShouldHandleCookies(false);
    _setClientHeaders(request);
    // Both parts are needed; with either one empty the request goes out without a login.
    if (!username_.empty() && !password_.empty()) {
        const std::string pair = username_ + ":" + password_;
        // Newlines at the end of the Base64 text are stripped, as they would otherwise end up in
        // the header value.
        std::string encoded = base64EncodingWithLineLength(pair.data(), pair.size(), 80);
        while (!encoded.empty() && encoded.back() == '\n') encoded.pop_back();
        request->setValueForHTTPHeaderField("Basic " + encoded, "Authorization");
    }
    // A body passed with another method is ignored.
    if (method == "POST") {
        const std::string bodyText = _postBodyText(body);
        request->setHTTPBody(pf::Data::dataWithBytes(bodyText.data(), bodyText.size()));
    }
    return _fileConnection(request, requestType, responseType);
}

std::string RVTwitterEngine::_fileConnection(pf::URLRequest* request, int requestType, int responseType) {
    // The limit has to be on the request before the connection starts with it.
    request->setMaximumBodyLength(kMaxReplyBytes);
    auto connection = pf::make<RVTwitterHTTPURLConnection>();
    if (!connection->initWithRequest(request, this, requestType, responseType)) return {};
    // Filed only once the start has succeeded, so a failed start leaves no entry behind. The map's
    // reference keeps the connection alive until finish or one of the close methods removes it.
    connections_[connection->identifier()] = connection;
    return connection->identifier();
}

// ------------------------------------------------------------------ calls

std::string RVTwitterEngine::getPublicTimeline() { return _sendGet("statuses/public_timeline.xml", {}, 0, 0); }

std::string RVTwitterEngine::getFollowedTimelineSinceID(unsigned sinceID, unsigned maxID, int page, int count) {
    return _sendGet("statuses/friends_timeline.xml", pagingParameters(sinceID, maxID, page, count), 1, 0);
}

std::string RVTwitterEngine::getUserTimelineFor(const pf::String* username, unsigned sinceID, unsigned maxID, int page,
                                                int count) {
    const RVTwitterParameters p = pagingParameters(sinceID, maxID, page, count);
    // The name becomes part of the path, so it is encoded here; parameter values are encoded later
    // by _queryStringWithBase and must not be encoded before. A null name picks the path without a
    // user and a different request type.
    if (username) return _sendGet("statuses/user_timeline/" + _encodeString(username->str()) + ".xml", p, 3, 0);
    return _sendGet("statuses/user_timeline.xml", p, 2, 0);
}

std::string RVTwitterEngine::getUpdate(unsigned updateID) {
    return _sendGet("statuses/show/" + std::to_string(updateID) + ".xml", {}, 4, 1);
}

std::string RVTwitterEngine::sendUpdate(const pf::String* status, unsigned inReplyTo) {
    if (!status) return {};
    // Cut before the encoding, so the limit applies to the text itself and not to its escapes: a
    // space counts as one unit although it is sent as "%20".
    RVTwitterParameters p{{"status", _truncated(status->str(), kMaxTweetLength)}};
    // 0 means that the update answers no other one.
    if (inReplyTo) p.emplace_back("in_reply_to_status_id", std::to_string(inReplyTo));
    const std::string body = _queryStringWithBase("", p, false);
    return _sendPost("statuses/update.xml", p, &body, 5, 1);
}

std::string RVTwitterEngine::getRepliesSinceID(unsigned sinceID, unsigned maxID, int page, int count) {
    return _sendGet("statuses/replies.xml", pagingParameters(sinceID, maxID, page, count), 7, 0);
}

std::string RVTwitterEngine::deleteUpdate(unsigned updateID) {
    return _sendPost("statuses/destroy/" + std::to_string(updateID) + ".xml", {}, nullptr, 6, 1);
}

std::string RVTwitterEngine::getFeaturedUsers() { return _sendGet("statuses/featured.xml", {}, 8, 2); }

std::string RVTwitterEngine::getRecentlyUpdatedFriendsFor(const pf::String* username, int page) {
    const RVTwitterParameters p = pagingParameters(0, 0, page, 0);
    if (username) return _sendGet("statuses/friends/" + _encodeString(username->str()) + ".xml", p, 10, 2);
    return _sendGet("statuses/friends.xml", p, 9, 2);
}

std::string RVTwitterEngine::getFollowersIncludingCurrentStatus(bool flag) {
    RVTwitterParameters p;
    // The flag works in reverse: "lite" is sent when the current status is not wanted, and nothing
    // is sent when it is.
    if (!flag) p.emplace_back("lite", "true");
    return _sendGet("statuses/followers.xml", p, 11, 2);
}

std::string RVTwitterEngine::getUserInformationFor(const pf::String* username) {
    if (!username) return {};
    return _sendGet("users/show/" + _encodeString(username->str()) + ".xml", {}, 12, 3);
}

std::string RVTwitterEngine::getUserInformationForEmail(const pf::String* email) {
    if (!email) return {};
    // The address travels as a parameter, not in the path as a user name does, and the reply is
    // handled just as in getUserInformationFor.
    return _sendGet("users/show.xml", {{"email", email->str()}}, 12, 3);
}

std::string RVTwitterEngine::getDirectMessagesSinceID(unsigned sinceID, unsigned maxID, int page, int count) {
    return _sendGet("direct_messages.xml", pagingParameters(sinceID, maxID, page, count), 13, 4);
}

std::string RVTwitterEngine::getSentDirectMessagesSinceID(unsigned sinceID, unsigned maxID, int page, int count) {
    return _sendGet("direct_messages/sent.xml", pagingParameters(sinceID, maxID, page, count), 14, 4);
}

std::string RVTwitterEngine::sendDirectMessage(const pf::String* message, const pf::String* username) {
    // Both are required; if either is missing, nothing is sent. An empty message is not turned
    // away here.
    if (!message || !username) return {};
    const RVTwitterParameters p{{"text", _truncated(message->str(), kMaxTweetLength)}, {"user", username->str()}};
    const std::string body = _queryStringWithBase("", p, false);
    return _sendPost("direct_messages/new.xml", p, &body, 15, 5);
}

std::string RVTwitterEngine::deleteDirectMessage(unsigned updateID) {
    return _sendPost("direct_messages/destroy/" + std::to_string(updateID) + ".xml", {}, nullptr, 16, 5);
}

// The user calls whose path is "<prefix>/<user>.xml".
#define RV_USER_CALL(name, prefix, method, requestType)                                               \
    std::string RVTwitterEngine::name(const pf::String* username) {                                   \
        if (!username) return {};                                                                     \
        const std::string path = std::string(prefix) + "/" + _encodeString(username->str()) + ".xml"; \
        return _sendRequestWithMethod(method, path, {}, nullptr, requestType, 3);                     \
    }
// Each line defines one method that posts to the given path without parameters, or returns an
// empty identifier for a null name. The calls differ only in path and request type; their replies
// share one response type. The macro is undefined after the last use, so a new call of this kind
// belongs inside this block.
RV_USER_CALL(enableUpdatesFor, "friendships/create", "POST", 17)
RV_USER_CALL(disableUpdatesFor, "friendships/destroy", "POST", 18)
RV_USER_CALL(enableNotificationsFor, "notifications/follow", "POST", 28)
RV_USER_CALL(disableNotificationsFor, "notifications/leave", "POST", 29)
RV_USER_CALL(block, "blocks/create", "POST", 30)
RV_USER_CALL(unblock, "blocks/destroy", "POST", 31)
#undef RV_USER_CALL

std::string RVTwitterEngine::isUserReceivingUpdatesFor(const pf::String* username1, const pf::String* username2) {
    if (!username1 || !username2) return {};
    return _sendGet("friendships/exists.xml", {{"user_a", username1->str()}, {"user_b", username2->str()}}, 19, 8);
}

std::string RVTwitterEngine::checkUserCredentials() { return _sendGet("account/verify_credentials.xml", {}, 20, 3); }

std::string RVTwitterEngine::endUserSession() { return _sendGet("account/end_session", {}, 20, 6); }

std::string RVTwitterEngine::setLocation(const pf::String* location) {
    if (!location) return {};
    const RVTwitterParameters p{{"location", _truncated(location->str(), kMaxLocationLength)}};
    const std::string body = _queryStringWithBase("", p, false);
    return _sendPost("account/update_location.xml", p, &body, 21, 3);
}

std::string RVTwitterEngine::setNotificationsDeliveryMethod(const pf::String* method) {
    // A null and an empty method both become "none"; text() takes care of the null, so
    // method->str() is reached only with a real string.
    const std::string device = text(method).empty() ? std::string("none") : method->str();
    return _sendPost("account/update_delivery_device.xml", {{"device", device}}, nullptr, 22, 3);
}

std::string RVTwitterEngine::getRateLimitStatus() { return _sendGet("account/rate_limit_status.xml", {}, 23, 8); }

std::string RVTwitterEngine::getFavoriteUpdatesFor(const pf::String* username, int page) {
    const RVTwitterParameters p = pagingParameters(0, 0, page, 0);
    if (username) return _sendGet("favorites/" + _encodeString(username->str()) + ".xml", p, 25, 0);
    return _sendGet("favorites.xml", p, 24, 0);
}

std::string RVTwitterEngine::markUpdateAsFavorite(unsigned updateID, bool flag) {
    const std::string path =
        std::string(flag ? "favorites/create/" : "favorites/destroy/") + std::to_string(updateID) + ".xml";
    // The flag selects the path and the request type together, so the two always match.
    return _sendPost(path, {}, nullptr, flag ? 26 : 27, 1);
}

std::string RVTwitterEngine::testService() { return _sendGet("help/test.xml", {}, 20, 8); }

std::string RVTwitterEngine::getDowntimeSchedule() { return _sendGet("help/downtime_schedule.xml", {}, 20, 8); }

std::string RVTwitterEngine::getImageAtURL(std::string_view urlString) {
    // "%" is among the characters kept, so an address that is already escaped is not escaped
    // again: "%20" stays, while a plain space becomes "%20".
    pf::URL* url = pf::URL::URLWithString(pf::crypto::percentEncode(urlString, "!#$&'()*+,-./:;=?@_~[]%"));
    if (!url) return {};
    pf::URLRequest* request =
        pf::URLRequest::requestWithURL(url, pf::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, kRequestTimeout);
    // This goes straight to _fileConnection, past _sendRequestWithMethod, so the image's host gets
    // neither the client headers nor the user's login.
    return _fileConnection(request, 32, RVTwitterImage);
}

// ------------------------------------------------------------------ replies

RVTwitterHTTPURLConnection* RVTwitterEngine::filed(pf::URLConnection* connection) const {
    auto* c = dynamic_cast<RVTwitterHTTPURLConnection*>(connection);
    if (!c) return nullptr;
    auto it = connections_.find(c->identifier());
    return it != connections_.end() && it->second.get() == c ? c : nullptr;
}

void RVTwitterEngine::finish(RVTwitterHTTPURLConnection* connection, bool cancel) {
    // Erasing the entry may drop the last other reference, so the connection is held until the
    // end. The identifier is copied because the delegate is told after the removal.
    pf::Ref<RVTwitterHTTPURLConnection> keep(connection);
    const std::string id = connection->identifier();
    // Callers pass true when they stop a load early and false when the connection has already
    // ended by itself.
    if (cancel) connection->cancel();
    connections_.erase(id);
    if (delegate_) delegate_->connectionFinished(id);
}

void RVTwitterEngine::connectionDidReceiveResponse(pf::URLConnection* c, pf::URLResponse* response) {
    RVTwitterHTTPURLConnection* connection = filed(c);
    if (!connection) return;
    pf::Ref<RVTwitterEngine> keep(this);
    // A connection can receive more than one response, for instance after a redirect; bytes
    // gathered for an earlier one must not be mixed into the body of the last.
    connection->resetDataLength();
    // A missing response counts as status 0, which is neither an error nor "not modified", so
    // loading goes on.
    const int status = response ? response->statusCode() : 0;
    const std::string id = connection->identifier();
    // The status itself becomes the error code. The body of an error reply is not parsed, so
    // loading stops here.
    if (status >= 400) {
        if (delegate_) delegate_->requestFailed(id, pf::Error::errorWithDomain(kRVTwitterHTTPErrorDomain, status));
        finish(connection, true);
        return;
    }
    if (status == 304 || connection->responseType() == RVTwitterGeneric) {
        if (delegate_) delegate_->requestSucceeded(id);
        // A 304 reply has no body, so the delegate gets an empty list where new items would have
        // been. For an image or a generic reply this call does nothing, as
        // parsingSucceededForRequest knows no list for them.
        if (status == 304) parsingSucceededForRequest(id, connection->responseType(), pf::Array::create());
        // With the entry gone, data that still arrives is dropped by filed().
        finish(connection, true);
    }
}

void RVTwitterEngine::connectionDidReceiveData(pf::URLConnection* c, pf::Data* data) {
    if (RVTwitterHTTPURLConnection* connection = filed(c)) connection->appendData(data);
}

void RVTwitterEngine::connectionDidFailWithError(pf::URLConnection* c, pf::Error* error) {
    RVTwitterHTTPURLConnection* connection = filed(c);
    if (!connection) return;
    pf::Ref<RVTwitterEngine> keep(this);
    // The delegate hears of the failure first and of the end of the connection second, the same
    // order as for an HTTP error.
    if (delegate_) delegate_->requestFailed(connection->identifier(), error);
    finish(connection, false);
}

void RVTwitterEngine::connectionDidFinishLoading(pf::URLConnection* c) {
    RVTwitterHTTPURLConnection* connection = filed(c);
    if (!connection) return;
    pf::Ref<RVTwitterEngine> keep(this);
    // The delegate may close this connection from within requestSucceeded, which removes it from
    // the map; its data and types are still needed afterwards.
    pf::Ref<RVTwitterHTTPURLConnection> hold(connection);
    const std::string id = connection->identifier();
    // Sent before the body is decoded, so it means only that the transfer worked. Bad XML can
    // still bring a requestFailed for the same identifier.
    if (delegate_) delegate_->requestSucceeded(id);
    if (connection->responseType() == RVTwitterImage) {
        pf::Data* data = connection->data();
        pf::Image* image = pf::Image::imageWithData(data->bytes(), data->length());
        if (delegate_) delegate_->imageReceived(image, id);
    } else {
        _parseDataForConnection(connection);
    }
    finish(connection, false);
}

void RVTwitterEngine::_parseDataForConnection(RVTwitterHTTPURLConnection* connection) {
    const std::string id = connection->identifier();
    pf::Data* xml = pf::Data::dataWithBytes(connection->data()->bytes(), connection->data()->length());
    const int req = connection->requestType(), resp = connection->responseType();
    // A list and a single item of one kind share a parser. Images are handled before this point,
    // and generic replies normally end when the response arrives, so they have no case here.
    switch (resp) {
        case RVTwitterStatuses:
        case RVTwitterStatus:
            RVTwitterXMLParser::parserWithXML<RVTwitterStatusesParser>(xml, this, id, req, resp);
            break;
        case RVTwitterUsers:
        case RVTwitterUser: RVTwitterXMLParser::parserWithXML<RVTwitterUsersParser>(xml, this, id, req, resp); break;
        case RVTwitterDirectMessages:
        case RVTwitterDirectMessage:
            RVTwitterXMLParser::parserWithXML<RVTwitterMessagesParser>(xml, this, id, req, resp);
            break;
        case RVTwitterMiscellaneous:
            RVTwitterXMLParser::parserWithXML<RVTwitterMiscParser>(xml, this, id, req, resp);
            break;
        default: break;
    }
}

void RVTwitterEngine::parsingSucceededForRequest(const std::string& identifier, int responseType,
                                                 pf::Array* parsedObjects) {
    if (!delegate_) return;
    // A single item is delivered through the same method as a list, so the delegate has to read it
    // from the array. Both the parsers and the 304 case come through here.
    switch (responseType) {
        case RVTwitterStatuses:
        case RVTwitterStatus: delegate_->statusesReceived(parsedObjects, identifier); break;
        case RVTwitterUsers:
        case RVTwitterUser: delegate_->userInfoReceived(parsedObjects, identifier); break;
        case RVTwitterDirectMessages:
        case RVTwitterDirectMessage: delegate_->directMessagesReceived(parsedObjects, identifier); break;
        case RVTwitterMiscellaneous: delegate_->miscInfoReceived(parsedObjects, identifier); break;
        default: break;
    }
}

void RVTwitterEngine::parsingFailedForRequest(const std::string& identifier, int, pf::Error* error) {
    // Parse errors reach the delegate by the same method as network and HTTP errors; only the
    // error object tells them apart. The entry in connections_ is left to finish.
    if (delegate_) delegate_->requestFailed(identifier, error);
}

// ------------------------------------------------------------------ HTTP dates

std::string RVTwitterEngine::_dateToHTTP(time_t time) {
    struct tm tm {};
    gmtime_r(&time, &tm);
    char buf[64];
    // Time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". The day and month names follow the process's
    // time locale, and HTTP wants the English names of the "C" locale.
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

time_t RVTwitterEngine::_HTTPToDate(std::string_view text) {
    struct tm tm {};
    // strptime needs a terminated string, which a string_view does not promise.
    const std::string s(text);
    const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    // The whole text must match: end has to point at the terminator, so trailing characters are
    // refused as well. -1 is also the second before 1970, so that one moment cannot be told from a
    // failure.
    if (!end || *end) return -1;
    // timegm reads the fields as UTC, where mktime would shift them by the local time zone. "Fri,
    // 02 Jan 1970 00:00:00 GMT" gives 86400.
    return timegm(&tm);
}
