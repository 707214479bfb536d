// The sheet packer and the software rasteriser of the bundle tool.

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tools/bundler/Packer.h"
#include "tools/bundler/Raster.h"

using namespace bundler;

namespace {

// Checks the sheet packer and the rasteriser against figures that can be worked out by hand. The
// packer tests look at the sheet size, the rectangle sizes and the gap between each pair of
// rectangles. The raster tests turn contours into masks of per-pixel coverage, whose total must
// equal the area of the shape, then composite masks with paints on a canvas and read back 8-bit
// pixels. A mask stores only a window of the canvas, so single pixels are read through a helper
// that treats the rest as uncovered.
bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The 0.0f start value makes the addition run in float; a plain 0 would truncate every partial sum
// to a whole number.
float sum(const Mask& m) { return std::accumulate(m.coverage.begin(), m.coverage.end(), 0.0f); }

// Takes canvas coordinates and shifts them into the mask's window. For a window at (1, 2) that is
// 4 wide, pixel (2, 3) is element 1 * 4 + 1 = 5.
float at(const Mask& m, int x, int y) {
    if (x < m.x || y < m.y || x >= m.x + m.w || y >= m.y + m.h) return 0;
    return m.coverage[static_cast<size_t>(y - m.y) * m.w + (x - m.x)];
}

}  // namespace

