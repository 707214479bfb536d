// The client of the Twitter REST interface with XML replies. Every call builds
// one request, starts one connection and answers at once with the
// connection's identifier (a fresh UUID string; empty when nothing was sent).
// The outcome reaches the delegate later on the run loop of the calling
// thread, tagged with that identifier, and connectionFinished is always the
// last callback of a connection.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/net/URL.h"
#include "platform/net/URLConnection.h"
#include "social/RVTwitterParsers.h"

namespace pf {
class Image;
}

// Every callback is optional.
class RVTwitterEngineDelegate {
public:
    virtual ~RVTwitterEngineDelegate() = default;
    virtual void requestSucceeded(const std::string& connectionIdentifier) {}
    virtual void requestFailed(const std::string& connectionIdentifier, pf::Error* error) {}
    virtual void statusesReceived(pf::Array* statuses, const std::string& connectionIdentifier) {}
    virtual void userInfoReceived(pf::Array* userInfo, const std::string& connectionIdentifier) {}
    virtual void directMessagesReceived(pf::Array* messages, const std::string& connectionIdentifier) {}
    virtual void miscInfoReceived(pf::Array* miscInfo, const std::string& connectionIdentifier) {}
    virtual void imageReceived(pf::Image* image, const std::string& connectionIdentifier) {}
    virtual void connectionFinished(const std::string& connectionIdentifier) {}
};

// Request kinds name the call that made a request; response kinds choose the
// parser and the delegate callback.
enum RVTwitterResponseType {
    RVTwitterStatuses = 0,
    RVTwitterStatus = 1,
    RVTwitterUsers = 2,
    RVTwitterUser = 3,
    RVTwitterDirectMessages = 4,
    RVTwitterDirectMessage = 5,
    RVTwitterGeneric = 6,
    RVTwitterImage = 7,
    RVTwitterMiscellaneous = 8,
};

// The error domain of replies of 400 and above; the code is the status.
inline constexpr std::string_view kRVTwitterHTTPErrorDomain = "HTTP";

class RVTwitterHTTPURLConnection : public pf::URLConnection {
public:
    PF_CLASS(RVTwitterHTTPURLConnection)
    // Starts loading at once on the calling thread's run loop.
    bool initWithRequest(pf::URLRequest* request, pf::URLConnectionDelegate* delegate, int requestType,
                         int responseType);

    void resetDataLength() { data_->setLength(0); }
    void appendData(const pf::Data* data) { data_->appendData(data); }
    const std::string& identifier() const { return identifier_; }
    pf::Data* data() const { return data_.get(); }
    pf::URL* URL() const { return URL_.get(); }
    int requestType() const { return requestType_; }
    int responseType() const { return responseType_; }
    std::string description() const override;

private:
    pf::Ref<pf::Data> data_ = pf::make<pf::Data>();
    int requestType_ = 0, responseType_ = 0;
    std::string identifier_;
    pf::Ref<pf::URL> URL_;
};

// Query parameters in the order they are given.
using RVTwitterParameters = std::vector<std::pair<std::string, std::string>>;

class RVTwitterEngine : public pf::Object, public RVTwitterParserDelegate, public pf::URLConnectionDelegate {
public:
    PF_CLASS(RVTwitterEngine)
    static constexpr double kRequestTimeout = 25.0;
    // XML replies and the profile images they name.
    static constexpr uint64_t kMaxReplyBytes = 2u << 20;
    static constexpr int kMaxTweetLength = 140;
    static constexpr int kMaxLocationLength = 30;

    static RVTwitterEngine* twitterEngineWithDelegate(RVTwitterEngineDelegate* delegate);
    bool initWithDelegate(RVTwitterEngineDelegate* delegate);
    ~RVTwitterEngine() override;
    static std::string version() { return "1.0.8"; }
    // The API host the engine uses by default: the "TwitterAPI" service of the
    // service directory (host, port and path prefix); empty when the directory
    // has no address for it, and then no call sends anything.
    static std::string defaultAPIDomain();
    static bool defaultUsesSecureConnection();

    RVTwitterEngineDelegate* delegate() const { return delegate_; }
    void setDelegate(RVTwitterEngineDelegate* delegate) { delegate_ = delegate; }

    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    void setUsernamePassword(std::string_view username, std::string_view password);
    const std::string& clientName() const { return clientName_; }
    const std::string& clientVersion() const { return clientVersion_; }
    const std::string& clientURL() const { return clientURL_; }
    const std::string& clientSourceToken() const { return clientSourceToken_; }
    void setClientNameVersionURLToken(std::string_view name, std::string_view version, std::string_view url,
                                      std::string_view token);
    const std::string& APIDomain() const { return APIDomain_; }
    // Empty restores the default host.
    void setAPIDomain(std::string_view domain);
    bool usesSecureConnection() const { return secureConnection_; }
    void setUsesSecureConnection(bool on) { secureConnection_ = on; }
    bool clearsCookies() const { return clearsCookies_; }
    void setClearsCookies(bool on) { clearsCookies_ = on; }

    int numberOfConnections() const { return static_cast<int>(connections_.size()); }
    std::vector<std::string> connectionIdentifiers() const;
    void closeConnection(const std::string& identifier);
    void closeAllConnections();

