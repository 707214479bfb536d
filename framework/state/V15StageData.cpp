/*
 * Builds a stage's list of modules from the two tables and answers per-module questions from it.
 * setStageNum drives the work: it clears the old stage, finds the table rows, lets the first row
 * fix lives, play time and module length, appends the modules of further rows, then picks the
 * ending. The per-module lists and fixed arrays share one index, so an entry must go into each of
 * them even when a cell is missing. Table rows count from 1 but module indices count from 0.
 */
#include "framework/state/V15StageData.h"

#include <cmath>
#include <iterator>

#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "engine/core/textures/CCTextureCache.h"
#include "framework/state/ParsMgr.h"
#include "framework/state/globalData.h"
#include "platform/foundation/Log.h"

namespace {

// Shared by all stages and null until installed, so it has to be set before a stage is built;
// addDataByNum stores the bare theme number otherwise.
V15StageData::StageResMaker gStageResMaker = nullptr;
V15StageData::SceneFileReader gSceneFileReader = nullptr;

// Stage 5's snowfall.
const char* const kSnowImages[] = {"snow.png", "snow1.png"};

// Asked for by name on each use instead of being kept, so a table dropped from the ParsMgr cache
// leaves no stale pointer here. A table that can't be loaded is null, and its cells read as 0.
pf::Array* stageTable() { return ParsMgr::sharedInstance()->getParsDict("StageData"); }
pf::Array* moduleTable() { return ParsMgr::sharedInstance()->getParsDict("ModuleInfo"); }

int cellInt(pf::Array* table, const std::string& key, int y) {
    return JSONParser::intValue(JSONParser::getValueWithKey(table, key, y));
}
float cellFloat(pf::Array* table, const std::string& key, int y) {
    return JSONParser::floatValue(JSONParser::getValueWithKey(table, key, y));
}

// Counts from 0, unlike the table rows. A null or empty list and an index outside it give 0.
float numberAt(const pf::Array* a, int index) {
    if (!a || a->empty() || index < 0 || static_cast<size_t>(index) >= a->count()) return 0;
    return JSONParser::floatValue(a->objectAtIndex(static_cast<size_t>(index)));
}

}  // namespace

// The position in this list is the kind number handed to setProb, so reordering the names would
// give weights to the wrong patterns.
const char* const V15StageData::kPatternColumns[kPatternKinds] = {
    "normal",        "jumpEasy",      "jumpHard",        "slideEasy",     "slideHard",      "hook",
    "combination",   "hookTraning",   "TrainingJump",    "TrainingSlide", "TrainingHook",   "BH_Veasy",
    "BH_Easy",       "BH_Enormal",    "BH_Normal",       "BH_Nhard",      "BH_Hard",        "BH_Crazy",
    "jumpjumpjump1", "jumpjumpjump2", "slideslideslide", "jumpSlideJump", "slidejumpslide", "hookhookhook",
    "hookhookhook2",
};

// --- V15ModuleEnd ---

V15ModuleEnd::V15ModuleEnd(bool use, int count, int relax1, int relax2, int relax3, int relax4, int relax5)
    : cntRelax_(count), bUse_(use), aRelax_{relax1, relax2, relax3, relax4, relax5} {}

V15ModuleEnd* V15ModuleEnd::ModuleEndUse(bool use, int count, int relax1, int relax2, int relax3, int relax4,
                                         int relax5) {
    return pf::autoreleased<V15ModuleEnd>(use, count, relax1, relax2, relax3, relax4, relax5);
}

int V15ModuleEnd::getRelax(int index) const {
    return index >= 0 && index < 5 ? aRelax_[static_cast<size_t>(index)] : 0;
}

// --- V15StageData ---

void V15StageData::setStageResMaker(StageResMaker maker) { gStageResMaker = maker; }
void V15StageData::setSceneFileReader(SceneFileReader reader) { gSceneFileReader = reader; }

// The flag matters just while setStageNum fills moduleEnd_; resetting it afterwards leaves the
// list already built in place.
V15StageData::V15StageData(int stage, bool) {
    setStageNum(stage);
    bUseModuleEnd_ = false;
}

V15StageData::~V15StageData() { clearData(); }

