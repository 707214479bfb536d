// The hit test of the popups laid on a page of a scrolled screen: the touch in
// GL coordinates, less the page's x offset, lies in the node's rectangle from
// its position, anchor point and content size (left and bottom edges inside,
// right and top outside; the parents' transforms and the node's scale are not
// applied).
#pragma once

#include "platform/foundation/Geometry.h"

class CCNode;
namespace pf {
class Touch;
}

namespace online {
bool isTouchInsideOnPage(CCNode* node, pf::Touch* touch, CGPoint pagePoint);
}
