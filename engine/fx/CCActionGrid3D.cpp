/*
 * Bends a picture by moving the vertices of the mesh laid over it, with one timed action for each
 * kind of motion. The factories and copy() go through the constructors, and update(t) then works
 * out the vertices from those settings and t. Effects with a centre convert it to pixels in
 * setPosition, and update reads the converted value. Effects with an amplitude multiply it by
 * amplitudeRate_ in each update, so a changed rate shows at the next one. Both flips share
 * flipMesh, and the lens alone skips its work while its dirty flag is clear.
 */
#include "engine/fx/CCActionGrid3D.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccSupport.h"

namespace {

// The scale factor is read at the time of the call, so a stored pixel position keeps the old scale
// until setPosition converts it again. With a factor of 2, (100, 50) becomes (200, 100).
CGPoint inPixels(CGPoint p) {
    const float f = ccContentScaleFactor();
    return {p.x * f, p.y * f};
}

}  // namespace

// Random offset in -range .. range - 1; 0 for a range below 1.
float ccfxRandomOffset(int32_t range) {
    // Without this guard a range of 0 would make the modulo below divide by zero. A range of 5
    // gives rand() % 10 - 5, which is -5 to 4.
    if (range < 1) return 0.0f;
    return static_cast<float>((rand() % (range * 2)) - range);
}

// -------------------------------------------------------------------- waves 3D

CCWaves3D::CCWaves3D(int32_t waves, float amplitude, ccGridSize size, float duration)
    : CCGrid3DAction(size, duration), CCAmplitudeHolder(amplitude), waves_(waves) {}

CCWaves3D* CCWaves3D::actionWithWaves(int32_t waves, float amplitude, ccGridSize size, float duration) {
    return pf::autoreleased<CCWaves3D>(waves, amplitude, size, duration);
}

// Hands over the constructor arguments and the tag, so the new action takes none of this one's
// progress.
pf::Object* CCWaves3D::copy() const {
    return ccfxTagged(new CCWaves3D(waves_, amplitude_, gridSize_, duration_), tag_);
}

void CCWaves3D::update(float t) {
    // The bounds are inclusive because n cells have n + 1 vertices along a side: 4 x 3 cells give
    // 5 x 4 vertices.
    for (int32_t i = 0; i <= gridSize_.x; ++i) {
        for (int32_t j = 0; j <= gridSize_.y; ++j) {
            ccVertex3F v = originalVertex(ccg(i, j));
            // The phase grows by 0.01 radian per pixel of x + y, so the crests lie diagonally and
            // repeat about every 628 pixels of that sum. A whole number of waves gives the same
            // shape at t = 0 and t = 1, but that shape is not flat, because the position part of
            // the phase remains.
            v.z += sinf(t * ccPi * waves_ * 2 + (v.y + v.x) * 0.01f) * amplitude_ * amplitudeRate_;
            setVertex(ccg(i, j), v);
        }
    }
}

// ----------------------------------------------------------------------- flips

CCFlipX3D::CCFlipX3D(float duration) : CCGrid3DAction(ccg(1, 1), duration) {}

CCFlipX3D::CCFlipX3D(ccGridSize size, float duration) : CCGrid3DAction(size, duration) {
    // flipMesh addresses just the corners (0,0) to (1,1), so a finer grid would have vertices that
    // do not turn.
    if (size.x != 1 || size.y != 1) ccfxRaise("FlipX3D", "Grid size must be (1,1)");
}

CCFlipX3D* CCFlipX3D::actionWithDuration(float duration) { return pf::autoreleased<CCFlipX3D>(duration); }

pf::Object* CCFlipX3D::copy() const { return ccfxTagged(new CCFlipX3D(duration_), tag_); }

