// Follow behaviours of the camera: once per camera update the camera's state
// decides where the camera moves. Like object states they are shared and
// stateless (one instance per class, V15_SHARED_STATE). This base keeps the
// camera where it is; the run's trail and move states derive from it.
#pragma once

#include <cstdint>

#include "framework/V15SharedState.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

class V15Camera;

class V15CameraState : public pf::Object {
    V15_SHARED_STATE(V15CameraState)
    PF_CLASS(V15CameraState)

    // Id -1.
    V15CameraState() = default;

    int getStateId() const { return state_; }
    // The goal of the move state.
    CGPoint targetPos() const { return targetPos_; }
    void setTargetPos(CGPoint p) { targetPos_ = p; }

    // Moves the camera; nothing here.
    virtual void update(V15Camera* camera) {}

protected:
    explicit V15CameraState(int state) : state_(state) {}
    int32_t state_ = -1;
    CGPoint targetPos_{};
};
