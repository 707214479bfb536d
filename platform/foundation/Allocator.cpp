#include "platform/foundation/Allocator.h"

#include <malloc.h>

namespace pf {

void tuneAllocator() {
    // Keep up to 64 MiB of free heap top instead of trimming it, and grow the
    // heap 16 MiB beyond each request. Fixing the trim threshold also stops the
    // heap from adapting its mmap threshold, so blocks up to 32 MiB are set to
    // come from the heap (re-used) rather than fresh mappings (faulted in anew).
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

}  // namespace pf
