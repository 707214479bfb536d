// The effect classes on a hand-driven action clock: countdown, life up, goal
// banner, warning blink and self-removing pops; every id the factory knows
// makes its effect from the run's art; a few effects drawn against goldens.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "engine/core/actions/CCActionManager.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/nodes/CCNode.h"
#include "framework/V15AniMgr.h"
#include "framework/V15List.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "game/effects/EffectCatalogue.h"
#include "game/effects/EffectIds.h"
#include "platform/foundation/Bundle.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/TestData.h"

namespace {

// The run's effect art from the built bundle; the framework's and the action
// clock's shared objects are made afresh for each test.
class EffectCatalogueTest : public kltex::EngineGLTest {
protected:
    EffectCatalogueTest() : kltex::EngineGLTest(480, 320) {}
    // Runs before and after each test, so running actions and loaded frames from another suite
    // cannot leak in, nor this test's leak out.
    static void purge() {
        V15AniMgr::purgeSharedV15AniMgr();
        V15Util::purgeSharedClass();
        CCActionManager::purgeSharedManager();
        CCScheduler::purgeSharedScheduler();
    }
    void SetUp() override {
        kltex::EngineGLTest::SetUp();
        purge();
        // The path has to be set before the atlases are loaded, as they are looked up in the
        // bundle.
        pf::Bundle::setMainResourcePath(kl::bundleDir());
        for (const char* atlas : {"ks_game_eff", "ks_game_tutorial_eff", "tm04", "game_ui"})
            V15Util::addAtlasSprite(atlas);
        for (const char* atlas : {"ks_game_eff_animation", "ks_game_tutorial_ef"})
            V15AniMgr::sharedV15AniMgr()->makeAniDataAtFile(atlas);
        layer_ = CCNode::node();
        // Cocos2d keeps the actions of a node paused until it has entered, so without this the
        // effects would stand still.
        layer_->onEnter();
        effector_ = pf::make<Effector>();
        effector_->initWithTargetLayer(layer_);
        // The first step after an action starts counts no time.
        CCScheduler::sharedScheduler()->tick(0);
    }
    void TearDown() override {
        layer_->onExit();
        layer_ = nullptr;
        effector_ = nullptr;
        globalData::purgeSharedClass();
        purge();
        kltex::EngineGLTest::TearDown();
        pf::Bundle::setMainResourcePath("");
    }

    // The zero tick uses up the new action's first step, so the next runTo counts in full. The
    // clock is not set back here: make all effects of a test before the first runTo, or their
    // times will not start at 0.
    Effect* make(int id, int option, float d) {
        Effect* e = effector_->makeEffect(id, nullptr, option, d);
        CCScheduler::sharedScheduler()->tick(0);
        return e;
    }
    // Steps the clock frame by frame (1/60 s) up to `t`, as a run does.
    void runFramesTo(float t) {
        while (clock_ + 1.0f / 120 < t) runTo(clock_ + 1.0f / 60);
    }
    // Advances the action clock to `t` seconds after the effect was made.
    void runTo(float t) {
        // A time already reached ticks nothing, so a row at 0 checks the effect as it was made.
        if (t > clock_) CCScheduler::sharedScheduler()->tick(t - clock_);
        clock_ = std::max(clock_, t);
        // The zero update adds no time but lets the manager drop effects that have ended, which
        // the removal checks rely on.
        effector_->effManager()->update(0);
    }
    bool onLayer(CCNode* n) const { return n->parent() == layer_.get(); }
    // Children come in stored order and the cast is unchecked, so the index must be below the
    // count.
    static CCNode* child(CCNode* n, uint32_t i) { return static_cast<CCNode*>(n->children()->objectAtIndex(i)); }

