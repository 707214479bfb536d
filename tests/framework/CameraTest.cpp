// The camera, its effects and the shakes.

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/nodes/CCNode.h"
#include "framework/V15BaseObj.h"
#include "framework/V15Camera.h"
#include "framework/V15CameraState.h"

namespace {

// Runs one shake from the camera at (0, 0) in steps of dt; answers the camera's
// y after each update until the effect has gone (at most `limit` updates).
std::vector<float> runShakeY(float life, float amplitude, float dt, int limit = 1000) {
    // The loop feeds a fixed dt until the effect list empties, so the number of entries in the
    // result is the number of updates the shake lasted. The limit stops the loop if an effect
    // never leaves the list.
    V15Camera* camera = V15Camera::makeCamera();
    camera->addEff(V15CameraEff::makeCameraEffShakeY(life, 0.05f, amplitude, 0));
    std::vector<float> ys;
    while (!camera->effList().empty() && static_cast<int>(ys.size()) < limit) {
        camera->update(dt);
        ys.push_back(camera->y());
    }
    return ys;
}

// Odd steps push y down by the amplitude and even steps put it back. A life of 0.5 in steps of
// 0.05 gives ten updates, so the last one is even and the camera ends at 0.
TEST(CameraShake, HalfSecondShakeTakesTenSteps) {
    std::vector<float> ys = runShakeY(0.5f, 4, 0.05f);
    EXPECT_EQ(ys, (std::vector<float>{-4, 0, -4, 0, -4, 0, -4, 0, -4, 0}));
}

// Sixty steps of 0.05 make 3 on paper, but float rounding leaves a sliver of life, so a 61st
// update is needed. That step is odd and would show -2, yet y is 0 because the ending effect takes
// its displacement back.
TEST(CameraShake, ThreeSecondShakeTakesSixtyOneStepsAndEndsInPlace) {
    std::vector<float> ys = runShakeY(3, 2, 0.05f);
    ASSERT_EQ(ys.size(), 61u);
    EXPECT_EQ(ys[58], -2);
    EXPECT_EQ(ys[59], 0);
    EXPECT_EQ(ys[60], 0);
}

// Frame time gathers until it passes the interval: 0.02 + 0.02 = 0.04 is short of 0.05, and the
// third frame brings 0.06 and one step. The frame of 0.5 spans ten intervals but still counts as a
// single step, so x just returns to 0.
TEST(CameraShake, ShortFramesGatherAndLongFramesTakeOneStep) {
    V15Camera* camera = V15Camera::makeCamera();
    auto* shake = V15CameraEff::makeCameraEffShakeX(1, 0.05f, 3, 0);
    camera->addEff(shake);
    camera->update(0.02f);
    camera->update(0.02f);
    EXPECT_EQ(shake->cntUpdate(), 0u);
    EXPECT_EQ(camera->x(), 0);
    camera->update(0.02f);
    EXPECT_EQ(shake->cntUpdate(), 1u);
    EXPECT_EQ(camera->x(), -3);
    EXPECT_EQ(camera->y(), 0);
    camera->update(0.5f);
    EXPECT_EQ(shake->cntUpdate(), 2u);
    EXPECT_EQ(camera->x(), 0);
}

// Effects shift the camera relative to where it stands, so they add up: 10 - 2 - 4 = 4. Clearing
// after an odd step must undo both shifts, or y would stay at 4 for good.
TEST(CameraShake, TwoShakesAddAndClearingRestores) {
    V15Camera* camera = V15Camera::makeCamera();
    camera->clearEff();  // nothing to do
    camera->setY(10);
    camera->addEff(V15CameraEff::makeCameraEffShakeY(3, 0.05f, 2, 0));
    camera->addEff(V15CameraEff::makeCameraEffShakeY(0.5f, 0.05f, 4, 0));
    camera->update(0.05f);
    EXPECT_EQ(camera->y(), 4);
    camera->update(0.05f);
    EXPECT_EQ(camera->y(), 10);
    camera->update(0.05f);
    EXPECT_EQ(camera->y(), 4);
    camera->clearEff();
    EXPECT_TRUE(camera->effList().empty());
    EXPECT_EQ(camera->y(), 10);
}

// With an interval of 0, no time is carried over between updates. The first takes 0.04 from the
// life of 0.1 and leaves 0.06, which the second, at 0.07, uses up.
TEST(CameraShake, ZeroStepIntervalStepsOnEveryUpdate) {
    V15CameraEff* e = V15CameraEff::makeCameraEffShakeY(0.1f, 0, 1, 0);
    V15Camera* camera = V15Camera::makeCamera();
    camera->addEff(e);
    camera->update(0.04f);
    EXPECT_EQ(e->cntUpdate(), 1u);
    EXPECT_FLOAT_EQ(e->lifeTime(), 0.06f);
    EXPECT_EQ(e->tmpTime(), 0);
    camera->update(0.07f);  // ends: reset restores the odd step
    EXPECT_TRUE(camera->effList().empty());
    EXPECT_EQ(camera->y(), 0);
}

// A follow behaviour that puts the camera at a fixed point.
class FixedState : public V15CameraState {
public:
    void update(V15Camera* camera) override { camera->setX(100); }
};

// The order shows in x: the behaviour sets 100 and then the shake takes off 5, giving 95. Effects
// run first would be overwritten and x would read 100.
TEST(Camera, FollowBehaviourRunsBeforeTheEffectsAndPositionsAreRelative) {
    V15Camera* camera = V15Camera::makeCamera();
    EXPECT_EQ(camera->cameraState(), V15CameraState::getState());
    EXPECT_EQ(camera->cameraState()->getStateId(), -1);
    camera->update(1);
    EXPECT_EQ(camera->x(), 0);

    pf::Ref<FixedState> fixed = pf::make<FixedState>();
    camera->setCameraState(fixed);
    camera->addEff(V15CameraEff::makeCameraEffShakeX(1, 0.05f, 5, 0));
    camera->update(0.05f);
    EXPECT_EQ(camera->x(), 95);

    // A layer moves opposite to the camera, so (95, -80) places it at (-95, 80). An object is
    // drawn at its own position less the camera's: 200 - 95 = 105 and 0 + 80 = 80. For the node
    // itself, getDrawPos subtracts the camera from the position it already has, which doubles the
    // offset to (-190, 160).
    camera->setY(-80);
    CCNode* layer = CCNode::node();
    camera->updateLayer(layer);
    EXPECT_EQ(layer->position(), CGPointMake(-95, 80));

    V15BaseObj* o = V15BaseObj::makeBaseObj();
    camera->updateDrawPos(o);  // no draw node, no position: nothing
    o->setDObj(CCNode::node());
    o->setPos(V15BasePos::makeBasePos(200, 0));
    camera->updateDrawPos(o);
    EXPECT_EQ(o->dObj()->position(), CGPointMake(105, 80));
    EXPECT_EQ(camera->getDrawPosAtObj(o), CGPointMake(105, 80));
    EXPECT_EQ(camera->getDrawPos(layer), CGPointMake(-190, 160));
    V15CameraState::removeState();
}

}  // namespace
