// Registration of the game's sound keys. The load operations never replace a
// registered key, so a group that changes the file behind a key removes the
// key first: every stage preload registers the effects (kept as they are),
// then a voice set (which drops "GAME_BGM" and the shared voice keys), then
// the stage's "GAME_BGM".
#include <cstdlib>
#include <vector>

#include "SoundKeys.h"
#include "SoundManager.h"
#include "Value.h"

using namespace soundkeys;

namespace {

// An item is owned when "collection<item>" holds an array whose element 1 is true.
bool ownsCollectionItem(const pf::Dictionary* collection, int item) {
    if (!collection) return false;
    auto* entry = pf::cast<pf::Array>(collection->objectForKey("collection" + std::to_string(item)));
    if (!entry || entry->count() < 2) return false;
    pf::Object* owned = entry->objectAtIndex(1);
    if (auto* n = pf::cast<pf::Number>(owned)) return n->boolValue();
    if (auto* s = pf::cast<pf::String>(owned)) return s->boolValue();
    return false;
}

}  // namespace

void SoundManager::loadGameFXSound() {
    for (const SoundKeyFile& e : kGameFX) loadSoundWithKey(e.key, e.file);
}

void SoundManager::clearCharactorSound() {
    removeMusicWithKey(kGameBGM);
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
    removeSoundWithKey(kFastPlatform);
}

int SoundManager::getBGMSeedNumber(int kind) {
    const pf::Dictionary* collection = settings() ? settings()->collectionDataDict() : nullptr;
    std::vector<int> candidates{0};
    if (kind == kMenuThemeKind && ownsCollectionItem(collection, 51)) candidates.push_back(1);
    if (kind == kChristmasKind)
        for (int k = 1; k <= 3; ++k)
            if (ownsCollectionItem(collection, 51 + k)) candidates.push_back(k);
    return candidates[arc4random() % candidates.size()];
}
