/*
 * Plays long audio files through one player per source, and ties two such sources and a sound
 * engine to the platform's audio session through a shared manager. The manager is created on first
 * request under a lock, directly or from a worker thread, with the configured mode. That mode sets
 * the session category and a flag that the calls starting background music consult. An
 * interruption takes the OpenAL context away and recovery puts it back, with one flag pairing the
 * two steps. Mute and enable pass from the manager down to the engine and both channels.
 */
#include "audio/engine/CDAudioManager.h"

#include "audio/engine/CDAudioLoading.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Value.h"

#include <atomic>
#include <mutex>

namespace {

// Recursive because initAsynchronously calls configure while holding it, and both lock it. It
// guards the shared pointer and the configured mode.
std::recursive_mutex gManagerLock;
CDAudioManager* gSharedManager = nullptr;  // owns one retain
// Atomic because sharedManagerState reads it without taking the lock.
std::atomic<int> gManagerState{CDAudioManager::kStateUninitialised};
int gConfiguredMode = CDAudioManager::kModeMusicUnlessOtherAudio;
bool gConfigured = false;

// The shared manager when there is one, without creating it.
CDAudioManager* existingSharedManager() {
    std::lock_guard<std::recursive_mutex> lock(gManagerLock);
    return gSharedManager;
}

}  // namespace

// ---------------------------------------------------------------------------
// CDLongAudioSource

CDLongAudioSource::CDLongAudioSource() = default;

// The player may be held elsewhere and outlive this source, so it must not keep a delegate pointer
// to it.
CDLongAudioSource::~CDLongAudioSource() {
    if (audioSourcePlayer_) audioSourcePlayer_->setDelegate(nullptr);
}

void CDLongAudioSource::load(const std::string& filePath) {
    // Both the state and the path must match. The path compared is the one the caller passed, not
    // the resolved one, so two spellings of the same file count as different files.
    if (state_ == 1 && filePath == audioSourceFilePath_) {
        pause();
        rewind();
    } else {
        if (audioSourcePlayer_) {
            audioSourcePlayer_->setDelegate(nullptr);
            audioSourcePlayer_->stop();  // even if someone else still holds it
        }
        audioSourcePlayer_ = nullptr;
        audioSourceFilePath_ = filePath;
        const std::string path = CDUtilities::fullPathFromRelativePath(filePath);
        pf::Error* error = nullptr;
        pf::AudioPlayer* player = pf::AudioPlayer::playerWithContentsOfFile(path, &error);
        if (player && !error) {
            audioSourcePlayer_ = player;
            player->prepareToPlay();
            player->setDelegate(this);
            // The delegate is told before volume and loop count are applied below, so values it
            // sets on this source during the call are stored and reach the new player there.
            if (delegate_) delegate_->cdAudioSourceFileDidChange(this);
        }
    }
    if (audioSourcePlayer_) {
        // A muted source stays silent with its new file.
        audioSourcePlayer_->setVolume(mute_ ? 0.0f : volume_);
        // Volume and loop count live in the source, not the player, and have to be applied again
        // because each new file gets a new player.
        audioSourcePlayer_->setNumberOfLoops(numberOfLoops_);
    }
    state_ = 1;
}

void CDLongAudioSource::play() {
    if (!enabled_) return;
    // An explicit play replaces a pending automatic resume, so the manager will not resume this
    // source a second time when the application becomes active.
    systemPaused_ = false;
    if (audioSourcePlayer_) audioSourcePlayer_->play();
}

void CDLongAudioSource::stop() {
    if (audioSourcePlayer_) audioSourcePlayer_->stop();
}

void CDLongAudioSource::pause() {
    if (audioSourcePlayer_) audioSourcePlayer_->pause();
}

void CDLongAudioSource::rewind() {
    if (audioSourcePlayer_) audioSourcePlayer_->setCurrentTime(0.0);
}

