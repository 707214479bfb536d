/*
 * Sets up the GL ES 1.1 surface a view is drawn into and presents its frames. The view picks a
 * drawable, then has the renderer make a context and framebuffers. Both work on the same GL
 * bindings, so the framebuffer one method leaves bound is the one the next draws into or attaches
 * to. Layout sizes the layer, lets the renderer take storage from it, and passes the resulting
 * pixel size to the director before a scene is drawn. Touches are handed on to a delegate.
 */
#include "engine/core/director/EAGLView.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/base/CCConfiguration.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/Application.h"

const char* const kEAGLColorFormatRGB565 = pf::GLDrawable::kColorFormatRGB565;
const char* const kEAGLColorFormatRGBA8 = pf::GLDrawable::kColorFormatRGBA8;

namespace {

void checkGL(const char* where) { pf::gl::checkError(where); }
}  // namespace

// ---------------------------------------------------------------- ES1Renderer

ES1Renderer* ES1Renderer::create(GLuint depthFormat, GLenum pixelFormat, pf::GLContext* sharegroup, bool multiSampling,
                                 unsigned requestedSamples) {
    pf::Ref<pf::GLContext> ctx = pf::GLContext::create(sharegroup);
    // GL calls act on the current context, so the new one must be current before any names are
    // generated. Leaving here leaves no GL objects behind.
    if (!ctx || !pf::GLContext::setCurrentContext(ctx)) return nullptr;
    auto* r = new ES1Renderer();
    r->context_ = ctx;
    glGenFramebuffersOES(1, &r->defaultFramebuffer_);
    glGenRenderbuffersOES(1, &r->colorRenderbuffer_);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, r->defaultFramebuffer_);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, r->colorRenderbuffer_);
    // The renderbuffer is attached while it still has no storage. That comes from the layer later,
    // and the framebuffer cannot be complete until then.
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                 r->colorRenderbuffer_);
    r->depthFormat_ = depthFormat;
    r->pixelFormat_ = pixelFormat;
    r->multiSampling_ = multiSampling;
    if (multiSampling) {
        // Multisampling needs the driver's extension; without it the renderer draws without.
        GLint maxSamples = CCConfiguration::sharedConfiguration()->maxSamplesAllowed();
        if (maxSamples <= 0) {
            ccLog("multisampling is not available; drawing without it");
            // The view reads this flag back after create, so both agree that there is no
            // multisample framebuffer.
            r->multiSampling_ = false;
        } else {
            r->samplesToUse_ = std::min<unsigned>(static_cast<unsigned>(maxSamples), requestedSamples);
            glGenFramebuffersOES(1, &r->msaaFramebuffer_);
            glBindFramebufferOES(GL_FRAMEBUFFER_OES, r->msaaFramebuffer_);
        }
    }
    checkGL("-[ES1Renderer initWithDepthFormat:withPixelFormat:withSharegroup:withMultiSampling:withNumberOfSamples:]");
    return pf::autoreleaseNew(r);
}

ES1Renderer::~ES1Renderer() {
    if (!context_) return;
    // GL names mean something only within their own context; deleting them under another one could
    // hit unrelated objects with the same numbers.
    pf::ScopedCurrentContext current(context_);
    if (defaultFramebuffer_) glDeleteFramebuffersOES(1, &defaultFramebuffer_);
    if (colorRenderbuffer_) glDeleteRenderbuffersOES(1, &colorRenderbuffer_);
    if (depthBuffer_) glDeleteRenderbuffersOES(1, &depthBuffer_);
    if (msaaColorbuffer_) glDeleteRenderbuffersOES(1, &msaaColorbuffer_);
    if (msaaFramebuffer_) glDeleteFramebuffersOES(1, &msaaFramebuffer_);
}

