// Base of game-object states. A state is stateless and shared by every object
// in it: its operations act on the owner passed in, whose tick count and state
// time serve as the state's clock. Each concrete class sets its id in its
// constructor and declares V15_SHARED_STATE(Class) for its one instance.
#pragma once

#include "framework/V15SharedState.h"
#include "platform/foundation/Object.h"

class V15BaseObj;

class V15ObjState : public pf::Object {
    V15_SHARED_STATE(V15ObjState)
    PF_CLASS(V15ObjState)

    // Id -1: no state.
    V15ObjState() = default;

    int getStateId() const { return state_; }

    virtual void start(V15BaseObj* owner) {}
    virtual void update(V15BaseObj* owner) {}
    virtual void close(V15BaseObj* owner) {}

protected:
    explicit V15ObjState(int state) : state_(state) {}
    int state_ = -1;
};
