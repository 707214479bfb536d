/*
 * Runs payments and restores against a catalog read from a bundle file, with no real store behind
 * it. addPayment() queues a transaction and reports it on a later turn of the main run loop; an
 * alert or a scripted answer then leads to answer(), which settles it, saves and notifies the
 * observers. The queue, the purchase history and the id counter are written together by save() and
 * read back by load(). Posted blocks hold references to the queue and its transactions, since
 * either may be let go before their turn comes.
 */
#include "platform/store/PaymentQueue.h"

#include <algorithm>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Shared.h"
#include "platform/foundation/Value.h"

namespace pf {

namespace {

std::vector<Ref<StoreProduct>>& catalog() {
    static std::vector<Ref<StoreProduct>> products;
    return products;
}
// Kept apart from the list being empty: a missing product file sets it too, so lookups do not try
// the file again until reload().
bool gCatalogLoaded = false;
bool gCanMakePayments = true;
SharedInstance<PaymentQueue> gQueue;

// Keeps empty fields, so the caller can count them: "a\t\tb" gives "a", "" and "b", and a line
// without a tab gives one field.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return out;
}

// `original` is the id of the purchase itself: the transaction's own id for a purchase, the
// earlier one for a restored transaction.
std::string makeReceipt(const PaymentTransaction* t, const std::string& original) {
    return "{\"store\":\"local-test\",\"transaction-id\":\"" + t->transactionIdentifier() + "\",\"product-id\":\"" +
           t->productIdentifier() + "\",\"original-transaction-id\":\"" + original + "\"}";
}

}  // namespace

// --- Catalog. ---

const std::vector<Ref<StoreProduct>>& StoreCatalog::products() {
    if (gCatalogLoaded) return catalog();
    // Set before the lines are read, because productWithIdentifier() below calls products() again:
    // it must get the list as filled so far, not start another load.
    gCatalogLoaded = true;
    catalog().clear();
    std::string path = Bundle::main().pathForResource("store_products", "txt");
    Data* data = path.empty() ? nullptr : readFile(path);
    if (!data) {
        logLine("store: no product file in the bundle");
        return catalog();
    }
    std::istringstream in(std::string(reinterpret_cast<const char*>(data->bytes()), data->length()));
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counts blank and comment lines too, so the number logged is the line's place in the
        // file.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        auto fields = splitTabs(line);
        // The identifier must pass the same test load() puts to products in the queue file. The
        // lookup searches the lines accepted so far, so the first of two lines with one identifier
        // wins.
        if (fields.size() != 3 || !isPlainWord(fields[0]) || fields[1].empty() || fields[2].empty() ||
            productWithIdentifier(fields[0])) {
            logf("store: product line %d skipped", number);
            continue;
        }
        catalog().push_back(Ref<StoreProduct>::adopt(new StoreProduct(fields[0], fields[1], fields[2])));
    }
    return catalog();
}

// The pointer belongs to the catalog: a caller that keeps it past a reload() needs its own Ref.
StoreProduct* StoreCatalog::productWithIdentifier(const std::string& identifier) {
    for (auto& p : catalog())
        if (p->productIdentifier() == identifier) return p.get();
    return nullptr;
}

void StoreCatalog::reload() {
    gCatalogLoaded = false;
    products();
}

// --- Products request. ---

void ProductsRequest::start() {
    // Keeps the request alive until the posted turn, even if the caller lets go of it at once.
    Ref<ProductsRequest> self(this);
    RunLoop::main().post([self] {
        // Looked at on the later turn, so a cancel() made after start() still silences the answer.
        if (!self->delegate_) return;
        std::vector<StoreProduct*> found;
        std::vector<std::string> invalid;
        StoreCatalog::products();
        // The identifiers are a set, so both lists come out sorted by identifier and without
        // repeats, not in catalog order.
        for (const auto& id : self->identifiers_) {
            if (StoreProduct* p = StoreCatalog::productWithIdentifier(id))
                found.push_back(p);
            else
                invalid.push_back(id);
        }
        self->delegate_->productsRequestDidReceiveResponse(self.get(), found, invalid);
    });
}

// --- Queue. ---

PaymentQueue* PaymentQueue::defaultQueue() {
    return gQueue.get([] {
        auto* q = new PaymentQueue();
        q->load();
        return q;
    });
}

void PaymentQueue::purgeDefaultQueue() { gQueue.purge(); }
bool PaymentQueue::canMakePayments() { return gCanMakePayments; }
void PaymentQueue::setCanMakePayments(bool allowed) { gCanMakePayments = allowed; }

PaymentQueue::PaymentQueue() = default;

std::string PaymentQueue::storePath() { return path::appendingPathComponent(dataDirectory(), "store/queue.txt"); }

