/*
 * Exercises the GL context layer on a small headless target: clears, read-back, call counters,
 * object sharing between threads, drawable-backed renderbuffers and EGL error names. The fixture
 * tests draw with plain GL calls and then judge the pixels that come back. New contexts are
 * created from the fixture's context_ so that they share its objects, and a test that binds its
 * own framebuffer has to bind framebuffer_ again before it ends. The GLContextErrors tests run
 * without the fixture, so the one that needs GL brings up EGL and a context itself.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/gles/DriverPreload.h"
#include "platform/gles/GLContext.h"
#include "tests/helpers/GLTest.h"

namespace {

class HeadlessGL : public kl::GLTest {
protected:
    // The tests below hard-code this size: column 31, row 15 and the 32 wide scissor box all
    // follow from it.
    HeadlessGL() : GLTest(32, 16) {}
};

TEST_F(HeadlessGL, ClearColourReadsBackExactly) {
    // Each channel lands on a whole byte (0.2 * 255 = 51, 0.4 * 255 = 102, 0.6 * 255 = 153), so
    // the four corners can be compared without a tolerance.
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    pf::RGBAImage img = readBack();
    ASSERT_EQ(img.width, 32);
    for (int y : {0, 15})
        for (int x : {0, 31}) {
            const uint8_t* p = img.pixel(x, y);
            EXPECT_EQ(p[0], 51);
            EXPECT_EQ(p[1], 102);
            EXPECT_EQ(p[2], 153);
            EXPECT_EQ(p[3], 255);
        }
}

TEST_F(HeadlessGL, ReadBackIsTopRowFirst) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // glClear honours the scissor box, so the second clear reddens one row and leaves the other 15
    // black.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 32, 1);  // the bottom GL row
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    pf::RGBAImage img = readBack();
    // GL counts rows from the bottom, so GL row 0 has to come back as image row 15, the last of
    // 16.
    EXPECT_EQ(img.pixel(0, 15)[0], 255);
    EXPECT_EQ(img.pixel(0, 0)[0], 0);
}

TEST_F(HeadlessGL, CountsDrawCallsOnlyWhenSwitchedOn) {
    const GLfloat tri[] = {-1, -1, 1, -1, 0, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, tri);
    // Drawn before counting starts, so it must be missing from the total of 2 below.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    pf::gl::setCounting(true);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pf::gl::counters().drawCalls, 2u);
    EXPECT_EQ(pf::gl::counters().clears, 1u);
    // Switching off stops the count but keeps the totals readable: the next draw must leave them
    // at 2.
    pf::gl::setCounting(false);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(pf::gl::counters().drawCalls, 2u);
    glDisableClientState(GL_VERTEX_ARRAY);
}

TEST_F(HeadlessGL, SharedContextOnAnotherThreadUploadsTextureSeenHere) {
    pf::Ref<pf::GLContext> loader = pf::GLContext::create(context_);
    ASSERT_TRUE(loader);
    GLuint tex = 0;
    std::thread t([&] {
        // A context is current per thread, so the worker has to bind its own. A failed ASSERT here
        // only leaves the lambda; tex then stays 0 and the check after the join stops the test.
        ASSERT_TRUE(pf::GLContext::setCurrentContext(loader));
        const uint8_t px[4] = {10, 20, 30, 255};
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        // Completes the upload before the other context samples the texture.
        glFinish();
        pf::GLContext::setCurrentContext(nullptr);
    });
    // tex is written by the worker through a reference, so it may be read only after the join.
    t.join();
    EXPECT_EQ(pf::GLContext::currentContext(), context_.get());
    ASSERT_NE(tex, 0u);
    EXPECT_TRUE(glIsTexture(tex));
    // Draw the texture over the whole target and read the colour back.
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex);
    // The default minifying filter wants mipmaps. Only level 0 was uploaded, so without this the
    // texture would be incomplete and would not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLfloat uv[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &tex);
    pf::RGBAImage shot = readBack();
    const uint8_t* p = shot.pixel(5, 5);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 30);
}

// Loading the driver ahead, as a window does, initialises the surfaceless
// display, the very one headless GL runs on: ending the preload leaves it open.
TEST_F(HeadlessGL, DriverPreloadLeavesTheHeadlessDisplayOpen) {
    {
        pf::egl::DriverPreload preload;
        preload.wait();
    }
    pf::Ref<pf::GLContext> more = pf::GLContext::create(context_);
    ASSERT_TRUE(more);
    ASSERT_TRUE(pf::GLContext::setCurrentContext(more));
    // Going to the new context and back shows that the fixture's older context outlived the
    // preload too.
    ASSERT_TRUE(pf::GLContext::setCurrentContext(context_));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(readBack().pixel(3, 3)[1], 255);
}

TEST_F(HeadlessGL, RenderbufferStorageFollowsDrawableAndPresentRunsHook) {
    // The size differs from the fixture's 32 by 16, so the 24 and 12 queried below can only come
    // from the drawable.
    auto drawable = pf::make<pf::GLDrawable>(24, 12);
    drawable->setColorFormat(pf::GLDrawable::kColorFormatRGB565);
    GLuint fb = 0, rb = 0;
    glGenFramebuffersOES(1, &fb);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, fb);
    glGenRenderbuffersOES(1, &rb);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, rb);
    ASSERT_TRUE(context_->renderbufferStorageFromDrawable(GL_RENDERBUFFER_OES, drawable));
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, rb);
    ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum(GL_FRAMEBUFFER_COMPLETE_OES));
    GLint w = 0, h = 0;
    glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES, &w);
    glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_HEIGHT_OES, &h);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 12);

    glViewport(0, 0, 24, 12);
    glClearColor(1, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pf::RGBAImage shot;
    // Presenting hands the hook the drawable's size while the test's framebuffer is still bound,
    // so the hook can read the yellow just cleared.
    drawable->setPresentHook([&](int pw, int ph) { shot = kl::readPixels(0, 0, pw, ph); });
    EXPECT_TRUE(context_->presentRenderbuffer(GL_RENDERBUFFER_OES));
    EXPECT_EQ(drawable->presentCount(), 1u);
    ASSERT_EQ(shot.width, 24);
    EXPECT_EQ(shot.pixel(3, 3)[0], 255);
    EXPECT_EQ(shot.pixel(3, 3)[1], 255);
    EXPECT_EQ(shot.pixel(3, 3)[2], 0);
    glDeleteRenderbuffersOES(1, &rb);
    glDeleteFramebuffersOES(1, &fb);
    // Deleting the bound framebuffer drops the binding to 0, so the fixture's own is put back.
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer_);
}

TEST(GLContextErrors, RefusesEmptyDrawable) {
    // EGL may already be up from an earlier test, or not when this one runs alone; both work.
    ASSERT_TRUE(pf::egl::isInitialized() || pf::egl::initHeadless());
    auto ctx = pf::GLContext::create();
    ASSERT_TRUE(ctx);
    pf::ScopedCurrentContext current(ctx);
    auto empty = pf::make<pf::GLDrawable>(0, 0);
    EXPECT_FALSE(ctx->renderbufferStorageFromDrawable(GL_RENDERBUFFER_OES, empty));
    // The refused drawable gave the renderbuffer no storage, so there is nothing to present
    // either.
    EXPECT_FALSE(ctx->presentRenderbuffer(GL_RENDERBUFFER_OES));
}

TEST(GLContextErrors, EGLErrorsAreNamed) {
    EXPECT_EQ(pf::egl::errorText(0x3001), "EGL_NOT_INITIALIZED (0x3001)");
    EXPECT_STREQ(pf::egl::errorName(0x300E), "EGL_CONTEXT_LOST");
    EXPECT_EQ(pf::egl::errorText(0x1234), "unknown EGL error (0x1234)");
}

}  // namespace
