/*
 * Keeps one process-wide EGL display and config, and builds the GL ES 1.1 contexts that use them.
 * Either initHeadless() or adoptCurrent() must fill that shared state before a context can be
 * created; shutdown() empties it again. Each thread remembers its own current context. A context
 * takes its renderbuffer size, and possibly its window surface, from a drawable, and presenting
 * goes back through that drawable, whose offscreen version here paces frames with fences.
 */
#include "platform/gles/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>
#include <string_view>

#include "platform/foundation/Log.h"

namespace pf {

namespace egl {
namespace {
// A display of EGL_NO_DISPLAY means not initialised; the other fields count only while a display
// is set.
struct State {
    std::mutex mutex;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext root = EGL_NO_CONTEXT;  // the window's context, shared with every new one
    bool headless = false;
    bool ownsDisplay = false;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

// The display comes back uninitialised, or as EGL_NO_DISPLAY when the entry point is absent. EGL
// gives the same handle for the same arguments, so separate callers share one display.
void* surfacelessDisplay() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay d = EGL_NO_DISPLAY;
    if (getPlatformDisplay) d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    return d;
}

bool initHeadless() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Repeated calls succeed without work, and a display adopted earlier is kept.
    if (s.display != EGL_NO_DISPLAY) return true;
    EGLDisplay d = surfacelessDisplay();
    if (d == EGL_NO_DISPLAY) {
        logf("pf: no surfaceless EGL display");
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) {
        logf("pf: eglInitialize failed: %s", egl::lastErrorText().c_str());
        return false;
    }
    const EGLint attrs[] = {EGL_SURFACE_TYPE,
                            EGL_PBUFFER_BIT,
                            EGL_RENDERABLE_TYPE,
                            EGL_OPENGL_ES_BIT,
                            EGL_RED_SIZE,
                            8,
                            EGL_GREEN_SIZE,
                            8,
                            EGL_BLUE_SIZE,
                            8,
                            EGL_ALPHA_SIZE,
                            8,
                            EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    // EGL reports success even when nothing matches, so the count has to be tested too.
    if (!eglChooseConfig(d, attrs, &config, 1, &n) || n < 1) {
        logf("pf: no EGL config for GL ES 1.1");
        eglTerminate(d);
        return false;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    gl::ext::load();
    s.display = d;
    s.config = config;
    s.root = EGL_NO_CONTEXT;
    s.headless = true;
    s.ownsDisplay = true;
    return true;
}

// Call on the thread where the window's context is current, since EGL keeps the current context
// per thread.
bool adoptCurrent() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    EGLDisplay d = eglGetCurrentDisplay();
    EGLContext c = eglGetCurrentContext();
    if (d == EGL_NO_DISPLAY || c == EGL_NO_CONTEXT) {
        logf("pf: no current EGL context to adopt");
        return false;
    }
    EGLint id = 0;
    // Asking by config id makes EGL ignore other criteria, so at most one config matches: the
    // window context's own. New contexts use it too, which keeps them compatible with the window's
    // surface.
    eglQueryContext(d, c, EGL_CONFIG_ID, &id);
    const EGLint attrs[] = {EGL_CONFIG_ID, id, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    if (!eglChooseConfig(d, attrs, &config, 1, &n) || n < 1) {
        logf("pf: cannot find the window context's EGL config");
        return false;
    }
    gl::ext::load();
    s.display = d;
    s.config = config;
    s.root = c;
    s.headless = false;
    // The display belongs to whoever opened it, so shutdown() must not terminate it.
    s.ownsDisplay = false;
    return true;
}

bool isInitialized() { return state().display != EGL_NO_DISPLAY; }
bool isHeadless() { return state().headless; }

void* display() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.display;
}

void shutdown() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (s.ownsDisplay) eglTerminate(s.display);
    s.display = EGL_NO_DISPLAY;
    s.config = nullptr;
    s.root = EGL_NO_CONTEXT;
    s.headless = false;
    s.ownsDisplay = false;
}
}  // namespace egl

GLDrawable::~GLDrawable() {
    if (lastFrame_) eglDestroySync(fenceDisplay_, lastFrame_);
}

bool GLDrawable::present(GLuint) {
    frameDone();
    // Offscreen nothing else ends the frame: without a flush the software
    // renderer keeps queueing every frame's work (and its memory).
    glFlush();
    // Nor does anything wait for the renderer, which would fall dozens of
    // frames behind, and their work would land in one long frame on whatever
    // waits next (a texture upload, a read). As a swap chain does, a frame is
    // let go once the one before it is drawn.
    EGLDisplay display = eglGetCurrentDisplay();
    // The new fence is placed before waiting on the old one. Presenting frame 3 creates fence 3
    // and then waits for fence 2, so at most one presented frame is still being drawn. The old
    // fence belongs to fenceDisplay_, which is therefore updated only afterwards.
    EGLSync previous = lastFrame_;
    lastFrame_ = display == EGL_NO_DISPLAY ? EGL_NO_SYNC : eglCreateSync(display, EGL_SYNC_FENCE, nullptr);
    if (previous) {
        eglClientWaitSync(fenceDisplay_, previous, 0, EGL_FOREVER);
        eglDestroySync(fenceDisplay_, previous);
    }
    fenceDisplay_ = display;
    // With no fence stored, the next present skips its wait.
    if (!lastFrame_) {
        static std::once_flag logged;
        std::call_once(logged, [] { logf("pf: no fence (0x%04X): offscreen frames do not wait for the renderer", eglGetError()); });
    }
    return true;
}

namespace {
// A plain pointer that does not keep the context alive.
thread_local GLContext* tlsCurrent = nullptr;
}

// Without a share context the new one shares with the root, which in headless mode is none. A
// pbuffer is made only when headless and both sizes are positive; otherwise the context starts
// with no surface.
Ref<GLContext> GLContext::create(GLContext* share, int pbufferWidth, int pbufferHeight) {
    egl::State& s = egl::state();
    if (s.display == EGL_NO_DISPLAY) {
        logf("pf: GL context requested before EGL was initialised");
        return {};
    }
    // The bound API is per-thread state, and this thread may not be the one that initialised EGL.
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint ctxAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    EGLContext shareCtx = share ? static_cast<EGLContext>(share->context_) : s.root;
    EGLContext c = eglCreateContext(s.display, s.config, shareCtx, ctxAttrs);
    if (c == EGL_NO_CONTEXT) {
        logf("pf: eglCreateContext failed: %s", egl::lastErrorText().c_str());
        return {};
    }
    Ref<GLContext> ctx = Ref<GLContext>::adopt(new GLContext);
    ctx->context_ = c;
    ctx->surface_ = EGL_NO_SURFACE;
    if (pbufferWidth > 0 && pbufferHeight > 0 && s.headless) {
        const EGLint pbAttrs[] = {EGL_WIDTH, pbufferWidth, EGL_HEIGHT, pbufferHeight, EGL_NONE};
        EGLSurface surf = eglCreatePbufferSurface(s.display, s.config, pbAttrs);
        if (surf == EGL_NO_SURFACE) {
            logf("pf: eglCreatePbufferSurface failed: %s", egl::lastErrorText().c_str());
            return {};
        }
        ctx->surface_ = surf;
        ctx->ownsSurface_ = true;
    }
    return ctx;
}

// Destroys its handles only while the display is set, so release contexts before shutdown(). It is
// unbound first because EGL postpones destroying a context that is still current.
GLContext::~GLContext() {
    egl::State& s = egl::state();
    if (s.display == EGL_NO_DISPLAY) return;
    if (tlsCurrent == this) setCurrentContext(nullptr);
    if (ownsSurface_) eglDestroySurface(s.display, static_cast<EGLSurface>(surface_));
    if (context_) eglDestroyContext(s.display, static_cast<EGLContext>(context_));
}

// Without a display, clearing succeeds and setting fails. When EGL refuses the switch, the
// remembered context stays as it was.
bool GLContext::setCurrentContext(GLContext* ctx) {
    egl::State& s = egl::state();
    if (s.display == EGL_NO_DISPLAY) {
        tlsCurrent = nullptr;
        return ctx == nullptr;
    }
    EGLBoolean ok;
    if (ctx) {
        auto surf = static_cast<EGLSurface>(ctx->surface_);
        ok = eglMakeCurrent(s.display, surf, surf, static_cast<EGLContext>(ctx->context_));
    } else {
        ok = eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (!ok) {
        logf("pf: eglMakeCurrent failed: %s", egl::lastErrorText().c_str());
        return false;
    }
    tlsCurrent = ctx;
    return true;
}

GLContext* GLContext::currentContext() { return tlsCurrent; }

// Needs this context current and the renderbuffer bound to target, as storage goes to whatever is
// bound.
bool GLContext::renderbufferStorageFromDrawable(GLenum target, GLDrawable* drawable) {
    if (!drawable || drawable->pixelWidth() <= 0 || drawable->pixelHeight() <= 0) return false;
    GLenum format =
        std::string_view(drawable->colorFormat()) == GLDrawable::kColorFormatRGB565 ? GL_RGB565_OES : GL_RGBA8_OES;
    glRenderbufferStorageOES(target, format, drawable->pixelWidth(), drawable->pixelHeight());
    drawable_ = drawable;
    // An error still pending from earlier GL calls also makes this false.
    bool ok = glGetError() == GL_NO_ERROR;
    void* surface = drawable->eglSurface();
    // A drawable with its own surface replaces the present one, such as a pbuffer, and keeps
    // ownership of it.
    if (surface && surface != surface_) {
        if (ownsSurface_) eglDestroySurface(egl::state().display, static_cast<EGLSurface>(surface_));
        surface_ = surface;
        ownsSurface_ = false;
        // EGL goes on drawing to the old surface until the context is made current again. The call
        // stands first in the expression so that it runs even when storage failed.
        if (tlsCurrent == this) ok = setCurrentContext(this) && ok;
    }
    return ok;
}

// Fails until a drawable has been attached. The drawable receives the name of the renderbuffer
// bound now, so bind the one to show first.
bool GLContext::presentRenderbuffer(GLenum target) {
    if (!drawable_) return false;
    GLint rb = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING_OES, &rb);
    return drawable_->present(static_cast<GLuint>(rb));
}

}  // namespace pf
