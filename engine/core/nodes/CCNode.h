// The node: base of everything drawn. Nodes form a tree; each frame the director
// visits the running scene, and every node applies its transform, draws itself
// and visits its children in z order (negative z below the node, the rest above).
//
// Geometry is kept in points and in pixels (points times the content scale
// factor); transforms are computed in pixels and cached behind dirty bits.
// Actions run through the shared CCActionManager and scheduled callbacks through
// the shared CCScheduler; both start paused while the node is not running and
// resume when it enters.
//
// A node owns its children and holds a plain pointer to its parent. A node
// belongs to one parent at a time: adding a node that already has a parent is
// refused with a log line.
//
// Subclasses that override one addChild overload should bring the others back
// with `using CCNode::addChild;`.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/base/CCArray.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Selector.h"

class CCAction;
class CCCamera;
class CCGridBase;

namespace pf {
class Touch;
}

// "No tag".
constexpr int32_t kCCNodeTagInvalid = -1;

class CCRGBAProtocol;

class CCNode : public pf::Object, public CCUpdateProtocol {
public:
    PF_CLASS(CCNode)

    // `init`: not running, identity geometry, relative anchor point, visible, tag -1.
    CCNode();
    // Releases the camera and the grid and orphans the children.
    ~CCNode() override;

    // `+node`: an autoreleased new node.
    static CCNode* node();

    // "<Class = ADDRESS | Tag = n>".
    std::string description() const override;

    // --- Geometry. Every setter marks the three transform caches dirty. ---

    // Degrees, clockwise.
    float rotation() const { return rotation_; }
    virtual void setRotation(float rotation);
    float scaleX() const { return scaleX_; }
    virtual void setScaleX(float scaleX) {
        scaleX_ = scaleX;
        setAllTransformsDirty();
    }
    float scaleY() const { return scaleY_; }
    virtual void setScaleY(float scaleY) {
        scaleY_ = scaleY;
        setAllTransformsDirty();
    }
    // scaleX (no check that the two agree).
    float scale() const { return scaleX_; }
    virtual void setScale(float scale);
    // In the parent, points.
    CGPoint position() const { return position_; }
    virtual void setPosition(CGPoint position) {
        position_ = position;
        const float f = ccContentScaleFactor();
        positionInPixels_ = f == 1.0f ? position : scaled(position, f);
        setAllTransformsDirty();
    }
    CGPoint positionInPixels() const { return positionInPixels_; }
    virtual void setPositionInPixels(CGPoint position);
    float skewX() const { return skewX_; }
    virtual void setSkewX(float skewX);
    float skewY() const { return skewY_; }
    virtual void setSkewY(float skewY);
    // Fractions of the content size. Setting the current value marks nothing.
    CGPoint anchorPoint() const { return anchorPoint_; }
    virtual void setAnchorPoint(CGPoint point);
    CGPoint anchorPointInPixels() const { return anchorPointInPixels_; }
    // When true the anchor point is the point that the position places; when false
    // the node's origin is.
    bool isRelativeAnchorPoint() const { return isRelativeAnchorPoint_; }
    virtual void setIsRelativeAnchorPoint(bool relative);
    // Untransformed size. Setting the current value marks nothing.
    CGSize contentSize() const { return contentSize_; }
    virtual void setContentSize(CGSize size);
    CGSize contentSizeInPixels() const { return contentSizeInPixels_; }
    virtual void setContentSizeInPixels(CGSize size);
    // GL z offset: stored (and returned) in pixels; marks nothing dirty.
    float vertexZ() const { return vertexZ_; }
    virtual void setVertexZ(float vertexZ);

    // An invisible node and its subtree are not visited.
    bool visible() const { return visible_; }
    virtual void setVisible(bool visible) { visible_ = visible; }
    int32_t tag() const { return tag_; }
    void setTag(int32_t tag) { tag_ = tag; }
    void* userData() const { return userData_; }
    // Not owned.
    void setUserData(void* data) { userData_ = data; }
    int32_t zOrder() const { return zOrder_; }
    bool isRunning() const { return isRunning_; }

    // The camera, created on the first call.
    CCCamera* camera();
    CCGridBase* grid() const { return grid_; }
    // Retains the new grid and releases the previous one.
    void setGrid(CCGridBase* grid);

    // --- The tree. ---

    // The children in drawing order; nullptr before the first child is added.
    CCArray* children() const { return children_; }
    CCNode* parent() const { return parent_; }
    // Plain reference; the tree operations set it.
    virtual void setParent(CCNode* parent) { parent_ = parent; }

    // Adds with the child's own z order and tag.
    void addChild(CCNode* child);
    // Adds with the child's own tag.
    void addChild(CCNode* child, int32_t z);
    // Inserts after every child of a lower or equal z order, sets the child's tag
    // and parent, and when this node is running sends the child onEnter and
    // onEnterTransitionDidFinish. Refused with a log line: null, this node itself,
    // one of its ancestors, or a node that already has a parent.
    virtual void addChild(CCNode* child, int32_t z, int32_t tag);
    // Moves a child to the end of the run of siblings with z order z. Refused with
    // a log line for a node that is not a child of this one.
    virtual void reorderChild(CCNode* child, int32_t z);
    // The first child in order with the tag; nullptr when none.
    CCNode* getChildByTag(int32_t tag) const;
    // Nothing when there is no parent.
    void removeFromParentAndCleanup(bool cleanup);
    // Sends the child onExit (when running) and cleanup (when asked), clears its
    // parent and releases it. Nothing for null or a node that is not a child.
    virtual void removeChild(CCNode* child, bool cleanup);
    void removeChildByTag(int32_t tag, bool cleanup);
    // The children leave the array first, then each receives onExit (when running)
    // and cleanup (when asked) and loses its parent, in order.
    virtual void removeAllChildrenWithCleanup(bool cleanup);

