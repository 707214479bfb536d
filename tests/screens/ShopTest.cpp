// The shop on the running application: the offers for each number of extra
// lives owned, a purchase through the scripted local store, and the way back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/AppDelegate.h"
#include "audio/sound/SoundManager.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCScene.h"
#include "framework/UiAniMaker.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "online/ThreadFileDownloader.h"
#include "online/V15Analytics.h"
#include "online/ui/KeskIAPDelegate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkReachability.h"
#include "platform/store/PaymentQueue.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "screens/ShopET.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/TestData.h"
#include "tests/helpers/net/FakeNetwork.h"
#include "tests/screens/MenuFixture.h"
#include "tests/screens/layout/ScreenLayout.h"

namespace {

// Drives the running application into the shop and reads back what the player would meet there:
// the buy buttons' products, the alerts, the analytics records and the drawn frame. Tests set the
// owned lives in globalData first, then call openShop, because the offers they expect depend on
// that count. The fake network, payment queue and analytics records are process-wide, so they are
// reset around each launch. Checks made after a tap first let time run with seconds(), since
// purchases and screen changes need frames to finish.
class ShopTest : public kl::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        seconds(1.6);
        // The shop asks the store for its products once the start-up downloads are done.
        ASSERT_TRUE(kl::runLoopUntil([] { return ThreadFileDownloader::isComplete(); }, 60));
    }
    // online_ is read only here, so a test that changes it must stop and start the application for
    // the change to count. Purging the queue also drops an answer scripted by an earlier test.
    void beforeStart() override {
        auto network = std::make_shared<kl::FakeNetwork>();
        network->setOnline(online_);
        pf::NetworkReachability::setStateSource(network);
        pf::PaymentQueue::purgeDefaultQueue();
        pf::StoreCatalog::reload();
        V15Analytics::sharedClass()->clearSentRecords();
    }
    // Some tests end with an alert still open, so it is closed before the base class tears down.
    void TearDown() override {
        pf::AlertView::dismissAll();
        MenuFixture::TearDown();
    }
    void afterAppDestroyed() override {
        KeskIAPDelegate::purgeSharedKeskIAPDelegate();
        pf::PaymentQueue::purgeDefaultQueue();
        pf::NetworkReachability::setStateSource(nullptr);
    }
    // Gives -1 unless the scene holds exactly one child, so a scene with two screens in it is
    // never reported as either of them.
    int running() {
        CCScene* scene = CCDirector::sharedDirector()->runningScene();
        if (!scene || !scene->children() || scene->children()->count() != 1) return -1;
        return static_cast<int>(
            V15ETMgr::sharedMgr()->getIndex(static_cast<V15EventTarget*>(scene->children()->objectAtIndex(0))));
    }
    ShopET* shop() { return static_cast<ShopET*>(V15ETMgr::sharedMgr()->getET(kETShop)); }
    // The origin is stored before the scene changes because the back button uses it: 1 leads to
    // the title, 4 to the stage select.
    ShopET* openShop(int from) {
        shop()->setETIndexNumberBeforeEnterTheShop(from);
        V15ETMgr::sharedMgr()->addReserveListIndex(kETShop);
        V15ETMgr::sharedMgr()->updateScene();
        seconds(0.2);
        return shop();
    }
    // The buy buttons' product endings, in the order of the touch list.
    std::vector<std::string> offers() {
        // Each entry is the last five characters of the product key plus the sale type, so a key
        // ending in iap13 with type 0 gives "iap13/0". Buttons without a product are skipped and a
        // null list gives no offers. A non-empty key shorter than five characters would make
        // substr throw.
        std::vector<std::string> out;
        pf::Array* list = shop()->touchAbleObjectArray();
        for (size_t i = 0; list && i < list->count(); ++i) {
            auto* b = static_cast<ShopButton*>(list->objectAtIndex(i));
            if (!b->productKey().empty())
                out.push_back(b->productKey().substr(b->productKey().size() - 5) + "/" +
                              std::to_string(b->saleEventType()));
        }
        return out;
    }
    // A missing node counts as not shown, so a false result does not prove that the tag exists.
    bool shown(int tag) {
        CCNode* n = shop()->shopCCBNode()->getChildByTag(tag);
        return n && n->visible();
    }
    bool online_ = true;
};

TEST_F(ShopTest, OfflineTheShopOpensWithItsShippedOffersAndNoAlert) {
    // A downloaded sale table, which only complete downloads may bring in.
    const std::filesystem::path saleList = ThreadFileDownloader::localPath("Sale_List");
    std::filesystem::create_directories(saleList.parent_path());
    // All three rows name iap11, which is not among the offers expected below, so reading this
    // table would make the comparison fail.
    std::ofstream(saleList)
        << R"({"Sale_List": [{"1st_Product_ID": "iap11", "1st_Event_ID": 0, "2nd_Product_ID": "", "2nd_Event_ID": 0},
{"1st_Product_ID": "iap11", "1st_Event_ID": 0, "2nd_Product_ID": "", "2nd_Event_ID": 0},
{"1st_Product_ID": "iap11", "1st_Event_ID": 0, "2nd_Product_ID": "", "2nd_Event_ID": 0}]})";
    // SetUp has already launched online, hence the restart. The wait for completed downloads is
    // not repeated, as it would time out here.
    stopApp();
    online_ = false;  // the launch's downloads find no network and never complete
    startApp();
    seconds(1.6);
    for (int visit = 0; visit < 2; ++visit) {
        openShop(2);
        seconds(0.5);
        EXPECT_EQ(pf::AlertView::visibleAlert(), nullptr) << visit;
        EXPECT_EQ(offers(), (std::vector<std::string>{"iap05/0", "iap09/1"})) << visit;
        openShop(1);
    }
    // A buy tap is where the missing network is told.
    tap(231, 43);
    seconds(1.0);
    ASSERT_NE(pf::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(pf::AlertView::visibleAlert()->title(), "OOPS!!");
}

