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


SocialStateListener* SocialStateListener::openSettings() {
    if (!globalData::sharedClass()->isSettingsOn()) return nullptr;
    return dynamic_cast<SocialStateListener*>(V15ETMgr::sharedMgr()->getET(kETSettings));
}

