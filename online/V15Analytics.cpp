#include "V15Analytics.h"

#include "Log.h"
#include "UserDefaults.h"
#include "Value.h"

V15Analytics* V15Analytics::sharedClass() {
    static pf::Ref<V15Analytics> shared = pf::make<V15Analytics>();
    return shared;
}

void V15Analytics::sendLogBasic(int event) {
    sent_.push_back("basic " + std::to_string(event));
    pf::logf("stand-in: game log basic record %d", event);
}

void V15Analytics::sendLogRunPushNotification(int runType) {
    sent_.push_back("push " + std::to_string(runType));
    pf::logf("stand-in: game log push-run record %d", runType);
}

void V15Analytics::requestToken() {
    pf::String* token = pf::UserDefaults::standard().stringForKey("Push");
    std::string text = token ? token->str() : "";
    sent_.push_back("token " + text);
    pf::logf("stand-in: game log token %s", text.c_str());
}

void OfferWallConnect::requestOfferWallConnect(const std::string& applicationId, const std::string&) {
    pf::logf("stand-in: offer wall connect %s", applicationId.c_str());
}

void FaceBookManager::initFB() {
    facebook_ = pf::make<Facebook>();
    pf::logf("stand-in: Facebook manager ready");
}
