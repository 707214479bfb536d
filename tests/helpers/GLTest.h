// Helpers for tests that draw: a headless GL context, pixel read-back, golden images.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/gles/GLContext.h"
#include "platform/graphics/PngFile.h"
#include "tests/helpers/TestData.h"

namespace kl {

// Reads the currently bound framebuffer's pixels (RGBA8), top row first.
pf::RGBAImage readPixels(int x, int y, int width, int height);

// Compares `actual` with the PNG at tests/data/golden/<name>.png. Each channel may
// differ by `tolerance`; at most `maxBadPixels` pixels may exceed it. With
// KL_UPDATE_GOLDEN=1 in the environment the golden is (re)written instead.
// On mismatch the actual image is written next to the test binary as <name>.actual.png.
testing::AssertionResult matchesGolden(const pf::RGBAImage& actual, const std::string& name, int tolerance = 2,
                                       int maxBadPixels = 0);

// A fixture with a current headless GL ES 1.1 context and an offscreen framebuffer of
// the given pixel size (RGBA8 colour), bound and with the viewport set.
class GLTest : public testing::Test {
protected:
    explicit GLTest(int width = 64, int height = 64) : width_(width), height_(height) {}
    void SetUp() override;
    void TearDown() override;
    pf::RGBAImage readBack() const { return readPixels(0, 0, width_, height_); }

    int width_;
    int height_;
    pf::Ref<pf::GLContext> context_;
    GLuint framebuffer_ = 0;
    GLuint colorbuffer_ = 0;
};

}  // namespace kl
