// How the ad network's pages appear: the page view (a web view laid on the key
// window above the game), the shared presenter that puts pages and the loading
// view on screen and takes them off with short animations, the dimming
// backgrounds, and the loading view with its endless striped bar.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"
#include "platform/ui/web/WebView.h"

// One page of the network.
class CBView : public pf::WebView {
public:
    PF_CLASS(CBView)
    enum State { kStateLoaded = 0, kStateLoading = 1, kStateShown = 2, kStateDismissing = 3 };
    enum Type { kTypeInterstitial = 1, kTypeMoreApps = 2 };

    // The page's own close link, and how long the page may be on screen
    // without one before the game's close button fades in.
    static constexpr const char* kCloseLink = "crossbanner://close";
    static constexpr double kCloseButtonDelay = 4.0, kCloseButtonFade = 0.3;

    // Not opaque, on a clear background: the game shows where the page draws nothing.
    explicit CBView(const CGRect& frame = CGRectZero);
    ~CBView() override;

    // The API reply that delivered the page.
    pf::Dictionary* responseContext() const { return responseContext_.get(); }
    void setResponseContext(pf::Dictionary* reply) { responseContext_ = reply; }
    int state() const { return state_; }
    void setState(int s) { state_ = s; }
    int type() const { return type_; }
    // Type 2 also gives the page an opaque dark grey background.
    void setType(int t);

    // The game's close button ("close.png") over the page's top left corner:
    // the player's way out whatever the page does. It fades in
    // kCloseButtonDelay seconds after the page comes on screen unless the page
    // shows its own close link that takes taps (see WebView::watchCloseLinks),
    // goes while it does, and taps as that link does.
    pf::Button* closeButton() const { return closeButton_.get(); }
    // Shows or hides the close button as the page's close link says now.
    void placeCloseButton();
    void willMoveToWindow(pf::Window* window) override;

private:
    pf::Ref<pf::Button> closeButton_;
    pf::Ref<pf::Timer> closeTimer_;
    bool closeDue_ = false;  // on screen for kCloseButtonDelay
    pf::Ref<pf::Dictionary> responseContext_;
    int state_ = kStateLoaded;
    int type_ = kTypeInterstitial;
};

class CBBasicAnimation;

class CBAnimationDelegate {
public:
    virtual ~CBAnimationDelegate() = default;
    // `finished` is false when a later animation of the same key and view took over.
    virtual void animationDidStop(CBBasicAnimation* animation, bool finished) = 0;
};

// An animation of one property of a view's layer, stepped on the main run
// loop's clock: "opacity" (alpha), "transform.scale" (the view scaled about its
// centre) or "position" (its centre). Either from/to, or key-frame values at
// key times. Its end value stays on screen after it ends.
class CBBasicAnimation : public pf::Object {
public:
    PF_CLASS(CBBasicAnimation)
    static constexpr double kDuration = 0.2555;

    static CBBasicAnimation* animationWithKeyPath(const std::string& keyPath);
    const std::string& keyPath() const { return keyPath_; }
    double duration() const { return duration_; }
    void setDuration(double d) { duration_ = d; }
    void setFromValue(float v) { from_ = {v, 0}; }
    void setToValue(float v) { to_ = {v, 0}; }
    void setFromPoint(CGPoint p) { from_ = p; }
    void setToPoint(CGPoint p) { to_ = p; }
    // Key-frame values (of a scalar key) at normalised times 0..1.
    void setKeyFrames(std::vector<float> values, std::vector<float> times);
    CBAnimationDelegate* delegate() const { return delegate_; }
    void setDelegate(CBAnimationDelegate* d) { delegate_ = d; }  // not retained

    // The value at normalised time t (0..1).
    CGPoint valueAt(double t) const;

    // Starts it on the view under the key (replacing, unfinished, a running
    // one of that key on the view).
    static void addToView(CBBasicAnimation* animation, pf::View* view, const std::string& key);
    static size_t runningCount();
    // The running animation of the key on the view, or nullptr.
    static CBBasicAnimation* animationForKey(const pf::View* view, const std::string& key);
    // Ends every running animation unfinished (tests, shutdown).
    static void removeAll();

protected:
    std::string keyPath_;

private:
    friend struct CBAnimationRunner;
    void apply(pf::View* view, double t) const;
    double duration_ = kDuration;
    CGPoint from_ = CGPointZero, to_ = CGPointZero;
    std::vector<float> values_, times_;
    CBAnimationDelegate* delegate_ = nullptr;
};

