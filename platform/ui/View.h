// Views, windows, view controllers and the screen. Coordinates are points with
// the origin at the top left, as on the phone. There is one window, shown in
// landscape: its bounds are the screen's bounds with width and height swapped.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Touch.h"

namespace pf {

class Window;
class ViewController;
struct Raster;

class View : public Object {
public:
    PF_CLASS(View)
    explicit View(const CGRect& frame = CGRectZero) : frame_(frame) {}
    ~View() override;

    const CGRect& frame() const { return frame_; }
    virtual void setFrame(const CGRect& frame);
    // The origin is (0, 0) except in views that scroll their content.
    CGRect bounds() const { return {boundsOrigin_, frame_.size}; }
    void setBoundsOrigin(CGPoint origin) { boundsOrigin_ = origin; }
    float contentScaleFactor() const { return contentScale_; }
    void setContentScaleFactor(float s) {
        if (s == contentScale_) return;
        contentScale_ = s;
        needsLayout_ = true;
    }

    View* superview() const { return superview_; }
    const std::vector<Ref<View>>& subviews() const { return subviews_; }
    void addSubview(View* v);
    void removeFromSuperview();
    Window* window() const;

    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    // The transform applied to the view on screen, and its opacity (0-1).
    const CGAffineTransform& transform() const { return transform_; }
    void setTransform(const CGAffineTransform& t) { transform_ = t; }
    float alpha() const { return alpha_; }
    void setAlpha(float a) { alpha_ = a; }
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool e) { interaction_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouch_; }
    void setMultipleTouchEnabled(bool e) { multipleTouch_ = e; }

    // Deepest visible, interactive view containing the point (in this view's coordinates).
    View* hitTest(CGPoint p);
    CGPoint convertPointFromWindow(CGPoint windowPoint) const;
    CGPoint convertPointToWindow(CGPoint p) const;

    // Layout runs once after setNeedsLayout, before the next frame is shown.
    void setNeedsLayout() { needsLayout_ = true; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}

    virtual void touchesBegan(const TouchList& touches, Event* event) {}
    virtual void touchesMoved(const TouchList& touches, Event* event) {}
    virtual void touchesEnded(const TouchList& touches, Event* event) {}
    virtual void touchesCancelled(const TouchList& touches, Event* event) {}

    virtual void willMoveToWindow(Window* w) {}

    // Views that draw themselves over the GL frame (see Overlay.h): they paint
    // into the raster in window points, and change `overlayVersion` whenever
    // their picture changes.
    virtual bool drawsOverlay() const { return false; }
    virtual void paintOverlay(Raster& raster) const {}
    virtual uint64_t overlayVersion() const { return 0; }

private:
    CGRect frame_;
    CGPoint boundsOrigin_ = CGPointZero;
    float contentScale_ = 1;
    View* superview_ = nullptr;  // not retained
    std::vector<Ref<View>> subviews_;
    bool hidden_ = false;
    CGAffineTransform transform_ = CGAffineTransformIdentity;
    float alpha_ = 1;
    bool interaction_ = true;
    bool multipleTouch_ = false;
    bool needsLayout_ = true;
};

class ViewController : public Object {
public:
    PF_CLASS(ViewController)
    View* view() const { return view_; }
    virtual void setView(View* v);
    bool wantsFullScreenLayout() const { return fullScreen_; }
    void setWantsFullScreenLayout(bool b) { fullScreen_ = b; }

    // Orientations: 1 portrait, 2 upside down, 3 landscape right, 4 landscape left.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) { return orientation == 1; }
    virtual void willRotateToInterfaceOrientation(int orientation, double duration) {}

private:
    Ref<View> view_;
    bool fullScreen_ = false;
};

class Window : public View {
public:
    PF_CLASS(Window)
    explicit Window(const CGRect& frame);
    ~Window() override;

    ViewController* rootViewController() const { return root_; }
    void setRootViewController(ViewController* vc);
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    static Window* keyWindow();

private:
    Ref<ViewController> root_;
};

class Screen {
public:
    static Screen& main();
    // Portrait bounds in points, as the device reports them.
    CGRect bounds() const;
    float scale() const;
};

}  // namespace pf