V15StageData* V15StageData::makeStageNum(int stage) { return pf::autoreleased<V15StageData>(stage, false); }

// Leaves cntModule_ and the fixed arrays as they are, which is why getters that use the lists
// check them as well as the count. The snow test asks globalData for the selected stage, not this
// object for its own.
void V15StageData::clearData() {
    resArray_ = nullptr;
    speedRateArray_ = nullptr;
    speedBG_ = nullptr;
    moduleEnd_ = nullptr;
    endingAniTag_.clear();
    etcImage_ = nullptr;
    if (globalData::sharedClass()->selectStage() == 5)
        for (const char* image : kSnowImages) CCTextureCache::sharedTextureCache()->removeTextureForKey(image);
}

// Goes through stageNumbers like any other stage, so the level mode still decides which row is
// read.
void V15StageData::changeInfinity() { setStageNum(6); }

// The lists must exist before setStageData runs, because addDataByNum appends to them without a
// check.
void V15StageData::setStageNum(int stage) {
    clearData();
    resArray_ = pf::make<pf::Array>();
    speedRateArray_ = pf::make<pf::Array>();
    speedBG_ = pf::make<pf::Array>();

    const std::vector<int> numbers = stageNumbers(stage);
    // stageNumbers gives one number or eight, so front() has a value. For stage 9 stageNum_
    // becomes 50, not 9.
    stageNum_ = numbers.front();
    if (stage == 9 || stage == 10) {
        moduleEnd_ = pf::make<pf::Array>();
        bUseModuleEnd_ = true;
    }

    pf::logf("stage num : %d", stageNum_);
    // The first row must go through setStageData, which resets the module count and sets the
    // length; the other rows just append and take over that length.
    setStageData(getStageDataID(stageNum_));
    for (size_t i = 1; i < numbers.size(); ++i) addAnotherStageData(getStageDataID(numbers[i]));

    // Switches on the stage asked for, since stageNum_ may carry the level mode offset. A stage
    // not listed keeps the previous eType_ and loop flag, with the ending tag already emptied by
    // clearData.
    switch (stage) {
        case 1:
            eType_ = 0;
            endingAniTag_ = "kk_runIntro2";
            isLoopEndingAni_ = true;
            break;
        case 2:
        case 3:
        case 4:
            eType_ = 0;
            endingAniTag_ = stage == 2 ? "stop_end10" : stage == 3 ? "stop_end20" : "stop_end30";
            isLoopEndingAni_ = false;
            break;
        case 5:
            eType_ = 0;
            endingAniTag_ = "stop_end40";
            isLoopEndingAni_ = false;
            for (const char* image : kSnowImages) CCTextureCache::sharedTextureCache()->addImage(image);
            if (gSceneFileReader)
                etcImage_ = gSceneFileReader("paticle.ccb");  // the snowfall
            else
                pf::logf("V15StageData: no scene-file reader for paticle.ccb");
            break;
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
            eType_ = 1;
            endingAniTag_ = "stop_end30";
            isLoopEndingAni_ = false;
            break;
        default: break;
    }
}

std::vector<int> V15StageData::stageNumbers(int stage) {
    // The looping stages are eight rows of their own.
    if (stage == 9 || stage == 10) {
        // Stage 9 gives 50 to 57 and stage 10 gives 58 to 65; the level mode plays no part.
        const int first = stage == 9 ? 50 : 58;
        std::vector<int> numbers(8);
        for (int i = 0; i < 8; ++i) numbers[static_cast<size_t>(i)] = first + i;
        return numbers;
    }
    // Stage 3 in level mode 2 gives 203.
    return {stage + 100 * globalData::sharedClass()->levelMode()};
}

// Follows the same rows as setStageNum but changes no stage. Repeated themes stay in the list, and
// the kMaxModules limit is not applied.
std::vector<int> V15StageData::moduleThemes(int stage) {
    std::vector<int> themes;
    pf::Array* stages = stageTable();
    for (int number : stageNumbers(stage)) {
        const int row = getStageDataID(number);
        const int n = cellInt(stages, "moduleCount", row);
        for (int i = 1; i <= n; ++i)
            themes.push_back(cellInt(moduleTable(), "moduleTheme", cellInt(stages, "module" + std::to_string(i), row)));
    }
    return themes;
}