// An animation that carries a context object to its end-of-animation callback.
class CBContextualizedBasicAnimation : public CBBasicAnimation {
public:
    PF_CLASS(CBContextualizedBasicAnimation)
    static CBContextualizedBasicAnimation* animationWithKeyPath(const std::string& keyPath);
    pf::Object* context() const { return context_.get(); }
    void setContext(pf::Object* c) { context_ = c; }

private:
    pf::Ref<pf::Object> context_;
};

// The dimming layer behind a page: a radial gradient of black, alpha 0.4 at
// the centre to 0.6 at the rim (reversed: 0.9 to 0.8).
class CBDefaultBackgroundView : public pf::View {
public:
    PF_CLASS(CBDefaultBackgroundView)
    explicit CBDefaultBackgroundView(const CGRect& frame = CGRectZero) : View(frame) {}
    bool isGradientReversed() const { return reversed_; }
    void setGradientReversed(bool r) {
        reversed_ = r;
        setNeedsDisplay();
    }
    // The gradient's alpha at the centre and at the rim.
    float centreAlpha() const { return reversed_ ? 0.9f : 0.4f; }
    float rimAlpha() const { return reversed_ ? 0.8f : 0.6f; }
    bool drawsOverlay() const override { return true; }
    void paintOverlay(pf::Raster& raster) const override;

private:
    bool reversed_ = false;
};

// A white rounded bar whose diagonal stripes move steadily, at 60 steps a second.
class CBUnderfinedProgressBar : public pf::View {
public:
    PF_CLASS(CBUnderfinedProgressBar)
    explicit CBUnderfinedProgressBar(const CGRect& frame = CGRectZero);
    ~CBUnderfinedProgressBar() override;
    // The stripes' phase in points; runs from -(h - 9) to h - 9 and wraps.
    float offset() const { return offset_; }
    void step();
    bool drawsOverlay() const override { return true; }
    void paintOverlay(pf::Raster& raster) const override;
    uint64_t overlayVersion() const override { return version_; }

private:
    pf::Ref<pf::Timer> timer_;
    float offset_ = 0;
    uint64_t version_ = 1;
};

// "Loading..." over the striped bar, centred.
class CBLoadingView : public pf::View {
public:
    PF_CLASS(CBLoadingView)
    explicit CBLoadingView(const CGRect& frame = CGRectZero);
    pf::Label* label() const { return label_.get(); }
    CBUnderfinedProgressBar* progressBar() const { return progressBar_.get(); }
    void layoutSubviews() override;

private:
    pf::Ref<pf::Label> label_;
    pf::Ref<CBUnderfinedProgressBar> progressBar_;
};

// Puts pages and the loading view on the key window and takes them off. One
// page is visible at a time: a display request while one is ignored.
class CBDefaultViewController : public pf::Object, public CBAnimationDelegate {
public:
    PF_CLASS(CBDefaultViewController)
    // The context of the background's hiding animation.
    static constexpr const char* kHideBackgroundView = "kCBHideBackgroundView";

    static CBDefaultViewController* sharedController();
    // Forgets the shared presenter, taking its views off the window (tests).
    static void purgeSharedController();
    CBDefaultViewController();
    ~CBDefaultViewController() override;

    // Dimmed background fading in, the page popping in (scale 0.6, 1.1, 0.9, 1).
    void displayInterstitial(CBView* view);
    // Background fading out, page scaling to nothing; the page leaves the
    // window when that has finished (state 3 until then, 0 after).
    void dismissInterstitial(CBView* view);
    // The page slides in from the bottom edge, and back out.
    void displayMoreAppsView(CBView* view);
    void dismissMoreAppsView(CBView* view);
    void displayLoadingView();
    void dismissLoadingView();
    // Fits a view made with the window's frame to the status bar's orientation.
    void orientView(pf::View* view);

    void animationDidStop(CBBasicAnimation* animation, bool finished) override;

    bool viewIsVisible() const { return viewIsVisible_; }
    CBLoadingView* loadingView() const { return loadingView_.get(); }
    void setLoadingView(CBLoadingView* v) { loadingView_ = v; }
    CBDefaultBackgroundView* backgroundView() const { return backgroundView_.get(); }
    CBDefaultBackgroundView* reversedBackgroundView() const { return reversedBackgroundView_.get(); }

private:
    CGPoint moreAppsStartPoint(const pf::View* view) const;
    pf::Ref<CBDefaultBackgroundView> backgroundView_, reversedBackgroundView_;
    bool viewIsVisible_ = false;
    pf::Ref<CBLoadingView> loadingView_;
    pf::Ref<CBView> shown_;  // the page on screen, held until it is dismissed
};
