/*
 * Runs the credits as a tall layer moved by a scroll view laid over the GL view. A timer raises
 * the scroll view's content offset, and its scroll callback copies that offset to the layer's
 * position, so automatic scrolling and dragging take the same path. The back button is shifted the
 * other way on every move, which keeps it still on the display. start sets up the layout, the
 * scroll view and the timer in that order, and close takes them down and restores the frame
 * interval.
 */
#include "screens/creditsET.h"

#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/nodes/CCLayer.h"
#include "framework/CCBReader.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "screens/ScreenKit.h"

namespace {
constexpr const char* kCreditsPicture = "credits_ui";  // a JPEG atlas
constexpr const char* kCreditsAtlas = "credits_ui2";
// The greatest offset: the content less the display's height.
constexpr float kEnd = CreditsScrollView::kContentHeight - 320;
}  // namespace

// ---------------------------------------------------------------- scroll view

CreditsScrollView::CreditsScrollView(const CGRect& frame) : ScrollView(frame) {
    setContentSize(CGSizeMake(480, kContentHeight));
    setDelegate(this);
    // Without bouncing a drag stops at the ends of the content, so the layer is not pulled past
    // them.
    setBounces(false);
    setPagingEnabled(false);
}

void CreditsScrollView::loadView() {
    // Repeated calls keep the first layer. If the manager returns something other than a
    // creditsET, the pointer stays null and the scrolling methods leave the layer alone.
    if (topLayer_) return;
    topLayer_ = dynamic_cast<creditsET*>(KLETMgr::sharedMgr()->getET(kETCredits));
    down_ = true;
}

void CreditsScrollView::downScroll() {
    // The layer's height doubles as the progress, so the scrolling stops by itself at the end and
    // needs no separate counter.
    if (!topLayer_ || topLayer_->position().y >= kEnd) return;
    // The user has priority: no automatic step is taken while a finger is down or the content is
    // still gliding.
    if (!down_ || isDragging() || isTracking() || isDecelerating()) return;
    newLayerPosition_ = CGPointMake(0, topLayer_->position().y + 1);
    setContentOffset(newLayerPosition_);
}

void CreditsScrollView::initPosition() { setContentOffset(CGPointZero); }

void CreditsScrollView::scrollViewDidScroll(pf::ScrollView*) {
    // In GL terms the offset's y is 320 - offset; the layer goes up as the content goes down.
    const float glY = 320 - contentOffset().y;
    // The two subtractions cancel out: an offset of 100 gives a glY of 220 and a layer y of 100.
    newLayerPosition_ = CGPointMake(0, 320 - glY);
    if (!topLayer_) return;
    topLayer_->setPosition(newLayerPosition_);
    topLayer_->keepBackButtonInView(newLayerPosition_.y);
}

void CreditsScrollView::scrollViewWillBeginDragging(pf::ScrollView*) {
    prevY_ = contentOffset().y;
    down_ = false;
}

void CreditsScrollView::scrollViewWillBeginDecelerating(pf::ScrollView*) { down_ = false; }
// Automatic scrolling resumes from where the user left the credits, since downScroll adds to the
// layer's current position.
void CreditsScrollView::scrollViewDidEndDecelerating(pf::ScrollView*) { down_ = true; }

void CreditsScrollView::passTouchesBegan(const pf::TouchList& touches, pf::Event* event) {
    // Taps land on this view first, so they are handed on for the back button's check in
    // ccTouchesEnded.
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->touchesBegan(touches, event);
}

void CreditsScrollView::passTouchesEnded(const pf::TouchList& touches, pf::Event* event) {
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->touchesEnded(touches, event);
}

// ---------------------------------------------------------------- screen

creditsET::creditsET(float interval) : V15EventTarget(interval) {}
creditsET::~creditsET() = default;

void creditsET::addStartImages(std::vector<std::string>& images) const {
    images.insert(images.end(), {std::string(kCreditsPicture) + ".jpg", std::string(kCreditsAtlas) + ".png"});
}

