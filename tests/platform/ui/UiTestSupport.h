// A key window on a hand-driven clock for the view suites, with taps and drags
// delivered as the application delivers touches (to the view hit).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"

namespace kl {

class ViewTest : public testing::Test {
protected:
    void SetUp() override {
        window = pf::make<pf::Window>(CGRectMake(0, 0, 320, 480));
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        pf::AlertView::dismissAll();
        if (pf::TextInput* first = pf::TextInput::firstResponder()) first->resignFirstResponder();
        pf::View::stopAllAnimations();
        window = nullptr;
        pf::RunLoop::main().reset();
    }
    // Display refreshes on the clock, as the main loop turns them.
    void wait(double s) {
        for (int i = 0; i < static_cast<int>(s * 60 + 0.5); ++i) frame();
    }
    void frame() {
        window->layoutIfNeeded();
        clock->advance(1.0 / 60);
        pf::RunLoop::main().runOnce(0);
    }
    // A finger down at `from`, moved to `to` in `steps` frames, lifted there.
    void drag(CGPoint from, CGPoint to, int steps = 0) {
        pf::View* hit = window->hitTest(from);
        ASSERT_NE(hit, nullptr);
        pf::Ref<pf::View> keep(hit);
        pf::Ref<pf::Touch> t = pf::make<pf::Touch>(hit, window.get(), from, clock->now());
        pf::TouchList list{t.get()};
        hit->touchesBegan(list, nullptr);
        for (int i = 1; i <= steps; ++i) {
            clock->advance(1.0 / 60);
            t->update(pf::TouchPhase::Moved,
                      CGPointMake(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps),
                      clock->now());
            hit->touchesMoved(list, nullptr);
        }
        t->update(pf::TouchPhase::Ended, to, clock->now());
        hit->touchesEnded(list, nullptr);
    }
    void tap(CGPoint p) { drag(p, p); }
    // A point inside a view, given in its own coordinates, in the window.
    static CGPoint inWindow(const pf::View* v, CGPoint local) { return v->convertPointToWindow(local); }
    static CGPoint centreOf(const pf::View* v, const CGRect& r) {
        return inWindow(v, CGPointMake(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2));
    }

    ScopedBundle bundle{bundleDir()};  // the fonts
    pf::ScopedManualClock clock{100.0};
    pf::Ref<pf::Window> window;
};

}  // namespace kl
