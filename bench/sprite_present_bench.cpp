// The sprite scene (bench/SpriteScene.h) through the present path the game
// uses: an engine context draws into the drawable's framebuffer (the window's
// own while the window is the frame's size, else an RGB565 renderbuffer as the
// game asks) and presents it. Headless by default; with --window in a real
// window (run it under xvfb-run); with --copy in a window one pixel wider than
// the frame, where each frame is rendered offscreen and copied into the window
// by a second context. sprite_scene.sh runs them interleaved.
// One iteration is one frame: move, clear, draw, present, glFinish. With no
// sprites it measures what presenting an empty frame costs (in a window: the swap).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/SpriteScene.h"
#include "platform/gles/GL.h"
#include "platform/gles/GLContext.h"
#include "platform/ui/Application.h"

namespace {

bool gWindow = false;
bool gCopy = false;

struct Target {
    pf::Ref<pf::GLDrawable> drawable;
    pf::Ref<pf::GLContext> context;
    GLuint framebuffer = 0;
    GLuint renderbuffer = 0;

    GLuint drawFramebuffer() const { return drawable->drawsInPlace() ? 0 : framebuffer; }
};

Target* target() {
    static Target* t = nullptr;
    static bool tried = false;
    if (tried) return t;
    tried = true;
    pf::Ref<pf::GLDrawable> drawable;
    if (gWindow) {
        pf::RunOptions options;
        if (gCopy) {
            options.windowWidth = bench::kWidth + 1;
            options.windowHeight = bench::kHeight;
        }
        drawable = pf::openWindowDrawable(options);
    } else if (pf::egl::initHeadless()) {
        drawable = pf::make<pf::GLDrawable>(bench::kWidth, bench::kHeight);
    }
    if (!drawable) return nullptr;
    auto* made = new Target;
    made->drawable = drawable;
    made->context = pf::GLContext::create();
    if (!made->context || !pf::GLContext::setCurrentContext(made->context)) return nullptr;
    glGenFramebuffersOES(1, &made->framebuffer);
    glGenRenderbuffersOES(1, &made->renderbuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, made->framebuffer);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, made->renderbuffer);
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, made->renderbuffer);
    if (!made->context->renderbufferStorageFromDrawable(GL_RENDERBUFFER_OES, drawable)) return nullptr;
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, made->drawFramebuffer());
    bench::setUpCanvas();
    t = made;
    return t;
}

void BM_SpritePresentFrame(benchmark::State& state) {
    Target* t = target();
    if (!t) {
        state.SkipWithError(gWindow ? "no window" : "no headless GL context");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    bench::SpriteScene scene(n);
    // Where the frame's time goes: issuing the draw, presenting (the software
    // renderer finishes the frame there when the present reads it), the finish.
    using Clock = std::chrono::steady_clock;
    Clock::duration drawing{}, presenting{}, finishing{};
    for (auto _ : state) {
        const auto start = Clock::now();
        scene.drawFrame();
        const auto drawn = Clock::now();
        glBindRenderbufferOES(GL_RENDERBUFFER_OES, t->renderbuffer);
        t->context->presentRenderbuffer(GL_RENDERBUFFER_OES);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, t->drawFramebuffer());
        const auto presented = Clock::now();
        glFinish();
        drawing += drawn - start;
        presenting += presented - drawn;
        finishing += Clock::now() - presented;
    }
    const auto perFrameMs = [&state](Clock::duration d) {
        return benchmark::Counter(std::chrono::duration<double, std::milli>(d).count() / double(state.iterations()));
    };
    state.counters["draw_ms"] = perFrameMs(drawing);
    state.counters["present_ms"] = perFrameMs(presenting);
    state.counters["finish_ms"] = perFrameMs(finishing);
    state.counters["sprites"] = n;
    state.counters["window"] = gWindow ? (gCopy ? 2 : 1) : 0;
}

BENCHMARK(BM_SpritePresentFrame)->Apply(bench::frameCases);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0 || std::strcmp(argv[i], "--copy") == 0) {
            gWindow = true;
            gCopy = gCopy || argv[i][2] == 'c';
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