    // The calls; each answers the connection identifier or "" when nothing was sent.
    std::string getPublicTimeline();
    std::string getFollowedTimelineSinceID(unsigned sinceID, unsigned maxID, int page, int count);
    std::string getFollowedTimelineSinceID(unsigned sinceID, int page, int count) {
        return getFollowedTimelineSinceID(sinceID, 0, page, count);
    }
    std::string getUserTimelineFor(const pf::String* username, unsigned sinceID, unsigned maxID, int page, int count);
    std::string getUserTimelineFor(const pf::String* username, unsigned sinceID, int page, int count) {
        return getUserTimelineFor(username, sinceID, 0, page, count);
    }
    std::string getUpdate(unsigned updateID);
    std::string sendUpdate(const pf::String* status) { return sendUpdate(status, 0); }
    std::string sendUpdate(const pf::String* status, unsigned inReplyTo);
    std::string getRepliesSinceID(unsigned sinceID, unsigned maxID, int page, int count);
    std::string getRepliesSinceID(unsigned sinceID, int page, int count) {
        return getRepliesSinceID(sinceID, 0, page, count);
    }
    std::string getRepliesStartingAtPage(int page) { return getRepliesSinceID(0, 0, page, 0); }
    std::string deleteUpdate(unsigned updateID);
    std::string getFeaturedUsers();
    std::string getRecentlyUpdatedFriendsFor(const pf::String* username, int page);
    std::string getFollowersIncludingCurrentStatus(bool flag);
    std::string getUserInformationFor(const pf::String* username);
    std::string getUserInformationForEmail(const pf::String* email);
    std::string getDirectMessagesSinceID(unsigned sinceID, unsigned maxID, int page, int count);
    std::string getDirectMessagesSinceID(unsigned sinceID, int page) {
        return getDirectMessagesSinceID(sinceID, 0, page, 0);
    }
    std::string getSentDirectMessagesSinceID(unsigned sinceID, unsigned maxID, int page, int count);
    std::string getSentDirectMessagesSinceID(unsigned sinceID, int page) {
        return getSentDirectMessagesSinceID(sinceID, 0, page, 0);
    }
    std::string sendDirectMessage(const pf::String* message, const pf::String* username);
    std::string deleteDirectMessage(unsigned updateID);
    std::string enableUpdatesFor(const pf::String* username);
    std::string disableUpdatesFor(const pf::String* username);
    std::string isUserReceivingUpdatesFor(const pf::String* username1, const pf::String* username2);
    std::string checkUserCredentials();
    std::string endUserSession();
    std::string setLocation(const pf::String* location);
    std::string setNotificationsDeliveryMethod(const pf::String* method);
    std::string getRateLimitStatus();
    std::string getFavoriteUpdatesFor(const pf::String* username, int page);
    std::string markUpdateAsFavorite(unsigned updateID, bool flag);
    std::string enableNotificationsFor(const pf::String* username);
    std::string disableNotificationsFor(const pf::String* username);
    std::string block(const pf::String* username);
    std::string unblock(const pf::String* username);
    std::string testService();
    std::string getDowntimeSchedule();
    std::string getImageAtURL(std::string_view urlString);

    // Parser callbacks.
    void parsingSucceededForRequest(const std::string& identifier, int responseType, pf::Array* parsedObjects) override;
    void parsingFailedForRequest(const std::string& identifier, int responseType, pf::Error* error) override;

    // Connection events.
    void connectionDidReceiveResponse(pf::URLConnection* connection, pf::URLResponse* response) override;
    void connectionDidReceiveData(pf::URLConnection* connection, pf::Data* data) override;
    void connectionDidFailWithError(pf::URLConnection* connection, pf::Error* error) override;
    void connectionDidFinishLoading(pf::URLConnection* connection) override;

    // Internals, public for the OAuth engine and the tests.
    std::string _queryStringWithBase(std::string_view base, const RVTwitterParameters& parameters, bool prefixed) const;
    static std::string _encodeString(std::string_view text);
    // The POST body: `body` followed by the source token.
    std::string _postBodyText(const std::string* body) const;
    // The text cut to its first `units` UTF-16 units, or one fewer where the cut
    // would split a character outside the basic plane.
    static std::string _truncated(const std::string& text, int units);
    void _parseDataForConnection(RVTwitterHTTPURLConnection* connection);
    static std::string _dateToHTTP(time_t time);
    // -1 when the text does not match "EEE, dd MMM yyyy HH:mm:ss GMT".
    static time_t _HTTPToDate(std::string_view text);

protected:
    // Method "" means GET; `body` nullptr means none.
    virtual std::string _sendRequestWithMethod(std::string_view method, const std::string& path,
                                               const RVTwitterParameters& parameters, const std::string* body,
                                               int requestType, int responseType);
    std::string _fileConnection(pf::URLRequest* request, int requestType, int responseType);
    std::string _URLTextForPath(const std::string& path) const;
    void _setClientHeaders(pf::URLRequest* request) const;
    // The sent form of the call table's paths: "<path>.xml".
    std::string _sendGet(const std::string& path, const RVTwitterParameters& parameters, int requestType,
                         int responseType) {
        return _sendRequestWithMethod("", path, parameters, nullptr, requestType, responseType);
    }
    std::string _sendPost(const std::string& path, const RVTwitterParameters& parameters, const std::string* body,
                          int requestType, int responseType) {
        return _sendRequestWithMethod("POST", path, parameters, body, requestType, responseType);
    }

    RVTwitterEngineDelegate* delegate_ = nullptr;  // not retained
    std::string username_, password_;
    std::map<std::string, pf::Ref<RVTwitterHTTPURLConnection>> connections_;
    std::string clientName_, clientVersion_, clientURL_, clientSourceToken_;
    std::string APIDomain_;
    bool secureConnection_ = true;
    bool clearsCookies_ = false;

private:
    RVTwitterHTTPURLConnection* filed(pf::URLConnection* connection) const;
    void finish(RVTwitterHTTPURLConnection* connection, bool cancel);
};
