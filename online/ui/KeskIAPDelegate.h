// The game's purchase front: the sixteen store products, the store wrapper's
// delegate, delivery of bought lives packs into the global game state, the
// thank-you, restore and no-network alerts, the activity indicator, the
// buy-item record of the game log and the shop's rebuild after a purchase or
// a restore. Log lines start with "KeskIAPDelegate :: ".
//
// Delivery is never lost nor doubled: a purchase's transaction id is saved
// with the lives it brings (one write of the game state) and the store
// transaction is finished only afterwards. A purchase reported again after a
// crash between the two is recognised by its id and only finished.
#pragma once

#include <string>
#include <vector>

#include "online/HLPurchaser.h"
#include "platform/foundation/Object.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Controls.h"

// What the shop screen tells the purchase front for the buy-item record.
class ShopPurchaseContext {
public:
    virtual ~ShopPurchaseContext() = default;
    virtual int ETIndexNumberBeforeEnterTheShop() const = 0;
    virtual int lastBoughtItemSaleType() const = 0;
    virtual int lastStage() const = 0;
};

class KeskIAPDelegate : public pf::Object, public HLPurchaserDelegate, public pf::AlertViewDelegate {
public:
    PF_CLASS(KeskIAPDelegate)
    // The application's product prefix; identifiers are this, ".", and iap00 to iap15.
    static constexpr const char* kProductPrefix = "com.kesklunge.game";
    // The user-defaults key of the ids of delivered purchases.
    static constexpr const char* kDeliveredKey = "KeskDeliveredPurchases";
    // Ids kept in that list (far more than can be unfinished at once).
    static constexpr size_t kDeliveredKept = 256;

    // Made on first use under a lock.
    static KeskIAPDelegate* sharedKeskIAPDelegate();
    // Drops the shared instance (tests; a restart).
    static void purgeSharedKeskIAPDelegate();

    KeskIAPDelegate();
    ~KeskIAPDelegate() override;

    const std::vector<std::string>& productArray() const { return productArray_; }
    const std::vector<std::string>& payedProductArray() const { return payedProductArray_; }
    HLPurchaser* hlPurchaser() const { return hlPurchaser_; }
    pf::ActivityIndicatorView* activityIndicatorView() const { return activityIndicatorView_; }

    bool iapAvailableCheck();
    void requestProduct();
    void purchaseProductWithKey(const std::string& identifier);
    void restorePurchasedProduct();
    // Delivers one product by its ending: false (nothing delivered) for an
    // identifier that is not one of the sixteen.
    bool illGiveYouThisSUPERPAWESOMEroduct(const std::string& identifier);
    // The lives pack (1 to 3) a product delivers, 0 for an unknown one.
    static int packOfProduct(const std::string& identifier);
    void makeActivityIndicator();
    void stopActiityIndicator();

    void callBackInAppPurchaseImpossible() override;
    void callBackProductsRequestFail() override;
    void callBackPurchasedProduct(pf::PaymentTransaction* transaction) override;
    void callBackRestoreCompleted() override;
    void callBackRestoreFailWithError(int errorCode) override;
    void callBackProductsRequestSuccess() override;
    void callBackPurchasing() override;
    void callBackPurchaseFailWithTransaction(pf::PaymentTransaction* transaction) override;
    void callBackAlreadyPaidThisItem(pf::PaymentTransaction* transaction) override;
    void callBackPurchasingCancel(pf::PaymentTransaction* transaction) override;

    void alertViewClickedButtonAtIndex(pf::AlertView*, int) override {}

private:
    void makeProduct();
    void showAlert(const std::string& title, const std::string& message);
    void reopenShop();

    std::vector<std::string> productArray_;
    std::vector<std::string> payedProductArray_;
    pf::Ref<HLPurchaser> hlPurchaser_;
    pf::Ref<pf::ActivityIndicatorView> activityIndicatorView_;
};
