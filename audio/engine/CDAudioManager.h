// The audio manager: the shared top object of the audio engine. It picks the
// audio-session category from a mode, owns the sound engine and two long-audio
// channels (channel 0 is the background music), applies mute and enable to all
// of them, reacts to the application resigning active and recovers the session
// and the OpenAL context after an interruption.
#pragma once

#include "audio/engine/CDAudioProtocols.h"
#include "audio/engine/CDSoundEngine.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Selector.h"

#include <string>
#include <vector>

class CDLongAudioSource;

class CDLongAudioSourceDelegate {
public:
    virtual ~CDLongAudioSourceDelegate() = default;
    virtual void cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource) {}
    virtual void cdAudioSourceFileDidChange(CDLongAudioSource* audioSource) {}
};

// One audio player for one file at a time. A player that cannot be made leaves
// the source without one: every transport call then does nothing.
class CDLongAudioSource : public pf::Object, public CDAudioInterruptProtocol, public pf::AudioPlayerDelegate {
public:
    PF_CLASS(CDLongAudioSource)
    CDLongAudioSource();
    ~CDLongAudioSource() override;

    // Loading the file already loaded only pauses and rewinds it.
    void load(const std::string& filePath);
    void play();
    void stop();
    void pause();
    void rewind();
    void resume();
    bool isPlaying() const;

    float volume() const { return volume_; }
    void setVolume(float volume);
    int numberOfLoops() const { return numberOfLoops_; }
    // 0 plays once, -1 for ever.
    void setNumberOfLoops(int loops);

    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

    CDLongAudioSourceDelegate* delegate() const { return delegate_; }
    void setDelegate(CDLongAudioSourceDelegate* delegate) { delegate_ = delegate; }  // not retained
    bool backgroundMusic() const { return backgroundMusic_; }
    void setBackgroundMusic(bool backgroundMusic) { backgroundMusic_ = backgroundMusic; }
    bool systemPaused() const { return systemPaused_; }
    void setSystemPaused(bool paused) { systemPaused_ = paused; }
    pf::AudioPlayer* audioSourcePlayer() const { return audioSourcePlayer_.get(); }
    const std::string& audioSourceFilePath() const { return audioSourceFilePath_; }
    // 0 nothing loaded, 1 loaded.
    int state() const { return state_; }

    // pf::AudioPlayerDelegate
    void audioPlayerDidFinishPlaying(pf::AudioPlayer* player, bool successfully) override;
    void audioPlayerEndInterruption(pf::AudioPlayer* player) override;

private:
    pf::Ref<pf::AudioPlayer> audioSourcePlayer_;
    std::string audioSourceFilePath_;
    int numberOfLoops_ = 0;
    float volume_ = 1.0f;
    CDLongAudioSourceDelegate* delegate_ = nullptr;
    bool mute_ = false;
    bool enabled_ = true;
    bool backgroundMusic_ = false;
    bool systemPaused_ = false;
    int state_ = 0;
};

