// The progress overlay's timing on a hand-driven clock, its layout rules and
// its gauge.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Text.h"
#include "social/ui/ProgressHUD.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"

using namespace pf;

namespace {

// Runs the overlay on a clock that stands still until a test moves it, so show, grace and hide
// times can be compared with exact figures. The fixture's runTo advances that clock in small steps
// and turns the main run loop after each, which gives timers and animations their chance to act.
// This delegate notes the clock's time when the overlay reports that it is hidden. Layout, mode
// and gauge tests need no time and read the views directly.
class HiddenRecorder : public ProgressHUDDelegate {
public:
    // Negative until the callback comes, since 0 is a real time on a clock that starts there.
    double hiddenAt = -1;
    int calls = 0;
    bool hudWasHidden(ProgressHUD*) override {
        ++calls;
        hiddenAt = pf::clock().now();
        return true;
    }
};

class ProgressHUDTest : public ::testing::Test {
protected:
    void SetUp() override { RunLoop::main().reset(); }
    // Runs while the host view and the manual clock still exist, so neither animations nor queued
    // work of this test can reach the next one.
    void TearDown() override {
        View::stopAllAnimations();
        RunLoop::main().reset();
    }
    // Moves the clock to `t` in steps of 10 ms, turning the main run loop.
    void runTo(double t) {
        // Repeated steps of 0.01 do not add up exactly; without the tolerance a rounding remainder
        // would cost one more turn of the loop. A time already reached does nothing.
        while ((*clock).now() < t - 1e-9) {
            // The last step is cut to land on the target: from 0.395 to 0.4 the clock moves by
            // 0.005.
            clock->advance(std::min(0.01, t - (*clock).now()));
            RunLoop::main().runOnce();
        }
    }
    // Declared first and so destroyed last, after the host view and the clock.
    AutoreleasePool pool;
    kl::ScopedBundle bundle{kl::bundleDir()};
    ScopedManualClock clock{0.0};
    Ref<View> host = make<View>(CGRectMake(0, 0, 480, 320));
};

TEST_F(ProgressHUDTest, TimingTable) {
    // show at 0; hide asked at `hideAt`; the overlay must be visible at
    // `visibleAt` (or never, when negative) and tell its delegate at `hiddenAt`.
    struct Case {
        const char* name;
        float graceTime, minShowTime;
        bool animated;
        double hideAt, hideDelay;
        double visibleAt, hiddenAt;
    };
    // With a minimum show time of 1.0 s, a hide asked at 0.2 waits until 1.0, but one asked at 1.5
    // acts at once. An animated hide asked at 0.5 ends at 0.5 + 0.3 = 0.8, and the overlay must
    // still have been visible at 0.35.
    const Case cases[] = {
        {"plain, not animated", 0, 0, false, 0.5, 0, 0.0, 0.5},
        {"animated hide takes 0.3 s", 0, 0, true, 0.5, 0, 0.35, 0.8},
        {"minimum show time holds the overlay", 0, 1.0f, false, 0.2, 0, 0.9, 1.0},
        {"minimum show time already passed", 0, 1.0f, false, 1.5, 0, 1.4, 1.5},
        {"hide after a delay", 0, 0, false, 0.0, 2.0, 1.9, 2.0},
        {"grace time without a task never shows", 0.5f, 0, false, 2.0, 0, -1, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from 0, so the table can give absolute times.
        clock->set(0);
        Ref<ProgressHUD> hud = make<ProgressHUD>(host.get());
        host->addSubview(hud.get());
        HiddenRecorder rec;
        hud->setDelegate(&rec);
        hud->graceTime = c.graceTime;
        hud->minShowTime = c.minShowTime;
        hud->show(c.animated);
        bool sawVisible = false;
        double hideAsk = c.hideAt;
        bool asked = false;
        // Runs on past the latest expected time, 2.0, so that a second call to the delegate would
        // be counted.
        while ((*clock).now() < 3.0) {
            if (!asked && (*clock).now() >= hideAsk - 1e-9) {
                asked = true;
                if (c.hideDelay > 0)
                    hud->hide(c.animated, c.hideDelay);
                else
                    hud->hide(c.animated);
            }
            // Half a step on either side picks out one turn of the loop. For a time of 0 this is
            // the first turn, before the run loop has run, so a plain show must take effect at
            // once.
            if (c.visibleAt >= 0 && std::fabs((*clock).now() - c.visibleAt) < 0.005)
                sawVisible = hud->presentationAlpha() > 0.9f;
            // "Never" is tested on every step, since one sample could miss a short flash.
            if (c.visibleAt < 0) {
                EXPECT_LT(hud->presentationAlpha(), 0.05f) << (*clock).now();
            }
            runTo((*clock).now() + 0.01);
        }
        if (c.visibleAt >= 0) {
            EXPECT_TRUE(sawVisible);
        }
        EXPECT_EQ(rec.calls, 1);
        // Timers act when the loop is turned, so the call may come a step or two late; 0.025
        // allows two and a half steps.
        EXPECT_NEAR(rec.hiddenAt, c.hiddenAt, 0.025);
        EXPECT_TRUE(hud->isFinished());
        EXPECT_FLOAT_EQ(hud->alpha(), 0);
        hud->removeFromSuperview();
    }
}

TEST_F(ProgressHUDTest, GraceTimeShowsOnlyWhileATaskRuns) {
    Ref<ProgressHUD> hud = make<ProgressHUD>(host.get());
    host->addSubview(hud.get());
    HiddenRecorder rec;
    hud->setDelegate(&rec);
    hud->graceTime = 0.5f;
    std::atomic<bool> release{false};
    // The task blocks until it is released, and the test goes on past this call, so the task must
    // run on another thread.
    hud->showWhileExecuting([&] { release.wait(false); }, false);
    EXPECT_TRUE(hud->taskInProgress());
    // The grace time ends at 0.5: at 0.4 the overlay is still clear, and at 0.6 it is fully shown
    // because the task has not ended.
    runTo(0.4);
    EXPECT_FLOAT_EQ(hud->alpha(), 0);
    runTo(0.6);
    EXPECT_FLOAT_EQ(hud->alpha(), 1);
    // The value is stored before the notification; a waiter woken while it was still false would
    // go back to waiting.
    release = true;
    release.notify_all();
    // The end of the task comes from a real thread, not from the manual clock, so this waits for a
    // condition and not for a set time.
    EXPECT_TRUE(kl::runLoopUntil([&] { return rec.calls > 0; }, 60));
    EXPECT_EQ(rec.calls, 1);
    EXPECT_FALSE(hud->taskInProgress());
}

TEST_F(ProgressHUDTest, ClassHelpersAddAndRemoveTheOverlay) {
    // With no overlay on the view there is nothing to hide, and the result says so.
    EXPECT_FALSE(ProgressHUD::hideHUDForView(host.get(), false));
    ProgressHUD* hud = ProgressHUD::showHUDAddedTo(host.get(), false);
    EXPECT_EQ(hud->superview(), host.get());
    EXPECT_FLOAT_EQ(hud->alpha(), 1);
    EXPECT_TRUE(ProgressHUD::hideHUDForView(host.get(), false));
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_THROW(ProgressHUD(nullptr), ProgressHUDViewIsNillException);
}

TEST_F(ProgressHUDTest, ModesKeepOrRebuildTheIndicator) {
    Ref<ProgressHUD> hud = make<ProgressHUD>(host.get());
    EXPECT_NE(dynamic_cast<ActivityIndicatorView*>(hud->indicator()), nullptr);
    View* spinner = hud->indicator();
    hud->setMode(ProgressHUD::ModeIndeterminate);  // mode 0 is rebuilt every time
    EXPECT_NE(hud->indicator(), spinner);
    hud->setMode(ProgressHUD::ModeDeterminate);
    View* gauge = hud->indicator();
    EXPECT_NE(dynamic_cast<RoundProgressView*>(gauge), nullptr);
    // Setting this mode again keeps the same gauge, so the pointer taken above still serves for
    // the progress check.
    hud->setMode(ProgressHUD::ModeDeterminate);
    EXPECT_EQ(hud->indicator(), gauge);
    hud->setProgress(0.5f);
    EXPECT_FLOAT_EQ(static_cast<RoundProgressView*>(gauge)->progress(), 0.5f);
    hud->setMode(ProgressHUD::ModeCustomView);  // without a custom view: the busy indicator
    EXPECT_NE(dynamic_cast<ActivityIndicatorView*>(hud->indicator()), nullptr);
    Ref<View> custom = make<View>(CGRectMake(0, 0, 30, 30));
    hud->setCustomView(custom.get());
    // Custom view mode is already set, and a repeated mode may keep its indicator, as the gauge
    // did; leaving it first makes the next call a real change.
    hud->setMode(ProgressHUD::ModeIndeterminate);
    hud->setMode(ProgressHUD::ModeCustomView);
    EXPECT_EQ(hud->indicator(), custom.get());
}

TEST_F(ProgressHUDTest, LabelsSizeTheBox) {
    TextStyle bold;
    bold.fontName = "Helvetica-Bold";
    bold.pointSize = 16;
    TextStyle small = bold;
    small.pointSize = 12;
    // Without a usable font the widths would be 0 and the comparisons below would prove nothing.
    ASSERT_GT(sizeOfText("OK", bold, 0).width, 0) << "no font";

    Ref<ProgressHUD> hud = make<ProgressHUD>(host.get());
    hud->layoutSubviews();
    // The 40 is a margin of 20 on each side of the indicator.
    EXPECT_FLOAT_EQ(hud->width(), hud->indicator()->bounds().size.width + 40);
    const CGRect plainIndicator = hud->indicator()->frame();

    // A label longer than the overlay: clipped to its width less four margins.
    const std::string longText(200, 'W');
    hud->setLabelText(longText);
    hud->layoutSubviews();
    // The host is 480 wide and four margins take 80, so the label gets 400 and the box 440.
    EXPECT_FLOAT_EQ(hud->label()->frame().size.width, 480 - 80);
    EXPECT_FLOAT_EQ(hud->width(), 480 - 80 + 40);
    const float textHeight = sizeOfText(longText, bold, 0).height;
    // The label pushes the indicator up by half the text height plus half the gap, rounded down to
    // a whole unit.
    EXPECT_FLOAT_EQ(hud->indicator()->frame().origin.y,
                    plainIndicator.origin.y - std::floor(textHeight / 2 + ProgressHUD::kGap / 2));

    // Details wider than the box less its margins but narrower than the box:
    // the box does not grow for them.
    hud->setLabelText("Hi");
    const float labelW = sizeOfText("Hi", bold, 0).width;
    // The box fits the wider of indicator and label, each with its two margins; details are absent
    // from this sum on purpose.
    const float boxW = std::max(hud->indicator()->bounds().size.width + 40, labelW + 40);
    // Grown by a narrow letter at a time until just short of the box, which should land in the 40
    // units between the inner and the outer width; the assertion below confirms it.
    std::string details = "i";
    while (sizeOfText(details + "i", small, 0).width < boxW - 5) details += "i";
    ASSERT_GT(sizeOfText(details, small, 0).width, boxW - 40);
    hud->setDetailsLabelText(details);
    hud->layoutSubviews();
    EXPECT_FLOAT_EQ(hud->width(), boxW);
    // Without a label the details are not laid out.
    Ref<ProgressHUD> bare = make<ProgressHUD>(host.get());
    bare->setDetailsLabelText("details");
    bare->layoutSubviews();
    EXPECT_EQ(bare->detailsLabel()->superview(), nullptr);
}

TEST(RoundProgressViewTest, AQuarterFillsFromTwelveToThree) {
    const float size = 37;
    struct Probe {
        float x, y;
        bool filled;
    };
    // Points on a ring of radius 10 around the centre.
    const float c = size / 2;
    // y grows downwards, so c - 9 lies above the centre. With c = 18.5 the first probe is (23.5,
    // 9.5), up and to the right, inside the first quarter.
    const Probe probes[] = {
        {c + 5, c - 9, true},  // between 12 and 3 o'clock
        {c + 9, c - 5, true},
        {c + 9, c + 5, false},  // past 3 o'clock
        {c - 5, c - 9, false},  // before 12 o'clock
    };
    for (const Probe& p : probes)
        EXPECT_EQ(RoundProgressView::coverage(0.25f, size, p.x, p.y) == 1.0f, p.filled) << p.x << "," << p.y;
    // With no progress even the point straight above the centre is left with 0.1, so an unfilled
    // place is faint and not empty.
    EXPECT_FLOAT_EQ(RoundProgressView::coverage(0, size, c, c - 9), 0.1f);  // the faint fill only
}

}  // namespace
