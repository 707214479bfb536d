/*
 * Moves a camera point once per update and derives draw positions by subtracting it. The follow
 * state acts first, then the effects shift the same x and y, so an effect must take back its own
 * shift when it ends. Effects gather time until a step is due, and the parity of their step count
 * tells whether a shift is outstanding.
 */
#include "framework/V15Camera.h"

#include "engine/core/nodes/CCNode.h"
#include "framework/V15BaseObj.h"
#include "framework/V15CameraState.h"

// --- V15CameraEff ---

V15CameraEff* V15CameraEff::makeCameraEffShakeX(float lifeTime, float updateTime, float op1, float op2) {
    return pf::autoreleaseNew(new V15CameraEffShakeX(lifeTime, updateTime, op1, op2));
}

V15CameraEff* V15CameraEff::makeCameraEffShakeY(float lifeTime, float updateTime, float op1, float op2) {
    return pf::autoreleaseNew(new V15CameraEffShakeY(lifeTime, updateTime, op1, op2));
}

void V15CameraEff::setTime(float lifeTime, float updateTime, float op1, float op2) {
    lifeTime_ = lifeTime;
    updateTime_ = updateTime;
    op1_ = op1;
    op2_ = op2;
    cntUpdate_ = 0;
    tmpTime_ = 0;
}

bool V15CameraEff::checkUpdateTime(float dt) {
    tmpTime_ += dt;
    return tmpTime_ >= updateTime_;
}

// A timed step keeps its surplus: with updateTime_ 0.05 and 0.07 gathered, 0.02 carries over. When
// updateTime_ is 0 or less, the step uses up all the gathered time, so the life time still runs
// down.
void V15CameraEff::checkUpdateCnt() {
    if (updateTime_ > 0) {
        lifeTime_ -= updateTime_;
        tmpTime_ -= updateTime_;
    } else {
        lifeTime_ -= tmpTime_;
        tmpTime_ = 0;
    }
}

void V15CameraEff::update(float dt, V15Camera* camera) {
    if (checkUpdateTime(dt)) {
        // Life time is charged before the camera moves, so the step that uses it up shifts
        // nothing. With life time 1 and steps of 0.25, steps one to three shift and the fourth
        // only ends the effect.
        checkUpdateCnt();
        affectCamera(camera);
    }
}

void V15CameraEffShakeX::affectCamera(V15Camera* camera) {
    if (isEnd() || !camera) return;
    cntUpdate_ += 1;
    // The shift is relative, which preserves movement made by the follow state between steps. With
    // op1_ 8 and x at 100, the steps give 92, then 100.
    camera->setX(cntUpdate_ % 2 ? camera->x() - op1_ : camera->x() + op1_);
}

void V15CameraEffShakeX::resetCamera(V15Camera* camera) {
    // An odd count means the last shift was never returned; after an even count there is nothing
    // to undo.
    if (camera && cntUpdate_ % 2) camera->setX(camera->x() + op1_);
}

void V15CameraEffShakeY::affectCamera(V15Camera* camera) {
    if (isEnd() || !camera) return;
    cntUpdate_ += 1;
    camera->setY(cntUpdate_ % 2 ? camera->y() - op1_ : camera->y() + op1_);
}

void V15CameraEffShakeY::resetCamera(V15Camera* camera) {
    if (camera && cntUpdate_ % 2) camera->setY(camera->y() + op1_);
}

// --- V15Camera ---

V15Camera::V15Camera() : cameraState_(V15CameraState::getState()) {}

V15Camera::~V15Camera() = default;

V15Camera* V15Camera::makeCamera() { return pf::autoreleaseNew(new V15Camera()); }

void V15Camera::setCameraState(V15CameraState* state) { cameraState_ = state; }

void V15Camera::update(float dt) {
    // The extra reference keeps the state alive if it replaces itself through setCameraState()
    // during its own update.
    if (pf::Ref<V15CameraState> state = cameraState_) state->update(this);
    for (size_t i = 0; i < effList_.size();) {
        pf::Ref<V15CameraEff> effect = effList_[i];
        effect->update(dt, this);
        if (effect->isEnd()) {
            effect->resetCamera(this);
            // The next effect slides into index i, so i must not advance here or that effect would
            // miss its turn.
            effList_.erase(effList_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void V15Camera::updateLayer(CCNode* layer) {
    if (layer) layer->setPosition(CGPointMake(-x_, -y_));
}

void V15Camera::updateDrawPos(V15BaseObj* object) {
    if (!object || !object->dObj() || !object->pos()) return;
    object->dObj()->setPosition(getDrawPosAtObj(object));
}

CGPoint V15Camera::getDrawPos(CCNode* node) const {
    if (!node) return CGPointZero;
    const CGPoint p = node->position();
    return CGPointMake(p.x - x_, p.y - y_);
}

CGPoint V15Camera::getDrawPosAtObj(V15BaseObj* object) const {
    if (!object || !object->pos()) return CGPointZero;
    const CGPoint p = object->pos()->pos();
    return CGPointMake(p.x - x_, p.y - y_);
}

void V15Camera::addEff(V15CameraEff* effect) {
    if (effect) effList_.emplace_back(effect);
}

void V15Camera::clearEff() {
    while (!effList_.empty()) {
        pf::Ref<V15CameraEff> effect = effList_.front();
        // With dt 0 a step happens only if enough time had already gathered or updateTime_ is not
        // positive. The reset has to follow, since such a step may itself leave a shift.
        effect->update(0, this);
        effect->resetCamera(this);
        effList_.erase(effList_.begin());
    }
}
