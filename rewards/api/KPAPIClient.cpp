/*
 * Builds a rewards service call as a signed form POST and turns its reply into a call on the
 * delegate. Each public call gathers its own fields, names the delegate methods for success and
 * failure in a user-info dictionary, and hands both to sendHTTPRequest, which adds the app key and
 * session token, signs the form and starts it. The client holds each started request in requests_
 * until requestFinished or requestFailed takes it out. Those two sort the outcome and pass it to
 * handleSuccess or handleFailure, which read the method back from the request's user info. The
 * service address may be overridden for the whole program, under a mutex.
 */
#include "rewards/api/KPAPIClient.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Object.h"
#include "platform/gles/Device.h"
#include "platform/net/ServiceDirectory.h"
#include "rewards/base/KPUtil.h"
#include "rewards/base/KPDevice.h"
#include "rewards/http/KP_NetFormDataRequest.h"
#include "rewards/json/KP_CJSONDeserializer.h"
#include "rewards/oauth/KPOAuth.h"

using kp::KP_NetFormDataRequest;
using kp::KP_NetHTTPRequest;

namespace {

// Never destroyed: at exit the shared instance stays, so its teardown never
// runs after the other shared objects it would reach are gone.
pf::Ref<KPAPIClient>& sharedSlot() {
    static auto* shared = new pf::Ref<KPAPIClient>;
    return *shared;
}

// Guards baseOverride(). Function-local statics are built on first use, so both work even when
// called while other globals are still being set up.
std::mutex& baseMutex() {
    static std::mutex m;
    return m;
}
std::string& baseOverride() {
    static std::string base;
    return base;
}

// The form request as signing sees it.
class SignableForm : public KPOAuthSignable {
public:
    explicit SignableForm(KP_NetFormDataRequest* request) : request_(request) {}
    pf::URL* url() const override { return request_->url(); }
    std::string requestMethod() const override { return request_->requestMethod(); }
    std::string authenticationRealm() const override { return request_->authenticationRealm(); }
    void buildPostBody() override { request_->buildPostBody(); }
    void addRequestHeader(const std::string& header, const std::string& value) override {
        request_->addRequestHeader(header, value);
    }
    pf::Array* oauthPostBodyParameters() const override {
        std::vector<KP_NetFormDataRequest::Value> values;
        // Null tells the signer that the request gave no list, which stays distinct from an empty
        // array.
        if (!request_->oauthPostBodyParameters(&values)) return nullptr;
        pf::Array* records = pf::Array::create();
        for (const auto& v : values) records->addObject(KPOAuth::parameter(v.key, v.value));
        return records;
    }

private:
    KP_NetFormDataRequest* request_;
};

// "en_US" from the environment's locale, "en_US" when it names none.
std::string localeIdentifier() {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // The POSIX order of precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG. A
    // variable that is unset, empty, "C" or "POSIX" passes the choice to the next one.
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        const std::string text = pf::localeWithoutCharset(value);
        if (text.size() >= 2 && text != "C" && text != "POSIX") return text;
    }
    return "en_US";
}

// The value as form text: strings as they are, numbers in decimal.
std::string fieldText(pf::Object* value) {
    if (auto* s = pf::cast<pf::String>(value)) return s->str();
    // A missing value or a JSON null becomes empty text, and sendHTTPRequest then leaves the field
    // out of the form.
    if (!value || pf::cast<pf::Null>(value)) return {};
    return value->description();
}

std::string decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace

KPAPIClient::KPAPIClient(KPAPIClientDelegate* delegate, std::string consumerKey, std::string consumerSecret)
    : delegate_(delegate), consumerKey_(std::move(consumerKey)), consumerSecret_(std::move(consumerSecret)) {
    reachability_ = kp::KP_Reachability::reachabilityForInternetConnection();
    if (reachability_) reachability_->startNotifier();
}

KPAPIClient::~KPAPIClient() {
    // Requests still under way have this client as their delegate. Cutting that tie before
    // cancelling keeps them from calling back into an object being destroyed, so the delegate
    // hears nothing of them.
    for (auto& request : requests_) request->clearDelegatesAndCancel();
}

KPAPIClient* KPAPIClient::clientWithDelegate(KPAPIClientDelegate* delegate, std::string consumerKey,
                                             std::string consumerSecret) {
    // The result is autoreleased: a caller that wants it beyond the current pool has to hold a
    // reference, as setSharedClient does.
    return pf::autoreleaseNew(new KPAPIClient(delegate, std::move(consumerKey), std::move(consumerSecret)));
}

