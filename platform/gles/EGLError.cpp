/*
 * Turns EGL error codes into text for log lines: a fixed table gives the name, and the number is
 * added in hex so that codes outside the table can still be told apart.
 */
#include <EGL/egl.h>

#include <cstdio>

#include "platform/gles/GLContext.h"

namespace pf::egl {

const char* errorName(int code) {
    switch (code) {
        case EGL_SUCCESS: return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
        case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
        case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
        case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
        case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
        default: return "unknown EGL error";
    }
}

// 0x3001 gives "EGL_NOT_INITIALIZED (0x3001)". Even eight hex digits need only 14 bytes with the
// terminator, so the buffer holds every code.
std::string errorText(int code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, " (0x%04X)", static_cast<unsigned>(code));
    return errorName(code) + std::string(hex);
}

// eglGetError() also resets the calling thread's error, so call this once, straight after the
// failure.
std::string lastErrorText() { return errorText(eglGetError()); }

}  // namespace pf::egl
