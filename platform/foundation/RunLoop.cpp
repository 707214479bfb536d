/*
 * Runs the work of one thread in turns: it sleeps until a task, a timer or a stop request needs
 * it, then calls observers, tasks and due timers in that order. A single mutex guards the queues,
 * and callbacks run and captures are destroyed with it released, since either may call back into
 * the loop. Work is therefore moved or copied into locals under the lock and used after it. Two
 * counters tie the steps together: the turn number holds back timers added during the turn, and
 * the generation, raised by a reset, makes the phases drop what is left. Closing refuses new work
 * first, then runs the close handlers, then resets.
 */
#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pf {

namespace {

// A repeating timer needs a positive interval; a one-shot may be due at once.
double sanitizeInterval(double interval, bool repeats) {
    if (interval > 0) return interval;  // false for NaN too
    // fireDueTimers() divides by the interval of a repeating timer, so zero must not reach it: a
    // repeating timer asked for 0 or -5 gets 0.0001, a one-shot gets 0.
    return repeats ? 0.0001 : 0.0;
}

// Longest single sleep; keeps duration arithmetic far from overflow.
constexpr double kMaxSleep = 1.0e7;

// The default id matches no running thread, so isMainThread() is false everywhere until main() has
// been called once.
std::atomic<std::thread::id> gMainThread{};

}  // namespace

// ---- Timer ----

Timer::Timer(double interval, bool repeats, Callback cb, Ref<Object> target)
    : interval_(sanitizeInterval(interval, repeats)),
      repeats_(repeats),
      callback_(std::move(cb)),
      target_(std::move(target)) {}

// While the callback runs, only the flag is cleared: destroying a std::function during its own
// call would destroy the captures it is using. fire() calls this again once the depth is back to
// 0, and that call does the release.
void Timer::invalidate() {
    valid_.store(false, std::memory_order_release);
    if (firingDepth_ == 0) {
        // Moved out first: releasing the target may reach back into this timer.
        Callback cb = std::move(callback_);
        Ref<Object> target = std::move(target_);
        callback_ = nullptr;
    }
}

void Timer::fire() {
    if (!isValid()) return;
    // The callback may drop the last other reference to this timer, and the members are still
    // needed after it returns.
    Ref<Timer> keep(this);
    Ref<Object> target = target_;  // alive for the whole call
    // A depth rather than a flag, because the callback may call fire() again. For a one-shot the
    // depth goes 1, 2, 1: the inner call clears valid_ but leaves the callback alone, and the
    // outer one releases it at 0.
    ++firingDepth_;
    if (callback_) callback_(this);
    --firingDepth_;
    if (!repeats_) valid_.store(false, std::memory_order_release);
    if (!isValid() && firingDepth_ == 0) invalidate();
}

// ---- RunLoop ----

RunLoop::RunLoop() : owner_(std::this_thread::get_id()) {}

RunLoop::~RunLoop() { reset(); }

RunLoop& RunLoop::main() {
    // Never destroyed: other threads may post until exit.
    static std::shared_ptr<RunLoop>* held = [] {
        // The initializer of a function-local static runs once even when several threads arrive
        // together. The loop sits in a shared_ptr so that shared_from_this() works on it too.
        gMainThread.store(std::this_thread::get_id(), std::memory_order_release);
        return new std::shared_ptr<RunLoop>(new RunLoop);
    }();
    return **held;
}

bool RunLoop::isMainThread() { return gMainThread.load(std::memory_order_acquire) == std::this_thread::get_id(); }

namespace {
// A thread's own loop, closed when the thread ends; whoever still holds it
// keeps the object.
struct ThreadLoop {
    std::shared_ptr<RunLoop> loop;
    ~ThreadLoop();
};
thread_local ThreadLoop tlsLoop;
}  // namespace

// The member is still set while this runs, so a close handler that calls current() gets this same
// loop and not a new one. If the loop was closed earlier, close() returns at once.
ThreadLoop::~ThreadLoop() {
    if (loop) RunLoop::closeCurrent();
}

RunLoop& RunLoop::current() {
    if (isMainThread()) return main();
    // A closed loop stays in the slot, so later calls on this thread keep returning it and its
    // post() answers false.
    if (!tlsLoop.loop) tlsLoop.loop.reset(new RunLoop);
    return *tlsLoop.loop;
}

void RunLoop::closeCurrent() {
    if (isMainThread() || !tlsLoop.loop) return;
    tlsLoop.loop->close();
}

