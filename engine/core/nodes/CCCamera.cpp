/*
 * Keeps an eye, a centre and an up vector, and multiplies their look-at view onto the current GL
 * matrix. The setters for eye and centre scale points to pixels, and changing any of the three
 * vectors raises the dirty flag. locate() reads that flag without clearing it, so a changed camera
 * is applied on each call until restore() or setDirty(false).
 */
#include "engine/core/nodes/CCCamera.h"

#include <cfloat>
#include <cinttypes>
#include <cstdio>

#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccMatrix.h"

CCCamera::CCCamera() { restore(); }

void CCCamera::restore() {
    eyeX_ = eyeY_ = 0.0f;
    // The tiny positive z keeps the eye apart from the centre, so a view direction exists.
    eyeZ_ = getZEye();
    centerX_ = centerY_ = centerZ_ = 0.0f;
    upX_ = 0.0f;
    upY_ = 1.0f;
    upZ_ = 0.0f;
    dirty_ = false;
}

void CCCamera::locate() {
    if (dirty_) ccLookAt(eyeX_, eyeY_, eyeZ_, centerX_, centerY_, centerZ_, upX_, upY_, upZ_);
}

float CCCamera::getZEye() { return FLT_EPSILON; }

void CCCamera::setEyeX(float eyeX, float eyeY, float eyeZ) {
    const float f = ccContentScaleFactor();
    eyeX_ = eyeX * f;
    eyeY_ = eyeY * f;
    eyeZ_ = eyeZ * f;
    dirty_ = true;
}

void CCCamera::setCenterX(float centerX, float centerY, float centerZ) {
    const float f = ccContentScaleFactor();
    centerX_ = centerX * f;
    centerY_ = centerY * f;
    centerZ_ = centerZ * f;
    dirty_ = true;
}

void CCCamera::setUpX(float upX, float upY, float upZ) {
    // Up is a direction, not a place, so it is not scaled.
    upX_ = upX;
    upY_ = upY;
    upZ_ = upZ;
    dirty_ = true;
}

void CCCamera::eyeX(float* eyeX, float* eyeY, float* eyeZ) const {
    const float f = ccContentScaleFactor();
    // A null pointer skips that component.
    if (eyeX) *eyeX = eyeX_ / f;
    if (eyeY) *eyeY = eyeY_ / f;
    if (eyeZ) *eyeZ = eyeZ_ / f;
}

void CCCamera::centerX(float* centerX, float* centerY, float* centerZ) const {
    const float f = ccContentScaleFactor();
    if (centerX) *centerX = centerX_ / f;
    if (centerY) *centerY = centerY_ / f;
    if (centerZ) *centerZ = centerZ_ / f;
}

void CCCamera::upX(float* upX, float* upY, float* upZ) const {
    if (upX) *upX = upX_;
    if (upY) *upY = upY_;
    if (upZ) *upZ = upZ_;
}

std::string CCCamera::description() const {
    char buf[160];
    // Prints the centre in pixels, as stored.
    std::snprintf(buf, sizeof buf, "<%s = %08" PRIXPTR " | center = (%.2f,%.2f,%.2f)>", className(),
                  reinterpret_cast<uintptr_t>(this), centerX_, centerY_, centerZ_);
    return buf;
}
