// A node whose children move at their own rates: each child's position in the
// node's parent space is the node's absolute position times the child's ratio
// plus its offset, so children with small ratios seem far away.
#pragma once

#include <vector>

#include "engine/core/nodes/CCNode.h"

class CGPointObject : public pf::Object {
public:
    PF_CLASS(CGPointObject)
    CGPointObject(CGPoint ratio, CGPoint offset) : ratio_(ratio), offset_(offset) {}
    static CGPointObject* pointWithCGPoint(CGPoint ratio, CGPoint offset);
    CGPoint ratio() const { return ratio_; }
    void setRatio(CGPoint r) { ratio_ = r; }
    CGPoint offset() const { return offset_; }
    void setOffset(CGPoint o) { offset_ = o; }
    CCNode* child() const { return child_; }
    void setChild(CCNode* c) { child_ = c; }

private:
    CGPoint ratio_;
    CGPoint offset_;
    CCNode* child_ = nullptr;  // not retained
};

class CCParallaxNode : public CCNode {
public:
    PF_CLASS(CCParallaxNode)
    static CCParallaxNode* node();

    void addChild(CCNode* child, int32_t z, CGPoint ratio, CGPoint offset);
    // Children come only with a ratio and an offset.
    void addChild(CCNode*, int32_t, int32_t) override {}
    using CCNode::addChild;
    void removeChild(CCNode* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void visit() override;

    // The sum of this node's position and its ancestors'.
    CGPoint absolutePosition() const;
    const std::vector<pf::Ref<CGPointObject>>& parallaxArray() const { return parallaxArray_; }

private:
    std::vector<pf::Ref<CGPointObject>> parallaxArray_;
    CGPoint lastPosition_{-100, -100};
};
