// View geometry, touch forwarding, the overlay's picture of the view tree,
// view animations and modal presentation, on a hand-driven clock.
#include <string>
#include <vector>

#include "platform/ui/Overlay.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace {

using kl::ViewTest;

// Checks views on two levels: the model values, which change as soon as they are set, and the
// presentation values, which follow the clock while an animation runs. Time passes only when a
// test calls wait or frame, so a test can stop at a chosen moment and compare the two. Small
// recording classes and completion blocks append to a log, which gives the order of touches,
// animation ends and controller callbacks. The other tests read hit testing, conversion of
// coordinates and the painted pixels directly.
class RecordingView : public pf::View {
public:
    using View::View;
    std::vector<std::string> log;
    // Neither override calls the base class, so a touch recorded here goes no further up. Moves
    // are not recorded; a tap sends none.
    void touchesBegan(const pf::TouchList&, pf::Event*) override { log.push_back("began"); }
    void touchesEnded(const pf::TouchList&, pf::Event*) override { log.push_back("ended"); }
};

TEST_F(ViewTest, GeometryTagsOrderAndTouchesThatFallThroughToTheSuperview) {
    pf::Ref<RecordingView> parent = pf::make<RecordingView>(CGRectMake(40, 30, 200, 100));
    window->addSubview(parent);
    pf::Ref<pf::View> a = pf::make<pf::View>(CGRectMake(0, 0, 50, 50));
    pf::Ref<pf::View> b = pf::make<pf::View>(CGRectMake(0, 0, 50, 50));
    parent->addSubview(a);
    parent->insertSubviewBelow(b, a);
    // Subviews are listed from back to front, so the view inserted below comes first.
    EXPECT_EQ(parent->subviews()[0].get(), b.get());
    a->setTag(7);
    EXPECT_EQ(window->viewWithTag(7), a.get());
    EXPECT_EQ(window->viewWithTag(8), nullptr);

    a->setCenter(CGPointMake(100, 50));
    // The origin is the centre less half the size: 100 - 25 and 50 - 25. In the window the
    // parent's origin (40, 30) is added, which makes (115, 55).
    EXPECT_EQ(a->frame(), CGRectMake(75, 25, 50, 50));
    EXPECT_EQ(a->center(), CGPointMake(100, 50));
    EXPECT_EQ(a->convertPointToWindow(CGPointZero), CGPointMake(115, 55));

    // A plain subview hands its touches up; a hidden one is not hit at all.
    tap(CGPointMake(120, 60));
    EXPECT_EQ(parent->log, (std::vector<std::string>{"began", "ended"}));
    a->setHidden(true);
    // The other subview covers only 40 to 90 across in the window, so with this one hidden the
    // point belongs to the parent.
    EXPECT_EQ(window->hitTest(CGPointMake(120, 60)), parent.get());
}

TEST_F(ViewTest, TheOverlayPaintsBackgroundsWithAlphaInsideClippingSuperviews) {
    pf::Ref<pf::View> clip = pf::make<pf::View>(CGRectMake(10, 10, 20, 20));
    clip->setClipsToBounds(true);
    pf::Ref<pf::View> red = pf::make<pf::View>(CGRectMake(10, 10, 40, 40));
    // The red view starts at 20 in the window and would reach 60, but the clipping view ends at
    // 30. Pixel 25 is therefore red, 35 is cut off and 15 lies before the red view.
    red->setBackgroundColor(0xff0000ff);
    red->setAlpha(0.5f);
    clip->addSubview(red);
    window->addSubview(clip);
    pf::Raster raster;
    pf::overlay::paint(raster, 480, 320);  // one pixel a point
    // Rows are 480 pixels of four bytes, so pixel (25, 25) starts at byte (25 * 480 + 25) * 4 =
    // 48100. Valid only once the raster has been painted.
    auto px = [&](int x, int y) { return &raster.rgba[(size_t(y) * 480 + x) * 4]; };
    EXPECT_NEAR(px(25, 25)[0], 128, 1);  // inside both: half red, premultiplied
    EXPECT_NEAR(px(25, 25)[3], 128, 1);
    EXPECT_EQ(px(35, 25)[3], 0);  // past the clipping superview
    EXPECT_EQ(px(15, 15)[3], 0);  // inside the superview, outside the red view
}

