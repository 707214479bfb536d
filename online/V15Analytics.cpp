#include "online/V15Analytics.h"

#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

// ---------------------------------------------------------------- request

void ZezHttpRequest::addBodyValue(pf::Object* value, const std::string& key) {
    for (auto it = body_.begin(); it != body_.end(); ++it) {
        if (it->first != key) continue;
        if (value)
            it->second = value;
        else
            body_.erase(it);
        return;
    }
    if (value) body_.emplace_back(key, value);
}

pf::Object* ZezHttpRequest::bodyValue(const std::string& key) const {
    for (const auto& [k, v] : body_)
        if (k == key) return v;
    return nullptr;
}

std::string ZezHttpRequest::bodyString() const {
    std::string out;
    for (const auto& [k, v] : body_) {
        if (!out.empty()) out += '&';
        out += k + "=" + v->description();
    }
    return out;
}

// ---------------------------------------------------------------- game log

V15Analytics* V15Analytics::sharedClass() {
    static pf::Ref<V15Analytics> shared = [] {
        pf::Ref<V15Analytics> log = pf::make<V15Analytics>();
        globalData::setGameLog(log);
        return log;
    }();
    return shared;
}

void V15Analytics::sendLogBasic(int event) {
    sent_.push_back("basic " + std::to_string(event));
    pf::logf("stand-in: game log basic record %d", event);
}

void V15Analytics::sendLogSNS(int network, int theme) {
    sent_.push_back("sns " + std::to_string(network) + " " + std::to_string(theme));
    pf::logf("stand-in: game log share record %d %d", network, theme);
}

void V15Analytics::sendLogBuyItem(const std::string& productId, int from, int sale, int stage) {
    sent_.push_back("buyitem " + productId + " " + std::to_string(from) + " " + std::to_string(sale) + " " +
                    std::to_string(stage));
    pf::logf("stand-in: game log buy-item record %s", productId.c_str());
}

void V15Analytics::sendLogCollection(int stage, int count) {
    sent_.push_back("collection " + std::to_string(stage) + " " + std::to_string(count));
    pf::logf("stand-in: game log collection record %d %d", stage, count);
}

void V15Analytics::sendLogInnerFreeHarrowlakeBannerClick(int position, int type, int stage) {
    sent_.push_back("banner " + std::to_string(position) + " " + std::to_string(type) + " " + std::to_string(stage));
    pf::logf("stand-in: game log banner record %d %d %d", position, type, stage);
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

void V15Analytics::initDeadLog() {
    cntPassModule_ = 0;
    posDeadModule_ = -1;
    for (int& n : cntDeadAtModule_) n = 0;
}

void V15Analytics::passModule() { ++cntPassModule_; }

void V15Analytics::deadAtModule() {
    if (cntPassModule_ >= 0 && cntPassModule_ <= 23) ++cntDeadAtModule_[cntPassModule_];
}

void V15Analytics::setDeadPosModule(int moduleId) { posDeadModule_ = moduleId; }

void V15Analytics::innerSendLogGameHead(ZezHttpRequest* request, int pid) {
    request->addBodyValue(pf::Number::numberWithInt(pid), "PID");
    request->addBodyValue(pf::String::create(getMacAddressString()), "MAD");
    const std::string version = getBundleVersion();
    request->addBodyValue(version.empty() ? nullptr : pf::String::create(version), "VS");
}

void V15Analytics::innerSendGameTail(ZezHttpRequest* request) {
    request->addBodyValue(pf::Number::numberWithInt(cntPassModule_), "DD_POS");
    request->addBodyValue(pf::Number::numberWithInt(posDeadModule_), "DD_IND");
    for (int d = 0; d < 24; ++d)
        request->addBodyValue(pf::Number::numberWithInt(cntDeadAtModule_[d]), pf::format("DD_CNT%d", d));
    request->addBodyValue(nullptr, "B_ID");
}

void V15Analytics::innerSendLogTail(ZezHttpRequest* request, int pid) {
    // The stand-in knows no country code, so "CC" stays out of the body.
    sent_.push_back("record " + std::to_string(pid) + " " + request->bodyString());
    lastRequest_ = request;
    pf::logf("stand-in: game log record %d", pid);
}

void V15Analytics::sendGameRecord(int pid, const std::vector<std::pair<std::string, long>>& fields) {
    pf::Ref<ZezHttpRequest> request = pf::make<ZezHttpRequest>();
    innerSendLogGameHead(request, pid);
    for (const auto& [key, value] : fields) request->addBodyValue(pf::Number::numberWithInteger(value), key);
    innerSendGameTail(request);
    innerSendLogTail(request, pid);
}

void OfferWallConnect::requestOfferWallConnect(const std::string& applicationId, const std::string&) {
    pf::logf("stand-in: offer wall connect %s", applicationId.c_str());
}

void FaceBookManager::initFB() {
    facebook_ = pf::make<Facebook>();
    pf::logf("stand-in: Facebook manager ready");
}
