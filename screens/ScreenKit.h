// Small helpers the menu screens share: the touch point in GL coordinates, the
// screens' hit test, delayed calls on a node and the switch to another screen.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Selector.h"
#include "platform/ui/Touch.h"

class CCNode;
class DUVGeneralDelegate;

namespace screens {

// The first touch of a delivery, or nullptr.
pf::Touch* firstTouch(const pf::TouchList& touches);
// The touch's location in its own view, in GL coordinates (y up).
CGPoint glPoint(pf::Touch* touch);
// Whether the point lies in the node's box: from its position less anchor
// times content size, the full content size on each axis; the left and bottom
// edges are inside, the right and top edges outside. The parent's transform is
// not applied, and a hidden node answers as a shown one (the toggles' marks do
// so); a missing node is never hit.
bool hits(CCNode* node, CGPoint gl);
bool isTouchInside(CCNode* node, pf::Touch* touch);
// A button of a screen: the tag of its node and what a tap on it calls.
struct TagButton {
    int tag;
    pf::SEL_CallFunc action;
};
// Squashes the first button (a child of `parent` by its tag) the touch is in,
// which then calls its action on the screen at `screen`; false when none is hit.
bool pressButton(CCNode* parent, pf::Touch* touch, int screen, std::initializer_list<TagButton> buttons);
// Calls the selector on the node after `delay` seconds of the node's actions.
void runAfter(CCNode* node, float delay, pf::SEL_CallFunc selector);
// Reserves the screen at the index and builds the scene.
void goToScreen(int index);
// The stage select's way to the shop: the shop returns to `from`, the chosen
// stage is 100 and the shop is reserved.
void goToShopFrom(int from);
// Asks for the promotion board (server type 2); the delegate hears it close.
void openPromotionBoard(DUVGeneralDelegate* delegate);
// The data table of that name, the downloaded copy in the documents folder
// first (as an absolute path without ".txt"), else the bundle's.
std::string tableName(const std::string& name);

}  // namespace screens
