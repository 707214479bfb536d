/*
 * Keeps an in-memory record of calls and answers ad requests locally: creating a DUVLib,
 * requesting a view and releasing its statics each log a line and add it to one shared list. The
 * settings lookup stands apart and uses only the global state and the screen manager.
 */
#include "online/OfflineServices.h"

#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/state/globalData.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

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

DUVLib::DUVLib(long appId) : appId_(appId) { offline::record("DUVLib init " + std::to_string(appId)); }

void DUVLib::setServerType(int type) { serverType_ = type; }

void DUVLib::requestDUVViewWithDelegate(DUVGeneralDelegate* delegate) {
    offline::record("DUVLib request " + std::to_string(appId_) + " server " + std::to_string(serverType_));
    if (!delegate) return;
    // Posted, not called here; the raw pointer is captured, so the delegate must still exist when
    // the main run loop reaches it.
    pf::RunLoop::main().post([delegate] { delegate->duvViewWillClose(); });
}

void DUVLib::releaseAllStaticVariables() { offline::record("DUVLib releaseAllStaticVariables"); }

SocialStateListener* SocialStateListener::openSettings() {
    if (!globalData::sharedClass()->isSettingsOn()) return nullptr;
    // The cast also gives nullptr when the object registered there is no SocialStateListener.
    return dynamic_cast<SocialStateListener*>(V15ETMgr::sharedMgr()->getET(kETSettings));
}

