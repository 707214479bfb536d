/*
 * Keeps the player's progress, settings, collection and purchases in memory, along with the state
 * of the current run, and moves the lasting part to and from the user defaults. The constructor
 * loads the store, converting older layouts by their version number. A run goes from playStage
 * through the scoring calls to endStage, which updates statistics, opens stages, draws an item,
 * saves and then sends the record. Stages count from 1 while their slots count from 0, so stage s
 * lives in slot s - 1. Some setters save at once and others change memory alone, so check before
 * adding a caller.
 */
#include "framework/state/globalData.h"

#include "platform/ui/AlertView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>

#include "framework/state/CollectionEntry.h"
#include "framework/state/CollectionRuller.h"
#include "framework/state/V15StageData.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Shared.h"
#include "platform/foundation/UserDefaults.h"

namespace {

pf::SharedInstance<globalData> gSharedGlobalData;
// Optional: endStage and sendLogGame skip the log while this is null. The pointer is not deleted
// here, so the log must outlive its use or be reset through setGameLog.
GameResultLog* gGameLog = nullptr;

// Stage after stage k: the entry that follows the first entry equal to k; -1 ends the chain.
constexpr int kUnlockChain[10] = {1, 2, 3, 4, 6, 7, 8, -1, 0, 0};

pf::UserDefaults& store() { return pf::UserDefaults::standard(); }

// Takes the slot counted from 0, so the best score of stage 4 is under "SaveDataScore3". Changing
// a name here or at a caller cuts off progress already stored.
std::string slotKey(const char* name, int slot) { return pf::format("%s%1d", name, slot); }

// Stored values are read with the fallback of an absent key when they are
// missing or cannot be read as the type, so one bad value costs only itself.
pf::Number* storedNumber(std::string_view key) {
    pf::Object* value = store().objectForKey(key);
    // An absent key is normal and gives null without a log line; an unreadable value is logged
    // below.
    if (!value) return nullptr;
    if (auto* n = pf::cast<pf::Number>(value)) return n;
    if (auto* s = pf::cast<pf::String>(value)) {
        // Number text is tried first, so "1" becomes a number and the word tests see just what
        // could not be parsed. The words are case sensitive.
        if (pf::Number* parsed = pf::Number::decimalNumberWithString(s->str())) return parsed;
        const std::string& t = s->str();
        if (t == "YES" || t == "true") return pf::Number::numberWithBool(true);
        if (t == "NO" || t == "false") return pf::Number::numberWithBool(false);
    }
    pf::logf("globalData: saved value \"%.*s\" is unreadable (%s); using its default", static_cast<int>(key.size()),
             key.data(), value->description().c_str());
    return nullptr;
}

int readInt(std::string_view key, int fallback = 0) {
    pf::Number* n = storedNumber(key);
    if (!n) return fallback;
    const long long v = n->longLongValue();
    // Limits the value instead of letting the cast wrap: 5000000000 reads as 2147483647.
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

float readFloat(std::string_view key, float fallback = 0) {
    pf::Number* n = storedNumber(key);
    const float v = n ? n->floatValue() : fallback;
    // A stored infinity or NaN would spoil every later sum of play time, so it takes the fallback.
    return std::isfinite(v) ? v : fallback;
}

bool readBool(std::string_view key, bool fallback) {
    pf::Number* n = storedNumber(key);
    return n ? n->boolValue() : fallback;
}

// The bundle's default collection, or an empty one when the bundle has none.
pf::Dictionary* bundleCollection() {
    const std::string path = pf::Bundle::main().pathForResource("Collection", "plist");
    pf::Dictionary* dict = path.empty() ? nullptr : pf::Dictionary::dictionaryWithContentsOfFile(path);
    if (!dict) {
        pf::logf("globalData: the bundle has no readable \"Collection.plist\"; the collection is empty");
        // Returns an empty dictionary, not null, so callers can look up keys without a check.
        // saveData in turn refuses to store an empty collection.
        return pf::Dictionary::create();
    }
    return dict;
}

// Whether the store holds progress of some version.
bool storeHoldsProgress() {
    // One score or menu flag in any slot is enough, which lets load tell a new player from a save
    // whose version is lost or unreadable.
    for (int i = 0; i < globalData::kStageSlots; ++i) {
        if (store().objectForKey(slotKey("SaveDataMenuState", i)) || store().objectForKey(slotKey("SaveDataScore", i)))
            return true;
    }
    return false;
}

}  // namespace

globalData* globalData::sharedClass() {
    return gSharedGlobalData.get([] { return new globalData(); });
}

void globalData::purgeSharedClass() { gSharedGlobalData.purge(); }

void globalData::setGameLog(GameResultLog* log) { gGameLog = log; }

// load may call saveData while it converts or starts fresh, so the counter is zeroed after it. The
// sound manager gets this object last, when the sound flags already hold their loaded values.
globalData::globalData() {
    load();
    saveCount_ = 0;
    SoundManager::setSettings(this);
}

// Takes the settings back so that the sound manager does not keep a pointer to a destroyed object.
// Nothing is saved here; unsaved changes are lost.
globalData::~globalData() { SoundManager::setSettings(nullptr); }

// ---------------------------------------------------------------- loading

void globalData::load() {
    // Bean count, collection and thanks number are read before the version is looked at, because
    // they apply to every layout and the conversions work on the loaded collection.
    collectionJellyBean_ = readInt("SaveJellyCnt");
    selectScene_ = 0;

    pf::Object* stored = store().objectForKey("SaveCollection");
    if (auto* dict = pf::cast<pf::Dictionary>(stored)) {
        // Entries that lost their shape take the bundle's default, or go.
        pf::Dictionary* defaults = nullptr;
        for (auto entry : *dict) {
            if (CollectionEntry::isWellFormed(entry.value)) continue;
            // The bundle's list is read at the first malformed entry, and not at all when the
            // entries are sound.
            if (!defaults) defaults = bundleCollection();
            pf::logf("globalData: saved collection entry %s is malformed; using its default",
                     entry.key->description().c_str());
            if (pf::Object* fresh = defaults->objectForKey(entry.key))
                dict->setObject(fresh, entry.key);
            else
                dict->removeObjectForKey(entry.key);
        }
        collectionDataDict_ = dict;
    } else {
        if (stored) pf::logf("globalData: saved collection is not a dictionary; using the default collection");
        collectionDataDict_ = bundleCollection();
    }

    thxForJellyNumber_ = readInt("SaveThxForJelly");

    pf::Object* versionValue = store().objectForKey("SaveDataVersion");
    pf::Number* version = storedNumber("SaveDataVersion");
    // A version must be a whole number from 1 to 3. A stored 4 or 2.5 counts as unknown and goes
    // to the progress check below instead of being cut to a known version.
    const bool knownVersion = version && version->isIntegral() && version->intValue() >= 1 && version->intValue() <= 3;
    if (knownVersion && version->intValue() == 3) {
        readSavedProgress();
    } else if (knownVersion && version->intValue() == 2) {
        // Just the collection differs from the current layout. This path does not save, so the
        // store keeps version 2, and the conversion is repeated on each load, until something
        // calls saveData.
        convertCollectionDataV1fromV0();
        readSavedProgress();
    } else if (knownVersion && version->intValue() == 1) {
        readVersion1();
        // readVersion1 has already saved in the current layout, so this reads back the converted
        // values.
        readSavedProgress();
    } else if (storeHoldsProgress()) {
        // Never start over on top of saved progress: read it as the current format.
        pf::logf("globalData: save version %s is unknown; reading the progress as version %d",
                 versionValue ? versionValue->description().c_str() : "(none)", kSaveDataVersion);
        readSavedProgress();
    } else {
        // Reached when there is neither a known version nor any progress, so the save made by
        // startEmpty overwrites none.
        startEmpty();
    }

    isSaveNotiMsg_ = readBool("SaveDataIsSaveNoti", false);
    multiplyScore_ = 1;
    isNewStageOpened_ = false;
    // Stages 9 and 10 are open whatever the store says. This comes after the branches because each
    // of them fills these slots too.
    menuState_[8] = true;
    menuState_[9] = true;
}

// Each value has its own default, so a partly filled store still loads: sound, music and help
// start on, counts start at 0.
void globalData::readSavedProgress() {
    playBGM_ = readBool("SaveDataBGM", true);
    playSound_ = readBool("SaveDataSond", true);
    showHelp_ = readBool("SaveDataHelp", true);
    for (int i = 0; i < kStageSlots; ++i) {
        const auto s = static_cast<size_t>(i);
        gameScore_[s] = readInt(slotKey("SaveDataScore", i));
        cntStageSelect_[s] = readInt(slotKey("SaveDataPlaySelect", i));
        cntUntilClear_[s] = readInt(slotKey("SaveDataCntClear", i));
        playTimeUntilClear_[s] = readFloat(slotKey("SaveDataPlayTime", i));
    }
    isCanInfinity_ = readBool("SaveDataInfinity", false);
    // Stages 1 and 2 are open regardless of their stored flags.
    menuState_[0] = true;
    menuState_[1] = true;
    for (int i = 2; i < kStageSlots; ++i) {
        // Stage 5's flag defaults to the like flag.
        pf::Number* stored = storedNumber(slotKey("SaveDataMenuState", i));
        // A stored flag wins, even when it is false. The like value is looked up for slot 4 alone,
        // and just when that flag is missing.
        menuState_[static_cast<size_t>(i)] = stored ? stored->boolValue() : i == 4 && readLikeInfo() != 0;
    }
    cntHeart1Buy_ = readInt("SaveCntHeart1");
    cntHeart2Buy_ = readInt("SaveCntHeart2");
    cntHeart3Buy_ = readInt("SaveCntHeart3");
    isRestore_ = readBool("IsResotre", false);
}

// Reads the old flags, moves them to the current slots in memory and then saves. The flags must be
// read before saveData, which writes over the same keys.
void globalData::readVersion1() {
    convertCollectionDataV1fromV0();
    readSavedProgress();

    // The first layout kept other stages in slots 1 to 3.
    const bool stored1 = readBool(slotKey("SaveDataMenuState", 1), false);
    const bool stored2 = readBool(slotKey("SaveDataMenuState", 2), false);
    const bool stored3 = readBool(slotKey("SaveDataMenuState", 3), false);
    menuState_[0] = true;
    menuState_[1] = true;
    // The flags move up one slot with their sense reversed: a stored true in slot 1 closes stage
    // 3, and a false or missing one opens it. Slot 2 does the same for stage 4.
    menuState_[2] = !stored1;
    menuState_[3] = !stored2;
    // With the old flag true, stage 5 opens just for a nonzero like value; otherwise it opens
    // outright.
    menuState_[4] = stored3 ? readLikeInfo() != 0 : true;
    for (int i = 5; i < kStageSlots; ++i) menuState_[static_cast<size_t>(i)] = false;
    // Copy first, then clear: a score of 4000 in slot 3 ends up in slot 5, and slot 3 starts again
    // at 0 with its counters.
    gameScore_[5] = gameScore_[3];
    gameScore_[3] = 0;
    cntStageSelect_[3] = 0;
    cntUntilClear_[3] = 0;
    playTimeUntilClear_[3] = 0;
    // Unlocked infinity opens every stage except stage 5, which keeps the result worked out above.
    if (isCanInfinity_) {
        for (int i = 0; i < kStageSlots; ++i)
            if (i != 4) menuState_[static_cast<size_t>(i)] = true;
    }
    cntHeart1Buy_ = cntHeart2Buy_ = cntHeart3Buy_ = 0;
    isRestore_ = false;
    // Writes the current version number along with the moved slots, so this conversion is not
    // applied a second time to data already moved.
    saveData();
}

void globalData::startEmpty() {
    playBGM_ = playSound_ = showHelp_ = true;
    gameScore_.fill(0);
    cntStageSelect_.fill(0);
    cntUntilClear_.fill(0);
    playTimeUntilClear_.fill(0);
    // Opens stages 1 and 2; the like value below may add stage 5, and load adds stages 9 and 10
    // afterwards.
    for (int i = 0; i < kStageSlots; ++i) menuState_[static_cast<size_t>(i)] = i < 2;
    isInfinity_ = false;
    if (readLikeInfo() != 0) menuState_[4] = true;
    cntHeart1Buy_ = cntHeart2Buy_ = cntHeart3Buy_ = 0;
    isRestore_ = false;
    saveData();
}

// Also refreshes likeGame_, so calling it is more than a query. Callers treat any nonzero value as
// liked.
int globalData::readLikeInfo() {
    likeGame_ = readInt("KESKLUNGELIKE");
    return likeGame_;
}

// Starts from the bundle's list and carries over just the owned and new marks, so all other fields
// take the bundle's values. Items the bundle no longer has are dropped, and an old entry that is
// not an array leaves the default untouched.
void globalData::convertCollectionDataV1fromV0() {
    pf::Dictionary* fresh = bundleCollection();
    if (collectionDataDict_) {
        for (auto entry : *collectionDataDict_) {
            pf::Object* target = fresh->objectForKey(entry.key);
            if (!target) continue;
            auto* old = pf::cast<pf::Array>(entry.value);
            if (!old) continue;
            for (size_t element : {CollectionEntry::kOwned, CollectionEntry::kNew}) {
                if (pf::Number* mark = CollectionEntry::numberAt(old, element))
                    CollectionEntry::setBoolAt(target, element, mark->boolValue());
            }
        }
    }
    collectionDataDict_ = fresh;
}

// ---------------------------------------------------------------- saving

void globalData::saveData() {
    // Counts calls, not successful writes. The values of the current run, such as gameScore0_ and
    // playTime_, are not stored.
    ++saveCount_;
    pf::UserDefaults& d = store();
    d.setInteger(thxForJellyNumber_, "SaveThxForJelly");
    d.setInteger(collectionJellyBean_, "SaveJellyCnt");
    // An empty collection (no bundle list) leaves the stored one alone.
    if (collectionDataDict_ && !collectionDataDict_->empty()) d.setObject(collectionDataDict_, "SaveCollection");
    // Written with each save, since the rest of the data is always in the current layout by now.
    d.setInteger(kSaveDataVersion, "SaveDataVersion");
    d.setBool(playBGM_, "SaveDataBGM");
    d.setBool(playSound_, "SaveDataSond");
    d.setBool(showHelp_, "SaveDataHelp");
    for (int i = 0; i < kStageSlots; ++i)
        d.setBool(menuState_[static_cast<size_t>(i)], slotKey("SaveDataMenuState", i));
    for (int i = 0; i < kStageSlots; ++i) {
        const auto s = static_cast<size_t>(i);
        d.setInteger(gameScore_[s], slotKey("SaveDataScore", i));
        d.setInteger(cntStageSelect_[s], slotKey("SaveDataPlaySelect", i));
        d.setInteger(cntUntilClear_[s], slotKey("SaveDataCntClear", i));
        d.setFloat(playTimeUntilClear_[s], slotKey("SaveDataPlayTime", i));
    }
    d.setBool(isCanInfinity_, "SaveDataInfinity");
    d.setInteger(cntHeart1Buy_, "SaveCntHeart1");
    d.setInteger(cntHeart2Buy_, "SaveCntHeart2");
    d.setInteger(cntHeart3Buy_, "SaveCntHeart3");
    d.setBool(isRestore_, "IsResotre");
    d.synchronize();
}

bool globalData::getMenuState(int slot) const { return slotValue(menuState_, slot); }

void globalData::setMenuState(int slot, bool value) {
    // A slot outside the range changes nothing, though the save below still takes place.
    if (slot >= 0 && slot < kStageSlots) menuState_[static_cast<size_t>(slot)] = value;
    saveData();
}

// ---------------------------------------------------------------- settings and message

void globalData::setMusicVolumeToDefault() { SoundManager::sharedSoundManager()->setMusicVolumeToDefault(); }

void globalData::setSoundVolumeToDefault() { SoundManager::sharedSoundManager()->setSoundVolumeToDefault(); }

void globalData::setNotiMsg(const std::string* text) {
    pf::UserDefaults& d = store();
    // The flag is kept in memory and in the store. saveData does not write it, so this method
    // stores it itself. With null text the flag is set without a message, and drawNotiMsg then
    // shows no alert and clears the flag.
    isSaveNotiMsg_ = true;
    if (text)
        d.setObject(pf::String::create(*text), "SaveDataNotiMsg");
    else
        d.removeObjectForKey("SaveDataNotiMsg");
    d.setBool(true, "SaveDataIsSaveNoti");
    d.synchronize();
}

void globalData::drawNotiMsg() {
    if (!isSaveNotiMsg_) return;
    pf::String* text = store().stringForKey("SaveDataNotiMsg");
    pf::logf("notimsg is : %s", text ? text->utf8() : "(null)");
    if (text) pf::AlertView::show("", text->str(), "", {"ok"}, nullptr);
    // Clearing right after showing keeps the message from appearing again on the next call or the
    // next start.
    clearNotiMsg();
}

void globalData::clearNotiMsg() {
    if (!isSaveNotiMsg_) return;
    isSaveNotiMsg_ = false;
    pf::UserDefaults& d = store();
    // Just the flag is reset; the text stays in the store until setNotiMsg replaces or removes it.
    d.setBool(false, "SaveDataIsSaveNoti");
    d.synchronize();
}

// Any button has the same effect, as the index is ignored.
void globalData::alertViewClickedButtonAtIndex(int) {
    isRestore_ = true;
    saveData();
}

// ---------------------------------------------------------------- collection

void globalData::markAllCollected(bool value) {
    // Sets the owned and new marks together and does not save; the change lasts only if saveData
    // is called later.
    if (!collectionDataDict_) return;
    for (auto entry : *collectionDataDict_) {
        CollectionEntry::setBoolAt(entry.value, CollectionEntry::kOwned, value);
        CollectionEntry::setBoolAt(entry.value, CollectionEntry::kNew, value);
    }
}

void globalData::initCollectedItemToAllZero() { markAllCollected(false); }
void globalData::initCollectedItemToAllYES() { markAllCollected(true); }

int globalData::countCollectedItem() const {
    int n = 0;
    if (collectionDataDict_)
        for (auto entry : *collectionDataDict_) n += CollectionEntry::boolAt(entry.value, CollectionEntry::kOwned);
    return n;
}

// Counts owned items whose stage field matches; collectionCount gives the total for the same
// stage, owned or not.
int globalData::countStageCollectedItem(int stage) const {
    int n = 0;
    if (collectionDataDict_)
        for (auto entry : *collectionDataDict_)
            n += CollectionEntry::boolAt(entry.value, CollectionEntry::kOwned) &&
                 CollectionEntry::intAt(entry.value, CollectionEntry::kStage) == stage;
    return n;
}

int globalData::collectionCount(int stage) const {
    int n = 0;
    if (collectionDataDict_)
        for (auto entry : *collectionDataDict_)
            n += CollectionEntry::intAt(entry.value, CollectionEntry::kStage) == stage;
    return n;
}

// ---------------------------------------------------------------- purchases

void globalData::clearBuyHeart() { cntHeart1Buy_ = cntHeart2Buy_ = cntHeart3Buy_ = 0; }

// Saved at once, so the purchase survives if the app ends before the run does.
void globalData::buyHeart1() {
    ++cntHeart1Buy_;
    saveData();
}

void globalData::buyHeart2() {
    ++cntHeart2Buy_;
    saveData();
}

void globalData::buyHeart3() {
    ++cntHeart3Buy_;
    saveData();
}

int globalData::getCntBuyHeart() const {
    // The three purchases are worth 1, 2 and 3 lives. One of the first and one of the second give
    // 3; two of the third give 6, which is limited to 3. The sum is 64 bits wide so that large
    // counts cannot overflow.
    const long long lives = static_cast<long long>(cntHeart1Buy_) + 2LL * cntHeart2Buy_ + 3LL * cntHeart3Buy_;
    return static_cast<int>(std::clamp<long long>(lives, 0, 3));
}

// ---------------------------------------------------------------- the run

void globalData::playStage() {
    // Must come before each run: endStage adds playTime_ to the totals and sets isHighScore_
    // without ever clearing it. The selected stage and bought hearts are left alone.
    initScore();
    isHighScore_ = false;
    playTime_ = 0;
    useLife_ = 0;
    getLife_ = 0;
    isCleared_ = false;
    isInfinity_ = false;
}

void globalData::initScore() {
    gameScore0_ = 0;
    multiplyScore_ = 1;
}

void globalData::upGameScore(int points) {
    // Adds in 64 bits and then limits the result, so a huge score stays at the int maximum instead
    // of turning negative.
    const long long sum = static_cast<long long>(gameScore0_) + points;
    gameScore0_ = static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
}

// Starts at 1 through initScore and stops growing at 30.
void globalData::upMultiplyBonus() { multiplyScore_ = std::min(multiplyScore_ + 1, 30); }

bool globalData::ownsCollectionItem(int item) const {
    if (!collectionDataDict_) return false;
    return CollectionEntry::boolAt(collectionDataDict_->objectForKey(CollectionEntry::key(item)),
                                   CollectionEntry::kOwned);
}

// Order matters: statistics and unlocks first, then the item draw, then the save, and last the
// record, so that both the save and the record hold the final values of the run.
void globalData::endStage(bool cleared, const V15StageDataOwner* run) {
    int moduleId = 0;
    if (run) {
        // Without a run, or without stage data, the module number stays 0.
        if (V15StageData* data = run->stageData()) moduleId = data->getModuleID(run->currentModule());
    }
    if (gGameLog) gGameLog->setDeadPosModule(moduleId);

    isCleared_ = cleared;
    const int s = selectStage_;
    pf::logf("globalData: stage %d %s with score %d", s, cleared ? "cleared" : "lost", gameScore0_);
    if (s >= 1 && s <= kStageSlots) {
        const auto slot = static_cast<size_t>(s - 1);
        ++cntStageSelect_[slot];
        // A count of 0 means the stage was never cleared, so time keeps adding up until the first
        // clear. Lost runs of 40 and 50 seconds and a clear after 60 store 150 seconds and 3
        // plays; later runs change neither.
        if (cntUntilClear_[slot] == 0) {
            playTimeUntilClear_[slot] += playTime_;
            if (cleared) cntUntilClear_[slot] = cntStageSelect_[slot];
        }
        // An equal score is no new record, and the score of a lost run is not kept even if it is
        // higher.
        if (cleared && gameScore0_ > gameScore_[slot]) {
            isHighScore_ = true;
            gameScore_[slot] = gameScore0_;
        }
        if (s == 4 && cleared && !isCanInfinity_) isCanInfinity_ = true;
        // Asking isLockNext first means that clearing a stage again does not raise
        // isNewStageOpened_ for a stage that is already open.
        if (s <= 9 && cleared && isLockNext(s)) unlockNext(s);
    } else {
        pf::logf("globalData: a run ended with no stage chosen (%d); no statistics kept", s);
    }

    if (cleared) {
        pf::Ref<CollectionRuller> roulette = pf::make<CollectionRuller>();
        // The draw happens inside the argument of the log call, so deleting this line would also
        // remove the player's item.
        pf::logf("globalData :: You got collection Item %d ", roulette->runRullet());
    }
    saveData();
    sendLogGame();
}

void globalData::sendLogGame() {
    // Does no saving or resetting of its own. Play times are cut to whole seconds, and the slot
    // getters take s - 1 while the collection count takes the stage itself.
    if (!gGameLog) return;
    const int s = selectStage_;
    gGameLog->sendGameRecord(90, {
                                     {"STGID", s},
                                     {"PLYCNT_FC", cntUntilClear(s - 1)},
                                     {"PLYCNT_ACC", cntStageSelect(s - 1)},
                                     {"PLYTM", static_cast<long>(playTime_)},
                                     {"PLYTM_FC", static_cast<long>(playTimeUntilClear(s - 1))},
                                     {"CL_OWN_NST", countStageCollectedItem(s)},
                                     {"CL_OWN", countCollectedItem()},
                                     {"JB_OWN", collectionJellyBean_},
                                     {"LF_USED", useLife_},
                                     {"BS", getLife_},
                                     {"CLR_ST", isCleared_ ? 1 : 0},
                                     {"ADDHT", getCntBuyHeart()},
                                 });
}

// ---------------------------------------------------------------- progression

int globalData::nextStage(int stage) {
    // Stops one short of the end so that the entry after the match exists.
    for (int i = 0; i + 1 < 10; ++i) {
        if (kUnlockChain[i] == stage) {
            const int next = kUnlockChain[i + 1];
            // Stage 4 leads to 6, so stage 5 is not opened this way. Stage 8 meets -1 and gives 0,
            // which means no next stage; stage 5 is not in the chain and also gives 0.
            return next >= 1 && next <= kStageSlots ? next : 0;
        }
    }
    return 0;
}

bool globalData::isLockNext(int stage) const {
    const int next = nextStage(stage);
    // False both when the next stage is open and when there is none, so true means unlockNext has
    // something to do.
    return next != 0 && !menuState_[static_cast<size_t>(next - 1)];
}

void globalData::unlockNext(int stage) {
    const int next = nextStage(stage);
    if (next == 0) return;
    // Changes memory only; endStage saves afterwards, and another caller would have to do so
    // itself.
    menuState_[static_cast<size_t>(next - 1)] = true;
    isNewStageOpened_ = true;
}

int globalData::getMonth() const {
    const std::time_t now = static_cast<std::time_t>(pf::Date::now()->timeIntervalSince1970());
    std::tm local{};
    localtime_r(&now, &local);
    // tm_mon runs from 0 to 11, so January becomes 1. The date follows the device's time zone.
    return local.tm_mon + 1;
}

int globalData::getDay() const {
    const std::time_t now = static_cast<std::time_t>(pf::Date::now()->timeIntervalSince1970());
    std::tm local{};
    localtime_r(&now, &local);
    // tm_mday already starts at 1 and needs no correction.
    return local.tm_mday;
}

// ---------------------------------------------------------------- chase mode

void globalData::closeEnemy() { distanceEnemyToGb_ = std::max(distanceEnemyToGb_ - 40, 120); }

void globalData::closeEnemyAtModuleChange() {
    // Steps down by 40 but stops at 160: 280 goes to 240, 200 and 160, and 180 goes to 160. The
    // test matters for distances below 160, which closeEnemy can reach; without it, max would push
    // the enemy back out to 160.
    if (distanceEnemyToGb_ > 160) distanceEnemyToGb_ = std::max(distanceEnemyToGb_ - 40, 160);
}

// The opposite step, limited to 280, so 260 becomes 280 and not 300.
void globalData::apartEnemy() { distanceEnemyToGb_ = std::min(distanceEnemyToGb_ + 40, 280); }
