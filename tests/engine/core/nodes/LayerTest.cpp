// Layers: touch and accelerometer registration, colour and gradient corners,
// blending, drawing (golden images) and the multiplex.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/actions/CCActionManager.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCLayer.h"
#include "engine/core/touch/CCTouchDispatcher.h"
#include "platform/gles/GL.h"
#include "platform/ui/Accelerometer.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/PixelCanvas.h"

namespace {

struct Tilt : CCLayer {
    PF_CLASS(Tilt)
    void didAccelerate(pf::Accelerometer*, const pf::Acceleration& a) override { readings.push_back(a.x); }
    std::vector<double> readings;
};

class Layers : public testing::Test {
protected:
    void TearDown() override {
        CCTouchDispatcher::sharedDispatcher()->removeAllDelegates();
        pf::Accelerometer::shared().setDelegate(nullptr);
        CCDirector::purgeSharedDirector();
        CCActionManager::purgeSharedManager();
        CCScheduler::purgeSharedScheduler();
        ccSetContentScaleFactor(1);
    }
    CCTouchDispatcher* d = CCTouchDispatcher::sharedDispatcher();
};

TEST_F(Layers, InitFillsTheWindowAndPlacesByOrigin) {
    CCLayer* layer = CCLayer::node();
    EXPECT_EQ(layer->anchorPoint(), CGPointMake(0.5f, 0.5f));
    EXPECT_FALSE(layer->isRelativeAnchorPoint());
    EXPECT_EQ(layer->contentSize(), CCDirector::sharedDirector()->winSize());
    EXPECT_FALSE(layer->isTouchEnabled());
    EXPECT_FALSE(layer->isAccelerometerEnabled());
}

TEST_F(Layers, TouchRegistrationFollowsTheRunningState) {
    CCLayer* layer = CCLayer::node();
    layer->setIsTouchEnabled(true);  // not running: nothing yet
    EXPECT_EQ(d->findHandler(layer), nullptr);

    layer->onEnter();
    ASSERT_EQ(d->standardHandlers().size(), 1u);
    EXPECT_EQ(d->standardHandlers()[0]->priority(), 0);
    layer->setIsTouchEnabled(true);  // unchanged: no second registration
    EXPECT_EQ(d->standardHandlers().size(), 1u);

    layer->setIsTouchEnabled(false);
    EXPECT_TRUE(d->standardHandlers().empty());
    layer->setIsTouchEnabled(true);
    EXPECT_EQ(d->standardHandlers().size(), 1u);
    layer->onExit();
    EXPECT_TRUE(d->standardHandlers().empty());
}

TEST_F(Layers, AccelerometerFromTransitionEndToExit) {
    auto layer = pf::make<Tilt>();
    layer->setIsAccelerometerEnabled(true);
    layer->onEnter();
    pf::Accelerometer::shared().deliver({0.5, 0, 0, 1});
    EXPECT_TRUE(layer->readings.empty());  // not before the transition ends
    layer->onEnterTransitionDidFinish();
    pf::Accelerometer::shared().deliver({0.25, 0, 0, 2});
    EXPECT_EQ(layer->readings, std::vector<double>{0.25});

    layer->setIsAccelerometerEnabled(false);
    EXPECT_EQ(pf::Accelerometer::shared().delegate(), nullptr);
    layer->setIsAccelerometerEnabled(true);
    EXPECT_EQ(pf::Accelerometer::shared().delegate(), layer.get());
    layer->onExit();
    EXPECT_EQ(pf::Accelerometer::shared().delegate(), nullptr);
}

TEST_F(Layers, ColorLayerCornersInPixels) {
    CCDirector::sharedDirector();  // made first: a new director resets the factor
    ccSetContentScaleFactor(2);
    CCLayerColor* layer = CCLayerColor::layerWithColor(ccc4(10, 20, 30, 40), 100, 50);
    const ccVertex2F* v = layer->squareVertices();
    EXPECT_EQ(v[1].x, 200);
    EXPECT_EQ(v[2].y, 100);
    EXPECT_EQ(v[3].x, 200);
    EXPECT_EQ(v[3].y, 100);
    layer->changeWidth(10);
    EXPECT_EQ(layer->contentSize(), CGSizeMake(10, 50));
    EXPECT_EQ(v[3].x, 20);
    EXPECT_EQ(v[3].y, 100);
    layer->setColor(ccc3(1, 2, 3));
    layer->setOpacity(4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(layer->squareColors()[k], ccc4(1, 2, 3, 4));
    EXPECT_EQ(layer->blendFunc(), (ccBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}));
}

struct GradientCase {
    const char* what;
    CGPoint vector;
    bool compressed;
    ccColor4B corners[4];  // (0, 0), (w, 0), (0, h), (w, h)
};

// Start (200, 100, 0, 255), end (0, 100, 200, 55).
const GradientCase kGradients[] = {
    {"the default vector puts the start at the top",
     {0, -1},
     true,
     {{0, 100, 200, 55}, {0, 100, 200, 55}, {200, 100, 0, 255}, {200, 100, 0, 255}}},
    {"a zero vector leaves the plain colour",
     {0, 0},
     true,
     {{200, 100, 0, 255}, {200, 100, 0, 255}, {200, 100, 0, 255}, {200, 100, 0, 255}}},
    {"compressed diagonal reaches the corners",
     {1, 1},
     true,
     {{200, 100, 0, 255}, {100, 100, 100, 155}, {100, 100, 100, 155}, {0, 100, 200, 55}}},
    {"uncompressed, an upright vector stops short of the edges",
     {0, -1},
     false,
     {{29, 100, 170, 84}, {29, 100, 170, 84}, {170, 100, 29, 225}, {170, 100, 29, 225}}},
};

class Gradient : public Layers, public testing::WithParamInterface<int> {};

TEST_P(Gradient, CornerColours) {
    const GradientCase& c = kGradients[GetParam()];
    SCOPED_TRACE(c.what);
    CCLayerGradient* g = CCLayerGradient::layerWithColor(ccc4(200, 100, 0, 255), ccc4(0, 100, 200, 55), c.vector);
    g->setCompressedInterpolation(c.compressed);
    for (int k = 0; k < 4; ++k) {
        const ccColor4B got = g->squareColors()[k];
        const ccColor4B want = c.corners[k];
        EXPECT_NEAR(got.r, want.r, 1) << k;
        EXPECT_NEAR(got.g, want.g, 1) << k;
        EXPECT_NEAR(got.b, want.b, 1) << k;
        EXPECT_NEAR(got.a, want.a, 1) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Gradient, testing::Range(0, static_cast<int>(std::size(kGradients))));

TEST_F(Layers, GradientOpacityScalesBothEnds) {
    CCLayerGradient* g = CCLayerGradient::layerWithColor(ccc4(255, 0, 0, 200), ccc4(0, 0, 255, 100));
    EXPECT_EQ(g->opacity(), 255);
    // Corner values are truncated, so they may fall one short.
    EXPECT_NEAR(g->squareColors()[3].a, 200, 1);
    g->setOpacity(128);
    EXPECT_NEAR(g->squareColors()[3].a, 100, 1);  // 200 x 128 / 255
    EXPECT_NEAR(g->squareColors()[0].a, 50, 1);
    g->setEndColor(ccc3(0, 255, 0));
    EXPECT_NEAR(g->squareColors()[0].g, 255, 1);
    EXPECT_EQ(g->startColor(), ccc3(255, 0, 0));
}

TEST_F(Layers, MultiplexRefusesIndicesWithoutALayer) {
    CCLayer* a = CCLayer::node();
    CCLayer* b = CCLayer::node();
    CCLayerMultiplex* m = CCLayerMultiplex::layerWithLayers({a, b});
    ASSERT_EQ(m->children()->count(), 1u);
    EXPECT_EQ(m->children()->objectAtIndex(0), a);

    LogCapture log;
    m->switchTo(2);  // out of range
    EXPECT_TRUE(log.contains("CCLayerMultiplex: no layer at index 2"));
    EXPECT_EQ(m->children()->objectAtIndex(0), a);

    m->switchToAndReleaseMe(1);
    EXPECT_EQ(m->children()->objectAtIndex(0), b);
    EXPECT_EQ(m->enabledLayer(), 1u);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(m->layers()->indexOfObject(a), CCNotFound);

    log.lines.clear();
    m->switchTo(0);  // released: refused, b stays
    EXPECT_TRUE(log.contains("no layer at index 0"));
    EXPECT_EQ(m->children()->objectAtIndex(0), b);
    m->switchToAndReleaseMe(1);  // the layer it would show: refused
    EXPECT_EQ(m->children()->objectAtIndex(0), b);

    m->switchTo(1);  // the shown layer again: removed and added back
    EXPECT_EQ(m->children()->count(), 1u);
    EXPECT_EQ(m->children()->objectAtIndex(0), b);

    EXPECT_EQ(CCLayerMultiplex::layerWithLayers({})->children(), nullptr);
}

// Drawing with the engine's usual GL state into a 64 x 64 framebuffer.
class LayerDraw : public kl::GLTest {
protected:
    void SetUp() override {
        kl::GLTest::SetUp();
        kl::setUpPixelCanvas(width_, height_);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        CCActionManager::purgeSharedManager();
        CCScheduler::purgeSharedScheduler();
        kl::GLTest::TearDown();
    }
    static GLint blendSrc() {
        GLint v = 0;
        glGetIntegerv(GL_BLEND_SRC, &v);
        return v;
    }
    static GLint blendDst() {
        GLint v = 0;
        glGetIntegerv(GL_BLEND_DST, &v);
        return v;
    }
};

TEST_F(LayerDraw, BlendStateAroundTheDraw) {
    CCLayerColor* layer = CCLayerColor::layerWithColor(ccc4(255, 0, 0, 255), 8, 8);
    // Opaque with the default blend function: the blend state is not touched.
    glBlendFunc(GL_ZERO, GL_ONE);
    layer->draw();
    EXPECT_EQ(blendSrc(), GL_ZERO);
    EXPECT_EQ(blendDst(), GL_ONE);
    // Translucent, or another blend function: set for the draw, default after.
    layer->setOpacity(128);
    layer->draw();
    EXPECT_EQ(blendSrc(), GL_ONE);
    EXPECT_EQ(blendDst(), GL_ONE_MINUS_SRC_ALPHA);
    layer->setBlendFunc({GL_SRC_ALPHA, GL_ONE});
    glBlendFunc(GL_ZERO, GL_ONE);
    layer->draw();
    EXPECT_EQ(blendSrc(), GL_ONE);
    EXPECT_EQ(blendDst(), GL_ONE_MINUS_SRC_ALPHA);
    // The texture state comes back on.
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(LayerDraw, ColorLayers) {
    CCNode* root = CCNode::node();
    CCLayerColor* back = CCLayerColor::layerWithColor(ccc4(0, 0, 255, 255), 40, 40);
    back->setPosition(CGPointMake(4, 4));
    root->addChild(back);
    // Half-transparent red over blue and over the black background.
    CCLayerColor* front = CCLayerColor::layerWithColor(ccc4(255, 0, 0, 128), 32, 24);
    front->setPosition(CGPointMake(28, 28));
    root->addChild(front);
    root->visit();
    EXPECT_TRUE(kl::matchesGolden(readBack(), "layer_color", 2));
}

TEST_F(LayerDraw, GradientLayer) {
    CCLayerGradient* g =
        CCLayerGradient::layerWithColor(ccc4(255, 200, 0, 255), ccc4(0, 64, 255, 255), CGPointMake(1, -1));
    g->changeWidthHeight(56, 40);
    g->setPosition(CGPointMake(4, 12));
    g->visit();
    EXPECT_TRUE(kl::matchesGolden(readBack(), "layer_gradient", 2));
}

}  // namespace
