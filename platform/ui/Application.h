// The application object, its delegate and the process's main loop.
//
// applicationMain() opens the window (or runs headless), calls the delegate's
// launch handler, then turns the main run loop until the window closes or the
// frame budget is spent. Window events become lifecycle calls:
//   focus lost -> willResignActive          focus gained -> didBecomeActive
//   minimised  -> willResignActive, didEnterBackground
//   restored   -> willEnterForeground, didBecomeActive
//   closed     -> willResignActive, didEnterBackground, willTerminate
//   its X display lost (client killed, server ended) -> as closed
// Tests and the headless mode reach the same calls through the inject* hooks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Touch.h"

namespace pf {

class Application;
class GLDrawable;
class View;
class Window;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // `launchOptions` holds the remote notification that launched the app, if any.
    virtual bool didFinishLaunching(Application* app, Object* launchOptions) { return true; }
    virtual void willResignActive(Application* app) {}
    virtual void didBecomeActive(Application* app) {}
    virtual void didReceiveMemoryWarning(Application* app) {}
    virtual void didEnterBackground(Application* app) {}
    virtual void willEnterForeground(Application* app) {}
    virtual void willTerminate(Application* app) {}
    virtual void significantTimeChange(Application* app) {}
    virtual void didRegisterForRemoteNotifications(Application* app, const std::vector<uint8_t>& deviceToken) {}
    virtual void didFailToRegisterForRemoteNotifications(Application* app, const std::string& error) {}
    // `userInfo` is the notification payload (a dictionary).
    virtual void didReceiveRemoteNotification(Application* app, Object* userInfo) {}
    virtual bool handleOpenURL(Application* app, const std::string& url) { return false; }
};

struct RunOptions {
    // A headless run without --frames stops after this many frames.
    static constexpr long kDefaultHeadlessFrames = 600;

    bool headless = false;
    long frames = 0;             // stop after this many frames; 0: run until closed (headless: the default)
    std::string touchesFile;     // scripted touches (headless or windowed)
    std::string screenshotDir;   // where frame PNGs go
    std::string frameTimesFile;  // one line per frame: turn, wall ms, main-thread CPU ms
    std::vector<long> screenshotFrames;
    bool seeded = false;
    unsigned seed = 0;
    int windowWidth = 0;  // pixels; 0: the device's pixel size
    int windowHeight = 0;
    // Web links the game opens go to the desktop's opener (xdg-open); only in
    // a window, and only when the user asks for it.
    bool openURLsOnDesktop = false;
};

// Posted to the default notification center after the delegate's call of the same moment.
inline constexpr const char* ApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* ApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* ApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* ApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";

enum class ApplicationState { Active, Inactive, Background };

// What one frame cost the main thread: wall and CPU milliseconds of its work,
// from the turn's start to its autorelease pool drained (in a window, summed
// over the loop's turns since the last frame, leaving out the waits between).
struct FrameTime {
    long turn = 0;  // 1-based: the headless turn, or in a window the loop's turn that showed a frame
    double wallMs = 0;
    double cpuMs = 0;
};