void creditsET::start() {
    // Applies beyond this screen, so close sets it back to 1.
    V15Util::setInterval(2);
    V15Util::addAtlasSpriteJPG(kCreditsPicture);
    V15Util::addAtlasSprite(kCreditsAtlas);
    const bool realRetina = V15Util::isRealRetina();
    if (realRetina) CCBReader::setLoadScale(2);
    m_Builder = CCBReader::nodeGraphFromFile("credits_ui.ccb");
    // The load scale is static in CCBReader, so it is reset at once to keep later layouts from
    // loading at double scale.
    if (realRetina) CCBReader::setLoadScale(1);
    if (!m_Builder) m_Builder = CCNode::node();
    setIsTouchEnabled(true);
    m_Builder->setScale(1.0f);
    scrollView_ = pf::make<CreditsScrollView>(CGRectMake(0, 0, 480, 320));
    if (EAGLView* gl = CCDirector::sharedDirector()->openGLView()) gl->addSubview(scrollView_);
    scrollView_->loadView();
    // The resting place is taken before any scrolling, because keepBackButtonInView measures each
    // shift from it.
    if (CCNode* back = backButton()) backRest_ = back->position();
    addChild(m_Builder);
    scrollDue_ = 0;
    schedule(schedule_selector(creditsET::downScroll), 0.02f);
}

void creditsET::downScroll(float dt) {
    // One point per 0.02 s, however the frames fall (the display link runs at every second refresh here).
    scrollDue_ += dt;
    // Leftover time is carried over. At about 0.033 s a call, the first makes one step and keeps
    // 0.013; the second then has 0.046 and makes two.
    while (scrollView_ && scrollDue_ >= 0.02f) {
        scrollDue_ -= 0.02f;
        scrollView_->downScroll();
    }
}

CCNode* creditsET::backButton() const { return m_Builder ? m_Builder->getChildByTag(0) : nullptr; }

void creditsET::keepBackButtonInView(float layerY) {
    // Computed from the resting place, not the last position, so rounding does not build up. A
    // button resting at y 300 with the layer at 100 goes to 200, which is 300 on the display.
    if (CCNode* back = backButton()) back->setPosition(CGPointMake(backRest_.x, backRest_.y - layerY));
}

void creditsET::changeTitle() {
    // Scrolls back to the top before leaving, then clears the selected stage for the title.
    if (scrollView_) scrollView_->initPosition();
    globalData::sharedClass()->setSelectStage(0);
    screens::goToScreen(kETTitle);
}

void creditsET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch || !m_Builder) return;
    // Located on the display, then in the scrolled scene: the button answers where it is drawn.
    CCDirector* director = CCDirector::sharedDirector();
    const CGPoint gl = director->convertToGL(touch->locationInView(director->openGLView()));
    // The conversion takes the layer's shift into account: with the layer at 100, a tap at y 300
    // becomes 200, matching the shifted button.
    if (screens::hits(backButton(), m_Builder->convertToNodeSpace(gl))) changeTitle();
}

void creditsET::close() {
    V15Util::delAtlasSpriteJPG(kCreditsPicture);
    V15Util::delAtlasSprite(kCreditsAtlas);
    unschedule(schedule_selector(creditsET::downScroll));
    if (scrollView_) {
        // The view is its own delegate; clearing that first keeps scroll callbacks from moving the
        // layer during the teardown.
        scrollView_->setDelegate(nullptr);
        scrollView_->removeFromSuperview();
        scrollView_ = nullptr;
    }
    removeAllChildrenWithCleanup(true);
    m_Builder = nullptr;
    setIsTouchEnabled(false);
    // Scrolling has moved the layer itself, so it is put back for the screen to open at the top
    // next time.
    setPosition(CGPointZero);
    if (parent()) removeFromParentAndCleanup(true);
    V15Util::setInterval(1);
}
