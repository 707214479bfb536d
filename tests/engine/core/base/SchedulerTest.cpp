/*
 * Drives CCScheduler and CCTimer with targets that log their calls into shared vectors, so a whole
 * tick can be compared as one string. A tick is expected to walk updates with negative, zero and
 * then positive priority, and the selector timers after them. Tables cover ordering, changes made
 * in mid-tick and timer intervals, while the remaining tests cover pausing, time scale, the shared
 * instance and ownership. Ownership is read from retain counts: a target nobody has scheduled has
 * just the reference held by the test. Callbacks installed on a target let a test alter the
 * scheduler while it is iterating.
 */
#include "engine/core/base/CCScheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/helpers/LogCapture.h"

namespace {

// Records every call as "name" (update) or "name.selector" into a shared trace.
struct TracedTarget : pf::Object, CCUpdateProtocol {
    PF_CLASS(TracedTarget)
    TracedTarget(std::string n, std::vector<std::string>* t, std::vector<float>* a)
        : name(std::move(n)), trace(t), args(a) {}
    void update(float dt) override { call("", dt, onUpdate); }
    void tick(float dt) { call(".tick", dt, onTick); }
    void tock(float dt) { call(".tock", dt, onTock); }
    void tack(float dt) { call(".tack", dt, onTack); }

    // The call is logged before the hook runs, so it shows in the trace even when the hook
    // unschedules its own target. One entry goes into both vectors, which keeps trace and args
    // parallel.
    void call(const char* what, float dt, const std::function<void()>& then) {
        trace->push_back(name + what);
        args->push_back(dt);
        if (then) then();
    }

    std::string name;
    // Borrowed from the test, so both vectors must outlive every call made to the target.
    std::vector<std::string>* trace;
    std::vector<float>* args;
    // Empty unless a test sets them; an empty hook means the call is just recorded.
    std::function<void()> onUpdate, onTick, onTock, onTack;
};

// Not an update target.
struct Plain : pf::Object {
    void tick(float) {}
};

const pf::SEL_SCHEDULE kTick = schedule_selector(TracedTarget::tick);
const pf::SEL_SCHEDULE kTock = schedule_selector(TracedTarget::tock);
const pf::SEL_SCHEDULE kTack = schedule_selector(TracedTarget::tack);

// The members are public because the callbacks in the re-entry table are plain lambdas that
// receive the fixture by reference.
class SchedulerTest : public testing::Test {
public:
    // Creates the target on first use and returns the same one afterwards, so a name identifies a
    // target throughout a test. The map keeps one reference, which is why an unscheduled target
    // has a retain count of 1.
    TracedTarget* probe(const std::string& name) {
        auto it = probes.find(name);
        if (it != probes.end()) return it->second.get();
        auto p = pf::make<TracedTarget>(name, &trace, &args);
        probes[name] = p;
        return p.get();
    }
    // One tick; the calls it made, space-separated.
    std::string tick(float dt = 0.1f) {
        // Cleared first so that both vectors describe this tick alone.
        trace.clear();
        args.clear();
        sched->tick(dt);
        std::string s;
        for (const auto& t : trace) s += (s.empty() ? "" : " ") + t;
        return s;
    }
    void update(const std::string& name, int priority, bool paused = false) {
        sched->scheduleUpdateForTarget(probe(name), priority, paused);
    }
    void timer(const std::string& name, pf::SEL_SCHEDULE sel, float interval = 0.0f, bool paused = false) {
        sched->scheduleSelector(sel, probe(name), interval, paused);
    }

