// The audio session: how the application's sound relates to the rest of the
// device. On a desktop there is no other party to negotiate with, so this is a
// small stand-in that keeps the category and the active flag, answers the facts
// the callers ask about (is other audio playing, the current output route) from
// values that can be configured, and delivers interruption begin/end events that
// a test (or the host) injects.
//
// An interruption pauses every AudioPlayer that is playing and tells its
// delegate; the session delegate hears of it too. Its end tells the session
// delegate first, then the delegates of the players it paused; they decide
// whether to play again. Main thread only.
#pragma once

#include "platform/foundation/Object.h"

#include <mutex>
#include <string>
#include <vector>

namespace pf {

class AudioPlayer;
class Error;

// Categories: whether the application's sound mixes with other audio and
// whether it may record.
inline constexpr const char* AudioSessionCategoryAmbient = "ambient";           // mixes, follows the mute switch
inline constexpr const char* AudioSessionCategorySoloAmbient = "solo-ambient";  // silences other audio
inline constexpr const char* AudioSessionCategoryPlayback = "playback";         // silences other audio
inline constexpr const char* AudioSessionCategoryPlayAndRecord = "play-and-record";

// Flag of endInterruption: the application should resume its audio.
inline constexpr unsigned AudioSessionInterruptionFlagShouldResume = 1;

// Error domain of the session's failures.
inline constexpr const char* AudioSessionErrorDomain = "AudioSessionErrorDomain";

class AudioSessionDelegate {
public:
    virtual ~AudioSessionDelegate() = default;
    virtual void beginInterruption() {}
    virtual void endInterruption() {}
    // Delegates that care about the flags override this one; by default it
    // falls back to endInterruption().
    virtual void endInterruptionWithFlags(unsigned flags) { endInterruption(); }
};

class AudioSession {
public:
    static AudioSession& sharedInstance();

    // Not retained.
    AudioSessionDelegate* delegate() const { return delegate_; }
    void setDelegate(AudioSessionDelegate* delegate) { delegate_ = delegate; }

    bool setCategory(const std::string& category, Error** error = nullptr);
    const std::string& category() const { return category_; }
    bool setActive(bool active, Error** error = nullptr);
    bool isActive() const { return active_; }

    bool isOtherAudioPlaying() const { return otherAudioPlaying_; }
    // The output route's name ("Speaker" by default); empty when there is none.
    const std::string& currentRoute() const { return route_; }

    // --- the stand-in's controls ---
    void setOtherAudioPlaying(bool playing) { otherAudioPlaying_ = playing; }
    void setCurrentRoute(const std::string& route) { route_ = route; }
    // The next `count` calls of setActive(true) fail.
    void failNextActivations(int count) { failingActivations_ = count; }
    // Delivers an interruption. beginInterruption does nothing while one is under way.
    void beginInterruption();
    void endInterruption(unsigned flags = AudioSessionInterruptionFlagShouldResume);
    bool isInterrupted() const { return interrupted_; }
    // Back to the initial state: ambient, inactive, no other audio, the
    // speaker route, no delegate, no pending failures.
    void reset();

    // Called by AudioPlayer.
    void registerPlayer(AudioPlayer* player);
    void unregisterPlayer(AudioPlayer* player);

private:
    AudioSession();
    std::vector<Ref<AudioPlayer>> livePlayers();

    AudioSessionDelegate* delegate_ = nullptr;
    std::string category_;
    std::string route_;
    bool active_ = false;
    bool otherAudioPlaying_ = false;
    bool interrupted_ = false;
    int failingActivations_ = 0;
    std::mutex playersMutex_;
    std::vector<Weak<AudioPlayer>> players_;
    std::vector<Weak<AudioPlayer>> interruptedPlayers_;
};

}  // namespace pf
