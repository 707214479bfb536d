// Keeps a followed node centred on the screen by moving the action's target
// (usually the layer that holds the followed node), optionally kept inside a
// world rectangle.
#pragma once

#include "engine/core/actions/CCAction.h"
#include "platform/foundation/Geometry.h"

class CCFollow : public CCAction {
public:
    PF_CLASS(CCFollow)

    // The screen size comes from the director at creation.
    explicit CCFollow(CCNode* followedNode);
    // The target never scrolls past the edges of `worldBoundary`; a world no
    // larger than the screen keeps it still.
    CCFollow(CCNode* followedNode, CGRect worldBoundary);
    static CCFollow* actionWithTarget(CCNode* followedNode);
    static CCFollow* actionWithTarget(CCNode* followedNode, CGRect worldBoundary);

    // Follows the same node within the same boundary.
    pf::Object* copy() const override;
    void step(float dt) override;
    // When the followed node is no longer running.
    bool isDone() const override;

    CCNode* followedNode() const { return followedNode_; }
    bool boundarySet() const { return boundarySet_; }
    void setBoundarySet(bool set) { boundarySet_ = set; }

private:
    CCFollow(const CCFollow& other);

    pf::Ref<CCNode> followedNode_;
    bool boundarySet_ = false;
    bool boundaryFullyCovered_ = false;
    CGPoint halfScreenSize_{};
    CGPoint fullScreenSize_{};
    float leftBoundary_ = 0.0f;
    float rightBoundary_ = 0.0f;
    float topBoundary_ = 0.0f;
    float bottomBoundary_ = 0.0f;
};
