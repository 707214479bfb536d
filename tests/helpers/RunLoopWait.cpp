/*
 * Alternates between testing a condition and turning the main run loop; the condition is asked
 * before the deadline, so one that already holds succeeds even with zero seconds.
 */
#include "tests/helpers/RunLoopWait.h"

#include <chrono>
#include <thread>

#include "platform/foundation/RunLoop.h"

namespace kl {

bool runLoopUntil(const std::function<bool()>& done, double seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        pf::RunLoop::main().runOnce(0.005);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace kl
