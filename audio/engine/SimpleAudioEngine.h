// The one-object front of the audio engine: background music by file path
// through the audio manager's music channel, and sound effects by file path,
// each file loaded once into a sound id and played in source group 0.
#pragma once

#include "audio/engine/CDAudioProtocols.h"
#include "platform/audio/OpenAL.h"
#include "platform/foundation/Object.h"

#include <string>

class CDSoundSource;

class SimpleAudioEngine : public pf::Object, public CDAudioInterruptProtocol {
public:
    PF_CLASS(SimpleAudioEngine)

    // The shared facade, created on first use (with the shared audio manager).
    static SimpleAudioEngine* sharedEngine();
    // Ends the audio manager and forgets the facade.
    static void end();

    SimpleAudioEngine();
    ~SimpleAudioEngine() override;

    // --- music ---
    void preloadBackgroundMusic(const std::string& filePath);
    // Loops for ever.
    void playBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying() const;
    bool willPlayBackgroundMusic() const;
    float backgroundMusicVolume() const;
    void setBackgroundMusicVolume(float volume);

    // --- effects ---
    // The OpenAL source name that plays, CDSoundEngine::kSoundNotPlayed (also
    // when the file cannot be loaded) or CDSoundEngine::kNoSourceAvailable.
    ALuint playEffect(const std::string& filePath);
    ALuint playEffect(const std::string& filePath, float pitch, float pan, float gain);
    void stopEffect(ALuint soundId);
    void preloadEffect(const std::string& filePath);
    void unloadEffect(const std::string& filePath);
    // A handle on a source of group 0 with the file attached, or nullptr.
    CDSoundSource* soundSourceForFile(const std::string& filePath);
    // The sound engine's master gain.
    float effectsVolume() const;
    void setEffectsVolume(float volume);

    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

private:
    bool mute_ = false;
    bool enabled_ = true;
};