TEST_F(ViewTest, AnAnimationMovesWhatIsShownAfterItsDelayAndCompletesOnce) {
    pf::Ref<pf::View> v = pf::make<pf::View>(CGRectMake(0, 0, 100, 100));
    window->addSubview(v);
    std::vector<bool> done;
    pf::View::animateWithDuration(
        1.0, 0.5,
        [&] {
            v->setFrame(CGRectMake(200, 0, 100, 100));
            v->setAlpha(0.5f);
        },
        [&](bool finished) { done.push_back(finished); });
    // The model is there at once; the screen starts from the old values.
    EXPECT_EQ(v->frame().origin.x, 200);
    EXPECT_FLOAT_EQ(v->alpha(), 0.5f);
    EXPECT_EQ(v->presentationFrame().origin.x, 0);
    wait(0.5);
    EXPECT_NEAR(v->presentationFrame().origin.x, 0, 1);
    wait(0.5);
    // One second in, the 0.5 s delay is over and half of the duration has run: x is near 100 of
    // 200 and alpha near 0.75, between 1 and 0.5. The tolerances leave room for whole frames and
    // the timing curve.
    EXPECT_NEAR(v->presentationFrame().origin.x, 100, 12);
    EXPECT_NEAR(v->presentationAlpha(), 0.75f, 0.06f);
    EXPECT_TRUE(done.empty());
    wait(0.55);
    // Two properties were animated, yet the block reports its end once.
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_FALSE(v->hasAnimations());
    EXPECT_EQ(v->presentationFrame(), v->frame());
    wait(1);
    // A further second shows that the completion is not called again.
    EXPECT_EQ(done.size(), 1u);
}

TEST_F(ViewTest, ALaterAnimationOfTheSamePropertyTakesOverFromWhereTheViewIs) {
    pf::Ref<pf::View> v = pf::make<pf::View>(CGRectMake(0, 0, 10, 10));
    std::vector<std::string> log;
    pf::View::animateWithDuration(
        1.0, [&] { v->setFrame(CGRectMake(200, 0, 10, 10)); },
        [&](bool f) { log.push_back(f ? "first finished" : "first cut"); });
    wait(0.5);
    // Kept to compare with the start of the second animation, which must begin here and not at the
    // model's 200.
    const float midway = v->presentationFrame().origin.x;
    EXPECT_GT(midway, 50);
    pf::View::animateWithDuration(
        0.2, [&] { v->setFrame(CGRectMake(0, 0, 10, 10)); },
        [&](bool f) { log.push_back(f ? "second finished" : "second cut"); });
    // The first block is reported as cut while the second is being set up, before another frame
    // runs.
    EXPECT_EQ(log, std::vector<std::string>{"first cut"});
    EXPECT_FLOAT_EQ(v->presentationFrame().origin.x, midway);
    wait(0.3);
    EXPECT_EQ(log, (std::vector<std::string>{"first cut", "second finished"}));
    EXPECT_EQ(v->presentationFrame().origin.x, 0);

    // A change outside any block ends what was running, at the new value.
    pf::View::animateWithDuration(
        1.0, [&] { v->setAlpha(0); }, [&](bool f) { log.push_back(f ? "fade" : "fade cut"); });
    // Set outside a block, so the fade's completion gets false at once and the shown alpha jumps
    // to 1 without a frame.
    v->setAlpha(1);
    EXPECT_EQ(log.back(), "fade cut");
    EXPECT_FLOAT_EQ(v->presentationAlpha(), 1);
}

TEST_F(ViewTest, BlocksWithoutChangesAndBeginCommitPairsReportTheirEnd) {
    std::vector<std::string> log;
    pf::View::animateWithDuration(
        5.0, [] {}, [&](bool f) { log.push_back(f ? "empty" : "?"); });
    EXPECT_TRUE(log.empty());
    // With nothing to animate, the 5 s duration is not waited out, but the completion still comes
    // on the next frame and not from inside the call.
    frame();
    EXPECT_EQ(log, std::vector<std::string>{"empty"});

    pf::Ref<pf::View> v = pf::make<pf::View>(CGRectMake(0, 0, 10, 10));
    pf::View::beginAnimations("slide");
    // Duration, delay and stop handler belong to the open begin/commit pair, so they are set
    // before the change they are to govern.
    pf::View::setAnimationDuration(0.3);
    pf::View::setAnimationDelay(0.1);
    pf::View::setAnimationDidStop([&](const std::string& name, bool f) { log.push_back(name + (f ? " done" : "")); });
    v->setCenter(CGPointMake(50, 50));
    pf::View::commitAnimations();
    // Delay and duration add up to 0.4 s: at 0.35 s the slide still runs and only the empty block
    // is in the log; at 0.45 s it is over.
    wait(0.35);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(v->hasAnimations());
    wait(0.1);
    EXPECT_EQ(log.back(), "slide done");
    EXPECT_EQ(v->presentationFrame(), CGRectMake(45, 45, 10, 10));
}

