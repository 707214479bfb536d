#include "bench/SpriteScene.h"

#include <cstdint>

#include "engine/core/base/ccMacros.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "platform/gles/GL.h"
#include "platform/graphics/Image.h"

namespace bench {

namespace {
constexpr int kFramesPerSide = 8;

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
}  // namespace

void setUpCanvas() {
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
}

SpriteScene::SpriteScene(int n) {
    pf::AutoreleasePool pool;
    ccSetContentScaleFactor(2);
    sheet_ = makeSheet();
    std::vector<pf::Ref<CCSpriteFrame>> frames;
    for (int i = 0; i < kFramesPerSide * kFramesPerSide; ++i)
        frames.emplace_back(CCSpriteFrame::frameWithTexture(
            sheet_, CGRectMake(float(i % kFramesPerSide) * 32, float(i / kFramesPerSide) * 32, 32, 32)));
    batch_ = pf::make<CCSpriteBatchNode>();
    batch_->initWithTexture(sheet_, kCCSpriteBatchNodeDefaultCapacity);
    movers_.reserve(static_cast<size_t>(n));
    uint32_t seed = 1;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < n; ++i) {
        CCSprite* s = CCSprite::spriteWithSpriteFrame(frames[static_cast<size_t>(i) % frames.size()]);
        batch_->addChild(s, i % 3);
        movers_.push_back({s, next() * 480, next() * 320, next() * 4 - 2, next() * 4 - 2});
    }
}

SpriteScene::~SpriteScene() {
    batch_->removeAllChildrenWithCleanup(true);
    ccSetContentScaleFactor(1);
}

void SpriteScene::drawFrame() {
    for (Mover& m : movers_) {
        m.x += m.vx;
        m.y += m.vy;
        if (m.x < 0 || m.x > 480) m.vx = -m.vx;
        if (m.y < 0 || m.y > 320) m.vy = -m.vy;
        m.sprite->setPosition(CGPointMake(m.x, m.y));
    }
    glClear(GL_COLOR_BUFFER_BIT);
    batch_->visit();
}

}  // namespace bench
