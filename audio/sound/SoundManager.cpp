#include "SoundManager.h"

namespace {
const SoundSettings* gSettings = nullptr;
}

void SoundManager::setSettings(const SoundSettings* settings) { gSettings = settings; }

SoundManager* SoundManager::sharedSoundManager() {
    static pf::Ref<SoundManager> shared = pf::Ref<SoundManager>::adopt(new SoundManager());
    return shared;
}

void SoundManager::setMusicVolume(float volume) {
    if (volume > 1.0f) volume = 1.0f;
    musicVolume_ = volume;
    currentMusicVolume_ = volume;
}

void SoundManager::setMusicVolumeToDefault() { setMusicVolume(!gSettings || gSettings->playBGM() ? 0.5f : 0.0f); }
