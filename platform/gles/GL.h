// The OpenGL ES 1.1 API as the engine uses it. Include this instead of <GLES/gl.h>.
//
// The draw and texture-upload entry points go through thin wrappers that count
// calls when counting is switched on (tests: pf::gl::Counters), so a test can
// say "this batch drew with one call". Counting off costs one relaxed load.
#pragma once

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <atomic>
#include <cstdint>

// Extension entry points are not exported by the GL ES 1.1 library; they are
// loaded through EGL when the display is initialised. Each may be null when the
// driver lacks the extension (check before calling the optional ones).
#define PF_GL_EXTENSIONS(X)                                                                      \
    X(PFNGLISRENDERBUFFEROESPROC, glIsRenderbufferOES)                                           \
    X(PFNGLBINDRENDERBUFFEROESPROC, glBindRenderbufferOES)                                       \
    X(PFNGLDELETERENDERBUFFERSOESPROC, glDeleteRenderbuffersOES)                                 \
    X(PFNGLGENRENDERBUFFERSOESPROC, glGenRenderbuffersOES)                                       \
    X(PFNGLRENDERBUFFERSTORAGEOESPROC, glRenderbufferStorageOES)                                 \
    X(PFNGLGETRENDERBUFFERPARAMETERIVOESPROC, glGetRenderbufferParameterivOES)                   \
    X(PFNGLISFRAMEBUFFEROESPROC, glIsFramebufferOES)                                             \
    X(PFNGLBINDFRAMEBUFFEROESPROC, glBindFramebufferOES)                                         \
    X(PFNGLDELETEFRAMEBUFFERSOESPROC, glDeleteFramebuffersOES)                                   \
    X(PFNGLGENFRAMEBUFFERSOESPROC, glGenFramebuffersOES)                                         \
    X(PFNGLCHECKFRAMEBUFFERSTATUSOESPROC, glCheckFramebufferStatusOES)                           \
    X(PFNGLFRAMEBUFFERRENDERBUFFEROESPROC, glFramebufferRenderbufferOES)                         \
    X(PFNGLFRAMEBUFFERTEXTURE2DOESPROC, glFramebufferTexture2DOES)                               \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVOESPROC, glGetFramebufferAttachmentParameterivOES) \
    X(PFNGLGENERATEMIPMAPOESPROC, glGenerateMipmapOES)                                           \
    X(PFNGLPOINTSIZEPOINTEROESPROC_, glPointSizePointerOES)                                      \
    X(PFNGLDRAWTEXIOESPROC, glDrawTexiOES)                                                       \
    X(PFNGLBLENDEQUATIONOESPROC, glBlendEquationOES)                                             \
    X(PFNGLBLENDFUNCSEPARATEOESPROC, glBlendFuncSeparateOES)                                     \
    X(PFNGLDISCARDFRAMEBUFFEREXTPROC, glDiscardFramebufferEXT)

namespace pf::gl::ext {
using PFNGLPOINTSIZEPOINTEROESPROC_ = void (*)(GLenum type, GLsizei stride, const void* pointer);
#define PF_GL_DECLARE(Type, Name) extern Type p_##Name;
PF_GL_EXTENSIONS(PF_GL_DECLARE)
#undef PF_GL_DECLARE
// Resolves every entry point above; returns false when the framebuffer-object set is missing.
bool load();
}  // namespace pf::gl::ext

