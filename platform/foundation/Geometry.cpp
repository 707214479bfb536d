/*
 * Implements rectangle arithmetic, affine transforms and the brace text form of points, sizes and
 * rectangles. A rectangle may have a negative width or height, so the rectangle functions first
 * standardize it to a top-left origin with positive sizes, and the edge and overlap tests rest on
 * that. Transforms treat a point as a row vector multiplied from the left, which makes the first
 * argument of a concatenation the one applied first; translate, scale and rotate are built on that
 * order. Text is read by one lenient number scanner and written with six significant digits.
 */
#include "platform/foundation/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Moves the origin to the other edge where a size is negative, covering the same area: x = 10 with
// width -4 becomes x = 6 with width 4.
CGRect CGRectStandardize(const CGRect& r) {
    CGRect s = r;
    if (s.size.width < 0) {
        s.origin.x += s.size.width;
        s.size.width = -s.size.width;
    }
    if (s.size.height < 0) {
        s.origin.y += s.size.height;
        s.size.height = -s.size.height;
    }
    return s;
}

CGFloat CGRectGetMinX(const CGRect& r) { return CGRectStandardize(r).origin.x; }
CGFloat CGRectGetMaxX(const CGRect& r) {
    CGRect s = CGRectStandardize(r);
    return s.origin.x + s.size.width;
}
CGFloat CGRectGetMidX(const CGRect& r) {
    CGRect s = CGRectStandardize(r);
    return s.origin.x + s.size.width * 0.5f;
}
CGFloat CGRectGetMinY(const CGRect& r) { return CGRectStandardize(r).origin.y; }
CGFloat CGRectGetMaxY(const CGRect& r) {
    CGRect s = CGRectStandardize(r);
    return s.origin.y + s.size.height;
}
CGFloat CGRectGetMidY(const CGRect& r) {
    CGRect s = CGRectStandardize(r);
    return s.origin.y + s.size.height * 0.5f;
}

// Only a zero side counts as empty. A negative side does not, since it standardizes to a positive
// one.
bool CGRectIsEmpty(const CGRect& r) { return r.size.width == 0 || r.size.height == 0; }

// The minimum edges belong to the rectangle and the maximum edges do not, so a point on the border
// between two adjoining rectangles falls in just one: 0 to 10 holds 0 but not 10.
bool CGRectContainsPoint(const CGRect& r, CGPoint p) {
    CGRect s = CGRectStandardize(r);
    return p.x >= s.origin.x && p.x < s.origin.x + s.size.width && p.y >= s.origin.y &&
           p.y < s.origin.y + s.size.height;
}

// Shared edges are allowed here, unlike in the point test, so a rectangle contains itself.
bool CGRectContainsRect(const CGRect& outer, const CGRect& inner) {
    CGRect o = CGRectStandardize(outer), i = CGRectStandardize(inner);
    return i.origin.x >= o.origin.x && i.origin.y >= o.origin.y &&
           i.origin.x + i.size.width <= o.origin.x + o.size.width &&
           i.origin.y + i.size.height <= o.origin.y + o.size.height;
}

// Rectangles that merely touch do not intersect, because CGRectIntersection gives CGRectZero for
// them.
bool CGRectIntersectsRect(const CGRect& a, const CGRect& b) {
    CGRect x = CGRectIntersection(a, b);
    return !(x.size.width <= 0 || x.size.height <= 0);
}

