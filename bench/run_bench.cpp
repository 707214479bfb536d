// Frame time of a standard run: the whole application on stage 2 (speed class
// 3, 960 x 640 pixels, headless), one iteration one display refresh: the run's
// logic, the scene drawn, glFinish. The hero keeps its lives and passes
// obstacles so the run goes on for as long as the benchmark does. Counters:
// the median and 95th-percentile frame in milliseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "framework/V15ETMgr.h"
#include "game/BasicGameET.h"
#include "game/V15Hero.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gles/GL.h"
#include "platform/ui/Application.h"
#include "platform/ui/Touch.h"

namespace {

struct Run {
    std::unique_ptr<pf::ScopedManualClock> clock;
    std::unique_ptr<AppDelegate> delegate;
    pf::Application* app = nullptr;

    BasicGameET* game() const { return dynamic_cast<BasicGameET*>(V15ETMgr::sharedMgr()->getET(kETGame)); }
    void frame() {
        pf::AutoreleasePool pool;
        (*clock)->advance(1.0 / 60);
        pf::RunLoop::main().runOnce(0);
        if (BasicGameET* g = game()) {
            g->player()->setIsNoLifeMode(true);
            if (!g->player()->isImmortal()) g->player()->setIsImmortal(true);
        }
        glFinish();
    }
};

Run& startRun() {
    static Run run;
    if (run.app) return run;
    pf::AutoreleasePool pool;
    char dir[] = "/tmp/kl-bench-XXXXXX";
    if (::mkdtemp(dir)) ::setenv("XDG_DATA_HOME", dir, 1);
    run.clock = std::make_unique<pf::ScopedManualClock>(10.0);
    AppDelegate::setStartStage(2);
    run.delegate = std::make_unique<AppDelegate>();
    pf::RunOptions options;
    options.seeded = true;
    options.seed = 1;
    run.app = pf::Application::createHeadless(run.delegate.get(), options);
    for (int i = 0; i < 30; ++i) run.frame();
    run.app->injectTouch(0, pf::TouchPhase::Began, CGPoint{240, 160});
    run.app->injectTouch(0, pf::TouchPhase::Ended, CGPoint{240, 160});
    for (int i = 0; i < 240; ++i) run.frame();
    return run;
}

void BM_RunFrame(benchmark::State& state) {
    Run& run = startRun();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        run.frame();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
}
BENCHMARK(BM_RunFrame)->Unit(benchmark::kMillisecond)->Iterations(1200);

}  // namespace
