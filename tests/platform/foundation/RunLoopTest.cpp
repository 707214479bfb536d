/*
 * Drives the run loop's public interface from outside. The fixture tests move a manual clock and
 * take single turns of the main loop, so a timer becomes due only when the test sets the time. The
 * tests after them use real time and real threads to cover waking, stopping, one loop per thread
 * and what a loop does once its thread has ended. Callbacks write to local counters, flags and
 * logs, and the tests read these after the turn or after joining the thread. Counted objects and
 * retain counts show when the loop lets go of what tasks, timers and handlers hold.
 */
#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/helpers/CountedObject.h"

namespace {

using pf::RunLoop;
using pf::Timer;

using Probe = kl::CountedObject;

// Reads the steady clock directly rather than pf::clock(), so it measures real time even while a
// manual clock is installed.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Starts the manual clock at 100.0, so expected fire dates are absolute: a delay of 1.0 is due at
// 101.0. Time stands still between calls to turnAt().
class RunLoopTest : public testing::Test {
protected:
    RunLoop& loop = RunLoop::main();
    pf::ScopedManualClock clock{100.0};
    std::vector<std::string> log;
    // Advances the manual clock to `t` and runs one turn.
    void turnAt(double t) {
        clock->set(t);
        loop.runOnce();
    }
};

TEST_F(RunLoopTest, TaskPostedFromAnotherThreadRunsOnMainAtNextTurn) {
    std::atomic<bool> ranOnMain{false};
    std::atomic<int> runs{0};
    std::thread worker([&] {
        EXPECT_FALSE(RunLoop::isMainThread());
        loop.post([&] {
            ranOnMain = RunLoop::isMainThread();
            ++runs;
        });
    });
    // Joining first makes the next two checks certain: the post has happened, and no turn has yet
    // run it.
    worker.join();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(loop.pendingTaskCount(), 1u);
    loop.runOnce();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ranOnMain);
    // A second turn shows that the task left the queue when it ran.
    loop.runOnce();
    EXPECT_EQ(runs, 1);
}

TEST_F(RunLoopTest, TurnRunsObserversThenTasksInOrderThenTimers) {
    // Registered first with no delay, yet expected last: performAfterDelay() goes through the
    // timers even for a delay of 0.
    loop.performAfterDelay(0, [&] { log.push_back("timer"); });
    loop.addObserver([&] { log.push_back("observer"); });
    loop.post([&] {
        log.push_back("task1");
        loop.post([&] { log.push_back("late task"); });  // posted during the turn: next turn
    });
    loop.post([&] { log.push_back("task2"); });
    loop.runOnce();
    EXPECT_EQ(log, (std::vector<std::string>{"observer", "task1", "task2", "timer"}));
    log.clear();
    // The observer stays registered and runs again, while the two finished tasks and the delayed
    // call do not return.
    loop.runOnce();
    EXPECT_EQ(log, (std::vector<std::string>{"observer", "late task"}));
}

TEST_F(RunLoopTest, ObserversAddedOrRemovedDuringATurn) {
    int second = 0, late = 0;
    // Captured by reference because the id is known only after the first observer, which uses it,
    // has been added.
    int secondId = 0;
    loop.addObserver([&] {
        loop.removeObserver(secondId);
        // In the second turn this runs while late is still 0 and adds another observer. That one
        // has to wait for a third turn, so late ends at 1 and not 2.
        if (late == 0) loop.addObserver([&] { ++late; });
    });
    secondId = loop.addObserver([&] { ++second; });
    loop.runOnce();
    EXPECT_EQ(second, 0);  // removed by the first observer before its call
    EXPECT_EQ(late, 0);    // added during the turn
    loop.runOnce();
    EXPECT_EQ(late, 1);
}

