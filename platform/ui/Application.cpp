#include "platform/ui/Application.h"

#include <EGL/egl.h>
#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gles/Device.h"
#include "platform/gles/DisplayLink.h"
#include "platform/gles/GLContext.h"
#include "platform/graphics/PngFile.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/View.h"

namespace pf {

namespace {

// The window's surface: frames rendered by the engine into its renderbuffer are
// copied into the window by a context of its own, letterboxed to keep the aspect.
class WindowDrawable : public GLDrawable {
public:
    // Call with the window's context current: its EGL handles are taken from there.
    // They are used directly because the window system's own record of the current
    // context does not see the engine's context switches.
    WindowDrawable(SDL_Window* window, int w, int h)
        : GLDrawable(w, h),
          window_(window),
          display_(eglGetCurrentDisplay()),
          surface_(eglGetCurrentSurface(EGL_DRAW)),
          context_(eglGetCurrentContext()) {}

    bool present(GLuint renderbuffer) override {
        GLDrawable::present(renderbuffer);
        GLContext* engine = GLContext::currentContext();
        glFlush();
        if (!eglMakeCurrent(display_, surface_, surface_, context_)) {
            logf("pf: cannot make the window's context current (0x%04X)", eglGetError());
            GLContext::setCurrentContext(engine);
            return false;
        }
        blit(renderbuffer);
        eglSwapBuffers(display_, surface_);
        GLContext::setCurrentContext(engine);
        return true;
    }

    // The letterboxed rectangle of the frame in window pixels (top-left origin).
    SDL_Rect viewport() const {
        int ww = 0, wh = 0;
        SDL_GL_GetDrawableSize(window_, &ww, &wh);
        return fit(ww, wh);
    }
    SDL_Rect viewportInWindowPoints() const {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        return fit(ww, wh);
    }

private:
    SDL_Rect fit(int ww, int wh) const {
        if (ww <= 0 || wh <= 0) return {0, 0, width_, height_};
        double scale = std::min(double(ww) / width_, double(wh) / height_);
        int w = std::max(1, int(width_ * scale + 0.5)), h = std::max(1, int(height_ * scale + 0.5));
        return {(ww - w) / 2, (wh - h) / 2, w, h};
    }

    void blit(GLuint renderbuffer) {
        if (!fbo_) {
            glGenFramebuffersOES(1, &fbo_);
            glGenTextures(1, &texture_);
        }
        int texW = 1, texH = 1;
        while (texW < width_) texW <<= 1;
        while (texH < height_) texH <<= 1;
        glBindTexture(GL_TEXTURE_2D, texture_);
        if (texW != texW_ || texH != texH_) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, texW, texH, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            texW_ = texW;
            texH_ = texH;
        }
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, fbo_);
        if (renderbuffer != attached_) {
            glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                         renderbuffer);
            attached_ = renderbuffer;
        }
        if (glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES)
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width_, height_);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);

        int ww = 0, wh = 0;
        SDL_GL_GetDrawableSize(window_, &ww, &wh);
        glViewport(0, 0, ww, wh);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_Rect r = fit(ww, wh);
        glViewport(r.x, wh - r.y - r.h, r.w, r.h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        const GLfloat s = float(width_) / texW, t = float(height_) / texH;
        const GLfloat verts[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        const GLfloat uvs[] = {0, 0, s, 0, 0, t, s, t};
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, verts);
        glTexCoordPointer(2, GL_FLOAT, 0, uvs);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    SDL_Window* window_;
    EGLDisplay display_;
    EGLSurface surface_;
    EGLContext context_;
    GLuint fbo_ = 0;
    GLuint texture_ = 0;
    GLuint attached_ = 0;
    int texW_ = 0, texH_ = 0;
};

Application* gApp = nullptr;

std::string hexToken(const char* text, std::vector<uint8_t>& out) {
    out.clear();
    size_t n = std::strlen(text);
    for (size_t i = 0; i + 1 < n; i += 2) {
        char byte[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        long v = std::strtol(byte, &end, 16);
        if (*end) return "bad hex in KL_DEVICE_TOKEN";
        out.push_back(static_cast<uint8_t>(v));
    }
    return {};
}

}  // namespace

