/*
 * Keeps one process-wide callback, which setMaker replaces and run calls directly with the given
 * duration.
 */
#include "framework/ResumeCountdown.h"

namespace resume_countdown {
namespace {
Maker& maker() {
    static Maker m;
    return m;
}
}  // namespace

void setMaker(Maker m) { maker() = std::move(m); }

bool run(float duration) {
    if (!maker()) return false;
    maker()(duration);
    return true;
}
}  // namespace resume_countdown