TEST(Packer, PlacesEveryRectangleInsideTheSheetAndApartByThePadding) {
    std::vector<PackRect> mixed;
    unsigned seed = 12345;
    // A fixed seed and wrapping unsigned arithmetic give the same sizes on every run. The shift
    // drops the low bits, which repeat quickly in this kind of generator. Widths run from 1 to 180
    // and heights from 1 to 120.
    for (int i = 0; i < 60; ++i) {
        seed = seed * 1103515245 + 12345;
        const int w = 1 + static_cast<int>((seed >> 8) % 180);
        seed = seed * 1103515245 + 12345;
        const int h = 1 + static_cast<int>((seed >> 8) % 120);
        mixed.push_back({0, 0, w, h});
    }
    struct Case {
        const char* name;
        std::vector<PackRect> sizes;
        int padding;
    };
    const std::vector<Case> cases = {
        {"mixed", mixed, 2},
        {"equal cards", std::vector<PackRect>(15, {0, 0, 640, 400}), 2},
        {"strips", {{0, 0, 500, 3}, {0, 0, 3, 500}, {0, 0, 500, 3}, {0, 0, 3, 500}, {0, 0, 1, 1}}, 4},
        {"single", {{0, 0, 33, 17}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Packing p;
        ASSERT_TRUE(pack(c.sizes, c.padding, 2048, p));
        EXPECT_TRUE(isPowerOfTwo(p.width) && isPowerOfTwo(p.height)) << p.width << " x " << p.height;
        // Results are matched to the input by index below, so the counts must agree before the
        // loop starts.
        ASSERT_EQ(p.rects.size(), c.sizes.size());
        for (size_t i = 0; i < p.rects.size(); ++i) {
            const PackRect& r = p.rects[i];
            EXPECT_EQ(r.w, c.sizes[i].w);
            EXPECT_EQ(r.h, c.sizes[i].h);
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= p.width && r.y + r.h <= p.height) << "rect " << i;
            for (size_t j = i + 1; j < p.rects.size(); ++j) {
                const PackRect& o = p.rects[j];
                // A full padding on one axis is enough. With padding 2, a rectangle at x 0 and 10
                // wide needs its right neighbour at x 12 or beyond. No margin is asked at the
                // sheet's own edges.
                const bool apart = r.x + r.w + c.padding <= o.x || o.x + o.w + c.padding <= r.x ||
                                   r.y + r.h + c.padding <= o.y || o.y + o.h + c.padding <= r.y;
                EXPECT_TRUE(apart) << "rects " << i << " and " << j;
            }
        }
    }
}

TEST(Packer, ChoosesTheSmallestSheetAndRefusesWhatDoesNotFit) {
    Packing p;
    ASSERT_TRUE(pack(std::vector<PackRect>(4, {0, 0, 64, 64}), 0, 2048, p));
    // Only the area is compared, so 256 x 64 would do as well as 128 x 128.
    EXPECT_EQ(p.width * p.height, 128 * 128);
    ASSERT_TRUE(pack({{0, 0, 100, 30}}, 2, 2048, p));
    EXPECT_EQ(p.width, 128);
    EXPECT_EQ(p.height, 32);

    EXPECT_FALSE(pack({{0, 0, 3000, 10}}, 2, 2048, p));
    EXPECT_FALSE(pack(std::vector<PackRect>(5, {0, 0, 1024, 1024}), 0, 2048, p));
    // Four fit edge to edge, but not with padding between them.
    EXPECT_TRUE(pack(std::vector<PackRect>(4, {0, 0, 1024, 1024}), 0, 2048, p));
    // Two across need 1024 + 2 + 1024 = 2050, just over the limit of 2048.
    EXPECT_FALSE(pack(std::vector<PackRect>(4, {0, 0, 1024, 1024}), 2, 2048, p));
}

TEST(Raster, CoverageIsTheAreaOfTheShapeInEachPixel) {
    const Affine id;
    // Edges at fractions of a pixel.
    const Mask r = rasterize({rectContour(1.5, 2.25, 3, 2, id)}, 8, 8);
    // The rectangle spans x 1.5 to 4.5 and y 2.25 to 4.25, so this corner pixel is half covered
    // across and three quarters down.
    EXPECT_NEAR(at(r, 1, 2), 0.5f * 0.75f, 1e-5);
    EXPECT_NEAR(at(r, 2, 3), 1.0f, 1e-5);
    EXPECT_NEAR(at(r, 4, 4), 0.5f * 0.25f, 1e-5);
    EXPECT_NEAR(at(r, 5, 3), 0.0f, 1e-5);
    EXPECT_NEAR(sum(r), 6.0f, 1e-4);

    // A slanted edge crossing several columns in one row.
    const Mask tri = rasterize({{{0, 0}, {8, 1}, {0, 1}}}, 8, 8);
    EXPECT_NEAR(sum(tri), 4.0f, 1e-4);
    // The slanted edge is y = x / 8 and the shape lies below it. Over the first pixel it cuts off
    // 0.5 / 8 on average, and over the last it leaves just that much.
    EXPECT_NEAR(at(tri, 0, 0), 1 - 0.5f / 8, 1e-4);
    EXPECT_NEAR(at(tri, 7, 0), 0.5f / 8, 1e-4);

    // An irregular polygon: the total is its area by the shoelace formula.
    const Contour odd{{3.2, 1.1}, {27.7, 5.3}, {30.1, 22.9}, {14.4, 30.6}, {1.3, 17.8}};
    double area = 0;
    for (size_t i = 0; i < odd.size(); ++i) {
        const Vec2& p = odd[i];
        const Vec2& q = odd[(i + 1) % odd.size()];
        area += p.x * q.y - q.x * p.y;
    }
    // The sign of the shoelace sum depends on the direction of the contour, hence the absolute
    // value.
    EXPECT_NEAR(sum(rasterize({odd}, 32, 32)), std::fabs(area) / 2, 1e-2);

    // Partly off the canvas (and the other way round): only the part inside counts.
    Contour off = rectContour(-4, -4, 6, 6, id);
    reverse(off);
    const Mask clipped = rasterize({off}, 8, 8);
    // Of the square from -4 to 2 only 2 x 2 pixels are on the canvas, and reversing the contour
    // must not make the coverage negative.
    EXPECT_NEAR(sum(clipped), 4.0f, 1e-4);
    EXPECT_NEAR(at(clipped, 1, 1), 1.0f, 1e-5);
    EXPECT_TRUE(rasterize({rectContour(10, 10, 4, 4, id)}, 8, 8).empty());
}

TEST(Raster, AReversedInnerContourCutsAHoleAndUnionsDoNotDoubleCount) {
    const Affine id;
    Contour inner = rectContour(3, 3, 4, 4, id);
    reverse(inner);
    const Mask ring = rasterize({rectContour(0, 0, 10, 10, id), inner}, 10, 10);
    EXPECT_NEAR(at(ring, 5, 5), 0.0f, 1e-5);
    EXPECT_NEAR(at(ring, 1, 1), 1.0f, 1e-5);
    // 10 x 10 less the 4 x 4 hole.
    EXPECT_NEAR(sum(ring), 84.0f, 1e-3);

    // Two overlapping squares: the overlap is covered once.
    Mask both = rasterize({rectContour(0, 0, 4, 4, id)}, 10, 10);
    unite(both, rasterize({rectContour(2.5, 2, 4, 4, id)}, 10, 10));
    EXPECT_NEAR(sum(both), 16 + 16 - 1.5f * 2, 1e-3);
    // The first square covers this pixel fully and the second covers half of it; adding them would
    // give 1.5.
    EXPECT_NEAR(at(both, 2, 2), 1.0f, 1e-5);
}

TEST(Raster, CanvasCompositesSourceOverAndKeepsStraightColours) {
    Canvas canvas(4, 1);
    const Mask all = rasterize({rectContour(0, 0, 4, 1, Affine())}, 4, 1);
    Paint red;
    red.color = {1, 0, 0, 1};
    Paint halfBlue;
    halfBlue.color = {0, 0, 1, 0.5f};
    Paint ramp;  // transparent white to opaque white across the canvas
    ramp.stops = {{1, 1, 1, 0}, {1, 1, 1, 1}};
    ramp.from = {0, 0};
    ramp.to = {4, 0};

    canvas.composite(rasterize({rectContour(0, 0, 1, 1, Affine())}, 4, 1), red);
    canvas.composite(rasterize({rectContour(0, 0, 2, 1, Affine())}, 4, 1), halfBlue);
    pf::RGBAImage img = canvas.image();
    const uint8_t* p0 = img.pixel(0, 0);
    // Half blue over opaque red leaves half of each, and 127.5 rounds to 128.
    EXPECT_EQ((std::vector<int>{p0[0], p0[1], p0[2], p0[3]}), (std::vector<int>{128, 0, 128, 255}));
    // Half-transparent blue alone keeps its full colour, straight.
    const uint8_t* p1 = img.pixel(1, 0);
    EXPECT_EQ((std::vector<int>{p1[0], p1[1], p1[2], p1[3]}), (std::vector<int>{0, 0, 255, 128}));
    // Untouched pixels are all zero.
    const uint8_t* p3 = img.pixel(3, 0);
    EXPECT_EQ((std::vector<int>{p3[0], p3[1], p3[2], p3[3]}), (std::vector<int>{0, 0, 0, 0}));

    Canvas g(4, 1);
    g.composite(all, ramp);
    // This replaces the pixels that p0, p1 and p3 point into, so they must not be used from here
    // on.
    img = g.image();
    // Pixel centres 0.5 .. 3.5 along a ramp of length 4.
    for (int x = 0; x < 4; ++x) EXPECT_NEAR(img.pixel(x, 0)[3], (x + 0.5) / 4 * 255, 1) << x;
    // Alpha is only about 159 here, yet white stays 255 because the colour is not multiplied by
    // it.
    EXPECT_EQ(img.pixel(2, 0)[0], 255);
}
