// The game's sound keys: every file they name is in the built bundle and
// sounds; the stage preloads bind the right files; the music picks follow the
// collection.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "audio/sound/SoundKeys.h"
#include "platform/audio/AudioFile.h"
#include "platform/foundation/Bundle.h"
#include "tests/audio/sound/SoundTestSupport.h"
#include "tests/helpers/LogCapture.h"

using namespace soundkeys;

namespace {

// Checks the tables that tie sound keys to files, and the manager calls that load them. The table
// tests decode the bundled files directly, while the SoundKeysTest cases run a preload and ask the
// manager what each key is bound to. An OpenAL buffer does not tell which file filled it, so an
// effect is recognised by its decoded byte size, and music by its resolved path. That works only
// while the two heroes' files for a shared key differ in length, which has a test of its own. The
// random music picks are tested by drawing many times and comparing the set of results.
std::vector<std::string> allKeyTableFiles() {
    std::vector<std::string> files;
    for (const SoundKeyFile& e : kGameFX) files.push_back(e.file);
    for (const SoundKeyFile& e : kKKVoices) files.push_back(e.file);
    for (const SoundKeyFile& e : kGBVoices) files.push_back(e.file);
    files.push_back(kMenuClick.file);
    files.push_back(kInfinityDoor.file);
    for (const char* f : kMainThemes) files.push_back(f);
    for (const char* f : kChristmasMusic) files.push_back(f);
    for (const char* f : {kCollectionMusic, kPrologueMusic, kTrainingMusic, kChallengeMusic, kInfinityMusic,
                          kStomachMusic, kHeartMusic, kRainbowMusic})
        files.push_back(f);
    return files;
}

// Bytes of 16-bit PCM the bundle file decodes to.
ALint decodedSize(const std::string& file) {
    // The table names already carry their extension, so the extension argument stays empty. A mono
    // file of 1000 frames gives 1000 * 1 * 2 = 2000 bytes; a file that does not open gives -1,
    // which no buffer size can equal.
    auto d = pf::AudioFileDecoder::open(pf::Bundle::main().pathForResource(file, ""));
    return d ? ALint(d->lengthFrames() * d->fileDataFormat().channelsPerFrame * 2) : -1;
}

TEST(BundledSounds, EveryFileOfTheKeyTablesIsInTheBundleAndIsNotSilent) {
    const std::vector<std::string> files = allKeyTableFiles();
    EXPECT_EQ(files.size(), 38u + 14u);  // a file per effect registration, and the music
    // A set drops duplicates, so equal sizes mean that no file is listed twice across the tables.
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()).size(), files.size());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string path = pf::Bundle::main().pathForResource(file, "");
        ASSERT_FALSE(path.empty()) << "not in the bundle " << pf::Bundle::main().resourcePath();
        long status = -1;
        auto decoder = pf::AudioFileDecoder::open(path, &status);
        ASSERT_TRUE(decoder) << status;
        const int channels = decoder->fileDataFormat().channelsPerFrame;
        EXPECT_TRUE(channels == 1 || channels == 2);
        const bool music = file.starts_with("BGM_");
        // Effects are short; music loops last a few seconds.
        EXPECT_GT(decoder->duration(), music ? 4.0 : 0.02);
        EXPECT_LT(decoder->duration(), music ? 20.0 : 3.0);
        // Samples are interleaved, so the buffer needs frames times channels entries; a shorter
        // one would be overrun by the read below.
        std::vector<int16_t> pcm(size_t(decoder->lengthFrames() * channels));
        int64_t frames = decoder->lengthFrames();
        ASSERT_EQ(decoder->read(&frames, pcm.data()), pf::AudioFileOK);
        int peak = 0;
        double energy = 0;
        for (int16_t x : pcm) {
            peak = std::max(peak, std::abs(int(x)));
            // The sum is kept in double because two full-scale squares, 2 * 32768 * 32768, already
            // exceed a 32-bit int.
            energy += double(x) * x;
        }
        // Peak and RMS are both tested: a single click in an otherwise empty file could pass the
        // peak limit, but not the average.
        EXPECT_GT(peak, 8000);
        EXPECT_GT(std::sqrt(energy / double(pcm.size())), 500.0);
    }
}

// The keys of a voice set (and of the effects) must differ in length, or the
// buffer sizes below could not tell which file a key is bound to.
TEST(BundledSounds, TheHeroVoicesDifferInLength) {
    for (const SoundKeyFile& gb : kGBVoices)
        for (const SoundKeyFile& kk : kKKVoices)
            if (std::string(gb.key) == kk.key) {
                // Only keys present in both voice sets are compared, since those are the ones a
                // stage change rebinds.
                EXPECT_NE(decodedSize(gb.file), decodedSize(kk.file)) << gb.key;
            }
}

