// Game objects, shared states, positions and boxes, and the message latch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/touch/CCTouchDispatcher.h"
#include "framework/V15AniMgr.h"
#include "framework/V15BaseObj.h"
#include "framework/V15CCSprite.h"
#include "platform/foundation/Value.h"

namespace {

// One log for both states, since the checks compare the order of calls across A and B. It outlives
// a test, so SetUp empties it.
std::vector<std::string> gEvents;

// Records its calls with the owner's clock as seen inside them.
class StateA : public V15ObjState {
    V15_SHARED_STATE(StateA)
    StateA() : V15ObjState(1) {}
    void start(V15BaseObj* o) override { gEvents.push_back("A.start"); }
    // The text shows the clock as it stands during the call, before the running tick is added.
    // std::to_string prints a float with six decimals, so 0.1f reads "0.100000".
    void update(V15BaseObj* o) override {
        gEvents.push_back("A.update " + std::to_string(o->getStateCnt()) + " " + std::to_string(o->getStateTime()));
    }
    void close(V15BaseObj* o) override { gEvents.push_back("A.close"); }
};

class StateB : public V15ObjState {
    V15_SHARED_STATE(StateB)
    StateB() : V15ObjState(2) {}
    void start(V15BaseObj* o) override { gEvents.push_back("B.start"); }
    void update(V15BaseObj* o) override { gEvents.push_back("B.update " + std::to_string(o->getStateCnt())); }
    void close(V15BaseObj* o) override { gEvents.push_back("B.close"); }
};

class ObjectStates : public testing::Test {
protected:
    void SetUp() override { gEvents.clear(); }
    // Each class holds its own shared instance, the base class included, so each needs its own
    // call. An instance left behind would be handed to the next test.
    void TearDown() override {
        StateA::removeState();
        StateB::removeState();
        V15ObjState::removeState();
    }
};

TEST_F(ObjectStates, SharedInstancesPerClass) {
    EXPECT_EQ(StateA::getState(), StateA::getState());
    // The cast brings StateA up to the common base, because pointers to two sibling classes cannot
    // be compared directly.
    EXPECT_NE(static_cast<V15ObjState*>(StateA::getState()), StateB::getState());
    EXPECT_EQ(StateA::getState()->getStateId(), 1);
    // The base class has a shared state of its own with id -1; initState() puts an object into
    // that one.
    EXPECT_EQ(V15ObjState::getState()->getStateId(), -1);
}

// Follows one object through its whole cycle: setState() only notes a request, and updateState()
// carries it out as close, start and update within a single tick.
TEST_F(ObjectStates, ChangesApplyAtTheNextTickAndTheLastRequestWins) {
    V15BaseObj* o = V15BaseObj::makeBaseObj();
    EXPECT_TRUE(o->isUpdate());
    EXPECT_TRUE(o->isMove());
    EXPECT_EQ(o->getState(), nullptr);

    // Without a state only the clock runs.
    o->updateState(0.5f);
    // Both ticks count although no state is set: 2 calls and 0.5 + 0.25 = 0.75 s.
    o->updateState(0.25f);
    EXPECT_EQ(o->getStateCnt(), 2);
    EXPECT_FLOAT_EQ(o->getStateTime(), 0.75f);

    o->setState(StateB::getState());
    // Overwrites the request for B before any tick has run, so B gets neither start nor close.
    o->setState(StateA::getState());
    EXPECT_EQ(o->getNextState(), StateA::getState());
    EXPECT_TRUE(gEvents.empty());
    o->updateState(0.1f);
    // The change resets the clock, so the 2 ticks and 0.75 s from before are gone when A first
    // updates.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"A.start", "A.update 0 0.000000"}));
    o->updateState(0.1f);
    // The second update sees the one tick that came before it: count 1 and 0.1 s.
    EXPECT_EQ(gEvents.back(), "A.update 1 0.100000");

    gEvents.clear();
    o->setState(StateB::getState());
    o->updateState(0.1f);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"A.close", "B.start", "B.update 0"}));
    EXPECT_EQ(o->getBeforeState(), StateA::getState());
    EXPECT_EQ(o->getState(), StateB::getState());
    EXPECT_EQ(o->getNextState(), nullptr);

    // Takes effect at once, without a tick, and also forgets the previous state and the count.
    o->initState();
    EXPECT_EQ(o->getState()->getStateId(), -1);
    EXPECT_EQ(o->getBeforeState(), nullptr);
    EXPECT_EQ(o->getStateCnt(), 0);
}

