// Frame time of N moving 32 x 32 sprites from one sheet in one batch node,
// updated and drawn headless on the game's canvas: 480 x 320 points at content
// scale 2 (960 x 640 pixels). One iteration is one frame: every sprite moves,
// the batch node rewrites the dirty quads and draws them with one call, and
// glFinish waits for the pixels. The real time is the frame time; the CPU time
// is the engine's share on the calling thread (the software rasterizer works on
// threads of its own).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/core/base/ccMacros.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteBatchNode.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/textures/CCTexture2D.h"
#include "platform/gles/GL.h"
#include "platform/gles/GLContext.h"
#include "platform/graphics/Image.h"

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 640;
constexpr int kFramesPerSide = 8;  // an 8 x 8 sheet of 32-point (64-pixel) frames

bool makeContextCurrent() {
    static pf::Ref<pf::GLContext> context;
    if (context) return true;
    if (!pf::egl::isInitialized() && !pf::egl::initHeadless()) return false;
    context = pf::GLContext::create(nullptr, kWidth, kHeight);
    if (!context || !pf::GLContext::setCurrentContext(context)) return false;
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0, kWidth, 0, kHeight, -1024, 1024);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    return true;
}

// A 512 x 512 sheet: 64 frames, each a coloured disc on transparency.
pf::Ref<CCTexture2D> makeSheet() {
    const int side = 64 * kFramesPerSide;
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int fx = x / 64, fy = y / 64, cx = x % 64 - 32, cy = y % 64 - 32;
            if (cx * cx + cy * cy > 30 * 30) continue;
            uint8_t* p = &pixels[(static_cast<size_t>(y) * side + x) * 4];
            p[0] = static_cast<uint8_t>(fx * 32);
            p[1] = static_cast<uint8_t>(fy * 32);
            p[2] = 200;
            p[3] = 255;
        }
    pf::Ref<CCTexture2D> texture = pf::make<CCTexture2D>();
    pf::AutoreleasePool pool;
    texture->initWithImage(pf::Image::imageWithRGBA(side, side, std::move(pixels), true));
    return texture;
}

struct Mover {
    CCSprite* sprite;
    float x, y, vx, vy;
};

void BM_SpriteBatchFrame(benchmark::State& state) {
    if (!makeContextCurrent()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    pf::AutoreleasePool pool;
    ccSetContentScaleFactor(2);
    pf::Ref<CCTexture2D> sheet = makeSheet();
    std::vector<pf::Ref<CCSpriteFrame>> frames;
    for (int i = 0; i < kFramesPerSide * kFramesPerSide; ++i)
        frames.emplace_back(CCSpriteFrame::frameWithTexture(
            sheet, CGRectMake(float(i % kFramesPerSide) * 32, float(i / kFramesPerSide) * 32, 32, 32)));

    const int n = static_cast<int>(state.range(0));
    pf::Ref<CCSpriteBatchNode> batch = pf::make<CCSpriteBatchNode>();
    batch->initWithTexture(sheet, kCCSpriteBatchNodeDefaultCapacity);
    std::vector<Mover> movers;
    movers.reserve(static_cast<size_t>(n));
    uint32_t seed = 1;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < n; ++i) {
        CCSprite* s = CCSprite::spriteWithSpriteFrame(frames[static_cast<size_t>(i) % frames.size()]);
        batch->addChild(s, i % 3);
        movers.push_back({s, next() * 480, next() * 320, next() * 4 - 2, next() * 4 - 2});
    }

    for (auto _ : state) {
        for (Mover& m : movers) {
            m.x += m.vx;
            m.y += m.vy;
            if (m.x < 0 || m.x > 480) m.vx = -m.vx;
            if (m.y < 0 || m.y > 320) m.vy = -m.vy;
            m.sprite->setPosition(CGPointMake(m.x, m.y));
        }
        glClear(GL_COLOR_BUFFER_BIT);
        batch->visit();
        glFinish();
    }
    state.counters["sprites"] = n;
    batch->removeAllChildrenWithCleanup(true);
    ccSetContentScaleFactor(1);
}

BENCHMARK(BM_SpriteBatchFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
