// A layer of CCMenuItem children that follows one touch at a time over them:
// the item under the finger shows as selected and is activated when the finger
// lifts over it. It lays its items out in a column, a row, or a grid given row
// by row or column by column, and passes colour and opacity on to them.
//
// Besides the touch dispatcher's targeted-delegate calls, screens that route
// touches by hand drive the same tracking with points: touchBegin, touchEnd,
// itermForTouchAtPos and clearTouchState.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/core/base/CCProtocols.h"
#include "engine/core/menus/CCMenuItem.h"
#include "engine/core/nodes/CCLayer.h"

enum tCCMenuState : int32_t {
    kCCMenuStateWaiting = 0,
    kCCMenuStateTrackingTouch = 1,
};

// The menu's touch priority (ahead of layers at 0).
inline constexpr int32_t kCCMenuTouchPriority = -128;

class CCMenu : public CCLayer, public CCRGBAProtocol {
public:
    PF_CLASS(CCMenu)

    CCMenu() = default;

    // The list ends at its first nullptr, if any. Autoreleased.
    static CCMenu* menuWithItems(std::initializer_list<CCMenuItem*> items);
    // Touch enabled, window-sized, centred on the window (the anchor point does
    // not place it); items added with z order 0, 1, 2 ...
    bool initWithItems(std::initializer_list<CCMenuItem*> items);

    // A targeted receiver at kCCMenuTouchPriority that swallows the touches it claims.
    void registerWithTouchDispatcher() override;
    // A tracked item is unselected and forgotten.
    void onExit() override;

    // A removed item that is being tracked is forgotten (it gets no more messages).
    using CCLayer::addChild;
    void removeChild(CCNode* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    // --- Touch tracking. ---
    bool ccTouchBegan(pf::Touch* touch, pf::Event* event) override;
    void ccTouchMoved(pf::Touch* touch, pf::Event* event) override;
    void ccTouchEnded(pf::Touch* touch, pf::Event* event) override;
    void ccTouchCancelled(pf::Touch* touch, pf::Event* event) override;
    // The item under the touch's location.
    CCMenuItem* itemForTouch(pf::Touch* touch);

    // --- Tracking driven by points (GL coordinates, points). ---
    // When waiting and visible: selects the item under the point and starts
    // tracking it. False when nothing was hit.
    bool touchBegin(CGPoint point);
    // When tracking: the item is unselected and activated (wherever the touch
    // ended), and the menu waits again. The item stays the selected item.
    void touchEnd(CGPoint point);
    // The first visible, enabled item whose rectangle contains the point; nullptr when none.
    CCMenuItem* itermForTouchAtPos(CGPoint point);
    // When tracking: the item is unselected and forgotten, and the menu waits.
    void clearTouchState();

    tCCMenuState state() const { return state_; }
    // The item last selected (nullptr when none).
    CCMenuItem* selectedItem() const { return selectedItem_; }

    // --- Layout, around the menu's origin. ---
    // A column, 5 points apart, centred.
    void alignItemsVertically();
    void alignItemsVerticallyWithPadding(float padding);
    // A row, 5 points apart, centred.
    void alignItemsHorizontally();
    void alignItemsHorizontallyWithPadding(float padding);
    // Rows of columns[i] items each, spread over the window's width. The list
    // must cover every item; a list that runs short is refused with a log line.
    void alignItemsInColumns(const std::vector<uint32_t>& columns);
    // Columns of rows[i] items each, centred on the window. The list must cover
    // every item; a list that runs short is refused with a log line.
    void alignItemsInRows(const std::vector<uint32_t>& rows);

    // --- Colour (CCRGBAProtocol): stored and passed on to every item. ---
    void setOpacity(uint8_t opacity) override;
    uint8_t opacity() const override { return opacity_; }
    void setColor(ccColor3B color) override;
    ccColor3B color() const override { return color_; }

protected:
    tCCMenuState state_ = kCCMenuStateWaiting;
    CCMenuItem* selectedItem_ = nullptr;  // not owned: one of the children
    uint8_t opacity_ = 0;
    ccColor3B color_{};
};
