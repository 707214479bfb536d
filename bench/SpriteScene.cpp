/*
 * Builds a scene of moving sprites and draws it frame by frame through one batch node. The
 * constructor cuts the sheet into frames and hangs the sprites on the batch; drawFrame then copies
 * each mover's position to the sprite of the same index. Both rely on the GL state from
 * setUpCanvas.
 */
#include "bench/SpriteScene.h"

#include <cstdint>

#include "engine/core/base/ccMacros.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "platform/gles/GL.h"
#include "platform/graphics/Image.h"

namespace bench {

namespace {
pf::Ref<CCTexture2D> makeSheet() {
    pf::Ref<CCTexture2D> texture = pf::make<CCTexture2D>();
    pf::AutoreleasePool pool;
    texture->initWithImage(pf::Image::imageWithRGBA(kSheetSide, kSheetSide, sheetPixels(), true));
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
    // The source factor is one because the sheet's colours are already multiplied by their alpha.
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
    // Rectangles are in points: i = 13 is column 5, row 1, so its origin is (160, 32), pixel (320,
    // 64) at scale 2.
    for (int i = 0; i < kFramesPerSide * kFramesPerSide; ++i)
        frames.emplace_back(CCSpriteFrame::frameWithTexture(
            sheet_, CGRectMake(float(i % kFramesPerSide) * 32, float(i / kFramesPerSide) * 32, 32, 32)));
    batch_ = pf::make<CCSpriteBatchNode>();
    batch_->initWithTexture(sheet_, kCCSpriteBatchNodeDefaultCapacity);
    movers_ = makeMovers(n);
    sprites_.reserve(movers_.size());
    for (int i = 0; i < n; ++i) {
        CCSprite* s = CCSprite::spriteWithSpriteFrame(frames[static_cast<size_t>(i) % frames.size()]);
        batch_->addChild(s, i % 3);
        // A plain pointer, valid only while the batch keeps the sprite as its child.
        sprites_.push_back(s);
    }
}

SpriteScene::~SpriteScene() {
    batch_->removeAllChildrenWithCleanup(true);
    ccSetContentScaleFactor(1);
}

void SpriteScene::drawFrame() {
    for (size_t i = 0; i < movers_.size(); ++i) {
        Mover& m = movers_[i];
        m.step();
        sprites_[i]->setPosition(CGPointMake(m.x, m.y));
    }
    glClear(GL_COLOR_BUFFER_BIT);
    batch_->visit();
}

}  // namespace bench
