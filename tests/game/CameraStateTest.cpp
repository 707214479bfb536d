// The camera's follow behaviours.

#include <gtest/gtest.h>

#include <vector>

#include "framework/V15BaseObj.h"
#include "framework/V15Camera.h"
#include "game/V15CameraStates.h"

namespace {

// Puts each shared camera state on a fresh camera, calls update and compares where the camera ends
// up. The states are single shared objects, so a target position given to the move state stays in
// it until it is replaced or the state is removed after the test.
class CameraStates : public testing::Test {
protected:
    void TearDown() override {
        V15CameraState::removeState();
        V15CameraState_TrailX::removeState();
        V15CameraState_TrailY::removeState();
        V15CameraState_TrailXY::removeState();
        V15CameraState_Move::removeState();
    }
};

TEST_F(CameraStates, IdsAndSharedInstances) {
    EXPECT_EQ(V15CameraState::getState()->getStateId(), -1);
    EXPECT_EQ(V15CameraState_TrailX::getState()->getStateId(), 0);
    EXPECT_EQ(V15CameraState_TrailY::getState()->getStateId(), 1);
    EXPECT_EQ(V15CameraState_TrailXY::getState()->getStateId(), 2);
    EXPECT_EQ(V15CameraState_Move::getState()->getStateId(), 3);
    EXPECT_EQ(V15CameraState_Move::getState(), V15CameraState_Move::getState());
}

// The trail states land in one update on target plus offset: 500 - 120 = 380 across and 50 - 80 =
// -30 up. An axis that a state does not follow keeps its starting 1 or 2.
TEST_F(CameraStates, TrailStatesFollowTheTargetOnTheirAxes) {
    struct Case {
        const char* what;
        V15CameraState* state;
        bool withTarget;
        CGPoint expected;
    } cases[] = {
        {"base", V15CameraState::getState(), true, {1, 2}},
        {"trail x", V15CameraState_TrailX::getState(), true, {380, 2}},
        {"trail y", V15CameraState_TrailY::getState(), true, {1, -30}},
        {"trail xy", V15CameraState_TrailXY::getState(), true, {380, -30}},
        {"trail x, no target", V15CameraState_TrailX::getState(), false, {1, 2}},
        {"trail y, no target", V15CameraState_TrailY::getState(), false, {1, 2}},
        {"trail xy, no target", V15CameraState_TrailXY::getState(), false, {1, 2}},
    };
    V15BaseObj* hero = V15BaseObj::makeBaseObj();
    hero->setPos(V15BasePos::makeBasePos(500, 50));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        V15Camera* camera = V15Camera::makeCamera();
        camera->setX(1);
        camera->setY(2);
        camera->setTargetOffsetX(-120);
        camera->setTargetOffsetY(-80);
        if (c.withTarget) camera->setTarget(hero);
        camera->setCameraState(c.state);
        camera->update(1.0f / 60);
        EXPECT_EQ(camera->x(), c.expected.x);
        EXPECT_EQ(camera->y(), c.expected.y);
    }
    // A target without a position is no target.
    V15Camera* camera = V15Camera::makeCamera();
    // This object never gets setPos, unlike the hero above, so the state has to cope with a
    // missing position.
    camera->setTarget(V15BaseObj::makeBaseObj());
    camera->setCameraState(V15CameraState_TrailXY::getState());
    camera->update(0);
    EXPECT_EQ(camera->x(), 0);
}

// Each step is half the remaining distance, cut to a whole number and held to 50 at most; under 4
// left, the camera snaps to the goal. From 0 to 200 the halves 100 and 75 are held to 50, then at
// 175 the half of 25 is cut to 12, giving 187. At 198 only 2 are left, so the next update lands on
// 200.
TEST_F(CameraStates, MoveStateHalvesTheDistanceAndSnaps) {
    struct Case {
        float start;
        float goal;
        std::vector<float> path;  // x after each update until it reaches the goal
    } cases[] = {
        {0, 3, {3}},
        {0, 3.9f, {3.9f}},
        {0, 4, {2, 4}},
        {0, 200, {50, 100, 150, 175, 187, 193, 196, 198, 200}},
        {200, 0, {150, 100, 50, 25, 13, 7, 4, 2, 0}},
        {-10.5f, -10.5f, {-10.5f}},
    };
    V15CameraState_Move* move = V15CameraState_Move::getState();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " -> " + std::to_string(c.goal));
        V15Camera* camera = V15Camera::makeCamera();
        camera->setX(c.start);
        camera->setY(c.start);
        move->setTargetPos(CGPointMake(c.goal, c.goal));
        camera->setCameraState(move);
        std::vector<float> path;
        // Runs as many updates as the path has entries, so arriving late fails the comparison
        // below.
        for (size_t i = 0; i < c.path.size(); ++i) {
            camera->update(0);
            path.push_back(camera->x());
            // Both axes share start and goal, so they must move in step.
            EXPECT_EQ(camera->y(), camera->x());
        }
        EXPECT_EQ(path, c.path);
    }
}

}  // namespace