struct Application::Impl {
    Ref<GLDrawable> drawable;
    SDL_Window* window = nullptr;
    SDL_GLContext presentContext = nullptr;
    std::unique_ptr<ManualClock> manualClock;
    Clock* previousClock = nullptr;
    std::map<int, Ref<Touch>> touches;  // finger -> touch
    Ref<View> touchView;                // the view that received the current touches
    std::vector<ScriptedTouch> script;
    size_t scriptPos = 0;
    long turns = 0;
    bool quit = false;
    int observer = 0;
    bool mouseDown = false;

    long frames() const { return drawable ? static_cast<long>(drawable->presentCount()) : 0; }
};

Application* Application::shared() { return gApp; }

Application::Application(ApplicationDelegate* d, RunOptions o)
    : delegate_(d), options_(std::move(o)), impl_(new Impl) {}

Application::~Application() {
    if (impl_->observer) RunLoop::main().removeObserver(impl_->observer);
    impl_->drawable = nullptr;
    impl_->touches.clear();
    impl_->touchView = nullptr;
    if (impl_->presentContext) SDL_GL_DeleteContext(impl_->presentContext);
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    if (impl_->manualClock) setClock(impl_->previousClock);
    delete impl_;
}

GLDrawable* Application::mainDrawable() const { return impl_->drawable; }
long Application::frameCount() const { return impl_->frames(); }

void Application::terminate() { impl_->quit = true; }

void Application::registerForRemoteNotificationTypes(int types) {
    const char* text = std::getenv("KL_DEVICE_TOKEN");
    if (!text || !*text) return;  // no push service: nothing happens
    std::vector<uint8_t> token;
    std::string err = hexToken(text, token);
    RunLoop::main().post([this, token, err] {
        if (!err.empty())
            delegate_->didFailToRegisterForRemoteNotifications(this, err);
        else
            delegate_->didRegisterForRemoteNotifications(this, token);
    });
}

bool Application::openURL(const std::string& url) {
    logf("pf: open URL %s", url.c_str());
    openedURLs_.push_back(url);
    return true;
}

void Application::injectResignActive() {
    if (state_ != ApplicationState::Active) return;
    state_ = ApplicationState::Inactive;
    delegate_->willResignActive(this);
}

void Application::injectBecomeActive() {
    if (state_ == ApplicationState::Active) return;
    if (state_ == ApplicationState::Background) injectEnterForeground();
    state_ = ApplicationState::Active;
    delegate_->didBecomeActive(this);
}

void Application::injectEnterBackground() {
    injectResignActive();
    if (state_ == ApplicationState::Background) return;
    state_ = ApplicationState::Background;
    delegate_->didEnterBackground(this);
}

void Application::injectEnterForeground() {
    if (state_ != ApplicationState::Background) return;
    state_ = ApplicationState::Inactive;
    delegate_->willEnterForeground(this);
}

void Application::injectTerminate() {
    injectEnterBackground();
    delegate_->willTerminate(this);
    impl_->quit = true;
}

void Application::injectMemoryWarning() { delegate_->didReceiveMemoryWarning(this); }
void Application::injectSignificantTimeChange() { delegate_->significantTimeChange(this); }
void Application::injectDeviceToken(const std::vector<uint8_t>& token) {
    delegate_->didRegisterForRemoteNotifications(this, token);
}
void Application::injectRemoteNotification(Object* userInfo) {
    delegate_->didReceiveRemoteNotification(this, userInfo);
}
bool Application::injectOpenURL(const std::string& url) { return delegate_->handleOpenURL(this, url); }

