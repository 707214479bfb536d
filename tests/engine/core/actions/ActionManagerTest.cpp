/*
 * Drives the shared action manager through scheduler ticks and checks the exact order in which
 * actions start, step, stop and are destroyed. Actions and nodes append their events to one global
 * trace string, which a test clears before the stretch it cares about and then compares as a
 * whole. Retain counts show who owns what, such as one reference for the pool or parent and one
 * for the manager's record. A table of re-entry cases changes the manager's lists from inside a
 * step or stop, and a second tick shows that the lists still hold together. The manager and the
 * scheduler are purged after each test, so state does not carry over.
 */
#include "engine/core/actions/CCActionManager.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "engine/core/actions/CCAction.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/nodes/CCNode.h"
#include "tests/engine/helpers/SharedLoop.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Global because destructors write to it too, often after the test has given up its own pointer to
// the object.
std::string gActionTrace;

void noteEvent(const std::string& s) {
    // The space goes between events only, so expected traces have neither a leading nor a trailing
    // one.
    if (!gActionTrace.empty()) gActionTrace += ' ';
    gActionTrace += s;
}

// An action named by one letter (also its tag) that notes its start, steps, stop
// and destruction. It finishes after `doneAfter` steps (never when negative).
struct Act : CCAction {
    PF_CLASS(Act)
    explicit Act(char n, int doneAfter = -1) : name(n), doneAfter(doneAfter) { setTag(n); }
    ~Act() override {
        noteEvent(std::string(1, name) + ".dealloc");
        // A set flag means that the last reference went while step or stop was still on the stack,
        // and the write to busy that follows would land in freed memory. The manager has to hold
        // an action until its call returns.
        if (busy) ADD_FAILURE() << name << " destroyed inside its own step or stop";
    }
    void startWithTarget(CCNode* target) override {
        CCAction::startWithTarget(target);
        noteEvent(std::string(1, name) + ".start");
    }
    void step(float) override {
        busy = true;
        ++steps;
        // Noted before the callback runs, so whatever the callback causes appears after "A.step"
        // in the trace.
        noteEvent(std::string(1, name) + ".step");
        if (onStep) onStep();
        busy = false;
    }
    // The count is not reset by a start. An action that has finished counts as done again at once
    // unless the test sets steps back to 0.
    bool isDone() const override { return doneAfter >= 0 && steps >= doneAfter; }
    void stop() override {
        busy = true;
        noteEvent(std::string(1, name) + ".stop");
        // The base stop comes first, so onStop acts on an action that is already stopped but that
        // the manager has not yet let go.
        CCAction::stop();
        if (onStop) onStop();
        busy = false;
    }

    char name;
    int doneAfter;
    int steps = 0;
    bool busy = false;
    std::function<void()> onStep;
    std::function<void()> onStop;
};

struct Node : CCNode {
    PF_CLASS(Node)
    explicit Node(char n) : name(n) {}
    ~Node() override { noteEvent(std::string(1, name) + ".dealloc"); }
    char name;
};

// A per-frame update target of the scheduler.
struct Updater : pf::Object, CCUpdateProtocol {
    explicit Updater(std::string n) : name(std::move(n)) {}
    void update(float) override { noteEvent(name); }
    std::string name;
};

using kl::manager;
using kl::tick;

class ActionManagerTest : public testing::Test {
protected:
    // Cleared here because purging in TearDown destroys leftover actions, whose dealloc events
    // would otherwise open the next test's trace.
    void SetUp() override { gActionTrace.clear(); }
    void TearDown() override {
        CCActionManager::purgeSharedManager();
        CCScheduler::purgeSharedScheduler();
    }

    // Adds a new action owned by the manager alone.
    static Act* add(char name, CCNode* target, int doneAfter = -1) {
        auto* a = new Act(name, doneAfter);
        manager()->addAction(a, target, false);
        // Gives up the creating reference. The returned pointer is valid only as long as the
        // manager keeps the action, and a test must not follow it after a removal.
        a->release();
        return a;
    }
    // The target's actions, by name, found through their tags.
    static std::string actionsOf(CCNode* target) {
        std::string s;
        // Only the tags A to H are tried and the result is in alphabetical order, so an action
        // with another letter is missed and the order within the list is not shown.
        for (char c = 'A'; c <= 'H'; ++c)
            if (manager()->getActionByTag(c, target)) s += c;
        return s;
    }
};

