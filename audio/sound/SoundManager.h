// The game's sound manager as far as the screens use it so far: the music
// volume. Effects and music playback by key arrive with the sound key tables.
#pragma once

#include "Object.h"

// Where the player's sound settings come from (the global game state registers itself).
class SoundSettings {
public:
    virtual ~SoundSettings() = default;
    virtual bool playBGM() const = 0;
    virtual bool playSound() const = 0;
};

class SoundManager : public pf::Object {
public:
    PF_CLASS(SoundManager)
    static SoundManager* sharedSoundManager();
    // Not owned; nullptr means music and sound are on.
    static void setSettings(const SoundSettings* settings);

    // Above 1.0 becomes 1.0; sets the current and the remembered music volume.
    void setMusicVolume(float volume);
    // 0.5 when music is on in the game state, else 0.
    void setMusicVolumeToDefault();
    float musicVolume() const { return musicVolume_; }
    float currentMusicVolume() const { return currentMusicVolume_; }

private:
    SoundManager() = default;
    float musicVolume_ = 0.5f;
    float currentMusicVolume_ = 0.5f;
};
