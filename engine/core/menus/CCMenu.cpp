/*
 * Shows a group of items as buttons, follows one touch over them and arranges them around the
 * window's centre. A touch moves the menu from waiting to tracking; while it tracks, selectedItem_
 * is the highlighted item or null, and lifting the finger returns to waiting and activates that
 * item. The same steps can be driven by a point through touchBegin and touchEnd. The layout
 * methods measure the children first and then set positions relative to the menu's origin.
 */
#include "engine/core/menus/CCMenu.h"

#include <algorithm>

#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/touch/CCTouchDispatcher.h"

CCMenu* CCMenu::menuWithItems(std::initializer_list<CCMenuItem*> items) {
    return pf::createWith<CCMenu>([&](CCMenu* menu) { return menu->initWithItems(items); });
}

bool CCMenu::initWithItems(std::initializer_list<CCMenuItem*> items) {
    setIsTouchEnabled(true);
    setIsRelativeAnchorPoint(false);
    setAnchorPoint(CGPointMake(0.5f, 0.5f));
    const CGSize win = CCDirector::sharedDirector()->winSize();
    // Must match the window, as the column and row layouts subtract half the window size to get
    // positions relative to the centre.
    setContentSize(win);
    // The device shows no status bar, so the menu sits at the window's centre.
    setPosition(CGPointMake(win.width / 2, win.height / 2));
    int32_t z = 0;
    for (CCMenuItem* item : items) {
        // A null ends the list: the items after it are not added.
        if (!item) break;
        // Rising z values keep the children in the order given, which the layouts and the hit test
        // follow.
        addChild(item, z++);
    }
    state_ = kCCMenuStateWaiting;
    selectedItem_ = nullptr;
    return true;
}

void CCMenu::registerWithTouchDispatcher() {
    // Targeted delivery sends the later events of a touch only when ccTouchBegan returned true for
    // it. The last argument swallows such a touch so that delegates after this one do not get it.
    CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(this, kCCMenuTouchPriority, true);
}

void CCMenu::onExit() {
    // Leaving the scene in mid-touch drops the highlight without activating. Otherwise the menu
    // would come back still tracking and refuse new touches.
    if (state_ == kCCMenuStateTrackingTouch) {
        if (selectedItem_) selectedItem_->unselected();
        state_ = kCCMenuStateWaiting;
        selectedItem_ = nullptr;
    }
    CCLayer::onExit();
}

void CCMenu::removeChild(CCNode* child, bool cleanup) {
    // selectedItem_ is a plain pointer and removal may free the child, so it is cleared first. The
    // state is left as it is: if the touch is still down, touchEnd finds no item and just returns
    // to waiting.
    if (child && child == selectedItem_) selectedItem_ = nullptr;
    CCLayer::removeChild(child, cleanup);
}

void CCMenu::removeAllChildrenWithCleanup(bool cleanup) {
    selectedItem_ = nullptr;
    CCLayer::removeAllChildrenWithCleanup(cleanup);
}

// ---------------------------------------------------------------------------
// Touches

CCMenuItem* CCMenu::itemForTouch(pf::Touch* touch) {
    const CGPoint location = touch->locationInView(touch->view());
    // Touches arrive in view coordinates and are converted to the engine's before the items are
    // tested.
    return itermForTouchAtPos(CCDirector::sharedDirector()->convertToGL(location));
}

CCMenuItem* CCMenu::itermForTouchAtPos(CGPoint point) {
    if (!children_) return nullptr;
    // The first match in child order wins when items overlap. Children that are not menu items are
    // passed over, as are hidden and disabled ones.
    for (pf::Object* child : *children_) {
        auto* item = dynamic_cast<CCMenuItem*>(child);
        if (!item || !item->visible() || !item->isEnabled()) continue;
        const CGPoint local = item->convertToNodeSpace(point);
        CGRect r = item->rect();
        // The point is already in the item's own space, whose origin is its corner. An item at
        // (100, 50) sized 40 by 20 is therefore tested against (0, 0, 40, 20).
        r.origin = CGPointZero;
        if (CGRectContainsPoint(r, local)) return item;
    }
    return nullptr;
}

bool CCMenu::ccTouchBegan(pf::Touch* touch, pf::Event*) {
    // Tracking one touch at a time: a second finger is refused until the first is done. Returning
    // false leaves the touch to others.
    if (state_ != kCCMenuStateWaiting || !visible_) return false;
    selectedItem_ = itemForTouch(touch);
    if (!selectedItem_) return false;
    selectedItem_->selected();
    state_ = kCCMenuStateTrackingTouch;
    return true;
}

void CCMenu::ccTouchMoved(pf::Touch* touch, pf::Event*) {
    if (state_ != kCCMenuStateTrackingTouch) return;
    CCMenuItem* current = itemForTouch(touch);
    if (current == selectedItem_) return;
    if (selectedItem_) selectedItem_->unselected();
    // Null when the finger has slid off the items. The touch stays tracked, so sliding back onto
    // an item highlights it again, and that need not be the item first touched.
    selectedItem_ = current;
    if (selectedItem_) selectedItem_->selected();
}

