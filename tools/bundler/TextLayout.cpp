/*
 * Turns a frame's draw ops into measured geometry and words a message for each place where its
 * texts are hard to read. layoutOf walks the ops in drawing order, makes shapes and texts of them,
 * joins repeated copies of a text, and looks for each text's plate once every op has been seen.
 * textProblems then reads that layout without changing it. Op indexes decide what lies over what,
 * and the shapes stay sorted by them, which plateUnder relies on. Measuring is done in frame
 * points; only the flattening of curves works at a finer scale.
 */
#include "tools/bundler/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace bundler {

namespace {

// Shapes are flattened at this many steps per point, then brought back to points.
constexpr double kFine = 4;
// The least alpha that hides what lies under it.
constexpr float kOpaque = 0.5f;

// Grows b to take in the points. An empty list gives b back unchanged, so the contours of a path
// can be chained through it.
Box boundsOf(const std::vector<Vec2>& points, Box b) {
    for (const Vec2& p : points) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

// An inverted box: the first point added replaces all four sides, and unite with it gives the
// other box back. It counts as empty(), so a path without points ends up as an empty box rather
// than one at the origin.
constexpr Box kNothing{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                       std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};

Box boundsOf(const Path& path) {
    Box b = kNothing;
    for (const Contour& c : path) b = boundsOf(c, b);
    return b;
}

// Undoes the kFine factor that the transforms below carry, so it must run exactly once on a
// flattened path before it is measured: a point 10 along was flattened at 40 and comes back to 10.
void toPoints(Path& path) {
    for (Contour& c : path)
        for (Vec2& p : c) p = {p.x / kFine, p.y / kFine};
}

// Projects p on the line through a and b and clamps the foot to the segment. With a (0, 0) and b
// (10, 0), p (5, 3) has t 0.5 and distance 3, while p (14, 3) has t 1.4, clamped to 1, and
// distance 5. A segment of no length takes t 0 and measures to a.
double segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Nonzero winding, as the rasteriser fills.
bool insidePath(const Path& path, Vec2 p) {
    // Counts the edges that cross p's height at a greater x than p, up and down with opposite
    // signs, so an inner contour running the other way cancels the outer one and leaves a hole.
    // One end is tested with <= and the other with >, so a corner shared by two edges isn't
    // counted twice and a level edge counts for nothing.
    int winding = 0;
    for (const Contour& c : path) {
        for (size_t i = 0, n = c.size(); i < n; ++i) {
            const Vec2 a = c[i], b = c[(i + 1) % n];
            if (a.y <= p.y) {
                if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) ++winding;
            } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
                --winding;
            }
        }
    }
    return winding != 0;
}

// True when each segment's ends lie on different sides of the other's line. A zero product counts
// with the negative side, so segments along one and the same line don't cross.
bool segmentsCross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    auto cross = [](Vec2 o, Vec2 p, Vec2 q) { return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x); };
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

bool inBox(const Box& b, Vec2 p) { return p.x >= b.x0 && p.x <= b.x1 && p.y >= b.y0 && p.y <= b.y1; }

// When neither end is inside and no side is crossed, the nearest pair of points includes a corner
// of the box or an end of the segment, so four corner distances and two end distances are enough.
double boxSegmentDistance(const Box& b, Vec2 a, Vec2 c) {
    if (inBox(b, a) || inBox(b, c)) return 0;
    const Vec2 k[4] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
    double d = std::numeric_limits<double>::max();
    for (int i = 0; i < 4; ++i) {
        if (segmentsCross(a, c, k[i], k[(i + 1) % 4])) return 0;
        d = std::min(d, segmentDistance(k[i], a, c));
    }
    auto toBox = [&](Vec2 p) {
        const double dx = std::max({b.x0 - p.x, 0.0, p.x - b.x1}), dy = std::max({b.y0 - p.y, 0.0, p.y - b.y1});
        return std::hypot(dx, dy);
    };
    return std::min({d, toBox(a), toBox(c)});
}

