/*
 * Turns closed contours into coverage masks and blends them with a paint onto a float canvas. A
 * shape function maps local points through an Affine to device pixels, rasterize feeds their edges
 * to an Accumulator, and the resulting Mask can be merged by unite or cut by intersect before
 * Canvas::composite uses it. Canvas keeps premultiplied floats across calls, so the order of
 * composite calls decides what lies on top, and image converts to 8-bit straight colour at the
 * end. Masks carry their own offset and size, which lets each step work on a small rectangle
 * instead of the whole canvas.
 */
#include "tools/bundler/Raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bundler {

// The product of the 2x2 parts, with the inner offset sent through this transform before its own
// is added. translation(10, 0) * scaling(2, 2) takes (1, 1) to (12, 2); the other way round gives
// (22, 2).
Affine Affine::operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
}

// The absolute value keeps mirrored transforms, whose determinant is negative, out of the square
// root. Uneven scaling is averaged: scaling(2, 8) gives 4.
double Affine::scale() const { return std::sqrt(std::fabs(a * d - b * c)); }

// A positive angle turns +x towards +y, which is clockwise on the screen because y points down.
Affine Affine::rotation(double radians) {
    const double cs = std::cos(radians), sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
}

// Finds the position t along the gradient, then blends the two neighbouring stops. A radial
// gradient without a radius takes the last stop, a linear one whose ends coincide takes the first;
// both tests also avoid a division by zero.
RGBA Paint::at(double x, double y) const {
    if (stops.size() < 2) return color;
    double t = 0;
    if (radial) {
        t = radius > 0 ? std::hypot(x - from.x, y - from.y) / radius : 1;
    } else {
        const double dx = to.x - from.x, dy = to.y - from.y;
        const double len2 = dx * dx + dy * dy;
        // Projection of the point onto the line from `from` to `to`: 0 at the start, 1 at the end,
        // constant across the line.
        t = len2 > 0 ? ((x - from.x) * dx + (y - from.y) * dy) / len2 : 0;
    }
    t = std::clamp(t, 0.0, 1.0) * static_cast<double>(stops.size() - 1);
    // With three stops, t = 0.75 becomes 1.5, so i = 1 and f = 0.5. At t = 1 the min holds i at
    // the last pair and f reaches 1, so stops[i + 1] stays in range.
    const size_t i = std::min(static_cast<size_t>(t), stops.size() - 2);
    const float f = static_cast<float>(t - static_cast<double>(i));
    const RGBA& p = stops[i];
    const RGBA& q = stops[i + 1];
    return {p.r + (q.r - p.r) * f, p.g + (q.g - p.g) * f, p.b + (q.b - p.b) * f, p.a + (q.a - p.a) * f};
}

namespace {

// Signed-area accumulation: each edge adds, to the cells it crosses, the share
// of each pixel that lies to its right times its height in that row. A running
// sum along a row then gives every pixel's winding-weighted coverage.
class Accumulator {
public:
    // Two spare cells per row: an edge lying exactly at x = w writes to cells w and w + 1, which
    // finish doesn't read.
    Accumulator(int w, int h) : w_(w), h_(h), stride_(static_cast<size_t>(w) + 2), cells_(stride_ * h, 0.0f) {}

    void addLine(Vec2 p, Vec2 q) {
        // Pieces left of the region count at its left edge, pieces right of it
        // count for no pixel: split at both sides, then clamp.
        for (const double bound : {0.0, static_cast<double>(w_)}) {
            // The product is negative only if the ends lie strictly on opposite sides. The split
            // point gets x = bound exactly, so neither half splits there again and the recursion
            // ends.
            if ((p.x - bound) * (q.x - bound) < 0) {
                const double t = (bound - p.x) / (q.x - p.x);
                const Vec2 m{bound, p.y + (q.y - p.y) * t};
                addLine(p, m);
                addLine(m, q);
                return;
            }
        }
        p.x = std::clamp(p.x, 0.0, static_cast<double>(w_));
        q.x = std::clamp(q.x, 0.0, static_cast<double>(w_));
        accumulate(p, q);
    }

