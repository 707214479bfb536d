// The scroll view: taps pass through, drags move the content, paging settles on
// whole pages (a flick turns one), edges spring back, and the delegate hears
// each phase. Driven by a manual clock and the main run loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ScrollView.h"

namespace {

// Exercises a scroll view that is its own delegate and writes both the touches meant for its
// content and the scrolling phases into one log, so their relative order can be checked. Time
// stands still unless a test moves it: swipe advances the manual clock between touch events, and
// wait advances it while running the main run loop, which carries decelerations and animations on.
// A test therefore swipes first, then waits, then reads the offset and the log.
class Probe : public pf::ScrollView, public pf::ScrollViewDelegate {
public:
    explicit Probe(const CGRect& frame) : ScrollView(frame) { setDelegate(this); }
    std::vector<std::string> log;
    void scrollViewWillBeginDragging(pf::ScrollView*) override { log.push_back("drag"); }
    void scrollViewWillBeginDecelerating(pf::ScrollView*) override { log.push_back("decelerate"); }
    void scrollViewDidEndDecelerating(pf::ScrollView*) override { log.push_back("stopped"); }
    void scrollViewDidEndScrollingAnimation(pf::ScrollView*) override { log.push_back("animated"); }

protected:
    // These replace the passing on of touches with a log entry; the base class's versions are not
    // called.
    void passTouchesBegan(const pf::TouchList&, pf::Event*) override { log.push_back("pass began"); }
    void passTouchesEnded(const pf::TouchList&, pf::Event*) override { log.push_back("pass ended"); }
    void passTouchesCancelled(const pf::TouchList&, pf::Event*) override { log.push_back("pass cancelled"); }
};

class ScrollViewTest : public testing::Test {
protected:
    void SetUp() override {
        view = pf::make<Probe>(CGRectMake(0, 0, 480, 320));
        // Four pages of 480 points. The content is as high as the view, so there is only sideways
        // room, up to an offset of 1920 - 480 = 1440.
        view->setContentSize(CGSizeMake(480 * 4, 320));
    }
    void TearDown() override {
        view = nullptr;
        pf::RunLoop::main().reset();
    }
    void wait(double s) {
        // Whole frames, rounded: 0.5 seconds gives 30.5, cut to 30. Each frame moves the clock
        // first and then gives the run loop one pass that does not block.
        for (int i = 0; i < static_cast<int>(s * 60 + 0.5); ++i) {
            clock->advance(1.0 / 60);
            pf::RunLoop::main().runOnce(0);
        }
    }
    // A finger from x0 to x1 in `steps` frames, lifted at once.
    void swipe(float x0, float x1, int steps) {
        pf::Ref<pf::Touch> t = pf::make<pf::Touch>(view.get(), nullptr, CGPointMake(x0, 100), clock->now());
        pf::TouchList list{t.get()};
        view->touchesBegan(list, nullptr);
        for (int i = 1; i <= steps; ++i) {
            clock->advance(1.0 / 60);
            t->update(pf::TouchPhase::Moved, CGPointMake(x0 + (x1 - x0) * i / steps, 100), clock->now());
            view->touchesMoved(list, nullptr);
        }
        // The clock is not advanced between the last move and the lift, so the finger leaves at
        // full speed.
        t->update(pf::TouchPhase::Ended, CGPointMake(x1, 100), clock->now());
        view->touchesEnded(list, nullptr);
    }

