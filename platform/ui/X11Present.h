// Shows frames in an X11 window through a shared-memory image: the bound
// framebuffer's pixels are read straight into memory the X server reads from,
// so no frame travels through the display's socket.
#pragma once

#include <memory>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace pf {

// A window another program destroys (a close without a window manager, a
// session that ends) is closed like any other: the X errors that follow about
// it end nothing, and the main loop sees it gone. Start watching once the
// window is open; does nothing off X11.
//
// A lost connection to the X server (the game's client killed, as xkill does,
// or a server that ends) ends nothing either: Xlib's I/O error handlers only
// note it, and the main loop sees x11DisplayLost(). Where libX11 cannot let a
// lost connection return (before 1.7), Xlib ends the process as ever when it
// is the first to meet the loss.
void watchForX11WindowLoss(SDL_Window* window);
// Whether this event (an SDL_SYSWMEVENT) tells of the watched window's end.
bool isX11WindowLoss(const SDL_Event& event);
// Whether the watched window is gone, by an event or by an error about it.
bool x11WindowLost();
// Whether the watched window's connection to the X server is lost, met by
// Xlib or by the GL driver. Nothing more is to be asked of that display, its
// window or the GL surfaces on it, from any thread: Xlib may crash on a
// request to it (or block a thread other than the one that met the loss), and
// the GL driver loops presenting on it.
bool x11DisplayLost();
// Whether the loaded libX11 can let a lost connection return to the caller
// (XSetIOErrorExitHandler, libX11 1.7 and later). Defined with the window's
// libraries, as is the next.
bool x11CanOutliveDisplay();
// Whether the connection under `display` (a Display*) has failed, whichever of
// its users (Xlib, the GL driver) met the failure.
bool x11ConnectionBroken(void* display);
// Waits for the X server's answers to all that was asked of it, the window's
// own destroy included, while the errors about a lost window end nothing. Call
// before SDL_Quit: it puts back Xlib's handler, which would end the process on
// an error still unread when the display closes.
void settleX11Errors();

class ShmPresenter {
public:
    // `display` is the window's Display*. nullptr when the display offers no
    // shared memory (a remote one) or the window's pixels are not 32-bit
    // little-endian XRGB.
    static std::unique_ptr<ShmPresenter> create(void* display, unsigned long window);
    // The same for a window SDL shows on X11 (nullptr on any other system).
    static std::unique_ptr<ShmPresenter> forWindow(SDL_Window* window);
    ~ShmPresenter();
    ShmPresenter(const ShmPresenter&) = delete;
    ShmPresenter& operator=(const ShmPresenter&) = delete;

    // Reads the bound framebuffer's width x height pixels and shows them at the
    // window's top-left corner. Call with a GL context current. False when the
    // image cannot be made (the caller shows the frame another way).
    bool present(int width, int height);

private:
    ShmPresenter() = default;
    bool allocate(int width, int height);
    void release();
    void waitForServer();

    void* display_ = nullptr;
    unsigned long window_ = 0;
    void* visual_ = nullptr;
    int depth_ = 0;
    void* gc_ = nullptr;
    void* image_ = nullptr;  // XImage*
    struct Segment;
    std::unique_ptr<Segment> segment_;
    bool pending_ = false;     // the server may still be reading the image
    bool readBgra_ = false;    // GL hands out BGRA bytes (else RGBA, swizzled here)
    bool packInvert_ = false;  // GL can hand out rows top first
    std::vector<unsigned char> staging_;
};

}  // namespace pf
