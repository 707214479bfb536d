/*
 * Sets the rules for runs without an end, as one base class and two variants. The base turns on
 * the endless switches and the endless map and sets speed and background for each module. Both
 * variants treat the first module specially through setFirstModule, reserve relax patterns before
 * they move on, and give the module to loop back to when the course runs out. The rainbow variant
 * also adds a changing extra speed to the module's own: combos raise it, deaths lower it, and
 * applySpeed keeps it within its limits.
 */
#include "game/InfiniteDelegate.h"

#include <algorithm>

#include "framework/state/ParsMgr.h"
#include "framework/state/V15StageData.h"
#include "game/BasicGameET.h"
#include "game/GameUIET.h"
#include "game/V15HeroState.h"
#include "game/V15Item.h"
#include "game/V15ItemMgr.h"
#include "game/V15PlatformMgr.h"
#include "game/V15StageRes.h"
#include "game/effects/Effect.h"
#include "game/effects/EffectIds.h"
#include "platform/foundation/Log.h"

namespace {
// The interface's course map with this many modules is the endless map.
constexpr int kEndlessMap = 100;
}  // namespace

// ---------------------------------------------------------------- InfiniteDelegate

void InfiniteDelegate::initStartGame() {
    // The standard set-up runs first, so that the endless switches below have the last word.
    gameDelegate::initStartGame();
    if (V15BG* bg = owner()->bg()) bg->setIsRotate(true);
    owner()->setIsInfinity(true);
    if (V15ItemMgr* items = owner()->itemMgr()) items->setMakeInfinity(true);
    if (V15PlatformMgr* platforms = owner()->platformMgr()) platforms->setMakeInfinity(true);
    if (GameUIET* ui = owner()->uiET()) ui->changeMapUI(kEndlessMap);
}

void InfiniteDelegate::initStage(int stage) { owner()->setEHero(heroForStage(stage)); }

void InfiniteDelegate::setModule(int module) {
    V15StageData* data = owner()->stageData();
    if (!data) return;
    owner()->setSpeedRate(data->getSpeedRate(module));
    if (V15BG* bg = owner()->bg()) {
        bg->setRes(owner()->stageRes() ? owner()->stageRes()->getBackRes() : nullptr, kBackScale);
        bg->setRateMoveX(data->getBGSpeed(0));
    }
    growChangePos(module);
}

// Returns true once after a start that set isFirstModule_; the caller then skips its usual module
// change. The caller must have checked that the stage data exists, because it is used here
// untested.
bool InfiniteDelegate::setFirstModule(int module) {
    if (!isFirstModule_) return false;
    isFirstModule_ = false;
    V15StageData* data = owner()->stageData();
    if (V15BG* bg = owner()->bg()) {
        bg->setRes(owner()->stageRes() ? owner()->stageRes()->getBackRes() : nullptr, kBackScale);
        bg->setRateMoveX(data->getBGSpeed(module));
    }
    // The first change position is set outright to the size of module 0, where later modules go
    // through growChangePos.
    owner()->setChangePos(static_cast<int>(data->getModuleSize(0)));
    return true;
}

void InfiniteDelegate::reserveModuleEnd() {
    V15StageData* data = owner()->stageData();
    V15PlatformMgr* platforms = owner()->platformMgr();
    if (!data || !platforms) return;
    // Reads the row of the module that is ending, so it has to run before nextModule moves the
    // current module on.
    V15ModuleEnd* end = data->getModuleEnd(owner()->currentModule());
    if (!end || !end->use()) return;
    // Only the relax patterns the row names: an empty slot reserves nothing.
    for (int i = 0; i < V15PlatformMgr::kReserveSlots; ++i)
        platforms->setReserveMapPattern(i < end->count() ? end->getRelax(i) : -1, i < end->count(), i);
}

// ---------------------------------------------------------------- InfiniteDelegate2

void InfiniteDelegate2::start() {
    InfiniteDelegate::start();
    isFirstModule_ = true;
}

void InfiniteDelegate2::close() { InfiniteDelegate::close(); }

void InfiniteDelegate2::setModule(int module) {
    V15StageData* data = owner()->stageData();
    if (!data) return;
    // Set before the first-module test, so the first module gets its speed as well.
    owner()->setSpeedRate(data->getSpeedRate(module));
    if (setFirstModule(module)) return;
    growChangePos(module);
    // Reached only after the first module, whose background setFirstModule has just set up.
    if (V15BG* bg = owner()->bg()) bg->setTargetOpacity(0);
}

void InfiniteDelegate2::nextModule() {
    reserveModuleEnd();
    InfiniteDelegate::nextModule();
}

// A course too short to reach the loop module loops over all of it.
int InfiniteDelegate2::loopModule(int count) { return kLoopModule < count ? kLoopModule : 0; }

// ---------------------------------------------------------------- InfiniteDelegateRainbow

void InfiniteDelegateRainbow::start() {
    InfiniteDelegate::start();
    isFirstModule_ = true;
    // Both settings are static and outlast this object, which is why close puts them back for the
    // runs that follow.
    V15Item::setSkittles(false);
    V15HeroStateFast::setLowSpeed(true);
}

