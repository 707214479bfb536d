/*
 * Looks up the GL extension entry points through EGL, keeps one process-wide set of counters with
 * its on/off switch, and drains the GL error queue into the log.
 */
#include "platform/gles/GL.h"

#include <EGL/egl.h>

#include "platform/foundation/Log.h"

namespace pf::gl::ext {
#define PF_GL_DEFINE(Type, Name) Type p_##Name = nullptr;
PF_GL_EXTENSIONS(PF_GL_DEFINE)
#undef PF_GL_DEFINE

bool load() {
#define PF_GL_LOAD(Type, Name) p_##Name = reinterpret_cast<Type>(eglGetProcAddress(#Name));
    PF_GL_EXTENSIONS(PF_GL_LOAD)
#undef PF_GL_LOAD
    bool ok = glGenFramebuffersOES && glBindFramebufferOES && glGenRenderbuffersOES && glRenderbufferStorageOES &&
              glFramebufferRenderbufferOES && glCheckFramebufferStatusOES;
    if (!ok) logf("pf: the GL driver lacks framebuffer objects");
    return ok;
}
}  // namespace pf::gl::ext

namespace pf::gl {

std::atomic<bool> gCounting{false};

Counters& counters() {
    static Counters c;
    return c;
}

void resetCounters() { counters() = Counters{}; }

void setCounting(bool on) {
    // Each new count starts from zero, while switching off leaves the totals readable.
    if (on) resetCounters();
    gCounting.store(on, std::memory_order_relaxed);
}

GLenum checkError(const char* where) {
    GLenum last = GL_NO_ERROR;
    // Several errors can be pending at once; the bound ends the loop if glGetError never reports
    // GL_NO_ERROR.
    for (int i = 0; i < 16; ++i) {
        GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        logf("OpenGL error 0x%04X in %s", e, where);
        last = e;
    }
    return last;
}

}  // namespace pf::gl
