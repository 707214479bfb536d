// The chase stage's rule object and its enemy on a game screen with the
// bundle's stage 8, driven by hand: the gap by modules, strips and lives, the
// reserved patterns, when an axe strike loses the run, the axe's rhythm on the
// action clock, the warning eyes, the enemy's pace and the heartbeat.

#include "online/V15Analytics.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/actions/CCActionManager.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "framework/V15AniMgr.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Camera.h"
#include "framework/V15CameraState.h"
#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/V15Util.h"
#include "framework/state/ParsMgr.h"
#include "framework/state/globalData.h"
#include "game/BasicGameET.h"
#include "game/Enemy.h"
#include "game/HeartGameDelegate.h"
#include "game/V15Hero.h"
#include "game/V15HeroState.h"
#include "game/V15PlatformMgr.h"
#include "game/V15StageRes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/game/SpeedEffects.h"
#include "tests/helpers/TestData.h"

namespace {

class ChaseRules : public kltex::EngineGLTest {
protected:
    ChaseRules() : kltex::EngineGLTest(480, 320) {}

    void SetUp() override {
        kltex::EngineGLTest::SetUp();
        purge();
        pf::RunLoop::main().reset();
        game_ = pf::make<BasicGameET>();
        rule_ = BasicGameET::makeRule(8);
        chase_ = dynamic_cast<HeartGameDelegate*>(rule_.get());
        ASSERT_NE(chase_, nullptr);
        game_->setRule(rule_);
        rule_->start();
        game_->initStage(8);
        rule_->loadData();
        game_->initStartGame();
        enemy_ = chase_->enemy();
        ASSERT_NE(enemy_, nullptr);
        // Its actions run as on a screen that is shown.
        enemy_->dObj()->onEnter();
        CCScheduler::sharedScheduler()->tick(0);
    }
    void TearDown() override {
        if (rule_) rule_->close();
        rule_ = nullptr;
        enemy_ = nullptr;
        game_ = nullptr;
        pf::RunLoop::main().reset();
        ParsMgr::sharedInstance()->removeAllParsDict();
        globalData::purgeSharedClass();
        MainEffecter::purgeSharedClass();
        purge();
        kltex::EngineGLTest::TearDown();
    }
    static void purge() {
        CCActionManager::purgeSharedManager();
        CCScheduler::purgeSharedScheduler();
    }

    static globalData* gd() { return globalData::sharedClass(); }
    V15Hero* hero() const { return game_->player(); }

    void setScreenState(int state) {
        game_->setNextState(state);
        game_->updateState();
    }
    void setHeroState(V15ObjState* state) {
        hero()->setState(state);
        hero()->updateState(0);
    }
    // The enemy's frame passes and the action clock, in 1/60 s frames.
    void runEnemy(float seconds) {
        for (float t = 0; t + 1e-4f < seconds; t += 1.0f / 60) {
            enemy_->update(1.0f / 60);
            enemy_->move(1.0f / 60);
            CCScheduler::sharedScheduler()->tick(1.0f / 60);
        }
    }
    // Runs the enemy until its axe lands; false when it does not within the limit.
    bool runUntilStrike(float limit) {
        for (float t = 0; t < limit; t += 1.0f / 60) {
            runEnemy(1.0f / 60);
            if (enemy_->isAxeOnLand()) return true;
        }
        return false;
    }