// Unlike play, leaves systemPaused_ as it is; applicationDidBecomeActive clears that flag itself
// after calling this.
void CDLongAudioSource::resume() {
    if (enabled_ && audioSourcePlayer_) audioSourcePlayer_->play();
}

bool CDLongAudioSource::isPlaying() const {
    return state_ != 0 && audioSourcePlayer_ && audioSourcePlayer_->isPlaying();
}

void CDLongAudioSource::setVolume(float volume) {
    volume_ = volume;
    // While muted, the new volume is only stored. For example, setVolume(0.5) on a muted source
    // leaves the player at 0, and setMute(false) later applies 0.5.
    if (state_ == 1 && !mute_ && audioSourcePlayer_) audioSourcePlayer_->setVolume(volume);
}

void CDLongAudioSource::setMute(bool mute) {
    if (mute == mute_) return;
    if (audioSourcePlayer_) audioSourcePlayer_->setVolume(mute ? 0.0f : volume_);
    mute_ = mute;
}

// Disabling pauses and rewinds the source. Enabling only lets play and resume work again; it does
// not restart what was playing.
void CDLongAudioSource::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled) {
        pause();
        rewind();
    }
}

void CDLongAudioSource::setNumberOfLoops(int loops) {
    if (audioSourcePlayer_) audioSourcePlayer_->setNumberOfLoops(loops);
    numberOfLoops_ = loops;
}

void CDLongAudioSource::audioPlayerDidFinishPlaying(pf::AudioPlayer*, bool) {
    if (delegate_) delegate_->cdAudioSourceDidFinishPlaying(this);
}

void CDLongAudioSource::audioPlayerEndInterruption(pf::AudioPlayer* player) {
    if (backgroundMusic_) {
        // Uses the existing manager rather than sharedManager(), so the end of an interruption
        // never creates one as a side effect. With no manager, the music is free to restart.
        CDAudioManager* manager = existingSharedManager();
        if (manager && !manager->willPlayBackgroundMusic()) return;
    }
    if (enabled_ && player) player->play();
}

// ---------------------------------------------------------------------------
// Shared manager

CDAudioManager* CDAudioManager::sharedManager() {
    std::lock_guard<std::recursive_mutex> lock(gManagerLock);
    if (!gSharedManager) {
        // The configured mode is read only here, so configure has no effect on a manager that
        // already exists.
        const int mode = gConfigured ? gConfiguredMode : kModeMusicUnlessOtherAudio;
        gSharedManager = new CDAudioManager(mode);
        gManagerState = kStateInitialised;
        // Posted after the pointer and the state are set and with the lock still held. An observer
        // running on this thread can call sharedManager again, since the lock is recursive and the
        // pointer is already there.
        pf::NotificationCenter::defaultCenter().postNotification(kCDN_AudioManagerInitialised);
    }
    return gSharedManager;
}

void CDAudioManager::initAsynchronously(int mode) {
    std::lock_guard<std::recursive_mutex> lock(gManagerLock);
    // Any state but the first makes the call do nothing, and its mode is then ignored too.
    if (gManagerState != kStateUninitialised) return;
    gManagerState = kStateInitialising;
    configure(mode);
    pf::Ref<CDAsynchInitialiser> initialiser = pf::make<CDAsynchInitialiser>();
    // The lambda holds its own reference, which keeps the initialiser alive until the thread is
    // done with it. The worker waits in sharedManager until this function gives up the lock. If
    // another thread has created the manager by then, the worker just gets that one.
    pf::Thread::detachNewThread([initialiser] { initialiser->main(); }, "CDAsynchInitialiser");
}

void CDAudioManager::configure(int mode) {
    std::lock_guard<std::recursive_mutex> lock(gManagerLock);
    gConfiguredMode = mode;
    gConfigured = true;
}

int CDAudioManager::sharedManagerState() { return gManagerState; }