    Mask finish(int x0, int y0) const {
        Mask m{x0, y0, w_, h_, std::vector<float>(static_cast<size_t>(w_) * h_)};
        for (int y = 0; y < h_; ++y) {
            // The sum restarts on each row, so rows are independent. The absolute value makes the
            // direction of a lone contour irrelevant, and the min keeps overlapping contours of
            // the same direction at full coverage.
            float sum = 0;
            const float* row = &cells_[stride_ * y];
            float* out = &m.coverage[static_cast<size_t>(w_) * y];
            for (int x = 0; x < w_; ++x) {
                sum += row[x];
                out[x] = std::min(1.0f, std::fabs(sum));
            }
        }
        return m;
    }

private:
    void accumulate(Vec2 p0, Vec2 p1) {
        // A horizontal edge has no height to add and would divide by zero in dxdy.
        if (p0.y == p1.y) return;
        double dir = 1;
        // Walks every edge downwards and keeps its original direction in the sign, so the two
        // sides of a shape cancel and the running sum returns to 0 beyond it.
        if (p0.y > p1.y) {
            std::swap(p0, p1);
            dir = -1;
        }
        const double dxdy = (p1.x - p0.x) / (p1.y - p0.y);
        // Parts above or below the region can simply be dropped, unlike parts to the left, because
        // no sum passes from one row to another.
        const int yStart = std::max(0, static_cast<int>(std::floor(p0.y)));
        const int yEnd = std::min(h_, static_cast<int>(std::ceil(p1.y)));
        for (int y = yStart; y < yEnd; ++y) {
            const double ya = std::max(static_cast<double>(y), p0.y);
            const double yb = std::min(static_cast<double>(y + 1), p1.y);
            if (yb <= ya) continue;
            // Clamped again: rounding can carry an end a hair outside [0, w].
            const double xa = std::clamp(p0.x + (ya - p0.y) * dxdy, 0.0, static_cast<double>(w_));
            const double xb = std::clamp(p0.x + (yb - p0.y) * dxdy, 0.0, static_cast<double>(w_));
            const float d = static_cast<float>((yb - ya) * dir);
            float* row = &cells_[stride_ * y];
            const double lo = std::min(xa, xb), hi = std::max(xa, xb);
            const int loi = static_cast<int>(std::floor(lo));
            const int hii = static_cast<int>(std::ceil(hi));
            if (hii <= loi + 1) {
                // Inside one column: the part of that pixel right of the edge.
                const float xm = static_cast<float>(0.5 * (xa + xb) - loi);
                row[loi] += d * (1 - xm);
                row[loi + 1] += d * xm;
                continue;
            }
            // Across several columns: the edge's trapezoids, pixel by pixel.
            const double s = 1 / (hi - lo);
            const double lof = lo - loi;
            const double a0 = 0.5 * s * (1 - lof) * (1 - lof);
            const double hif = hi - hii + 1;
            const double am = 0.5 * s * hif * hif;
            row[loi] += static_cast<float>(d * a0);
            if (hii == loi + 2) {
                row[loi + 1] += static_cast<float>(d * (1 - a0 - am));
            } else {
                const double a1 = s * (1.5 - lof);
                row[loi + 1] += static_cast<float>(d * (a1 - a0));
                for (int xi = loi + 2; xi < hii - 1; ++xi) row[xi] += static_cast<float>(d * s);
                const double a2 = a1 + (hii - loi - 3) * s;
                row[hii - 1] += static_cast<float>(d * (1 - a2 - am));
            }
            row[hii] += static_cast<float>(d * am);
        }
    }

    int w_, h_;
    size_t stride_;
    std::vector<float> cells_;
};

int segmentsFor(double deviceRadius, double turn) {
    // Keeps the chord's distance from the arc near a tenth of a pixel.
    const double full = std::numbers::pi * std::sqrt(std::max(deviceRadius, 0.0) / 0.1);
    // The lower limit of 3 leaves a tiny ellipse with three distinct points, the fewest rasterize
    // accepts. A radius of 10 pixels gives 32 segments for a full turn and 8 for a quarter.
    return std::clamp(static_cast<int>(std::ceil(full * turn)), 3, 512);
}

// Adds both end points, n + 1 in all, so consecutive arcs are joined by the straight edge between
// their ends. The larger radius sets the segment count for the whole arc.
void appendArc(Contour& c, double cx, double cy, double rx, double ry, double from, double to, const Affine& t) {
    const int n = segmentsFor(std::max(rx, ry) * t.scale(), (to - from) / (2 * std::numbers::pi));
    for (int i = 0; i <= n; ++i) {
        const double a = from + (to - from) * i / n;
        c.push_back(t.apply({cx + rx * std::cos(a), cy + ry * std::sin(a)}));
    }
}

}  // namespace

