// OpenAL, used as it is: the 1.1 API plus the context extensions of the
// implementation we link (thread-local contexts among them).
#pragma once

#ifndef AL_ALEXT_PROTOTYPES
#define AL_ALEXT_PROTOTYPES
#endif
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
