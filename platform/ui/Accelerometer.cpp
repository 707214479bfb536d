/*
 * Passes each reading given to an accelerometer straight to its delegate, or drops it when none is
 * set.
 */
#include "platform/ui/Accelerometer.h"

namespace pf {

Accelerometer& Accelerometer::shared() {
    static Accelerometer instance;
    return instance;
}

void Accelerometer::deliver(const Acceleration& acceleration) {
    if (delegate_) delegate_->didAccelerate(this, acceleration);
}

}  // namespace pf
