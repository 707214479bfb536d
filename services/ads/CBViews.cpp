/*
 * Draws and animates the ad pages and the loading view on top of the key window. The controller
 * places views and starts animations; one shared list and timer advance those animations and write
 * the result into the views. When an animation ends, its delegate is told, and the controller uses
 * the attached context to remove a dismissed page or hide the background. The order matters in two
 * places: a page is marked as dismissing before its closing animation starts, and the list is
 * brought up to date before delegates run, since they may start new animations. The background and
 * progress bar paint themselves pixel by pixel into the overlay's raster.
 */
#include "services/ads/CBViews.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Shared.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Overlay.h"

// ------------------------------------------------------------------ page view

namespace {

// An image of the bundle, its "-hd" form first.
pf::Image* bundleImage(const std::string& name, const std::string& type) {
    // For "close" this tries "close-hd" and then "close"; a file that exists but gives no image
    // also moves on to the next name.
    for (const std::string& candidate : {name + "-hd", name}) {
        const std::string file = pf::Bundle::main().pathForResource(candidate, type);
        if (!file.empty())
            if (pf::Image* image = pf::Image::imageWithContentsOfFile(file)) return image;
    }
    return nullptr;
}

}  // namespace

CBView::CBView(const CGRect& frame) : WebView(frame) {
    setOpaque(false);
    setBackgroundColor(0);
    watchCloseLinks({kCloseLink});
    closeButton_ = pf::make<pf::Button>(pf::Button::ButtonTypeCustom);
    closeButton_->setImage(bundleImage("close", "png"));
    closeButton_->setFrame(CGRectMake(11, 9, 26, 30));
    closeButton_->setHidden(true);
    closeButton_->addTarget(
        this,
        [this](pf::Object*) {
            // As the page's own close link, tapped.
            pf::Ref<CBView> keep(this);
            if (pf::WebViewDelegate* d = delegate())
                d->webViewShouldStartLoadWithRequest(
                    this, pf::URLRequest::requestWithURL(pf::URL::URLWithString(kCloseLink)),
                    pf::WebViewNavigationType::LinkClicked);
        },
        pf::ControlEventTouchUpInside);
    addSubview(closeButton_.get());
}

CBView::~CBView() {
    // Stops a pending delay, which has no view left to act on.
    if (closeTimer_) closeTimer_->invalidate();
}

void CBView::willMoveToWindow(pf::Window* window) {
    WebView::willMoveToWindow(window);
    // Both entering and leaving a window start from a clean state, so a page shown again waits the
    // full delay before its button appears.
    if (closeTimer_) closeTimer_->invalidate();
    closeTimer_ = nullptr;
    closeDue_ = false;
    closeButton_->setHidden(true);
    if (!window) return;
    // The timer holds the page weakly: a page dropped during the delay is not kept alive, and a
    // late firing finds nothing.
    pf::Weak<CBView> weak(this);
    closeTimer_ = pf::RunLoop::main().scheduleTimer(kCloseButtonDelay, false, [weak](pf::Timer*) {
        if (pf::Ref<CBView> view = weak.lock()) {
            view->closeDue_ = true;
            view->placeCloseButton();
        }
    });
}

void CBView::placeCloseButton() {
    const bool shown = closeDue_ && window() && !showsCloseLink();
    // The two flags are opposites, so being unequal means the button is already as wanted. With
    // shown true and the button hidden they are equal, and the change goes ahead; this also keeps
    // a visible button from fading in again.
    if (shown != closeButton_->isHidden()) return;
    closeButton_->setHidden(!shown);
    if (!shown) return;
    closeButton_->setAlpha(0);
    pf::Button* button = closeButton_.get();
    View::animateWithDuration(kCloseButtonFade, [button] { button->setAlpha(1); });
}

void CBView::setType(int t) {
    type_ = t;
    // Other types leave the background as it is, so a page once set to this type keeps its opaque
    // background if the type changes later.
    if (t == kTypeMoreApps) {
        setBackgroundColor(0x333333FF);
        setOpaque(true);
    }
}

// ------------------------------------------------------------------ animations

