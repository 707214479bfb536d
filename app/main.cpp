// The kesklunge executable: parses the command line and runs the application.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Application.h"
#include "DisplayLink.h"
#include "GLContext.h"
#include "Log.h"
#include "View.h"

namespace {

// Until the engine's director takes over the frame loop, the shell shows a
// plain frame: one GL context rendering into the window's surface.
class ShellDelegate : public pf::ApplicationDelegate {
public:
    bool didFinishLaunching(pf::Application* app, pf::Object*) override {
        window_ = pf::make<pf::Window>(pf::Screen::main().bounds());
        window_->makeKeyAndVisible();
        context_ = pf::GLContext::create();
        if (!context_ || !pf::GLContext::setCurrentContext(context_)) return false;
        glGenFramebuffersOES(1, &framebuffer_);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer_);
        glGenRenderbuffersOES(1, &colorbuffer_);
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, colorbuffer_);
        pf::GLDrawable* drawable = app->mainDrawable();
        context_->renderbufferStorageFromDrawable(GL_RENDERBUFFER_OES, drawable);
        glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, colorbuffer_);
        width_ = drawable->pixelWidth();
        height_ = drawable->pixelHeight();
        link_ = pf::make<pf::DisplayLink>([this](pf::DisplayLink*) { drawFrame(); });
        link_->addToRunLoop();
        return true;
    }
    void didEnterBackground(pf::Application*) override { link_->setPaused(true); }
    void willEnterForeground(pf::Application*) override { link_->setPaused(false); }
    void willTerminate(pf::Application*) override {
        if (link_) link_->invalidate();
        if (context_) {
            glDeleteRenderbuffersOES(1, &colorbuffer_);
            glDeleteFramebuffersOES(1, &framebuffer_);
            pf::GLContext::setCurrentContext(nullptr);
        }
        context_ = nullptr;
        link_ = nullptr;
        window_ = nullptr;
    }

private:
    void drawFrame() {
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer_);
        glViewport(0, 0, width_, height_);
        glClearColor(0.05f, 0.35f, 0.55f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, colorbuffer_);
        context_->presentRenderbuffer(GL_RENDERBUFFER_OES);
    }

    pf::Ref<pf::Window> window_;
    pf::Ref<pf::GLContext> context_;
    pf::Ref<pf::DisplayLink> link_;
    GLuint framebuffer_ = 0, colorbuffer_ = 0;
    int width_ = 0, height_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    pf::RunOptions options;
    std::string message;
    bool help = false;
    if (!pf::parseRunOptions(argc, argv, options, message, help)) {
        std::fputs(message.c_str(), help ? stdout : stderr);
        if (!help) std::fputc('\n', stderr);
        return help ? 0 : 2;
    }
    if (!options.headless && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "No display found: running headless.\n");
        options.headless = true;
    }
    if (options.headless && options.frames == 0 && options.screenshotDir.empty()) options.frames = 600;
    if (options.seeded) std::srand(options.seed);
    ShellDelegate delegate;
    return pf::applicationMain(options, &delegate);
}
