/*
 * Shows the promotion board as a dimmed container that holds a screen-wide button and, above it, a
 * panel with the game list. Presenting attaches the container to a parent and slides the panel
 * down from above the top edge; hiding slides it back up and detaches the container when the
 * animation ends. The closing_ flag joins the two paths, so a board shown again during its exit
 * stays on screen. Orientations are plain numbers: 1 and 2 lay out 320 by 480, 3 and 4 lay out 480
 * by 320. The container's view must be loaded before the panel is used, as loading creates it.
 */
#include "online/ui/DUVViewController.h"

#include "online/ui/DUVDataTrackingRequest.h"
#include "online/ui/DUVLib.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"

namespace {

// Without an application object the answer is 3, a landscape value, so the first layout still gets
// an orientation it handles.
int statusBarOrientation() {
    pf::Application* app = pf::Application::shared();
    return app ? app->statusBarOrientation() : 3;
}

// True for a half turn only; equal values and quarter turns, such as 3 to 1, give false.
bool opposite(int a, int b) {
    return (a == 1 && b == 2) || (a == 2 && b == 1) || (a == 3 && b == 4) || (a == 4 && b == 3);
}

// A missing image is logged but still yields a view, so callers can set its frame unchecked. The
// result is autoreleased: the caller has to retain it.
pf::ImageView* imageView(const char* name) {
    auto* view = pf::autoreleaseNew(new pf::ImageView(duvResourceImage(name)));
    if (!view->image()) pf::logf("DUV: missing image %s", name);
    return view;
}

}  // namespace

// ---------------------------------------------------------------- panel

void DUVWrapperViewController::loadView() { setView(pf::autoreleaseNew(new pf::View(CGRectMake(160, 0, 320, 320)))); }

void DUVWrapperViewController::viewDidLoad() {
    pf::View* panel = view();
    imgTop_ = imageView("duv_bg_1.png");
    imgMiddle_ = imageView("duv_bg_2.png");
    imgBottom_ = imageView("duv_bg_3.png");
    // The three pieces stack without a gap: 40 + 261 + 19 = 320.
    imgTop_->setFrame(CGRectMake(0, 0, 320, 40));
    imgMiddle_->setFrame(CGRectMake(0, 40, 320, 261));
    imgBottom_->setFrame(CGRectMake(0, 301, 320, 19));
    panel->addSubview(imgTop_);
    panel->addSubview(imgMiddle_);
    panel->addSubview(imgBottom_);

    close_ = pf::make<pf::Button>(pf::Button::ButtonTypeCustom, CGRectMake(270, 0, 52, 40));
    close_->setImage(duvResourceImage("duv_btn_x@2x.png"));
    close_->addTarget(
        this, [this](pf::Object*) { touchButtonTop(); }, pf::ControlEventTouchUpInside);
    panel->addSubview(close_);

    // Needs the middle piece's frame set above: 261 + 6 = 267, the list height rearrangeDUVView
    // uses for landscape.
    tableViewContoller_ = pf::make<DUVTableViewController>(imgMiddle_->frame().size.height + 6);
    // Index 0 puts the list behind the background pieces, so its 6 extra points run under the
    // bottom piece.
    panel->insertSubviewAtIndex(tableViewContoller_->view(), 0);

    activityView_ = pf::make<pf::ActivityIndicatorView>(pf::ActivityIndicatorView::StyleGray);
    activityView_->setHidesWhenStopped(true);
    panel->addSubview(activityView_);
    // The list controller does not retain the spinner, so this panel has to keep it alive.
    tableViewContoller_->setActivityView(activityView_);
}

