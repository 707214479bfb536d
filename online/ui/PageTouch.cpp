/*
 * Tests a touch against a node's own rectangle on a sideways scrolled page, answering false for a
 * null node or touch.
 */
#include "online/ui/PageTouch.h"

#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCNode.h"
#include "platform/ui/Touch.h"

namespace online {

bool isTouchInsideOnPage(CCNode* node, pf::Touch* touch, CGPoint pagePoint) {
    if (!node || !touch) return false;
    CGPoint p = CCDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
    p.x -= pagePoint.x;
    const CGPoint pos = node->position();
    const CGPoint anchor = node->anchorPoint();
    const CGSize size = node->contentSize();
    // A 100 by 40 node at (200, 100) with anchor (0.5, 0.5) covers x from 150 to below 250.
    const float x0 = pos.x - anchor.x * size.width, y0 = pos.y - anchor.y * size.height;
    return p.x >= x0 && p.x < x0 + size.width && p.y >= y0 && p.y < y0 + size.height;
}

}  // namespace online
