/*
 * Puts one face of a popup scene over a screen and hands touches on to that face's menu. show()
 * loads the tree, attaches it and raises the shared active flag. A button handler runs the action
 * for the stored type, then closeWith() takes the popup down and tells the delegate. gShown
 * remembers which popup raised the flag, so that destroying another one leaves it up.
 */
#include "framework/popupET.h"

#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/menus/CCMenu.h"
#include "framework/CCBReader.h"
#include "framework/V15Util.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Touch.h"

CCB_SELECTOR(popupET, touchedYES);
CCB_SELECTOR(popupET, touchedNO);

namespace {

constexpr const char* kSceneFile = "ks_popup.ccb";
constexpr const char* kAtlas = "ks_popup";

bool gActive = false;
int gTouchedState = 0;
PopupServices* gServices = nullptr;
// The popup that set the active flag (not retained).
popupET* gShown = nullptr;

CGPoint glLocation(pf::Touch* touch) {
    return CCDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
}

}  // namespace

popupET::popupET() = default;
popupET::popupET(float) : popupET() {}

popupET::~popupET() {
    // Gone without a button: other screens must not stay locked out.
    if (gShown == this) {
        gShown = nullptr;
        gActive = false;
    }
    // The atlas list is counted, so this takes off the single entry that show() added for this
    // popup.
    if (atlasLoaded_) V15Util::delAtlasSprite(kAtlas);
}

popupET* popupET::makeET(float interval) { return pf::autoreleaseNew(new popupET(interval)); }

bool popupET::isActive() { return gActive; }
void popupET::setActive(bool active) { gActive = active; }
int popupET::isTouchedState() { return gTouchedState; }
void popupET::setIsTouchedState(int state) { gTouchedState = state; }
void popupET::setServices(PopupServices* services) { gServices = services; }
PopupServices* popupET::services() { return gServices; }

void popupET::show(int type, V15EventTarget* screen) {
    if (!screen) {
        pf::logf("WARNING! popupET::show: no screen for popup type %d", type);
        return;
    }
    // When the popup is shown again, leaving its old parent could release the last reference; this
    // one keeps it alive to the end of show().
    pf::Ref<popupET> keep(this);
    if (_delegate) _delegate->popupWillShown();

    // Shown again: the earlier tree and placement go first.
    if (m_Builder_Menu) {
        removeChild(m_Builder_Menu, true);
        m_Builder_Menu = nullptr;
        menu = nullptr;
    }
    if (parent()) removeFromParentAndCleanup(true);

    // Showing the same popup repeatedly adds one atlas entry in total, matching the one delete in
    // the destructor.
    if (!atlasLoaded_) {
        V15Util::addAtlasSprite(kAtlas);
        atlasLoaded_ = true;
    }
    m_Builder_Menu = CCBReader::nodeGraphFromFile(kSceneFile, this);
    if (m_Builder_Menu) {
        if (V15Util::isRetina()) m_Builder_Menu->setScale(1.0f);
        addChild(m_Builder_Menu);
    }

    // A new show drops the old offset, so setOffsetX() has to be called after show() to have an
    // effect.
    offsetX = 0;
    targetET = screen;
    screen->addChild(this, kPopupZOrder);
    setIsTouchEnabled(true);

    CCNode* face = nullptr;
    // Types 0 to 6 have a face. With type 7 the popup is still attached and marked active, but the
    // menu stays null and touches are dropped.
    if (m_Builder_Menu && type >= 0 && type < kFaceCount) face = m_Builder_Menu->getChildByTag(type);
    if (face) {
        face->setVisible(true);
        face->runAction(CCScaleTo::actionWithDuration(0.1f, 1.0f));
    }

    selectTag = type;
    menu = face ? dynamic_cast<CCMenu*>(face->getChildByTag(kMenuTag)) : nullptr;
    // Cleared at the start, so a later 1 belongs to this showing.
    gTouchedState = 0;
    gActive = true;
    gShown = this;
}

// The left and bottom edges count as inside, the right and top ones do not. A 40 x 20 node at
// (100, 50) with anchor (0.5, 0.5) covers x from 80 up to but not including 120, and y from 40 up
// to 60.
bool popupET::isTouchInside(CCNode* node, pf::Touch* touch) const {
    if (!node || !touch) return false;
    const CGPoint p = glLocation(touch);
    CGSize size = node->contentSize();
    if (!V15Util::isRetina()) {
        size.width /= 2;
        size.height /= 2;
    }
    const CGPoint pos = node->position();
    const CGPoint anchor = node->anchorPoint();
    const float left = pos.x - anchor.x * size.width;
    const float bottom = pos.y - anchor.y * size.height;
    return left <= p.x && p.x < left + size.width && bottom <= p.y && p.y < bottom + size.height;
}

CGPoint popupET::menuPoint(const pf::TouchList& touches) const {
    CGPoint p = glLocation(touches.front());
    // Undoes a horizontal shift of the popup: with offsetX 480, a touch at x 500 reaches the menu
    // as x 20.
    p.x -= offsetX;
    return p;
}

void popupET::ccTouchesBegan(const pf::TouchList& touches, pf::Event*) {
    // The menu is null before show(), after closing and when the type has no face.
    if (touches.empty() || !touches.front() || !menu) return;
    menu->touchBegin(menuPoint(touches));
}

void popupET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    if (touches.empty() || !touches.front() || !menu) return;
    menu->touchEnd(menuPoint(touches));
}

void popupET::touchedYES(pf::Object*) {
    switch (selectTag) {
        case 0:
            if (gServices) gServices->rateIt();
            break;
        case 1:
            gTouchedState = 1;
            if (gServices) {
                gServices->sendLogSendPresent();
                gServices->giftApp();
            }
            break;
        default: break;
    }
    closeWith(true);
}

void popupET::touchedNO(pf::Object*) {
    switch (selectTag) {
        case 0:
            if (gServices) gServices->laterRate();
            break;
        // NO sets the same value as YES, so the state tells that the gift prompt was answered, not
        // how.
        case 1: gTouchedState = 1; break;
        default: break;
    }
    closeWith(false);
}

void popupET::closeWith(bool yes) {
    // The button's handling runs inside this popup's touch call: leaving the
    // screen must not free it before that returns.
    retain();
    autorelease();
    // Both pointers refer into the child tree, so they are cleared before the tree is removed.
    m_Builder_Menu = nullptr;
    menu = nullptr;
    removeAllChildrenWithCleanup(true);
    removeFromParentAndCleanup(true);
    targetET = nullptr;
    // Lowered before the delegate is called, because a popup shown from that callback raises the
    // flag again and must keep it.
    gActive = false;
    if (gShown == this) gShown = nullptr;
    // Cleared first so that the delegate may show this popup again.
    kspopupProtocol* delegate = _delegate;
    // A delegate serves one showing and must be set again for the next; one set during the
    // callback survives.
    _delegate = nullptr;
    if (delegate) delegate->popupWillDisappear(yes);
}

void popupET::movePosition(CGPoint offset) {
    if (!m_Builder_Menu || selectTag < 0 || selectTag >= kFaceCount) return;
    CCNode* face = m_Builder_Menu->getChildByTag(selectTag);
    if (!face) return;
    const CGPoint p = face->position();
    // The offset is added to the present position, so repeated calls add up.
    face->setPosition(CGPointMake(p.x + offset.x, p.y + offset.y));
}
