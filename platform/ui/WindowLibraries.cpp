// The window's libraries (SDL, and X11 with its shared-memory extension for
// presenting), loaded on the first call into them rather than when the program
// starts: a headless run never calls them, and SDL alone brings in some fifty
// libraries (sound servers, Wayland, input). The functions this program calls
// are defined here under the libraries' own names and forward to theirs.
//
// When a library cannot be loaded its calls fail as the library's own calls
// fail (SDL_Init -1 with SDL_GetError saying why, null windows and images),
// and that is logged once.

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>

#include "platform/foundation/SharedLibrary.h"
#include "platform/ui/X11Present.h"

struct xcb_connection_t;

#define KL_SDL_FUNCTIONS(X)      \
    X(SDL_CreateWindow)          \
    X(SDL_DestroyWindow)         \
    X(SDL_EventState)            \
    X(SDL_GL_CreateContext)      \
    X(SDL_GL_DeleteContext)      \
    X(SDL_GL_GetDrawableSize)    \
    X(SDL_GL_MakeCurrent)        \
    X(SDL_GL_SetAttribute)       \
    X(SDL_GL_SetSwapInterval)    \
    X(SDL_GetClipboardText)      \
    X(SDL_GetCurrentVideoDriver) \
    X(SDL_GetError)              \
    X(SDL_GetWindowSize)         \
    X(SDL_GetWindowWMInfo)       \
    X(SDL_HasClipboardText)      \
    X(SDL_Init)                  \
    X(SDL_InitSubSystem)         \
    X(SDL_PollEvent)             \
    X(SDL_Quit)                  \
    X(SDL_SetHint)               \
    X(SDL_free)

#define KL_X11_FUNCTIONS(X) \
    X(XCreateGC)            \
    X(XFlush)               \
    X(XFreeGC)              \
    X(XGetWindowAttributes) \
    X(XSetErrorHandler)     \
    X(XSetIOErrorHandler)   \
    X(XSync)

#define KL_XSHM_FUNCTIONS(X) \
    X(XShmAttach)            \
    X(XShmCreateImage)       \
    X(XShmDetach)            \
    X(XShmPutImage)          \
    X(XShmQueryExtension)

namespace {

KL_LAZY_LIBRARY(Sdl, sdl, "libSDL2-2.0.so.0", KL_SDL_FUNCTIONS)

// X11 and its shared-memory extension come as one: `loaded` false when either
// library or one of its functions is missing.
struct X11 {
    KL_X11_FUNCTIONS(KL_LAZY_POINTER)
    KL_XSHM_FUNCTIONS(KL_LAZY_POINTER)
    bool loaded = false;
};

const X11& x11() {
    static const X11 x11 = [] {
        X11 l;
        const pf::LibraryFunction core[] = {KL_X11_FUNCTIONS(KL_LAZY_SLOT)};
        const pf::LibraryFunction shm[] = {KL_XSHM_FUNCTIONS(KL_LAZY_SLOT)};
        l.loaded = pf::loadSharedLibrary("libX11.so.6", core) && pf::loadSharedLibrary("libXext.so.6", shm);
        return l.loaded ? l : X11{};
    }();
    return x11;
}

// libX11 has XSetIOErrorExitHandler from 1.7 on: looked up apart, so that an
// older libX11 still serves the rest. Null when missing.
decltype(&::XSetIOErrorExitHandler) ioErrorExitSetter() {
    static const auto setter = []() -> decltype(&::XSetIOErrorExitHandler) {
        if (!x11().loaded) return nullptr;
        void* handle = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!handle) return nullptr;
        void* function = ::dlsym(handle, "XSetIOErrorExitHandler");
        ::dlclose(handle);  // x11() keeps the library open
        return reinterpret_cast<decltype(&::XSetIOErrorExitHandler)>(function);
    }();
    return setter;
}

// The connection under a display, which the GL driver shares and may find
// broken before Xlib does: libX11-xcb and libxcb, which libX11 and the GL
// driver load anyway. Both null when either is missing.
struct Xcb {
    xcb_connection_t* (*connection)(Display*) = nullptr;
    int (*hasError)(xcb_connection_t*) = nullptr;
};

const Xcb& xcb() {
    static const Xcb xcb = [] {
        Xcb l;
        const pf::LibraryFunction display[] = {{"XGetXCBConnection", reinterpret_cast<void**>(&l.connection)}};
        const pf::LibraryFunction connection[] = {{"xcb_connection_has_error", reinterpret_cast<void**>(&l.hasError)}};
        const bool loaded = x11().loaded && pf::loadSharedLibrary("libX11-xcb.so.1", display) &&
                            pf::loadSharedLibrary("libxcb.so.1", connection);
        return loaded ? l : Xcb{};
    }();
    return xcb;
}

}  // namespace

bool pf::x11CanOutliveDisplay() { return ioErrorExitSetter() != nullptr; }

