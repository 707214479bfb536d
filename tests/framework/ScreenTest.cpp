/*
 * Drives screens through the shared scheduler and checks how they change state, step their
 * objects, keep their layers, fade, and get reserved in the screen manager. The probe screen
 * writes its hooks into a log, which shows their order as well as their number. Time passes only
 * by explicit ticks, and a screen has to be entered before the ticks reach it. The scheduler,
 * director and managers are shared, so they are purged after each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/actions/CCActionManager.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCScene.h"
#include "framework/V15BaseObj.h"
#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/V15List.h"
#include "platform/foundation/Clock.h"

namespace {

// A screen that records its state-machine calls.
class ProbeET : public V15EventTarget {
public:
    using V15EventTarget::V15EventTarget;
    std::vector<std::string> log;
    void start() override { log.push_back("start"); }
    void close() override { log.push_back("close"); }
    // The state number is read inside the hook: closeState still sees the old state, and
    // startState already sees the new one.
    void startState() override { log.push_back("startState " + std::to_string(currentState())); }
    void closeState() override { log.push_back("closeState " + std::to_string(currentState())); }
    void fadeDone() { log.push_back("callback"); }
};

class ScreenTest : public testing::Test {
protected:
    void SetUp() override { clock_ = std::make_unique<pf::ScopedManualClock>(1.0); }
    void TearDown() override {
        V15ETMgr::purgeSharedV15AniMgr();
        CCDirector::purgeSharedDirector();
        CCActionManager::purgeSharedManager();
        CCScheduler::purgeSharedScheduler();
        // Released last, so that the managers above are purged while the manual clock is still in
        // force.
        clock_.reset();
    }
    void tick(float dt) { CCScheduler::sharedScheduler()->tick(dt); }

    std::unique_ptr<pf::ScopedManualClock> clock_;
};

TEST_F(ScreenTest, StateRequestsTakeEffectAtTheNextUpdateTick) {
    auto screen = pf::make<ProbeET>(0.0f);
    screen->onEnter();
    EXPECT_TRUE(screen->isUpdate());
    screen->log.clear();
    screen->setNextState(1);
    screen->setNextState(2);  // replaces the first request
    EXPECT_EQ(screen->currentState(), -1);
    tick(0.016f);
    EXPECT_EQ(screen->log, (std::vector<std::string>{"closeState -1", "startState 2"}));
    EXPECT_EQ(screen->currentState(), 2);
    // The tick that makes the change leaves the new state's clock at 0; the next one brings it to
    // 1 and 0.016 s.
    EXPECT_EQ(screen->getStateCnt(), 0);
    EXPECT_FLOAT_EQ(screen->getStateTime(), 0);
    tick(0.016f);
    EXPECT_EQ(screen->getStateCnt(), 1);
    EXPECT_FLOAT_EQ(screen->getStateTime(), 0.016f);
    // Requesting the current state again still closes and restarts it.
    screen->log.clear();
    screen->setNextState(2);
    tick(0.016f);
    EXPECT_EQ(screen->log, (std::vector<std::string>{"closeState 2", "startState 2"}));
    EXPECT_EQ(screen->beforeState(), 2);
    // Leaving stops the updates and puts the state back to -1, without waiting for a tick.
    screen->onExit();
    EXPECT_FALSE(screen->isUpdate());
    EXPECT_EQ(screen->currentState(), -1);
}

TEST_F(ScreenTest, UpdateRunsAtItsIntervalAndMoveEveryFrame) {
    struct Counter : V15BaseObj {
        int updates = 0, moves = 0;
        void update(float) override { ++updates; }
        void move(float) override { ++moves; }
    };
    auto screen = pf::make<ProbeET>(0.1f);
    auto obj = pf::make<Counter>();
    screen->addObj(obj);
    screen->onEnter();
    // Nine ticks make 0.15 s. That passes the 0.1 s interval once, and the next update would be
    // due at 0.2 s, while move() runs on all nine.
    for (int i = 0; i < 9; ++i) tick(1.0f / 60);  // 0.15 s
    EXPECT_EQ(obj->moves, 9);
    EXPECT_EQ(obj->updates, 1);  // at 0.1 s
    screen->onExit();
}

TEST_F(ScreenTest, ObjectsAndLayers) {
    auto screen = pf::make<ProbeET>(0.0f);
    auto a = pf::make<V15BaseObj>();
    auto b = pf::make<V15BaseObj>();
    a->setDObj(CCNode::node());
    screen->addObj(a);  // no position: the draw node stays where it is
    screen->addObjAtBackLayer(b);
    // The index follows the order of adding, whatever layer an object was put in.
    EXPECT_EQ(screen->getObj(0), b.get());  // newest first
    EXPECT_EQ(screen->getObj(1), a.get());
    EXPECT_EQ(screen->getObj(-1), nullptr);
    EXPECT_EQ(screen->getObj(2), nullptr);
    EXPECT_TRUE(screen->isInCurrentLayer(a));
    EXPECT_FALSE(screen->isInBackLayer(a));
    screen->delObj(a);
    // Only b is left, at index 0.
    EXPECT_EQ(screen->getObj(1), nullptr);
    // A layer without children may have no array at all, which counts as 0 here.
    EXPECT_EQ(screen->getCurrentLayer()->children() ? screen->getCurrentLayer()->children()->count() : 0u, 0u);
    // Removing every child brings the three sublayers back.
    screen->removeAllChildrenWithCleanup(true);
    ASSERT_NE(screen->getFrontLayer(), nullptr);
    EXPECT_EQ(screen->children()->count(), 3u);
}

TEST_F(ScreenTest, FadeWithoutUpdatesStopsAndRestartsTheLoop) {
    auto screen = pf::make<ProbeET>(0.0f);
    screen->onEnter();
    // With false the update loop is halted for the length of the fade, and it has to be running
    // again once the callback has been called.
    screen->makeFadeOut(0.5f, false, callfunc_selector(ProbeET::fadeDone));
    EXPECT_FALSE(screen->isUpdate());
    ASSERT_NE(screen->fadeLayer(), nullptr);
    // 40 / 60 is about 0.67 s, enough for the 0.5 s fade to end.
    for (int i = 0; i < 40; ++i) tick(1.0f / 60);
    EXPECT_TRUE(screen->isUpdate());
    EXPECT_EQ(screen->fadeLayer(), nullptr);
    EXPECT_EQ(screen->log.back(), "callback");
    screen->onExit();
}

TEST_F(ScreenTest, LeavingDuringAFadeDropsTheOverlayAndTheCallback) {
    auto screen = pf::make<ProbeET>(0.0f);
    screen->onEnter();
    screen->makeFadeIn(0.5f, true, callfunc_selector(ProbeET::fadeDone));
    EXPECT_FALSE(screen->isDraw());
    tick(0.1f);
    screen->onExit();
    screen->cleanup();
    EXPECT_EQ(screen->fadeLayer(), nullptr);
    // Another full second, well past the 0.4 s that the fade had left, so a callback still pending
    // would have shown up.
    for (int i = 0; i < 60; ++i) tick(1.0f / 60);
    EXPECT_EQ(std::count(screen->log.begin(), screen->log.end(), "callback"), 0);
}

TEST_F(ScreenTest, ReservingAScreenReservesItsChildChain) {
    V15ETMgr* mgr = V15ETMgr::sharedMgr();
    auto game = pf::make<ProbeET>(0.02f);
    auto ui = pf::make<ProbeET>(0.02f);
    auto logo = pf::make<ProbeET>(0.1f);
    mgr->addList(ui);
    mgr->addList(game);
    // addList() returns the index of the new entry: ui is 0, game 1 and logo 2.
    EXPECT_EQ(mgr->addList(logo), 2);
    game->setChildET(ui);
    // Index 1 is game. Its child ui is reserved right after it, and logo, which is not in the
    // chain, is left out.
    mgr->addReserveListIndex(1);
    ASSERT_EQ(mgr->getCntReserveList(), 2);
    EXPECT_EQ(mgr->getReserved(0), game.get());
    EXPECT_EQ(mgr->getReserved(1), ui.get());
    mgr->clearReserveList();
    ui->setChildET(game);  // a loop is followed once round
    mgr->addReserveListIndex(1);
    // From game to ui and back to game: the walk stops there, with 2 entries and no repeats.
    EXPECT_EQ(mgr->getCntReserveList(), 2);
    ui->setChildET(nullptr);
    mgr->clearReserveList();
}

}  // namespace
