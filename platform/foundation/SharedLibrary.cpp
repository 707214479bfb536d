#include "platform/foundation/SharedLibrary.h"

#include <dlfcn.h>

#include "platform/foundation/Log.h"

namespace pf {

bool loadSharedLibrary(const char* library, std::span<const LibraryFunction> functions) {
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        logf("cannot load %s: %s", library, why ? why : "unknown error");
        return false;
    }
    // Looked up in the library and what it loads, never in the program.
    for (const LibraryFunction& f : functions) {
        *f.slot = ::dlsym(handle, f.name);
        if (!*f.slot) {
            logf("%s has no %s", library, f.name);
            return false;
        }
    }
    return true;
}

}  // namespace pf
