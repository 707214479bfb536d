// The store wrapper: checks that purchases can be made, loads product
// descriptions, starts payments and restores, observes the payment queue and
// turns each store event into one call of its delegate. Log lines start with
// "HLPurchaser :: ".
//
// A purchased transaction is handed to the delegate unfinished: the delegate
// finishes it (finishTransaction) once the purchase is delivered and saved, so
// one that was never delivered is reported again at the next start.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/store/PaymentQueue.h"

class HLPurchaserDelegate {
public:
    virtual ~HLPurchaserDelegate() = default;
    virtual void callBackInAppPurchaseImpossible() = 0;
    virtual void callBackProductsRequestFail() = 0;
    virtual void callBackPurchasedProduct(pf::PaymentTransaction* transaction) = 0;
    virtual void callBackRestoreCompleted() = 0;
    virtual void callBackRestoreFailWithError(int errorCode) = 0;
    virtual void callBackProductsRequestSuccess() = 0;
    virtual void callBackPurchasing() = 0;
    virtual void callBackPurchaseFailWithTransaction(pf::PaymentTransaction* transaction) = 0;
    virtual void callBackAlreadyPaidThisItem(pf::PaymentTransaction* transaction) = 0;
    virtual void callBackPurchasingCancel(pf::PaymentTransaction* transaction) = 0;
};

class HLPurchaser : public pf::Object, public pf::ProductsRequestDelegate, public pf::PaymentTransactionObserver {
public:
    PF_CLASS(HLPurchaser)
    // Observes the default payment queue for the rest of its life.
    HLPurchaser();
    ~HLPurchaser() override;

    HLPurchaserDelegate* delegate() const { return delegate_; }
    void setDelegate(HLPurchaserDelegate* delegate) { delegate_ = delegate; }  // not retained

    bool delegateNullCheck();
    // Payments allowed and the internet reachable; else tells the delegate and answers false.
    bool checkAvailable();
    void requestProducts(const std::vector<std::string>& identifiers);
    void buyProductWithID(const std::string& identifier);
    void restoreProduct();
    // Removes a delivered (or undeliverable) purchase from the queue; false when
    // it was already finished.
    bool finishTransaction(pf::PaymentTransaction* transaction);

    // Loaded product descriptions by identifier.
    const std::map<std::string, pf::Ref<pf::StoreProduct>>& productDict() const { return productDict_; }

    void productsRequestDidReceiveResponse(pf::ProductsRequest* request, const std::vector<pf::StoreProduct*>& products,
                                           const std::vector<std::string>& invalidProductIdentifiers) override;
    void paymentQueueUpdatedTransactions(pf::PaymentQueue* queue,
                                         const std::vector<pf::PaymentTransaction*>& transactions) override;
    void paymentQueueRestoreCompletedTransactionsFinished(pf::PaymentQueue* queue) override;
    void paymentQueueRestoreCompletedTransactionsFailed(pf::PaymentQueue* queue, int errorCode) override;

    // The internet reachability status: 0 not reachable, 1 Wi-Fi, 2 cellular.
    static int internetReachabilityStatus();

private:
    std::map<std::string, pf::Ref<pf::StoreProduct>> productDict_;
    std::vector<pf::Ref<pf::ProductsRequest>> requests_;
    HLPurchaserDelegate* delegate_ = nullptr;
};
