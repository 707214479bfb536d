// The promotion board on screen: a dimmed container over the whole window
// (DUVViewController; a tap on it closes the board) holding the framed panel
// (DUVWrapperViewController) with the list, a close button and a loading
// indicator. The panel slides down from the top edge when the board opens and
// back up when it closes; the container leaves the screen when the slide ends.
#pragma once

#include <string>

#include "online/ui/DUVTableViewController.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

class DUVViewController;

class DUVWrapperViewController : public pf::ViewController {
public:
    PF_CLASS(DUVWrapperViewController)
    DUVWrapperViewController() = default;

    DUVViewController* superViewController() const { return superViewController_; }
    void setSuperViewController(DUVViewController* c) { superViewController_ = c; }
    pf::ImageView* imgTop() const { return imgTop_; }
    pf::ImageView* imgMiddle() const { return imgMiddle_; }
    pf::ImageView* imgBottom() const { return imgBottom_; }
    pf::Button* closeButton() const { return close_; }
    DUVTableViewController* tableViewContoller() const { return tableViewContoller_; }
    pf::ActivityIndicatorView* activityView() const { return activityView_; }

    void loadView() override;
    void viewDidLoad() override;
    // Lays the panel out for an interface orientation (1-4; others change nothing).
    void rearrangeDUVView(int orientation);
    void touchButtonTop();
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }

private:
    DUVViewController* superViewController_ = nullptr;  // not retained
    pf::Ref<pf::ImageView> imgTop_, imgMiddle_, imgBottom_;
    pf::Ref<pf::Button> close_;
    pf::Ref<DUVTableViewController> tableViewContoller_;
    pf::Ref<pf::ActivityIndicatorView> activityView_;
};

class DUVViewController : public pf::ViewController {
public:
    PF_CLASS(DUVViewController)
    static constexpr double kSlideTime = 0.4;
    static constexpr uint32_t kDimColour = 0x00000080;  // black, alpha 0.5
    // How long the status bar takes to turn a quarter.
    static constexpr double kStatusBarRotationDuration = 0.3;

    explicit DUVViewController(bool willAttachToWindow = false) : isAttachedWindow_(willAttachToWindow) {}
    ~DUVViewController() override;

    bool isAttachedWindow() const { return isAttachedWindow_; }
    DUVWrapperViewController* wrapperViewController() const { return wrapperViewController_; }
    pf::Button* buttonInvisible() const { return buttonInvisible_; }
    int lastDeviceOrientation() const { return lastDeviceOrientation_; }
    // Between the start of a closing slide and the next showing.
    bool isClosing() const { return closing_; }
    // The duration of the last rotation followed (tests).
    double lastRotationDuration() const { return lastRotationDuration_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }

    // Adds the container to `parent` (taking it from where it was) and lets it appear.
    void present(pf::View* parent);
    // Takes the container off the screen at once, telling no one.
    void dismissNow();
    void showDUVView(bool show, bool animated);
    // Closes the board (once per showing) and sends the close report.
    void hideDUVView();
    void initializeCurrentDeviceOrientation();
    // The device turned to `orientation`; followed only when attached to the
    // window and the status bar has already taken that orientation.
    void deviceOrientationDidChange(int orientation);

private:
    void applyOrientation(int orientation);
    bool isAttachedWindow_;
    bool closing_ = false;
    int lastDeviceOrientation_ = 0;
    double lastRotationDuration_ = 0;
    pf::Ref<pf::Button> buttonInvisible_;
    pf::Ref<DUVWrapperViewController> wrapperViewController_;
};
