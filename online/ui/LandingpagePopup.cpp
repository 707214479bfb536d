/*
 * Builds an advertising popup that grows from nothing, answers touches on its two buttons and
 * shrinks away again. The factories set the delegate and the page offset, build the nodes and
 * announce the opening. Closing runs from fadeOutPopup through the shrink action to closePopup,
 * which announces the end. closing_ shuts out touches and a second fade, while closed_ lets the
 * delegate hear of the end once.
 */
#include "online/ui/LandingpagePopup.h"

#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/sprites/CCSprite.h"
#include "framework/V15Util.h"
#include "online/ui/PageTouch.h"
#include "online/StoreLinks.h"
#include "online/StorePrompt.h"
#include "online/V15Analytics.h"

namespace {

constexpr const char* kAtlas = "ks_popup_landing";

struct Child {
    const char* frame;
    float x, y;
    int tag;
};
constexpr Child kChildren[] = {
    {"ks_popup_landing.png", 240, 160, -1},
    {"ks_popup_download.png", 367, 155, LandingpagePopup::kDownloadTag},
    {"ks_poppup2_x0.png", 455, 292, LandingpagePopup::kCloseTag},
};

}  // namespace

// The delegate is told before the longer overloads set their values, so inside popupLandingPage
// the preview page still reads -1 and the stage 0.
LandingpagePopup* LandingpagePopup::popupWithDelegate(ksLandingPopupProtocol* delegate, CGPoint point) {
    auto* popup = pf::autoreleaseNew(new LandingpagePopup());
    popup->setDelegate(delegate);
    popup->setCurrentPagePoint(point);
    popup->makeBaseNode();
    if (delegate) delegate->popupLandingPage();
    return popup;
}

LandingpagePopup* LandingpagePopup::popupWithDelegate(ksLandingPopupProtocol* delegate, CGPoint point,
                                                      int previewPage) {
    LandingpagePopup* popup = popupWithDelegate(delegate, point);
    popup->setPreviewPage(previewPage);
    return popup;
}

LandingpagePopup* LandingpagePopup::popupWithDelegate(ksLandingPopupProtocol* delegate, CGPoint point, int previewPage,
                                                      int currentStage) {
    LandingpagePopup* popup = popupWithDelegate(delegate, point, previewPage);
    popup->setStage(currentStage);
    return popup;
}

LandingpagePopup::LandingpagePopup() {
    setIsTouchEnabled(true);
    setScale(0);
}

LandingpagePopup::~LandingpagePopup() = default;

void LandingpagePopup::makeBaseNode() {
    // The sprites below are made by frame name, so the atlas has to be loaded first. The flag
    // pairs this load with the one release in onExit.
    if (!atlasLoaded_) {
        V15Util::addAtlasSprite(kAtlas);
        atlasLoaded_ = true;
    }
    for (const Child& c : kChildren) {
        CCSprite* sprite = CCSprite::spriteWithSpriteFrameName(c.frame);
        // A missing frame only leaves its child out; the touch test then gets a null node for that
        // tag and answers false.
        if (!sprite) continue;
        sprite->setPosition(CGPointMake(c.x, c.y));
        addChild(sprite, 0, c.tag);
    }
    // At z -1 the dimming lies behind the picture and buttons, which are at z 0.
    addChild(CCLayerColor::layerWithColor(ccc4(0, 0, 0, kDimOpacity)), -1);
    scaleUp();
}

void LandingpagePopup::onExit() {
    CCLayer::onExit();
    // Its art goes with it once no other popup uses it.
    if (atlasLoaded_) {
        atlasLoaded_ = false;
        V15Util::delAtlasSprite(kAtlas);
    }
}

void LandingpagePopup::scaleUp() { runAction(CCScaleTo::actionWithDuration(kScaleTime, 1.0f)); }

void LandingpagePopup::fadeOutPopup() {
    if (closing_) return;
    closing_ = true;
    // A grow still running would set the scale against the shrink.
    stopAllActions();
    runAction(
        CCSequence::actions({CCScaleTo::actionWithDuration(kScaleTime, 0.0f),
                             CCCallFunc::actionWithTarget(this, callfunc_selector(LandingpagePopup::closePopup))}));
}

void LandingpagePopup::closePopup() {
    if (closed_) return;
    closed_ = true;
    // Set here too because closePopup can be called without the fade.
    closing_ = true;
    // Its parent held the last reference.
    pf::Ref<LandingpagePopup> keep(this);
    setIsTouchEnabled(false);
    removeAllChildrenWithCleanup(true);
    removeFromParentAndCleanup(true);
    if (delegate_) delegate_->unPopupLandingPage();
}

void LandingpagePopup::downloadButtonTouched() {
    V15Analytics::sharedClass()->sendLogInnerFreeHarrowlakeBannerClick(previewPage_, kBannerType, stage_);
    StorePrompt::openLink(storelinks::kSequel);
}

bool LandingpagePopup::isTouchInside(CCNode* node, pf::Touch* touch) const {
    return online::isTouchInsideOnPage(node, touch, currentPagePoint_);
}

void LandingpagePopup::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    for (pf::Touch* touch : touches) {
        // Tested for each touch, so once one touch in the list has hit the close button, a later
        // one cannot open the link.
        if (closing_) return;
        if (isTouchInside(getChildByTag(kCloseTag), touch))
            fadeOutPopup();
        else if (isTouchInside(getChildByTag(kDownloadTag), touch))
            downloadButtonTouched();
    }
}
