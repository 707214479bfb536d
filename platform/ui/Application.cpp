#include "platform/ui/Application.h"

#include "platform/foundation/NotificationCenter.h"

#include <EGL/egl.h>
#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gles/Device.h"
#include "platform/gles/DisplayLink.h"
#include "platform/gles/DriverPreload.h"
#include "platform/gles/GLContext.h"
#include "platform/graphics/PngFile.h"
#include "platform/net/URL.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"
#include "platform/ui/X11Present.h"

namespace pf {

namespace {

// The window's surface. While the window is the frame's size, frames drawn into
// the engine's renderbuffer are read into an image shared with the X server and
// put into the window (no copy through the socket); where that cannot be had
// (another window system, a remote display) the engine draws straight into the
// window's back buffer (its context is current on the window's surface) and
// presenting is just the swap. Otherwise frames rendered into the engine's
// renderbuffer are copied into the window by a context of its own, letterboxed
// to keep the aspect.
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
          context_(eglGetCurrentContext()),
          shm_(ShmPresenter::forWindow(window)) {}

    void* eglSurface() const override { return surface_; }
    bool drawsInPlace() const override { return !shm_ && framesFit(); }

    bool present(GLuint renderbuffer) override {
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
        frameDone();
        if (x11DisplayLost()) return true;  // shown nowhere, as the window is
        if (bound == 0 && eglGetCurrentSurface(EGL_DRAW) == surface_) {
            if (swap()) return true;
            logf("pf: eglSwapBuffers failed (0x%04X)", eglGetError());
            return false;
        }
        if (shm_ && bound != 0 && framesFit()) {
            if (shm_->present(width_, height_)) return true;
            shm_.reset();  // from now on the frames are drawn in place
        }
        GLContext* engine = GLContext::currentContext();
        glFlush();
        if (!eglMakeCurrent(display_, surface_, surface_, context_)) {
            logf("pf: cannot make the window's context current: %s", egl::lastErrorText().c_str());
            GLContext::setCurrentContext(engine);
            return false;
        }
        blit(renderbuffer);
        swap();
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
    // Swaps unless the display went away meanwhile (the GL driver may have met
    // the loss while drawing): Mesa's software path, swapping on a broken
    // connection, loops on its image requests for many seconds.
    bool swap() { return x11DisplayLost() || eglSwapBuffers(display_, surface_); }

    bool framesFit() const {
        int ww = 0, wh = 0;
        SDL_GL_GetDrawableSize(window_, &ww, &wh);
        return ww == width_ && wh == height_;
    }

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
    std::unique_ptr<ShmPresenter> shm_;
};

Application* gApp = nullptr;

// The signal (SIGINT, SIGTERM) that asked the main loop to end; 0 for none.
volatile std::sig_atomic_t gSignal = 0;

void onStopSignal(int signal) { gSignal = signal; }

// SIGINT and SIGTERM end the main loop through the terminate path, in a window
// and headless alike; a second one, while that path runs, ends the process.
class StopSignals {
public:
    StopSignals() {
        gSignal = 0;
        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction oldInt_ = {};
    struct sigaction oldTerm_ = {};
};

void onBrokenPipe(int) {}

// A write to a display whose server closed the connection raises SIGPIPE (the X
// connection library sends without MSG_NOSIGNAL), whose default action would
// end the game before Xlib tells of the loss. While a window is open it is
// caught, doing nothing, so that the write fails instead; a handler, unlike
// ignoring the signal, is not handed on to the programs the game starts.
class BrokenPipesFail {
public:
    BrokenPipesFail() {
        struct sigaction action = {};
        action.sa_handler = onBrokenPipe;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGPIPE, &action, &old_);
    }
    ~BrokenPipesFail() { sigaction(SIGPIPE, &old_, nullptr); }
    BrokenPipesFail(const BrokenPipesFail&) = delete;
    BrokenPipesFail& operator=(const BrokenPipesFail&) = delete;

private:
    struct sigaction old_ = {};
};

// The program's name for messages to the person who started it.
const char* programName() { return program_invocation_short_name; }

// The touch script of a file, in frame order.
bool loadScript(const std::string& path, std::vector<ScriptedTouch>& script, std::string& error) {
    if (!loadTouchScript(path, script, &error)) return false;
    std::stable_sort(script.begin(), script.end(),
                     [](const ScriptedTouch& a, const ScriptedTouch& b) { return a.frame < b.frame; });
    return true;
}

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

// A point in wall time and in the calling thread's CPU time, in milliseconds.
struct WorkMark {
    double wall = 0;
    double cpu = 0;
    static WorkMark now() {
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        const auto wall = std::chrono::steady_clock::now().time_since_epoch();
        return {std::chrono::duration<double, std::milli>(wall).count(), cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6};
    }
};

}  // namespace

struct Application::Impl {
    Ref<GLDrawable> drawable;
    SDL_Window* window = nullptr;
    SDL_GLContext presentContext = nullptr;
    ManualClock* manualClock = nullptr;  // headlessClock() while it is installed
    Clock* previousClock = nullptr;
    std::map<int, Ref<Touch>> touches;  // finger -> touch
    Ref<View> touchView;                // the view that received the current touches
    std::vector<ScriptedTouch> script;
    size_t scriptPos = 0;
    long turns = 0;
    long framedTurns = 0;  // in a window: the loop's turns that showed a frame
    bool quit = false;
    std::string failure;  // why the run must end with status 1
    int observer = 0;
    bool mouseDown = false;
    FrameTime lastFrame;
    FrameTime work;  // the frame in progress
    FILE* frameTimes = nullptr;
    std::string frameTimesPath;