TEST_F(ShopTest, OffersTextsAndMarksFollowTheExtraLivesOwned) {
    struct Case {
        int e;
        std::vector<std::string> offers;
    } cases[] = {
        {0, {"iap05/0", "iap09/1"}},
        {1, {"iap13/0", "iap05/0"}},
        {2, {"iap15/0"}},
        {3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        globalData* g = globalData::sharedClass();
        // Lives bought in the previous case would otherwise add to this one.
        g->clearBuyHeart();
        for (int i = 0; i < c.e; ++i) g->buyHeart1();
        openShop(2);
        EXPECT_EQ(offers(), c.offers);
        EXPECT_TRUE(kl::looksTidy());
        // One text per count: with two lives owned only tag 12 is visible.
        for (int t = 10; t <= 13; ++t) EXPECT_EQ(shown(t), t == 10 + c.e) << t;
        // With two lives owned, marks 1 and 2 are visible and animated, while mark 3 is hidden and
        // still.
        for (int i = 1; i <= 3; ++i) {
            CCNode* mark = shop()->shopCCBNode()->getChildByTag(i);
            ASSERT_NE(mark, nullptr);
            EXPECT_EQ(mark->visible(), i <= c.e) << i;
            EXPECT_EQ(mark->numberOfRunningActions() > 0, i <= c.e) << i;
        }
        // Leaving for the title makes the next case enter the shop afresh with its new count.
        V15ETMgr::sharedMgr()->addReserveListIndex(kETTitle);
        V15ETMgr::sharedMgr()->updateScene();
        seconds(0.2);
    }
}

TEST_F(ShopTest, BuyingAPackDeliversThanksRecordsAndRebuilds) {
    globalData::sharedClass()->buyHeart1();
    // The answer has to be in place before the tap that starts the purchase.
    pf::PaymentQueue::defaultQueue()->setAnswer(pf::PaymentQueue::Answer::Approve);
    openShop(4)->setLastStage(3);
    seconds(0.2);
    ASSERT_EQ(offers(), (std::vector<std::string>{"iap13/0", "iap05/0"}));
    tap(231, 43);
    seconds(1.5);
    EXPECT_EQ(globalData::sharedClass()->cntHeart1Buy(), 2);
    ASSERT_NE(pf::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(pf::AlertView::visibleAlert()->title(), "Thank You!");
    const auto& sent = V15Analytics::sharedClass()->sentRecords();
    ASSERT_FALSE(sent.empty());
    // The 4 and the 3 match the values given to openShop and setLastStage above.
    EXPECT_EQ(sent.back(), std::string("buyitem ") + KeskIAPDelegate::kProductPrefix + ".iap13 4 0 3");
    // Rebuilt with two extra lives: one offer left.
    EXPECT_EQ(running(), kETShop);
    EXPECT_EQ(offers(), (std::vector<std::string>{"iap15/0"}));
    EXPECT_TRUE(shown(12));
}

TEST_F(ShopTest, BackReturnsWhereTheShopWasOpenedFrom) {
    // The casts to int give both pairs the same type, which the braced list needs for deduction.
    for (auto [from, to] : {std::pair{1, int(kETTitle)}, std::pair{4, int(kETStageSelect)}}) {
        openShop(from);
        tap(40, 300);
        seconds(1.2);
        EXPECT_EQ(running(), to) << from;
        seconds(2.0);
    }
}

TEST_F(ShopTest, LooksAsDrawn) {
    // One owned life selects the pair of offers without a sale, so this picture differs from the
    // one in the sale tag test.
    globalData::sharedClass()->buyHeart1();
    openShop(1);
    seconds(1.0);
    pf::RGBAImage image = kl::captureFrame(app_, [&] { seconds(2.0 / 60); });
    ASSERT_GT(image.width, 0);
    EXPECT_TRUE(kl::matchesGolden(image, "screens/shop", 12, 3000));
    EXPECT_TRUE(kl::looksTidy());
}

// With no extra lives the right card's offer is on sale: its tag sits on that
// card's top left corner, not across the gap onto the other card.
TEST_F(ShopTest, TheSaleTagSitsOnItsOwnCard) {
    openShop(1);
    seconds(1.0);
    ASSERT_EQ(offers(), (std::vector<std::string>{"iap05/0", "iap09/1"}));
    // The card's centre is at 380 and its width is 136, so it spans 312 to 448; with the margin of
    // 4 the tag's plate must lie within 316 to 444.
    const float rightCardLeft = 230 + 150 - 136 / 2.0f, rightCardRight = 230 + 150 + 136 / 2.0f;
    bool found = false;
    for (const kl::ShownText& t : kl::screenTexts()) {
        if (t.text != "SALE") continue;
        found = true;
        EXPECT_GE(t.plateX0, rightCardLeft + 4);
        EXPECT_LE(t.plateX1, rightCardRight - 4);
    }
    // Without this check the test would pass when no SALE text is drawn, as the loop would compare
    // nothing.
    EXPECT_TRUE(found);
    EXPECT_TRUE(kl::looksTidy());
    pf::RGBAImage image = kl::captureFrame(app_, [&] { seconds(2.0 / 60); });
    EXPECT_TRUE(kl::matchesGolden(image, "screens/shop_sale", 12, 3000));
}

}  // namespace