// Adds binding checks to the shared manager fixture. They are helpers returning void, so a failed
// ASSERT leaves the helper and the calling test carries on with its next key.
class SoundKeysTest : public SoundManagerFixture {
protected:
    // The file a sound key is bound to, found by the decoded size of its buffer.
    void expectBound(const char* key, const char* file) {
        // This has to come first, because the size comparison below means nothing for a key
        // without a buffer.
        ASSERT_TRUE(sm->hasSoundKey(key)) << key;
        EXPECT_EQ(bufferInt(sm->soundBuffer(key), AL_SIZE), decodedSize(file)) << key << " -> " << file;
    }
    void expectMusic(const char* key, const char* file) {
        EXPECT_EQ(sm->musicPath(key), pf::Bundle::main().pathForResource(file, "")) << key;
    }
    // Expects the full effect table to be bound, except that a missing fast platform key is
    // tolerated. Callers that care whether that key exists must check it themselves, as the stage
    // test does.
    void expectGameEffects() {
        for (const SoundKeyFile& e : kGameFX)
            if (std::string(e.key) != kFastPlatform || sm->hasSoundKey(e.key)) expectBound(e.key, e.file);
    }
};

// Runs the stage preloads one after another on the same manager, so each case also shows what the
// stages before it left behind. The order matters: the prologue comes back last, after the rainbow
// stage, to show that the first hero's voices and the fast platform sound return.
TEST_F(SoundKeysTest, EachStagePreloadBindsItsVoicesAndMusic) {
    using Preload = void (*)(SoundManager*);
    struct Case {
        const char* name;
        Preload preload;
        bool firstHero;
        const char* music;
    };
    const Case cases[] = {
        {"prologue", [](SoundManager* m) { m->preloadPrologSound(); }, true, kPrologueMusic},
        {"practice", [](SoundManager* m) { m->preloadPracticeSound(); }, false, kTrainingMusic},
        {"challenge", [](SoundManager* m) { m->preloadChallengeSound(); }, false, kChallengeMusic},
        {"universe", [](SoundManager* m) { m->preloadUniverseSound(); }, false, kInfinityMusic},
        {"christmas", [](SoundManager* m) { m->preloadChristmasSound(); }, false, kChristmasMusic[0]},
        {"stomach", [](SoundManager* m) { m->preloadStomachSound(); }, false, kStomachMusic},
        {"heart", [](SoundManager* m) { m->preloadHeartSound(); }, false, kHeartMusic},
        {"witch's loop", [](SoundManager* m) { m->preloadWitchsLoopSound(); }, false, kMainThemes[1]},
        {"rainbow", [](SoundManager* m) { m->preloadRainbowSound(); }, false, kRainbowMusic},
        {"prologue again", [](SoundManager* m) { m->preloadPrologSound(); }, true, kPrologueMusic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so that an error line is blamed on the stage that logged it.
        LogCapture log;
        c.preload(sm);
        for (const std::string& line : log.lines)
            EXPECT_FALSE(line.starts_with("ERROR") || line.find("find file") != std::string::npos) << line;
        expectGameEffects();
        // Both sets use shared keys such as JUMP, so checking the set of the current hero also
        // proves that the other hero's files were replaced.
        for (const SoundKeyFile& e :
             c.firstHero ? std::span<const SoundKeyFile>(kKKVoices) : std::span<const SoundKeyFile>(kGBVoices))
            expectBound(e.key, e.file);
        expectMusic(kGameBGM, c.music);
        // The rainbow stage's fast platforms are silent; the next stage has them again.
        EXPECT_EQ(sm->hasSoundKey(kFastPlatform), std::string(c.name) != "rainbow");
    }
    // Kept from earlier stages: the first hero's own keys and the door.
    EXPECT_TRUE(sm->hasSoundKey("KK_STARTJUMP"));
    EXPECT_TRUE(sm->hasSoundKey("GAME_CLEAR2"));
    // A prologue alone does not register the door, as the next test shows, so a stage in between
    // did and the second prologue left it in place.
    EXPECT_TRUE(sm->hasSoundKey(kInfinityDoor.key));
}

TEST_F(SoundKeysTest, TheNextStageRebindsTheSharedVoiceKeys) {
    sm->preloadPrologSound();
    expectBound("JUMP", "KK_JUMP.caf");
    EXPECT_FALSE(sm->hasSoundKey(kInfinityDoor.key));
    sm->preloadPracticeSound();
    expectBound("JUMP", "GB_JUMP.caf");
    expectBound("FAIL", "GB_FAIL.caf");
    expectBound("KK_STARTJUMP", "KK_STARTJUMP.caf");
    expectMusic(kGameBGM, kTrainingMusic);
}

TEST_F(SoundKeysTest, EffectsAreDecodedOnce) {
    sm->loadGameFXSound();
    std::map<std::string, unsigned> buffers;
    for (const SoundKeyFile& e : kGameFX) buffers[e.key] = sm->soundBuffer(e.key);
    // The map would merge repeated keys, so 26 entries also show that the effect keys are
    // distinct.
    EXPECT_EQ(buffers.size(), 26u);
    sm->loadGameFXSound();
    sm->preloadChallengeSound();
    // Neither a direct reload nor a stage preload may give an effect key another buffer.
    for (const SoundKeyFile& e : kGameFX) EXPECT_EQ(sm->soundBuffer(e.key), buffers[e.key]) << e.key;
}

TEST_F(SoundKeysTest, TheRainbowStageHasSilentFastPlatforms) {
    sm->preloadRainbowSound();
    // Capturing starts after the preload, so the empty log below speaks for the play call alone.
    LogCapture log;
    EXPECT_EQ(sm->playSoundWithKey(kFastPlatform), 0u);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_NE(sm->playSoundWithKey("SLOWPLATFORM"), 0u);
}

TEST_F(SoundKeysTest, TheMenuPreloadRepicksOnlyTheTheme) {
    sm->preloadMainMenuSound();
    expectMusic(kMainBGM, kMainThemes[0]);
    expectMusic(kCollectionBGM, kCollectionMusic);
    expectBound(kMenuClick.key, kMenuClick.file);
    // Remembered to show at the end that the repeated menu preloads left the click sound in its
    // first buffer.
    const unsigned click = sm->soundBuffer(kMenuClick.key);

    // With the theme's item owned, later menus may pick the second theme.
    TestSettings settings;
    settings.own(51);
    SoundManager::setSettings(&settings);
    std::set<std::string> themes;
    // Stops as soon as both themes have turned up. If the two were equally likely, 64 draws would
    // miss one of them with a chance of about 2 to the power of -63.
    for (int i = 0; i < 64 && themes.size() < 2; ++i) {
        sm->preloadMainMenuSound();
        themes.insert(sm->musicPath(kMainBGM));
    }
    EXPECT_EQ(themes.size(), 2u);
    expectMusic(kCollectionBGM, kCollectionMusic);
    EXPECT_EQ(sm->soundBuffer(kMenuClick.key), click);
}

TEST_F(SoundKeysTest, ChristmasMusicFollowsTheOwnedItems) {
    TestSettings settings;
    SoundManager::setSettings(&settings);
    settings.own(52);
    settings.own(54);
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        sm->preloadChristmasSound();
        seen.insert(sm->musicPath(kGameBGM));
    }
    std::set<std::string> expected;
    // Pick 0 needs no item, and items 52 to 54 unlock picks 1 to 3. Owning 52 and 54 therefore
    // allows 0, 1 and 3, and the exact comparison also fails if the unowned pick 2 appears.
    for (int pick : {0, 1, 3}) expected.insert(pf::Bundle::main().pathForResource(kChristmasMusic[pick], ""));
    EXPECT_EQ(seen, expected);
}