    std::vector<std::string> trace;
    std::vector<float> args;
    std::map<std::string, pf::Ref<TracedTarget>> probes;  // outlive the scheduler
    // Declared last so that it is destroyed first, while the targets and the vectors they write to
    // still exist.
    pf::Ref<CCScheduler> sched = pf::make<CCScheduler>();
};

// --- update order -----------------------------------------------------------

struct UpdateOrderCase {
    const char* what;
    // Applied in the order given; a name that appears twice is registered twice.
    std::vector<std::pair<std::string, int>> registrations;
    const char* order;
};

// In the first row N5 runs first because -5 is negative, then A and B from the zero list in the
// order they were added, then P3. In the last row A stays at 5, so B with 0 comes before it.
const UpdateOrderCase kUpdateOrders[] = {
    {"lists by sign, zero list in registration order", {{"P3", 3}, {"A", 0}, {"N5", -5}, {"B", 0}}, "N5 A B P3"},
    {"equal positive priorities keep registration order", {{"X", 2}, {"Y", 1}, {"Z", 2}, {"W", 1}}, "Y W X Z"},
    {"equal negative priorities keep registration order", {{"a", -1}, {"b", -10}, {"c", -1}, {"d", -3}}, "b d a c"},
    {"a second registration keeps the first priority", {{"A", 5}, {"B", 0}, {"A", -5}}, "B A"},
};

class UpdateOrder : public SchedulerTest, public testing::WithParamInterface<int> {};

TEST_P(UpdateOrder, RunsByPriority) {
    const UpdateOrderCase& c = kUpdateOrders[GetParam()];
    SCOPED_TRACE(c.what);
    for (const auto& [name, priority] : c.registrations) update(name, priority);
    EXPECT_EQ(tick(), c.order);
    // A second tick shows that walking the lists does not disturb their order.
    EXPECT_EQ(tick(), c.order);
}

// The end of the range is exclusive and follows the table's size, so a new row becomes a test
// without further changes.
INSTANTIATE_TEST_SUITE_P(Table, UpdateOrder, testing::Range(0, static_cast<int>(std::size(kUpdateOrders))));

// --- changes made from inside an update callback --------------------------------

struct UpdateReentryCase {
    const char* what;
    std::vector<std::pair<std::string, int>> registrations;
    const char* actor;  // whose update makes the change (only on the first tick)
    std::function<void(SchedulerTest&)> change;
    const char* tick1;
    const char* tick2;
};

// The rows fit a walk that picks the next entry before it calls the current one. C at -3 lands
// between A and B, but B was already chosen, so C waits for the second tick. C added behind B is
// reached in the first tick, because B's successor is looked up after the insertion.
const UpdateReentryCase kUpdateReentries[] = {
    {"inserted directly behind the caller waits a tick",
     {{"A", -5}, {"B", -1}},
     "A",
     [](SchedulerTest& t) { t.update("C", -3); },
     "A B",
     "A C B"},
    {"appended behind the tail waits a tick", {{"A", 0}}, "A", [](SchedulerTest& t) { t.update("C", 0); }, "A", "A C"},
    {"appended behind a later entry runs",
     {{"A", 0}, {"B", 0}},
     "A",
     [](SchedulerTest& t) { t.update("C", 0); },
     "A B C",
     "A B C"},
    {"added to a list walked later runs", {{"A", 0}}, "A", [](SchedulerTest& t) { t.update("C", 3); }, "A C", "A C"},
    {"added to a list already walked waits", {{"A", 3}}, "A", [](SchedulerTest& t) { t.update("C", -1); }, "A", "C A"},
    {"unscheduled later entry is skipped",
     {{"A", -1}, {"B", 1}},
     "A",
     [](SchedulerTest& t) { t.sched->unscheduleUpdateForTarget(t.probe("B")); },
     "A",
     "A"},
    {"unscheduling itself",
     {{"A", -1}, {"B", 1}},
     "A",
     [](SchedulerTest& t) { t.sched->unscheduleUpdateForTarget(t.probe("A")); },
     "A B",
     "B"},
    {"rescheduled in the same tick keeps priority and paused flag",
     {{"A", -1}, {"B", 5}},
     "A",
     [](SchedulerTest& t) {
         // The new arguments are ignored: B keeps priority 5 and stays unpaused, so it still runs
         // after A. With -10 it would have moved to the front, and with the paused flag it would
         // have vanished from the trace.
         t.sched->unscheduleUpdateForTarget(t.probe("B"));
         t.update("B", -10, true);
     },
     "A B",
     "A B"},
    {"unschedule all from an update",
     {{"A", -1}, {"B", 0}, {"C", 2}},
     "A",
     [](SchedulerTest& t) {
         // Timers run after updates, so D would have fired in this very tick if the next call did
         // not remove it as well.
         t.timer("D", kTick);
         t.sched->unscheduleAllSelectors();
     },
     "A",
     ""},
};

class UpdateReentry : public SchedulerTest, public testing::WithParamInterface<int> {};

TEST_P(UpdateReentry, TakesEffectSafely) {
    const UpdateReentryCase& c = kUpdateReentries[GetParam()];
    SCOPED_TRACE(c.what);
    for (const auto& [name, priority] : c.registrations) update(name, priority);
    probe(c.actor)->onUpdate = [this, &c] {
        probe(c.actor)->onUpdate = nullptr;
        c.change(*this);
    };
    EXPECT_EQ(tick(), c.tick1);
    EXPECT_EQ(tick(), c.tick2);
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateReentry, testing::Range(0, static_cast<int>(std::size(kUpdateReentries))));

TEST_F(SchedulerTest, EntriesRemovedDuringATickAreReleasedAtItsEnd) {
    update("A", -1);
    update("B", 1);
    timer("C", kTick);
    probe("A")->onUpdate = [this] {
        // B and C have not had their turn yet. Their entries are dropped from the walk, but the
        // references must last until the tick ends, since the loop may still hold pointers to
        // them.
        sched->unscheduleAllSelectors();
        // Still referenced until the tick ends.
        EXPECT_EQ(probe("B")->retainCount(), 2u);
    };
    EXPECT_EQ(tick(), "A");
    // One reference remains, the one in the probes map.
    for (const char* n : {"A", "B", "C"}) EXPECT_EQ(probe(n)->retainCount(), 1u) << n;
}

// --- timers -----------------------------------------------------------------------

struct IntervalCase {
    const char* what;
    float interval;
    std::vector<float> dts;
    std::vector<std::pair<int, float>> fires;  // (tick index, argument)
};

// A timer's first tick sets its elapsed time to 0, and later ticks add dt. With interval 0.5 and
// steps of 0.3 it reaches 0.3 and then 0.6, fires with 0.6 at index 2 and restarts from 0, so the
// next call is at index 4. With interval 0.25 a step of 1.0 fires once, not four times.
const IntervalCase kIntervals[] = {
    {"interval 0 fires every tick, 0 first", 0.0f, {0.1f, 0.2f, 0.3f}, {{0, 0.0f}, {1, 0.2f}, {2, 0.3f}}},
    {"accumulates until the interval", 0.5f, {0.3f, 0.3f, 0.3f, 0.3f, 0.3f}, {{2, 0.6f}, {4, 0.6f}}},
    {"first tick only starts the count; no remainder carried", 0.25f, {1.0f, 1.0f, 1.0f}, {{1, 1.0f}, {2, 1.0f}}},
    {"reaching the interval exactly fires", 0.5f, {9.0f, 0.25f, 0.25f}, {{2, 0.5f}}},
};

class TimerIntervals : public SchedulerTest, public testing::WithParamInterface<int> {};

TEST_P(TimerIntervals, FireWithElapsedTime) {
    const IntervalCase& c = kIntervals[GetParam()];
    SCOPED_TRACE(c.what);
    timer("T", kTick, c.interval);
    std::vector<std::pair<int, float>> fires;
    for (size_t i = 0; i < c.dts.size(); ++i) {
        tick(c.dts[i]);
        // args is empty on a tick where the timer stays silent, so such ticks add nothing to the
        // list.
        for (float a : args) fires.emplace_back(static_cast<int>(i), a);
    }
    ASSERT_EQ(fires.size(), c.fires.size());
    for (size_t i = 0; i < fires.size(); ++i) {
        EXPECT_EQ(fires[i].first, c.fires[i].first);
        EXPECT_FLOAT_EQ(fires[i].second, c.fires[i].second);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TimerIntervals, testing::Range(0, static_cast<int>(std::size(kIntervals))));

TEST_F(SchedulerTest, SchedulingTheSameSelectorTwiceKeepsOneTimer) {
    timer("T", kTick, 10.0f);
    // The second call changes the interval of the existing timer. With 10 still in force, ticks of
    // 0.1 would not fire; with 0 both do. The retain count of 2 confirms that there is a single
    // entry.
    timer("T", kTick, 0.0f);
    EXPECT_EQ(probe("T")->retainCount(), 2u);
    EXPECT_EQ(tick(), "T.tick");
    EXPECT_EQ(tick(), "T.tick");
}

TEST_F(SchedulerTest, TargetsTakeTurnsInRegistrationOrder) {
    timer("B", kTick);
    timer("A", kTick);
    timer("B", kTock);
    update("U", 7);
    // Timers are grouped by target: B's second timer was added after A's but runs in B's turn. The
    // update comes first despite its positive priority and late registration.
    EXPECT_EQ(tick(), "U B.tick B.tock A.tick");
}

TEST_F(SchedulerTest, TimerThatUnschedulesItselfLetsTheNextOneFire) {
    timer("T", kTick);
    timer("T", kTock);
    timer("T", kTack);
    // Removing the running timer moves tock into its slot. Unless the loop allows for that, it
    // would step over tock in this tick.
    probe("T")->onTick = [this] { sched->unscheduleSelector(kTick, probe("T")); };
    EXPECT_EQ(tick(), "T.tick T.tock T.tack");
    EXPECT_EQ(tick(), "T.tock T.tack");
}

TEST_F(SchedulerTest, RemovingAnEarlierTimerKeepsTheLoopOnTheNextOne) {
    timer("T", kTick);
    timer("T", kTock);
    timer("T", kTack);
    // When tock removes tick, tack slides from index 2 to index 1, the slot being run. The loop
    // must step back by one or tack would be missed.
    probe("T")->onTock = [this] { sched->unscheduleSelector(kTick, probe("T")); };
    EXPECT_EQ(tick(), "T.tick T.tock T.tack");
    EXPECT_EQ(tick(), "T.tock T.tack");
}

TEST_F(SchedulerTest, LastTimerRemovedInItsCallbackEndsTheEntryAfterItsTurn) {
    timer("T", kTick);
    timer("U", kTick);
    probe("T")->onTick = [this] {
        sched->unscheduleSelector(kTick, probe("T"));
        EXPECT_EQ(probe("T")->retainCount(), 2u);  // entry kept during its turn
    };
    EXPECT_EQ(tick(), "T.tick U.tick");
    // The entry goes once T's turn is over, which drops the scheduler's reference; U's turn is not
    // affected.
    EXPECT_EQ(probe("T")->retainCount(), 1u);
    EXPECT_EQ(tick(), "U.tick");
}

TEST_F(SchedulerTest, NewTimerScheduledAfterRemovingTheLastKeepsTheEntry) {
    timer("T", kTick);
    probe("T")->onTick = [this] {
        sched->unscheduleSelector(kTick, probe("T"));
        timer("T", kTock, 0.0f);
    };
    // The new timer lands in the slot the loop visits next.
    EXPECT_EQ(tick(), "T.tick T.tock");
    // The entry had no timers for a moment but was not destroyed, because tock was added before
    // the turn ended.
    EXPECT_EQ(probe("T")->retainCount(), 2u);
    EXPECT_EQ(tick(), "T.tock");
}

TEST_F(SchedulerTest, UnscheduleAllFromATimer) {
    update("U", 0);
    timer("C", kTick);
    timer("C", kTock);
    timer("D", kTick);
    // U has already run when this happens. C's second timer and the whole of D are still ahead,
    // and neither may fire.
    probe("C")->onTick = [this] { sched->unscheduleAllSelectors(); };
    EXPECT_EQ(tick(), "U C.tick");
    for (const char* n : {"U", "C", "D"}) EXPECT_EQ(probe(n)->retainCount(), 1u) << n;
    EXPECT_EQ(tick(), "");
}

TEST_F(SchedulerTest, UnscheduleAllOfTheCurrentTargetFromItsTimer) {
    update("C", 0);
    timer("C", kTick);
    timer("C", kTock);
    timer("D", kTick);
    // Unlike unscheduling everything, this removes C's update and both its timers but leaves D its
    // turn in the same tick.
    probe("C")->onTick = [this] { sched->unscheduleAllSelectorsForTarget(probe("C")); };
    EXPECT_EQ(tick(), "C C.tick D.tick");
    EXPECT_EQ(probe("C")->retainCount(), 1u);
    EXPECT_EQ(tick(), "D.tick");
}

TEST_F(SchedulerTest, PausedArgumentOnlyAppliesToANewEntry) {
    timer("T", kTick, 0.0f, false);
    // T already has an unpaused entry, so the true passed here has no effect and both timers fire.
    timer("T", kTock, 0.0f, true);
    EXPECT_FALSE(sched->isTargetPaused(probe("T")));
    EXPECT_EQ(tick(), "T.tick T.tock");
}

TEST_F(SchedulerTest, PauseAndResume) {
    update("T", 0, true);
    timer("T", kTick, 0.25f, true);
    update("U", 1);
    EXPECT_TRUE(sched->isTargetPaused(probe("T")));
    // Time spent paused does not count. Two ticks of 1.0 pass the 0.25 interval many times over,
    // yet after resuming the timer starts from nothing: 0, then 0.2, then 0.4, which fires.
    EXPECT_EQ(tick(1.0f), "U");
    EXPECT_EQ(tick(1.0f), "U");

    sched->resumeTarget(probe("T"));
    EXPECT_FALSE(sched->isTargetPaused(probe("T")));
    EXPECT_EQ(tick(0.2f), "T U");  // the timer's first tick only starts its count
    EXPECT_EQ(tick(0.2f), "T U");
    EXPECT_EQ(tick(0.2f), "T U T.tick");

    sched->pauseTarget(probe("T"));
    sched->pauseTarget(probe("U"));
    EXPECT_EQ(tick(), "");
    // A target with only an update entry answers from its (absent) timers.
    EXPECT_FALSE(sched->isTargetPaused(probe("U")));
    sched->resumeTarget(probe("U"));
    EXPECT_EQ(tick(), "U");
}

TEST_F(SchedulerTest, TimeScaleScalesUpdatesAndTimers) {
    sched->setTimeScale(0.5f);
    update("U", 0);
    timer("T", kTick);
    tick(0.2f);
    // U receives 0.2 * 0.5 = 0.1. The second value is the timer's first call, which passes 0
    // whatever the scale; from the next tick on it gets the scaled time too.
    EXPECT_EQ(args, (std::vector<float>{0.1f, 0.0f}));
    tick(0.2f);
    EXPECT_EQ(args, (std::vector<float>{0.1f, 0.1f}));
}

TEST_F(SchedulerTest, TargetsAreRetainedWhileScheduled) {
    TracedTarget* t = probe("T");
    timer("T", kTick);
    timer("T", kTock);
    update("T", 3);
    EXPECT_EQ(t->retainCount(), 3u);  // the test, the timer entry, the update entry
    // The timer entry holds one reference however many selectors it has, so the count drops only
    // when the last of them is removed.
    sched->unscheduleSelector(kTock, t);
    EXPECT_EQ(t->retainCount(), 3u);
    sched->unscheduleSelector(kTick, t);
    EXPECT_EQ(t->retainCount(), 2u);
    sched->unscheduleUpdateForTarget(t);
    EXPECT_EQ(t->retainCount(), 1u);

    timer("T", kTick);
    update("T", 0);
    sched->unscheduleAllSelectorsForTarget(t);
    EXPECT_EQ(t->retainCount(), 1u);

    timer("T", kTick);
    update("T", 0);
    sched = nullptr;  // destruction releases every target
    EXPECT_EQ(t->retainCount(), 1u);
}

TEST_F(SchedulerTest, UnknownTargetsAndSelectorsAreIgnored) {
    LogCapture log;
    timer("T", kTick);
    // Unknown selectors, unknown targets, an empty selector and null are all ignored without a log
    // line, and T's timer keeps firing.
    sched->unscheduleSelector(kTock, probe("T"));
    sched->unscheduleSelector(kTick, probe("X"));
    sched->unscheduleSelector(pf::SEL_SCHEDULE{}, probe("T"));
    sched->unscheduleSelector(kTick, nullptr);
    sched->unscheduleUpdateForTarget(probe("T"));
    sched->unscheduleAllSelectorsForTarget(nullptr);
    sched->pauseTarget(nullptr);
    EXPECT_FALSE(sched->isTargetPaused(probe("X")));
    EXPECT_EQ(tick(), "T.tick");
    EXPECT_TRUE(log.lines.empty());

    // Refused registrations.
    sched->scheduleSelector(kTick, nullptr, 0.0f, false);
    pf::Ref<Plain> plain = pf::make<Plain>();
    sched->scheduleUpdateForTarget(plain.get(), 0, false);
    EXPECT_EQ(plain->retainCount(), 1u);
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(log.contains("quillet: "));
}

TEST(SharedScheduler, PurgeReleasesTargetsAndStartsFresh) {
    std::vector<std::string> trace;
    std::vector<float> args;
    pf::Ref<TracedTarget> p = pf::make<TracedTarget>("P", &trace, &args);
    CCScheduler* s = CCScheduler::sharedScheduler();
    EXPECT_EQ(CCScheduler::sharedScheduler(), s);
    s->scheduleUpdateForTarget(p.get(), 0, false);
    s->scheduleSelector(kTick, p.get(), 0.0f, false);
    CCScheduler::purgeSharedScheduler();
    EXPECT_EQ(p->retainCount(), 1u);
    // Asking for the shared scheduler after a purge creates a new, empty one, so nothing is
    // traced. The pointer s is no longer valid at this point.
    CCScheduler::sharedScheduler()->tick(0.1f);
    EXPECT_TRUE(trace.empty());
    // Leaves no shared instance behind for later tests.
    CCScheduler::purgeSharedScheduler();
}

TEST(SharedScheduler, PurgeFromInsideATick) {
    std::vector<std::string> trace;
    std::vector<float> args;
    pf::Ref<TracedTarget> a = pf::make<TracedTarget>("A", &trace, &args);
    pf::Ref<TracedTarget> b = pf::make<TracedTarget>("B", &trace, &args);
    CCScheduler* s = CCScheduler::sharedScheduler();
    s->scheduleUpdateForTarget(a.get(), 0, false);
    s->scheduleSelector(kTick, b.get(), 0.0f, false);
    a->onUpdate = [] { CCScheduler::purgeSharedScheduler(); };
    s->tick(0.1f);  // finishes on the released scheduler, then destroys it
    // The purge happens in A's update, yet B's timer still fires: purging gives up the shared
    // reference but does not stop the tick in progress.
    EXPECT_EQ(trace, (std::vector<std::string>{"A", "B.tick"}));
    EXPECT_EQ(a->retainCount(), 1u);
    EXPECT_EQ(b->retainCount(), 1u);
}

TEST(Timer, ConstructionAndDescription) {
    std::vector<std::string> trace;
    std::vector<float> args;
    pf::Ref<TracedTarget> p = pf::make<TracedTarget>("P", &trace, &args);
    // A timer needs both a target and a selector; if either is missing, the factory returns null.
    EXPECT_EQ(CCTimer::timerWithTarget(nullptr, kTick), nullptr);
    EXPECT_EQ(CCTimer::timerWithTarget(p.get(), pf::SEL_SCHEDULE{}), nullptr);

    CCTimer* t = CCTimer::timerWithTarget(p.get(), kTick, 0.5f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(p->retainCount(), 1u);  // the target is not retained
    EXPECT_EQ(t->interval(), 0.5f);
    // -1 marks a timer that has not started. The first update sets it to 0 whatever dt is, so 3.0
    // does not fire; the following 0.5 reaches the interval and is passed to the selector.
    EXPECT_EQ(t->elapsed(), -1.0f);
    t->update(3.0f);
    t->update(0.5f);
    EXPECT_EQ(trace, (std::vector<std::string>{"P.tick"}));
    EXPECT_EQ(args, (std::vector<float>{0.5f}));

    std::string d = t->description();
    // rfind with position 0 can match only at the start, so this is a prefix test. The text
    // between the prefix and the suffix is not checked.
    EXPECT_EQ(d.rfind("<CCTimer = ", 0), 0u) << d;
    EXPECT_NE(d.find(" | target:TracedTarget selector:(TracedTarget::tick)>"), std::string::npos) << d;
}

}  // namespace
