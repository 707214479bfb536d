// The C heap's settings for a program that draws frames with the software
// renderer: without them the heap hands its free top back to the system after
// every large free and takes it again on the next frame, faulting the pages in
// each time. Call once, first thing in main (the game and the benchmarks).
#pragma once

namespace pf {

void tuneAllocator();

}  // namespace pf
