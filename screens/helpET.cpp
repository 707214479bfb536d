/*
 * Runs the help as a scene layer driven by a paging scroll view that lies over the GL view. Each
 * scroll step shifts the layer to the left and hands the opposite shift to setPosObj(), which
 * keeps the header, the decoration and the back button still on the display. Taps are passed from
 * the scroll view to the GL view and arrive at ccTouchesEnded() in content coordinates, so their x
 * is corrected by page before the back button is tested. close() takes the scroll view down
 * separately, since it isn't a node of the scene.
 */
#include "screens/helpET.h"

#include <algorithm>
#include <cmath>

#include "audio/sound/SoundManager.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/sprites/CCSprite.h"
#include "framework/CCBReader.h"
#include "framework/UiAniMaker.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "screens/ScreenKit.h"
#include "screens/ScrollViewController.h"

namespace {
constexpr const char* kHelpAtlases[] = {"rule_ui", "rule2_ui"};
constexpr const char* kHelpBackButton = "ks_menu_btn.png";
}  // namespace

// ---------------------------------------------------------------- scroll view

HelpScrollView::HelpScrollView(const CGRect& frame) : ScrollView(frame) {
    setContentSize(CGSizeMake(480 * kPages, 320));
    setDelegate(this);
    setPagingEnabled(true);
    setScrollEnabled(true);
}

void HelpScrollView::loadView() {
    // Until this has run, topLayer_ is null and scrolling moves nothing.
    if (!topLayer_) topLayer_ = KLETMgr::sharedMgr()->getET(kETHelp);
}

void HelpScrollView::initPosition() { setContentOffset(CGPointZero); }

void HelpScrollView::scrollViewDidScroll(pf::ScrollView*) {
    const CGPoint g = CCDirector::sharedDirector()->convertToGL(contentOffset());
    // At a content offset of 480, one page, c is about -436.4: the layer goes there and
    // setPosObj() gets +436.4, so the two cancel for the fixed parts.
    const float c = -g.x / helpET::kParallax;
    if (!topLayer_) return;
    topLayer_->setPosition(CGPointMake(c, 0));
    if (auto* help = dynamic_cast<helpET*>(topLayer_)) help->setPosObj(CGPointMake(-c, 320));
}

void HelpScrollView::passTouchesBegan(const pf::TouchList& touches, pf::Event* event) {
    // A touch that has become a drag isn't passed on, so swiping across the back button doesn't
    // press it.
    if (isDragging()) return;
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->touchesBegan(touches, event);
}

void HelpScrollView::passTouchesEnded(const pf::TouchList& touches, pf::Event* event) {
    if (isDragging()) return;
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->touchesEnded(touches, event);
}

// ---------------------------------------------------------------- screen

helpET::helpET(float interval) : V15EventTarget(interval) {}
helpET::~helpET() = default;

HelpScrollView* helpET::scrollView() const { return controller_ ? controller_->helpScrollView() : nullptr; }

void helpET::addStartImages(std::vector<std::string>& images) const {
    for (const char* atlas : kHelpAtlases) images.push_back(std::string(atlas) + ".png");
    images.emplace_back(kHelpBackButton);
}

void helpET::start() {
    V15Util::setInterval(2);
    for (const char* atlas : kHelpAtlases) V15Util::addAtlasSprite(atlas);
    const bool realRetina = V15Util::isRealRetina();
    // The load scale belongs to the reader, not to this scene, so it is put back to 1 straight
    // after the read; otherwise later scenes would be read at 2 as well.
    if (realRetina) CCBReader::setLoadScale(2);
    m_Builder = CCBReader::nodeGraphFromFile("rule_ui.ccb", this);
    if (realRetina) CCBReader::setLoadScale(1);
    if (!m_Builder) m_Builder = CCNode::node();
    m_Builder->setScale(1.0f);
    setIsTouchEnabled(true);
    controller_ = pf::make<ScrollViewController>();
    controller_->setHandle(ScrollViewController::kHelp);
    if (pf::View* view = controller_->getView())
        if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->addSubview(view);
    addChild(m_Builder);
    setVisible(true);
    if (CCSprite* back = CCSprite::spriteWithFile(kHelpBackButton)) {
        back->setAnchorPoint(CGPointMake(0, 1));
        // This is the place setPosObj() gives the button for a shift of 0, so it doesn't jump at
        // the first scroll. The tag is how the touch code finds it again.
        back->setPosition(CGPointMake(12, 350));
        m_Builder->addChild(back, 10, kBack);
    }
}

void helpET::close() {
    // The screen outlives its scene, so the shift left by scrolling has to be undone here.
    setPosition(CGPointZero);
    if (controller_) {
        controller_->initPosition();
        if (pf::View* view = controller_->getView()) view->removeFromSuperview();
        controller_ = nullptr;
    }
    removeAllChildrenWithCleanup(true);
    m_Builder = nullptr;
    setIsTouchEnabled(false);
    for (const char* atlas : kHelpAtlases) V15Util::delAtlasSprite(atlas);
    V15Util::setInterval(1);
}

void helpET::setPosObj(CGPoint p) {
    if (!m_Builder) return;
    if (CCNode* strip = m_Builder->getChildByTag(kStrip)) strip->setPosition(p);
    if (CCNode* back = m_Builder->getChildByTag(kBack)) back->setPosition(CGPointMake(p.x + 12, 350));
    if (CCNode* deco = m_Builder->getChildByTag(kDecoration)) deco->setPosition(CGPointMake(p.x + 349, p.y - 5));
}

void helpET::changeTitle() {
    // The stage select fades in when it finds stage 0 selected.
    globalData::sharedClass()->setSelectStage(0);
    screens::goToScreen(kETTitle);
    setVisible(false);
}

// Content moves 480 points per page but the layer only 480 / 1.1, about 436.4, so a touch is some
// 43.6 points further off with each page; 44 is that figure rounded. A touch at 980 is on page
// index 2 and becomes 980 - 88 = 892, where the exact value is about 892.7. On the last page the
// rounding adds up to about 2 points.
float helpET::pageCorrection(float contentX) {
    // A bounce past either end counts as the nearest page.
    const int k = std::clamp(static_cast<int>(std::floor(contentX / 480)), 0, HelpScrollView::kPages - 1);
    return 44.0f * static_cast<float>(k);
}

bool helpET::isTouchInside(CCNode* node, pf::Touch* touch) const {
    if (!node || !touch) return false;
    // The touch is located in the view it began in: the scroll view's content when it lies over the GL view.
    CGPoint p = screens::glPoint(touch);
    p.x -= pageCorrection(p.x);
    return screens::hits(node, p);
}

void helpET::ccTouchesBegan(const pf::TouchList& touches, pf::Event*) {
    if (m_Builder) isTouchInside(m_Builder->getChildByTag(kBack), screens::firstTouch(touches));
}

void helpET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    if (!m_Builder) return;
    CCNode* back = m_Builder->getChildByTag(kBack);
    if (!isTouchInside(back, screens::firstTouch(touches))) return;
    SoundManager::sharedSoundManager()->playSoundWithKey("MENU_CLICK");
    // The change of screen is handed to the button animation as its callback instead of being made
    // here.
    UiAniMaker::ButtonAnimation(back, kETHelp, callfunc_selector(helpET::changeTitle), UiAniMaker::kBounce);
}
