/*
 * Computes where a reward view sits in its superview for the current orientation, and runs the
 * banner's slide in, timed stay and slide out. A portrait size, gravity, position and offsets
 * become a rotated frame, and the banner slides between that frame and one shifted past its edge.
 * Control goes from showOnView through presentOnView to animateIn; a timer later calls dismiss,
 * and the end of a slide comes back through animationDidStop. present_ makes a repeated animateIn
 * or animateOut do nothing.
 */
#include "rewards/views/KPView.h"

#include <cmath>

#include "rewards/base/KPDevice.h"

using namespace pf;

namespace {
float gStatusBar = 0;
}  // namespace

int KPView::globalOrientation() { return KPDevice::globalOrientation(); }
void KPView::setGlobalOrientation(int orientation) { KPDevice::setGlobalOrientation(orientation); }
int KPView::orientation() { return KPDevice::orientation(); }
float KPView::statusBarThickness() { return gStatusBar; }
void KPView::setStatusBarThickness(float points) { gStatusBar = points; }

// The caller must pass the result to setFrame, because only the transform is applied here. In a
// 320 by 480 parent, a 200 by 50 view with X 10, Y 0 and a 20 point bar gets (60, 20) when
// centred, x 10 with gravity 3 and x 110 with gravity 5. At the bottom its y is 430.
CGRect KPView::getFrameForOrientenation(int orientation, CGSize size) {
    View* parent = superview();
    if (!parent) return frame();
    const float W = parent->frame().size.width, H = parent->frame().size.height;
    const float w = size.width, h = size.height, X = x_, Y = y_;
    // The bar counts only for a top view directly in the key window, so S is 0 in the bottom
    // branches below.
    const float S = (parent == Window::keyWindow() && position_ == 0) ? std::trunc(statusBarThickness()) : 0;
    const bool left = gravity_ == 3, right = gravity_ == 5, bottom = position_ == 1;
    const float halfPi = static_cast<float>(M_PI / 2), pi = static_cast<float>(M_PI);
    CGRect r;
    switch (orientation) {
        // The quarter turn puts the view's top at the parent's left edge, so Y moves along x, X
        // along y, and the sides swap. In a 480 by 320 parent, the 200 by 50 view with X 10 and
        // gravity 3 gets y = 320 - 200 - 10 = 110 and a frame 50 wide and 200 high.
        case 4:
            setTransform(CGAffineTransformMakeRotation(-halfPi));
            r = CGRectMake(Y + S, (H - w) / 2, h, w);
            if (left) r.origin.y = H - w - X;
            if (right) r.origin.y = X;
            if (bottom) r.origin.x = W - h - (Y + S);
            break;
        case 3:
            setTransform(CGAffineTransformMakeRotation(halfPi));
            r = CGRectMake(W - h - (Y + S), (H - w) / 2, h, w);
            if (left) r.origin.y = X;
            if (right) r.origin.y = H - w - X;
            if (bottom) r.origin.x = Y + S;
            break;
        case 2:
            setTransform(CGAffineTransformMakeRotation(pi));
            r = CGRectMake((W - w) / 2, H - h - (Y + S), w, h);
            if (left) r.origin.x = W - w - X;
            if (right) r.origin.x = X;
            if (bottom) r.origin.y = Y + S;
            break;
        default:
            setTransform(CGAffineTransformIdentity);
            r = CGRectMake((W - w) / 2, Y + S, w, h);
            if (left) r.origin.x = X;
            if (right) r.origin.x = W - w - X;
            if (bottom) r.origin.y = H - h - (Y + S);
    }
    return r;
}

void KPView::reorient() { setFrame(getFrameForOrientenation(orientation(), frame().size)); }

KPNotification::KPNotification(const CGRect& frame, int position) : KPView(frame) {
    width_ = static_cast<int>(frame.size.width);
    height_ = static_cast<int>(frame.size.height);
    gravity_ = 3;
    position_ = position;
}

KPNotification::~KPNotification() {
    if (disappearTimer_) disappearTimer_->invalidate();
}

void KPNotification::showOnView(View* view, double duration) {
    if (!view) view = Window::keyWindow();
    // The duration plays no part for the full-screen page, and the result of presentWebView is
    // dropped.
    if (position_ == 2) {
        presentWebView();
        return;
    }
    presentOnView(view, duration);
}

void KPNotification::presentOnView(View* view, double duration) {
    // The superview must be set before animateIn, since the placement is worked out from the
    // parent's size.
    if (view) view->addSubview(this);
    animateIn();
    if (duration != 0) {
        if (disappearTimer_) disappearTimer_->invalidate();
        // The timer's block holds a reference, so the banner outlives its other owners while the
        // block exists.
        Ref<KPNotification> self(this);
        disappearTimer_ = RunLoop::main().scheduleTimer(duration, false, [self](Timer*) { self->dismiss(); });
    }
}

// The stored portrait size gives the same result however often this runs; the frame of a turned
// 320 by 50 banner is 50 by 320.
void KPNotification::reorient() { setFrame(getFrameForOrientenation(orientation(), CGSizeMake(width_, height_))); }

// A top banner at y 0 and 50 high starts at y -50. In orientations 3 and 4 the frame's width is
// the banner's height, so the shift runs along x by that width.
CGRect KPNotification::getAnimationRectForRect(const CGRect& f) const {
    CGRect r = f;
    const bool top = position_ == 0;
    switch (orientation()) {
        case 4: r.origin.x += top ? -f.size.width : f.size.width; break;
        case 3: r.origin.x += top ? f.size.width : -f.size.width; break;
        case 2: r.origin.y += top ? f.size.height : -f.size.height; break;
        default: r.origin.y += top ? -f.size.height : f.size.height;
    }
    return r;
}

void KPNotification::slide(const char* name, const CGRect& to) {
    Ref<KPNotification> self(this);
    View::beginAnimations(name);
    View::setAnimationDuration(kAnimationDuration);
    View::setAnimationDidStop([self](const std::string& stopped, bool) { self->animationDidStop(stopped); });
    setFrame(to);
    View::commitAnimations();
}

void KPNotification::animateIn() {
    if (present_) return;
    reorient();
    // The resting frame is kept before the banner jumps off screen, as it is the target of the
    // slide.
    const CGRect shown = frame();
    setFrame(getAnimationRectForRect(shown));
    slide("perk_animate_in", shown);
    // Set before the callbacks, so willEnter and the delegate already find the banner marked
    // present.
    present_ = true;
    animationWillStart("perk_animate_in");
}

void KPNotification::animateOut() {
    if (!present_) return;
    slide("perk_animate_out", getAnimationRectForRect(frame()));
    present_ = false;
    animationWillStart("perk_animate_out");
}

void KPNotification::animationWillStart(const std::string& name) {
    if (name == "perk_animate_in") {
        willEnter();
        if (delegate_) delegate_->willPresentNotification(this);
    } else if (name == "perk_animate_out") {
        willLeave();
        if (delegate_) delegate_->willCloseNotification(this);
    }
}

void KPNotification::animationDidStop(const std::string& name) {
    if (name == "perk_animate_in") {
        didEnter();
        if (delegate_) delegate_->didPresentNotification(this);
    } else if (name == "perk_animate_out") {
        didLeave();
        // Removal waits for the end of the slide, and the delegate hears of the close only once
        // the banner has left its superview.
        removeFromSuperview();
        if (delegate_) delegate_->didCloseNotification(this);
    }
}
