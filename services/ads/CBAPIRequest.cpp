/*
 * Collects the arguments of an ad API call and computes the signature over them. Pairs gather in
 * the body and query dictionaries, and signatureText lays out the names, the sorted pairs and the
 * positional values as one string, which signWithAppId hashes. Signing has to come last, since a
 * pair appended afterwards would be sent without being covered by the digest. The cbdevice
 * functions supply the device facts from the device record, the bundle and the environment's
 * locale.
 */
#include "services/ads/CBAPIRequest.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"
#include "platform/gles/Device.h"
#include "services/ads/CBText.h"

CBAPIRequest* CBAPIRequest::requestWithController(std::string_view controller, std::string_view action) {
    return pf::createWith<CBAPIRequest>([&](CBAPIRequest* r) { return r->initWithController(controller, action); });
}

bool CBAPIRequest::initWithController(std::string_view controller, std::string_view action) {
    controller_ = controller;
    action_ = action;
    return true;
}

void CBAPIRequest::put(pf::Ref<pf::Dictionary>& slot, std::string_view key, pf::Object* value) {
    if (!value) return;
    // The pair goes into a copy, so a dictionary that a caller passed to setBody or took from
    // body() does not change under it.
    pf::Dictionary* copy = slot ? pf::Dictionary::dictionaryWithDictionary(slot.get()) : pf::Dictionary::create();
    copy->setObject(value, key);
    slot = copy;
}

void CBAPIRequest::appendBodyArgument(std::string_view key, pf::Object* value) { put(body_, key, value); }

void CBAPIRequest::appendBodyArgument(std::string_view key, std::string_view value) {
    put(body_, key, pf::String::create(value));
}

void CBAPIRequest::appendQueryArgument(std::string_view key, pf::Object* value) { put(query_, key, value); }

void CBAPIRequest::appendDeviceInfoParams() {
    auto pair = [this](const char* key, const std::string& value) {
        // An empty value is dropped here, before it can reach the body or the signature.
        if (!value.empty()) appendBodyArgument(key, value);
    };
    pair("model", cbdevice::model());
    pair("os", cbdevice::systemVersion());
    pair("ui", std::to_string(cbdevice::userInterfaceIdiom()));
    pair("uuid", cbdevice::uniqueIdentifier());
    pair("country", cbdevice::countryCode());
    pair("language", cbdevice::languageCode());
    pair("bundle", cbdevice::bundleVersion());
    pair("sdk", kSDKVersion);
}

std::string CBAPIRequest::serializeDictionaryToStringForSignature(const pf::Dictionary* dictionary) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (dictionary)
        for (auto [key, value] : *dictionary) {
            std::string k = cbtext::of(key);
            // signWithAppId adds these two to the body itself. Skipping them lets a signed request
            // be signed again with the same result.
            if (k == "app" || k == "signature") continue;
            pairs.emplace_back(std::move(k), cbtext::of(value));
        }
    // Sorting makes the text independent of the dictionary's own order: b = 2, a = 1 and app = x
    // give "a:1;b:2;".
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [k, v] : pairs) out += k + ":" + v + ";";
    return out;
}

std::string CBAPIRequest::signatureText(std::string_view appId, std::string_view appSignature) const {
    std::string text = "controller:" + controller_ + ";action:" + action_ + ";";
    // Query and body are sorted separately, with the query first, so a key found in both appears
    // twice.
    if (query_) text += serializeDictionaryToStringForSignature(query_.get());
    if (body_) text += serializeDictionaryToStringForSignature(body_.get());
    if (params_) {
        size_t i = 0;
        // Positional values are numbered from 0 in place of a key. Controller "api", action "get"
        // and the single value 5 give "controller:api;action:get;0:5;" before the application
        // pair.
        for (pf::Object* p : *params_) text += std::to_string(i++) + ":" + cbtext::of(p) + ";";
    }
    text += "app:" + std::string(appId) + ";signature:" + std::string(appSignature) + ";";
    return text;
}

void CBAPIRequest::signWithAppId(std::string_view appId, std::string_view appSignature) {
    // The digest is taken before the two pairs below are appended, and the secret enters only the
    // hashed text.
    const std::string digest = pf::crypto::hex(pf::crypto::md5(signatureText(appId, appSignature)));
    appendBodyArgument("app", appId);
    appendBodyArgument("signature", digest);
}

std::string CBAPIRequest::description() const { return "<CBAPIRequest " + controller_ + "/" + action_ + ">"; }

// ------------------------------------------------------------------ device facts

namespace cbdevice {

std::string model() { return pf::device().isTablet ? "Tablet" : "Phone"; }
std::string systemVersion() { return pf::device().systemVersion; }
int userInterfaceIdiom() { return pf::device().isTablet ? 1 : 0; }

std::string uniqueIdentifier() {
    // 40 hex digits that stay the same on this machine: the SHA-1 of its
    // machine id (or, without one, of the device model).
    std::string seed;
    // Only the first line is read; a file that cannot be opened leaves the seed empty for the
    // fallback.
    if (std::ifstream in("/etc/machine-id"); in) std::getline(in, seed);
    if (seed.empty()) seed = pf::device().machineModel;
    return pf::crypto::hex(pf::crypto::sha1(seed));
}

std::string countryCode() { return pf::localeLanguageAndCountry(pf::environmentLocale()).second; }
std::string languageCode() { return pf::localeLanguageAndCountry(pf::environmentLocale()).first; }

std::string bundleVersion() { return pf::Bundle::main().bundleVersion(); }

}  // namespace cbdevice
