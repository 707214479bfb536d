/*
 * Gives a test an offscreen framebuffer to draw in and checks the drawn pixels against a stored
 * PNG. SetUp makes the context current before its first GL call and leaves the framebuffer bound,
 * because readPixels reads whichever one is bound. The image then goes to matchesGolden, which
 * rewrites the golden or compares the two pixel by pixel. TearDown deletes the GL objects while
 * the context is still current.
 */
#include "tests/helpers/GLTest.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kl {

pf::RGBAImage readPixels(int x, int y, int width, int height) {
    pf::RGBAImage img;
    img.width = width;
    img.height = height;
    img.pixels.resize(static_cast<size_t>(width) * height * 4);
    std::vector<uint8_t> raw(img.pixels.size());
    // The flip below takes a row as exactly width * 4 bytes, so no padding may follow a row,
    // whatever alignment was set before.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    const size_t row = static_cast<size_t>(width) * 4;
    // GL returns the bottom row first, so the rows are copied in reverse: with a height of 64, row
    // 0 of the image comes from raw row 63.
    for (int r = 0; r < height; ++r) std::copy_n(raw.data() + row * (height - 1 - r), row, img.pixels.data() + row * r);
    return img;
}

testing::AssertionResult matchesGolden(const pf::RGBAImage& actual, const std::string& name, int tolerance,
                                       int maxBadPixels) {
    std::string path = testDataPath("golden/" + name + ".png");
    // The actual image of a failed comparison, in the test's working folder.
    std::string actualPath = name + ".actual.png";
    // A name with folders, such as a/b, becomes a_b.actual.png, so no subfolder has to exist.
    std::replace(actualPath.begin(), actualPath.end(), '/', '_');
    const char* update = std::getenv("KL_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        if (!pf::writePNG(path, actual)) return testing::AssertionFailure() << "cannot write " << path;
        return testing::AssertionSuccess() << "golden written";
    }
    pf::RGBAImage golden;
    std::string error;
    if (!pf::readPNG(path, golden, &error)) {
        pf::writePNG(actualPath, actual);
        return testing::AssertionFailure()
               << "golden " << path << ": " << error << " (run with KL_UPDATE_GOLDEN=1 to create it)";
    }
    // The loop below indexes both images by the size of `actual`, so unequal sizes must return
    // first.
    if (golden.width != actual.width || golden.height != actual.height) {
        pf::writePNG(actualPath, actual);
        return testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << " differs from golden "
                                           << golden.width << "x" << golden.height;
    }
    int bad = 0, worst = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const uint8_t* a = actual.pixel(x, y);
            const uint8_t* g = golden.pixel(x, y);
            int d = 0;
            // A pixel's difference is that of its worst channel, alpha included, not the sum: at
            // tolerance 2, differences of 2, 2, 2, 0 pass, while 3, 0, 0, 0 makes the pixel bad.
            for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[c]) - int(g[c])));
            if (d > tolerance) {
                if (bad++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
            worst = std::max(worst, d);
        }
    }
    if (bad > maxBadPixels) {
        pf::writePNG(actualPath, actual);
        return testing::AssertionFailure()
               << bad << " pixels differ from golden " << name << " by more than " << tolerance << " (worst " << worst
               << ", first at " << firstX << "," << firstY << "); actual image written to " << actualPath;
    }
    return testing::AssertionSuccess();
}

void GLTest::SetUp() {
    ASSERT_TRUE(pf::egl::isInitialized() || pf::egl::initHeadless()) << "no headless EGL";
    context_ = pf::GLContext::create(nullptr, 16, 16);
    ASSERT_TRUE(context_);
    ASSERT_TRUE(pf::GLContext::setCurrentContext(context_));
    glGenFramebuffersOES(1, &framebuffer_);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer_);
    glGenRenderbuffersOES(1, &colorbuffer_);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, colorbuffer_);
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, width_, height_);
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, colorbuffer_);
    ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum(GL_FRAMEBUFFER_COMPLETE_OES));
    glViewport(0, 0, width_, height_);
}

void GLTest::TearDown() {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so there may be no context to
    // clean up in.
    if (!context_) return;
    glDeleteFramebuffersOES(1, &framebuffer_);
    glDeleteRenderbuffersOES(1, &colorbuffer_);
    pf::GLContext::setCurrentContext(nullptr);
    context_.reset();
}

}  // namespace kl
