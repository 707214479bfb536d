// The purchase front over the scripted local store: delivery, alerts, the
// buy-item record, restores, and purchases that outlive a restart.
#include <gtest/gtest.h>

#include "tests/online/helpers/StoreFixture.h"
#include "framework/state/globalData.h"
#include "online/ui/KeskIAPDelegate.h"
#include "online/V15Analytics.h"
#include "platform/foundation/Files.h"
#include "platform/store/PaymentQueue.h"
#include "platform/ui/AlertView.h"

using namespace storetest;
using pf::PaymentQueue;

namespace {

// The helpers look up the delegate, the queue and the counters again on each call and store no
// pointer, so they also work after restart(). Tests that restart do the same and fetch the
// delegate anew instead of using the one they had.
class PurchaseFrontTest : public StoreTest {
protected:
    // Asks for the product list only while fewer than 16 products are loaded, then runs the loop
    // until all 16 are there. Tests that buy through the delegate call this first, because a
    // purchase of a product that is not loaded starts nothing.
    KeskIAPDelegate* front() {
        KeskIAPDelegate* f = KeskIAPDelegate::sharedKeskIAPDelegate();
        if (f->hlPurchaser()->productDict().size() < 16) {
            f->requestProduct();
            runUntil([f] { return f->hlPurchaser()->productDict().size() == 16; });
        }
        return f;
    }
    PaymentQueue* queue() { return PaymentQueue::defaultQueue(); }
    // With no alert on screen this gives an empty string, so a test can poll it in runUntil()
    // before the alert has come up.
    std::string alertTitle() {
        pf::AlertView* a = pf::AlertView::visibleAlert();
        return a ? a->title() : "";
    }
    std::string alertMessage() {
        pf::AlertView* a = pf::AlertView::visibleAlert();
        return a ? a->message() : "";
    }
    // Any number other than 1 or 2 reads the third counter.
    int packs(int n) {
        globalData* g = globalData::sharedClass();
        return n == 1 ? g->cntHeart1Buy() : n == 2 ? g->cntHeart2Buy() : g->cntHeart3Buy();
    }
    // Buys with the scripted answer and waits until the store has answered.
    void buy(const std::string& ending, PaymentQueue::Answer answer) {
        KeskIAPDelegate* f = front();
        // The answer must be set before the purchase. Without one the store puts up its own alert
        // and waits for the player.
        queue()->setAnswer(answer);
        f->purchaseProductWithKey(kPrefix + ending);
        // A transaction stays in the queue until it is finished, so an empty queue also means that
        // the delegate has dealt with the answer.
        runUntil([this] { return queue()->transactions().empty(); });
    }
    const std::vector<std::string>& records() { return V15Analytics::sharedClass()->sentRecords(); }
};

TEST_F(PurchaseFrontTest, ProductsInStoreOrderAndTheirPacks) {
    KeskIAPDelegate* f = front();
    ASSERT_EQ(f->productArray().size(), 16u);
    // Index 2 holds iap12 and index 6 holds iap02, so the array follows the store's order and not
    // the numbers in the ids.
    EXPECT_EQ(f->productArray()[2], std::string(kPrefix) + "iap12");
    EXPECT_EQ(f->productArray()[6], std::string(kPrefix) + "iap02");
    struct Case {
        const char* id;
        int pack;
    } cases[] = {{"iap00", 1}, {"iap13", 1}, {"iap15", 1}, {"iap02", 2}, {"iap05", 2},
                 {"iap06", 3}, {"iap09", 3}, {"iap11", 3}, {"iap16", 0}, {"iap1", 0}};
    // Pack 0 means that the id belongs to no pack. That is the answer for iap16 and for iap1,
    // which has one digit too few.
    for (const Case& c : cases) EXPECT_EQ(KeskIAPDelegate::packOfProduct(kPrefix + std::string(c.id)), c.pack) << c.id;
    // The prefix counts as well: iap00 is in pack 1 above, but under another prefix it gives 0.
    EXPECT_EQ(KeskIAPDelegate::packOfProduct("other.prefix.iap00"), 0);
}

TEST_F(PurchaseFrontTest, BuyingDeliversSavesThanksAndRecords) {
    buy("iap13", PaymentQueue::Answer::Approve);
    EXPECT_EQ(packs(1), 1);
    EXPECT_EQ(alertTitle(), "Thank You!");
    EXPECT_EQ(alertMessage(), "Purchase successful. \nLong Live Bread!");
    EXPECT_EQ(front()->activityIndicatorView(), nullptr);
    // back() on an empty vector is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(records().empty());
    EXPECT_EQ(records().back(), std::string("buyitem ") + kPrefix + "iap13 0 0 0");
    // Saved: a restart finds it, and the store has nothing left to report.
    restart();
    EXPECT_EQ(packs(1), 1);
    EXPECT_TRUE(queue()->transactions().empty());
    EXPECT_EQ(queue()->purchaseHistory(), std::vector<std::string>{std::string(kPrefix) + "iap13"});

    buy("iap09", PaymentQueue::Answer::Approve);
    EXPECT_EQ(packs(3), 1);
    // The value is 3 after two purchases, one of pack 1 and one of pack 3, so it must not be read
    // as the number of purchases.
    EXPECT_EQ(globalData::sharedClass()->getCntBuyHeart(), 3);
}

TEST_F(PurchaseFrontTest, CancelAndFailureOnlyStopTheIndicator) {
    for (auto answer : {PaymentQueue::Answer::Cancel, PaymentQueue::Answer::Fail}) {
        KeskIAPDelegate* f = front();
        queue()->setAnswer(answer);
        // The delay keeps the transaction open long enough for the next wait to see the indicator
        // before the answer takes it away.
        queue()->setResponseDelay(0.2);
        f->purchaseProductWithKey(std::string(kPrefix) + "iap02");
        ASSERT_TRUE(runUntil([f] { return f->activityIndicatorView() != nullptr; }));
        EXPECT_TRUE(f->activityIndicatorView()->isAnimating());
        ASSERT_TRUE(runUntil([this] { return queue()->transactions().empty(); }));
        EXPECT_EQ(f->activityIndicatorView(), nullptr);
        EXPECT_EQ(pf::AlertView::visibleAlert(), nullptr);
        EXPECT_EQ(packs(2), 0);
        // Both answers run in the same test, so in the second round these checks also show that
        // the first one left nothing behind.
        EXPECT_TRUE(records().empty());
        EXPECT_TRUE(queue()->purchaseHistory().empty());
    }
}

TEST_F(PurchaseFrontTest, NotReachableOrNotAllowedGivesTheAlertAndBuysNothing) {
    // The products are loaded while the network is still up, so a missing product cannot be the
    // reason that nothing is bought.
    front();
    network_->setOnline(false);
    front()->purchaseProductWithKey(std::string(kPrefix) + "iap01");
    EXPECT_EQ(alertTitle(), "OOPS!!");
    EXPECT_EQ(alertMessage(),
              "Sorry, you need to be on a wifi or phone network to buy stuff! Check your settings and try again.");
    // Both refusals use the same title. The first alert has to go, or it would satisfy the check
    // after the restore.
    pf::AlertView::dismissAll();
    network_->setOnline(true);
    PaymentQueue::setCanMakePayments(false);
    front()->restorePurchasedProduct();
    EXPECT_EQ(alertTitle(), "OOPS!!");
    PaymentQueue::setCanMakePayments(true);
    // The condition is never true, so this simply runs the loop for 0.1 s and gives a late
    // transaction time to show up.
    runUntil([] { return false; }, 0.1);
    EXPECT_TRUE(queue()->transactions().empty());
    // A restore that is let through sets this flag at once, so a refused one must leave it false.
    EXPECT_FALSE(globalData::sharedClass()->isRestore());
}

TEST_F(PurchaseFrontTest, ProductNotLoadedBuysNothing) {
    // The delegate is taken directly, because front() would load the products.
    KeskIAPDelegate* f = KeskIAPDelegate::sharedKeskIAPDelegate();
    f->purchaseProductWithKey(std::string(kPrefix) + "iap01");
    runUntil([] { return false; }, 0.1);
    EXPECT_TRUE(queue()->transactions().empty());
    EXPECT_EQ(pf::AlertView::visibleAlert(), nullptr);
}

TEST_F(PurchaseFrontTest, ThePlayerConfirmsInTheTestStoreAlert) {
    KeskIAPDelegate* f = front();
    // No answer is scripted here, so the purchase waits for a button in the store's alert.
    f->purchaseProductWithKey(std::string(kPrefix) + "iap05");
    ASSERT_TRUE(runUntil([this] { return alertTitle() == PaymentQueue::kAlertTitle; }));
    EXPECT_NE(alertMessage().find("local test store: no payment is taken"), std::string::npos);
    EXPECT_NE(alertMessage().find("$3.99"), std::string::npos);
    // The order of the titles gives the indexes used below: 0 is Cancel and 1 is Get.
    EXPECT_EQ(pf::AlertView::visibleAlert()->buttonTitles(), (std::vector<std::string>{"Cancel", "Get"}));
    pf::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0);
    runUntil([this] { return queue()->transactions().empty(); });
    EXPECT_EQ(packs(2), 0);

