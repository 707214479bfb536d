// OpenAL, used as it is: the 1.1 API plus the context extensions of the
// implementation we link (thread-local contexts among them).
#pragma once

#ifndef AL_ALEXT_PROTOTYPES
#define AL_ALEXT_PROTOTYPES
#endif
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

namespace pf {

// Makes an OpenAL context current on this thread only, for a scope, so the work
// inside neither depends on nor disturbs the context current elsewhere.
class ScopedALContext {
public:
    explicit ScopedALContext(void* context) : previous_(alcGetThreadContext()) {
        alcSetThreadContext(static_cast<ALCcontext*>(context));
    }
    ~ScopedALContext() { alcSetThreadContext(previous_); }
    ScopedALContext(const ScopedALContext&) = delete;
    ScopedALContext& operator=(const ScopedALContext&) = delete;

private:
    ALCcontext* previous_;
};

}  // namespace pf