void CDAudioManager::end() {
    CDAudioManager* manager;
    {
        // The pointer is cleared under the lock but the release happens after it, so a destructor
        // run by that release does not hold the lock through its session and player calls.
        std::lock_guard<std::recursive_mutex> lock(gManagerLock);
        manager = gSharedManager;
        gSharedManager = nullptr;
    }
    if (manager) manager->release();
}

void CDAsynchInitialiser::main() { CDAudioManager::sharedManager(); }

// ---------------------------------------------------------------------------
// Creation and session

CDAudioManager::CDAudioManager(int mode) {
    pf::AudioSession::sharedInstance().setDelegate(this);
    _mode = mode;
    setMode(mode);
    soundEngine_ = pf::Ref<CDSoundEngine>::adopt(new CDSoundEngine());
    for (int i = 0; i < 2; ++i) {
        pf::Ref<CDLongAudioSource> channel = pf::make<CDLongAudioSource>();
        channel->setBackgroundMusic(i == 0);
        audioSourceChannels.push_back(channel);
    }
    // A plain pointer into the channel array. It stays valid because the array keeps its reference
    // until the destructor clears it.
    backgroundMusic_ = audioSourceChannels[0].get();
    // Only channel 0 reports to the manager here, so the completion listener hears about the
    // background music and not about channel 1, unless a caller sets that delegate.
    backgroundMusic_->setDelegate(this);
    observerTokens_.push_back(pf::NotificationCenter::defaultCenter().addObserver(
        kCDN_BadAlContext, nullptr, [this](pf::Notification* n) { badAlContextHandler(n); }));
}

CDAudioManager::~CDAudioManager() {
    // Must come first, while the channel array still owns the source that backgroundMusic_ points
    // to.
    stopBackgroundMusic();
    soundEngine_ = nullptr;
    // The observers capture this as a plain pointer, so they have to be removed before the object
    // is gone.
    for (pf::ObserverToken token : observerTokens_) pf::NotificationCenter::defaultCenter().removeObserver(token);
    audioSessionSetActive(false);
    pf::AudioSession& session = pf::AudioSession::sharedInstance();
    // Cleared only if it is still this object, because a newer manager may have registered itself
    // in the meantime.
    if (session.delegate() == this) session.setDelegate(nullptr);
    // A channel may outlive us (a fader retains its target).
    for (auto& channel : audioSourceChannels)
        if (channel->delegate() == this) channel->setDelegate(nullptr);
    audioSourceChannels.clear();
}

void CDAudioManager::setMode(int mode) {
    _mode = mode;
    const char* category;
    switch (mode) {
        case kModeEffectsOnly:
            category = pf::AudioSessionCategoryAmbient;
            willPlayBackgroundMusic_ = false;
            break;
        case kModeEffectsAndMusic:
            category = pf::AudioSessionCategorySoloAmbient;
            willPlayBackgroundMusic_ = true;
            break;
        case kModeMediaPlayback:
            category = pf::AudioSessionCategoryPlayback;
            willPlayBackgroundMusic_ = true;
            break;
        case kModePlayAndRecord:
            category = pf::AudioSessionCategoryPlayAndRecord;
            willPlayBackgroundMusic_ = true;
            break;
        // Covers kModeMusicUnlessOtherAudio and any unlisted number. The choice is made afresh on
        // each call, so the same mode can allow music at one time and forbid it at another.
        default:
            if (isOtherAudioPlaying()) {
                category = pf::AudioSessionCategoryAmbient;
                willPlayBackgroundMusic_ = false;
            } else {
                category = pf::AudioSessionCategorySoloAmbient;
                willPlayBackgroundMusic_ = true;
            }
            break;
    }
    _audioSessionCategory = category;
    audioSessionSetCategory(_audioSessionCategory);
}

