/*
 * Keeps a stack of navigation items and draws the last one as a bar with title, optional prompt
 * and up to two buttons. Painting and touch handling take the button rectangles from the same
 * functions, so what is drawn and what is hit stay together. A touch records the pressed side in
 * pressed_ (0 none, 1 left, 2 right), and a lift over the same button performs its item or pops
 * the stack. Pushes and pops ask the delegate before changing the stack and tell it afterwards.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>

#include "platform/ui/Overlay.h"

namespace pf {

namespace {
const char* systemTitle(BarButtonItem::SystemItem item) {
    switch (item) {
        case BarButtonItem::SystemItemDone: return "Done";
        case BarButtonItem::SystemItemCancel: return "Cancel";
        case BarButtonItem::SystemItemEdit: return "Edit";
        case BarButtonItem::SystemItemSave: return "Save";
        case BarButtonItem::SystemItemAdd: return "+";
    }
    return "";
}

// Used both to measure a title in buttonFrame() and to draw it, so a change here keeps the button
// widths in step with the text.
TextStyle buttonStyle() {
    TextStyle s;
    s.fontName = "Helvetica-Bold";
    s.pointSize = 12;
    s.alignment = TextAlignmentCenter;
    return s;
}
}  // namespace

// ---------------------------------------------------------------- BarButtonItem

BarButtonItem::BarButtonItem(std::string title, Style style, Object* target, Action action)
    : title_(std::move(title)), style_(style), target_(target), action_(std::move(action)) {}

// Done and Save get StyleDone, which the bar paints with a blue fill; the other system items are
// bordered.
BarButtonItem::BarButtonItem(SystemItem item, Object* target, Action action)
    : title_(systemTitle(item)),
      style_(item == SystemItemDone || item == SystemItemSave ? StyleDone : StyleBordered),
      target_(target),
      action_(std::move(action)) {}

void BarButtonItem::setTitle(const std::string& t) {
    title_ = t;
    // An item holds no link here to the bar showing it, so its setters ask the overlay for the
    // redraw.
    overlay::setNeedsDisplay();
}

void BarButtonItem::setStyle(Style s) {
    style_ = s;
    overlay::setNeedsDisplay();
}

void BarButtonItem::setEnabled(bool e) {
    enabled_ = e;
    overlay::setNeedsDisplay();
}

void BarButtonItem::perform() {
    if (!enabled_ || !action_) return;
    // The action may release this item or replace its action. The reference keeps the sender
    // alive, and the copy keeps the running function from being destroyed under itself.
    Ref<BarButtonItem> keep(this);
    Action action = action_;
    action(this);
}

// ---------------------------------------------------------------- NavigationItem

void NavigationItem::setTitle(const std::string& t) {
    title_ = t;
    overlay::setNeedsDisplay();
}

void NavigationItem::setPrompt(const std::string& p) {
    prompt_ = p;
    overlay::setNeedsDisplay();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItem* b) {
    // A left item takes the place of the back button; setting null lets the back button return if
    // there is an item to go back to.
    left_ = b;
    overlay::setNeedsDisplay();
}

void NavigationItem::setRightBarButtonItem(BarButtonItem* b) {
    right_ = b;
    overlay::setNeedsDisplay();
}

void NavigationItem::setHidesBackButton(bool h) {
    hidesBack_ = h;
    overlay::setNeedsDisplay();
}

// ---------------------------------------------------------------- NavigationBar

NavigationBar::NavigationBar(const CGRect& frame) : View(frame) {}

void NavigationBar::setItems(const std::vector<NavigationItem*>& items) {
    // Replaces the whole stack without asking or telling the delegate. Null entries are skipped,
    // so the rest of the code needn't check for them.
    items_.clear();
    for (NavigationItem* i : items)
        if (i) items_.emplace_back(i);
    setNeedsDisplay();
}

void NavigationBar::pushNavigationItem(NavigationItem* item, bool) {
    if (!item) return;
    // The delegate may release the bar or the item during its callbacks, so both are held to the
    // end.
    Ref<NavigationBar> keep(this);
    Ref<NavigationItem> pushed(item);
    // A refusal leaves the stack unchanged, and no did-push call follows.
    if (delegate_ && !delegate_->navigationBarShouldPushItem(this, item)) return;
    items_.emplace_back(item);
    setNeedsDisplay();
    if (delegate_) delegate_->navigationBarDidPushItem(this, item);
}

// Gives null when the stack is empty or the delegate refuses. The only item may be popped too,
// which leaves the bar empty.
NavigationItem* NavigationBar::popNavigationItemAnimated(bool) {
    if (items_.empty()) return nullptr;
    Ref<NavigationBar> keep(this);
    Ref<NavigationItem> top = items_.back();
    if (delegate_ && !delegate_->navigationBarShouldPopItem(this, top.get())) return nullptr;
    items_.pop_back();
    setNeedsDisplay();
    if (delegate_) delegate_->navigationBarDidPopItem(this, top.get());
    // The stack has already let go of the item and the local reference ends on return. This extra,
    // autoreleased reference keeps the returned pointer valid for the caller.
    top->retain();
    top->autorelease();
    return top.get();
}

void NavigationBar::setBarStyle(BarStyle s) {
    style_ = s;
    setNeedsDisplay();
}

void NavigationBar::setTintColor(uint32_t rgba8) {
    // Zero means no tint and brings back the bar style's own colour when painting.
    tint_ = rgba8;
    setNeedsDisplay();
}

CGSize NavigationBar::sizeThatFits(CGSize size) const {
    // The superview's width wins over the proposed one, and the current width is the last resort.
    // The proposed height is ignored: only a prompt on the top item makes the bar taller.
    float w = superview() ? superview()->bounds().size.width : size.width;
    if (w <= 0) w = frame().size.width;
    const bool prompt = topItem() && !topItem()->prompt().empty();
    return {w, kBarHeight + (prompt ? kPromptHeight : 0)};
}

// Height beyond kBarHeight is room for the prompt above, so title and buttons move down by it: 30
// extra points give 30. A shorter bar gives 0.
float NavigationBar::barTop() const { return frame().size.height > kBarHeight ? frame().size.height - kBarHeight : 0; }

bool NavigationBar::showsBackButton() const {
    NavigationItem* top = topItem();
    return top && !top->leftBarButtonItem() && backItem() && !top->hidesBackButton();
}

std::string NavigationBar::leftButtonTitle() const {
    NavigationItem* top = topItem();
    if (!top) return {};
    if (top->leftBarButtonItem()) return top->leftBarButtonItem()->title();
    // The back button carries the previous item's title, or "Back" when that is empty.
    if (showsBackButton()) return backItem()->title().empty() ? "Back" : backItem()->title();
    return {};
}

CGRect NavigationBar::buttonFrame(const std::string& title, bool left) const {
    // Text width plus 20 of padding, held between 50 and 140: a title 24 wide gives 50, 90 gives
    // 110 and 200 gives 140. In a bar 320 wide, a right button of 110 starts at 320 - 5 - 110 =
    // 205.
    const float w = std::clamp(sizeOfText(title, buttonStyle(), 0).width + 20, 50.0f, 140.0f);
    const float x = left ? 5 : frame().size.width - 5 - w;
    return CGRectMake(x, barTop() + 7, w, 30);
}

CGRect NavigationBar::leftButtonFrame() const {
    NavigationItem* top = topItem();
    // The zero rectangle stands for no button; painting skips it by its width.
    if (!top || (!top->leftBarButtonItem() && !showsBackButton())) return CGRectZero;
    return buttonFrame(leftButtonTitle(), true);
}

CGRect NavigationBar::rightButtonFrame() const {
    NavigationItem* top = topItem();
    if (!top || !top->rightBarButtonItem()) return CGRectZero;
    return buttonFrame(top->rightBarButtonItem()->title(), false);
}

void NavigationBar::paintOverlay(Raster& raster) const {
    const CGSize size = presentationFrame().size;
    const uint32_t base = tint_ ? tint_ : style_ == BarStyleBlack ? 0x1c1c1cff : 0x6d84a2ff;
    raster.fillRoundRect({CGPointZero, size}, 0, base);
    raster.fillRoundRect(CGRectMake(0, 0, size.width, size.height / 2), 0, 0xffffff30);  // sheen
    raster.fillRoundRect(CGRectMake(0, size.height - 1, size.width, 1), 0, 0x00000060);
    NavigationItem* top = topItem();
    if (!top) return;
    const float y = barTop();
    if (!top->prompt().empty()) {
        TextStyle p;
        p.pointSize = 13;
        p.alignment = TextAlignmentCenter;
        raster.drawText(top->prompt(), CGRectMake(10, 8, size.width - 20, 18), p, 0xffffffff);
    }
    TextStyle t;
    t.fontName = "Helvetica-Bold";
    t.pointSize = 20;
    t.alignment = TextAlignmentCenter;
    const CGRect l = leftButtonFrame(), r = rightButtonFrame();
    // Both sides reserve the wider button's width, so the title stays centred in the bar and not
    // in the gap. With one button of 60 in a bar 320 wide, side is 70 and the title gets 180. Two
    // wide buttons in a narrow bar could make that negative, hence the max with 0.
    const float side = std::max(l.size.width, r.size.width) + 10;
    raster.drawText(top->title(), CGRectMake(side, y + 10, std::max(0.0f, size.width - 2 * side), 26), t, 0xffffffff);
    auto button = [&](const CGRect& f, const std::string& title, bool enabled, bool done, bool pressed) {
        if (f.size.width <= 0) return;
        const uint32_t fill = done ? 0x2f6fd8ff : 0x00000030;
        raster.fillRoundRect(f, 5, 0x00000070);
        // One point smaller than the fill before it, which leaves a dark edge. The pressed colour
        // overrides the done colour.
        raster.fillRoundRect(CGRectInset(f, 1, 1), 4, pressed ? 0x00000080 : fill);
        raster.drawText(title, CGRectMake(f.origin.x, f.origin.y + 7, f.size.width, 18), buttonStyle(),
                        enabled ? 0xffffffff : 0xffffff70);
    };
    BarButtonItem* left = top->leftBarButtonItem();
    // A back button has no item of its own, so a null left counts as enabled and not done.
    button(l, leftButtonTitle(), !left || left->isEnabled(), left && left->style() == BarButtonItem::StyleDone,
           pressed_ == 1);
    if (BarButtonItem* right = top->rightBarButtonItem())
        button(r, right->title(), right->isEnabled(), right->style() == BarButtonItem::StyleDone, pressed_ == 2);
}

void NavigationBar::touchesBegan(const TouchList& touches, Event*) {
    pressed_ = 0;
    if (touches.empty()) return;
    const CGPoint p = touches[0]->locationInView(this);
    // The touch area is 4 points wider and 6 taller on each side than the drawn button, so 50 by
    // 30 becomes 58 by 42. Where both areas overlap the right one wins, being tested last. Whether
    // the item is enabled is left to perform().
    if (CGRectContainsPoint(CGRectInset(leftButtonFrame(), -4, -6), p)) pressed_ = 1;
    if (CGRectContainsPoint(CGRectInset(rightButtonFrame(), -4, -6), p)) pressed_ = 2;
    if (pressed_) setNeedsDisplay();
}

void NavigationBar::touchesEnded(const TouchList& touches, Event*) {
    // Cleared before any action runs, so the bar is already released if the action pushes, pops or
    // repaints.
    const int pressed = pressed_;
    pressed_ = 0;
    if (!pressed || touches.empty()) return;
    setNeedsDisplay();
    const CGPoint p = touches[0]->locationInView(this);
    // Worked out again at the lift, because the top item may have changed since the touch began. A
    // finger that slid off the button does nothing.
    const CGRect f = pressed == 1 ? leftButtonFrame() : rightButtonFrame();
    if (!CGRectContainsPoint(CGRectInset(f, -4, -6), p)) return;
    Ref<NavigationBar> keep(this);
    NavigationItem* top = topItem();
    if (!top) return;
    if (pressed == 2) {
        // Holds the item while its action runs, as the action may take it off the bar.
        if (Ref<BarButtonItem> b = top->rightBarButtonItem()) b->perform();
    } else if (Ref<BarButtonItem> b = top->leftBarButtonItem()) {
        b->perform();
    } else if (showsBackButton()) {
        // Checked after the left item, the same order as in leftButtonTitle(). The pop goes
        // through the delegate, which may refuse it.
        popNavigationItemAnimated(true);
    }
}

void NavigationBar::touchesCancelled(const TouchList&, Event*) {
    // Tested before the reset, so a redraw is asked for only if a button was shown pressed.
    if (pressed_) setNeedsDisplay();
    pressed_ = 0;
}

}  // namespace pf
