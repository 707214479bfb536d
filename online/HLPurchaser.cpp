/*
 * Links the game's purchases to the platform's payment queue. Product descriptions come first:
 * requestProducts asks for them, the reply stores them by identifier, and buyProductWithID can pay
 * only for what is already stored. Results arrive later through the queue observer callbacks,
 * which turn transaction states into delegate calls. Requests, purchases and restores pass
 * checkAvailable first, and the delegate may be null, so each call to it is guarded.
 */
#include "online/HLPurchaser.h"

#include <set>

#include "online/Reachability.h"
#include "platform/foundation/Log.h"

namespace {

// The separator goes before every item but the first: "a" and "b" give "(a, b)", and an empty list
// gives "()".
std::string joined(const std::vector<std::string>& items) {
    std::string out = "(";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out + ")";
}

}  // namespace

HLPurchaser::HLPurchaser() { pf::PaymentQueue::defaultQueue()->addTransactionObserver(this); }

// The queue and the pending requests were given this object to call back, so both ties are cut
// before it goes away.
HLPurchaser::~HLPurchaser() {
    pf::PaymentQueue::defaultQueue()->removeTransactionObserver(this);
    for (auto& r : requests_) r->cancel();
}

int HLPurchaser::internetReachabilityStatus() {
    Reachability* internet = Reachability::reachabilityForInternetConnection();
    return internet ? internet->currentReachabilityStatus() : NotReachable;
}

bool HLPurchaser::delegateNullCheck() {
    if (delegate_) return true;
    pf::logLine("HLPurchaser :: error - delegate is NULL");
    return false;
}

bool HLPurchaser::checkAvailable() {
    // A missing delegate is only logged here; the answer depends on payments and the network
    // alone.
    delegateNullCheck();
    if (pf::PaymentQueue::canMakePayments() && internetReachabilityStatus() != 0) return true;
    pf::logLine("HLPurchaser :: IAP 실행 불가");
    if (delegate_) delegate_->callBackInAppPurchaseImpossible();
    return false;
}

void HLPurchaser::requestProducts(const std::vector<std::string>& identifiers) {
    if (!checkAvailable()) return;
    pf::logLine("HLPurchaser :: productListArray - " + joined(identifiers));
    // The set drops repeated identifiers, so each one is asked for once.
    auto request = pf::make<pf::ProductsRequest>(std::set<std::string>(identifiers.begin(), identifiers.end()));
    request->setDelegate(this);
    // Stored before it starts, the request stays in the list until its reply, where it is found by
    // pointer; until then the destructor can still cancel it.
    requests_.push_back(request);
    request->start();
}

void HLPurchaser::buyProductWithID(const std::string& identifier) {
    pf::logLine("HLPurchaser :: product id - " + identifier);
    std::vector<std::string> loaded;
    for (auto& [id, p] : productDict_) loaded.push_back(id);
    pf::logLine("HLPurchaser :: product dictionary - " + joined(loaded));
    if (!checkAvailable()) return;
    auto it = productDict_.find(identifier);
    // An identifier that no reply has brought yet ends here with a log line and without a delegate
    // call, so the products must be loaded before buying.
    if (it == productDict_.end()) {
        pf::logLine("HLPurchaser :: 현재 그 이름의 제품이 없어요");
        return;
    }
    pf::logLine("HLPurchaser :: payment - " + identifier + " ");
    pf::PaymentQueue::defaultQueue()->addPayment(it->second.get());
}

void HLPurchaser::restoreProduct() {
    if (checkAvailable()) pf::PaymentQueue::defaultQueue()->restoreCompletedTransactions();
}

// A null transaction answers false without touching the queue.
bool HLPurchaser::finishTransaction(pf::PaymentTransaction* transaction) {
    return transaction && pf::PaymentQueue::defaultQueue()->finishTransaction(transaction);
}

void HLPurchaser::productsRequestDidReceiveResponse(pf::ProductsRequest* request,
                                                    const std::vector<pf::StoreProduct*>& products,
                                                    const std::vector<std::string>& invalid) {
    std::vector<std::string> ids;
    for (auto* p : products) ids.push_back(p->productIdentifier());
    pf::logLine("HLPurchaser :: response.products - " + joined(ids));
    // An empty answer is reported as a failure but does not return early: the request still has to
    // leave the list below. Products from earlier replies stay in the dictionary.
    if (products.empty()) {
        pf::logLine("HLPurchaser :: response error - " + joined(invalid));
        if (delegate_) delegate_->callBackProductsRequestFail();
    }
    for (auto* p : products) productDict_[p->productIdentifier()] = pf::Ref<pf::StoreProduct>(p);
    std::vector<std::string> all;
    for (auto& [id, p] : productDict_) all.push_back(id);
    pf::logLine("HLPurchaser :: product dic " + joined(all));
    for (auto it = requests_.begin(); it != requests_.end(); ++it)
        if (it->get() == request) {
            // Erasing invalidates the iterator, so the loop must stop right after it. This comes
            // last because it drops the list's reference to the request.
            requests_.erase(it);
            break;
        }
}

void HLPurchaser::paymentQueueUpdatedTransactions(pf::PaymentQueue* queue,
                                                  const std::vector<pf::PaymentTransaction*>& transactions) {
    delegateNullCheck();
    std::vector<std::string> all;
    for (auto* t : queue->transactions()) all.push_back(t->transactionIdentifier() + " " + t->productIdentifier());
    pf::logLine("HLPurchaser :: payment queue transaction - " + joined(all));
    // A delegate callback may release the purchaser; this reference keeps it alive until the loop
    // is done.
    pf::Ref<HLPurchaser> keep(this);
    for (auto* t : transactions) {
        // Keeps the transaction valid through the whole case, even when it is finished before the
        // delegate sees it, as in Restored.
        pf::Ref<pf::PaymentTransaction> hold(t);
        switch (t->transactionState()) {
            case pf::PaymentTransaction::Purchasing:
                if (delegate_) delegate_->callBackPurchasing();
                break;
            case pf::PaymentTransaction::Purchased:
                // The delegate finishes it once delivered; without one it stays queued for later.
                if (delegate_) delegate_->callBackPurchasedProduct(t);
                break;
            case pf::PaymentTransaction::Failed:
                pf::logf("HLPurchaser :: in app purchase error %d", t->errorCode());
                if (t->errorCode() == pf::PaymentTransaction::kErrorPaymentCancelled) {
                    if (delegate_) delegate_->callBackPurchasingCancel(t);
                } else {
                    if (delegate_) delegate_->callBackPurchaseFailWithTransaction(t);
                    pf::logf("HLPurchaser :: in app purchase error %d", t->errorCode());
                }
                // Cancelled and failed payments are both finished here, after the delegate has
                // seen them, so the delegate has nothing to finish in either case.
                queue->finishTransaction(t);
                break;
            case pf::PaymentTransaction::Restored:
                queue->finishTransaction(t);
                if (delegate_) delegate_->callBackAlreadyPaidThisItem(t);
                break;
        }
    }
}

void HLPurchaser::paymentQueueRestoreCompletedTransactionsFinished(pf::PaymentQueue*) {
    pf::logLine("HLPurchaser :: payment queue restore completed - ");
    if (delegate_) delegate_->callBackRestoreCompleted();
}

void HLPurchaser::paymentQueueRestoreCompletedTransactionsFailed(pf::PaymentQueue*, int errorCode) {
    pf::logf("HLPurchaser :: ERROR paymentqueue restore with error - %d", errorCode);
    if (delegate_) delegate_->callBackRestoreFailWithError(errorCode);
}
