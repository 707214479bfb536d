// The juice stage on a hand-driven clock: the juice's level, warning, gauge
// and speed steps with the bundle's "GI_Setting", and the juice rule object on
// a game screen with the bundle's stage 7 (module switches, heart patterns,
// combo, the flood of a lost last life, the end of a run).

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/core/nodes/CCNode.h"
#include "framework/V15Camera.h"
#include "framework/state/ParsMgr.h"
#include "framework/state/globalData.h"
#include "game/BasicGameET.h"
#include "game/JuiceGameDelegate.h"
#include "game/V15Hero.h"
#include "game/V15HeroState.h"
#include "game/V15ItemMgr.h"
#include "game/V15Juice.h"
#include "game/V15PlatformMgr.h"
#include "game/effects/Effect.h"
#include "game/effects/EffectCatalogue.h"
#include "game/effects/EffectIds.h"
#include "online/V15Analytics.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"

namespace {

// Counts the effects of some ids made on the interface and hero-node effectors.
class EffectCount {
public:
    // Has to be built before the effects under test are made: it installs both effectors and
    // replaces the makers of the given ids.
    explicit EffectCount(std::vector<int> ids) : ids_(std::move(ids)) {
        layer_ = CCNode::node();
        // Going through the addresses of both members lets one loop create and initialise them on
        // the same layer.
        for (auto* e : {&ui_, &hero_}) {
            *e = pf::make<Effector>();
            (*e)->initWithTargetLayer(layer_);
        }
        MainEffecter::sharedClass()->setUILayerEffector(ui_);
        MainEffecter::sharedClass()->setCharactorNodeEffector(hero_);
        for (int id : ids_) {
            // The old maker is saved before the next statement replaces it, since the destructor
            // needs it to undo the change.
            saved_[id] = Effector::makerOf(id);
            // The lambda captures this, so it must not stay registered longer than this object
            // lives; the destructor sees to that.
            Effector::registerEffect(id, [this, id] {
                ++made[id];
                // A bare Effect stands in for the real one, so counting needs none of the effect's
                // own pictures or animation.
                auto* e = pf::autoreleaseNew(new Effect());
                e->init();
                return e;
            });
        }
    }
    // Both shared tables are put back: the makers are restored and the effectors, which belong to
    // this object, are taken out of MainEffecter.
    ~EffectCount() {
        for (int id : ids_) Effector::registerEffect(id, saved_[id]);
        MainEffecter::sharedClass()->setUILayerEffector(nullptr);
        MainEffecter::sharedClass()->setCharactorNodeEffector(nullptr);
    }
    // Reading an id that was not made adds it with a count of 0, so tests can compare with 0
    // directly.
    std::map<int, int> made;

private:
    std::vector<int> ids_;
    std::map<int, Effector::Maker> saved_;
    pf::Ref<CCNode> layer_;
    pf::Ref<Effector> ui_, hero_;
};

class JuiceTest : public testing::Test {
protected:
    // The rule closes first, while its game still exists. The parameter tables and shared objects
    // are purged after that, so the next test starts from fresh ones.
    void TearDown() override {
        if (rule_) rule_->close();
        rule_ = nullptr;
        game_ = nullptr;
        juice_ = nullptr;
        ParsMgr::sharedInstance()->removeAllParsDict();
        globalData::purgeSharedClass();
        MainEffecter::purgeSharedClass();
    }

    // A juice on the bundle's table with a warned-able hero.
    V15Juice* makeJuice() {
        // Each call replaces the hero and juice of the call before, so a test can start over in a
        // loop. The returned pointer is borrowed; juice_ owns the object.
        hero_ = V15Hero::makeHero(0, 0);
        hero_->setLifeCnt(3);
        juice_ = pf::make<V15Juice>();
        juice_->init();
        juice_->setTarget(hero_);
        return juice_;
    }

    // The game screen on stage 7 with its juice rules, set up at module 0.
    JuiceGameDelegate* open() {
        game_ = pf::make<BasicGameET>();
        // The rule is attached to the game before it starts, and the stage is loaded before
        // initStartGame, which already runs module 0.
        rule_ = BasicGameET::makeRule(7);
        game_->setRule(rule_);
        rule_->start();
        game_->initStage(7);
        game_->initStartGame();
        // Gives null if stage 7 were to get another kind of rule, which the first rules test
        // asserts against.
        return dynamic_cast<JuiceGameDelegate*>(rule_.get());
    }

