/*
 * Builds the shop from the number of extra lives already bought, and turns taps into store
 * requests. start loads the art, picks the sale table, then shows the owned lives and up to two
 * offers, with the count still to be bought choosing the table row. The offers and the restore and
 * back buttons are put in one touch list, which ccTouchesEnded searches for the button under a
 * finger. A buy button carries its product key through the button animation to the purchase front.
 * close drops the list, the node tree and the atlas together.
 */
#include "screens/ShopET.h"

#include <cstdlib>

#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/actions/CCRepeatForever.h"
#include "engine/core/nodes/CCNode.h"
#include "engine/core/sprites/CCSprite.h"
#include "framework/CCBReader.h"
#include "framework/UiAniMaker.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/ParsMgr.h"
#include "framework/state/globalData.h"
#include "online/ThreadFileDownloader.h"
#include "platform/foundation/Log.h"
#include "screens/ScreenKit.h"

namespace {

constexpr const char* kShopAtlas = "shop_ui";

// One offer's pictures: lives picks the ks_shop_heart frame, and a non-null former means an older
// price is drawn beside the current one.
struct Offer {
    int lives;
    const char* price;
    const char* former;  // nullptr: none
};

// What an ending shows; nullptr for an ending outside iap00 to iap15.
const Offer* offerOf(const std::string& ending) {
    // The table is static, so the pointer handed back stays valid after the call. Several endings
    // share the same pictures and differ only in the product they buy, such as iap00, iap12 and
    // iap14.
    static const struct {
        const char* ending;
        Offer offer;
    } kOffers[] = {
        {"iap00", {1, "ks_shop_cash_c09.png", "ks_shop_cash_g19.png"}},
        {"iap12", {1, "ks_shop_cash_c09.png", "ks_shop_cash_g19.png"}},
        {"iap14", {1, "ks_shop_cash_c09.png", "ks_shop_cash_g19.png"}},
        {"iap01", {1, "ks_shop_cash_c19.png", nullptr}},
        {"iap13", {1, "ks_shop_cash_c19.png", nullptr}},
        {"iap15", {1, "ks_shop_cash_c19.png", nullptr}},
        {"iap02", {2, "ks_shop_cash_c09.png", "ks_shop_cash_g39.png"}},
        {"iap03", {2, "ks_shop_cash_c19.png", "ks_shop_cash_g39.png"}},
        {"iap04", {2, "ks_shop_cash_c29.png", "ks_shop_cash_g39.png"}},
        {"iap05", {2, "ks_shop_cash_c39.png", nullptr}},
        {"iap06", {3, "ks_shop_cash_c09.png", "ks_shop_cash_g59.png"}},
        {"iap07", {3, "ks_shop_cash_c19.png", "ks_shop_cash_g59.png"}},
        {"iap08", {3, "ks_shop_cash_c29.png", "ks_shop_cash_g59.png"}},
        {"iap09", {3, "ks_shop_cash_c39.png", "ks_shop_cash_g59.png"}},
        {"iap10", {3, "ks_shop_cash_c49.png", "ks_shop_cash_g59.png"}},
        {"iap11", {3, "ks_shop_cash_c59.png", nullptr}},
    };
    for (const auto& o : kOffers)
        if (ending == o.ending) return &o.offer;
    // An empty ending also lands here, which is how a blank table cell or a key without the prefix
    // comes to show no offer.
    return nullptr;
}

std::string prefixDot() { return std::string(KeskIAPDelegate::kProductPrefix) + "."; }

// A cell of the table as text ("" when missing).
std::string cellText(pf::Array* table, const char* key, int row) {
    // A missing table is treated like a missing cell. Cells may be held as text or as numbers, and
    // both come back as text, so a number 2 gives "2".
    pf::Object* value = table ? JSONParser::getValueWithKey(table, key, row) : nullptr;
    if (auto* s = pf::cast<pf::String>(value)) return s->str();
    if (auto* n = pf::cast<pf::Number>(value)) return std::to_string(n->intValue());
    return "";
}

// A missing or non-numeric cell reads as 0 because atoi returns 0 for it. For an event column that
// means no sale tag.
int cellInt(pf::Array* table, const char* key, int row) { return std::atoi(cellText(table, key, row).c_str()); }

// Gives nullptr when the frame yields no sprite, so each caller checks the result before adding
// it.
CCSprite* frameSprite(const char* name, CGPoint at) {
    CCSprite* s = CCSprite::spriteWithSpriteFrameName(name);
    if (s) s->setPosition(at);
    return s;
}

}  // namespace

