/*
 * Implements the scene tree: geometry, children, lifecycle, drawing, actions, timers and
 * coordinate conversion. Geometry setters store values and mark the cached transforms dirty; these
 * are rebuilt when next asked for. Children are kept sorted by z order, which visit() uses to draw
 * some before and some after the node itself. Entering and leaving the running state passes down
 * the tree and resumes or pauses each node's timers and actions. Calls out to children may change
 * the tree, so the walks hold a reference and find their place again afterwards.
 */
#include "engine/core/nodes/CCNode.h"

#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <typeinfo>

#include "engine/core/actions/CCActionManager.h"
#include "engine/core/base/CCProtocols.h"
#include "engine/core/base/ccArrayRecord.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCCamera.h"
#include "engine/core/nodes/CCGridBase.h"
#include "platform/gles/GL.h"
#include "platform/ui/Touch.h"

namespace {

inline CCNode* childAt(const ccArray* a, uint32_t i) { return static_cast<CCNode*>(a->objects[i]); }

// Where a walk over the children goes on after calling out for the child at
// index i: right after that child, wherever the call left it; at i again when the
// child is gone (its successor has moved into its place).
uint32_t nextIndex(const CCArray* children, uint32_t i, const CCNode* child) {
    if (!children) return i;
    const ccArray* a = children->data;
    // The usual case, where the call moved nothing. Otherwise, with children A, B, C and a walk at
    // B (index 1): if the call put X before B, B is found at 2 and the walk goes on at 3 with C;
    // if it removed B, C is now at 1 and the walk stays at 1.
    if (i < a->count && a->objects[i] == child) return i + 1;
    uint32_t at = ccArrayGetIndexOfObject(a, child);
    return at == CCNotFound ? i : at + 1;
}

// Calls fn on each child in order, reading the children afresh after every call,
// so that children added or removed by the calls are handled safely.
template <class Fn>
void forEachChild(CCNode* node, Fn fn) {
    for (uint32_t i = 0;;) {
        CCArray* children = node->children();
        if (!children || i >= children->data->count) return;
        // The reference keeps the child alive through fn, so its address can still be looked for
        // afterwards.
        pf::Ref<CCNode> child(childAt(children->data, i));
        fn(child.get());
        i = nextIndex(node->children(), i, child.get());
    }
}

// Column-major 4x4 GL matrix of an affine transform.
void affineToGL(const CGAffineTransform& t, float m[16]) {
    m[0] = t.a;
    m[1] = t.b;
    m[2] = m[3] = 0;
    m[4] = t.c;
    m[5] = t.d;
    m[6] = m[7] = 0;
    m[8] = m[9] = 0;
    // The matrix leaves z unchanged; transform() applies vertexZ_ separately.
    m[10] = 1;
    m[11] = 0;
    m[12] = t.tx;
    m[13] = t.ty;
    m[14] = 0;
    m[15] = 1;
}

}  // namespace

CCNode::CCNode() = default;

CCNode::~CCNode() {
    if (children_) {
        // A child moved to another parent (screens detached into a new scene) keeps it.
        for (pf::Object* o : *children_) {
            auto* child = static_cast<CCNode*>(o);
            // A child with another owner can outlive this node, and would otherwise keep a pointer
            // to a destroyed parent.
            if (child->parent_ == this) child->parent_ = nullptr;
        }
    }
}

CCNode* CCNode::node() { return pf::autoreleased<CCNode>(); }

std::string CCNode::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "<%s = %08" PRIXPTR " | Tag = %i>", className(), reinterpret_cast<uintptr_t>(this),
                  tag_);
    return buf;
}

// ---------------------------------------------------------------------------
// Geometry

void CCNode::setRotation(float rotation) {
    rotation_ = rotation;
    setAllTransformsDirty();
}

void CCNode::setScale(float scale) {
    scaleY_ = scaleX_ = scale;
    setAllTransformsDirty();
}

void CCNode::setPositionInPixels(CGPoint position) {
    positionInPixels_ = position;
    const float f = ccContentScaleFactor();
    // Position is kept in both units: at scale factor 2, pixel (100, 50) is point (50, 25).
    position_ = f == 1.0f ? position : scaled(position, 1.0f / f);
    setAllTransformsDirty();
}

