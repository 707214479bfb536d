/*
 * Puts one of two popup scenes over a screen and answers its buttons until it closes. show() sets
 * the order: it tells the delegate, loads the art, reads the scene with this popup as its owner,
 * joins the screen's layer and then starts the animation for the type. One flag, shared by show(),
 * start() and close(), pairs the loading of the art with its release. A landing popup can be laid
 * on top; its two callbacks turn the popup's touches and those of the door's menu off and on
 * together.
 */
#include "screens/gamePopupET.h"

#include "engine/core/actions/CCActionEase.h"
#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/actions/CCRepeatForever.h"
#include "engine/core/menus/CCMenu.h"
#include "framework/CCBReader.h"
#include "framework/CCSpritePlay.h"
#include "framework/V15AniMgr.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "online/StoreLinks.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"

CCB_SELECTOR(gamePopupET, touchedLink);
CCB_SELECTOR(gamePopupET, showLandingPopup);

gamePopupET::gamePopupET(float interval) : popupET(interval) {}
gamePopupET::~gamePopupET() = default;

gamePopupET* gamePopupET::makeET(float interval) { return pf::autoreleaseNew(new gamePopupET(interval)); }

void gamePopupET::loadArt() {
    // show() loads the art before addChild(), and start() may ask again for the same showing, so a
    // repeated call must do nothing.
    if (artLoaded_) return;
    artLoaded_ = true;
    V15Util::addAtlasSprite("ks_popup");
    V15Util::addAtlasSprite("game_ui");
    V15Util::addAtlasSprite("ks_popup_door");
    V15AniMgr::sharedV15AniMgr()->makeAniDataAtFile(kBling);
}

void gamePopupET::dropArt() {
    if (!artLoaded_) return;
    artLoaded_ = false;
    V15Util::delAtlasSprite("ks_popup");
    V15Util::delAtlasSprite("game_ui");
    V15Util::delAtlasSprite("ks_popup_door");
    V15AniMgr::sharedV15AniMgr()->deleteAniDataAtFile(kBling);
}

// The scene is read before the popup joins its screen, so the art is loaded by
// whichever comes first, and dropped when the popup leaves.
void gamePopupET::start() { loadArt(); }
void gamePopupET::close() { dropArt(); }

void gamePopupET::show(int type, V15EventTarget* screen) {
    // Types 7 and 8 pick a scene; another type leaves the name null and is refused before the
    // delegate is told or a member changes.
    const char* file = type == kLoopType ? "ks_popup_wloop.ccb" : type == kDoorType ? "ks_endingdoor.ccb" : nullptr;
    if (!file || !screen) {
        pf::logf("WARNING! gamePopupET::show: no popup of type %d", type);
        return;
    }
    // makeET() hands out an autoreleased popup and the delegate runs before the screen's layer
    // takes it as a child, so this reference keeps it alive for the whole call.
    pf::Ref<gamePopupET> keep(this);
    if (_delegate) _delegate->popupWillShown();
    loadArt();
    m_Builder_Menu = CCBReader::nodeGraphFromFile(file, this);
    if (m_Builder_Menu) {
        m_Builder_Menu->setScale(1.0f);
        getCurrentLayer()->addChild(m_Builder_Menu);
    }
    offsetX = 0;
    targetET = screen;
    screen->getCurrentLayer()->addChild(this, kPopupZOrder);
    setIsTouchEnabled(true);
    // The scene's main node carries the popup type as its tag, which is why kDoorType and
    // kButtonsTag are both 8.
    CCNode* face = m_Builder_Menu ? m_Builder_Menu->getChildByTag(type) : nullptr;
    if (type == kLoopType && face) {
        face->setVisible(true);
        face->runAction(CCScaleTo::actionWithDuration(0.1f, 0.5f));
    } else if (type == kDoorType) {
        popEndingDoorButtons();
    }
    selectTag = type;
    menu = face ? dynamic_cast<CCMenu*>(face->getChildByTag(kMenuTag)) : nullptr;
    // Clears the mark left by a button of an earlier popup; the mark is shared by the popups, and
    // the stage select reads it too.
    setIsTouchedState(0);
    setActive(true);
}

