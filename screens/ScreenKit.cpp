/*
 * Shared helpers for taps and screen changes. A tap goes from a touch through GL coordinates to a
 * box test against a node, and the button hit plays its squash and then calls its action. Screen
 * changes go through the screen manager: the target index is reserved first, then the scene is
 * updated. The shop route also records where to return before it takes that same path.
 */
#include "screens/ScreenKit.h"

#include <filesystem>

#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCNode.h"
#include "framework/UiAniMaker.h"
#include "framework/V15ETMgr.h"
#include "framework/state/globalData.h"
#include "online/ui/DUVLib.h"
#include "online/StoreLinks.h"
#include "platform/foundation/Files.h"
#include "screens/ShopET.h"

namespace screens {

pf::Touch* firstTouch(const pf::TouchList& touches) { return touches.empty() ? nullptr : touches.front(); }

CGPoint glPoint(pf::Touch* touch) {
    return CCDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
}

bool hits(CCNode* node, CGPoint p) {
    if (!node) return false;
    const CGPoint pos = node->position();
    const CGPoint anchor = node->anchorPoint();
    const CGSize size = node->contentSize();
    // A node at (100, 50) with anchor (0.5, 0.5) and size 40 x 20 gives x0 = 80 and y0 = 40, so it
    // is hit for x from 80 to just under 120 and y from 40 to just under 60.
    const float x0 = pos.x - anchor.x * size.width, y0 = pos.y - anchor.y * size.height;
    return p.x >= x0 && p.x < x0 + size.width && p.y >= y0 && p.y < y0 + size.height;
}

bool isTouchInside(CCNode* node, pf::Touch* touch) { return touch && hits(node, glPoint(touch)); }

bool pressButton(CCNode* parent, pf::Touch* touch, int screen, std::initializer_list<TagButton> buttons) {
    // List order decides between overlapping buttons: the first one hit wins and the rest are not
    // tested.
    for (const TagButton& b : buttons) {
        CCNode* node = parent->getChildByTag(b.tag);
        if (isTouchInside(node, touch)) {
            UiAniMaker::ButtonAnimation(node, screen, b.action, UiAniMaker::kSquash);
            return true;
        }
    }
    return false;
}

void runAfter(CCNode* node, float delay, pf::SEL_CallFunc selector) {
    if (!node) return;
    // The node is both the runner and the target, so the selector has to be a method of the node
    // itself.
    node->runAction(
        CCSequence::actions({CCDelayTime::actionWithDuration(delay), CCCallFunc::actionWithTarget(node, selector)}));
}

void goToScreen(int index) {
    V15ETMgr* mgr = KLETMgr::sharedMgr();
    // Its images decode while this screen leaves.
    if (V15EventTarget* next = mgr->getET(index)) next->preloadStartImages();
    mgr->addReserveListIndex(index);
    mgr->updateScene();
}

void goToShopFrom(int from) {
    if (auto* shop = dynamic_cast<ShopET*>(KLETMgr::sharedMgr()->getET(kETShop)))
        shop->setETIndexNumberBeforeEnterTheShop(from);
    globalData::sharedClass()->setSelectStage(100);
    goToScreen(kETShop);
}

void openPromotionBoard(DUVGeneralDelegate* delegate) {
    DUVLib::initWithAppID(std::to_string(storelinks::kAppStoreId));
    DUVLib::setServerType(DUVLib::kServerProduction);
    DUVLib::requestDUVViewWithDelegate(delegate);
}

std::string tableName(const std::string& name) {
    const std::string downloaded = pf::documentsDirectory() + "/" + name;
    // With the error code passed in, a failed file check counts as "not there" and falls back to
    // the plain name instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(downloaded + ".txt", ec)) return downloaded;
    return name;
}

}  // namespace screens
