// Waiting in tests for what arrives through the main run loop.
#pragma once

#include <functional>

namespace kl {

// Turns the main run loop until `done()` answers true (true) or `seconds` of
// real time have passed (false).
bool runLoopUntil(const std::function<bool()>& done, double seconds);

}  // namespace kl
