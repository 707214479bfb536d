// Frame times of a scripted stage-2 run on the path the game itself takes: what
//
//   kesklunge --headless --stage 2 --seed 11 --touches tests/game/runs/stage2_lives.txt --frames 1200
//
// runs (the sound device opened in the background, the application launched,
// then the main loop's headless turns with the script's touches at their
// turns), one iteration one turn, timed from the turn's start to its
// autorelease pool drained, as --frame-times logs it. The same turns in that
// log have the same figures. Counters: the median, 95th-percentile and slowest
// turn in wall milliseconds, and the median main-thread CPU milliseconds.
// Each repetition plays the run from its start, as a new process of the game
// would: a save folder, clock, delegate and game objects of its own.
//
//   bench_run [--benchmark_...]   (KL_RUN_SCRIPT: another touch script)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "platform/audio/DefaultDevice.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "tests/helpers/app/HeadlessApp.h"

namespace {

constexpr long kTurns = 1200;

std::string scriptPath() {
    if (const char* s = std::getenv("KL_RUN_SCRIPT"); s && *s) return s;
    return KL_SOURCE_DIR "/tests/game/runs/stage2_lives.txt";
}

double percentile(std::vector<double> v, int p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<size_t>(p) / 100)];
}

void BM_ScriptedRun(benchmark::State& state) {
    char dir[] = "/tmp/kl-bench-XXXXXX";
    if (::mkdtemp(dir)) ::setenv("XDG_DATA_HOME", dir, 1);
    pf::UserDefaults::resetStandardUserDefaults();
    // The executable's clock: manual, one refresh a turn, from 0.
    pf::ScopedManualClock clock(0.0);
    pf::openDefaultAudioDeviceInBackground();
    AppDelegate::resetFlags();
    AppDelegate::setStartStage(2);
    auto delegate = std::make_unique<AppDelegate>();
    pf::RunOptions options;
    options.seeded = true;
    options.seed = 11;
    options.touchesFile = scriptPath();
    pf::Application* app = nullptr;
    {
        pf::AutoreleasePool launchPool;
        app = pf::Application::createHeadless(delegate.get(), options);
    }

    std::vector<double> wall, cpu;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        app->runHeadlessTurn();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ms / 1000);
        wall.push_back(ms);
        cpu.push_back(app->lastFrameTime().cpuMs);
    }
    state.counters["median_ms"] = percentile(wall, 50);
    state.counters["p95_ms"] = percentile(wall, 95);
    state.counters["max_ms"] = percentile(wall, 100);
    state.counters["cpu_median_ms"] = percentile(cpu, 50);
    {
        pf::AutoreleasePool endPool;
        app->injectTerminate();  // saves, as the run's end does
    }
    pf::Application::purgeSharedApplication();
    delegate.reset();
    kl::purgeGameSingletons();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ScriptedRun)->Unit(benchmark::kMillisecond)->Iterations(kTurns)->UseManualTime();

}  // namespace
