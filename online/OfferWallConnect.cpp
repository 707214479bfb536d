/*
 * Reports the app and its user to the offer-wall service with signed query strings.
 * requestOfferWallConnect must come first: it stores the app id and secret key that
 * genericParameters and the verifier draw on, sends the first connect and hooks later app
 * activations. Every call goes through send, which keeps one connection at a time. The connection
 * callbacks end in a success notification or in failed, which may switch to the alternate service
 * and connect again before it posts the failure.
 */
#include "online/OfferWallConnect.h"

#include "framework/state/DeviceInfo.h"
#include "online/V15Analytics.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Shared.h"
#include "platform/gles/Device.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/ui/Application.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

pf::SharedInstance<OfferWallConnect> gSharedOfferWallConnect;
// Set by failed and read by serviceBase. Once set, all later calls use the alternate service until
// the shared instance is purged.
bool gUseAlternate = false;

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string languageCode() {
    // The first preferred language, else the locale's language.
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string first(list);
        // "ko_KR:en" becomes "ko_KR" and then "ko". When a separator is not found, substr keeps
        // the whole text. A list that starts with ":" leaves nothing, and the locale is used
        // instead.
        first = first.substr(0, first.find(':'));
        first = first.substr(0, first.find_first_of("_.@"));
        if (!first.empty()) return first;
    }
    std::string locale = pf::environmentLocale();
    if (locale.empty()) return "en";
    locale = locale.substr(0, locale.find_first_of("_.@"));
    if (locale == "C" || locale == "POSIX") return "en";
    return locale;
}

std::string deviceId() { return OfferWallConnect::getUniqueIdentifier().value_or(""); }

}  // namespace

OfferWallConnect* OfferWallConnect::sharedOfferWallConnect() {
    return gSharedOfferWallConnect.get([] { return new OfferWallConnect(); });
}

OfferWallConnect* OfferWallConnect::requestOfferWallConnect(const std::string& appId, const std::string& secretKey) {
    OfferWallConnect* self = sharedOfferWallConnect();
    // Must run before the connect below, whose parameters and verifier are built from the id and
    // key stored here.
    self->initConnectWithAppID(appId, secretKey);
    self->currencyMultiplier_ = 1.0f;
    self->userID_ = lower(deviceId());
    // This call connects by itself, so the next activation notification only clears the flag
    // instead of sending a second connect.
    self->isInitialConnect_ = true;
    self->connectWithParam(self->genericParameters());
    // Repeated calls reach this point again; the guard keeps a single observer, and so one connect
    // per activation.
    if (!self->observing_) {
        self->observer_ = pf::NotificationCenter::defaultCenter().addObserver(
            pf::ApplicationDidBecomeActiveNotification, nullptr,
            [](pf::Notification*) { OfferWallConnect::deviceNotificationReceived(); });
        self->observing_ = true;
    }
    return self;
}

void OfferWallConnect::deviceNotificationReceived() {
    OfferWallConnect* self = sharedOfferWallConnect();
    if (self->isInitialConnect_) {
        self->isInitialConnect_ = false;
        return;
    }
    self->connectWithParam(self->genericParameters());
}

OfferWallConnect* OfferWallConnect::actionComplete(const std::string& actionId) {
    OfferWallConnect* self = sharedOfferWallConnect();
    // Works on its own copy of the parameters, so the action id replaces the app id in this call
    // only and appID_ keeps its value.
    Params params = self->genericParameters();
    for (auto& [key, value] : params)
        if (key == "app_id") value = actionId;
    self->connectWithParam(params);
    return self;
}

void OfferWallConnect::setUserID(const std::string& userId) {
    OfferWallConnect* self = sharedOfferWallConnect();
    self->userID_ = userId;
    self->setUserIDWithParam(self->genericParameters());
}

std::string OfferWallConnect::getUserID() {
    OfferWallConnect* self = sharedOfferWallConnect();
    // Falls back to the lower-case device id. If the device has no id either, the result stays
    // empty and the next call tries again.
    if (self->userID_.empty()) self->userID_ = lower(deviceId());
    return self->userID_;
}

std::string OfferWallConnect::getAppID() { return sharedOfferWallConnect()->appID_; }
std::string OfferWallConnect::getSecretKey() { return sharedOfferWallConnect()->secretKey_; }
void OfferWallConnect::setCurrencyMultiplier(float m) { sharedOfferWallConnect()->currencyMultiplier_ = m; }
float OfferWallConnect::getCurrencyMultiplier() { return sharedOfferWallConnect()->currencyMultiplier_; }

