// Touch dispatch with synthetic touches: priorities, claiming and swallowing,
// registrations made during a dispatch, and touches from the GL view.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/base/CCScheduler.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/nodes/CCLayer.h"
#include "engine/core/touch/CCTouchDispatcher.h"
#include "platform/gles/GLContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Feeds made-up touches to the shared dispatcher and checks who was told what, and in which order.
// Targeted and Standard receivers append a line to this log for each call, naming themselves, the
// phase and the touches; the tests compare it with the expected lines and empty it through take().
// A receiver's onBegan hook lets a test change registrations in the middle of a dispatch. The last
// test goes the whole way, from an injected platform touch through the director's view to a layer.
std::vector<std::string> gLog;

// Declared ahead because the receivers below call it, while its body needs the two touch pointers
// that come after them.
std::string touchNames(const pf::TouchList& touches);

// A targeted receiver that logs "<name>.<phase>(<touch>)".
struct Targeted : pf::Object, CCTargetedTouchDelegate {
    PF_CLASS(Targeted)
    Targeted(std::string n, bool c = true) : name(std::move(n)), claims(c) {}
    bool ccTouchBegan(pf::Touch* t, pf::Event*) override {
        gLog.push_back(name + ".began(" + touchNames({t}) + ")");
        // Runs after the line is logged, so a receiver that removes itself here has still recorded
        // the touch.
        if (onBegan) onBegan();
        // Claiming decides the later phases: a receiver that returns false gets no moved, ended or
        // cancelled call for this touch.
        return claims;
    }
    void ccTouchMoved(pf::Touch* t, pf::Event*) override { gLog.push_back(name + ".moved(" + touchNames({t}) + ")"); }
    void ccTouchEnded(pf::Touch* t, pf::Event*) override { gLog.push_back(name + ".ended(" + touchNames({t}) + ")"); }
    void ccTouchCancelled(pf::Touch* t, pf::Event*) override {
        gLog.push_back(name + ".cancelled(" + touchNames({t}) + ")");
    }
    int32_t targetedTouchPhases() const override { return phases; }
    std::string name;
    bool claims;
    // Set this before registering. The handler made at registration reports these bits as its
    // enabledSelectors().
    int32_t phases = kCCTouchAllBits;
    std::function<void()> onBegan;
};

// A standard receiver that logs "<name>.<phase>(<touches>)".
struct Standard : pf::Object, CCStandardTouchDelegate {
    PF_CLASS(Standard)
    explicit Standard(std::string n) : name(std::move(n)) {}
    void ccTouchesBegan(const pf::TouchList& t, pf::Event*) override {
        gLog.push_back(name + ".began(" + touchNames(t) + ")");
        if (onBegan) onBegan();
    }
    void ccTouchesMoved(const pf::TouchList& t, pf::Event*) override {
        gLog.push_back(name + ".moved(" + touchNames(t) + ")");
    }
    void ccTouchesEnded(const pf::TouchList& t, pf::Event*) override {
        gLog.push_back(name + ".ended(" + touchNames(t) + ")");
    }
    std::string name;
    std::function<void()> onBegan;
};

// Plain pointers to the touches the fixture owns, valid between SetUp and TearDown. They serve
// only to give a touch its number in the log.
pf::Touch* gTouch1 = nullptr;
pf::Touch* gTouch2 = nullptr;

std::string touchNames(const pf::TouchList& touches) {
    std::string s;
    // Touches are told apart by address, in list order: both together give "12", and one that is
    // not the fixture's gives "?".
    for (pf::Touch* t : touches) s += t == gTouch1 ? "1" : t == gTouch2 ? "2" : "?";
    return s;
}

class TouchDispatch : public testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        t1_ = pf::make<pf::Touch>(nullptr, nullptr, CGPointMake(1, 1), 0.0);
        t2_ = pf::make<pf::Touch>(nullptr, nullptr, CGPointMake(2, 2), 0.0);
        gTouch1 = t1_;
        gTouch2 = t2_;
    }
    void TearDown() override {
        // The dispatcher is shared by the whole process, so receivers left registered would be
        // called in the next test, after their own test had ended.
        d->removeAllDelegates();
        // Puts back the switch that one of the tests turns off.
        d->setDispatchEvents(true);
        gTouch1 = gTouch2 = nullptr;
    }
    void began(const pf::TouchList& t) { d->touchesBegan(t, nullptr); }
    void moved(const pf::TouchList& t) { d->touchesMoved(t, nullptr); }
    void ended(const pf::TouchList& t) { d->touchesEnded(t, nullptr); }
    // Returns the log and leaves it empty, so each check sees only what has happened since the one
    // before.
    std::vector<std::string> take() { return std::exchange(gLog, {}); }

    CCTouchDispatcher* d = CCTouchDispatcher::sharedDispatcher();
    pf::Ref<pf::Touch> t1_, t2_;
};

