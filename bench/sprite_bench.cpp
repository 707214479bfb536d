// Frame time of N moving 32 x 32 sprites from one sheet in one batch node,
// updated and drawn headless on the game's canvas: 480 x 320 points at content
// scale 2 (960 x 640 pixels). One iteration is one frame: every sprite moves,
// the batch node rewrites the dirty quads and draws them with one call, and
// glFinish waits for the pixels. The real time is the frame time; the CPU time
// is the engine's share on the calling thread (the software rasterizer works on
// threads of its own). sprite_present_bench runs the same scene through the
// present path, headless and in a window.

#include <benchmark/benchmark.h>

#include "bench/SpriteScene.h"
#include "platform/gles/GL.h"
#include "platform/gles/GLContext.h"

namespace {

bool makeContextCurrent() {
    static pf::Ref<pf::GLContext> context;
    if (context) return true;
    if (!pf::egl::isInitialized() && !pf::egl::initHeadless()) return false;
    context = pf::GLContext::create(nullptr, bench::kWidth, bench::kHeight);
    if (!context || !pf::GLContext::setCurrentContext(context)) return false;
    bench::setUpCanvas();
    return true;
}

void BM_SpriteBatchFrame(benchmark::State& state) {
    if (!makeContextCurrent()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    pf::AutoreleasePool pool;
    const int n = static_cast<int>(state.range(0));
    bench::SpriteScene scene(n);
    for (auto _ : state) {
        scene.drawFrame();
        glFinish();
    }
    state.counters["sprites"] = n;
}

BENCHMARK(BM_SpriteBatchFrame)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
