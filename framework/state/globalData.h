// The global game state: settings, open stages, best scores and play statistics
// per stage, the collection, purchased life packs, the chosen stage and the
// bookkeeping of the run in progress. It loads the saved progress from the user
// defaults when made (converting the two older save versions) and writes it
// back in one pass with saveData(); setters never save.
//
// Per-stage values live in ten slots, stage n in slot n - 1.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/sound/SoundManager.h"
#include "framework/state/GameResultLog.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class V15StageDataOwner;

class globalData : public pf::Object, public SoundSettings {
public:
    PF_CLASS(globalData)
    static constexpr int kStageSlots = 10;
    // The format version saveData() writes.
    static constexpr int kSaveDataVersion = 3;

    static globalData* sharedClass();
    static void purgeSharedClass();
    // Not owned; nullptr sends nothing.
    static void setGameLog(GameResultLog* log);

    // --- Saved progress. ---

    // Writes every persistent field and synchronizes the store.
    void saveData();
    // Saves since the state was loaded.
    int saveCount() const { return saveCount_; }
    // Reads "KESKLUNGELIKE" (nonzero: the game's social page was liked).
    int readLikeInfo();
    // Keeps the stored owned and new marks in a fresh copy of the bundle's collection.
    void convertCollectionDataV1fromV0();

    // Open flag of a stage slot (0-based); false outside 0-9.
    bool getMenuState(int slot) const;
    // Sets the flag of slots 0-9 (others change nothing) and always saves.
    void setMenuState(int slot, bool value);

    // --- Settings and screen values. ---

    bool playSound() const override { return playSound_; }
    void setPlaySound(bool on) { playSound_ = on; }
    bool playBGM() const override { return playBGM_; }
    void setPlayBGM(bool on) { playBGM_ = on; }
    bool showHelp() const { return showHelp_; }
    void setShowHelp(bool on) { showHelp_ = on; }
    bool isInfinity() const { return isInfinity_; }
    void setIsInfinity(bool on) { isInfinity_ = on; }
    int selectStage() const { return selectStage_; }
    void setSelectStage(int stage) { selectStage_ = stage; }
    int selectOrder() const { return selectOrder_; }
    void setSelectOrder(int order) { selectOrder_ = order; }
    int selectScene() const { return selectScene_; }
    void setSelectScene(int scene) { selectScene_ = scene; }
    // 0 easy, 1 normal, 2 hard.
    int levelMode() const { return levelMode_; }
    void setLevelMode(int mode) { levelMode_ = mode; }
    float collectionRoomWidth() const { return collectionRoomWidth_; }
    void setCollectionRoomWidth(float width) { collectionRoomWidth_ = width; }
    bool isTwitterLogin() const { return isTwitterLogin_; }
    void setIsTwitterLogin(bool on) { isTwitterLogin_ = on; }
    bool isSettingsOn() const { return isSettingsOn_; }
    void setIsSettingsOn(bool on) { isSettingsOn_ = on; }
    bool isRestore() const { return isRestore_; }
    void setIsRestore(bool on) { isRestore_ = on; }
    bool isChristmas() const { return false; }

    void setMusicVolumeToDefault();
    void setSoundVolumeToDefault();

    // --- Pushed message. ---

    // Stores the text under "SaveDataNotiMsg" (nullptr removes it) and marks it waiting.
    void setNotiMsg(const std::string* text);
    // Shows a waiting message once, then drops it.
    void drawNotiMsg();
    // Drops a waiting message without showing it.
    void clearNotiMsg();
    bool isSaveNotiMsg() const { return isSaveNotiMsg_; }
    void setIsSaveNotiMsg(bool on) { isSaveNotiMsg_ = on; }
    // The message alert's button: marks a restore and saves.
    void alertViewClickedButtonAtIndex(int buttonIndex);

    // --- Collection. ---

    pf::Dictionary* collectionDataDict() const { return collectionDataDict_; }
    // Whether the entry of the item is marked owned (false when it is missing or malformed).
    bool ownsCollectionItem(int item) const override;
    void setCollectionDataDict(pf::Dictionary* dict) { collectionDataDict_ = dict; }
    int collectionJellyBean() const { return collectionJellyBean_; }
    void setCollectionJellyBean(int n) { collectionJellyBean_ = n; }
    int thxForJellyNumber() const { return thxForJellyNumber_; }
    void setThxForJellyNumber(int n) { thxForJellyNumber_ = n; }
    void initCollectedItemToAllZero();
    void initCollectedItemToAllYES();
    // Owned entries; owned entries of a stage; all entries of a stage.
    int countCollectedItem() const;
    int countStageCollectedItem(int stage) const;
    int collectionCount(int stage) const;

    // --- Purchases. ---

    int cntHeart1Buy() const { return cntHeart1Buy_; }
    int cntHeart2Buy() const { return cntHeart2Buy_; }
    int cntHeart3Buy() const { return cntHeart3Buy_; }
    void clearBuyHeart();
    void buyHeart1();
    void buyHeart2();
    void buyHeart3();
    // Extra starting lives: min(3, packs1 + 2 x packs2 + 3 x packs3).
    int getCntBuyHeart() const;

    // --- Per-stage statistics (slot 0-9; 0 outside). ---