    long frames() const { return drawable ? static_cast<long>(drawable->presentCount()) : 0; }

    // Forgets the window and its GL context without destroying them.
    void abandonWindow() {
        window = nullptr;
        presentContext = nullptr;
    }

    // The frame log; false with the reason when the file cannot be written.
    bool openFrameTimes(const std::string& path, std::string& failure) {
        if (path.empty()) return true;
        frameTimes = std::fopen(path.c_str(), "w");
        if (!frameTimes) {
            failure = "cannot write the frame times to " + path + ": " + std::strerror(errno);
            return false;
        }
        frameTimesPath = path;
        return true;
    }
    // Closes the log; false when a line could not be written.
    bool closeFrameTimes() {
        if (!frameTimes) return true;
        const bool written = !std::ferror(frameTimes);
        const bool closed = std::fclose(frameTimes) == 0;
        frameTimes = nullptr;
        return written && closed;
    }
    // Adds the work since `start` to the frame in progress.
    void addWork(const WorkMark& start) {
        const WorkMark end = WorkMark::now();
        work.wallMs += end.wall - start.wall;
        work.cpuMs += end.cpu - start.cpu;
    }
    void frameDone(long turn) {
        work.turn = turn;
        lastFrame = work;
        work = {};
        if (frameTimes) std::fprintf(frameTimes, "%ld %.3f %.3f\n", turn, lastFrame.wallMs, lastFrame.cpuMs);
    }
};

namespace {
// The clock of headless runs. Never freed: what a run started on other threads
// (an upload at its end, the network thread) may read it after the run is over.
ManualClock& headlessClock() {
    static auto* clock = new ManualClock();
    return *clock;
}
}  // namespace

Application* Application::shared() { return gApp; }

Application::Application(ApplicationDelegate* d, RunOptions o)
    : delegate_(d), options_(std::move(o)), impl_(new Impl) {}

Application::~Application() {
    impl_->closeFrameTimes();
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
long Application::turnCount() const { return impl_->turns; }
const FrameTime& Application::lastFrameTime() const { return impl_->lastFrame; }

void Application::runHeadlessTurn(const std::function<void(long)>& touchesDue) {
    const WorkMark start = WorkMark::now();
    {
        AutoreleasePool turnPool;
        if (Window* key = Window::keyWindow()) key->layoutIfNeeded();
        if (touchesDue) touchesDue(impl_->turns);
        if (auto* manual = dynamic_cast<ManualClock*>(&clock())) manual->advance(DisplayLink::kRefreshPeriod);
        RunLoop::main().runOnce(0);
    }
    ++impl_->turns;
    impl_->addWork(start);
    impl_->frameDone(impl_->turns);
}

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

namespace {
// Only web links go to the desktop, never one that could read as an option,
// and as the URL parser writes them anew: the desktop reads the host the game
// read. Empty when the text is no web link.
std::string desktopLink(const std::string& text) {
    AutoreleasePool pool;
    URL* url = URL::URLWithString(text);
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty()) return {};
    return url->absoluteString();
}

void openOnDesktop(const std::string& url) {
    char opener[] = "xdg-open";
    std::string arg = url;
    char* argv[] = {opener, arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) {
        logf("pf: cannot start xdg-open for %s", loggableURL(url).c_str());
        return;
    }
    // Reaped when it ends, without holding up the main loop.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}
}  // namespace

bool Application::openURL(const std::string& url) {
    logf("pf: open URL %s", loggableURL(url).c_str());
    openedURLs_.push_back(url);
    if (options_.headless || !options_.openURLsOnDesktop) return true;
    const std::string link = desktopLink(url);
    if (!link.empty()) openOnDesktop(link);
    return true;
}

void Application::injectResignActive() {
    if (state_ != ApplicationState::Active) return;
    state_ = ApplicationState::Inactive;
    delegate_->willResignActive(this);
    NotificationCenter::defaultCenter().postNotification(ApplicationWillResignActiveNotification);
}

void Application::injectBecomeActive() {
    if (state_ == ApplicationState::Active) return;
    if (state_ == ApplicationState::Background) injectEnterForeground();
    state_ = ApplicationState::Active;
    // Another program may have changed the pasteboard meanwhile.
    Pasteboard::checkGeneralForChanges();
    delegate_->didBecomeActive(this);
    NotificationCenter::defaultCenter().postNotification(ApplicationDidBecomeActiveNotification);
}

void Application::injectEnterBackground() {
    injectResignActive();
    if (state_ == ApplicationState::Background) return;
    state_ = ApplicationState::Background;
    delegate_->didEnterBackground(this);
    NotificationCenter::defaultCenter().postNotification(ApplicationDidEnterBackgroundNotification);
}

void Application::injectEnterForeground() {
    if (state_ != ApplicationState::Background) return;
    state_ = ApplicationState::Inactive;
    delegate_->willEnterForeground(this);
    NotificationCenter::defaultCenter().postNotification(ApplicationWillEnterForegroundNotification);
}

void Application::injectTerminate() {
    impl_->quit = true;
    if (terminated_) return;
    terminated_ = true;
    injectEnterBackground();
    delegate_->willTerminate(this);
    NotificationCenter::defaultCenter().postNotification(ApplicationWillTerminateNotification);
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

// Text copied on the desktop while the window was in the back (a PIN from the
// browser) reaches the general pasteboard when the window comes to the front,
// as copying on the phone would. What the clipboard held at the first look
// stays where it is.
void takeDesktopClipboard() {
    static std::string lastSeen;
    static bool looked = false;
    char* text = SDL_HasClipboardText() ? SDL_GetClipboardText() : nullptr;
    const std::string copied = text ? text : "";
    if (text) SDL_free(text);
    const bool changed = looked && copied != lastSeen;
    looked = true;
    lastSeen = copied;
    if (changed && !copied.empty()) Pasteboard::generalPasteboard()->setString(copied);
}

void pumpWindowEvents(Application* app, Application::Impl* impl) {
    SDL_Event e;
    // Nothing is read from a display that went away: SDL's requests to it
    // would crash in Xlib.
    while (!x11DisplayLost() && SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: app->injectTerminate(); break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_LOST: app->injectResignActive(); break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        takeDesktopClipboard();
                        app->injectBecomeActive();
                        break;
                    case SDL_WINDOWEVENT_MINIMIZED: app->injectEnterBackground(); break;
                    case SDL_WINDOWEVENT_RESTORED:
                        if (app->state() == ApplicationState::Background) app->injectBecomeActive();
                        break;
                    case SDL_WINDOWEVENT_CLOSE: app->injectTerminate(); break;
                    default: break;
                }
                break;
            case SDL_SYSWMEVENT:
                if (isX11WindowLoss(e)) app->injectTerminate();
                break;
            case SDL_TEXTINPUT: keyboard::insertText(e.text.text); break;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_BACKSPACE) keyboard::deleteBackward();
                if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) keyboard::returnKey();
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
    // Requests about a window already gone may be refused before its end is read;
    // a display that went away says nothing more at all.
    if (x11WindowLost() || x11DisplayLost()) app->injectTerminate();
}

void deliverScriptedTouches(Application* app, Application::Impl* impl, long frame) {
    while (impl->scriptPos < impl->script.size() && impl->script[impl->scriptPos].frame <= frame) {
        const ScriptedTouch& t = impl->script[impl->scriptPos++];
        switch (t.kind) {
            case ScriptedTouch::Kind::Touch: app->injectTouch(t.finger, t.phase, t.point); break;
            case ScriptedTouch::Kind::Text: keyboard::insertText(t.text); break;
            case ScriptedTouch::Kind::Key:
                if (t.text == "backspace")
                    keyboard::deleteBackward();
                else
                    keyboard::returnKey();
                break;
        }
    }
}

// Which display the window goes to, for messages.
std::string displayName() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) return std::string("WAYLAND_DISPLAY=") + wayland;
    const char* x11 = std::getenv("DISPLAY");
    return std::string("DISPLAY=") + (x11 ? x11 : "");
}

