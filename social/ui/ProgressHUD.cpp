/*
 * Draws and runs a busy overlay on top of a view. Setters store their values and pass indicator
 * and layout work through onMain; layoutSubviews then measures the content into width_ and
 * height_, from which boxRect and paintOverlay draw the box. show and hide go through optional
 * timers to showUsingAnimation and hideUsingAnimation, and each hide ends in done, which informs
 * the delegate. showStarted_ links the two halves: it is negative while the overlay is not up, and
 * hide reads it to decide whether to wait or animate. Layout has to run before painting, or the
 * box has no size.
 */
#include "social/ui/ProgressHUD.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/Application.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/Text.h"

namespace {

constexpr const char* kDeviceOrientationDidChange = "UIDeviceOrientationDidChangeNotification";
constexpr float kPi = 3.14159265358979f;

// Blends black or white at `alpha` into the raster at every pixel of `r`
// (points, the view's own space) where `shade(x, y)` (points) answers a
// coverage above 0.
template <class Shade>
void paintPixels(pf::Raster& raster, CGRect r, uint8_t grey, Shade&& shade) {
    // The pixel range is the overlap of the rectangle, the clip and the raster, so the loops never
    // index outside the buffer. Rounding down at the start and up at the end keeps partly covered
    // edge pixels.
    const float s = raster.scale;
    const int x0 = std::max({0, int(std::floor((raster.origin.x + r.origin.x) * s)), int(raster.clip.origin.x * s)});
    const int y0 = std::max({0, int(std::floor((raster.origin.y + r.origin.y) * s)), int(raster.clip.origin.y * s)});
    const int x1 = std::min({raster.width, int(std::ceil((raster.origin.x + r.origin.x + r.size.width) * s)),
                             int(std::ceil((raster.clip.origin.x + raster.clip.size.width) * s))});
    const int y1 = std::min({raster.height, int(std::ceil((raster.origin.y + r.origin.y + r.size.height) * s)),
                             int(std::ceil((raster.clip.origin.y + raster.clip.size.height) * s))});
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // Samples at the pixel's centre and converts back to the view's points: at scale 2 and
            // origin 0, pixel 10 is sampled at 5.25.
            const float a = shade((x + 0.5f) / s - raster.origin.x, (y + 0.5f) / s - raster.origin.y) * raster.alpha;
            if (a <= 0) continue;
            uint8_t* px = &raster.rgba[(size_t(y) * raster.width + x) * 4];
            const float k = 1 - a;
            for (int c = 0; c < 3; ++c) px[c] = uint8_t(std::lround(grey * a + px[c] * k));
            px[3] = uint8_t(std::lround(255 * a + px[3] * k));
        }
}

}  // namespace

// ------------------------------------------------------------------ gauge

RoundProgressView::RoundProgressView() : pf::View(CGRectMake(0, 0, 37, 37)) { setBackgroundColor(0); }

void RoundProgressView::setProgress(float p) {
    progress_ = p;
    setNeedsDisplay();
}

// Later tests override earlier ones: faint fill, then ring, then pie. For a size of 37 the centre
// is 18.5 and outer is 16.5, so the ring covers distances from 15.5 to 17.5 and the pie reaches
// 16.5.
float RoundProgressView::coverage(float progress, float size, float x, float y) {
    const float c = size / 2;
    const float dx = x - c, dy = y - c;
    const float d = std::hypot(dx, dy);
    const float outer = c - 2;  // the inset circle
    float a = 0;
    if (d <= outer) a = 0.1f;                          // its faint fill
    if (std::fabs(d - (outer - 0.0f)) <= 1.0f) a = 1;  // its stroke, 2 points wide
    const float pie = (size - 4) / 2;
    if (d <= pie && progress > 0) {
        // Clockwise on screen from 12 o'clock.
        float angle = std::atan2(dx, -dy);
        // atan2 with (dx, -dy) is 0 at the top and grows to the right, but turns negative on the
        // left half; adding a full turn gives one range from 0 to 2 pi. A point 10 right and 10 up
        // has angle 0.785, so a progress of 0.25 (up to 1.571) covers it.
        if (angle < 0) angle += 2 * kPi;
        if (angle <= progress * 2 * kPi) a = 1;
    }
    return a;
}