namespace {

// Turns the 1 x 1 mesh about one axis: `along` is the coordinate that folds (x
// for the vertical axis, y for the horizontal one). The near pair gets the
// folded coordinate and rises, the far pair moves back and sinks.
void flipMesh(CCGrid3DAction* action, float t, float ccVertex3F::*along, bool horizontalPairs) {
    // mz rises from 0 to 1 at half time and falls back, which drives the lift. m falls from 1 to 0
    // over the whole run, which drives the fold.
    const float angle = ccPi * t;
    const float mz = sinf(angle);
    const float m = cosf(angle / 2);
    // Comparing these opposite corners tells which way the mesh runs: it is normal when (1,1) has
    // the larger coordinate. The larger of the two becomes the edge length.
    const float v0 = action->originalVertex(ccg(1, 1)).*along;
    const float v1 = action->originalVertex(ccg(0, 0)).*along;
    // The pairs of a normal mesh; a mirrored one swaps them.
    ccGridSize nearA = ccg(0, 0), nearB = horizontalPairs ? ccg(1, 0) : ccg(0, 1);
    ccGridSize farA = horizontalPairs ? ccg(0, 1) : ccg(1, 0), farB = ccg(1, 1);
    float edge = v0;
    if (!(v0 > v1)) {
        std::swap(nearA, farA);
        std::swap(nearB, farB);
        edge = v1;
    }
    // With an edge of 480 and t = 0.5, m is about 0.707 and d about 141, so the near pair stands
    // at 141 and the far pair at 339, while dz is 480 / 4 = 120. Near t = 1, d reaches the edge
    // and the pairs have changed places, which leaves the picture mirrored.
    const float d = edge - edge * m;
    const float dz = fabsf(floorf(edge * mz / 4.0f));
    for (ccGridSize p : {nearA, nearB}) {
        ccVertex3F v = action->originalVertex(p);
        v.*along = d;
        v.z += dz;
        action->setVertex(p, v);
    }
    for (ccGridSize p : {farA, farB}) {
        ccVertex3F v = action->originalVertex(p);
        v.*along -= d;
        v.z -= dz;
        action->setVertex(p, v);
    }
}

}  // namespace

void CCFlipX3D::update(float t) { flipMesh(this, t, &ccVertex3F::x, false); }

CCFlipY3D* CCFlipY3D::actionWithDuration(float duration) { return pf::autoreleased<CCFlipY3D>(duration); }

pf::Object* CCFlipY3D::copy() const { return ccfxTagged(new CCFlipY3D(duration_), tag_); }

// Here the pairs are the two rows, (0,0)-(1,0) and (0,1)-(1,1), instead of the two columns.
void CCFlipY3D::update(float t) { flipMesh(this, t, &ccVertex3F::y, true); }

// ------------------------------------------------------------------------ lens

CCLens3D::CCLens3D(CGPoint position, float radius, ccGridSize size, float duration)
    : CCGrid3DAction(size, duration), radius_(radius) {
    setPosition(position);
    lensEffect_ = 0.7f;
    dirty_ = true;
}

CCLens3D* CCLens3D::actionWithPosition(CGPoint position, float radius, ccGridSize size, float duration) {
    return pf::autoreleased<CCLens3D>(position, radius, size, duration);
}

// Passes the position in points, because the constructor converts it through setPosition; the
// pixel value would be scaled twice.
pf::Object* CCLens3D::copy() const { return ccfxTagged(new CCLens3D(position_, radius_, gridSize_, duration_), tag_); }

void CCLens3D::setPosition(CGPoint position) {
    // Setting the same position again leaves dirty_ alone and so costs no new pass over the mesh.
    if (position.x == position_.x && position.y == position_.y) return;
    position_ = position;
    positionInPixels_ = inPixels(position);
    dirty_ = true;
}

