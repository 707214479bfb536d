#include "platform/ui/X11Present.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstring>
#include <string_view>

#include "platform/foundation/Log.h"
#include "platform/gles/GL.h"

#ifndef GL_PACK_INVERT_MESA
#define GL_PACK_INVERT_MESA 0x8758
#endif

namespace pf {

struct ShmPresenter::Segment {
    XShmSegmentInfo info = {};
};

namespace {

bool hasGLExtension(const char* name) {
    const auto* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all) return false;
    const std::string_view list(all), want(name);
    for (size_t at = list.find(want); at != std::string_view::npos; at = list.find(want, at + 1)) {
        const size_t end = at + want.size();
        if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) return true;
    }
    return false;
}

// X protocol errors arrive later and by default end the process; while an
// attachment is tried they are only noted.
int gXError = 0;
int noteXError(Display*, XErrorEvent* e) {
    gXError = e->error_code;
    return 0;
}

// The watched window, its display, and whether the window is gone.
Window gWatched = 0;
Display* gWatchedDisplay = nullptr;
std::atomic<bool> gWatchedLost{false};
XErrorHandler gPreviousHandler = nullptr;

// A request naming a window that is gone is refused with BadWindow, or with
// BadDrawable where it draws. Once the window is gone, other errors are the
// fallout of requests about what went with it: they are logged, and end nothing.
int onXError(Display* display, XErrorEvent* e) {
    if (gWatched && e->resourceid == gWatched && (e->error_code == BadWindow || e->error_code == BadDrawable)) {
        gWatchedLost = true;
        return 0;
    }
    if (gWatchedLost) {
        logf("pf: X error %d on request %d.%d about 0x%lx after the window was lost", e->error_code, e->request_code,
             e->minor_code, e->resourceid);
        return 0;
    }
    return gPreviousHandler ? gPreviousHandler(display, e) : 0;
}

// The watched window's display, and whether its connection is lost. On a lost
// connection Xlib calls the I/O error handler (one for all displays), then the
// display's exit handler, whose return lets the failed call return (the
// default one ends the process). Xlib's calls that only flush or read return
// at once from then on, but a request crashes when the GL driver held the
// socket last (libX11 1.8 meets the loss in making it and hands on a null
// request), and the display stays locked to the thread that met the loss.
std::atomic<Display*> gConnection{nullptr};
std::atomic<bool> gDisplayLost{false};
XIOErrorHandler gPreviousIOHandler = nullptr;

void noteDisplayLost() {
    if (!gDisplayLost.exchange(true))
        logf("pf: the connection to the X display is lost (the game's client killed or the server ended)");
}

int onXIOError(Display* display) {
    if (display == gConnection.load()) {
        noteDisplayLost();
        return 0;
    }
    return gPreviousIOHandler ? gPreviousIOHandler(display) : 0;
}

void onXIOErrorExit(Display*, void*) { noteDisplayLost(); }

// Whether `display` is the watched one and its connection is lost.
bool isLost(void* display) { return display == gConnection.load() && x11DisplayLost(); }

}  // namespace

void watchForX11WindowLoss(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    gWatched = info.info.x11.window;
    gWatchedDisplay = display;
    gWatchedLost = false;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    XErrorHandler previous = XSetErrorHandler(onXError);
    if (previous != onXError) gPreviousHandler = previous;
    gConnection = display;
    gDisplayLost = false;
    if (!x11CanOutliveDisplay()) return;
    XSetIOErrorExitHandler(display, onXIOErrorExit, nullptr);
    XIOErrorHandler previousIO = XSetIOErrorHandler(onXIOError);
    if (previousIO != onXIOError) gPreviousIOHandler = previousIO;
}

bool isX11WindowLoss(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != DestroyNotify || !gWatched || x.xdestroywindow.window != gWatched) return false;
    gWatchedLost = true;
    return true;
}

bool x11WindowLost() { return gWatchedLost; }

bool x11DisplayLost() {
    // The GL driver, which presents through the same connection, may meet the loss first.
    if (!gDisplayLost && x11ConnectionBroken(gConnection.load())) noteDisplayLost();
    return gDisplayLost;
}

void settleX11Errors() {
    if (!gWatchedDisplay) return;
    if (!isLost(gWatchedDisplay)) XSync(gWatchedDisplay, False);
    gWatchedDisplay = nullptr;
}

