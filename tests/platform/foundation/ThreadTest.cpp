/*
 * Covers the thread class, detached work groups, locks, the condition and calls handed to the main
 * thread. Worker threads report through atomics or under the lock being tested, and the test
 * thread joins them or turns the main loop until the result shows. The main loop does not turn by
 * itself here, so work sent to it waits until a test calls runOnce(), directly or through
 * turnUntil(). Tests that depend on order force it with a held lock, a counter or a short sleep.
 */
#include "platform/foundation/Thread.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/helpers/CountedObject.h"

namespace {

using pf::Condition;
using pf::RunLoop;
using pf::Thread;

using Probe = kl::CountedObject;

// Turns the main loop until `done` holds (bounded, so a fault fails instead of hanging).
template <class Pred>
bool turnUntil(Pred done) {
    // Each turn waits at most 0.01 seconds when idle, which bounds the wait at about 20 seconds.
    // The condition is asked once more afterwards, because the last turn may have met it.
    for (int i = 0; i < 2000 && !done(); ++i) RunLoop::main().runOnce(0.01);
    return done();
}

TEST(Thread, RunsTheBodyOnItsOwnThreadInsideAPool) {
    std::atomic<int> deaths{0};
    // Each flag starts as the opposite of what is expected, so a body that never ran would fail
    // the checks.
    std::atomic<bool> onMain{true}, hadPool{false}, isCurrent{false};
    auto t = pf::make<Thread>(
        [&] {
            onMain = Thread::isMainThread();
            hadPool = pf::AutoreleasePool::current() != nullptr;
            isCurrent = Thread::current() != nullptr && Thread::current()->name() == "worker";
            // Nothing else holds this object, so it lives until the thread's pool is drained; the
            // count is read after join().
            pf::autoreleased<Probe>(&deaths);
        },
        "worker");
    EXPECT_FALSE(t->isFinished());
    t->start();
    t->join();
    EXPECT_TRUE(t->isFinished());
    EXPECT_FALSE(t->isExecuting());
    EXPECT_FALSE(onMain);
    EXPECT_TRUE(hadPool);
    EXPECT_TRUE(isCurrent);
    EXPECT_EQ(deaths, 1);  // drained by the thread's own pool
    EXPECT_TRUE(Thread::isMainThread());
    // The main thread was not started through Thread, so it has no current object.
    EXPECT_EQ(Thread::current(), nullptr);
}

TEST(Thread, RunningThreadKeepsItselfAliveAndStopsWhenCancelled) {
    pf::Weak<Thread> weak;
    std::atomic<int> laps{0};
    {
        pf::Ref<Thread> t = Thread::detachNewThread([&] {
            while (!Thread::current()->isCancelled()) {
                ++laps;
                Thread::sleepForTimeInterval(0.001);
            }
        });
        // The weak reference is all the test keeps once this scope ends. From there the running
        // thread alone has to keep its object alive.
        weak = t.get();
    }
    ASSERT_TRUE(turnUntil([&] { return laps > 2; }));
    pf::Ref<Thread> t = weak.lock();
    ASSERT_TRUE(t) << "a running thread must hold a reference to itself";
    EXPECT_TRUE(t->isExecuting());
    t->cancel();
    t->join();
    t = nullptr;
    // The thread may let go of its own reference a little after join() returns, so this waits
    // instead of checking once.
    EXPECT_TRUE(turnUntil([&] { return !weak; }));
}

// A group waits for its own work only, and the file writers' wait counts it too.
TEST(DetachedWork, WaitsForAllOfItsWorkAndCountsAsFileWriters) {
    // Neither group is deleted, so both outlast the detached threads that report to them.
    static auto* group = new pf::DetachedWork();
    static auto* other = new pf::DetachedWork();
    std::mutex gate;
    // Held from the start, so the three pieces of work block on it and cannot finish before the
    // zero timeouts below are tried.
    std::unique_lock<std::mutex> closed(gate);
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i)
        group->start([&] {
            std::lock_guard<std::mutex> pass(gate);
            ++done;
        });
    // This group was given no work, so it is done at once even while the other one is blocked.
    EXPECT_TRUE(other->waitForAll(0));
    EXPECT_FALSE(group->waitForAll(0));
    EXPECT_FALSE(Thread::waitForFileWriters(0));
    closed.unlock();
    // The work uses this function's locals by reference, so it must have ended before the test
    // returns.
    ASSERT_TRUE(group->waitForAll(60));
    EXPECT_EQ(done, 3);
    EXPECT_TRUE(Thread::waitForFileWriters(60));
}