void ShopButton::setExcuteTarget(ShopET* target) { excuteTarget_ = target; }

void ShopButton::excute() {
    if (!excuteTarget_) return;
    // A product key decides the route: with one, the selector that takes an object is used and
    // receives the key as a pf::String; without one, the plain selector is used, as for restore.
    if (!productKey_.empty()) {
        UiAniMaker::ButtonAnimation(this, kETShop, excuteSelectorO_, 0, pf::make<pf::String>(productKey_).get());
        // The sale type is kept on the shop because the purchase call carries only the key; the
        // shop offers it again through lastBoughtItemSaleType.
        excuteTarget_->setLastBoughtItemSaleType(saleEventType_);
    } else {
        UiAniMaker::ButtonAnimation(this, kETShop, excuteSelector_, 0);
    }
}

void ShopET::addStartImages(std::vector<std::string>& images) const {
    images.push_back(std::string(kShopAtlas) + ".png");
}

void ShopET::start() {
    // The list must exist before loadResource, which adds the back and restore buttons to it.
    touchAbleObjectArray_ = pf::make<pf::Array>();
    loadResource();
    const int e = globalData::sharedClass()->getCntBuyHeart();
    // The store is asked for its products, and a downloaded sale table used,
    // once the start-up downloads are complete: until then (offline, say) the
    // shipped table shows and no store request puts up its alert.
    saleInfoTextFile_ = "Sale_List";
    if (ThreadFileDownloader::isComplete()) {
        KeskIAPDelegate::sharedKeskIAPDelegate()->requestProduct();
        saleInfoTextFile_ = screens::tableName("Sale_List");
    }
    setGBTextAndHeart(e + 2);
    showShopEventMark();
    // Lives still to be bought, which is also the sale table's row: none bought gives row 3, two
    // bought gives row 1, and three bought gives 0, the sold-out case.
    const int n = 3 - e;
    makeLeftIAPImage(n);
    makeRightIAPImage(n);
    setIsTouchEnabled(true);
}

void ShopET::loadResource() {
    // The atlas comes first, since the sprites made by frame name below and in the offer code take
    // their pictures from loaded frames.
    V15Util::addAtlasSprite(kShopAtlas);
    shopCCBNode_ = CCBReader::nodeGraphFromFile("shop_ui.ccb", this);
    // An empty node stands in when the layout fails to load, so the later child lookups and
    // additions still have a node to work on.
    if (!shopCCBNode_) shopCCBNode_ = CCNode::node();
    getCurrentLayer()->addChild(shopCCBNode_);

    ShopButton* back = CCSprite::spriteWithFile<ShopButton>("ks_menu_btn.png");
    if (!back) back = pf::autoreleaseNew(new ShopButton());
    back->setPosition(CGPointMake(12, 350));
    back->setAnchorPoint(CGPointMake(0, 1));
    back->setExcuteSelector(callfunc_selector(ShopET::goToMainTitle));
    back->setExcuteTarget(this);
    // The tag makes ccTouchesEnded treat this button apart from the others. It is added to the
    // list first, so it also wins where buttons overlap.
    back->setTag(kBackTag);
    touchAbleObjectArray_->addObject(back);

    if (ShopButton* restore = CCSprite::spriteWithSpriteFrameName<ShopButton>("ks_icon_purchase.png")) {
        restore->setPosition(CGPointMake(399, 189));
        restore->setAnchorPoint(CGPointMake(0, 1));
        restore->setExcuteSelector(callfunc_selector(ShopET::refreshIAPProduct));
        restore->setExcuteTarget(this);
        touchAbleObjectArray_->addObject(restore);
        shopCCBNode_->addChild(restore);
    }
    getCurrentLayer()->addChild(back);
}

