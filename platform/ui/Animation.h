// The view animations' engine: what animation blocks record and the run-loop
// timer that moves the views' presentation values. View's setters report to it.
#pragma once

#include "platform/foundation/Geometry.h"

namespace pf {

class View;

struct AnimationRunner {
    // Called before the model value changes; inside an animation block the
    // change is recorded and animated from what is on screen now.
    static void willChangeFrame(View* view, const CGRect& to);
    static void willChangeAlpha(View* view, float to);
    // One step at the clock's present time; the run loop calls it per refresh.
    static void step();
};

}  // namespace pf
