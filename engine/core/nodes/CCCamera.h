// The camera of a node: a look-at view applied on top of the node's transform
// once it has been changed. Eye and centre are kept in pixels; the setters and
// getters take and give points.
#pragma once

#include <string>

#include "platform/foundation/Object.h"

class CCCamera : public pf::Object {
public:
    PF_CLASS(CCCamera)

    // `init`: restore().
    CCCamera();

    // Eye (0, 0, getZEye()), centre (0, 0, 0), up (0, 1, 0), not dirty.
    void restore();
    // Multiplies the current GL matrix by the look-at view, only when dirty.
    void locate();

    // The eye distance of an unchanged camera: FLT_EPSILON.
    static float getZEye();

    // Eye and centre in points (stored times the content scale factor); up as given.
    // Each marks the camera dirty.
    void setEyeX(float eyeX, float eyeY, float eyeZ);
    void setCenterX(float centerX, float centerY, float centerZ);
    void setUpX(float upX, float upY, float upZ);
    // The stored values, eye and centre back in points.
    void eyeX(float* eyeX, float* eyeY, float* eyeZ) const;
    void centerX(float* centerX, float* centerY, float* centerZ) const;
    void upX(float* upX, float* upY, float* upZ) const;

    bool dirty() const { return dirty_; }
    void setDirty(bool dirty) { dirty_ = dirty; }

    // "<CCCamera = ADDRESS | center = (x,y,z)>".
    std::string description() const override;

private:
    float eyeX_, eyeY_, eyeZ_;
    float centerX_, centerY_, centerZ_;
    float upX_, upY_, upZ_;
    bool dirty_;
};
