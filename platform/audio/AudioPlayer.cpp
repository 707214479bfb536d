/*
 * Plays a file by cycling a fixed set of OpenAL buffers: decodeInto produces samples, and
 * fillQueue hands them to the source and takes buffers back once played. A worker thread started
 * by play repeats this until the decoder has ended and the queue is empty, then posts the finish
 * to the main run loop. mutex_ guards the decoder, queue and position, which callers and the
 * worker share. stopWorker must be called without mutex_ held, since the worker needs that lock to
 * see the flag and leave. Pausing and seeking discard the queue, so they read the position first.
 */
#include "platform/audio/AudioPlayer.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/DefaultDevice.h"
#include "platform/audio/OpenAL.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace pf {

namespace {

// About 1.5 s queued at 44.1 kHz, refilled every 0.19 s: a refill may come over a
// second late, as on a busy machine, before the source runs dry and the music gaps.
constexpr int kBufferCount = 8;
// Counted in frames, not samples: a full stereo buffer holds 16384 samples, or 32768 bytes.
constexpr int64_t kFramesPerBuffer = 8192;
constexpr auto kWorkerPeriod = std::chrono::milliseconds(10);

// The output shared by all players: opened with the first, closed with the last.
std::mutex gOutputMutex;
// One reference per player plus the one prepareOutput keeps; guarded, like the two pointers below,
// by gOutputMutex.
int gOutputUsers = 0;
ALCdevice* gOutputDevice = nullptr;
ALCcontext* gOutputContext = nullptr;

// The count rises only once device and context both exist, so a failed attempt leaves it at 0 and
// the next call tries again. The lock is held while the device opens, so a second caller waits and
// shares the result.
ALCcontext* acquireOutput() {
    std::lock_guard<std::mutex> lock(gOutputMutex);
    if (gOutputUsers == 0) {
        gOutputDevice = openDefaultAudioDevice();
        if (!gOutputDevice) return nullptr;
        gOutputContext = createAudioContext(gOutputDevice);
        if (!gOutputContext) {
            closeAudioOutput(gOutputDevice, nullptr);
            gOutputDevice = nullptr;
            return nullptr;
        }
    }
    ++gOutputUsers;
    return gOutputContext;
}

std::thread gOutputPreparer;  // joined at exit

// Call it after deleting the source and buffers, because the last release destroys the context
// they belong to. With two users the count drops from 2 to 1 and the output stays open.
void releaseOutput() {
    std::lock_guard<std::mutex> lock(gOutputMutex);
    if (gOutputUsers == 0 || --gOutputUsers > 0) return;
    closeAudioOutput(gOutputDevice, gOutputContext);
    gOutputContext = nullptr;
    gOutputDevice = nullptr;
}

// Players that may have a worker running. Workers must be joined before the
// process exits: the audio library tears down its lists at exit and a worker
// still calling into it then aborts the program.
std::mutex gLiveMutex;
// Raw pointers: a player's destructor erases its own entry, so none outlives its player.
std::set<AudioPlayer*> gLivePlayers;

// Exit handlers run in reverse order of registration. This one is registered at the first play,
// after the output was opened, so the workers are joined before the devices are closed. Playing
// again inserts the same pointer, which the set ignores.
void trackPlayer(AudioPlayer* player, void (*stopAll)()) {
    static std::once_flag once;
    std::call_once(once, [stopAll] { std::atexit(stopAll); });
    std::lock_guard<std::mutex> lock(gLiveMutex);
    gLivePlayers.insert(player);
}

void fail(Error** error, long code, const std::string& text) {
    setError(error, Error::errorWithDescription(AudioPlayerErrorDomain, code, text));
}

}  // namespace

void AudioPlayer::prepareOutput() {
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            // Its reference is kept: the output stays open.
            gOutputPreparer = std::thread([] { acquireOutput(); });
        } catch (const std::system_error&) {
            return;  // opened by the first player instead
        }
        // Destroying a std::thread that is still joinable ends the program, so the join is
        // registered once the thread exists.
        std::atexit([] { gOutputPreparer.join(); });
    });
}