    // The same product is bought again, which shows that a cancelled purchase does not block the
    // next one.
    f->purchaseProductWithKey(std::string(kPrefix) + "iap05");
    ASSERT_TRUE(runUntil([this] { return alertTitle() == PaymentQueue::kAlertTitle; }));
    pf::AlertView::visibleAlert()->dismissWithClickedButtonIndex(1);
    runUntil([this] { return queue()->transactions().empty(); });
    EXPECT_EQ(packs(2), 1);
    EXPECT_EQ(alertTitle(), "Thank You!");
}

TEST_F(PurchaseFrontTest, RestoreRecomputesFromThePurchasesAndKeepsNewerPacks) {
    buy("iap02", PaymentQueue::Answer::Approve);
    // The same product is bought twice, so the restore has to count purchases and not different
    // products: pack 2 must come back as 2.
    buy("iap02", PaymentQueue::Answer::Approve);
    pf::AlertView::dismissAll();
    // A fresh install of the game: counters gone, the store still knows.
    globalData::sharedClass()->clearBuyHeart();
    // The cleared counters are saved as well, so the stored state agrees with the one in memory.
    globalData::sharedClass()->saveData();
    KeskIAPDelegate* f = front();
    f->restorePurchasedProduct();
    EXPECT_TRUE(globalData::sharedClass()->isRestore());
    // The alerts of the two purchases had the same title. They were dismissed above, so this wait
    // can only end with the alert of the restore.
    ASSERT_TRUE(runUntil([this] { return alertTitle() == "Thank You!"; }));
    EXPECT_EQ(alertMessage(), "Restore successful. \nLong Live Bread!");
    EXPECT_EQ(f->payedProductArray().size(), 2u);
    EXPECT_EQ(packs(1), 0);
    EXPECT_EQ(packs(2), 2);
    EXPECT_EQ(packs(3), 0);
    restart();
    EXPECT_EQ(packs(2), 2);
    EXPECT_TRUE(queue()->transactions().empty());

    // Packs the store does not list are not taken away.
    globalData::sharedClass()->buyHeart3();
    front()->restorePurchasedProduct();
    ASSERT_TRUE(runUntil([this] { return alertTitle() == "Thank You!"; }));
    // The counter stays at 2 and does not become 4: restoring purchases that are already counted
    // adds nothing.
    EXPECT_EQ(packs(2), 2);
    EXPECT_EQ(packs(3), 1);
}