using Log = std::vector<std::string>;

TEST_F(TouchDispatch, LowerPriorityFirstAndNewestFirstAmongEquals) {
    auto a = pf::make<Targeted>("a", false), b = pf::make<Targeted>("b", false), c = pf::make<Targeted>("c", false);
    d->addTargetedDelegate(a, 0, false);
    d->addTargetedDelegate(b, -128, false);
    d->addTargetedDelegate(c, 0, false);
    began({t1_});
    // b has the lowest number and goes first. a and c are both at 0, so c, registered later, comes
    // before a.
    EXPECT_EQ(take(), (Log{"b.began(1)", "c.began(1)", "a.began(1)"}));

    // New priorities re-sort the list; equal ones keep their order.
    d->setPriority(-200, a);
    d->setPriority(-128, c);
    d->setPriority(5, pf::make<Targeted>("unknown"));  // not registered: nothing but the re-sort
    began({t2_});
    // Priorities are now a -200, b -128 and c -128. b stood before c when the list was sorted
    // again, and a tie leaves that order alone.
    EXPECT_EQ(take(), (Log{"a.began(2)", "b.began(2)", "c.began(2)"}));
}

TEST_F(TouchDispatch, ClaimingAndSwallowing) {
    auto menu = pf::make<Targeted>("menu");  // claims, swallows
    auto layer = pf::make<Targeted>("layer");
    auto watcher = pf::make<Targeted>("watcher", false);
    auto all = pf::make<Standard>("std");
    d->addTargetedDelegate(menu, -128, true);
    d->addTargetedDelegate(layer, 0, false);
    d->addTargetedDelegate(watcher, 1, false);
    d->addStandardDelegate(all, 0);

    // The menu claims only touch 1.
    menu->claims = true;
    began({t1_});
    menu->claims = false;
    began({t2_});
    // Touch 1 is claimed and swallowed by the menu, so nobody after it hears of it. The menu
    // declines touch 2, which then reaches the others, standard receivers last.
    EXPECT_EQ(take(), (Log{"menu.began(1)", "menu.began(2)", "layer.began(2)", "watcher.began(2)", "std.began(2)"}));

    // Later phases go to the claimers alone; a non-swallowing claim passes the
    // touch on, and each claimer records it.
    moved({t1_, t2_});
    // The watcher was offered touch 2 but did not claim it, so it is left out here. The standard
    // receiver needs no claim and gets whatever was not swallowed.
    EXPECT_EQ(take(), (Log{"menu.moved(1)", "layer.moved(2)", "std.moved(2)"}));
    ended({t1_, t2_});
    EXPECT_EQ(take(), (Log{"menu.ended(1)", "layer.ended(2)", "std.ended(2)"}));
    // Ended: no claims are left.
    moved({t1_, t2_});
    // Both touches now arrive in one call, since the menu no longer holds touch 1 back.
    EXPECT_EQ(take(), (Log{"std.moved(12)"}));
    for (const auto& h : d->targetedHandlers()) EXPECT_EQ(h->claimedTouches()->count(), 0u);

    // A phase whose every touch is swallowed reaches no standard receiver.
    menu->claims = true;
    began({t1_, t2_});
    // The standard receiver is not called at all, rather than called with an empty list.
    EXPECT_EQ(take(), (Log{"menu.began(1)", "menu.began(2)"}));
}

TEST_F(TouchDispatch, PhasesTheReceiverLeftOutAreNotSentButStillEndTheClaim) {
    auto r = pf::make<Targeted>("r");
    // Moved and cancelled are left out. The cancel below therefore goes unlogged, yet it must
    // still release the claim, or a finished touch would stay recorded.
    r->phases = kCCTouchBeganBit | kCCTouchEndedBit;
    d->addTargetedDelegate(r, 0, true);
    ASSERT_EQ(d->targetedHandlers()[0]->enabledSelectors(), kCCTouchBeganBit | kCCTouchEndedBit);
    began({t1_});
    moved({t1_});
    d->touchesCancelled({t1_}, nullptr);
    EXPECT_EQ(take(), (Log{"r.began(1)"}));
    EXPECT_EQ(d->targetedHandlers()[0]->claimedTouches()->count(), 0u);
}

TEST_F(TouchDispatch, RegisteredTwiceServedTwiceAndRemovedOneAtATime) {
    auto s = pf::make<Standard>("s");
    d->addStandardDelegate(s, 0);
    d->addStandardDelegate(s, 0);
    began({t1_});
    EXPECT_EQ(take(), (Log{"s.began(1)", "s.began(1)"}));
    // Takes away one of the two registrations, so the next touch is still logged once.
    d->removeDelegate(s);
    began({t1_});
    EXPECT_EQ(take(), (Log{"s.began(1)"}));
}

