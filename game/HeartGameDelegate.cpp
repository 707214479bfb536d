/*
 * Carries out the chase rules on top of the shared game object. loadData brings in the art,
 * initStage and initStartGame prepare the interface, enemy, course and heartbeat, and setModule
 * then applies speed and patterns as modules change. While the run is in play, updatePlay advances
 * modules and lets the enemy check the hero; gameEndConditionCheck, given to the enemy as its
 * callback, decides whether a strike ends the run through loseTheGame. The gap lives in
 * globalData, not here, so enemy and rules read the same value. close has to stop the enemy's
 * actions and both stages of the heartbeat.
 */
#include "game/HeartGameDelegate.h"

#include "audio/sound/SoundManager.h"
#include "engine/core/base/CCScheduler.h"
#include "framework/CCSpritePlay.h"
#include "framework/V15AniMgr.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Camera.h"
#include "framework/V15CameraState.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "game/BasicGameET.h"
#include "game/Enemy.h"
#include "game/GameUIET.h"
#include "game/V15Hero.h"
#include "game/V15HeroState.h"
#include "game/V15ItemMgr.h"
#include "game/V15PlatformMgr.h"
#include "game/V15StageRes.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"

namespace {
const char* const kAtlas = "tm12";
const char* const kJumpPadAnimation = "tm12jt_aniinfo.plist";
const char* const kEnemyFrame = "tm12zz.png";
// The ordinary hero lies this long in its death state before revival or the end.
constexpr float kDeadWait = 1.5f;
}  // namespace

HeartGameDelegate::~HeartGameDelegate() = default;

void HeartGameDelegate::start() {
    gameDelegate::start();
    // Lets the first setModule of the new run set the background again.
    isSetBG_ = false;
}

void HeartGameDelegate::addStageImages(std::vector<std::string>& images) const {
    images.push_back(std::string(kAtlas) + ".png");
}

// The chase's art comes in with the stage's, behind the loading picture.
void HeartGameDelegate::loadData() {
    // A repeated call must not load the art twice, as close releases it once.
    if (artLoaded_) return;
    V15Util::addAtlasSprite(kAtlas);
    V15AniMgr::sharedV15AniMgr()->makeAniDataOnlyPlist(kJumpPadAnimation);
    artLoaded_ = true;
}

void HeartGameDelegate::close() {
    if (enemy_) {
        // Its axe actions hold it; a run that is over stops them.
        if (CCNode* body = enemy_->dObj()) body->cleanup();
        // Cuts the enemy's pointer back to this object before the reference is dropped, in case
        // the enemy outlives it elsewhere.
        enemy_->setHeartGameDelegate(nullptr);
    }
    enemy_ = nullptr;
    if (artLoaded_) {
        V15Util::delAtlasSprite(kAtlas);
        V15AniMgr::sharedV15AniMgr()->deleteAniDataOnlyPlist(kJumpPadAnimation);
        artLoaded_ = false;
    }
    // A heartbeat still waiting to start must not start after the run.
    pf::RunLoop::main().cancelPerforms(this);
    isBeatPending_ = false;
    // The heartbeat is either still waiting in the run loop or already on the scheduler. The
    // cancel above covers the first case and this line the second.
    CCScheduler::sharedScheduler()->unscheduleSelector(schedule_selector(HeartGameDelegate::effectHeartBeatTick), this);
    gameDelegate::close();
}

void HeartGameDelegate::initStage(int stage) {
    BasicGameET* game = owner();
    if (V15Hero* hero = game->player()) hero->setIsMove(true);
    // loseTheGame raises this flag, so it is lowered before another run.
    globalData::sharedClass()->setIsAlreadyCollision(false);
    game->setEHero(heroForStage(stage));
    if (GameUIET* ui = game->uiET()) {
        if (V15StageData* data = game->stageData()) ui->changeMapUI(data->cntModule());
        // The interface shows node 1006 for image 8. If its scene is not built yet, this and the
        // map choice are kept until it is.
        ui->setGoalImage(kGoalImage);
    }
    cntPassModule_ = 0;
}

void HeartGameDelegate::initStartGame() {
    BasicGameET* game = owner();
    // An enemy left from an earlier set-up is moved back to its start instead of being created and
    // added a second time.
    if (enemy_) {
        if (enemy_->pos()) enemy_->pos()->setPosX(kEnemyStartX, 0);
    } else {
        enemy_ = Enemy::makeEnemy(V15Util::getFrame(kEnemyFrame), kEnemyStartX, 0);
        enemy_->setGameEndSelector(callfunc_selector(HeartGameDelegate::gameEndConditionCheck));
        enemy_->setHeartGameDelegate(this);
        game->addObj(enemy_);
    }
    // The gap is held twice, as an integer in the global state and as a float in the enemy, so
    // both are set together.
    globalData::sharedClass()->setDistanceEnemyToGb(kStartGap);
    enemy_->setDistance(static_cast<float>(kStartGap));

    setUpCourse();
    // The game, the item manager and the platform manager each have an endless switch; all three
    // are turned off, the reverse of what InfiniteDelegate::initStartGame does.
    game->setIsInfinity(false);
    if (V15ItemMgr* items = game->itemMgr()) items->setMakeInfinity(false);
    if (V15PlatformMgr* platforms = game->platformMgr()) platforms->setMakeInfinity(false);
    addETCImage();
    if (V15BG* bg = game->bg()) bg->loadAni();
    enemy_->loadAni();

    // The captured reference keeps this object alive until the delayed call has run. The last
    // argument, this, is the key by which close cancels it.
    pf::Ref<HeartGameDelegate> self(this);
    isBeatPending_ = true;
    pf::RunLoop::main().performAfterDelay(
        kFirstBeatDelay, [self] { self->delayEffectHeartBeat(); }, this);
}

