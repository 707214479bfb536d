// The camera of a screen: a point in design-canvas coordinates. Each frame its
// follow behaviour (V15CameraState) moves it, its running effects displace it,
// and the screen places its current layer at minus the camera position.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

class CCNode;
class V15BaseObj;
class V15Camera;
class V15CameraState;

// A timed effect on the camera, taking steps of `updateTime` seconds until its
// life time is used up.
class V15CameraEff : public pf::Object {
public:
    PF_CLASS(V15CameraEff)

    // All zero.
    V15CameraEff() = default;
    V15CameraEff(float lifeTime, float updateTime, float op1, float op2) { setTime(lifeTime, updateTime, op1, op2); }
    // Autoreleased shakes (amplitude op1 points).
    static V15CameraEff* makeCameraEffShakeX(float lifeTime, float updateTime, float op1, float op2);
    static V15CameraEff* makeCameraEffShakeY(float lifeTime, float updateTime, float op1, float op2);

    // Sets the four values and clears the step count and the gathered time.
    void setTime(float lifeTime, float updateTime, float op1, float op2);
    // Gathers dt; true once a step's worth has gathered.
    bool checkUpdateTime(float dt);
    // Uses up one step of life time.
    void checkUpdateCnt();
    // At most one step per call: then affectCamera().
    void update(float dt, V15Camera* camera);
    bool isEnd() const { return lifeTime_ <= 0; }
    virtual void affectCamera(V15Camera* camera) {}
    // Undoes what the effect left on the camera.
    virtual void resetCamera(V15Camera* camera) {}

    float lifeTime() const { return lifeTime_; }
    float updateTime() const { return updateTime_; }
    float tmpTime() const { return tmpTime_; }
    uint32_t cntUpdate() const { return cntUpdate_; }
    float op1() const { return op1_; }
    float op2() const { return op2_; }

protected:
    float lifeTime_ = 0;
    float updateTime_ = 0;
    float tmpTime_ = 0;
    uint32_t cntUpdate_ = 0;
    float op1_ = 0;
    float op2_ = 0;
};

// Odd steps move the camera down (left) by op1, even steps back; an ended
// effect moves no more.
class V15CameraEffShakeX : public V15CameraEff {
public:
    PF_CLASS(V15CameraEffShakeX)
    using V15CameraEff::V15CameraEff;
    void affectCamera(V15Camera* camera) override;
    void resetCamera(V15Camera* camera) override;
};

class V15CameraEffShakeY : public V15CameraEff {
public:
    PF_CLASS(V15CameraEffShakeY)
    using V15CameraEff::V15CameraEff;
    void affectCamera(V15Camera* camera) override;
    void resetCamera(V15Camera* camera) override;
};

class V15Camera : public pf::Object {
public:
    PF_CLASS(V15Camera)

    // At (0, 0, 0), no offsets, no target, no effects, the base follow behaviour.
    V15Camera();
    ~V15Camera() override;
    static V15Camera* makeCamera();

    float x() const { return x_; }
    void setX(float x) { x_ = x; }
    float y() const { return y_; }
    void setY(float y) { y_ = y; }
    float z() const { return z_; }
    void setZ(float z) { z_ = z; }
    float targetOffsetX() const { return targetOffsetX_; }
    void setTargetOffsetX(float v) { targetOffsetX_ = v; }
    float targetOffsetY() const { return targetOffsetY_; }
    void setTargetOffsetY(float v) { targetOffsetY_ = v; }
    // The followed object (not retained).
    V15BaseObj* target() const { return target_; }
    void setTarget(V15BaseObj* target) { target_ = target; }
    V15CameraState* cameraState() const { return cameraState_; }
    void setCameraState(V15CameraState* state);

    // The follow behaviour, then every effect in order; an effect that has
    // ended is reset and dropped.
    void update(float dt);
    // Places the layer at (-x, -y).
    void updateLayer(CCNode* layer);
    // Places the object's draw node at its position minus the camera's.
    void updateDrawPos(V15BaseObj* object);
    CGPoint getDrawPos(CCNode* node) const;
    CGPoint getDrawPosAtObj(V15BaseObj* object) const;

    void addEff(V15CameraEff* effect);
    // Ends every effect at once: each takes a last step of dt 0, is reset and dropped.
    void clearEff();
    const std::vector<pf::Ref<V15CameraEff>>& effList() const { return effList_; }

private:
    float x_ = 0, y_ = 0, z_ = 0;
    float targetOffsetX_ = 0, targetOffsetY_ = 0;
    V15BaseObj* target_ = nullptr;
    std::vector<pf::Ref<V15CameraEff>> effList_;
    // A shared instance; held so that removeState() cannot pull it from under the camera.
    pf::Ref<V15CameraState> cameraState_;
};