// Registrations made by a receiver while a phase is dispatched: applied when the
// phase ends, additions and removals in the order they were made, a removal of
// everything last.
struct DeferredCase {
    const char* what;
    // Called from inside self's first began, while the dispatcher is going through its receivers.
    std::function<void(CCTouchDispatcher*, Standard* self, Standard* other)> during;
    // What touch 1 logs. It is the same in each case, because a change made during a phase must
    // not alter that phase.
    Log firstPhase;
    // What touch 2 logs, once the changes have been applied.
    Log nextPhase;
};

// The test registers self at 0 and tail at 1. Adding other at -1 therefore puts it in front of
// both.
const DeferredCase kDeferred[] = {
    {"a receiver removing itself keeps the rest of the phase",
     [](CCTouchDispatcher* d, Standard* self, Standard*) { d->removeDelegate(self); },
     {"self.began(1)", "tail.began(1)"},
     {"tail.began(2)"}},
    {"a receiver added during the phase starts with the next one",
     [](CCTouchDispatcher* d, Standard*, Standard* other) { d->addStandardDelegate(other, -1); },
     {"self.began(1)", "tail.began(1)"},
     {"other.began(2)", "self.began(2)", "tail.began(2)"}},
    {"added then removed ends up removed",
     [](CCTouchDispatcher* d, Standard*, Standard* other) {
         d->addStandardDelegate(other, -1);
         d->removeDelegate(other);
     },
     {"self.began(1)", "tail.began(1)"},
     {"self.began(2)", "tail.began(2)"}},
    {"removed then added ends up added",
     [](CCTouchDispatcher* d, Standard* self, Standard*) {
         d->removeDelegate(self);
         // Priority 10 comes after tail's 1, so the next phase shows self behind tail. The swapped
         // order proves it was really removed and added again.
         d->addStandardDelegate(self, 10);
     },
     {"self.began(1)", "tail.began(1)"},
     {"tail.began(2)", "self.began(2)"}},
    {"remove all also removes what was added before it",
     [](CCTouchDispatcher* d, Standard*, Standard* other) {
         d->addStandardDelegate(other, -1);
         d->removeAllDelegates();
     },
     {"self.began(1)", "tail.began(1)"},
     {}},
    {"remove all also removes what is added after it",
     [](CCTouchDispatcher* d, Standard*, Standard* other) {
         d->removeAllDelegates();
         // Added after the removal was asked for, but the removal of everything is applied last
         // and takes this one along.
         d->addStandardDelegate(other, -1);
     },
     {"self.began(1)", "tail.began(1)"},
     {}},
};

// The parameter is an index into kDeferred, so a new row in the table needs no new test.
class DeferredChanges : public TouchDispatch, public testing::WithParamInterface<int> {};

TEST_P(DeferredChanges, AppliedAfterThePhase) {
    const DeferredCase& c = kDeferred[GetParam()];
    SCOPED_TRACE(c.what);
    auto self = pf::make<Standard>("self"), tail = pf::make<Standard>("tail"), other = pf::make<Standard>("other");
    d->addStandardDelegate(self, 0);
    d->addStandardDelegate(tail, 1);
    bool once = true;
    self->onBegan = [&] {
        // True the first time only. self may be called again for touch 2, and making the changes
        // twice would spoil the second log.
        if (std::exchange(once, false)) {
            c.during(d, self, other);
            // The lock is what makes the dispatcher put changes off; it must be released again
            // once the phase is over.
            EXPECT_TRUE(d->isLocked());
        }
    };
    began({t1_});
    EXPECT_FALSE(d->isLocked());
    EXPECT_EQ(take(), c.firstPhase);
    began({t2_});
    EXPECT_EQ(take(), c.nextPhase);
}

// The end of the range is excluded, so the six rows run as 0 to 5.
INSTANTIATE_TEST_SUITE_P(Table, DeferredChanges, testing::Range(0, static_cast<int>(std::size(kDeferred))));

TEST_F(TouchDispatch, TargetedReceiverRemovingItselfSeesTheWholePhase) {
    auto r = pf::make<Targeted>("r", false);
    d->addTargetedDelegate(r, 0, false);
    // Runs once for each touch, so the same removal is asked for twice in one phase. The second
    // request must do no harm.
    r->onBegan = [&] { d->removeDelegate(r); };
    began({t1_, t2_});
    EXPECT_EQ(take(), (Log{"r.began(1)", "r.began(2)"}));
    EXPECT_TRUE(d->targetedHandlers().empty());
}

