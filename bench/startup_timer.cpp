// Start-up timer: runs the game for a frame or a few, again and again, and
// reports the time from exec to frame N presented (when the screenshot of that
// frame, taken right after its present, appears in a watched folder; N is 1
// unless --frame says otherwise: the game's first two frames are black, the
// logo fades in from the third) and to the end of the run (after the shutdown).
// Headless by default; with --window in a window (run it under xvfb-run).
// Saved progress goes to a scratch folder.
//
//   bench_startup [--window] [--rounds N] [--frame N] [GAME]   (GAME: ../app/kesklunge beside this program)

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Times {
    double firstFrame = -1;
    double exit = -1;
};

// Waits for the frame's screenshot ("frame_NNNNN.png") to appear in the folder
// `watch` watches; false when the child ended first.
bool waitForScreenshot(int watch, pid_t pid) {
    for (;;) {
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; got > 0 && at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len && std::strncmp(e->name, "frame_", 6) == 0) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
    }
}

Times runOnce(const std::string& game, bool window, const std::string& shots, int frame) {
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, shots.c_str(), IN_CREATE) < 0) {
        std::perror("inotify");
        return {};
    }
    const std::string n = std::to_string(frame);
    std::vector<std::string> args = {game, "--frames", n, "--screenshot-dir", shots, "--screenshot-frames", n};
    if (!window) args.push_back("--headless");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int err = posix_spawn(&pid, game.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", game.c_str(), std::strerror(err));
        close(watch);
        return {};
    }
    const auto since = [start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    Times times;
    if (waitForScreenshot(watch, pid)) {
        times.firstFrame = since();
        int status = 0;
        waitpid(pid, &status, 0);
        times.exit = since();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) times = {};
    }
    close(watch);
    if (times.exit < 0) std::fprintf(stderr, "%s failed or drew no frame\n", game.c_str());
    return times;
}

void report(const char* what, const char* mode, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("exec -> %s, %s, %zu rounds: median %.1f ms, min %.1f ms, max %.1f ms\n", what, mode, times.size(),
                times[times.size() / 2], times.front(), times.back());
}

}  // namespace

int main(int argc, char** argv) {
    bool window = false;
    int rounds = 10;
    int frame = 1;
    std::string game = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../app/kesklunge").string();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0) {
            window = true;
        } else if (std::strcmp(argv[i], "--frame") == 0 && i + 1 < argc) {
            frame = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            game = argv[i];
        }
    }
    if (window && !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "--window needs a display (run under xvfb-run)\n");
        return 2;
    }
    char scratch[] = "/tmp/kl-startup-XXXXXX";
    if (!mkdtemp(scratch)) return 1;
    setenv("XDG_DATA_HOME", scratch, 1);
    const std::string shots = std::string(scratch) + "/shots";
    runOnce(game, window, shots, frame);  // warms the file cache
    std::vector<double> firstFrames, exits;
    for (int i = 0; i < rounds; ++i) {
        const Times t = runOnce(game, window, shots, frame);
        if (t.exit < 0) {
            std::filesystem::remove_all(scratch);
            return 1;
        }
        firstFrames.push_back(t.firstFrame);
        exits.push_back(t.exit);
    }
    std::filesystem::remove_all(scratch);
    const char* mode = window ? "window" : "headless";
    const std::string f = "frame " + std::to_string(frame);
    report((f + " presented").c_str(), mode, firstFrames);
    report((f + " -> exit").c_str(), mode, exits);
    return 0;
}
