// OpenAL Soft's wave backend writes everything it mixes to a WAV file; these
// tests play through the engine and the music player and read that file back.
#include "audio/engine/CDSoundEngine.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/foundation/RunLoop.h"
#include "tests/helpers/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace audiotest;

namespace {

// Written before the first OpenAL call of the process: a configuration naming
// an output file of this process alone.
class WaveOutputEnvironment : public testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<TempDir>();
        output_ = dir_->file("out.wav");
        const std::string conf = dir_->file("alsoft.conf");
        std::ofstream(conf) << "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\n"
                               "sample-type = int16\ndither = false\n[wave]\nfile = "
                            << output_ << "\n";
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    void TearDown() override { dir_.reset(); }
    static const std::string& output() { return output_; }

private:
    std::unique_ptr<TempDir> dir_;
    static std::string output_;
};
std::string WaveOutputEnvironment::output_;
testing::Environment* const kWaveEnvironment = testing::AddGlobalTestEnvironment(new WaveOutputEnvironment);

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Seconds of sound the current context's output has mixed. The file holds exactly what
// was mixed, so spans of this clock are spans of the file, however late this thread or
// the mixer runs; a sleep on a busy machine may see more or less mixed than it slept.
double mixedSeconds() {
    ALCint64SOFT nanoseconds = 0;
    alcGetInteger64vSOFT(alcGetContextsDevice(alcGetCurrentContext()), ALC_DEVICE_CLOCK_SOFT, 1, &nanoseconds);
    return double(nanoseconds) / 1e9;
}

// Waits until the output has mixed `seconds` in all (30 s at most).
void mixUntil(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (mixedSeconds() < seconds && std::chrono::steady_clock::now() < deadline) sleepFor(0.005);
}

// Where a change lands in the file: about where the mixed time stood around the call.
struct Landing {
    double from, to;
};
template <typename Change>
Landing land(Change&& change) {
    Landing at{mixedSeconds(), 0};
    change();
    at.to = mixedSeconds();
    return at;
}

// Runs of loud and silent 10 ms blocks; blocks in between (gain ramps) are skipped.
struct Level {
    bool loud;
    double seconds;
};
std::vector<Level> runs(const Pcm& pcm) {
    const int64_t block = pcm.rate / 100;
    std::vector<Level> out;
    for (int64_t start = 0; start + block <= pcm.frames(); start += block) {
        double sum = 0;
        for (int64_t i = start * pcm.channels; i < (start + block) * pcm.channels; ++i)
            sum += double(pcm.samples[size_t(i)]) * pcm.samples[size_t(i)];
        const double rms = std::sqrt(sum / double(block * pcm.channels));
        if (rms > 30 && rms < 1500) continue;
        const bool loud = rms >= 1500;
        if (out.empty() || out.back().loud != loud)
            out.push_back({loud, 0.01});
        else
            out.back().seconds += 0.01;
    }
    return out;
}

}  // namespace

TEST(WaveOutputTest, MutedEngineWritesSilence) {
    Landing changes[4];  // play, mute, unmute, stop
    ALuint played = 0;
    {
        pf::Ref<CDSoundEngine> engine = pf::Ref<CDSoundEngine>::adopt(new CDSoundEngine());
        ASSERT_TRUE(engine->functioning());
        const std::vector<int16_t> pcm = sinePcm(44100, 1, 44100, 440.0, 0.5f);
        ASSERT_TRUE(engine->loadBufferFromData(0, pcm.data(), AL_FORMAT_MONO16, ALsizei(pcm.size() * 2), 44100));
        mixUntil(0.15);
        changes[0] = land([&] { played = engine->playSound(0, 0, 1, 0, 1, true); });
        ASSERT_NE(played, CDSoundEngine::kNoSourceAvailable);
        mixUntil(changes[0].to + 0.4);
        changes[1] = land([&] { engine->setMute(true); });
        mixUntil(changes[1].to + 0.4);
        changes[2] = land([&] { engine->setMute(false); });
        mixUntil(changes[2].to + 0.4);
        changes[3] = land([&] { engine->stopAllSounds(); });
        mixUntil(changes[3].to + 0.15);
    }  // closing the device completes the file
    Pcm out;
    ASSERT_TRUE(readPcm(WaveOutputEnvironment::output(), out));
    EXPECT_EQ(out.rate, 44100);
    const std::vector<Level> r = runs(out);
    ASSERT_EQ(r.size(), 5u) << "expected silence, sound, muted silence, sound, silence";
    EXPECT_FALSE(r[0].loud);
    EXPECT_TRUE(r[1].loud);
    EXPECT_FALSE(r[2].loud);
    EXPECT_TRUE(r[3].loud);
    EXPECT_FALSE(r[4].loud);
    // Each run lasts from one change to the next, give or take a mixing period (23 ms)
    // and the 10 ms blocks it is measured in.
    for (size_t i : {1, 2, 3}) {
        EXPECT_GE(r[i].seconds, changes[i].from - changes[i - 1].to - 0.05) << "run " << i;
        EXPECT_LE(r[i].seconds, changes[i].to - changes[i - 1].from + 0.05) << "run " << i;
    }
}

TEST(WaveOutputTest, MusicLoopsWithoutAGap) {
    TempDir tmp;
    const std::string path = tmp.file("loop.wav");
    const int64_t passFrames = 11000;  // 110 periods of 441 Hz: the loop seam keeps the phase
    writeWav(path, {2, 44100, 16, false, passFrames}, sine(441.0, 44100, 0.5f));

    struct Counter : pf::AudioPlayerDelegate {
        int finished = 0;
        void audioPlayerDidFinishPlaying(pf::AudioPlayer*, bool) override { ++finished; }
    } counter;
    {
        pf::Ref<pf::AudioPlayer> player = pf::AudioPlayer::playerWithContentsOfFile(path);
        ASSERT_TRUE(player);
        player->setDelegate(&counter);
        player->setNumberOfLoops(9);  // longer than the player queues at once
        sleepFor(0.1);
        player->play();
        ASSERT_TRUE(runUntil([&] { return counter.finished > 0; }, 30.0));
        runFor(0.2);
        EXPECT_EQ(counter.finished, 1);
        player->setDelegate(nullptr);
        player = nullptr;
        pf::AutoreleasePool::current()->drain();  // the last player closes the output
    }
    Pcm out;
    ASSERT_TRUE(readPcm(WaveOutputEnvironment::output(), out));
    ASSERT_EQ(out.channels, 2);
    auto level = [&](int64_t frame) { return std::abs(int(out.samples[size_t(frame * 2)])); };
    int64_t first = -1, last = -1;
    for (int64_t i = 0; i < out.frames(); ++i) {
        if (level(i) > 500) {
            if (first < 0) first = i;
            last = i;
        }
    }
    ASSERT_GE(first, 0) << "no sound written";
    // Ten passes, back to back.
    EXPECT_NEAR(double(last - first), double(10 * passFrames), 200.0);
    // A gap would show as a stretch of near-zero samples; the sine never has two in a row.
    int64_t quiet = 0, longestQuiet = 0, where = 0;
    for (int64_t i = first; i <= last; ++i) {
        quiet = level(i) < 150 ? quiet + 1 : 0;
        if (quiet > longestQuiet) {
            longestQuiet = quiet;
            where = i;
        }
    }
    EXPECT_LT(longestQuiet, 3) << "gap of " << longestQuiet << " samples ending at frame " << where - first;
}
