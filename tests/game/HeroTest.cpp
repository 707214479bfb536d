// The hero's physics on fixed 1/60 s steps, its states' start values, its
// guards, and the hit-and-recover cycle. No animation descriptions are loaded,
// so every state that waits for an animation sees it as missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framework/state/globalData.h"
#include "game/GameStatePro.h"
#include "game/V15Hero.h"
#include "game/V15HeroState.h"
#include "tests/game/HeroFixture.h"

namespace {

constexpr float kStep = 1.0f / 60;

// Stands in for the game screen the hero reports to: it counts reported deaths and lets a test
// switch the juice stage on.
struct Game : GameStatePro {
    int deaths = 0;
    bool juice = false;
    void playerDead() override { ++deaths; }
    bool isJuiceStage() override { return juice; }
};

class Hero : public HeroFixture<Game> {
protected:
    // One frame: the state tick, then the physics.
    void frame(float dt = kStep) {
        // The state runs first, so the speed, gravity and drop flag it sets already apply to this
        // frame's move.
        hero_->update(dt);
        hero_->move(dt);
    }
    // A state that is set stays pending until the next update, so the zero step makes it current
    // without moving time on. If its start redirects to another state, the hero can already be in
    // that one on return.
    void enter(V15ObjState* state) {
        hero_->setState(state);
        hero_->update(0);
    }
};

TEST_F(Hero, JumpRisesAboutAHundredPointsAndLandsAfterHalfASecond) {
    enter(V15HeroStateJump::getState());
    float apex = 0, t = 0;
    // No platform catches the hero here, so the first frame below zero counts as the landing. The
    // limit of 2 seconds ends a jump that never comes down.
    while (hero_->y() >= 0 && t < 2) {
        frame();
        t += kStep;
        apex = std::max(apex, hero_->y());
    }
    // With a start speed of 800 and gravity of 3200 the apex is 800 * 800 / (2 * 3200) = 100
    // points, and the flight lasts 2 * 800 / 3200 = 0.5 s. The time may be off by one step,
    // because landing is noticed only at the end of a frame.
    EXPECT_NEAR(apex, 100, 1.5);
    EXPECT_NEAR(t, 0.5, kStep + 1e-4);
}

TEST_F(Hero, FallSpeedIsHeldAtEightHundredAndTheHeroesStopDifferently) {
    for (int type : {kHeroSecond, kHeroFirst}) {
        hero_->setType(type);
        hero_->setY(300);
        hero_->setIsCanDrop(true);
        hero_->setJumpSpeed(0);
        float lowest = 1e9f, biggestDrop = 0;
        // Sixty steps are enough: about 0.25 s and 100 points to reach full speed, then 300 points
        // at 800 a second, together some 0.63 s.
        for (int i = 0; i < 60; ++i) {
            const float before = hero_->y();
            hero_->move(kStep);
            // Leaving before the two measurements keeps the final placement at a limit, for the
            // first hero a leap up to 500, out of the drop figures.
            if (hero_->y() <= -100 || hero_->y() >= 500) break;
            lowest = std::min(lowest, hero_->jumpSpeed());
            biggestDrop = std::max(biggestDrop, before - hero_->y());
        }
        EXPECT_GE(lowest, -800);
        // One step moves by the speed held at its start plus the half-gravity term.
        EXPECT_GT(biggestDrop, 800 * kStep);
        EXPECT_FLOAT_EQ(hero_->y(), type == kHeroSecond ? -100 : 500) << type;
    }
}

TEST_F(Hero, StatesStartWithTheirValues) {
    // An unlikely value written into the speed, gravity and jump speed before each start, so a
    // field the state leaves alone can be told from one it sets.
    constexpr float kSame = -12345;
    struct Case {
        int id;
        float speed, gravity, velocity;
        int drop;  // -1 unchanged
        const char* next;
        const char* def;
    };
    // Second hero; kSame and nullptr mean "left as it was".
    const Case cases[] = {
        {kHeroRun, 340, kSame, kSame, -1, nullptr, "GB_run_21"},
        {kHeroSlide, kSame, kSame, kSame, -1, "GB_run_25", "GB_run_26"},
        {kHeroJump, kSame, kSame, 800, 1, "", "GB_run_23"},
        {kHeroHook, kSame, 0, 0, -1, "GB_run_28", ""},
        {kHeroHookFail, kSame, kSame, kSame, -1, "GB_run_29", ""},
        {kHeroFall, 120, 0, -200, 1, "GB_run_210", "GB_run_210"},
        {kHeroDead, -120, kSame, kSame, -1, "GB_run_211", "GB_run_212"},
        {kHeroReady, 0, kSame, kSame, -1, "GB_run_20", ""},
        {kHeroStartScript, 0, kSame, kSame, -1, "GB_run_20", ""},
        {kHeroEndScript, 85, kSame, kSame, -1, "stop_start0", "stop_loop0"},
        {kHeroSlow, 170, kSame, kSame, -1, "GB_bump4", "GB_bump5"},
        {kHeroFast, 680, kSame, kSame, -1, "GB_bump3", "GB_bump3"},
        {kHeroBump, -120, kSame, kSame, -1, "GB_bump1", ""},
        {kHeroBumpClose, 0, kSame, kSame, -1, "GB_bump2", ""},
        {kHeroBumpDead, -120, kSame, kSame, -1, "GB_bump1", ""},
        {kHeroDrawnDead, 120, -15, -48, 1, "GB_run_29", "GB_run_29"},
        {kHeroCollision, 0, 3200, 1000, 1, "GB_run_210", "GB_run_210"},
        {kHeroJumpForce, kSame, kSame, 800, 1, "", "GB_run_23"},
        {kHeroReadyJumpForce, 340, kSame, kSame, -1, nullptr, "GB_bump4"},
    };
    // One row for each id from 0 to 18; a new state needs its own row and a new count here.
    ASSERT_EQ(std::size(cases), 19u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        hero_->setCurrentSpeed(kSame);
        hero_->setGravity(kSame);
        hero_->setJumpSpeed(kSame);
        // The flag starts as false, so a row with drop 1 proves that the state switched it on.
        // Rows with -1 are not compared.
        hero_->setIsCanDrop(false);
        hero_->getNextAniTag() = "before";
        hero_->getDefaultAniTag() = "before";
        V15HeroState* state = heroStateById(c.id);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->getStateId(), c.id);
        // Called directly and not through setState and update, so the values come from the start
        // alone, with no pending request or time step mixed in.
        static_cast<V15ObjState*>(state)->start(hero_);
        EXPECT_FLOAT_EQ(hero_->currentSpeed(), c.speed);
        EXPECT_FLOAT_EQ(hero_->gravity(), c.gravity);
        EXPECT_FLOAT_EQ(hero_->jumpSpeed(), c.velocity);
        if (c.drop >= 0) {
            EXPECT_EQ(hero_->isCanDrop(), c.drop == 1);
        }
        // An empty string and nullptr differ in the table: the first demands that the state clears
        // the tag, the second that the tag still reads "before".
        EXPECT_EQ(hero_->getNextAniTag(), c.next ? c.next : "before");
        EXPECT_EQ(hero_->getDefaultAniTag(), c.def ? c.def : "before");
    }
    // The first id past the last state gives null and not a default state.
    EXPECT_EQ(heroStateById(19), nullptr);
}

