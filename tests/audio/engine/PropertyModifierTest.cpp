/*
 * Checks the numbers a value curve produces and that modifiers carry them onto live audio objects.
 * A modifier is built with a target, a curve type, a start and an end; modify(t) turns the
 * progress t into a value and writes it to the target, and the tests read it back through the
 * target's own getters. At t 1 a modifier also stops its target, provided
 * setStopTargetWhenComplete(true) was called before. The base modifier, or one given the wrong
 * kind of target, must leave everything as it was.
 */
#include "audio/engine/CDAudioManager.h"
#include "audio/engine/CDPropertyModifier.h"
#include "audio/engine/CDSoundEngine.h"
#include "audio/engine/CDSoundSource.h"
#include "platform/foundation/Value.h"
#include "tests/helpers/audio/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace audiotest;

TEST(FloatInterpolatorTest, CurveValues) {
    const struct {
        int type;
        float start, end, t, expected;
    } cases[] = {
        {0, 1, 0, 0.5f, 0.5f},
        {0, 1, 0, 1.0f, 0.0f},
        {0, 2, 4, 0.25f, 2.5f},
        {0, 1, 0, 1.5f, 0.0f},  // past the end: the end value
        {1, 0, 1, 0.5f, 0.5f},
        {1, 0, 1, 0.25f, 0.15625f},
        {1, 10, 0, 0.75f, 10 - 8.4375f},
        {2, 0, 1, 0.0f, 0.0f},
        {2, 0, 1, 0.5f, 0.03125f - 0.001f},  // rising: slow start
        {2, 0, 1, 0.999f, 0.9921f},
        {2, 1, 0, 0.0f, 1.0f},
        {2, 1, 0, 0.5f, 0.03125f},  // falling: fast start
        {2, 1, 1, 0.5f, 1.0f},      // equal ends take the falling branch
        {7, 1, 0, 0.5f, 0.0f},      // unknown type
        {7, 1, 0.4f, 1.0f, 0.4f},
    };
    for (const auto& c : cases) {
        CDFloatInterpolator curve(c.type, c.start, c.end);
        // The tolerance absorbs the rounding of hand-computed figures such as 0.9921, which is
        // 2^(-0.01) - 0.001 = 0.99209.
        EXPECT_NEAR(curve.interpolate(c.t), c.expected, 1e-4f)
            << "type " << c.type << " from " << c.start << " to " << c.end << " at " << c.t;
    }
    CDFloatInterpolator exact(0, 1, 0);
    EXPECT_EQ(exact.interpolate(1.0f), 0.0f);
}

namespace {

class PropertyModifierTest : public testing::Test {
protected:
    void SetUp() override {
        engine = pf::Ref<CDSoundEngine>::adopt(new CDSoundEngine());
        const std::vector<int16_t> pcm = sinePcm(22050, 1, 22050);
        ASSERT_TRUE(engine->loadBufferFromData(0, pcm.data(), AL_FORMAT_MONO16, ALsizei(pcm.size() * 2), 22050));
        source = engine->soundSourceForSound(0, 0);
        ASSERT_TRUE(source);
        // Looping keeps the one-second sound from running out by itself, so a later isPlaying() of
        // false means it was stopped.
        source->setLooping(true);
        ASSERT_TRUE(source->play());
    }
    pf::Ref<CDSoundEngine> engine;
    pf::Ref<CDSoundSource> source;
};

TEST_F(PropertyModifierTest, SoundSourceModifiersSetTheirProperty) {
    // Each row pairs a modifier with the getter of the property it drives; the halfway values are
    // gain 0.5, pan 0 and pitch 1.5.
    const struct {
        pf::Ref<CDPropertyModifier> modifier;
        float (CDSoundSource::*read)() const;
    } cases[] = {
        {pf::make<CDSoundSourceFader>(source.get(), 0, 1.0f, 0.0f), &CDSoundSource::gain},
        {pf::make<CDSoundSourcePanner>(source.get(), 0, -1.0f, 1.0f), &CDSoundSource::pan},
        {pf::make<CDSoundSourcePitchBender>(source.get(), 0, 1.0f, 2.0f), &CDSoundSource::pitch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modifier->className());
        c.modifier->modify(0.5f);
        EXPECT_FLOAT_EQ((source.get()->*c.read)(), (c.modifier->startValue() + c.modifier->endValue()) / 2);
        EXPECT_FLOAT_EQ(c.modifier->_getTargetProperty(), (source.get()->*c.read)());
        // Without stopTargetWhenComplete the sound goes on at the end value.
        c.modifier->modify(1.0f);
        EXPECT_FLOAT_EQ((source.get()->*c.read)(), c.modifier->endValue());
        EXPECT_TRUE(source->isPlaying());
    }
    pf::Ref<CDSoundSourceFader> fader = pf::make<CDSoundSourceFader>(source.get(), 0, 1.0f, 0.0f);
    fader->setStopTargetWhenComplete(true);
    fader->modify(0.99f);
    EXPECT_TRUE(source->isPlaying());
    fader->modify(1.0f);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->gain(), 0.0f);
}

