// Registration of the game's sound keys. The load operations never replace a
// registered key, so a group that changes the file behind a key removes the
// key first: every stage preload registers the effects (kept as they are),
// then a voice set (which drops "GAME_BGM" and the shared voice keys), then
// the stage's "GAME_BGM".
#include <cstdlib>
#include <vector>

#include "audio/sound/SoundKeys.h"
#include "audio/sound/SoundManager.h"
#include "platform/foundation/Value.h"

using namespace soundkeys;

// Can run before each stage: keys still registered keep their buffers, and a key dropped since,
// such as kFastPlatform after the rainbow stage, is loaded again.
void SoundManager::loadGameFXSound() {
    for (const SoundKeyFile& e : kGameFX) loadSoundWithKey(e.key, e.file);
}

void SoundManager::clearCharactorSound() {
    removeMusicWithKey(kGameBGM);
    // Voice keys that one hero alone uses, KK_STARTJUMP and GAME_CLEAR2, are not in this list and
    // stay registered after a change of hero.
    for (const char* key : kSharedVoiceKeys) removeSoundWithKey(key);
}

void SoundManager::loadKKSound() {
    clearCharactorSound();
    for (const SoundKeyFile& e : kKKVoices) loadSoundWithKey(e.key, e.file);
}

void SoundManager::loadGBSound() {
    clearCharactorSound();
    for (const SoundKeyFile& e : kGBVoices) loadSoundWithKey(e.key, e.file);
}

void SoundManager::preloadMainMenuSound() {
    // The theme is picked anew on each visit, so the old entry has to go first; otherwise
    // loadMusicWithKey() would keep the earlier pick.
    removeMusicWithKey(kMainBGM);
    loadMusicWithKey(kMainBGM, kMainThemes[getBGMSeedNumber(kMenuThemeKind)]);
    loadMusicWithKey(kCollectionBGM, kCollectionMusic);
    loadSoundWithKey(kMenuClick.key, kMenuClick.file);
}

void SoundManager::preloadPrologSound() {
    loadGameFXSound();
    loadKKSound();
    loadMusicWithKey(kGameBGM, kPrologueMusic);
}

void SoundManager::preloadPracticeSound() {
    loadGameFXSound();
    loadGBSound();
    loadMusicWithKey(kGameBGM, kTrainingMusic);
}

void SoundManager::preloadChallengeSound() {
    loadGameFXSound();
    loadGBSound();
    loadMusicWithKey(kGameBGM, kChallengeMusic);
}

void SoundManager::preloadUniverseSound() {
    loadGameFXSound();
    loadGBSound();
    loadMusicWithKey(kGameBGM, kInfinityMusic);
    loadSoundWithKey(kInfinityDoor.key, kInfinityDoor.file);
}

void SoundManager::preloadChristmasSound() {
    loadGameFXSound();
    loadGBSound();
    loadMusicWithKey(kGameBGM, kChristmasMusic[getBGMSeedNumber(kChristmasKind)]);
}

void SoundManager::preloadStomachSound() {
    loadGameFXSound();
    loadGBSound();
    loadMusicWithKey(kGameBGM, kStomachMusic);
}

void SoundManager::preloadHeartSound() {
    loadGameFXSound();
    loadGBSound();
    loadMusicWithKey(kGameBGM, kHeartMusic);
}

void SoundManager::preloadWitchsLoopSound() {
    loadGameFXSound();
    loadGBSound();
    loadMusicWithKey(kGameBGM, kMainThemes[1]);
}

void SoundManager::preloadRainbowSound() {
    loadGameFXSound();
    loadGBSound();
    loadMusicWithKey(kGameBGM, kRainbowMusic);
    // Must follow loadGameFXSound(), which would register the key again. Playing a key that is not
    // registered returns 0 without a sound.
    removeSoundWithKey(kFastPlatform);
}

// Returns an index into the theme array of that kind, drawn evenly from the unlocked ones. Index 0
// is always a candidate, so the modulo never divides by zero, and missing settings give 0. For
// example, kChristmasKind with items 52 and 54 owned gives {0, 1, 3}; a random 8 picks 8 % 3 = 2,
// which is index 3, BGM_XMAS_4.caf.
int SoundManager::getBGMSeedNumber(int kind) {
    const SoundSettings* s = settings();
    std::vector<int> candidates{0};
    if (kind == kMenuThemeKind && s && s->ownsCollectionItem(51)) candidates.push_back(1);
    if (kind == kChristmasKind)
        for (int k = 1; k <= 3; ++k)
            if (s && s->ownsCollectionItem(51 + k)) candidates.push_back(k);
    return candidates[arc4random() % candidates.size()];
}