// The point is ignored: what gets activated is the item highlighted by the last began or moved
// event, not one looked up at the lift position.
void CCMenu::ccTouchEnded(pf::Touch*, pf::Event*) { touchEnd(CGPointZero); }

void CCMenu::ccTouchCancelled(pf::Touch*, pf::Event*) {
    if (state_ != kCCMenuStateTrackingTouch) return;
    // Same end of tracking as touchEnd, but the item is not activated.
    state_ = kCCMenuStateWaiting;
    if (selectedItem_) selectedItem_->unselected();
}

bool CCMenu::touchBegin(CGPoint point) {
    if (state_ != kCCMenuStateWaiting || !visible_) return false;
    selectedItem_ = itermForTouchAtPos(point);
    if (!selectedItem_) return false;
    selectedItem_->selected();
    state_ = kCCMenuStateTrackingTouch;
    return true;
}

void CCMenu::touchEnd(CGPoint) {
    if (state_ != kCCMenuStateTrackingTouch) return;
    // Back to waiting before the callback runs, so a callback that takes the menu off the scene
    // makes onExit skip its mid-touch branch.
    state_ = kCCMenuStateWaiting;
    if (!selectedItem_) return;
    // The item's callback may remove it (or the whole menu).
    pf::Ref<CCMenuItem> item(selectedItem_);
    pf::Ref<CCMenu> keep(this);
    item->unselected();
    item->activate();
}

void CCMenu::clearTouchState() {
    // Lets go of a touch in progress without activating anything; does nothing when none is
    // tracked.
    if (state_ != kCCMenuStateTrackingTouch) return;
    if (selectedItem_) selectedItem_->unselected();
    state_ = kCCMenuStateWaiting;
    selectedItem_ = nullptr;
}

// ---------------------------------------------------------------------------
// Layout

void CCMenu::alignItemsVertically() { alignItemsVerticallyWithPadding(5); }

void CCMenu::alignItemsVerticallyWithPadding(float padding) {
    if (!children_) return;
    // Starts at minus one padding because n items have n - 1 gaps. Heights 20 and 30 with padding
    // 5 give -5 + 25 + 35 = 55.
    float height = -padding;
    for (pf::Object* o : *children_) {
        auto* child = static_cast<CCNode*>(o);
        height += child->contentSize().height * child->scaleY() + padding;
    }
    float y = height / 2;
    for (pf::Object* o : *children_) {
        auto* child = static_cast<CCNode*>(o);
        const float h = child->contentSize().height * child->scaleY();
        // y is the top edge of the next item and the position its middle. In the example above y
        // starts at 27.5, so the items sit at 17.5 and -12.5 and the stack runs from 27.5 to
        // -27.5.
        child->setPosition(CGPointMake(0, y - h / 2));
        y -= h + padding;
    }
}

void CCMenu::alignItemsHorizontally() { alignItemsHorizontallyWithPadding(5); }

void CCMenu::alignItemsHorizontallyWithPadding(float padding) {
    if (!children_) return;
    float width = -padding;
    for (pf::Object* o : *children_) {
        auto* child = static_cast<CCNode*>(o);
        width += child->contentSize().width * child->scaleX() + padding;
    }
    // Left edge of the row. Widths 40 and 60 with padding 5 make 105, so x starts at -52.5 and the
    // items are centred at -32.5 and 22.5.
    float x = -width / 2;
    for (pf::Object* o : *children_) {
        auto* child = static_cast<CCNode*>(o);
        const float w = child->contentSize().width * child->scaleX();
        child->setPosition(CGPointMake(x + w / 2, 0));
        x += w + padding;
    }
}