void InfiniteDelegateRainbow::close() {
    V15Item::setSkittles(false);
    V15HeroStateFast::setLowSpeed(false);
    InfiniteDelegate::close();
}

void InfiniteDelegateRainbow::initStartGame() {
    InfiniteDelegate::initStartGame();
    // Has to come before the item manager is set up, which takes useSequence_ from the table.
    readSettings();
    // Coloured jellies only, no bears on random slots.
    if (V15ItemMgr* items = owner()->itemMgr()) {
        items->setMakeSkittles(true);
        items->setUseSequence(useSequence_);
        items->setSuperJellyProb(0);
    }
    // The extra speed starts from nothing in a new run; the basic speed stays 0 until setModule
    // reads the first module's rate.
    currentAddSpeed_ = 0;
    basicSpeed_ = 0;
    V15StageData* data = owner()->stageData();
    // Only logs the problem; the fallback to module 0 happens in loopModule.
    if (data && (startPos_ >= data->cntModule()))
        pf::logf("WARNING - Rainbow_Setting: Loop_Start %d is past the stage's %d modules; looping from module 0",
                 startPos_, data->cntModule());
}

void InfiniteDelegateRainbow::readSettings() {
    pf::Array* table = ParsMgr::sharedInstance()->getParsDict("Rainbow_Setting");
    if (!table) pf::logf("WARNING - Rainbow_Setting: no table; the rainbow run keeps its basic speed");
    // Reads one number and turns a negative one into 0. applySpeed relies on this, since its clamp
    // needs an upper bound that is not below 0.
    auto value = [table](const char* key) {
        const float v = JSONParser::floatValue(JSONParser::getValueWithKey(table, key, 1));
        if (v >= 0) return v;
        pf::logf("WARNING - Rainbow_Setting: %s is %g; read as 0", key, static_cast<double>(v));
        return 0.0f;
    };
    useSequence_ = JSONParser::intValue(JSONParser::getValueWithKey(table, "Skittles_Mod", 1)) == 1;
    maxAddSpeed_ = value("Max_Speed");
    comboAddSpeed_ = value("Speed_Up");
    deadSubSpeed_ = value("Speed_Down");
    // The cast drops any fraction, so 2.7 starts the loop at module 2.
    startPos_ = static_cast<int>(value("Loop_Start"));
}

void InfiniteDelegateRainbow::setModule(int module) {
    V15StageData* data = owner()->stageData();
    if (!data) return;
    // The module's own speed is stored apart from the extra, so the extra gained by combos
    // survives a module change. A rate of 1.5 with an extra of 0.4 gives 1.9.
    basicSpeed_ = data->getSpeedRate(module);
    owner()->setSpeedRate(basicSpeed_ + currentAddSpeed_);
    if (setFirstModule(module)) return;
    growChangePos(module);
}

void InfiniteDelegateRainbow::nextModule() {
    // Reserves for the module that is ending, while currentModule still points to it.
    reserveModuleEnd();
    InfiniteDelegate::nextModule();
}

// A loop start past the course loops over all of it.
int InfiniteDelegateRainbow::loopModule(int count) { return startPos_ < count ? startPos_ : 0; }

void InfiniteDelegateRainbow::playerDead() {
    InfiniteDelegate::playerDead();
    // Subtracting may go below zero; applySpeed clamps the result, so a death can at most take
    // away the whole extra.
    applySpeed(currentAddSpeed_ - deadSubSpeed_);
}

void InfiniteDelegateRainbow::juiceStageGetFreedom() { applySpeed(currentAddSpeed_ + comboAddSpeed_); }

void InfiniteDelegateRainbow::applySpeed(float addSpeed) {
    // Steps that do not add up exactly to the bounds (0.6 - 3 x 0.2) land on them.
    constexpr float kSnap = 1e-4f;
    // With a maximum of 0.6, an extra of 0.5 raised by 0.2 gives 0.7 and is cut to 0.6.
    addSpeed = std::clamp(addSpeed, 0.0f, maxAddSpeed_);
    if (addSpeed < kSnap) addSpeed = 0;
    // An extra of 0.59995 with a maximum of 0.6 is within the margin and becomes exactly 0.6.
    if (maxAddSpeed_ - addSpeed < kSnap) addSpeed = maxAddSpeed_;
    currentAddSpeed_ = addSpeed;
    const float target = basicSpeed_ + currentAddSpeed_;
    Effector* ui = MainEffecter::sharedClass()->UILayerEffector();
    // Compares with the speed still in force, so this must run before setSpeedRate. At a bound,
    // where the speed does not change, neither effect plays.
    if (owner()->speedRate() < target)
        makeEffectOn(ui, kEffSpeedup, nullptr, 0, 0);
    else if (owner()->speedRate() > target)
        makeEffectOn(ui, kEffGravityFlux, nullptr, 0, 0);
    owner()->setSpeedRate(target);
}
