// The engine's shared scheduler and action manager, driven by hand in the
// suites that step actions and timers frame by frame.
#pragma once

#include "engine/core/actions/CCActionManager.h"
#include "engine/core/base/CCScheduler.h"

namespace kl {

inline CCActionManager* manager() { return CCActionManager::sharedManager(); }

// One frame of the shared scheduler, `dt` seconds long.
inline void tick(float dt = 0.1f) { CCScheduler::sharedScheduler()->tick(dt); }

}  // namespace kl
