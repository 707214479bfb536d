#include "platform/foundation/Clock.h"

#include <atomic>
#include <chrono>

namespace pf {

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SystemClock::wallTime() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

namespace {
SystemClock gSystemClock;
std::atomic<Clock*> gClock{&gSystemClock};
}  // namespace

Clock& clock() { return *gClock.load(std::memory_order_acquire); }

Clock* setClock(Clock* c) {
    Clock* prev = gClock.exchange(c ? c : &gSystemClock, std::memory_order_acq_rel);
    return prev == &gSystemClock ? nullptr : prev;
}

}  // namespace pf