TEST_F(RunLoopTest, OneShotAndRepeatingTimersFireOnTheManualClock) {
    std::vector<double> once, every;
    loop.scheduleTimer(1.0, false, [&](Timer*) { once.push_back(pf::clock().now()); });
    Timer* rep = loop.scheduleTimer(0.5, true, [&](Timer*) { every.push_back(pf::clock().now()); });
    EXPECT_DOUBLE_EQ(loop.nextTimerDelay(), 0.5);
    // Steps of 0.25 are exact in binary, so the eight turns land exactly on the due dates and the
    // recorded times can be compared with plain equality.
    for (double t = 100.25; t <= 102.0; t += 0.25) turnAt(t);
    EXPECT_EQ(once, (std::vector<double>{101.0}));
    EXPECT_EQ(every, (std::vector<double>{100.5, 101.0, 101.5, 102.0}));
    // The one-shot timer has left the loop after firing; the repeating one stays, with its next
    // date one interval after 102.0.
    EXPECT_EQ(loop.timerCount(), 1u);
    EXPECT_TRUE(rep->isValid());
    EXPECT_DOUBLE_EQ(rep->fireDate(), 102.5);
}

// The dates lie on a grid of 101, 102, 103, 104. At 103.5 the three missed dates give one call,
// and the next date is the first grid point still ahead, 104.0, rather than 103.5 plus the
// interval, 104.5.
TEST_F(RunLoopTest, RepeatingTimerFarBehindFiresOnceAndKeepsItsGrid) {
    int fires = 0;
    Timer* t = loop.scheduleTimer(1.0, true, [&](Timer*) { ++fires; });
    turnAt(103.5);  // three and a half intervals late
    EXPECT_EQ(fires, 1);
    EXPECT_DOUBLE_EQ(t->fireDate(), 104.0);
    turnAt(103.9);
    EXPECT_EQ(fires, 1);
    turnAt(104.0);
    EXPECT_EQ(fires, 2);
}

TEST_F(RunLoopTest, DueTimersFireInFireDateOrder) {
    // Scheduled in the reverse of their fire dates, so the expected order cannot come from the
    // order of scheduling.
    loop.scheduleTimer(2.0, false, [&](Timer*) { log.push_back("late"); });
    loop.scheduleTimer(1.0, false, [&](Timer*) { log.push_back("early"); });
    turnAt(105.0);
    EXPECT_EQ(log, (std::vector<std::string>{"early", "late"}));
}

// All three timers are due at 101.0. The first must run before the second for its invalidate() to
// matter, so the test also relies on equal fire dates being served in the order of scheduling.
TEST_F(RunLoopTest, TimerInvalidatedDuringTheTurnDoesNotFire) {
    std::atomic<int> deaths{0};
    Timer* second = nullptr;
    int secondFires = 0, selfFires = 0;
    auto target = pf::make<Probe>(&deaths);
    loop.scheduleTimer(1.0, false, [&](Timer*) { second->invalidate(); });
    second = loop.scheduleTimer(1.0, false, [&](Timer*) { ++secondFires; });
    loop.scheduleTimer(
        1.0, true,
        [&](Timer* self) {
            ++selfFires;
            // Ends a repeating timer from inside its own callback. The loop must keep the timer
            // and its target alive until the callback returns, and only then may deaths become 1.
            self->invalidate();
            EXPECT_EQ(deaths, 0);  // the target outlives the running callback
        },
        target.get());
    target = nullptr;  // the repeating timer holds the last reference
    EXPECT_EQ(deaths, 0);
    turnAt(101.0);
    EXPECT_EQ(secondFires, 0);
    EXPECT_EQ(selfFires, 1);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(loop.timerCount(), 0u);
    turnAt(110.0);
    EXPECT_EQ(selfFires, 1);
}

// Tasks run before timers within a turn, so the timer added by the task is already overdue, with
// its delay of -5, when this turn reaches its timers. It still has to wait.
TEST_F(RunLoopTest, TimerAddedDuringATurnFiresNoEarlierThanTheNext) {
    int inner = 0, fromTask = 0;
    loop.scheduleTimer(1.0, false, [&](Timer*) { loop.performAfterDelay(0, [&] { ++inner; }); });
    loop.post([&] { loop.performAfterDelay(-5, [&] { ++fromTask; }); });
    turnAt(101.0);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(fromTask, 0);
    // The clock has not moved since the last turn, so it is the new turn, not more time, that lets
    // both calls run.
    loop.runOnce();
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(fromTask, 1);
}

