/*
 * Places a collision box by adding its position to the box origin and then compares edges, which
 * expects sizes that are not negative, so a flipped box has to pass through convertPositiveSize()
 * first.
 */
#include "framework/V15BasePos.h"

V15BasePos* V15BasePos::makeBasePos() { return pf::autoreleaseNew(new V15BasePos()); }
V15BasePos* V15BasePos::makeBasePos(float x, float y) { return pf::autoreleaseNew(new V15BasePos(x, y)); }

void V15BasePos::convertPositiveSize() { rect_ = CGRectStandardize(rect_); }

bool V15BasePos::isIn(CGPoint p) const {
    const float left = pos_.x + rect_.origin.x;
    const float bottom = pos_.y + rect_.origin.y;
    return left <= p.x && p.x < left + rect_.size.width && bottom <= p.y && p.y < bottom + rect_.size.height;
}

bool V15BasePos::isCollision(const V15BasePos* other) const {
    if (!other) return false;
    const float aLeft = pos_.x + rect_.origin.x, aBottom = pos_.y + rect_.origin.y;
    const float aRight = aLeft + rect_.size.width, aTop = aBottom + rect_.size.height;
    const float bLeft = other->pos_.x + other->rect_.origin.x, bBottom = other->pos_.y + other->rect_.origin.y;
    const float bRight = bLeft + other->rect_.size.width, bTop = bBottom + other->rect_.size.height;
    // The answer depends on which box asks. With both 10 wide and level, a box at x 0 collides
    // with one at x 10 (10 >= 10) but not with one at x -10 (0 > 0 fails).
    return bRight > aLeft && aRight >= bLeft && bTop > aBottom && aTop >= bBottom;
}
