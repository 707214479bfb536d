/*
 * Glues a platform view to a node by overriding the node setters: each passes the value to
 * CCSprite and then brings the view up to date. The setters for place, turn, scale, anchor and
 * size end in updateUIViewTransform, which rebuilds the whole transform from the node's current
 * state. visit repeats this when the node is drawn, since an ancestor's move calls no setter here.
 * With no view held, the node behaves as a plain sprite.
 */
#include "screens/CCUIViewWrapper.h"

#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"

namespace {
pf::Window* glWindow() {
    EAGLView* gl = CCDirector::sharedDirector()->openGLView();
    return gl ? gl->window() : nullptr;
}
}  // namespace

CCUIViewWrapper* CCUIViewWrapper::wrapperForUIView(pf::View* view) {
    auto* wrapper = pf::autoreleaseNew(new CCUIViewWrapper());
    wrapper->initForUIView(view);
    return wrapper;
}

bool CCUIViewWrapper::initForUIView(pf::View* view) {
    if (!init()) return false;
    uiItem_ = view;
    return true;
}

// Takes the view out of the window, where it would otherwise stay on screen after its node is
// gone.
CCUIViewWrapper::~CCUIViewWrapper() {
    if (uiItem_) uiItem_->removeFromSuperview();
    uiItem_ = nullptr;
}

void CCUIViewWrapper::setParent(CCNode* parent) {
    if (!parent) {
        if (uiItem_) uiItem_->removeFromSuperview();
    } else if (uiItem_) {
        if (pf::Window* window = glWindow()) window->addSubview(uiItem_);
    }
    // The parent must be set before the transform is computed, because nodeToWorldTransform walks
    // up through it.
    CCSprite::setParent(parent);
    if (parent) updateUIViewTransform();
}

void CCUIViewWrapper::setPosition(CGPoint position) {
    CCSprite::setPosition(position);
    updateUIViewTransform();
}

void CCUIViewWrapper::setRotation(float rotation) {
    CCSprite::setRotation(rotation);
    updateUIViewTransform();
}

void CCUIViewWrapper::setScale(float scale) {
    CCSprite::setScale(scale);
    updateUIViewTransform();
}

void CCUIViewWrapper::setScaleX(float scaleX) {
    CCSprite::setScaleX(scaleX);
    updateUIViewTransform();
}

void CCUIViewWrapper::setScaleY(float scaleY) {
    CCSprite::setScaleY(scaleY);
    updateUIViewTransform();
}

void CCUIViewWrapper::setAnchorPoint(CGPoint point) {
    CCSprite::setAnchorPoint(point);
    updateUIViewTransform();
}

void CCUIViewWrapper::setVisible(bool visible) {
    CCSprite::setVisible(visible);
    if (uiItem_) uiItem_->setHidden(!visible);
}

void CCUIViewWrapper::setOpacity(uint8_t opacity) {
    if (uiItem_) uiItem_->setAlpha(static_cast<float>(opacity) / 255.0f);
    CCSprite::setOpacity(opacity);
}

void CCUIViewWrapper::setContentSize(CGSize size) {
    CCSprite::setContentSize(size);
    if (!uiItem_) return;
    uiItem_->setFrame(CGRectMake(0, 0, size.width, size.height));
    updateUIViewTransform();
}

void CCUIViewWrapper::updateUIViewTransform() {
    if (!uiItem_) return;
    // View points (y down in the content box) -> node points (y up) -> GL points
    // through the node and its ancestors (computed in pixels) -> window points (y down).
    const float h = contentSize().height;
    // Maps y to h - y: with h = 100 the view's top edge, y = 0, lands at node y = 100.
    const CGAffineTransform toNode = CGAffineTransformMake(1, 0, 0, -1, 0, h);
    const float f = CCDirector::sharedDirector()->contentScaleFactor();
    CGAffineTransform world = CGAffineTransformConcat(CGAffineTransformMakeScale(f, f), nodeToWorldTransform());
    // Scaling by f before and 1 / f after cancels for lengths but turns the pixel translation into
    // points: with f = 2, a node 200 pixels across ends at 100 points.
    world = CGAffineTransformConcat(world, CGAffineTransformMakeScale(1 / f, 1 / f));
    pf::Window* window = glWindow();
    const float height = window ? window->bounds().size.height : CCDirector::sharedDirector()->winSize().height;
    const CGAffineTransform toWindow = CGAffineTransformMake(1, 0, 0, -1, 0, height);
    uiItem_->setTransform(CGAffineTransformConcat(CGAffineTransformConcat(toNode, world), toWindow));
}

void CCUIViewWrapper::visit() {
    updateUIViewTransform();
    CCSprite::visit();
}