std::unique_ptr<ShmPresenter> ShmPresenter::create(void* display, unsigned long window) {
    auto* dpy = static_cast<Display*>(display);
    if (!dpy || !window || !XShmQueryExtension(dpy)) return nullptr;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, window, &attrs) || !attrs.visual) return nullptr;
    const Visual* v = attrs.visual;
    if (v->red_mask != 0xff0000 || v->green_mask != 0xff00 || v->blue_mask != 0xff) return nullptr;
    std::unique_ptr<ShmPresenter> p(new ShmPresenter);
    p->display_ = dpy;
    p->window_ = window;
    p->visual_ = attrs.visual;
    p->depth_ = attrs.depth;
    p->gc_ = XCreateGC(dpy, window, 0, nullptr);
    if (!p->gc_) return nullptr;
    p->readBgra_ = hasGLExtension("GL_EXT_read_format_bgra");
    p->packInvert_ = hasGLExtension("GL_MESA_pack_invert");
    return p;
}

std::unique_ptr<ShmPresenter> ShmPresenter::forWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return create(info.info.x11.display, info.info.x11.window);
}

ShmPresenter::~ShmPresenter() {
    release();
    if (gc_ && !isLost(display_)) XFreeGC(static_cast<Display*>(display_), static_cast<GC>(gc_));
}

void ShmPresenter::waitForServer() {
    if (!pending_) return;
    if (!isLost(display_)) XSync(static_cast<Display*>(display_), False);
    pending_ = false;
}

void ShmPresenter::release() {
    if (!image_) return;
    waitForServer();
    auto* dpy = static_cast<Display*>(display_);
    auto* image = static_cast<XImage*>(image_);
    // A server that is gone has let go of the segment with its connection.
    if (!isLost(display_)) {
        XShmDetach(dpy, &segment_->info);
        XSync(dpy, False);
    }
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(segment_->info.shmaddr);
    image_ = nullptr;
    segment_.reset();
}

bool ShmPresenter::allocate(int width, int height) {
    release();
    auto* dpy = static_cast<Display*>(display_);
    auto segment = std::make_unique<Segment>();
    XImage* image = XShmCreateImage(dpy, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap, nullptr,
                                    &segment->info, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return false;
    if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst) {
        XDestroyImage(image);
        return false;
    }
    segment->info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (segment->info.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    segment->info.shmaddr = image->data = static_cast<char*>(shmat(segment->info.shmid, nullptr, 0));
    segment->info.readOnly = False;
    bool ok = segment->info.shmaddr != reinterpret_cast<char*>(-1);
    if (ok) {
        gXError = 0;
        XErrorHandler previous = XSetErrorHandler(noteXError);
        ok = XShmAttach(dpy, &segment->info);
        XSync(dpy, False);
        XSetErrorHandler(previous);
        ok = ok && gXError == 0;
    }
    // Marked for removal now: it goes once both sides have let go of it.
    shmctl(segment->info.shmid, IPC_RMID, nullptr);
    if (!ok) {
        if (segment->info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment->info.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        logf("pf: the display's shared memory cannot be used; frames go through the socket");
        return false;
    }
    image_ = image;
    segment_ = std::move(segment);
    return true;
}

bool ShmPresenter::present(int width, int height) {
    if (isLost(display_)) return true;  // shown nowhere, as the window is
    auto* image = static_cast<XImage*>(image_);
    if (!image || image->width != width || image->height != height) {
        if (!allocate(width, height)) return false;
        image = static_cast<XImage*>(image_);
    }
    // The image may be written only once the server has read the last frame.
    waitForServer();
    auto* rows = reinterpret_cast<unsigned char*>(image->data);
    const size_t stride = static_cast<size_t>(image->bytes_per_line);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (readBgra_ && stride == rowBytes) {
        // GL's rows run bottom up, the image's top down.
        if (packInvert_) glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
        glReadPixels(0, 0, width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, rows);
        if (glGetError() != GL_NO_ERROR) {
            // Not for this framebuffer's format after all: take the other road from now on.
            if (packInvert_) glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
            readBgra_ = false;
            return present(width, height);
        }
        if (packInvert_) {
            glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
        } else {
            staging_.resize(rowBytes);
            for (int y = 0; y < height / 2; ++y) {
                unsigned char* a = rows + stride * static_cast<size_t>(y);
                unsigned char* b = rows + stride * static_cast<size_t>(height - 1 - y);
                std::memcpy(staging_.data(), a, rowBytes);
                std::memcpy(a, b, rowBytes);
                std::memcpy(b, staging_.data(), rowBytes);
            }
        }
    } else {
        staging_.resize(rowBytes * static_cast<size_t>(height));
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, staging_.data());
        for (int y = 0; y < height; ++y) {
            const unsigned char* src = staging_.data() + rowBytes * static_cast<size_t>(height - 1 - y);
            unsigned char* dst = rows + stride * static_cast<size_t>(y);
            for (int x = 0; x < width; ++x, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = 0xff;
            }
        }
    }
    auto* dpy = static_cast<Display*>(display_);
    XShmPutImage(dpy, window_, static_cast<GC>(gc_), image, 0, 0, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(height), False);
    XFlush(dpy);
    pending_ = true;
    return true;
}

}  // namespace pf
