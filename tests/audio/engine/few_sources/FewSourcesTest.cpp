// OpenAL Soft runs here with 12 sources (alsoft.conf beside this file).
#include "audio/engine/CDSoundEngine.h"
#include "tests/helpers/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <set>

TEST(FewSourcesTest, EngineUsesTheSourcesItCouldMake) {
    pf::Ref<CDSoundEngine> engine = pf::Ref<CDSoundEngine>::adopt(new CDSoundEngine());
    ASSERT_TRUE(engine->functioning());
    EXPECT_EQ(engine->sourceTotal(), 12);
    EXPECT_EQ(engine->sourceGroupTotal(), 1u);
    const std::vector<int16_t> pcm = audiotest::sinePcm(22050, 1, 22050);
    ASSERT_TRUE(engine->loadBufferFromData(0, pcm.data(), AL_FORMAT_MONO16, ALsizei(pcm.size() * 2), 22050));
    std::vector<ALuint> played;
    for (int i = 0; i < 13; ++i) played.push_back(engine->playSound(0, 0, 1, 0, 1, true));
    EXPECT_EQ(std::set<ALuint>(played.begin(), played.begin() + 12).size(), 12u);
    EXPECT_EQ(played[12], played[0]);
    // A group asking for more than there are gets what is left.
    const int groups[] = {8, 8};
    engine->defineSourceGroups(groups, 2);
    std::set<ALuint> second;
    for (int i = 0; i < 8; ++i) second.insert(engine->playSound(0, 1, 1, 0, 1, true));
    EXPECT_EQ(second.size(), 4u);
}