class CDAudioManager : public pf::Object,
                       public CDLongAudioSourceDelegate,
                       public CDAudioInterruptProtocol,
                       public pf::AudioSessionDelegate {
public:
    PF_CLASS(CDAudioManager)

    // Modes: which session category the manager asks for and whether music plays.
    enum Mode {
        kModeEffectsOnly = 0,            // ambient; no music
        kModeEffectsAndMusic = 1,        // solo ambient; music
        kModeMusicUnlessOtherAudio = 2,  // ambient and no music while other audio plays, else solo ambient and music
        kModeMediaPlayback = 3,          // playback; music
        kModePlayAndRecord = 4,          // play and record; music
    };
    // What happens to the channels when the application resigns active.
    enum ResignBehavior {
        kResignDoNothing = 0,
        kResignStopAndResume = 1,  // stop the channels, resume those that were playing
        kResignStop = 2,           // stop the channels
    };
    enum ManagerState { kStateUninitialised = 0, kStateInitialising = 1, kStateInitialised = 2 };

    // The shared manager, created on first use with the configured mode (2 by default).
    static CDAudioManager* sharedManager();
    // In state 0 only: creates the shared manager on a thread of its own.
    static void initAsynchronously(int mode);
    // The mode of the first sharedManager call.
    static void configure(int mode);
    static int sharedManagerState();
    // Releases the shared manager and forgets it.
    static void end();

    explicit CDAudioManager(int mode);  // init:
    ~CDAudioManager() override;

    void setMode(int mode);
    int mode() const { return _mode; }
    bool audioSessionSetActive(bool active);
    bool audioSessionSetCategory(const std::string& category);
    const std::string& audioSessionCategory() const { return _audioSessionCategory; }
    bool isOtherAudioPlaying() const;
    // No output route, or an unnamed one.
    bool isDeviceMuted() const;

    // --- channels and music ---
    // Channel 0 (background music) or 1; nullptr for any other number.
    CDLongAudioSource* audioSourceForChannel(int channel) const;
    CDLongAudioSource* audioSourceLoad(const std::string& filePath, int channel);
    void preloadBackgroundMusic(const std::string& filePath);
    // Loads; plays (looping for ever or once) only when music may play and
    // the manager is not muted.
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void rewindBackgroundMusic();
    void resumeBackgroundMusic();
    bool isBackgroundMusicPlaying() const;
    // The listener (not retained) hears `selector` when the music finishes.
    void setBackgroundMusicCompletionListener(pf::Object* listener, pf::SEL_CallFunc selector);

    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

    CDSoundEngine* soundEngine() const { return soundEngine_.get(); }
    CDLongAudioSource* backgroundMusic() const { return backgroundMusic_; }
    bool willPlayBackgroundMusic() const { return willPlayBackgroundMusic_; }

    // --- application events ---
    // With autoHandle, observes the application's resign, become-active and
    // terminate notifications (once).
    void setResignBehavior(int resignBehavior, bool autoHandle);
    int resignBehavior() const { return _resignBehavior; }
    void applicationWillResignActive();
    void applicationWillResignActive(pf::Notification* notification) { applicationWillResignActive(); }
    void applicationDidBecomeActive();
    void applicationDidBecomeActive(pf::Notification* notification) { applicationDidBecomeActive(); }
    void applicationWillTerminate(pf::Notification* notification);

    // --- interruptions (audio-session delegate) ---
    void beginInterruption() override;
    void endInterruption() override;
    void endInterruptionWithFlags(unsigned flags) override;
    void audioSessionInterrupted();
    // Reactivates the session, retrying up to 10 more times 0.5 s apart on
    // this thread, then restores the engine's OpenAL context when none is current.
    void audioSessionResumed();
    void badAlContextHandler(pf::Object* notification);

    // CDLongAudioSourceDelegate
    void cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource) override;

private:
    pf::Ref<CDSoundEngine> soundEngine_;
    CDLongAudioSource* backgroundMusic_ = nullptr;  // channel 0, owned through the channel array
    std::vector<pf::Ref<CDLongAudioSource>> audioSourceChannels;
    std::string _audioSessionCategory;
    int _mode = 0;
    pf::SEL_CallFunc backgroundMusicCompletionSelector;
    pf::Weak<pf::Object> backgroundMusicCompletionListener;  // not retained
    bool willPlayBackgroundMusic_ = false;
    bool _mute = false;
    bool _resigned = false;
    bool _interrupted = false;
    bool _audioSessionActive = false;
    bool enabled_ = true;
    bool _isObservingAppEvents = false;
    int _resignBehavior = kResignDoNothing;
    std::vector<pf::ObserverToken> observerTokens_;
};

// Creates the shared manager (main runs on a worker thread).
class CDAsynchInitialiser : public pf::Object {
public:
    PF_CLASS(CDAsynchInitialiser)
    void main();
};
