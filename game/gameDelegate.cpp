/*
 * Carries out the stage rules for owner_, which holds the speed rate, module index, change
 * position and endless flag that these methods share. initStage() and initStartGame() prepare the
 * hero, interface and course. During play, updatePlay() compares how far platforms have been made
 * with the change position and steps through the modules, while the background fades out and in
 * behind them. updateDead() and updateClear() then wait for the hero's last animation before
 * choosing a restart, game over or the result scene.
 */
#include "game/gameDelegate.h"

#include <cstdlib>

#include "framework/V15CCSprite.h"
#include "framework/V15Camera.h"
#include "framework/V15CameraState.h"
#include "framework/V15ETMgr.h"
#include "framework/state/globalData.h"
#include "game/BasicGameET.h"
#include "game/GameUIET.h"
#include "game/V15CameraStates.h"
#include "game/V15Hero.h"
#include "game/V15HeroState.h"
#include "game/V15ItemMgr.h"
#include "game/V15PlatformMgr.h"
#include "game/V15StageRes.h"
#include "game/effects/Effect.h"
#include "game/effects/EffectIds.h"
#include "online/V15Analytics.h"

namespace {
constexpr float kPatternStart = 300;
// Used both as the making distance from the player and as the gap before the course end. With a
// total of 10000, platform patterns end at 9376 and item patterns at 9688.
constexpr float kMakeOffset = 624;
constexpr float kDeleteOffset = -416;
constexpr float kItemEndOffset = 312;
// The second hero waits this long in its death state before revival or the end.
constexpr float kSecondHeroDeadWait = 1.5f;
// The first hero's ending script runs this long before the result.
constexpr float kEndingTime = 9.0f;
}  // namespace

void gameDelegate::initCamera() {
    V15Camera* camera = owner_->camera();
    if (!camera) return;
    camera->setX(0);
    camera->setY(-80);
    camera->setTargetOffsetX(-120);
    camera->setCameraState(V15CameraState_TrailX::getState());
}

// Has to follow setUpCourse(), because the endless branch moves the pattern ends relative to their
// current values: with a total of 10000, platforms go from 9376 to 9064 and items from 9688 to
// 9376. Running setUpCourse() again would undo that.
void gameDelegate::addETCImage() {
    V15StageData* data = owner_->stageData();
    if (!data) return;
    const float total = static_cast<float>(owner_->totalSize());
    if (data->getEndingAniTag() == "stop_end20") {
        if (CCNode* image = data->getEtcImage()) {
            image->setPosition(CGPointMake(total + 227, -20));
            image->setAnchorPoint(CGPointMake(0.5f, 0.1f));
            owner_->getCurrentLayer()->addChild(image);
        }
    } else if (data->eType() == 1 && globalData::sharedClass()->isCanInfinity()) {
        V15PlatformMgr* platforms = owner_->platformMgr();
        V15ItemMgr* items = owner_->itemMgr();
        if (platforms) platforms->setEndPatternX(platforms->endPatternX() - kItemEndOffset);
        if (items) items->setEndPatternX(items->endPatternX() - kItemEndOffset);
    }
    // Tested apart from the branches above, so the image may already have been added there; the
    // parent check matters because cocos2d does not accept a child that already has a parent.
    if (globalData::sharedClass()->selectStage() == 5)
        if (CCNode* image = data->getEtcImage())
            if (!image->parent()) owner_->getFrontLayer()->addChild(image);
}

void gameDelegate::effectShakeOn() {
    if (V15Camera* camera = owner_->camera()) camera->addEff(V15CameraEff::makeCameraEffShakeY(0.5f, 0.05f, 4, 0));
}

void gameDelegate::setUpCourse() {
    const float total = static_cast<float>(owner_->totalSize());
    if (V15PlatformMgr* platforms = owner_->platformMgr()) {
        platforms->setStartPatternX(kPatternStart);
        platforms->setEndPatternX(total - kMakeOffset);
        platforms->setTarget(owner_->player(), kMakeOffset, kDeleteOffset);
    }
    if (V15ItemMgr* items = owner_->itemMgr()) {
        items->setStartPatternX(kPatternStart);
        items->setEndPatternX(total - kItemEndOffset);
    }
}