TEST_F(ActionManagerTest, FinishedActionIsStoppedThenReleased) {
    Node* n = pf::autoreleased<Node>('n');
    // Done after two steps: the first tick leaves it running, the second steps, stops and destroys
    // it in one go.
    add('A', n, 2);
    EXPECT_EQ(n->retainCount(), 2u);  // the pool and the record
    tick();
    EXPECT_EQ(gActionTrace, "A.start A.step");
    tick();
    EXPECT_EQ(gActionTrace, "A.start A.step A.step A.stop A.dealloc");
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u);
    EXPECT_EQ(n->retainCount(), 1u);

    // With a reference of its own the test can look at the action after the finish. The stop
    // clears target but leaves originalTarget, and the manager's reference is gone.
    pf::Ref<Act> kept = pf::make<Act>('B', 1);
    manager()->addAction(kept, n, false);
    tick();
    EXPECT_EQ(kept->target(), nullptr);
    EXPECT_EQ(kept->originalTarget(), n);
    EXPECT_EQ(kept->retainCount(), 1u);
}

// Actions A, B, C on node n and D on node m, each owned by the manager alone.
struct Scene {
    Node* n;
    Node* m;
    Act* a;
    Act* b;
    Act* c;
    Act* d;
};

struct ReentryCase {
    const char* what;
    std::function<void(Scene&)> arrange;
    const char* trace;  // of one tick
    // Letters of the actions still on n after the tick. An empty string means that n lives on
    // without actions; a null pointer means that n itself was destroyed and must not be read.
    const char* leftOnN;
    const char* leftOnM;
};

void removeAll(CCNode* target) { manager()->removeAllActionsFromTarget(target); }

// The traces show two rules. Removing all actions of a target releases them from the end of the
// list, C before B before A. The action whose step or stop is running is destroyed only after that
// call returns, wherever it stands: when B removes every action, C, A and D go first and B last.
// The callbacks copy the Scene, that is its bare pointers, some of which dangle after the removal.
const ReentryCase kReentries[] = {
    {"an action removes itself", [](Scene& s) { s.a->onStep = [s] { manager()->removeAction(s.a); }; },
     "A.step A.dealloc B.step C.step D.step", "BC", "D"},
    {"a middle action removes itself", [](Scene& s) { s.b->onStep = [s] { manager()->removeAction(s.b); }; },
     "A.step B.step B.dealloc C.step D.step", "AC", "D"},
    {"an action removes all actions of its target", [](Scene& s) { s.a->onStep = [s] { removeAll(s.n); }; },
     "A.step C.dealloc B.dealloc A.dealloc D.step", "", "D"},
    {"an action removes an earlier one",
     [](Scene& s) {
         s.b->onStep = [s, once = true]() mutable {
             // B survives and steps again on the second tick, when s.a points to freed memory. The
             // flag keeps the removal to the first step.
             if (once) manager()->removeAction(s.a);
             once = false;
         };
     },
     "A.step B.step A.dealloc C.step D.step", "BC", "D"},
    {"an action removes a later one", [](Scene& s) { s.a->onStep = [s] { manager()->removeActionByTag('C', s.n); }; },
     "A.step C.dealloc B.step D.step", "AB", "D"},
    {"an action removes the next target's actions", [](Scene& s) { s.a->onStep = [s] { removeAll(s.m); }; },
     "A.step D.dealloc B.step C.step", "ABC", ""},
    {"an action removes every action", [](Scene& s) { s.b->onStep = [] { manager()->removeAllActions(); }; },
     "A.step B.step C.dealloc A.dealloc D.dealloc B.dealloc", "", ""},
    {"an action removes its target from the tree with cleanup",
     [](Scene& s) { s.a->onStep = [s] { s.n->removeFromParentAndCleanup(true); }; },
     "A.step C.dealloc B.dealloc A.dealloc n.dealloc D.step", nullptr, "D"},
    {"an action adds one to its target after removing all",
     [](Scene& s) {
         // E is added after the list was emptied, so it starts at once but gets no step in this
         // tick. In the next case F is appended behind C on a list that still exists and is
         // stepped in the same pass.
         s.a->onStep = [s] {
             removeAll(s.n);
             manager()->addAction(pf::autoreleased<Act>('E'), s.n, false);
         };
     },
     "A.step C.dealloc B.dealloc E.start A.dealloc D.step", "E", "D"},
    {"an action adds one to its target",
     [](Scene& s) {
         s.a->onStep = [s, once = true]() mutable {
             // The paused argument is true, yet F steps: n already has a running record, and the
             // flag counts for new records only. Without the once flag each later tick would add
             // another F.
             if (once) manager()->addAction(pf::autoreleased<Act>('F'), s.n, true);
             once = false;
         };
     },
     "A.step F.start B.step C.step F.step D.step", "ABCF", "D"},
    {"a finished action removes itself in its stop",
     [](Scene& s) {
         // One step is enough to finish, so this tick also reaches stop.
         s.a->doneAfter = 1;
         s.a->onStop = [s] { manager()->removeAction(s.a); };
     },
     "A.step A.stop A.dealloc B.step C.step D.step", "BC", "D"},
    {"a finished action removes its target's actions in its stop",
     [](Scene& s) {
         s.b->doneAfter = 1;
         // B is between its step and its release here. C and A can go at once, while B has to last
         // until its stop returns.
         s.b->onStop = [s] { removeAll(s.n); };
     },
     "A.step B.step B.stop C.dealloc A.dealloc B.dealloc D.step", "", "D"},
};

