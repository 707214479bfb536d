#include "platform/ui/View.h"

#include <algorithm>

#include "platform/gles/Device.h"

namespace pf {

View::~View() {
    for (auto& v : subviews_) v->superview_ = nullptr;
}

void View::setFrame(const CGRect& frame) {
    if (frame == frame_) return;
    frame_ = frame;
    needsLayout_ = true;
}

void View::addSubview(View* v) {
    if (!v || v == this) return;
    Ref<View> keep(v);
    v->removeFromSuperview();
    v->willMoveToWindow(window());
    subviews_.push_back(keep);
    v->superview_ = this;
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    willMoveToWindow(nullptr);
    superview_ = nullptr;
    auto& list = parent->subviews_;
    auto it = std::find_if(list.begin(), list.end(), [this](const Ref<View>& r) { return r.get() == this; });
    if (it != list.end()) list.erase(it);  // may release this view last
}

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

View* View::hitTest(CGPoint p) {
    if (hidden_ || !interaction_) return nullptr;
    if (!CGRectContainsPoint(bounds(), p)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* sub = it->get();
        CGPoint local{p.x - sub->frame_.origin.x + sub->boundsOrigin_.x,
                      p.y - sub->frame_.origin.y + sub->boundsOrigin_.y};
        if (View* hit = sub->hitTest(local)) return hit;
    }
    return this;
}

CGPoint View::convertPointFromWindow(CGPoint p) const {
    for (const View* v = this; v && v->superview_; v = v->superview_) {
        p.x += v->boundsOrigin_.x - v->frame_.origin.x;
        p.y += v->boundsOrigin_.y - v->frame_.origin.y;
    }
    return p;
}

CGPoint View::convertPointToWindow(CGPoint p) const {
    for (const View* v = this; v && v->superview_; v = v->superview_) {
        p.x += v->frame_.origin.x - v->boundsOrigin_.x;
        p.y += v->frame_.origin.y - v->boundsOrigin_.y;
    }
    return p;
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSubviews();
    }
    // Copy: layout may change the tree.
    std::vector<Ref<View>> subs = subviews_;
    for (auto& v : subs) v->layoutIfNeeded();
}

void ViewController::setView(View* v) { view_ = v; }

namespace {
Window* gKeyWindow = nullptr;
}

// The device is held in landscape: a window made with the portrait screen bounds
// covers the landscape display.
static CGRect landscape(const CGRect& r) {
    if (r.size.width >= r.size.height) return r;
    return CGRectMake(r.origin.x, r.origin.y, r.size.height, r.size.width);
}

Window::Window(const CGRect& frame) : View(landscape(frame)) {}

Window::~Window() {
    if (gKeyWindow == this) gKeyWindow = nullptr;
}

void Window::setRootViewController(ViewController* vc) {
    if (root_ && root_->view() && root_->view()->superview() == this) root_->view()->removeFromSuperview();
    root_ = vc;
    if (vc && vc->view()) addSubview(vc->view());
}

void Window::makeKeyAndVisible() {
    gKeyWindow = this;
    setHidden(false);
}

bool Window::isKeyWindow() const { return gKeyWindow == this; }
Window* Window::keyWindow() { return gKeyWindow; }

Screen& Screen::main() {
    static Screen s;
    return s;
}

CGRect Screen::bounds() const {
    const DeviceFacts& d = device();
    // Reported in portrait; the window shows it in landscape.
    return CGRectMake(0, 0, d.pointsHigh, d.pointsWide);
}

float Screen::scale() const { return device().contentScale; }

}  // namespace pf