void Application::injectTouch(int finger, TouchPhase phase, CGPoint p) {
    Window* window = Window::keyWindow();
    if (!window) return;
    double now = clock().now();
    Ref<Touch> touch;
    auto it = impl_->touches.find(finger);
    if (phase == TouchPhase::Began) {
        if (it != impl_->touches.end()) return;  // that finger is already down
        View* hit = window->hitTest(p);
        if (!hit) return;
        // A view that takes one touch at a time ignores further fingers.
        if (impl_->touchView && impl_->touchView != hit) return;
        if (impl_->touchView && !hit->isMultipleTouchEnabled() && !impl_->touches.empty()) return;
        touch = Ref<Touch>::adopt(new Touch(hit, window, p, now));
        impl_->touches[finger] = touch;
        impl_->touchView = hit;
    } else {
        if (it == impl_->touches.end()) return;
        touch = it->second;
        touch->update(phase, p, now);
    }
    View* target = touch->view();
    Ref<View> keepTarget(target);
    TouchList list{touch.get()};
    TouchList all;
    for (auto& [f, t] : impl_->touches) all.push_back(t.get());
    Ref<Event> event = Ref<Event>::adopt(new Event);
    event->set(now, all);
    switch (phase) {
        case TouchPhase::Began: target->touchesBegan(list, event); break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: target->touchesMoved(list, event); break;
        case TouchPhase::Ended: target->touchesEnded(list, event); break;
        case TouchPhase::Cancelled: target->touchesCancelled(list, event); break;
    }
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        impl_->touches.erase(finger);
        if (impl_->touches.empty()) impl_->touchView = nullptr;
    }
}

namespace {

void pumpWindowEvents(Application* app, Application::Impl* impl) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: app->injectTerminate(); break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_LOST: app->injectResignActive(); break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: app->injectBecomeActive(); break;
                    case SDL_WINDOWEVENT_MINIMIZED: app->injectEnterBackground(); break;
                    case SDL_WINDOWEVENT_RESTORED:
                        if (app->state() == ApplicationState::Background) app->injectBecomeActive();
                        break;
                    case SDL_WINDOWEVENT_CLOSE: app->injectTerminate(); break;
                    default: break;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEMOTION: {
                if (e.type == SDL_MOUSEMOTION && !impl->mouseDown) break;
                if (e.type != SDL_MOUSEMOTION && e.button.button != SDL_BUTTON_LEFT) break;
                int mx = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
                int my = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
                auto* wd = static_cast<WindowDrawable*>(impl->drawable.get());
                SDL_Rect r = wd->viewportInWindowPoints();
                const DeviceFacts& d = device();
                CGPoint p{float((mx - r.x) * double(d.pointsWide) / r.w),
                          float((my - r.y) * double(d.pointsHigh) / r.h)};
                p.x = std::clamp(p.x, 0.0f, d.pointsWide - 0.001f);
                p.y = std::clamp(p.y, 0.0f, d.pointsHigh - 0.001f);
                TouchPhase phase = e.type == SDL_MOUSEBUTTONDOWN ? TouchPhase::Began
                                   : e.type == SDL_MOUSEBUTTONUP ? TouchPhase::Ended
                                                                 : TouchPhase::Moved;
                impl->mouseDown = e.type != SDL_MOUSEBUTTONUP;
                app->injectTouch(0, phase, p);
                break;
            }
            default: break;
        }
    }
}

void deliverScriptedTouches(Application* app, Application::Impl* impl, long frame) {
    while (impl->scriptPos < impl->script.size() && impl->script[impl->scriptPos].frame <= frame) {
        const ScriptedTouch& t = impl->script[impl->scriptPos++];
        app->injectTouch(t.finger, t.phase, t.point);
    }
}

bool openWindow(Application::Impl* impl, const RunOptions& options) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        logf("pf: cannot start the window system: %s", SDL_GetError());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    const DeviceFacts& d = device();
    int w = options.windowWidth > 0 ? options.windowWidth : d.pixelsWide();
    int h = options.windowHeight > 0 ? options.windowHeight : d.pixelsHigh();
    impl->window = SDL_CreateWindow("Kesklunge", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!impl->window) {
        logf("pf: cannot open a window: %s", SDL_GetError());
        return false;
    }
    impl->presentContext = SDL_GL_CreateContext(impl->window);
    if (!impl->presentContext) {
        logf("pf: cannot create a GL ES 1.1 context for the window: %s", SDL_GetError());
        return false;
    }
    SDL_GL_MakeCurrent(impl->window, impl->presentContext);
    SDL_GL_SetSwapInterval(1);
    if (eglGetCurrentContext() == EGL_NO_CONTEXT) {
        logf("pf: the window's GL context is not an EGL context");
        return false;
    }
    if (!egl::adoptCurrent()) return false;
    impl->drawable = Ref<GLDrawable>::adopt(new WindowDrawable(impl->window, d.pixelsWide(), d.pixelsHigh()));
    return true;
}