// Points along the box's edge, at most a point apart.
std::vector<Vec2> edgePoints(const Box& b) {
    // The first loop covers the top and bottom with the corners, the second only what lies between
    // them on the sides. A box 2.5 by 1 has nx 3 and ny 1: eight points from the first loop, none
    // from the second.
    std::vector<Vec2> out;
    const int nx = std::max(1, static_cast<int>(std::ceil(b.width()))),
              ny = std::max(1, static_cast<int>(std::ceil(b.height())));
    for (int i = 0; i <= nx; ++i) {
        const double x = b.x0 + b.width() * i / nx;
        out.push_back({x, b.y0});
        out.push_back({x, b.y1});
    }
    for (int j = 1; j < ny; ++j) {
        const double y = b.y0 + b.height() * j / ny;
        out.push_back({b.x0, y});
        out.push_back({b.x1, y});
    }
    return out;
}

bool opaquePaint(const DrawOp& op) {
    // With two or more stops the plain colour is ignored and the faintest stop decides: alphas of
    // 1 and 0.3 don't make an opaque paint.
    if (op.stops.size() >= 2)
        return std::all_of(op.stops.begin(), op.stops.end(), [](const RGBA& c) { return c.a >= kOpaque; });
    return op.color.a >= kOpaque;
}

// What the op's clips let through, as a box (the whole plane when unclipped).
Box clipBounds(const DrawOp& op) {
    // The shapes within one clip add up, while separate clips narrow each other. The result is a
    // box, so for a round or turned clip it can be larger than what really shows. A clip that has
    // no area shapes leaves u at kNothing, which empties the result.
    Box b{std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(),
          std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    for (const auto& clip : op.clips) {
        Box u = kNothing;
        for (const DrawOp& s : *clip) {
            const Affine t = Affine::scaling(kFine, kFine) * s.transform;
            Path p;
            switch (s.kind) {
                case DrawOp::Kind::Rect: p.push_back(roundRectContour(s.x, s.y, s.w, s.h, s.radius, t)); break;
                case DrawOp::Kind::Ellipse: p.push_back(ellipseContour(s.cx, s.cy, s.rx, s.ry, t)); break;
                case DrawOp::Kind::Polygon: p.push_back(polygonContour(s.points, t)); break;
                case DrawOp::Kind::Path:
                    for (const auto& sub : s.subpaths) p.push_back(polygonContour(sub, t));
                    break;
                // Lines and text enclose no area here, so they leave u as it was.
                default: break;
            }
            toPoints(p);
            u = unite(u, boundsOf(p));
        }
        b = intersection(b, u);
    }
    return b;
}

// Fills s from the op and returns false when there is nothing to keep: a text, or a shape whose
// box is empty once clipped. A positive lineWidth sends the contours to lines and leaves the
// outline empty, and that is how filled() tells the two sorts apart.
bool shapeOf(const DrawOp& op, PaintedShape& s) {
    const Affine t = Affine::scaling(kFine, kFine) * op.transform;
    // Already in frame points, without kFine, because the lines are brought back to points before
    // it is used. A lineWidth of 3 at a scale() of 2 gives 3.
    const double hw = op.lineWidth / 2 * op.transform.scale();
    Path lines;
    switch (op.kind) {
        case DrawOp::Kind::Text: return false;
        case DrawOp::Kind::Rect: {
            Contour c = roundRectContour(op.x, op.y, op.w, op.h, op.radius, t);
            (op.lineWidth > 0 ? lines : s.outline).push_back(std::move(c));
            s.closedStrokes = true;
            break;
        }
        case DrawOp::Kind::Ellipse:
            (op.lineWidth > 0 ? lines : s.outline).push_back(ellipseContour(op.cx, op.cy, op.rx, op.ry, t));
            s.closedStrokes = true;
            break;
        // Always a stroke, whatever its lineWidth, and left open: its last point isn't joined to
        // the first.
        case DrawOp::Kind::Line: lines.push_back(polygonContour(op.points, t)); break;
        case DrawOp::Kind::Polygon:
            (op.lineWidth > 0 ? lines : s.outline).push_back(polygonContour(op.points, t));
            s.closedStrokes = true;
            break;
        case DrawOp::Kind::Path:
            for (size_t i = 0; i < op.subpaths.size(); ++i) {
                (op.lineWidth > 0 ? lines : s.outline).push_back(polygonContour(op.subpaths[i], t));
                if (op.lineWidth > 0 && i < op.closedSubpaths.size() && op.closedSubpaths[i]) s.closedStrokes = true;
            }
            break;
    }
    toPoints(s.outline);
    toPoints(lines);
    Box b = kNothing;
    if (s.filled()) {
        b = boundsOf(s.outline);
    } else {
        s.strokes.assign(lines.begin(), lines.end());
        s.halfWidth = hw;
        b = boundsOf(lines);
        // Paint reaches hw to either side of the centre line: a line from (10, 20) to (50, 20)
        // with hw 1 gets the box (9, 19)-(51, 21).
        b = {b.x0 - hw, b.y0 - hw, b.x1 + hw, b.y1 + hw};
    }
    s.bounds = intersection(b, clipBounds(op));
    // Strokes thinner than 1.2 points don't count as opaque, whatever their alpha, so textProblems
    // passes over them.
    s.opaque = opaquePaint(op) && (s.filled() || hw >= 0.6);
    return !s.bounds.empty();
}

Box boundsOfLine(const std::vector<Vec2>& points) { return boundsOf(points, kNothing); }

std::string describe(const Box& b) {
    // snprintf stops at the end of buf, so huge coordinates are cut short instead of running over
    // it.
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.1f, %.1f)-(%.1f, %.1f)", b.x0, b.y0, b.x1, b.y1);
    return buf;
}

