#include "platform/gles/DriverPreload.h"

#include <EGL/egl.h>

#include <system_error>

#include "platform/gles/GLContext.h"

namespace pf::egl {

DriverPreload::DriverPreload() {
    try {
        thread_ = std::thread([this] {
            EGLDisplay d = surfacelessDisplay();
            if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) display_ = d;
            // EGL's record of this thread goes with it.
            eglReleaseThread();
        });
    } catch (const std::system_error&) {
        // No thread: the driver loads when the window's display first needs it.
    }
}

DriverPreload::~DriverPreload() {
    wait();
    // The surfaceless display is one per process: when headless GL runs on it,
    // it is theirs to close.
    if (display_ && display_ != egl::display()) eglTerminate(display_);
}

void DriverPreload::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace pf::egl