// Takes the larger of the minimum edges and the smaller of the maximum edges: {0, 0, 10, 10} with
// {5, 5, 10, 10} gives {5, 5, 5, 5}.
CGRect CGRectIntersection(const CGRect& a, const CGRect& b) {
    CGRect s = CGRectStandardize(a), t = CGRectStandardize(b);
    CGFloat x0 = std::max(s.origin.x, t.origin.x);
    CGFloat y0 = std::max(s.origin.y, t.origin.y);
    CGFloat x1 = std::min(s.origin.x + s.size.width, t.origin.x + t.size.width);
    CGFloat y1 = std::min(s.origin.y + s.size.height, t.origin.y + t.size.height);
    if (x1 <= x0 || y1 <= y0) return CGRectZero;
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectUnion(const CGRect& a, const CGRect& b) {
    // An empty rectangle is left out, or its origin would stretch the result. When both are empty,
    // `b` is returned.
    if (CGRectIsEmpty(a)) return CGRectStandardize(b);
    if (CGRectIsEmpty(b)) return CGRectStandardize(a);
    CGRect s = CGRectStandardize(a), t = CGRectStandardize(b);
    CGFloat x0 = std::min(s.origin.x, t.origin.x);
    CGFloat y0 = std::min(s.origin.y, t.origin.y);
    CGFloat x1 = std::max(s.origin.x + s.size.width, t.origin.x + t.size.width);
    CGFloat y1 = std::max(s.origin.y + s.size.height, t.origin.y + t.size.height);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectOffset(const CGRect& r, CGFloat dx, CGFloat dy) {
    CGRect s = CGRectStandardize(r);
    s.origin.x += dx;
    s.origin.y += dy;
    return s;
}

// Each side moves in by dx or dy, so a size shrinks by twice that: {0, 0, 10, 10} inset by 2, 3
// gives {2, 3, 6, 4}. Negative amounts enlarge the rectangle. An inset past the middle gives
// CGRectZero, while one exactly to the middle keeps its origin with size 0.
CGRect CGRectInset(const CGRect& r, CGFloat dx, CGFloat dy) {
    CGRect s = CGRectStandardize(r);
    s.origin.x += dx;
    s.origin.y += dy;
    s.size.width -= 2 * dx;
    s.size.height -= 2 * dy;
    if (s.size.width < 0 || s.size.height < 0) return CGRectZero;
    return s;
}

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty) {
    return {a, b, c, d, tx, ty};
}
CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
// Turns the positive x axis towards the positive y axis: a quarter turn takes (1, 0) to about (0,
// 1).
CGAffineTransform CGAffineTransformMakeRotation(CGFloat radians) {
    CGFloat c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
}
// The new translation acts before `t`, so `t` also scales and turns it: translating a scale of 2
// by 3 gives tx = 6, and x = 1 maps to (1 + 3) * 2 = 8. Scale and rotate below use the same order.
CGAffineTransform CGAffineTransformTranslate(const CGAffineTransform& t, CGFloat tx, CGFloat ty) {
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
CGAffineTransform CGAffineTransformScale(const CGAffineTransform& t, CGFloat sx, CGFloat sy) {
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
CGAffineTransform CGAffineTransformRotate(const CGAffineTransform& t, CGFloat radians) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(radians), t);
}
// The result applies t1 first and t2 second. Swapping the arguments generally changes it, because
// t1's translation goes through t2's matrix while t2's is added as it is.
CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& t1, const CGAffineTransform& t2) {
    return {t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,           t1.c * t2.a + t1.d * t2.c,
            t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t) {
    CGFloat det = t.a * t.d - t.b * t.c;
    // A zero determinant has no inverse, so the transform comes back unchanged and callers get no
    // other signal.
    if (det == 0) return t;
    CGFloat inv = 1.0f / det;
    // The translation is undone through the inverted matrix: scale 2 with tx = 6 has determinant 4
    // and inverts to scale 0.5 with tx = -3, taking 8 back to 1.
    return {
        t.d * inv, -t.b * inv, -t.c * inv, t.a * inv, (t.c * t.ty - t.d * t.tx) * inv, (t.b * t.tx - t.a * t.ty) * inv};
}
// Compares exactly, so a transform brought back to identity by arithmetic may fail through
// rounding.
bool CGAffineTransformIsIdentity(const CGAffineTransform& t) {
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}
CGPoint CGPointApplyAffineTransform(CGPoint p, const CGAffineTransform& t) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}
// A size has no position, so tx and ty are left out. The result can be negative, for example under
// a scale of -1.
CGSize CGSizeApplyAffineTransform(CGSize s, const CGAffineTransform& t) {
    return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}
// Returns the upright box around the four moved corners, which under a slanted rotation is larger
// than the shape itself. A quarter turn of {0, 0, 2, 1} gives about {-1, 0, 1, 2}.
CGRect CGRectApplyAffineTransform(const CGRect& r, const CGAffineTransform& t) {
    CGRect s = CGRectStandardize(r);
    CGPoint p[4] = {
        CGPointApplyAffineTransform(s.origin, t),
        CGPointApplyAffineTransform({s.origin.x + s.size.width, s.origin.y}, t),
        CGPointApplyAffineTransform({s.origin.x, s.origin.y + s.size.height}, t),
        CGPointApplyAffineTransform({s.origin.x + s.size.width, s.origin.y + s.size.height}, t),
    };
    CGFloat x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const CGPoint& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

namespace {
// Reads the numbers of a brace expression in order, ignoring braces, commas and spaces.
// Returns false when the text holds anything else.
bool scanNumbers(const std::string& s, std::vector<CGFloat>& out) {
    // Braces are skipped without being matched, so "1 2" reads like "{1, 2}". Empty text succeeds
    // with no numbers, which is why callers check the count as well.
    const char* p = s.c_str();
    while (*p) {
        if (*p == '{' || *p == '}' || *p == ',' || *p == ' ' || *p == '\t' || *p == '\n') {
            ++p;
            continue;
        }
        char* end = nullptr;
        double v = std::strtod(p, &end);
        // strtod leaves `end` at `p` when it finds no number; going on from there would loop
        // forever.
        if (end == p) return false;
        out.push_back(static_cast<CGFloat>(v));
        p = end;
    }
    return true;
}
}  // namespace

CGPoint CGPointFromString(const std::string& s) {
    std::vector<CGFloat> v;
    // Unreadable text and too few numbers both give zero, the same as a real "{0, 0}". Numbers
    // past the second are ignored.
    if (!scanNumbers(s, v) || v.size() < 2) return CGPointZero;
    return {v[0], v[1]};
}
CGSize CGSizeFromString(const std::string& s) {
    std::vector<CGFloat> v;
    if (!scanNumbers(s, v) || v.size() < 2) return CGSizeZero;
    return {v[0], v[1]};
}
CGRect CGRectFromString(const std::string& s) {
    std::vector<CGFloat> v;
    // The nested braces flatten into x, y, width, height: "{{1, 2}, {3, 4}}" gives 1, 2, 3, 4.
    if (!scanNumbers(s, v) || v.size() < 4) return CGRectZero;
    return CGRectMake(v[0], v[1], v[2], v[3]);
}

std::string StringFromCGPoint(CGPoint p) {
    char buf[96];
    // %g keeps six significant digits, so 1234567 is written as 1.23457e+06 and reads back as
    // 1234570.
    std::snprintf(buf, sizeof buf, "{%g, %g}", p.x, p.y);
    return buf;
}
std::string StringFromCGSize(CGSize s) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "{%g, %g}", s.width, s.height);
    return buf;
}
std::string StringFromCGRect(const CGRect& r) {
    return "{" + StringFromCGPoint(r.origin) + ", " + StringFromCGSize(r.size) + "}";
}