// Removing the shared instance must not pull it away from an object that is still in that state.
TEST_F(ObjectStates, RemovedSharedStateStaysValidForItsObjects) {
    V15BaseObj* o = V15BaseObj::makeBaseObj();
    o->setState(StateA::getState());
    o->updateState(0);
    StateA::removeState();
    gEvents.clear();
    o->updateState(0);
    // No second start: the object stays in the same state and its count goes on from 0 to 1.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"A.update 1 0.000000"}));
    // getState() makes a new instance here. The old one is still alive in the object, so the two
    // addresses must differ.
    EXPECT_NE(StateA::getState(), o->getState());
}

TEST(BasePos, IsInIsHalfOpen) {
    V15BasePos* p = V15BasePos::makeBasePos(100, 50);
    // The box is relative to the position: 100 - 10 = 90 is the left edge and 90 + 20 = 110 the
    // right one. The left and bottom edges belong to the box, the right and top ones do not.
    p->setRect(CGRectMake(-10, -5, 20, 10));  // x 90..110, y 45..55
    struct Case {
        CGPoint point;
        bool in;
    } cases[] = {{{90, 45}, true},   {{100, 50}, true},    {{109.9f, 54.9f}, true}, {{110, 50}, false},
                 {{100, 55}, false}, {{89.9f, 50}, false}, {{100, 44.9f}, false}};
    for (const Case& c : cases) EXPECT_EQ(p->isIn(c.point), c.in) << c.point.x << "," << c.point.y;
}

// Touching edges count on one side only. With B at x 10 its left edge meets A's right edge and
// they collide; with B at x -10 its right edge meets A's left edge and they do not. So swapping
// the arguments can change the result when boxes just touch.
TEST(BasePos, CollisionAtSharedEdges) {
    // A: 0..10 x 0..10. B: a 10 x 10 box at the given origin.
    struct Case {
        float bx, by;
        bool collides;
    } cases[] = {
        {10, 0, true},    // B touches A's right edge
        {-10, 0, false},  // B touches A's left edge
        {0, 10, true},    // B touches A's top edge
        {0, -10, false},  // B touches A's bottom edge
        {5, 5, true},    {10.1f, 0, false}, {0, 10.1f, false}, {-9.9f, -9.9f, true},
    };
    V15BasePos* a = V15BasePos::makeBasePos(0, 0);
    a->setRect(CGRectMake(0, 0, 10, 10));
    for (const Case& c : cases) {
        V15BasePos* b = V15BasePos::makeBasePos(c.bx, c.by);
        b->setRect(CGRectMake(0, 0, 10, 10));
        EXPECT_EQ(V15BasePos::isCollision(a, b), c.collides) << c.bx << "," << c.by;
    }
    EXPECT_FALSE(a->isCollision(nullptr));
    EXPECT_FALSE(V15BasePos::isCollision(nullptr, a));
}

TEST(BasePos, PositionMovesAndNegativeBoxes) {
    V15BasePos* p = V15BasePos::makeBasePos();
    p->setPosX(3, 4);
    p->addPosX(1);
    p->addPosY(-2);
    EXPECT_EQ(p->pos(), CGPointMake(4, 2));
    p->setRect(CGRectMake(5, 5, -10, -4));
    // Turns the box round without moving its area: x 5 - 10 = -5, y 5 - 4 = 1, and the size
    // becomes 10 x 4.
    p->convertPositiveSize();
    EXPECT_EQ(p->rect(), CGRectMake(-5, 1, 10, 4));
    p->setHeight(7);
    EXPECT_EQ(p->rect().size.height, 7);
}