TEST_F(SoundKeysTest, TheMusicPickCountsOnlyOwnedItemsOfItsKind) {
    // An empty setUp means that no settings are registered at all, which differs from settings
    // that own nothing.
    struct Case {
        const char* name;
        std::function<void(TestSettings&)> setUp;
        int kind;
        std::set<int> picks;
    };
    const Case cases[] = {
        {"no settings", nullptr, kMenuThemeKind, {0}},
        {"nothing owned", [](TestSettings&) {}, kChristmasKind, {0}},
        {"theme item", [](TestSettings& s) { s.own(51); }, kMenuThemeKind, {0, 1}},
        {"theme item, Christmas kind", [](TestSettings& s) { s.own(51); }, kChristmasKind, {0}},
        {"all items, other kind",
         [](TestSettings& s) {
             // Owning everything must not help a kind that is neither the menu theme nor
             // Christmas: it still gets pick 0 alone.
             for (int i = 51; i <= 54; ++i) s.own(i);
         },
         3,
         {0}},
        {"all Christmas items",
         [](TestSettings& s) {
             for (int i = 52; i <= 54; ++i) s.own(i);
         },
         kChristmasKind,
         {0, 1, 2, 3}},
        {"another item", [](TestSettings& s) { s.own(50); }, kMenuThemeKind, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSettings settings;
        if (c.setUp) c.setUp(settings);
        SoundManager::setSettings(c.setUp ? &settings : nullptr);
        std::set<int> picks;
        // With four equally likely picks, 200 draws would miss one with a chance of about 4 *
        // 0.75^200, so a missing pick points to the code and not to bad luck.
        for (int i = 0; i < 200; ++i) picks.insert(sm->getBGMSeedNumber(c.kind));
        EXPECT_EQ(picks, c.picks);
        // The settings object dies with this iteration, so the manager has to let go of it first.
        SoundManager::setSettings(nullptr);
    }
}

}  // namespace