bool openWindow(Application::Impl* impl, const RunOptions& options) {
    // A driver asked for by name is the user's choice; otherwise only a real
    // display will do, never an invisible stand-in.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool driverChosen = asked && *asked;
    auto hasEnv = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (!driverChosen && !hasEnv("DISPLAY") && !hasEnv("WAYLAND_DISPLAY")) {
        logf("%s: no display to open a window on (DISPLAY is not set); use --headless to run without one",
             programName());
        return false;
    }
    // With one kind of display named, only its driver is tried.
    if (!driverChosen && hasEnv("DISPLAY") != hasEnv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, hasEnv("DISPLAY") ? "x11" : "wayland");
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // StopSignals handles them
    // Events first: that part also loads the session bus's library, and the
    // program loader takes one library at a time. Then the GL driver loads on a
    // thread of its own while the video part connects to the display and reads
    // its input settings, which loads nothing.
    const auto cannotInit = [] {
        logf("%s: cannot open a window on %s: %s; use --headless to run without one", programName(),
             displayName().c_str(), SDL_GetError());
        return false;
    };
    if (SDL_Init(SDL_INIT_EVENTS) != 0) return cannotInit();
    egl::DriverPreload glDriver;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return cannotInit();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driverChosen && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        logf("%s: cannot open a window on %s: the display cannot be reached; use --headless to run without one",
             programName(), displayName().c_str());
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
    glDriver.wait();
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
    watchForX11WindowLoss(impl->window);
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

}  // namespace

