// GL ES 1.1 contexts and drawables, on EGL.
//
// One EGL display serves the process: the surfaceless platform when headless, or
// the display of the window's context (platform/ui adopts it). Engine contexts
// render into framebuffer objects whose colour renderbuffer gets its storage
// from a GLDrawable; presenting hands that renderbuffer to the drawable, which
// shows it in the window or, offscreen, just reports the frame.
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/gles/GL.h"

namespace pf {

namespace egl {
// The display of the EGL surfaceless platform, not initialised; null (EGL_NO_DISPLAY)
// when EGL has none.
void* surfacelessDisplay();
// Headless: the EGL surfaceless platform. Returns false (and logs) when unavailable.
bool initHeadless();
// Windowed: uses the display and config of the EGL context current on this thread,
// and shares every new context with it.
bool adoptCurrent();
bool isInitialized();
bool isHeadless();
// The display contexts are made on (EGL_NO_DISPLAY before either init).
void* display();
void shutdown();
// The name of an EGL error code ("EGL_NOT_INITIALIZED"), and the name with the
// code ("EGL_NOT_INITIALIZED (0x3001)"); lastErrorText takes eglGetError().
const char* errorName(int code);
std::string errorText(int code);
std::string lastErrorText();
}  // namespace egl

// Where a context's colour renderbuffer is shown: a window, or nowhere (offscreen).
class GLDrawable : public Object {
public:
    PF_CLASS(GLDrawable)
    // Colour formats, as the GL view names them.
    static constexpr const char* kColorFormatRGB565 = "EAGLColorFormat565";
    static constexpr const char* kColorFormatRGBA8 = "EAGLColorFormatRGBA8";

    GLDrawable(int pixelWidth, int pixelHeight) : width_(pixelWidth), height_(pixelHeight) {}
    ~GLDrawable() override;
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    void setPixelSize(int w, int h) {
        width_ = w;
        height_ = h;
    }
    bool retainedBacking() const { return retainedBacking_; }
    void setRetainedBacking(bool b) { retainedBacking_ = b; }
    const char* colorFormat() const { return colorFormat_; }
    void setColorFormat(const char* f) { colorFormat_ = f; }

    // Called with the engine context current and the frame's framebuffer bound,
    // just before the frame is shown (screenshots read pixels here).
    using PresentHook = std::function<void(int width, int height)>;
    void setPresentHook(PresentHook hook) { hook_ = std::move(hook); }
    // Runs first, in the same place: draws the platform's views over the frame.
    void setOverlayHook(PresentHook hook) { overlay_ = std::move(hook); }

    // Shows the renderbuffer. The base class counts, runs the hook, flushes,
    // and returns once the renderer has drawn the frame before this one.
    virtual bool present(GLuint renderbuffer);
    uint64_t presentCount() const { return presents_; }

    // The EGL surface contexts drawing for this drawable are made current on
    // (the window's), or nullptr (offscreen: they need none).
    virtual void* eglSurface() const { return nullptr; }
    // True when frames may be drawn straight into framebuffer 0 of that surface
    // instead of the renderbuffer: the window is exactly the frame's size.
    virtual bool drawsInPlace() const { return false; }

protected:
    // Counts the frame, draws the overlay and runs the hook.
    void frameDone() {
        ++presents_;
        if (overlay_) overlay_(width_, height_);
        if (hook_) hook_(width_, height_);
    }

    int width_;
    int height_;
    bool retainedBacking_ = false;
    const char* colorFormat_ = kColorFormatRGB565;
    PresentHook hook_;
    PresentHook overlay_;
    uint64_t presents_ = 0;

private:
    // The fence after the last frame offscreen, and its display.
    void* lastFrame_ = nullptr;
    void* fenceDisplay_ = nullptr;
};

class GLContext : public Object {
public:
    PF_CLASS(GLContext)
    // A new ES 1.1 context sharing objects with `share` (or with the window's
    // context when windowed). With a pbuffer size, the context also gets an
    // offscreen default framebuffer of that size (headless only). nullptr when
    // EGL is not initialised or the context cannot be made.
    static Ref<GLContext> create(GLContext* share = nullptr, int pbufferWidth = 0, int pbufferHeight = 0);

    // Makes `ctx` current on this thread (nullptr: none). Returns false on failure.
    static bool setCurrentContext(GLContext* ctx);
    static GLContext* currentContext();

    // Gives the bound renderbuffer `target` storage of the drawable's size and
    // colour format, and remembers the drawable for presenting. A drawable with
    // an EGL surface of its own becomes this context's draw surface.
    bool renderbufferStorageFromDrawable(GLenum target, GLDrawable* drawable);
    // Shows the renderbuffer bound to `target` in the remembered drawable.
    bool presentRenderbuffer(GLenum target);

    GLDrawable* drawable() const { return drawable_; }
    void* eglContext() const { return context_; }
    ~GLContext() override;

private:
    GLContext() = default;
    void* context_ = nullptr;   // EGLContext
    void* surface_ = nullptr;   // EGLSurface or EGL_NO_SURFACE
    bool ownsSurface_ = false;  // a pbuffer of its own, not a drawable's
    Ref<GLDrawable> drawable_;
};

// Makes a context current for a scope and restores the previous one.
class ScopedCurrentContext {
public:
    explicit ScopedCurrentContext(GLContext* ctx) : previous_(GLContext::currentContext()) {
        GLContext::setCurrentContext(ctx);
    }
    ~ScopedCurrentContext() { GLContext::setCurrentContext(previous_); }

private:
    GLContext* previous_;
};

}  // namespace pf
