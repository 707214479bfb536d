/*
 * Turns store transactions into heart packs in the game state and answers the purchaser's
 * callbacks with log lines, alerts, an activity indicator and a reopened shop. A purchase goes
 * from purchaseProductWithKey to callBackPurchasedProduct, which gives the pack unless the
 * transaction id is already on the delivered list, and then finishes the transaction. A restore
 * gathers identifiers in payedProductArray_, and callBackRestoreCompleted raises the pack counters
 * to match them. The delivered list lives in the user defaults, so it carries over between runs.
 */
#include "online/ui/KeskIAPDelegate.h"

#include <algorithm>
#include <mutex>

#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/state/globalData.h"
#include "online/V15Analytics.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Shared.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace {

pf::SharedInstance<KeskIAPDelegate> gSharedKeskIAPDelegate;
// Guards fetching and purging the shared instance, not the use of the returned pointer. The mutex
// is not recursive, so nothing that runs inside either call may ask for the shared instance again.
std::mutex gSharedLock;

// The ending after the prefix and ".", or "" when the identifier has another form.
std::string endingOf(const std::string& identifier) {
    std::string prefix = std::string(KeskIAPDelegate::kProductPrefix) + ".";
    // The ending must be exactly five characters: the prefix with ".iap07" gives "iap07", with
    // ".iap7" it gives "". An unknown ending of the right length, such as "iap16", passes here and
    // is turned away by packOfProduct.
    if (identifier.size() != prefix.size() + 5 || identifier.compare(0, prefix.size(), prefix) != 0) return "";
    return identifier.substr(prefix.size());
}

std::vector<std::string> deliveredIds() {
    std::vector<std::string> out;
    // With nothing stored yet the list is empty, and entries that are not strings are skipped.
    if (pf::Array* a = pf::UserDefaults::standard().arrayForKey(KeskIAPDelegate::kDeliveredKey)) {
        for (size_t i = 0; i < a->count(); ++i)
            if (auto* s = dynamic_cast<pf::String*>(a->objectAtIndex(i))) out.push_back(s->str());
    }
    return out;
}

void setDeliveredIds(const std::vector<std::string>& ids) {
    pf::Array* a = pf::Array::create();
    // New ids are appended at the end, so cutting from the front drops the oldest: one id over the
    // limit makes first 1. The sizes are compared before subtracting because the unsigned
    // difference would wrap for a short list.
    size_t first = ids.size() > KeskIAPDelegate::kDeliveredKept ? ids.size() - KeskIAPDelegate::kDeliveredKept : 0;
    for (size_t i = first; i < ids.size(); ++i) a->adoptObject(new pf::String(ids[i]));
    pf::UserDefaults::standard().setObject(a, KeskIAPDelegate::kDeliveredKey);
}

}  // namespace

KeskIAPDelegate* KeskIAPDelegate::sharedKeskIAPDelegate() {
    std::lock_guard<std::mutex> lock(gSharedLock);
    return gSharedKeskIAPDelegate.get();
}

void KeskIAPDelegate::purgeSharedKeskIAPDelegate() {
    std::lock_guard<std::mutex> lock(gSharedLock);
    gSharedKeskIAPDelegate.purge();
}

KeskIAPDelegate::KeskIAPDelegate() : hlPurchaser_(pf::make<HLPurchaser>()) {
    hlPurchaser_->setDelegate(this);
    makeProduct();
}

KeskIAPDelegate::~KeskIAPDelegate() {
    // The purchaser is reference counted and may outlive this object, so its callbacks must not
    // find the old pointer.
    hlPurchaser_->setDelegate(nullptr);
    stopActiityIndicator();
}

void KeskIAPDelegate::makeProduct() {
    // Grouped by pack, not by number: six endings of pack 1, four of pack 2, six of pack 3. A new
    // ending also needs its place in packOfProduct, or buying it delivers nothing.
    static const char* const kOrder[] = {"iap00", "iap01", "iap12", "iap13", "iap14", "iap15", "iap02", "iap03",
                                         "iap04", "iap05", "iap06", "iap07", "iap08", "iap09", "iap10", "iap11"};
    productArray_.clear();
    for (const char* ending : kOrder) productArray_.push_back(std::string(kProductPrefix) + "." + ending);
}