    // Clears to a fixed colour first, so the parts of a golden frame that no effect covers are the
    // same in each run.
    pf::RGBAImage draw() {
        glClearColor(0.2f, 0.4f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        layer_->visit();
        return readBack();
    }

    pf::Ref<CCNode> layer_;
    pf::Ref<Effector> effector_;
    float clock_ = 0;
};

TEST_F(EffectCatalogueTest, EveryKnownIdMakesItsEffectFromTheRunArt) {
    for (int id = 1; id <= Effector::kMaxType; ++id) {
        const bool none = id == 12 || id == 20 || id == 22;
        EXPECT_EQ(Effector::isRegistered(id), !none) << id;
        if (none || id <= 8) continue;  // bursts need the game screen's batch
        Effect* e = effector_->makeEffect(id, nullptr, 1, 1);
        ASSERT_NE(e, nullptr) << id;
        EXPECT_FALSE(e->isBatchNodeEffect()) << id;
    }
    // Both clouds turn up.
    std::set<std::string> frames;
    // The same arguments can give either cloud, told apart by width. If both are equally likely,
    // 40 tries miss one about once in 2^39 runs.
    for (int i = 0; i < 40; ++i)
        if (Effect* e = effector_->makeEffect(32, nullptr, 0, 0)) frames.insert(std::to_string(e->contentSize().width));
    EXPECT_EQ(frames.size(), 2u);
}

TEST_F(EffectCatalogueTest, ResumeCountsThreeTwoOneOverItsDuration) {
    Effect* resume = make(kEffResume, 0, 2);
    ASSERT_NE(resume, nullptr);
    ASSERT_EQ(resume->children()->count(), 4u);  // plate, 3, 2, 1
    EXPECT_EQ(resume->position(), CGPointMake(30, 110));
    // Two seconds split in three give each digit about 0.67 s, so the changes fall near 0.67 and
    // 1.33. The last digit stays visible when the countdown ends.
    struct Row {
        float t;
        bool three, two, one, ended;
    } rows[] = {
        {0.1f, true, false, false, false}, {0.6f, true, false, false, false}, {0.7f, false, true, false, false},
        {1.3f, false, true, false, false}, {1.4f, false, false, true, false}, {1.95f, false, false, true, false},
        {2.05f, false, false, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.t);
        runTo(r.t);
        EXPECT_TRUE(child(resume, 0)->visible());
        EXPECT_EQ(child(resume, 1)->visible(), r.three);
        EXPECT_EQ(child(resume, 2)->visible(), r.two);
        EXPECT_EQ(child(resume, 3)->visible(), r.one);
        EXPECT_EQ(resume->isActionEnd(), r.ended);
    }
    EXPECT_FALSE(onLayer(resume));
    EXPECT_EQ(effector_->effManager()->effList()->count(), 0);
}

TEST_F(EffectCatalogueTest, LifeUpGrowsInThenDriftsRightAndFades) {
    Effect* life = make(kEffLifeup, 0, 0);
    ASSERT_NE(life, nullptr);
    EXPECT_EQ(life->scale(), 0.0f);
    EXPECT_EQ(life->opacity(), 0);
    // Scale grows over 0.25 s, so 0.1 s gives 0.4, while the fade-in takes 0.2 s. Then 280 points
    // of drift and the fade-out share 3 s: at 1.75 s half is done, x = 200 + 140 and opacity 127.
    // The end comes at 3.25 s, between the last row and the removal check.
    struct Row {
        float t, scale, x, opacity;
    } rows[] = {
        {0.1f, 0.4f, 200, 127},
        {0.25f, 1, 200, 255},
        {1.75f, 1, 340, 127},
        {3.2f, 1, 475.3f, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.t);
        runTo(r.t);
        EXPECT_NEAR(life->scale(), r.scale, 0.01);
        EXPECT_NEAR(life->position().x, r.x, 0.5);
        EXPECT_EQ(life->position().y, 300);
        EXPECT_NEAR(life->opacity(), r.opacity, 2);
        EXPECT_TRUE(onLayer(life));
    }
    runTo(3.3f);
    EXPECT_FALSE(onLayer(life));
}

TEST_F(EffectCatalogueTest, GoalBannerSlidesInShakesAndLeaves) {
    Effect* goal = make(kEffGoal, 0, 3);
    ASSERT_NE(goal, nullptr);
    // The anchor is the top left corner, so the x values below are the banner's left edge.
    EXPECT_EQ(goal->anchorPoint(), CGPointMake(0, 1));
    // Times for d = 3: the slide takes 1.5 s, each shake step 0.09 s, the exit 0.6 s.
    struct Row {
        float t, x;
    } rows[] = {{0, 439},    {1.5f, 22},  {1.545f, 29.5f}, {1.59f, 37}, {1.68f, 22},
                {1.77f, 37}, {1.86f, 22}, {1.95f, 37},     {2.6f, -550}};
    // The shake swings 15 points: halfway through its first step x is 22 + 7.5 = 29.5. Five steps
    // end at 1.95 s and the exit at 2.55 s, just before the last row.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.t);
        runTo(r.t);
        EXPECT_NEAR(goal->position().x, r.x, 0.5);
        EXPECT_EQ(goal->position().y, 260);
    }
    EXPECT_TRUE(goal->isActionEnd());
}

TEST_F(EffectCatalogueTest, GoalBannerSlideEasesOut) {
    Effect* goal = make(kEffGoal, 0, 3);
    // A fifth of the slide's time has passed. At even speed x would be about 356, but easing out
    // must already have carried it past the midpoint, 230.5.
    runTo(0.3f);
    EXPECT_LT(goal->position().x, 439 - 0.5f * (439 - 22));
}

TEST_F(EffectCatalogueTest, GoalFireworksBurstOnScheduleAndStay) {
    Effect* fireworks = make(kEffGoalParticle, 0, 3);
    ASSERT_NE(fireworks, nullptr);
    // A node has no child array until its first child is added, so null counts as zero.
    auto count = [&] { return fireworks->children() ? fireworks->children()->count() : 0u; };
    // Bursts after 0.1d, 0.3d, 0.45d and 0.5d, two particle systems each.
    const struct {
        float t;
        uint32_t systems;
    } rows[] = {{0.25f, 0}, {0.35f, 2}, {0.95f, 4}, {1.4f, 6}, {1.55f, 8}};
    // For d = 3 the bursts fall at 0.3, 0.9, 1.35 and 1.5 s. Each is checked 0.05 s later, and the
    // first row looks just before any.
    for (const auto& r : rows) {
        runTo(r.t);
        EXPECT_EQ(count(), r.systems) << r.t;
    }
    runTo(30);
    EXPECT_FALSE(fireworks->isActionEnd());
    EXPECT_TRUE(onLayer(fireworks));
}

TEST_F(EffectCatalogueTest, LetterSparklesSitOverTheirSlots) {
    // Options 4 to 10 index this table from 0; 3 and 11 lie just outside and must stay at the
    // origin.
    const float xs[] = {142, 157, 176, 192, 207, 226, 247};
    for (int option = 3; option <= 11; ++option) {
        Effect* e = make(kEffFreedom, option, 0);
        ASSERT_NE(e, nullptr);
        const bool letter = option >= 4 && option <= 10;
        EXPECT_EQ(e->position(), letter ? CGPointMake(xs[option - 4], 300) : CGPointZero) << option;
        EXPECT_TRUE(e->isSetAniData());
    }
    // They end with their animation.
    for (int i = 0; i < 20; ++i) effector_->effManager()->update(0.05f);
    // The second of animation came through the manager's update alone, with no scheduler tick.
    EXPECT_EQ(effector_->effManager()->effList()->count(), 0);
}

TEST_F(EffectCatalogueTest, WarningBlinksUntilEnded) {
    Effect* warning = make(kEffWarning, 0, 0);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->tag(), 37);
    EXPECT_EQ(warning->opacity(), 200);
    // The rows fit a cycle of 0.6 s that starts dark: 0.4, 1.0 and 1.6 are the same point of it.
    const struct {
        float t;
        bool shown;
    } rows[] = {{0.2f, false}, {0.4f, true}, {0.7f, false}, {1.0f, true}, {1.3f, false}, {1.6f, true}};
    for (const auto& r : rows) {
        runFramesTo(r.t);
        EXPECT_EQ(warning->visible(), r.shown) << r.t;
    }
    effector_->stopWarningEffect();
    // A blink still running would be dark at 2.5 s, 0.1 s into its fifth cycle, so being visible
    // shows that it stopped.
    runFramesTo(2.5f);
    EXPECT_TRUE(warning->visible());  // stopped where it was
    effector_->removeWarningEffect();
    runTo(2.6f);
    EXPECT_FALSE(onLayer(warning));
}