void CCNode::setSkewX(float skewX) {
    skewX_ = skewX;
    setAllTransformsDirty();
}

void CCNode::setSkewY(float skewY) {
    skewY_ = skewY;
    setAllTransformsDirty();
}

void CCNode::setIsRelativeAnchorPoint(bool relative) {
    isRelativeAnchorPoint_ = relative;
    setAllTransformsDirty();
}

void CCNode::setAnchorPoint(CGPoint point) {
    if (point == anchorPoint_) return;
    anchorPoint_ = point;
    // The anchor is a fraction of the size: (0.5, 0.5) of 200 x 100 pixels is (100, 50).
    anchorPointInPixels_ = CGPointMake(contentSizeInPixels_.width * point.x, contentSizeInPixels_.height * point.y);
    setAllTransformsDirty();
}

void CCNode::setContentSize(CGSize size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    const float f = ccContentScaleFactor();
    contentSizeInPixels_ = f == 1.0f ? size : CGSizeMake(size.width * f, size.height * f);
    // The pixel anchor depends on the size, so it must be recomputed with it.
    anchorPointInPixels_ =
        CGPointMake(contentSizeInPixels_.width * anchorPoint_.x, contentSizeInPixels_.height * anchorPoint_.y);
    setAllTransformsDirty();
}

void CCNode::setContentSizeInPixels(CGSize size) {
    if (size == contentSizeInPixels_) return;
    contentSizeInPixels_ = size;
    const float f = ccContentScaleFactor();
    contentSize_ = f == 1.0f ? size : CGSizeMake(size.width / f, size.height / f);
    anchorPointInPixels_ =
        CGPointMake(contentSizeInPixels_.width * anchorPoint_.x, contentSizeInPixels_.height * anchorPoint_.y);
    setAllTransformsDirty();
}

// Marks nothing dirty, because the depth is not part of the cached matrix.
void CCNode::setVertexZ(float vertexZ) { vertexZ_ = vertexZ * ccContentScaleFactor(); }

CCCamera* CCNode::camera() {
    // Made on first use, so transform() can skip nodes that never asked for one.
    if (!camera_) camera_ = pf::make<CCCamera>();
    return camera_;
}

void CCNode::setGrid(CCGridBase* grid) { grid_ = grid; }

// ---------------------------------------------------------------------------
// The tree

void CCNode::addChild(CCNode* child) {
    // A null child goes through with default values, and the three-argument overload logs and
    // refuses it.
    addChild(child, child ? child->zOrder_ : 0, child ? child->tag_ : kCCNodeTagInvalid);
}

void CCNode::addChild(CCNode* child, int32_t z) { addChild(child, z, child ? child->tag_ : kCCNodeTagInvalid); }

