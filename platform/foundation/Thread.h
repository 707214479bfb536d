// Threads, locks and conditions, and hand-offs to the main thread.
//
//   auto t = pf::make<pf::Thread>([] { work(); }, "downloader");
//   t->start();                                  // the running thread keeps t alive
//   pf::Thread::detachNewThread([] { work(); });  // the same, in one call
//   pf::performOnMainThread([] { updateUi(); }, false);
//
//   pf::DetachedWork uploads;                    // a group of them, waited for together
//   uploads.start([] { upload(); }, "upload");
//   uploads.waitForAll(3.0);                     // at exit, in a test's tear-down
//
// Every thread started here runs its body inside an autorelease pool of its own.
#pragma once

#include "platform/foundation/Object.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace pf {

class Thread : public Object {
public:
    PF_CLASS(Thread)
    using Body = std::function<void()>;

    explicit Thread(Body body, std::string name = {});

    // An autoreleased, not yet started thread.
    static Thread* create(Body body, std::string name = {});
    // Makes and starts a thread. The result may be ignored.
    static Ref<Thread> detachNewThread(Body body, std::string name = {});
    // The same for a body that writes files (saved progress, caches, downloads,
    // stored sessions): waitForFileWriters() waits for it.
    static Ref<Thread> detachNewWriterThread(Body body, std::string name = {});
    // Blocks until no writer thread runs (true) or `seconds` have passed (false).
    // Whoever removes the folders they write into (a test's scratch folder) calls
    // it first.
    static bool waitForFileWriters(double seconds);

    // Runs the body on a new system thread. A thread starts at most once.
    void start();
    // Asks the body to finish; it reads isCancelled() and decides when.
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    bool isExecuting() const { return executing_.load(std::memory_order_acquire); }
    bool isFinished() const { return finished_.load(std::memory_order_acquire); }
    const std::string& name() const { return name_; }
    // Blocks until the body has returned (at once when it never started).
    // Never call it from the thread itself.
    void join();

    // The Thread running the caller, or nullptr on threads not started here
    // (the main thread among them).
    static Thread* current();
    static bool isMainThread();
    // Sleeps the calling thread; non-positive values return at once.
    static void sleepForTimeInterval(double seconds);

private:
    void runBody();
    void markFinished();

    Body body_;
    std::string name_;
    std::atomic<bool> started_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
    bool writer_ = false;
    std::mutex doneMutex_;
    std::condition_variable doneCv_;
};

// Work run on threads nobody joins, counted so that whoever must outlive it (the
// process's exit, a test's tear-down) can wait for all of it. A group must live
// as long as its work: keep it for the whole process (`static auto* g = new ...`).
class DetachedWork {
public:
    DetachedWork() = default;
    DetachedWork(const DetachedWork&) = delete;
    DetachedWork& operator=(const DetachedWork&) = delete;

    // Runs body on a new writer thread (Thread::waitForFileWriters waits for it
    // too). It counts here until the body has returned, or was dropped because
    // no thread could start.
    void start(Thread::Body body, std::string name = {});
    // Blocks until none of this group's work runs (true) or `seconds` have
    // passed (false).
    bool waitForAll(double seconds);

private:
    friend class Thread;
    void begin();
    void end();

    std::mutex mutex_;
    std::condition_variable done_;
    int running_ = 0;
};

// Runs fn on the main thread. Without waitUntilDone it is queued for the next
// turn of the main run loop (even when called on the main thread). With
// waitUntilDone it runs at once on the main thread; from another thread the
// caller blocks until the main loop has run it.
void performOnMainThread(std::function<void()> fn, bool waitUntilDone);

// A plain mutual-exclusion lock; works with std::lock_guard and std::unique_lock.
class Lock {
public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool tryLock() { return m_.try_lock(); }
    bool try_lock() { return tryLock(); }

private:
    std::mutex m_;
};

// A lock that one thread may take several times; released after as many unlocks.
class RecursiveLock {
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool tryLock() { return m_.try_lock(); }
    bool try_lock() { return tryLock(); }

private:
    std::recursive_mutex m_;
};

// A lock with a condition. Waiters hold the lock, wait (which releases it while
// asleep) and hold it again when they return. Wake-ups may be spurious, so
// waiters re-check their predicate in a loop.
class Condition {
public:
    Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool tryLock() { return m_.try_lock(); }
    bool try_lock() { return tryLock(); }

    void wait();
    // Waits at most until `limit` on pf::clock(). False when the limit passed
    // first (at once for a limit already past).
    bool waitUntil(double limit);
    void signal() { cv_.notify_one(); }
    void broadcast() { cv_.notify_all(); }

private:
    std::mutex m_;
    std::condition_variable cv_;
};

}  // namespace pf
