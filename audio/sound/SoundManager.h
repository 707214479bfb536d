// The game's sound manager: short effects decoded once into OpenAL buffers and
// played on a pool of sixteen sources, music streamed from files by the
// platform music player, both addressed by string keys (SoundKeys.h holds the
// game's keys). It owns the effect and music volumes, a timed music fade, the
// audio-session category and activation, and named music playlists.
//
// One shared instance, made on first use; main thread only. Diagnostics go to
// the platform log ("INFO - ", "WARNING - ", "ERROR - "); only the play
// operations report to their caller (0 when nothing plays). Without an OpenAL
// device the manager still exists: effects play nothing, music works when the
// player can open an output of its own.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

namespace pf {
class AudioPlayer;
class Dictionary;
class Error;
class Timer;
}  // namespace pf

// Where the player's sound settings come from (the global game state registers itself).
class SoundSettings {
public:
    virtual ~SoundSettings() = default;
    virtual bool playBGM() const = 0;
    virtual bool playSound() const = 0;
    // Whether the player owns the collection item of that number.
    virtual bool ownsCollectionItem(int item) const { return false; }
};

class SoundManager : public pf::Object {
public:
    PF_CLASS(SoundManager)

    static constexpr int kMaxSources = 16;
    static constexpr float kDefaultVolume = 0.5f;
    static constexpr double kFadeInterval = 1.0 / 60.0;

    static SoundManager* sharedSoundManager();
    // The one manager is never duplicated.
    pf::Object* copy() const override { return const_cast<SoundManager*>(this)->retain(); }
    // Not owned; nullptr means music and sound are on and nothing is collected.
    static void setSettings(const SoundSettings* settings);
    static const SoundSettings* settings();

    // --- effects ---
    // Decodes the file (a bundle name or an absolute path) into a new buffer
    // under the key. A key already registered is left as it is. A file that
    // is missing or cannot be decoded is logged and its key plays silence.
    void loadSoundWithKey(const std::string& key, const std::string& soundFile);
    // Stops the key's playing sources, detaches idle ones, deletes its buffer.
    void removeSoundWithKey(const std::string& key);
    // The OpenAL source used, or 0 when nothing plays (unknown key, every
    // source busy, the manager deactivated).
    unsigned playSoundWithKey(const std::string& key);
    unsigned playSoundWithKey(const std::string& key, CGPoint location);
    unsigned playSoundWithKey(const std::string& key, float gain, float pitch, CGPoint location, bool shouldLoop);
    // Plays the key once after `delay` seconds (on the run loop).
    void playSoundWithDelay(const std::string& key, float delay);
    void stopSoundWithKey(const std::string& key);

    // --- music ---
    // A key already registered keeps its file; a file that does not exist is refused.
    void loadMusicWithKey(const std::string& key, const std::string& musicFile);
    // Music already playing goes on.
    void removeMusicWithKey(const std::string& key);
    // Replaces the current player. 0 plays the file once, n plays it n + 1
    // times; counts above 2^31 - 1 loop until stopped.
    void playMusicWithKey(const std::string& key, unsigned timesToRepeat);
    void stopMusic();
    void pauseMusic();
    void resumeMusic();
    bool isMusicPlaying() const { return isMusicPlaying_; }

    // --- volumes ---
    // Above 1.0 becomes 1.0; sets the current and the remembered music volume.
    void setMusicVolume(float volume);
    // For effects started afterwards.
    void setFxVolume(float volume) { fxVolume_ = volume; }
    float musicVolume() const { return musicVolume_; }
    float currentMusicVolume() const { return currentMusicVolume_; }
    void setCurrentMusicVolume(float volume) { currentMusicVolume_ = volume; }
    float fxVolume() const { return fxVolume_; }
    // 0.5 when music (sound) is on in the settings, else 0.
    void setMusicVolumeToDefault();
    void setSoundVolumeToDefault();

    // --- fades ---
    // Moves the current music volume from `from` to `toVolume` in 1/60 s steps
    // over `duration` seconds, then stops the music when `stop` is set. The
    // remembered music volume is left alone.
    void fadeMusicVolumeFrom(float from, float toVolume, float duration, bool stop);
    // One fade step; sent by the fade timer.
    void fadeVolume(pf::Timer* timer);
    bool isFading() const { return isFading_; }
    // The end-of-stage fade: to 0 over 2 s, then endingBGM.
    void runEndingBGM();
    // stopMusic, then setMusicVolumeToDefault.
    void endingBGM();

    // --- listener ---
    void setListenerPosition(CGPoint position);
    CGPoint listenerPosition() const { return listenerPosition_; }
    // The listener faces (x, y, 0), up (0, 0, 1).
    void setOrientation(CGPoint orientation);