void HeartGameDelegate::setModule(int module) {
    BasicGameET* game = owner();
    V15StageData* data = game->stageData();
    if (!data) return;
    // One background for the whole run.
    V15BG* bg = game->bg();
    if (!isSetBG_ && bg) {
        isSetBG_ = true;
        bg->setRes(game->stageRes() ? game->stageRes()->getBackRes() : nullptr, 1.0f);
        bg->setRateMoveX(data->getBGSpeed(0));
    }
    growChangePos(module);
    game->setSpeedRate(data->getSpeedRate(module));
    // Kept for speedBeforeModuleChange, which hands out the rate set here.
    oldSpeedRate_ = game->speedRate();
    // The count goes up only at the end, so it holds the modules set before this one. Patterns 40
    // and 41 go into slots 0 and 1 when it is 3, 6, 9 and so on, that is on the fourth, seventh
    // and tenth call; the zero test keeps the first call out.
    if (cntPassModule_ != 0 && cntPassModule_ % kReserveEvery == 0)
        if (V15PlatformMgr* platforms = game->platformMgr())
            for (int slot = 0; slot < 2; ++slot) platforms->setReserveMapPattern(kReservedPatterns[slot], false, slot);
    ++cntPassModule_;
}

void HeartGameDelegate::updatePlay(float) {
    BasicGameET* game = owner();
    V15PlatformMgr* platforms = game->platformMgr();
    // Changes module 104 points early: with a change position of 1000, the next module is due once
    // platforms have been made up to 896.
    if (game->stageData() && platforms && platforms->lastMakeingX() + 104 >= static_cast<float>(game->changePos()))
        nextModule();
    if (enemy_) enemy_->checkEnemy(game->player());
}

float HeartGameDelegate::speedBeforeModuleChange() const { return oldSpeedRate_; }

std::string HeartGameDelegate::statusText() const {
    return pf::format(", gap %d", globalData::sharedClass()->distanceEnemyToGb());
}

void HeartGameDelegate::moduleChanged() { globalData::sharedClass()->closeEnemyAtModuleChange(); }

void HeartGameDelegate::updateDead(float) {
    BasicGameET* game = owner();
    V15Hero* hero = game->player();
    // Hero 1 waits for its death animation to end, the others for kDeadWait in the death state.
    // The hero must exist here, as it is not tested for null.
    if (game->eHero() == 1 ? !heroAnimationEnded(hero) : hero->getStateTime() < kDeadWait) return;
    // With a life left the run returns to READY and the enemy is moved away, so the hero does not
    // resume with it at the same gap.
    if (hero->getLifeCnt() >= 1) {
        game->setNextState(kGameReady);
        globalData::sharedClass()->apartEnemy();
    } else {
        game->setNextState(kGameOver);
    }
}

void HeartGameDelegate::effectHeartBeat() {
    V15BG* bg = owner() ? owner()->bg() : nullptr;
    if (V15CCSprite* sprite = bg ? bg->getV15Sprite() : nullptr) playAnimation(sprite, "heart", 0, false);
}

void HeartGameDelegate::effectHeartBeatTick(float) { effectHeartBeat(); }

void HeartGameDelegate::delayEffectHeartBeat() {
    isBeatPending_ = false;
    // The final false schedules the beat unpaused; it repeats until close unschedules it.
    CCScheduler::sharedScheduler()->scheduleSelector(schedule_selector(HeartGameDelegate::effectHeartBeatTick), this,
                                                     kHeartBeat, false);
}

void HeartGameDelegate::effectShakeOn() {
    gameDelegate::effectShakeOn();
    SoundManager::sharedSoundManager()->playSoundWithKey("AXE_ATTAK");
}

namespace {
// The pause screen is up: the run's loop stands still, but the axe's actions
// run on, and a strike landing now catches nobody.
bool isRunPaused() {
    V15ETMgr* screens = V15ETMgr::sharedMgr();
    // The count is compared first, so that getET is not asked for an index past the end of the
    // list.
    V15EventTarget* pause = screens->count() > kETOption ? screens->getET(kETOption) : nullptr;
    return pause && pause->isDraw();
}
}  // namespace

void HeartGameDelegate::gameEndConditionCheck() {
    if (!globalData::sharedClass()->isReachEnemy()) return;
    BasicGameET* game = owner();
    if (!game || isRunPaused()) return;
    V15Hero* hero = game->player();
    // A hero in a damage state cannot be caught, even with the enemy in reach.
    if (!hero || V15HeroState::isDamage(hero->stateId())) return;
    if (game->currentState() == kGamePlay) loseTheGame();
}

void HeartGameDelegate::playerDead() {
    // Avoids entering the death state again, which would restart it, when the hero is reported
    // dead more than once.
    if (owner()->currentState() != kGameDead) owner()->setNextState(kGameDead);
}

void HeartGameDelegate::winTheGame() { endStageWon(); }

// Ends the run without looking at the lives left: the camera goes back to its basic state, the
// hero gets the collision ending and the enemy plays its final attack.
void HeartGameDelegate::loseTheGame() {
    BasicGameET* game = owner();
    if (V15Camera* camera = game->camera()) camera->setCameraState(V15CameraState::getState());
    globalData::sharedClass()->setIsAlreadyCollision(true);
    if (V15Hero* hero = game->player()) hero->gameOver(V15HeroStateCollision::getState());
    if (enemy_) {
        enemy_->playEndingSound();
        enemy_->attackHero();
    }
}

void HeartGameDelegate::clearAtInputClose() {
    if (enemy_) enemy_->endEnemy();
}
