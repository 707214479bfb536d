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

// KL_LAZY_LIBRARY(Type, get, "libname.so.N", FUNCTIONS) declares `struct Type`,
// holding a pointer under each function's own name for every function that
// FUNCTIONS(X) lists, and `const Type& get()`, which loads the library once (by
// whichever thread asks first) and returns them; all null, and `loaded` false,
// when the library or one of the functions is missing. For a file's anonymous
// namespace, beside forwarders defined under the library's own names.
#define KL_LAZY_POINTER(name) decltype(&::name) name = nullptr;
#define KL_LAZY_SLOT(name) {#name, reinterpret_cast<void**>(&l.name)},
#define KL_LAZY_LIBRARY(Type, get, library, FUNCTIONS)                               \
    struct Type {                                                                   \
        FUNCTIONS(KL_LAZY_POINTER)                                                  \
        bool loaded = false;                                                        \
    };                                                                              \
    const Type& get() {                                                             \
        static const Type loadedLibrary = [] {                                      \
            Type l;                                                                 \
            const ::pf::LibraryFunction functions[] = {FUNCTIONS(KL_LAZY_SLOT)};    \
            l.loaded = ::pf::loadSharedLibrary(library, functions);                 \
            return l.loaded ? l : Type{};                                           \
        }();                                                                        \
        return loadedLibrary;                                                       \
    }