// Takes the colour storage from the layer first, because the other buffers are sized from it. The
// renderer's context must be current. False means that the storage was refused or a framebuffer is
// incomplete.
bool ES1Renderer::resizeFromLayer(pf::GLDrawable* layer) {
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, colorRenderbuffer_);
    if (!context_->renderbufferStorageFromDrawable(GL_RENDERBUFFER_OES, layer)) {
        ccLog("failed to allocate the colour renderbuffer");
        return false;
    }
    // The size is read back from GL rather than taken from the layer, since attachments of one
    // framebuffer must have equal dimensions to be complete.
    glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES, &backingWidth_);
    glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_HEIGHT_OES, &backingHeight_);

    if (multiSampling_) {
        // Not reached without the multisample extension (see create).
        if (msaaColorbuffer_) {
            glDeleteRenderbuffersOES(1, &msaaColorbuffer_);
            msaaColorbuffer_ = 0;
        }
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, msaaFramebuffer_);
        glGenRenderbuffersOES(1, &msaaColorbuffer_);
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, msaaColorbuffer_);
        glRenderbufferStorageOES(GL_RENDERBUFFER_OES, pixelFormat_, backingWidth_, backingHeight_);
        glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                     msaaColorbuffer_);
        if (glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) != GL_FRAMEBUFFER_COMPLETE_OES) {
            ccLog("Failed to make complete framebuffer object 0x%X", glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES));
            return false;
        }
    }
    // A depth format of 0 means no depth buffer. The name is generated once, and later resizes
    // only replace its storage. The attachment goes to whichever framebuffer is bound: the
    // multisample one if the branch above ran, otherwise the one bound before the call.
    if (depthFormat_) {
        if (!depthBuffer_) glGenRenderbuffersOES(1, &depthBuffer_);
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, depthBuffer_);
        glRenderbufferStorageOES(GL_RENDERBUFFER_OES, depthFormat_, backingWidth_, backingHeight_);
        glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, depthBuffer_);
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, colorRenderbuffer_);
    }
    // The check below looks at the bound framebuffer, and the multisample branch leaves its own
    // bound.
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, defaultFramebuffer_);
    if (glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) != GL_FRAMEBUFFER_COMPLETE_OES) {
        ccLog("Failed to make complete framebuffer object 0x%X", glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES));
        return false;
    }
    checkGL("-[ES1Renderer resizeFromLayer:]");
    return true;
}

std::string ES1Renderer::description() const {
    char buf[96];
    // The cast keeps only the low 32 bits of the address, and snprintf cuts the text to fit the
    // buffer.
    std::snprintf(buf, sizeof buf, "<%s = %08X | size = %ix%i>", className(),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), backingWidth_, backingHeight_);
    return buf;
}

// ---------------------------------------------------------------- EAGLView

EAGLView* EAGLView::viewWithFrame(const CGRect& frame) {
    return viewWithFrame(frame, kEAGLColorFormatRGB565, 0, false, nullptr, false, 0);
}
EAGLView* EAGLView::viewWithFrame(const CGRect& frame, const char* pixelFormat) {
    return viewWithFrame(frame, pixelFormat, 0, false, nullptr, false, 0);
}
EAGLView* EAGLView::viewWithFrame(const CGRect& frame, const char* pixelFormat, GLuint depthFormat) {
    return viewWithFrame(frame, pixelFormat, depthFormat, false, nullptr, false, 0);
}

EAGLView* EAGLView::viewWithFrame(const CGRect& frame, const char* pixelFormat, GLuint depthFormat,
                                  bool preserveBackbuffer, pf::GLContext* sharegroup, bool multiSampling,
                                  unsigned numberOfSamples) {
    auto* v = new EAGLView(frame);
    // A null format selects RGB565.
    v->pixelformat_ = pixelFormat ? pixelFormat : kEAGLColorFormatRGB565;
    v->depthFormat_ = depthFormat;
    v->preserveBackbuffer_ = preserveBackbuffer;
    v->multiSampling_ = multiSampling;
    v->requestedSamples_ = numberOfSamples;
    // This holds the frame's size until the first layout replaces it with the backing size in
    // pixels.
    v->size_ = frame.size;
    if (!v->setupSurfaceWithSharegroup(sharegroup)) {
        // The view is not autoreleased yet, so the reference from new is dropped by hand.
        v->release();
        return nullptr;
    }
    return pf::autoreleaseNew(v);
}

EAGLView::~EAGLView() = default;

void EAGLView::syncLayerSize() {
    float scale = contentScaleFactor();
    // Fractions of a pixel are cut off: 320 x 480 at scale 2 gives 640 x 960, while a width of
    // 100.5 at scale 1 gives 100.
    layer_->setPixelSize(static_cast<int>(bounds().size.width * scale), static_cast<int>(bounds().size.height * scale));
}

bool EAGLView::setupSurfaceWithSharegroup(pf::GLContext* sharegroup) {
    pf::Application* app = pf::Application::shared();
    // The temporary reference to a new drawable lasts until the end of this statement, long enough
    // for layer_ to take its own.
    layer_ = app && app->mainDrawable() ? app->mainDrawable() : pf::make<pf::GLDrawable>(0, 0).get();
    layer_->setRetainedBacking(preserveBackbuffer_);
    // pixelformat_ is a std::string, so this compares characters, not pointers. Any text other
    // than RGB565 counts as RGBA8, and the same test picks the GL format below, which keeps layer
    // and renderer in step.
    layer_->setColorFormat(pixelformat_ == kEAGLColorFormatRGB565 ? kEAGLColorFormatRGB565 : kEAGLColorFormatRGBA8);
    syncLayerSize();

    GLenum format = pixelformat_ == kEAGLColorFormatRGB565 ? GL_RGB565_OES : GL_RGBA8_OES;
    ES1Renderer* r = ES1Renderer::create(depthFormat_, format, sharegroup, multiSampling_, requestedSamples_);
    if (!r) return false;
    renderer_ = r;
    multiSampling_ = r->multiSampling();
    // A plain pointer, valid for as long as renderer_ keeps the renderer, and with it the context,
    // alive.
    context_ = r->context();
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, r->colorRenderBuffer());
    context_->renderbufferStorageFromDrawable(GL_RENDERBUFFER_OES, layer_);
    // create leaves one of the renderer's framebuffers bound, so drawing in place needs this
    // switch before the first frame.
    if (drawFramebuffer() == 0) glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    discardFramebufferSupported_ = CCConfiguration::sharedConfiguration()->supportsDiscardFramebuffer();
    return true;
}

