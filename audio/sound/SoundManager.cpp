/*
 * Plays effects by key on a fixed pool of OpenAL sources and one music track at a time through an
 * AudioPlayer. Loading maps an effect key to a decoded buffer and a music key to a file path;
 * playing looks the key up, and effects take the first source that is not playing. The player's
 * finish callback moves playlists on, and run loop timers drive fades and delayed calls. Without
 * an OpenAL context, keys still register but effects stay silent. tearDown() must cut the timers
 * and callbacks before it frees what they use.
 */
#include "audio/sound/SoundManager.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/DefaultDevice.h"
#include "platform/audio/OpenAL.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"

namespace {

std::mutex gSharedLock;
SoundManager* gSharedSoundManager = nullptr;  // lives until shutdownSoundManager
// Borrowed, so the object must outlive its use here. Null is allowed and counts as sound and music
// switched on.
const SoundSettings* gSettings = nullptr;

// With the linear clamped model, gain is 1 - 6 * (d - 25) / (150 - 25) for a distance d from 25
// up. At 35 that is 0.52, and from about 46 on the sound is silent, long before the maximum
// distance. OpenAL does not position stereo buffers, so this shapes mono files.
constexpr float kSourceReferenceDistance = 25.0f;
constexpr float kSourceMaxDistance = 150.0f;
constexpr float kSourceRolloffFactor = 6.0f;
constexpr double kEndingFadeSeconds = 2.0;

bool isFile(const std::string& path) {
    bool isDirectory = false;
    return pf::fileExists(path, &isDirectory) && !isDirectory;
}

// "dir/FX_JUMP.caf" -> {"FX_JUMP", "caf"}, for messages.
std::pair<std::string, std::string> baseAndExtension(const std::string& file) {
    const std::string name = pf::path::lastPathComponent(file);
    return {pf::path::deletingPathExtension(name), pf::path::pathExtension(name)};
}

// Decodes a whole file to signed 16-bit PCM at the file's rate and channel
// count (mono or stereo). Messages go to the standard output.
bool MyGetOpenALAudioData(const std::string& path, std::vector<int16_t>& samples, ALenum* format, ALsizei* rate) {
    long status = pf::AudioFileOK;
    auto decoder = pf::AudioFileDecoder::open(path, &status);
    if (!decoder) {
        std::printf("MyGetOpenALAudioData: ExtAudioFileOpenURL FAILED, Error = %ld\n", status);
        return false;
    }
    const int channels = decoder->fileDataFormat().channelsPerFrame;
    if (channels > 2) {
        std::printf("MyGetOpenALAudioData - Unsupported Format, channel count is greater than stereo\n");
        return false;
    }
    const int64_t frames = decoder->lengthFrames();
    // Two bytes per sample: a stereo frame takes 4 bytes, so at most 536870911 stereo frames pass
    // the check below. That check tests for less than one channel first, which keeps its division
    // away from zero.
    const int64_t bytesPerFrame = 2 * int64_t(channels);
    // An OpenAL buffer takes at most INT_MAX bytes.
    if (channels < 1 || frames < 0 || frames > INT_MAX / bytesPerFrame) {
        std::printf("MyGetOpenALAudioData: ExtAudioFileRead FAILED, Error = %ld\n", long(pf::AudioFileUnsupportedData));
        return false;
    }
    try {
        samples.assign(size_t(frames * channels), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    int64_t done = 0;
    while (done < frames) {
        int64_t n = frames - done;
        // n goes in as the frames still wanted and comes back as the frames read, which may be
        // fewer; hence the loop.
        status = decoder->read(&n, samples.data() + done * channels);
        if (status != pf::AudioFileOK) {
            samples.clear();
            std::printf("MyGetOpenALAudioData: ExtAudioFileRead FAILED, Error = %ld\n", status);
            return false;
        }
        // The data ended before the announced length. Without this exit the loop would never
        // finish.
        if (n == 0) break;
        done += n;
    }
    // Cuts off the zero-filled rest after a short read, so no silence is added to the end of the
    // sound.
    samples.resize(size_t(done * channels));
    *format = channels > 1 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    *rate = ALsizei(decoder->fileDataFormat().sampleRate);
    return true;
}

// Initial, paused and stopped sources all count as not playing. The preset state also makes a
// source count as idle if the query fails.
bool sourcePlaying(ALuint source) {
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

// Gives 0 when nothing is attached. A source that has finished still reports its buffer until that
// is detached.
ALuint sourceBuffer(ALuint source) {
    ALint buffer = 0;
    alGetSourcei(source, AL_BUFFER, &buffer);
    return ALuint(buffer);
}

}  // namespace

// Receives the music player's and the audio session's callbacks for the manager.
class SoundManager::Delegates : public pf::AudioPlayerDelegate, public pf::AudioSessionDelegate {
public:
    explicit Delegates(SoundManager* manager) : manager_(manager) {}
    void audioPlayerDidFinishPlaying(pf::AudioPlayer* player, bool successfully) override {
        manager_->audioPlayerDidFinishPlaying(player, successfully);
    }
    void beginInterruption() override { manager_->beginInterruption(); }
    void endInterruption() override { manager_->endInterruption(); }

private:
    SoundManager* manager_;
};

// --- Shared instance ---

SoundManager* SoundManager::sharedSoundManager() {
    // The constructor runs under this lock, which is not recursive, so nothing called from it may
    // ask for the shared instance. After a shutdown the next call builds a new manager.
    std::lock_guard<std::mutex> guard(gSharedLock);
    if (!gSharedSoundManager) gSharedSoundManager = new SoundManager();
    return gSharedSoundManager;
}

void SoundManager::setSettings(const SoundSettings* settings) { gSettings = settings; }
const SoundSettings* SoundManager::settings() { return gSettings; }

SoundManager::SoundManager() : delegates_(std::make_unique<Delegates>(this)) {
    pf::AudioSession& session = pf::AudioSession::sharedInstance();
    soundCategory_ = pf::AudioSessionCategoryAmbient;
    session.setCategory(soundCategory_);
    if (!isExternalAudioPlaying()) {
        pf::Error* error = nullptr;
        if (!session.setCategory(soundCategory_, &error)) {
            audioSessionError_ = error;
            pf::logf("WARNING - SoundManager: Error setting the sound category to SoloAmbientSound");
        }
    }
    session.setDelegate(delegates_.get());
    // Without a sound device the game runs silent, as the device layer has said.
    if (!initOpenAL() && !pf::audioRunsSilent()) pf::logf("ERROR - SoundManager: Error initializing OpenAL");
}

// All or nothing: on failure device_ and context_ are null and the pool is empty. The other
// methods test context_ alone and rely on this.
bool SoundManager::initOpenAL() {
    pf::logf("INFO - Sound Manager: Initializing sound manager");
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    if (!pf::openDefaultAudioOutput(device, context)) {
        if (!pf::audioRunsSilent()) pf::logf("ERROR - SoundManager: Unable to allocate a device for sound.");
        return false;
    }
    device_ = device;
    context_ = context;
    alcMakeContextCurrent(context);
    pf::ScopedALContext scope(context_);
    // OpenAL keeps an error until it is read. Reading it here drops an older one, so the test in
    // the loop sees only the result of alGenSources().
    alGetError();
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    for (int i = 0; i < kMaxSources; ++i) {
        ALuint source = 0;
        alGenSources(1, &source);
        // The device may grant fewer sources than asked for; the short pool is dealt with after
        // the loop.
        if (alGetError() != AL_NO_ERROR) break;
        alSourcef(source, AL_REFERENCE_DISTANCE, kSourceReferenceDistance);
        alSourcef(source, AL_MAX_DISTANCE, kSourceMaxDistance);
        alSourcef(source, AL_ROLLOFF_FACTOR, kSourceRolloffFactor);
        soundSources_.push_back(source);
    }
    if (soundSources_.size() != size_t(kMaxSources)) {
        alDeleteSources(ALsizei(soundSources_.size()), soundSources_.data());
        soundSources_.clear();
        pf::closeAudioOutput(device, context);
        context_ = nullptr;
        device_ = nullptr;
        return false;
    }
    // The first three values are the facing direction, +y, and the last three the up direction,
    // +z. That puts +x on the listener's right, so a sound further right on the 2D plane is heard
    // from the right.
    const ALfloat orientation[] = {0, 1, 0, 0, 0, 1};
    alListener3f(AL_POSITION, 0, 0, 0);
    alListener3f(AL_VELOCITY, 0, 0, 0);
    alListenerfv(AL_ORIENTATION, orientation);
    // The music's own output opens meanwhile, ready for the first song.
    pf::AudioPlayer::prepareOutput();
    pf::logf("INFO - Sound Manager: Finished initializing the sound manager");
    return true;
}

SoundManager::~SoundManager() { tearDown(); }

// Both locks are let go before release(), which may destroy this object and lock_ with it. The
// reference given up is the one the shared pointer held, so a second call, or a call on another
// instance, releases nothing.
void SoundManager::shutdownSoundManager() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        tearDown();
    }
    bool wasShared = false;
    {
        std::lock_guard<std::mutex> guard(gSharedLock);
        if (gSharedSoundManager == this) {
            gSharedSoundManager = nullptr;
            wasShared = true;
        }
    }
    if (wasShared) release();  // last: this may be gone afterwards
}

// Runs once, from shutdown or from the destructor, whichever comes first. Timers and delayed calls
// go first because they hold a bare this, then the player and session callbacks, and last the
// OpenAL objects.
void SoundManager::tearDown() {
    if (tornDown_) return;
    tornDown_ = true;
    stopFadeTimer();
    pf::RunLoop::current().cancelPerforms(this);
    if (musicPlayer_) {
        // Detached before stop(), so the old player cannot call back into a manager that is being
        // taken apart.
        musicPlayer_->setDelegate(nullptr);
        musicPlayer_->stop();
        musicPlayer_ = nullptr;
    }
    isMusicPlaying_ = false;
    pf::AudioSession& session = pf::AudioSession::sharedInstance();
    // Another manager may have set its own delegate since; that one is left in place.
    if (session.delegate() == delegates_.get()) session.setDelegate(nullptr);
    // The inner block ends the context scope before the context itself is closed. Sources drop
    // their buffers first, since OpenAL refuses to delete a buffer that is still attached to a
    // source.
    if (context_) {
        {
            pf::ScopedALContext scope(context_);
            for (ALuint source : soundSources_) {
                alSourceStop(source);
                alSourcei(source, AL_BUFFER, 0);
            }
            alDeleteSources(ALsizei(soundSources_.size()), soundSources_.data());
            for (const auto& [key, buffer] : soundLibrary_)
                if (buffer) alDeleteBuffers(1, &buffer);
        }
        pf::closeAudioOutput(static_cast<ALCdevice*>(device_), static_cast<ALCcontext*>(context_));
        context_ = nullptr;
        device_ = nullptr;
    }
    soundSources_.clear();
    soundLibrary_.clear();
    musicLibrary_.clear();
    musicPlaylists_.clear();
    currentPlaylistTracks_.reset();
}

// --- Effects ---

void SoundManager::loadSoundWithKey(const std::string& key, const std::string& soundFile) {
    // Replacing the entry of a known key would lose the name of its buffer, which then could no
    // longer be deleted.
    if (soundLibrary_.count(key)) return;
    ALuint buffer = 0;
    // Held by pointer so that the scope is made only when there is a context, yet lasts to the end
    // of the method.
    std::unique_ptr<pf::ScopedALContext> scope;
    if (context_) {
        scope = std::make_unique<pf::ScopedALContext>(context_);
        alGetError();
        alGenBuffers(1, &buffer);
        alError_ = alGetError();
        if (alError_ != AL_NO_ERROR) {
            pf::logf("ERROR - SoundManager: Error generating OpenAL buffer with error %x for filename %s\n", alError_,
                     soundFile.c_str());
            buffer = 0;
        }
    }
    const std::string path = pf::Bundle::main().fullPath(soundFile);
    std::vector<int16_t> samples;
    ALenum format = AL_FORMAT_MONO16;
    ALsizei rate = 0;
    // Checked even without a buffer, so a missing file is logged when the game runs silent too.
    if (!isFile(path)) {
        const auto [base, extension] = baseAndExtension(soundFile);
        pf::logf("ERROR - SoundManager: Could not find file '%s.%s'", base.c_str(), extension.c_str());
    } else if (buffer && MyGetOpenALAudioData(path, samples, &format, &rate)) {
        // OpenAL copies the samples, so the vector may go afterwards. The size is in bytes: 22050
        // stereo frames are 44100 samples, or 88200 bytes.
        alBufferData(buffer, format, samples.data(), ALsizei(samples.size() * sizeof(int16_t)), rate);
        alError_ = alGetError();
        if (alError_ != AL_NO_ERROR) pf::logf("ERROR - SoundManager: Error attaching audio to buffer: %x\n", alError_);
    }
    // Registered in every case: a file that failed plays silence.
    soundLibrary_[key] = buffer;
}

void SoundManager::removeSoundWithKey(const std::string& key) {
    auto it = soundLibrary_.find(key);
    if (it == soundLibrary_.end()) return;
    const ALuint buffer = it->second;
    if (context_) {
        pf::ScopedALContext scope(context_);
        for (ALuint source : soundSources_) {
            // Idle sources are emptied whatever they hold, because a finished sound keeps its
            // buffer attached and would block the deletion. Playing sources are cut off only when
            // they play this buffer.
            if (!sourcePlaying(source) || sourceBuffer(source) == buffer) {
                alSourceStop(source);
                alSourcei(source, AL_BUFFER, 0);
            }
        }
        // Drops errors from the steps above, so that alError_ tells only about the deletion.
        alGetError();
        if (buffer) alDeleteBuffers(1, &buffer);
        alError_ = alGetError();
        // The key goes all the same: a buffer that cannot be deleted is left behind.
        if (alError_ != AL_NO_ERROR)
            pf::logf("ERROR - SoundManager: Could not delete buffer %d with error %x", int(buffer), alError_);
    }
    soundLibrary_.erase(it);
}

unsigned SoundManager::playSoundWithKey(const std::string& key) {
    // The origin is a fixed point in the world, not the listener's place: a mono sound gets
    // quieter as the listener moves away from it.
    return playSoundWithKey(key, 1.0f, 1.0f, {0, 0}, false);
}

unsigned SoundManager::playSoundWithKey(const std::string& key, CGPoint location) {
    return playSoundWithKey(key, 1.0f, 1.0f, location, false);
}

// Searches in order of creation and returns 0 when every source is playing; a sound in progress is
// not cut off for a new one. The caller must have the context current.
ALuint SoundManager::freeSource() const {
    for (ALuint source : soundSources_)
        if (!sourcePlaying(source)) return source;
    return 0;
}

unsigned SoundManager::playSoundWithKey(const std::string& key, float gain, float pitch, CGPoint location,
                                        bool shouldLoop) {
    // While inactive a sound is dropped, not kept for later.
    if (!context_ || !activated_) return 0;
    pf::ScopedALContext scope(context_);
    alGetError();
    auto it = soundLibrary_.find(key);
    if (it == soundLibrary_.end()) return 0;
    const ALuint source = freeSource();
    if (!source) {
        pf::logf("WARNING - SoundManager: No sound sources available to play %s", key.c_str());
        return 0;
    }
    alSourcei(source, AL_BUFFER, 0);
    // A key whose file failed to load has buffer 0. The source then plays nothing, but its name is
    // still returned.
    alSourcei(source, AL_BUFFER, ALint(it->second));
    alSourcef(source, AL_PITCH, pitch);
    // A negative volume is silence, not an OpenAL error.
    alSourcef(source, AL_GAIN, std::max(0.0f, fxVolume_ * gain));
    alSourcei(source, AL_LOOPING, shouldLoop ? AL_TRUE : AL_FALSE);
    alSource3f(source, AL_POSITION, location.x, location.y, 0.0f);
    // One check covers all the settings above, since OpenAL holds the first error until it is
    // read.
    alError_ = alGetError();
    // A setting OpenAL refused (a negative pitch) leaves the source silent.
    if (alError_ == AL_NO_ERROR) {
        alSourcePlay(source);
        alError_ = alGetError();
    }
    if (alError_ != AL_NO_ERROR) {
        pf::logf("ERROR - SoundManager: %d", alError_);
        // Leaves the source empty, so that it does not hold on to a buffer that may be removed
        // later.
        alSourcei(source, AL_BUFFER, 0);
        return 0;
    }
    return source;
}

void SoundManager::playSoundWithDelay(const std::string& key, float delay) {
    // The key is copied but looked up only when the delay ends, so a key removed meanwhile plays
    // nothing. The last argument marks the call as this manager's, which lets tearDown() cancel
    // it.
    pf::RunLoop::current().performAfterDelay(
        delay, [this, key] { playSoundWithKey(key); }, this);
}

void SoundManager::stopSoundWithKey(const std::string& key) {
    auto it = soundLibrary_.find(key);
    if (it == soundLibrary_.end()) {
        pf::logf("WARNING - SoundManager: No sound with key '%s' was found so cannot be stopped", key.c_str());
        return;
    }
    if (!context_) return;
    pf::ScopedALContext scope(context_);
    alGetError();
    for (ALuint source : soundSources_) {
        // Several sources may play the same key at once, and all of them stop.
        if (sourceBuffer(source) != it->second) continue;
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
    }
    alError_ = alGetError();
    if (alError_ != AL_NO_ERROR)
        pf::logf("ERROR - SoundManager: Could not stop sound with key '%s' got error %x", key.c_str(), alError_);
}

unsigned SoundManager::soundBuffer(const std::string& key) const {
    auto it = soundLibrary_.find(key);
    // 0 stands both for an unknown key and for one whose file failed to load.
    return it == soundLibrary_.end() ? 0 : it->second;
}

// --- Music ---

void SoundManager::loadMusicWithKey(const std::string& key, const std::string& musicFile) {
    if (musicLibrary_.count(key)) {
        pf::logf("WARNING - SoundManager: Music with the key '%s' already exists.", key.c_str());
        return;
    }
    const std::string path = pf::Bundle::main().fullPath(musicFile);
    if (!isFile(path)) {
        const auto [base, extension] = baseAndExtension(musicFile);
        pf::logf("WARNING - SoundManager: Cannot find file '%s.%s'", base.c_str(), extension.c_str());
        return;
    }
    // Only the path is kept; the file is opened when the music is played. Unlike an effect, a
    // missing file leaves its key unregistered.
    musicLibrary_[key] = path;
}

// Affects later plays only: a song already playing from this key goes on.
void SoundManager::removeMusicWithKey(const std::string& key) {
    if (!musicLibrary_.erase(key)) {
        pf::logf("WARNING - SoundManager: No music found with key '%s' was found so cannot be removed", key.c_str());
        return;
    }
    pf::logf("INFO - SoundManager: Removed music with key '%s'", key.c_str());
}

std::string SoundManager::musicPath(const std::string& key) const {
    auto it = musicLibrary_.find(key);
    return it == musicLibrary_.end() ? std::string() : it->second;
}

// timesToRepeat counts the plays after the first: 3 gives four in all. Values above INT_MAX, such
// as the UINT_MAX from playNextTrack(), become -1, the player's endless loop. An unknown key
// returns before the current song is touched.
void SoundManager::playMusicWithKey(const std::string& key, unsigned timesToRepeat) {
    auto it = musicLibrary_.find(key);
    if (it == musicLibrary_.end()) {
        pf::logf("ERROR - SoundManager: The music key '%s' could not be found", key.c_str());
        return;
    }
    if (musicPlayer_) {
        // Without this the replaced player could still report its end and move the playlist on.
        musicPlayer_->setDelegate(nullptr);
        musicPlayer_->stop();
        musicPlayer_ = nullptr;
    }
    isMusicPlaying_ = false;
    pf::Error* error = nullptr;
    pf::AudioPlayer* player = pf::AudioPlayer::playerWithContentsOfFile(it->second, &error);
    if (!player) {
        const bool noDevice = error && error->code() == pf::AudioPlayerNoOutputError && pf::audioRunsSilent();
        if (!noDevice) pf::logf("ERROR - SoundManager: Could not play music for key '%s'", key.c_str());
        return;
    }
    musicPlayer_ = player;
    // Delegate, loop count and volume are set before play(), so the song starts at the right
    // volume and even an early end is reported.
    player->setDelegate(delegates_.get());
    player->setNumberOfLoops(timesToRepeat > unsigned(INT_MAX) ? -1 : int(timesToRepeat));
    player->setVolume(currentMusicVolume_);
    if (!player->play()) {
        pf::logf("ERROR - SoundManager: Could not play music for key '%s'", key.c_str());
        return;
    }
    isMusicPlaying_ = true;
}

void SoundManager::stopMusic() {
    if (musicPlayer_) musicPlayer_->stop();
    isMusicPlaying_ = false;
    // Leaves playlist mode, so a later finish callback starts no further track. pauseMusic() keeps
    // the mode, and a resumed playlist goes on.
    usePlaylist_ = false;
}

void SoundManager::pauseMusic() {
    if (musicPlayer_) musicPlayer_->pause();
    isMusicPlaying_ = false;
}

void SoundManager::resumeMusic() { isMusicPlaying_ = musicPlayer_ && musicPlayer_->play(); }

void SoundManager::audioPlayerDidFinishPlaying(pf::AudioPlayer* player, bool successfully) {
    if (player != musicPlayer_.get()) return;  // a player already replaced
    if (!successfully) {
        pf::logf("ERROR - SoundManager: Music finished playing due to an error.");
        return;
    }
    // Cleared before the next track starts, because playMusicWithKey() sets it again.
    isMusicPlaying_ = false;
    if (usePlaylist_) playNextTrack();
}

// --- Volumes ---

void SoundManager::setMusicVolume(float volume) {
    if (volume > 1.0f) volume = 1.0f;
    // Fades move currentMusicVolume_, which new songs also start with; musicVolume_ keeps the
    // value set here. A fade still running writes over the current volume at its next step.
    currentMusicVolume_ = volume;
    musicVolume_ = volume;
    if (musicPlayer_) musicPlayer_->setVolume(volume);
}

void SoundManager::setMusicVolumeToDefault() {
    setMusicVolume(!gSettings || gSettings->playBGM() ? kDefaultVolume : 0.0f);
}

void SoundManager::setSoundVolumeToDefault() {
    setFxVolume(!gSettings || gSettings->playSound() ? kDefaultVolume : 0.0f);
}

// --- Fades ---

void SoundManager::stopFadeTimer() {
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
}

// Spreads the change evenly over the timer steps. If the interval were 0.1 s, going from 1 to 0 in
// 2 s would take 20 steps of -0.05. A duration of zero or less gives no step size, and the first
// tick lands on the target. A new fade replaces a running one, along with its stop flag.
void SoundManager::fadeMusicVolumeFrom(float from, float toVolume, float duration, bool stop) {
    stopFadeTimer();
    fadeAmount_ = duration > 0 ? float((toVolume - from) / (duration / kFadeInterval)) : 0.0f;
    fadeTarget_ = toVolume;
    currentMusicVolume_ = from;
    fadeDuration_ = 0;
    targetFadeDuration_ = duration;
    isFading_ = true;
    stopMusicAfterFade_ = stop;
    timer_ = pf::RunLoop::current().scheduleTimer(kFadeInterval, true, [this](pf::Timer* t) { fadeVolume(t); });
}

void SoundManager::fadeVolume(pf::Timer*) {
    fadeDuration_ += kFadeInterval;
    // The tolerance absorbs the rounding of the summed steps.
    if (fadeDuration_ >= targetFadeDuration_ - 1e-6) {
        stopFadeTimer();
        isFading_ = false;
        currentMusicVolume_ = fadeTarget_;  // the last step lands on the target
        // The player is kept, only stopped. The current volume stays at the target, so the next
        // song starts there unless a volume is set first.
        if (stopMusicAfterFade_) {
            if (musicPlayer_) musicPlayer_->stop();
            isMusicPlaying_ = false;
        }
    } else {
        currentMusicVolume_ += fadeAmount_;
    }
    // While the music is paused the fade runs on in currentMusicVolume_, but the player is not
    // told.
    if (isMusicPlaying_ && musicPlayer_) musicPlayer_->setVolume(currentMusicVolume_);
}

void SoundManager::runEndingBGM() {
    // The fade does not stop the music itself; endingBGM(), due after the same time, does that and
    // restores the volume for the next song.
    fadeMusicVolumeFrom(currentMusicVolume_, 0.0f, float(kEndingFadeSeconds), false);
    pf::RunLoop::current().performAfterDelay(
        kEndingFadeSeconds, [this] { endingBGM(); }, this);
}

void SoundManager::endingBGM() {
    // The fade's last step may be due at the same moment; it must not undo the default.
    stopFadeTimer();
    isFading_ = false;
    // Stopped before the volume goes back up, or the song would be heard again for a moment.
    stopMusic();
    setMusicVolumeToDefault();
}

// --- Listener ---

void SoundManager::setListenerPosition(CGPoint position) {
    // Stored even without a context.
    listenerPosition_ = position;
    if (!context_) return;
    pf::ScopedALContext scope(context_);
    alListener3f(AL_POSITION, position.x, position.y, 0.0f);
}

void SoundManager::setOrientation(CGPoint orientation) {
    if (!context_) return;
    pf::ScopedALContext scope(context_);
    // The direction lies in the 2D plane with +z as up; (0, 1) is the facing set at start.
    const ALfloat values[] = {orientation.x, orientation.y, 0, 0, 0, 1};
    alListenerfv(AL_ORIENTATION, values);
}

// --- Playlists ---

void SoundManager::addToPlaylistNamed(const std::string& name, const std::string& track) {
    if (!musicLibrary_.count(track)) {
        pf::logf(
            "WARNING - SoundManager: Track '%s' does not exist in the music library and cannot be added to the "
            "play list.",
            track.c_str());
        return;
    }
    auto& list = musicPlaylists_[name];
    // The lookup above makes a null entry for a new name, which gets its list here. The same track
    // may be added more than once.
    if (!list) list = std::make_shared<std::vector<std::string>>();
    list->push_back(track);
}

void SoundManager::startPlaylistNamed(const std::string& name) {
    auto it = musicPlaylists_.find(name);
    if (it == musicPlaylists_.end()) {
        pf::logf("WARNING - SoundManager: No play list exists with the name '%s'", name.c_str());
        return;
    }
    // Shares the list instead of copying it: later edits reach the running playlist, and
    // removePlaylistNamed() does not take the tracks away from it.
    currentPlaylistTracks_ = it->second;
    currentPlaylistName_ = name;
    usePlaylist_ = true;
    playlistIndex_ = 0;
    if (!currentPlaylistTracks_->empty()) playTrack(0, 0);
}

void SoundManager::removeFromPlaylistNamed(const std::string& name, const std::string& track) {
    auto it = musicPlaylists_.find(name);
    if (it == musicPlaylists_.end()) return;
    auto& list = *it->second;
    // Only the first match goes, so a track added twice remains once.
    auto pos = std::find(list.begin(), list.end(), track);
    if (pos != list.end()) list.erase(pos);
}

void SoundManager::removePlaylistNamed(const std::string& name) { musicPlaylists_.erase(name); }

void SoundManager::clearPlaylistNamed(const std::string& name) {
    auto it = musicPlaylists_.find(name);
    // Empties the shared list itself, so a playlist in use ends after its current track.
    if (it != musicPlaylists_.end()) it->second->clear();
}

// The pointer is borrowed from the manager, not a copy; do not keep it beyond the life of the
// list.
const std::vector<std::string>* SoundManager::playlist(const std::string& name) const {
    auto it = musicPlaylists_.find(name);
    return it == musicPlaylists_.end() ? nullptr : it->second.get();
}

// The index must lie within the current list; the callers check that.
void SoundManager::playTrack(size_t index, unsigned timesToRepeat) {
    // Copied: playing may end in a callback that edits the list.
    const std::string key = (*currentPlaylistTracks_)[index];
    playMusicWithKey(key, timesToRepeat);
}

void SoundManager::playNextTrack() {
    if (!currentPlaylistTracks_) return;
    const long n = long(currentPlaylistTracks_->size());
    const long i = playlistIndex_;
    // With three tracks and loopLastPlaylistTrack_ set, the end of track 0 plays track 1 once, and
    // the end of track 1 starts track 2 in an endless loop. Without the flag track 2 plays once,
    // and then loopPlaylist_ decides between track 0 and silence.
    if (i + 2 == n && loopLastPlaylistTrack_) {
        playlistIndex_ = int(i + 1);
        playTrack(size_t(i + 1), UINT_MAX);
    } else if (i + 1 < n) {
        playlistIndex_ = int(i + 1);
        playTrack(size_t(i + 1), 0);
    } else if (loopPlaylist_ && n > 0) {
        playlistIndex_ = 0;
        playTrack(0, 0);
    }
}

// --- Session ---

bool SoundManager::isExternalAudioPlaying() {
    isExternalAudioPlaying_ = pf::AudioSession::sharedInstance().isOtherAudioPlaying();
    return isExternalAudioPlaying_;
}

void SoundManager::setActivated(bool active) {
    if (!active) {
        pf::logf("INFO - SoundManager: OpenAL Inactive");
        // From here on effects are refused. The context is detached only when it is the current
        // one, so another owner's context stays in place.
        activated_ = false;
        if (context_ && alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
        return;
    }
    pf::logf("INFO - SoundManager: OpenAL Active");
    pf::AudioSession& session = pf::AudioSession::sharedInstance();
    pf::Error* error = nullptr;
    // A failure here or in setActive() returns before activated_ is set, so after a deactivation
    // effects stay off until a later call succeeds.
    if (!session.setCategory(soundCategory_, &error)) {
        audioSessionError_ = error;
        pf::logf("ERROR - SoundManager: Unable to set the audio session category");
        return;
    }
    if (!session.setActive(true, &error)) {
        audioSessionError_ = error;
        pf::logf("ERROR - SoundManager: Unable to set the audio session state to YES with error %ld.",
                 error ? error->code() : 0L);
        return;
    }
    // Only music that was playing comes back; paused or stopped music stays so.
    if (musicPlayer_ && isMusicPlaying_) musicPlayer_->play();
    activated_ = true;
    if (context_) alcMakeContextCurrent(static_cast<ALCcontext*>(context_));
}

void SoundManager::checkForErrors() {
    if (!context_) return;
    pf::ScopedALContext scope(context_);
    // Reading the error also clears it in OpenAL; alError_ keeps the value.
    alError_ = alGetError();
    if (alError_ != AL_NO_ERROR) pf::logf("ERROR - SoundManager: OpenAL reported error '%d'", alError_);
}