// Reads back what save() wrote, one record a line, told apart by its first word. "txn T5 1 coins"
// becomes a purchased transaction T5 for coins, waiting to be finished.
void PaymentQueue::load() {
    forEachLineOfFile(storePath(), [this](const std::string& line) {
        std::istringstream fields(line);
        std::string kind, id, product;
        int state = -1;
        fields >> kind;
        if (kind == "next") {
            long n = 0;
            // Only ever raises the counter; a smaller number in the file leaves it as it is.
            if (fields >> n && n > nextId_) nextId_ = n;
        } else if (kind == "bought" && fields >> id >> product && isPlainWord(id) && isPlainWord(product)) {
            history_.emplace_back(id, product);
        } else if (kind == "txn" && fields >> id >> state >> product && isPlainWord(id) && isPlainWord(product)) {
            // A payment still being asked when the program ended took no money: it is dropped.
            if (state != PaymentTransaction::Purchased && state != PaymentTransaction::Failed) return;
            auto t = Ref<PaymentTransaction>::adopt(
                new PaymentTransaction(id, product, static_cast<PaymentTransaction::State>(state)));
            // The receipt is not in the file; built from the same id and product, it comes out as
            // answer() first made it.
            if (state == PaymentTransaction::Purchased) t->receipt_ = makeReceipt(t.get(), id);
            queue_.push_back(t);
        } else if (!line.empty()) {
            logLine("store: unreadable queue line skipped");
        }
    });
}

// Rewrites the whole file from memory. After a first payment for coins is approved it holds "next
// 2", "bought T1 coins" and "txn T1 1 coins"; finishing the transaction drops the last line and
// keeps the other two.
bool PaymentQueue::save() {
    std::string text = "next " + std::to_string(nextId_) + "\n";
    for (auto& [id, product] : history_) text += "bought " + id + " " + product + "\n";
    for (auto& t : queue_)
        if (t->state_ != PaymentTransaction::Restored)
            text += "txn " + t->identifier_ + " " + std::to_string(t->state_) + " " + t->productIdentifier_ + "\n";
    std::string file = storePath();
    createDirectories(path::deletingLastPathComponent(file));
    if (!writeFileAtomically(file, text.data(), text.size(), nullptr, FileAccess::OwnerOnly)) {
        logLine("store: cannot write the queue");
        return false;
    }
    return true;
}

// Gives the current number and moves on: "T1" leaves nextId_ at 2. The caller must save()
// afterwards, or a restart could give the same id again.
std::string PaymentQueue::nextIdentifier() { return "T" + std::to_string(nextId_++); }

void PaymentQueue::addTransactionObserver(PaymentTransactionObserver* observer) {
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return;
    observers_.push_back(observer);
    std::vector<Ref<PaymentTransaction>> pending;
    for (auto& t : queue_)
        if (t->state_ != PaymentTransaction::Purchasing) pending.push_back(t);
    if (pending.empty()) return;
    Ref<PaymentQueue> self(this);
    // By the time this runs the observer may have been removed or some transactions finished, so
    // both are looked up again. The references in `pending` keep finished ones alive for the
    // comparison.
    RunLoop::main().post([self, observer, pending] {
        if (std::find(self->observers_.begin(), self->observers_.end(), observer) == self->observers_.end()) return;
        std::vector<PaymentTransaction*> still;
        for (auto& t : pending)
            if (std::find(self->queue_.begin(), self->queue_.end(), t) != self->queue_.end()) still.push_back(t.get());
        if (!still.empty()) observer->paymentQueueUpdatedTransactions(self.get(), still);
    });
}

void PaymentQueue::removeTransactionObserver(PaymentTransactionObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Walks a copy, since an observer may add or remove observers while it is called. One removed
// meanwhile is skipped; one added has to wait for the next round. The caller must hold references
// to the transactions, which an observer may finish here.
void PaymentQueue::notify(const std::vector<PaymentTransaction*>& updated) {
    auto observers = observers_;
    for (auto* o : observers)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end())
            o->paymentQueueUpdatedTransactions(this, updated);
}

void PaymentQueue::addPayment(StoreProduct* product) {
    if (!product) return;
    auto t = Ref<PaymentTransaction>::adopt(
        new PaymentTransaction(nextIdentifier(), product->productIdentifier(), PaymentTransaction::Purchasing));
    queue_.push_back(t);
    // Records the id counter, so the number just used is not given out again after a restart;
    // load() drops the purchasing line itself.
    save();
    Ref<PaymentQueue> self(this);
    Ref<StoreProduct> item(product);
    RunLoop::main().post([self, t, item] {
        self->notify({t.get()});
        if (self->answer_ != Answer::AskPlayer) {
            // The script is read on this turn, not when addPayment() was called, and copied, so a
            // setAnswer() during the delay does not change this payment.
            Answer a = self->answer_;
            if (self->delay_ > 0)
                RunLoop::main().performAfterDelay(self->delay_, [self, t, a] { self->answer(t.get(), a); });
            else
                self->answer(t.get(), a);
            return;
        }
        // One payment is asked at a time; the others wait in order until
        // alertViewClickedButtonAtIndex() takes them up.
        if (self->asking_) {
            self->waiting_.push_back(t);
            return;
        }
        self->asking_ = t;
        AlertView::show(kAlertTitle,
                        "This is a local test store: no payment is taken and nothing is charged.\nGet \"" +
                            item->localizedTitle() + "\" (" + item->localizedPrice() + ")?",
                        "Cancel", {"Get"}, self.get());
    });
}