AudioPlayer* AudioPlayer::playerWithContentsOfFile(const std::string& path, Error** error) {
    long status = AudioFileOK;
    auto decoder = AudioFileDecoder::open(path, &status);
    if (!decoder) {
        fail(error, status, std::string(audioFileStatusText(status)) + ": " + path);
        return nullptr;
    }
    // Checked before acquireOutput, so these early returns have no output reference to give back.
    const int channels = decoder->fileDataFormat().channelsPerFrame;
    if (channels < 1 || channels > 2) {
        fail(error, AudioFileUnsupportedData, "only one or two channels can be played: " + path);
        return nullptr;
    }
    ALCcontext* context = acquireOutput();
    if (!context) {
        fail(error, AudioPlayerNoOutputError, "no audio output device");
        return nullptr;
    }
    auto* player = new AudioPlayer(path, std::move(decoder), context);
    if (!player->createSource()) {
        // The destructor copes with a half-made player and also gives back the reference from
        // acquireOutput, so it must not be released here as well.
        player->release();
        fail(error, AudioPlayerNoOutputError, "no audio output source");
        return nullptr;
    }
    AudioSession::sharedInstance().registerPlayer(player);
    return autoreleaseNew(player);
}

AudioPlayer::AudioPlayer(const std::string& path, std::unique_ptr<AudioFileDecoder> decoder, void* context)
    : path_(path), decoder_(std::move(decoder)), context_(context) {
    channels_ = decoder_->fileDataFormat().channelsPerFrame;
    rate_ = static_cast<int>(decoder_->fileDataFormat().sampleRate);
    totalFrames_ = decoder_->lengthFrames();
    duration_ = decoder_->duration();
    format_ = channels_ == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// Leaving the set comes first: stopAllWorkers can then no longer join the same worker, and if it
// is already running, this waits for it. The worker must be gone before its source is deleted, and
// the output is released after that.
AudioPlayer::~AudioPlayer() {
    {
        std::lock_guard<std::mutex> lock(gLiveMutex);
        gLivePlayers.erase(this);
    }
    stopWorker();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ScopedALContext scope(context_);
        if (source_) {
            // OpenAL refuses to delete a buffer that is still attached to a source.
            flushQueue();
            alDeleteSources(1, &source_);
        }
        if (!allBuffers_.empty()) alDeleteBuffers(static_cast<ALsizei>(allBuffers_.size()), allBuffers_.data());
        alGetError();
    }
    releaseOutput();
    AudioSession::sharedInstance().unregisterPlayer(this);
}

bool AudioPlayer::createSource() {
    std::lock_guard<std::mutex> lock(mutex_);
    ScopedALContext scope(context_);
    // Clears any older error. The flag belongs to the context, which all players share, and would
    // be taken for a failure of the next call.
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) return false;
    // Stored at once, so that the destructor deletes the source even if making the buffers fails.
    source_ = source;
    allBuffers_.resize(kBufferCount);
    alGenBuffers(kBufferCount, allBuffers_.data());
    if (alGetError() != AL_NO_ERROR) {
        allBuffers_.clear();
        return false;
    }
    freeBuffers_ = allBuffers_;
    // Music is not placed in space.
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source_, AL_POSITION, 0, 0, 0);
    alSourcef(source_, AL_ROLLOFF_FACTOR, 0);
    alSourcef(source_, AL_GAIN, volume_);
    return alGetError() == AL_NO_ERROR;
}