bool pf::x11ConnectionBroken(void* display) {
    if (!display) return false;
    const Xcb& l = xcb();
    return l.hasError && l.hasError(l.connection(static_cast<Display*>(display))) != 0;
}

// A forwarder: the library's function, or `fail` when the library is missing.
#define KL_FORWARD(lib, R, name, params, args, fail) \
    R name params {                                  \
        const auto& l = lib();                       \
        return l.loaded ? l.name args : fail;        \
    }
#define KL_FORWARD_VOID(lib, name, params, args) \
    void name params {                           \
        const auto& l = lib();                   \
        if (l.loaded) l.name args;               \
    }

extern "C" {

KL_FORWARD(sdl, int, SDL_Init, (Uint32 flags), (flags), -1)
KL_FORWARD(sdl, int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)
KL_FORWARD_VOID(sdl, SDL_Quit, (), ())
KL_FORWARD(sdl, const char*, SDL_GetError, (), (), "the window library (SDL 2) could not be loaded")
KL_FORWARD(sdl, SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value), SDL_FALSE)
KL_FORWARD(sdl, const char*, SDL_GetCurrentVideoDriver, (), (), nullptr)
KL_FORWARD(sdl, SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),
           (title, x, y, w, h, flags), nullptr)
KL_FORWARD_VOID(sdl, SDL_DestroyWindow, (SDL_Window * window), (window))
KL_FORWARD_VOID(sdl, SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h))
KL_FORWARD(sdl, SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo* info), (window, info), SDL_FALSE)
KL_FORWARD(sdl, int, SDL_GL_SetAttribute, (SDL_GLattr attr, int value), (attr, value), -1)
KL_FORWARD(sdl, SDL_GLContext, SDL_GL_CreateContext, (SDL_Window * window), (window), nullptr)
KL_FORWARD_VOID(sdl, SDL_GL_DeleteContext, (SDL_GLContext context), (context))
KL_FORWARD(sdl, int, SDL_GL_MakeCurrent, (SDL_Window * window, SDL_GLContext context), (window, context), -1)
KL_FORWARD(sdl, int, SDL_GL_SetSwapInterval, (int interval), (interval), -1)
KL_FORWARD_VOID(sdl, SDL_GL_GetDrawableSize, (SDL_Window * window, int* w, int* h), (window, w, h))
KL_FORWARD(sdl, Uint8, SDL_EventState, (Uint32 type, int state), (type, state), 0)
KL_FORWARD(sdl, int, SDL_PollEvent, (SDL_Event * event), (event), 0)
KL_FORWARD(sdl, SDL_bool, SDL_HasClipboardText, (), (), SDL_FALSE)
KL_FORWARD(sdl, char*, SDL_GetClipboardText, (), (), nullptr)
KL_FORWARD_VOID(sdl, SDL_free, (void* memory), (memory))

KL_FORWARD(x11, GC, XCreateGC, (Display * display, Drawable d, unsigned long mask, XGCValues* values),
           (display, d, mask, values), nullptr)
KL_FORWARD(x11, int, XFreeGC, (Display * display, GC gc), (display, gc), 0)
KL_FORWARD(x11, int, XFlush, (Display * display), (display), 0)
KL_FORWARD(x11, int, XSync, (Display * display, Bool discard), (display, discard), 0)
KL_FORWARD(x11, Status, XGetWindowAttributes, (Display * display, Window w, XWindowAttributes* out), (display, w, out),
           0)
KL_FORWARD(x11, XErrorHandler, XSetErrorHandler, (XErrorHandler handler), (handler), nullptr)
KL_FORWARD(x11, XIOErrorHandler, XSetIOErrorHandler, (XIOErrorHandler handler), (handler), nullptr)
void XSetIOErrorExitHandler(Display* display, XIOErrorExitHandler handler, void* data) {
    if (const auto set = ioErrorExitSetter()) set(display, handler, data);
}
KL_FORWARD(x11, Bool, XShmQueryExtension, (Display * display), (display), False)
KL_FORWARD(x11, Bool, XShmAttach, (Display * display, XShmSegmentInfo* info), (display, info), False)
KL_FORWARD(x11, Bool, XShmDetach, (Display * display, XShmSegmentInfo* info), (display, info), False)
KL_FORWARD(x11, XImage*, XShmCreateImage,
           (Display * display, Visual* visual, unsigned depth, int format, char* data, XShmSegmentInfo* info,
            unsigned width, unsigned height),
           (display, visual, depth, format, data, info, width, height), nullptr)
KL_FORWARD(x11, Bool, XShmPutImage,
           (Display * display, Drawable d, GC gc, XImage* image, int srcX, int srcY, int dstX, int dstY, unsigned width,
            unsigned height, Bool sendEvent),
           (display, d, gc, image, srcX, srcY, dstX, dstY, width, height, sendEvent), False)

}  // extern "C"