void Application::runHeadlessTurn() {
    runHeadlessTurn([this](long turn) { deliverScriptedTouches(this, impl_, turn); });
}

GLDrawable* openWindowDrawable(const RunOptions& options) {
    static auto* impl = new Application::Impl;  // lives as long as the program
    if (!impl->drawable && !openWindow(impl, options)) return nullptr;
    return impl->drawable;
}

namespace {

void installOverlay(Application::Impl* impl) {
    impl->drawable->setOverlayHook([](int w, int h) { overlay::composite(w, h); });
}

// Makes the screenshot folder and checks that files can be written there.
bool prepareScreenshotDir(const std::string& dir, std::string& failure) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        failure = "cannot write screenshots to " + dir + ": " + (ec ? ec.message() : std::string("it is not a folder"));
        return false;
    }
    const std::string probe = dir + "/.kl-write-test";
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) {
        failure = "cannot write screenshots to " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
}

void installScreenshots(Application* app, Application::Impl* impl, const RunOptions& options) {
    if (options.screenshotDir.empty()) return;
    std::vector<long> frames = options.screenshotFrames;
    std::string dir = options.screenshotDir;
    GLDrawable* drawable = impl->drawable;
    impl->drawable->setPresentHook([app, impl, frames, dir, drawable](int w, int h) {
        if (!impl->failure.empty()) return;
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
        if (writePNG(path, w, h, flipped.data(), row)) {
            logf("screenshot %s", path.c_str());
        } else {
            // One message, then the run ends.
            impl->failure = "cannot write the screenshot " + path;
            app->terminate();
        }
    });
}

}  // namespace