std::vector<std::string> V15StageData::stageImages(int stage) {
    if (stage != 5) return {};
    return {std::begin(kSnowImages), std::end(kSnowImages)};
}

int V15StageData::getStageDataID(int number) {
    pf::Array* table = stageTable();
    const int height = JSONParser::getHeight(table);
    // Row 0 reads as row 1, so a match in the first row returns 0, while a match in the third
    // returns 3. The loop includes height because the last row has that number.
    for (int y = 0; y <= height; ++y) {
        if (cellInt(table, "stageNum", y) == number) return y;
    }
    pf::logf("V15StageData: no \"StageData\" row for stage number %d; reading the first row", number);
    return 0;
}

// Lives, play time and module length come from this row alone, even for a looping stage of eight
// rows.
void V15StageData::setStageData(int row) {
    pf::Array* table = stageTable();
    stageID_ = row;
    cntModule_ = cellInt(table, "moduleCount", row);
    startLife_ = cellInt(table, "startLife", row);
    maxLife_ = cellInt(table, "maxLife", row);

    const float p = cellFloat(table, "PlaySec", row);
    totalPlayTime_ = static_cast<int>(p);

    if (cntModule_ < 1) {
        pf::logf("V15StageData: \"StageData\" row %d has no modules", row);
        sizeModule_ = 0;
    } else {
        // Rounds up so that each module is a whole number of 624 units long. With 120 seconds and
        // 7 modules, 120 / 60 * 36 / 7 is about 10.29, which becomes 11, so a module is 6864 long.
        const float x = p / 60.0f * 36.0f / static_cast<float>(cntModule_);
        sizeModule_ = static_cast<int>(std::ceil(x)) * 624;
    }

    // The count was needed for the length; now it must be 0, because addAnotherStageData uses it
    // as the position for the next module.
    cntModule_ = 0;
    addAnotherStageData(row);
}

// Appends behind the modules already present: with 6 loaded, the row's "module1" goes to index 6.
// cntModule_ stays fixed during the loop and grows by what was really added, so a row cut off at
// the limit is counted correctly.
void V15StageData::addAnotherStageData(int row) {
    pf::Array* table = stageTable();
    const int n = cellInt(table, "moduleCount", row);
    int added = 0;
    for (int i = 1; i <= n; ++i) {
        const int index = cntModule_ + i - 1;
        if (index >= kMaxModules) {
            pf::logf("V15StageData: more than %d modules; the rest of \"StageData\" row %d is left out", kMaxModules,
                     row);
            break;
        }
        addDataByNum(cellInt(table, "module" + std::to_string(i), row), index);
        // Each module gets an entry, used or not, to keep moduleEnd_ in step with the module
        // index. The last module of a row is the one that carries the row's relax values.
        if (bUseModuleEnd_ && moduleEnd_) {
            if (i < n) {
                moduleEnd_->addObject(V15ModuleEnd::ModuleEndUse(false, 0, 0, 0, 0, 0, 0));
            } else {
                int relax[5];
                int count = 0;
                // The count stops at the first value that is not positive: 3, 5, 0, 2, 0 gives 2,
                // though all five values are passed on.
                for (int k = 0; k < 5; ++k) relax[k] = cellInt(table, "Relax" + std::to_string(k + 1), row);
                while (count < 5 && relax[count] > 0) ++count;
                moduleEnd_->addObject(
                    V15ModuleEnd::ModuleEndUse(count > 0, count, relax[0], relax[1], relax[2], relax[3], relax[4]));
            }
        }
        ++added;
    }
    cntModule_ += added;
}

