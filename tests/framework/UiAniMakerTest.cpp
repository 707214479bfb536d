// Button animations: the busy flag, the blocked touches, the steps' timing and
// the action performed at the end.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/nodes/CCNode.h"
#include "framework/UiAniMaker.h"
#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"

namespace {

// Drives UiAniMaker::ButtonAnimation on a manual clock and compares the node's transform, the
// target screen's touch flag, its press count and the busy flag with tables of expected samples.
// The fixture registers two PressET screens with V15ETMgr, and the index given to a press picks
// one of them. runUntil moves the clock and the main run loop forward together, so samples must be
// listed in rising time. The busy flag, the sound player and the manager are shared by the whole
// process, so each test has to leave them reset.
class PressET : public V15EventTarget {
public:
    PressET() : V15EventTarget(0.0f) { setIsTouchEnabled(true); }
    // The touch flag is read inside the action, which lets a test tell touches that came back
    // before the call from touches that came back after it.
    void press() {
        ++presses;
        touchesAtPress = isTouchEnabled();
    }
    void pressWith(pf::Object* object) {
        ++presses;
        received = object;
    }
    int presses = 0;
    bool touchesAtPress = false;
    pf::Ref<pf::Object> received;
};

class UiAniMakerTest : public testing::Test {
protected:
    void SetUp() override {
        clock_ = std::make_unique<pf::ScopedManualClock>(0.0);
        pf::RunLoop::main().reset();
        UiAniMaker::setSoundPlayer([this](const std::string& key) { sounds.push_back(key); });
        for (auto& s : screens) V15ETMgr::sharedMgr()->addList(s);
        // A base of 100, 100 instead of the origin makes the x and y samples offsets from a real
        // position, so an animation that moved the node to an absolute place would show.
        node->setPosition(CGPointMake(100, 100));
    }
    // The sound player's lambda captures this fixture, so it must be replaced before the fixture
    // dies. clearActive drops a busy flag that a test stopped halfway would otherwise pass on to
    // the next one.
    void TearDown() override {
        pf::RunLoop::main().reset();
        UiAniMaker::clearActive();
        UiAniMaker::setSoundPlayer({});
        V15ETMgr::purgeSharedV15AniMgr();
        clock_.reset();
    }
    // Turns the main loop in 1 ms steps up to `t` seconds from the start.
    void runUntil(double t) {
        // The clock is a sum of many 0.001 steps and may end a rounding error below `t`. The 1e-9
        // margin keeps that error from causing one step too many.
        while ((*clock_)->now() < t - 1e-9) {
            (*clock_)->advance(0.001);
            // Turning the loop after every step lets work that schedules further work do so at
            // about its own time, not all at once after a large jump.
            pf::RunLoop::main().runOnce();
        }
    }
    void press(int index, int ani) { UiAniMaker::ButtonAnimation(node, index, callfunc_selector(PressET::press), ani); }
    void pressWith(int index, int ani, pf::Object* object) {
        UiAniMaker::ButtonAnimation(node, index, callfuncO_selector(PressET::pressWith), ani, object);
    }

