#include "platform/foundation/Thread.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <pthread.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

namespace pf {

namespace {
thread_local Thread* tlsCurrentThread = nullptr;

// Longest single wait; keeps duration arithmetic far from overflow.
constexpr double kMaxWait = 1.0e7;

// Writer threads started and not yet finished.
DetachedWork& fileWriters() {
    static auto* writers = new DetachedWork();  // outlives every thread, exit included
    return *writers;
}
}  // namespace

Thread::Thread(Body body, std::string name) : body_(std::move(body)), name_(std::move(name)) {}

Thread* Thread::create(Body body, std::string name) {
    return autoreleaseNew(new Thread(std::move(body), std::move(name)));
}

Ref<Thread> Thread::detachNewThread(Body body, std::string name) {
    Ref<Thread> t = make<Thread>(std::move(body), std::move(name));
    t->start();
    return t;
}

Ref<Thread> Thread::detachNewWriterThread(Body body, std::string name) {
    Ref<Thread> t = make<Thread>(std::move(body), std::move(name));
    t->writer_ = true;
    t->start();
    return t;
}

bool Thread::waitForFileWriters(double seconds) { return fileWriters().waitForAll(seconds); }

void Thread::start() {
    if (started_.exchange(true)) {
        logf("pf: thread \"%s\" started twice", name_.c_str());
        return;
    }
    if (writer_) fileWriters().begin();
    retain();  // released by the thread when the body has returned
    try {
        std::thread([this] { runBody(); }).detach();
    } catch (const std::system_error& e) {
        logf("pf: could not start thread \"%s\": %s", name_.c_str(), e.what());
        markFinished();
        release();
    }
}

void Thread::markFinished() {
    {
        std::lock_guard<std::mutex> lock(doneMutex_);
        finished_ = true;
    }
    doneCv_.notify_all();
    if (writer_) fileWriters().end();
}

void Thread::runBody() {
    tlsCurrentThread = this;
    if (!name_.empty()) {
        // The system keeps 15 bytes of a thread name.
        pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    }
    executing_ = true;
    {
        AutoreleasePool pool;
        if (body_) body_();
        body_ = nullptr;  // captured objects go while the pool is in place
        // What reports to this thread's loop learns that nobody will hear it.
        RunLoop::closeCurrent();
    }
    executing_ = false;
    markFinished();
    tlsCurrentThread = nullptr;
    release();
}

void Thread::join() {
    if (!started_) return;
    if (tlsCurrentThread == this) {
        logf("pf: thread \"%s\" cannot join itself", name_.c_str());
        return;
    }
    std::unique_lock<std::mutex> lock(doneMutex_);
    doneCv_.wait(lock, [this] { return finished_.load(); });
}

Thread* Thread::current() { return tlsCurrentThread; }

bool Thread::isMainThread() { return RunLoop::isMainThread(); }

void Thread::sleepForTimeInterval(double seconds) {
    if (!(seconds > 0)) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, kMaxWait)));
}

void DetachedWork::start(Thread::Body body, std::string name) {
    // The count drops when the body goes: after it ran, or unrun when no thread started.
    begin();
    std::shared_ptr<DetachedWork> counted(this, [](DetachedWork* group) { group->end(); });
    Thread::detachNewWriterThread([body = std::move(body), counted] { body(); }, std::move(name));
}

bool DetachedWork::waitForAll(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, std::chrono::duration<double>(std::clamp(seconds, 0.0, kMaxWait)),
                          [this] { return running_ == 0; });
}

void DetachedWork::begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
}

void DetachedWork::end() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0) done_.notify_all();
}

void performOnMainThread(std::function<void()> fn, bool waitUntilDone) {
    RunLoop::main().perform(std::move(fn), waitUntilDone);
}

void Condition::wait() {
    std::unique_lock<std::mutex> lock(m_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();  // the caller still holds it
}

bool Condition::waitUntil(double limit) {
    const double remaining = limit - clock().now();
    if (!(remaining > 0)) return false;
    // Measured on the steady clock, so a manual pf::clock() cannot stall it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::min(remaining, kMaxWait)));
    std::unique_lock<std::mutex> lock(m_, std::adopt_lock);
    const bool signalled = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return signalled;
}

}  // namespace pf
