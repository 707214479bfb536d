/*
 * Exercises the path-based front end against the sound engine and music player that the shared
 * audio manager owns. An effect path is turned into a sound id on first use, and each play returns
 * an OpenAL source id, which stopEffect takes, while unloadEffect takes the path. The objects are
 * shared by the whole process, so the fixture resets the audio session and ends the engine around
 * every test; otherwise loaded sounds, mute or volume would leak into the next one.
 */
#include "audio/engine/CDAudioManager.h"
#include "audio/engine/CDSoundEngine.h"
#include "audio/engine/CDSoundSource.h"
#include "audio/engine/SimpleAudioEngine.h"
#include "tests/helpers/audio/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace audiotest;

namespace {

class SimpleAudioEngineTest : public testing::Test {
protected:
    void SetUp() override {
        pf::AudioSession::sharedInstance().reset();
        writeWav(tmp.file("hit.wav"), {1, 22050, 16, false, 22050});
        writeCaf(tmp.file("song.caf"), 2, 22050, 22050 * 2);
        audio = SimpleAudioEngine::sharedEngine();
        // This pointer is borrowed from the manager and is fetched again for each test, because
        // TearDown ends the shared engine.
        engine = CDAudioManager::sharedManager()->soundEngine();
    }
    void TearDown() override {
        SimpleAudioEngine::end();
        pf::AudioSession::sharedInstance().reset();
    }
    TempDir tmp;
    SimpleAudioEngine* audio = nullptr;
    CDSoundEngine* engine = nullptr;
};

TEST_F(SimpleAudioEngineTest, MissingEffectPlaysNothingAndIsTriedAgain) {
    const std::string path = tmp.file("later.wav");
    EXPECT_EQ(audio->playEffect(path), CDSoundEngine::kSoundNotPlayed);
    // A failed load must not use up an id: after three failed attempts the file that finally loads
    // still gets id 0.
    EXPECT_FALSE(engine->validateBufferId(0));
    EXPECT_EQ(audio->playEffect(path), CDSoundEngine::kSoundNotPlayed);
    EXPECT_FALSE(audio->soundSourceForFile(path));
    writeWav(path, {});
    const ALuint source = audio->playEffect(path);
    EXPECT_NE(source, CDSoundEngine::kSoundNotPlayed);
    EXPECT_NE(source, CDSoundEngine::kNoSourceAvailable);
    EXPECT_TRUE(engine->validateBufferId(0));
}

TEST_F(SimpleAudioEngineTest, SameEffectUsesOneSoundIdAndTwoSources) {
    const std::string path = tmp.file("hit.wav");
    const ALuint first = audio->playEffect(path);
    const ALuint second = audio->playEffect(path, 1.2f, -0.5f, 0.7f);
    EXPECT_NE(first, second);
    EXPECT_TRUE(engine->validateBufferId(0));
    // Id 1 stays empty because the second play finds the path already loaded and only takes
    // another source.
    EXPECT_FALSE(engine->validateBufferId(1));
    ALfloat gain = 0, pitch = 0;
    alGetSourcef(second, AL_GAIN, &gain);
    alGetSourcef(second, AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(gain, 0.7f);
    EXPECT_FLOAT_EQ(pitch, 1.2f);
    audio->stopEffect(first);
    ALint state = 0;
    alGetSourcei(first, AL_SOURCE_STATE, &state);
    EXPECT_NE(state, AL_PLAYING);

    audio->unloadEffect(path);
    EXPECT_FALSE(engine->validateBufferId(0));
    // Unloading freed id 0, so loading the same path again is expected to fill that entry rather
    // than a new one.
    audio->preloadEffect(path);
    EXPECT_TRUE(engine->validateBufferId(0));
    pf::Ref<CDSoundSource> handle = audio->soundSourceForFile(path);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->soundId(), 0);
}

TEST_F(SimpleAudioEngineTest, EffectsVolumeSetWhileMutedIsKept) {
    auto listenerGain = [] {
        // Starting at -1 keeps a query that wrote nothing from passing as a muted gain of 0.
        ALfloat g = -1;
        alGetListenerf(AL_GAIN, &g);
        return g;
    };
    audio->setMute(true);
    EXPECT_TRUE(audio->mute());
    EXPECT_TRUE(CDAudioManager::sharedManager()->mute());
    // While muted, the new volume is stored and reported as 0.3 but the listener stays at 0;
    // unmuting then applies 0.3, not the volume from before the mute.
    audio->setEffectsVolume(0.3f);
    EXPECT_FLOAT_EQ(audio->effectsVolume(), 0.3f);
    EXPECT_FLOAT_EQ(listenerGain(), 0.0f);
    audio->setMute(false);
    EXPECT_FLOAT_EQ(listenerGain(), 0.3f);

    audio->setEnabled(false);
    EXPECT_FALSE(engine->enabled());
    EXPECT_EQ(audio->playEffect(tmp.file("hit.wav")), CDSoundEngine::kSoundNotPlayed);
    audio->setEnabled(true);
}

TEST_F(SimpleAudioEngineTest, BackgroundMusicGoesThroughTheManager) {
    EXPECT_TRUE(audio->willPlayBackgroundMusic());
    audio->playBackgroundMusic(tmp.file("song.caf"));
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    EXPECT_EQ(CDAudioManager::sharedManager()->backgroundMusic()->numberOfLoops(), -1);
    audio->setBackgroundMusicVolume(0.35f);
    EXPECT_FLOAT_EQ(audio->backgroundMusicVolume(), 0.35f);
    audio->pauseBackgroundMusic();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->resumeBackgroundMusic();
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    audio->stopBackgroundMusic();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->rewindBackgroundMusic();

    SimpleAudioEngine::end();
    // After end(), the next sharedEngine() call has to build a usable engine again; TearDown then
    // ends this second one.
    SimpleAudioEngine* again = SimpleAudioEngine::sharedEngine();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isBackgroundMusicPlaying());
    EXPECT_FALSE(again->mute());
}

}  // namespace