void ShopET::setGBTextAndHeart(int k) {
    // Both are hidden first and then shown again if needed. k is the bought count plus 2: with
    // none bought, k is 2 and child 10 comes back with no marks; with two bought, k is 4, so child
    // 12 shows and marks 1 and 2 pulse.
    if (CCNode* n = shopCCBNode_->getChildByTag(10)) n->setVisible(false);
    if (CCNode* n = shopCCBNode_->getChildByTag(1)) n->setVisible(false);
    if (CCNode* n = shopCCBNode_->getChildByTag(k + 8)) n->setVisible(true);
    for (int i = 1; i <= k - 2; ++i) {
        CCNode* mark = shopCCBNode_->getChildByTag(i);
        if (!mark) continue;
        mark->setVisible(true);
        // Grows for 0.2 s and shrinks back for 0.8 s, so the mark beats once a second.
        mark->runAction(CCRepeatForever::actionWithAction(static_cast<CCActionInterval*>(CCSequence::actions(
            {CCScaleTo::actionWithDuration(0.2f, 1.1f), CCScaleTo::actionWithDuration(0.8f, 1.0f)}))));
    }
}

void ShopET::showShopEventMark() {
    pf::Array* table = ParsMgr::sharedInstance()->getParsDict(screens::tableName("LifeMax_ShopEvent"));
    if (cellInt(table, "Shop_Event", 1) != 1) return;
    if (CCSprite* tag = frameSprite("ks_shop_event_tag.png", CGPointMake(456, 302))) shopCCBNode_->addChild(tag);
}

void ShopET::makeLeftIAPImage(int n) {
    if (n <= 0) {
        if (CCSprite* s = frameSprite("ks_shop_soldout.png", CGPointMake(230, 96))) shopCCBNode_->addChild(s);
        return;
    }
    pf::Array* table = ParsMgr::sharedInstance()->getParsDict(saleInfoTextFile_);
    std::string ending = cellText(table, "1st_Product_ID", n);
    // A refused row gives nullptr and the left place stays empty; the sold-out picture is only for
    // n of 0 or less.
    if (CCNode* node = makeBuyButtonNodeWithSaleType(cellInt(table, "1st_Event_ID", n), prefixDot() + ending, n))
        shopCCBNode_->addChild(node);
}

void ShopET::makeRightIAPImage(int n) {
    if (n <= 0) return;
    pf::Array* table = ParsMgr::sharedInstance()->getParsDict(saleInfoTextFile_);
    std::string ending = cellText(table, "2nd_Product_ID", n);
    // The second offer is optional, so a blank cell ends here without the log line that
    // makeBuyButtonNodeWithSaleType would write.
    if (ending.empty()) return;
    CCNode* node = makeBuyButtonNodeWithSaleType(cellInt(table, "2nd_Event_ID", n), prefixDot() + ending, n);
    if (!node || !node->children()) return;
    // The node is built at the left offer's coordinates. Each child is moved 150 points, rather
    // than the node, so the buy button goes from x 231 to 381 in its own position.
    for (uint32_t i = 0; i < node->children()->count(); ++i) {
        auto* child = static_cast<CCNode*>(node->children()->objectAtIndex(i));
        child->setPosition(CGPointMake(child->position().x + 150, child->position().y));
    }
    shopCCBNode_->addChild(node);
}