class Reentry : public ActionManagerTest, public testing::WithParamInterface<int> {};

TEST_P(Reentry, StepsStayOnTheLists) {
    const ReentryCase& c = kReentries[GetParam()];
    SCOPED_TRACE(c.what);
    // n lives in a parent tree; the pool keeps m.
    pf::Ref<CCNode> parent = pf::make<CCNode>();
    // After the release the parent is the sole owner of n, so taking n out of the tree lets it be
    // destroyed once its record is gone too.
    auto* n = new Node('n');
    parent->addChild(n);
    n->release();
    Node* m = pf::autoreleased<Node>('m');
    // Elements of a braced list are evaluated from left to right, so the actions are added in the
    // order A, B, C, D that the traces rely on.
    Scene s{n, m, add('A', n), add('B', n), add('C', n), add('D', m)};
    gActionTrace.clear();
    c.arrange(s);
    tick();
    EXPECT_EQ(gActionTrace, c.trace);
    if (c.leftOnN) {
        EXPECT_EQ(actionsOf(n), c.leftOnN);
        // The count is compared as well, since the letters alone would not reveal an action that
        // is listed twice.
        EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), std::string(c.leftOnN).size());
        // Only the parent holds n once its record is gone.
        EXPECT_EQ(n->retainCount(), *c.leftOnN ? 2u : 1u);
    }
    EXPECT_EQ(actionsOf(m), c.leftOnM);
    EXPECT_EQ(m->retainCount(), *c.leftOnM ? 2u : 1u);

    // Whatever is left keeps running.
    gActionTrace.clear();
    tick();
    // Builds the trace of the second tick from the leftovers, those of n before those of m: "AC"
    // and "D" give "A.step C.step D.step". A destroyed n adds nothing.
    std::string expected;
    for (const char* left : {c.leftOnN ? c.leftOnN : "", c.leftOnM})
        for (const char* p = left; *p; ++p) expected += std::string(expected.empty() ? "" : " ") + *p + ".step";
    EXPECT_EQ(gActionTrace, expected);
}

// The range follows the size of the table, so a new row becomes a test without further changes.
INSTANTIATE_TEST_SUITE_P(Table, Reentry, testing::Range(0, static_cast<int>(std::size(kReentries))));

TEST_F(ActionManagerTest, PurgingFromAStepFinishesTheTick) {
    Node* n = pf::autoreleased<Node>('n');
    Act* a = add('A', n);
    add('B', n);
    // B still gets its step although the manager was purged during A's. Both are then destroyed
    // from the end of the list.
    a->onStep = [] { CCActionManager::purgeSharedManager(); };
    gActionTrace.clear();
    tick();
    // The old manager finishes its pass, then goes with the end of the tick.
    EXPECT_EQ(gActionTrace, "A.step B.step B.dealloc A.dealloc");
    EXPECT_EQ(n->retainCount(), 1u);
    // This call creates a new manager, which knows nothing of n.
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u);
}