    // --- playlists (named lists of music keys) ---
    void addToPlaylistNamed(const std::string& name, const std::string& track);
    // Plays the list's first track once; the end of each track plays the next.
    void startPlaylistNamed(const std::string& name);
    void removeFromPlaylistNamed(const std::string& name, const std::string& track);
    void removePlaylistNamed(const std::string& name);
    void clearPlaylistNamed(const std::string& name);
    void playNextTrack();
    bool usePlaylist() const { return usePlaylist_; }
    void setUsePlaylist(bool use) { usePlaylist_ = use; }
    bool loopLastPlaylistTrack() const { return loopLastPlaylistTrack_; }
    void setLoopLastPlaylistTrack(bool loop) { loopLastPlaylistTrack_ = loop; }
    int playlistIndex() const { return playlistIndex_; }

    // --- session and life cycle ---
    // Asks the audio session whether other audio plays, and remembers the answer.
    bool isExternalAudioPlaying();
    void setActivated(bool active);
    // Audio-session interruptions: deactivate, then activate (resuming the
    // music that was playing).
    void beginInterruption() { setActivated(false); }
    void endInterruption() { setActivated(true); }
    // Logs a pending OpenAL error.
    void checkForErrors();
    // Deletes every source and buffer, drops the music and closes the device.
    // The next sharedSoundManager() makes a new manager.
    void shutdownSoundManager();

    // The music player's end of a track.
    void audioPlayerDidFinishPlaying(pf::AudioPlayer* player, bool successfully);

    // --- the game's sound key tables (SoundKeys.cpp) ---
    void loadGameFXSound();
    void clearCharactorSound();
    void loadKKSound();
    void loadGBSound();
    void preloadMainMenuSound();
    void preloadPrologSound();
    void preloadPracticeSound();
    void preloadChallengeSound();
    void preloadUniverseSound();
    void preloadChristmasSound();
    void preloadStomachSound();
    void preloadHeartSound();
    void preloadWitchsLoopSound();
    void preloadRainbowSound();
    // A random pick among the music variants unlocked by collection items:
    // kind 2 (menu theme) 0-1, kind 5 (Christmas stage) 0-3, else 0.
    int getBGMSeedNumber(int kind);

    // --- what the manager holds, for its callers' checks ---
    bool hasSoundKey(const std::string& key) const { return soundLibrary_.count(key) != 0; }
    // The key's buffer, 0 when unknown.
    unsigned soundBuffer(const std::string& key) const;
    // The key's file, "" when unknown.
    std::string musicPath(const std::string& key) const;
    const std::vector<unsigned>& soundSources() const { return soundSources_; }
    pf::AudioPlayer* musicPlayer() const { return musicPlayer_.get(); }
    bool hasOpenAL() const { return context_ != nullptr; }
    const std::string& soundCategory() const { return soundCategory_; }
    // The named list, nullptr when there is none.
    const std::vector<std::string>* playlist(const std::string& name) const;

    ~SoundManager() override;

private:
    class Delegates;

    SoundManager();
    bool initOpenAL();
    void tearDown();
    unsigned freeSource() const;
    void playTrack(size_t index, unsigned timesToRepeat);
    void stopFadeTimer();

    void* context_ = nullptr;  // ALCcontext*
    void* device_ = nullptr;   // ALCdevice*
    int alError_ = 0;
    CGPoint listenerPosition_{};
    std::string soundCategory_;
    std::vector<unsigned> soundSources_;
    pf::Ref<pf::Error> audioSessionError_;
    std::map<std::string, unsigned> soundLibrary_;
    std::map<std::string, std::string> musicLibrary_;
    std::map<std::string, std::shared_ptr<std::vector<std::string>>> musicPlaylists_;
    std::shared_ptr<std::vector<std::string>> currentPlaylistTracks_;
    pf::Ref<pf::AudioPlayer> musicPlayer_;
    float currentMusicVolume_ = kDefaultVolume;
    float fxVolume_ = kDefaultVolume;
    float musicVolume_ = kDefaultVolume;
    pf::Ref<pf::Timer> timer_;
    float fadeAmount_ = 0;
    float fadeTarget_ = 0;
    double fadeDuration_ = 0;
    double targetFadeDuration_ = 0;
    bool isExternalAudioPlaying_ = false;
    bool isFading_ = false;
    bool isMusicPlaying_ = false;
    bool stopMusicAfterFade_ = true;
    bool usePlaylist_ = false;
    bool loopPlaylist_ = false;
    bool loopLastPlaylistTrack_ = false;
    bool activated_ = true;  // effects play only while the session is active
    bool tornDown_ = false;
    int playlistIndex_ = 0;
    std::string currentPlaylistName_;
    std::unique_ptr<Delegates> delegates_;
    std::mutex lock_;
};
