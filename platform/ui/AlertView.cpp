/*
 * Shows alerts over the key window one at a time and tells a delegate which button was clicked.
 * show() presents an alert when none is up and queues it otherwise;
 * dismissWithClickedButtonIndex() takes it down, calls the delegate and brings up the next.
 * Painting and touch handling both take their rectangles from buttonFrame(), so what is drawn is
 * what can be hit.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>
#include <deque>

#include "platform/foundation/Log.h"
#include "platform/ui/Overlay.h"

namespace pf {

namespace {
AlertView* gVisible = nullptr;  // retained by its window while shown
std::deque<Ref<AlertView>>& queue() {
    static std::deque<Ref<AlertView>> q;
    return q;
}
constexpr float kPanelW = 280, kButtonH = 40, kPad = 12;

// Without a key window the alert is only logged and gVisible stays null, so the next alert can
// still be tried.
void present(AlertView* alert) {
    Window* window = Window::keyWindow();
    if (!window) {
        logf("pf: alert \"%s\" has no window to show in", alert->title().c_str());
        return;
    }
    alert->setFrame(window->bounds());
    window->addSubview(alert);
    gVisible = alert;
    logf("pf: alert \"%s\": %s", alert->title().c_str(), alert->message().c_str());
}
}  // namespace

AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate, std::string cancelButton,
                     std::vector<std::string> otherButtons)
    : title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    // The cancel button, when there is one, takes index 0 and the others follow; with an empty
    // cancel text the others start at 0.
    if (!cancelButton.empty()) buttons_.push_back(std::move(cancelButton));
    for (auto& b : otherButtons) buttons_.push_back(std::move(b));
}

AlertView* AlertView::show(const std::string& title, const std::string& message, const std::string& cancelButton,
                           const std::vector<std::string>& otherButtons, AlertViewDelegate* delegate) {
    Ref<AlertView> alert = make<AlertView>(title, message, delegate, cancelButton, otherButtons);
    alert->show();
    return alert.get();
}

void AlertView::show() {
    if (gVisible == this) return;
    for (auto& q : queue())
        if (q.get() == this) return;
    if (gVisible)
        queue().push_back(Ref<AlertView>(this));
    else
        present(this);
}

void AlertView::dismissWithClickedButtonIndex(int index) {
    // The window's reference goes with removeFromSuperview(), and the delegate call below still
    // needs the alert.
    Ref<AlertView> keep(this);
    if (gVisible == this) {
        removeFromSuperview();
        // Cleared before the delegate is called, so an alert it shows from there comes up at once,
        // ahead of those queued.
        gVisible = nullptr;
    }
    if (delegate_) delegate_->alertViewClickedButtonAtIndex(this, index);
    // Loops because present() may find no window; it stops at the first alert that is really up.
    while (!gVisible && !queue().empty()) {
        Ref<AlertView> next = queue().front();
        queue().pop_front();
        present(next);
    }
}

AlertView* AlertView::visibleAlert() { return gVisible; }
size_t AlertView::queuedCount() { return queue().size(); }

// Delegates are not told. The queue is emptied first, so nothing is left to follow the visible
// alert.
void AlertView::dismissAll() {
    queue().clear();
    if (gVisible) {
        Ref<AlertView> keep(gVisible);
        gVisible = nullptr;
        keep->removeFromSuperview();
    }
}

// Centred in the alert's frame: at 480 by 320 the 280 by 150 panel starts at (100, 85).
CGRect AlertView::panelFrame() const {
    const CGSize size = frame().size;
    const float h = 110 + kButtonH;
    return CGRectMake((size.width - kPanelW) / 2, (size.height - h) / 2, kPanelW, h);
}

CGRect AlertView::buttonFrame(int index) const {
    const CGRect panel = panelFrame();
    // At least 1, so the division below holds for an alert without buttons. Two buttons are (280 -
    // 36) / 2 = 122 wide and start 12 and 146 from the panel's left edge.
    const int n = std::max(1, numberOfButtons());
    const float w = (panel.size.width - kPad * (n + 1)) / n;
    return CGRectMake(panel.origin.x + kPad + index * (w + kPad),
                      panel.origin.y + panel.size.height - kButtonH - kPad / 2, w, kButtonH - kPad / 2);
}

int AlertView::buttonAt(CGPoint p) const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (CGRectContainsPoint(buttonFrame(i), p)) return i;
    return -1;
}

void AlertView::paintOverlay(Raster& raster) const {
    // Painted back to front: the full backdrop, the shadow 3 lower than the panel, the panel, then
    // its text and buttons.
    raster.fillRoundRect(bounds(), 0, 0x00000078);
    const CGRect panel = panelFrame();
    raster.fillRoundRect(CGRectMake(panel.origin.x, panel.origin.y + 3, panel.size.width, panel.size.height), 14,
                         0x00000060);
    raster.fillRoundRect(panel, 14, 0x2a3a5cf0);
    raster.fillRoundRect(CGRectInset(panel, 2, 2), 12, 0x3e5580f0);
    const float x = panel.origin.x + kPad, w = panel.size.width - 2 * kPad;
    raster.drawText(title_, CGRectMake(x, panel.origin.y + 10, w, 24), 17, 0xffffffff);
    raster.drawText(message_, CGRectMake(x, panel.origin.y + 36, w, 66), 13, 0xe8eeffff);
    for (int i = 0; i < numberOfButtons(); ++i) {
        const CGRect b = buttonFrame(i);
        raster.fillRoundRect(b, 8, i == pressed_ ? 0xc8d4f0ff : 0xf4f6fcff);
        raster.drawText(buttons_[static_cast<size_t>(i)], CGRectMake(b.origin.x, b.origin.y + 7, b.size.width, 22), 15,
                        0x2a3a5cff);
    }
}

void AlertView::touchesBegan(const TouchList& touches, Event*) {
    pressed_ = touches.empty() ? -1 : buttonAt(touches[0]->locationInView(this));
}

// A click counts only when the touch ends on the button it began on; sliding off cancels it.
void AlertView::touchesEnded(const TouchList& touches, Event*) {
    if (touches.empty() || pressed_ < 0) return;
    const int index = buttonAt(touches[0]->locationInView(this));
    const bool same = index == pressed_;
    // Reset before the dismissal and also when the touch slid off, so no button stays drawn as
    // pressed.
    pressed_ = -1;
    if (same) dismissWithClickedButtonIndex(index);
}

}  // namespace pf
