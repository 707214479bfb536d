// The rule objects of the endless stages on a game screen with the bundle's
// stage data: the module after the last one (random, the loop module, the
// rainbow loop start), the rainbow run's extra speed and the rule each stage
// gets.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/core/nodes/CCNode.h"
#include "framework/state/ParsMgr.h"
#include "framework/state/globalData.h"
#include "game/BasicGameET.h"
#include "game/InfiniteDelegate.h"
#include "game/V15HeroState.h"
#include "game/V15Item.h"
#include "game/V15ItemMgr.h"
#include "game/V15PlatformMgr.h"
#include "game/V15StageRes.h"
#include "game/effects/Effect.h"
#include "game/effects/EffectIds.h"
#include "tests/game/SpeedEffects.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"

namespace {

class EndlessRules : public testing::Test {
protected:
    void TearDown() override {
        if (rule_) rule_->close();
        ParsMgr::sharedInstance()->removeAllParsDict();
        globalData::purgeSharedClass();
    }

    // A game screen on the stage with its own rule object, its run set up at module 0.
    template <class Rule>
    Rule* open(int stage) {
        game_ = pf::make<BasicGameET>();
        rule_ = BasicGameET::makeRule(stage);
        game_->setRule(rule_);
        rule_->start();
        game_->initStage(stage);
        game_->initStartGame();
        auto* rule = dynamic_cast<Rule*>(rule_.get());
        EXPECT_NE(rule, nullptr) << "stage " << stage;
        return rule;
    }

    // The modules the course moves on to in n steps.
    std::vector<int> steps(int n) {
        std::vector<int> modules;
        for (int i = 0; i < n; ++i) {
            rule_->nextModule();
            modules.push_back(game_->currentModule());
        }
        return modules;
    }

    static std::vector<int> range(int from, int to) {
        std::vector<int> v;
        for (int i = from; i <= to; ++i) v.push_back(i);
        return v;
    }

