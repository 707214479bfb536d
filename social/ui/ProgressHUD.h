// A translucent overlay that covers a view and shows, in a dark rounded box at
// its centre, a busy indicator, a circular progress gauge or a view of the
// caller's, with an optional label and a smaller details label. It fades or
// zooms in and out, can wait a grace time before appearing, stays up for a
// minimum time, can run a task on a thread of its own while shown, and tells
// its delegate when it has been hidden.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

class ProgressHUD;

// Both optional; hudWasHidden(hud) is preferred when a delegate has both.
class ProgressHUDDelegate {
public:
    virtual ~ProgressHUDDelegate() = default;
    // Answer true when handled (the plain form is then not sent).
    virtual bool hudWasHidden(ProgressHUD* hud) { return false; }
    virtual void hudWasHidden() {}
};

// Raised by the initialisers when given no view.
class ProgressHUDViewIsNillException : public std::invalid_argument {
public:
    ProgressHUDViewIsNillException() : std::invalid_argument("The view used in the ProgressHUD initializer is nil.") {}
    static constexpr const char* name = "ProgressHUDViewIsNillException";
};

// A filled circle drawn with a pie of the progress, clockwise from the top.
class RoundProgressView : public pf::View {
public:
    PF_CLASS(RoundProgressView)
    RoundProgressView();
    float progress() const { return progress_; }
    void setProgress(float p);
    bool drawsOverlay() const override { return true; }
    void paintOverlay(pf::Raster& raster) const override;
    // The alpha it paints at a point of its bounds (tests sample it).
    static float coverage(float progress, float size, float x, float y);

private:
    float progress_ = 0;
};

class ProgressHUD : public pf::View {
public:
    PF_CLASS(ProgressHUD)
    enum Mode { ModeIndeterminate = 0, ModeDeterminate = 1, ModeCustomView = 2 };
    enum Animation { AnimationFade = 0, AnimationZoom = 1 };
    static constexpr double kAnimationTime = 0.3;
    static constexpr float kGap = 4.0f;

    // Throws ProgressHUDViewIsNillException when `view` is nullptr. The caller
    // adds the overlay to the view.
    explicit ProgressHUD(pf::View* view);
    static ProgressHUD* initWithView(pf::View* view) { return pf::autoreleaseNew(new ProgressHUD(view)); }
    static ProgressHUD* initWithWindow(pf::Window* window) { return initWithView(window); }
    ~ProgressHUD() override;

    static ProgressHUD* showHUDAddedTo(pf::View* view, bool animated);
    // Hides the last overlay among the view's subviews, removing it once hidden.
    static bool hideHUDForView(pf::View* view, bool animated);

    void show(bool animated);
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    // Runs `task` on a new thread while shown, then hides on the main thread.
    void showWhileExecuting(std::function<void()> task, bool animated);

    int mode() const { return mode_; }
    void setMode(int mode);
    const std::string& labelText() const { return labelText_; }
    void setLabelText(const std::string& text);
    const std::string& detailsLabelText() const { return detailsLabelText_; }
    void setDetailsLabelText(const std::string& text);
    float progress() const { return progress_; }
    void setProgress(float progress);
    void showIndicator() {
        if (indicator_) indicator_->setHidden(false);
    }
    void hideIndicator() {
        if (indicator_) indicator_->setHidden(true);
    }

    int animationType = AnimationFade;
    float yOffset = 0, xOffset = 0;
    float margin = 20.0f;
    bool dimBackground = false;
    float graceTime = 0, minShowTime = 0;
    float opacity = 0.8f;
    bool removeFromSuperViewOnHide = false;
    std::string labelFont = "Helvetica-Bold";
    float labelFontSize = 16.0f;
    std::string detailsLabelFont = "Helvetica-Bold";
    float detailsLabelFontSize = 12.0f;

    float width() const { return width_; }
    float height() const { return height_; }
    bool taskInProgress() const { return taskInProgress_; }
    bool isFinished() const { return isFinished_; }
    bool useAnimation() const { return useAnimation_; }
    // The clock time the overlay last appeared; negative before it did.
    double showStarted() const { return showStarted_; }
    pf::Timer* graceTimer() const { return graceTimer_.get(); }
    pf::Timer* minShowTimer() const { return minShowTimer_.get(); }
    pf::View* indicator() const { return indicator_.get(); }
    pf::Label* label() const { return label_.get(); }
    pf::Label* detailsLabel() const { return detailsLabel_.get(); }
    pf::View* customView() const { return customView_.get(); }
    void setCustomView(pf::View* view) { customView_ = view; }
    ProgressHUDDelegate* delegate() const { return delegate_; }
    void setDelegate(ProgressHUDDelegate* delegate) { delegate_ = delegate; }
    const CGAffineTransform& rotationTransform() const { return rotationTransform_; }

    void layoutSubviews() override;
    bool drawsOverlay() const override { return true; }
    void paintOverlay(pf::Raster& raster) const override;
    // The box the overlay draws, in its own points.
    CGRect boxRect() const;
    void deviceOrientationDidChange();

private:
    void updateIndicators();
    void onMain(std::function<void()> step);
    void handleGraceTimer();
    void handleMinShowTimer();
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void done();
    void cleanUp();
    void setTransformForCurrentOrientation(bool animated);

    int mode_ = ModeIndeterminate;
    std::string labelText_, detailsLabelText_;
    float progress_ = 0;
    float width_ = 0, height_ = 0;
    bool useAnimation_ = false;
    bool taskInProgress_ = false;
    bool isFinished_ = false;
    double showStarted_ = -1;
    pf::Ref<pf::Timer> graceTimer_, minShowTimer_;
    pf::Ref<pf::View> indicator_;
    pf::Ref<pf::Label> label_, detailsLabel_;
    pf::Ref<pf::View> customView_;
    ProgressHUDDelegate* delegate_ = nullptr;  // not retained
    CGAffineTransform rotationTransform_ = CGAffineTransformIdentity;
    pf::ObserverToken orientationObserver_ = 0;
};