void gameDelegate::initStartGame() {
    setUpCourse();
    addETCImage();
    if (V15PlatformMgr* platforms = owner_->platformMgr()) platforms->setEStageType(owner_->eHero() == 1 ? 0 : -1);
}

void gameDelegate::initStage(int stage) {
    owner_->setEHero(heroForStage(stage));
    if (GameUIET* ui = owner_->uiET()) {
        if (V15StageData* data = owner_->stageData()) ui->changeMapUI(data->cntModule());
        ui->setGoalImage(stage);
    }
}

void gameDelegate::setModule(int module) {
    V15StageData* data = owner_->stageData();
    if (!data) return;
    owner_->setSpeedRate(data->getSpeedRate(module));
    V15BG* bg = owner_->bg();
    // Module 0 of a normal run is a fresh start: the background appears at once and the change
    // position is set outright. Other cases add to it, so sizes 3000 and 2000 give 3000, then
    // 5000. An endless run also adds for module 0, since its position continues from where the
    // hero is.
    if (module == 0 && !owner_->isInfinity()) {
        if (bg) {
            bg->setRes(owner_->stageRes() ? owner_->stageRes()->getBackRes() : nullptr, kBackScale);
            bg->setRateMoveX(data->getBGSpeed(0));
        }
        owner_->setChangePos(static_cast<int>(data->getModuleSize(0)));
    } else {
        growChangePos(module);
        // Only starts the fade-out; changeBackground() swaps the image once the opacity reaches 0.
        if (bg) bg->setTargetOpacity(0);
    }
}

void gameDelegate::growChangePos(int module) {
    if (V15StageData* data = owner_->stageData())
        owner_->setChangePos(static_cast<int>(static_cast<float>(owner_->changePos()) + data->getModuleSize(module)));
}

// Expects the owner's endless flag to be set already, as changeInfinity() does. With the hero at
// 12000 and a first module of 3000, setModule(0) then gives a change position of 15000; without
// the flag it would be 3000, far behind the hero.
void gameDelegate::changeStateInfinity() {
    V15PlatformMgr* platforms = owner_->platformMgr();
    V15ItemMgr* items = owner_->itemMgr();
    V15Hero* hero = owner_->player();
    if (items) items->setMakeInfinity(true);
    if (platforms) platforms->setMakeInfinity(true);
    owner_->setCurrentModule(0);
    owner_->setChangePos(static_cast<int>(hero->x()));
    // Comes before setModule(0), which reads the speed rate and size from this data.
    if (owner_->stageData()) owner_->stageData()->changeInfinity();
    owner_->setModule(0);
    if (platforms) {
        platforms->clearAndMoveLastMakingX();
        platforms->setStartPatternX(hero->x() + 600);
    }
    if (items) items->setStartPatternX(hero->x() + 600);
    // Runs a platform update at once, with no time elapsed, instead of waiting for the next tick.
    if (platforms) platforms->update(0);
}

void gameDelegate::updatePlay(float) {
    V15PlatformMgr* platforms = owner_->platformMgr();
    if (!owner_->stageData() || !platforms) return;
    // Looks at how far platforms have been made, not at the hero's x. With a change position of
    // 3000, the next module begins once making reaches 2896.
    if (platforms->lastMakeingX() + 104 >= static_cast<float>(owner_->changePos())) nextModule();
    changeBackground();
}

// Gives 0 to count - 1. The count must be above 0, which nextModule() checks before calling.
int gameDelegate::loopModule(int count) { return std::rand() % count; }

float gameDelegate::speedBeforeModuleChange() const { return owner_->speedRate(); }

