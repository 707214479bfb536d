// A music player: streams one audio file through an OpenAL buffer queue, fed by
// a thread of its own, so long files are never decoded into memory.
//
// Players share one output device and context, opened with the first player
// and closed with the last; their OpenAL work never touches the context that
// is current for the rest of the program.
//
//   numberOfLoops   0 plays the file once, n plays it n + 1 times, a negative
//                   count loops until stopped. Loops join without a gap.
//   pause / stop    both halt playback and keep the current time; play goes
//                   on from there. Finishing resets the time to 0.
//   delegate        audioPlayerDidFinishPlaying arrives on the main thread
//                   (through the main run loop), once per play that reaches
//                   the end; not after pause or stop.
#pragma once

#include "platform/foundation/Object.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pf {

class AudioFileDecoder;
class AudioPlayer;
class Error;

// Error domain of player creation; the code is an AudioFileStatus, or
// AudioPlayerNoOutputError when no output device could be opened.
inline constexpr const char* AudioPlayerErrorDomain = "AudioPlayerErrorDomain";
inline constexpr long AudioPlayerNoOutputError = 100;

class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    // `successfully` is false when decoding failed part way.
    virtual void audioPlayerDidFinishPlaying(AudioPlayer* player, bool successfully) {}
    // The audio session paused the player; it stays paused after the end.
    virtual void audioPlayerBeginInterruption(AudioPlayer* player) {}
    virtual void audioPlayerEndInterruption(AudioPlayer* player) {}
};

class AudioPlayer : public Object {
public:
    PF_CLASS(AudioPlayer)
    // An autoreleased player for a file of one or two channels; nullptr and
    // *error when the file cannot be read or has more channels.
    static AudioPlayer* playerWithContentsOfFile(const std::string& path, Error** error = nullptr);
    // Opens the players' output (a device and context of their own) on a
    // thread of its own and keeps it open from then on, so that neither the
    // first player nor one following the last waits for it. Once; later calls
    // do nothing.
    static void prepareOutput();
    ~AudioPlayer() override;

    // Fills the queue so that play starts at once. False when not possible.
    bool prepareToPlay();
    bool play();
    void pause();
    void stop();
    bool isPlaying() const { return playing_.load(std::memory_order_acquire); }

    // 0 to 1 (values outside are clamped).
    float volume() const;
    void setVolume(float volume);
    int numberOfLoops() const;
    void setNumberOfLoops(int loops);
    // Seconds into the file (0 to duration).
    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const { return duration_; }
    int numberOfChannels() const { return channels_; }
    const std::string& path() const { return path_; }

    // Not retained.
    AudioPlayerDelegate* delegate() const { return delegate_; }
    void setDelegate(AudioPlayerDelegate* delegate) { delegate_ = delegate; }

private:
    struct Queued {
        unsigned buffer;
        int64_t loop;   // loop pass of the first frame
        int64_t frame;  // file frame of the first frame
        int64_t frames;
    };
    struct Position {
        int64_t loop = 0;
        int64_t frame = 0;
    };

    AudioPlayer(const std::string& path, std::unique_ptr<AudioFileDecoder> decoder, void* context);
    bool createSource();
    // All below: with mutex_ held and the player's context current on the thread.
    void fillQueue();
    bool decodeInto(std::vector<int16_t>& pcm, Position& start);
    void flushQueue();
    Position positionLocked() const;
    void startFrom(Position p);
    void haltLocked();
    void stopWorker();
    void workerMain();
    // Joins every player's worker; runs at exit, before the audio library's own clean-up.
    static void stopAllWorkers();

    std::string path_;
    std::unique_ptr<AudioFileDecoder> decoder_;
    void* context_;  // ALCcontext*
    int channels_ = 0;
    int rate_ = 0;
    int64_t totalFrames_ = 0;
    double duration_ = 0;
    int format_ = 0;

    mutable std::mutex mutex_;
    unsigned source_ = 0;
    std::vector<unsigned> allBuffers_;
    std::vector<unsigned> freeBuffers_;
    std::vector<int16_t> scratch_;
    std::deque<Queued> queued_;
    Position decodePos_;        // where the next decoded frame comes from
    bool decodeEnded_ = false;  // nothing more to queue for this play
    bool decodeFailed_ = false;
    bool prepared_ = false;
    Position position_;  // where playback stands while not streaming
    float volume_ = 1.0f;
    int numberOfLoops_ = 0;
    std::atomic<bool> playing_{false};
    AudioPlayerDelegate* delegate_ = nullptr;

    std::thread worker_;
    std::condition_variable wake_;
    bool stopWorker_ = false;
};

}  // namespace pf