TEST_F(PropertyModifierTest, ValuesAndCurveCanChange) {
    pf::Ref<CDSoundSourceFader> fader = pf::make<CDSoundSourceFader>(source.get(), 0, 1.0f, 0.0f);
    // Built to fall from 1 to 0, the fader now rises from 0 to 0.8, so type 2 takes its slow-start
    // branch: 0.8 * 0.03025 = 0.0242 at the middle.
    fader->setStartValue(0.0f);
    fader->setEndValue(0.8f);
    fader->setInterpolationType(2);
    EXPECT_EQ(fader->interpolationType(), 2);
    fader->modify(0.0f);
    EXPECT_FLOAT_EQ(source->gain(), 0.0f);
    fader->modify(0.5f);
    EXPECT_NEAR(source->gain(), 0.8f * (0.03125f - 0.001f), 1e-5f);
    EXPECT_EQ(fader->target(), source.get());
}

TEST_F(PropertyModifierTest, EngineFaderMovesMasterGainAndStopsAll) {
    // A second looping sound, started by a plain play, shows that the stop reaches more than the
    // source held by a handle.
    const ALuint other = engine->playSound(0, 0, 1, 0, 1, true);
    pf::Ref<CDSoundEngineFader> fader = pf::make<CDSoundEngineFader>(engine.get(), 1, 1.0f, 0.0f);
    fader->modify(0.5f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    fader->setStopTargetWhenComplete(true);
    fader->modify(1.0f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.0f);
    EXPECT_FALSE(source->isPlaying());
    ALint state = 0;
    alGetSourcei(other, AL_SOURCE_STATE, &state);
    EXPECT_NE(state, AL_PLAYING);
}

TEST_F(PropertyModifierTest, LongAudioSourceFaderPausesAtTheEnd) {
    TempDir tmp;
    writeWav(tmp.file("m.wav"), {2, 22050, 16, false, 44100});
    pf::Ref<CDLongAudioSource> music = pf::make<CDLongAudioSource>();
    music->load(tmp.file("m.wav"));
    music->play();
    ASSERT_TRUE(music->isPlaying());
    const uint32_t before = music->retainCount();
    {
        // The inner block destroys the fader before the last count is taken, which shows that it
        // gives back the reference it took.
        pf::Ref<CDLongAudioSourceFader> fader = pf::make<CDLongAudioSourceFader>(music.get(), 0, 1.0f, 0.2f);
        EXPECT_EQ(music->retainCount(), before + 1);  // the target is retained
        fader->modify(0.5f);
        EXPECT_FLOAT_EQ(music->volume(), 0.6f);
        EXPECT_FLOAT_EQ(music->audioSourcePlayer()->volume(), 0.6f);
        fader->setStopTargetWhenComplete(true);
        fader->modify(1.0f);
        EXPECT_FLOAT_EQ(music->volume(), 0.2f);
        EXPECT_FALSE(music->isPlaying());
    }
    EXPECT_EQ(music->retainCount(), before);
}

TEST_F(PropertyModifierTest, BaseModifierAcceptsAnyTargetAndChangesNothing) {
    pf::Ref<pf::Number> value = pf::make<pf::Number>(3);
    pf::Ref<CDPropertyModifier> modifier = pf::make<CDPropertyModifier>(value.get(), 0, 0.0f, 1.0f);
    modifier->setStopTargetWhenComplete(true);
    modifier->modify(0.5f);
    modifier->modify(1.0f);
    EXPECT_EQ(modifier->_getTargetProperty(), 0.0f);
    EXPECT_EQ(value->intValue(), 3);
    // A fader given the wrong kind of target does nothing either.
    pf::Ref<CDSoundSourceFader> fader = pf::make<CDSoundSourceFader>(engine.get(), 0, 1.0f, 0.0f);
    // With the flag set, a fader that ignored its target's type could stop the engine, and with it
    // the fixture's source.
    fader->setStopTargetWhenComplete(true);
    fader->modify(1.0f);
    EXPECT_TRUE(source->isPlaying());
}

}  // namespace
