/*
 * Forwards the events of a run to one V15Juice and copies its answers into the game's speed rate,
 * the item chances, the camera and the hotdog gauge. initStartGame makes the juice and close drops
 * it, so code that uses it elsewhere checks it for null first. While playing, updatePlay compares
 * the laid platforms with the change position and calls nextModule, which moves the module number
 * on before the game sets that module up. beforeModuleCnt_ counts the modules gone through even
 * when their numbers repeat, and freedomCombo_ lasts until playerDead clears it.
 */
#include "game/JuiceGameDelegate.h"

#include <algorithm>
#include <cstdlib>

#include "framework/V15AniMgr.h"
#include "framework/V15Camera.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "game/BasicGameET.h"
#include "game/GameUIET.h"
#include "game/V15Hero.h"
#include "game/V15ItemMgr.h"
#include "game/V15Juice.h"
#include "game/V15PlatformMgr.h"
#include "game/V15StageRes.h"
#include "game/effects/Effect.h"
#include "game/effects/EffectIds.h"
#include "online/V15Analytics.h"
#include "platform/foundation/Format.h"

namespace {
// loadData and close both use this name, so what one loads the other releases.
constexpr const char* kBubbleAnimation = "bub_aniinfo.plist";
// The archive patterns that feed the hero every few modules.
constexpr int kHeartPattern = 35;
constexpr int kHeartFollowPattern = 38;
// A hero with lives left goes on after this long in the dead state.
constexpr float kReviveWait = 2.0f;
// With no lives left the run ends after this long.
constexpr float kEndWait = 3.2f;
// The flood rises this much per dead-state tick.
constexpr float kFloodStep = 10;
}  // namespace

// The header only forward-declares V15Juice. Constructor and destructor stand here, where the type
// that juice_ refers to is complete.
JuiceGameDelegate::JuiceGameDelegate() = default;
JuiceGameDelegate::~JuiceGameDelegate() = default;

void JuiceGameDelegate::start() {
    gameDelegate::start();
    // Lets the first setModule of the new run set the background again.
    isSetBG_ = false;
}

void JuiceGameDelegate::close() {
    gameDelegate::close();
    // A run left while warned or flooding takes its warning and flood with it.
    clearWarn();
    // The flag keeps the release paired with loadData: nothing is given back that was not loaded,
    // and a second close does nothing here. The animation goes before the atlas its frames come
    // from, the reverse of loading.
    if (bubbleLoaded_) {
        V15AniMgr::sharedV15AniMgr()->deleteAniDataOnlyPlist(kBubbleAnimation);
        V15Util::delAtlasSprite(V15Juice::kAtlas);
        bubbleLoaded_ = false;
    }
    // The front layer was handed the juice as well, so it may outlive this reference. The target
    // is cleared first so that such a juice no longer points at the hero.
    if (juice_) juice_->setTarget(nullptr);
    juice_ = nullptr;
    if (GameUIET* ui = owner()->uiET()) ui->removeLongHotdog();
}

std::string JuiceGameDelegate::statusText() const {
    // Empty before initStartGame and after close, when there is no juice.
    return juice_ ? pf::format(", juice %.1f", juice_->currentY()) : std::string();
}

void JuiceGameDelegate::initCamera() {
    gameDelegate::initCamera();
    // Comes after the base setup so that this height stands. It is also what updatePlay computes
    // for a juice at 0, so the camera does not jump on the first tick.
    if (V15Camera* camera = owner()->camera()) camera->setY(kCameraBaseY);
}

void JuiceGameDelegate::initStartGame() {
    BasicGameET* game = owner();
    V15PlatformMgr* platforms = game->platformMgr();
    V15ItemMgr* items = game->itemMgr();
    setUpCourse();

    juice_ = pf::make<V15Juice>();
    juice_->init();
    juice_->initialize();
    game->addObjAtFrontLayer(juice_);
    juice_->setTarget(game->player());

    if (platforms) platforms->setEStageType(0);

    game->setIsInfinity(true);
    game->setSpeedRate(juice_->getGBSpeed());
    if (V15BG* bg = game->bg()) bg->setIsRotate(true);
    if (items) items->setMakeInfinity(true);
    if (platforms) platforms->setMakeInfinity(true);
    game->setIsInfinity(false);
    if (items) items->setMakeInfinity(false);
    if (platforms) platforms->setMakeInfinity(false);

    if (items) {
        items->setHotdogProb(juice_->getProbHotDog());
        items->setHotdogOverHamburg(0);
        items->setIsRandItem(true);
    }
    // With -1 even module 0 counts as new, so the first setModule reads its rise speed from the
    // stage data instead of adding to the old one.
    beforeModuleCnt_ = -1;
    freedomCombo_ = 0;
    addETCImage();
}

