/*
 * Builds and steers the scroll view behind a menu screen. The handle picks which of four views is
 * made, and the first getView call makes it. Later calls for scrolling, position or return are
 * passed on to that view and do nothing while it is missing.
 */
#include "screens/ScrollViewController.h"

#include "screens/CollectionRoomET.h"
#include "screens/creditsET.h"
#include "screens/helpET.h"
#include "screens/menuET.h"

ScrollViewController::ScrollViewController() = default;

ScrollViewController::ScrollViewController(float width) {
    // A width of 0 keeps the member's default.
    if (width != 0) screenWidth_ = width;
}

ScrollViewController::~ScrollViewController() {
    // A scroll view may be held elsewhere and outlive this object, so its delegate is cleared here
    // to keep it from calling back into a destroyed one.
    for (pf::ScrollView* v :
         {static_cast<pf::ScrollView*>(menuScrollView_.get()), static_cast<pf::ScrollView*>(creditsScrollView_.get()),
          static_cast<pf::ScrollView*>(collectionScrollView_.get()), static_cast<pf::ScrollView*>(helpScrollView_.get())})
        if (v) v->setDelegate(nullptr);
}

pf::View* ScrollViewController::getView() {
    // The flag records the attempt, not the result, so a handle without a view goes through
    // loadView once and not on every call.
    if (!loaded_) loadView();
    // Handles without a view of their own have none (view() would make a plain one).
    return isViewLoaded() ? view() : nullptr;
}

void ScrollViewController::loadView() {
    // Set before the view is built, so a getView call made during the build does not start a
    // second one.
    loaded_ = true;
    const CGRect frame = CGRectMake(0, 0, 480, 320);
    switch (handle_) {
        case kCredits:
            creditsScrollView_ = pf::make<CreditsScrollView>(frame);
            setView(creditsScrollView_);
            creditsScrollView_->loadView();
            break;
        case kMenu:
            menuScrollView_ = pf::make<MenuScrollView>(frame);
            setView(menuScrollView_);
            menuScrollView_->loadView();
            break;
        case kCollection:
            collectionScrollView_ = pf::make<CollectionScrollView>(frame);
            // The collection is the one view whose content width comes from the constructor; it is
            // set before the view loads its content.
            collectionScrollView_->setContentSize(CGSizeMake(screenWidth_, 320));
            setView(collectionScrollView_);
            collectionScrollView_->loadView();
            break;
        case kHelp:
            helpScrollView_ = pf::make<HelpScrollView>(frame);
            setView(helpScrollView_);
            helpScrollView_->loadView();
            break;
        default: break;
    }
}

// The view is chosen by the handle passed in, not by the controller's own, so a number whose view
// was not built has no effect.
void ScrollViewController::setScrollEnabled(bool on, int handle) {
    switch (handle) {
        case 0:
            if (menuScrollView_) menuScrollView_->setScrollEnabled(on);
            break;
        case 1:
            if (creditsScrollView_) {
                creditsScrollView_->setScrollEnabled(on);
                // The offset goes back to the origin whether scrolling is turned on or off.
                creditsScrollView_->setContentOffset(CGPointZero);
            }
            break;
        case 3:
            if (helpScrollView_) helpScrollView_->setScrollEnabled(on);
            break;
        case 8:
            if (collectionScrollView_) {
                collectionScrollView_->setScrollEnabled(on);
                collectionScrollView_->setContentOffset(CGPointZero);
            }
            break;
        default: break;
    }
}

void ScrollViewController::collectionScrollViewEnable(bool on) {
    // Unlike setScrollEnabled with 8, this keeps the current offset, so the player's place in the
    // collection is not lost.
    if (collectionScrollView_) collectionScrollView_->setScrollEnabled(on);
}

CGPoint ScrollViewController::getCollectionScrollPoint() const {
    return collectionScrollView_ ? collectionScrollView_->contentOffset() : CGPointZero;
}

void ScrollViewController::downScroll() {
    if (handle_ == kCredits && creditsScrollView_) creditsScrollView_->downScroll();
}

void ScrollViewController::initPosition() {
    // One loadView call builds at most one view, hence the separate null checks; the collection
    // view is left where it is.
    if (menuScrollView_) menuScrollView_->initPosition();
    if (creditsScrollView_) creditsScrollView_->initPosition();
    if (helpScrollView_) helpScrollView_->initPosition();
}

void ScrollViewController::returnToMenu() {
    if (menuScrollView_) menuScrollView_->returnToMenu();
}

bool ScrollViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return orientation == 3 || orientation == 4;
}