TEST_F(ActionManagerTest, PausedOnlyAppliesToANewRecord) {
    Node* n = pf::autoreleased<Node>('n');
    Node* m = pf::autoreleased<Node>('m');
    manager()->addAction(pf::autoreleased<Act>('A'), n, false);
    manager()->addAction(pf::autoreleased<Act>('B'), n, true);  // n keeps running
    // The first action on m creates its record, so here the flag takes effect and C stays still
    // until m is resumed.
    manager()->addAction(pf::autoreleased<Act>('C'), m, true);
    gActionTrace.clear();
    tick();
    EXPECT_EQ(gActionTrace, "A.step B.step");

    gActionTrace.clear();
    manager()->resumeTarget(m);
    manager()->pauseTarget(n);
    tick();
    EXPECT_EQ(gActionTrace, "C.step");

    // Pausing a target without actions does nothing, and leaves no record behind.
    Node* o = pf::autoreleased<Node>('o');
    // If this had left a paused record behind, D would join it and not step below.
    manager()->pauseTarget(o);
    manager()->resumeTarget(nullptr);
    manager()->addAction(pf::autoreleased<Act>('D'), o, false);
    gActionTrace.clear();
    tick();
    EXPECT_EQ(gActionTrace, "C.step D.step");
}

TEST_F(ActionManagerTest, LookupsByTag) {
    Node* n = pf::autoreleased<Node>('n');
    Node* m = pf::autoreleased<Node>('m');
    EXPECT_EQ(manager()->getActionByTag(1, n), nullptr);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u);
    Act* first = pf::autoreleased<Act>('A');
    Act* second = pf::autoreleased<Act>('B');
    Act* other = pf::autoreleased<Act>('C');
    // Replaces the letter tags, so that two actions on n share a tag and a third on m has it as
    // well.
    for (Act* a : {first, second, other}) a->setTag(7);
    manager()->addAction(first, n, false);
    manager()->addAction(second, n, false);
    manager()->addAction(other, m, false);
    EXPECT_EQ(manager()->getActionByTag(7, n), first);
    EXPECT_EQ(manager()->getActionByTag(8, n), nullptr);
    // Takes only the first match. The second action with tag 7 stays, and the next lookup finds
    // it.
    manager()->removeActionByTag(7, n);
    EXPECT_EQ(manager()->getActionByTag(7, n), second);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 1u);
    EXPECT_EQ(manager()->getActionByTag(7, m), other);
    manager()->removeActionByTag(8, n);
    manager()->removeActionByTag(7, nullptr);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 1u);
}

TEST_F(ActionManagerTest, RunningActionsCannotBeAddedAgain) {
    Node* n = pf::autoreleased<Node>('n');
    Node* m = pf::autoreleased<Node>('m');
    Act* a = pf::autoreleased<Act>('A', 1);
    LogCapture log;
    manager()->addAction(a, n, false);
    // This call and the three after it are refused with one log line each: twice an action that is
    // already running, then a null action and a null target.
    manager()->addAction(a, n, false);
    manager()->addAction(a, m, false);
    manager()->addAction(nullptr, n, false);
    manager()->addAction(pf::autoreleased<Act>('B'), nullptr, false);
    EXPECT_EQ(log.lines.size(), 4u);
    for (const auto& line : log.lines) EXPECT_EQ(line.rfind("quillet: CCActionManager: ", 0), 0u) << line;
    EXPECT_EQ(a->originalTarget(), n);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 1u);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(m), 0u);
    // The pool and the manager. The refused calls took no further reference, and m gained no
    // record.
    EXPECT_EQ(a->retainCount(), 2u);
    EXPECT_EQ(m->retainCount(), 1u);

    // Once finished (or removed) it may run again, on any target.
    tick();
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u);
    // Act counts its steps across runs, so without this it would still count as finished when it
    // is added again.
    a->steps = 0;
    gActionTrace.clear();
    manager()->addAction(a, m, false);
    EXPECT_EQ(gActionTrace, "A.start");
    EXPECT_EQ(a->target(), m);
    manager()->removeAction(a);
    manager()->addAction(a, n, false);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 1u);

    // A copy of a running action is a new, idle action.
    pf::Ref<Act> act = pf::make<Act>('C');
    manager()->addAction(act, n, false);
    // The qualified call bypasses virtual dispatch and uses the base copy directly. The reference
    // that copy returns is adopted, so no extra one remains.
    pf::Ref<CCAction> baseCopy = pf::Ref<CCAction>::adopt(static_cast<CCAction*>(act->CCAction::copy()));
    EXPECT_EQ(baseCopy->tag(), 'C');
    EXPECT_EQ(baseCopy->target(), nullptr);
    manager()->addAction(baseCopy, n, false);
    // A, C and the copy of C. None of the later adds was refused, so the log still has four lines.
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 3u);
    EXPECT_EQ(log.lines.size(), 4u);
}

