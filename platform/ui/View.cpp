/*
 * Keeps the view tree, its geometry and touch routing, and runs modal presentation on top of it. A
 * parent retains its subviews while the link back up is a plain pointer, so code that moves or
 * removes a view holds its own reference and clears the back link. Changes to what is shown mark
 * the overlay for redrawing, and frame and alpha changes are also announced to AnimationRunner
 * before they are stored. Presenting and dismissing a controller add and remove its view in the
 * key window, with closing steps gathered in a `done` callback.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gles/Device.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Overlay.h"

namespace pf {

View::~View() {
    // Subviews can outlive this view through other references, so their plain back pointers must
    // not be left dangling.
    for (auto& v : subviews_) v->superview_ = nullptr;
}

void View::setFrame(const CGRect& frame) {
    if (frame == frame_) return;
    // This must come before the assignment, while frame_ still holds the old value. Only a change
    // of size asks for layout; a plain move does not.
    AnimationRunner::willChangeFrame(this, frame);
    if (!(frame.size == frame_.size)) needsLayout_ = true;
    frame_ = frame;
    overlay::setNeedsDisplay();
}

CGPoint View::center() const {
    return {frame_.origin.x + frame_.size.width / 2, frame_.origin.y + frame_.size.height / 2};
}

void View::setCenter(CGPoint c) {
    setFrame({{c.x - frame_.size.width / 2, c.y - frame_.size.height / 2}, frame_.size});
}

void View::setBoundsOrigin(CGPoint origin) {
    if (origin == boundsOrigin_) return;
    boundsOrigin_ = origin;
    needsLayout_ = true;  // views that tile their content follow the scroll
    overlay::setNeedsDisplay();
}

void View::setAlpha(float a) {
    // Clamping before the comparison makes setting 1.5 on an opaque view a no-op.
    a = std::clamp(a, 0.0f, 1.0f);
    if (a == alpha_) return;
    AnimationRunner::willChangeAlpha(this, a);
    alpha_ = a;
    overlay::setNeedsDisplay();
}

void View::setBackgroundColor(uint32_t rgba8) {
    background_ = rgba8;
    overlay::setNeedsDisplay();
}

void View::setClipsToBounds(bool c) {
    clips_ = c;
    overlay::setNeedsDisplay();
}

void View::setHidden(bool h) {
    if (h == hidden_) return;
    hidden_ = h;
    overlay::setNeedsDisplay();
}

void View::touchesBegan(const TouchList& t, Event* e) {
    if (superview_) superview_->touchesBegan(t, e);
}
void View::touchesMoved(const TouchList& t, Event* e) {
    if (superview_) superview_->touchesMoved(t, e);
}
void View::touchesEnded(const TouchList& t, Event* e) {
    if (superview_) superview_->touchesEnded(t, e);
}
void View::touchesCancelled(const TouchList& t, Event* e) {
    if (superview_) superview_->touchesCancelled(t, e);
}

void View::setNeedsDisplay() { overlay::setNeedsDisplay(); }

void View::paintOverlay(Raster& raster) const {
    // The low byte is the colour's alpha. The presentation size is used so that the fill follows a
    // running frame animation.
    if (background_ & 0xFF) raster.fillRoundRect({CGPointZero, presentationFrame().size}, 0, background_);
}

View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& v : subviews_)
        if (View* found = v->viewWithTag(tag)) return found;
    return nullptr;
}

void View::sizeToFit() {
    const CGSize size = sizeThatFits(frame_.size);
    setFrame({frame_.origin, size});
}

void View::addSubview(View* v) { insertSubviewAtIndex(v, subviews_.size()); }

void View::insertSubviewAtIndex(View* v, size_t index) {
    if (!v || v == this) return;
    // Removing the view from its old parent may drop the last reference, so `keep` holds it across
    // the move.
    Ref<View> keep(v);
    v->removeFromSuperview();
    v->willMoveToWindow(window());
    // The index is clamped after the removal above. Re-adding the first of three subviews passes
    // index 3, finds two left and inserts at 2, which puts the view last, in front.
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), keep);
    v->superview_ = this;
    overlay::setNeedsDisplay();
}

void View::insertSubviewBelow(View* v, View* sibling) {
    if (!v || v == this) return;
    Ref<View> keep(v);
    // The view leaves first so that the sibling's index is counted without it: in [v, a, b],
    // moving v below b leaves [a, b], finds 1 and gives [a, v, b]. An unknown sibling puts the
    // view at the back.
    v->removeFromSuperview();
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [sibling](const Ref<View>& r) { return r.get() == sibling; });
    insertSubviewAtIndex(v, static_cast<size_t>(it == subviews_.end() ? 0 : it - subviews_.begin()));
}

void View::bringSubviewToFront(View* v) {
    if (!v || v->superview_ != this) return;
    addSubview(v);
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // Called while the view is still attached, so an override can still reach its superview and
    // window.
    willMoveToWindow(nullptr);
    superview_ = nullptr;
    auto& list = parent->subviews_;
    auto it = std::find_if(list.begin(), list.end(), [this](const Ref<View>& r) { return r.get() == this; });
    overlay::setNeedsDisplay();
    if (it != list.end()) list.erase(it);  // may release this view last
}

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    // The topmost ancestor may not be a Window; the cast then gives nullptr, meaning the view is
    // in no window.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

View* View::hitTest(CGPoint p) {
    if (hidden_ || !interaction_) return nullptr;
    if (!CGRectContainsPoint(bounds(), p)) return nullptr;
    // Later subviews lie in front, so they are asked first. With a subview at (10, 20) scrolled to
    // (0, 100), the point (15, 30) becomes (5, 110). Model frames are used, so during an animation
    // touches land at the destination.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* sub = it->get();
        CGPoint local{p.x - sub->frame_.origin.x + sub->boundsOrigin_.x,
                      p.y - sub->frame_.origin.y + sub->boundsOrigin_.y};
        if (View* hit = sub->hitTest(local)) return hit;
    }
    return this;
}

CGPoint View::convertPointFromWindow(CGPoint p) const {
    // The walk stops at the topmost view without applying its own frame or scroll, so window
    // coordinates are that view's own. convertPointToWindow undoes exactly these steps; neither
    // uses transform_.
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
        // Cleared before the call, so a setNeedsLayout made inside layoutSubviews survives for the
        // next pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    // Copy: layout may change the tree.
    std::vector<Ref<View>> subs = subviews_;
    for (auto& v : subs) v->layoutIfNeeded();
}

ViewController::~ViewController() {
    if (presented_) presented_->presenting_ = nullptr;
}

View* ViewController::view() const {
    if (!view_) {
        auto* self = const_cast<ViewController*>(this);
        // view_ is still null here, so a loadView override must call setView and not view(), which
        // would recurse. If it sets nothing, an empty view stands in; viewDidLoad may use view()
        // freely.
        self->loadView();
        if (!view_) view_ = make<View>(CGRectZero);
        self->viewDidLoad();
    }
    return view_;
}

void ViewController::setView(View* v) { view_ = v; }

void ViewController::loadView() {
    const CGRect screen = Screen::main().bounds();
    setView(make<View>(CGRectMake(0, 0, screen.size.height, screen.size.width)));
}

namespace {
// Where a presented view rests, and where it comes from.
CGRect restingFrame(Window* window) { return window->bounds(); }
CGRect offscreenFrame(Window* window) {
    CGRect r = window->bounds();
    // One window height down: in a 480 by 320 window the view starts at y = 320, just below the
    // edge.
    r.origin.y += r.size.height;
    return r;
}
}  // namespace

void ViewController::presentViewController(ViewController* vc, bool animated, std::function<void()> completion) {
    Window* window = Window::keyWindow();
    if (!vc || vc == this) return;
    if (presented_ || transitioning_ || vc->presenting_ || !window) {
        logf("pf: cannot present a view controller: %s",
             !window ? "no key window" : "a presentation is already under way");
        return;
    }
    presented_ = vc;
    // Linked before view() is called, so a view loaded on first use can already see its presenter.
    vc->presenting_ = this;
    vc->transitioning_ = true;
    View* v = vc->view();
    Ref<ViewController> keepSelf(this), keep(vc);
    vc->viewWillAppear(animated);
    const bool slide = vc->modalTransitionStyle() == CoverVertical;
    v->setFrame(slide && animated ? offscreenFrame(window) : restingFrame(window));
    if (!slide && animated) v->setAlpha(0);
    window->addSubview(v);
    // Holds both controllers until the transition ends. The finished flag is ignored, so an
    // interrupted animation still gets its closing steps.
    auto done = [keepSelf, keep, animated, completion = std::move(completion)](bool) {
        keep->transitioning_ = false;
        keep->viewDidAppear(animated);
        if (completion) completion();
    };
    if (!animated) {
        // Posted rather than called, so viewDidAppear and the completion run after this method has
        // returned, as they do when animated.
        RunLoop::main().post([done] { done(true); });
        return;
    }
    View::animateWithDuration(
        kModalTransitionTime, 0,
        [v, window, slide] {
            if (slide)
                v->setFrame(restingFrame(window));
            else
                v->setAlpha(1);
        },
        done);
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    if (!presented_) {
        if (presenting_) {
            // Lets a presented controller dismiss itself: its presenter holds the state and does
            // the work.
            presenting_->dismissViewControllerAnimated(animated, std::move(completion));
        } else if (completion) {
            completion();
        }
        return;
    }
    Ref<ViewController> vc = presented_;
    if (vc->dismissing_) return;  // already on its way out
    Ref<ViewController> keepSelf(this);
    vc->transitioning_ = true;
    vc->dismissing_ = true;
    vc->viewWillDisappear(animated);
    View* v = vc->view();
    auto done = [keepSelf, vc, animated, completion = std::move(completion)](bool) {
        vc->view()->removeFromSuperview();
        // Undoes the fade so that the view can be shown again later.
        vc->view()->setAlpha(1);
        vc->transitioning_ = false;
        vc->dismissing_ = false;
        vc->presenting_ = nullptr;
        // Ends the presenter's hold; `vc` keeps the controller alive for the calls below. With the
        // links cleared first, those calls may present another controller.
        if (keepSelf->presented_ == vc) keepSelf->presented_ = nullptr;
        vc->viewDidDisappear(animated);
        if (completion) completion();
    };
    if (!animated) {
        // Ends a slide or fade still running before the view is taken away. Unlike an unanimated
        // presentation, `done` then runs before this method returns.
        v->removeAllAnimations();
        done(true);
        return;
    }
    Window* window = v->window();
    // Sliding needs the window's bounds, so a view that is in no window fades instead.
    const bool slide = vc->modalTransitionStyle() == CoverVertical && window;
    View::animateWithDuration(
        kModalTransitionTime, 0,
        [v, window, slide] {
            if (slide)
                v->setFrame(offscreenFrame(window));
            else
                v->setAlpha(0);
        },
        done);
}

namespace {
// Not retained; the window's destructor clears it.
Window* gKeyWindow = nullptr;
}

// The device is held in landscape: a window made with the portrait screen bounds
// covers the landscape display.
static CGRect landscape(const CGRect& r) {
    // A 320 by 480 frame becomes 480 by 320; one already at least as wide as high is left alone,
    // and the origin is kept either way.
    if (r.size.width >= r.size.height) return r;
    return CGRectMake(r.origin.x, r.origin.y, r.size.height, r.size.width);
}

Window::Window(const CGRect& frame) : View(landscape(frame)) {}

Window::~Window() {
    if (gKeyWindow == this) gKeyWindow = nullptr;
}

void Window::setRootViewController(ViewController* vc) {
    // The old view is removed only if it is still directly in this window, since it may have been
    // moved elsewhere.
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
