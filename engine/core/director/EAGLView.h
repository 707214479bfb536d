// The platform view the engine draws into, and the GL ES 1.1 renderer behind it.
//
// The view's layer is a pf::GLDrawable: the window's surface when an application
// runs, otherwise an offscreen one of its own. Frames are rendered into a
// framebuffer object whose colour renderbuffer takes its storage from the layer.
#pragma once

#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/gles/GL.h"
#include "platform/gles/GLContext.h"
#include "platform/ui/View.h"

extern const char* const kEAGLColorFormatRGB565;
extern const char* const kEAGLColorFormatRGBA8;

// Receives the view's touches (the director sets the touch dispatcher).
class EAGLTouchDelegate {
public:
    virtual ~EAGLTouchDelegate() = default;
    virtual void touchesBegan(const pf::TouchList& touches, pf::Event* event) {}
    virtual void touchesMoved(const pf::TouchList& touches, pf::Event* event) {}
    virtual void touchesEnded(const pf::TouchList& touches, pf::Event* event) {}
    virtual void touchesCancelled(const pf::TouchList& touches, pf::Event* event) {}
};

class ESRenderer {
public:
    virtual ~ESRenderer() = default;
    virtual bool resizeFromLayer(pf::GLDrawable* layer) = 0;
    virtual pf::GLContext* context() const = 0;
    virtual CGSize backingSize() const = 0;
    virtual GLuint colorRenderBuffer() const = 0;
    virtual GLuint defaultFrameBuffer() const = 0;
    virtual GLuint msaaFrameBuffer() const = 0;
    virtual GLuint msaaColorBuffer() const = 0;
};

class ES1Renderer : public pf::Object, public ESRenderer {
public:
    PF_CLASS(ES1Renderer)
    // nullptr when no context can be made or made current.
    static ES1Renderer* create(GLuint depthFormat, GLenum pixelFormat, pf::GLContext* sharegroup, bool multiSampling,
                               unsigned requestedSamples);
    ~ES1Renderer() override;

    bool resizeFromLayer(pf::GLDrawable* layer) override;
    pf::GLContext* context() const override { return context_; }
    CGSize backingSize() const override { return {float(backingWidth_), float(backingHeight_)}; }
    GLuint colorRenderBuffer() const override { return colorRenderbuffer_; }
    GLuint defaultFrameBuffer() const override { return defaultFramebuffer_; }
    GLuint msaaFrameBuffer() const override { return msaaFramebuffer_; }
    GLuint msaaColorBuffer() const override { return msaaColorbuffer_; }
    bool multiSampling() const { return multiSampling_; }
    GLuint depthFormat() const { return depthFormat_; }
    GLuint pixelFormat() const { return pixelFormat_; }
    std::string description() const override;

private:
    ES1Renderer() = default;
    int32_t backingWidth_ = 0;
    int32_t backingHeight_ = 0;
    unsigned samplesToUse_ = 0;
    bool multiSampling_ = false;
    GLuint depthFormat_ = 0;
    GLuint pixelFormat_ = 0;
    GLuint defaultFramebuffer_ = 0;
    GLuint colorRenderbuffer_ = 0;
    GLuint depthBuffer_ = 0;
    GLuint msaaFramebuffer_ = 0;
    GLuint msaaColorbuffer_ = 0;
    pf::Ref<pf::GLContext> context_;
};

class EAGLView : public pf::View {
public:
    PF_CLASS(EAGLView)
    // Autoreleased; nullptr when the surface cannot be set up.
    static EAGLView* viewWithFrame(const CGRect& frame);
    static EAGLView* viewWithFrame(const CGRect& frame, const char* pixelFormat);
    static EAGLView* viewWithFrame(const CGRect& frame, const char* pixelFormat, GLuint depthFormat);
    static EAGLView* viewWithFrame(const CGRect& frame, const char* pixelFormat, GLuint depthFormat,
                                   bool preserveBackbuffer, pf::GLContext* sharegroup, bool multiSampling,
                                   unsigned numberOfSamples);
    ~EAGLView() override;

    const std::string& pixelFormat() const { return pixelformat_; }
    GLuint depthFormat() const { return depthFormat_; }
    CGSize surfaceSize() const { return size_; }
    bool multiSampling() const { return multiSampling_; }
    void setMultiSampling(bool on) { multiSampling_ = on; }
    pf::GLContext* context() const { return context_; }
    ESRenderer* renderer() const { return renderer_.get(); }
    pf::GLDrawable* layer() const { return layer_; }
    EAGLTouchDelegate* touchDelegate() const { return touchDelegate_; }
    void setTouchDelegate(EAGLTouchDelegate* d) { touchDelegate_ = d; }

    void layoutSubviews() override;
    void swapBuffers();

    CGPoint convertPointFromViewToSurface(CGPoint p) const;
    CGRect convertRectFromViewToSurface(const CGRect& r) const;

    void touchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void touchesMoved(const pf::TouchList& touches, pf::Event* event) override;
    void touchesEnded(const pf::TouchList& touches, pf::Event* event) override;
    void touchesCancelled(const pf::TouchList& touches, pf::Event* event) override;

private:
    explicit EAGLView(const CGRect& frame) : View(frame) {}
    bool setupSurfaceWithSharegroup(pf::GLContext* sharegroup);
    void syncLayerSize();
    // The framebuffer frames are drawn into: 0 (the layer's surface) when the
    // layer takes frames in place, else the renderer's.
    GLuint drawFramebuffer() const;

    pf::Ref<ES1Renderer> renderer_;
    pf::GLContext* context_ = nullptr;  // the renderer's
    std::string pixelformat_;
    GLuint depthFormat_ = 0;
    bool preserveBackbuffer_ = false;
    CGSize size_{};
    bool discardFramebufferSupported_ = false;
    EAGLTouchDelegate* touchDelegate_ = nullptr;
    unsigned requestedSamples_ = 0;
    bool multiSampling_ = false;
    pf::Ref<pf::GLDrawable> layer_;
};