// Counts UTF-8 lead bytes and skips the continuation bytes (10xxxxxx), so a character of several
// bytes counts once. An accented letter of two bytes, a space and a digit make 2.
size_t glyphCount(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xc0) != 0x80 && c != ' ' && c != '\n') ++n;
    return n;
}

std::string fixed1(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

}  // namespace

// Spans 0 to 10 and 8 to 20 give 2; 0 to 10 and 13 to 20 give -3, the width of the gap.
double Box::overlapX(const Box& o) const { return std::min(x1, o.x1) - std::max(x0, o.x0); }
double Box::overlapY(const Box& o) const { return std::min(y1, o.y1) - std::max(y0, o.y0); }

Box unite(const Box& a, const Box& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Boxes that don't meet give an inverted box, so ask empty() before area(): apart by 10 on both
// axes, width and height can both be -10 and the area comes out as 100.
Box intersection(const Box& a, const Box& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// A filled shape gives the distance to its nearest edge, signed by insidePath. A stroke gives
// halfWidth less the distance to the centre line: with halfWidth 2, a point 0.5 off the line has
// depth 1.5 and one 5 off has -3.
double PaintedShape::depth(Vec2 p) const {
    double d = std::numeric_limits<double>::max();
    if (filled()) {
        for (const Contour& c : outline)
            for (size_t i = 0, n = c.size(); i < n; ++i) d = std::min(d, segmentDistance(p, c[i], c[(i + 1) % n]));
        return insidePath(outline, p) ? d : -d;
    }
    for (const auto& line : strokes) {
        const size_t n = line.size();
        if (n == 1) d = std::min(d, std::hypot(p.x - line[0].x, p.y - line[0].y));
        // Four points make three segments when open and four when closed, the last one wrapping to
        // point 0. The test of n keeps a lone point, handled above as a dot, out of the loop.
        for (size_t i = 0; i + 1 < n + (closedStrokes ? 1 : 0) && n > 1; ++i)
            d = std::min(d, segmentDistance(p, line[i], line[(i + 1) % n]));
    }
    return halfWidth - d;
}

bool PaintedShape::touches(const Box& box) const {
    // Only the part of the box within the bounds matters, so paint that a clip hides touches
    // nothing.
    const Box b = intersection(box, bounds);
    if (b.empty()) return false;
    if (!filled()) {
        for (const auto& line : strokes) {
            const size_t n = line.size();
            for (size_t i = 0; i + 1 < n + (closedStrokes ? 1 : 0) && n > 1; ++i)
                if (boxSegmentDistance(b, line[i], line[(i + 1) % n]) < halfWidth) return true;
        }
        return false;
    }
    // Tries each way two areas can overlap: part of the box inside the shape, a contour point
    // inside the box, or edges that cross. A small badge wholly within the box is found only by
    // its own points.
    const Vec2 corners[4] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
    for (const Vec2& k : corners)
        if (insidePath(outline, k)) return true;
    if (insidePath(outline, b.centre())) return true;
    for (const Contour& c : outline) {
        for (size_t i = 0, n = c.size(); i < n; ++i) {
            if (inBox(b, c[i])) return true;
            for (int e = 0; e < 4; ++e)
                if (segmentsCross(c[i], c[(i + 1) % n], corners[e], corners[(e + 1) % 4])) return true;
        }
    }
    return false;
}

// Samples the box's edge and keeps the worst point. For a box (10, 10)-(30, 20) on a
// square-cornered plate (0, 0)-(40, 24) the sides give 10, 10 and 10 and the bottom 4, so the
// inset is 4.
double PaintedShape::inset(const Box& box) const {
    double least = std::numeric_limits<double>::max();
    for (const Vec2& p : edgePoints(box)) least = std::min(least, depth(p));
    // A clip may cut the shape short of its outline.
    least = std::min({least, box.x0 - bounds.x0, box.y0 - bounds.y0, bounds.x1 - box.x1, bounds.y1 - box.y1});
    return least;
}

// Grows with the size up to 24 points and then stays: size 12 wants 3.7, or 2.5 for one glyph, and
// size 40 wants 6.1 just as 24 does.
double FrameLayout::margin(double size, bool oneGlyph) { return 1.3 + (oneGlyph ? 0.1 : 0.2) * std::min(size, 24.0); }

int FrameLayout::plateUnder(const Box& box, size_t before) const {
    const Vec2 c = box.centre();
    int best = -1;
    // Stops at the first shape drawn at or after `before`, which is right only while shapes is in
    // drawing order.
    for (size_t i = 0; i < shapes.size() && shapes[i].order < before; ++i) {
        const PaintedShape& s = shapes[i];
        // The cheap tests come first. A text box of 100 by 20 needs a plate whose bounds have at
        // least 1000 square points; depth then makes sure that the centre lies on the shape itself
        // and not in a hole or beside a round corner.
        if (!s.filled() || !s.opaque || !inBox(s.bounds, c) || s.bounds.area() < 0.5 * box.area()) continue;
        if (s.depth(c) > 0) best = static_cast<int>(i);  // the last one drawn lies on top
    }
    return best;
}

FrameLayout layoutOf(const FrameSpec& frame, Fonts& fonts) {
    FrameLayout out;
    out.name = frame.name;
    out.width = frame.width;
    out.height = frame.height;
    for (size_t i = 0; i < frame.ops.size(); ++i) {
        const DrawOp& op = frame.ops[i];
        if (op.kind != DrawOp::Kind::Text) {
            PaintedShape s;
            // The op's index, not the place in shapes: texts and dropped shapes leave gaps between
            // the two. panel holds a place in shapes, while first, last and order are op indexes.
            s.order = i;
            if (shapeOf(op, s)) out.shapes.push_back(std::move(s));
            continue;
        }
        // Blank text has no ink. Skipping it here also means that its font is never asked for.
        if (op.text.find_first_not_of(" \n\t") == std::string::npos) continue;
        Path glyphs = fonts.textPath(op.font, op.size, op.text, {op.x, op.y}, op.align, op.lineHeight,
                                     Affine::scaling(kFine, kFine) * op.transform);
        toPoints(glyphs);
        Box ink = boundsOf(glyphs);
        if (ink.empty()) continue;
        const Box clip = clipBounds(op);
        // Must be settled before the ink is cut to the clip, since after that it would fit. An
        // overhang of up to a quarter of a point isn't counted.
        const bool clipped = !clip.contains(ink, 0.25);
        if (clipped) ink = intersection(ink, clip);
        const double size = op.size * op.transform.scale();
        // A shadow or outline copy joins the text it doubles.
        auto same = std::find_if(out.texts.begin(), out.texts.end(), [&](const TextBlock& t) {
            const Box both = intersection(t.ink, ink);
            return t.text == op.text && !both.empty() && both.area() >= 0.5 * std::min(t.ink.area(), ink.area());
        });
        if (same != out.texts.end()) {
            // first stays at the earliest copy and last moves on, so the pair spans all the
            // copies.
            same->ink = unite(same->ink, ink);
            same->last = i;
            same->size = std::max(same->size, size);
            same->clipped = same->clipped || clipped;
            continue;
        }
        TextBlock t;
        t.text = op.text;
        t.ink = ink;
        t.size = size;
        t.first = t.last = i;
        t.clipped = clipped;
        out.texts.push_back(std::move(t));
    }
    // Waits for the end of the loop because a later copy can still widen the ink. Searching before
    // t.first keeps art drawn after the first copy from being taken for the plate.
    for (TextBlock& t : out.texts) t.panel = out.plateUnder(t.ink, t.first);
    return out;
}

bool strikesThrough(const PaintedShape& s, const TextBlock& t) {
    if (s.filled() || s.strokes.size() != 1 || s.strokes[0].size() != 2 || s.order <= t.last) return false;
    // Measures the centre line without its thickness. Over ink 50 points wide it has to be at
    // least 40 long from side to side.
    const Box line = boundsOfLine(s.strokes[0]);
    return line.y0 >= t.ink.y0 && line.y1 <= t.ink.y1 && line.width() >= 0.8 * t.ink.width();
}

std::vector<std::string> textProblems(const FrameLayout& layout) {
    std::vector<std::string> out;
    const Box whole{0, 0, static_cast<double>(layout.width), static_cast<double>(layout.height)};
    for (size_t k = 0; k < layout.texts.size(); ++k) {
        const TextBlock& t = layout.texts[k];
        std::string text = t.text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        const std::string who = layout.name + ": \"" + text + "\" ";
        if (!whole.contains(t.ink, 0.3))
            out.push_back(who + "runs off its " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                          " frame: ink " + describe(t.ink));
        if (t.clipped) out.push_back(who + "is cut by a clip");
        // Words with no plate are written on whatever art lies under them;
        // only what is drawn over them counts.
        size_t from = t.last + 1;
        // With a plate, whatever was drawn after the plate counts, even beneath the words. For a
        // plate at op 2 and a text at ops 5 and 6, a shape at op 4 is reported as "lies over" and
        // one at op 8 as "is covered by".
        if (t.panel >= 0) {
            const PaintedShape& plate = layout.shapes[t.panel];
            from = plate.order + 1;
            const double inset = plate.inset(t.ink), want = FrameLayout::margin(t.size, glyphCount(t.text) == 1);
            if (inset < want)
                out.push_back(who + "comes " + fixed1(inset) + " pt from the edge of its plate " +
                              describe(plate.bounds) + ", wants " + fixed1(want));
            if (!whole.contains(plate.bounds, 0.5))
                out.push_back(who + "stands on a plate the frame cuts: " + describe(plate.bounds));
        }
        for (size_t j = 0; j < layout.shapes.size(); ++j) {
            const PaintedShape& s = layout.shapes[j];
            if (static_cast<int>(j) == t.panel || s.order < from || !s.opaque || !s.touches(t.ink)) continue;
            // The plate's own border (or a frame round it): how near the words
            // come to it is the margin's business.
            if (t.panel >= 0 && s.bounds.contains(layout.shapes[t.panel].bounds, 0.01)) continue;
            if (strikesThrough(s, t)) continue;
            out.push_back(who + (s.order > t.last ? "is covered by" : "lies over") + " the shape of op " +
                          std::to_string(s.order) + " at " + describe(s.bounds));
        }
        // Looks only at later texts, so a pair is reported once, under the earlier one. Both axes
        // must overlap by more than 0.3 point, which lets neighbours touch.
        for (size_t j = k + 1; j < layout.texts.size(); ++j) {
            const TextBlock& o = layout.texts[j];
            if (t.ink.overlapX(o.ink) > 0.3 && t.ink.overlapY(o.ink) > 0.3)
                out.push_back(who + "overlaps \"" + o.text + "\"");
        }
    }
    return out;
}

}  // namespace bundler