void RunLoop::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_.load(std::memory_order_relaxed)) return;
        // Set under mutex_, which post() also holds for its check: a task either got into the
        // queue before this and is dropped by reset(), or is refused.
        closed_.store(true, std::memory_order_release);
    }
    {
        // A waker in progress ends before what it uses may go.
        std::lock_guard<std::mutex> lock(wakerMutex_);
        hasWaker_.store(false, std::memory_order_release);
        remoteWaker_ = nullptr;
    }
    {
        AutoreleasePool pool;
        // One at a time, each taken out under the lock: a handler may remove
        // (and free the owner of) one not called yet, which then is not called.
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (closeHandlers_.empty()) break;
                fn = std::move(closeHandlers_.front().second);
                closeHandlers_.erase(closeHandlers_.begin());
            }
            if (fn) fn();
        }
        reset();
    }
}

int RunLoop::addCloseHandler(std::function<void()> fn) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_.load(std::memory_order_relaxed)) {
        lock.unlock();
        fn = nullptr;  // what it holds goes outside the lock
        return 0;
    }
    // Observers and close handlers draw from one counter that starts at 1, which leaves 0 free to
    // mean "not added".
    int id = nextObserverId_++;
    closeHandlers_.emplace_back(id, std::move(fn));
    return id;
}

void RunLoop::removeCloseHandler(int id) {
    // Declared before the lock, so it is destroyed after the unlock; a captured object's
    // destructor may call the loop, and mutex_ is not recursive.
    std::function<void()> removed;  // destroyed outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(closeHandlers_.begin(), closeHandlers_.end(), [id](const auto& h) { return h.first == id; });
    if (it != closeHandlers_.end()) {
        removed = std::move(it->second);
        closeHandlers_.erase(it);
    }
}

void RunLoop::setRemoteWaker(std::function<void()> waker) {
    std::function<void()> old;  // destroyed outside the lock
    std::lock_guard<std::mutex> lock(wakerMutex_);
    // close() sets closed_ before it takes wakerMutex_, so a waker is either refused here or
    // cleared by close() afterwards.
    if (isClosed()) return;
    old = std::move(remoteWaker_);
    remoteWaker_ = std::move(waker);
    hasWaker_.store(static_cast<bool>(remoteWaker_), std::memory_order_release);
}

// The waker runs with wakerMutex_ held, so it must not replace itself or post to this loop from
// the adding thread: both would lock that mutex again.
void RunLoop::wakeRemote() {
    if (!hasWaker_.load(std::memory_order_acquire) || isCurrent()) return;
    std::lock_guard<std::mutex> lock(wakerMutex_);
    if (remoteWaker_) remoteWaker_();
}

bool RunLoop::post(std::function<void()> task) {
    if (!task) return false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (closed_.load(std::memory_order_relaxed)) {
            lock.unlock();
            task = nullptr;
            return false;
        }
        tasks_.push_back(std::move(task));
    }
    // Notifying after the unlock loses no wake-up, because the sleeper tests the queue under
    // mutex_ before it waits.
    wake_.notify_all();
    wakeRemote();
    return true;
}

void RunLoop::perform(std::function<void()> fn, bool waitUntilDone) {
    if (!fn) return;
    if (!waitUntilDone) {
        post(std::move(fn));
        return;
    }
    // Waiting here for a posted task would block the very thread that has to run it.
    if (isCurrent()) {
        fn();
        return;
    }
    // The waiter is released when the task is destroyed: after it ran, or when
    // the loop drops it unrun (reset), so the caller never waits forever on it.
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    struct Signal {
        explicit Signal(std::shared_ptr<Done> s) : state(std::move(s)) {}
        Signal(const Signal&) = delete;
        Signal& operator=(const Signal&) = delete;
        // Shared with the waiter, which may wake and return while notify_all() is still running on
        // the other thread.
        std::shared_ptr<Done> state;
        ~Signal() {
            {
                std::lock_guard<std::mutex> lock(state->m);
                state->done = true;
            }
            state->cv.notify_all();
        }
    };
    auto state = std::make_shared<Done>();
    // std::function needs a copyable callable and Signal cannot be copied, so the task holds it
    // through a shared_ptr.
    auto signal = std::make_shared<Signal>(state);
    // The result can be ignored: a closed loop destroys the refused task, which signals just as a
    // finished one does.
    post([fn = std::move(fn), signal]() mutable { fn(); });
    // Without this the caller's own reference would keep Signal alive and the wait below would
    // never end.
    signal.reset();
    std::unique_lock<std::mutex> lock(state->m);
    state->cv.wait(lock, [&] { return state->done; });
}

Timer* RunLoop::scheduleTimer(double interval, bool repeats, Timer::Callback cb, Object* target) {
    return addTimer(Ref<Timer>::adopt(new Timer(interval, repeats, std::move(cb), Ref<Object>(target))));
}

