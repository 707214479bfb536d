/*
 * Plays generated WAV files through the audio player in real time and takes the shared audio
 * session through activation and interruption. The fixture writes a file to a temporary folder,
 * opens a player on it and attaches a recorder that counts delegate calls. Tests then wait with
 * runUntil or runFor and check those counts, the position and the playing state. The session is
 * one object for the whole process, so it is reset around the tests to keep settings from leaking
 * between them. Because a busy machine may play slowly, waits have wide limits and times are
 * checked mostly from below.
 */
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "tests/helpers/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace audiotest;

namespace {

struct Recorder : pf::AudioPlayerDelegate {
    int finished = 0;
    bool lastSuccess = false;
    bool onMainThread = true;
    int begins = 0;
    int ends = 0;
    void audioPlayerDidFinishPlaying(pf::AudioPlayer*, bool ok) override {
        ++finished;
        lastSuccess = ok;
        // Once false it stays false, so a single callback on another thread fails the test even if
        // later ones arrive correctly.
        onMainThread = onMainThread && pf::RunLoop::isMainThread();
    }
    void audioPlayerBeginInterruption(pf::AudioPlayer*) override { ++begins; }
    void audioPlayerEndInterruption(pf::AudioPlayer*) override { ++ends; }
};

class AudioPlayerTest : public testing::Test {
protected:
    void SetUp() override { pf::AudioSession::sharedInstance().reset(); }
    void TearDown() override { pf::AudioSession::sharedInstance().reset(); }

    pf::Ref<pf::AudioPlayer> player(const std::string& name, double seconds, int channels = 2, int rate = 22050) {
        const std::string path = tmp.file(name);
        // The last field is the length in frames, cut to a whole number: 1.5 s at 16000 gives
        // 24000, while 0.15 s at 22050 gives 3307.
        writeWav(path, {channels, rate, 16, false, int64_t(seconds * rate)});
        pf::Error* error = nullptr;
        pf::Ref<pf::AudioPlayer> p = pf::AudioPlayer::playerWithContentsOfFile(path, &error);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed open returns
        // null and each test asserts on the result itself.
        EXPECT_TRUE(p) << (error ? error->localizedDescription() : "");
        if (p) p->setDelegate(&recorder);
        return p;
    }

    TempDir tmp;
    Recorder recorder;
};

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST_F(AudioPlayerTest, RefusesFilesItCannotPlay) {
    writeRandomBytes(tmp.file("noise.caf"), 4000, 7);
    // This file is well formed but has six channels, so it must be refused for its data and not
    // for its format.
    writeWav(tmp.file("six.wav"), {6, 22050, 16, false, 100});
    const struct {
        std::string path;
        long code;
    } cases[] = {
        {tmp.file("missing.caf"), pf::AudioFileNotFound},
        {tmp.file("noise.caf"), pf::AudioFileUnknownFormat},
        {tmp.file("six.wav"), pf::AudioFileUnsupportedData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        pf::Error* error = nullptr;
        EXPECT_FALSE(pf::AudioPlayer::playerWithContentsOfFile(c.path, &error));
        // Stops here if no error was set, since the next lines dereference it.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), pf::AudioPlayerErrorDomain);
        EXPECT_EQ(error->code(), c.code);
    }
}

TEST_F(AudioPlayerTest, ReportsTheFileAndKeepsSettings) {
    auto p = player("music.wav", 1.5, 1, 16000);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->duration(), 1.5);
    EXPECT_EQ(p->numberOfChannels(), 1);
    EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(p->currentTime(), 0.0);
    p->setCurrentTime(0.75);
    EXPECT_DOUBLE_EQ(p->currentTime(), 0.75);
    // A position past the end is held at the duration, so 9.0 becomes 1.5.
    p->setCurrentTime(9.0);
    EXPECT_DOUBLE_EQ(p->currentTime(), 1.5);
    p->setVolume(0.25f);
    EXPECT_FLOAT_EQ(p->volume(), 0.25f);
    // Volume is held between 0 and 1: 3.0 becomes 1 and -1.0 becomes 0.
    p->setVolume(3.0f);
    EXPECT_FLOAT_EQ(p->volume(), 1.0f);
    p->setVolume(-1.0f);
    EXPECT_FLOAT_EQ(p->volume(), 0.0f);
    // Unlike the volume, a negative loop count is kept, because -1 means looping without end.
    p->setNumberOfLoops(-1);
    EXPECT_EQ(p->numberOfLoops(), -1);
}

TEST_F(AudioPlayerTest, CallsBackOnceOnTheMainThreadPerFinishedPlay) {
    auto p = player("short.wav", 0.15);
    ASSERT_TRUE(p);
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(p->play());
        EXPECT_TRUE(p->isPlaying());
        // The count is not reset between rounds, so the second round waits for 2. A duplicate
        // callback would push it past the awaited value or show up in the check after the loop.
        ASSERT_TRUE(runUntil([&] { return recorder.finished == round; }, 30.0)) << "round " << round;
        EXPECT_FALSE(p->isPlaying());
        // Finishing rewinds to the start, which lets the next round play the whole file again.
        EXPECT_EQ(p->currentTime(), 0.0);
    }
    // Leaves time for a late extra callback before the final count.
    runFor(0.2);
    EXPECT_EQ(recorder.finished, 2);
    EXPECT_TRUE(recorder.lastSuccess);
    EXPECT_TRUE(recorder.onMainThread);
}