class Application {
public:
    static Application* shared();  // nullptr before applicationMain
    ApplicationDelegate* delegate() const { return delegate_; }
    const RunOptions& options() const { return options_; }
    ApplicationState state() const { return state_; }
    bool isHeadless() const { return options_.headless; }

    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int n) { badge_ = n; }
    // Types: 1 badge, 2 sound, 4 alert. The stand-in answers with a fixed token
    // (from KL_DEVICE_TOKEN as hex, when set) on the next run-loop turn.
    void registerForRemoteNotificationTypes(int types);
    int statusBarOrientation() const { return orientation_; }
    void setStatusBarOrientation(int o) { orientation_ = o; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }
    // Opening an outside URL is recorded and logged. In a window with
    // openURLsOnDesktop set, an http or https URL is also handed to xdg-open.
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }

    // The surface the GL view presents into (the window's, or an offscreen one).
    GLDrawable* mainDrawable() const;
    // Frames presented so far.
    long frameCount() const;

    // Ends the main loop after the current turn.
    void terminate();
    // Whether the terminate path (willTerminate) has run; it runs once.
    bool isTerminated() const { return terminated_; }

    // Lifecycle hooks, as the window system would drive them.
    void injectResignActive();
    void injectBecomeActive();
    void injectEnterBackground();
    void injectEnterForeground();
    void injectTerminate();
    void injectMemoryWarning();
    void injectSignificantTimeChange();
    void injectDeviceToken(const std::vector<uint8_t>& token);
    void injectRemoteNotification(Object* userInfo);
    bool injectOpenURL(const std::string& url);
    // A touch at a window point (points, top-left origin).
    void injectTouch(int finger, TouchPhase phase, CGPoint windowPoint);

    // One turn of a headless run on fixed steps, the same for the executable
    // and for tests: the key window's pending layout, `touchesDue(turn)` to
    // inject the touches due at this turn, the manual clock moved on by one
    // refresh period, one run-loop turn, then the turn's autorelease pool drained.
    void runHeadlessTurn(const std::function<void(long turn)>& touchesDue);
    // The same with the touches of RunOptions::touchesFile, as the executable runs.
    void runHeadlessTurn();
    // Headless turns taken so far.
    long turnCount() const;
    // The last headless turn's (or windowed frame's) cost; with
    // RunOptions::frameTimesFile set, each is also written there as
    // "turn wall_ms cpu_ms".
    const FrameTime& lastFrameTime() const;

    // Builds the shared application without a main loop, headless, its delegate
    // launched, the touch script and the frame log of `options` open (tests,
    // benchmarks); one made before goes first.
    static Application* createHeadless(ApplicationDelegate* delegate, RunOptions options = {});
    // Ends the shared application made by createHeadless.
    static void purgeSharedApplication();

    struct Impl;

private:
    friend int applicationMain(const RunOptions&, ApplicationDelegate*);
    Application(ApplicationDelegate* d, RunOptions o);
    ~Application();
    ApplicationDelegate* delegate_;
    RunOptions options_;
    ApplicationState state_ = ApplicationState::Inactive;
    int badge_ = 0;
    int orientation_ = 3;
    bool idleTimerDisabled_ = false;
    bool terminated_ = false;
    std::vector<std::string> openedURLs_;
    Impl* impl_;
};

// Runs the application; returns the process exit status: 0 when it ran to its
// end, its window closed or its X display went away (the window and its GL are
// then left as they are: their teardown would ask the server), 1 when it
// cannot start or a screenshot cannot be written (one message), 2 when the
// touch script is refused, 128 + N after signal N (SIGINT, SIGTERM). A lost
// display and a signal run the terminate path as closing does.
int applicationMain(const RunOptions& options, ApplicationDelegate* delegate);

// Opens a window (as applicationMain does, at the device's pixel size unless
// `options` names one) showing frames of the device's pixel size, for programs
// that draw and present frames themselves (benchmarks). The window stays open
// until the program ends; nullptr when it cannot be opened.
GLDrawable* openWindowDrawable(const RunOptions& options);

// Parses the command line of the executable into options. Returns false with a
// message (or the usage text for --help, with `helpShown` set).
// An option of the program above the platform: "--flag VALUE", handed to `apply`,
// which answers false with a message in `error` to refuse it.
struct ExtraOption {
    std::string flag;
    std::string value;  // the value's name in the usage text; empty: a switch that takes none
    std::string help;
    std::function<bool(const std::string& value, std::string& error)> apply;
};

bool parseRunOptions(int argc, char** argv, RunOptions& out, std::string& message, bool& helpShown,
                     const std::vector<ExtraOption>& extra = {});
std::string usageText(const char* program, const std::vector<ExtraOption>& extra = {});

}  // namespace pf