std::string OfferWallConnect::createQueryStringFromDict(const std::optional<Params>& params) {
    // Without a list the generic parameters are used. The choice yields a temporary, which the
    // const reference keeps alive to the end of the function. A list that is given but empty
    // produces an empty query.
    const Params& pairs = params ? *params : sharedOfferWallConnect()->genericParameters();
    std::string query;
    for (const auto& [key, value] : pairs) {
        if (!query.empty()) query += '&';
        // Only the values are encoded, so keys must already be fit for a URL. The pairs ("a", "1")
        // and ("b", "2") give "a=1&b=2", in list order.
        query += key + "=" + pf::crypto::percentEncode(value);
    }
    return query;
}

std::string OfferWallConnect::OWCSHA256WithString(const std::string& text) {
    return pf::crypto::hex(pf::crypto::sha256(text));
}

// Hashes "appId:deviceId:timestamp:secretKey". The timestamp must be the same text that is sent
// with the request, or the two no longer match.
std::string OfferWallConnect::OWCSHA256CommonParamsWithTimeStamp(const std::string& timestamp) {
    OfferWallConnect* self = sharedOfferWallConnect();
    return OWCSHA256WithString(self->appID_ + ":" + lower(deviceId()) + ":" + timestamp + ":" + self->secretKey_);
}

// The same text with the amount and guid added at the end, so an amount of 5 appends ":5:" and
// then the guid.
std::string OfferWallConnect::OWCSHA256CommonParamsWithTimeStamp(const std::string& timestamp, int amount,
                                                                 const std::string& guid) {
    OfferWallConnect* self = sharedOfferWallConnect();
    return OWCSHA256WithString(self->appID_ + ":" + lower(deviceId()) + ":" + timestamp + ":" + self->secretKey_ + ":" +
                               std::to_string(amount) + ":" + guid);
}

std::optional<std::string> OfferWallConnect::getMACAddress() {
    // Room for 17 characters, six pairs with five colons, and the terminator.
    char text[18] = {};
    if (!::getMacAddress(pf::device().networkInterface.c_str(), text)) {
        pf::logf("Error: if_nametoindex error\n");
        return std::nullopt;
    }
    std::string mac;
    for (const char* p = text; *p; ++p)
        if (*p != ':') mac += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    // Six pairs without colons make 12 digits: "0A:1B:2C:3D:4E:5F" becomes "0a1b2c3d4e5f". Any
    // other length counts as no address.
    if (mac.size() != 12) return std::nullopt;
    return mac;
}

std::optional<std::string> OfferWallConnect::getUniqueIdentifier() {
    // 40 hex digits derived from the machine's id, so the id itself never leaves the machine.
    std::ifstream in("/etc/machine-id");
    std::string id;
    // Reading with >> stops at white space, so the line end of the file does not enter the hash. A
    // missing or blank file gives no identifier.
    if (!(in >> id) || id.empty()) return std::nullopt;
    // SHA-256 gives 64 hex digits, of which the first 40 are kept. The result stays the same as
    // long as the file does.
    return pf::crypto::hex(pf::crypto::sha256("kesklunge-device:" + id)).substr(0, 40);
}

std::string OfferWallConnect::serviceBase() {
    return pf::ServiceDirectory::shared().baseURLString(gUseAlternate ? "OfferWallAlternate" : "OfferWall");
}

void OfferWallConnect::purgeSharedOfferWallConnect() {
    // The connection is cancelled and the observer removed before the instance goes. A leftover
    // observer would call sharedOfferWallConnect at the next activation and so create a new
    // instance.
    if (OfferWallConnect* self = gSharedOfferWallConnect.peek()) {
        if (self->connection_) self->connection_->cancel();
        self->connection_ = nullptr;
        if (self->observing_) pf::NotificationCenter::defaultCenter().removeObserver(self->observer_);
        self->observing_ = false;
    }
    gSharedOfferWallConnect.purge();
    gUseAlternate = false;
}

void OfferWallConnect::initConnectWithAppID(const std::string& appId, const std::string& secretKey) {
    appID_ = appId;
    secretKey_ = secretKey;
    // A fresh count gives the new connect its one retry again.
    connectAttempts_ = 0;
    if (connection_) connection_->cancel();
    connection_ = nullptr;
}