void RoundProgressView::paintOverlay(pf::Raster& raster) const {
    const float size = bounds().size.width;
    const float p = progress_;
    // The gauge is taken as square: only the width of its bounds sets the radius.
    paintPixels(raster, bounds(), 255, [&](float x, float y) { return coverage(p, size, x, y); });
}

// ------------------------------------------------------------------ overlay

ProgressHUD::ProgressHUD(pf::View* view) : pf::View(view ? view->bounds() : CGRectZero) {
    if (!view) throw ProgressHUDViewIsNillException();
    setBackgroundColor(0);
    setAlpha(0);
    label_ = pf::make<pf::Label>();
    detailsLabel_ = pf::make<pf::Label>();
    for (pf::Label* l : {label_.get(), detailsLabel_.get()}) {
        l->setTextAlignment(pf::TextAlignmentCenter);
        l->setTextColor(0xffffffff);
        l->setBackgroundColor(0);
    }
    updateIndicators();
    if (dynamic_cast<pf::Window*>(view)) setTransformForCurrentOrientation(false);
    // The observer holds a weak reference, so the registration does not keep the overlay alive;
    // the destructor removes it by its token.
    pf::Weak<ProgressHUD> weak(this);
    orientationObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        kDeviceOrientationDidChange, nullptr, [weak](pf::Notification*) {
            if (ProgressHUD* hud = weak.get()) hud->deviceOrientationDidChange();
        });
}

ProgressHUD::~ProgressHUD() {
    pf::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
    // The timers' closures hold a bare this, so they must not fire after the overlay is gone.
    if (graceTimer_) graceTimer_->invalidate();
    if (minShowTimer_) minShowTimer_->invalidate();
}

ProgressHUD* ProgressHUD::showHUDAddedTo(pf::View* view, bool animated) {
    // A null view throws here, before it is used below.
    ProgressHUD* hud = initWithView(view);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

bool ProgressHUD::hideHUDForView(pf::View* view, bool animated) {
    if (!view) return false;
    const auto& subviews = view->subviews();
    // Walks backwards so that the overlay added last is found first. The return right after hide
    // matters, because a hide without animation can remove the overlay from the very list being
    // walked.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (auto* hud = dynamic_cast<ProgressHUD*>(it->get())) {
            hud->removeFromSuperViewOnHide = true;
            hud->hide(animated);
            return true;
        }
    return false;
}

// On the main thread the step runs at once, so its effect is visible when the setter returns. From
// another thread it is queued, and the captured reference keeps the overlay alive until it has
// run.
void ProgressHUD::onMain(std::function<void()> step) {
    if (pf::RunLoop::isMainThread()) {
        step();
        return;
    }
    pf::Ref<ProgressHUD> keep(this);
    pf::RunLoop::main().perform([keep, step] { step(); }, false);
}

void ProgressHUD::updateIndicators() {
    if (indicator_) indicator_->removeFromSuperview();
    // Custom mode without a custom view falls through to the spinner, so there is an indicator in
    // every mode. setCustomView only stores the view, so it should be set before the mode is
    // changed to ModeCustomView.
    if (mode_ == ModeCustomView && customView_) {
        indicator_ = customView_;
    } else if (mode_ == ModeDeterminate) {
        indicator_ = pf::make<RoundProgressView>();
    } else {
        auto spinner = pf::make<pf::ActivityIndicatorView>(pf::ActivityIndicatorView::StyleWhiteLarge);
        spinner->startAnimating();
        indicator_ = spinner;
    }
    addSubview(indicator_.get());
}

void ProgressHUD::setMode(int mode) {
    // Repeating a mode does nothing, except for ModeIndeterminate, which builds a fresh spinner
    // each time.
    if (mode == mode_ && mode_ != ModeIndeterminate) return;
    mode_ = mode;
    onMain([this] {
        updateIndicators();
        setNeedsLayout();
        setNeedsDisplay();
    });
}

