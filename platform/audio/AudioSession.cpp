/*
 * Keeps the session's settings and passes interruptions on to the players and delegates. Players
 * add themselves when created and leave in their destructor; the session holds them weakly, so it
 * never keeps one alive. beginInterruption remembers the players it paused, and endInterruption
 * uses up that list. playersMutex_ guards just the two player lists and is not held while players
 * are paused or delegates called.
 */
#include "platform/audio/AudioSession.h"

#include "platform/audio/AudioPlayer.h"
#include "platform/foundation/Value.h"

#include <algorithm>

namespace pf {

AudioSession& AudioSession::sharedInstance() {
    // Never deleted, so a player destroyed late in the process can still unregister.
    static AudioSession* session = new AudioSession();  // lives for the whole process
    return *session;
}

AudioSession::AudioSession() { reset(); }

// Registered players stay registered. Resetting during an interruption drops it: a later
// endInterruption returns at once and tells no one.
void AudioSession::reset() {
    delegate_ = nullptr;
    category_ = AudioSessionCategoryAmbient;
    route_ = "Speaker";
    active_ = false;
    otherAudioPlaying_ = false;
    interrupted_ = false;
    failingActivations_ = 0;
    std::lock_guard<std::mutex> lock(playersMutex_);
    interruptedPlayers_.clear();
}

bool AudioSession::setCategory(const std::string& category, Error** error) {
    static const char* const known[] = {AudioSessionCategoryAmbient, AudioSessionCategorySoloAmbient,
                                        AudioSessionCategoryPlayback, AudioSessionCategoryPlayAndRecord};
    // Compares the text, not the pointers. An unknown name leaves the current category in place.
    if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return category == k; })) {
        setError(error, Error::errorWithDescription(AudioSessionErrorDomain, 1, "unknown category: " + category));
        return false;
    }
    category_ = category;
    return true;
}

bool AudioSession::setActive(bool active, Error** error) {
    // Only activations use up the count: with 2 set, two calls with true fail and the third
    // succeeds, whatever calls with false come between.
    if (active && failingActivations_ > 0) {
        --failingActivations_;
        setError(error, Error::errorWithDescription(AudioSessionErrorDomain, 2, "the session cannot be activated now"));
        return false;
    }
    active_ = active;
    return true;
}

void AudioSession::registerPlayer(AudioPlayer* player) {
    std::lock_guard<std::mutex> lock(playersMutex_);
    players_.emplace_back(player);
}

void AudioSession::unregisterPlayer(AudioPlayer* player) {
    std::lock_guard<std::mutex> lock(playersMutex_);
    // Also sweeps out entries whose player is already gone.
    auto gone = [player](const Weak<AudioPlayer>& w) {
        AudioPlayer* p = w.get();
        return !p || p == player;
    };
    players_.erase(std::remove_if(players_.begin(), players_.end(), gone), players_.end());
    interruptedPlayers_.erase(std::remove_if(interruptedPlayers_.begin(), interruptedPlayers_.end(), gone),
                              interruptedPlayers_.end());
}

// Returns strong references so that callers can work without the lock. Dropping the last one runs
// the player's destructor, which takes playersMutex_ again through unregisterPlayer.
std::vector<Ref<AudioPlayer>> AudioSession::livePlayers() {
    std::lock_guard<std::mutex> lock(playersMutex_);
    std::vector<Ref<AudioPlayer>> live;
    for (const Weak<AudioPlayer>& w : players_)
        if (Ref<AudioPlayer> p = w.lock()) live.push_back(std::move(p));
    return live;
}

void AudioSession::beginInterruption() {
    if (interrupted_) return;
    interrupted_ = true;
    active_ = false;
    std::vector<Ref<AudioPlayer>> paused;
    for (Ref<AudioPlayer>& p : livePlayers()) {
        // Players already paused are skipped, so their delegates hear of neither the beginning nor
        // the end.
        if (!p->isPlaying()) continue;
        p->pause();
        paused.push_back(p);
    }
    {
        std::lock_guard<std::mutex> lock(playersMutex_);
        for (Ref<AudioPlayer>& p : paused) interruptedPlayers_.emplace_back(p.get());
    }
    for (Ref<AudioPlayer>& p : paused)
        if (p->delegate()) p->delegate()->audioPlayerBeginInterruption(p);
    if (delegate_) delegate_->beginInterruption();
}

void AudioSession::endInterruption(unsigned flags) {
    if (!interrupted_) return;
    interrupted_ = false;
    if (delegate_) delegate_->endInterruptionWithFlags(flags);
    std::vector<Weak<AudioPlayer>> paused;
    {
        std::lock_guard<std::mutex> lock(playersMutex_);
        // Emptied before the player delegates are called, so an interruption begun from one of
        // them starts its own list.
        paused.swap(interruptedPlayers_);
    }
    for (const Weak<AudioPlayer>& w : paused) {
        Ref<AudioPlayer> p = w.lock();
        if (p && p->delegate()) p->delegate()->audioPlayerEndInterruption(p);
    }
}

}  // namespace pf