// Other orientation values leave the frames as they are and only centre the spinner again.
void DUVWrapperViewController::rearrangeDUVView(int orientation) {
    pf::View* panel = view();
    pf::View* list = tableViewContoller_->view();
    if (orientation == 1 || orientation == 2) {
        panel->setFrame(CGRectMake(0, 0, 320, 480));
        imgTop_->setFrame(CGRectMake(0, 0, 320, 40));
        imgMiddle_->setFrame(CGRectMake(0, 40, 320, 421));
        imgBottom_->setFrame(CGRectMake(0, 461, 320, 19));
        list->setFrame(CGRectMake(10, 40, 300, 427));
    } else if (orientation == 3 || orientation == 4) {
        panel->setFrame(CGRectMake(160, 0, 320, 320));
        imgTop_->setFrame(CGRectMake(0, 0, 320, 40));
        imgMiddle_->setFrame(CGRectMake(0, 40, 320, 261));
        imgBottom_->setFrame(CGRectMake(0, 301, 320, 19));
        list->setFrame(CGRectMake(10, 40, 300, 267));
    }
    activityView_->sizeToFit();
    const CGSize own = activityView_->frame().size;
    const CGSize size = list->frame().size;
    // The spinner is a sibling of the list, so the list's origin (10, 40) is added. A 20 by 20
    // spinner over the 300 by 267 list lands at (150, 163.5).
    activityView_->setFrame(
        CGRectMake((size.width - own.width) / 2 + 10, (size.height - own.height) / 2 + 40, own.width, own.height));
}

void DUVWrapperViewController::touchButtonTop() {
    if (superViewController_) superViewController_->hideDUVView();
}

// ---------------------------------------------------------------- container

DUVViewController::~DUVViewController() {
    // Checks isViewLoaded() first because view() would otherwise build the view during
    // destruction.
    if (isViewLoaded() && view()->superview()) view()->removeFromSuperview();
}

void DUVViewController::loadView() {
    pf::Window* window = pf::Window::keyWindow();
    setView(pf::autoreleaseNew(new pf::View(window ? window->bounds() : CGRectMake(0, 0, 480, 320))));
}

void DUVViewController::viewDidLoad() {
    pf::View* container = view();
    // Added before the panel and so lies beneath it: a tap beside the panel closes the board.
    buttonInvisible_ = pf::make<pf::Button>(pf::Button::ButtonTypeCustom, container->frame());
    buttonInvisible_->addTarget(
        this, [this](pf::Object*) { hideDUVView(); }, pf::ControlEventTouchUpInside);
    container->addSubview(buttonInvisible_);

    wrapperViewController_ = pf::make<DUVWrapperViewController>();
    wrapperViewController_->setSuperViewController(this);
    container->addSubview(wrapperViewController_->view());
    // Comes after the panel is created, since it lays the panel out.
    initializeCurrentDeviceOrientation();
    if (isAttachedWindow_) pf::logf("attached window");
}

void DUVViewController::viewDidUnload() {}

void DUVViewController::present(pf::View* parent) {
    // Holds the controller through the removals below, where a pending hide block may let go of
    // its own reference.
    pf::Ref<DUVViewController> keep(this);
    // This call loads the view if needed, which creates the panel and button used next.
    pf::View* container = view();
    wrapperViewController_->view()->removeAllAnimations();
    if (container->superview()) container->removeFromSuperview();
    if (!isAttachedWindow_) container->setFrame(parent->bounds());
    buttonInvisible_->setFrame(CGRectMake(0, 0, container->frame().size.width, container->frame().size.height));
    // Cleared so that the end block of an interrupted hide does not detach the board added below.
    closing_ = false;
    parent->addSubview(container);
    viewWillAppear(true);
}

void DUVViewController::dismissNow() {
    // Before loading there is no panel to touch. Unlike hideDUVView, this path neither tells the
    // delegate nor sends a report.
    if (!isViewLoaded()) return;
    wrapperViewController_->view()->removeAllAnimations();
    closing_ = false;
    view()->removeFromSuperview();
}

void DUVViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    showDUVView(true, true);
    wrapperViewController_->tableViewContoller()->viewWillAppear(animated);
    DUVDataTrackingRequest::sendBoardReport(0);
}

