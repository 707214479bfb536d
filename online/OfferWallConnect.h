// The offer-wall client: one signed "connect" request when the game starts and
// one more each time the application returns to the foreground. Requests are
// signed with a verifier, the SHA-256 of "app id:device id:timestamp:secret",
// so the secret never travels. The outcome is posted as "OWC_Connect_Success"
// or "OWC_Connect_Failed"; a failed request is tried once more against the
// service's alternate host while fewer than two requests were made.
//
// The hosts come from the service directory: "OfferWall" and "OfferWallAlternate".
// Any completed 2xx answer counts as done, whatever its body; another status
// or a transport failure is a failure.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/net/URLConnection.h"

class OfferWallConnect : public pf::Object, public pf::URLConnectionDelegate {
public:
    PF_CLASS(OfferWallConnect)
    using Params = std::vector<std::pair<std::string, std::string>>;
    static constexpr const char* kConnectSuccess = "OWC_Connect_Success";
    static constexpr const char* kConnectFailed = "OWC_Connect_Failed";
    static constexpr const char* kLibraryVersion = "8.1.7";
    static constexpr double kTimeout = 30;
    // The service answers a short JSON object.
    static constexpr uint64_t kMaxReplyBytes = 64 * 1024;

    static OfferWallConnect* sharedOfferWallConnect();
    // Starts the client: keeps the id and key, sends "connect" and watches the
    // application's returns to the foreground.
    static OfferWallConnect* requestOfferWallConnect(const std::string& appId, const std::string& secretKey);
    // A return to the foreground: "connect" again, except for the activation
    // that follows the start.
    static void deviceNotificationReceived();
    // A "connect" whose "app_id" is the action id.
    static OfferWallConnect* actionComplete(const std::string& actionId);
    static void setUserID(const std::string& userId);
    static std::string getUserID();
    static std::string getAppID();
    static std::string getSecretKey();
    static void setCurrencyMultiplier(float multiplier);
    static float getCurrencyMultiplier();

    // "key=value&..." with the values percent-escaped; nullopt: the generic parameters.
    static std::string createQueryStringFromDict(const std::optional<Params>& params = std::nullopt);
    static std::string OWCSHA256CommonParamsWithTimeStamp(const std::string& timestamp);
    static std::string OWCSHA256CommonParamsWithTimeStamp(const std::string& timestamp, int amount,
                                                          const std::string& guid);
    static std::string OWCSHA256WithString(const std::string& text);
    // 12 lower-case hex digits of the device interface's address; nullopt when it has none.
    static std::optional<std::string> getMACAddress();
    // The device's identifier: 40 lower-case hex digits made from the machine's
    // id; nullopt when the machine has none.
    static std::optional<std::string> getUniqueIdentifier();
    // The base the next request goes to (the alternate one after a failure).
    static std::string serviceBase();
    // Back to the state before the first start: the shared client stops and goes.
    static void purgeSharedOfferWallConnect();

    void initConnectWithAppID(const std::string& appId, const std::string& secretKey);
    // Values the device does not offer are left out.
    Params genericParameters() const;
    void connectWithParam(const Params& params);
    void setUserIDWithParam(Params params);

    int connectAttempts() const { return connectAttempts_; }
    bool isInitialConnect() const { return isInitialConnect_; }
    bool isConnecting() const { return connection_ != nullptr; }

    void connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) override;
    void connectionDidReceiveData(pf::URLConnection*, pf::Data* data) override;
    void connectionDidFailWithError(pf::URLConnection*, pf::Error* error) override;
    void connectionDidFinishLoading(pf::URLConnection*) override;

private:
    OfferWallConnect() = default;
    void send(const std::string& name, const Params& params);
    void failed();

    std::string appID_, secretKey_, userID_;
    float currencyMultiplier_ = 1;
    std::string data_;
    int status_ = 0;
    pf::Ref<pf::URLConnection> connection_;
    int connectAttempts_ = 0;
    bool isInitialConnect_ = false;
    bool observing_ = false;
    pf::ObserverToken observer_ = 0;
};