void JuiceGameDelegate::initStage(int stage) {
    owner()->setEHero(heroForStage(stage));
    if (GameUIET* ui = owner()->uiET()) {
        if (V15StageData* data = owner()->stageData()) ui->changeMapUI(data->cntModule());
        ui->setGoalImage(7);
    }
}

void JuiceGameDelegate::setModule(int module) {
    BasicGameET* game = owner();
    V15StageData* data = game->stageData();
    if (!data) return;
    if (!isSetBG_ && game->bg()) {
        isSetBG_ = true;
        game->bg()->setRes(game->stageRes() ? game->stageRes()->getBackRes() : nullptr, kBackScale);
        // The background speed comes from module 0 whichever module is set first, and it is set
        // once per run.
        game->bg()->setRateMoveX(data->getBGSpeed(0));
    }
    growChangePos(module);
    if (!juice_) return;
    // A module number above the count takes its rise speed from the table. Any other number means
    // the course has come round, so the speed grows by 1 instead: with the count at 9, module 3
    // adds 1 and makes the count 10.
    if (beforeModuleCnt_ < module) {
        juice_->setUpSpeed(data->getGIWave(module));
        beforeModuleCnt_ = module;
    } else {
        juice_->setUpSpeed(juice_->upSpeed() + 1);
        ++beforeModuleCnt_;
    }
    // modulePerHeart is a divisor here and must not be 0. If it is 4, the patterns are reserved at
    // counts 4, 8, 12; count 0 is left out because 0 % 4 is 0 too.
    if (beforeModuleCnt_ != 0 && beforeModuleCnt_ % juice_->modulePerHeart() == 0) {
        if (V15PlatformMgr* platforms = game->platformMgr()) {
            platforms->setReserveMapPattern(kHeartPattern, true, 0);
            platforms->setReserveMapPattern(kHeartFollowPattern, false, 1);
        }
    }
    // The opening module keeps the speed rate that initStartGame set.
    if (beforeModuleCnt_ != 0) {
        juice_->addAllSpeed();
        game->setSpeedRate(juice_->getGBSpeed());
    }
}

void JuiceGameDelegate::addStageImages(std::vector<std::string>& images) const {
    images.push_back(std::string(V15Juice::kAtlas) + ".png");
}

void JuiceGameDelegate::loadData() {
    if (GameUIET* ui = owner()->uiET()) ui->makeLongHotdog();
    // The bubble's frames are the juice's: its atlas is held from here on.
    if (!bubbleLoaded_) {
        V15Util::addAtlasSprite(V15Juice::kAtlas);
        V15AniMgr::sharedV15AniMgr()->makeAniDataOnlyPlist(kBubbleAnimation);
        bubbleLoaded_ = true;
    }
}

void JuiceGameDelegate::updatePlay(float) {
    BasicGameET* game = owner();
    V15PlatformMgr* platforms = game->platformMgr();
    if (game->stageData() && platforms && platforms->lastMakeingX() + 104 >= static_cast<float>(game->changePos()))
        nextModule();
    if (!juice_) return;
    // With the juice at 50 the camera goes to 0.8 * 50 - 100 = -60.
    if (V15Camera* camera = game->camera()) camera->setY(kCameraFollow * juice_->currentY() + kCameraBaseY);
    if (GameUIET* ui = game->uiET()) ui->drawHotdog(juice_->gauge(), static_cast<float>(juice_->maxGauge()));
}

void JuiceGameDelegate::nextModule() {
    BasicGameET* game = owner();
    V15StageData* data = game->stageData();
    if (!data) return;
    const int count = data->cntModule();
    // The increment below follows, so the random number is shifted down by one: with 12 modules it
    // is -1 to 10, and the module that starts is 0 to 11. Testing count > 0 keeps the remainder
    // from dividing by zero.
    if (game->isInfinity() && game->currentModule() + 1 >= count && count > 0)
        game->setCurrentModule(std::rand() % count - 1);
    // Past the last module of a run that is not endless the generator stays at
    // the change position; nothing starts, so the hotdog chance and the module
    // log move on only when a module really begins.
    if (game->currentModule() + 1 >= count) return;
    // The number is stored first, because the next line reads it back.
    game->setCurrentModule(game->currentModule() + 1);
    game->setModule(game->currentModule());
    if (juice_)
        if (V15ItemMgr* items = game->itemMgr()) items->setHotdogProb(juice_->addItem1Prob());
    V15Analytics::sharedClass()->passModule();
}

