// The main run loop: posted tasks, timers, delayed calls and per-turn observers.
//
// One turn (runOnce) does, in order: the observers (input pumps, the display
// link), the tasks posted since the last turn (FIFO), then every timer whose
// fire date has passed on pf::clock(). Timers are independent of the engine's
// director, so they keep firing while it is paused.
#pragma once

#include "Object.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace pf {

class RunLoop;

class Timer : public Object {
public:
    PF_CLASS(Timer)
    using Callback = std::function<void(Timer*)>;

    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    double fireDate() const { return fireDate_; }
    bool isValid() const { return valid_; }
    // Stops the timer; it is removed from its run loop at the next turn.
    void invalidate();
    // Fires the callback now (a non-repeating timer is invalidated afterwards).
    void fire();

private:
    friend class RunLoop;
    Timer(double interval, bool repeats, Callback cb, Ref<Object> target);
    double interval_;
    bool repeats_;
    double fireDate_ = 0;
    bool valid_ = true;
    Callback callback_;
    Ref<Object> target_;  // kept alive while the timer is scheduled
};

class RunLoop {
public:
    // The main thread's loop. The first call marks the calling thread as the main thread.
    static RunLoop& main();
    static bool isMainThread();

    // Queues a task for the next turn. Safe from any thread; wakes a waiting loop.
    void post(std::function<void()> task);

    // Schedules a timer. `target` (optional) is retained until the timer is invalidated.
    Timer* scheduleTimer(double interval, bool repeats, Timer::Callback cb, Object* target = nullptr);
    // One-shot delayed call; the returned timer can be invalidated to cancel it.
    Timer* performAfterDelay(double delay, std::function<void()> fn, Object* target = nullptr);
    // Invalidates every delayed call scheduled with this target.
    void cancelPerforms(Object* target);

    // Called at the start of every turn. Returns an id for removeObserver.
    int addObserver(std::function<void()> fn);
    void removeObserver(int id);

    // One turn. When there is nothing to do it waits up to maxWait seconds
    // (never with a manual clock) for a posted task or the next timer.
    void runOnce(double maxWait = 0.0);
    // Turns until stop() is called.
    void run();
    void stop();
    bool isRunning() const { return running_; }

    // Seconds until the next timer is due (negative if overdue, a large value if none).
    double nextTimerDelay() const;
    size_t timerCount() const;
    size_t pendingTaskCount() const;

    // Drops every task, timer and observer (between tests).
    void reset();

private:
    RunLoop() = default;
    void fireDueTimers();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::function<void()>> tasks_;
    std::vector<Ref<Timer>> timers_;
    std::vector<std::pair<int, std::function<void()>>> observers_;
    int nextObserverId_ = 1;
    bool running_ = false;
    bool stopRequested_ = false;
};

}  // namespace pf