TEST_F(RunLoopTest, CancelPerformsDropsOnlyThatTargetsDelayedCalls) {
    std::atomic<int> deaths{0};
    auto a = pf::make<Probe>(&deaths);
    auto b = pf::make<Probe>(&deaths);
    loop.performAfterDelay(
        0.5, [&] { log.push_back("a1"); }, a.get());
    loop.performAfterDelay(
        1.0, [&] { log.push_back("a2"); }, a.get());
    loop.performAfterDelay(
        1.0, [&] { log.push_back("b"); }, b.get());
    loop.scheduleTimer(
        1.0, false, [&](Timer*) { log.push_back("plain timer"); }, a.get());
    // One reference is held by the local, two by the delayed calls and one by the plain timer.
    EXPECT_EQ(a->retainCount(), 4u);
    loop.cancelPerforms(a.get());
    EXPECT_EQ(a->retainCount(), 2u);  // the plain timer still holds it
    // A null target cancels nothing here: both calls left, which have targets, still fire below.
    loop.cancelPerforms(nullptr);
    turnAt(102.0);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "plain timer"}));
    // Firing the one-shot timer released its target, which leaves the local reference alone.
    EXPECT_EQ(a->retainCount(), 1u);
}

TEST_F(RunLoopTest, ResetInvalidatesTimersAndDropsEverything) {
    std::atomic<int> deaths{0};
    int calls = 0;
    auto target = pf::make<Probe>(&deaths);
    // Holding a reference keeps the timer object readable after the loop has dropped it.
    pf::Ref<Timer> t = loop.scheduleTimer(
        1.0, true, [&](Timer*) { ++calls; }, target.get());
    loop.post([&] { ++calls; });
    loop.addObserver([&] { ++calls; });
    // Leaves the timer with the last reference to the target, so the death counted below proves
    // that reset() released it.
    target = nullptr;
    loop.reset();
    EXPECT_FALSE(t->isValid());
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(loop.pendingTaskCount(), 0u);
    EXPECT_EQ(loop.nextTimerDelay(), RunLoop::kDistantFuture);
    // Far beyond the timer's date of 101.0, so a surviving timer, task or observer would raise
    // calls.
    turnAt(200.0);
    EXPECT_EQ(calls, 0);
}

TEST_F(RunLoopTest, ManualClockNeverSleeps) {
    loop.scheduleTimer(50.0, false, [](Timer*) {});
    auto start = std::chrono::steady_clock::now();
    // With a real clock this turn could sleep for 30 seconds, as the only timer set here is 50
    // seconds away. Under the manual clock it returns without waiting; the limit of 5 leaves room
    // for a slow machine.
    loop.runOnce(30.0);
    EXPECT_LT(secondsSince(start), 5.0);
}

TEST(RunLoopRealClock, RunOnceWakesEarlyOnPostAndSleepsUntilTheNextTimer) {
    RunLoop& loop = RunLoop::main();
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        pf::Thread::sleepForTimeInterval(0.05);
        loop.post([&] { ran = true; });
    });
    auto start = std::chrono::steady_clock::now();
    // The wait ends when the post arrives after about 0.05 seconds, and the same turn runs the
    // task, so ran is already true before the worker is joined.
    loop.runOnce(20.0);
    EXPECT_TRUE(ran);
    EXPECT_LT(secondsSince(start), 10.0);
    worker.join();

    bool fired = false;
    loop.scheduleTimer(0.05, false, [&](Timer*) { fired = true; });
    start = std::chrono::steady_clock::now();
    loop.runOnce(20.0);
    EXPECT_TRUE(fired);
    // The lower limit shows that the turn really slept for the timer. It sits a little under 0.05
    // to allow for differences between clocks.
    EXPECT_GE(secondsSince(start), 0.04);
    EXPECT_LT(secondsSince(start), 10.0);
}