// Works in the contours' bounding box, rounded out to whole pixels and cut to the canvas: x from
// 1.3 to 4.2 gives columns 1 to 4. All contours share one Accumulator, which is how a reversed
// inner contour subtracts from the outer one.
Mask rasterize(const Path& path, int canvasWidth, int canvasHeight) {
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const Contour& c : path)
        for (const Vec2& p : c) {
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
    // The bounds start inverted, so they are still inverted if the path has no points.
    if (minX > maxX) return {};
    const int x0 = std::max(0, static_cast<int>(std::floor(minX)));
    const int y0 = std::max(0, static_cast<int>(std::floor(minY)));
    const int x1 = std::min(canvasWidth, static_cast<int>(std::ceil(maxX)));
    const int y1 = std::min(canvasHeight, static_cast<int>(std::ceil(maxY)));
    if (x1 <= x0 || y1 <= y0) return {};
    Accumulator acc(x1 - x0, y1 - y0);
    for (const Contour& c : path) {
        if (c.size() < 3) continue;
        for (size_t i = 0; i < c.size(); ++i) {
            const Vec2& p = c[i];
            const Vec2& q = c[(i + 1) % c.size()];
            acc.addLine({p.x - x0, p.y - y0}, {q.x - x0, q.y - y0});
        }
    }
    return acc.finish(x0, y0);
}

// Grows `into` to the rectangle around both masks; pixels in neither stay 0. Taking the maximum
// means two coverages of 0.5 on one pixel give 0.5, not 1.
void unite(Mask& into, const Mask& other) {
    if (other.empty()) return;
    if (into.empty()) {
        into = other;
        return;
    }
    const int x0 = std::min(into.x, other.x), y0 = std::min(into.y, other.y);
    const int x1 = std::max(into.x + into.w, other.x + other.w);
    const int y1 = std::max(into.y + into.h, other.y + other.h);
    Mask m{x0, y0, x1 - x0, y1 - y0, std::vector<float>(static_cast<size_t>(x1 - x0) * (y1 - y0), 0.0f)};
    // The cast gives both list entries the same pointer type, without which the list's type can't
    // be deduced.
    for (const Mask* src : {static_cast<const Mask*>(&into), &other})
        for (int y = 0; y < src->h; ++y)
            for (int x = 0; x < src->w; ++x) {
                float& dst = m.coverage[static_cast<size_t>(y + src->y - y0) * m.w + (x + src->x - x0)];
                dst = std::max(dst, src->coverage[static_cast<size_t>(y) * src->w + x]);
            }
    into = std::move(m);
}

// The mask keeps its rectangle even where the clip zeroes it, so empty() doesn't become true. An
// empty clip clears every pixel.
void intersect(Mask& mask, const Mask& clip) {
    for (int y = 0; y < mask.h; ++y)
        for (int x = 0; x < mask.w; ++x) {
            const int cx = x + mask.x - clip.x, cy = y + mask.y - clip.y;
            const bool inside = cx >= 0 && cy >= 0 && cx < clip.w && cy < clip.h;
            mask.coverage[static_cast<size_t>(y) * mask.w + x] *=
                inside ? clip.coverage[static_cast<size_t>(cy) * clip.w + cx] : 0.0f;
        }
}

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 4, 0.0f) {}

void Canvas::composite(const Mask& mask, const Paint& paint) {
    for (int y = 0; y < mask.h; ++y) {
        const int py = mask.y + y;
        if (py < 0 || py >= height_) continue;
        for (int x = 0; x < mask.w; ++x) {
            const int px = mask.x + x;
            const float cov = mask.coverage[static_cast<size_t>(y) * mask.w + x];
            if (cov <= 0 || px < 0 || px >= width_) continue;
            // Samples the paint at the pixel's centre. The paint is straight colour, so it is
            // multiplied by sa here to match the premultiplied canvas: opaque white at coverage
            // 0.5 on an empty pixel stores 0.5 in all four components.
            const RGBA c = paint.at(px + 0.5, py + 0.5);
            const float sa = std::clamp(c.a, 0.0f, 1.0f) * cov;
            float* d = &pixels_[(static_cast<size_t>(py) * width_ + px) * 4];
            d[0] = c.r * sa + d[0] * (1 - sa);
            d[1] = c.g * sa + d[1] * (1 - sa);
            d[2] = c.b * sa + d[2] * (1 - sa);
            d[3] = sa + d[3] * (1 - sa);
        }
    }
}

pf::RGBAImage Canvas::image() const {
    pf::RGBAImage img;
    img.width = width_;
    img.height = height_;
    img.pixels.assign(static_cast<size_t>(width_) * height_ * 4, 0);
    for (size_t i = 0; i < pixels_.size(); i += 4) {
        const float a = std::clamp(pixels_[i + 3], 0.0f, 1.0f);
        const auto alpha = static_cast<uint8_t>(std::lround(a * 255));
        // Leaves the pixel at the zeros assigned above and keeps the division by `a` below away
        // from 0.
        if (alpha == 0) continue;
        for (int k = 0; k < 3; ++k)
            img.pixels[i + k] = static_cast<uint8_t>(std::lround(std::clamp(pixels_[i + k] / a, 0.0f, 1.0f) * 255));
        img.pixels[i + 3] = alpha;
    }
    return img;
}

