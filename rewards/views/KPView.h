// Views of the rewards client that place themselves in the host's window for
// an interface orientation (1 portrait, 2 upside down, 3 landscape right, 4
// landscape left), a gravity, a position and offsets, and the banner that
// slides in from its edge, stays a while and slides out.
//
// The window of this platform already stands in the interface's orientation,
// so a view is placed upright (orientation 1) unless a global orientation is
// set for the rewards views.
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

#include <string>

class KPView : public pf::View {
public:
    PF_CLASS(KPView)
    explicit KPView(const CGRect& frame = CGRectZero) : View(frame) {}

    static int globalOrientation();
    static void setGlobalOrientation(int orientation);
    // The global orientation when set, else 1.
    static int orientation();
    // The status bar's thickness in points: 0, this platform shows none.
    static float statusBarThickness();
    static void setStatusBarThickness(float points);

    // Sets the transform for the orientation and answers the frame of a view
    // of `size` (its portrait size) in its superview; the current frame when
    // there is no superview.
    CGRect getFrameForOrientenation(int orientation, CGSize size);
    virtual void reorient();

    int gravity() const { return gravity_; }
    void setGravity(int gravity) { gravity_ = gravity; }
    int position() const { return position_; }
    void setPosition(int position) { position_ = position; }
    float x() const { return x_; }
    void setX(float x) { x_ = x; }
    float y() const { return y_; }
    void setY(float y) { y_ = y; }

protected:
    int gravity_ = 0;   // 3 left, 5 right, else centred
    int position_ = 0;  // 0 top, 1 bottom, 2 full screen, 3 not shown
    float x_ = 0, y_ = 0;
    int width_ = 0, height_ = 0;
};

class KPNotification;

class KPNotificationDelegate {
public:
    virtual ~KPNotificationDelegate() = default;
    virtual void willPresentNotification(KPNotification* notification) {}
    virtual void didPresentNotification(KPNotification* notification) {}
    virtual void willCloseNotification(KPNotification* notification) {}
    virtual void didCloseNotification(KPNotification* notification) {}
};

class KPNotification : public KPView {
public:
    PF_CLASS(KPNotification)
    static constexpr double kAnimationDuration = 0.3;
    static constexpr double kDefaultDuration = 10.0;

    // Width and height from the frame; gravity 3 (left).
    KPNotification(const CGRect& frame, int position);
    ~KPNotification() override;

    void showOnView(pf::View* view) { showOnView(view, kDefaultDuration); }
    // nullptr shows on the key window. Position 2 opens the full-screen page
    // (presentWebView) instead of the banner.
    virtual void showOnView(pf::View* view, double duration);
    // Adds the banner, slides it in and, for a nonzero duration, dismisses it
    // that many seconds later (a new showing replaces the timer).
    void presentOnView(pf::View* view, double duration);
    virtual bool presentWebView() { return false; }
    virtual void dismiss() { animateOut(); }
    // Placed by its stored width and height.
    void reorient() override;
    // The frame moved off screen by its own width or height toward its edge.
    CGRect getAnimationRectForRect(const CGRect& frame) const;
    void animateIn();
    void animateOut();

    virtual bool isPresent() const { return present_; }
    void setIsPresent(bool present) { present_ = present; }
    KPNotificationDelegate* delegate() const { return delegate_; }
    void setDelegate(KPNotificationDelegate* delegate) { delegate_ = delegate; }  // not retained

protected:
    virtual void willEnter() {}
    virtual void didEnter() {}
    virtual void willLeave() {}
    virtual void didLeave() {}
    void animationWillStart(const std::string& name);
    void animationDidStop(const std::string& name);

private:
    void slide(const char* name, const CGRect& to);

    KPNotificationDelegate* delegate_ = nullptr;
    bool present_ = false;
    pf::Ref<pf::Timer> disappearTimer_;
};