void gameDelegate::nextModule() {
    V15StageData* data = owner_->stageData();
    if (!data) return;
    const int count = data->cntModule();
    // The drawn index is stored less one because the code below adds one. With five modules and
    // index 4, a draw of 0 stores -1 and starts module 0; a draw of 4 stores 3 and repeats module
    // 4.
    if (owner_->isInfinity() && owner_->currentModule() + 1 >= count && count > 0)
        owner_->setCurrentModule(loopModule(count) - 1);
    if (owner_->currentModule() + 1 < count) {
        // Must be read before setModule(), which overwrites the rate. Equal rates show no sign.
        const float before = speedBeforeModuleChange();
        owner_->setModule(owner_->currentModule() + 1);
        const float after = owner_->speedRate();
        Effector* ui = MainEffecter::sharedClass()->UILayerEffector();
        if (after > before)
            makeEffectOn(ui, kEffSpeedup, nullptr, 0, 0);
        else if (after < before)
            makeEffectOn(ui, kEffGravityFlux, nullptr, 0, 0);
        moduleChanged();
        // Counted only when a module really begins: past the last one of a run
        // that is not endless this is called on every tick.
        V15Analytics::sharedClass()->passModule();
    }
}

void gameDelegate::changeBackground() {
    V15StageData* data = owner_->stageData();
    V15BG* bg = owner_->bg();
    // Called on each play tick, but acts only when the fade-out has reached exactly 0. Once the
    // new image starts to fade in, this test stops further swaps.
    if (!data || !bg || bg->currentOpacity() != 0) return;
    bg->setRes(owner_->stageRes() ? owner_->stageRes()->getBackRes() : nullptr, kBackScale);
    bg->setCurrentOpacity(0);
    bg->setTargetOpacity(255);
    bg->setRateMoveX(data->getBGSpeed(owner_->currentModule()));
    if (owner_->camera()) bg->setStartOffsetX(owner_->camera()->x());
}

void gameDelegate::updateDead(float) {
    V15Hero* hero = owner_->player();
    const bool firstHero = owner_->eHero() == 1;
    // The first hero is held until its animation ends, the second for a fixed 1.5 seconds.
    if (firstHero ? !heroAnimationEnded(hero) : hero->getStateTime() < kSecondHeroDeadWait) return;
    if (hero->getLifeCnt() >= 1) {
        if (firstHero)
            owner_->makeFadeOutIn(0.4f, false, callfunc_selector(BasicGameET::ChangeRestart));
        else
            owner_->setNextState(kGameReady);
    } else if (owner_->isInfinity()) {
        // Running out of lives in an endless run leads to the result as a won stage, not to game
        // over.
        endStageWon();
    } else {
        owner_->setNextState(kGameOver);
    }
}

void gameDelegate::updateClear(float) {
    V15Hero* hero = owner_->player();
    if (hero->stateId() == kHeroRun) {
        hero->setState(V15HeroStateEndScript::getState());
        if (owner_->camera()) owner_->camera()->setCameraState(V15CameraState::getState());
        // Leaves the timing checks for a later tick, so that they measure the ending script and
        // not the run state before it.
        return;
    }
    // The second hero's ending may loop for ever: the ending time ends it too.
    const bool ended = owner_->eHero() == 1 ? hero->getStateTime() > kEndingTime
                                            : heroAnimationEnded(hero) || hero->getStateTime() > kEndingTime;
    // The state check keeps a hero who is still in some other state from finishing the stage,
    // however long that state has lasted.
    if (ended && hero->stateId() == kHeroEndScript) endStageWon();
}

// Shared by a cleared course and an endless run that is out of lives. The outcome is passed to
// globalData before the scene changes to the result.
void gameDelegate::endStageWon() {
    globalData::sharedClass()->endStage(true, owner_);
    V15ETMgr* mgr = V15ETMgr::sharedMgr();
    mgr->addReserveListIndex(kETResult);
    mgr->updateScene();
}

void gameDelegate::playerDead() { owner_->setNextState(kGameDead); }

void gameDelegate::changeInfinity() {
    owner_->setIsInfinity(true);
    if (GameUIET* ui = owner_->uiET()) ui->changeInfinity();
    // Holds only until the next setModule() puts the module's own rate in its place.
    owner_->setSpeedRate(0.1f);
    globalData::sharedClass()->setIsInfinity(true);
}
