// The shop (screen 13): the extra lives owned, one or two offers for the next
// lives pack chosen from the sale table by how many can still be bought, sale
// tags, the event mark, a restore button and a back button. Buying and
// restoring go through the purchase front, which rebuilds the screen after a
// delivered purchase or a restore.
#pragma once

#include <string>

#include "framework/V15CCSprite.h"
#include "framework/V15EventTarget.h"
#include "online/ui/KeskIAPDelegate.h"
#include "platform/foundation/Selector.h"
#include "platform/foundation/Value.h"

class ShopET;

// A sprite that performs a selector on the shop when tapped; buy buttons carry
// a product key and a sale type (0 none, 1 sale, 2 special price, 3 limited).
class ShopButton : public V15CCSprite {
public:
    PF_CLASS(ShopButton)
    pf::SEL_CallFunc excuteSelector() const { return excuteSelector_; }
    void setExcuteSelector(pf::SEL_CallFunc s) { excuteSelector_ = s; }
    pf::SEL_CallFuncO excuteSelectorWithKey() const { return excuteSelectorO_; }
    void setExcuteSelectorWithKey(pf::SEL_CallFuncO s) { excuteSelectorO_ = s; }
    ShopET* excuteTarget() const { return excuteTarget_; }
    void setExcuteTarget(ShopET* target);
    const std::string& productKey() const { return productKey_; }
    void setProductKey(const std::string& key) { productKey_ = key; }
    int saleEventType() const { return saleEventType_; }
    void setSaleEventType(int t) { saleEventType_ = t; }

    void excute() override;

private:
    pf::SEL_CallFunc excuteSelector_;
    pf::SEL_CallFuncO excuteSelectorO_;
    pf::Ref<ShopET> excuteTarget_;
    std::string productKey_;
    int saleEventType_ = 0;
};

class ShopET : public V15EventTarget, public ShopPurchaseContext {
public:
    PF_CLASS(ShopET)
    static constexpr int kBackTag = 100;
    explicit ShopET(float interval = 0) : V15EventTarget(interval) {}

    void addStartImages(std::vector<std::string>& images) const override;
    void start() override;
    void close() override;

    // 1 title, 2 stage select, 3 game over, 4 result.
    void setETIndexNumberBeforeEnterTheShop(int from) { enteredFrom_ = from; }
    int ETIndexNumberBeforeEnterTheShop() const override { return enteredFrom_; }
    int etIndexNumberBeforeEnterTheShop() const { return enteredFrom_; }
    void setLastStage(int stage) { lastStage_ = stage; }
    int lastStage() const override { return lastStage_; }
    void setLastBoughtItemSaleType(int t) { lastBoughtItemSaleType_ = t; }
    int lastBoughtItemSaleType() const override { return lastBoughtItemSaleType_; }

    void buyProductWithProductID(pf::Object* identifier);
    void refreshIAPProduct();
    void goToMainTitle();
    bool iapAvailableCheck();

    void loadResource();
    void setGBTextAndHeart(int k);
    void showShopEventMark();
    void makeLeftIAPImage(int n);
    void makeRightIAPImage(int n);
    CCNode* makeBuyButtonNodeWithSaleType(int saleType, const std::string& productKey, int leftEmptyLife);

    void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) override;

    CCNode* shopCCBNode() const { return shopCCBNode_; }
    pf::Array* touchAbleObjectArray() const { return touchAbleObjectArray_; }
    const std::string& saleInfoTextFile() const { return saleInfoTextFile_; }

private:
    pf::Ref<CCNode> shopCCBNode_;
    pf::Ref<pf::Array> touchAbleObjectArray_;
    std::string saleInfoTextFile_;
    int enteredFrom_ = 0;
    int lastStage_ = 0;
    int lastBoughtItemSaleType_ = 0;
};