TEST(BaseObj, BoxFitsTheSpriteEvenWhenFlipped) {
    V15BaseObj* o = V15BaseObj::makeBaseObj();
    CCSprite* s = CCSprite::spriteWithTexture(nullptr, CGRectMake(0, 0, 20, 10));
    o->setDObj(s);
    V15BaseObj::setRetinaRectScale(o);  // no position: nothing to fit
    o->setPos(V15BasePos::makeBasePos(7, 8));
    s->setScaleX(-2);
    s->setAnchorPoint(CGPointMake(0.5f, 0));
    V15BaseObj::setRetinaRectScale(o);
    EXPECT_EQ(s->scaleX(), -2);  // the layout is always high resolution: no halving
    // The width is 20 * 2 = 40, taken without the sign of the scale. The anchor at half of it
    // gives x -20, and an anchor of 0 gives y 0. The position (7, 8) stays out of the box.
    EXPECT_EQ(o->pos()->rect(), CGRectMake(-20, 0, 40, 10));

    o->updateDrawPos();
    EXPECT_EQ(s->position(), CGPointMake(7, 8));
    o->setDrawX(1, 2);
    EXPECT_EQ(s->position(), CGPointMake(1, 2));
    // The draw node is a plain CCSprite, so there is no V15CCSprite to return.
    EXPECT_EQ(o->getV15Sprite(), nullptr);
}

TEST(BaseObj, SpriteObjectStepsItsAnimation) {
    V15SpriteObj* o = V15BaseObj::makeBaseObj<V15SpriteObj>();
    o->update(1);  // no draw node
    pf::Array* frames = pf::Array::create();
    frames->addObject(CCSpriteFrame::frameWithTexture(nullptr, CGRectMake(0, 0, 1, 1)));
    frames->addObject(CCSpriteFrame::frameWithTexture(nullptr, CGRectMake(1, 0, 1, 1)));
    V15AniMgr::sharedV15AniMgr()->addAniData(V15AniData::AniDataArray(frames, 0.1f), "obj_test");
    o->setDObj(V15CCSprite::makeSprite("obj_test", true));
    ASSERT_NE(o->getV15Sprite(), nullptr);
    // 0.15 s at 0.1 s a frame passes one frame boundary, so frame 1 is showing.
    o->update(0.15f);
    EXPECT_EQ(o->getV15Sprite()->currentFrameCount(), 1);
    V15AniMgr::purgeSharedV15AniMgr();
}

TEST(BaseObj, TouchRegistrationReplacesItself) {
    CCTouchDispatcher* d = CCTouchDispatcher::sharedDispatcher();
    auto handlersOf = [d](pf::Object* o) {
        int n = 0;
        // The comparison adds 1 for a handler whose delegate is this very object and 0 for others.
        for (const auto& h : d->targetedHandlers()) n += h->delegate() == o;
        return n;
    };
    pf::Ref<V15BaseObj> o = pf::make<V15BaseObj>();
    {
        pf::AutoreleasePool pool;  // the handlers are autoreleased
        o->addTouchMgr(true);
        // The second call has to replace the first handler; two of them would deliver each touch
        // twice.
        o->addTouchMgr(false);
        EXPECT_EQ(handlersOf(o), 1);
        EXPECT_FALSE(o->ccTouchBegan(nullptr, nullptr));
        o->deleteTouchMgr();
        EXPECT_EQ(handlersOf(o), 0);
    }
    // Read after the inner pool has drained, because a handler waiting there could still hold the
    // object. Only the test's own reference may be left.
    EXPECT_EQ(o->retainCount(), 1u);
}

TEST(BaseMsg, PostingNeverReachesTheLatch) {
    pf::Ref<V15BaseMsg> m = pf::make<V15BaseMsg>();
    EXPECT_TRUE(m->isEmpty());
    // Posts (1, 9), (2, 9) and (3, 9). None of them shows up afterwards: update() reports false
    // and both message slots still read -1.
    for (int i = 0; i < 3; ++i) m->addMsg(i + 1, 9);
    EXPECT_FALSE(m->update());
    EXPECT_EQ(m->getCurrentMsg(), -1);
    EXPECT_EQ(m->getNextMsg(), -1);
    EXPECT_EQ(m->getBefroeOp1(), 0);
    EXPECT_EQ(m->description(), "Base Msg");
}

}  // namespace
