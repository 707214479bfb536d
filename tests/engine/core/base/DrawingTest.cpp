/*
 * Checks the projection, look-at and line-drawing helpers against a live GL context by reading the
 * result back: matrices through glGetFloatv, pixels through readBack(). Each test first loads
 * identity into the matrix stacks it depends on, so nothing left by an earlier test reaches the
 * comparison.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/base/ccDrawingPrimitives.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccMatrix.h"
#include "platform/gles/GL.h"
#include "tests/helpers/GLTest.h"

namespace {

class SupportGL : public kl::GLTest {
protected:
    // The content scale factor is global. It goes back to 1 here so that the factor of 2 set by
    // the drawing test does not leak into later tests, even if an assertion ends the test early.
    void TearDown() override {
        ccSetContentScaleFactor(1.0f);
        kl::GLTest::TearDown();
    }
    static void currentMatrix(GLenum which, GLfloat m[16]) { glGetFloatv(which, m); }
};

TEST_F(SupportGL, PerspectiveSetsTheFrustum) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float fovy = 60, aspect = 1.5f, zNear = 0.5f, zFar = 1500;
    ccPerspective(fovy, aspect, zNear, zFar);
    GLfloat m[16];
    currentMatrix(GL_PROJECTION_MATRIX, m);
    // fovy is the full vertical angle in degrees, so half of it in radians is fovy * pi / 360.
    // Here that is 30 degrees: ymax is 0.5 * 0.577 = 0.289, m[5] about 1.732 and m[0] about 1.155.
    const float ymax = zNear * std::tan(fovy * 3.1415927f / 360);
    EXPECT_NEAR(m[0], zNear / (ymax * aspect), 1e-5);
    EXPECT_NEAR(m[5], zNear / ymax, 1e-5);
    EXPECT_NEAR(m[10], -(zFar + zNear) / (zFar - zNear), 1e-5);
    EXPECT_NEAR(m[11], -1.0f, 1e-6);
    EXPECT_NEAR(m[14], -2 * zFar * zNear / (zFar - zNear), 1e-4);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SupportGL, LookAtMultipliesOntoTheCurrentMatrix) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    ccLookAt(240, 160, 277, 240, 160, 0, 0, 1, 0);
    GLfloat m[16];
    currentMatrix(GL_MODELVIEW_MATRIX, m);
    // The eye looks straight down -z with y up, so the view has no rotation and only translates by
    // (-240, -160, -277). Multiplied onto the earlier translation this gives the sums in elements
    // 12 to 14 of the column-major matrix.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1 - 240, 2 - 160, 3 - 277, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-4) << i;
}

TEST_F(SupportGL, DrawSegmentInPixelsAndRestoresTheDrawingState) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0, 64, 0, 64, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // These states are switched on beforehand so that the checks at the end can tell restored
    // state from state that was simply off.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);

    ccSetContentScaleFactor(2.0f);
    ccDrawSegment(CGPointMake(2, 10.25f), CGPointMake(30, 10.25f));  // pixels (4, 20.5) to (60, 20.5)
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    pf::RGBAImage img = readBack();
    // GL counts rows from the bottom and the image from the top, so GL row 20 is flipped. A line
    // at y = 20.5 runs through the centres of that row.
    const int row = height_ - 1 - 20;
    EXPECT_EQ(img.pixel(32, row)[0], 255);
    EXPECT_EQ(img.pixel(10, row)[1], 255);
    EXPECT_EQ(img.pixel(2, row)[0], 0);   // before the start
    EXPECT_EQ(img.pixel(62, row)[0], 0);  // past the end
    EXPECT_EQ(img.pixel(32, row - 10)[0], 0);

    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
}

}  // namespace