void installOverlay(Application::Impl* impl) {
    impl->drawable->setOverlayHook([](int w, int h) { overlay::composite(w, h); });
}

void installScreenshots(Application::Impl* impl, const RunOptions& options) {
    if (options.screenshotDir.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(options.screenshotDir, ec);
    std::vector<long> frames = options.screenshotFrames;
    std::string dir = options.screenshotDir;
    GLDrawable* drawable = impl->drawable;
    impl->drawable->setPresentHook([frames, dir, drawable](int w, int h) {
        long frame = static_cast<long>(drawable->presentCount());  // 1-based: this frame
        if (!frames.empty() && std::find(frames.begin(), frames.end(), frame) == frames.end()) return;
        std::vector<uint8_t> raw(static_cast<size_t>(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        // GL rows run bottom-up; the PNG wants the top row first. The frame is opaque.
        std::vector<uint8_t> flipped(raw.size());
        const size_t row = static_cast<size_t>(w) * 4;
        for (int y = 0; y < h; ++y) std::memcpy(&flipped[row * y], &raw[row * (h - 1 - y)], row);
        for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
        char name[64];
        std::snprintf(name, sizeof name, "frame_%05ld.png", frame);
        std::string path = dir + "/" + name;
        if (writePNG(path, w, h, flipped.data(), row)) logf("screenshot %s", path.c_str());
    });
}

}  // namespace

Application* Application::createForTesting(ApplicationDelegate* delegate, RunOptions options) {
    destroyForTesting();
    options.headless = true;
    gApp = new Application(delegate, std::move(options));
    if (!egl::isInitialized()) egl::initHeadless();
    const DeviceFacts& d = device();
    gApp->impl_->drawable = Ref<GLDrawable>::adopt(new GLDrawable(d.pixelsWide(), d.pixelsHigh()));
    installOverlay(gApp->impl_);
    delegate->didFinishLaunching(gApp, nullptr);
    gApp->injectBecomeActive();
    return gApp;
}

void Application::destroyForTesting() {
    delete gApp;
    gApp = nullptr;
}

int applicationMain(const RunOptions& options, ApplicationDelegate* delegate) {
    AutoreleasePool launchPool;
    RunLoop& loop = RunLoop::main();
    auto* app = new Application(delegate, options);
    gApp = app;
    Application::Impl* impl = app->impl_;

    if (!options.touchesFile.empty()) {
        std::ifstream in(options.touchesFile);
        if (!in) {
            logf("cannot read touch script %s", options.touchesFile.c_str());
            delete app;
            gApp = nullptr;
            return 2;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        if (!parseTouchScript(text.str(), impl->script, &error)) {
            logf("touch script %s: %s", options.touchesFile.c_str(), error.c_str());
            delete app;
            gApp = nullptr;
            return 2;
        }
        std::stable_sort(impl->script.begin(), impl->script.end(),
                         [](const ScriptedTouch& a, const ScriptedTouch& b) { return a.frame < b.frame; });
    }

    if (options.headless) {
        impl->manualClock = std::make_unique<ManualClock>(0.0, options.seeded ? 1.0e9 : SystemClock().wallTime());
        impl->previousClock = setClock(impl->manualClock.get());
        if (!egl::initHeadless()) {
            delete app;
            gApp = nullptr;
            return 1;
        }
        const DeviceFacts& d = device();
        impl->drawable = Ref<GLDrawable>::adopt(new GLDrawable(d.pixelsWide(), d.pixelsHigh()));
    } else {
        if (!openWindow(impl, options)) {
            delete app;
            gApp = nullptr;
            SDL_Quit();
            return 1;
        }
        impl->observer = loop.addObserver([app, impl] { pumpWindowEvents(app, impl); });
    }
    installOverlay(impl);
    installScreenshots(impl, options);

    if (!delegate->didFinishLaunching(app, nullptr)) {
        logf("the application refused to launch");
    }
    app->injectBecomeActive();
    launchPool.drain();

    // Each turn: scripted touches due at this frame, then one run-loop turn
    // (input, posted tasks, timers, the display link), then the frame's pool drains.
    while (!impl->quit) {
        AutoreleasePool framePool;
        if (Window* key = Window::keyWindow()) key->layoutIfNeeded();
        if (options.headless) {
            deliverScriptedTouches(app, impl, impl->turns);
            impl->manualClock->advance(DisplayLink::kRefreshPeriod);
            loop.runOnce(0);
            ++impl->turns;
            if (options.frames > 0 && impl->turns >= options.frames) break;
        } else {
            deliverScriptedTouches(app, impl, impl->frames());
            double wait = std::clamp(loop.nextTimerDelay(), 0.0, 0.05);
            loop.runOnce(wait);
            if (options.frames > 0 && impl->frames() >= options.frames) break;
        }
    }
    if (!impl->quit) app->injectTerminate();
    loop.reset();
    delete app;
    gApp = nullptr;
    egl::shutdown();
    if (!options.headless) SDL_Quit();
    return 0;
}

std::string usageText(const char* program, const std::vector<ExtraOption>& extra) {
    std::ostringstream out;
    out << "usage: " << program << " [options]\n"
        << "  --headless               run without a display on fixed 1/60 s steps\n"
        << "  --frames N               stop after N frames (default: run until the window closes)\n"
        << "  --touches FILE           scripted touches: lines of \"frame phase x y [finger]\",\n"
        << "                           phase began|moved|ended|cancelled, points from the top left\n"
        << "  --screenshot-dir DIR     write PNG screenshots to DIR\n"
        << "  --screenshot-frames LIST comma-separated frame numbers to capture (default: every frame)\n"
        << "  --seed S                 fixed random seed and clock origin\n"
        << "  --window WxH             window size in pixels (default 960x640)\n";
    for (const ExtraOption& o : extra) {
        std::string name = o.flag + " " + o.value;
        if (name.size() < 24) name.resize(24, ' ');
        out << "  " << name << " " << o.help << "\n";
    }
    out << "  --help                   this text\n";
    return out.str();
}

bool parseRunOptions(int argc, char** argv, RunOptions& out, std::string& message, bool& helpShown,
                     const std::vector<ExtraOption>& extra) {
    helpShown = false;
    auto number = [&](const char* flag, const char* text, long& value) {
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(text, &end, 10);
        if (errno || !end || *end || v < 0) {
            message = std::string(flag) + " needs a whole number, not \"" + text + "\"";
            return false;
        }
        value = v;
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--help" || a == "-h") {
            message = usageText(argv[0], extra);
            helpShown = true;
            return false;
        } else if (a == "--headless") {
            out.headless = true;
        } else if (a == "--frames" || a == "--seed" || a == "--touches" || a == "--screenshot-dir" ||
                   a == "--screenshot-frames" || a == "--window") {
            const char* v = next();
            if (!v) {
                message = a + " needs a value";
                return false;
            }
            long n = 0;
            if (a == "--frames") {
                if (!number("--frames", v, n)) return false;
                out.frames = n;
            } else if (a == "--seed") {
                if (!number("--seed", v, n)) return false;
                out.seeded = true;
                out.seed = static_cast<unsigned>(n);
            } else if (a == "--touches") {
                out.touchesFile = v;
            } else if (a == "--screenshot-dir") {
                out.screenshotDir = v;
            } else if (a == "--screenshot-frames") {
                std::stringstream list(v);
                std::string item;
                out.screenshotFrames.clear();
                while (std::getline(list, item, ',')) {
                    if (!number("--screenshot-frames", item.c_str(), n)) return false;
                    out.screenshotFrames.push_back(n);
                }
            } else {
                int w = 0, h = 0;
                if (std::sscanf(v, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
                    message = "--window needs WIDTHxHEIGHT";
                    return false;
                }
                out.windowWidth = w;
                out.windowHeight = h;
            }
        } else if (auto o = std::find_if(extra.begin(), extra.end(), [&](const ExtraOption& e) { return e.flag == a; });
                   o != extra.end()) {
            const char* v = next();
            if (!v) {
                message = a + " needs a value";
                return false;
            }
            std::string error;
            if (!o->apply(v, error)) {
                message = a + ": " + error;
                return false;
            }
        } else {
            message = "unknown option " + a + "\n" + usageText(argv[0], extra);
            return false;
        }
    }
    return true;
}

}  // namespace pf
