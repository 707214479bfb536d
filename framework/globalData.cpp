/*
 * Holds the one settings object, which registers itself with SoundManager for as long as it lives
 * and keeps the waiting-message flag in step between memory and the user defaults.
 */
#include "globalData.h"

#include "Log.h"
#include "UserDefaults.h"
#include "Value.h"

namespace {
pf::Ref<globalData> gShared;
}

globalData* globalData::sharedClass() {
    if (!gShared) gShared = pf::Ref<globalData>::adopt(new globalData());
    return gShared;
}

void globalData::purgeSharedClass() { gShared = nullptr; }

globalData::globalData() {
    pf::UserDefaults& d = pf::UserDefaults::standard();
    isSaveNotiMsg_ = d.boolForKey("SaveDataIsSaveNoti");
    SoundManager::setSettings(this);
}

globalData::~globalData() { SoundManager::setSettings(nullptr); }

void globalData::saveData() {
    ++saveCount_;
    pf::UserDefaults::standard().synchronize();
}

// Null text removes the stored message, but the flag is still raised in memory and in the
// defaults.
void globalData::setNotiMsg(const std::string* text) {
    pf::UserDefaults& d = pf::UserDefaults::standard();
    isSaveNotiMsg_ = true;
    if (text)
        d.setObject(pf::String::create(*text), "SaveDataNotiMsg");
    else
        d.removeObjectForKey("SaveDataNotiMsg");
    d.setBool(true, "SaveDataIsSaveNoti");
    d.synchronize();
}

void globalData::clearNotiMsg() {
    // With no message waiting, the defaults are left alone; otherwise the flag is lowered and the
    // stored text stays.
    if (!isSaveNotiMsg_) return;
    isSaveNotiMsg_ = false;
    pf::UserDefaults& d = pf::UserDefaults::standard();
    d.setBool(false, "SaveDataIsSaveNoti");
    d.synchronize();
}