struct CBAnimationRunner {
    // One animation in progress. It holds both the animation and the view, so neither can vanish
    // before the animation ends or is replaced.
    struct Running {
        pf::Ref<CBBasicAnimation> animation;
        pf::Ref<pf::View> view;
        std::string key;
        double start;
    };
    static std::vector<Running>& running() {
        static std::vector<Running> list;
        return list;
    }
    static pf::Ref<pf::Timer>& timer() {
        static pf::Ref<pf::Timer> t;
        return t;
    }
    static void ensureTimer() {
        pf::Ref<pf::Timer>& t = timer();
        // One timer serves all animations: the first one added starts it, and tick stops it when
        // the list runs empty.
        if (t && t->isValid()) return;
        // Every display refresh while something moves.
        t = pf::RunLoop::main().scheduleTimer(1.0 / 120, true, [](pf::Timer*) { tick(); });
    }
    // Advances the running animations by the clock rather than by counting ticks, so a late tick
    // skips ahead instead of slowing the motion. Delegates are called after the loop, because they
    // may add or remove entries while the list is being walked.
    static void tick() {
        const double now = pf::clock().now();
        std::vector<Running> ended;
        auto& list = running();
        for (size_t i = 0; i < list.size();) {
            Running& r = list[i];
            // Progress is elapsed time over duration: 0.2 s into 0.5 s gives 0.4. A duration of
            // zero or less ends on this tick.
            const double t = r.animation->duration() > 0 ? (now - r.start) / r.animation->duration() : 1;
            r.animation->apply(r.view.get(), std::clamp(t, 0.0, 1.0));
            if (t >= 1) {
                // The entry moves to the ended list and the index stays, since erase shifts the
                // next entry into this place.
                ended.push_back(std::move(r));
                list.erase(list.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        // The timer goes before the delegates are called, so an animation started by one of them
        // finds no timer and creates a new one.
        if (list.empty() && timer()) {
            timer()->invalidate();
            timer() = nullptr;
        }
        for (Running& r : ended)
            if (CBAnimationDelegate* d = r.animation->delegate()) d->animationDidStop(r.animation.get(), true);
    }
};

CBBasicAnimation* CBBasicAnimation::animationWithKeyPath(const std::string& keyPath) {
    auto* a = pf::autoreleaseNew(new CBBasicAnimation());
    a->keyPath_ = keyPath;
    return a;
}

CBContextualizedBasicAnimation* CBContextualizedBasicAnimation::animationWithKeyPath(const std::string& keyPath) {
    // Builds the derived type itself, since the base class's function would return an object
    // without a context.
    auto* a = pf::autoreleaseNew(new CBContextualizedBasicAnimation());
    a->keyPath_ = keyPath;
    return a;
}

void CBBasicAnimation::setKeyFrames(std::vector<float> values, std::vector<float> times) {
    // The two lists must have the same length, with times ascending from 0 to 1; lists of unequal
    // length make valueAt use the from and to values instead.
    values_ = std::move(values);
    times_ = std::move(times);
}

// Finds the key-frame segment that contains t and interpolates linearly inside it. With values
// 0.6, 1.1, 0.9, 1.0 at times 0, 0.6, 0.8, 1, t = 0.3 lies halfway through the first segment and
// gives 0.85. Times before the first or after the last frame give the end values. Without key
// frames both coordinates run straight from the from point to the to point.
CGPoint CBBasicAnimation::valueAt(double t) const {
    if (!values_.empty() && values_.size() == times_.size()) {
        if (t <= times_.front()) return {values_.front(), 0};
        for (size_t i = 1; i < times_.size(); ++i)
            if (t <= times_[i]) {
                const double span = times_[i] - times_[i - 1];
                const double u = span > 0 ? (t - times_[i - 1]) / span : 1;
                return {static_cast<float>(values_[i - 1] + (values_[i] - values_[i - 1]) * u), 0};
            }
        return {values_.back(), 0};
    }
    return {static_cast<float>(from_.x + (to_.x - from_.x) * t), static_cast<float>(from_.y + (to_.y - from_.y) * t)};
}

void CBBasicAnimation::apply(pf::View* view, double t) const {
    const CGPoint v = valueAt(t);
    // The steps below work from frame() each time and write to the presentation, so scaling does
    // not compound from tick to tick.
    const CGRect f = view->frame();
    const float w = f.size.width, h = f.size.height;
    if (keyPath_ == "opacity") {
        view->setAlphaPresentation(v.x);
    } else if (keyPath_ == "transform.scale") {
        // Scaling keeps the centre in place: a 200 by 100 frame at (100, 50) scaled by 0.5 becomes
        // 100 by 50 at (150, 75).
        const float cx = f.origin.x + w / 2, cy = f.origin.y + h / 2;
        view->setFramePresentation(CGRectMake(cx - w * v.x / 2, cy - h * v.x / 2, w * v.x, h * v.x));
    } else if (keyPath_ == "position") {
        // The animated point is the view's centre, so half the size is taken off to get the
        // origin.
        view->setFramePresentation(CGRectMake(v.x - w / 2, v.y - h / 2, w, h));
    }
    pf::overlay::setNeedsDisplay();
}

// Starts an animation under a key, replacing the one that already runs for the same view and key.
// The list therefore holds at most one entry for such a pair, which keeps two animations from
// writing the same property in turn.
void CBBasicAnimation::addToView(CBBasicAnimation* animation, pf::View* view, const std::string& key) {
    if (!animation || !view) return;
    auto& list = CBAnimationRunner::running();
    pf::Ref<CBBasicAnimation> replaced;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->view.get() == view && it->key == key) {
            // Keeps the old animation alive past the erase, since its delegate is told about it at
            // the end.
            replaced = it->animation;
            list.erase(it);
            break;
        }
    list.push_back({pf::Ref<CBBasicAnimation>(animation), pf::Ref<pf::View>(view), key, pf::clock().now()});
    // Applies the first value at once, so the view is not drawn in its final state before the
    // first tick.
    animation->apply(view, 0);
    CBAnimationRunner::ensureTimer();
    // Told last, with finished false, when the new animation is already in the list and a delegate
    // that starts another finds everything in order.
    if (replaced && replaced->delegate()) replaced->delegate()->animationDidStop(replaced.get(), false);
}

size_t CBBasicAnimation::runningCount() { return CBAnimationRunner::running().size(); }

CBBasicAnimation* CBBasicAnimation::animationForKey(const pf::View* view, const std::string& key) {
    for (auto& r : CBAnimationRunner::running())
        if (r.view.get() == view && r.key == key) return r.animation.get();
    return nullptr;
}

void CBBasicAnimation::removeAll() {
    // The list is taken over and emptied before any delegate runs, so an animation that a delegate
    // starts in response stays in the new list and gets its own timer.
    std::vector<CBAnimationRunner::Running> list = std::move(CBAnimationRunner::running());
    CBAnimationRunner::running().clear();
    if (auto& t = CBAnimationRunner::timer()) {
        t->invalidate();
        t = nullptr;
    }
    for (auto& r : list)
        if (CBAnimationDelegate* d = r.animation->delegate()) d->animationDidStop(r.animation.get(), false);
}

// ------------------------------------------------------------------ painting

namespace {

// Premultiplied colour over the pixel: c (0..1 channels) at coverage a.
void blend(uint8_t* px, float r, float g, float b, float a) {
    // The share of the old pixel that remains. Black at a = 0.5 over opaque white gives 128 in the
    // colour channels and 255 in alpha.
    const float keep = 1 - a;
    px[0] = static_cast<uint8_t>(std::lround(r * a * 255 + px[0] * keep));
    px[1] = static_cast<uint8_t>(std::lround(g * a * 255 + px[1] * keep));
    px[2] = static_cast<uint8_t>(std::lround(b * a * 255 + px[2] * keep));
    px[3] = static_cast<uint8_t>(std::lround(a * 255 + px[3] * keep));
}

// The raster pixels a view of `size` covers, inside the clip: [x0, x1) x [y0, y1).
struct PixelSpan {
    int x0, y0, x1, y1;
};
PixelSpan spanOf(const pf::Raster& r, CGSize size) {
    // Positions are in points and the raster is in pixels, so edges are multiplied by the scale
    // and rounded outwards: at scale 2, edges at 10 and 15.25 points give pixels 20 up to 31.
    // Clamping to the raster keeps the paint loops inside its buffer, and a span that ends at or
    // before its start paints nothing.
    const float s = r.scale;
    const float left = std::max(r.origin.x, r.clip.origin.x), top = std::max(r.origin.y, r.clip.origin.y);
    const float right = std::min(r.origin.x + size.width, r.clip.origin.x + r.clip.size.width);
    const float bottom = std::min(r.origin.y + size.height, r.clip.origin.y + r.clip.size.height);
    return {std::max(0, static_cast<int>(std::floor(left * s))), std::max(0, static_cast<int>(std::floor(top * s))),
            std::min(r.width, static_cast<int>(std::ceil(right * s))),
            std::min(r.height, static_cast<int>(std::ceil(bottom * s)))};
}

// Whether a point lies in the rounded rectangle (x, y, w, h) of corner radius rad.
bool inRoundRect(float px, float py, float x, float y, float w, float h, float rad) {
    if (px < x || py < y || px > x + w || py > y + h) return false;
    // Takes the nearest point of the rectangle shrunk by the radius and compares the distance to
    // it. In a 10 by 10 box with radius 3, (1, 1) is nearest to (3, 3) at a squared distance of 8
    // and lies inside, while (0.5, 0.5) gives 12.5 and lies outside. The radius must not exceed
    // half of either side, because std::clamp needs ordered bounds.
    const float cx = std::clamp(px, x + rad, x + w - rad), cy = std::clamp(py, y + rad, y + h - rad);
    return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= rad * rad;
}

}  // namespace

void CBDefaultBackgroundView::paintOverlay(pf::Raster& r) const {
    const CGSize size = presentationFrame().size;
    const PixelSpan span = spanOf(r, size);
    const float s = r.scale;
    const float cx = (r.origin.x + size.width / 2) * s, cy = (r.origin.y + size.height / 2) * s;
    // Half the diagonal, so the gradient reaches its rim value exactly at the corners; a 480 by
    // 320 view has a radius of about 288 points.
    const float radius = std::hypot(size.width / 2, size.height / 2) * s;
    if (radius <= 0) return;
    const float a0 = centreAlpha(), a1 = rimAlpha();
    for (int y = span.y0; y < span.y1; ++y)
        for (int x = span.x0; x < span.x1; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius;
            // Pixels taken in by rounding outwards can have their centre beyond the corners.
            if (d > 1) continue;
            // The alpha runs linearly from centre to rim and is then multiplied by the view's own
            // alpha. The raster has four bytes to a pixel and rows without padding.
            blend(&r.rgba[(static_cast<size_t>(y) * r.width + x) * 4], 0, 0, 0, (a0 + (a1 - a0) * d) * r.alpha);
        }
}

CBUnderfinedProgressBar::CBUnderfinedProgressBar(const CGRect& frame) : View(frame) {
    // The timer's callback uses this object directly, so the destructor must stop the timer.
    timer_ = pf::RunLoop::main().scheduleTimer(1.0 / 60, true, [this](pf::Timer*) { step(); });
}

CBUnderfinedProgressBar::~CBUnderfinedProgressBar() {
    if (timer_) timer_->invalidate();
}

void CBUnderfinedProgressBar::step() {
    // The height of the striped area: the bar's height less 4.5 points at top and bottom, so 21
    // for a bar of 30.
    const float l = bounds().size.height - 9;
    offset_ += 1;
    // Stripes repeat every 2l points, so going back by that much does not show. With l = 21 the
    // offset climbs to 21, then continues from -20, a cycle of 42 steps.
    if (offset_ > l) offset_ -= 2 * l;
    ++version_;
    setNeedsDisplay();
}

void CBUnderfinedProgressBar::paintOverlay(pf::Raster& r) const {
    const CGSize size = presentationFrame().size;
    const float w = size.width, h = size.height, l = h - 9;
    // Such a small bar has no room for stripes inside its frame and is left unpainted.
    if (l <= 0 || w <= 9) return;
    const PixelSpan span = spanOf(r, size);
    const float s = r.scale;
    for (int y = span.y0; y < span.y1; ++y)
        for (int x = span.x0; x < span.x1; ++x) {
            // The pixel's centre in the bar's own points.
            const float px = (x + 0.5f) / s - r.origin.x, py = (y + 0.5f) / s - r.origin.y;
            // The frame: a 3-point line around the rounded rectangle inset 1.5.
            bool white =
                inRoundRect(px, py, 0, 0, w, h, h / 2) && !inRoundRect(px, py, 3, 3, w - 6, h - 6, (h - 6) / 2);
            // The stripes: parallelograms 2l apart, clipped to the inner rounded rectangle.
            if (!white && inRoundRect(px, py, 4.5f, 4.5f, w - 9, l, l / 2)) {
                // Adding x and y makes the stripes slant at 45 degrees, and a growing offset moves
                // them to the right. With l = 21 and offset 0, the inner area's top left corner
                // gives u = 21, which is white; 21 points further right u is 0, which is clear.
                float u = std::fmod(px - 4.5f - (offset_ - l) + (py - 4.5f), 2 * l);
                // fmod keeps the sign of its first operand, so a negative result is brought into
                // the range from 0 to 2l.
                if (u < 0) u += 2 * l;
                white = u >= l;
            }
            if (white) blend(&r.rgba[(static_cast<size_t>(y) * r.width + x) * 4], 1, 1, 1, r.alpha);
        }
}

CBLoadingView::CBLoadingView(const CGRect& frame) : View(frame) {
    progressBar_ = pf::make<CBUnderfinedProgressBar>(CGRectMake(0, 60, 280, 30));
    label_ = pf::make<pf::Label>(CGRectMake(0, 0, 300, 300));
    // No string table is shipped: the key is the text.
    label_->setText("Loading...");
    label_->setBackgroundColor(0);
    label_->setTextColor(0xFFFFFFFF);
    label_->setFont("Helvetica-Bold", 16);
    // The 300 by 300 frame is only a starting size; layoutSubviews relies on the fitted height.
    label_->sizeToFit();
    addSubview(label_.get());
    addSubview(progressBar_.get());
}

void CBLoadingView::layoutSubviews() {
    const CGPoint c{bounds().size.width / 2, bounds().size.height / 2};
    // Puts the label's bottom edge 30 points above the middle.
    label_->setCenter({c.x, c.y - (label_->frame().size.height / 2 + 30)});
    // Puts the bar's top edge 10 points above the middle, which leaves 20 points below the label.
    // A bar 30 high gets its centre 5 points below the middle.
    progressBar_->setCenter({c.x, c.y + (progressBar_->frame().size.height / 2 - 10)});
}

// ------------------------------------------------------------------ presenter

namespace {
pf::SharedInstance<CBDefaultViewController> gController;

CGRect windowFrame() {
    pf::Window* w = pf::Window::keyWindow();
    return w ? w->frame() : CGRectZero;
}

CGPoint windowCentre() {
    const CGRect f = windowFrame();
    return {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
}

void addToWindow(pf::View* view) {
    if (pf::Window* w = pf::Window::keyWindow()) {
        // A view already in the window is raised instead of added again. Callers rely on this for
        // stacking: whatever they pass last ends up on top.
        if (view->superview() == w)
            w->bringSubviewToFront(view);
        else
            w->addSubview(view);
    }
}

void fade(pf::View* view, float from, float to, const char* key) {
    CBBasicAnimation* a = CBBasicAnimation::animationWithKeyPath("opacity");
    a->setFromValue(from);
    a->setToValue(to);
    CBBasicAnimation::addToView(a, view, key);
}

int orientation() {
    pf::Application* app = pf::Application::shared();
    // Without an application the value is 3, which orientView lays out with the long side across.
    return app ? app->statusBarOrientation() : 3;
}

}  // namespace

CBDefaultViewController* CBDefaultViewController::sharedController() { return gController.get(); }

void CBDefaultViewController::purgeSharedController() { gController.purge(); }

CBDefaultViewController::CBDefaultViewController() {
    backgroundView_ = pf::make<CBDefaultBackgroundView>();
    reversedBackgroundView_ = pf::make<CBDefaultBackgroundView>();
    reversedBackgroundView_->setGradientReversed(true);
    for (CBDefaultBackgroundView* v : {backgroundView_.get(), reversedBackgroundView_.get()}) {
        v->setAlpha(0);
        v->setHidden(true);
    }
}

CBDefaultViewController::~CBDefaultViewController() {
    // The running list can outlive the controller and its animations refer to the delegate without
    // holding it, so the link is cut here before tick could call a destroyed object.
    for (auto& r : CBAnimationRunner::running())
        if (r.animation->delegate() == this) r.animation->setDelegate(nullptr);
    for (pf::View* v :
         {static_cast<pf::View*>(backgroundView_.get()), static_cast<pf::View*>(reversedBackgroundView_.get()),
          static_cast<pf::View*>(loadingView_.get()), static_cast<pf::View*>(shown_.get())})
        if (v) v->removeFromSuperview();
}

void CBDefaultViewController::orientView(pf::View* view) {
    if (!view) return;
    const CGRect f = view->frame();
    // Taken before the frame is reset to the origin below and put back at the end, so the view
    // turns about its old centre. In the default case a 480 by 320 frame at the origin becomes 320
    // by 480, still centred on (240, 160).
    const CGPoint centre{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    // The window is already turned to the interface: a landscape orientation
    // wants the frame's long side across, a portrait one down.
    const float longSide = std::max(f.size.width, f.size.height), shortSide = std::min(f.size.width, f.size.height);
    const float pi = static_cast<float>(M_PI);
    switch (orientation()) {
        case 2:
            view->setTransform(CGAffineTransformMakeRotation(-pi));
            view->setFrame(CGRectMake(0, 0, shortSide, longSide));
            break;
        case 3:
            view->setFrame(CGRectMake(0, 0, longSide, shortSide));
            view->setTransform(CGAffineTransformMakeRotation(pi / 2));
            break;
        case 4:
            view->setFrame(CGRectMake(0, 0, longSide, shortSide));
            view->setTransform(CGAffineTransformMakeRotation(-pi / 2));
            break;
        default:
            view->setTransform(CGAffineTransformIdentity);
            view->setFrame(CGRectMake(0, 0, shortSide, longSide));
            break;
    }
    view->setCenter(centre);
}

void CBDefaultViewController::displayInterstitial(CBView* view) {
    // Interstitials and the more-apps page share this flag, so a page asked for while another is
    // up is dropped, not queued.
    if (viewIsVisible_ || !view) return;
    viewIsVisible_ = true;
    shown_ = view;
    backgroundView_->setHidden(false);
    backgroundView_->setFrame(windowFrame());
    backgroundView_->setCenter(windowCentre());
    backgroundView_->setAlpha(1);
    // The background goes in before the page, which therefore lies above it.
    addToWindow(backgroundView_.get());
    fade(backgroundView_.get(), 0, 1, "opacity");
    addToWindow(view);
    CBBasicAnimation* pop = CBBasicAnimation::animationWithKeyPath("transform.scale");
    // The page starts at 0.6 of its size, overshoots to 1.1 at 60 percent of the time, dips to 0.9
    // at 80 percent and settles at full size.
    pop->setKeyFrames({0.6f, 1.1f, 0.9f, 1.0f}, {0.0f, 0.6f, 0.8f, 1.0f});
    CBBasicAnimation::addToView(pop, view, "transform.scale");
}

void CBDefaultViewController::dismissInterstitial(CBView* view) {
    if (!view) return;
    // Cleared at once rather than when the animations end, so another page can be displayed while
    // this one is still shrinking.
    viewIsVisible_ = false;
    CBContextualizedBasicAnimation* hide = CBContextualizedBasicAnimation::animationWithKeyPath("opacity");
    hide->setFromValue(1);
    hide->setToValue(0);
    hide->setDelegate(this);
    // The context tells animationDidStop what to do at the end: this text hides the background,
    // while the page given to shrink gets removed.
    hide->setContext(pf::String::create(kHideBackgroundView));
    CBContextualizedBasicAnimation* shrink = CBContextualizedBasicAnimation::animationWithKeyPath("transform.scale");
    shrink->setFromValue(1);
    shrink->setToValue(0);
    shrink->setDelegate(this);
    shrink->setContext(view);
    // shown_ may hold the last reference, and the page is still needed below until its animation
    // holds it.
    pf::Ref<CBView> keep(view);
    if (shown_.get() == view) shown_ = nullptr;
    // Set before the animation starts, since animationDidStop removes a page only in this state.
    view->setState(CBView::kStateDismissing);
    // Uses the same key as the fade in displayInterstitial. A page displayed during this fade
    // replaces it, the delegate gets finished false, and the background stays visible for the new
    // page.
    CBBasicAnimation::addToView(hide, backgroundView_.get(), "opacity");
    CBBasicAnimation::addToView(shrink, view, "transform.scale");
}

CGPoint CBDefaultViewController::moreAppsStartPoint(const pf::View* view) const {
    // The edge at the bottom for the user: the window is already turned to
    // the interface, so that is the window's bottom edge in every orientation.
    const CGRect f = view->frame();
    // One full height below the resting centre: a 480 by 320 frame at the origin rests at (240,
    // 160) and starts at (240, 480), just out of sight.
    return {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2 + f.size.height};
}

void CBDefaultViewController::displayMoreAppsView(CBView* view) {
    if (viewIsVisible_ || !view) return;
    viewIsVisible_ = true;
    shown_ = view;
    // The page fills the window. This has to precede the slide, whose two end points are computed
    // from the frame.
    view->setFrame(windowFrame());
    const CGRect f = view->frame();
    addToWindow(view);
    CBBasicAnimation* slide = CBBasicAnimation::animationWithKeyPath("position");
    slide->setFromPoint(moreAppsStartPoint(view));
    slide->setToPoint({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    CBBasicAnimation::addToView(slide, view, "position");
}

void CBDefaultViewController::dismissMoreAppsView(CBView* view) {
    if (!view) return;
    viewIsVisible_ = false;
    const CGRect f = view->frame();
    CBContextualizedBasicAnimation* slide = CBContextualizedBasicAnimation::animationWithKeyPath("position");
    // The opening slide in reverse, from the resting centre to below the bottom edge. No
    // background is involved, so the page is the one context.
    slide->setFromPoint({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    slide->setToPoint(moreAppsStartPoint(view));
    slide->setDelegate(this);
    slide->setContext(view);
    pf::Ref<CBView> keep(view);
    if (shown_.get() == view) shown_ = nullptr;
    view->setState(CBView::kStateDismissing);
    CBBasicAnimation::addToView(slide, view, "position");
}

void CBDefaultViewController::animationDidStop(CBBasicAnimation* animation, bool finished) {
    auto* contextual = dynamic_cast<CBContextualizedBasicAnimation*>(animation);
    // An animation that was replaced or cleared arrives with finished false and is ignored, so an
    // interstitial displayed again while it shrinks is not taken off the window.
    if (!finished || !contextual) return;
    pf::Object* context = contextual->context();
    if (auto* page = dynamic_cast<CBView*>(context)) {
        if (page->state() == CBView::kStateDismissing) {
            pf::Ref<CBView> keep(page);
            // Back to loaded, so the page can be displayed again and a further stop does not
            // remove it.
            page->setState(CBView::kStateLoaded);
            page->removeFromSuperview();
        }
    } else if (auto* s = dynamic_cast<pf::String*>(context); s && s->isEqualToString(kHideBackgroundView)) {
        backgroundView_->setHidden(true);
    }
}

void CBDefaultViewController::displayLoadingView() {
    // One loading view at a time: a second request replaces the first.
    if (loadingView_) loadingView_->removeFromSuperview();
    loadingView_ = pf::make<CBLoadingView>(windowFrame());
    orientView(loadingView_.get());
    // The loading view has its own background, separate from the one behind interstitials, so
    // dismissing either leaves the other alone.
    reversedBackgroundView_->setHidden(false);
    reversedBackgroundView_->setFrame(windowFrame());
    reversedBackgroundView_->setCenter(windowCentre());
    reversedBackgroundView_->setAlpha(1);
    addToWindow(reversedBackgroundView_.get());
    fade(reversedBackgroundView_.get(), 0, 1, "opacity");
    // Added after the background so that the label and bar lie above it.
    addToWindow(loadingView_.get());
    fade(loadingView_.get(), 0, 1, "opacity");
}

void CBDefaultViewController::dismissLoadingView() {
    // Both go at once, without a fade. The background stays in the window, hidden, and is raised
    // again by the next displayLoadingView.
    reversedBackgroundView_->setHidden(true);
    if (loadingView_) loadingView_->removeFromSuperview();
    // A fade still running holds the view until it ends; once the view is destroyed, its progress
    // bar stops its own timer.
    loadingView_ = nullptr;
}