Timer* RunLoop::performAfterDelay(double delay, std::function<void()> fn, Object* target) {
    auto call = [fn = std::move(fn)](Timer*) {
        if (fn) fn();
    };
    Ref<Timer> timer = Ref<Timer>::adopt(new Timer(delay, false, std::move(call), Ref<Object>(target)));
    // Set before addTimer(), after which the loop can already see the timer.
    timer->isPerform_ = true;
    return addTimer(std::move(timer));
}

Timer* RunLoop::addTimer(Ref<Timer> timer) {
    timer->fireDate_ = clock().now() + timer->interval_;
    const bool remote = !isCurrent();
    Timer* raw = timer.get();
    Ref<Timer> replaced;  // released outside the lock
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_.load(std::memory_order_relaxed)) {
            // Only the flag is cleared, since invalidate() would release the callback under the
            // lock. dropped_ keeps the returned pointer usable until the next timer is added to
            // the closed loop or reset() takes it.
            timer->valid_.store(false, std::memory_order_release);
            replaced = std::move(dropped_);
            dropped_ = std::move(timer);
            return raw;
        }
        // fireDueTimers() wants addedTurn_ below the current turn: a timer added during turn 7
        // stores 7, is passed over in turn 7 and can fire in turn 8.
        timer->addedTurn_ = turn_;
        timers_.push_back(std::move(timer));
        // A sleeping loop chose its wait before this timer existed, so it has to wake and work out
        // a new one.
        if (remote) wakePending_ = true;
    }
    if (remote) {
        wake_.notify_all();
        wakeRemote();
    }
    return raw;
}

void RunLoop::cancelPerforms(Object* target) {
    // Null would otherwise match every delayed call made without a target.
    if (!target) return;
    std::vector<Ref<Timer>> matches;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Ref<Timer>& t : timers_) {
            if (t->isPerform_ && t->isValid() && t->target_.get() == target) matches.push_back(t);
        }
    }
    for (const Ref<Timer>& t : matches) t->invalidate();
}

int RunLoop::addObserver(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    int id = nextObserverId_++;
    // Shared so that the copy taken by runObservers() keeps a function alive while it removes
    // itself.
    observers_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(fn)));
    return id;
}

void RunLoop::removeObserver(int id) {
    std::shared_ptr<std::function<void()>> removed;  // destroyed outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(observers_.begin(), observers_.end(), [id](const Observer& o) { return o.first == id; });
    if (it != observers_.end()) {
        removed = std::move(it->second);
        observers_.erase(it);
    }
}

void RunLoop::runOnce(double maxWait) {
    waitForWork(maxWait);
    uint64_t turn, generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Raised before any callback, so timers added by this turn's observers and tasks count as
        // added during it. Clearing wakePending_ in the same locked step loses nothing: a timer
        // that set it is already in the list.
        turn = ++turn_;
        generation = generation_;
        wakePending_ = false;
    }
    runObservers(generation);
    runTasks(generation);
    fireDueTimers(turn, generation);
}

void RunLoop::waitForWork(double maxWait) {
    if (maxWait > 0 && !clock().isManual()) sleepUntilWork(maxWait);
}

void RunLoop::sleepUntilWork(double maxWait) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return wakePending_ || !tasks_.empty(); };
    if (ready()) return;
    // With maxWait 5 and a timer due in 0.25 s the wait is 0.25; an overdue timer makes it
    // negative and the turn starts at once. run() passes 1e10, which is cut to kMaxSleep; waking
    // with nothing to do just gives an empty turn.
    double wait = std::min({maxWait, nextTimerDelayLocked(clock().now()), kMaxSleep});
    if (!(wait > 0)) return;
    wake_.wait_for(lock, std::chrono::duration<double>(wait), ready);
}

void RunLoop::runObservers(uint64_t generation) {
    std::vector<Observer> snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Iterating over a copy lets observers add and remove others freely; one added now is
        // first called next turn.
        snapshot = observers_;
    }
    for (const Observer& o : snapshot) {
        {
            // Skip observers removed by an earlier one in this turn.
            std::lock_guard<std::mutex> lock(mutex_);
            if (generation != generation_) return;
            bool present = std::any_of(observers_.begin(), observers_.end(),
                                       [&](const Observer& cur) { return cur.first == o.first; });
            if (!present) continue;
        }
        (*o.second)();
    }
}