    // --- Lifecycle. Children added or removed by these calls are handled safely. ---

    // The children first, then resumes this node's schedules and actions.
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    // Pauses this node's schedules and actions, then the children.
    virtual void onExit();
    // Stops the actions and schedules of the whole subtree.
    virtual void cleanup();

    // --- Drawing. ---

    // Draws this node's own content in its space (pixels). Nothing in CCNode.
    virtual void draw() {}
    // Pushes the GL matrix, transforms, visits the children with a negative z,
    // draws, visits the rest and pops. Children read afresh at each step; a child
    // removed during its own visit is kept alive until the visit returns.
    virtual void visit();
    // Multiplies the current GL matrix by the node-to-parent transform, then the
    // vertex z and the camera.
    virtual void transform();
    // The ancestors' transforms, root first.
    void transformAncestors();
    // The two ends of a visit: the GL matrix pushed, an active grid's capture
    // begun and the transform applied; then the grid's afterDraw and the pop.
    // One decision for both ends, so that a grid switched off by the draw still
    // gets its afterDraw: the grid begun (or null) goes from one to the other.
    pf::Ref<CCGridBase> beginVisit();
    void endVisit(CCGridBase* grid);

    // --- Actions, through the shared CCActionManager. ---

    // Starts the action on this node (paused while not running); returns it.
    CCAction* runAction(CCAction* action);
    void stopAllActions();
    void stopAction(CCAction* action);
    void stopActionByTag(int32_t tag);
    CCAction* getActionByTag(int32_t tag);
    uint32_t numberOfRunningActions();

    // --- Scheduling, through the shared CCScheduler (paused while not running). ---

    // update(dt) every frame at priority 0.
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int32_t priority);
    void unscheduleUpdate();
    // Every frame.
    void schedule(pf::SEL_SCHEDULE selector);
    void schedule(pf::SEL_SCHEDULE selector, float interval);
    // Nothing for a null selector.
    void unschedule(pf::SEL_SCHEDULE selector);
    // The timers and the update callback.
    void unscheduleAllSelectors();
    void resumeSchedulerAndActions();
    void pauseSchedulerAndActions();

    // The per-frame callback of scheduleUpdate. Nothing in CCNode.
    void update(float dt) override {}

    // --- Transforms (pixels) and conversions (points). ---

    CGAffineTransform nodeToParentTransform();
    CGAffineTransform parentToNodeTransform();
    // Up to the root; not cached.
    CGAffineTransform nodeToWorldTransform();
    CGAffineTransform worldToNodeTransform();
    CGPoint convertToNodeSpace(CGPoint worldPoint);
    CGPoint convertToWorldSpace(CGPoint nodePoint);
    // Relative to the anchor point.
    CGPoint convertToNodeSpaceAR(CGPoint worldPoint);
    CGPoint convertToWorldSpaceAR(CGPoint nodePoint);
    // To the view's coordinates (y down), through the director.
    CGPoint convertToWindowSpace(CGPoint nodePoint);
    CGPoint convertTouchToNodeSpace(pf::Touch* touch);
    CGPoint convertTouchToNodeSpaceAR(pf::Touch* touch);
    // The content rectangle in the parent's space: the box around its four
    // transformed corners.
    CGRect boundingBoxInPixels();
    CGRect boundingBox();

protected:
    // Both coordinates times f: points to pixels with the content scale factor.
    static CGPoint scaled(CGPoint p, float f) { return CGPointMake(p.x * f, p.y * f); }
    // Stores the z order without reordering.
    void _setZOrder(int32_t z) { zOrder_ = z; }
    // Inserts by z order (after equal ones) and stores z.
    void insertChild(CCNode* child, int32_t z);
    void detachChild(CCNode* child, bool cleanup);
    void setAllTransformsDirty() { isTransformDirty_ = isInverseDirty_ = isTransformGLDirty_ = true; }

    float rotation_ = 0.0f;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
    CGPoint position_{};
    CGPoint positionInPixels_{};
    float skewX_ = 0.0f;
    float skewY_ = 0.0f;
    bool visible_ = true;
    // Beside the fields whose setters set them, so that a setter writes one line.
    bool isTransformDirty_ : 1 = true;
    bool isInverseDirty_ : 1 = true;
    bool isTransformGLDirty_ : 1 = true;
    CGPoint anchorPointInPixels_{};
    CGPoint anchorPoint_{};
    bool isRelativeAnchorPoint_ = true;
    CGSize contentSize_{};
    CGSize contentSizeInPixels_{};
    CGAffineTransform transform_{};
    CGAffineTransform inverse_{};
    float transformGL_[16] = {};
    float vertexZ_ = 0.0f;
    pf::Ref<CCCamera> camera_;
    pf::Ref<CCGridBase> grid_;
    int32_t zOrder_ = 0;
    pf::Ref<CCArray> children_;
    CCNode* parent_ = nullptr;
    int32_t tag_ = kCCNodeTagInvalid;
    void* userData_ = nullptr;
    bool isRunning_ = false;

private:
    friend class CCGridBase;
    // Visits the child at `index` and answers the index to continue from.
    uint32_t visitChild(uint32_t index, CCNode* child);
};

// The node's colour side, or nullptr when it has none. A cast sideways walks
// the node's class tree comparing class names (hundreds of instructions for a
// sprite); where that side sits in the class last asked about is kept instead,
// since all of one class's objects have it at the same offset.
CCRGBAProtocol* ccRGBAOf(CCNode* node);
