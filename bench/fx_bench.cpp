// Frame times of the engine effects, headless on a 960 x 640 pixel view
// through the director: a scene drawn plain, through a waves grid effect and
// through a page-turn transition; a 200 x 200-tile map scrolled one pixel a
// frame. One iteration is one frame, glFinish included.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/nodes/CCLayer.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/fx/CCActionGrid3D.h"
#include "engine/fx/CCTMXTiledMap.h"
#include "engine/fx/CCTransition.h"
#include "platform/crypto/Crypto.h"
#include "platform/gles/GL.h"
#include "platform/gles/GLContext.h"
#include "platform/graphics/PngFile.h"

namespace {

// Times engine drawing by repeating whole director frames inside the benchmark loop. Every
// benchmark first asks for the one shared director, built with its view and GL context on the
// first call; a failed setup is kept as null, so each later caller skips too. The drawing
// benchmarks build a scene, hand it to show, which draws one untimed frame, and then time
// drawScene followed by glFinish. The running scene outlives its benchmark and is replaced by the
// next one. The map benchmarks write their own input files before timing starts.
CCDirector* director() {
    static CCDirector* d = [] {
        pf::AutoreleasePool pool;
        if (!pf::egl::isInitialized() && !pf::egl::initHeadless()) return static_cast<CCDirector*>(nullptr);
        // At scale 1 a point is a pixel, so the sizes and positions below can be read as pixels.
        ccSetContentScaleFactor(1);
        CCDirector* dir = CCDirector::sharedDirector();
        EAGLView* view = EAGLView::viewWithFrame(CGRectMake(0, 0, 960, 640), kEAGLColorFormatRGBA8);
        if (!view) return static_cast<CCDirector*>(nullptr);
        dir->setOpenGLView(view);
        view->layoutIfNeeded();
        pf::GLContext::setCurrentContext(view->context());
        dir->setDepthTest(false);
        return dir;
    }();
    return d;
}

// A window-sized scene: a gradient backdrop and a grid of 64 sprites.
CCScene* busyScene() {
    CCScene* scene = CCScene::node();
    scene->addChild(CCLayerGradient::layerWithColor(ccc4(30, 60, 200, 255), ccc4(240, 200, 40, 255)));
    std::vector<uint8_t> px(64 * 64 * 4);
    // i counts bytes, so green wraps every 64 pixels, exactly one row: each row runs 0, 4, ... 252
    // from left to right.
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 255, px[i + 1] = uint8_t(i), px[i + 2] = 80, px[i + 3] = 255;
    pf::Ref<CCTexture2D> texture = pf::make<CCTexture2D>();
    texture->initWithData(px.data(), kCCTexture2DPixelFormat_RGBA8888, 64, 64, CGSizeMake(64, 64));
    for (int i = 0; i < 64; ++i) {
        CCSprite* s = CCSprite::spriteWithTexture(texture);
        // Integer division gives the row. The last sprite, i = 63, lands at (865, 586), still
        // inside the 960 x 640 view.
        s->setPosition(CGPointMake(60.0f + float(i % 8) * 115, 40.0f + float(i / 8) * 78));
        scene->addChild(s);
    }
    return scene;
}

// Makes the scene the running one (at once: the switch happens in the frame drawn here).
void show(CCDirector* d, CCScene* scene) {
    if (d->runningScene())
        d->replaceScene(scene);
    else
        d->runWithScene(scene);
    d->drawScene();
}

void runFrames(benchmark::State& state, CCDirector* d) {
    for (auto _ : state) {
        // Drained every frame, so autoreleased objects don't pile up over a long run.
        pf::AutoreleasePool frame;
        d->drawScene();
        // Waits for the drawing to complete; without it the time could cover little more than
        // issuing the commands.
        glFinish();
    }
}

void BM_ScenePlain(benchmark::State& state) {
    pf::AutoreleasePool pool;
    CCDirector* d = director();
    if (!d) return state.SkipWithError("no GL");
    show(d, busyScene());
    runFrames(state, d);
}
BENCHMARK(BM_ScenePlain)->Unit(benchmark::kMillisecond);

void BM_SceneThroughGridEffect(benchmark::State& state) {
    pf::AutoreleasePool pool;
    CCDirector* d = director();
    if (!d) return state.SkipWithError("no GL");
    CCScene* scene = busyScene();
    show(d, scene);
    // The 30 x 20 grid cuts the view into 32-pixel squares. A million seconds is over eleven days,
    // so the effect is still active in the last timed frame.
    scene->runAction(CCWaves3D::actionWithWaves(4, 20, ccg(30, 20), 1e6f));
    runFrames(state, d);
}
BENCHMARK(BM_SceneThroughGridEffect)->Unit(benchmark::kMillisecond);

void BM_PageTurnTransition(benchmark::State& state) {
    pf::AutoreleasePool pool;
    CCDirector* d = director();
    if (!d) return state.SkipWithError("no GL");
    // The transition needs a running scene to turn away from.
    show(d, busyScene());
    d->replaceScene(CCTransitionPageTurn::transitionWithDuration(1e6f, busyScene(), false));
    // Takes the switch to the transition outside the timed loop.
    d->drawScene();
    runFrames(state, d);
}
BENCHMARK(BM_PageTurnTransition)->Unit(benchmark::kMillisecond);

// A 200 x 200 map of 16-pixel tiles from a 256 x 256 sheet of 256 tiles.
std::string writeMap() {
    const std::string dir = "/tmp/kl-fx-bench-" + std::to_string(getpid());
    std::string command = "mkdir -p " + dir;
    if (std::system(command.c_str()) != 0) return {};
    pf::RGBAImage sheet;
    sheet.width = sheet.height = 256;
    sheet.pixels.resize(256 * 256 * 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = &sheet.pixels[(y * 256 + x) * 4];
            // Blue rises by 8 per tile step and peaks at (15 + 15) * 8 = 240, so it never wraps.
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t((x / 16 + y / 16) * 8), p[3] = 255;
        }
    pf::writePNG(dir + "/sheet.png", sheet);
    std::string gids;
    for (int i = 0; i < 200 * 200; ++i) {
        // Gid 0 would mean an empty cell, so ids run from 1 to 256. As 7 is odd, any 256 cells in
        // a row use every tile once: 1, 8, 15 and so on.
        const uint32_t g = 1 + uint32_t(i * 7) % 256;
        // Layer data holds 32-bit little-endian ids: 256 becomes the bytes 0, 1, 0, 0.
        for (int b = 0; b < 4; ++b) gids.push_back(char((g >> (8 * b)) & 0xFF));
    }
    const std::string tmx =
        "<map orientation=\"orthogonal\" width=\"200\" height=\"200\" tilewidth=\"16\" tileheight=\"16\">"
        "<tileset firstgid=\"1\" name=\"s\" tilewidth=\"16\" tileheight=\"16\"><image source=\"sheet.png\"/></tileset>"
        "<layer name=\"ground\" width=\"200\" height=\"200\"><data encoding=\"base64\">" +
        pf::crypto::base64Encode(gids) + "</data></layer></map>";
    FILE* f = std::fopen((dir + "/map.tmx").c_str(), "wb");
    if (!f) return {};
    std::fwrite(tmx.data(), 1, tmx.size(), f);
    std::fclose(f);
    return dir + "/map.tmx";
}

void BM_TiledMapLoad(benchmark::State& state) {
    pf::AutoreleasePool pool;
    // Called for its GL context, which the tile sheet's texture needs.
    if (!director()) return state.SkipWithError("no GL");
    const std::string path = writeMap();
    for (auto _ : state) {
        pf::AutoreleasePool frame;
        benchmark::DoNotOptimize(CCTMXTiledMap::tiledMapWithTMXFile(path));
    }
}
BENCHMARK(BM_TiledMapLoad)->Unit(benchmark::kMillisecond);

void BM_TiledMapScrolled(benchmark::State& state) {
    pf::AutoreleasePool pool;
    CCDirector* d = director();
    if (!d) return state.SkipWithError("no GL");
    CCTMXTiledMap* map = CCTMXTiledMap::tiledMapWithTMXFile(writeMap());
    if (!map) return state.SkipWithError("map not read");
    CCScene* scene = CCScene::node();
    scene->addChild(map);
    show(d, scene);
    float x = 0;
    for (auto _ : state) {
        pf::AutoreleasePool frame;
        x -= 1;
        // The map is 3200 pixels square. At x = -2200 its right edge is at 1000 and its top at
        // 2100, so tiles fill the view in every frame.
        if (x < -2200) x = 0;
        map->setPosition(CGPointMake(x, x / 2));
        d->drawScene();
        glFinish();
    }
}
BENCHMARK(BM_TiledMapScrolled)->Unit(benchmark::kMillisecond);

}  // namespace
