/*
 * Shifts children at different rates by rewriting their positions whenever the node's absolute
 * position has changed. addChild stores a ratio and offset record per child, and visit applies the
 * records just before normal drawing.
 */
#include "engine/fx/CCParallaxNode.h"

#include <algorithm>

CGPointObject* CGPointObject::pointWithCGPoint(CGPoint ratio, CGPoint offset) {
    return pf::autoreleased<CGPointObject>(ratio, offset);
}

CCParallaxNode* CCParallaxNode::node() { return pf::autoreleased<CCParallaxNode>(); }

void CCParallaxNode::addChild(CCNode* child, int32_t z, CGPoint ratio, CGPoint offset) {
    if (!child) return;
    auto record = pf::make<CGPointObject>(ratio, offset);
    record->setChild(child);
    parallaxArray_.push_back(record);
    child->setPosition(CGPointMake(position_.x * ratio.x + offset.x, position_.y * ratio.y + offset.y));
    CCNode::addChild(child, z, child->tag());
}

void CCParallaxNode::removeChild(CCNode* child, bool cleanup) {
    auto it = std::find_if(parallaxArray_.begin(), parallaxArray_.end(),
                           [&](const pf::Ref<CGPointObject>& r) { return r->child() == child; });
    // Goes first because the record holds a plain pointer, which visit would still follow after
    // the base class has let go of the child.
    if (it != parallaxArray_.end()) parallaxArray_.erase(it);
    CCNode::removeChild(child, cleanup);
}

void CCParallaxNode::removeAllChildrenWithCleanup(bool cleanup) {
    parallaxArray_.clear();
    CCNode::removeAllChildrenWithCleanup(cleanup);
}

CGPoint CCParallaxNode::absolutePosition() const {
    CGPoint p = position_;
    // Adds positions only; scale and rotation of the ancestors play no part.
    for (const CCNode* n = parent_; n; n = n->parent()) {
        p.x += n->position().x;
        p.y += n->position().y;
    }
    return p;
}

void CCParallaxNode::visit() {
    const CGPoint p = absolutePosition();
    if (p.x != lastPosition_.x || p.y != lastPosition_.y) {
        for (const pf::Ref<CGPointObject>& r : parallaxArray_) {
            const CGPoint ratio = r->ratio(), offset = r->offset();
            // Subtracting p cancels the node's own movement, which the child inherits. At p.x =
            // 100 with ratio 0.5 and offset 10, the child is set to -40 and so appears at 60.
            r->child()->setPosition(CGPointMake(p.x * ratio.x - p.x + offset.x, p.y * ratio.y - p.y + offset.y));
        }
        lastPosition_ = p;
    }
    CCNode::visit();
}