void JuiceGameDelegate::updateDead(float) {
    BasicGameET* game = owner();
    V15Hero* hero = game->player();
    // The revive branch returns on each path, so the flood below rises only when no lives are
    // left.
    if (hero->getLifeCnt() > 0) {
        if (hero->getStateTime() < kReviveWait) return;
        if (game->eHero() == 1)
            game->makeFadeOutIn(0.4f, false, callfunc_selector(BasicGameET::ChangeRestart));
        else
            game->setNextState(kGameReady);
        return;
    }
    if (hero->getStateTime() >= kEndWait) {
        if (game->isInfinity())
            endStageWon();
        else
            game->setNextState(kGameOver);
    }
    // The height follows from the state's tick count, not from the last height: tick 12 gives 120.
    if (juice_) juice_->setJuiceY(kFloodStep * static_cast<float>(game->getStateCnt()));
    clearWarn();
}

void JuiceGameDelegate::updateClear(float dt) {
    // Once, on the first tick of the state.
    if (owner()->getStateCnt() == 0) clearWarn();
    gameDelegate::updateClear(dt);
}

void JuiceGameDelegate::resetHamburgProb() {
    V15ItemMgr* items = owner()->itemMgr();
    if (!items || !juice_) return;
    // The chance is a snapshot of the juice's state. Methods that move the juice during play
    // therefore call this after the move, not before.
    items->setHotdogOverHamburg(juice_->isOnHotDog() ? juice_->getProbHamburg() : 0);
}

void JuiceGameDelegate::playerDead() {
    BasicGameET* game = owner();
    // A lost life short of the last one lowers the juice and leaves the state alone. Only the last
    // one enters kGameDead, where updateDead takes over. Speed and combo drop in both cases.
    if (game->player()->currentLife() > 0) {
        if (juice_) juice_->moveDown(3);
    } else {
        game->setNextState(kGameDead);
        makeEffectOn(MainEffecter::sharedClass()->UILayerEffector(), kEffJuiceParticle, nullptr, 0, 0);
    }
    if (juice_) {
        juice_->GBSpeedDown();
        game->setSpeedRate(juice_->getGBSpeed());
    }
    freedomCombo_ = 0;
    resetHamburgProb();
}

void JuiceGameDelegate::changeInfinity() {
    owner()->setIsInfinity(true);
    if (GameUIET* ui = owner()->uiET()) ui->changeInfinity();
    owner()->setSpeedRate(0.1f);
    globalData::sharedClass()->setIsInfinity(true);
}

void JuiceGameDelegate::juiceUp() {
    if (!juice_) return;
    // Outside play the juice stays where it is, but the distance correction and the hamburger
    // chance are still brought up to date.
    if (owner()->currentState() == kGamePlay) juice_->moveUp();
    juice_->addDistanceReivision();
    resetHamburgProb();
}

void JuiceGameDelegate::juiceMoveDown(int kind) {
    if (!juice_) return;
    juice_->moveDown(kind);
    resetHamburgProb();
}

void JuiceGameDelegate::juiceStageGetFreedom() {
    if (!juice_) return;
    if (!juice_->GBSpeedUp() && juice_->isSpeedUp())
        makeEffectOn(MainEffecter::sharedClass()->UILayerEffector(), kEffSpeedup, nullptr, 0, 0);
    // Counted before the gauge is filled, so the first word passes 1 and the thirtieth and later
    // ones pass 30.
    freedomCombo_ = std::min(freedomCombo_ + 1, kMaxFreedomCombo);
    owner()->setSpeedRate(juice_->getGBSpeed());
    resetHamburgProb();
    juice_->addAllFreedomGauge(freedomCombo_);
}

void JuiceGameDelegate::getJelly() {
    if (juice_) juice_->addGauge(2);
}

void JuiceGameDelegate::getSuperJelly() {
    if (juice_) juice_->addGauge(5);
}

void JuiceGameDelegate::getAlphabet() {
    if (juice_) juice_->addGauge(3);
}

void JuiceGameDelegate::setWarn(int on) {
    V15Camera* camera = owner()->camera();
    if (on) {
        if (camera) camera->addEff(V15CameraEff::makeCameraEffShakeY(3, 0.05f, 2, 0));
        // One remainder out of three, so about every third warning.
        if (juice_ && std::rand() % 3 == 1) juice_->makeTolv();
    } else if (camera) {
        camera->clearEff();
    }
}

void JuiceGameDelegate::clearWarn() {
    V15Hero* hero = owner()->player();
    // Asks first, so a hero that is not warned gets no call.
    if (hero && hero->isWarn()) hero->setWarn(false);
}