// Fills one buffer, across the end of the file if loops remain, and reports in start where its
// first frame came from. With numberOfLoops_ at 2 the pass number goes 0, 1, 2 and then stops:
// three passes. Returns false when there is not a single frame to queue.
bool AudioPlayer::decodeInto(std::vector<int16_t>& pcm, Position& start) {
    start = decodePos_;
    pcm.resize(static_cast<size_t>(kFramesPerBuffer * channels_));
    int64_t filled = 0;
    bool justWrapped = false;
    while (filled < kFramesPerBuffer) {
        int64_t n = kFramesPerBuffer - filled;
        if (decoder_->read(&n, pcm.data() + filled * channels_) != AudioFileOK) {
            // Frames decoded before the error are still returned and played; the flag makes the
            // finish report failure.
            decodeFailed_ = true;
            decodeEnded_ = true;
            break;
        }
        if (n > 0) {
            filled += n;
            decodePos_.frame += n;
            justWrapped = false;
            continue;
        }
        // The end of the file: go round again while loops remain. The next
        // pass continues in the same buffer, so the seam has no gap.
        const bool more = numberOfLoops_ < 0 || decodePos_.loop < numberOfLoops_;
        // justWrapped means the pass just begun gave no frame at all. Without this test an empty
        // file with endless loops would spin here forever with mutex_ held.
        if (!more || justWrapped || decoder_->seek(0) != AudioFileOK) {
            decodeEnded_ = true;
            break;
        }
        ++decodePos_.loop;
        decodePos_.frame = 0;
        justWrapped = true;
    }
    pcm.resize(static_cast<size_t>(filled * channels_));
    return filled > 0;
}

// Recycles the played buffers first, then decodes into each free one. queued_ mirrors the source's
// own queue in the same order, so its front is the buffer being unqueued.
void AudioPlayer::fillQueue() {
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !queued_.empty()) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source_, 1, &b);
        freeBuffers_.push_back(b);
        queued_.pop_front();
    }
    while (!decodeEnded_ && !freeBuffers_.empty()) {
        Position start;
        // The buffer is taken from the free list only after decoding succeeds, so none is lost
        // here.
        if (!decodeInto(scratch_, start)) break;
        const ALuint b = freeBuffers_.back();
        freeBuffers_.pop_back();
        const int64_t frames = static_cast<int64_t>(scratch_.size()) / channels_;
        alBufferData(b, format_, scratch_.data(), static_cast<ALsizei>(scratch_.size() * sizeof(int16_t)), rate_);
        alSourceQueueBuffers(source_, 1, &b);
        queued_.push_back({b, start.loop, start.frame, frames});
    }
}

void AudioPlayer::flushQueue() {
    alSourceStop(source_);
    // Allowed only on a source that is not playing, hence the stop before it.
    alSourcei(source_, AL_BUFFER, 0);  // unqueues everything
    for (const Queued& q : queued_) freeBuffers_.push_back(q.buffer);
    queued_.clear();
    prepared_ = false;
    alGetError();
}

// Adds the source's offset to the file position of the oldest queued buffer. That buffer may run
// past the end of the file: in a file of 441000 frames, head frame 440000 plus offset 2000 gives
// 442000, which becomes frame 1000 of the next pass.
AudioPlayer::Position AudioPlayer::positionLocked() const {
    if (!prepared_ || queued_.empty()) return position_;
    ALint offset = 0;
    alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);  // from the start of the queue
    const Queued& head = queued_.front();
    Position p{head.loop, head.frame + offset};
    if (totalFrames_ > 0) {
        p.loop += p.frame / totalFrames_;
        p.frame %= totalFrames_;
    }
    return p;
}

// Takes the position by value because flushing clears the queue it was worked out from. A failed
// seek queues nothing and marks the decoder ended, so the worker then finishes with a failure.
void AudioPlayer::startFrom(Position p) {
    flushQueue();
    p.frame = std::clamp<int64_t>(p.frame, 0, totalFrames_);
    decodeEnded_ = false;
    decodeFailed_ = false;
    decodePos_ = p;
    if (decoder_->seek(p.frame) != AudioFileOK) {
        decodeEnded_ = true;
        decodeFailed_ = true;
    }
    fillQueue();
    prepared_ = true;
}

bool AudioPlayer::prepareToPlay() {
    std::lock_guard<std::mutex> lock(mutex_);
    ScopedALContext scope(context_);
    if (!prepared_) startFrom(position_);
    return true;
}

bool AudioPlayer::play() {
    if (isPlaying()) return true;
    // It must be joined even though it has ended: assigning to a joinable std::thread ends the
    // program.
    stopWorker();  // a worker left from a finished play
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ScopedALContext scope(context_);
        if (!prepared_) startFrom(position_);
        alSourcePlay(source_);
        alGetError();
        stopWorker_ = false;
        playing_.store(true, std::memory_order_release);
    }
    trackPlayer(this, &AudioPlayer::stopAllWorkers);
    worker_ = std::thread(&AudioPlayer::workerMain, this);
    return true;
}

