// The game against hostile servers: a headless run of the whole game with
// every service on the stand-in, once answering normally and once for each
// hostile answer (a body without end, a dripping body, a gzip bomb, a huge
// length, redirects to another host and to a file). Counters: frames per wall
// second (fps; the game should keep at least 50 of its 60) and the run's peak
// resident memory (peak_MB), with its excess over the normal run (extra_MB;
// it should stay under 64).
//
//   bench_hostile_services [benchmark options]   (KL_GAME: the game, default ../app/kesklunge beside this program)

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/standin/Standin.h"

extern char** environ;

namespace {

constexpr int kFrames = 900;

struct RunResult {
    double seconds = 0;
    double peakMB = 0;
    bool ok = false;
};

std::string gamePath() {
    if (const char* game = std::getenv("KL_GAME"); game && *game) return game;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / ".." / "app" / "kesklunge").string();
}

RunResult runGame(const std::string& services) {
    RunResult result;
    char dir[] = "/tmp/kl-hostile-XXXXXX";
    if (!mkdtemp(dir)) return result;
    std::vector<std::string> args = {gamePath(), "--headless", "--frames", std::to_string(kFrames), "--services",
                                     services};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 14) != "XDG_DATA_HOME=") env.emplace_back(*e);
    env.push_back(std::string("XDG_DATA_HOME=") + dir);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            result.peakMB = usage.ru_maxrss / 1024.0;
            result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}

void report(benchmark::State& state, const RunResult& run, double baselineMB) {
    if (!run.ok) state.SkipWithError("the game did not end well");
    state.SetIterationTime(run.seconds);
    state.counters["fps"] = run.seconds > 0 ? kFrames / run.seconds : 0;
    state.counters["peak_MB"] = run.peakMB;
    if (baselineMB > 0) state.counters["extra_MB"] = run.peakMB - baselineMB;
}

double gBaselineMB = 0;

void BM_NormalServices(benchmark::State& state) {
    standin::Options options;
    options.https = false;
    standin::Standin server(options);
    for (auto _ : state) {
        RunResult run = runGame(server.httpBase());
        gBaselineMB = run.peakMB;
        report(state, run, 0);
    }
}

void BM_HostileServices(benchmark::State& state) {
    standin::Hostile hostile = standin::allHostileAnswers().at(static_cast<size_t>(state.range(0)));
    state.SetLabel(standin::hostileName(hostile));
    standin::Options options;
    options.https = false;
    standin::Standin server(options);
    server.script("/", {.hostile = hostile});
    for (auto _ : state) report(state, runGame(server.httpBase()), gBaselineMB);
}

}  // namespace

BENCHMARK(BM_NormalServices)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_HostileServices)
    ->DenseRange(0, static_cast<int>(standin::allHostileAnswers().size()) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