void DUVViewController::showDUVView(bool show, bool animated) {
    pf::View* panel = wrapperViewController_->view();
    CGRect frame = panel->frame();
    const float h = frame.size.height;
    if (animated) {
        // The start position is set before the animation begins, the end position inside it. With
        // a height of 320, showing runs from -320 to 0 and hiding from 0 to -320.
        frame.origin.y = show ? -h : 0;
        panel->setFrame(frame);
        pf::View::beginAnimations(show ? "DUVShow" : "DUVHide");
        pf::View::setAnimationDuration(kSlideTime);
        pf::View::setAnimationCurve(pf::View::CurveEaseOut);
        if (!show) {
            // The block's reference keeps the controller alive until the slide has ended.
            pf::Ref<DUVViewController> self(this);
            pf::View::setAnimationDidStop([self](const std::string&, bool) {
                // A showing that began meanwhile keeps the board on screen.
                if (self->closing_ && self->view()->superview()) self->view()->removeFromSuperview();
                self->closing_ = false;
            });
        }
    }
    view()->setBackgroundColor(kDimColour);
    frame.origin.y = show ? 0 : -h;
    panel->setFrame(frame);
    if (animated) pf::View::commitAnimations();
    // The delegate hears of the closing as the slide starts, while the container is still
    // attached.
    if (!show)
        if (DUVGeneralDelegate* delegate = DUVLib::getDUVDelegate()) delegate->duvViewWillClose();
}

void DUVViewController::hideDUVView() {
    // A second tap while the board slides out (or once it is gone) closes nothing more.
    if (closing_ || !isViewLoaded() || !view()->superview()) return;
    // Set before the slide starts, because its end block detaches the container only while this
    // flag holds.
    closing_ = true;
    showDUVView(false, true);
    DUVDataTrackingRequest::sendBoardReport(1);
}

void DUVViewController::applyOrientation(int orientation) {
    // The window already stands in landscape: only the container's size follows.
    pf::View* container = view();
    CGRect frame = container->frame();
    if (orientation == 1 || orientation == 2)
        frame.size = CGSizeMake(320, 480);
    else if (orientation == 3 || orientation == 4)
        frame.size = CGSizeMake(480, 320);
    else
        return;
    // Only a container attached to the window is resized here; otherwise present() gives it the
    // parent's bounds.
    if (isAttachedWindow_) container->setFrame(frame);
}

void DUVViewController::initializeCurrentDeviceOrientation() {
    const int orientation = statusBarOrientation();
    pf::logf("DUVViewController: orientation %d", orientation);
    applyOrientation(orientation);
    wrapperViewController_->rearrangeDUVView(orientation);
    // The starting value against which the next rotation is compared.
    lastDeviceOrientation_ = orientation;
}

void DUVViewController::deviceOrientationDidChange(int orientation) {
    if (!isAttachedWindow_ || !isViewLoaded()) return;
    pf::logf("%s -- %d", "DUVViewController::deviceOrientationDidChange", orientation);
    // Ignores values outside 1 to 4 and turns the status bar has not followed.
    if (orientation < 1 || orientation > 4 || statusBarOrientation() != orientation) return;
    double duration = kStatusBarRotationDuration;
    // A half turn, such as 3 to 4, takes twice as long as a quarter turn.
    if (opposite(lastDeviceOrientation_, orientation)) duration *= 2;
    lastRotationDuration_ = duration;
    pf::View::beginAnimations("RotateDUV");
    pf::View::setAnimationDuration(duration);
    applyOrientation(orientation);
    buttonInvisible_->setFrame(view()->frame());
    wrapperViewController_->rearrangeDUVView(orientation);
    pf::View::commitAnimations();
    // Stored last, as the duration above depends on the previous orientation.
    lastDeviceOrientation_ = orientation;
}