void CCNode::addChild(CCNode* child, int32_t z, int32_t tag) {
    if (!child) {
        ccLog("CCNode: addChild: the child must not be null");
        return;
    }
    // Checks this node and all its ancestors. A loop in the tree would make visit() and
    // transformAncestors() recurse without end.
    for (CCNode* p = this; p; p = p->parent_) {
        if (p == child) {
            ccLog("CCNode: addChild: %s cannot be added below itself", child->description().c_str());
            return;
        }
    }
    // A node has one parent at a time; to move it, remove it from the old one first.
    if (child->parent_) {
        ccLog("CCNode: addChild: %s already has a parent", child->description().c_str());
        return;
    }
    if (!children_) children_ = pf::make<CCArray>(4u);
    insertChild(child, z);
    child->setTag(tag);
    child->setParent(this);
    // The child enters only when it is in the array with its tag and parent set, so its callbacks
    // see a complete tree. Under a parent that is not running it waits for that parent's
    // onEnter(). The reference covers callbacks that remove the child again.
    if (isRunning_) {
        pf::Ref<CCNode> keep(child);
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

void CCNode::insertChild(CCNode* child, int32_t z) {
    ccArray* a = children_->data;
    // Keeps the array in ascending z order, with a new child after those of equal z. Adding z 0 to
    // children with z 0, 0, 2 puts it at index 2, before the first larger value. The test on the
    // last child spares the search when the new one belongs at the end.
    if (a->count == 0 || childAt(a, a->count - 1)->zOrder_ <= z) {
        children_->addObject(child);
    } else {
        for (uint32_t i = 0; i < a->count; ++i) {
            if (childAt(a, i)->zOrder_ > z) {
                children_->insertObject(child, i);
                break;
            }
        }
    }
    child->_setZOrder(z);
}

void CCNode::reorderChild(CCNode* child, int32_t z) {
    if (!child || child->parent_ != this || !children_ || !children_->containsObject(child)) {
        ccLog("CCNode: reorderChild: %s is not a child of %s", child ? child->description().c_str() : "(null)",
              description().c_str());
        return;
    }
    // Taking the child out may drop the array's reference to it, so one is held until it is back
    // in. The child ends up behind its siblings of equal z, and no enter or exit calls are made.
    pf::Ref<CCNode> keep(child);
    children_->removeObject(child);
    insertChild(child, z);
}

CCNode* CCNode::getChildByTag(int32_t tag) const {
    if (!children_) return nullptr;
    for (pf::Object* o : *children_) {
        auto* child = static_cast<CCNode*>(o);
        // When several children share a tag, the first in z order is returned.
        if (child->tag_ == tag) return child;
    }
    return nullptr;
}

void CCNode::removeFromParentAndCleanup(bool cleanup) {
    if (parent_) parent_->removeChild(this, cleanup);
}

void CCNode::removeChild(CCNode* child, bool cleanup) {
    // A node that is not a child here is ignored without a log line.
    if (!child || !children_ || !children_->containsObject(child)) return;
    detachChild(child, cleanup);
}

void CCNode::removeChildByTag(int32_t tag, bool cleanup) {
    if (CCNode* child = getChildByTag(tag)) removeChild(child, cleanup);
}

void CCNode::detachChild(CCNode* child, bool cleanup) {
    // The child's own calls may remove it (or release its last other owner).
    pf::Ref<CCNode> keep(child);
    // onExit() and cleanup() run while the child still has its parent and its place in the array.
    // Without cleanup its actions and timers are merely paused, and resume if it is added to a
    // running node again.
    if (isRunning_) child->onExit();
    if (cleanup) child->cleanup();
    child->setParent(nullptr);
    if (children_) children_->removeObject(child);
}

void CCNode::removeAllChildrenWithCleanup(bool cleanup) {
    if (!children_ || children_->count() == 0) return;
    // Emptied first, so that the calls below cannot disturb the walk nor leave a
    // child added meanwhile in an array emptied after it.
    pf::Ref<CCArray> leaving = pf::make<CCArray>(children_.get());
    children_->removeAllObjects();
    for (pf::Object* o : *leaving) {
        auto* child = static_cast<CCNode*>(o);
        if (isRunning_) child->onExit();
        if (cleanup) child->cleanup();
        // Leaves the parent alone if the calls above have already given the child another one.
        if (child->parent_ == this) child->setParent(nullptr);
    }
}

// ---------------------------------------------------------------------------
// Lifecycle

void CCNode::onEnter() {
    // Children enter before this node resumes its own timers and counts as running. onExit() goes
    // the other way: the node pauses first, then its children leave.
    forEachChild(this, [](CCNode* child) { child->onEnter(); });
    resumeSchedulerAndActions();
    isRunning_ = true;
}

void CCNode::onEnterTransitionDidFinish() {
    forEachChild(this, [](CCNode* child) { child->onEnterTransitionDidFinish(); });
}

void CCNode::onExit() {
    pauseSchedulerAndActions();
    isRunning_ = false;
    forEachChild(this, [](CCNode* child) { child->onExit(); });
}

void CCNode::cleanup() {
    // Removes actions and timers for good, where onExit() only pauses them; the children follow in
    // the same way.
    stopAllActions();
    unscheduleAllSelectors();
    forEachChild(this, [](CCNode* child) { child->cleanup(); });
}

// ---------------------------------------------------------------------------
// Drawing

uint32_t CCNode::visitChild(uint32_t index, CCNode* child) {
    pf::Ref<CCNode> keep(child);
    child->visit();
    // Finds the next index only after the visit, since drawing may have changed the children.
    return nextIndex(children_, index, child);
}

pf::Ref<CCGridBase> CCNode::beginVisit() {
    glPushMatrix();
    pf::Ref<CCGridBase> grid;
    // beforeDraw() resets the model-view matrix to identity, so the ancestors' transforms are
    // multiplied in again before this node's own. The grid is returned to the caller so that
    // endVisit() finishes the same one, even if the node's grid is replaced or switched off during
    // the visit.
    if (grid_ && grid_->active()) {
        grid = grid_;
        grid->beforeDraw();
        transformAncestors();
    }
    transform();
    return grid;
}

void CCNode::endVisit(CCGridBase* grid) {
    // Must come before the pop, because the grid still draws inside the matrix pushed by
    // beginVisit().
    if (grid) grid->afterDraw(this);
    glPopMatrix();
}

void CCNode::visit() {
    // An invisible node hides its whole subtree.
    if (!visible_) return;
    const pf::Ref<CCGridBase> grid = beginVisit();
    uint32_t i = 0;
    // Children with negative z are drawn before the node, the others after it; the sorted array
    // lets one index serve both loops. With z -1, 0, 3 the order is -1, the node, 0, 3.
    while (children_ && i < children_->data->count) {
        CCNode* child = childAt(children_->data, i);
        if (child->zOrder_ >= 0) break;
        i = visitChild(i, child);
    }
    draw();
    while (children_ && i < children_->data->count) i = visitChild(i, childAt(children_->data, i));
    endVisit(grid);
}

void CCNode::transformAncestors() {
    if (parent_) {
        // Recurses first, so the matrices are multiplied from the root down to the parent.
        parent_->transformAncestors();
        parent_->transform();
    }
}

void CCNode::transform() {
    // The GL matrix has its own dirty flag, so a node that has not changed costs one
    // multiplication per visit.
    if (isTransformGLDirty_) {
        affineToGL(nodeToParentTransform(), transformGL_);
        isTransformGLDirty_ = false;
    }
    glMultMatrixf(transformGL_);
    if (vertexZ_ != 0.0f) glTranslatef(0, 0, vertexZ_);

    // With an active grid the camera is left to CCGridBase::afterDraw(), or it would take effect
    // twice. The translations make it work about the anchor point.
    if (camera_ && !(grid_ && grid_->active())) {
        const CGPoint anchor = anchorPointInPixels_;
        const bool translate = anchor.x != 0.0f || anchor.y != 0.0f;
        if (translate) glTranslatef(anchor.x, anchor.y, 0);
        camera_->locate();
        if (translate) glTranslatef(-anchor.x, -anchor.y, 0);
    }
}

// ---------------------------------------------------------------------------
// Actions

CCAction* CCNode::runAction(CCAction* action) {
    // On a node that is not running the action is added paused; onEnter() resumes it. The
    // scheduling calls below do the same.
    CCActionManager::sharedManager()->addAction(action, this, !isRunning_);
    return action;
}

void CCNode::stopAllActions() { CCActionManager::sharedManager()->removeAllActionsFromTarget(this); }

void CCNode::stopAction(CCAction* action) { CCActionManager::sharedManager()->removeAction(action); }

void CCNode::stopActionByTag(int32_t tag) { CCActionManager::sharedManager()->removeActionByTag(tag, this); }

CCAction* CCNode::getActionByTag(int32_t tag) { return CCActionManager::sharedManager()->getActionByTag(tag, this); }

uint32_t CCNode::numberOfRunningActions() {
    return CCActionManager::sharedManager()->numberOfRunningActionsInTarget(this);
}

// ---------------------------------------------------------------------------
// Scheduling

void CCNode::scheduleUpdate() { scheduleUpdateWithPriority(0); }

void CCNode::scheduleUpdateWithPriority(int32_t priority) {
    CCScheduler::sharedScheduler()->scheduleUpdateForTarget(this, priority, !isRunning_);
}

void CCNode::unscheduleUpdate() { CCScheduler::sharedScheduler()->unscheduleUpdateForTarget(this); }

void CCNode::schedule(pf::SEL_SCHEDULE selector) { schedule(selector, 0.0f); }

void CCNode::schedule(pf::SEL_SCHEDULE selector, float interval) {
    CCScheduler::sharedScheduler()->scheduleSelector(selector, this, interval, !isRunning_);
}

void CCNode::unschedule(pf::SEL_SCHEDULE selector) {
    if (!selector) return;
    CCScheduler::sharedScheduler()->unscheduleSelector(selector, this);
}

void CCNode::unscheduleAllSelectors() { CCScheduler::sharedScheduler()->unscheduleAllSelectorsForTarget(this); }

void CCNode::resumeSchedulerAndActions() {
    // Timers and actions live in two shared managers that know the node by its address, so both
    // must be told.
    CCScheduler::sharedScheduler()->resumeTarget(this);
    CCActionManager::sharedManager()->resumeTarget(this);
}

void CCNode::pauseSchedulerAndActions() {
    CCScheduler::sharedScheduler()->pauseTarget(this);
    CCActionManager::sharedManager()->pauseTarget(this);
}

// ---------------------------------------------------------------------------
// Transforms and conversions

CGAffineTransform CCNode::nodeToParentTransform() {
    // Each step is put in front of the earlier ones, so a point meets them in reverse: minus
    // anchor, scale, skew, rotation, position. With anchor (50, 50), position (200, 100) and scale
    // 2, the point (0, 0) becomes (-50, -50), then (-100, -100), then (100, 0).
    if (isTransformDirty_) {
        CGAffineTransform t = CGAffineTransformIdentity;
        const CGPoint anchor = anchorPointInPixels_;
        const bool hasAnchor = anchor.x != 0.0f || anchor.y != 0.0f;
        // Adds the anchor back when the position is meant for the corner; the example above then
        // ends at (150, 50).
        if (!isRelativeAnchorPoint_ && hasAnchor) t = CGAffineTransformTranslate(t, anchor.x, anchor.y);
        if (positionInPixels_.x != 0.0f || positionInPixels_.y != 0.0f)
            t = CGAffineTransformTranslate(t, positionInPixels_.x, positionInPixels_.y);
        // The angle is in degrees and positive clockwise, hence the minus sign: 90 takes (1, 0) to
        // (0, -1).
        if (rotation_ != 0.0f) t = CGAffineTransformRotate(t, -rotation_ * ccDegreesToRadians);
        if (skewX_ != 0.0f || skewY_ != 0.0f) {
            const CGAffineTransform skew = CGAffineTransformMake(1.0f, std::tan(skewY_ * ccDegreesToRadians),
                                                                 std::tan(skewX_ * ccDegreesToRadians), 1.0f, 0, 0);
            // Concat applies its first argument first, which puts the skew before the rotation and
            // position already in t.
            t = CGAffineTransformConcat(skew, t);
        }
        if (scaleX_ != 1.0f || scaleY_ != 1.0f) t = CGAffineTransformScale(t, scaleX_, scaleY_);
        if (hasAnchor) t = CGAffineTransformTranslate(t, -anchor.x, -anchor.y);
        transform_ = t;
        isTransformDirty_ = false;
    }
    return transform_;
}

CGAffineTransform CCNode::parentToNodeTransform() {
    if (isInverseDirty_) {
        // Has a dirty flag of its own, so nodes never asked for an inverse do not pay for one.
        inverse_ = CGAffineTransformInvert(nodeToParentTransform());
        isInverseDirty_ = false;
    }
    return inverse_;
}

CGAffineTransform CCNode::nodeToWorldTransform() {
    CGAffineTransform t = nodeToParentTransform();
    // Works outwards from the node to the root, in pixels. Cameras and vertexZ_ have no part in
    // it, so the conversions below ignore them too.
    for (CCNode* p = parent_; p; p = p->parent_) t = CGAffineTransformConcat(t, p->nodeToParentTransform());
    return t;
}

CGAffineTransform CCNode::worldToNodeTransform() { return CGAffineTransformInvert(nodeToWorldTransform()); }

CGPoint CCNode::convertToNodeSpace(CGPoint worldPoint) {
    const float f = ccContentScaleFactor();
    if (f == 1.0f) return CGPointApplyAffineTransform(worldPoint, worldToNodeTransform());
    // The matrices work in pixels, so the point is scaled up before and down after: at factor 2,
    // (10, 20) goes in as (20, 40).
    return scaled(CGPointApplyAffineTransform(scaled(worldPoint, f), worldToNodeTransform()), 1.0f / f);
}

CGPoint CCNode::convertToWorldSpace(CGPoint nodePoint) {
    const float f = ccContentScaleFactor();
    if (f == 1.0f) return CGPointApplyAffineTransform(nodePoint, nodeToWorldTransform());
    return scaled(CGPointApplyAffineTransform(scaled(nodePoint, f), nodeToWorldTransform()), 1.0f / f);
}

CGPoint CCNode::convertToNodeSpaceAR(CGPoint worldPoint) {
    const CGPoint p = convertToNodeSpace(worldPoint);
    const float f = ccContentScaleFactor();
    // Measures from the anchor point instead of the corner: for a 100 x 50 point node anchored at
    // its middle, (50, 25) becomes (0, 0).
    return CGPointMake(p.x - anchorPointInPixels_.x / f, p.y - anchorPointInPixels_.y / f);
}

CGPoint CCNode::convertToWorldSpaceAR(CGPoint nodePoint) {
    const float f = ccContentScaleFactor();
    return convertToWorldSpace(
        CGPointMake(nodePoint.x + anchorPointInPixels_.x / f, nodePoint.y + anchorPointInPixels_.y / f));
}

CGPoint CCNode::convertToWindowSpace(CGPoint nodePoint) {
    return CCDirector::sharedDirector()->convertToUI(convertToWorldSpace(nodePoint));
}

CGPoint CCNode::convertTouchToNodeSpace(pf::Touch* touch) {
    if (!touch) return CGPointZero;
    // Touches are given in their view's coordinates, so the director converts them before the
    // node's transform applies.
    const CGPoint p = CCDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
    return convertToNodeSpace(p);
}

CGPoint CCNode::convertTouchToNodeSpaceAR(pf::Touch* touch) {
    if (!touch) return CGPointZero;
    const CGPoint p = CCDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
    return convertToNodeSpaceAR(p);
}

CGRect CCNode::boundingBoxInPixels() {
    const CGRect rect = CGRectMake(0, 0, contentSizeInPixels_.width, contentSizeInPixels_.height);
    // The upright box around the transformed content rectangle, in the parent's coordinates; a
    // rotated node gets a box larger than itself, and children are not counted.
    return CGRectApplyAffineTransform(rect, nodeToParentTransform());
}

CGRect CCNode::boundingBox() {
    const CGRect r = boundingBoxInPixels();
    const float f = ccContentScaleFactor();
    return CGRectMake(r.origin.x / f, r.origin.y / f, r.size.width / f, r.size.height / f);
}

CCRGBAProtocol* ccRGBAOf(CCNode* node) {
    if (!node) return nullptr;
    struct Answer {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool has = false;
    };
    // Remembers the answer for the last type seen, so a run of nodes of one class needs a single
    // dynamic_cast. Being per thread, it needs no lock.
    static thread_local Answer last;
    const std::type_info* type = &typeid(*node);
    char* const base = reinterpret_cast<char*>(node);
    if (type != last.type) {
        CCRGBAProtocol* found = dynamic_cast<CCRGBAProtocol*>(node);
        // The interface lies at the same distance from the CCNode part in all objects of one
        // dynamic type, so the offset can be reused. A missing interface is remembered too.
        last = {type, found ? reinterpret_cast<char*>(found) - base : 0, found != nullptr};
        return found;
    }
    return last.has ? reinterpret_cast<CCRGBAProtocol*>(base + last.offset) : nullptr;
}