    int gameScore(int slot) const { return slotValue(gameScore_, slot); }
    int cntStageSelect(int slot) const { return slotValue(cntStageSelect_, slot); }
    int cntUntilClear(int slot) const { return slotValue(cntUntilClear_, slot); }
    float playTimeUntilClear(int slot) const { return slotValue(playTimeUntilClear_, slot); }
    // Finished runs of a stage (1-based).
    int getCntPlayStage(int stage) const { return cntStageSelect(stage - 1); }
    // Best score of slot 3.
    int getInfinityScore() const { return gameScore_[3]; }

    // --- The run. ---

    // Start of a run: score, multiplier, time, lives and flags reset.
    void playStage();
    void initScore();
    void upGameScore(int points);
    int getGameScore() const { return gameScore0_; }
    int getMultiplyBonus() const { return multiplyScore_; }
    // + 1, at most 30.
    void upMultiplyBonus();
    void resetMultiplyBonus() { multiplyScore_ = 1; }
    void addPlayTime(float seconds) { playTime_ += seconds; }
    // End of a run: statistics, unlocks, the collection roulette on a clear,
    // saving and the game record. `run` is the game screen (the module the run
    // ended in goes to the game log); nullptr reports module 0.
    void endStage(bool cleared, const V15StageDataOwner* run);
    // The game record (90).
    void sendLogGame();

    bool isHighScore() const { return isHighScore_; }
    float playTime() const { return playTime_; }
    void setPlayTime(float t) { playTime_ = t; }
    int useLife() const { return useLife_; }
    void setUseLife(int n) { useLife_ = n; }
    int getLife() const { return getLife_; }
    void setGetLife(int n) { getLife_ = n; }
    bool isCleared() const { return isCleared_; }
    void setIsCleared(bool on) { isCleared_ = on; }
    bool isNewStageOpened() const { return isNewStageOpened_; }
    void setIsNewStageOpened(bool on) { isNewStageOpened_ = on; }

    // --- Progression. ---

    // The stage is in the unlock chain, has a successor, and that one is closed.
    bool isLockNext(int stage) const;
    // Opens the successor's slot and marks a new stage opened; does not save.
    void unlockNext(int stage);
    bool isCanInfinity() const { return isCanInfinity_; }
    void setIsCanInfinity(bool on) { isCanInfinity_ = on; }
    bool isShowInfinityPopUP() const { return false; }
    int getMonth() const;
    int getDay() const;

    // --- Chase mode: the gap between the enemy and the hero, 120 to 280. ---

    int distanceEnemyToGb() const { return distanceEnemyToGb_; }
    void setDistanceEnemyToGb(int gap) { distanceEnemyToGb_ = gap; }
    void closeEnemy();
    void closeEnemyAtModuleChange();
    void apartEnemy();
    bool isReachEnemy() const { return distanceEnemyToGb_ <= 120; }
    // Where the chasing enemy stands, as it reports each frame.
    float enemyPosX() const { return enemyPosX_; }
    void setEnemyPosX(float x) { enemyPosX_ = x; }
    bool isAlreadyCollision() const { return isAlreadyCollision_; }
    void setIsAlreadyCollision(bool on) { isAlreadyCollision_ = on; }

    // --- Platform contact flags. ---

    bool isRunning() const { return isRunning_; }
    void setIsRunning(bool on) { isRunning_ = on; }
    bool isFloor() const { return isFloor_; }
    void setIsFloor(bool on) { isFloor_ = on; }

private:
    globalData();
    ~globalData() override;

    template <class T>
    static T slotValue(const std::array<T, kStageSlots>& a, int slot) {
        return slot >= 0 && slot < kStageSlots ? a[static_cast<size_t>(slot)] : T{};
    }
    void load();
    // The common read of the current format.
    void readSavedProgress();
    void readVersion1();
    void startEmpty();
    // Sets elements 1 and 2 of every entry.
    void markAllCollected(bool value);
    // The successor of a stage in the unlock chain, 0 when none.
    static int nextStage(int stage);

    bool playSound_ = true;
    bool playBGM_ = true;
    bool isInfinity_ = false;
    bool showHelp_ = true;
    int selectStage_ = 0;
    int selectOrder_ = 0;
    int selectScene_ = 0;
    bool isHighScore_ = false;
    int levelMode_ = 0;
    std::array<bool, kStageSlots> menuState_{};
    int gameScore0_ = 0;
    int multiplyScore_ = 1;
    int likeGame_ = 0;
    float collectionRoomWidth_ = 0;
    int collectionJellyBean_ = 0;
    pf::Ref<pf::Dictionary> collectionDataDict_;
    int thxForJellyNumber_ = 0;
    std::array<int, kStageSlots> gameScore_{};
    std::array<int, kStageSlots> cntStageSelect_{};
    std::array<int, kStageSlots> cntUntilClear_{};
    std::array<float, kStageSlots> playTimeUntilClear_{};
    float playTime_ = 0;
    int useLife_ = 0;
    int getLife_ = 0;
    bool isCleared_ = false;
    bool isCanInfinity_ = false;
    bool isNewStageOpened_ = false;
    int cntHeart1Buy_ = 0;
    int cntHeart2Buy_ = 0;
    int cntHeart3Buy_ = 0;
    bool isRestore_ = false;
    bool isSaveNotiMsg_ = false;
    bool isTwitterLogin_ = false;
    bool isSettingsOn_ = false;
    int distanceEnemyToGb_ = 280;
    float enemyPosX_ = 0;
    bool isAlreadyCollision_ = false;
    bool isRunning_ = false;
    bool isFloor_ = false;
    int saveCount_ = 0;
};
