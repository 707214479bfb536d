/*
 * Drives the application layer without a display: a headless application is fed lifecycle events,
 * touches and turns, and recording delegates and views keep what arrives, in order. The fixture
 * tests share one application object, which has to be purged after each test. Whole runs go
 * through applicationMain instead, with a script file or a delegate that acts at the end. The
 * script and command line parsers are called directly, and the display link is stepped by run loop
 * turns on a manual clock.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gles/DisplayLink.h"
#include "platform/ui/Application.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"
#include "tests/helpers/TempDir.h"

namespace {

// All callbacks go into one list, so a test checks their order across kinds and not just their
// number.
struct AppDelegateRecorder : pf::ApplicationDelegate {
    std::vector<std::string> calls;
    void willResignActive(pf::Application*) override { calls.push_back("resign"); }
    void didBecomeActive(pf::Application*) override { calls.push_back("active"); }
    void didEnterBackground(pf::Application*) override { calls.push_back("background"); }
    void willEnterForeground(pf::Application*) override { calls.push_back("foreground"); }
    void willTerminate(pf::Application*) override { calls.push_back("terminate"); }
};

// The processes this one has started that still exist (running or not yet reaped).
std::vector<pid_t> childProcesses() {
    // Scans /proc for processes whose parent is this one. A child that has exited but was not
    // waited for still has its entry there, so it is found as well.
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        // Many entries are not processes, and a process may vanish between the listing and the
        // read; both end up here and are skipped.
        if (!std::getline(in, stat)) continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        // Reading starts after the last parenthesis: "42 (a b) S 7" gives state S and parent 7.
        // The entry "self" describes this process, whose parent is another one, so its name never
        // reaches stol.
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == ::getpid())
            out.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return out;
}

struct TouchView : pf::View {
    using View::View;
    std::vector<std::string> log;
    // Kept only to compare addresses; the pointers are not followed later.
    std::vector<pf::Touch*> seen;
    void record(const char* what, const pf::TouchList& t) {
        CGPoint p = t[0]->locationInView(this);
        // The cast drops fractions, so tests should use whole coordinates.
        log.push_back(std::string(what) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
        seen.push_back(t[0]);
    }
    void touchesBegan(const pf::TouchList& t, pf::Event*) override { record("began", t); }
    void touchesMoved(const pf::TouchList& t, pf::Event*) override { record("moved", t); }
    void touchesEnded(const pf::TouchList& t, pf::Event*) override { record("ended", t); }
};

class ApplicationTest : public testing::Test {
protected:
    // Gives each test a fresh application. It also runs after a test that has already purged, so a
    // second purge must do no harm.
    void TearDown() override { pf::Application::purgeSharedApplication(); }
};

TEST_F(ApplicationTest, LifecycleEventsArriveInOrderAndOnlyOnChange) {
    AppDelegateRecorder rec;
    pf::Application* app = pf::Application::createHeadless(&rec);
    // Creating the application already activates it; the list is cleared so that the later check
    // covers injected events only.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"active"}));
    rec.calls.clear();
    app->injectResignActive();
    app->injectResignActive();  // already inactive: nothing
    app->injectBecomeActive();
    app->injectEnterBackground();  // resigns first
    app->injectBecomeActive();     // comes back through the foreground
    // Terminating while active walks down through resign and background before terminate, which
    // accounts for the last three entries expected below.
    app->injectTerminate();
    app->injectTerminate();  // closing the window and quitting both ask: the path runs once
    EXPECT_TRUE(app->isTerminated());
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"resign", "active", "resign", "background", "foreground", "active",
                                                   "resign", "background", "terminate"}));
}

TEST_F(ApplicationTest, TouchKeepsIdentityFromBeganToEndedAndUsesViewCoordinates) {
    AppDelegateRecorder rec;
    pf::Application* app = pf::Application::createHeadless(&rec);
    auto window = pf::make<pf::Window>(pf::Screen::main().bounds());
    EXPECT_EQ(window->frame().size.width, 480);  // landscape
    window->makeKeyAndVisible();
    auto view = pf::make<TouchView>(CGRectMake(100, 50, 200, 100));
    window->addSubview(view);

    app->injectTouch(0, pf::TouchPhase::Began, {10, 10});  // outside the view: the window takes it
    app->injectTouch(0, pf::TouchPhase::Ended, {10, 10});
    EXPECT_TRUE(view->log.empty());

    app->injectTouch(0, pf::TouchPhase::Began, {110, 60});
    // The view starts at 100,50, so 400,300 becomes 300,250. That is beyond its 200 by 100 size:
    // positions are not clamped to the bounds.
    app->injectTouch(0, pf::TouchPhase::Moved, {400, 300});  // leaves the view: still its touch
    app->injectTouch(0, pf::TouchPhase::Ended, {400, 300});
    app->injectTouch(0, pf::TouchPhase::Moved, {1, 1});  // no finger down: ignored
    EXPECT_EQ(view->log, (std::vector<std::string>{"began 10,10", "moved 300,250", "ended 300,250"}));
    ASSERT_EQ(view->seen.size(), 3u);
    // One Touch object serves all three phases, so a view may recognise a finger by its pointer.
    EXPECT_EQ(view->seen[0], view->seen[1]);
    EXPECT_EQ(view->seen[1], view->seen[2]);
}

TEST_F(ApplicationTest, OpenedURLsAreRecordedAndNeverLaunchedHeadless) {
    // A stand-in opener on the PATH would stay, a child of this process, if it were
    // started (links are opened synchronously); none is left afterwards.
    kl::TempDir bin("kl-opener");
    // With exec the sleeper replaces the shell and keeps its pid, so the kill below reaches the
    // sleeper itself.
    bin.write("xdg-open", "#!/bin/sh\nexec sleep 600\n");
    std::filesystem::permissions(bin.file("xdg-open"), std::filesystem::perms::owner_all);
    // Copied into a string, because the pointer getenv returns may not survive the setenv that
    // follows.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
    AppDelegateRecorder rec;
    pf::RunOptions options;
    // Desktop opening is switched on, so it is the headless mode alone that must hold the launch
    // back.
    options.openURLsOnDesktop = true;
    pf::Application* app = pf::Application::createHeadless(&rec, options);
    EXPECT_TRUE(app->openURL("http://127.0.0.1/store"));
    EXPECT_TRUE(app->openURL("-not-a-link"));
    EXPECT_EQ(app->openedURLs(), (std::vector<std::string>{"http://127.0.0.1/store", "-not-a-link"}));
    const std::vector<pid_t> started = childProcesses();
    // EXPECT and not ASSERT: after a failure the stray children must still be killed and the PATH
    // put back.
    EXPECT_TRUE(started.empty());
    for (pid_t pid : started) ::kill(pid, SIGKILL);
    ::setenv("PATH", oldPath.c_str(), 1);

    const char* argv[] = {"kesklunge", "--open-urls"};
    pf::RunOptions parsed;
    std::string msg;
    bool help = false;
    ASSERT_TRUE(pf::parseRunOptions(2, const_cast<char**>(argv), parsed, msg, help)) << msg;
    EXPECT_TRUE(parsed.openURLsOnDesktop);
}

// Each headless turn is one line of the frame log: its number, then the wall
// and main-thread CPU milliseconds it took.
TEST_F(ApplicationTest, TheFrameLogHasALinePerTurn) {
    kl::TempDir dir("kl-frames");
    AppDelegateRecorder rec;
    pf::RunOptions options;
    options.frameTimesFile = dir.file("frames.txt");
    pf::Application* app = pf::Application::createHeadless(&rec, options);
    for (int i = 0; i < 3; ++i) app->runHeadlessTurn({});
    EXPECT_EQ(app->lastFrameTime().turn, 3);
    // Purged before the file is read, so the check does not depend on when the log reaches the
    // disk.
    pf::Application::purgeSharedApplication();
    std::ifstream in(dir.file("frames.txt"));
    long turn = 0;
    double wall = 0, cpu = 0;
    std::vector<long> turns;
    while (in >> turn >> wall >> cpu) {
        turns.push_back(turn);
        EXPECT_GE(wall, 0);
        EXPECT_GE(cpu, 0);  // not compared with the wall: a loaded machine's accounting may put it above
    }
    // The loop ends at the first failed read. Being at the end of the file shows that it ran out
    // of lines and did not stop at text that is no number.
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(turns, (std::vector<long>{1, 2, 3}));
}

// A headless run types into a text field through its script: a tap gives the
// field the keyboard, then text and keys follow.
struct Typist : pf::ApplicationDelegate {
    pf::Ref<pf::Window> window;
    pf::Ref<pf::TextField> field;
    std::string final;
    bool didFinishLaunching(pf::Application*, pf::Object*) override {
        window = pf::make<pf::Window>(CGRectMake(0, 0, 320, 480));
        field = pf::make<pf::TextField>(CGRectMake(100, 100, 200, 30));
        window->addSubview(field);
        window->makeKeyAndVisible();
        return true;
    }
    void willTerminate(pf::Application*) override {
        // The text is copied while the window is still up; the field then gives up the keyboard
        // before the window is released.
        final = field->text();
        field->resignFirstResponder();
        window = nullptr;
    }
};

TEST(HeadlessRun, AScriptTypesIntoTheFieldItTapped) {
    kl::TempDir dir("kl-typist");
    // The first text comes before any field has the keyboard and is lost. The tap at 150,115 falls
    // inside the field, which spans 100 to 300 across and 100 to 130 down. Then "pin 12" loses its
    // last character and gains a 3: "pin 13".
    dir.write("keys.txt", "1 type lost\n2 began 150 115\n3 ended 150 115\n4 type pin 12\n5 key backspace\n6 type 3\n");
    pf::RunOptions options;
    options.headless = true;
    // More frames than the script's last line, 6, so all of it has been played when the run ends.
    options.frames = 10;
    options.touchesFile = dir.file("keys.txt");
    Typist typist;
    EXPECT_EQ(pf::applicationMain(options, &typist), 0);
    EXPECT_EQ(typist.final, "pin 13");
}

// A thread the run started at its end (an upload) may still read the clock
// after the run is over: the headless clock outlives the application.
TEST(HeadlessRun, ItsClockOutlivesTheRunForAThreadStillReadingIt) {
    struct Starter : pf::ApplicationDelegate {
        std::thread reader;
        std::mutex m;
        std::condition_variable cv;
        bool runOver = false;
        // Still -1 if the thread never got to read, -2 if the clock it held was not the manual
        // one; both fail the final check.
        double read = -1;
        void willTerminate(pf::Application*) override {
            // The clock reference is taken here, while the run's clock is still installed. A call
            // to pf::clock() inside the thread could return the system clock.
            reader = std::thread([this, &clock = pf::clock()] {
                std::unique_lock lock(m);
                // The flag is tested under the lock, so a notify that comes before the wait is not
                // lost and a spurious wakeup does not end it.
                cv.wait(lock, [this] { return runOver; });
                read = clock.isManual() ? clock.now() : -2;
            });
        }
    } starter;
    pf::RunOptions options;
    options.headless = true;
    options.frames = 10;
    EXPECT_EQ(pf::applicationMain(options, &starter), 0);
    EXPECT_FALSE(pf::clock().isManual());  // the run put the system clock back
    {
        std::lock_guard lock(starter.m);
        starter.runOver = true;
    }
    starter.cv.notify_all();
    // Joining makes the value read visible here, and must come before starter is destroyed, since
    // the thread uses its members and a joinable std::thread ends the program when destroyed.
    starter.reader.join();
    EXPECT_GT(starter.read, 0.0);  // the run's own timeline, ten frames on
}

TEST(TouchScript, ParsesLinesAndNamesBadOnes) {
    std::vector<pf::ScriptedTouch> out;
    std::string err;
    // Comment lines, blank lines and trailing comments yield no entry, so five lines give three
    // touches. The optional last number is the finger.
    ASSERT_TRUE(
        pf::parseTouchScript("# tap\n10 began 240 160\n\n12 moved 250.5 160 # drag\n14 ended 250 160 1\n", out, &err));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].frame, 10);
    EXPECT_EQ(out[1].phase, pf::TouchPhase::Moved);
    EXPECT_FLOAT_EQ(out[1].point.x, 250.5f);
    EXPECT_EQ(out[2].finger, 1);

    // Keyboard lines: the typed text keeps its inner spaces.
    out.clear();
    ASSERT_TRUE(pf::parseTouchScript("20 type hello  world\n21 key backspace\n22 key return\n", out, &err)) << err;
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].kind, pf::ScriptedTouch::Kind::Text);
    EXPECT_EQ(out[0].text, "hello  world");
    EXPECT_EQ(out[1].kind, pf::ScriptedTouch::Kind::Key);
    // For a key line, the key's name is stored in the same text member that holds typed text.
    EXPECT_EQ(out[2].text, "return");

    // One defect each: missing or surplus fields, an unknown phase or key, a negative frame, a
    // finger out of range, a number that is not finite or has letters stuck to it.
    const char* bad[] = {"10 began 1",      "x began 1 2",   "10 pressed 1 2",   "-1 began 1 2",
                         "10 began 1 2 x",  "10 began 1 2x", "10 began 1 2 1 9", "10 began nan 2",
                         "10 began 1 2 -1", "10x began 1 2", "10 key escape",    "10 key"};
    for (const char* text : bad) {
        EXPECT_FALSE(pf::parseTouchScript(std::string("1 began 0 0\n") + text, out, &err)) << text;
        EXPECT_NE(err.find("line 2"), std::string::npos) << err;
    }
}

TEST(RunOptions, CommandLine) {
    const char* argv[] = {"kesklunge", "--headless",          "--frames", "120",    "--screenshot-dir",
                          "out",       "--screenshot-frames", "1,60",     "--seed", "7",
                          "--frame-times", "times.txt"};
    pf::RunOptions o;
    std::string msg;
    bool help = false;
    ASSERT_TRUE(pf::parseRunOptions(12, const_cast<char**>(argv), o, msg, help)) << msg;
    EXPECT_EQ(o.frameTimesFile, "times.txt");
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 120);
    EXPECT_EQ(o.screenshotFrames, (std::vector<long>{1, 60}));
    // A separate flag records that a seed was given, which the number alone could not tell.
    EXPECT_TRUE(o.seeded);
    EXPECT_EQ(o.seed, 7u);

    const char* bad[] = {"kesklunge", "--frames", "ten"};
    EXPECT_FALSE(pf::parseRunOptions(3, const_cast<char**>(bad), o, msg, help));
    EXPECT_NE(msg.find("--frames"), std::string::npos);
    // Options of the program above the platform, in the usage text and checked by their own rule.
    int stage = 0;
    // The callback judges the value: it returns false and fills in the error, and the parser puts
    // the option's name in front, giving "--stage: no such stage".
    const std::vector<pf::ExtraOption> extra = {
        {"--stage", "N", "a stage", [&](const std::string& v, std::string& error) {
             // atoi turns "x" into 0, so the check for a positive number also rejects text.
             stage = std::atoi(v.c_str());
             if (stage > 0) return true;
             error = "no such stage";
             return false;
         }}};
    const char* withStage[] = {"kesklunge", "--stage", "4"};
    EXPECT_TRUE(pf::parseRunOptions(3, const_cast<char**>(withStage), o, msg, help, extra)) << msg;
    EXPECT_EQ(stage, 4);
    const char* badStage[] = {"kesklunge", "--stage", "x"};
    EXPECT_FALSE(pf::parseRunOptions(3, const_cast<char**>(badStage), o, msg, help, extra));
    EXPECT_EQ(msg, "--stage: no such stage");
    EXPECT_FALSE(pf::parseRunOptions(3, const_cast<char**>(withStage), o, msg, help));  // unknown without it
    EXPECT_NE(pf::usageText("kesklunge", extra).find("--stage N"), std::string::npos);

    const char* helpArgs[] = {"kesklunge", "--help"};
    // Asking for help returns false just as an error does; the help flag tells the two apart, and
    // the message then carries the usage text.
    EXPECT_FALSE(pf::parseRunOptions(2, const_cast<char**>(helpArgs), o, msg, help));
    EXPECT_TRUE(help);
    EXPECT_NE(msg.find("--headless"), std::string::npos);
}

TEST(DisplayLink, OnManualClockFiresEveryFrameIntervalTurns) {
    pf::ScopedManualClock clock;
    int frames = 0;
    auto link = pf::make<pf::DisplayLink>([&](pf::DisplayLink*) { ++frames; });
    // An interval of 2 fires on every second turn, so ten turns make five calls.
    link->setFrameInterval(2);
    link->addToRunLoop();
    for (int i = 0; i < 10; ++i) pf::RunLoop::main().runOnce(0);
    EXPECT_EQ(frames, 5);
    link->setPaused(true);
    for (int i = 0; i < 4; ++i) pf::RunLoop::main().runOnce(0);
    EXPECT_EQ(frames, 5);
    // Unpaused before it is invalidated, so the count that stays at 5 is due to the invalidation
    // and not to the pause.
    link->setPaused(false);
    link->invalidate();
    for (int i = 0; i < 4; ++i) pf::RunLoop::main().runOnce(0);
    EXPECT_EQ(frames, 5);
}

TEST(DisplayLink, InvalidateFromInsideTheCallbackIsSafe) {
    pf::ScopedManualClock clock;
    int frames = 0;
    pf::Ref<pf::DisplayLink> link = pf::make<pf::DisplayLink>([&](pf::DisplayLink* l) {
        ++frames;
        l->invalidate();
        // The lambda holds link by reference, so this drops the test's own reference while the
        // link is still calling. Nothing may use l after this line.
        link = nullptr;  // the owner lets go during the call
    });
    link->addToRunLoop();
    // The first turn fires the callback; the other two must find nothing left to call.
    for (int i = 0; i < 3; ++i) pf::RunLoop::main().runOnce(0);
    EXPECT_EQ(frames, 1);
}

}  // namespace