    kl::ScopedBundle bundle_{kl::bundleDir()};
    pf::Ref<BasicGameET> game_;
    pf::Ref<gameDelegate> rule_;
};

TEST_F(EndlessRules, EachStageGetsTheRulesOfItsMode) {
    for (int stage = 1; stage <= 10; ++stage) {
        pf::Ref<gameDelegate> rule = BasicGameET::makeRule(stage);
        const bool endless = dynamic_cast<InfiniteDelegate*>(rule.get()) != nullptr;
        EXPECT_EQ(endless, stage == 6 || stage == 9 || stage == 10) << stage;
        EXPECT_EQ(dynamic_cast<InfiniteDelegate2*>(rule.get()) != nullptr, stage == 9) << stage;
        EXPECT_EQ(dynamic_cast<InfiniteDelegateRainbow*>(rule.get()) != nullptr, stage == 10) << stage;
    }
}

TEST_F(EndlessRules, ARandomModuleFollowsTheLast) {
    open<InfiniteDelegate>(6);
    const int count = game_->stageData()->cntModule();
    ASSERT_GT(count, 1);
    const int size = game_->stageData()->sizeModule();
    const int start = game_->changePos();
    EXPECT_EQ(steps(count - 1), range(1, count - 1));
    EXPECT_EQ(game_->changePos(), start + (count - 1) * size);

    for (unsigned seed : {1u, 7u, 12345u}) {
        std::srand(seed);
        const int expected = std::rand() % count;
        std::srand(seed);
        rule_->nextModule();
        EXPECT_EQ(game_->currentModule(), expected) << seed;
        // Move on to the last module again.
        while (game_->currentModule() + 1 < count) rule_->nextModule();
    }
}

TEST_F(EndlessRules, AnEndlessRunShowsTheEndlessCourseFromTheStart) {
    for (int stage : {6, 9, 10}) {
        open<InfiniteDelegate>(stage);
        EXPECT_TRUE(game_->isInfinity()) << stage;
        EXPECT_TRUE(game_->platformMgr()->makeInfinity()) << stage;
        EXPECT_TRUE(game_->bg()->isRotate()) << stage;
        EXPECT_EQ(game_->eHero(), 0) << stage;
        // The first module ends after one module's length.
        EXPECT_EQ(game_->changePos(), game_->stageData()->sizeModule()) << stage;
        rule_->close();
        rule_ = nullptr;
    }
}

TEST_F(EndlessRules, TheLoopingCourseRunsItsFirstModulesOnceThenLoopsFromModule15) {
    open<InfiniteDelegate2>(9);
    const int count = game_->stageData()->cntModule();
    ASSERT_GE(count, 16);

    // The end of module 1 reserves the relax patterns its row names, and no more.
    V15ModuleEnd* end = game_->stageData()->getModuleEnd(1);
    ASSERT_TRUE(end && end->use());
    V15PlatformMgr* platforms = game_->platformMgr();
    rule_->nextModule();
    EXPECT_FALSE(platforms->isSetReserveMapPattern());
    rule_->nextModule();
    for (int i = 0; i < end->count(); ++i) {
        EXPECT_TRUE(platforms->isSetReserveMapPattern()) << i;
        platforms->updateReserveMapPattern();
    }
    EXPECT_FALSE(platforms->isSetReserveMapPattern());
    game_->setCurrentModule(0);
    game_->setChangePos(0);

    std::vector<int> expected = range(1, count - 1);
    for (int lap = 0; lap < 2; ++lap)
        for (int m : range(15, count - 1)) expected.push_back(m);
    EXPECT_EQ(steps(static_cast<int>(expected.size())), expected);
}

TEST_F(EndlessRules, TheRainbowCourseLoopsFromItsLoopStart) {
    auto* rule = open<InfiniteDelegateRainbow>(10);
    const int count = game_->stageData()->cntModule();
    ASSERT_GT(count, rule->startPos());
    ASSERT_GT(rule->startPos(), 0);
    std::vector<int> expected = range(1, count - 1);
    for (int lap = 0; lap < 2; ++lap)
        for (int m : range(rule->startPos(), count - 1)) expected.push_back(m);
    EXPECT_EQ(steps(static_cast<int>(expected.size())), expected);
}

TEST_F(EndlessRules, RainbowSpeedStaysWithinItsBounds) {
    SpeedEffects effects;
    auto* rule = open<InfiniteDelegateRainbow>(10);
    ASSERT_GT(rule->maxAddSpeed(), 0);
    ASSERT_GT(rule->comboAddSpeed(), 0);
    ASSERT_GT(rule->deadSubSpeed(), 0);
    const float basic = game_->stageData()->getSpeedRate(0);
    EXPECT_FLOAT_EQ(game_->speedRate(), basic);

    // Bonus words raise the speed up to its limit, each with the speed-up effect.
    for (int i = 0; i < 50 && rule->currentAddSpeed() < rule->maxAddSpeed(); ++i) {
        const int before = effects.ups;
        rule->juiceStageGetFreedom();
        EXPECT_EQ(effects.ups, before + 1);
        EXPECT_LE(rule->currentAddSpeed(), rule->maxAddSpeed());
        EXPECT_FLOAT_EQ(game_->speedRate(), basic + rule->currentAddSpeed());
    }
    EXPECT_FLOAT_EQ(rule->currentAddSpeed(), rule->maxAddSpeed());
    // At the limit a bonus word changes nothing and shows nothing.
    const int ups = effects.ups;
    rule->juiceStageGetFreedom();
    EXPECT_EQ(effects.ups, ups);
    EXPECT_FLOAT_EQ(game_->speedRate(), basic + rule->maxAddSpeed());

    // A module change keeps the extra speed on the new module's basic speed.
    rule_->nextModule();
    EXPECT_FLOAT_EQ(game_->speedRate(), game_->stageData()->getSpeedRate(1) + rule->maxAddSpeed());

    // Deaths take it back down to nothing, each with the slow-down effect.
    for (int i = 0; i < 50 && rule->currentAddSpeed() > 0; ++i) {
        const int before = effects.downs;
        rule_->playerDead();
        EXPECT_EQ(effects.downs, before + 1);
        EXPECT_GE(rule->currentAddSpeed(), 0);
    }
    EXPECT_EQ(rule->currentAddSpeed(), 0);
    const float basic1 = game_->stageData()->getSpeedRate(1);
    EXPECT_FLOAT_EQ(game_->speedRate(), basic1);
    // With no extra speed left a death changes nothing but the state.
    const int downs = effects.downs;
    rule_->playerDead();
    EXPECT_EQ(effects.downs, downs);
    EXPECT_EQ(game_->speedRate(), basic1);
    EXPECT_EQ(game_->nextState(), kGameDead);

    // Fast strips run slow only while a rainbow run is open.
    EXPECT_TRUE(V15HeroStateFast::lowSpeed());
    rule_->close();
    rule_ = nullptr;
    EXPECT_FALSE(V15HeroStateFast::lowSpeed());
}

TEST_F(EndlessRules, TheRainbowRunLaysColouredJelliesInSequenceAndNoBears) {
    V15Item::setSkittles(true);
    auto* rule = open<InfiniteDelegateRainbow>(10);
    EXPECT_FALSE(V15Item::isUseSkittles());
    V15ItemMgr* items = game_->itemMgr();
    EXPECT_TRUE(items->makeSkittles());
    EXPECT_TRUE(rule->useSequence());
    EXPECT_TRUE(items->useSequence());
    EXPECT_EQ(items->superJellyProb(), 0);

    // Random slots give the five colours in turn, whatever rand() says, and never a bear.
    items->setAlphabetProb(0);
    int previous = items->getRandJelly(true);
    ASSERT_GE(previous, kItemSkittlesRed);
    for (int i = 0; i < 400; ++i) {
        const int kind = items->getRandJelly(true);
        EXPECT_EQ(kind, previous == kItemSkittlesPurple ? kItemSkittlesRed : previous + 1) << i;
        previous = kind;
    }
    V15Item::setSkittles(true);
    rule_->close();
    rule_ = nullptr;
    EXPECT_FALSE(V15Item::isUseSkittles());

    // The plain endless run keeps plain jellies and its bears.
    open<InfiniteDelegate>(6);
    EXPECT_FALSE(game_->itemMgr()->makeSkittles());
    EXPECT_EQ(game_->itemMgr()->superJellyProb(), 4);
}

TEST_F(EndlessRules, BadRainbowSettingsAreReadSafely) {
    kl::TempDir dir;
    dir.write("Rainbow_Setting.txt",
              R"({"Rainbow_Setting": [{"Skittles_Mod": 0, "Max_Speed": -1, "Speed_Up": 0.5, "Speed_Down": -0.3,)"
              R"( "Loop_Start": 40}]})");
    ASSERT_NE(ParsMgr::sharedInstance()->getParsDict(dir.file("Rainbow_Setting")), nullptr);
    LogCapture log;
    auto* rule = open<InfiniteDelegateRainbow>(10);
    EXPECT_TRUE(log.contains("Max_Speed"));
    EXPECT_FALSE(rule->useSequence());
    EXPECT_FALSE(game_->itemMgr()->useSequence());
    EXPECT_EQ(rule->maxAddSpeed(), 0);
    EXPECT_EQ(rule->deadSubSpeed(), 0);
    const float basic = game_->speedRate();
    rule->juiceStageGetFreedom();
    rule_->playerDead();
    EXPECT_EQ(game_->speedRate(), basic);

    // A loop start past the course loops over all of it.
    const int count = game_->stageData()->cntModule();
    ASSERT_LT(count, 40);
    std::vector<int> expected = range(1, count - 1);
    for (int m : range(0, count - 1)) expected.push_back(m);
    EXPECT_EQ(steps(static_cast<int>(expected.size())), expected);
}

}  // namespace
