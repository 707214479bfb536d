/*
 * Moves the camera once per update, either by placing it at its target plus the camera's offsets
 * or by easing it towards a fixed point. The trail states share one lookup that also covers a
 * missing camera, target or position, in which case the camera stays where it is.
 */
#include "game/V15CameraStates.h"

#include <algorithm>
#include <cmath>

#include "framework/V15BaseObj.h"
#include "framework/V15Camera.h"

namespace {

// The target's position, when the camera follows an object that has one.
bool targetPosition(V15Camera* camera, CGPoint& out) {
    V15BaseObj* target = camera ? camera->target() : nullptr;
    if (!target || !target->pos()) return false;
    out = target->pos()->pos();
    return true;
}

// The step does not depend on frame time, so the speed follows the call rate. A gap of 100 shrinks
// to 50, 25, 13, 7, 4, 2 and then 0; without the jump at the end the whole-number step would reach
// 0 just short of the goal.
float easeTowards(float value, float goal) {
    if (value == goal) return value;
    const int step = std::min(static_cast<int>(std::fabs(value - goal)) / 2, 50);
    if (step < 2) return goal;
    return value < goal ? value + static_cast<float>(step) : value - static_cast<float>(step);
}

}  // namespace

void V15CameraState_TrailX::update(V15Camera* camera) {
    CGPoint p;
    if (targetPosition(camera, p)) camera->setX(p.x + camera->targetOffsetX());
}

void V15CameraState_TrailY::update(V15Camera* camera) {
    CGPoint p;
    if (targetPosition(camera, p)) camera->setY(p.y + camera->targetOffsetY());
}

void V15CameraState_TrailXY::update(V15Camera* camera) {
    CGPoint p;
    if (!targetPosition(camera, p)) return;
    camera->setX(p.x + camera->targetOffsetX());
    camera->setY(p.y + camera->targetOffsetY());
}

void V15CameraState_Move::update(V15Camera* camera) {
    if (!camera) return;
    camera->setX(easeTowards(camera->x(), targetPos_.x));
    camera->setY(easeTowards(camera->y(), targetPos_.y));
}
