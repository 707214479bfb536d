// The credits: a scene taller than the display that scrolls up by itself at
// 50 points a second, with a transparent scroll view over the GL view that
// lets the player drag or fling it. The back button stays in its corner of the
// display while the rest scrolls, and returns to the title.
#pragma once

#include "framework/V15EventTarget.h"
#include "platform/ui/ScrollView.h"

class creditsET;

// Moves the credits screen to follow its content offset; taps go on to the GL view.
class CreditsScrollView : public pf::ScrollView, public pf::ScrollViewDelegate {
public:
    PF_CLASS(CreditsScrollView)
    static constexpr float kContentHeight = 1025;
    explicit CreditsScrollView(const CGRect& frame);

    void loadView();
    void downScroll();
    void initPosition();
    bool isDown() const { return down_; }
    CGPoint newLayerPosition() const { return newLayerPosition_; }

    void scrollViewDidScroll(pf::ScrollView*) override;
    void scrollViewWillBeginDragging(pf::ScrollView*) override;
    void scrollViewWillBeginDecelerating(pf::ScrollView*) override;
    void scrollViewDidEndDecelerating(pf::ScrollView*) override;

protected:
    void passTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void passTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

private:
    creditsET* topLayer_ = nullptr;  // the credits screen, which outlives the view
    CGPoint newLayerPosition_ = CGPointZero;
    float prevY_ = 0;
    bool down_ = false;
};

class creditsET : public V15EventTarget {
public:
    PF_CLASS(creditsET)
    explicit creditsET(float interval = 0);
    ~creditsET() override;

    void addStartImages(std::vector<std::string>& images) const override;
    void start() override;
    void close() override;
    void changeTitle();
    void downScroll(float dt);
    // Puts the back button back at its place on the display, the screen being at `layerY`.
    void keepBackButtonInView(float layerY);
    CCNode* backButton() const;

    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    CreditsScrollView* scrollView() const { return scrollView_; }
    CCNode* builder() const { return m_Builder; }

private:
    pf::Ref<CCNode> m_Builder;
    pf::Ref<CreditsScrollView> scrollView_;
    float scrollDue_ = 0;  // seconds of scrolling not yet done
    CGPoint backRest_ = CGPointZero;  // the back button's place in the scene
};
