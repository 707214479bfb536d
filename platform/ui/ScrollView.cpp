/*
 * Turns touches into changes of the bounds origin and runs the motion that follows a release. A
 * touch enters at touchesBegan, becomes a drag in touchesMoved once it passes the slop, and leaves
 * through touchesEnded or touchesCancelled, which may start a settle towards a fixed target or, on
 * release, a free coast. Both motions share one repeating timer that calls step, and motion_ tells
 * step which of them is running. Offset changes go through moveTo, so the delegate hears of real
 * changes only. stopMotion drops a motion silently, while endMotion also reports its end.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/gles/DisplayLink.h"

namespace pf {

namespace {
// Below this speed (points/s) a free deceleration stops.
constexpr float kStopSpeed = 12;
// A page drag released faster than this (points/s) turns the page.
constexpr float kFlickSpeed = 250;

// Cubic ease-out, quick at first and slowing into the target: t = 0.5 gives 1 - 0.125 = 0.875. The
// clamp keeps a late step from running past the end.
float easeOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return static_cast<float>(1 - (1 - t) * (1 - t) * (1 - t));
}
}  // namespace

ScrollView::~ScrollView() {
    // The timer's callback holds a plain pointer to this view, so it must not fire once the view
    // is gone.
    if (timer_) timer_->invalidate();
}

CGPoint ScrollView::maxOffset() const {
    // The floor of 0 also keeps the ranges in clampOffset valid, since std::clamp needs its low
    // bound not to exceed the high one.
    return {std::max(0.0f, contentSize_.width - frame().size.width),
            std::max(0.0f, contentSize_.height - frame().size.height)};
}

CGPoint ScrollView::clampOffset(CGPoint p) const {
    CGPoint m = maxOffset();
    return {std::clamp(p.x, 0.0f, m.x), std::clamp(p.y, 0.0f, m.y)};
}

void ScrollView::moveTo(CGPoint offset) {
    if (offset == bounds().origin) return;
    setBoundsOrigin(offset);
    if (delegate_) delegate_->scrollViewDidScroll(this);
}

void ScrollView::setContentOffset(CGPoint offset, bool animated) {
    // A motion already running is dropped without an end callback; the new offset replaces it.
    stopMotion();
    if (!animated) {
        moveTo(offset);
        return;
    }
    // startSettle clamps the target to the content, whereas the immediate move above takes the
    // offset as given.
    startSettle(offset, false);
}

void ScrollView::setScrollEnabled(bool on) {
    scrollEnabled_ = on;
    // endMotion rather than stopMotion, so a delegate waiting for the motion to finish still hears
    // of it.
    if (!on && motion_ != Motion::None) endMotion();
}

// ---------------------------------------------------------------- touches

void ScrollView::touchesBegan(const TouchList& touches, Event* event) {
    if (touches.empty()) return;
    // Must be read before stopMotion resets motion_.
    const bool wasMoving = motion_ != Motion::None;
    stopMotion();
    tracking_ = true;
    dragging_ = false;
    lockAxis_ = 0;
    // Window coordinates stay put during a drag; the view's own would shift with each change of
    // the bounds origin.
    touchStart_ = touches[0]->locationInView(nullptr);
    lastPoint_ = touchStart_;
    lastTime_ = clock().now();
    velocity_ = CGPointZero;
    offsetStart_ = contentOffset();
    // A finger that catches a moving page holds it; it is not a tap.
    if (wasMoving && scrollEnabled_) {
        dragging_ = true;
        return;
    }
    passTouchesBegan(touches, event);
}

void ScrollView::touchesMoved(const TouchList& touches, Event* event) {
    if (touches.empty() || !tracking_) return;
    CGPoint p = touches[0]->locationInView(nullptr);
    double now = clock().now();
    float dx = p.x - touchStart_.x, dy = p.y - touchStart_.y;
    if (!dragging_) {
        // Distance counts in any direction: a move of (6, 5) is about 7.8 points and stays a
        // touch, (6, 6) is about 8.5 and starts a drag.
        if (!scrollEnabled_ || std::hypot(dx, dy) < kDragSlop) return;
        dragging_ = true;
        // The axis is chosen once per drag, from the larger movement; a tie goes to x.
        if (directionalLock_) lockAxis_ = std::fabs(dx) >= std::fabs(dy) ? 1 : 2;
        // The touch now belongs to the scroll: what saw its start hears it is gone.
        passTouchesCancelled(touches, event);
        if (delegate_) delegate_->scrollViewWillBeginDragging(this);
        // If a callback ended or cancelled the touch, there is nothing left to move.
        if (!tracking_) return;
    }
    if (lockAxis_ == 1) dy = 0;
    if (lockAxis_ == 2) dx = 0;
    // An axis whose content fits the frame does not move at all, even with bouncing on.
    if (contentSize_.width <= frame().size.width) dx = 0;
    if (contentSize_.height <= frame().size.height) dy = 0;
    // Measured from the start of the touch rather than the last point, so the slowed movement past
    // an edge never accumulates. A finger going left or up raises the offset.
    CGPoint want{offsetStart_.x - dx, offsetStart_.y - dy};
    CGPoint inside = clampOffset(want);
    // Past an edge the content follows the finger at half speed, or not at all.
    CGPoint next =
        bounces_ ? CGPoint{inside.x + (want.x - inside.x) * 0.5f, inside.y + (want.y - inside.y) * 0.5f} : inside;
    double dt = now - lastTime_;
    // Two samples at the same clock time give no speed, but the position is still followed.
    if (dt > 0) {
        CGPoint v{static_cast<float>(-(p.x - lastPoint_.x) / dt), static_cast<float>(-(p.y - lastPoint_.y) / dt)};
        if (lockAxis_ == 1) v.y = 0;
        if (lockAxis_ == 2) v.x = 0;
        // The newest sample weighs 70%, which smooths jitter: at a steady 1000 the estimate goes
        // 700, 910 and so on.
        velocity_ = {velocity_.x * 0.3f + v.x * 0.7f, velocity_.y * 0.3f + v.y * 0.7f};
    }
    lastPoint_ = p;
    lastTime_ = now;
    moveTo(next);
}

void ScrollView::touchesEnded(const TouchList& touches, Event* event) {
    if (!tracking_) return;
    tracking_ = false;
    if (!dragging_) {
        passTouchesEnded(touches, event);
        return;
    }
    dragging_ = false;
    // A finger that stood still before lifting leaves no speed.
    if (clock().now() - lastTime_ > 0.1) velocity_ = CGPointZero;
    // Paging always settles, whatever the speed, so the delegate is told that movement follows.
    if (paging_) {
        if (delegate_) delegate_->scrollViewDidEndDragging(this, true);
        startSettle(pageTarget(velocity_), true);
        return;
    }
    CGPoint here = contentOffset();
    // Released past an edge: spring back to it and ignore the remaining speed.
    if (!(clampOffset(here) == here)) {
        if (delegate_) delegate_->scrollViewDidEndDragging(this, true);
        startSettle(clampOffset(here), true);
        return;
    }
    const bool coasts = std::hypot(velocity_.x, velocity_.y) >= kStopSpeed;
    if (delegate_) delegate_->scrollViewDidEndDragging(this, coasts);
    if (!coasts) return;
    motion_ = Motion::Free;
    decelerating_ = true;
    if (delegate_) delegate_->scrollViewWillBeginDecelerating(this);
    startTimer();
}

void ScrollView::touchesCancelled(const TouchList& touches, Event* event) {
    if (!tracking_) return;
    tracking_ = false;
    if (!dragging_) {
        passTouchesCancelled(touches, event);
        return;
    }
    dragging_ = false;
    velocity_ = CGPointZero;
    CGPoint target = paging_ ? pageTarget(CGPointZero) : clampOffset(contentOffset());
    // A cancelled drag has no speed to use; it settles only if the offset is off a page or past an
    // edge.
    if (!(target == contentOffset())) startSettle(target, true);
}

// Rounds to the nearest page, and lets a flick turn one page if the drag has not already done so.
// With 320-point pages and a start at 320, a release at 400 rounds to page 1; at 300 points/s it
// becomes page 2, so 640. A release at 500 already rounds to 2 and the flick adds nothing.
CGPoint ScrollView::pageTarget(CGPoint velocity) const {
    const float w = frame().size.width, h = frame().size.height;
    CGPoint here = contentOffset();
    auto axis = [](float pos, float start, float v, float size) {
        if (size <= 0) return pos;
        float page = std::round(pos / size);
        float from = std::round(start / size);
        if (v > kFlickSpeed && page <= from) page = from + 1;
        if (v < -kFlickSpeed && page >= from) page = from - 1;
        return page * size;
    };
    return clampOffset({axis(here.x, offsetStart_.x, velocity.x, w), axis(here.y, offsetStart_.y, velocity.y, h)});
}

// ---------------------------------------------------------------- motion

void ScrollView::startSettle(CGPoint target, bool deceleration) {
    target = clampOffset(target);
    motion_ = Motion::Settle;
    from_ = contentOffset();
    to_ = target;
    elapsed_ = 0;
    decelerating_ = deceleration;
    if (deceleration && delegate_) delegate_->scrollViewWillBeginDecelerating(this);
    startTimer();
}

void ScrollView::startTimer() {
    // Restarted for every motion, so that the first step does not count the time before it.
    lastStep_ = clock().now();
    if (timer_ && timer_->isValid()) return;
    timer_ = RunLoop::main().scheduleTimer(DisplayLink::kRefreshPeriod, true, [this](Timer*) {
        double now = clock().now();
        double dt = now - lastStep_;
        lastStep_ = now;
        step(dt);
    });
}

void ScrollView::step(double dt) {
    if (dt < 0) dt = 0;
    if (motion_ == Motion::Settle) {
        elapsed_ += dt;
        float t = easeOut(elapsed_ / kSettleTime);
        moveTo({from_.x + (to_.x - from_.x) * t, from_.y + (to_.y - from_.y) * t});
        if (elapsed_ >= kSettleTime) {
            // Lands on the exact target, which float interpolation may miss slightly.
            moveTo(to_);
            endMotion();
        }
    } else if (motion_ == Motion::Free) {
        // The power makes the loss independent of step length: two steps of 0.5 s keep about 0.224
        // each, together the same 0.05 as one step of 1 s.
        const float keep = static_cast<float>(std::pow(kFriction, dt));
        velocity_ = {velocity_.x * keep, velocity_.y * keep};
        CGPoint here = contentOffset();
        CGPoint next{here.x + velocity_.x * static_cast<float>(dt), here.y + velocity_.y * static_cast<float>(dt)};
        CGPoint inside = clampOffset(next);
        if (!(inside == next)) {
            if (bounces_) {
                // Overshoot a little, then spring back.
                moveTo(next);
                // The timer is already running, so the settle is set up in place. Calling
                // startSettle would announce a second start of deceleration; keeping decelerating_
                // makes the whole motion end with one scrollViewDidEndDecelerating.
                bool wasDecelerating = decelerating_;
                motion_ = Motion::Settle;
                from_ = next;
                to_ = inside;
                elapsed_ = 0;
                decelerating_ = wasDecelerating;
                return;
            }
            moveTo(inside);
            endMotion();
            return;
        }
        moveTo(next);
        if (std::hypot(velocity_.x, velocity_.y) < kStopSpeed) endMotion();
    }
}

void ScrollView::stopMotion() {
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
    motion_ = Motion::None;
    decelerating_ = false;
}

void ScrollView::endMotion() {
    // Saved first, because stopMotion clears the flag that decides which callback is due.
    const bool wasDecelerating = decelerating_;
    stopMotion();
    if (!delegate_) return;
    if (wasDecelerating)
        delegate_->scrollViewDidEndDecelerating(this);
    else
        delegate_->scrollViewDidEndScrollingAnimation(this);
}

}  // namespace pf