void CCLens3D::update(float) {
    // Returning here relies on the vertices written by an earlier update still being in the mesh.
    if (!dirty_) return;
    for (int32_t i = 0; i <= gridSize_.x; ++i) {
        for (int32_t j = 0; j <= gridSize_.y; ++j) {
            ccVertex3F v = originalVertex(ccg(i, j));
            const CGPoint d = {positionInPixels_.x - v.x, positionInPixels_.y - v.y};
            const float r = ccPointLength(d);
            // radius_ is compared with pixel distances as it stands; only the centre goes through
            // the scale factor.
            if (r < radius_) {
                float pre = (radius_ - r) / radius_;
                // logf(0) is minus infinity, so a small ratio takes the place of 0.
                if (pre == 0.0f) pre = 0.001f;
                const float l = logf(pre) * lensEffect_;
                // This is pre raised to the power lensEffect_, times the radius. With radius 100,
                // r = 50 and an effect of 0.7, newR is about 61.6; n has length 1, so z grows by
                // 61.6 * 0.7, about 43.
                const float newR = expf(l) * radius_;
                // A vertex exactly at the centre has no direction to normalize and keeps its
                // original height.
                if (r > 0) {
                    const CGPoint n = ccPointNormalize(d);
                    v.z += ccPointLength(CGPointMake(n.x * newR, n.y * newR)) * lensEffect_;
                }
            }
            setVertex(ccg(i, j), v);
        }
    }
    dirty_ = false;
}

// ---------------------------------------------------------------------- ripple

CCRipple3D::CCRipple3D(CGPoint position, float radius, int32_t waves, float amplitude, ccGridSize size, float duration)
    : CCGrid3DAction(size, duration), CCAmplitudeHolder(amplitude), radius_(radius), waves_(waves) {
    setPosition(position);
}

CCRipple3D* CCRipple3D::actionWithPosition(CGPoint position, float radius, int32_t waves, float amplitude,
                                           ccGridSize size, float duration) {
    return pf::autoreleased<CCRipple3D>(position, radius, waves, amplitude, size, duration);
}

pf::Object* CCRipple3D::copy() const {
    return ccfxTagged(new CCRipple3D(position_, radius_, waves_, amplitude_, gridSize_, duration_), tag_);
}

void CCRipple3D::setPosition(CGPoint position) {
    position_ = position;
    positionInPixels_ = inPixels(position);
}

void CCRipple3D::update(float t) {
    for (int32_t i = 0; i <= gridSize_.x; ++i) {
        for (int32_t j = 0; j <= gridSize_.y; ++j) {
            ccVertex3F v = originalVertex(ccg(i, j));
            const float r = ccPointLength(CGPointMake(positionInPixels_.x - v.x, positionInPixels_.y - v.y));
            if (r < radius_) {
                // The square makes the ripple fade smoothly to nothing at the rim: halfway out the
                // rate is 0.25, at the centre 1. A radius of 0 does not get here, so the division
                // is by a positive number.
                const float rate = powf((radius_ - r) / radius_, 2);
                v.z += sinf(t * ccPi * waves_ * 2 + (radius_ - r) * 0.1f) * amplitude_ * amplitudeRate_ * rate;
            }
            setVertex(ccg(i, j), v);
        }
    }
}

// ----------------------------------------------------------------------- shaky

CCShaky3D::CCShaky3D(int32_t range, bool shakeZ, ccGridSize size, float duration)
    : CCGrid3DAction(size, duration), randrange_(range), shakeZ_(shakeZ) {}

CCShaky3D* CCShaky3D::actionWithRange(int32_t range, bool shakeZ, ccGridSize size, float duration) {
    return pf::autoreleased<CCShaky3D>(range, shakeZ, size, duration);
}

pf::Object* CCShaky3D::copy() const {
    return ccfxTagged(new CCShaky3D(randrange_, shakeZ_, gridSize_, duration_), tag_);
}

void CCShaky3D::update(float) {
    for (int32_t i = 0; i <= gridSize_.x; ++i) {
        for (int32_t j = 0; j <= gridSize_.y; ++j) {
            ccVertex3F v = originalVertex(ccg(i, j));
            // Each axis draws its own random value. The cells around a vertex share it, so the
            // mesh stretches but does not tear.
            v.x += ccfxRandomOffset(randrange_);
            v.y += ccfxRandomOffset(randrange_);
            if (shakeZ_) v.z += ccfxRandomOffset(randrange_);
            setVertex(ccg(i, j), v);
        }
    }
}

