// Views, windows, view controllers and the screen. Coordinates are points with
// the origin at the top left, as on the phone. There is one window, shown in
// landscape: its bounds are the screen's bounds with width and height swapped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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
    // Inside an animation block the change is animated (see animateWithDuration).
    virtual void setFrame(const CGRect& frame);
    CGPoint center() const;
    void setCenter(CGPoint center);
    // The origin is (0, 0) except in views that scroll their content.
    CGRect bounds() const { return {boundsOrigin_, frame_.size}; }
    void setBoundsOrigin(CGPoint origin);
    // 0 (transparent) to 1; animated inside an animation block.
    float alpha() const { return alpha_; }
    void setAlpha(float alpha);
    // 0xRRGGBBAA; 0 (clear) draws nothing.
    uint32_t backgroundColor() const { return background_; }
    void setBackgroundColor(uint32_t rgba8);
    bool clipsToBounds() const { return clips_; }
    void setClipsToBounds(bool c);
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    // This view or the first subview (depth first) with the tag.
    View* viewWithTag(int tag);
    // The size that fits the view's content (its own size by default), and
    // setting the frame's size to it.
    virtual CGSize sizeThatFits(CGSize size) const { return frame_.size; }
    void sizeToFit();
    float contentScaleFactor() const { return contentScale_; }
    void setContentScaleFactor(float s) {
        if (s == contentScale_) return;
        contentScale_ = s;
        needsLayout_ = true;
    }

    View* superview() const { return superview_; }
    const std::vector<Ref<View>>& subviews() const { return subviews_; }
    void addSubview(View* v);
    void insertSubviewBelow(View* v, View* sibling);
    void insertSubviewAtIndex(View* v, size_t index);
    void bringSubviewToFront(View* v);
    void removeFromSuperview();
    Window* window() const;

    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    // The transform applied to the view on screen.
    const CGAffineTransform& transform() const { return transform_; }
    void setTransform(const CGAffineTransform& t) { transform_ = t; }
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

    // A view that does not handle touches hands them to its superview.
    virtual void touchesBegan(const TouchList& touches, Event* event);
    virtual void touchesMoved(const TouchList& touches, Event* event);
    virtual void touchesEnded(const TouchList& touches, Event* event);
    virtual void touchesCancelled(const TouchList& touches, Event* event);

    virtual void willMoveToWindow(Window* w) {}

    // Views that draw themselves over the GL frame (see Overlay.h): they paint
    // into the raster in their own coordinates, and call setNeedsDisplay (or
    // change `overlayVersion`) whenever their picture changes. A view with a
    // background colour draws it.
    virtual bool drawsOverlay() const { return (background_ & 0xFF) != 0; }
    virtual void paintOverlay(Raster& raster) const;
    virtual uint64_t overlayVersion() const { return 0; }
    void setNeedsDisplay();

    // What is on screen while an animation runs (the model values otherwise).
    CGRect presentationFrame() const { return animatingFrame_ ? shownFrame_ : frame_; }
    float presentationAlpha() const { return animatingAlpha_ ? shownAlpha_ : alpha_; }
    // The animation engine sets and ends what is on screen.
    void setFramePresentation(const CGRect& r) {
        animatingFrame_ = true;
        shownFrame_ = r;
    }
    void setAlphaPresentation(float a) {
        animatingAlpha_ = true;
        shownAlpha_ = a;
    }
    void endFramePresentation() { animatingFrame_ = false; }
    void endAlphaPresentation() { animatingAlpha_ = false; }

    // Animations. Frame (centre) and alpha changes made inside `animations`
    // take effect at once in the model and move on screen from their old
    // values over `duration` seconds after `delay`, eased in and out, on the
    // main run loop's clock. `completion` runs once when all of them have
    // ended: finished true, or false when a later animation of the same view
    // and property took over. A block that changes nothing completes on the
    // next run-loop turn.
    enum AnimationCurve { CurveEaseInOut = 0, CurveEaseIn = 1, CurveEaseOut = 2, CurveLinear = 3 };
    static void animateWithDuration(double duration, double delay, const std::function<void()>& animations,
                                    std::function<void(bool finished)> completion = {},
                                    AnimationCurve curve = CurveEaseInOut);
    static void animateWithDuration(double duration, const std::function<void()>& animations,
                                    std::function<void(bool finished)> completion = {});
    // The same as begin/commit pairs; `didStop` plays the completion's part.
    static void beginAnimations(const std::string& name = {});
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationCurve(AnimationCurve curve);
    static void setAnimationDidStop(std::function<void(const std::string& name, bool finished)> didStop);
    static void commitAnimations();
    // Ends this view's animations where their targets are (completions say
    // not finished).
    void removeAllAnimations();
    bool hasAnimations() const { return animatingFrame_ || animatingAlpha_; }
    // Ends every animation at once (tests, shutdown).
    static void stopAllAnimations();

