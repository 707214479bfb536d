// Makes and owns the scroll view laid over the GL view for one screen, chosen
// by a handle: 3 credits, 4 the former stage select, 8 the collection room,
// 9 the help. Other handles make no view.
#pragma once

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

class CollectionScrollView;
class CreditsScrollView;
class HelpScrollView;
class MenuScrollView;

class ScrollViewController : public pf::ViewController {
public:
    PF_CLASS(ScrollViewController)
    enum { kCredits = 3, kMenu = 4, kCollection = 8, kHelp = 9 };

    ScrollViewController();
    // The collection view's content width, when not 0.
    explicit ScrollViewController(float width);
    ~ScrollViewController() override;

    // Must precede the first access to the view.
    void setHandle(int handle) { handle_ = handle; }
    int handle() const { return handle_; }
    // The view, made by loadView on first access (nullptr for a handle without one).
    pf::View* getView();
    void loadView() override;

    // Its own numbering: 0 stage select, 1 credits (offset back to the top),
    // 3 help, 8 collection (offset back to the start); others nothing.
    void setScrollEnabled(bool on, int handle);
    void collectionScrollViewEnable(bool on);
    CGPoint getCollectionScrollPoint() const;
    void downScroll();
    void initPosition();
    void returnToMenu();
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    MenuScrollView* menuScrollView() const { return menuScrollView_; }
    CreditsScrollView* creditsScrollView() const { return creditsScrollView_; }
    CollectionScrollView* collectionScrollView() const { return collectionScrollView_; }
    HelpScrollView* helpScrollView() const { return helpScrollView_; }

private:
    int handle_ = 0;
    float screenWidth_ = 0;
    bool loaded_ = false;
    pf::Ref<MenuScrollView> menuScrollView_;
    pf::Ref<CreditsScrollView> creditsScrollView_;
    pf::Ref<CollectionScrollView> collectionScrollView_;
    pf::Ref<HelpScrollView> helpScrollView_;
};
