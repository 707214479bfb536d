// The popup that advertises the maker's sequel: a picture, a download button
// that logs the click and opens the sequel's web link, and a close button,
// over a dimmed screen. The screen that opens it is its delegate: it turns its
// own touches off when told popupLandingPage and back on when told
// unPopupLandingPage. The callers place it at z 100 on one of their layers.
#pragma once

#include "engine/core/nodes/CCLayer.h"
#include "platform/foundation/Geometry.h"

class CCNode;

class ksLandingPopupProtocol {
public:
    virtual ~ksLandingPopupProtocol() = default;
    // The popup has opened.
    virtual void popupLandingPage() = 0;
    // The popup has closed.
    virtual void unPopupLandingPage() = 0;
};

class LandingpagePopup : public CCLayer {
public:
    PF_CLASS(LandingpagePopup)
    static constexpr int kCloseTag = 10;
    static constexpr int kDownloadTag = 11;
    static constexpr int kDimOpacity = 150;
    static constexpr float kScaleTime = 0.1f;
    // The banner type of the click log.
    static constexpr int kBannerType = 1;

    // A new popup (autoreleased) that has told the delegate popupLandingPage.
    // `scrollviewPoint` is the scroll offset of the page it is shown on; its x
    // is taken off touch positions.
    static LandingpagePopup* popupWithDelegate(ksLandingPopupProtocol* delegate, CGPoint scrollviewPoint);
    static LandingpagePopup* popupWithDelegate(ksLandingPopupProtocol* delegate, CGPoint scrollviewPoint,
                                               int previewPage);
    static LandingpagePopup* popupWithDelegate(ksLandingPopupProtocol* delegate, CGPoint scrollviewPoint,
                                               int previewPage, int currentStage);

    LandingpagePopup();
    ~LandingpagePopup() override;

    // The picture, the buttons (tags 10 close, 11 download) and the dimming,
    // then the layer grows to full size.
    void makeBaseNode();
    void scaleUp();
    // Shrinks, then closes; touches from then on do nothing.
    void fadeOutPopup();
    // Leaves its parent and tells the delegate unPopupLandingPage.
    void closePopup();
    // The click log with previewPage, banner type 1 and stage, then the link.
    void downloadButtonTouched();
    // Whether the touch (less the page offset) lies in the node's rectangle.
    bool isTouchInside(CCNode* node, pf::Touch* touch) const;

    void onExit() override;
    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override {}
    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    ksLandingPopupProtocol* delegate() const { return delegate_; }
    void setDelegate(ksLandingPopupProtocol* delegate) { delegate_ = delegate; }
    CGPoint currentPagePoint() const { return currentPagePoint_; }
    void setCurrentPagePoint(CGPoint p) { currentPagePoint_ = p; }
    int previewPage() const { return previewPage_; }
    void setPreviewPage(int page) { previewPage_ = page; }
    int stage() const { return stage_; }
    void setStage(int stage) { stage_ = stage; }
    bool isClosing() const { return closing_; }

private:
    // Not retained: the opener holds this popup in its own tree.
    ksLandingPopupProtocol* delegate_ = nullptr;
    CGPoint currentPagePoint_ = CGPointZero;
    int previewPage_ = -1;
    int stage_ = 0;
    bool closing_ = false;
    bool closed_ = false;
    bool atlasLoaded_ = false;
};