TEST_F(Hero, GroupsOfStates) {
    for (int id = 0; id < 19; ++id) {
        // The ids are written as numbers, so renumbering the states shows up here. Every dead
        // state also counts as damage, while 12 and 13 are hits the hero survives.
        EXPECT_EQ(V15HeroState::isDead(id), id == 5 || id == 6 || (id >= 14 && id <= 16)) << id;
        EXPECT_EQ(V15HeroState::isDamage(id), id == 12 || id == 13 || V15HeroState::isDead(id)) << id;
        EXPECT_EQ(V15HeroState::isJumpAction(id), id == 2 || id == 3 || id == 4 || id == 17) << id;
    }
}

TEST_F(Hero, BumpRecoversIntoThreeSecondsOfImmortality) {
    enter(V15HeroStateRun::getState());
    enter(V15HeroStateBump::getState());
    // Entering the bump costs one of the three lives and reports to the game through playerDead,
    // even though the hero lives on.
    EXPECT_EQ(hero_->getLifeCnt(), 2);
    EXPECT_EQ(game_.deaths, 1);
    // A jump in the same frame as a hit is dropped while the hit is pending.
    hero_->setState(V15HeroStateBumpClose::getState());
    hero_->setState(V15HeroStateJump::getState());
    hero_->update(kStep);
    EXPECT_EQ(hero_->stateId(), kHeroBumpClose);
    // With no animation to wait for, the recovery has to be over within three frames.
    for (int i = 0; i < 3 && hero_->stateId() != kHeroRun; ++i) frame();
    ASSERT_EQ(hero_->stateId(), kHeroRun);
    EXPECT_TRUE(hero_->isImmortal());
    float t = 0;
    while (hero_->isImmortal() && t < 5) {
        frame();
        t += kStep;
    }
    // Immortality runs down with the frame time; two steps of tolerance cover the frames at which
    // it starts and ends.
    EXPECT_NEAR(t, 3.0, 2 * kStep);
}