bool CDAudioManager::audioSessionSetActive(bool active) {
    const bool ok = pf::AudioSession::sharedInstance().setActive(active);
    // The recorded flag follows successful calls only; after a failure it keeps the last state the
    // session accepted.
    if (ok) _audioSessionActive = active;
    return ok;
}

bool CDAudioManager::audioSessionSetCategory(const std::string& category) {
    return pf::AudioSession::sharedInstance().setCategory(category);
}

bool CDAudioManager::isOtherAudioPlaying() const { return pf::AudioSession::sharedInstance().isOtherAudioPlaying(); }

bool CDAudioManager::isDeviceMuted() const { return pf::AudioSession::sharedInstance().currentRoute().empty(); }

// ---------------------------------------------------------------------------
// Channels and music

CDLongAudioSource* CDAudioManager::audioSourceForChannel(int channel) const {
    // The negative check has to precede the cast to size_t, which would turn -1 into a huge index.
    if (channel < 0 || channel >= static_cast<int>(audioSourceChannels.size())) return nullptr;
    return audioSourceChannels[static_cast<size_t>(channel)].get();
}

CDLongAudioSource* CDAudioManager::audioSourceLoad(const std::string& filePath, int channel) {
    CDLongAudioSource* source = audioSourceForChannel(channel);
    if (source) source->load(filePath);
    return source;
}

void CDAudioManager::preloadBackgroundMusic(const std::string& filePath) { backgroundMusic_->load(filePath); }

void CDAudioManager::playBackgroundMusic(const std::string& filePath, bool loop) {
    // Loads even when playback is not allowed now, so that a later resumeBackgroundMusic has a
    // file to start. Loading the current file again rewinds it, so this call starts from the
    // beginning.
    backgroundMusic_->load(filePath);
    if (!willPlayBackgroundMusic_ || _mute) return;
    backgroundMusic_->setNumberOfLoops(loop ? -1 : 0);
    backgroundMusic_->play();
}

void CDAudioManager::stopBackgroundMusic() { backgroundMusic_->stop(); }

void CDAudioManager::pauseBackgroundMusic() { backgroundMusic_->pause(); }

void CDAudioManager::rewindBackgroundMusic() { backgroundMusic_->rewind(); }

void CDAudioManager::resumeBackgroundMusic() {
    if (willPlayBackgroundMusic_ && !_mute) backgroundMusic_->resume();
}

bool CDAudioManager::isBackgroundMusicPlaying() const { return backgroundMusic_->isPlaying(); }

void CDAudioManager::setBackgroundMusicCompletionListener(pf::Object* listener, pf::SEL_CallFunc selector) {
    backgroundMusicCompletionListener = listener;
    backgroundMusicCompletionSelector = selector;
}

void CDAudioManager::cdAudioSourceDidFinishPlaying(CDLongAudioSource*) {
    if (!backgroundMusicCompletionSelector) return;
    // The locked reference keeps the listener alive during the call; a listener that is already
    // gone is skipped.
    if (pf::Ref<pf::Object> listener = backgroundMusicCompletionListener.lock())
        (listener.get()->*backgroundMusicCompletionSelector.fn)();
}

void CDAudioManager::setMute(bool mute) {
    if (mute == _mute) return;
    _mute = mute;
    soundEngine_->setMute(mute);
    // Overwrites any mute set on a single channel. The players keep running at volume 0, so
    // unmuting brings them back at their current position.
    for (auto& channel : audioSourceChannels) channel->setMute(mute);
}

void CDAudioManager::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    soundEngine_->setEnabled(enabled);
    for (auto& channel : audioSourceChannels) channel->setEnabled(enabled);
}

// ---------------------------------------------------------------------------
// Application events