    pf::ScopedManualClock clock{5.0};
    pf::Ref<Probe> view;
};

TEST_F(ScrollViewTest, ATapPassesThroughAndADragDoesNot) {
    swipe(200, 203, 2);  // within the slop: a tap
    EXPECT_EQ(view->log, (std::vector<std::string>{"pass began", "pass ended"}));
    EXPECT_FLOAT_EQ(view->contentOffset().x, 0);
    view->log.clear();
    view->setPagingEnabled(false);
    swipe(300, 200, 5);
    EXPECT_EQ(view->log.at(0), "pass began");
    EXPECT_EQ(view->log.at(1), "pass cancelled");  // taken over by the drag
    EXPECT_EQ(view->log.at(2), "drag");
    // Once the drag takes over, the content's touch finishes as cancelled and must not be reported
    // as ended too.
    EXPECT_EQ(std::count(view->log.begin(), view->log.end(), "pass ended"), 0);
}

TEST_F(ScrollViewTest, PagingSettlesOnTheNearestPageOrTurnsOneOnAFlick) {
    view->setPagingEnabled(true);
    // A slow drag of less than half a page settles back on page 1.
    swipe(400, 200, 120);
    wait(0.5);
    EXPECT_FLOAT_EQ(view->contentOffset().x, 0);  // 200 points < half a page
    EXPECT_EQ(view->log.back(), "stopped");
    // 100 points in 3 frames is 2000 points a second. The distance is short of half a page, so
    // speed alone turns it.
    swipe(400, 300, 3);  // fast and short: a flick
    wait(0.5);
    EXPECT_FLOAT_EQ(view->contentOffset().x, 480);
    swipe(100, 400, 3);  // back
    wait(0.5);
    EXPECT_FLOAT_EQ(view->contentOffset().x, 0);
    EXPECT_FALSE(view->isDecelerating());
}

TEST_F(ScrollViewTest, PastTheEdgeTheContentFollowsAtHalfSpeedAndSpringsBack) {
    view->setPagingEnabled(false);
    pf::Ref<pf::Touch> t = pf::make<pf::Touch>(view.get(), nullptr, CGPointMake(100, 100), clock->now());
    pf::TouchList list{t.get()};
    view->touchesBegan(list, nullptr);
    clock->advance(0.2);
    t->update(pf::TouchPhase::Moved, CGPointMake(200, 100), clock->now());
    view->touchesMoved(list, nullptr);
    // The finger moved 100 points to the right from offset 0, and half of that shows: -50. The
    // slop is not subtracted.
    EXPECT_FLOAT_EQ(view->contentOffset().x, -50);
    // The finger rests for 0.2 seconds before it is lifted.
    clock->advance(0.2);
    t->update(pf::TouchPhase::Ended, CGPointMake(200, 100), clock->now());
    view->touchesEnded(list, nullptr);
    wait(0.5);
    EXPECT_FLOAT_EQ(view->contentOffset().x, 0);

    view->setBounces(false);
    swipe(100, 300, 5);
    EXPECT_FLOAT_EQ(view->contentOffset().x, 0);  // never past the edge
}

TEST_F(ScrollViewTest, AFreeFlingSlowsToAStopInsideTheContent) {
    view->setPagingEnabled(false);
    swipe(400, 300, 3);
    EXPECT_TRUE(view->isDecelerating());
    wait(3.0);
    EXPECT_FALSE(view->isDecelerating());
    // The drag itself covers 100 points, so anything more was travelled after the lift.
    EXPECT_GT(view->contentOffset().x, 100);
    EXPECT_LE(view->contentOffset().x, view->maxOffset().x);
    EXPECT_EQ(view->log.back(), "stopped");
}

TEST_F(ScrollViewTest, DisabledScrollingTakesNoDragAndAnimatedOffsetsEndWithTheirOwnCall) {
    view->setScrollEnabled(false);
    swipe(300, 100, 5);
    EXPECT_FLOAT_EQ(view->contentOffset().x, 0);
    // With scrolling off nothing takes the touch over, and the content receives its normal end
    // however far the finger went.
    EXPECT_EQ(view->log.back(), "pass ended");
    view->setScrollEnabled(true);
    view->setContentOffset(CGPointMake(960, 0), true);
    wait(0.5);
    EXPECT_FLOAT_EQ(view->contentOffset().x, 960);
    // An animated offset reports through its own delegate call, not the one for the end of a
    // deceleration.
    EXPECT_EQ(view->log.back(), "animated");
}

}  // namespace