TEST_F(Hero, TheFirstHeroKeepsItsLivesAndAJuiceStageTurnsDeathIntoHits) {
    hero_->setType(kHeroFirst);
    // Losing a life has no effect on the first hero, so the count stays at 3.
    hero_->subLife();
    EXPECT_EQ(hero_->getLifeCnt(), 3);
    hero_->setType(kHeroSecond);
    game_.juice = true;
    enter(V15HeroStateDead::getState());
    // One update is enough to see the redirect: the dead state is asked for, and with lives left
    // the hero ends up in the bump.
    EXPECT_EQ(hero_->stateId(), kHeroBump);
    enter(V15HeroStateRun::getState());
    // With no lives left the same request takes the other branch and ends in the deadly bump.
    hero_->setLifeCnt(0);
    enter(V15HeroStateDead::getState());
    EXPECT_EQ(hero_->stateId(), kHeroBumpDead);
}

TEST_F(Hero, GuardsOfTheControls) {
    enter(V15HeroStateRun::getState());
    EXPECT_TRUE(hero_->isCanJumpMsg());
    EXPECT_TRUE(hero_->isCanSlideMsg());
    // A slow strip refuses the slide but still lets the hero jump.
    enter(V15HeroStateSlow::getState());
    EXPECT_TRUE(hero_->isCanJumpMsg());
    EXPECT_FALSE(hero_->isCanSlideMsg());
    enter(V15HeroStateJump::getState());
    EXPECT_TRUE(hero_->isCanJumpMsg());  // still on the ground
    // Falling below 70 points a landing action may be reserved.
    hero_->setY(50);
    // At 50 the hero is off the ground, so a direct jump is refused. Reserving one needs both a
    // height below 70 and a falling speed, which the next line supplies.
    EXPECT_FALSE(hero_->isCanJumpMsg());
    hero_->setJumpSpeed(-10);
    EXPECT_TRUE(hero_->isCanReserveJump());
    // The height of 70 belongs to the upper range: a slide can no longer be reserved, and a hook
    // is allowed.
    hero_->setY(70);
    EXPECT_FALSE(hero_->isCanReserveSlide());
    EXPECT_TRUE(hero_->isCanHookMsg());
    // A hook request that is already stored blocks a second one.
    hero_->setHookEventAtY(70);
    EXPECT_FALSE(hero_->isCanHookMsg());
}

