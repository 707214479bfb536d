// Alerts: one at a time over the key window, the rest queued in order; a tap
// on a button dismisses it and reports the button's index.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/ui/AlertView.h"

namespace {

// Title and index are kept together, so one recorder can serve several alerts and still show which
// one was clicked, and in what order.
class Recorder : public pf::AlertViewDelegate {
public:
    std::vector<std::pair<std::string, int>> clicks;
    void alertViewClickedButtonAtIndex(pf::AlertView* alert, int index) override {
        clicks.emplace_back(alert->title(), index);
    }
};

class AlertViewTest : public testing::Test {
protected:
    void SetUp() override {
        window = pf::make<pf::Window>(CGRectMake(0, 0, 320, 480));
        window->makeKeyAndVisible();
    }
    // The visible alert and the queue are reached through static functions, not through the
    // fixture, so whatever a test leaves up would carry over into the next.
    void TearDown() override { pf::AlertView::dismissAll(); }
    // The view is looked up once, at the press, and gets the release too. A failed ASSERT leaves
    // only this helper, not the calling test.
    void tapAt(CGPoint p) {
        pf::View* hit = window->hitTest(p);
        ASSERT_NE(hit, nullptr);
        pf::Ref<pf::Touch> t = pf::make<pf::Touch>(hit, window.get(), p, 0);
        pf::TouchList list{t.get()};
        hit->touchesBegan(list, nullptr);
        t->update(pf::TouchPhase::Ended, p, 0);
        hit->touchesEnded(list, nullptr);
    }
    CGPoint centre(const CGRect& r) { return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}; }

    pf::Ref<pf::Window> window;
    Recorder rec;
};

TEST_F(AlertViewTest, AlertsQueueAndATapOnAButtonReportsItsIndex) {
    pf::AlertView* first = pf::AlertView::show("one", "first", "Cancel", {"OK"}, &rec);
    pf::AlertView* second = pf::AlertView::show("two", "second", "", {"OK"}, &rec);
    EXPECT_EQ(pf::AlertView::visibleAlert(), first);
    // The visible alert is not counted: two shown, one waiting.
    EXPECT_EQ(pf::AlertView::queuedCount(), 1u);
    EXPECT_EQ(first->superview(), window.get());
    // The cancel title takes index 0 and pushes OK to 1. The second alert has an empty cancel
    // title, so there OK is 0.
    EXPECT_EQ(first->buttonTitles(), (std::vector<std::string>{"Cancel", "OK"}));

    tapAt(CGPointMake(2, 2));  // outside the panel: swallowed, the alert stays
    EXPECT_EQ(pf::AlertView::visibleAlert(), first);
    tapAt(centre(first->buttonFrame(1)));
    // The next alert is up as soon as the tap returns, with no run loop turn between.
    EXPECT_EQ(pf::AlertView::visibleAlert(), second);
    tapAt(centre(second->buttonFrame(0)));
    EXPECT_EQ(pf::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(rec.clicks, (std::vector<std::pair<std::string, int>>{{"one", 1}, {"two", 0}}));
}

TEST_F(AlertViewTest, AButtonReleasedElsewhereDoesNothing) {
    pf::AlertView* alert = pf::AlertView::show("t", "m", "", {"A", "B"}, &rec);
    pf::Ref<pf::Touch> t = pf::make<pf::Touch>(alert, window.get(), centre(alert->buttonFrame(0)), 0);
    pf::TouchList list{t.get()};
    alert->touchesBegan(list, nullptr);
    // Pressed on A, released on B: neither index may be reported.
    t->update(pf::TouchPhase::Ended, centre(alert->buttonFrame(1)), 0);
    alert->touchesEnded(list, nullptr);
    EXPECT_TRUE(rec.clicks.empty());
    EXPECT_EQ(pf::AlertView::visibleAlert(), alert);
}

}  // namespace
