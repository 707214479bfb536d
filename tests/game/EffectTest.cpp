// The effect factory and its managers, the background's scroll and fade, and
// the interface's controls on the hero (before its scene file is loaded).

#include <gtest/gtest.h>

#include "engine/core/nodes/CCNode.h"
#include "engine/core/sprites/CCSprite.h"
#include "framework/V15List.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "game/GameStatePro.h"
#include "game/GameUIET.h"
#include "game/V15Hero.h"
#include "game/V15HeroState.h"
#include "game/V15StageRes.h"
#include "game/effects/Effect.h"
#include "game/loadImageData.h"
#include "tests/game/HeroFixture.h"
#include "tests/helpers/LogCapture.h"

namespace {

// An effect that ends its action chain when told.
class TestEffect : public Effect {
public:
    PF_CLASS(TestEffect)
    int runs = 0;
    // Only counts the calls, so a made effect has no chain that ends by itself and stays displayed
    // until the test calls endAction.
    void makeAction(float) override { ++runs; }
};

TEST(Effects, UnknownIdsMakeNothing) {
    auto layer = pf::Ref<CCNode>(CCNode::node());
    auto effector = pf::make<Effector>();
    effector->initWithTargetLayer(layer);
    LogCapture log;
    // Each of these ids must give null without touching the layer or the manager's list, which the
    // next two checks confirm.
    for (int id : {0, 12, 22, 57, -3}) EXPECT_EQ(effector->makeEffect(id, nullptr, 0, 0), nullptr) << id;
    // The children array may still be null on a layer that never got a child, so null counts as
    // zero here.
    EXPECT_EQ(layer->children() ? layer->children()->count() : 0u, 0u);
    EXPECT_EQ(effector->effManager()->effList()->count(), 0);
    EXPECT_TRUE(log.contains("no effect of type 12"));
    EXPECT_EQ(makeEffectOn(nullptr, 1, nullptr, 0, 0), nullptr);
}

TEST(Effects, MadeEffectsJoinTheLayerAndLeaveWhenTheirActionsEnd) {
    // The maker is registered through a static call before any Effector exists, so it is not bound
    // to one instance. Both makeEffect calls below go through it, which is what makes their
    // static_cast to TestEffect valid.
    Effector::registerEffect(30, [] {
        auto* e = pf::autoreleaseNew(new TestEffect());
        e->init();
        return static_cast<Effect*>(e);
    });
    auto layer = pf::Ref<CCNode>(CCNode::node());
    auto effector = pf::make<Effector>();
    effector->initWithTargetLayer(layer);
    auto* first = static_cast<TestEffect*>(effector->makeEffect(30, nullptr, 0, 1.2f));
    auto* second = static_cast<TestEffect*>(effector->makeEffect(30, nullptr, 0, 1.2f));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->runs, 1);
    EXPECT_EQ(first->parent(), layer.get());
    EXPECT_EQ(effector->effManager()->effList()->count(), 2);

    // Ending the chain only hides the effect. The manager's next update takes it off the list and
    // the layer, so the counts drop from two to one there and not here. The test leaves the
    // pointer alone after that update.
    first->endAction();
    EXPECT_FALSE(first->visible());
    effector->effManager()->update(0.1f);
    EXPECT_EQ(effector->effManager()->effList()->count(), 1);
    EXPECT_EQ(layer->children()->count(), 1u);

    // Removal does not wait for an action chain: the second effect never ended and still leaves
    // both the list and the layer.
    effector->removeDisplayedEffect();
    EXPECT_EQ(effector->effManager()->effList()->count(), 0);
    EXPECT_EQ(second->parent(), nullptr);
    effector->removeDisplayedEffect();  // an empty list stays empty
}

TEST(Effects, BezierTableSpansTheScreen) {
    const auto& points = MainEffecter::sharedClass()->getBezierPointArray();
    EXPECT_FLOAT_EQ(points[0].x, 0);
    EXPECT_FLOAT_EQ(points[0].y, 150);
    // The table begins exactly at the curve's start, but its entry 11 still lies short of the
    // right edge. The edge itself is reached only at parameter 1, where a cubic curve's first
    // three points have no weight and the last one, x = 480, is the result.
    EXPECT_LT(points[11].x, 480);
    const CGPoint end = MainEffecter::pointForOffset(1, CGPointMake(0, 150), CGPointMake(180, 100),
                                                     CGPointMake(360, 170), CGPointMake(480, 150));
    EXPECT_FLOAT_EQ(end.x, 480);
}

