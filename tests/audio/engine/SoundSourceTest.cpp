/*
 * Covers the handle that holds one engine source for a caller, and the group that passes mute and
 * enabled states on to several audio objects. A handle comes from soundSourceForSound and sets
 * pitch, gain, pan and looping on its OpenAL source, but remembers its gain separately so that
 * muting does not lose it. Handles, the engine and long audio sources share the
 * CDAudioInterruptProtocol interface, which lets one group drive them all.
 */
#include "audio/engine/CDAudioManager.h"
#include "audio/engine/CDSoundEngine.h"
#include "audio/engine/CDSoundSource.h"
#include "platform/foundation/Value.h"
#include "tests/helpers/audio/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace audiotest;

namespace {

class SoundSourceTest : public testing::Test {
protected:
    void SetUp() override {
        engine = pf::Ref<CDSoundEngine>::adopt(new CDSoundEngine());
        ASSERT_TRUE(engine->functioning());
        const std::vector<int16_t> one = sinePcm(22050, 1, 22050);
        // 11025 stereo frames are 22050 samples, or 44100 bytes, the same size as sound 0 but half
        // its length. The durations of 1 s and 0.5 s therefore tell which sound is attached.
        const std::vector<int16_t> two = sinePcm(11025, 2, 22050);
        ASSERT_TRUE(engine->loadBufferFromData(0, one.data(), AL_FORMAT_MONO16, ALsizei(one.size() * 2), 22050));
        ASSERT_TRUE(engine->loadBufferFromData(1, two.data(), AL_FORMAT_STEREO16, ALsizei(two.size() * 2), 22050));
    }
    pf::Ref<CDSoundEngine> engine;
};

TEST_F(SoundSourceTest, HandleControlsItsSource) {
    pf::Ref<CDSoundSource> s = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->soundId(), 0);
    EXPECT_FLOAT_EQ(s->pitch(), 1.0f);
    EXPECT_FLOAT_EQ(s->gain(), 1.0f);
    EXPECT_FLOAT_EQ(s->pan(), 0.0f);
    EXPECT_FALSE(s->looping());
    EXPECT_FLOAT_EQ(s->durationInSeconds(), 1.0f);

    s->setPitch(1.5f);
    s->setGain(0.25f);
    s->setPan(-0.5f);
    s->setLooping(true);
    EXPECT_FLOAT_EQ(s->pitch(), 1.5f);
    EXPECT_FLOAT_EQ(s->gain(), 0.25f);
    EXPECT_FLOAT_EQ(s->pan(), -0.5f);
    EXPECT_TRUE(s->looping());
    EXPECT_EQ(s->lastError(), 0);

    EXPECT_TRUE(s->play());
    EXPECT_TRUE(s->isPlaying());
    EXPECT_TRUE(s->pause());
    EXPECT_FALSE(s->isPlaying());
    EXPECT_TRUE(s->rewind());
    EXPECT_TRUE(s->play());
    EXPECT_TRUE(s->stop());
    EXPECT_FALSE(s->isPlaying());

    // The setter returns nothing, so a refused value shows only in lastError(), which was 0 after
    // the valid settings above.
    s->setPitch(-1.0f);  // OpenAL refuses
    EXPECT_NE(s->lastError(), 0);

    // Another sound; an id that is not loaded leaves the attached one.
    s->setSoundId(1);
    EXPECT_EQ(s->soundId(), 1);
    EXPECT_FLOAT_EQ(s->durationInSeconds(), 0.5f);
    s->setSoundId(9);
    EXPECT_EQ(s->soundId(), 1);
    EXPECT_FALSE(engine->soundSourceForSound(9, 0));
}

TEST_F(SoundSourceTest, DisabledSourceDoesNotPlay) {
    pf::Ref<CDSoundSource> s = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(s);
    s->setLooping(true);
    ASSERT_TRUE(s->play());
    s->setEnabled(false);
    EXPECT_FALSE(s->isPlaying());
    // play() reports the refusal through its result, and the attempt is not kept for when the
    // source is enabled again.
    EXPECT_FALSE(s->play());
    EXPECT_FALSE(s->isPlaying());
    s->setEnabled(true);
    EXPECT_FALSE(s->isPlaying());  // enabling does not start it
    EXPECT_TRUE(s->play());
}