TEST(Lock, ExcludesOtherThreadsAndWorksWithStdGuards) {
    pf::Lock lock;
    // A plain variable on purpose: without exclusion, increments from the four threads could be
    // lost and the sum fall short of 40000.
    long counter = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            for (int n = 0; n < 10000; ++n) {
                std::lock_guard<pf::Lock> guard(lock);
                ++counter;
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(counter, 40000);

    lock.lock();
    bool taken = true;
    // Tried from another thread, since the question is whether others are kept out while this one
    // holds the lock.
    std::thread([&] { taken = lock.tryLock(); }).join();
    EXPECT_FALSE(taken);
    lock.unlock();
    std::thread([&] {
        std::unique_lock<pf::Lock> guard(lock, std::try_to_lock);
        taken = guard.owns_lock();
    }).join();
    EXPECT_TRUE(taken);
}

TEST(Lock, RecursiveLockIsHeldUntilTheLastUnlock) {
    pf::RecursiveLock lock;
    lock.lock();
    EXPECT_TRUE(lock.tryLock());
    // Asks from a fresh thread, because the owner of a recursive lock could take it again at any
    // time. A lock that was taken is released on the same thread.
    auto otherCanTake = [&] {
        bool got = false;
        std::thread([&] {
            got = lock.tryLock();
            if (got) lock.unlock();
        }).join();
        return got;
    };
    // Two locks need two unlocks: after this one the count is still 1 and others stay locked out.
    lock.unlock();
    EXPECT_FALSE(otherCanTake());
    lock.unlock();
    EXPECT_TRUE(otherCanTake());
}

TEST(Condition, BroadcastWakesEveryWaiter) {
    Condition cond;
    int waiting = 0, woken = 0;
    bool go = false;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            std::lock_guard<Condition> guard(cond);
            ++waiting;
            cond.broadcast();  // tells the main thread
            // An absolute limit, so waking early and waiting again does not extend the total time.
            const double limit = pf::clock().now() + 10.0;
            // The flag is tested again after each wake, since the broadcasts that announce other
            // waiters wake this one too.
            while (!go && cond.waitUntil(limit)) {
            }
            if (go) ++woken;
        });
    }
    cond.lock();
    while (waiting < 3) cond.wait();
    // All three have counted themselves under the lock and given it up only by waiting, so none
    // can miss this broadcast.
    go = true;
    cond.broadcast();
    cond.unlock();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(woken, 3);
}

TEST(Condition, WaitUntilTimesOutOrReturnsWhenSignalled) {
    Condition cond;
    cond.lock();
    EXPECT_FALSE(cond.waitUntil(pf::clock().now() - 1.0));  // already past: at once
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(cond.waitUntil(pf::clock().now() + 0.05));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.04);

    bool flag = false;
    std::thread signaller([&] {
        Thread::sleepForTimeInterval(0.02);
        // The test thread holds the lock except while it waits, so the signal cannot slip in
        // between its check of the flag and its wait.
        std::lock_guard<Condition> guard(cond);
        flag = true;
        cond.signal();
    });
    bool signalled = false;
    while (!flag) signalled = cond.waitUntil(pf::clock().now() + 30.0);
    EXPECT_TRUE(signalled);
    cond.unlock();
    signaller.join();
}

TEST(PerformOnMainThread, WaitingCallerBlocksUntilTheMainLoopRanIt) {
    std::atomic<bool> ran{false}, ranOnMain{false}, returned{false}, ranBeforeReturn{false};
    std::thread worker([&] {
        pf::performOnMainThread(
            [&] {
                ranOnMain = RunLoop::isMainThread();
                ran = true;
            },
            true);
        ranBeforeReturn = ran.load();
        returned = true;
    });
    // Leaves the worker time to hand over its call while the main loop stands still.
    Thread::sleepForTimeInterval(0.02);
    EXPECT_FALSE(returned);  // nothing runs until the main loop turns
    // Waits for returned and not for ran, because the worker still has to wake and finish after
    // the call has run.
    EXPECT_TRUE(turnUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(PerformOnMainThread, OnTheMainThreadRunsAtOnceOnlyWhenWaiting) {
    int calls = 0;
    // Waiting for a queued call on the loop's own thread would block forever, so it runs in place;
    // without waiting, the call is queued for the next turn.
    pf::performOnMainThread([&] { ++calls; }, true);
    EXPECT_EQ(calls, 1);
    pf::performOnMainThread([&] { ++calls; }, false);
    EXPECT_EQ(calls, 1);
    RunLoop::main().runOnce();
    EXPECT_EQ(calls, 2);
}

TEST(PerformOnMainThread, WaiterIsReleasedWhenTheLoopDropsTheTask) {
    std::atomic<bool> ran{false};
    std::thread worker([&] { pf::performOnMainThread([&] { ran = true; }, true); });
    while (RunLoop::main().pendingTaskCount() == 0) Thread::sleepForTimeInterval(0.001);
    // Reached only once the worker's task is in the queue, so the reset is sure to drop it.
    RunLoop::main().reset();
    worker.join();  // would hang if the dropped task kept its waiter asleep
    EXPECT_FALSE(ran);
}

}  // namespace
