// The main run loop: posted tasks, timers, delayed calls and per-turn observers.
//
// One turn (runOnce) does, in order: the observers (input pumps, the display
// link), the tasks posted since the last turn (FIFO), then every timer whose
// fire date has passed on pf::clock(). Timers are independent of the engine's
// director, so they keep firing while it is paused.
//
// Re-entrancy: a task posted during a turn runs at the next turn; a timer or an
// observer added during a turn is considered no earlier than the next turn; a
// timer invalidated or an observer removed during a turn is not called again,
// even later in the same turn.
//
// Other threads may have loops of their own (RunLoop::current()). A thread's
// loop closes when the thread ends (a pf::Thread's as its body returns): its
// close handlers run there, and its tasks, timers and observers are dropped.
// Tasks may be posted to any loop from any thread; timers and observers belong
// to the loop's own thread. Whoever reports to a loop from another thread holds
// it by a std::shared_ptr (shared_from_this()), never by a plain pointer: the
// loop then outlives every post to it, and a post to a closed loop is dropped.
#pragma once

#include "platform/foundation/Object.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pf {

class RunLoop;

class Timer : public Object {
public:
    PF_CLASS(Timer)
    using Callback = std::function<void(Timer*)>;

    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Next fire time on pf::clock().
    double fireDate() const { return fireDate_; }
    bool isValid() const { return valid_.load(std::memory_order_acquire); }
    // Stops the timer and releases its callback and target (after the current
    // call when invoked from the callback). It is removed from its run loop at
    // the next turn. Call on the loop's thread.
    void invalidate();
    // Fires the callback now (a non-repeating timer is invalidated afterwards).
    // Does nothing once the timer is invalid. The schedule is left unchanged.
    void fire();

private:
    friend class RunLoop;
    Timer(double interval, bool repeats, Callback cb, Ref<Object> target);
    double interval_;
    bool repeats_;
    double fireDate_ = 0;
    std::atomic<bool> valid_{true};
    Callback callback_;
    Ref<Object> target_;      // kept alive while the timer is scheduled
    bool isPerform_ = false;  // made by performAfterDelay (cancelPerforms looks at these)
    uint64_t addedTurn_ = 0;  // the loop turn during which it was scheduled
    int firingDepth_ = 0;     // > 0 while the callback runs
};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    // What nextTimerDelay answers when no timer is scheduled.
    static constexpr double kDistantFuture = 1.0e10;

    // The main thread's loop. The first call marks the calling thread as the main thread.
    static RunLoop& main();
    static bool isMainThread();
    // The calling thread's loop: main() on the main thread, otherwise a loop
    // made on first use that lives as long as the thread.
    static RunLoop& current();
    // True when called on this loop's thread.
    bool isCurrent() const { return std::this_thread::get_id() == owner_; }

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Queues a task for the next turn. Safe from any thread; wakes a waiting
    // loop. False when the loop has closed: the task is dropped, destroyed on
    // the calling thread.
    bool post(std::function<void()> task);
    // Runs fn on this loop's thread. With waitUntilDone, called on that thread,
    // it runs at once; from another thread the caller blocks until fn has run
    // (or was dropped by reset()). Without waitUntilDone it is posted.
    void perform(std::function<void()> fn, bool waitUntilDone);

    // Schedules a timer, first due `interval` seconds from now. `target`
    // (optional) is retained until the timer is invalidated. The loop owns the
    // timer; keep a Ref to use it after it has been invalidated. On a closed
    // loop the timer comes back already invalid.
    Timer* scheduleTimer(double interval, bool repeats, Timer::Callback cb, Object* target = nullptr);
    // One-shot delayed call; the returned timer can be invalidated to cancel it.
    Timer* performAfterDelay(double delay, std::function<void()> fn, Object* target = nullptr);
    // Invalidates every delayed call scheduled with this target.
    void cancelPerforms(Object* target);

    // Called at the start of every turn. Returns an id for removeObserver.
    int addObserver(std::function<void()> fn);
    void removeObserver(int id);

    // One turn. When there is nothing to do it first waits up to maxWait
    // seconds (never with a manual clock) for a posted task or the next timer.
    void runOnce(double maxWait = 0.0);
    // That wait alone, without the turn.
    void waitForWork(double maxWait);
    // Turns until stop() is called. stop() is safe from any thread.
    void run();
    void stop();
    bool isRunning() const { return running_.load(std::memory_order_acquire); }

    // Seconds until the next timer is due (negative if overdue, kDistantFuture if none).
    double nextTimerDelay() const;
    // Valid scheduled timers.
    size_t timerCount() const;
    size_t pendingTaskCount() const;

    // Invalidates every timer and drops every task and observer (between tests).
    void reset();

    // Called once, on the loop's thread, when the loop closes, before its
    // tasks and timers are dropped: for what must end with the thread (a
    // transfer reporting to it). Returns an id for removeCloseHandler, or 0
    // when the loop has closed (or is closing): the handler is then dropped
    // and never called. A handler removed while the loop closes, before its
    // turn, is not called. Call both on the loop's thread. The main loop
    // never closes.
    int addCloseHandler(std::function<void()> fn);
    void removeCloseHandler(int id);
    bool isClosed() const { return closed_.load(std::memory_order_acquire); }
    // Closes the calling thread's loop now, if it has one and is not the main
    // thread's (pf::Thread does it as its body returns).
    static void closeCurrent();

    // For a loop whose thread waits somewhere else than in runOnce (a poll on
    // sockets) and turns it with runOnce(0): called, on the adding thread, when
    // another thread adds a task or a timer. Set on the loop's thread; a waker
    // is never called after it was replaced or the loop closed, so it may use
    // what lives only as long as that.
    void setRemoteWaker(std::function<void()> waker);

private:
    RunLoop();
    void close();
    void wakeRemote();
    Timer* addTimer(Ref<Timer> timer);
    void sleepUntilWork(double maxWait);
    double nextTimerDelayLocked(double now) const;
    void runObservers(uint64_t generation);
    void runTasks(uint64_t generation);
    void fireDueTimers(uint64_t turn, uint64_t generation);
    void sweepInvalidTimers();

    using Observer = std::pair<int, std::shared_ptr<std::function<void()>>>;

    const std::thread::id owner_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::function<void()>> tasks_;
    std::vector<Ref<Timer>> timers_;
    std::vector<Observer> observers_;
    int nextObserverId_ = 1;
    uint64_t turn_ = 0;        // turns started so far
    uint64_t generation_ = 0;  // bumped by reset() to end a turn in progress
    bool wakePending_ = false;
    std::vector<std::pair<int, std::function<void()>>> closeHandlers_;
    Ref<Timer> dropped_;  // the last timer added after the close, kept for its caller
    std::atomic<bool> closed_{false};
    std::mutex wakerMutex_;  // held while the waker runs
    std::function<void()> remoteWaker_;
    std::atomic<bool> hasWaker_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
};

}  // namespace pf