// The module number is itself the row in "ModuleInfo". The caller keeps index within the fixed
// arrays and must have set sizeModule_ first.
void V15StageData::addDataByNum(int moduleId, int index) {
    pf::Array* table = moduleTable();
    const int theme = cellInt(table, "moduleTheme", moduleId);
    pf::Object* res = gStageResMaker ? gStageResMaker(theme) : nullptr;
    // A maker that returns null also falls back to the theme number, so whoever calls getRes must
    // expect either kind of object.
    resArray_->addObject(res ? res : pf::Number::numberWithInt(theme));

    pf::Object* speed = JSONParser::getValueWithKey(table, "GameSpeed", moduleId);
    // A missing speed is stored as 0 instead of being skipped, or later speeds would move to the
    // wrong module.
    speedRateArray_->addObject(speed ? speed : pf::Number::numberWithInt(0));
    // Longer modules give a slower background: a length of 6864 gives 895 / 6864, about 0.13. A
    // length of 0 would divide by zero, so it gives 0.
    speedBG_->addObject(pf::Number::numberWithFloat(sizeModule_ > 0 ? 895.0f / static_cast<float>(sizeModule_) : 0.0f));

    stageMod_[static_cast<size_t>(index)] = moduleId;
    stageAlphbetProb_[static_cast<size_t>(index)] = cellInt(table, "alphabet", moduleId);
    stageGIWave_[static_cast<size_t>(index)] = cellFloat(table, "GI_Wave", moduleId);
}

pf::Object* V15StageData::getRes(int index) const {
    if (cntModule_ < 1 || !resArray_) return nullptr;
    // The second modulo handles negative indices, whose remainder is negative in C++. With 7
    // modules, 8 gives 1 and -1 gives 6.
    const int i = ((index % cntModule_) + cntModule_) % cntModule_;
    return static_cast<size_t>(i) < resArray_->count() ? resArray_->objectAtIndex(static_cast<size_t>(i)) : nullptr;
}

float V15StageData::getSpeedRate(int index) const {
    if (cntModule_ < 1) return 0;
    return numberAt(speedRateArray_, ((index % cntModule_) + cntModule_) % cntModule_);
}

float V15StageData::getBGSpeed(int index) const {
    if (cntModule_ < 1) return 0;
    return numberAt(speedBG_, ((index % cntModule_) + cntModule_) % cntModule_);
}

int V15StageData::getAlphabetItemProb(int index) const {
    if (cntModule_ < 1) return 0;
    return stageAlphbetProb_[static_cast<size_t>(((index % cntModule_) + cntModule_) % cntModule_)];
}

// The index is taken as the slot itself, without wrapping; the limit is the size of the array.
float V15StageData::getGIWave(int index) const {
    return index >= 0 && index < kMaxModules ? stageGIWave_[static_cast<size_t>(index)] : 0.0f;
}

int V15StageData::getModuleID(int index) const {
    return index >= 0 && index < kMaxModules ? stageMod_[static_cast<size_t>(index)] : 0;
}

// Null for stages without relax patterns, as moduleEnd_ exists just for stages 9 and 10.
V15ModuleEnd* V15StageData::getModuleEnd(int index) const {
    if (!moduleEnd_ || index < 0 || static_cast<size_t>(index) >= moduleEnd_->count()) return nullptr;
    return pf::cast<V15ModuleEnd>(moduleEnd_->objectAtIndex(static_cast<size_t>(index)));
}

// Sends every kind and every "Pa_0" to "Pa_49" weight, with 0 for a missing column, so nothing
// from the module set before remains in the manager.
void V15StageData::setPlatformMgrProb(V15PlatformProbTarget* manager, int index) const {
    if (!manager || cntModule_ < 1) return;
    pf::Array* table = moduleTable();
    const int m = stageMod_[static_cast<size_t>(((index % cntModule_) + cntModule_) % cntModule_)];
    for (int k = 0; k < kPatternKinds; ++k) manager->setProb(k, cellFloat(table, kPatternColumns[k], m));
    for (int k = 0; k < kTestPatterns; ++k) manager->setTestProb(k, cellInt(table, "Pa_" + std::to_string(k), m));
}

CCNode* V15StageData::getEtcImage() {
    // Stage 5 normally arrives here with its snowfall set; without a scene reader it gets the door
    // picture. A missing frame is not remembered, so the next call tries again.
    if (!etcImage_) {
        const char* name = endingAniTag_ == "stop_end20" ? "sGB_roket.png" : "ks_game_door.png";
        CCSpriteFrame* frame = CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(name);
        if (!frame) {
            pf::logf("V15StageData: no sprite frame %s for the ending picture", name);
            return nullptr;
        }
        etcImage_ = CCSprite::spriteWithSpriteFrame(frame);
    }
    return etcImage_;
}
