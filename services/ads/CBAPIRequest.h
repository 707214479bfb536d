// One call to the ad network's JSON API: controller and action name the call,
// the body pairs travel as a form, the device pairs go with every call, and an
// MD5 signature keyed by the application's shared secret authenticates it.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class CBAPIRequest : public pf::Object {
public:
    PF_CLASS(CBAPIRequest)
    // The client's version, sent as "sdk".
    static constexpr const char* kSDKVersion = "2.0.5";

    static CBAPIRequest* requestWithController(std::string_view controller, std::string_view action);
    bool initWithController(std::string_view controller, std::string_view action);

    const std::string& controller() const { return controller_; }
    void setController(std::string_view c) { controller_ = c; }
    const std::string& action() const { return action_; }
    void setAction(std::string_view a) { action_ = a; }
    // nullptr until the first pair is appended.
    pf::Dictionary* body() const { return body_.get(); }
    void setBody(pf::Dictionary* body) { body_ = body; }
    pf::Dictionary* query() const { return query_.get(); }
    void setQuery(pf::Dictionary* query) { query_ = query; }
    // Positional values that only enter the signature.
    pf::Array* params() const { return params_.get(); }
    void setParams(pf::Array* params) { params_ = params; }
    // The caller's context, handed back with the reply.
    pf::Object* contextInfo() const { return contextInfo_.get(); }
    void setContextInfo(pf::Object* info) { contextInfo_ = info; }

    // Stores the value under the key (replacing an earlier one) in a new copy
    // of the body. A null value is left out.
    void appendBodyArgument(std::string_view key, pf::Object* value);
    void appendBodyArgument(std::string_view key, std::string_view value);
    void appendQueryArgument(std::string_view key, pf::Object* value);
    // model, os, ui, uuid, country, language, bundle, sdk; a fact the system
    // cannot tell (a locale without a country) is left out, and so stays out
    // of the signature too.
    void appendDeviceInfoParams();

    // "key:value;" for each key in ascending order, "app" and "signature" skipped.
    static std::string serializeDictionaryToStringForSignature(const pf::Dictionary* dictionary);
    // The text the signature hashes, for the given application id and secret.
    std::string signatureText(std::string_view appId, std::string_view appSignature) const;
    // Appends "app" = appId and "signature" = the 32 lower-case hex digits of
    // the MD5 of signatureText. The secret itself is never sent.
    void signWithAppId(std::string_view appId, std::string_view appSignature);

    std::string description() const override;

private:
    static void put(pf::Ref<pf::Dictionary>& slot, std::string_view key, pf::Object* value);
    std::string controller_, action_;
    pf::Ref<pf::Dictionary> body_, query_;
    pf::Ref<pf::Array> params_;
    pf::Ref<pf::Object> contextInfo_;
};

// The device facts the request carries (tests read them).
namespace cbdevice {
std::string model();
std::string systemVersion();
int userInterfaceIdiom();
std::string uniqueIdentifier();
// From the locale of LC_ALL, LC_MESSAGES or LANG ("de_AT.UTF-8" gives "AT"
// and "de"); empty when it names none.
std::string countryCode();
std::string languageCode();
// "CFBundleVersion" of the bundle's Info.plist; empty when there is none.
std::string bundleVersion();
}  // namespace cbdevice