// The order matters: the layer gets its new size before the renderer takes storage from it, and
// the projection is reshaped to the new backing size before the scene is drawn.
void EAGLView::layoutSubviews() {
    syncLayerSize();
    renderer_->resizeFromLayer(layer_);
    if (drawFramebuffer() == 0) glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    size_ = renderer_->backingSize();
    CCDirector* director = CCDirector::sharedDirector();
    director->reshapeProjection(size_);
    pf::performOnMainThread([director] { director->drawScene(); }, true);
}

void EAGLView::swapBuffers() {
    const bool msaa = multiSampling_ && renderer_->msaaFrameBuffer();
    // The entry point belongs to an extension, so it is tested as well as the configuration's
    // flag.
    if (discardFramebufferSupported_ && glDiscardFramebufferEXT) {
        if (msaa) {
            GLenum attachments[] = {GL_COLOR_ATTACHMENT0_OES, GL_DEPTH_ATTACHMENT_OES};
            glDiscardFramebufferEXT(GL_FRAMEBUFFER_OES, depthFormat_ ? 2 : 1, attachments);
            glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderer_->colorRenderBuffer());
        } else if (depthFormat_) {
            GLenum attachments[] = {GL_DEPTH_ATTACHMENT_OES};
            // Depth values are not needed once the frame is finished, so the driver may drop them.
            // Colour stays off the list because it is about to be presented.
            glDiscardFramebufferEXT(GL_FRAMEBUFFER_OES, 1, attachments);
        }
    }
    // Presenting acts on the bound renderbuffer, so the colour buffer is bound whatever was bound
    // before.
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderer_->colorRenderBuffer());
    context_->presentRenderbuffer(GL_RENDERBUFFER_OES);
    // Chooses the target for the next frame.
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, drawFramebuffer());
}

// Needs renderer_ and layer_ to be set. Multisampling is tested first, so it wins even over a
// layer that draws in place; a non-zero depth format also rules out framebuffer 0.
GLuint EAGLView::drawFramebuffer() const {
    if (multiSampling_ && renderer_->msaaFrameBuffer()) return renderer_->msaaFrameBuffer();
    // The window's own framebuffer has no depth buffer to offer.
    if (!depthFormat_ && layer_->drawsInPlace()) return 0;
    return renderer_->defaultFrameBuffer();
}

// Scales by the ratio of surface to bounds: with bounds of 320 x 480 at the origin and a 640 x 960
// surface, (160, 120) becomes (320, 240). The bounds must have a non-zero width and height, as
// both are divisors.
CGPoint EAGLView::convertPointFromViewToSurface(CGPoint p) const {
    CGRect b = bounds();
    return {(p.x - b.origin.x) / b.size.width * size_.width, (p.y - b.origin.y) / b.size.height * size_.height};
}

CGRect EAGLView::convertRectFromViewToSurface(const CGRect& r) const {
    CGRect b = bounds();
    // Only the origin is shifted by the bounds' origin; width and height are lengths and are just
    // scaled.
    return {{(r.origin.x - b.origin.x) / b.size.width * size_.width,
             (r.origin.y - b.origin.y) / b.size.height * size_.height},
            {r.size.width / b.size.width * size_.width, r.size.height / b.size.height * size_.height}};
}

// Without a delegate the touches are dropped. The delegate is a plain pointer that the view does
// not own, so it must be cleared before the delegate is destroyed.
void EAGLView::touchesBegan(const pf::TouchList& t, pf::Event* e) {
    if (touchDelegate_) touchDelegate_->touchesBegan(t, e);
}
void EAGLView::touchesMoved(const pf::TouchList& t, pf::Event* e) {
    if (touchDelegate_) touchDelegate_->touchesMoved(t, e);
}
void EAGLView::touchesEnded(const pf::TouchList& t, pf::Event* e) {
    if (touchDelegate_) touchDelegate_->touchesEnded(t, e);
}
void EAGLView::touchesCancelled(const pf::TouchList& t, pf::Event* e) {
    if (touchDelegate_) touchDelegate_->touchesCancelled(t, e);
}