void CDAudioManager::setResignBehavior(int resignBehavior, bool autoHandle) {
    // Observers are added at most once. Later calls can still change the behavior, but passing
    // autoHandle as false does not remove them.
    if (!_isObservingAppEvents && autoHandle) {
        pf::NotificationCenter& center = pf::NotificationCenter::defaultCenter();
        observerTokens_.push_back(center.addObserver("UIApplicationWillResignActiveNotification", nullptr,
                                                     [this](pf::Notification* n) { applicationWillResignActive(n); }));
        observerTokens_.push_back(center.addObserver("UIApplicationDidBecomeActiveNotification", nullptr,
                                                     [this](pf::Notification* n) { applicationDidBecomeActive(n); }));
        observerTokens_.push_back(center.addObserver("UIApplicationWillTerminateNotification", nullptr,
                                                     [this](pf::Notification* n) { applicationWillTerminate(n); }));
        _isObservingAppEvents = true;
    }
    _resignBehavior = resignBehavior;
}

void CDAudioManager::applicationWillResignActive() {
    _resigned = true;
    // Sets the category directly and leaves _mode alone, so applicationDidBecomeActive can restore
    // the right category from it.
    audioSessionSetCategory(pf::AudioSessionCategoryAmbient);
    switch (_resignBehavior) {
        case kResignStop:
            for (auto& channel : audioSourceChannels) channel->stop();
            break;
        case kResignStopAndResume:
            for (auto& channel : audioSourceChannels) {
                // Must be recorded before stop, after which isPlaying would no longer tell which
                // channels to resume.
                channel->setSystemPaused(channel->isPlaying());
                channel->stop();
            }
            break;
        default: break;
    }
}

void CDAudioManager::applicationDidBecomeActive() {
    if (!_resigned) return;
    _resigned = false;
    // Runs before the check below because it may change willPlayBackgroundMusic_. In
    // kModeMusicUnlessOtherAudio, other audio started in the meantime keeps the channels silent.
    setMode(_mode);
    if (_resignBehavior != kResignStopAndResume || !willPlayBackgroundMusic_) return;
    for (auto& channel : audioSourceChannels) {
        if (!channel->systemPaused()) continue;
        channel->resume();
        channel->setSystemPaused(false);
    }
}

void CDAudioManager::applicationWillTerminate(pf::Notification*) { stopBackgroundMusic(); }

// ---------------------------------------------------------------------------
// Interruptions

void CDAudioManager::beginInterruption() { audioSessionInterrupted(); }

void CDAudioManager::endInterruption() { audioSessionResumed(); }

void CDAudioManager::endInterruptionWithFlags(unsigned flags) {
    // Without the resume flag the manager stays interrupted and without a context. A later failed
    // play then posts kCDN_BadAlContext, and badAlContextHandler does the recovery.
    if (flags == pf::AudioSessionInterruptionFlagShouldResume) audioSessionResumed();
}

void CDAudioManager::audioSessionInterrupted() {
    if (_interrupted) return;
    _interrupted = true;
    audioSessionSetActive(false);
    if (alcGetCurrentContext()) {
        alcMakeContextCurrent(nullptr);
        alGetError();
    }
}

void CDAudioManager::audioSessionResumed() {
    if (!_interrupted) return;
    // Cleared before the retries, so a further call returns at once instead of starting a second
    // round.
    _interrupted = false;
    bool active = audioSessionSetActive(true);
    // With the first attempt this makes up to 11 tries and 10 sleeps, so the calling thread can be
    // blocked for 5 seconds or more. The context below is restored even if all of them fail.
    for (int retry = 0; !active && retry < 10; ++retry) {
        pf::Thread::sleepForTimeInterval(0.5);
        active = audioSessionSetActive(true);
    }
    if (!alcGetCurrentContext()) {
        alcMakeContextCurrent(soundEngine_->openALContext());
        alGetError();
    }
}

void CDAudioManager::badAlContextHandler(pf::Object*) {
    // Both conditions are needed: a missing context outside an interruption is not handled here,
    // and a context that is already current needs no recovery.
    if (_interrupted && !alcGetCurrentContext()) audioSessionResumed();
}