TEST_F(TouchDispatch, SwitchedOffDropsTouchesAndForgetsClaimsOfTouchesThatEnd) {
    auto r = pf::make<Targeted>("r");
    auto s = pf::make<Standard>("s");
    d->addTargetedDelegate(r, 0, true);
    d->addStandardDelegate(s, 0);
    began({t1_, t2_});
    // Throws away the lines of the began phase, which are not under test here.
    take();

    d->setDispatchEvents(false);
    moved({t1_, t2_});
    ended({t1_});
    EXPECT_TRUE(take().empty());
    // Touch 1 ended while off: its claim is gone. Touch 2 is still down.
    pf::Set* claims = d->targetedHandlers()[0]->claimedTouches();
    // Claims are kept up to date even while dispatch is off. Otherwise touch 1 would stay claimed
    // for good, since its end was never delivered.
    EXPECT_FALSE(claims->containsObject(t1_));
    EXPECT_TRUE(claims->containsObject(t2_));

    d->setDispatchEvents(true);
    ended({t1_, t2_});
    // r no longer claims touch 1, so that end passes to s. Touch 2 is still claimed and swallowed,
    // so only r hears of it.
    EXPECT_EQ(take(), (Log{"r.ended(2)", "s.ended(1)"}));
}

TEST_F(TouchDispatch, RefusesReceiversThatAreNotObjects) {
    // Implements the delegate interface but, unlike Standard, does not derive from pf::Object, and
    // that is what gets it refused.
    struct Plain : CCStandardTouchDelegate {
    } plain;
    LogCapture log;
    d->addStandardDelegate(&plain, 0);
    EXPECT_TRUE(d->standardHandlers().empty());
    EXPECT_TRUE(log.contains("must be an object"));
}

// A layer receives the touches the platform hands to the director's view.
struct TouchLayer : CCLayer {
    PF_CLASS(TouchLayer)
    void ccTouchesBegan(const pf::TouchList& t, pf::Event*) override {
        // Converted to the touch's own view, so the log shows view coordinates. They are cut to
        // whole numbers to keep the text simple.
        CGPoint p = t[0]->locationInView(t[0]->view());
        gLog.push_back("began " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
    void ccTouchesEnded(const pf::TouchList& t, pf::Event*) override { gLog.push_back("ended"); }
};

TEST(TouchesFromTheView, ReachALayerThroughTheDirector) {
    // EGL may already have been set up by an earlier test in the same process, and it is
    // initialised only if not.
    ASSERT_TRUE(pf::egl::isInitialized() || pf::egl::initHeadless());
    gLog.clear();
    struct App : pf::ApplicationDelegate {
    } delegate;
    pf::Application* app = pf::Application::createHeadless(&delegate);
    auto window = pf::make<pf::Window>(pf::Screen::main().bounds());
    window->makeKeyAndVisible();
    EAGLView* view = EAGLView::viewWithFrame(window->bounds());
    ASSERT_NE(view, nullptr);
    window->addSubview(view);

    // Switched off first, so that finding it on below proves setOpenGLView() turned it on.
    CCTouchDispatcher::sharedDispatcher()->setDispatchEvents(false);
    CCDirector* director = CCDirector::sharedDirector();
    director->setOpenGLView(view);
    EXPECT_EQ(view->touchDelegate(), CCTouchDispatcher::sharedDispatcher());
    EXPECT_TRUE(CCTouchDispatcher::sharedDispatcher()->dispatchEvents());

    auto layer = pf::make<TouchLayer>();
    // Set before onEnter(), which is called by hand because no scene is running to do it.
    layer->setIsTouchEnabled(true);
    layer->onEnter();
    // Takes the platform's route: the application finds the view, the view tells its touch
    // delegate, and the dispatcher calls the layer.
    app->injectTouch(0, pf::TouchPhase::Began, {40, 30});
    app->injectTouch(0, pf::TouchPhase::Ended, {40, 30});
    EXPECT_EQ(gLog, (std::vector<std::string>{"began 40,30", "ended"}));
    layer->onExit();

    // Ending the director removes every receiver.
    CCTouchDispatcher::sharedDispatcher()->addStandardDelegate(layer, 0);
    // The layer was registered by hand just above, after onExit(), so the empty list below is the
    // work of end() alone.
    director->end();
    EXPECT_TRUE(CCTouchDispatcher::sharedDispatcher()->standardHandlers().empty());

    // These objects are shared by the process, so they are discarded to let later tests start with
    // new ones.
    CCDirector::purgeSharedDirector();
    CCScheduler::purgeSharedScheduler();
    pf::Application::purgeSharedApplication();
    gLog.clear();
}

}  // namespace
