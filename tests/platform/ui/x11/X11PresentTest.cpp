// The window's shared-memory present against a real X server (run under Xvfb by
// run_xvfb.sh): what lands in the window is the frame, upright and in its colours.
#include <gtest/gtest.h>

#include "platform/gles/GL.h"
#include "platform/ui/X11Present.h"
#include "tests/helpers/GLTest.h"

// Last: Xlib's macros (None, Bool) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

class X11PresentTest : public kl::GLTest {
protected:
    X11PresentTest() : GLTest(16, 8) {}

    void SetUp() override {
        GLTest::SetUp();
        display_ = XOpenDisplay(nullptr);
        if (!display_) GTEST_SKIP() << "no X display";
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 32, 16, 0, 0, 0);
        XSelectInput(display_, window_, StructureNotifyMask);
        XMapWindow(display_, window_);
        for (XEvent e;;) {
            XNextEvent(display_, &e);
            if (e.type == MapNotify) break;
        }
    }
    void TearDown() override {
        presenter_.reset();
        if (display_) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
        GLTest::TearDown();
    }

    static void fill(int x, int y, int w, int h, int r, int g, int b) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, w, h);
        glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }

    // The window's pixel at (x, y) from its top-left corner, as 0xRRGGBB.
    unsigned long windowPixel(int x, int y) {
        XSync(display_, False);
        XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return ~0ul;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return pixel;
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    std::unique_ptr<pf::ShmPresenter> presenter_;
};

TEST_F(X11PresentTest, FramesLandUprightInTheirColoursAndFollowTheFrameSize) {
    presenter_ = pf::ShmPresenter::create(display_, window_);
    ASSERT_TRUE(presenter_) << "the X server offers no shared memory";
    // GL's rows run bottom up: the top of the frame is y = 4..7.
    fill(0, 0, 8, 4, 255, 0, 0);
    fill(8, 0, 8, 4, 0, 255, 0);
    fill(0, 4, 8, 4, 0, 0, 255);
    fill(8, 4, 8, 4, 16, 128, 240);
    ASSERT_TRUE(presenter_->present(16, 8));
    struct Case {
        int x, y;
        unsigned long rgb;
    };
    for (const Case& c : {Case{1, 1, 0x0000ff}, Case{14, 1, 0x1080f0}, Case{1, 6, 0xff0000}, Case{14, 6, 0x00ff00}})
        EXPECT_EQ(windowPixel(c.x, c.y), c.rgb) << "at " << c.x << "," << c.y;

    // The next frame reuses the image once the server has read it.
    fill(0, 0, 16, 8, 200, 100, 50);
    ASSERT_TRUE(presenter_->present(16, 8));
    EXPECT_EQ(windowPixel(3, 3), 0xc86432u);

    // A smaller frame gets an image of its size; what lies beyond it is left alone.
    fill(0, 0, 16, 8, 0, 0, 0);
    fill(0, 0, 8, 4, 255, 255, 255);
    ASSERT_TRUE(presenter_->present(8, 4));
    EXPECT_EQ(windowPixel(2, 1), 0xffffffu);
    EXPECT_EQ(windowPixel(12, 6), 0xc86432u);
}

TEST_F(X11PresentTest, NoPresenterWithoutAWindow) {
    EXPECT_FALSE(pf::ShmPresenter::create(nullptr, window_));
    EXPECT_FALSE(pf::ShmPresenter::create(display_, 0));
}

}  // namespace