TEST(RunLoopRealClock, StopFromAnotherThreadEndsRun) {
    RunLoop& loop = RunLoop::main();
    std::thread worker([&] {
        // Gives run() time to begin before the stop arrives.
        pf::Thread::sleepForTimeInterval(0.02);
        loop.stop();
    });
    loop.run();
    EXPECT_FALSE(loop.isRunning());
    worker.join();
}

TEST(RunLoopThreads, EachThreadHasItsOwnLoop) {
    RunLoop* mainLoop = &RunLoop::main();
    EXPECT_EQ(&RunLoop::current(), mainLoop);
    std::thread worker([&] {
        // The first call to current() on a new thread yields a loop distinct from the main one,
        // and isCurrent() answers for the calling thread.
        RunLoop& own = RunLoop::current();
        EXPECT_NE(&own, mainLoop);
        EXPECT_TRUE(own.isCurrent());
        EXPECT_FALSE(mainLoop->isCurrent());
        int n = 0;
        own.post([&] { ++n; });
        own.runOnce();
        EXPECT_EQ(n, 1);
    });
    worker.join();
}

TEST(RunLoopThreads, RemoteWakerHearsTasksAndTimersFromOtherThreadsOnly) {
    std::thread owner([] {
        RunLoop& own = RunLoop::current();
        std::atomic<int> wakes{0};
        own.setRemoteWaker([&] { ++wakes; });
        own.post([] {});
        own.scheduleTimer(60.0, false, [](Timer*) {});
        EXPECT_EQ(wakes, 0);  // the loop's own thread needs no waking
        std::thread other([&] {
            own.post([] {});
            own.scheduleTimer(60.0, false, [](Timer*) {});
        });
        other.join();
        EXPECT_EQ(wakes, 2);
        // One task from each thread; the two timers are not counted as tasks.
        EXPECT_EQ(own.pendingTaskCount(), 2u);
        own.reset();
        // The waker refers to the local counter, and the loop lives on until the thread ends, so
        // the waker must go before the counter does.
        own.setRemoteWaker(nullptr);
    });
    owner.join();
}


// A thread's end closes its loop, whoever still holds it: the close handlers
// run on that thread, its tasks and timers go, and a task or timer given to it
// afterwards is dropped on the giver's thread, its waker never called.
TEST(RunLoopThreads, AThreadsEndClosesItsLoopForThoseStillHoldingIt) {
    const struct {
        const char* what;
        bool pfThread;
    } cases[] = {{"std::thread", false}, {"pf::Thread", true}};
    for (const auto& c : cases) {
        // Declared outside the body because the loop, its waker and its handlers use these after
        // the body has returned.
        std::shared_ptr<RunLoop> held;
        std::thread::id owner, handlerRanOn;
        std::atomic<int> wakes{0}, deaths{0};
        auto body = [&] {
            RunLoop& own = RunLoop::current();
            held = own.shared_from_this();
            owner = std::this_thread::get_id();
            own.setRemoteWaker([&] { ++wakes; });
            own.addCloseHandler([&] { handlerRanOn = std::this_thread::get_id(); });
            // Added and removed at once by its id, so it must stay silent when the loop closes.
            own.removeCloseHandler(own.addCloseHandler([&] { ADD_FAILURE() << "a removed handler ran"; }));
            auto* unrun = new Probe(&deaths);
            // adopt() takes over the reference the new object starts with, so the task is its only
            // holder and its death shows that the task was destroyed.
            own.post([keep = pf::Ref<Probe>::adopt(unrun)] {});
            // The temporary reference ends with this statement, which leaves the timer as the
            // target's only holder.
            own.scheduleTimer(60.0, false, [](Timer*) {}, pf::make<Probe>(&deaths).get());
        };
        if (c.pfThread)
            pf::Thread::detachNewThread(body)->join();
        else
            std::thread(body).join();
        ASSERT_TRUE(held) << c.what;
        EXPECT_EQ(handlerRanOn, owner) << c.what;
        EXPECT_TRUE(held->isClosed()) << c.what;
        EXPECT_EQ(deaths, 2) << c.what;  // the task's and the timer's captures went with the thread
        EXPECT_EQ(held->pendingTaskCount() + held->timerCount(), 0u) << c.what;

        // The lambda's copy raises the use count to 2. A count of 1 right after post() shows that
        // the refused task was destroyed and not stored.
        auto token = std::make_shared<int>(0);
        EXPECT_FALSE(held->post([token] { ADD_FAILURE() << "a task ran on a closed loop"; })) << c.what;
        EXPECT_EQ(token.use_count(), 1) << c.what;  // dropped here, at once
        // A closed loop still returns a timer object, already invalid, so the caller can query it
        // without a null check.
        Timer* late = held->scheduleTimer(0.0, false, [](Timer*) { ADD_FAILURE() << "a late timer fired"; });
        EXPECT_FALSE(late->isValid()) << c.what;
        held->perform([] { ADD_FAILURE() << "a wait ran on a closed loop"; }, true);  // returns: nobody runs it
        // The owner's own post and timer needed no waking, and those given after the close were
        // refused.
        EXPECT_EQ(wakes, 0) << c.what;
    }
}