#define glIsRenderbufferOES ::pf::gl::ext::p_glIsRenderbufferOES
#define glBindRenderbufferOES ::pf::gl::ext::p_glBindRenderbufferOES
#define glDeleteRenderbuffersOES ::pf::gl::ext::p_glDeleteRenderbuffersOES
#define glGenRenderbuffersOES ::pf::gl::ext::p_glGenRenderbuffersOES
#define glRenderbufferStorageOES ::pf::gl::ext::p_glRenderbufferStorageOES
#define glGetRenderbufferParameterivOES ::pf::gl::ext::p_glGetRenderbufferParameterivOES
#define glIsFramebufferOES ::pf::gl::ext::p_glIsFramebufferOES
#define glBindFramebufferOES ::pf::gl::ext::p_glBindFramebufferOES
#define glDeleteFramebuffersOES ::pf::gl::ext::p_glDeleteFramebuffersOES
#define glGenFramebuffersOES ::pf::gl::ext::p_glGenFramebuffersOES
#define glCheckFramebufferStatusOES ::pf::gl::ext::p_glCheckFramebufferStatusOES
#define glFramebufferRenderbufferOES ::pf::gl::ext::p_glFramebufferRenderbufferOES
#define glFramebufferTexture2DOES ::pf::gl::ext::p_glFramebufferTexture2DOES
#define glGetFramebufferAttachmentParameterivOES ::pf::gl::ext::p_glGetFramebufferAttachmentParameterivOES
#define glGenerateMipmapOES ::pf::gl::ext::p_glGenerateMipmapOES
#define glPointSizePointerOES ::pf::gl::ext::p_glPointSizePointerOES
#define glDrawTexiOES ::pf::gl::ext::p_glDrawTexiOES
#define glBlendEquationOES ::pf::gl::ext::p_glBlendEquationOES
#define glBlendFuncSeparateOES ::pf::gl::ext::p_glBlendFuncSeparateOES
#define glDiscardFramebufferEXT ::pf::gl::ext::p_glDiscardFramebufferEXT

namespace pf::gl {

struct Counters {
    uint64_t drawCalls = 0;       // glDrawArrays + glDrawElements
    uint64_t textureBinds = 0;    // glBindTexture
    uint64_t textureUploads = 0;  // glTexImage2D + glTexSubImage2D + glCompressedTexImage2D
    uint64_t clears = 0;
};

extern std::atomic<bool> gCounting;
Counters& counters();
void setCounting(bool on);  // resets the counters when switched on
void resetCounters();

inline void countedDrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (gCounting.load(std::memory_order_relaxed)) ++counters().drawCalls;
    ::glDrawArrays(mode, first, count);
}
inline void countedDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    if (gCounting.load(std::memory_order_relaxed)) ++counters().drawCalls;
    ::glDrawElements(mode, count, type, indices);
}
inline void countedBindTexture(GLenum target, GLuint name) {
    if (gCounting.load(std::memory_order_relaxed)) ++counters().textureBinds;
    ::glBindTexture(target, name);
}
inline void countedTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                              GLint border, GLenum format, GLenum type, const void* pixels) {
    if (gCounting.load(std::memory_order_relaxed)) ++counters().textureUploads;
    ::glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}
inline void countedTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                                 GLenum format, GLenum type, const void* pixels) {
    if (gCounting.load(std::memory_order_relaxed)) ++counters().textureUploads;
    ::glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
}
inline void countedCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                        GLsizei height, GLint border, GLsizei imageSize, const void* data) {
    if (gCounting.load(std::memory_order_relaxed)) ++counters().textureUploads;
    ::glCompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
}
inline void countedClear(GLbitfield mask) {
    if (gCounting.load(std::memory_order_relaxed)) ++counters().clears;
    ::glClear(mask);
}

// Logs "OpenGL error 0x%04X in %s" for every pending GL error; returns the last one.
GLenum checkError(const char* where);

}  // namespace pf::gl

#define glDrawArrays ::pf::gl::countedDrawArrays
#define glDrawElements ::pf::gl::countedDrawElements
#define glBindTexture ::pf::gl::countedBindTexture
#define glTexImage2D ::pf::gl::countedTexImage2D
#define glTexSubImage2D ::pf::gl::countedTexSubImage2D
#define glCompressedTexImage2D ::pf::gl::countedCompressedTexImage2D
#define glClear ::pf::gl::countedClear