Application* Application::createHeadless(ApplicationDelegate* delegate, RunOptions options) {
    purgeSharedApplication();
    options.headless = true;
    gApp = new Application(delegate, std::move(options));
    std::string failure;
    if (!gApp->impl_->openFrameTimes(gApp->options_.frameTimesFile, failure)) logf("pf: %s", failure.c_str());
    if (!gApp->options_.touchesFile.empty() && !loadScript(gApp->options_.touchesFile, gApp->impl_->script, failure))
        logf("pf: --touches: %s", failure.c_str());
    if (!egl::isInitialized()) egl::initHeadless();
    const DeviceFacts& d = device();
    gApp->impl_->drawable = Ref<GLDrawable>::adopt(new GLDrawable(d.pixelsWide(), d.pixelsHigh()));
    installOverlay(gApp->impl_);
    delegate->didFinishLaunching(gApp, nullptr);
    gApp->injectBecomeActive();
    return gApp;
}

void Application::purgeSharedApplication() {
    // Animations end with the application: none is left for the next one's clock.
    if (gApp) View::stopAllAnimations();
    delete gApp;
    gApp = nullptr;
}

int applicationMain(const RunOptions& given, ApplicationDelegate* delegate) {
    RunOptions options = given;
    if (options.headless && options.frames == 0) options.frames = RunOptions::kDefaultHeadlessFrames;

    std::vector<ScriptedTouch> script;
    if (std::string error; !options.touchesFile.empty() && !loadScript(options.touchesFile, script, error)) {
        logf("%s: --touches: %s", programName(), error.c_str());
        return 2;
    }
    if (!options.screenshotDir.empty()) {
        std::string failure;
        if (!prepareScreenshotDir(options.screenshotDir, failure)) {
            logf("%s: %s", programName(), failure.c_str());
            return 1;
        }
    }

    StopSignals signals;
    std::optional<BrokenPipesFail> brokenPipes;
    if (!options.headless) brokenPipes.emplace();
    AutoreleasePool launchPool;
    RunLoop& loop = RunLoop::main();
    auto* app = new Application(delegate, options);
    gApp = app;
    Application::Impl* impl = app->impl_;
    impl->script = std::move(script);
    if (std::string failure; !impl->openFrameTimes(options.frameTimesFile, failure)) {
        logf("%s: %s", programName(), failure.c_str());
        delete app;
        gApp = nullptr;
        return 1;
    }

    if (options.headless) {
        impl->manualClock = &headlessClock();
        impl->manualClock->restart(0.0, options.seeded ? 1.0e9 : SystemClock().wallTime());
        impl->previousClock = setClock(impl->manualClock);
        if (!egl::initHeadless()) {
            logf("%s: cannot start headless OpenGL ES (EGL surfaceless, from Mesa)", programName());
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
            settleX11Errors();
            SDL_Quit();
            return 1;
        }
        impl->observer = loop.addObserver([app, impl] { pumpWindowEvents(app, impl); });
    }
    installOverlay(impl);
    installScreenshots(app, impl, options);

    if (!delegate->didFinishLaunching(app, nullptr)) {
        logf("the application refused to launch");
    }
    app->injectBecomeActive();
    launchPool.drain();

    // Each turn: scripted touches due at this frame, then one run-loop turn
    // (input, posted tasks, timers, the display link), then the frame's pool drains.
    while (!impl->quit && !gSignal) {
        if (options.headless) {
            app->runHeadlessTurn();
            // N frames drawn, or N turns when the director draws none.
            if (options.frames > 0 && (impl->frames() >= options.frames || impl->turns >= options.frames)) break;
        } else {
            loop.waitForWork(std::clamp(loop.nextTimerDelay(), 0.0, 0.05));
            const WorkMark start = WorkMark::now();
            const long before = impl->frames();
            {
                AutoreleasePool framePool;
                if (Window* key = Window::keyWindow()) key->layoutIfNeeded();
                deliverScriptedTouches(app, impl, before);
                loop.runOnce(0);
            }
            impl->addWork(start);
            if (impl->frames() != before) impl->frameDone(++impl->framedTurns);
            if (options.frames > 0 && impl->frames() >= options.frames) break;
        }
    }
    const int signal = gSignal;
    if (signal) logf("%s: stopped by signal %d", programName(), signal);
    {
        AutoreleasePool endPool;
        app->injectTerminate();  // runs once, however the loop ended
    }
    if (!impl->closeFrameTimes() && impl->failure.empty())
        impl->failure = "cannot write the frame times to " + impl->frameTimesPath;
    int status = 0;
    if (!impl->failure.empty()) {
        logf("%s: %s", programName(), impl->failure.c_str());
        status = 1;
    } else if (signal) {
        status = 128 + signal;
    }
    View::stopAllAnimations();
    loop.reset();
    // Once the display is gone, its window, the GL surfaces on it and SDL are
    // left to the process's end: their teardown would ask the server, and meet
    // a crash in Xlib or a long loop in the GL driver instead of an answer.
    if (x11DisplayLost()) impl->abandonWindow();
    delete app;
    gApp = nullptr;
    if (!x11DisplayLost()) egl::shutdown();
    if (!options.headless) {
        settleX11Errors();
        if (!x11DisplayLost()) SDL_Quit();
    }
    return status;
}