// The door's buttons are the items of the menu inside the tag-8 node.
CCNode* gamePopupET::doorButtons() const {
    CCNode* node = m_Builder_Menu ? m_Builder_Menu->getChildByTag(kButtonsTag) : nullptr;
    return node ? node->getChildByTag(kMenuTag) : nullptr;
}

void gamePopupET::popEndingDoorButtons() {
    CCNode* buttons = doorButtons();
    if (!buttons) return;
    // The actions all start in the same call, so the buttons grow together over 0.1 s whatever the
    // order of the tags.
    for (int tag : {0, 1, 3, 2})
        if (CCNode* b = buttons->getChildByTag(tag)) b->runAction(CCScaleTo::actionWithDuration(0.1f, 1.0f));
    // The delay matches the 0.1 s growth, so the wiggle starts once the buttons have reached full
    // size.
    runAction(CCSequence::actions({CCDelayTime::actionWithDuration(0.1f),
                                   CCCallFunc::actionWithTarget(this, callfunc_selector(gamePopupET::wiggle))}));
    V15CCSprite* bling = pf::autoreleaseNew(new V15CCSprite());
    bling->init();
    bling->setPosition(CGPointMake(289, 175));
    // doorButtons() returned a node above, which proves that both the scene and its tag-8 node
    // exist here.
    m_Builder_Menu->getChildByTag(kButtonsTag)->addChild(bling, 5);
    playAnimation(bling, kBling, 0, true);
}

void gamePopupET::wiggle() {
    CCNode* buttons = doorButtons();
    CCNode* button = buttons ? buttons->getChildByTag(kWiggleButton) : nullptr;
    if (!button) return;
    auto turn = [](float angle) {
        return CCEaseSineInOut::actionWithAction(CCRotateTo::actionWithDuration(0.1f, angle));
    };
    // One round lasts 1.5 s: two swings of 0.2 s, a pause of 0.1 s after the first and 1 s after
    // the second. It ends at angle 0, so the repeats join without a jump.
    auto* once =
        static_cast<CCActionInterval*>(CCSequence::actions({turn(10), turn(0), CCDelayTime::actionWithDuration(0.1f),
                                                            turn(10), turn(0), CCDelayTime::actionWithDuration(1.0f)}));
    button->runAction(CCRepeatForever::actionWithAction(once));
}

void gamePopupET::closePopup() { closeWith(true); }

void gamePopupET::touchedLink(pf::Object*) {
    if (pf::Application* app = pf::Application::shared()) app->openURL(storelinks::kPaidEdition);
    // Following the link also counts as pressing yes, even when there is no application object to
    // open it.
    touchedYES();
}

void gamePopupET::showLandingPopup(pf::Object*) {
    LandingpagePopup* landing =
        LandingpagePopup::popupWithDelegate(this, CGPointZero, 8, globalData::sharedClass()->selectStage());
    landing->setPosition(CGPointZero);
    getFrontLayer()->addChild(landing, 100);
    landing_ = landing;
}

void gamePopupET::setIsTouchEnabledNotNow(bool on) {
    // The door's node and its menu have touch switches of their own, so turning off the popup
    // layer alone would leave the buttons live. Nodes that aren't layers are skipped.
    if (auto* layer = dynamic_cast<CCLayer*>(m_Builder_Menu ? m_Builder_Menu->getChildByTag(kButtonsTag) : nullptr))
        layer->setIsTouchEnabled(on);
    if (auto* items = dynamic_cast<CCLayer*>(doorButtons())) items->setIsTouchEnabled(on);
}

void gamePopupET::popupWillShown() { setIsTouchEnabled(false); }
void gamePopupET::popupWillDisappear(bool) { setIsTouchEnabled(true); }

void gamePopupET::popupLandingPage() {
    setIsTouchEnabled(false);
    setIsTouchEnabledNotNow(false);
    if (_delegate) _delegate->popupInnerLandingPage();
}

void gamePopupET::unPopupLandingPage() {
    // The pointer holds no reference, so it is cleared as soon as the landing popup reports that
    // it is going.
    landing_ = nullptr;
    setIsTouchEnabled(true);
    setIsTouchEnabledNotNow(true);
}