CCNode* ShopET::makeBuyButtonNodeWithSaleType(int saleType, const std::string& productKey, int n) {
    std::string key = productKey;
    const std::string prefix = prefixDot();
    // A key that lacks the prefix leaves the ending empty, and so is refused below.
    std::string ending = key.compare(0, prefix.size(), prefix) == 0 ? key.substr(prefix.size()) : "";
    // With one or two lives left to buy, iap00 and iap01 are swapped for separate products with
    // the same pictures. For example, iap00 on row 1 becomes iap14, still one life at the same
    // price picture, so only the key sent to the store changes.
    if (ending == "iap00" && n == 1) ending = "iap14";
    if (ending == "iap00" && n == 2) ending = "iap12";
    if (ending == "iap01" && n == 1) ending = "iap15";
    if (ending == "iap01" && n == 2) ending = "iap13";
    const Offer* offer = offerOf(ending);
    if (!offer) {
        // A sale row naming something the store does not sell shows no offer.
        pf::logLine("ShopET :: no product for sale row ending \"" + ending + "\"");
        return nullptr;
    }
    // Rebuilt from the ending after the swap, so the button buys the product whose offer is drawn.
    key = prefix + ending;
    CCNode* node = CCNode::node();
    if (CCSprite* s = frameSprite("ks_shop_box.png", CGPointMake(230, 96))) node->addChild(s);
    if (ShopButton* buy = CCSprite::spriteWithSpriteFrameName<ShopButton>("ks_shop_buy_0.png")) {
        buy->setPosition(CGPointMake(231, 43));
        buy->setExcuteTarget(this);
        buy->setSaleEventType(saleType);
        buy->setExcuteSelectorWithKey(callfuncO_selector(ShopET::buyProductWithProductID));
        buy->setProductKey(key);
        // Being in the list is what makes the button answer taps; being a child of the node only
        // draws it.
        touchAbleObjectArray_->addObject(buy);
        node->addChild(buy);
    }
    const std::string pack = "ks_shop_heart" + std::to_string(offer->lives) + ".png";
    if (CCSprite* s = frameSprite(pack.c_str(), CGPointMake(230, 115))) node->addChild(s);
    // With a former price the current one moves right to x 260 and leaves room for the old one at
    // 192; alone, it is centred at 230.
    if (CCSprite* s = frameSprite(offer->price, offer->former ? CGPointMake(260, 77) : CGPointMake(230, 77)))
        node->addChild(s);
    if (offer->former)
        if (CCSprite* s = frameSprite(offer->former, CGPointMake(192, 76))) node->addChild(s);
    static const char* const kTags[] = {nullptr, "ks_shop_sale.png", "ks_shop_specialprice.png", "ks_shop_limited.png"};
    // The range check keeps the index inside kTags and skips its null first entry, so type 0 and
    // unknown types show no tag.
    if (saleType >= 1 && saleType <= 3)
        if (CCSprite* s = frameSprite(kTags[saleType], CGPointMake(175, 142))) node->addChild(s);
    return node;
}

void ShopET::buyProductWithProductID(pf::Object* identifier) {
    if (auto* s = pf::cast<pf::String>(identifier))
        KeskIAPDelegate::sharedKeskIAPDelegate()->purchaseProductWithKey(s->str());
}

void ShopET::refreshIAPProduct() { KeskIAPDelegate::sharedKeskIAPDelegate()->restorePurchasedProduct(); }

// Only an entry from the title goes back there; every other origin, including the default 0, leads
// to the stage select.
void ShopET::goToMainTitle() { screens::goToScreen(enteredFrom_ == 1 ? kETTitle : kETStageSelect); }

bool ShopET::iapAvailableCheck() {
    KeskIAPDelegate* front = KeskIAPDelegate::sharedKeskIAPDelegate();
    if (!front->iapAvailableCheck()) return false;
    // The products are asked for only once the front reports that purchases are available.
    front->requestProduct();
    return true;
}

void ShopET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    if (!touchAbleObjectArray_) return;
    for (pf::Touch* touch : touches) {
        for (size_t i = 0; i < touchAbleObjectArray_->count(); ++i) {
            auto* button = static_cast<ShopButton*>(touchAbleObjectArray_->objectAtIndex(i));
            if (!screens::isTouchInside(button, touch)) continue;
            if (button->tag() == kBackTag) {
                UiAniMaker::ButtonAnimation(button, kETShop, callfunc_selector(ShopET::goToMainTitle), 2);
                // Touches are switched off once the way back has been chosen, so a further tap
                // cannot start another button.
                setIsTouchEnabled(false);
            } else {
                button->excute();
            }
            // Ends the search for this touch only, so one finger sets off at most one button while
            // other fingers are still looked up.
            break;
        }
    }
}

void ShopET::close() {
    setIsTouchEnabled(false);
    saleInfoTextFile_.clear();
    KeskIAPDelegate::sharedKeskIAPDelegate()->stopActiityIndicator();
    // From here ccTouchesEnded returns at its null check. The listed buttons each hold a pf::Ref
    // back to the shop, so the list must not outlive the screen.
    touchAbleObjectArray_ = nullptr;
    V15Util::delAtlasSprite(kShopAtlas);
    delAllObj();
    shopCCBNode_ = nullptr;
}
