// An object that counts its own destruction into the test's counter: shows when
// a pool, a reference, a timer or a thread has let go of it.
#pragma once

#include <atomic>

#include "platform/foundation/Object.h"

namespace kl {

struct CountedObject : pf::Object {
    PF_CLASS(CountedObject)
    explicit CountedObject(std::atomic<int>* deaths) : deaths_(deaths) {}
    ~CountedObject() override { ++*deaths_; }
    std::atomic<int>* deaths_;
};

}  // namespace kl