class Screen : public pf::ViewController {
public:
    // Not owned; the vector has to outlive the controller's last callback.
    std::vector<std::string>* log;
    explicit Screen(std::vector<std::string>* l) : log(l) {}
    void viewDidLoad() override { log->push_back("load"); }
    void viewWillAppear(bool) override { log->push_back("will appear"); }
    void viewDidAppear(bool) override { log->push_back("did appear"); }
    void viewWillDisappear(bool) override { log->push_back("will disappear"); }
    void viewDidDisappear(bool) override { log->push_back("did disappear"); }
};

TEST_F(ViewTest, AModalControllerSlidesUpOverTheWindowAndDownAgainWhenDismissed) {
    std::vector<std::string> log;
    pf::Ref<pf::ViewController> root = pf::make<pf::ViewController>();
    window->setRootViewController(root);
    pf::Ref<Screen> sheet = pf::make<Screen>(&log);
    root->presentViewController(sheet, true, [&] { log.push_back("presented"); });
    EXPECT_EQ(sheet->view()->superview(), window.get());
    EXPECT_EQ(sheet->view()->frame(), window->bounds());
    // The model frame fills the window already, while the shown one starts at y 320, below the
    // window, and slides up to 0.
    EXPECT_EQ(sheet->view()->presentationFrame().origin.y, 320);
    EXPECT_EQ(sheet->presentingViewController(), root.get());
    EXPECT_EQ(root->modalViewController(), sheet.get());
    wait(pf::ViewController::kModalTransitionTime / 2);
    const float y = sheet->view()->presentationFrame().origin.y;
    EXPECT_GT(y, 0);
    EXPECT_LT(y, 320);
    // The extra 0.05 s is three frames, enough to pass the end of the transition. The completion
    // runs after the controller's own callback.
    wait(pf::ViewController::kModalTransitionTime / 2 + 0.05);
    EXPECT_EQ(log, (std::vector<std::string>{"load", "will appear", "did appear", "presented"}));

    // One at a time: a second presentation is refused and completes nothing.
    pf::Ref<Screen> other = pf::make<Screen>(&log);
    root->presentViewController(other, false, [&] { log.push_back("other presented"); });
    wait(0.1);
    EXPECT_EQ(root->presentedViewController(), sheet.get());
    EXPECT_EQ(other->presentingViewController(), nullptr);

    // Dismissed from the sheet itself: the presenter does it.
    log.clear();
    sheet->dismissViewControllerAnimated(true, [&] { log.push_back("dismissed"); });
    // The dismissal is already under way, so this call starts no second one and its completion
    // never reaches the log.
    sheet->dismissViewControllerAnimated(true, [&] { log.push_back("twice"); });
    // The view stays in the window until it has slid out, and is removed only then.
    EXPECT_EQ(sheet->view()->superview(), window.get());
    wait(pf::ViewController::kModalTransitionTime + 0.05);
    EXPECT_EQ(log, (std::vector<std::string>{"will disappear", "did disappear", "dismissed"}));
    EXPECT_EQ(sheet->view()->superview(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
}

TEST_F(ViewTest, WithoutAnimationPresentationAndDismissalTakeNoTime) {
    std::vector<std::string> log;
    pf::Ref<pf::ViewController> root = pf::make<pf::ViewController>();
    window->setRootViewController(root);
    pf::Ref<Screen> sheet = pf::make<Screen>(&log);
    sheet->setModalTransitionStyle(pf::ViewController::CrossDissolve);
    root->presentModalViewController(sheet, false);
    EXPECT_EQ(sheet->view()->presentationFrame(), window->bounds());
    EXPECT_FLOAT_EQ(sheet->view()->presentationAlpha(), 1);
    // One frame is allowed for the appearance callback; the dismissal below is checked without
    // any.
    frame();
    EXPECT_EQ(log.back(), "did appear");
    root->dismissModalViewControllerAnimated(false);
    EXPECT_EQ(log.back(), "did disappear");
    EXPECT_EQ(sheet->view()->superview(), nullptr);
    // Nothing presented: the completion runs at once.
    bool ran = false;
    // The flag is read right after the call, so the completion has to run before it returns, even
    // though animation was asked for.
    root->dismissViewControllerAnimated(true, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

}  // namespace
