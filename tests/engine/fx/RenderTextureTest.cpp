/*
 * Draws into an off-screen texture and checks the picture by three routes: raw bytes, saved image
 * files, and the render texture's own sprite in a running scene. Drawing happens between
 * beginWithClear and end, and the reads follow end. The boxes of knownScene sit off centre over a
 * blue clear, so a flipped picture or wrong blending changes the probed colours.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/base/ccMacros.h"
#include "engine/core/nodes/CCLayer.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/fx/CCRenderTexture.h"
#include "platform/foundation/Value.h"
#include "platform/gles/GL.h"
#include "platform/graphics/Image.h"
#include "tests/engine/fx/FxTestSupport.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/TempDir.h"

namespace {

using RenderTextureTest = klfx::DirectorTest;

// Two coloured boxes: red at (4, 4) 8 x 8 and a half-transparent green strip at (0, 20).
CCNode* knownScene() {
    CCNode* root = CCNode::node();
    CCLayerColor* red = CCLayerColor::layerWithColor(ccc4(255, 0, 0, 255), 8, 8);
    red->setPosition(CGPointMake(4, 4));
    root->addChild(red);
    CCLayerColor* green = CCLayerColor::layerWithColor(ccc4(0, 255, 0, 128), 32, 4);
    green->setPosition(CGPointMake(0, 20));
    root->addChild(green);
    return root;
}

TEST_F(RenderTextureTest, TextureSizesFollowTheContentScale) {
    CCRenderTexture* rt = CCRenderTexture::renderTextureWithWidth(480, 320);
    ASSERT_NE(rt, nullptr);
    // Both 480 and 320 round up to 512, the next power of two.
    EXPECT_EQ(rt->sprite()->texture()->pixelsWide(), 512u);
    EXPECT_EQ(rt->sprite()->texture()->pixelsHigh(), 512u);
    EXPECT_FLOAT_EQ(rt->sprite()->scaleY(), -1);
    pf::Data* raw = rt->getUIImageAsDataFromBuffer(kCCImageFormatRawData);
    ASSERT_NE(raw, nullptr);
    // The data covers the 480 x 320 asked for, not the 512 x 512 texture behind it.
    EXPECT_EQ(raw->length(), 480u * 320 * 4);

    ccSetContentScaleFactor(2);
    // Factor 2 turns 480 x 320 points into 960 x 640 pixels, and 960 rounds up to 1024.
    CCRenderTexture* hd = CCRenderTexture::renderTextureWithWidth(480, 320);
    EXPECT_EQ(hd->sprite()->texture()->pixelsWide(), 1024u);
    EXPECT_EQ(hd->sprite()->texture()->contentSizeInPixels(), CGSizeMake(960, 640));
    pf::Image* image = hd->getUIImageFromBuffer();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 960);
    EXPECT_EQ(image->height(), 640);
    // The factor is global and would change the sizes of whatever is created next.
    ccSetContentScaleFactor(1);
    EXPECT_EQ(CCRenderTexture::renderTextureWithWidth(0, 10), nullptr);
}

TEST_F(RenderTextureTest, KnownSceneReadsBackUprightAndSavesPNG) {
    director_->setProjection(kCCDirectorProjection2D);
    CCRenderTexture* rt = CCRenderTexture::renderTextureWithWidth(32, 32);
    GLfloat before[4] = {0.25f, 0.5f, 0.75f, 1};
    glClearColor(before[0], before[1], before[2], before[3]);
    rt->beginWithClear(0, 0, 1, 1);
    GLfloat during[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, during);
    knownScene()->visit();
    rt->end();
    // Read between begin and end, the clear colour is already the caller's again and not the 0, 0,
    // 1 passed to beginWithClear.
    EXPECT_FLOAT_EQ(during[0], 0.25f);
    EXPECT_FLOAT_EQ(during[2], 0.75f);

    pf::Data* raw = rt->getUIImageAsDataFromBuffer(kCCImageFormatRawData);
    ASSERT_NE(raw, nullptr);
    ASSERT_EQ(raw->length(), 32u * 32 * 4);
    // Rows top first: (x, y from the bottom) is at row 31 - y.
    auto px = [&](int x, int y) { return raw->bytes() + ((31 - y) * 32 + x) * 4; };
    EXPECT_EQ(px(6, 6)[0], 255);
    EXPECT_EQ(px(6, 6)[2], 0);
    EXPECT_EQ(px(20, 6)[2], 255);  // the blue clear
    EXPECT_NEAR(px(10, 21)[1], 128, 2);
    // The strip lets 255 * (1 - 128 / 255) = 127 of the blue through.
    EXPECT_NEAR(px(10, 21)[2], 127, 2);  // green at 128 over blue

    kl::TempDir bundle;
    ASSERT_TRUE(rt->saveBuffer(bundle.file("shot.png"), kCCImageFormatPNG));
    pf::RGBAImage back;
    ASSERT_TRUE(pf::readPNG(bundle.file("shot.png"), back));
    ASSERT_EQ(back.width, 32);
    EXPECT_EQ(back.pixel(6, 31 - 6)[0], 255);
    EXPECT_EQ(back.pixel(20, 31 - 6)[2], 255);
    ASSERT_TRUE(rt->saveBuffer(bundle.file("shot.jpg")));
    pf::Image* jpeg = pf::Image::imageWithContentsOfFile(bundle.file("shot.jpg"));
    ASSERT_NE(jpeg, nullptr);
    // The wide tolerance leaves room for lossy compression.
    EXPECT_NEAR(jpeg->pixels()[((31 - 6) * 32 + 6) * 4], 255, 12);
    EXPECT_FALSE(rt->saveBuffer(bundle.file("no/such/folder/x.png"), kCCImageFormatPNG));

    // Shown through its sprite the picture stands upright in the scene.
    CCScene* scene = CCScene::node();
    // Centred at (16, 16), the 32 x 32 picture covers the scene from (0, 0), so the probes keep
    // the coordinates used above.
    rt->setPosition(CGPointMake(16, 16));
    scene->addChild(rt);
    director_->runWithScene(scene);
    frames(2);
    EXPECT_EQ(at(6, 6)[0], 255);
    EXPECT_EQ(at(20, 6)[2], 255);
    EXPECT_TRUE(kl::matchesGolden(shot_, "fx_render_texture", 2, 0));
}

}  // namespace