TEST(Background, ScrollWrapsAndStopsAtTheStripEnd) {
    auto bg = pf::make<V15BG>();
    bg->setSizeWidth(1000);
    struct Case {
        float camera;
        bool rotate;
        float offset;
    };
    // On a strip of 1000, camera 2500 wraps to 500. Camera 900 without rotation is held at 520,
    // because 1000 - 480 is the last offset at which the strip still fills a screen 480 wide. With
    // rotation the strip continues into itself, so 900 stays 900.
    for (const Case& c : {Case{2500, false, 500}, Case{900, false, 520}, Case{900, true, 900}}) {
        // The flag has to be set before the offset is updated, since it decides whether the end of
        // the strip holds the scroll.
        bg->setIsRotate(c.rotate);
        bg->updateOffsetX(c.camera);
        EXPECT_FLOAT_EQ(bg->offsetX(), c.offset) << c.camera;
    }
    // A module without a strip does not loop for ever.
    bg->setSizeWidth(0);
    // Nothing is asserted about the offset; the check is that this call returns at all.
    bg->updateOffsetX(5000);
}

TEST(Background, FadeInTakesItsTime) {
    auto bg = pf::make<V15BG>();
    bg->setCurrentOpacity(0);
    bg->setTargetOpacity(255);
    float t = 0;
    // The limit of 5 seconds ends the loop if the fade stalls, and the time check below then
    // fails.
    while (bg->currentOpacity() < 255 && t < 5) {
        bg->update(0.005f);
        t += 0.005f;
    }
    // The fade gains 200 opacity units a second, so 255 / 200 = 1.275 s, or one unit for each step
    // of 0.005 s. The tolerance is just over one step.
    EXPECT_NEAR(t, 1.275, 0.006);
    EXPECT_FLOAT_EQ(bg->currentOpacity(), 255);
}

TEST(StageRes, ThemeFramesAndMissingThemes) {
    LogCapture log;
    // A theme that does not exist still yields an object with its name filled in, so callers test
    // the slots and not the pointer.
    V15StageRes* missing = V15StageRes::stageResByNum(99);
    EXPECT_EQ(missing->modName(), "tm99");
    for (int slot = 0; slot < V15StageRes::kSlots; ++slot) EXPECT_FALSE(missing->isHaveRes(slot));
    EXPECT_EQ(missing->getSpikeRes(), nullptr);

    V15StageRes* theme = V15StageRes::stageResByNum(3);
    // The number is padded to two digits: 3 gives tm03.
    EXPECT_EQ(theme->modName(), "tm03");
    for (int slot : {V15StageRes::kBack, V15StageRes::kFloor, V15StageRes::kSpike, V15StageRes::kSlide,
                     V15StageRes::kHook, V15StageRes::kJump, V15StageRes::kSlow, V15StageRes::kFast})
        EXPECT_TRUE(theme->isHaveRes(slot)) << V15StageRes::kSuffixes[slot];
    // With a second spike look both are drawn.
    if (theme->isHaveRes(V15StageRes::kSpike2)) {
        bool first = false, second = false;
        // If both looks are equally likely, 64 draws miss one of them with a chance of 2 in 2^64,
        // so the random choice does not make the test unsteady.
        for (int i = 0; i < 64; ++i) {
            CCSpriteFrame* f = theme->getSpikeRes();
            first |= f == theme->res(V15StageRes::kSpike);
            second |= f == theme->res(V15StageRes::kSpike2);
        }
        EXPECT_TRUE(first && second);
    }
}

