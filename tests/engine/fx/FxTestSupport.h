// A director on a small headless view for the effect suites: frames are drawn
// on a manual clock and the presented picture is kept for comparison.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "platform/foundation/Clock.h"
#include "platform/graphics/PngFile.h"

namespace klfx {

class DirectorTest : public testing::Test {
protected:
    explicit DirectorTest(float width = 64, float height = 48) : width_(width), height_(height) {}
    void SetUp() override;
    void TearDown() override;
    // Advances the clock by one 1/60 s step and draws a frame.
    void frame();
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // The pixel at (x, y) of the last frame, y counted from the bottom.
    const uint8_t* at(int x, int y) const { return shot_.pixel(x, shot_.height - 1 - y); }

    float width_;
    float height_;
    CCDirector* director_ = nullptr;
    EAGLView* view_ = nullptr;
    pf::RGBAImage shot_;
    std::unique_ptr<pf::ScopedManualClock> clock_;
};

// Largest difference of any channel between two pictures of one size.
int maxDifference(const pf::RGBAImage& a, const pf::RGBAImage& b);
// Pixels where some colour channel (alpha aside) differs by more than `tolerance` (all when the sizes differ).
int countDifferent(const pf::RGBAImage& a, const pf::RGBAImage& b, int tolerance);

}  // namespace klfx