void ProgressHUD::setLabelText(const std::string& text) {
    onMain([this, text] {
        labelText_ = text;
        setNeedsLayout();
        setNeedsDisplay();
    });
}

void ProgressHUD::setDetailsLabelText(const std::string& text) {
    onMain([this, text] {
        detailsLabelText_ = text;
        setNeedsLayout();
        setNeedsDisplay();
    });
}

void ProgressHUD::setProgress(float progress) {
    // The value is stored in every mode, but only determinate mode passes it on to a gauge.
    progress_ = progress;
    if (mode_ != ModeDeterminate) return;
    onMain([this, progress] {
        // The step may run later, when a mode change has already replaced the gauge, hence the
        // cast and its test.
        if (auto* gauge = dynamic_cast<RoundProgressView*>(indicator_.get())) gauge->setProgress(progress);
        setNeedsDisplay();
    });
}

// Starts from the indicator centred alone and then makes room for each text by growing the box and
// moving what is above it up by half the added height. With bounds of 320 by 480 and a 37-point
// gauge, the box begins as 77 by 77 and the gauge sits at (141, 221).
void ProgressHUD::layoutSubviews() {
    const CGRect B = bounds();
    const CGRect I = indicator_ ? indicator_->bounds() : CGRectZero;
    const float m = margin, g = kGap;
    width_ = I.size.width + 2 * m;
    height_ = I.size.height + 2 * m;
    CGRect indicatorFrame =
        CGRectMake(std::floor((B.size.width - I.size.width) / 2) + xOffset,
                   std::floor((B.size.height - I.size.height) / 2) + yOffset, I.size.width, I.size.height);
    if (indicator_) indicator_->setFrame(indicatorFrame);
    // Ends the layout when there is no label text, so a details text is placed only beneath a
    // label.
    if (labelText_.empty()) return;

    // The text's width: as measured while it fits within two margins, else
    // four margins narrower than the overlay.
    auto fitted = [&](float measured) { return measured <= B.size.width - 2 * m ? measured : B.size.width - 4 * m; };
    pf::TextStyle style;
    style.fontName = labelFont;
    style.pointSize = labelFontSize;
    const CGSize dims = pf::sizeOfText(labelText_, style, 0);
    const float w = fitted(dims.width);
    label_->setFont(labelFont, labelFontSize);
    label_->setText(labelText_);
    if (width_ < w + 2 * m) width_ = w + 2 * m;
    height_ += dims.height + g;
    // For a label of 100 by 20 the box above becomes 140 by 101; the gauge rises by 12 to y 209
    // and the label goes to (110, 250), 4 points below it.
    indicatorFrame.origin.y -= std::floor(dims.height / 2 + g / 2);
    if (indicator_) indicator_->setFrame(indicatorFrame);
    CGRect labelFrame =
        CGRectMake(std::floor((B.size.width - w) / 2) + xOffset,
                   std::floor(indicatorFrame.origin.y + indicatorFrame.size.height + g), w, dims.height);
    label_->setFrame(labelFrame);
    if (label_->superview() != this) addSubview(label_.get());

    if (detailsLabelText_.empty()) return;
    pf::TextStyle detailsStyle;
    detailsStyle.fontName = detailsLabelFont;
    detailsStyle.pointSize = detailsLabelFontSize;
    const CGSize ddims = pf::sizeOfText(detailsLabelText_, detailsStyle, 0);
    const float d = fitted(ddims.width);
    detailsLabel_->setFont(detailsLabelFont, detailsLabelFontSize);
    detailsLabel_->setText(detailsLabelText_);
    if (width_ < d) width_ = d + 2 * m;
    height_ += ddims.height + g;
    // Both rows above move by the same amount, which keeps the gap between them. Details 15 points
    // high add 19 to the box and lift the rows by 9: the gauge to 200, the label to 241, and the
    // details start at 265.
    const float up = std::floor(ddims.height / 2 + g / 2);
    indicatorFrame.origin.y -= up;
    labelFrame.origin.y -= up;
    if (indicator_) indicator_->setFrame(indicatorFrame);
    label_->setFrame(labelFrame);
    detailsLabel_->setFrame(CGRectMake(std::floor((B.size.width - d) / 2) + xOffset,
                                       labelFrame.origin.y + labelFrame.size.height + g, d, ddims.height));
    if (detailsLabel_->superview() != this) addSubview(detailsLabel_.get());
}