// ---------------------------------------------------------------------- liquid

CCLiquid::CCLiquid(int32_t waves, float amplitude, ccGridSize size, float duration)
    : CCGrid3DAction(size, duration), CCAmplitudeHolder(amplitude), waves_(waves) {}

CCLiquid* CCLiquid::actionWithWaves(int32_t waves, float amplitude, ccGridSize size, float duration) {
    return pf::autoreleased<CCLiquid>(waves, amplitude, size, duration);
}

pf::Object* CCLiquid::copy() const { return ccfxTagged(new CCLiquid(waves_, amplitude_, gridSize_, duration_), tag_); }

void CCLiquid::update(float t) {
    const float s = t * ccPi * waves_;
    const float a = amplitude_ * amplitudeRate_;
    // Starts at 1 and stops before the last index, so the border vertices are not written and the
    // picture keeps its outline. A grid one cell wide or high has no inner vertices and does not
    // move.
    for (int32_t i = 1; i < gridSize_.x; ++i) {
        for (int32_t j = 1; j < gridSize_.y; ++j) {
            const ccVertex3F o = originalVertex(ccg(i, j));
            ccVertex3F v = o;
            v.x = o.x + sinf(s * 2 + o.x * 0.01f) * a;
            v.y = o.y + sinf(s * 2 + o.y * 0.01f) * a;
            setVertex(ccg(i, j), v);
        }
    }
}

// ----------------------------------------------------------------------- waves

CCWaves::CCWaves(int32_t waves, float amplitude, bool horizontal, bool vertical, ccGridSize size, float duration)
    : CCGrid3DAction(size, duration),
      CCAmplitudeHolder(amplitude),
      waves_(waves),
      vertical_(vertical),
      horizontal_(horizontal) {}

CCWaves* CCWaves::actionWithWaves(int32_t waves, float amplitude, bool horizontal, bool vertical, ccGridSize size,
                                  float duration) {
    return pf::autoreleased<CCWaves>(waves, amplitude, horizontal, vertical, size, duration);
}

// The constructor takes horizontal before vertical. Both are bool, so swapping them here would
// still compile.
pf::Object* CCWaves::copy() const {
    return ccfxTagged(new CCWaves(waves_, amplitude_, horizontal_, vertical_, gridSize_, duration_), tag_);
}

void CCWaves::update(float t) {
    const float a = amplitude_ * amplitudeRate_;
    for (int32_t i = 0; i <= gridSize_.x; ++i) {
        for (int32_t j = 0; j <= gridSize_.y; ++j) {
            ccVertex3F v = originalVertex(ccg(i, j));
            if (vertical_) v.x += sinf(t * ccPi * waves_ * 2 + v.y * 0.01f) * a;
            // With both flags set, this sine reads the x already shifted by the line above, so the
            // order of the two lines affects the shape.
            if (horizontal_) v.y += sinf(t * ccPi * waves_ * 2 + v.x * 0.01f) * a;
            setVertex(ccg(i, j), v);
        }
    }
}

// ----------------------------------------------------------------------- twirl

CCTwirl::CCTwirl(CGPoint position, int32_t twirls, float amplitude, ccGridSize size, float duration)
    : CCGrid3DAction(size, duration), CCAmplitudeHolder(amplitude), twirls_(twirls) {
    setPosition(position);
}

CCTwirl* CCTwirl::actionWithPosition(CGPoint position, int32_t twirls, float amplitude, ccGridSize size,
                                     float duration) {
    return pf::autoreleased<CCTwirl>(position, twirls, amplitude, size, duration);
}

pf::Object* CCTwirl::copy() const {
    return ccfxTagged(new CCTwirl(position_, twirls_, amplitude_, gridSize_, duration_), tag_);
}