// Holds gLiveMutex while joining, which keeps the players alive meanwhile. This cannot deadlock,
// as workers never take that mutex.
void AudioPlayer::stopAllWorkers() {
    std::lock_guard<std::mutex> lock(gLiveMutex);
    for (AudioPlayer* player : gLivePlayers) player->stopWorker();
}

// Reads the position before flushQueue empties the queue. When not playing, position_ is already
// right and is left alone, as after a finish that set it to 0.
void AudioPlayer::haltLocked() {
    if (playing_.load(std::memory_order_acquire)) {
        position_ = positionLocked();
        playing_.store(false, std::memory_order_release);
    }
    flushQueue();
}

void AudioPlayer::pause() {
    stopWorker();
    std::lock_guard<std::mutex> lock(mutex_);
    ScopedALContext scope(context_);
    haltLocked();
}

void AudioPlayer::stop() { pause(); }

void AudioPlayer::stopWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that the worker cannot miss the wake-up between testing the flag
        // and going to sleep.
        stopWorker_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

// Holds mutex_ for a whole pass and lets go only while waiting, so callers see the queue and
// position between passes.
void AudioPlayer::workerMain() {
    ScopedALContext scope(context_);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopWorker_) {
        fillQueue();
        ALint state = AL_STOPPED;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) {
            if (!queued_.empty()) {
                alSourcePlay(source_);  // ran dry for a moment; go on
            } else if (decodeEnded_) {
                const bool ok = !decodeFailed_;
                playing_.store(false, std::memory_order_release);
                position_ = {};
                flushQueue();
                stopWorker_ = true;
                lock.unlock();
                // Weak, because the player may be destroyed before the main loop gets to the call.
                Weak<AudioPlayer> self(this);
                RunLoop::main().post([self, ok] {
                    Ref<AudioPlayer> player = self.lock();
                    if (player && player->delegate_) player->delegate_->audioPlayerDidFinishPlaying(player, ok);
                });
                return;
            }
        }
        alGetError();
        wake_.wait_for(lock, kWorkerPeriod, [this] { return stopWorker_; });
    }
}

float AudioPlayer::volume() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return volume_;
}

void AudioPlayer::setVolume(float volume) {
    // std::clamp would let NaN through, as its comparisons with NaN are false.
    if (std::isnan(volume)) volume = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    ScopedALContext scope(context_);
    alSourcef(source_, AL_GAIN, volume_);
    alGetError();
}

int AudioPlayer::numberOfLoops() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return numberOfLoops_;
}

void AudioPlayer::setNumberOfLoops(int loops) {
    std::lock_guard<std::mutex> lock(mutex_);
    numberOfLoops_ = loops;
    // Let the decoder look at the end of the file again with the new count.
    if (decodeEnded_ && !decodeFailed_) decodeEnded_ = false;
}

double AudioPlayer::currentTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    ScopedALContext scope(context_);
    const Position p = positionLocked();
    return rate_ > 0 ? double(p.frame) / rate_ : 0.0;
}

void AudioPlayer::setCurrentTime(double seconds) {
    if (!(seconds > 0)) seconds = 0;  // NaN too
    std::lock_guard<std::mutex> lock(mutex_);
    ScopedALContext scope(context_);
    Position p = positionLocked();
    // Limited to the duration before rounding, so a huge or infinite value cannot overflow. At
    // 44100 Hz, 2.5 seconds becomes frame 110250. The loop pass is kept, so seeking does not
    // change how many loops remain.
    p.frame = std::min<int64_t>(std::llround(std::min(seconds, duration_) * rate_), totalFrames_);
    if (playing_.load(std::memory_order_acquire)) {
        startFrom(p);
        alSourcePlay(source_);
        alGetError();
    } else {
        // Drops what prepareToPlay may have queued for the old position; the next play fills the
        // queue from the new one.
        flushQueue();
        position_ = p;
    }
}

}  // namespace pf