TEST(LoadingPicture, ShowsTheSoftPictureAndHoldsTheAtlasWhileItLives) {
    {
        // The pool is declared before the picture and so is destroyed after it. References left to
        // the pool are gone by the end of this block, which the check that the atlas is unloaded
        // depends on.
        pf::AutoreleasePool pool;
        auto picture = pf::Ref<loadImageData>(loadImageData::makeWithStageNum(7));
        EXPECT_TRUE(V15Util::isLoadAtlasSprite("ld7"));
        CCNode* holder = picture->ccbNode();
        ASSERT_NE(holder, nullptr);
        auto* blur = dynamic_cast<CCSprite*>(holder->getChildByTag(loadImageData::kBlurTag));
        auto* sharp = dynamic_cast<CCSprite*>(holder->getChildByTag(loadImageData::kSharpTag));
        ASSERT_NE(blur, nullptr);
        ASSERT_NE(sharp, nullptr);
        // At the start the soft picture is shown enlarged four times while the sharp one is
        // present but fully transparent.
        EXPECT_FLOAT_EQ(blur->scale(), 4.0f);
        EXPECT_EQ(sharp->opacity(), 0);
    }
    EXPECT_FALSE(V15Util::isLoadAtlasSprite("ld7"));
    // A stage without a picture shows nothing and goes on.
    pf::AutoreleasePool pool;
    LogCapture log;
    auto none = pf::Ref<loadImageData>(loadImageData::makeWithStageNum(42));
    // The holder node exists even without a picture, so it can be used without a null check; only
    // its children may be missing.
    EXPECT_EQ(none->ccbNode()->children() ? none->ccbNode()->children()->count() : 0u, 0u);
}

// ---------------------------------------------------------------- interface controls

class Controls : public HeroFixture<> {
protected:
    void SetUp() override {
        // The base set-up comes first because it creates the hero that is handed to the interface.
        HeroFixture::SetUp();
        ui_ = pf::make<GameUIET>();
        ui_->setPlayer(hero_);
    }
    // Presses and setState leave a request that the hero's update takes up. A step of zero does
    // this without letting time pass.
    void tick() { hero_->update(0); }

    pf::Ref<GameUIET> ui_;
};

TEST_F(Controls, LeftJumpsRightSlidesAndReleasingReturnsToRunning) {
    ui_->pressLeft();
    tick();
    EXPECT_EQ(hero_->stateId(), kHeroJump);
    // The hero must run again before the right button is tried: in the air that button asks for a
    // hook or reserves a slide.
    hero_->setState(V15HeroStateRun::getState());
    tick();
    ui_->pressRight();
    EXPECT_TRUE(ui_->isPressRight());
    tick();
    EXPECT_EQ(hero_->stateId(), kHeroSlide);
    // Pressing left releases the right button first.
    ui_->pressLeft();
    EXPECT_FALSE(ui_->isPressRight());
    tick();
    EXPECT_EQ(hero_->stateId(), kHeroJump);
}

TEST_F(Controls, RightInTheAirAsksForAHookOrReservesASlide) {
    hero_->setState(V15HeroStateJump::getState());
    tick();
    // At 120 the hero is too high to reserve a landing action, so the press records a hook request
    // at the current height.
    hero_->setY(120);
    ui_->pressRight();
    EXPECT_FLOAT_EQ(hero_->hookEventAtY(), 120);
    ui_->releaseRight();
    hero_->setY(40);
    // Low at 40 and falling, the hero accepts reservations: left stores 1 for a jump, right
    // replaces it with 2 for a slide, and releasing right clears it to 0.
    hero_->setJumpSpeed(-100);
    ui_->pressLeft();
    EXPECT_EQ(hero_->eReserveType(), 1);
    ui_->pressRight();
    EXPECT_EQ(hero_->eReserveType(), 2);
    ui_->releaseRight();
    EXPECT_EQ(hero_->eReserveType(), 0);
}

TEST_F(Controls, MapOffsetAndWorkPendingUntilTheSceneExists) {
    ui_->updateMapOffset(500);
    // An input of 500 ends at the map's full length, and the following 0 shows that the offset can
    // also go back.
    EXPECT_FLOAT_EQ(ui_->mapOffset(), GameUIET::kMapLength);
    ui_->updateMapOffset(0);
    EXPECT_FLOAT_EQ(ui_->mapOffset(), 0);
    // These three calls have no scene nodes to act on yet; they only have to return without one.
    ui_->changeMapUI(4);
    ui_->setGoalImage(3);
    ui_->hideMapUI();
    EXPECT_EQ(ui_->getPauseMenu(), nullptr);
}

}  // namespace
