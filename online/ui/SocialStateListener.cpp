/*
 * Finds the settings screen as a listener, giving nullptr when it is closed, missing or of another
 * type.
 */
#include "online/ui/SocialStateListener.h"

#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/state/globalData.h"

SocialStateListener* SocialStateListener::openSettings() {
    if (!globalData::sharedClass()->isSettingsOn()) return nullptr;
    return dynamic_cast<SocialStateListener*>(V15ETMgr::sharedMgr()->getET(kETSettings));
}