TEST_F(PurchaseFrontTest, RestoreWithNothingOrFailingChangesNothing) {
    // This pack is counted without a purchase in the store, so a restore that wrongly overwrote
    // the counters would be noticed.
    globalData::sharedClass()->buyHeart1();
    KeskIAPDelegate* f = front();
    f->restorePurchasedProduct();
    // One exclamation mark less than the "OOPS!!" of a refused request, so the two cases can be
    // told apart by the title.
    ASSERT_TRUE(runUntil([this] { return alertTitle() == "OOPS!"; }));
    EXPECT_EQ(alertMessage(), "No items to restore.");
    EXPECT_EQ(packs(1), 1);
    pf::AlertView::dismissAll();

    queue()->setFailNextRestore(true);
    // A failed restore shows no alert to wait for. The indicator is made by hand so that its
    // removal can mark the end.
    f->makeActivityIndicator();
    f->restorePurchasedProduct();
    ASSERT_TRUE(runUntil([f] { return f->activityIndicatorView() == nullptr; }));
    EXPECT_EQ(pf::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(packs(1), 1);
}

TEST_F(PurchaseFrontTest, APurchaseNotDeliveredBeforeARestartIsDeliveredOnce) {
    // The store approves while no front listens (the program ends first).
    front();
    queue()->setAnswer(PaymentQueue::Answer::Approve);
    // With no delegate the approval reaches nobody, so the transaction stays in the queue as
    // Purchased and is not finished.
    KeskIAPDelegate::sharedKeskIAPDelegate()->hlPurchaser()->setDelegate(nullptr);
    KeskIAPDelegate::sharedKeskIAPDelegate()->purchaseProductWithKey(std::string(kPrefix) + "iap13");
    runUntil([this] {
        auto t = queue()->transactions();
        return !t.empty() && t[0]->transactionState() == pf::PaymentTransaction::Purchased;
    });
    EXPECT_EQ(packs(1), 0);
    restart();
    EXPECT_EQ(queue()->transactions().size(), 1u);
    // Fetching the shared delegate is enough to get the waiting purchase delivered. No products
    // are requested after the restart.
    KeskIAPDelegate::sharedKeskIAPDelegate();
    ASSERT_TRUE(runUntil([this] { return packs(1) == 1; }));
    EXPECT_TRUE(queue()->transactions().empty());
    // A second restart shows that the finish was kept. If the purchase were reported and delivered
    // again, the counter would go to 2.
    restart();
    KeskIAPDelegate::sharedKeskIAPDelegate();
    runUntil([] { return false; }, 0.1);
    EXPECT_EQ(packs(1), 1);
}

TEST_F(PurchaseFrontTest, ADeliveredPurchaseReportedAgainIsOnlyFinished) {
    front();
    queue()->setAnswer(PaymentQueue::Answer::Approve);
    queue()->setResponseDelay(0.05);
    KeskIAPDelegate* f = KeskIAPDelegate::sharedKeskIAPDelegate();
    f->purchaseProductWithKey(std::string(kPrefix) + "iap01");
    runUntil([this] { return queue()->transactions().empty(); });
    ASSERT_EQ(packs(1), 1);
    // As if the store never heard the finish: the same transaction comes again.
    auto again =
        pf::make<pf::PaymentTransaction>("T1", std::string(kPrefix) + "iap01", pf::PaymentTransaction::Purchased);
    // The call goes straight to the delegate, past the queue. It relies on T1 being the identifier
    // of the purchase made above, since that is how the delegate can know it was delivered.
    f->callBackPurchasedProduct(again.get());
    EXPECT_EQ(packs(1), 1);
    // A transaction finished twice is refused the second time.
    EXPECT_FALSE(f->hlPurchaser()->finishTransaction(again.get()));
}

TEST_F(PurchaseFrontTest, AnUnknownProductIsFinishedWithoutDelivery) {
    KeskIAPDelegate* f = front();
    queue()->setAnswer(PaymentQueue::Answer::Approve);
    auto stray = pf::make<pf::StoreProduct>("com.other.app.coins", "$0.99", "Coins");
    // The payment goes into the queue directly, because the delegate buys only products from its
    // loaded list.
    queue()->addPayment(stray.get());
    // The queue must become empty even though nothing is delivered, or the stray transaction would
    // stay there.
    runUntil([this] { return queue()->transactions().empty(); });
    EXPECT_EQ(globalData::sharedClass()->getCntBuyHeart(), 0);
    EXPECT_NE(alertTitle(), "Thank You!");
    EXPECT_EQ(f->activityIndicatorView(), nullptr);
}

TEST_F(PurchaseFrontTest, ACorruptQueueFileIsReadAsFarAsItMakesSense) {
    std::string path = PaymentQueue::storePath();
    pf::createDirectories(pf::path::deletingLastPathComponent(path));
    // Of the four lines that begin with txn only T4 comes back as a transaction. One has no
    // fields, T5 has state 0 and T6 has state 9. The lines after a bad one are still read, and
    // none of them stops the start.
    std::string text = std::string("next 7\nbought T3 ") + kPrefix + "iap13\ntxn T4 1 " + kPrefix +
                       "iap02\ntxn\ngarbage \x01\x02\ntxn T5 0 " + kPrefix + "iap03\ntxn T6 9 x\n";
    pf::writeFileAtomically(path, text.data(), text.size());
    // The file has to be in place before the restart, which makes the queue read it.
    restart();
    ASSERT_EQ(queue()->transactions().size(), 1u);
    EXPECT_EQ(queue()->transactions()[0]->transactionIdentifier(), "T4");
    KeskIAPDelegate::sharedKeskIAPDelegate();
    // T4 is for iap02, a product of pack 2, and is delivered like any other purchase that was left
    // open.
    ASSERT_TRUE(runUntil([this] { return packs(2) == 1; }));
    EXPECT_EQ(queue()->purchaseHistory().size(), 1u);
}

}  // namespace
