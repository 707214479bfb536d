// Start-up timer: runs the game for one frame, again and again, and reports the
// time from exec to the end of the run (the first frame presented, then the
// shutdown). Headless by default; with --window in a window (run it under
// xvfb-run). Saved progress goes to a scratch folder.
//
//   bench_startup [--window] [--rounds N] [GAME]   (GAME: ../app/kesklunge beside this program)

#include <fcntl.h>
#include <spawn.h>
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

double runOnce(const std::string& game, bool window) {
    std::vector<std::string> args = {game, "--frames", "1"};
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
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", game.c_str(), status);
        return -1;
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    bool window = false;
    int rounds = 10;
    std::string game = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../app/kesklunge").string();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0) {
            window = true;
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
    runOnce(game, window);  // warms the file cache
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double ms = runOnce(game, window);
        if (ms < 0) return 1;
        times.push_back(ms);
    }
    std::filesystem::remove_all(scratch);
    std::sort(times.begin(), times.end());
    std::printf("exec -> one frame -> exit, %s, %d rounds: median %.1f ms, min %.1f ms, max %.1f ms\n",
                window ? "window" : "headless", rounds, times[times.size() / 2], times.front(), times.back());
    return 0;
}
