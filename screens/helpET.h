// The help: the rule pages of "rule_ui.ccb" side by side, turned page by page
// on a paging scroll view laid over the GL view. The screen moves by 1/1.1 of
// the scroll distance (a little parallax), and the header, decoration and back
// button are put back at fixed places on the display as it moves.
#pragma once

#include "framework/V15EventTarget.h"
#include "platform/ui/ScrollView.h"

class ScrollViewController;

// Moves the help screen with its content offset; taps go on to the GL view.
class HelpScrollView : public pf::ScrollView, public pf::ScrollViewDelegate {
public:
    PF_CLASS(HelpScrollView)
    static constexpr int kPages = 7;
    explicit HelpScrollView(const CGRect& frame);

    void loadView();
    void initPosition();
    void scrollViewDidScroll(pf::ScrollView*) override;

protected:
    void passTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void passTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

private:
    CCLayer* topLayer_ = nullptr;  // the help screen, which outlives the view
};

class helpET : public V15EventTarget {
public:
    PF_CLASS(helpET)
    // Children of the scene's root.
    enum { kStrip = 0, kDecoration = 1, kBack = 2 };
    // The layer moves by 1/kParallax of the scroll distance.
    static constexpr float kParallax = 1.1f;

    explicit helpET(float interval = 0);
    ~helpET() override;

    void addStartImages(std::vector<std::string>& images) const override;
    void start() override;
    void close() override;
    // Keeps the header, the decoration and the back button in view with the layer at (-x, 0).
    void setPosObj(CGPoint p);
    void changeTitle();
    // The box test after the page correction: 44 points less per page from the first.
    bool isTouchInside(CCNode* node, pf::Touch* touch) const;
    // The page correction for a touch at content x (pages past the strip count as the last).
    static float pageCorrection(float contentX);

    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    CCNode* builder() const { return m_Builder; }
    ScrollViewController* controller() const { return controller_; }
    HelpScrollView* scrollView() const;

private:
    pf::Ref<CCNode> m_Builder;
    pf::Ref<ScrollViewController> controller_;
};