    // Moves the screen to a state as its tick would.
    void enter(int state) {
        // setNextState only notes the wish; the state changes in updateState.
        game_->setNextState(state);
        game_->updateState();
    }

    // Lays patterns during play until the target level is at least `level`.
    void raiseTo(V15Juice* juice, float level) {
        // The limit of 1000 patterns ends the loop even if the rise is zero and the level cannot
        // be reached.
        for (int i = 0; i < 1000 && juice->targetY() < level; ++i) juice->moveUp();
    }

    // Declared first, so it is in place before the other members are built and is destroyed after
    // them.
    kl::ScopedBundle bundle_{kl::bundleDir()};
    pf::Ref<V15Hero> hero_;
    pf::Ref<V15Juice> juice_;
    pf::Ref<BasicGameET> game_;
    pf::Ref<gameDelegate> rule_;
};

// ---------------------------------------------------------------- the juice

TEST_F(JuiceTest, TheShownLevelFollowsTheTargetAtFivePointsASecond) {
    V15Juice* juice = makeJuice();
    juice->setUpSpeed(12);
    // A pattern moves the target at once, while the shown level waits for update: 5 after one
    // second, then 12 instead of 15 after two more.
    juice->moveUp();
    EXPECT_FLOAT_EQ(juice->targetY(), 12);
    juice->update(1);
    EXPECT_FLOAT_EQ(juice->currentY(), 5);
    juice->update(2);
    EXPECT_FLOAT_EQ(juice->currentY(), 12);  // never past the target
    // Kind 0 takes 5 off the target, 12 to 7. Ten seconds would allow a fall of 50, but the shown
    // level stops at 7.
    juice->moveDown(0);
    juice->update(10);
    EXPECT_FLOAT_EQ(juice->currentY(), 7);
}

TEST_F(JuiceTest, ExactlyTheDangerLineRaisesNoWarningAndAboveItDoes) {
    V15Juice* juice = makeJuice();
    juice->setUpSpeed(25);
    // Four rises of 25 land exactly on 100, so this tells "above" from "at or above".
    for (int i = 0; i < 4; ++i) juice->moveUp();
    EXPECT_FLOAT_EQ(juice->targetY(), 100);
    EXPECT_FALSE(hero_->isWarn());
    // Held at the cap, the next pattern rises above the line.
    juice->setUpSpeed(0.5f);
    juice->moveUp();
    // The rise to 100.5 is compared with the line before the cap brings the target back to 100;
    // comparing afterwards could not raise a warning.
    EXPECT_TRUE(hero_->isWarn());
    EXPECT_FLOAT_EQ(juice->warnTime(), V15Juice::kWarnTime);
    EXPECT_FLOAT_EQ(juice->targetY(), 100);
}

TEST_F(JuiceTest, AnEndedWarningDrownsTheHeroOrIsLiftedAtTheNextPattern) {
    for (bool stillHigh : {true, false}) {
        V15Juice* juice = makeJuice();
        // A single rise of 101 from 0 goes straight over the line.
        juice->setUpSpeed(101);
        juice->moveUp();
        ASSERT_TRUE(hero_->isWarn());
        // Patterns laid before the 3 s are over change nothing.
        juice->update(2.9f);
        juice->moveUp();
        EXPECT_TRUE(hero_->isWarn());
        EXPECT_EQ(hero_->getNextState(), nullptr);
        // Together with the 2.9 s this makes 3.1 s, so the warning time has run out and stops at 0
        // rather than going negative. The outcome is decided by the next pattern, not here.
        juice->update(0.2f);
        EXPECT_EQ(juice->warnTime(), 0);
        if (!stillHigh) {
            // A drop that keeps the level at the line keeps the warning...
            juice->setMinY(100);
            // The drop of 5 would give 95, but the floor of 100 holds the level at the line.
            juice->moveDown(0);
            EXPECT_TRUE(hero_->isWarn());
            // ...and a pattern that leaves it below lifts it.
            juice->setMinY(0);
            // A negative rise makes the next pattern lower the level, 100 to 90. The floor had to
            // go back to 0 first or it would hold the level up.
            juice->setUpSpeed(-10);
        }
        // Shared by both rounds: with the rise still at 101 the level goes over the line again and
        // the hero drowns, with -10 it ends below and the warning is lifted.
        juice->moveUp();
        if (stillHigh) {
            EXPECT_EQ(hero_->getNextState(), V15HeroStateDrawnDead::getState());
            // Drowning takes the remaining lives at once, from 3 to 0.
            EXPECT_EQ(hero_->getLifeCnt(), 0);
        } else {
            EXPECT_FALSE(hero_->isWarn());
            EXPECT_EQ(hero_->getNextState(), nullptr);
        }
    }
}

TEST_F(JuiceTest, FoodAndLostLivesLowerTheJuiceByTheTableValues) {
    V15Juice* juice = makeJuice();
    pf::Array* t = ParsMgr::sharedInstance()->getParsDict("GI_Setting");
    ASSERT_NE(t, nullptr);
    auto value = [t](const char* key) { return JSONParser::floatValue(JSONParser::getValueWithKey(t, key, 1)); };
    // Rising by 60 before each case makes the drop start from at least 60, away from the floor at
    // 0.
    juice->setUpSpeed(60);
    const struct {
        int kind;
        float change;
    } cases[] = {
        {0, -5}, {1, value("S_Item_WaveDown")}, {2, value("M_Item_WaveDown")}, {3, value("LostLife_WaveUP")}, {7, 0}};
    for (const auto& c : cases) {
        juice->moveUp();
        const float before = juice->targetY();
        juice->moveDown(c.kind);
        // Kind 3 may raise the level, so the expected value is capped at 100 like the target. Kind
        // 7 has no entry and must change nothing.
        EXPECT_FLOAT_EQ(juice->targetY(), std::min(before + c.change, 100.0f)) << c.kind;
    }
    // Never below the lowest level.
    for (int i = 0; i < 50; ++i) juice->moveDown(2);
    EXPECT_EQ(juice->targetY(), 0);
}

TEST_F(JuiceTest, AFullGaugeCarriesItsRestOverAndLowersTheJuice) {
    EffectCount effects({kEffLongHotdog});
    V15Juice* juice = makeJuice();
    const int max = juice->maxGauge();
    // The test adds 5 to a gauge that is one short, so a gauge of 5 or less could be filled more
    // than once.
    ASSERT_GT(max, 5);
    juice->setUpSpeed(50);
    juice->moveUp();
    juice->addGauge(max - 1);
    EXPECT_EQ(effects.made[kEffLongHotdog], 0);
    // From max - 1, adding 5 gives max + 4: one full gauge is taken off and 4 stays.
    juice->addGauge(5);
    EXPECT_FLOAT_EQ(juice->gauge(), 4);
    EXPECT_EQ(effects.made[kEffLongHotdog], 1);
    pf::Array* t = ParsMgr::sharedInstance()->getParsDict("GI_Setting");
    EXPECT_FLOAT_EQ(juice->targetY(),
                    50 + JSONParser::floatValue(JSONParser::getValueWithKey(t, "Special_WaveDown", 1)));

    // The word bonus grows with the combo and never passes one gauge.
    EXPECT_LT(juice->getFreedomGauge(1), juice->getFreedomGauge(5));
    const float before = juice->gauge();
    // A combo of 1000 is held to one gauge, so 4 becomes max + 4 and then 4 again, with one more
    // effect.
    juice->addAllFreedomGauge(1000);
    EXPECT_FLOAT_EQ(juice->gauge(), before);  // exactly one gauge: full, emptied, rest kept
    EXPECT_EQ(effects.made[kEffLongHotdog], 2);
}

TEST_F(JuiceTest, SpeedStepsStayWithinTheTable) {
    V15Juice* juice = makeJuice();
    // Steps count from 0, so the highest is one less than their number. At least two are needed
    // above 0 for the first rise not to end at the top.
    const int top = juice->maxSpeedStep() - 1;
    ASSERT_GE(top, 2);
    // The return value tells whether the speed was already at the top: false means that a step was
    // taken.
    EXPECT_FALSE(juice->GBSpeedUp());
    EXPECT_EQ(juice->getGBSpeedLevel(), 1);
    EXPECT_TRUE(juice->isSpeedUp());
    juice->GBSpeedDown();
    EXPECT_EQ(juice->getGBSpeedLevel(), 0);
    juice->GBSpeedDown();
    EXPECT_EQ(juice->getGBSpeedLevel(), 0);
    EXPECT_FALSE(juice->isSpeedUp());

    while (juice->getGBSpeedLevel() < top) EXPECT_FALSE(juice->GBSpeedUp());
    // Fills the juice to 80 so that the drop checked below has room.
    juice->setUpSpeed(80);
    juice->moveUp();
    const float speed = juice->getGBSpeed();
    // At the top another step cannot raise the speed; the juice falls by the table's medium item
    // value instead.
    EXPECT_TRUE(juice->GBSpeedUp());
    EXPECT_EQ(juice->getGBSpeedLevel(), top);
    EXPECT_EQ(juice->getGBSpeed(), speed);
    pf::Array* t = ParsMgr::sharedInstance()->getParsDict("GI_Setting");
    EXPECT_FLOAT_EQ(juice->targetY(),
                    80 + JSONParser::floatValue(JSONParser::getValueWithKey(t, "M_Item_WaveDown", 1)));

    // Module by module every rate grows up to the cap.
    for (int i = 0; i < 500; ++i) juice->addAllSpeed();
    EXPECT_FLOAT_EQ(juice->getGBSpeed(), JSONParser::floatValue(JSONParser::getValueWithKey(t, "Speed_Max", 1)));
}

TEST_F(JuiceTest, LevelPopsFireOncePerUpwardCrossing) {
    EffectCount effects({kEffStomach20, kEffStomach40, kEffStomach60, kEffStomach80, kEffStomachDanger});
    V15Juice* juice = makeJuice();
    juice->setUpSpeed(7);
    // Steps of 7 go 21, 42, 63, 84 and on to 98, passing each line once. No update runs in this
    // test, so a warning raised on the way does not expire.
    raiseTo(juice, 95);
    for (int id : {kEffStomach20, kEffStomach40, kEffStomach60, kEffStomach80, kEffStomachDanger})
        EXPECT_EQ(effects.made[id], 1) << id;
    // Staying above a line shows nothing more; falling below and rising again
    // does, also when a pattern lands exactly on the line (83, 90, 97).
    juice->moveUp();
    EXPECT_EQ(effects.made[kEffStomachDanger], 1);
    while (juice->targetY() >= 60) juice->moveDown(0);
    // The drops of 5 go from 100 to 55, below the line at 60 but above the one at 40. The rise
    // then passes 62 and 83, so the pop for 40 stays at one.
    raiseTo(juice, 99);
    EXPECT_EQ(effects.made[kEffStomach60], 2);
    EXPECT_EQ(effects.made[kEffStomach80], 2);
    EXPECT_EQ(effects.made[kEffStomachDanger], 2);
    EXPECT_EQ(effects.made[kEffStomach40], 1);
    // A jump over several lines shows only the highest.
    while (juice->targetY() > 0) juice->moveDown(0);
    juice->setUpSpeed(85);
    // From 0 to 85 crosses 20, 40, 60 and 80 in one step; the count for 80 goes up and the one for
    // 20 does not.
    juice->moveUp();
    EXPECT_EQ(effects.made[kEffStomach80], 3);
    EXPECT_EQ(effects.made[kEffStomach20], 1);
}

TEST_F(JuiceTest, TheHotdogChanceClimbsToItsCapAndHamburgersWaitForHighJuice) {
    V15Juice* juice = makeJuice();
    pf::Array* t = ParsMgr::sharedInstance()->getParsDict("GI_Setting");
    auto value = [t](const char* key) { return JSONParser::floatValue(JSONParser::getValueWithKey(t, key, 1)); };
    // The table holds a fraction, the juice a whole percentage: 0.25 would be read as 25.
    EXPECT_EQ(juice->getProbHotDog(), static_cast<int>(value("S_Item") * 100));
    for (int i = 0; i < 1000; ++i) juice->addItem1Prob();
    EXPECT_EQ(juice->getProbHotDog(), static_cast<int>(value("S_Item_Rate_Max") * 100));
    EXPECT_FALSE(juice->isOnHotDog());
    // Sets the shown level, not the target. Being exactly at the table's value is already enough.
    juice->setCurrentY(value("M_Item_Wave"));
    EXPECT_TRUE(juice->isOnHotDog());
}

TEST_F(JuiceTest, ABadTableFallsBackToSafeValues) {
    kl::TempDir dir;
    dir.write("GI_Setting.txt", R"({"GI_Setting": [{"SpeedStep": 9, "Al_Heart_Appear": 0, "Gage_Max": 0,)"
                                R"( "Speed1": 1.0, "Speed2": 0, "Speed_Max": 1.5}]})");
    // Loaded before the juice is made, so that its init finds this table under "GI_Setting"
    // instead of the bundle's.
    ASSERT_NE(ParsMgr::sharedInstance()->getParsDict(dir.file("GI_Setting")), nullptr);
    LogCapture log;
    V15Juice* juice = makeJuice();
    EXPECT_TRUE(log.contains("SpeedStep"));
    EXPECT_TRUE(log.contains("Al_Heart_Appear"));
    // Nine steps do not fit and become kSpeedSteps. The zeros for the heart interval and the gauge
    // become 1, which keeps the interval usable as a divisor.
    EXPECT_EQ(juice->maxSpeedStep(), V15Juice::kSpeedSteps);
    EXPECT_EQ(juice->modulePerHeart(), 1);
    EXPECT_EQ(juice->maxGauge(), 1);
    // Ten tries are more than the steps there are, so the level has to stop at the last index.
    for (int i = 0; i < 10; ++i) juice->GBSpeedUp();
    EXPECT_EQ(juice->getGBSpeedLevel(), V15Juice::kSpeedSteps - 1);
    // Concerns entries such as the "Speed2" of 0, which must not bring the run to a standstill.
    EXPECT_GT(juice->getGBSpeed(), 0);
    // With a gauge of 1 a single point fills it, and the rest carried over is 0.
    juice->addGauge(1);
    EXPECT_EQ(juice->gauge(), 0);
}

TEST_F(JuiceTest, TheSplashesReadTheJuiceLevelWhileAJuiceIsAlive) {
    struct Probe : HambergerEffect {
        using HambergerEffect::juiceLevel;
    };
    pf::Ref<Probe> probe = pf::make<Probe>();
    EXPECT_EQ(probe->juiceLevel(), 0);
    V15Juice* juice = makeJuice();
    EXPECT_EQ(MainEffecter::sharedClass()->juiceLayer(), juice);
    juice->setCurrentY(42);
    EXPECT_EQ(probe->juiceLevel(), 42);
    // juice_ is the last reference, so the juice is destroyed here and must have signed itself
    // off. The local pointer is no longer valid after this.
    juice_ = nullptr;
    EXPECT_EQ(MainEffecter::sharedClass()->juiceLayer(), nullptr);
    EXPECT_EQ(probe->juiceLevel(), 0);
}

// ---------------------------------------------------------------- the rules

TEST_F(JuiceTest, StageSevenRunsTheJuiceRules) {
    JuiceGameDelegate* rule = open();
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(game_->isJuiceStage());
    EXPECT_FALSE(game_->isInfinity());
    EXPECT_FALSE(game_->platformMgr()->makeInfinity());
    EXPECT_EQ(game_->eHero(), 0);
    // The game keeps its own copies of the speed and the hotdog chance; after module 0 they have
    // to agree with the juice.
    EXPECT_FLOAT_EQ(game_->speedRate(), rule->juice()->getGBSpeed());
    EXPECT_EQ(game_->itemMgr()->hotdogProb(), rule->juice()->getProbHotDog());
    EXPECT_EQ(rule->juice()->getTarget(), game_->player());
    EXPECT_EQ(game_->camera()->y(), JuiceGameDelegate::kCameraBaseY);
}

TEST_F(JuiceTest, TheFirstModuleSetsTheRiseAndLaterOnesSpeedUp) {
    JuiceGameDelegate* rule = open();
    V15Juice* juice = rule->juice();
    V15StageData* data = game_->stageData();
    // initStartGame's module 0: the rise from the stage data, nothing reserved, speed unchanged.
    EXPECT_EQ(rule->beforeModuleCnt(), 0);
    EXPECT_FLOAT_EQ(juice->upSpeed(), data->getGIWave(0));
    EXPECT_FALSE(game_->platformMgr()->isSetReserveMapPattern());
    // Module 0 leaves the speed at its starting value, which the next module is compared with.
    const float speed0 = game_->speedRate();

    rule->nextModule();
    EXPECT_EQ(game_->currentModule(), 1);
    EXPECT_FLOAT_EQ(juice->upSpeed(), data->getGIWave(1));
    EXPECT_GT(game_->speedRate(), speed0);
    EXPECT_EQ(game_->speedRate(), juice->getGBSpeed());
}

TEST_F(JuiceTest, InTheLoopTheRiseGrowsByOnePerModuleAndHeartsComeRegularly) {
    JuiceGameDelegate* rule = open();
    V15Juice* juice = rule->juice();
    const int count = game_->stageData()->cntModule();
    const int every = juice->modulePerHeart();
    ASSERT_GE(count, 2);
    // An endless run loops back to a random module.
    game_->setIsInfinity(true);
    V15PlatformMgr* platforms = game_->platformMgr();
    // Carries the rise from one step to the next, because the loop checks growth against the
    // module before, not against a fixed start.
    float rise = juice->upSpeed();
    // With 5 modules, steps 1 to 4 are the first pass and steps 5 to 15 the loop. A reservation
    // left by an earlier heart is used up before each module, or the last check would see the old
    // one.
    for (int step = 1; step <= 3 * count; ++step) {
        while (platforms->isSetReserveMapPattern()) platforms->updateReserveMapPattern();
        rule->nextModule();
        EXPECT_EQ(rule->beforeModuleCnt(), step);
        if (step >= count) {
            EXPECT_FLOAT_EQ(juice->upSpeed(), rise + 1) << step;
        }
        rise = juice->upSpeed();
        // With a heart every 3 modules, steps 3, 6 and 9 reserve a pattern and the steps between
        // leave nothing reserved.
        EXPECT_EQ(platforms->isSetReserveMapPattern(), step % every == 0) << step;
    }
}

TEST_F(JuiceTest, AFiniteRunDoesNotRepeatItsLastModule) {
    JuiceGameDelegate* rule = open();
    const int count = game_->stageData()->cntModule();
    V15Analytics* log = V15Analytics::sharedClass();
    // The log is shared, so its count is taken beforehand and only the difference is checked.
    const int passed = log->cntPassModule();
    const int chance = game_->itemMgr()->hotdogProb();
    rule->nextModule();
    // The first module change measures how much one module adds to the chance; the last check
    // multiplies this.
    const int rise = game_->itemMgr()->hotdogProb() - chance;
    ASSERT_GT(rise, 0);
    // One module has already started, so count - 2 of these calls still start one and the others
    // must change nothing.
    for (int i = 0; i < 3 * count; ++i) rule->nextModule();
    EXPECT_EQ(game_->currentModule(), count - 1);
    EXPECT_EQ(rule->beforeModuleCnt(), count - 1);
    // The log and the hotdog chance move on once per module that started.
    EXPECT_EQ(log->cntPassModule(), passed + count - 1);
    // Multiplying holds as long as the chance stays below its cap.
    EXPECT_EQ(game_->itemMgr()->hotdogProb(), chance + (count - 1) * rise);
}

TEST_F(JuiceTest, TheComboCountsWordsUpToThirtyAndALostLifeResetsIt) {
    EffectCount effects({kEffSpeedup, kEffJuiceParticle});
    JuiceGameDelegate* rule = open();
    // Ten words more than the combo can count, and enough to take the speed to its top step.
    for (int i = 0; i < 40; ++i) rule->juiceStageGetFreedom();
    EXPECT_EQ(rule->freedomCombo(), JuiceGameDelegate::kMaxFreedomCombo);
    const int top = rule->juice()->maxSpeedStep() - 1;
    EXPECT_EQ(rule->juice()->getGBSpeedLevel(), top);
    EXPECT_EQ(effects.made[kEffSpeedup], top);  // one per step that rose
    EXPECT_EQ(game_->speedRate(), rule->juice()->getGBSpeed());

    // playerDead is told about a life already taken, so the remaining number is set beforehand;
    // with 2 left the run continues.
    game_->player()->setLifeCnt(2);
    rule->playerDead();
    EXPECT_EQ(rule->freedomCombo(), 0);
    // A lost life costs two speed steps, so the speed falls back without starting again from 0.
    EXPECT_EQ(rule->juice()->getGBSpeedLevel(), top - 2);
    EXPECT_EQ(game_->nextState(), -1);  // a life is lost, the run goes on
    EXPECT_EQ(effects.made[kEffJuiceParticle], 0);
}

TEST_F(JuiceTest, TheLastLifeFloodsTheScreenUpToItsCap) {
    EffectCount effects({kEffJuiceParticle});
    JuiceGameDelegate* rule = open();
    V15Hero* hero = game_->player();
    enter(kGamePlay);
    // No lives left is what turns playerDead into the flood and the end of the run.
    hero->setLifeCnt(0);
    rule->playerDead();
    EXPECT_EQ(effects.made[kEffJuiceParticle], 1);
    EXPECT_EQ(game_->nextState(), kGameDead);
    // Makes the pending kGameDead current, so the ticks below run in the dead state.
    game_->updateState();
    CCNode* drawing = rule->juice()->dObj();
    ASSERT_NE(drawing, nullptr);
    // Taken before the first updateDead, so the heights below are distances from the resting
    // position.
    const float base = drawing->position().y;  // the flood at 0
    std::vector<float> heights;
    for (int tick = 0; tick < 20; ++tick) {
        // The first tick still shows 0 and the height gains 10 per tick after it: tick 14 gives
        // 140 and tick 15 reaches the cap of 150.
        rule->updateDead(0.02f);
        heights.push_back(drawing->position().y - base);
        game_->updateState();
    }
    for (int tick = 0; tick < 15; ++tick) EXPECT_FLOAT_EQ(heights[static_cast<size_t>(tick)], 10.0f * tick) << tick;
    for (int tick = 15; tick < 20; ++tick) EXPECT_FLOAT_EQ(heights[static_cast<size_t>(tick)], 150) << tick;
    EXPECT_EQ(game_->nextState(), -1);  // the end waits for the hero's state time
}

TEST_F(JuiceTest, JuiceRisesOnlyDuringPlayAndPickupsFeedTheGauge) {
    JuiceGameDelegate* rule = open();
    V15Juice* juice = rule->juice();
    enter(kGameReady);
    // Outside play the pattern leaves the level alone, but it is still counted, as the distance of
    // 2 below shows.
    game_->juiceUp();
    EXPECT_EQ(juice->targetY(), 0);
    enter(kGamePlay);
    game_->juiceUp();
    EXPECT_FLOAT_EQ(juice->targetY(), juice->upSpeed());
    EXPECT_EQ(*juice->getpDistance(), 2);  // both patterns count for the bonus

    game_->getJelly();
    game_->getSuperJelly();
    game_->getAlphabet();
    // The three pickups together add 10 to the gauge.
    EXPECT_FLOAT_EQ(juice->gauge(), 10);

    // Hamburgers are offered once the shown level is high.
    juice->setCurrentY(100);
    rule->resetHamburgProb();
    EXPECT_EQ(game_->itemMgr()->hotdogOverHamburg(), juice->getProbHamburg());
    game_->juiceMoveDown(2);
    // Only the shown level is put to 0; the drop that follows then has to withdraw the hamburger
    // offer.
    juice->setCurrentY(0);
    game_->juiceMoveDown(2);
    EXPECT_EQ(game_->itemMgr()->hotdogOverHamburg(), 0);
}

TEST_F(JuiceTest, AWarningShakesTheCameraAndIsGoneWhenTheRunEndsOrCloses) {
    JuiceGameDelegate* rule = open();
    V15Hero* hero = game_->player();
    V15Juice* juice = rule->juice();
    enter(kGamePlay);
    juice->setUpSpeed(150);
    // The rise of 150 from 0 goes over the line in one pattern and raises the warning.
    game_->juiceUp();
    ASSERT_TRUE(hero->isWarn());
    // The shaking is an effect in the camera's list, so an empty list means the camera is still
    // again.
    EXPECT_FALSE(game_->camera()->effList().empty());

    // Reaching the goal lifts it on the first tick of the clear state.
    enter(kGameClear);
    rule->updateClear(0.02f);
    EXPECT_FALSE(hero->isWarn());
    EXPECT_TRUE(game_->camera()->effList().empty());

    // Leaving the run while warned takes the warning along.
    enter(kGamePlay);
    // The target is still high, so one more pattern goes over the line and warns again.
    game_->juiceUp();
    ASSERT_TRUE(hero->isWarn());
    // The extra reference keeps the juice alive after the rule is gone, so its target can still be
    // read.
    pf::Ref<V15Juice> kept = juice;
    rule_->close();
    // Clearing the member keeps TearDown from closing the rule a second time.
    rule_ = nullptr;
    EXPECT_FALSE(hero->isWarn());
    EXPECT_EQ(kept->getTarget(), nullptr);
}

}  // namespace
