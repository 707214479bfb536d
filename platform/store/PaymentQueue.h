// A local test store in place of the phone's in-app purchase service. Its
// products come from the bundle file "store_products.txt" (one product a
// line: identifier, price and title separated by tabs; '#' starts a comment).
// A payment asks the player in an alert that says it is a local test store
// taking no payment; the answer runs the transaction through the queue's
// states purchasing, purchased or failed; a restore replays every purchase
// as a restored transaction. Tests script the answer instead of the alert.
//
// The queue keeps its unfinished transactions and the history of purchases
// in "store/queue.txt" of the data folder (readable by its owner only),
// written through a temporary file and a rename: a purchase is recorded (with
// its receipt) before any observer hears of it, and stays in the queue until
// it is finished, so one that was never delivered is reported again at the
// next start.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/AlertView.h"

namespace pf {

class StoreProduct : public Object {
public:
    PF_CLASS(StoreProduct)
    StoreProduct(std::string identifier, std::string price, std::string title)
        : identifier_(std::move(identifier)), price_(std::move(price)), title_(std::move(title)) {}
    const std::string& productIdentifier() const { return identifier_; }
    const std::string& localizedPrice() const { return price_; }
    const std::string& localizedTitle() const { return title_; }

private:
    std::string identifier_, price_, title_;
};

// Every product of the bundle file, in file order; lines that are not three
// non-empty fields are skipped with a log. Read once; reload() reads again.
class StoreCatalog {
public:
    static const std::vector<Ref<StoreProduct>>& products();
    static StoreProduct* productWithIdentifier(const std::string& identifier);
    static void reload();
};

class ProductsRequest;

class ProductsRequestDelegate {
public:
    virtual ~ProductsRequestDelegate() = default;
    virtual void productsRequestDidReceiveResponse(ProductsRequest* request, const std::vector<StoreProduct*>& products,
                                                   const std::vector<std::string>& invalidProductIdentifiers) = 0;
};

// Looks the identifiers up in the catalog; the answer comes on a later turn
// of the main run loop.
class ProductsRequest : public Object {
public:
    PF_CLASS(ProductsRequest)
    explicit ProductsRequest(std::set<std::string> identifiers) : identifiers_(std::move(identifiers)) {}
    void setDelegate(ProductsRequestDelegate* delegate) { delegate_ = delegate; }  // not retained
    void start();
    void cancel() { delegate_ = nullptr; }

private:
    std::set<std::string> identifiers_;
    ProductsRequestDelegate* delegate_ = nullptr;
};

class PaymentTransaction : public Object {
public:
    PF_CLASS(PaymentTransaction)
    enum State { Purchasing = 0, Purchased = 1, Failed = 2, Restored = 3 };
    // Error codes of a failed transaction.
    static constexpr int kErrorUnknown = 0;
    static constexpr int kErrorPaymentCancelled = 2;

    PaymentTransaction(std::string identifier, std::string productIdentifier, State state)
        : identifier_(std::move(identifier)), productIdentifier_(std::move(productIdentifier)), state_(state) {}
    const std::string& transactionIdentifier() const { return identifier_; }
    const std::string& productIdentifier() const { return productIdentifier_; }
    State transactionState() const { return state_; }
    // Set on a failed transaction.
    int errorCode() const { return errorCode_; }
    // Set on a purchased or restored one.
    const std::string& transactionReceipt() const { return receipt_; }
    // The purchase a restored transaction stands for.
    const std::string& originalTransactionIdentifier() const { return original_; }

private:
    friend class PaymentQueue;
    std::string identifier_, productIdentifier_;
    State state_;
    int errorCode_ = 0;
    std::string receipt_, original_;
};

class PaymentQueue;

class PaymentTransactionObserver {
public:
    virtual ~PaymentTransactionObserver() = default;
    virtual void paymentQueueUpdatedTransactions(PaymentQueue* queue,
                                                 const std::vector<PaymentTransaction*>& transactions) = 0;
    virtual void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue*) {}
    virtual void paymentQueueRestoreCompletedTransactionsFailed(PaymentQueue*, int /*errorCode*/) {}
};

class PaymentQueue : public Object, public AlertViewDelegate {
public:
    PF_CLASS(PaymentQueue)
    // How a payment is answered.
    enum class Answer { AskPlayer, Approve, Cancel, Fail };
    static constexpr const char* kAlertTitle = "Local Test Store";

    // Made on first use from the file of the data folder at that moment.
    static PaymentQueue* defaultQueue();
    // Forgets the default queue (the next one reads the file again), as a restart would.
    static void purgeDefaultQueue();
    // Whether payments are allowed at all (default yes).
    static bool canMakePayments();
    static void setCanMakePayments(bool allowed);

    // Observers are not retained. Unfinished transactions are reported to a
    // new observer on the next turn of the main run loop.
    void addTransactionObserver(PaymentTransactionObserver* observer);
    void removeTransactionObserver(PaymentTransactionObserver* observer);

    void addPayment(StoreProduct* product);
    // Removes a purchased, failed or restored transaction from the queue;
    // false (and nothing done) for one not in it or still purchasing.
    bool finishTransaction(PaymentTransaction* transaction);
    void restoreCompletedTransactions();

    // The transactions not yet finished, oldest first.
    std::vector<PaymentTransaction*> transactions() const;
    // The products bought so far, oldest first (what a restore replays).
    std::vector<std::string> purchaseHistory() const;

    // Scripting: the answer to later payments, how long it takes, and a
    // failure of the next restore.
    void setAnswer(Answer answer) { answer_ = answer; }
    void setResponseDelay(double seconds) { delay_ = seconds; }
    void setFailNextRestore(bool fail) { failNextRestore_ = fail; }

    static std::string storePath();

    void alertViewClickedButtonAtIndex(AlertView* alert, int buttonIndex) override;

private:
    PaymentQueue();
    void load();
    bool save();
    void notify(const std::vector<PaymentTransaction*>& updated);
    void answer(PaymentTransaction* transaction, Answer answer);
    std::string nextIdentifier();

    std::vector<PaymentTransactionObserver*> observers_;
    std::vector<Ref<PaymentTransaction>> queue_;
    std::vector<std::pair<std::string, std::string>> history_;  // transaction id, product
    long nextId_ = 1;
    Answer answer_ = Answer::AskPlayer;
    double delay_ = 0;
    bool failNextRestore_ = false;
    Ref<PaymentTransaction> asking_;                // the payment whose alert is up
    std::vector<Ref<PaymentTransaction>> waiting_;  // payments behind it
};

}  // namespace pf
