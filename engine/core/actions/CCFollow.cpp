/*
 * Scrolls the target so that the followed node appears at the middle of the screen. The
 * constructors turn the screen size and the optional world rectangle into limits for the target's
 * position, and each step computes the wished position and clamps it to them. The limits are not
 * recomputed later, and copies take them over as they are.
 */
#include "engine/core/actions/CCFollow.h"

#include <algorithm>

#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCNode.h"

CCFollow::CCFollow(CCNode* followedNode) : followedNode_(followedNode) {
    const CGSize size = CCDirector::sharedDirector()->winSize();
    fullScreenSize_ = CGPointMake(size.width, size.height);
    halfScreenSize_ = CGPointMake(size.width * 0.5f, size.height * 0.5f);
}

// The limits are target positions, hence the negated signs. A 480x320 screen and a world of
// 1000x600 at the origin give x from -520 to 0 and y from -280 to 0.
CCFollow::CCFollow(CCNode* followedNode, CGRect rect) : CCFollow(followedNode) {
    boundarySet_ = true;
    leftBoundary_ = -((rect.origin.x + rect.size.width) - fullScreenSize_.x);
    rightBoundary_ = -rect.origin.x;
    topBoundary_ = -rect.origin.y;
    bottomBoundary_ = -((rect.origin.y + rect.size.height) - fullScreenSize_.y);
    // A world narrower or lower than the screen: the target stays at the middle.
    if (rightBoundary_ < leftBoundary_) rightBoundary_ = leftBoundary_ = (leftBoundary_ + rightBoundary_) / 2;
    // Averaging also keeps the lower limit from exceeding the upper, which std::clamp requires. A
    // world 200 high on a 320 screen gives bottom 120 and top 0, so both become 60.
    if (topBoundary_ < bottomBoundary_) topBoundary_ = bottomBoundary_ = (topBoundary_ + bottomBoundary_) / 2;
    // Only when both axes are fixed does step leave the target alone; a single fixed axis is still
    // set through the clamp.
    if (topBoundary_ == bottomBoundary_ && leftBoundary_ == rightBoundary_) boundaryFullyCovered_ = true;
}

CCFollow::CCFollow(const CCFollow& other)
    : CCAction(other),
      followedNode_(other.followedNode_),
      boundarySet_(other.boundarySet_),
      boundaryFullyCovered_(other.boundaryFullyCovered_),
      halfScreenSize_(other.halfScreenSize_),
      fullScreenSize_(other.fullScreenSize_),
      leftBoundary_(other.leftBoundary_),
      rightBoundary_(other.rightBoundary_),
      topBoundary_(other.topBoundary_),
      bottomBoundary_(other.bottomBoundary_) {}

CCFollow* CCFollow::actionWithTarget(CCNode* followedNode) { return pf::autoreleased<CCFollow>(followedNode); }

CCFollow* CCFollow::actionWithTarget(CCNode* followedNode, CGRect worldBoundary) {
    return pf::autoreleased<CCFollow>(followedNode, worldBoundary);
}

pf::Object* CCFollow::copy() const { return new CCFollow(*this); }

// On a 480x320 screen, a node at (700, 100) asks for (-460, 60); with the 1000x600 world above, y
// is held at 0.
void CCFollow::step(float) {
    if (!followedNode_ || !target_) return;
    const CGPoint followed = followedNode_->position();
    const CGPoint p = CGPointMake(halfScreenSize_.x - followed.x, halfScreenSize_.y - followed.y);
    if (!boundarySet_) {
        target_->setPosition(p);
        return;
    }
    if (boundaryFullyCovered_) return;
    target_->setPosition(
        CGPointMake(std::clamp(p.x, leftBoundary_, rightBoundary_), std::clamp(p.y, bottomBoundary_, topBoundary_)));
}

// The node is retained, so asking it stays valid after it has left the scene.
bool CCFollow::isDone() const { return !followedNode_ || !followedNode_->isRunning(); }