void RunLoop::runTasks(uint64_t generation) {
    // The storage of a turn's tasks goes back to the queue for the next
    // turn's (a busy loop posts several a turn), kept per thread: a turn
    // started from inside a task gets its own.
    thread_local std::vector<std::function<void()>> spare;
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty()) return;
        // Tasks posted from here on land in the emptied queue and wait for the next turn. A turn
        // nested in a task does not see the rest of this batch, which stays with the outer call.
        batch.swap(tasks_);
        // Relies on spare being empty, which the clear() before it is handed back ensures.
        tasks_.swap(spare);
    }
    for (std::function<void()>& task : batch) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (generation != generation_) break;  // reset() during the turn drops the rest
        }
        task();
        task = nullptr;  // release captures (and any waiter) right away
    }
    batch.clear();
    if (batch.capacity() > spare.capacity()) spare.swap(batch);
}

void RunLoop::fireDueTimers(uint64_t turn, uint64_t generation) {
    sweepInvalidTimers();
    const double now = clock().now();
    std::vector<Ref<Timer>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Ref<Timer>& t : timers_) {
            if (t->isValid() && t->addedTurn_ < turn && t->fireDate_ <= now) due.push_back(t);
        }
    }
    // Stable, so timers with equal dates fire in the order they were scheduled.
    std::stable_sort(due.begin(), due.end(),
                     [](const Ref<Timer>& a, const Ref<Timer>& b) { return a->fireDate_ < b->fireDate_; });
    for (const Ref<Timer>& t : due) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (generation != generation_) break;
        }
        if (!t->isValid()) continue;  // invalidated by an earlier callback of this turn
        t->fire();
        if (!t->repeats_ || !t->isValid()) continue;
        // Behind by several intervals: fire once, then the first slot after now.
        const double after = clock().now();
        std::lock_guard<std::mutex> lock(mutex_);
        double next = t->fireDate_ + t->interval_;
        if (next <= after) {
            // Keeps to the original grid: due at 10 with interval 1 and now 13.5, floor(3.5) + 1 =
            // 4 gives 14, so the slots 11 to 13 are skipped. Rounding with a tiny interval can
            // still give a date not after now, hence the next check.
            next = t->fireDate_ + (std::floor((after - t->fireDate_) / t->interval_) + 1.0) * t->interval_;
            if (next <= after) next = after + t->interval_;
        }
        t->fireDate_ = next;
    }
    sweepInvalidTimers();
}

void RunLoop::sweepInvalidTimers() {
    std::vector<Ref<Timer>> removed;  // released outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    // Stable partitioning keeps the scheduling order that breaks ties between equal fire dates.
    auto keepEnd =
        std::stable_partition(timers_.begin(), timers_.end(), [](const Ref<Timer>& t) { return t->isValid(); });
    for (auto it = keepEnd; it != timers_.end(); ++it) removed.push_back(std::move(*it));
    timers_.erase(keepEnd, timers_.end());
}

void RunLoop::run() {
    // run() may be nested in a callback: the inner call restores the outer's running state on exit
    // and clears the stop request, so one stop() ends only the innermost run.
    const bool wasRunning = running_.exchange(true);
    stopRequested_ = false;
    while (!stopRequested_.load(std::memory_order_acquire)) runOnce(kDistantFuture);
    stopRequested_ = false;
    running_ = wasRunning;
}

void RunLoop::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
        // Set under the lock so that a loop about to sleep cannot miss it. The turn in progress
        // still finishes.
        wakePending_ = true;
    }
    wake_.notify_all();
}

// The caller must hold mutex_. Invalid timers stay listed until the next sweep, so they are
// skipped here.
double RunLoop::nextTimerDelayLocked(double now) const {
    double best = kDistantFuture;
    for (const Ref<Timer>& t : timers_) {
        if (t->isValid()) best = std::min(best, t->fireDate_ - now);
    }
    return best;
}

double RunLoop::nextTimerDelay() const {
    const double now = clock().now();
    std::lock_guard<std::mutex> lock(mutex_);
    return nextTimerDelayLocked(now);
}

size_t RunLoop::timerCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const Ref<Timer>& t) { return t->isValid(); }));
}

size_t RunLoop::pendingTaskCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

void RunLoop::reset() {
    std::vector<std::function<void()>> tasks;
    std::vector<Ref<Timer>> timers;
    std::vector<Observer> observers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks.swap(tasks_);
        timers.swap(timers_);
        observers.swap(observers_);
        // turn_ and nextObserverId_ are not rewound: an id from before the reset can never remove
        // a newer observer. Close handlers are kept as well.
        ++generation_;
        wakePending_ = false;
        stopRequested_ = false;
    }
    // Outside the lock: these may release objects whose destructors use the loop.
    for (const Ref<Timer>& t : timers) t->invalidate();
    // Taken only after the timers are invalidated, because what they release may add a timer to a
    // closed loop and so fill dropped_ again.
    Ref<Timer> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped = std::move(dropped_);
    }
    if (dropped) dropped->invalidate();
}

}  // namespace pf
