/*
 * Shows one face of a shared popup layout over a screen and closes it again. show loads the
 * layout, attaches the popup to the screen, picks the child tagged with the requested type and
 * finds that face's menu. Touches go to that menu with the horizontal offset taken out, and its
 * selectors lead to touchedYES or touchedNO, which both end in the same teardown. show raises
 * popupET's active flag and touchedYES lowers it, so the two must stay paired.
 */
#include "screens/title_popupET.h"

#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/menus/CCMenu.h"
#include "framework/CCBReader.h"
#include "framework/V15ETMgr.h"
#include "framework/popupET.h"
#include "screens/ScreenKit.h"

CCB_SELECTOR(title_popupET, touchedYES);
CCB_SELECTOR(title_popupET, touchedNO);

namespace {
bool gActive = false;
int gTouchedState = 0;
}  // namespace

bool title_popupET::isActive() { return gActive; }
void title_popupET::setActive(bool active) { gActive = active; }
int title_popupET::isTouchedState() { return gTouchedState; }
void title_popupET::setIsTouchedState(int state) { gTouchedState = state; }

void title_popupET::show(int type, V15EventTarget* screen) {
    if (!screen) return;
    // Leaving the old parent may drop the last reference, and the rest of show still uses this
    // object.
    pf::Ref<title_popupET> keep(this);
    if (parent()) removeFromParentAndCleanup(true);
    m_Builder_Title = CCBReader::nodeGraphFromFile("ks_title_pop.ccb", this);
    if (m_Builder_Title) {
        m_Builder_Title->setScale(1.0f);
        addChild(m_Builder_Title);
    }
    offsetX_ = 0;
    targetET_ = screen;
    screen->addChild(this, kZOrder);
    setIsTouchEnabled(true);
    CCNode* face = m_Builder_Title ? m_Builder_Title->getChildByTag(type) : nullptr;
    if (type == 7 && face) {
        face->setVisible(true);
        face->runAction(CCMoveTo::actionWithDuration(0.5f, CGPointMake(240, 160)));
    }
    // touchedNO and movePosition need the type later: one to pick its extra step, the other to
    // find the face.
    selectTag_ = type;
    menu_ = face ? dynamic_cast<CCMenu*>(face->getChildByTag(kMenuTag)) : nullptr;
    popupET::setIsTouchedState(0);
    popupET::setActive(true);
}

void title_popupET::touchedYES(pf::Object*) {
    pf::Ref<title_popupET> keep(this);
    removeAllChildrenWithCleanup(true);
    m_Builder_Title = nullptr;
    // menu_ points into the layout just released, so it is cleared too and later touches find no
    // menu.
    menu_ = nullptr;
    if (parent()) removeFromParentAndCleanup(true);
    popupET::setActive(false);
}

void title_popupET::touchedNO(pf::Object* sender) {
    if (selectTag_ == 7) {
        if (V15EventTarget* menu = KLETMgr::sharedMgr()->getET(kETStageSelect)) menu->setIsTouchEnabled(true);
    }
    touchedYES(sender);
}

void title_popupET::movePosition(CGPoint offset) {
    CCNode* face = m_Builder_Title ? m_Builder_Title->getChildByTag(selectTag_) : nullptr;
    // The offset adds to the current position, so repeated calls accumulate.
    if (face) face->setPosition(CGPointMake(face->position().x + offset.x, face->position().y + offset.y));
}

CGPoint title_popupET::menuPoint(const pf::TouchList& touches) const {
    CGPoint p = screens::glPoint(screens::firstTouch(touches));
    // A touch at x = 300 with an offset of 40 reaches the menu as 260.
    p.x -= offsetX_;
    return p;
}

void title_popupET::ccTouchesBegan(const pf::TouchList& touches, pf::Event*) {
    if (menu_ && !touches.empty()) menu_->touchBegin(menuPoint(touches));
}

void title_popupET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    if (menu_ && !touches.empty()) menu_->touchEnd(menuPoint(touches));
}