TEST_F(ActionManagerTest, RemovalsOfUnknownThingsAreIgnored) {
    Node* n = pf::autoreleased<Node>('n');
    LogCapture log;
    manager()->removeAction(nullptr);
    manager()->removeAction(pf::autoreleased<Act>('A'));  // never started
    manager()->removeAllActionsFromTarget(nullptr);
    manager()->removeAllActionsFromTarget(n);
    manager()->removeActionByTag(1, n);
    manager()->pauseTarget(nullptr);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(nullptr), 0u);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(n->retainCount(), 1u);
}

TEST_F(ActionManagerTest, StepsAtPriorityZeroOfTheScheduler) {
    pf::Ref<Updater> before = pf::make<Updater>("neg");
    pf::Ref<Updater> after = pf::make<Updater>("pos");
    // The later target is registered first, so the order in the trace can only come from the
    // priorities -1, 0 and 1.
    CCScheduler::sharedScheduler()->scheduleUpdateForTarget(after, 1, false);
    CCScheduler::sharedScheduler()->scheduleUpdateForTarget(before, -1, false);
    Node* n = pf::autoreleased<Node>('n');
    add('A', n);
    gActionTrace.clear();
    tick();
    EXPECT_EQ(gActionTrace, "neg A.step pos");
}

TEST_F(ActionManagerTest, PurgeReleasesTargetsAndStartsFresh) {
    Node* n = pf::autoreleased<Node>('n');
    add('A', n);
    EXPECT_EQ(n->retainCount(), 2u);
    CCActionManager::purgeSharedManager();
    EXPECT_EQ(n->retainCount(), 1u);
    // No "A.stop" appears: a purge releases the actions without stopping them.
    EXPECT_EQ(gActionTrace, "A.start A.dealloc");
    gActionTrace.clear();
    add('B', n);
    tick();
    EXPECT_EQ(gActionTrace, "B.start B.step");
    CCActionManager::purgeSharedManager();
    CCActionManager::purgeSharedManager();  // twice is harmless
}

TEST_F(ActionManagerTest, BaseActions) {
    LogCapture log;
    CCAction* a = CCAction::action();
    EXPECT_EQ(a->tag(), kCCActionTagInvalid);
    EXPECT_TRUE(a->isDone());
    a->setTag(12);
    char expected[64];
    // The address is printed in upper-case hex and padded to at least eight digits.
    std::snprintf(expected, sizeof expected, "<CCAction = %08" PRIXPTR " | Tag = 12>", reinterpret_cast<uintptr_t>(a));
    EXPECT_EQ(a->description(), expected);

    // The base steps log and are done at once.
    Node* n = pf::autoreleased<Node>('n');
    manager()->addAction(a, n, false);
    EXPECT_EQ(a->target(), n);
    tick();
    // The whole log is compared, which also shows that the base step does not go on to call
    // update. As the action is done from the beginning, this one step also ends it.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"quillet: [Action step]. override me"}));
    EXPECT_EQ(a->target(), nullptr);
    EXPECT_EQ(a->originalTarget(), n);
    a->update(0.5f);
    EXPECT_EQ(log.lines.back(), "quillet: [Action update]. override me");

    pf::Ref<CCFiniteTimeAction> timed = pf::make<CCFiniteTimeAction>();
    timed->setDuration(2.5f);
    timed->setTag(3);
    pf::Ref<CCFiniteTimeAction> copy =
        pf::Ref<CCFiniteTimeAction>::adopt(static_cast<CCFiniteTimeAction*>(timed->copy()));
    EXPECT_EQ(copy->duration(), 2.5f);
    EXPECT_EQ(copy->tag(), 3);
    EXPECT_STREQ(copy->className(), "CCFiniteTimeAction");
    // A plain timed action has no reverse and answers null, so callers have to check.
    EXPECT_EQ(timed->reverse(), nullptr);
}

}  // namespace