bool KeskIAPDelegate::iapAvailableCheck() { return hlPurchaser_->checkAvailable(); }

void KeskIAPDelegate::requestProduct() { hlPurchaser_->requestProducts(productArray_); }

void KeskIAPDelegate::purchaseProductWithKey(const std::string& identifier) {
    hlPurchaser_->buyProductWithID(identifier);
}

void KeskIAPDelegate::restorePurchasedProduct() {
    if (!iapAvailableCheck()) return;
    // Emptied before the restore starts, so that products gathered by an earlier one are not
    // counted again.
    payedProductArray_.clear();
    hlPurchaser_->restoreProduct();
    globalData* state = globalData::sharedClass();
    state->setIsRestore(true);
    state->saveData();
}

// The result is 1, 2 or 3, and 0 means an unknown product. Callers rely on the 0 to refuse a
// delivery and on the range to index an array of four.
int KeskIAPDelegate::packOfProduct(const std::string& identifier) {
    std::string e = endingOf(identifier);
    if (e == "iap00" || e == "iap01" || e == "iap12" || e == "iap13" || e == "iap14" || e == "iap15") return 1;
    if (e == "iap02" || e == "iap03" || e == "iap04" || e == "iap05") return 2;
    if (e == "iap06" || e == "iap07" || e == "iap08" || e == "iap09" || e == "iap10" || e == "iap11") return 3;
    return 0;
}

bool KeskIAPDelegate::illGiveYouThisSUPERPAWESOMEroduct(const std::string& identifier) {
    globalData* state = globalData::sharedClass();
    switch (packOfProduct(identifier)) {
        case 1: state->buyHeart1(); return true;
        case 2: state->buyHeart2(); return true;
        case 3: state->buyHeart3(); return true;
        default: return false;
    }
}

void KeskIAPDelegate::makeActivityIndicator() {
    // Takes down an earlier indicator first; otherwise its reference would be overwritten and it
    // would stay on screen with nothing left to stop it.
    stopActiityIndicator();
    activityIndicatorView_ = pf::make<pf::ActivityIndicatorView>(pf::ActivityIndicatorView::StyleWhiteLarge);
    activityIndicatorView_->setCenter({240, 160});
    activityIndicatorView_->setHidesWhenStopped(true);
    if (EAGLView* view = CCDirector::sharedDirector()->openGLView()) view->addSubview(activityIndicatorView_);
    activityIndicatorView_->startAnimating();
}

void KeskIAPDelegate::stopActiityIndicator() {
    if (!activityIndicatorView_) return;
    activityIndicatorView_->stopAnimating();
    activityIndicatorView_->removeFromSuperview();
    activityIndicatorView_ = nullptr;
}

void KeskIAPDelegate::showAlert(const std::string& title, const std::string& message) {
    pf::AlertView::show(title, message, "OK", {}, this);
}

void KeskIAPDelegate::reopenShop() {
    V15ETMgr* mgr = V15ETMgr::sharedMgr();
    // The index kETShop exists only when the count is greater than it.
    if (mgr->count() <= kETShop || !CCDirector::sharedDirector()->openGLView()) return;
    mgr->addReserveListIndex(kETShop);
    mgr->updateScene();
}

void KeskIAPDelegate::callBackInAppPurchaseImpossible() {
    pf::logLine("KeskIAPDelegate :: IAP Impossible");
    showAlert("OOPS!!",
              "Sorry, you need to be on a wifi or phone network to buy stuff! Check your settings and try again.");
}

void KeskIAPDelegate::callBackProductsRequestFail() { pf::logLine("KeskIAPDelegate :: IAP Product request fail"); }

void KeskIAPDelegate::callBackProductsRequestSuccess() { pf::logLine("KeskIAPDelegate :: Products request success"); }

void KeskIAPDelegate::callBackPurchasing() {
    pf::logLine("KeskIAPDelegate :: Purchasing... ");
    makeActivityIndicator();
}