TEST_F(AudioPlayerTest, PlaysEachLoopThenFinishesOnce) {
    auto p = player("loop.wav", 0.1);
    ASSERT_TRUE(p);
    p->setNumberOfLoops(2);  // three passes
    const auto start = std::chrono::steady_clock::now();
    p->play();
    ASSERT_TRUE(runUntil([&] { return recorder.finished > 0; }, 30.0));
    // Three passes of 0.1 s take about 0.3 s. The bound leaves a little slack yet still fails if
    // only two passes, 0.2 s, were played.
    EXPECT_GE(since(start), 0.27);
    runFor(0.15);
    EXPECT_EQ(recorder.finished, 1);
}

TEST_F(AudioPlayerTest, LoopsForeverUntilStoppedWithoutCallingBack) {
    auto p = player("forever.wav", 0.05);
    ASSERT_TRUE(p);
    p->setNumberOfLoops(-1);
    p->play();
    // Long enough for about eight passes of the 0.05 s file, so a player that ended after a few
    // would be caught.
    runFor(0.4);
    EXPECT_TRUE(p->isPlaying());
    p->stop();
    EXPECT_FALSE(p->isPlaying());
    // Stopping is not finishing: even with time to arrive, no callback may come.
    runFor(0.1);
    EXPECT_EQ(recorder.finished, 0);
}

TEST_F(AudioPlayerTest, PauseAndStopKeepThePosition) {
    // The output plays in real time, as slowly as a busy machine lets it: each
    // step waits for the position it needs.
    auto p = player("long.wav", 3.0);
    // Both players report to the same recorder. This one is stopped before its end and so adds
    // nothing to the count awaited below.
    auto other = player("other.wav", 3.0);
    ASSERT_TRUE(p && other);
    p->play();
    ASSERT_TRUE(runUntil([&] { return p->currentTime() > 0.1; }, 30.0));
    p->pause();
    // Read after the pause, so the value is final and can later be compared exactly.
    const double paused = p->currentTime();
    EXPECT_GT(paused, 0.1);
    EXPECT_LT(paused, 3.0);
    // While another player's position moves on, the paused one's stays.
    other->play();
    ASSERT_TRUE(runUntil([&] { return other->currentTime() > 0.1; }, 30.0));
    other->stop();
    EXPECT_DOUBLE_EQ(p->currentTime(), paused);

    p->play();
    ASSERT_TRUE(runUntil([&] { return p->currentTime() > paused + 0.1; }, 30.0));
    p->stop();
    const double stopped = p->currentTime();
    // A stop keeps the position reached, whereas a natural finish returns to zero.
    EXPECT_GT(stopped, paused + 0.1);
    // A seek while stopped sets where the next play begins; from 2.9 only 0.1 s is left to wait
    // for.
    p->setCurrentTime(2.9);
    p->play();
    ASSERT_TRUE(runUntil([&] { return recorder.finished == 1; }, 30.0));
}

TEST_F(AudioPlayerTest, SessionInterruptionPausesPlayingPlayers) {
    auto playing = player("a.wav", 3.0);
    auto idle = player("b.wav", 3.0);
    ASSERT_TRUE(playing && idle);
    Recorder idleRecorder;
    // Replaces the fixture's recorder, so that calls for the idle player are counted apart from
    // those for the playing one.
    idle->setDelegate(&idleRecorder);
    playing->play();

    pf::AudioSession& session = pf::AudioSession::sharedInstance();
    // Activated first, so that the inactive state seen below is the work of the interruption.
    session.setActive(true);
    session.beginInterruption();
    session.beginInterruption();  // once only
    EXPECT_FALSE(playing->isPlaying());
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(recorder.begins, 1);
    EXPECT_EQ(idleRecorder.begins, 0);

    session.endInterruption();
    // Only the player that was interrupted hears the end; the idle one hears neither call.
    EXPECT_EQ(recorder.ends, 1);
    EXPECT_EQ(idleRecorder.ends, 0);
    EXPECT_FALSE(playing->isPlaying());  // the delegate decides
}

TEST(AudioSessionTest, CategoriesActivationAndDelegate) {
    struct Delegate : pf::AudioSessionDelegate {
        int begins = 0, plainEnds = 0;
        void beginInterruption() override { ++begins; }
        void endInterruption() override { ++plainEnds; }
    } delegate;
    pf::AudioSession& session = pf::AudioSession::sharedInstance();
    // This test does not use the fixture, so it resets the shared session itself, here and at the
    // end.
    session.reset();
    EXPECT_EQ(session.category(), pf::AudioSessionCategoryAmbient);
    EXPECT_TRUE(session.setCategory(pf::AudioSessionCategoryPlayback));
    pf::Error* error = nullptr;
    EXPECT_FALSE(session.setCategory("no-such-category", &error));
    EXPECT_TRUE(error);
    // A refused category leaves the last accepted one in force.
    EXPECT_EQ(session.category(), pf::AudioSessionCategoryPlayback);

    // Each attempt uses up one of the two failures, so the third call succeeds.
    session.failNextActivations(2);
    EXPECT_FALSE(session.setActive(true));
    EXPECT_FALSE(session.setActive(true));
    EXPECT_FALSE(session.isActive());
    EXPECT_TRUE(session.setActive(true));
    EXPECT_TRUE(session.isActive());

    // A delegate without its own endInterruptionWithFlags hears endInterruption.
    session.setDelegate(&delegate);
    session.beginInterruption();
    session.endInterruption(0);
    EXPECT_EQ(delegate.begins, 1);
    EXPECT_EQ(delegate.plainEnds, 1);
    // The delegate is a local object, so the session must let go of it before the test returns.
    session.reset();
    EXPECT_EQ(session.delegate(), nullptr);
}

}  // namespace
