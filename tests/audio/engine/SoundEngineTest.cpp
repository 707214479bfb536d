/*
 * Tests how the engine shares a fixed set of 32 OpenAL sources among sounds, and how it keeps its
 * table of loaded buffers. A play names a sound id and a source group; the engine checks the
 * sound, picks a source from that group and returns its id, or one of two refusal values.
 * kSoundNotPlayed is expected when the sound is not loaded or the engine or group is silenced,
 * kNoSourceAvailable when the group or context can supply no source. Tests redefine the groups
 * with small sizes so that a few plays are enough to exhaust or cycle them.
 */
#include "audio/engine/CDSoundEngine.h"
#include "audio/engine/CDSoundSource.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "tests/helpers/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <set>

using namespace audiotest;

namespace {

class SoundEngineTest : public testing::Test {
protected:
    void SetUp() override {
        engine = pf::Ref<CDSoundEngine>::adopt(new CDSoundEngine());
        ASSERT_TRUE(engine->functioning());
    }
    // One second of 16-bit mono at 22050 Hz.
    void load(int soundId) {
        const std::vector<int16_t> pcm = sinePcm(22050, 1, 22050);
        ASSERT_TRUE(engine->loadBufferFromData(soundId, pcm.data(), AL_FORMAT_MONO16, ALsizei(pcm.size() * 2), 22050));
    }
    // Looping sounds stay in AL_PLAYING until something stops them, so the tests do not depend on
    // how fast they run.
    ALuint loop(int soundId, int group) { return engine->playSound(soundId, group, 1.0f, 0.0f, 1.0f, true); }
    // A refused play's return value can be passed here too: OpenAL leaves state untouched for an
    // id that is not a source, and 0 is not AL_PLAYING.
    bool playing(ALuint source) {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }

    pf::Ref<CDSoundEngine> engine;
};

TEST_F(SoundEngineTest, StartsWithOneGroupOfAllSources) {
    EXPECT_EQ(engine->sourceTotal(), 32);
    EXPECT_EQ(engine->sourceGroupTotal(), 1u);
    EXPECT_EQ(engine->bufferTotal(), 64);
    EXPECT_TRUE(engine->getGainWorks());
    EXPECT_TRUE(engine->enabled());
    EXPECT_FALSE(engine->mute());
    EXPECT_EQ(engine->openALContext(), alcGetCurrentContext());
    // The default group hands out all 32 sources before reusing one.
    load(0);
    std::set<ALuint> sources;
    for (int i = 0; i < 32; ++i) sources.insert(loop(0, 0));
    EXPECT_EQ(sources.size(), 32u);
    // The size alone is not enough, since 31 sources plus one refusal value would also make 32
    // distinct entries.
    EXPECT_EQ(sources.count(CDSoundEngine::kNoSourceAvailable), 0u);
}

TEST_F(SoundEngineTest, GroupsCycleAndInterruptTheOldestSound) {
    const int groups[] = {3, 2};
    engine->defineSourceGroups(groups, 2);
    ASSERT_EQ(engine->sourceGroupTotal(), 2u);
    load(0);
    std::vector<ALuint> group0;
    for (int i = 0; i < 4; ++i) group0.push_back(loop(0, 0));
    EXPECT_NE(group0[0], group0[1]);
    EXPECT_NE(group0[1], group0[2]);
    EXPECT_EQ(group0[3], group0[0]);  // the fourth play takes the first source again
    const ALuint other = loop(0, 1);
    EXPECT_EQ(std::count(group0.begin(), group0.end(), other), 0);
    // The first and last entries are the same source, which plays again because the fourth play
    // restarted it.
    for (ALuint s : group0) EXPECT_TRUE(playing(s));
    // A group beyond the defined ones plays nothing.
    EXPECT_EQ(loop(0, 2), CDSoundEngine::kNoSourceAvailable);
    EXPECT_EQ(loop(0, -1), CDSoundEngine::kNoSourceAvailable);
}

TEST_F(SoundEngineTest, NonInterruptibleGroupRefusesWhenAllSourcesPlay) {
    const int groups[] = {2};
    engine->defineSourceGroups(groups, 1);
    engine->setSourceGroupNonInterruptible(0, true);
    load(0);
    const ALuint a = loop(0, 0);
    const ALuint b = loop(0, 0);
    ASSERT_NE(a, b);
    // In an ordinary group this third play would interrupt a; here it must be refused and leave
    // both sounds running.
    EXPECT_EQ(loop(0, 0), CDSoundEngine::kNoSourceAvailable);
    EXPECT_TRUE(playing(a));
    EXPECT_TRUE(playing(b));
    engine->stopSound(a);
    EXPECT_EQ(loop(0, 0), a);  // a stopped source is free again
}

TEST_F(SoundEngineTest, LockedSourcesAreNeverHandedOutByPlays) {
    const int groups[] = {2};
    engine->defineSourceGroups(groups, 1);
    load(0);
    pf::Ref<CDSoundSource> held = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(held);
    // With one of the two sources locked, all four plays have to share the other one, each
    // interrupting the one before.
    for (int i = 0; i < 4; ++i) EXPECT_NE(loop(0, 0), held->sourceId());
    // Releasing the handle unlocks its source.
    const ALuint heldId = held->sourceId();
    held = nullptr;
    // Clearing the Ref may leave a reference in the autorelease pool; draining it lets the handle
    // be destroyed, which is what unlocks the source.
    pf::AutoreleasePool::current()->drain();
    std::set<ALuint> seen;
    // Two plays over two unlocked sources visit both, so the released one must turn up.
    for (int i = 0; i < 2; ++i) seen.insert(loop(0, 0));
    EXPECT_EQ(seen.count(heldId), 1u);
}

TEST_F(SoundEngineTest, SilencedGroupPlaysNothingButStillHandsOutSources) {
    const int groups[] = {2, 2};
    engine->defineSourceGroups(groups, 2);
    load(0);
    const ALuint before = loop(0, 0);
    const ALuint neighbour = loop(0, 1);
    // Passing true silences the group: it stops what the group is playing and makes later plays
    // return kSoundNotPlayed. The getter follows the same sense, and an index outside the groups
    // reads as false.
    engine->setSourceGroupEnabled(0, true);
    EXPECT_TRUE(engine->sourceGroupEnabled(0));
    EXPECT_FALSE(engine->sourceGroupEnabled(1));
    EXPECT_FALSE(engine->sourceGroupEnabled(7));
    EXPECT_FALSE(playing(before));
    EXPECT_TRUE(playing(neighbour));
    EXPECT_EQ(loop(0, 0), CDSoundEngine::kSoundNotPlayed);
    EXPECT_TRUE(engine->soundSourceForSound(0, 0));
    engine->setSourceGroupEnabled(0, false);
    EXPECT_NE(loop(0, 0), CDSoundEngine::kSoundNotPlayed);
}

TEST_F(SoundEngineTest, GroupsLargerThanTheSourcesGetWhatRemains) {
    // The sizes add up to 44, but sources are given out in order: 30 to the first group, the
    // remaining 2 to the second and none to the third.
    const int groups[] = {30, 10, 4};
    engine->defineSourceGroups(groups, 3);
    load(0);
    std::set<ALuint> second;
    for (int i = 0; i < 6; ++i) second.insert(loop(0, 1));
    EXPECT_EQ(second.size(), 2u);
    EXPECT_EQ(loop(0, 2), CDSoundEngine::kNoSourceAvailable);

    // Array definitions: anything but a number counts 0.
    pf::Array* defs = pf::Array::arrayWithObjects(
        {pf::Number::numberWithInt(1), pf::String::create("x"), pf::Number::numberWithInt(1)});
    engine->defineSourceGroups(defs);
    ASSERT_EQ(engine->sourceGroupTotal(), 3u);
    EXPECT_EQ(loop(0, 1), CDSoundEngine::kNoSourceAvailable);
    EXPECT_NE(loop(0, 0), loop(0, 2));
}

TEST_F(SoundEngineTest, PlaysNothingWhenItCannot) {
    load(0);
    EXPECT_EQ(loop(1, 0), CDSoundEngine::kSoundNotPlayed);   // empty entry
    EXPECT_EQ(loop(64, 0), CDSoundEngine::kSoundNotPlayed);  // beyond the table
    EXPECT_EQ(loop(-1, 0), CDSoundEngine::kSoundNotPlayed);
    const ALuint s = loop(0, 0);
    engine->setEnabled(false);
    EXPECT_FALSE(playing(s));
    EXPECT_EQ(loop(0, 0), CDSoundEngine::kSoundNotPlayed);
    engine->setEnabled(true);
    EXPECT_NE(loop(0, 0), CDSoundEngine::kSoundNotPlayed);
}

TEST_F(SoundEngineTest, PlayWithoutContextPostsBadContext) {
    load(0);
    int posts = 0;
    const pf::ObserverToken token = pf::NotificationCenter::defaultCenter().addObserver(
        kCDN_BadAlContext, nullptr, [&](pf::Notification*) { ++posts; });
    alcMakeContextCurrent(nullptr);
    EXPECT_EQ(loop(0, 0), CDSoundEngine::kNoSourceAvailable);
    alcMakeContextCurrent(engine->openALContext());
    // The observer captures posts by reference, so it has to be removed before that variable goes
    // out of scope.
    pf::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posts, 1);
    EXPECT_NE(engine->lastErrorCode(), 0);
    EXPECT_NE(loop(0, 0), CDSoundEngine::kNoSourceAvailable);
}

