#include "online/OfflineServices.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace offline {
std::vector<std::string>& calls() {
    static std::vector<std::string> list;
    return list;
}
void record(const std::string& call) {
    pf::logf("offline: %s", call.c_str());
    calls().push_back(call);
}
}  // namespace offline

void CrossBannerCtr::Show() { offline::record("CrossBannerCtr Show"); }
void CrossBannerCtr::setNoDisplay() { offline::record("CrossBannerCtr setNoDisplay"); }

DUVLib::DUVLib(long appId) : appId_(appId) { offline::record("DUVLib init " + std::to_string(appId)); }

void DUVLib::setServerType(int type) { serverType_ = type; }

void DUVLib::requestDUVViewWithDelegate(DUVGeneralDelegate* delegate) {
    offline::record("DUVLib request " + std::to_string(appId_) + " server " + std::to_string(serverType_));
    if (!delegate) return;
    pf::RunLoop::main().post([delegate] { delegate->duvViewWillClose(); });
}

void DUVLib::releaseAllStaticVariables() { offline::record("DUVLib releaseAllStaticVariables"); }

void RatePrompt::appLaunched(bool canPrompt) {
    offline::record(std::string("RatePrompt appLaunched ") + (canPrompt ? "YES" : "NO"));
}

void GiftPrompt::giftApp() { offline::record("GiftPrompt giftApp"); }

void TwitterHelper::presentSendTweetSheet(int newHighScore) {
    offline::record("TwitterHelper tweet " + std::to_string(newHighScore));
}

void LikeViewController::show() { offline::record("LikeViewController show"); }
