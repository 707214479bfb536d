/*
 * Stateless arithmetic for points, colours and GL data: each function works only from its
 * arguments and answers by value or into a buffer the caller owns. The matrix and index fillers
 * write straight into the layout GL reads, so the caller must supply enough room: 16 floats, or
 * six indices a quad.
 */
#include "engine/core/base/ccSupport.h"

#include <cmath>

// Copies the highest set bit of x - 1 into all lower bits, then adds one: 33 becomes 32, fills to
// 63 and returns 64. Subtracting first leaves exact powers unchanged, and 0 wraps to all ones and
// back to 0.
uint32_t ccNextPowerOfTwo(uint32_t x) {
    x -= 1;
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return x + 1;
}

float ccPointLength(CGPoint v) { return std::sqrt(v.x * v.x + v.y * v.y); }

CGPoint ccPointNormalize(CGPoint v) {
    const float length = ccPointLength(v);
    if (length == 0.0f) return CGPointZero;
    const float inv = 1.0f / length;
    return CGPointMake(v.x * inv, v.y * inv);
}

float ccPointToAngle(CGPoint v) { return std::atan2(v.y, v.x); }

CGPoint ccPointLerp(CGPoint a, CGPoint b, float t) {
    return CGPointMake(a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t);
}

CGPoint ccPointCompMult(CGPoint a, CGPoint b) { return CGPointMake(a.x * b.x, a.y * b.y); }

CGPoint ccPointRotateAbout(CGPoint v, CGPoint pivot, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float dx = v.x - pivot.x, dy = v.y - pivot.y;
    return CGPointMake(dx * c - dy * s + pivot.x, dx * s + dy * c + pivot.y);
}

float ccClampFloat(float value, float bound1, float bound2) {
    const float lo = bound1 < bound2 ? bound1 : bound2;
    const float hi = bound1 < bound2 ? bound2 : bound1;
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

bool ccSegmentIntersect(CGPoint A, CGPoint B, CGPoint C, CGPoint D, float* s, float* t) {
    if (A == B || C == D) return false;
    const CGPoint BA = CGPointMake(B.x - A.x, B.y - A.y);
    const CGPoint DC = CGPointMake(D.x - C.x, D.y - C.y);
    const CGPoint AC = CGPointMake(A.x - C.x, A.y - C.y);
    const float denom = DC.y * BA.x - DC.x * BA.y;
    float ss = DC.x * AC.y - DC.y * AC.x;
    float tt = BA.x * AC.y - BA.y * AC.x;
    // Parallel lines cannot be divided through, so the outputs get the raw cross products, which
    // are zero when one line's start lies on the other line.
    if (denom == 0.0f) {
        if (s) *s = ss;
        if (t) *t = tt;
        return ss == 0.0f || tt == 0.0f;
    }
    ss /= denom;
    tt /= denom;
    if (s) *s = ss;
    if (t) *t = tt;
    return true;
}

void ccAffineToGLMatrix(const CGAffineTransform& t, float m[16]) {
    for (int i = 0; i < 16; ++i) m[i] = 0.0f;
    m[0] = t.a;
    m[1] = t.b;
    m[4] = t.c;
    m[5] = t.d;
    m[12] = t.tx;
    m[13] = t.ty;
    m[10] = m[15] = 1.0f;
}

ccColor3B ccc3TimesOpacity(ccColor3B c, uint8_t opacity) {
    return {static_cast<uint8_t>(c.r * opacity / 255), static_cast<uint8_t>(c.g * opacity / 255),
            static_cast<uint8_t>(c.b * opacity / 255)};
}

void ccFillQuadIndices(GLushort* indices, uint32_t quads) {
    for (uint32_t i = 0; i < quads; ++i) {
        // Quad 1 gives 4 5 6 and 7 6 5. Indices are 16-bit, so 16384 quads (last vertex 65535) is
        // the limit before they wrap.
        const auto v = static_cast<GLushort>(i * 4);
        GLushort* idx = indices + static_cast<size_t>(i) * 6;
        idx[0] = v;
        idx[1] = static_cast<GLushort>(v + 1);
        idx[2] = static_cast<GLushort>(v + 2);
        idx[3] = static_cast<GLushort>(v + 3);
        idx[4] = static_cast<GLushort>(v + 2);
        idx[5] = static_cast<GLushort>(v + 1);
    }
}
