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
// Never destroyed: any thread may read the time while the process exits.
SystemClock& systemClock() {
    static auto* c = new SystemClock();
    return *c;
}
std::atomic<Clock*> gClock{nullptr};  // nullptr: the system clock
}  // namespace

Clock& clock() {
    Clock* c = gClock.load(std::memory_order_acquire);
    return c ? *c : systemClock();
}

Clock* setClock(Clock* c) { return gClock.exchange(c, std::memory_order_acq_rel); }

}  // namespace pf
