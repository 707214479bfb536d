// The count-down that runs before a paused run goes on. The run registers the
// effect that draws it; the pause screen starts it.
#pragma once

#include <functional>

namespace resume_countdown {
// Draws a count-down lasting `duration` seconds; an empty function unregisters.
using Maker = std::function<void(float duration)>;
void setMaker(Maker maker);
// Runs the registered count-down; false when none is registered.
bool run(float duration);
}  // namespace resume_countdown
