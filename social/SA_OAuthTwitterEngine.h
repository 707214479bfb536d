// The Twitter engine with OAuth 1.0 in place of Basic authentication: the
// three-legged sign-in with a PIN (request token, authorisation page, access
// token), the access-token reply handed to the delegate for storage and taken
// back on the next start, and every API request signed with the consumer and
// the access token.
#pragma once

#include <string>
#include <string_view>

#include "social/OADataFetcher.h"
#include "social/OAuth.h"
#include "social/RVTwitterEngine.h"

// What an OAuth engine asks of its delegate besides the engine's callbacks;
// all optional.
class SA_OAuthTwitterEngineDelegate : public RVTwitterEngineDelegate {
public:
    // The stored sign-in text, "" when there is none.
    virtual std::string cachedTwitterOAuthDataForUsername(const std::string& username) { return {}; }
    // Stores it; an empty text means the user signed out.
    virtual void storeCachedTwitterOAuthDataForUsername(const std::string& data, const std::string& username) {}
    // A token step could not reach the service (or its reply was refused).
    virtual void twitterOAuthConnectionFailedWithData(pf::Error* error) {}
};

class SA_OAuthTwitterEngine : public RVTwitterEngine {
public:
    PF_CLASS(SA_OAuthTwitterEngine)
    static SA_OAuthTwitterEngine* OAuthTwitterEngineWithDelegate(RVTwitterEngineDelegate* delegate);
    bool initOAuthWithDelegate(RVTwitterEngineDelegate* delegate);
    ~SA_OAuthTwitterEngine() override;
    // The base of the three OAuth endpoints: the "TwitterOAuth" service of the
    // service directory; empty (no endpoints) when it has no address.
    static std::string defaultOAuthBase();

    const std::string& consumerKey() const { return consumerKey_; }
    void setConsumerKey(std::string_view key) { consumerKey_ = key; }
    const std::string& consumerSecret() const { return consumerSecret_; }
    void setConsumerSecret(std::string_view secret) { consumerSecret_ = secret; }
    pf::URL* requestTokenURL() const { return requestTokenURL_.get(); }
    void setRequestTokenURL(pf::URL* url) { requestTokenURL_ = url; }
    pf::URL* accessTokenURL() const { return accessTokenURL_.get(); }
    void setAccessTokenURL(pf::URL* url) { accessTokenURL_ = url; }
    pf::URL* authorizeURL() const { return authorizeURL_.get(); }
    void setAuthorizeURL(pf::URL* url) { authorizeURL_ = url; }

    OAConsumer* consumer();
    bool OAuthSetup() const { return consumer_ != nullptr; }
    bool isAuthorized();
    // The unsigned request of the authorisation page, or nullptr.
    OAMutableURLRequest* authorizeURLRequest();
    // Each token step blocks the calling thread at most for the request's time-out.
    void requestRequestToken();
    void requestAccessToken();
    const std::string& pin() const { return pin_; }
    void setPin(std::string_view pin);
    void clearAccessToken();

    OAToken* requestToken() const { return requestToken_.get(); }
    OAToken* accessToken() const { return accessToken_.get(); }
    // Seconds each token step may take (the signed requests' time-out).
    double tokenTimeout() const { return tokenTimeout_; }
    void setTokenTimeout(double seconds) { tokenTimeout_ = seconds; }

    // Token-step callbacks.
    void setRequestTokenWithData(OAServiceTicket* ticket, pf::Data* data);
    void setAccessTokenWithData(OAServiceTicket* ticket, pf::Data* data);
    void outhTicketFailed(OAServiceTicket* ticket, pf::Error* error);

    static std::string extractUsernameFromHTTPBody(const std::string* body);

protected:
    std::string _sendRequestWithMethod(std::string_view method, const std::string& path,
                                       const RVTwitterParameters& parameters, const std::string* body, int requestType,
                                       int responseType) override;

private:
    SA_OAuthTwitterEngineDelegate* oauthDelegate() const {
        return dynamic_cast<SA_OAuthTwitterEngineDelegate*>(delegate_);
    }
    void requestURL(pf::URL* url, OAToken* token,
                    void (SA_OAuthTwitterEngine::*onSuccess)(OAServiceTicket*, pf::Data*));

    std::string consumerKey_, consumerSecret_;
    pf::Ref<pf::URL> requestTokenURL_, accessTokenURL_, authorizeURL_;
    std::string pin_;
    pf::Ref<OAConsumer> consumer_;
    pf::Ref<OAToken> requestToken_;
    pf::Ref<OAToken> accessToken_;
    double tokenTimeout_ = OAMutableURLRequest::kTimeout;
};