TEST_F(SoundSourceTest, MutedGainIsOnlyRemembered) {
    pf::Ref<CDSoundSource> s = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(s);
    s->setGain(0.6f);
    s->setMute(true);
    ALfloat al = -1;
    alGetSourcef(s->sourceId(), AL_GAIN, &al);
    EXPECT_FLOAT_EQ(al, 0.0f);
    EXPECT_FLOAT_EQ(s->gain(), 0.6f);
    // Setting the gain while muted changes only the remembered value; OpenAL still reads 0 until
    // the unmute applies 0.2.
    s->setGain(0.2f);
    alGetSourcef(s->sourceId(), AL_GAIN, &al);
    EXPECT_FLOAT_EQ(al, 0.0f);
    s->setMute(false);
    alGetSourcef(s->sourceId(), AL_GAIN, &al);
    EXPECT_FLOAT_EQ(al, 0.2f);
}

TEST_F(SoundSourceTest, HandleOutlivingItsEngineIsHarmless) {
    pf::Ref<CDSoundSource> s = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(s);
    // The handle does not keep its engine alive. Once the last references are gone, the duration
    // falls back to -1, setSoundId must do nothing harmful, and destroying the handle must work
    // with no engine left to unlock the source in.
    engine = nullptr;
    pf::AutoreleasePool::current()->drain();
    EXPECT_EQ(s->durationInSeconds(), -1.0f);
    s->setSoundId(1);
    s = nullptr;
}

TEST_F(SoundSourceTest, InterruptTargetGroupMutesAndEnablesTogether) {
    pf::Ref<CDSoundSource> a = engine->soundSourceForSound(0, 0);
    pf::Ref<CDSoundSource> b = engine->soundSourceForSound(1, 0);
    pf::Ref<CDLongAudioSource> music = pf::make<CDLongAudioSource>();
    pf::Ref<CDAudioInterruptTargetGroup> group = pf::make<CDAudioInterruptTargetGroup>();
    group->addAudioInterruptTarget(a);
    group->addAudioInterruptTarget(engine);
    group->addAudioInterruptTarget(pf::String::create("not a target"));
    // The string does not implement the interrupt interface, so it is ignored and the count stays
    // at 2.
    EXPECT_EQ(group->count(), 2u);

    group->setMute(true);
    EXPECT_TRUE(a->mute());
    EXPECT_TRUE(engine->mute());
    // Targets added to a muted (or disabled) group take its state at once.
    group->addAudioInterruptTarget(b);
    group->addAudioInterruptTarget(music);
    EXPECT_TRUE(b->mute());
    EXPECT_TRUE(music->mute());

    // The group is still muted here, so its targets carry both states at once and each has to be
    // undone separately.
    group->setEnabled(false);
    EXPECT_FALSE(a->enabled());
    EXPECT_FALSE(engine->enabled());
    EXPECT_FALSE(music->enabled());

    group->setMute(false);
    group->setEnabled(true);
    for (CDAudioInterruptProtocol* t : std::initializer_list<CDAudioInterruptProtocol*>{a, b, engine, music}) {
        EXPECT_FALSE(t->mute());
        EXPECT_TRUE(t->enabled());
    }

    // Removal comes before the mute, so a keeps its unmuted state while b, still a member, follows
    // the group.
    group->removeAudioInterruptTarget(a);
    group->setMute(true);
    EXPECT_FALSE(a->mute());
    EXPECT_TRUE(b->mute());
    // The group holds one reference to each target, and removing the target must release exactly
    // that one.
    const uint32_t retained = music->retainCount();
    group->removeAudioInterruptTarget(music);
    EXPECT_EQ(music->retainCount(), retained - 1);
}

}  // namespace
