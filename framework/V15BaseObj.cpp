/*
 * Runs an object's state machine and keeps its draw node in line with its position. setState()
 * only records a request; updateState() carries it out and passes the object itself to the state's
 * calls, which lets many objects share one state instance. Drawing helpers do nothing while the
 * draw node they need is absent.
 */
#include "framework/V15BaseObj.h"

#include "engine/core/nodes/CCNode.h"
#include "engine/core/touch/CCTouchDispatcher.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Util.h"

V15BaseObj::V15BaseObj() = default;

// A registered object is retained by its touch handler, so by the time it is
// destroyed it is no longer registered.
V15BaseObj::~V15BaseObj() = default;

void V15BaseObj::setDObj(CCNode* node) { dObj_ = node; }

void V15BaseObj::initState() {
    beforeState_ = nullptr;
    currentState_ = V15ObjState::getState();
    nextState_ = nullptr;
    cntState_ = 0;
}

void V15BaseObj::setState(V15ObjState* state) { nextState_ = state; }

void V15BaseObj::updateState(float dt) {
    cntState_ += 1;
    timeState_ += dt;
    if (nextState_) {
        closeState();
        beforeState_ = currentState_;
        currentState_ = nextState_;
        // Cleared before startState(), so a state requested inside start waits for the next
        // updateState(). One requested inside close has already replaced the change being applied
        // here.
        nextState_ = nullptr;
        startState();
        // Reset after start, which therefore still reads the old state's count and time. The new
        // state's first update sees 0, its second sees 1.
        cntState_ = 0;
        timeState_ = 0;
    }
    // Kept alive through the call: the state may set another one or be removed.
    if (pf::Ref<V15ObjState> current = currentState_) current->update(this);
}

void V15BaseObj::startState() {
    if (pf::Ref<V15ObjState> current = currentState_) current->start(this);
}

void V15BaseObj::closeState() {
    if (pf::Ref<V15ObjState> current = currentState_) current->close(this);
}

void V15BaseObj::setDrawX(float x, float y) {
    if (dObj_) dObj_->setPosition(CGPointMake(x, y));
}

void V15BaseObj::updateDrawPos() {
    if (pos_ && dObj_) dObj_->setPosition(pos_->pos());
}

V15CCSprite* V15BaseObj::getV15Sprite() const { return dynamic_cast<V15CCSprite*>(dObj_.get()); }

void V15BaseObj::setRetinaRectScale(V15BaseObj* object) {
    if (!object || !object->dObj_) return;
    CCNode* s = object->dObj_;
    if (!V15Util::isRetina()) {
        // Builds on the current scale, so repeated calls keep halving: 1, 0.5, 0.25.
        s->setScaleX(s->scaleX() / 2);
        s->setScaleY(s->scaleY() / 2);
    }
    if (V15BasePos* pos = object->pos_) {
        const CGSize size = s->contentSize();
        const CGPoint anchor = s->anchorPoint();
        const float sx = s->scaleX(), sy = s->scaleY();
        // The anchor is the box's zero point. A 100 x 40 node with anchor (0.5, 0) and scale 0.5
        // gives origin (-25, 0) and size 50 x 20.
        pos->setRect(
            CGRectMake(-size.width * anchor.x * sx, -size.height * anchor.y * sy, size.width * sx, size.height * sy));
        pos->convertPositiveSize();
    }
}

void V15BaseObj::addTouchMgr(bool swallows) {
    CCTouchDispatcher* dispatcher = CCTouchDispatcher::sharedDispatcher();
    pf::Ref<V15BaseObj> keep(this);  // the handler may hold the last reference
    // Drops an earlier registration first, so calling this twice leaves one handler with the
    // latest swallow setting.
    dispatcher->removeDelegate(this);
    dispatcher->addTargetedDelegate(this, 0, swallows);
}

void V15BaseObj::deleteTouchMgr() { CCTouchDispatcher::sharedDispatcher()->removeDelegate(this); }

void V15SpriteObj::update(float dt) {
    if (V15CCSprite* sprite = getV15Sprite()) sprite->updateAniData(dt);
}
