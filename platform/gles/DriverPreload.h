// Loads the GL driver on a thread of its own while the caller goes on with
// something else (a window system starting). The driver, with the code generator
// of the software renderer, is by far the largest library the program loads;
// once loaded it stays for every display opened later, so the window's display
// finds it in memory. The program loader takes one library at a time: start the
// preload once the caller's own libraries are in.
//
// The preload initialises the surfaceless display to load the driver; the
// thread is joined, and the display closed (unless headless GL uses it), when
// the preload is destroyed. Destroy it after the display that needs the driver
// has been initialised, or the driver goes with it.
#pragma once

#include <thread>

namespace pf::egl {

class DriverPreload {
public:
    DriverPreload();
    ~DriverPreload();
    DriverPreload(const DriverPreload&) = delete;
    DriverPreload& operator=(const DriverPreload&) = delete;

    // Waits for the load to end (at once when it has ended, or never began).
    void wait();

private:
    std::thread thread_;
    void* display_ = nullptr;  // EGLDisplay, initialised by the thread; read after the join
};

}  // namespace pf::egl