void CCTwirl::setPosition(CGPoint position) {
    position_ = position;
    positionInPixels_ = inPixels(position);
}

void CCTwirl::update(float t) {
    const CGPoint c = positionInPixels_;
    for (int32_t i = 0; i <= gridSize_.x; ++i) {
        for (int32_t j = 0; j <= gridSize_.y; ++j) {
            const ccVertex3F o = originalVertex(ccg(i, j));
            // The distance r is counted in cells from the middle of the grid, not in pixels from
            // the chosen centre. Moving the centre changes the pivot but not how far a vertex
            // turns.
            const CGPoint avg = {static_cast<float>(i) - gridSize_.x / 2.0f,
                                 static_cast<float>(j) - gridSize_.y / 2.0f};
            const float r = ccPointLength(avg);
            // cos(pi/2 + x) equals -sin(x), so the angle starts at about 0 and the mesh starts
            // undistorted. With r = 5 and both amplitude and rate at 1, the swing peaks at 0.5
            // radian.
            const float a = r * cosf(ccPi / 2.0f + t * ccPi * twirls_ * 2) * amplitude_ * 0.1f * amplitudeRate_;
            ccVertex3F v = o;
            // A plain rotation about c. Both lines read the untouched o, so the new x does not
            // leak into y.
            v.x = c.x + sinf(a) * (o.y - c.y) + cosf(a) * (o.x - c.x);
            v.y = c.y + cosf(a) * (o.y - c.y) - sinf(a) * (o.x - c.x);
            setVertex(ccg(i, j), v);
        }
    }
}

// ------------------------------------------------------------------- page turn

CCPageTurn3D* CCPageTurn3D::actionWithSize(ccGridSize size, float duration) {
    return pf::autoreleased<CCPageTurn3D>(size, duration);
}

pf::Object* CCPageTurn3D::copy() const { return ccfxTagged(new CCPageTurn3D(gridSize_, duration_), tag_); }

void CCPageTurn3D::update(float t) {
    // The apex height ay stays at -100 until t = 0.25 and then drops with the square of the time
    // since: at t = 0.75 it is -100 - 0.25 * 500 = -225.
    const float tt = std::max(0.0f, t - 0.25f);
    const float deltaAy = tt * tt * 500;
    const float ay = -100 - deltaAy;
    const float deltaTheta = -static_cast<float>(M_PI_2) * sqrtf(t);
    // The cone starts at 90 degrees, which is a flat sheet, and narrows quickly at first because
    // of the square root: at t = 0.25 it is already 45 degrees.
    const float theta = static_cast<float>(M_PI_2) + deltaTheta;
    const float sinTheta = sinf(theta);
    const float cosTheta = cosf(theta);
    for (int32_t i = 0; i <= gridSize_.x; ++i) {
        for (int32_t j = 0; j <= gridSize_.y; ++j) {
            ccVertex3F p = originalVertex(ccg(i, j));
            // R is the distance from the apex (0, ay), and r is the radius of the cone at that
            // distance. Dividing alpha by sinTheta keeps the arc length equal, R * alpha = r *
            // beta, so the sheet rolls up without stretching.
            const float R = sqrtf(p.x * p.x + (p.y - ay) * (p.y - ay));
            const float r = R * sinTheta;
            const float alpha = asinf(p.x / R);
            const float beta = alpha / sinTheta;
            const float cosBeta = cosf(beta);
            // A vertex that has wrapped more than half way round the cone is put at x = 0.
            p.x = static_cast<double>(beta) <= M_PI ? r * sinf(beta) : 0;
            p.y = R + ay - (r * (1 - cosBeta) * sinTheta);
            p.z = (r * (1 - cosBeta) * cosTheta) / 7;
            // Keeps the sheet at least 0.5 above z = 0, even where it is still flat.
            if (p.z < 0.5f) p.z = 0.5f;
            setVertex(ccg(i, j), p);
        }
    }
}