    std::unique_ptr<pf::ScopedManualClock> clock_;
    std::vector<std::string> sounds;
    pf::Ref<PressET> screens[2] = {pf::make<PressET>(), pf::make<PressET>()};
    pf::Ref<CCNode> node = pf::make<CCNode>();
};

// What the node, the screen and the flag show at a moment of the animation.
struct Sample {
    // Seconds on the manual clock, which stands at zero when the animation starts. The scales
    // below are absolute values, while dx and dy are added to 100.
    double t;
    float scaleX, scaleY, dx, dy;
    bool touches;
    int presses;
    bool busy;
};

struct Timeline {
    int ani;
    std::vector<Sample> samples;
};

// Samples sit on both sides of each change. For kSquash the press is absent at 0.78 and present at
// 0.82, and the flag is up at 0.98 and down at 1.02. The action thus falls near 0.8 and the flag
// near 1.0. kBounce shows the same gap of about 0.2 s, from near 0.65 to near 0.85.
TEST_F(UiAniMakerTest, StepsTouchesActionAndBusyFlagFollowTheTimeline) {
    const Timeline timelines[] = {
        {UiAniMaker::kSquash,
         {{0.05, 1, 1, 0, 0, false, 0, true},
          {0.15, 0.96f, 1.1f, 0, 0, false, 0, true},
          {0.25, 1.1f, 0.96f, 0, 0, false, 0, true},
          {0.35, 1, 1, 0, 0, false, 0, true},
          {0.78, 1, 1, 0, 0, false, 0, true},
          {0.82, 1, 1, 0, 0, true, 1, true},
          {0.98, 1, 1, 0, 0, true, 1, true},
          {1.02, 1, 1, 0, 0, true, 1, false}}},
        {UiAniMaker::kShake,
         {{0.08, 1, 1, 0, 0, false, 0, true},
          {0.125, 1, 1, -5, 0, false, 0, true},
          {0.175, 1, 1, 0, 0, false, 0, true},
          {0.225, 1, 1, -5, 0, false, 0, true},
          {0.275, 1, 1, 0, 0, false, 0, true},
          {0.325, 1, 1, 0, 0, false, 0, true},
          {0.78, 1, 1, 0, 0, false, 0, true},
          {0.82, 1, 1, 0, 0, true, 1, true},
          {0.98, 1, 1, 0, 0, true, 1, true},
          {1.02, 1, 1, 0, 0, true, 1, false}}},
        {UiAniMaker::kBounce,
         {{0.04, 1, 1, 0, 0, false, 0, true},
          {0.075, 1, 1, 0, -10, false, 0, true},
          {0.125, 1, 1, 0, 5, false, 0, true},
          {0.175, 1, 1, 0, 0, false, 0, true},
          {0.63, 1, 1, 0, 0, false, 0, true},
          {0.67, 1, 1, 0, 0, true, 1, true},
          {0.83, 1, 1, 0, 0, true, 1, true},
          {0.87, 1, 1, 0, 0, true, 1, false}}},
    };
    for (const Timeline& line : timelines) {
        SCOPED_TRACE(line.ani);
        (*clock_)->set(0);
        sounds.clear();
        screens[1]->presses = 0;
        // A flag still up from the row before would make the press below do nothing, and every
        // sample after it would fail for the wrong reason.
        ASSERT_FALSE(UiAniMaker::isActive());
        // The node belongs to screen 0; the action goes to the screen at index 1.
        screens[0]->addChild(node);
        press(1, line.ani);
        // Checked before the loop has turned once: the click belongs to the accepted press, not to
        // a later step.
        EXPECT_EQ(sounds, std::vector<std::string>{"MENU_CLICK"});
        for (const Sample& s : line.samples) {
            SCOPED_TRACE(s.t);
            runUntil(s.t);
            EXPECT_FLOAT_EQ(node->scaleX(), s.scaleX);
            EXPECT_FLOAT_EQ(node->scaleY(), s.scaleY);
            EXPECT_FLOAT_EQ(node->position().x, 100 + s.dx);
            EXPECT_FLOAT_EQ(node->position().y, 100 + s.dy);
            EXPECT_EQ(screens[1]->isTouchEnabled(), s.touches);
            EXPECT_EQ(screens[1]->presses, s.presses);
            EXPECT_EQ(UiAniMaker::isActive(), s.busy);
        }
        EXPECT_TRUE(screens[1]->touchesAtPress);  // touches were on again when the action ran
        // Only the screen that receives the action has its touches blocked. The screen that merely
        // holds the node keeps its own.
        EXPECT_TRUE(screens[0]->isTouchEnabled());
        EXPECT_EQ(screens[0]->presses, 0);
        // The node must leave its parent here because the next row adds it again.
        screens[0]->removeChild(node, true);
    }
}

// The flag refuses a press in two phases: while the steps run (0.2 s) and between the action and
// the flag's fall (0.85 s). A refused press is dropped, not queued.
TEST_F(UiAniMakerTest, PressesWhileBusyAreIgnoredEntirely) {
    pf::Ref<pf::String> first = pf::String::create("first");
    pf::Ref<pf::String> second = pf::String::create("second");
    pressWith(0, UiAniMaker::kSquash, first);
    runUntil(0.2);
    // Another screen, another kind, another object: no sound, nothing changes.
    pressWith(1, UiAniMaker::kShake, second);
    press(0, UiAniMaker::kBounce);
    EXPECT_EQ(sounds.size(), 1u);
    EXPECT_TRUE(screens[1]->isTouchEnabled());
    // For kSquash, 0.85 lies after the action near 0.8 and before the flag falls near 1.0.
    runUntil(0.85);
    ASSERT_EQ(screens[0]->presses, 1);
    EXPECT_EQ(screens[0]->received.get(), first.get());  // the running request keeps its object
    EXPECT_EQ(screens[1]->presses, 0);
    // Right after the action the flag is still up.
    press(1, UiAniMaker::kSquash);
    EXPECT_EQ(sounds.size(), 1u);
    // Long enough to expose a queued press: a kSquash begun at 0.85, or even at the flag's fall
    // near 1.0, would have acted by about 1.8.
    runUntil(2.0);
    EXPECT_EQ(screens[1]->presses, 0);
    EXPECT_FALSE(UiAniMaker::isActive());
    // Once it is down, a new press goes through.
    press(1, UiAniMaker::kBounce);
    EXPECT_EQ(sounds.size(), 2u);
    runUntil(3.0);
    EXPECT_EQ(screens[1]->presses, 1);
}

// Refusals come in two forms. An unknown kind makes no sound, while a known kind still clicks even
// if its screen has touches off or does not exist. Neither raises the flag, since no later step
// would be there to lower it.
TEST_F(UiAniMakerTest, RequestsThatCannotRunDoNotBlockLaterOnes) {
    struct Case {
        const char* what;
        int index;
        int ani;
        bool touches;
        size_t sounds;
    };
    const Case cases[] = {
        {"touches already off", 0, UiAniMaker::kSquash, false, 1},
        {"no screen at the index", 7, UiAniMaker::kShake, true, 1},
        {"unknown kind", 0, 3, true, 0},
        {"negative kind", 0, -1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sounds.clear();
        screens[0]->presses = 0;
        screens[0]->setIsTouchEnabled(c.touches);
        press(c.index, c.ani);
        EXPECT_EQ(sounds.size(), c.sounds);
        EXPECT_FALSE(UiAniMaker::isActive());
        // A refused request must not touch the switch in either direction: the first row's screen
        // stays off, the others stay on.
        EXPECT_EQ(screens[0]->isTouchEnabled(), c.touches);
        // The clock is not rewound between rows, so the wait is relative. 1.5 s is longer than the
        // longest timeline, about 1 s, and would reveal a late action.
        runUntil((*clock_)->now() + 1.5);
        EXPECT_EQ(screens[0]->presses, 0);
        EXPECT_FLOAT_EQ(node->scaleX(), 1);
    }
    screens[0]->setIsTouchEnabled(true);
    press(0, UiAniMaker::kSquash);
    runUntil((*clock_)->now() + 1.5);
    EXPECT_EQ(screens[0]->presses, 1);
}

}  // namespace
