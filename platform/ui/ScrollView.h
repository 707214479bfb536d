// A view that scrolls its content under the finger: a drag moves the content
// offset (the bounds origin), a release keeps the finger's speed and slows down,
// paging settles on whole frame widths, and an offset past the edges springs
// back (or, without bouncing, is never reached). Touches that do not become a
// drag are handed to passTouches*, which a subclass uses to send them on to the
// view beneath. The motion steps on the main run loop's clock, one step per
// display refresh, so a headless clock drives it exactly.
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace pf {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView*) {}
    virtual void scrollViewWillBeginDragging(ScrollView*) {}
    // The finger lifted after a drag; `willDecelerate` when the content goes on moving.
    virtual void scrollViewDidEndDragging(ScrollView*, bool willDecelerate) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView*) {}
    virtual void scrollViewDidEndDecelerating(ScrollView*) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView*) {}
};

class ScrollView : public View {
public:
    PF_CLASS(ScrollView)
    // A finger that moves this far (points) from where it went down starts a drag.
    static constexpr float kDragSlop = 8;
    // Speed kept per second while decelerating freely.
    static constexpr double kFriction = 0.05;
    // Seconds a paging or programmatic scroll takes to settle.
    static constexpr double kSettleTime = 0.3;

    explicit ScrollView(const CGRect& frame = CGRectZero) : View(frame) {}
    ~ScrollView() override;

    CGPoint contentOffset() const { return bounds().origin; }
    // Moves at once (the delegate hears scrollViewDidScroll), or animated: the
    // offset eases there over kSettleTime and scrollViewDidEndScrollingAnimation follows.
    void setContentOffset(CGPoint offset, bool animated = false);
    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize size) { contentSize_ = size; }
    // The greatest offset on each axis (0 when the content is smaller than the frame).
    CGPoint maxOffset() const;

    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool on) { paging_ = on; }
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    // Off: touches are never taken as drags, and a running motion stops where it is.
    void setScrollEnabled(bool on);
    bool isDirectionalLockEnabled() const { return directionalLock_; }
    void setDirectionalLockEnabled(bool on) { directionalLock_ = on; }

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* d) { delegate_ = d; }  // not retained

    void touchesBegan(const TouchList& touches, Event* event) override;
    void touchesMoved(const TouchList& touches, Event* event) override;
    void touchesEnded(const TouchList& touches, Event* event) override;
    void touchesCancelled(const TouchList& touches, Event* event) override;

    // One step of a running motion, `dt` seconds on; the run loop calls it.
    void step(double dt);

protected:
    // Touches that are not (yet) part of a drag; nothing by default.
    virtual void passTouchesBegan(const TouchList&, Event*) {}
    virtual void passTouchesEnded(const TouchList&, Event*) {}
    virtual void passTouchesCancelled(const TouchList&, Event*) {}

private:
    enum class Motion { None, Free, Settle };
    void moveTo(CGPoint offset);
    CGPoint clampOffset(CGPoint p) const;
    // Where a released page drag settles, given the release speed (points/s).
    CGPoint pageTarget(CGPoint velocity) const;
    void startSettle(CGPoint target, bool deceleration);
    void startTimer();
    void stopMotion();
    void endMotion();

    CGSize contentSize_ = CGSizeZero;
    bool paging_ = false;
    bool bounces_ = true;
    bool scrollEnabled_ = true;
    bool directionalLock_ = false;
    bool tracking_ = false;
    bool dragging_ = false;
    bool decelerating_ = false;
    int lockAxis_ = 0;  // 0 none, 1 x, 2 y
    ScrollViewDelegate* delegate_ = nullptr;

    CGPoint touchStart_ = CGPointZero;   // window point where the finger went down
    CGPoint offsetStart_ = CGPointZero;  // offset when the drag began
    CGPoint lastPoint_ = CGPointZero;
    double lastTime_ = 0;
    CGPoint velocity_ = CGPointZero;  // points per second, in offset direction

    Motion motion_ = Motion::None;
    CGPoint from_ = CGPointZero, to_ = CGPointZero;
    double elapsed_ = 0;
    double lastStep_ = 0;
    Ref<Timer> timer_;
};

}  // namespace pf