// columns[i] is the number of items in row i, taken from the children in order. Sizes are unscaled
// here, unlike in the single row and single column layouts.
void CCMenu::alignItemsInColumns(const std::vector<uint32_t>& columns) {
    if (!children_) return;
    int height = -5;
    size_t row = 0;
    int rowHeight = 0;
    uint32_t occupied = 0;
    for (pf::Object* o : *children_) {
        auto* child = static_cast<CCNode*>(o);
        if (row >= columns.size()) {
            ccLog("CCMenu: alignItemsInColumns: the %zu rows given hold fewer than the %u items", columns.size(),
                  children_->count());
            // This pass only measures, so giving up here leaves every item where it was.
            return;
        }
        rowHeight = static_cast<int>(std::max(static_cast<float>(rowHeight), child->contentSize().height));
        if (++occupied >= columns[row]) {
            // A row is as tall as its tallest item, plus a gap of 5; the initial -5 cancels the
            // gap after the last row. Rows 30 and 40 high give -5 + 35 + 45 = 75.
            height += rowHeight + 5;
            occupied = 0;
            rowHeight = 0;
            ++row;
        }
    }

    const CGSize win = CCDirector::sharedDirector()->winSize();
    row = 0;
    rowHeight = 0;
    uint32_t rowColumns = 0;
    float w = 0, x = 0;
    float y = static_cast<float>(height / 2);
    for (pf::Object* o : *children_) {
        auto* child = static_cast<CCNode*>(o);
        if (rowColumns == 0) {
            if (row >= columns.size()) {
                ccLog("CCMenu: alignItemsInColumns: the rows given run out before the items");
                return;
            }
            rowColumns = columns[row];
            // Dividing by one more than the item count leaves equal space at both sides. Two items
            // in a window 480 wide get w = 160 and end up at 160 - 240 = -80 and 320 - 240 = 80.
            w = win.width / static_cast<float>(rowColumns + 1);
            x = w;
        }
        const float h = child->contentSize().height;
        rowHeight = static_cast<int>(std::max(static_cast<float>(rowHeight), h));
        // y is the top of the row, so items of different heights in one row line up at their top
        // edges.
        child->setPosition(CGPointMake(x - win.width / 2, y - h / 2));
        x += w;
        if (++occupied >= rowColumns) {
            y -= static_cast<float>(rowHeight + 5);
            rowColumns = 0;
            occupied = 0;
            rowHeight = 0;
            ++row;
        }
    }
}

// rows[i] is the number of items in column i; the children fill one column from top to bottom
// before the next begins.
void CCMenu::alignItemsInRows(const std::vector<uint32_t>& rows) {
    if (!children_) return;
    std::vector<int> columnWidths, columnHeights;
    int width = -10;
    int columnHeight = -5;
    size_t column = 0;
    int columnWidth = 0;
    uint32_t occupied = 0;
    for (pf::Object* o : *children_) {
        auto* child = static_cast<CCNode*>(o);
        if (column >= rows.size()) {
            ccLog("CCMenu: alignItemsInRows: the %zu columns given hold fewer than the %u items", rows.size(),
                  children_->count());
            return;
        }
        const CGSize size = child->contentSize();
        columnWidth = static_cast<int>(std::max(static_cast<float>(columnWidth), size.width));
        columnHeight = static_cast<int>(static_cast<float>(columnHeight) + size.height + 5);
        if (++occupied >= rows[column]) {
            // Sizes are kept per column because the second pass needs a column's full width and
            // height before it has walked its items.
            columnWidths.push_back(columnWidth);
            columnHeights.push_back(columnHeight);
            width += columnWidth + 10;
            occupied = 0;
            columnWidth = 0;
            columnHeight = -5;
            ++column;
        }
    }
    // A last column shorter than its count still has a size to place by.
    if (occupied > 0) {
        columnWidths.push_back(columnWidth);
        columnHeights.push_back(columnHeight);
    }

    const CGSize win = CCDirector::sharedDirector()->winSize();
    column = 0;
    columnWidth = 0;
    uint32_t columnRows = 0;
    float x = static_cast<float>(-(width / 2));
    float y = 0;
    for (pf::Object* o : *children_) {
        auto* child = static_cast<CCNode*>(o);
        if (columnRows == 0) {
            if (column >= rows.size() || column >= columnHeights.size()) {
                ccLog("CCMenu: alignItemsInRows: the columns given run out before the items");
                return;
            }
            columnRows = rows[column];
            // The window height added here is taken off again when the item is placed: a column
            // 100 high in a window 320 high starts at 210, which becomes 210 - 160 = 50.
            y = (static_cast<float>(columnHeights[column]) + win.height) / 2;
        }
        const CGSize size = child->contentSize();
        columnWidth = static_cast<int>(std::max(static_cast<float>(columnWidth), size.width));
        child->setPosition(CGPointMake(x + static_cast<float>(columnWidths[column] / 2), y - win.height / 2));
        y -= size.height + 10;
        if (++occupied >= columnRows) {
            x += static_cast<float>(columnWidth + 5);
            occupied = 0;
            columnRows = 0;
            columnWidth = 0;
            ++column;
        }
    }
}

// ---------------------------------------------------------------------------
// Colour

void CCMenu::setOpacity(uint8_t opacity) {
    // Stored, then handed to the children that implement the colour protocol; the cast gives null
    // for others and they are left alone.
    opacity_ = opacity;
    if (!children_) return;
    for (pf::Object* child : *children_)
        if (auto* c = dynamic_cast<CCRGBAProtocol*>(child)) c->setOpacity(opacity);
}

void CCMenu::setColor(ccColor3B color) {
    color_ = color;
    if (!children_) return;
    for (pf::Object* child : *children_)
        if (auto* c = dynamic_cast<CCRGBAProtocol*>(child)) c->setColor(color);
}
