// Page views counted on a navigation bar's pushes and pops by the proxy that
// logAllPageViews puts in as its delegate, the bar's own delegate hearing
// every message first.
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/ui/NavigationBar.h"
#include "services/analytics/TallyPageViewDelegate.h"
#include "services/analytics/TallyUtil.h"
#include "tests/helpers/LogCapture.h"
#include "tests/services/analytics/AnalyticsFixture.h"

namespace {

// The application's delegate of the bar: writes down each message with the
// session's count at that moment, keeps items titled "stay", and throws in
// the pushes of items titled "throw".
class BarDelegate : public pf::Object, public pf::NavigationBarDelegate {
public:
    PF_CLASS(BarDelegate)
    std::vector<std::string> heard;
    bool navigationBarShouldPushItem(pf::NavigationBar*, pf::NavigationItem* item) override {
        note("shouldPush", item);
        return true;
    }
    void navigationBarDidPushItem(pf::NavigationBar*, pf::NavigationItem* item) override {
        note("didPush", item);
        if (item->title() == "throw") throw TallyException("NSInternalInconsistencyException", "the app's own fault");
    }
    bool navigationBarShouldPopItem(pf::NavigationBar*, pf::NavigationItem* item) override {
        note("shouldPop", item);
        return item->title() != "stay";
    }
    void navigationBarDidPopItem(pf::NavigationBar*, pf::NavigationItem* item) override { note("didPop", item); }

private:
    void note(const char* what, pf::NavigationItem* item) {
        heard.push_back(std::string(what) + " " + item->title() + " " +
                        std::to_string(TallySession::currentSession()->pageViewCount()));
    }
};

class PageViewTest : public AnalyticsTest {
protected:
    void SetUp() override {
        AnalyticsTest::SetUp();
        TallyAnalytics::startSession("KEY");
        ASSERT_TRUE(TallyAnalytics::waitForUploads(10));
    }
    // Far enough apart that the session counts each (it skips views that come
    // too close after the last one, whichever session that was in).
    void later() { clock->advance(1.0); }
    static pf::NavigationItem* item(const char* title) { return pf::autoreleased<pf::NavigationItem>(title); }
    static int32_t count() { return TallySession::currentSession()->pageViewCount(); }

    pf::ScopedManualClock clock{4.0e9};
    pf::Ref<pf::NavigationBar> bar = pf::make<pf::NavigationBar>(CGRectMake(0, 0, 480, 44));
};

TEST_F(PageViewTest, PushesAndPopsCountAfterTheBarsOwnDelegateHeardThem) {
    auto own = pf::make<BarDelegate>();
    bar->setDelegate(own.get());
    TallyAnalytics::logAllPageViews(bar.get());
    auto* proxy = dynamic_cast<TallyPageViewDelegate*>(bar->delegate());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->delegate(), own.get());
    EXPECT_EQ(proxy->session(), TallySession::currentSession().get());

    bar->pushNavigationItem(item("home"));
    later();
    bar->pushNavigationItem(item("stay"));
    later();
    // The bar's delegate keeps this one: nothing is popped, nothing counted.
    EXPECT_EQ(bar->popNavigationItemAnimated(), nullptr);
    EXPECT_EQ(bar->topItem()->title(), "stay");
    bar->setItems({item("home"), item("shop")});  // no message, no count
    later();
    EXPECT_EQ(bar->popNavigationItemAnimated()->title(), "shop");
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(own->heard,
              (std::vector<std::string>{"shouldPush home 0", "didPush home 0", "shouldPush stay 1", "didPush stay 1",
                                        "shouldPop stay 2", "shouldPop shop 2", "didPop shop 2"}));
}

TEST_F(PageViewTest, ABarWithoutADelegateCountsAndOtherObjectsAreLeftAlone) {
    TallyAnalytics::logAllPageViews(bar.get());
    ASSERT_NE(bar->delegate(), nullptr);
    bar->pushNavigationItem(item("home"));
    later();
    bar->pushNavigationItem(item("shop"));
    later();
    EXPECT_NE(bar->popNavigationItemAnimated(), nullptr);  // with no delegate to ask, it pops
    EXPECT_EQ(count(), 3);

    auto view = pf::make<pf::View>(CGRectMake(0, 0, 10, 10));
    EXPECT_EQ(TallyPageViewDelegate::createDelegateOnTarget(view.get()), nullptr);
    EXPECT_EQ(TallyPageViewDelegate::createDelegateOnTarget(nullptr), nullptr);
    EXPECT_NO_THROW(TallyAnalytics::logAllPageViews(view.get()));
}

TEST_F(PageViewTest, WhatTheBarsDelegateThrowsIsReportedAndStaysInside) {
    auto own = pf::make<BarDelegate>();
    bar->setDelegate(own.get());
    TallyAnalytics::logAllPageViews(bar.get());
    TallyUtil::setDebugLogEnabled(true);
    TallyUtil::setShowErrorInLogEnabled(true);
    LogCapture log;
    EXPECT_NO_THROW(bar->pushNavigationItem(item("throw")));
    TallyUtil::setDebugLogEnabled(false);
    TallyUtil::setShowErrorInLogEnabled(false);
    EXPECT_EQ(bar->topItem()->title(), "throw");
    EXPECT_TRUE(log.contains("Tally: Name:NSInternalInconsistencyException Reason:the app's own fault"));
    // The bar goes on as before.
    later();
    bar->pushNavigationItem(item("next"));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(own->heard.back(), "didPush next 0");  // heard before it was counted
}

}  // namespace
