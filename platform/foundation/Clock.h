// Time sources. Everything that reads "now" goes through pf::clock(), so tests
// can install a ManualClock and drive time by hand (even backwards).
#pragma once

#include <atomic>

namespace pf {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a monotonic timeline with an arbitrary origin.
    virtual double now() const = 0;
    // Seconds since 1970-01-01 UTC (wall time, for dates and seeds).
    virtual double wallTime() const = 0;
    // True when time only moves when told to; run loops then never sleep.
    virtual bool isManual() const { return false; }
};

class SystemClock : public Clock {
public:
    double now() const override;
    double wallTime() const override;
};

// Moved by one thread; any thread may read it.
class ManualClock : public Clock {
public:
    explicit ManualClock(double start = 0.0, double wallStart = 1.0e9) : now_(start), wall_(wallStart) {}
    double now() const override { return now_.load(std::memory_order_relaxed); }
    double wallTime() const override { return wall_.load(std::memory_order_relaxed) + now(); }
    bool isManual() const override { return true; }
    void advance(double seconds) { now_.store(now() + seconds, std::memory_order_relaxed); }
    void set(double seconds) { now_.store(seconds, std::memory_order_relaxed); }
    // Starts the timelines anew, for a clock that serves one use after another.
    void restart(double start, double wallStart) {
        now_.store(start, std::memory_order_relaxed);
        wall_.store(wallStart, std::memory_order_relaxed);
    }

private:
    std::atomic<double> now_;
    std::atomic<double> wall_;
};

// The process-wide clock (a SystemClock unless replaced).
Clock& clock();
// Installs a clock (not owned; nullptr restores the system clock). Returns the previous one.
Clock* setClock(Clock* c);

// RAII helper for tests: installs a ManualClock for its lifetime.
class ScopedManualClock {
public:
    explicit ScopedManualClock(double start = 0.0) : clock_(start), previous_(setClock(&clock_)) {}
    ~ScopedManualClock() { setClock(previous_); }
    ManualClock& operator*() { return clock_; }
    ManualClock* operator->() { return &clock_; }

private:
    ManualClock clock_;
    Clock* previous_;
};

}  // namespace pf