KPAPIClient* KPAPIClient::sharedClient() { return sharedSlot().get(); }
void KPAPIClient::setSharedClient(KPAPIClient* client) { sharedSlot() = client; }

// Gives the base without a trailing slash, since sendHTTPRequest puts its own "/" before the
// version. An override wins; otherwise the service directory is asked on each call, outside the
// lock. The override is returned as a copy, so it stays valid after the lock is released.
std::string KPAPIClient::apiBase() {
    {
        std::lock_guard<std::mutex> lock(baseMutex());
        if (!baseOverride().empty()) return baseOverride();
    }
    std::string base = pf::ServiceDirectory::shared().baseURLString("Rewards");
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// Takes effect from the next request; those already started keep their address. An empty base, or
// one of slashes alone, removes the override and brings back the directory's address.
void KPAPIClient::setAPIBase(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::lock_guard<std::mutex> lock(baseMutex());
    baseOverride() = std::move(base);
}

// ---------------------------------------------------------------------------
// Calls

pf::Dictionary* KPAPIClient::selectors(KPReplySelector success, KPErrorSelector failure) {
    pf::Dictionary* info = pf::Dictionary::create();
    if (success) info->setObject(KPUtil::valueForSelector(success), "success_method");
    if (failure) info->setObject(KPUtil::valueForSelector(failure), "failure_method");
    return info;
}

pf::Dictionary* KPAPIClient::sessionFields(const pf::Dictionary* params) const {
    pf::Dictionary* fields = pf::Dictionary::create();
    auto set = [fields](const char* key, const std::string& value) {
        fields->setObject(pf::String::create(value), key);
    };
    set("object_id", KPDevice::uniqueGlobalDeviceIdentifier());
    set("installation_id", KPApplication::installationID());
    set("orientation", orientation());
    set("connection_type", reachabilityStatus());
    const std::string locale = localeIdentifier();
    // "en_US" splits at index 2 into language "en" and country "US". With no underscore, as in
    // "en", substr(0, npos) gives the whole text as the language, and the empty country is left
    // out of the form.
    const size_t under = locale.find('_');
    set("locale", locale);
    set("country_code", under == std::string::npos ? std::string() : locale.substr(under + 1));
    set("language_code", locale.substr(0, under));
    // The order matters: the caller's entries come after the defaults and may replace them, while
    // the two versions are set afterwards and so cannot be replaced by the caller.
    if (params) fields->addEntriesFromDictionary(params);
    set("app_version", pf::Bundle::main().bundleVersion());
    set("sdk_version", kSDKVersion);
    return fields;
}

void KPAPIClient::startSessionWithParams(const pf::Dictionary* params) {
    sendHTTPRequest(
        "POST", "/session/start", sessionFields(params),
        selectors(KP_REPLY_SELECTOR(clientDidStartSession), KP_ERROR_SELECTOR(clientSessionFailedWithError)));
}

// Goes through startSessionWithParams, so the delegate hears of a test session through the same
// two methods as of an ordinary one.
void KPAPIClient::startTestSessionWithFrequency(int frequency) {
    pf::Dictionary* params = pf::Dictionary::create();
    params->setObject(pf::String::create("1"), "test");
    params->setObject(pf::String::create(std::to_string(frequency)), "frequency");
    startSessionWithParams(params);
}

// Needs no fields of its own, as the session is identified by the token sendHTTPRequest adds. A
// failure arrives at the same delegate method as a failed start.
void KPAPIClient::endSession() {
    sendHTTPRequest("POST", "/session/end", nullptr,
                    selectors(KP_REPLY_SELECTOR(clientDidEndSession), KP_ERROR_SELECTOR(clientSessionFailedWithError)));
}

void KPAPIClient::updateLatitude(double latitude, double longitude) {
    pf::Dictionary* fields = pf::Dictionary::create();
    fields->setObject(pf::String::create(decimal(latitude)), "lat");
    fields->setObject(pf::String::create(decimal(longitude)), "lng");
    sendHTTPRequest(
        "POST", "/session/location", fields,
        selectors(KP_REPLY_SELECTOR(clientDidUpdateLocation), KP_ERROR_SELECTOR(clientSessionFailedWithError)));
}

void KPAPIClient::updateUserInfo(const pf::Dictionary* info) {
    // Sent without user info, so neither a reply nor a failure reaches the delegate. With null
    // info the form still goes out, carrying just the key and token.
    sendHTTPRequest("POST", "/session/info", info ? pf::Dictionary::dictionaryWithDictionary(info) : nullptr, nullptr);
}

namespace {
// Joins with commas and no spaces: "a" and "b" give "a,b". Null and an empty list both give empty
// text, so no "tags" field is sent. A comma inside a tag is not escaped.
std::string joinTags(const std::vector<std::string>* tags) {
    std::string joined;
    if (!tags) return joined;
    for (size_t i = 0; i < tags->size(); ++i) joined += (i ? "," : "") + (*tags)[i];
    return joined;
}
}  // namespace

void KPAPIClient::unlockAchievement(const std::string* achievementId, const std::vector<std::string>* tags) {
    // Without an id nothing is sent and the delegate is not called. The same holds for updateScore
    // without a leaderboard.
    if (!achievementId) return;
    pf::Dictionary* fields = pf::Dictionary::create();
    fields->setObject(pf::String::create(*achievementId), "achievement_id");
    fields->setObject(pf::String::create(orientation()), "orientation");
    fields->setObject(pf::String::create(joinTags(tags)), "tags");
    sendHTTPRequest(
        "POST", "/achievement/unlock", fields,
        selectors(KP_REPLY_SELECTOR(clientDidUnlockAchievement), KP_ERROR_SELECTOR(clientAchievementFailedWithError)));
}

void KPAPIClient::updateScore(double score, const std::string* leaderboardId, const std::vector<std::string>* tags) {
    if (!leaderboardId) return;
    pf::Dictionary* fields = pf::Dictionary::create();
    fields->setObject(pf::String::create(*leaderboardId), "leaderboard_id");
    fields->setObject(pf::String::create(decimal(score)), "score");
    fields->setObject(pf::String::create(orientation()), "orientation");
    fields->setObject(pf::String::create(joinTags(tags)), "tags");
    sendHTTPRequest(
        "POST", "/leaderboard/score", fields,
        selectors(KP_REPLY_SELECTOR(clientDidUpdateScore), KP_ERROR_SELECTOR(clientLeaderboardFailedWithError)));
}

void KPAPIClient::promoActive() {
    sendHTTPRequest(
        "POST", "/promo/active", nullptr,
        selectors(KP_REPLY_SELECTOR(clientDidGetActivePromos), KP_ERROR_SELECTOR(clientPromoActiveFailedWithError)));
}

void KPAPIClient::notificationLayout() {
    pf::Dictionary* fields = pf::Dictionary::create();
    fields->setObject(pf::String::create(KPDevice::uniqueGlobalDeviceIdentifier()), "object_id");
    sendHTTPRequest("POST", "/notification/layout", fields,
                    selectors(KP_REPLY_SELECTOR(clientDidGetNotificationLayout),
                              KP_ERROR_SELECTOR(clientNotificationLayoutFailedWithError)));
}

// Reports what happened to a reward, with fields that depend on the event's name; an unknown name
// sends its type and the reward's id. Nobody is told the outcome, as there is no user info. A null
// reward is allowed: the copies then do nothing.
void KPAPIClient::saveEvent(std::string_view event, pf::Dictionary* reward) {
    pf::Dictionary* fields = pf::Dictionary::create();
    fields->setObject(pf::String::create(event), "type");
    // Copies an entry under a new name if the reward has it, and otherwise leaves the field out.
    auto copy = [&](const char* from, const char* to) {
        if (pf::Object* value = reward ? reward->objectForKey(from) : nullptr) fields->setObject(value, to);
    };
    copy("id", "reward_id");
    if (event == "notification_did_show") {
        copy("_load_time_notification", "notification_time");
    } else if (event == "fullscreen_will_show") {
        pf::Object* clicked = reward ? reward->objectForKey("clicked") : nullptr;
        // This event carries "clicked" in every case, with false standing in when the reward has
        // no such entry.
        fields->setObject(clicked ? clicked : pf::Number::numberWithBool(false), "clicked");
    } else if (event == "fullscreen_did_show") {
        // The notification's time is left out once the reward has a "clicked" entry. Its presence
        // decides, not its value, so an entry holding false leaves the time out too.
        if (!reward || !reward->objectForKey("clicked")) copy("_load_time_notification", "notification_time");
        copy("_load_time_web_page", "fullscreen_time");
    }
    sendHTTPRequest("POST", "/event/save", fields, nullptr);
}

// ---------------------------------------------------------------------------
// Helpers

std::string KPAPIClient::reachabilityStatus() const {
    // Without a reachability object the status counts as not reachable, which is reported as
    // "UNKNOWN" like any state other than the two named ones.
    const int status = reachability_ ? reachability_->currentReachabilityStatus() : kp::KP_NotReachable;
    return status == kp::KP_ReachableViaWiFi ? "WIFI" : status == kp::KP_ReachableViaWWAN ? "WWAN" : "UNKNOWN";
}

std::string KPAPIClient::orientation() {
    const int o = KPDevice::orientation();
    // Values other than 3 and 4 count as portrait, so the service gets one of two words whatever
    // the device reports.
    return o == 3 || o == 4 ? "landscape" : "portrait";
}

// Percent-encodes byte by byte, so a UTF-8 character becomes one escape per byte: "é" gives
// "%C3%A9". Reserved URL characters are escaped too, which makes the result fit for a single query
// value but not for a whole address: "a b&c" gives "a%20b%26c".
std::string KPAPIClient::URLEncodedString(const std::string* text) {
    if (!text) return {};
    static const std::string_view reserved = "!*'();:@&=+$,/?#[]";
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and the
    // shift below would index outside the hex digits.
    for (unsigned char c : *text) {
        const bool legal = c > 0x20 && c < 0x7f && c != '"' && c != '%' && c != '<' && c != '>' && c != '\\' &&
                           c != '^' && c != '`' && c != '{' && c != '|' && c != '}';
        if (legal && reserved.find(static_cast<char>(c)) == std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Reverses URLEncodedString and takes hex digits of either case. A "%" without two hex digits
// after it is kept as it stands, so "100%" and "%zz" come back unchanged. A "+" stays a plus
// rather than becoming a space.
std::string KPAPIClient::URLDecodedString(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text before they are read: in "%41" the size is 3 and i
        // + 2 is 2, which just passes. The value is 4 * 16 + 1 = 65, the letter "A".
        if (text[i] == '%' && i + 2 < text.size() + 0 && value(text[i + 1]) >= 0 && value(text[i + 2]) >= 0) {
            out += static_cast<char>(value(text[i + 1]) * 16 + value(text[i + 2]));
            // With the loop's own step this moves past all three characters of the escape.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

const std::string& KPAPIClient::userAgent() {
    // Built once, on the first request, and kept for the life of the program, so the returned
    // reference stays valid. A locale changed in the environment later does not show here.
    static const std::string agent = [] {
        const pf::DeviceFacts& facts = pf::device();
        return "iOS " + facts.systemVersion + "; " + localeIdentifier() + "; " + facts.machineModel + "; " +
               KPDevice::bundleIdentifier() + " " + pf::Bundle::main().bundleVersion() + "; Perk/Obj-C " + kSDKVersion;
    }();
    return agent;
}

// ---------------------------------------------------------------------------
// Sending and replies

KP_NetHTTPRequest* KPAPIClient::sendHTTPRequest(std::string_view method, std::string_view path,
                                                const pf::Dictionary* fields, pf::Dictionary* userInfo) {
    pf::Dictionary* all = pf::Dictionary::create();
    all->setObject(pf::String::create(consumerKey_), "app_key");
    if (!sessionToken_.empty()) all->setObject(pf::String::create(sessionToken_), "session_token");
    // The call's own fields come last, so one named "app_key" or "session_token" would take the
    // place of the client's value. The signature below uses consumerKey_ regardless.
    if (fields) all->addEntriesFromDictionary(fields);

    // The path has to begin with "/", as nothing is put between it and the version.
    const std::string address = apiBase() + "/" + kAPIVersion + std::string(path);
    KP_NetFormDataRequest* request = KP_NetFormDataRequest::requestWithURL(pf::URL::URLWithString(address));
    if (!request) return nullptr;
    request->setRequestMethod(method);
    request->setMaximumResponseLength(kMaxReplyBytes);

    std::vector<std::string> names;
    for (auto entry : *all)
        if (auto* name = pf::cast<pf::String>(entry.key)) names.push_back(name->str());
    // Sorting makes the order of the form's fields depend on their names alone, not on how the
    // dictionary stores them.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string text = fieldText(all->objectForKey(name));
        // Blank values are dropped here for all calls, which is why callers may set an empty
        // country or tag list without checking.
        if (!name.empty() && !text.empty()) request->setPostValue(text, name);
    }
    request->addRequestHeader("User-Agent", userAgent());
    if (userInfo) request->setUserInfo(pf::Ref<pf::Dictionary>(userInfo));

    // Signing reads the method, address and form values and adds its result as a header, so it has
    // to come after the last setPostValue and before the start. A field added later would not be
    // covered by the signature. The two null arguments mean that no token pair is given.
    SignableForm signable(request);
    KPOAuth::signRequestWithClientIdentifier(signable, consumerKey_, consumerSecret_, nullptr, nullptr,
                                             KPOAuthHMAC_SHA1);
    request->setDelegate(this);
    request->setShouldAttemptPersistentConnection(true);
    // The list's reference keeps the request alive while it runs and lets the destructor cancel
    // it. It is added before the start so that the finishing callback finds it there.
    requests_.emplace_back(request);
    request->startAsynchronous();
    return request;
}

namespace {
// Matches by identity and stops after the first hit, as erasing invalidates the iterator. A
// request not in the list is no error.
void forget(std::vector<pf::Ref<KP_NetHTTPRequest>>& requests, KP_NetHTTPRequest* request) {
    for (auto it = requests.begin(); it != requests.end(); ++it)
        if (it->get() == request) {
            requests.erase(it);
            return;
        }
}
}  // namespace

void KPAPIClient::requestFinished(KP_NetHTTPRequest* request) {
    // The delegate may drop its last reference to the client during the callback, and forget()
    // drops the list's reference to the request. These two hold both objects until the method
    // returns.
    pf::Ref<KPAPIClient> keep(this);
    pf::Ref<KP_NetHTTPRequest> keepRequest(request);
    forget(requests_, request);

    pf::Error* parseError = nullptr;
    pf::Object* reply = KP_NSDictionary_JSONExtensions::dictionaryWithJSONData(request->responseData(), &parseError);
    auto* dictionary = pf::cast<pf::Dictionary>(reply);
    // Accepts a JSON object or a bare null. An array, a number or unreadable text becomes a
    // failure whose code is the HTTP status.
    if (parseError || !reply || (!dictionary && !pf::cast<pf::Null>(reply))) {
        // Neither JSON nor an object: the call failed, so that the caller is
        // not left waiting for an answer that never comes.
        handleFailure(request, pf::Error::errorWithDescription(KPErrorDomain, request->responseStatusCode(),
                                                               "The service's reply is not a JSON object"));
        return;
    }
    // A bare null is a success without content: the delegate receives the Null object itself, so
    // it must not assume a dictionary.
    if (!dictionary) {
        handleSuccess(request, reply);
        return;
    }
    pf::Object* errorEntry = dictionary->objectForKey("error");
    // The service may write its error flag as a number or as text, so 1 and "1" both mean failure,
    // while 0, "0" and a missing entry mean success. The HTTP status plays no part in this choice.
    long flag = 0;
    if (auto* n = pf::cast<pf::Number>(errorEntry))
        flag = n->integerValue();
    else if (auto* s = pf::cast<pf::String>(errorEntry))
        flag = s->intValue();
    if (!errorEntry || flag == 0) {
        handleSuccess(request, dictionary);
        return;
    }
    // The code comes from the body, again as number or text: a reply with error 1 and status_code
    // "404" fails with code 404. Without a status_code it is 0.
    long code = 0;
    if (auto* n = dictionary->numberForKey("status_code"))
        code = n->integerValue();
    else if (auto* s = dictionary->stringForKey("status_code"))
        code = s->intValue();
    pf::Dictionary* info = pf::Dictionary::create();
    if (auto* message = dictionary->objectForKey("message"); message && !pf::cast<pf::Null>(message))
        info->setObject(pf::String::create(fieldText(message)), "NSLocalizedDescriptionKey");
    handleFailure(request, pf::Error::errorWithDomain(KPErrorDomain, code, info));
}

// The request itself failed, so there is no reply to read and its own error is passed on. The two
// references serve as in requestFinished.
void KPAPIClient::requestFailed(KP_NetHTTPRequest* request) {
    pf::Ref<KPAPIClient> keep(this);
    pf::Ref<KP_NetHTTPRequest> keepRequest(request);
    forget(requests_, request);
    handleFailure(request, request->error());
}

// Without user info the caller asked for no answer. Otherwise the stored value is turned back into
// a member pointer; the type given here has to be the one selectors() stored. The delegate is
// called only if it says it responds to that name, so it may leave methods out.
void KPAPIClient::handleSuccess(KP_NetHTTPRequest* request, pf::Object* response) {
    pf::Dictionary* info = request ? request->userInfo().get() : nullptr;
    if (!info) return;
    KPReplySelector selector =
        KPUtil::getSelectorFromValue<decltype(KPReplySelector::fn)>(info->stringForKey("success_method"));
    if (selector && delegate_ && delegate_->respondsToSelector(selector.name))
        (delegate_->*selector.fn)(this, response);
}

void KPAPIClient::handleFailure(KP_NetHTTPRequest* request, pf::Error* error) {
    pf::Dictionary* info = request ? request->userInfo().get() : nullptr;
    if (!info) return;
    KPErrorSelector selector =
        KPUtil::getSelectorFromValue<decltype(KPErrorSelector::fn)>(info->stringForKey("failure_method"));
    if (selector && delegate_ && delegate_->respondsToSelector(selector.name)) (delegate_->*selector.fn)(this, error);
}