// Close handlers may end one another's owners: one removed by an earlier
// handler while the loop closes is not called, and one added then is refused
// at once, what it holds let go on the adding thread.
TEST(RunLoopThreads, AClosingLoopCallsNoHandlerRemovedMeanwhileAndRefusesNewOnes) {
    std::vector<std::string> calls;
    std::atomic<int> deaths{0};
    // Captured by reference, since the first handler needs the id of one that is added after it.
    int second = 0, lateId = -1;
    std::thread([&] {
        RunLoop& own = RunLoop::current();
        own.addCloseHandler([&] {
            calls.push_back("first");
            own.removeCloseHandler(second);
            // The handler owns the only reference to the probe, so deaths reaches 1 inside this
            // call shows that the refused handler was not kept. The id returned for it is 0.
            lateId = own.addCloseHandler([&, keep = pf::make<Probe>(&deaths)] { calls.push_back("late"); });
            EXPECT_EQ(deaths, 1) << "a refused handler is dropped at once";
        });
        second = own.addCloseHandler([&] { calls.push_back("second"); });
        own.addCloseHandler([&] { calls.push_back("third"); });
    }).join();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(lateId, 0);
}

// A poster holds the loop, so a thread that ends as soon as the poster's task
// has run never has its loop, or what its waker uses, touched after it: the
// thread clears its waker before freeing what the waker counts into.
// (AddressSanitizer builds tell a touch after the end.)
TEST(RunLoopThreads, AThreadEndingAsSoonAsItsTaskRanIsNotTouchedByThePoster) {
    // The order in which the two threads finish varies from run to run, so the race is tried many
    // times.
    for (int round = 0; round < 200; ++round) {
        std::mutex m;
        std::condition_variable cv;
        std::shared_ptr<RunLoop> held;
        std::atomic<bool> ran{false};
        std::thread owner([&] {
            RunLoop& own = RunLoop::current();
            // Allocated on the heap so that its life ends at an exact point, the delete below,
            // straight after the waker is cleared.
            auto* wakes = new std::atomic<int>(0);
            own.setRemoteWaker([wakes] { ++*wakes; });
            {
                std::lock_guard lock(m);
                held = own.shared_from_this();
            }
            cv.notify_all();
            while (!ran.load()) own.runOnce(1.0);
            own.setRemoteWaker(nullptr);
            delete wakes;
        });
        std::shared_ptr<RunLoop> loop;
        {
            std::unique_lock lock(m);
            // The predicate covers the case where the owner published its loop and notified before
            // this wait began.
            cv.wait(lock, [&] { return held != nullptr; });
            loop = held;
        }
        loop->post([&ran] { ran = true; });
        owner.join();
        // The owner has ended, so its loop is closed, but the local pointer keeps it alive to
        // refuse the post.
        EXPECT_FALSE(loop->post([] {}));
    }
}

}  // namespace
