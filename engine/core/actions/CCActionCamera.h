// Actions that move the camera of their target node.
#pragma once

#include "engine/core/actions/CCActionInterval.h"

// Base of the camera actions: reads the camera's centre, eye and up vectors at start.
class CCActionCamera : public CCActionInterval {
public:
    PF_CLASS(CCActionCamera)

    using CCActionInterval::CCActionInterval;

    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    // The action run backwards in time (around a copy of it).
    CCActionInterval* reverse() const override;

protected:
    float centerXOrig_ = 0.0f, centerYOrig_ = 0.0f, centerZOrig_ = 0.0f;
    float eyeXOrig_ = 0.0f, eyeYOrig_ = 0.0f, eyeZOrig_ = 0.0f;
    float upXOrig_ = 0.0f, upYOrig_ = 0.0f, upZOrig_ = 0.0f;
};

// Orbits the camera around its centre: radius (in camera eye distances) and the
// angles from the z axis and around it (degrees) change by the given deltas.
class CCOrbitCamera : public CCActionCamera {
public:
    PF_CLASS(CCOrbitCamera)

    CCOrbitCamera(float duration, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                  float deltaAngleX);
    static CCOrbitCamera* actionWithDuration(float duration, float radius, float deltaRadius, float angleZ,
                                             float deltaAngleZ, float angleX, float deltaAngleX);

    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;
    // The target camera's eye relative to its centre in spherical form: radius
    // in eye distances, zenith and azimuth in radians (zeros when not running).
    void sphericalRadius(float* radius, float* zenith, float* azimuth) const;

private:
    float radius_, deltaRadius_;
    float angleZ_, deltaAngleZ_;
    float angleX_, deltaAngleX_;
    float radZ_ = 0.0f, radDeltaZ_;
    float radX_ = 0.0f, radDeltaX_;
};