private:
    CGRect frame_;
    CGPoint boundsOrigin_ = CGPointZero;
    float alpha_ = 1;
    uint32_t background_ = 0;
    bool clips_ = false;
    int tag_ = 0;
    bool animatingFrame_ = false, animatingAlpha_ = false;
    CGRect shownFrame_ = CGRectZero;
    float shownAlpha_ = 1;
    float contentScale_ = 1;
    View* superview_ = nullptr;  // not retained
    std::vector<Ref<View>> subviews_;
    bool hidden_ = false;
    CGAffineTransform transform_ = CGAffineTransformIdentity;
    bool interaction_ = true;
    bool multipleTouch_ = false;
    bool needsLayout_ = true;
};

// A screen's controller. Its view is made on first use (loadView, then
// viewDidLoad). Modal presentation puts the presented controller's view over
// the key window: it slides up from the bottom (cover vertical) or fades in
// (the other styles), in kModalTransitionTime when animated; dismissal runs the
// same backwards and takes the view away. The presenter retains what it
// presents until it is dismissed; one controller is presented at a time.
class ViewController : public Object {
public:
    PF_CLASS(ViewController)
    static constexpr double kModalTransitionTime = 0.3;
    enum ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };
    enum ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3 };

    ~ViewController() override;
    View* view() const;
    virtual void setView(View* v);
    bool isViewLoaded() const { return view_ != nullptr; }
    bool wantsFullScreenLayout() const { return fullScreen_; }
    void setWantsFullScreenLayout(bool b) { fullScreen_ = b; }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; }

    // Makes the view: a plain view the size of the landscape screen by default.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewDidUnload() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}

    // Orientations: 1 portrait, 2 upside down, 3 landscape right, 4 landscape left.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) { return orientation == 1; }
    virtual void willRotateToInterfaceOrientation(int orientation, double duration) {}

    ModalTransitionStyle modalTransitionStyle() const { return transition_; }
    void setModalTransitionStyle(ModalTransitionStyle s) { transition_ = s; }
    ModalPresentationStyle modalPresentationStyle() const { return presentation_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { presentation_ = s; }

    // Refused (logged; the completion does not run) while this controller
    // presents another one or a transition runs, or without a key window.
    void presentViewController(ViewController* vc, bool animated, std::function<void()> completion = {});
    void presentModalViewController(ViewController* vc, bool animated) { presentViewController(vc, animated); }
    // Dismisses what this controller presents, or, when it presents nothing,
    // this controller from its presenter. The completion runs after the view
    // has gone (at once when there is nothing to dismiss).
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    void dismissModalViewControllerAnimated(bool animated) { dismissViewControllerAnimated(animated); }
    ViewController* presentedViewController() const { return presented_; }
    ViewController* modalViewController() const { return presented_; }
    ViewController* presentingViewController() const { return presenting_; }
    ViewController* parentViewController() const { return presenting_; }
    bool isBeingPresented() const { return transitioning_; }

private:
    mutable Ref<View> view_;
    bool fullScreen_ = false;
    std::string title_;
    ModalTransitionStyle transition_ = CoverVertical;
    ModalPresentationStyle presentation_ = FullScreen;
    Ref<ViewController> presented_;
    ViewController* presenting_ = nullptr;  // not retained
    bool transitioning_ = false;
    bool dismissing_ = false;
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
