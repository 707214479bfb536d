// The global game state as far as the application shell uses it: the settings
// flags, the pending pushed message and saving. The saved-progress fields and
// their format arrive with the game state proper.
#pragma once

#include <string>

#include "Object.h"
#include "SoundManager.h"

class globalData : public pf::Object, public SoundSettings {
public:
    PF_CLASS(globalData)
    static globalData* sharedClass();
    static void purgeSharedClass();

    bool playSound() const override { return playSound_; }
    void setPlaySound(bool on) { playSound_ = on; }
    bool playBGM() const override { return playBGM_; }
    void setPlayBGM(bool on) { playBGM_ = on; }
    bool isSettingsOn() const { return isSettingsOn_; }
    void setIsSettingsOn(bool on) { isSettingsOn_ = on; }

    // Writes every persistent field to the user defaults.
    void saveData();
    int saveCount() const { return saveCount_; }

    // A pushed message: stored under "SaveDataNotiMsg" with "SaveDataIsSaveNoti" set.
    void setNotiMsg(const std::string* text);
    // Drops a waiting message without showing it.
    void clearNotiMsg();
    bool isSaveNotiMsg() const { return isSaveNotiMsg_; }

private:
    globalData();
    ~globalData() override;
    bool playSound_ = true;
    bool playBGM_ = true;
    bool isSettingsOn_ = false;
    bool isSaveNotiMsg_ = false;
    int saveCount_ = 0;
};
