// The root of a node tree: window-sized, anchor point (0.5, 0.5), and placed by
// its origin (not relative to its anchor point).
#pragma once

#include "engine/core/nodes/CCNode.h"

class CCScene : public CCNode {
public:
    PF_CLASS(CCScene)

    // Content size = the director's window size.
    CCScene();

    // `+node`: an autoreleased new scene.
    static CCScene* node();

    // True for the scene transitions, which the director switches to and from
    // without the usual onExit / onEnter.
    virtual bool isTransitionScene() const { return false; }
};
