// A small anti-aliased software rasteriser for the atlas art: closed contours are
// turned into exact-area coverage masks and composited, with a solid colour or a
// linear gradient, onto an RGBA canvas. Device space: pixels, origin top left,
// y down.
#pragma once

#include <vector>

#include "platform/graphics/PngFile.h"

namespace bundler {

struct Vec2 {
    double x = 0;
    double y = 0;
};

// p' = (a x + c y + tx, b x + d y + ty).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The transform that applies `inner` first, then this one.
    Affine operator*(const Affine& inner) const;
    // The mean linear scale (square root of the determinant's magnitude).
    double scale() const;

    static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine rotation(double radians);
};

// Straight (not premultiplied) colour, components 0..1.
struct RGBA {
    float r = 0, g = 0, b = 0, a = 1;
};

// A closed polygon; the edge from the last point back to the first is implied.
using Contour = std::vector<Vec2>;
// Contours are combined by the magnitude of their summed winding, clamped to 1:
// a contour inside another and running the other way cuts a hole.
using Path = std::vector<Contour>;

struct Paint {
    RGBA color;
    // A gradient over evenly spaced stops, used when it has two stops or more:
    // linear from `from` to `to`, or radial from the centre `from` out to
    // `radius` (device space).
    std::vector<RGBA> stops;
    Vec2 from, to;
    bool radial = false;
    double radius = 0;

    RGBA at(double x, double y) const;
};

// Coverage (0..1) of the region (x, y, w, h) of a canvas.
struct Mask {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<float> coverage;

    bool empty() const { return w <= 0 || h <= 0; }
};

// The path's coverage, clipped to a canvas of the given size.
Mask rasterize(const Path& path, int canvasWidth, int canvasHeight);
// The larger coverage of both, per pixel (a union of shapes with clean edges).
void unite(Mask& into, const Mask& other);
// Scales each pixel's coverage by the clip's (0 outside the clip).
void intersect(Mask& mask, const Mask& clip);

class Canvas {
public:
    Canvas(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // Source-over with the paint scaled by the coverage.
    void composite(const Mask& mask, const Paint& paint);
    // 8-bit straight RGBA; fully transparent pixels are all zero.
    pf::RGBAImage image() const;

private:
    int width_;
    int height_;
    std::vector<float> pixels_;  // premultiplied RGBA
};

// Shapes in local coordinates mapped through `t`. Curves get enough segments
// for their size on the device. All run the same way round (for the same `t`).
Contour rectContour(double x, double y, double w, double h, const Affine& t);
Contour roundRectContour(double x, double y, double w, double h, double radius, const Affine& t);
Contour ellipseContour(double cx, double cy, double rx, double ry, const Affine& t);
Contour polygonContour(const std::vector<Vec2>& points, const Affine& t);
void reverse(Contour& contour);
// Appends the curve from `p0` (already in `c`) through the control points to
// `p3`, flattened finely enough for its size on the device (`t` applied).
void appendCubic(std::vector<Vec2>& c, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double deviceScale);

// A stroke of `width` (local units) along the points, with round joins and
// caps; `closed` joins the last point back to the first.
Mask strokeMask(const std::vector<Vec2>& points, bool closed, double width, const Affine& t, int canvasWidth,
                int canvasHeight);

}  // namespace bundler
