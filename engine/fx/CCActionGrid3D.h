// Vertex grid effects: each update reads the original mesh and writes the
// deformed one, so every frame starts from the same mesh. Positions are in
// points; the effects work in pixels (position times the content scale factor).
#pragma once

#include "engine/fx/CCActionGrid.h"

// z += sin(t * pi * waves * 2 + (x + y) * 0.01) * amplitude * rate.
class CCWaves3D : public CCGrid3DAction, public CCAmplitudeHolder {
public:
    PF_CLASS(CCWaves3D)
    CCWaves3D(int32_t waves, float amplitude, ccGridSize size, float duration);
    static CCWaves3D* actionWithWaves(int32_t waves, float amplitude, ccGridSize size, float duration);
    pf::Object* copy() const override;
    void update(float t) override;

private:
    int32_t waves_;
};

// Turns the picture about its vertical axis (1 x 1 grid only).
class CCFlipX3D : public CCGrid3DAction {
public:
    PF_CLASS(CCFlipX3D)
    explicit CCFlipX3D(float duration);
    // Throws "FlipX3D: Grid size must be (1,1)" for any other size.
    CCFlipX3D(ccGridSize size, float duration);
    static CCFlipX3D* actionWithDuration(float duration);
    pf::Object* copy() const override;
    void update(float t) override;
};

// Turns the picture about its horizontal axis.
class CCFlipY3D : public CCFlipX3D {
public:
    PF_CLASS(CCFlipY3D)
    using CCFlipX3D::CCFlipX3D;
    static CCFlipY3D* actionWithDuration(float duration);
    pf::Object* copy() const override;
    void update(float t) override;
};

// A lens: recomputed only after its position changes; t is not used.
class CCLens3D : public CCGrid3DAction {
public:
    PF_CLASS(CCLens3D)
    CCLens3D(CGPoint position, float radius, ccGridSize size, float duration);
    static CCLens3D* actionWithPosition(CGPoint position, float radius, ccGridSize size, float duration);
    pf::Object* copy() const override;
    void update(float t) override;
    CGPoint position() const { return position_; }
    void setPosition(CGPoint position);
    float lensEffect() const { return lensEffect_; }
    void setLensEffect(float e) { lensEffect_ = e; }

private:
    CGPoint position_{-1, -1};
    CGPoint positionInPixels_{};
    float radius_;
    float lensEffect_ = 0.7f;
    bool dirty_ = true;
};

class CCRipple3D : public CCGrid3DAction, public CCAmplitudeHolder {
public:
    PF_CLASS(CCRipple3D)
    CCRipple3D(CGPoint position, float radius, int32_t waves, float amplitude, ccGridSize size, float duration);
    static CCRipple3D* actionWithPosition(CGPoint position, float radius, int32_t waves, float amplitude,
                                          ccGridSize size, float duration);
    pf::Object* copy() const override;
    void update(float t) override;
    CGPoint position() const { return position_; }
    void setPosition(CGPoint position);

private:
    CGPoint position_{};
    CGPoint positionInPixels_{};
    float radius_;
    int32_t waves_;
};

// Random offsets in -range .. range - 1 every frame (rand()). A range below 1
// shakes nothing.
class CCShaky3D : public CCGrid3DAction {
public:
    PF_CLASS(CCShaky3D)
    CCShaky3D(int32_t range, bool shakeZ, ccGridSize size, float duration);
    static CCShaky3D* actionWithRange(int32_t range, bool shakeZ, ccGridSize size, float duration);
    pf::Object* copy() const override;
    void update(float t) override;

private:
    int32_t randrange_;
    bool shakeZ_;
};

// Moves the inner vertices in x and y.
class CCLiquid : public CCGrid3DAction, public CCAmplitudeHolder {
public:
    PF_CLASS(CCLiquid)
    CCLiquid(int32_t waves, float amplitude, ccGridSize size, float duration);
    static CCLiquid* actionWithWaves(int32_t waves, float amplitude, ccGridSize size, float duration);
    pf::Object* copy() const override;
    void update(float t) override;

private:
    int32_t waves_;
};

class CCWaves : public CCGrid3DAction, public CCAmplitudeHolder {
public:
    PF_CLASS(CCWaves)
    CCWaves(int32_t waves, float amplitude, bool horizontal, bool vertical, ccGridSize size, float duration);
    static CCWaves* actionWithWaves(int32_t waves, float amplitude, bool horizontal, bool vertical, ccGridSize size,
                                    float duration);
    pf::Object* copy() const override;
    void update(float t) override;

private:
    int32_t waves_;
    bool vertical_;
    bool horizontal_;
};

class CCTwirl : public CCGrid3DAction, public CCAmplitudeHolder {
public:
    PF_CLASS(CCTwirl)
    CCTwirl(CGPoint position, int32_t twirls, float amplitude, ccGridSize size, float duration);
    static CCTwirl* actionWithPosition(CGPoint position, int32_t twirls, float amplitude, ccGridSize size,
                                       float duration);
    pf::Object* copy() const override;
    void update(float t) override;
    CGPoint position() const { return position_; }
    void setPosition(CGPoint position);

private:
    CGPoint position_{};
    CGPoint positionInPixels_{};
    int32_t twirls_;
};

// The picture curls around a cone whose apex sinks below it as t grows.
class CCPageTurn3D : public CCGrid3DAction {
public:
    PF_CLASS(CCPageTurn3D)
    using CCGrid3DAction::CCGrid3DAction;
    static CCPageTurn3D* actionWithSize(ccGridSize size, float duration);
    pf::Object* copy() const override;
    void update(float t) override;
};