TEST_F(Hero, AHookAskedInTheAirFailsOnceTheFallingHeroIsLow) {
    enter(V15HeroStateJump::getState());
    while (hero_->jumpSpeed() > 0) frame();
    // The loop above stops once the hero no longer rises, so the request is made near the top, at
    // about 100 points.
    hero_->setHookEventAtY(hero_->y());
    while (hero_->y() > 90) {
        frame();
        EXPECT_EQ(hero_->stateId(), kHeroJump);
    }
    // The loop ends after a move to 90 or below. Two more frames leave room for one update to
    // notice the height and the next to take up the failed hook.
    frame();
    frame();
    EXPECT_EQ(hero_->stateId(), kHeroHookFail);
}

TEST_F(Hero, TheHookHoldsForAThirdOfASecondThenThrowsUp) {
    hero_->setY(120);
    hero_->setIsCanDrop(true);
    enter(V15HeroStateHook::getState());
    float t = 0;
    // The hook sets gravity and speed to zero, so the height stays at 120 although dropping is
    // allowed. The loop stops at 17 steps, 0.283 s, safely before the throw.
    while (t + kStep < 0.29f) {
        frame();
        t += kStep;
        EXPECT_FLOAT_EQ(hero_->y(), 120);
    }
    // Four more frames reach 0.35 s, past the third of a second at which the hook lets go. The
    // extra frame after them lets the throw show in the height, with normal gravity back.
    for (int i = 0; i < 4 && !hero_->doHookJump(); ++i) frame();
    frame();
    EXPECT_TRUE(hero_->doHookJump());
    EXPECT_GT(hero_->y(), 120);
    EXPECT_FLOAT_EQ(hero_->gravity(), 3200);
}

TEST_F(Hero, FastStripSpeedFollowsTheLowSpeedSwitch) {
    V15HeroStateFast::setLowSpeed(true);
    enter(V15HeroStateFast::getState());
    // The low speed is 0.6 of the usual 680, which is still above the running speed of 340.
    EXPECT_FLOAT_EQ(hero_->currentSpeed(), 408);
    // The switch belongs to the class and not to this hero, so it must be turned off again or
    // later tests would see 408 in place of 680.
    V15HeroStateFast::setLowSpeed(false);
    for (int i = 0; i < 30 && hero_->stateId() == kHeroFast; ++i) frame();
    EXPECT_EQ(hero_->stateId(), kHeroRun);
    EXPECT_FLOAT_EQ(hero_->currentSpeed(), 340);
}

TEST_F(Hero, MissingAnimationsStillEndTheStatesThatWaitForThem) {
    enter(V15HeroStateReady::getState());
    for (int i = 0; i < 5 && hero_->stateId() == kHeroReady; ++i) frame();
    EXPECT_EQ(hero_->stateId(), kHeroRun);
    // The first hero's start script leads on to the ready state, again within a few frames and
    // without any animation.
    hero_->setType(kHeroFirst);
    enter(V15HeroStateStartScript::getState());
    for (int i = 0; i < 5 && hero_->stateId() == kHeroStartScript; ++i) frame();
    EXPECT_EQ(hero_->stateId(), kHeroReady);
}

TEST_F(Hero, CompletingTheWord) {
    globalData* g = globalData::sharedClass();
    // The score and the multiplier live in shared global data, so both are set to their start
    // values before anything is counted.
    g->initScore();
    g->resetMultiplyBonus();
    // The reward comes with the seventh letter, when all slots from 0 to 6 are filled.
    for (int slot = 0; slot < 7; ++slot) hero_->onFreedom(slot);
    // Below full lives: one life and a flat bonus; the letters start again.
    EXPECT_EQ(hero_->getLifeCnt(), 4);
    EXPECT_EQ(g->getGameScore(), 2000);
    EXPECT_FALSE(hero_->isOnFreedom(0));
    // At the full five lives there is none to give, so the word raises the multiplier to 2
    // instead. The bonus of this same word is not doubled: the score grows by 2000 again.
    hero_->setLifeCnt(5);
    for (int slot = 0; slot < 7; ++slot) hero_->onFreedom(slot);
    EXPECT_EQ(g->getGameScore(), 2000 + 2000);
    EXPECT_EQ(g->getMultiplyBonus(), 2);
}

}  // namespace