Contour rectContour(double x, double y, double w, double h, const Affine& t) {
    return {t.apply({x, y}), t.apply({x + w, y}), t.apply({x + w, y + h}), t.apply({x, y + h})};
}

Contour roundRectContour(double x, double y, double w, double h, double radius, const Affine& t) {
    // Limits the radius to half the shorter side so that opposite corners can't overlap: a 10 by 4
    // rectangle with radius 5 uses 2.
    const double r = std::min({radius, w / 2, h / 2});
    if (r <= 0) return rectContour(x, y, w, h, t);
    constexpr double q = std::numbers::pi / 2;
    Contour c;
    // Top right, bottom right, bottom left, top left: the same direction as rectContour. The
    // straight sides are the edges between one arc's end and the next one's start.
    appendArc(c, x + w - r, y + r, r, r, -q, 0, t);
    appendArc(c, x + w - r, y + h - r, r, r, 0, q, t);
    appendArc(c, x + r, y + h - r, r, r, q, 2 * q, t);
    appendArc(c, x + r, y + r, r, r, 2 * q, 3 * q, t);
    return c;
}

Contour ellipseContour(double cx, double cy, double rx, double ry, const Affine& t) {
    Contour c;
    appendArc(c, cx, cy, rx, ry, 0, 2 * std::numbers::pi, t);
    c.pop_back();  // the same point as the first
    return c;
}

// Keeps the order of the points, so the caller decides which way the contour winds.
Contour polygonContour(const std::vector<Vec2>& points, const Affine& t) {
    Contour c;
    c.reserve(points.size());
    for (const Vec2& p : points) c.push_back(t.apply(p));
    return c;
}

// Flips the sign of the winding. An outer contour and a reversed inner one sum to 0 inside the
// hole; unreversed they would sum to 2 and be clamped to solid.
void reverse(Contour& contour) { std::reverse(contour.begin(), contour.end()); }

void appendCubic(std::vector<Vec2>& c, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double deviceScale) {
    // The control polygon bounds the curve's length; a segment every 2 pixels.
    const double len = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                       std::hypot(p3.x - p2.x, p3.y - p2.y);
    const int n = std::clamp(static_cast<int>(std::ceil(len * deviceScale / 2)), 2, 256);
    // Starts at 1 because p0 is already in the list. At i = n, u is 0 and the point is exactly p3.
    for (int i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n, u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
        c.push_back({a * p0.x + b * p1.x + d * p2.x + e * p3.x, a * p0.y + b * p1.y + d * p2.y + e * p3.y});
    }
}

// Unites a disc at each point with a rectangle along each segment; the discs form the joins and
// caps. Since this yields one mask, a translucent paint isn't applied twice where the pieces
// overlap. The points are mapped to device space first and the width uses the mean scale, so the
// stroke stays equally wide in all directions even under uneven scaling. A single point gives a
// dot.
Mask strokeMask(const std::vector<Vec2>& points, bool closed, double width, const Affine& t, int canvasWidth,
                int canvasHeight) {
    Mask result;
    const double hw = width * t.scale() / 2;
    if (points.empty() || hw <= 0) return result;
    std::vector<Vec2> dev;
    for (const Vec2& p : points) dev.push_back(t.apply(p));
    const Affine id;
    for (const Vec2& p : dev)
        unite(result, rasterize({ellipseContour(p.x, p.y, hw, hw, id)}, canvasWidth, canvasHeight));
    const size_t n = closed ? dev.size() : dev.size() - 1;
    for (size_t i = 0; i < n && dev.size() > 1; ++i) {
        const Vec2 p = dev[i], q = dev[(i + 1) % dev.size()];
        const double dx = q.x - p.x, dy = q.y - p.y;
        const double len = std::hypot(dx, dy);
        // Repeated points have no direction to divide by; their discs already cover the spot.
        if (len == 0) continue;
        // The segment's normal, hw long. From (0, 0) to (10, 0) with hw = 2 it is (0, 2), so the
        // quad spans y from -2 to 2.
        const double nx = -dy / len * hw, ny = dx / len * hw;
        Contour quad{{p.x + nx, p.y + ny}, {q.x + nx, q.y + ny}, {q.x - nx, q.y - ny}, {p.x - nx, p.y - ny}};
        unite(result, rasterize({quad}, canvasWidth, canvasHeight));
    }
    return result;
}

}  // namespace bundler