// An id beyond the table grows it to the next multiple of 16 above the id. Id 64 needs 80 entries,
// id 80 is one past the last index 79 and needs 96, and id 100 needs 112, which already holds id
// 111.
TEST_F(SoundEngineTest, BufferTableGrowsBySixteens) {
    const std::vector<int16_t> pcm = sinePcm(100, 1, 22050);
    const struct {
        int soundId;
        int totalAfter;
    } steps[] = {{10, 64}, {64, 80}, {80, 96}, {100, 112}, {111, 112}};
    for (const auto& s : steps) {
        EXPECT_TRUE(engine->loadBufferFromData(s.soundId, pcm.data(), AL_FORMAT_MONO16, 200, 22050));
        EXPECT_EQ(engine->bufferTotal(), s.totalAfter) << "id " << s.soundId;
        EXPECT_TRUE(engine->validateBufferId(s.soundId));
    }
    EXPECT_FALSE(engine->loadBufferFromData(-1, pcm.data(), AL_FORMAT_MONO16, 200, 22050));
    EXPECT_FALSE(engine->loadBufferFromData(5, nullptr, AL_FORMAT_MONO16, 200, 22050));
    EXPECT_FALSE(engine->validateBufferId(5));  // failed
    EXPECT_FALSE(engine->loadBufferFromData(6, pcm.data(), 0x1234, 200, 22050));
    EXPECT_FALSE(engine->validateBufferId(6));
    // Loading over a failed or loaded entry replaces it.
    EXPECT_TRUE(engine->loadBufferFromData(5, pcm.data(), AL_FORMAT_MONO16, 100, 11025));
    EXPECT_TRUE(engine->loadBufferFromData(5, pcm.data(), AL_FORMAT_MONO16, 200, 22050));
    EXPECT_EQ(engine->bufferSizeInBytes(5), 200);
}

// Duration is bytes / (rate * channels * bytes per sample). With 44100 bytes at 22050 Hz, 8-bit
// mono gives 44100 / 22050 = 2 s and 16-bit stereo gives 44100 / 88200 = 0.5 s; the sample
// contents play no part.
TEST_F(SoundEngineTest, BufferFacts) {
    const std::vector<uint8_t> bytes(44100, 0x80);
    const struct {
        ALenum format;
        float seconds;
    } cases[] = {
        {AL_FORMAT_MONO16, 1.0f}, {AL_FORMAT_MONO8, 2.0f}, {AL_FORMAT_STEREO8, 1.0f}, {AL_FORMAT_STEREO16, 0.5f}};
    for (const auto& c : cases) {
        ASSERT_TRUE(engine->loadBufferFromData(3, bytes.data(), c.format, 44100, 22050));
        EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(3), c.seconds);
    }
    // The loop left 16-bit stereo in entry 3, so it is loaded once more before the remaining facts
    // are read.
    ASSERT_TRUE(engine->loadBufferFromData(3, bytes.data(), AL_FORMAT_MONO16, 44100, 22050));
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(3), 1.0f);
    EXPECT_EQ(engine->bufferSizeInBytes(3), 44100);
    EXPECT_EQ(engine->bufferFrequencyInHertz(3), 22050);
    // The answer is -1 both for an empty entry inside the table and for an id beyond it.
    EXPECT_EQ(engine->bufferDurationInSeconds(4), -1.0f);
    EXPECT_EQ(engine->bufferSizeInBytes(4), -1);
    EXPECT_EQ(engine->bufferFrequencyInHertz(200), -1);
}

TEST_F(SoundEngineTest, UnloadStopsItsSourcesAndEmptiesTheEntry) {
    load(0);
    load(1);
    const ALuint a = loop(0, 0);
    const ALuint b = loop(1, 0);
    // OpenAL refuses to delete a buffer that is still attached to a source, so unloading has to
    // stop and release the sources using it first, while those playing other sounds carry on.
    EXPECT_TRUE(engine->unloadBuffer(0));
    EXPECT_FALSE(playing(a));
    EXPECT_TRUE(playing(b));
    EXPECT_FALSE(engine->validateBufferId(0));
    EXPECT_EQ(loop(0, 0), CDSoundEngine::kSoundNotPlayed);
    EXPECT_FALSE(engine->unloadBuffer(64));
    EXPECT_FALSE(engine->unloadBuffer(-1));
    load(0);  // the entry takes a new sound
    EXPECT_TRUE(playing(loop(0, 0)));
}

TEST_F(SoundEngineTest, MuteKeepsTheMasterGain) {
    auto listenerGain = [] {
        ALfloat g = -1;
        alGetListenerf(AL_GAIN, &g);
        return g;
    };
    engine->setMasterGain(0.5f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    engine->setMute(true);
    EXPECT_TRUE(engine->mute());
    EXPECT_FLOAT_EQ(listenerGain(), 0.0f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    engine->setMasterGain(0.3f);  // only the value restored later
    EXPECT_FLOAT_EQ(listenerGain(), 0.0f);
    // A repeated mute must not save the listener's current gain again; that is 0 by now, and
    // unmuting would then restore silence instead of 0.3.
    engine->setMute(true);
    engine->setMute(false);
    EXPECT_FLOAT_EQ(listenerGain(), 0.3f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.3f);
}

}  // namespace