std::string usageText(const char* program, const std::vector<ExtraOption>& extra) {
    std::ostringstream out;
    out << "usage: " << program << " [options]\n"
        << "  --headless               run without a display on fixed 1/60 s steps\n"
        << "  --frames N               stop after N frames (default: run until the window closes;\n"
        << "                           headless: " << RunOptions::kDefaultHeadlessFrames << " frames)\n"
        << "  --touches FILE           scripted touches: lines of \"frame phase x y [finger]\",\n"
        << "                           phase began|moved|ended|cancelled, points from the top left;\n"
        << "                           \"frame type TEXT\" and \"frame key backspace|return\" use the keyboard\n"
        << "  --screenshot-dir DIR     write PNG screenshots to DIR\n"
        << "  --screenshot-frames LIST comma-separated frame numbers to capture (default: every frame)\n"
        << "  --frame-times FILE       write one line per frame to FILE: \"turn wall_ms cpu_ms\", the\n"
        << "                           frame's wall time and the main thread's CPU time (not the waits)\n"
        << "  --seed S                 fixed random seed (0 to 4294967295) and clock origin\n"
        << "  --window WxH             window size in pixels (default 960x640)\n"
        << "  --open-urls              hand the web links the game opens to the desktop (xdg-open)\n";
    for (const ExtraOption& o : extra) {
        std::string name = o.value.empty() ? o.flag : o.flag + " " + o.value;
        if (name.size() < 24) name.resize(24, ' ');
        out << "  " << name << " " << o.help << "\n";
    }
    out << "  --help                   this text\n"
        << "environment:\n"
        << "  KL_BUNDLE                the game data folder (default: <program's folder>/../bundle,\n"
        << "                           which scripts/build.sh makes)\n"
        << "  XDG_DATA_HOME            saved progress goes to $XDG_DATA_HOME/kesklunge\n"
        << "                           (default ~/.local/share/kesklunge)\n"
        << "  DISPLAY, WAYLAND_DISPLAY the display the window opens on; without one use --headless\n"
        << "  KL_DEVICE_TOKEN          a push-notification device token in hex, handed to the game\n"
        << "  ALSOFT_DRIVERS           the audio output (OpenAL Soft's drivers: pulse, alsa, oss;\n"
        << "                           null for none); without a sound device the game runs silent\n"
        << "exit status: 0 done (the window closed, its display went away or the frames ran;\n"
        << "  progress is saved), 1 cannot start or cannot write a screenshot, 2 bad command line,\n"
        << "  128+N stopped by signal N (SIGINT, SIGTERM: progress is saved first)\n";
    return out.str();
}

