// The camera's follow behaviours in a run (ids 0-3; the base state, -1, keeps
// the camera still). The trail states put the camera at the target's position
// plus the camera's offsets on their axes; the move state eases the camera
// towards its target point.
#pragma once

#include "framework/V15CameraState.h"

class V15CameraState_TrailX : public V15CameraState {
    V15_SHARED_STATE(V15CameraState_TrailX)
    PF_CLASS(V15CameraState_TrailX)
    V15CameraState_TrailX() : V15CameraState(0) {}
    void update(V15Camera* camera) override;
};

class V15CameraState_TrailY : public V15CameraState {
    V15_SHARED_STATE(V15CameraState_TrailY)
    PF_CLASS(V15CameraState_TrailY)
    V15CameraState_TrailY() : V15CameraState(1) {}
    void update(V15Camera* camera) override;
};

class V15CameraState_TrailXY : public V15CameraState {
    V15_SHARED_STATE(V15CameraState_TrailXY)
    PF_CLASS(V15CameraState_TrailXY)
    V15CameraState_TrailXY() : V15CameraState(2) {}
    void update(V15Camera* camera) override;
};

// Per axis, x first: half the whole-point distance, at most 50, towards the
// goal; straight onto it once that step is below 2.
class V15CameraState_Move : public V15CameraState {
    V15_SHARED_STATE(V15CameraState_Move)
    PF_CLASS(V15CameraState_Move)
    V15CameraState_Move() : V15CameraState(3) {}
    void update(V15Camera* camera) override;
};
