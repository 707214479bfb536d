// Sprites drawn standalone and through a batch node: the same pixels either way.

#include <gtest/gtest.h>

#include <functional>

#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteBatchNode.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "platform/gles/GL.h"
#include "tests/engine/helpers/TextureTestSupport.h"

namespace {

// Renders sprites and compares the resulting frames and draw call counts. One test builds the same
// scene twice, under a plain node and under a batch node, and expects equal pixels from both. The
// other draws fully transparent sprites with several blends to see which are skipped. Frames come
// from a sheet written to a temporary directory, so the sheet has to exist on disk before its
// plist is loaded, and the draw counters have to be switched on before a visit is measured.
class SpriteDraw : public kltex::EngineGLTest {
protected:
    void SetUp() override {
        kltex::EngineGLTest::SetUp();
        kltex::writeSheet(dir.path());
        CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile("sheet.plist");
    }
    kltex::TempDir dir;
    // Declared after dir because its initializer reads dir.path(); it is also destroyed first,
    // while the directory still exists.
    kltex::ScopedBundle bundle{dir.path()};

    // Adds the sprite before handing it back, so the flips, colours and scales set by callers
    // reach a sprite that is already in the tree, or already in the batch.
    static CCSprite* add(CCNode* parent, const char* frame, float x, float y, int z = 0) {
        CCSprite* s = CCSprite::spriteWithSpriteFrameName(frame);
        s->setPosition(CGPointMake(x, y));
        parent->addChild(s, z);
        return s;
    }

    // Flips, a rotated and a trimmed frame, opacity, colour, a texture with
    // alpha, a turned and scaled parent with children above and below it, skew.
    static void buildScene(CCNode* root) {
        add(root, "plain.png", 8, 56);
        add(root, "plain.png", 20, 56)->setFlipX(true);
        add(root, "plain.png", 32, 56)->setFlipY(true);
        CCSprite* both = add(root, "plain.png", 44, 56);
        both->setFlipX(true);
        both->setFlipY(true);
        add(root, "wide.png", 8, 44);
        add(root, "turned.png", 22, 44);
        add(root, "trimmed.png", 38, 44);
        add(root, "trimmed.png", 54, 44)->setFlipX(true);
        add(root, "white.png", 8, 30)->setOpacity(128);
        add(root, "white.png", 20, 30)->setColor(ccc3(255, 0, 128));
        CCSprite* tinted = add(root, "white.png", 32, 30);
        tinted->setColor(ccc3(0, 255, 0));
        tinted->setOpacity(200);
        add(root, "half.png", 44, 30);
        CCSprite* turned = add(root, "plain.png", 16, 12);
        turned->setRotation(90);
        turned->setScale(1.5f);
        add(turned, "white.png", 0, 0, -1)->setScale(0.75f);
        add(turned, "wide.png", 8, 8, 1);
        add(root, "plain.png", 44, 12)->setSkewX(20);
    }
};

TEST_F(SpriteDraw, StandaloneAndBatchedArePixelIdentical) {
    CCNode* root = CCNode::node();
    buildScene(root);
    pf::gl::setCounting(true);
    root->visit();
    const uint64_t standaloneCalls = pf::gl::counters().drawCalls;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const pf::RGBAImage standalone = readBack();
    EXPECT_TRUE(kl::matchesGolden(standalone, "sprite_scene", 2));

    // Without this the translucent sprites would blend over the first picture and the comparison
    // would fail.
    glClear(GL_COLOR_BUFFER_BIT);
    CCSpriteBatchNode* batch = CCSpriteBatchNode::batchNodeWithFile("sheet.png");
    buildScene(batch);
    pf::gl::resetCounters();
    batch->visit();
    EXPECT_EQ(pf::gl::counters().drawCalls, 1u);
    // Standalone, each of the 16 sprites costs one call, nested children included, so the count
    // equals the batch's descendants.
    EXPECT_EQ(standaloneCalls, batch->descendants()->count());
    const pf::RGBAImage batched = readBack();
    int differing = 0;
    for (size_t i = 0; i < batched.pixels.size(); ++i) differing += batched.pixels[i] != standalone.pixels[i];
    EXPECT_EQ(differing, 0);
    if (differing) kl::matchesGolden(batched, "sprite_scene_batched_differs", 0);
}

// A sprite that cannot change the frame is not drawn; one that can, even at
// opacity 0, is. Over a grey frame: the draw calls made and whether a pixel
// under the sprite changed.
TEST_F(SpriteDraw, OnlySpritesThatCannotChangeTheFrameAreSkipped) {
    struct Case {
        const char* what;
        bool premultiplied;
        ccBlendFunc blend;
        bool drawn;
    };
    const Case cases[] = {
        {"premultiplied, the usual blend", true, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, false},
        {"straight alpha, alpha blend", false, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, false},
        {"premultiplied, additive", true, {GL_ONE, GL_ONE}, false},
        {"straight alpha, the premultiplied blend adds its colour", false, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, true},
        {"a blend that replaces the frame", true, {GL_ONE, GL_ZERO}, true},
    };
    for (const Case& c : cases) {
        // Mid grey leaves room to go either way: an added colour brightens it and a replaced pixel
        // turns darker.
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const pf::RGBAImage before = readBack();
        CCSprite* sprite = CCSprite::spriteWithSpriteFrameName("white.png");
        sprite->setPosition(CGPointMake(32, 32));
        // Decides what opacity 0 does to the colour. Premultiplied white becomes (0, 0, 0, 0) and
        // adds nothing under GL_ONE, while straight white stays (1, 1, 1, 0), so GL_ONE adds full
        // white: 1 + 0.5 clamps to 1.
        sprite->setOpacityModifyRGB(c.premultiplied);
        sprite->setOpacity(0);
        sprite->setBlendFunc(c.blend);
        pf::gl::setCounting(true);
        pf::gl::resetCounters();
        sprite->visit();
        EXPECT_EQ(pf::gl::counters().drawCalls, c.drawn ? 1u : 0u) << c.what;
        EXPECT_EQ(readBack().pixels != before.pixels, c.drawn) << c.what;
    }
}

}  // namespace
