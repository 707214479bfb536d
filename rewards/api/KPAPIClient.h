// The rewards client's channel to its service: url-encoded form posts to
// "<base>/1.0/<call>", signed with OAuth 1.0 HMAC-SHA1, answered in JSON.
// Every call is asynchronous; its outcome reaches the delegate through the
// success or failure selector the call names, on the main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Selector.h"
#include "platform/foundation/Value.h"
#include "rewards/http/KP_NetHTTPRequest.h"
#include "rewards/http/KP_Reachability.h"

class KPAPIClient;

inline constexpr const char* KPErrorDomain = "Perk";

// Every selector is optional. A reply is the service's JSON value: a
// dictionary, or the null object.
class KPAPIClientDelegate {
public:
    virtual ~KPAPIClientDelegate() = default;
    virtual bool respondsToSelector(std::string_view name) const { return true; }
    virtual void clientDidStartSession(KPAPIClient* client, pf::Object* reply) {}
    virtual void clientDidEndSession(KPAPIClient* client, pf::Object* reply) {}
    virtual void clientDidUpdateLocation(KPAPIClient* client, pf::Object* reply) {}
    virtual void clientDidUnlockAchievement(KPAPIClient* client, pf::Object* reply) {}
    virtual void clientDidUpdateScore(KPAPIClient* client, pf::Object* reply) {}
    virtual void clientDidGetActivePromos(KPAPIClient* client, pf::Object* reply) {}
    virtual void clientDidGetNotificationLayout(KPAPIClient* client, pf::Object* reply) {}
    virtual void clientSessionFailedWithError(KPAPIClient* client, pf::Error* error) {}
    virtual void clientAchievementFailedWithError(KPAPIClient* client, pf::Error* error) {}
    virtual void clientLeaderboardFailedWithError(KPAPIClient* client, pf::Error* error) {}
    virtual void clientPromoActiveFailedWithError(KPAPIClient* client, pf::Error* error) {}
    virtual void clientNotificationLayoutFailedWithError(KPAPIClient* client, pf::Error* error) {}
};

using KPReplySelector = pf::Selector<void (KPAPIClientDelegate::*)(KPAPIClient*, pf::Object*)>;
using KPErrorSelector = pf::Selector<void (KPAPIClientDelegate::*)(KPAPIClient*, pf::Error*)>;

class KPAPIClient : public pf::Object, public kp::KP_NetHTTPRequestDelegate {
public:
    PF_CLASS(KPAPIClient)
    static constexpr const char* kSDKVersion = "1.0.17-1 2012-04-09";
    static constexpr const char* kAPIVersion = "1.0";
    // API replies are JSON texts.
    static constexpr uint64_t kMaxReplyBytes = 1u << 20;

    KPAPIClient(KPAPIClientDelegate* delegate, std::string consumerKey, std::string consumerSecret);
    ~KPAPIClient() override;
    static KPAPIClient* clientWithDelegate(KPAPIClientDelegate* delegate, std::string consumerKey,
                                           std::string consumerSecret);
    static KPAPIClient* sharedClient();
    static void setSharedClient(KPAPIClient* client);

    // The service's origin without a trailing "/". By default the "Rewards"
    // entry of the service directory.
    static std::string apiBase();
    static void setAPIBase(std::string base);

    const std::string& sessionToken() const { return sessionToken_; }
    void setSessionToken(std::string token) { sessionToken_ = std::move(token); }
    KPAPIClientDelegate* delegate() const { return delegate_; }
    void setDelegate(KPAPIClientDelegate* delegate) { delegate_ = delegate; }
    bool initializing() const { return initializing_; }
    void setInitializing(bool initializing) { initializing_ = initializing; }
    const std::string& consumerKey() const { return consumerKey_; }

    void startSession() { startSessionWithParams(nullptr); }
    void startTestSessionWithFrequency(int frequency);
    void startSessionWithParams(const pf::Dictionary* params);
    void endSession();
    void updateLatitude(double latitude, double longitude);
    void updateUserInfo(const pf::Dictionary* info);
    void unlockAchievement(const std::string* achievementId, const std::vector<std::string>* tags);
    void updateScore(double score, const std::string* leaderboardId, const std::vector<std::string>* tags);
    void promoActive();
    void notificationLayout();
    void saveEvent(std::string_view event, pf::Dictionary* reward);

    // "WIFI", "WWAN" or "UNKNOWN"; "landscape" or "portrait".
    std::string reachabilityStatus() const;
    static std::string orientation();
    // Percent escapes of UTF-8 with the URL's reserved marks escaped too.
    static std::string URLEncodedString(const std::string* text);
    static std::string URLDecodedString(std::string_view text);
    // "iOS <system>; <locale>; <model>; <bundle id> <version>; Perk/Obj-C <sdk>".
    static const std::string& userAgent();

    // Called by the facade after it reported an error; does nothing.
    virtual void error(pf::Error* error) {}

    // Posts `fields` to the call's path; `userInfo` names the selectors.
    kp::KP_NetHTTPRequest* sendHTTPRequest(std::string_view method, std::string_view path, const pf::Dictionary* fields,
                                           pf::Dictionary* userInfo);

    // KP_NetHTTPRequestDelegate
    void requestFinished(kp::KP_NetHTTPRequest* request) override;
    void requestFailed(kp::KP_NetHTTPRequest* request) override;
    void handleSuccess(kp::KP_NetHTTPRequest* request, pf::Object* response);
    void handleFailure(kp::KP_NetHTTPRequest* request, pf::Error* error);

private:
    pf::Dictionary* sessionFields(const pf::Dictionary* params) const;
    static pf::Dictionary* selectors(KPReplySelector success, KPErrorSelector failure);

    std::string sessionToken_;
    KPAPIClientDelegate* delegate_ = nullptr;
    bool initializing_ = false;
    std::string consumerKey_, consumerSecret_;
    pf::Ref<kp::KP_Reachability> reachability_;
    // Requests on their way, kept until they report.
    std::vector<pf::Ref<kp::KP_NetHTTPRequest>> requests_;
};

#define KP_REPLY_SELECTOR(Member) (KPReplySelector{&KPAPIClientDelegate::Member, #Member})
#define KP_ERROR_SELECTOR(Member) (KPErrorSelector{&KPAPIClientDelegate::Member, #Member})