OfferWallConnect::Params OfferWallConnect::genericParameters() const {
    // A missing app id is only logged; the parameters are still built, with an empty app_id.
    if (appID_.empty())
        pf::logf("requestOfferWallConnect:secretKey: must be called before any other OfferWall methods!");
    char timestamp[24];
    std::snprintf(timestamp, sizeof timestamp, "%d", static_cast<int>(pf::clock().wallTime()));
    char multiplier[32];
    std::snprintf(multiplier, sizeof multiplier, "%f", currencyMultiplier_);
    Params params;
    // The device id and the MAC address are left out altogether when they cannot be read, not sent
    // empty.
    if (auto udid = getUniqueIdentifier()) params.emplace_back("udid", *udid);
    if (auto mac = getMACAddress()) params.emplace_back("mac_address", *mac);
    params.emplace_back("device_type", pf::device().machineModel);
    params.emplace_back("os_version", pf::device().systemVersion);
    params.emplace_back("app_id", appID_);
    params.emplace_back("app_version", getBundleVersion());
    params.emplace_back("library_version", kLibraryVersion);
    params.emplace_back("country_code", V15Analytics::currentCountryCode());
    params.emplace_back("language_code", languageCode());
    params.emplace_back("timestamp", timestamp);
    // Uses the same timestamp text as the entry above it, so the hash and the sent time agree.
    params.emplace_back("verifier", OWCSHA256CommonParamsWithTimeStamp(timestamp));
    params.emplace_back("display_multiplier", multiplier);
    params.emplace_back("platform", "iOS");
    return params;
}

void OfferWallConnect::connectWithParam(const Params& params) { send("connect", params); }

// Takes the list by value, so the user id is added to a copy.
void OfferWallConnect::setUserIDWithParam(Params params) {
    params.emplace_back("publisher_user_id", userID_);
    send("set_publisher_user_id", params);
}

void OfferWallConnect::send(const std::string& name, const Params& params) {
    pf::AutoreleasePool pool;
    data_.clear();
    status_ = 0;
    // A new call replaces the one still running, so only the latest can report a result.
    if (connection_) connection_->cancel();
    connection_ = nullptr;
    // Counts sends of either kind; failed reads it to decide whether a retry is left.
    ++connectAttempts_;
    const std::string base = serviceBase();
    pf::URL* url =
        base.empty() ? nullptr : pf::URL::URLWithString(base + name + "?" + createQueryStringFromDict(params));
    pf::URLRequest* request = url ? pf::URLRequest::requestWithURL(
                                        url, pf::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData, kTimeout)
                                  : nullptr;
    if (request) request->setMaximumBodyLength(kMaxReplyBytes);
    connection_ = request ? pf::URLConnection::connectionWithRequest(request, this) : nullptr;
    if (!connection_) {
        pf::logf("OfferWallConnect: no offer-wall service");
        pf::Ref<OfferWallConnect> keep(this);
        // Posted, not called, so the caller returns before the failure is handled. The reference
        // keeps the object alive until the posted step has run.
        pf::RunLoop::main().post([keep] { keep->failed(); });
    }
}

void OfferWallConnect::connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) {
    status_ = response->statusCode();
    // A further response on the same connection starts the body afresh.
    data_.clear();
}

void OfferWallConnect::connectionDidReceiveData(pf::URLConnection*, pf::Data* data) {
    data_.append(reinterpret_cast<const char*>(data->bytes()), data->length());
}

void OfferWallConnect::connectionDidFinishLoading(pf::URLConnection* connection) {
    // A late callback from a replaced connection is ignored; otherwise it would clear the pointer
    // to the current one.
    if (connection != connection_) return;
    // Cleared before failed runs, because failed may store a new connection here that a later
    // reset would drop.
    connection_ = nullptr;
    // The answer's body is not read: any 2xx counts, whatever it holds.
    if (status_ < 200 || status_ >= 300) {
        pf::logf("OfferWallConnect: the service answered %d", status_);
        failed();
        return;
    }
    pf::NotificationCenter::defaultCenter().postNotification(kConnectSuccess);
}

void OfferWallConnect::connectionDidFailWithError(pf::URLConnection* connection, pf::Error*) {
    if (connection != connection_) return;
    connection_ = nullptr;
    failed();
}

void OfferWallConnect::failed() {
    // After a fresh start the first send makes the count 1, so its failure switches to the
    // alternate service and connects again. That send makes it 2, so a second failure posts the
    // notification.
    if (connectAttempts_ < 2) {
        gUseAlternate = true;
        connectWithParam(genericParameters());
        return;
    }
    pf::NotificationCenter::defaultCenter().postNotification(kConnectFailed);
}