CGRect ProgressHUD::boxRect() const {
    const CGRect B = bounds();
    // Uses the size left by the last layoutSubviews; the offsets shift the box just as they shift
    // the indicator and the texts.
    return CGRectMake(std::round((B.size.width - width_) / 2) + xOffset,
                      std::round((B.size.height - height_) / 2) + yOffset, width_, height_);
}

void ProgressHUD::paintOverlay(pf::Raster& raster) const {
    const CGRect B = bounds();
    if (dimBackground) {
        const float cx = B.size.width / 2, cy = B.size.height / 2;
        const float radius = std::min(B.size.width, B.size.height);
        // The dimming is clear at the centre and darkens outwards to at most 0.75. In 320 by 480
        // the radius is 320, so a corner, about 288 points away, gets roughly 0.68.
        paintPixels(raster, B, 0,
                    [&](float x, float y) { return 0.75f * std::min(1.0f, std::hypot(x - cx, y - cy) / radius); });
    }
    // The colour is red, green, blue, alpha from the top byte down, so a bare alpha means black:
    // an opacity of 0.8 gives 204, or 0x000000cc. Clamping keeps a value above 1 from spilling
    // into the blue byte.
    const uint32_t alpha = static_cast<uint32_t>(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 255));
    raster.fillRoundRect(boxRect(), 10.0f, alpha);
}

// ------------------------------------------------------------------ showing and hiding

void ProgressHUD::show(bool animated) {
    useAnimation_ = animated;
    // With a grace time nothing is shown yet; handleGraceTimer decides when the timer fires.
    if (graceTime > 0) {
        pf::Ref<ProgressHUD> keep(this);
        graceTimer_ = pf::RunLoop::main().scheduleTimer(
            graceTime, false, [this](pf::Timer*) { handleGraceTimer(); }, this);
        return;
    }
    setNeedsDisplay();
    showUsingAnimation(useAnimation_);
}

void ProgressHUD::handleGraceTimer() {
    graceTimer_.reset();
    // A task that ended within the grace time has already cleared the flag in cleanUp, so the
    // overlay never flashes up. The flag is set by showWhileExecuting alone, so after a grace time
    // the overlay appears only for a running task.
    if (!taskInProgress_) return;
    setNeedsDisplay();
    showUsingAnimation(useAnimation_);
}

void ProgressHUD::hide(bool animated) {
    useAnimation_ = animated;
    // An overlay that never appeared has a negative showStarted_ and need not wait. With a minimum
    // of 1 second and 0.4 shown, the timer takes the remaining 0.6.
    if (minShowTime > 0 && showStarted_ >= 0) {
        const double shown = pf::clock().now() - showStarted_;
        if (shown < minShowTime) {
            minShowTimer_ = pf::RunLoop::main().scheduleTimer(
                minShowTime - shown, false, [this](pf::Timer*) { handleMinShowTimer(); }, this);
            return;
        }
    }
    hideUsingAnimation(useAnimation_);
}

void ProgressHUD::hide(bool animated, double afterDelay) {
    // The wait happens on the calling thread's run loop; the minimum show time is checked only
    // once the delay is over.
    pf::RunLoop::current().performAfterDelay(
        afterDelay, [this, animated] { hide(animated); }, this);
}

void ProgressHUD::handleMinShowTimer() {
    minShowTimer_.reset();
    hideUsingAnimation(useAnimation_);
}