// The registry keeps effectors past the game screen whose layers they drew
// on: once the layer is gone they draw nothing and touch nothing.
TEST_F(EffectCatalogueTest, AnEffectorOutlivingItsLayerDoesNothing) {
    auto effector = pf::make<Effector>();
    {
        // Closing this pool frees the layer, which nothing else holds. The effector must therefore
        // not keep it alive, and must report null afterwards.
        pf::AutoreleasePool pool;
        CCNode* layer = CCNode::node();
        effector->initWithTargetLayer(layer);
        ASSERT_EQ(effector->targetLayer(), layer);
    }
    EXPECT_EQ(effector->targetLayer(), nullptr);
    effector->removeWarningEffect();
    effector->stopWarningEffect();
    effector->UIScoreSetting(12);
    // An effect is still made and returned, though there is no layer to put it on.
    EXPECT_NE(effector->makeEffect(kEffWarning, nullptr, 0, 0), nullptr);
}

TEST_F(EffectCatalogueTest, HeroPopsRemoveThemselves) {
    Effect* sweet = make(kEffSweet, 0, 2);
    Effect* tutorial = make(44, 0, 1);
    ASSERT_NE(sweet, nullptr);
    ASSERT_NE(tutorial, nullptr);
    EXPECT_EQ(sweet->position(), CGPointMake(100, 100));
    EXPECT_EQ(tutorial->position(), CGPointMake(120, 100));
    // Half opacity after 0.1 s means a fade-in of 0.2 s.
    runTo(0.1f);
    EXPECT_NEAR(tutorial->opacity(), 127, 2);
    // Just past the tutorial pop's 1 s and halfway through the other's 2 s, so each must follow
    // its own duration.
    runTo(1.05f);
    EXPECT_FALSE(onLayer(tutorial));
    EXPECT_TRUE(onLayer(sweet));
    runTo(2.05f);
    EXPECT_FALSE(onLayer(sweet));
}

