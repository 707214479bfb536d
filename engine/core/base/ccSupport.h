// Small math helpers used across the engine: powers of two, point arithmetic,
// clamping, line intersection and affine-to-GL matrices.
#pragma once

#include <cstdint>

#include "engine/core/base/ccTypes.h"
#include "platform/foundation/Geometry.h"

// The smallest power of two not below x (1 -> 1, 33 -> 64, 64 -> 64); 0 -> 0.
uint32_t ccNextPowerOfTwo(uint32_t x);

float ccPointLength(CGPoint v);
// v / |v|; the zero vector stays zero.
CGPoint ccPointNormalize(CGPoint v);
// atan2(y, x), radians.
float ccPointToAngle(CGPoint v);
// a * (1 - t) + b * t.
CGPoint ccPointLerp(CGPoint a, CGPoint b, float t);
CGPoint ccPointCompMult(CGPoint a, CGPoint b);
// The point turned counter-clockwise about the pivot by `angle` radians.
CGPoint ccPointRotateAbout(CGPoint v, CGPoint pivot, float angle);

// The bounds may come in either order.
float ccClampFloat(float value, float bound1, float bound2);

// Where line AB meets line CD, as parameters along each: the point is
// A + s (B - A) = C + t (D - C). False for a degenerate line and for parallel
// lines, unless they coincide. s and t are written in every case but the first.
bool ccSegmentIntersect(CGPoint A, CGPoint B, CGPoint C, CGPoint D, float* s, float* t);

// The affine transform as a column-major 4x4 GL matrix.
void ccAffineToGLMatrix(const CGAffineTransform& t, float m[16]);

// The colour times opacity / 255: how a node with opacityModifyRGB draws it.
ccColor3B ccc3TimesOpacity(ccColor3B color, uint8_t opacity);

// The index buffer of `quads` textured quads (four vertices each, ordered bl,
// br, tl, tr) drawn as triangles: six indices a quad, 0 1 2 and 3 2 1.
void ccFillQuadIndices(GLushort* indices, uint32_t quads);