void KeskIAPDelegate::callBackPurchasedProduct(pf::PaymentTransaction* transaction) {
    const std::string& product = transaction->productIdentifier();
    pf::logLine("KeskIAPDelegate :: IAP Purchased with product " + product);
    std::vector<std::string> delivered = deliveredIds();
    const std::string& id = transaction->transactionIdentifier();
    if (std::find(delivered.begin(), delivered.end(), id) != delivered.end()) {
        // Delivered before the program ended; only the finish was missing.
        pf::logLine("KeskIAPDelegate :: already delivered " + id);
        hlPurchaser_->finishTransaction(transaction);
        return;
    }
    if (packOfProduct(product) == 0) {
        pf::logLine("KeskIAPDelegate :: unknown product " + product + ", nothing delivered");
        // Finished although nothing was given: the store keeps presenting an unfinished
        // transaction, and this one would be no better known next time. Its id is not recorded.
        hlPurchaser_->finishTransaction(transaction);
        stopActiityIndicator();
        return;
    }
    // The id goes into the same save as the lives; the transaction is finished after it.
    // The game state is loaded first: a first load saves by itself, and that save
    // must not carry the id without the lives.
    globalData::sharedClass();
    delivered.push_back(id);
    // This sets the value without forcing a write, which leaves the id to be saved together with
    // the pack given on the next line.
    setDeliveredIds(delivered);
    illGiveYouThisSUPERPAWESOMEroduct(product);
    // If the program ends before this line, the store presents the transaction again; with the id
    // saved, the check at the top then finishes it without a second pack.
    hlPurchaser_->finishTransaction(transaction);

    showAlert("Thank You!", "Purchase successful. \nLong Live Bread!");
    stopActiityIndicator();
    // The report carries zeros when the shop's slot does not exist or holds another kind of
    // object. The values are read before reopenShop, which may replace that object.
    int from = 0, sale = 0, stage = 0;
    if (V15ETMgr::sharedMgr()->count() > kETShop) {
        if (auto* shop = dynamic_cast<ShopPurchaseContext*>(V15ETMgr::sharedMgr()->getET(kETShop))) {
            from = shop->ETIndexNumberBeforeEnterTheShop();
            sale = shop->lastBoughtItemSaleType();
            stage = shop->lastStage();
        }
    }
    V15Analytics::sharedClass()->sendLogBuyItem(product, from, sale, stage);
    reopenShop();
}

void KeskIAPDelegate::callBackPurchaseFailWithTransaction(pf::PaymentTransaction*) {
    pf::logLine("KeskIAPDelegate :: ");
    stopActiityIndicator();
}

void KeskIAPDelegate::callBackPurchasingCancel(pf::PaymentTransaction*) {
    pf::logLine("KeskIAPDelegate :: ");
    stopActiityIndicator();
}

void KeskIAPDelegate::callBackAlreadyPaidThisItem(pf::PaymentTransaction* transaction) {
    pf::logLine("KeskIAPDelegate :: Already purchased this product " + transaction->productIdentifier());
    // Repeats are kept on purpose of the count: the same identifier added twice stands for two
    // packs when the restore completes.
    payedProductArray_.push_back(transaction->productIdentifier());
}

void KeskIAPDelegate::callBackRestoreCompleted() {
    pf::logLine("KeskIAPDelegate :: purcahsed product restore completed");
    if (!payedProductArray_.empty())
        showAlert("Thank You!", "Restore successful. \nLong Live Bread!");
    else
        showAlert("OOPS!", "No items to restore.");
    stopActiityIndicator();
    // Each pack counter becomes at least what the restored purchases give:
    // packs bought since, not yet in what the store restored, stay.
    int restored[4] = {0, 0, 0, 0};
    // One "iap00", one "iap12" and one "iap06" give {0, 2, 0, 1}. Unknown products fall into slot
    // 0, which is not read.
    for (const auto& p : payedProductArray_) ++restored[packOfProduct(p)];
    // With two restored packs of kind 1, a counter at 1 gets one buyHeart1 call and a counter at 3
    // gets none. Each loop needs its buyHeart call to raise the counter it tests, or it would not
    // end.
    globalData* state = globalData::sharedClass();
    while (state->cntHeart1Buy() < restored[1]) state->buyHeart1();
    while (state->cntHeart2Buy() < restored[2]) state->buyHeart2();
    while (state->cntHeart3Buy() < restored[3]) state->buyHeart3();
    reopenShop();
}

// Products gathered before the failure give nothing here; they stay in the list until the next
// restore empties it.
void KeskIAPDelegate::callBackRestoreFailWithError(int) { stopActiityIndicator(); }