    kl::ScopedBundle bundle_{kl::bundleDir()};
    pf::ScopedManualClock clock_{100.0};
    pf::Ref<BasicGameET> game_;
    pf::Ref<gameDelegate> rule_;
    HeartGameDelegate* chase_ = nullptr;
    pf::Ref<Enemy> enemy_;
};

TEST_F(ChaseRules, TheRunStartsWithTheEnemyFarBehind) {
    EXPECT_EQ(gd()->distanceEnemyToGb(), 280);
    EXPECT_FLOAT_EQ(enemy_->distance(), 280);
    EXPECT_EQ(enemy_->type(), Enemy::kObjectType);
    EXPECT_FLOAT_EQ(enemy_->pos()->pos().x, -280);
    EXPECT_EQ(enemy_->heartGameDelegate(), chase_);
    EXPECT_TRUE(enemy_->isAxeReady());
    EXPECT_FALSE(enemy_->isAxeOnLand());
    EXPECT_FLOAT_EQ(enemy_->axeHand()->rotation(), -45);
    EXPECT_FALSE(enemy_->sparkEffect()->visible());
    ASSERT_NE(enemy_->dObj(), nullptr);
    EXPECT_NE(enemy_->dObj()->contentSize().width, 0) << "the body frame is in the bundle";
    EXPECT_FALSE(game_->isInfinity());
    EXPECT_EQ(game_->eHero(), 0);
    EXPECT_TRUE(game_->objList()->isIn(enemy_));
    // The background is shown at its own size, once for the whole run.
    V15BG* bg = game_->bg();
    EXPECT_TRUE(chase_->isSetBG());
    EXPECT_FLOAT_EQ(bg->getV15Sprite()->scale(), 1.0f);
    EXPECT_FLOAT_EQ(bg->rateMoveX(), game_->stageData()->getBGSpeed(0));
}

TEST_F(ChaseRules, ModulesBringTheEnemyTo160AndNoCloser) {
    SpeedEffects effects;
    std::vector<int> gaps;
    V15Analytics::sharedClass()->initDeadLog();
    for (int i = 0; i < 6; ++i) {
        rule_->nextModule();
        gaps.push_back(gd()->distanceEnemyToGb());
    }
    // Stage 8 has four modules: three changes, then the course stays on the last.
    EXPECT_EQ(gaps, (std::vector<int>{240, 200, 160, 160, 160, 160}));
    EXPECT_EQ(game_->currentModule(), 3);
    EXPECT_EQ(V15Analytics::sharedClass()->cntPassModule(), 3) << "calls past the last module pass nothing";
    EXPECT_EQ(effects.ups, 3) << "each of stage 8's modules is faster than the one before";
    // The background stays, whatever module starts.
    EXPECT_FLOAT_EQ(game_->bg()->getV15Sprite()->scale(), 1.0f);

    // Slow strips bring it into reach, and no closer; fast strips push it back.
    gd()->closeEnemy();
    EXPECT_TRUE(gd()->isReachEnemy());
    gd()->closeEnemy();
    EXPECT_EQ(gd()->distanceEnemyToGb(), 120);
    for (int i = 0; i < 6; ++i) gd()->apartEnemy();
    EXPECT_EQ(gd()->distanceEnemyToGb(), 280);
}

TEST_F(ChaseRules, SpeedSignsCompareWithTheModuleThatWasRunning) {
    SpeedEffects effects;
    rule_->nextModule();
    // The endless door's slow rate is not the module's: the next module still speeds up.
    rule_->changeInfinity();
    EXPECT_FLOAT_EQ(game_->speedRate(), 0.1f);
    game_->setIsInfinity(false);
    rule_->nextModule();
    EXPECT_EQ(effects.ups, 2);
    EXPECT_EQ(effects.downs, 0);
    EXPECT_FLOAT_EQ(chase_->oldSpeedRate(), game_->stageData()->getSpeedRate(2));
    // Endless play keeps the run's one background.
    EXPECT_FLOAT_EQ(game_->bg()->getV15Sprite()->scale(), 1.0f);
    EXPECT_EQ(game_->bg()->targetOpacity(), 255);
}

TEST_F(ChaseRules, EveryThirdModuleReservesTheChasePatterns) {
    V15PlatformMgr* platforms = game_->platformMgr();
    EXPECT_EQ(chase_->cntPassModule(), 1);
    EXPECT_FALSE(platforms->isSetReserveMapPattern()) << "never for module 0";
    rule_->nextModule();
    rule_->nextModule();
    EXPECT_FALSE(platforms->isSetReserveMapPattern());
    rule_->nextModule();
    EXPECT_EQ(chase_->cntPassModule(), 4);
    EXPECT_EQ(platforms->reserveMapPattern(0), 40);
    EXPECT_EQ(platforms->reserveMapPattern(1), 41);
    EXPECT_EQ(platforms->reserveMapPattern(2), -1);
}

// An axe strike with the gap, the hero's state and the screen's state of the case.
struct Strike {
    int gap;
    int heroState;
    int screenState;
    bool lost;
};

class ChaseStrike : public ChaseRules, public testing::WithParamInterface<Strike> {
protected:
    static V15ObjState* heroState(int id) {
        switch (id) {
            case kHeroBump: return V15HeroStateBump::getState();
            case kHeroDead: return V15HeroStateDead::getState();
            case kHeroJump: return V15HeroStateJump::getState();
            default: return V15HeroStateRun::getState();
        }
    }
};

TEST_P(ChaseStrike, LosesTheRunOnlyInReachWithTheHeroUndamagedInPlay) {
    const Strike c = GetParam();
    hero()->setLifeCnt(3);
    setScreenState(c.screenState);
    setHeroState(heroState(c.heroState));
    gd()->setDistanceEnemyToGb(c.gap);
    chase_->gameEndConditionCheck();
    EXPECT_EQ(gd()->isAlreadyCollision(), c.lost);
    EXPECT_EQ(hero()->getLifeCnt() == 0, c.lost);
    EXPECT_EQ(enemy_->enemyState(), c.lost ? Enemy::kAttacking : Enemy::kChasing);
    if (!c.lost) return;
    // Whatever lives were left: the hero is thrown, the camera stops.
    hero()->updateState(0);
    EXPECT_EQ(hero()->stateId(), kHeroCollision);
    EXPECT_EQ(game_->camera()->cameraState(), V15CameraState::getState());
    const float x = enemy_->pos()->pos().x;
    enemy_->move(0.5f);
    EXPECT_FLOAT_EQ(enemy_->pos()->pos().x, x + 170) << "runs forward at 340 points a second";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChaseStrike,
    testing::Values(Strike{120, kHeroRun, kGamePlay, true}, Strike{160, kHeroRun, kGamePlay, false},
                    Strike{120, kHeroBump, kGamePlay, false}, Strike{120, kHeroDead, kGamePlay, false},
                    Strike{120, kHeroRun, kGameReady, false}, Strike{120, kHeroJump, kGamePlay, true}),
    [](const testing::TestParamInfo<Strike>& info) {
        const Strike& c = info.param;
        return "Gap" + std::to_string(c.gap) + "Hero" + std::to_string(c.heroState) + "Screen" +
               std::to_string(c.screenState);
    });

TEST_F(ChaseRules, AStrikeLandingWhileThePauseScreenIsUpCatchesNobody) {
    V15ETMgr* screens = V15ETMgr::sharedMgr();
    for (int i = 0; i <= kETOption; ++i) screens->addList(pf::make<V15EventTarget>());
    setScreenState(kGamePlay);
    setHeroState(V15HeroStateRun::getState());
    gd()->setDistanceEnemyToGb(120);
    screens->getET(kETOption)->setVisible(true);
    chase_->gameEndConditionCheck();
    EXPECT_FALSE(gd()->isAlreadyCollision());
    // Resumed, the next strike counts.
    screens->getET(kETOption)->setVisible(false);
    chase_->gameEndConditionCheck();
    EXPECT_TRUE(gd()->isAlreadyCollision());
    V15ETMgr::purgeSharedV15AniMgr();
}

TEST_F(ChaseRules, ALostLifeGivesGroundUnlessItWasTheLast) {
    gd()->setDistanceEnemyToGb(120);
    hero()->setLifeCnt(1);
    setScreenState(kGameDead);
    setHeroState(V15HeroStateDead::getState());
    rule_->updateDead(0);
    EXPECT_EQ(game_->nextState(), -1) << "the hero lies 1.5 s first";
    hero()->updateState(1.6f);
    rule_->updateDead(0);
    EXPECT_EQ(game_->nextState(), kGameReady);
    EXPECT_EQ(gd()->distanceEnemyToGb(), 160);

    hero()->setLifeCnt(0);
    game_->setNextState(-1);
    rule_->updateDead(0);
    EXPECT_EQ(game_->nextState(), kGameOver);
    EXPECT_EQ(gd()->distanceEnemyToGb(), 160);

    // A death while already dead asks for nothing new.
    game_->setNextState(-1);
    rule_->playerDead();
    EXPECT_EQ(game_->nextState(), -1);
    setScreenState(kGamePlay);
    rule_->playerDead();
    EXPECT_EQ(game_->nextState(), kGameDead);
}

TEST_F(ChaseRules, TheAxeRisesFiveSecondsStrikesRestsAndRisesAgain) {
    setScreenState(kGamePlay);
    setHeroState(V15HeroStateRun::getState());
    gd()->setDistanceEnemyToGb(200);
    enemy_->update(5.0f);
    EXPECT_EQ(enemy_->axeHand()->numberOfRunningActions(), 0u) << "5 s exactly is not yet more than 5";
    enemy_->update(0.01f);
    EXPECT_GT(enemy_->axeHand()->numberOfRunningActions(), 0u);
    EXPECT_FLOAT_EQ(enemy_->axeTimer(), 0);

    const size_t effectsBefore = game_->camera()->effList().size();
    ASSERT_TRUE(runUntilStrike(4));
    EXPECT_FALSE(enemy_->isAxeReady());
    // The exponential ease stops a hair short of the ground.
    EXPECT_NEAR(enemy_->axeHand()->rotation(), 0, 0.1);
    EXPECT_EQ(game_->camera()->effList().size(), effectsBefore + 1) << "the strike shakes the camera";
    EXPECT_TRUE(enemy_->sparkEffect()->visible());
    EXPECT_FALSE(gd()->isAlreadyCollision()) << "out of reach";
    // The swing took its time on the timer, which goes on counting on the ground.
    const float atStrike = enemy_->axeTimer();
    EXPECT_GT(atStrike, 1.0f);
    runEnemy(0.5f);
    EXPECT_FALSE(enemy_->sparkEffect()->visible());
    runEnemy(3 - atStrike - 0.5f);
    EXPECT_TRUE(enemy_->isAxeOnLand());
    runEnemy(0.1f);
    EXPECT_FALSE(enemy_->isAxeOnLand());
    EXPECT_FALSE(enemy_->isAxeReady()) << "rising";
    runEnemy(3.05f);
    EXPECT_TRUE(enemy_->isAxeReady());
    EXPECT_NEAR(enemy_->axeHand()->rotation(), -45, 0.1);

    // The next strike in reach catches the running hero.
    gd()->setDistanceEnemyToGb(120);
    ASSERT_TRUE(runUntilStrike(8));
    EXPECT_TRUE(gd()->isAlreadyCollision());
    EXPECT_EQ(enemy_->enemyState(), Enemy::kAttacking);
}

TEST_F(ChaseRules, EyesWarnWhileInReach) {
    enemy_->checkEnemy(hero());
    EXPECT_FALSE(enemy_->hasEyes());
    gd()->setDistanceEnemyToGb(120);
    enemy_->checkEnemy(hero());
    ASSERT_TRUE(enemy_->hasEyes());
    EXPECT_NE(enemy_->axeHand()->getChildByTag(Enemy::kLeftEyeTag), nullptr);
    EXPECT_NE(enemy_->axeHand()->getChildByTag(Enemy::kRightEyeTag), nullptr);
    const uint32_t children = enemy_->axeHand()->children()->count();
    enemy_->checkEnemy(hero());
    EXPECT_EQ(enemy_->axeHand()->children()->count(), children) << "once";
    // A strike puts them out; on the ground they stay out.
    enemy_->removeAxeEyeParticle();
    enemy_->setAxeOnLand(true);
    enemy_->checkEnemy(hero());
    EXPECT_FALSE(enemy_->hasEyes());
    enemy_->setAxeOnLand(false);
    enemy_->checkEnemy(hero());
    EXPECT_TRUE(enemy_->hasEyes());
    gd()->setDistanceEnemyToGb(160);
    enemy_->checkEnemy(hero());
    EXPECT_FALSE(enemy_->hasEyes());
}

TEST_F(ChaseRules, TheEnemyFollowsTheHeroAndClosesTheGapAtItsPace) {
    // No target yet: it stands, but reports where.
    enemy_->move(1.0f / 60);
    EXPECT_FLOAT_EQ(enemy_->pos()->pos().x, -280);
    EXPECT_FLOAT_EQ(gd()->enemyPosX(), -280);

    hero()->setX(1000);
    enemy_->checkEnemy(hero());
    gd()->setDistanceEnemyToGb(240);
    int frames = 0;
    for (float before = 0; before != enemy_->distance() && frames < 600; ++frames) {
        before = enemy_->distance();
        enemy_->move(1.0f / 60);
    }
    // 40 points in about 0.4 s; the last point and a half is left alone.
    EXPECT_NEAR(frames / 60.0f, 0.4f, 0.03f);
    EXPECT_GT(enemy_->distance(), 240);
    EXPECT_LT(enemy_->distance(), 242);
    enemy_->move(1.0f / 60);
    EXPECT_FLOAT_EQ(enemy_->pos()->pos().x, 1000 - enemy_->distance());
    EXPECT_FLOAT_EQ(gd()->enemyPosX(), 1000 - enemy_->distance());
    // A long frame does not carry it past the gap.
    gd()->setDistanceEnemyToGb(280);
    enemy_->move(1.0f);
    EXPECT_FLOAT_EQ(enemy_->distance(), 280);
    // A difference under 2 points is left alone.
    enemy_->setDistance(278.5f);
    enemy_->move(1.0f / 60);
    EXPECT_FLOAT_EQ(enemy_->distance(), 278.5f);

    // Near the goal it stops following and drifts back.
    rule_->clearAtInputClose();
    const float x = enemy_->pos()->pos().x;
    hero()->setX(5000);
    enemy_->move(1.0f);
    EXPECT_FLOAT_EQ(enemy_->pos()->pos().x, x - 2);
}

TEST_F(ChaseRules, TheBackgroundBeatsEvery132Seconds) {
    V15CCSprite* bg = game_->bg()->getV15Sprite();
    bg->onEnter();
    EXPECT_TRUE(chase_->isBeatPending());
    CCScheduler::sharedScheduler()->tick(1.4f);
    EXPECT_EQ(bg->numberOfRunningActions(), 0u) << "not before the first 0.05 s";
    clock_->advance(0.06);
    pf::RunLoop::main().runOnce(0);
    EXPECT_FALSE(chase_->isBeatPending());
    // A new timer starts counting at the scheduler's next step.
    CCScheduler::sharedScheduler()->tick(0);
    CCScheduler::sharedScheduler()->tick(1.3f);
    EXPECT_EQ(bg->numberOfRunningActions(), 0u);
    CCScheduler::sharedScheduler()->tick(0.03f);
    EXPECT_EQ(bg->numberOfRunningActions(), 1u);
    CCSpriteFrame* beat = V15Util::getFrame("tm12hb1.png");
    ASSERT_NE(beat, nullptr);
    EXPECT_TRUE(bg->isFrameDisplayed(beat));
    // The beat ends on the resting picture.
    for (int i = 0; i < 30; ++i) CCScheduler::sharedScheduler()->tick(1.0f / 60);
    EXPECT_TRUE(bg->isFrameDisplayed(V15Util::getFrame("tm12bg.png")));
}

TEST_F(ChaseRules, ARunClosedBeforeItsFirstBeatNeverBeats) {
    V15CCSprite* bg = game_->bg()->getV15Sprite();
    bg->onEnter();
    rule_->close();
    rule_ = nullptr;
    clock_->advance(0.1);
    pf::RunLoop::main().runOnce(0);
    CCScheduler::sharedScheduler()->tick(3);
    EXPECT_EQ(bg->numberOfRunningActions(), 0u);
    EXPECT_EQ(pf::RunLoop::main().timerCount(), 0u);
    EXPECT_EQ(enemy_->heartGameDelegate(), nullptr);
}

}  // namespace