void PaymentQueue::alertViewClickedButtonAtIndex(AlertView*, int buttonIndex) {
    Ref<PaymentTransaction> t = asking_;
    // Cleared before answer() runs, because the test below reads it to tell whether another
    // payment may be asked.
    asking_ = nullptr;
    // "Cancel" has index 0 and "Get" index 1.
    if (t) answer(t.get(), buttonIndex == 1 ? Answer::Approve : Answer::Cancel);
    if (!waiting_.empty() && !asking_) {
        Ref<PaymentTransaction> next = waiting_.front();
        waiting_.erase(waiting_.begin());
        // A waiting entry holds only its transaction, so the title is looked up again; a product
        // gone from the catalog is shown by its identifier.
        StoreProduct* p = StoreCatalog::productWithIdentifier(next->productIdentifier());
        asking_ = next;
        AlertView::show(kAlertTitle,
                        "This is a local test store: no payment is taken and nothing is charged.\nGet \"" +
                            (p ? p->localizedTitle() : next->productIdentifier()) + "\"?",
                        "Cancel", {"Get"}, this);
    }
}

// Settles a purchasing transaction once: one already answered or no longer in the queue is left
// alone, so a late answer changes nothing.
void PaymentQueue::answer(PaymentTransaction* t, Answer a) {
    if (std::find(queue_.begin(), queue_.end(), t) == queue_.end() || t->state_ != PaymentTransaction::Purchasing)
        return;
    if (a == Answer::Approve) {
        t->state_ = PaymentTransaction::Purchased;
        t->receipt_ = makeReceipt(t, t->identifier_);
        // Each approval adds an entry, so a product bought twice is restored twice.
        history_.emplace_back(t->identifier_, t->productIdentifier_);
    } else {
        t->state_ = PaymentTransaction::Failed;
        t->errorCode_ =
            a == Answer::Cancel ? PaymentTransaction::kErrorPaymentCancelled : PaymentTransaction::kErrorUnknown;
    }
    // Recorded before anyone hears of it.
    save();
    // An observer may finish the transaction during notify(), which drops the queue's reference to
    // it.
    Ref<PaymentTransaction> keep(t);
    notify({t});
}

// The history is not touched, so a finished purchase can still be restored.
bool PaymentQueue::finishTransaction(PaymentTransaction* transaction) {
    auto it = std::find(queue_.begin(), queue_.end(), transaction);
    if (it == queue_.end() || transaction->state_ == PaymentTransaction::Purchasing) return false;
    // The queue's reference may be the last one; this keeps the object until the method returns.
    Ref<PaymentTransaction> keep(transaction);
    queue_.erase(it);
    save();
    return true;
}

// Each past purchase gets a new transaction with a new id, and original_ names the old one. With
// T1 and T4 in the history and the counter at 6, it queues T6 for T1 and T7 for T4, and saves 8 as
// the next number.
void PaymentQueue::restoreCompletedTransactions() {
    Ref<PaymentQueue> self(this);
    auto run = [self] {
        if (self->failNextRestore_) {
            // The scripted failure is used up by one restore; the next one runs normally.
            self->failNextRestore_ = false;
            auto observers = self->observers_;
            for (auto* o : observers)
                o->paymentQueueRestoreCompletedTransactionsFailed(self.get(), PaymentTransaction::kErrorUnknown);
            return;
        }
        std::vector<PaymentTransaction*> restored;
        // Holds the transactions through notify(), where observers may finish them and so take
        // them out of the queue.
        std::vector<Ref<PaymentTransaction>> keep;
        for (auto& [id, product] : self->history_) {
            auto t = Ref<PaymentTransaction>::adopt(
                new PaymentTransaction(self->nextIdentifier(), product, PaymentTransaction::Restored));
            t->original_ = id;
            t->receipt_ = makeReceipt(t.get(), id);
            self->queue_.push_back(t);
            keep.push_back(t);
            restored.push_back(t.get());
        }
        // The restored transactions are not written, but the counter they advanced is.
        self->save();
        if (!restored.empty()) self->notify(restored);
        auto observers = self->observers_;
        for (auto* o : observers) o->paymentQueueRestoreCompletedTransactionsFinished(self.get());
    };
    // The delay is taken when the restore is asked for, while the scripted failure is looked at
    // only when the block runs.
    if (delay_ > 0)
        RunLoop::main().performAfterDelay(delay_, run);
    else
        RunLoop::main().post(run);
}

// Includes payments still purchasing. The pointers are not retained: finishing a transaction may
// free it, so hold a Ref across finishTransaction().
std::vector<PaymentTransaction*> PaymentQueue::transactions() const {
    std::vector<PaymentTransaction*> out;
    for (auto& t : queue_) out.push_back(t.get());
    return out;
}

std::vector<std::string> PaymentQueue::purchaseHistory() const {
    std::vector<std::string> out;
    for (auto& h : history_) out.push_back(h.second);
    return out;
}

}  // namespace pf