TEST_F(EffectCatalogueTest, TutorialCardsLastOnePointTwoSecondsWhateverTheDuration) {
    // A duration of 9 is passed to show that it is ignored: the card ends between 1.15 and 1.25 s.
    Effect* card = make(kEffTutJump, 0, 9);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->position(), CGPointMake(-15, 200));
    runTo(1.15f);
    EXPECT_FALSE(card->isActionEnd());
    runTo(1.25f);
    EXPECT_TRUE(card->isActionEnd());
}

TEST_F(EffectCatalogueTest, JuiceSplashWithNoJuiceLandsOnTheFloor) {
    Effect* splash = make(33, 0, 0);
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->scale(), 1.35f);
    runTo(0.5f);
    EXPECT_NEAR(splash->position().y, 0, 0.01);
    // The landing place is checked as a range, 230 up to but not including 380, not as one point.
    EXPECT_GE(splash->position().x, 230);
    EXPECT_LT(splash->position().x, 380);
}

// ---------------------------------------------------------------- golden frames

TEST_F(EffectCatalogueTest, CountdownShowsTwoAtTheMiddle) {
    make(kEffResume, 0, 2);
    // The middle digit shows from about 0.67 to 1.33 s, so 1.0 is well clear of both changes.
    runTo(1.0f);
    EXPECT_TRUE(kl::matchesGolden(draw(), "effect_resume_two", 2, 4));
}

TEST_F(EffectCatalogueTest, GoalBannerAtRest) {
    make(kEffGoal, 0, 3);
    // The slide is over and the shake has not begun, so the banner stands at x = 22.
    runTo(1.5f);
    EXPECT_TRUE(kl::matchesGolden(draw(), "effect_goal_banner", 2, 4));
}

TEST_F(EffectCatalogueTest, LifeUpAndSpeedSignsMidway) {
    make(kEffLifeup, 0, 0);
    make(kEffSpeedup, 0, 0);
    // Life up is at full size since 0.25 s and has drifted about 5 points.
    runTo(0.3f);
    EXPECT_TRUE(kl::matchesGolden(draw(), "effect_lifeup_speedup", 2, 4));
}

TEST_F(EffectCatalogueTest, BonusPlaqueWithNumbers) {
    // The bonus is raised twice before the plaque is made, so its numbers are ready by then.
    // TearDown purges this shared state.
    globalData::sharedClass()->upMultiplyBonus();
    globalData::sharedClass()->upMultiplyBonus();
    make(kEffFreedomBonusScore, 0, 3);
    runTo(0.25f);
    EXPECT_TRUE(kl::matchesGolden(draw(), "effect_bonus_score", 2, 4));
}

}  // namespace
