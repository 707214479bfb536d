// Linked into every benchmark program: the heap is set up as the game sets it
// at start, before any benchmark runs.
#include "platform/foundation/Allocator.h"

namespace {
const bool gTuned = (pf::tuneAllocator(), true);
}  // namespace
