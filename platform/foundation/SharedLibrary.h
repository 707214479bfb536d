// Shared libraries opened when first needed rather than when the program
// starts, for what a program's start does not use.
#pragma once

#include <span>

namespace pf {

// A function to look up and the pointer that receives it.
struct LibraryFunction {
    const char* name;
    void** slot;
};

// Opens the library (kept open for good) and fills every slot from it. False,
// with a line in the log, when the library or one of the functions is missing;
// the slots are then to be ignored.
bool loadSharedLibrary(const char* library, std::span<const LibraryFunction> functions);

}  // namespace pf