void ProgressHUD::showUsingAnimation(bool animated) {
    setAlpha(0);
    isFinished_ = false;
    // From here on the overlay counts as shown, and the minimum show time runs from this moment,
    // the start of the animation.
    showStarted_ = pf::clock().now();
    if (animated) {
        if (animationType == AnimationZoom)
            setTransform(CGAffineTransformConcat(rotationTransform_, CGAffineTransformMakeScale(1.5f, 1.5f)));
        pf::Ref<ProgressHUD> keep(this);
        pf::View::animateWithDuration(kAnimationTime, [this] {
            setAlpha(1.0f);
            if (animationType == AnimationZoom) setTransform(rotationTransform_);
        });
    } else {
        setAlpha(1.0f);
    }
}

void ProgressHUD::hideUsingAnimation(bool animated) {
    // An overlay that never came up skips the animation, but still passes through done so that the
    // delegate hears of it.
    if (animated && showStarted_ >= 0) {
        pf::Ref<ProgressHUD> keep(this);
        pf::View::animateWithDuration(
            kAnimationTime,
            [this] {
                if (animationType == AnimationZoom)
                    setTransform(CGAffineTransformConcat(rotationTransform_, CGAffineTransformMakeScale(0.5f, 0.5f)));
                // Stops just short of invisible; done sets the alpha to 0 when the animation ends.
                // The completion closure owns a reference, so the overlay lasts until then.
                setAlpha(0.02f);
            },
            [keep](bool) { keep->done(); });
    } else {
        setAlpha(0);
        done();
    }
}

void ProgressHUD::done() {
    // The delegate or the removal below may drop the last other reference, so this one keeps the
    // object valid to the end of the method.
    pf::Ref<ProgressHUD> keep(this);
    isFinished_ = true;
    setAlpha(0);
    // Marks the overlay as down before the delegate is called, so a show made from the callback
    // starts afresh.
    showStarted_ = -1;
    if (delegate_ && !delegate_->hudWasHidden(this)) delegate_->hudWasHidden();
    if (removeFromSuperViewOnHide) removeFromSuperview();
}

void ProgressHUD::showWhileExecuting(std::function<void()> task, bool animated) {
    // Set before the thread starts and before show, so that neither cleanUp nor the grace timer
    // can see a stale flag.
    taskInProgress_ = true;
    pf::Ref<ProgressHUD> keep(this);
    pf::Thread::detachNewThread([keep, task] {
        pf::AutoreleasePool pool;
        if (task) task();
        // Views are touched on the main thread only, so the worker queues cleanUp there instead of
        // hiding the overlay itself.
        pf::RunLoop::main().perform([keep] { keep->cleanUp(); }, false);
    });
    show(animated);
}

void ProgressHUD::cleanUp() {
    taskInProgress_ = false;
    hide(useAnimation_);
}

// ------------------------------------------------------------------ orientation

void ProgressHUD::deviceOrientationDidChange() {
    // Only an overlay placed directly on a window turns itself.
    if (dynamic_cast<pf::Window*>(superview())) setTransformForCurrentOrientation(true);
}

void ProgressHUD::setTransformForCurrentOrientation(bool animated) {
    // The constructor calls this before there is a superview, so the frame it was built with is
    // kept then.
    if (pf::View* parent = superview()) setFrame(parent->bounds());
    setNeedsDisplay();
    const int orientation = pf::Application::shared() ? pf::Application::shared()->statusBarOrientation() : 1;
    float degrees = 0;
    // Orientations 3 and 4 are the sideways ones: width and height are swapped because the frame
    // is set before the quarter turn. A 320 by 480 window gives 480 by 320. Without an application
    // object, orientation 1 applies and nothing turns.
    if (orientation == 3 || orientation == 4) {
        const CGRect f = frame();
        setFrame(CGRectMake(f.origin.x, f.origin.y, f.size.height, f.size.width));
        degrees = orientation == 3 ? 90.0f : -90.0f;
    } else if (orientation == 2) {
        degrees = 180.0f;
    }
    rotationTransform_ = CGAffineTransformMakeRotation(degrees * kPi / 180.0f);
    if (animated) {
        pf::View::animateWithDuration(kAnimationTime, [this] { setTransform(rotationTransform_); });
    } else {
        setTransform(rotationTransform_);
    }
}
