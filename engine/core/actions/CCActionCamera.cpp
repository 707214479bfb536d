/*
 * Moves the camera of a target node over time. Starting an action records the camera's centre, eye
 * and up vectors; the orbit then works out a new eye position around the recorded centre at each
 * update and sets nothing else. Start must come before update, which uses target_ without a null
 * check.
 */
#include "engine/core/actions/CCActionCamera.h"

#include <cfloat>
#include <cmath>

#include "engine/core/base/ccMacros.h"
#include "engine/core/nodes/CCCamera.h"
#include "engine/core/nodes/CCNode.h"

// --- CCActionCamera ---

pf::Object* CCActionCamera::copy() const {
    // Only duration and tag are carried over; the recorded vectors stay zero until the copy is
    // started itself.
    auto* copy = new CCActionCamera(duration_);
    copy->setTag(tag_);
    return copy;
}

void CCActionCamera::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    CCCamera* camera = target->camera();
    camera->centerX(&centerXOrig_, &centerYOrig_, &centerZOrig_);
    camera->eyeX(&eyeXOrig_, &eyeYOrig_, &eyeZOrig_);
    camera->upX(&upXOrig_, &upYOrig_, &upZOrig_);
}

CCActionInterval* CCActionCamera::reverse() const {
    // The Ref takes over the count that copy() gives its caller and releases it on return.
    auto copy = pf::Ref<CCFiniteTimeAction>::adopt(static_cast<CCFiniteTimeAction*>(this->copy()));
    return CCReverseTime::actionWithAction(copy);
}

// --- CCOrbitCamera ---

CCOrbitCamera::CCOrbitCamera(float duration, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                             float angleX, float deltaAngleX)
    : CCActionCamera(duration),
      radius_(radius),
      deltaRadius_(deltaRadius),
      angleZ_(angleZ),
      deltaAngleZ_(deltaAngleZ),
      angleX_(angleX),
      deltaAngleX_(deltaAngleX),
      radDeltaZ_(deltaAngleZ * ccDegreesToRadians),
      radDeltaX_(deltaAngleX * ccDegreesToRadians) {}

CCOrbitCamera* CCOrbitCamera::actionWithDuration(float duration, float radius, float deltaRadius, float angleZ,
                                                 float deltaAngleZ, float angleX, float deltaAngleX) {
    return pf::autoreleased<CCOrbitCamera>(duration, radius, deltaRadius, angleZ, deltaAngleZ, angleX, deltaAngleX);
}

pf::Object* CCOrbitCamera::copy() const {
    auto* copy = new CCOrbitCamera(duration_, radius_, deltaRadius_, angleZ_, deltaAngleZ_, angleX_, deltaAngleX_);
    copy->setTag(tag_);
    return copy;
}

void CCOrbitCamera::startWithTarget(CCNode* target) {
    CCActionCamera::startWithTarget(target);
    // The deltas were converted in the constructor, so update() works in radians alone.
    radZ_ = angleZ_ * ccDegreesToRadians;
    radX_ = angleX_ * ccDegreesToRadians;
}

void CCOrbitCamera::update(float t) {
    // A radius of 1 with a delta of 1 is 1.5 eye distances at t = 0.5.
    const float r = (radius_ + deltaRadius_ * t) * CCCamera::getZEye();
    const float za = radZ_ + radDeltaZ_ * t;
    const float xa = radX_ + radDeltaX_ * t;
    const float i = std::sin(za) * std::cos(xa) * r + centerXOrig_;
    const float j = std::sin(za) * std::sin(xa) * r + centerYOrig_;
    const float k = std::cos(za) * r + centerZOrig_;
    target_->camera()->setEyeX(i, j, k);
}

void CCOrbitCamera::sphericalRadius(float* radius, float* zenith, float* azimuth) const {
    if (!target_) {
        *radius = *zenith = *azimuth = 0.0f;
        return;
    }
    CCCamera* camera = target_->camera();
    float ex, ey, ez, cx, cy, cz;
    camera->eyeX(&ex, &ey, &ez);
    camera->centerX(&cx, &cy, &cz);
    const float x = ex - cx;
    const float y = ey - cy;
    const float z = ez - cz;
    float r = std::sqrt(x * x + y * y + z * z);
    // asin only covers -pi/2 to pi/2, so a negative x is mirrored below: x = -1, y = 0 gives an
    // azimuth of pi.
    float s = std::sqrt(x * x + y * y);
    // An eye on the z axis through the centre has x = y = 0; the tiny divisor turns 0 / 0 into an
    // azimuth of 0.
    if (s == 0.0f) s = FLT_EPSILON;
    // When eye and centre coincide, z / r becomes 0 and the zenith reads pi/2.
    if (r == 0.0f) r = FLT_EPSILON;
    *zenith = std::acos(z / r);
    *azimuth = x < 0 ? 3.1415927f - std::asin(y / s) : std::asin(y / s);
    *radius = r / CCCamera::getZEye();
}
