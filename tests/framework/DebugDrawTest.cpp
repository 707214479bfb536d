// Debug drawing of lines and collision boxes, checked on the pixels drawn at
// content scale 1 in a framebuffer with one pixel per point.

#include <gtest/gtest.h>

#include "engine/core/base/ccMacros.h"
#include "framework/V15BaseObj.h"
#include "framework/V15BasePos.h"
#include "framework/V15Camera.h"
#include "framework/V15DebugUtil.h"
#include "platform/gles/GL.h"
#include "tests/helpers/GLTest.h"

namespace {

// Fixture that makes one drawing unit equal one pixel, so expected pixels can be read straight off
// the coordinates. The tests place lines at .5 coordinates, which are pixel centres: a line at
// 10.5 lights pixel 10 and does not waver between two neighbours.
class DebugDrawTest : public kl::GLTest {
protected:
    void SetUp() override {
        kl::GLTest::SetUp();
        ccSetContentScaleFactor(1);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Origin at the bottom left with y going up, as in the engine's own coordinates.
        glOrthof(0, static_cast<float>(width_), 0, static_cast<float>(height_), -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The usual cocos2d drawing state, with texturing and the three client arrays switched on
        // before anything is drawn.
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The drawing colour is static and outlives a test, so a colour set by one test would
        // otherwise tint the next.
        V15DebugUtil::setDefaultColor();
    }
    void TearDown() override {
        V15DebugUtil::purgeSharedClass();
        kl::GLTest::TearDown();
    }
    // Whether the pixel at (x, y), y counted from the bottom, is lit.
    bool lit(int x, int y) {
        // The framebuffer is read on the first call and then kept. A test that draws again after
        // calling this must assign img_ anew, or it will examine the old picture. The image's rows
        // run from the top, so y = 0 is row height_ - 1.
        if (img_.width == 0) img_ = readBack();
        const uint8_t* p = img_.pixel(x, height_ - 1 - y);
        return p[0] || p[1] || p[2];
    }
    // Takes a fresh picture each time and leaves it in img_ for later calls of lit().
    bool anyLit() {
        img_ = readBack();
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (lit(x, y)) return true;
        return false;
    }
    // The last picture read back; a width of 0 means none has been taken yet.
    pf::RGBAImage img_;
};

// For the rectangle at (10, 20) of size 30 x 40, index 1 adds the width (40, 20), 2 adds both (40,
// 60) and 3 just the height (10, 60). Any other index tested, here 4 and -1, gives the origin, so
// counting from 0 to 4 closes the outline.
TEST(DebugUtil, RectCornersGoRoundFromTheOrigin) {
    const CGRect r = CGRectMake(10, 20, 30, 40);
    const struct {
        int index;
        CGPoint corner;
    } cases[] = {{0, {10, 20}}, {1, {40, 20}}, {2, {40, 60}}, {3, {10, 60}}, {4, {10, 20}}, {-1, {10, 20}}};
    for (const auto& c : cases) EXPECT_EQ(V15DebugUtil::getRectPoint(r, c.index), c.corner) << c.index;
    EXPECT_EQ(V15DebugUtil::sharedClass(), V15DebugUtil::sharedClass());
    V15DebugUtil::purgeSharedClass();
}

// The edges lie at 10.5 and 10.5 + 30 = 40.5 across, and at 20.5 and 35.5 up. Each side is sampled
// near its middle, and the pixels one step outside must stay dark, which proves the lines are one
// pixel thick.
TEST_F(DebugDrawTest, RectOutlinesTheFourSides) {
    V15DebugUtil::drawRect(CGRectMake(10.5f, 20.5f, 30, 15));  // pixels 10..40 x 20..35
    EXPECT_TRUE(lit(25, 20));                                  // bottom
    EXPECT_TRUE(lit(25, 35));                                  // top
    EXPECT_TRUE(lit(10, 28));                                  // left
    EXPECT_TRUE(lit(40, 28));                                  // right
    EXPECT_FALSE(lit(25, 28));                                 // inside
    EXPECT_FALSE(lit(25, 19));
    EXPECT_FALSE(lit(25, 36));
    EXPECT_FALSE(lit(9, 28));
    EXPECT_FALSE(lit(41, 28));
}

// A height of 0 draws no row at all, and a height of 3 draws rows 40, 41 and 42. Across, the fill
// runs from 5.5 to 25.5, so 6 and 24 are surely inside and 26 is outside; the end pixel 25 is left
// unchecked.
TEST_F(DebugDrawTest, FillRectDrawsOneRowPerPointOfHeight) {
    V15DebugUtil::drawFillRect(5.5f, 40.5f, 20, 0);
    EXPECT_FALSE(anyLit());
    V15DebugUtil::drawFillRect(5.5f, 40.5f, 20, 3);
    // anyLit() has left the black picture from before this fill in img_, so it has to be read
    // again.
    img_ = readBack();
    for (int y = 40; y < 43; ++y) {
        EXPECT_TRUE(lit(6, y)) << y;
        EXPECT_TRUE(lit(24, y)) << y;
        EXPECT_FALSE(lit(26, y)) << y;
    }
    EXPECT_FALSE(lit(15, 39));
    EXPECT_FALSE(lit(15, 43));
}

TEST_F(DebugDrawTest, ColourKeepsTheLowEightBitsOpaque) {
    // Blending makes the alpha visible: over black, a half transparent 128 would come out near 64,
    // so an exact 128 proves the line is opaque.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Just the low byte of each component counts: 256 becomes 0, 128 stays and 511 becomes 255.
    V15DebugUtil::setColor(256, 128, 511);
    V15DebugUtil::drawLine(CGPointMake(0, 10.5f), CGPointMake(64, 10.5f));
    V15DebugUtil::setDefaultColor();
    V15DebugUtil::drawLine(CGPointMake(0, 20.5f), CGPointMake(64, 20.5f));
    glDisable(GL_BLEND);
    img_ = readBack();
    const uint8_t* coloured = img_.pixel(30, height_ - 1 - 10);
    EXPECT_EQ(coloured[0], 0);
    EXPECT_EQ(coloured[1], 128);
    EXPECT_EQ(coloured[2], 255);
    const uint8_t* white = img_.pixel(30, height_ - 1 - 20);
    EXPECT_EQ(white[0], 255);
    EXPECT_EQ(white[1], 255);
    EXPECT_EQ(white[2], 255);
}

// The box is the position plus its rectangle: 20.5 - 5 = 15.5 puts the left and bottom edges on
// pixel 15. The camera is then subtracted: 15.5 - 8 = 7.5 across and 15.5 + 30 = 45.5 up, so
// pixels 7 and 45.
TEST_F(DebugDrawTest, BoxesArePlacedAtThePositionAndMovedAgainstTheCamera) {
    pf::Ref<V15BasePos> pos = V15BasePos::makeBasePos(20.5f, 20.5f);
    pos->setRect(CGRectMake(-5, -5, 10, 10));  // pixels 15..25
    pf::Ref<V15Camera> camera = V15Camera::makeCamera();
    camera->setX(8);
    camera->setY(-30);  // pixels 7..17 across, 45..55 up
    pf::Ref<V15BaseObj> obj = V15BaseObj::makeBaseObj();
    obj->setPos(pos);

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas can't capture anything and get the position,
        // camera and object as arguments, whether they use them or not.
        void (*draw)(V15BasePos*, V15Camera*, V15BaseObj*);
        int left, bottom;  // where the box's left and bottom edges land
    };
    const Case cases[] = {
        {"position", [](V15BasePos* p, V15Camera*, V15BaseObj*) { V15DebugUtil::drawRectPos(p); }, 15, 15},
        {"no camera", [](V15BasePos* p, V15Camera*, V15BaseObj*) { V15DebugUtil::drawRectPos(p, nullptr); }, 15, 15},
        {"camera", [](V15BasePos* p, V15Camera* c, V15BaseObj*) { V15DebugUtil::drawRectPos(p, c); }, 7, 45},
        {"object", [](V15BasePos*, V15Camera* c, V15BaseObj* o) { V15DebugUtil::drawRectObj(o, c); }, 7, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the clear, a box left by the case before could satisfy this one, as the first
        // two land on the same pixels.
        glClear(GL_COLOR_BUFFER_BIT);
        c.draw(pos, camera, obj);
        img_ = readBack();
        EXPECT_TRUE(lit(c.left, c.bottom + 5));
        EXPECT_TRUE(lit(c.left + 10, c.bottom + 5));
        EXPECT_TRUE(lit(c.left + 5, c.bottom));
        EXPECT_TRUE(lit(c.left + 5, c.bottom + 10));
        // A dark centre shows that the box is an outline and not a fill.
        EXPECT_FALSE(lit(c.left + 5, c.bottom + 5));
        EXPECT_FALSE(lit(c.left - 1, c.bottom + 5));
    }

    // Nothing to draw without a position.
    glClear(GL_COLOR_BUFFER_BIT);
    // Three ways of having no position: a null position, a null object, and an object that was
    // never given one.
    V15DebugUtil::drawRectPos(nullptr, camera);
    V15DebugUtil::drawRectObj(nullptr, camera);
    V15DebugUtil::drawRectObj(V15BaseObj::makeBaseObj(), camera);
    EXPECT_FALSE(anyLit());
}

}  // namespace