namespace {

// A whole number from `min` to `max`: digits only, the whole text.
bool parseWhole(const std::string& text, unsigned long long min, unsigned long long max, unsigned long long& value) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return value >= min && value <= max;
}

}  // namespace

bool parseRunOptions(int argc, char** argv, RunOptions& out, std::string& message, bool& helpShown,
                     const std::vector<ExtraOption>& extra) {
    helpShown = false;
    auto refuse = [&](const std::string& flag, const std::string& needs, const std::string& value) {
        message = flag + " needs " + needs + ", not \"" + value + "\"";
        return false;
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
        } else if (a == "--open-urls") {
            out.openURLsOnDesktop = true;
        } else if (a == "--frames" || a == "--seed" || a == "--touches" || a == "--screenshot-dir" ||
                   a == "--screenshot-frames" || a == "--window" || a == "--frame-times") {
            const char* given = next();
            if (!given || !*given) {
                message = a + " needs a value";
                return false;
            }
            const std::string v = given;
            unsigned long long n = 0;
            if (a == "--frames") {
                if (!parseWhole(v, 1, LONG_MAX, n)) return refuse(a, "a whole number of frames from 1", v);
                out.frames = static_cast<long>(n);
            } else if (a == "--seed") {
                if (!parseWhole(v, 0, UINT_MAX, n)) return refuse(a, "a whole number from 0 to 4294967295", v);
                out.seeded = true;
                out.seed = static_cast<unsigned>(n);
            } else if (a == "--touches") {
                std::vector<ScriptedTouch> script;
                std::string error;
                if (!loadTouchScript(v, script, &error)) {
                    message = a + ": " + error;
                    return false;
                }
                out.touchesFile = v;
            } else if (a == "--screenshot-dir") {
                out.screenshotDir = v;
            } else if (a == "--frame-times") {
                out.frameTimesFile = v;
            } else if (a == "--screenshot-frames") {
                out.screenshotFrames.clear();
                size_t start = 0;
                while (true) {
                    const size_t comma = v.find(',', start);
                    const std::string item = v.substr(start, comma == std::string::npos ? comma : comma - start);
                    if (!parseWhole(item, 1, LONG_MAX, n))
                        return refuse(a, "frame numbers from 1 separated by commas", v);
                    out.screenshotFrames.push_back(static_cast<long>(n));
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
            } else {
                const size_t x = v.find('x');
                unsigned long long w = 0, h = 0;
                if (x == std::string::npos || !parseWhole(v.substr(0, x), 1, 16384, w) ||
                    !parseWhole(v.substr(x + 1), 1, 16384, h))
                    return refuse(a, "WIDTHxHEIGHT in pixels (1 to 16384 each, like 960x640)", v);
                out.windowWidth = static_cast<int>(w);
                out.windowHeight = static_cast<int>(h);
            }
        } else if (auto o = std::find_if(extra.begin(), extra.end(), [&](const ExtraOption& e) { return e.flag == a; });
                   o != extra.end()) {
            // An option without a value name is a switch.
            const char* v = o->value.empty() ? "" : next();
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
