/*
 * Runs a screen from entry to exit: entering calls start() and schedules the loop, and leaving
 * closes the state, stops the loop and calls close(). An update tick advances the state clock,
 * applies a requested state change and then updates the objects; a move tick moves them and
 * refreshes their drawing. Objects are retained by objList_, while their nodes, if they have one,
 * hang in one of three sublayers that are found by child index. Fades are action sequences on a
 * black overlay, and can stop the loop until their last step restarts it.
 */
#include "framework/V15EventTarget.h"

#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/base/CCArray.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/textures/CCTextureCache.h"
#include "framework/V15BaseObj.h"
#include "framework/V15Camera.h"
#include "framework/V15List.h"

namespace {
// Children 0, 1 and 2 of every screen.
constexpr int kBackLayer = 0;
constexpr int kCurrentLayer = 1;
constexpr int kFrontLayer = 2;
}  // namespace

V15EventTarget::V15EventTarget() {
    objList_ = pf::make<V15List>();
    addSublayers();
}

V15EventTarget::V15EventTarget(float interval) : V15EventTarget() {
    updateTime_ = interval;
    isUpdate_ = false;
}

V15EventTarget::~V15EventTarget() = default;

void V15EventTarget::preloadStartImages() const {
    std::vector<std::string> images;
    addStartImages(images);
    // Cached ones are answered at once.
    for (const std::string& image : images) CCTextureCache::sharedTextureCache()->addImageAsync(image, nullptr, {});
}

// Must run while the screen has no children, because the layer getters rely on indices 0 to 2. At
// equal z order this also draws the back layer first and the front layer last.
void V15EventTarget::addSublayers() {
    addChild(CCNode::node());
    addChild(CCNode::node());
    addChild(CCNode::node());
}

CCNode* V15EventTarget::getBackLayer() const {
    return static_cast<CCNode*>(children() ? children()->objectAtIndex(kBackLayer) : nullptr);
}
CCNode* V15EventTarget::getCurrentLayer() const {
    return static_cast<CCNode*>(children() ? children()->objectAtIndex(kCurrentLayer) : nullptr);
}
CCNode* V15EventTarget::getFrontLayer() const {
    return static_cast<CCNode*>(children() ? children()->objectAtIndex(kFrontLayer) : nullptr);
}

// ---------------------------------------------------------------- loop

void V15EventTarget::loopStart() {
    schedule(schedule_selector(V15EventTarget::update), updateTime_);
    schedule(schedule_selector(V15EventTarget::move), 0);
    isUpdate_ = true;
}

// Removes just these two timers. Actions keep running, which lets a fade play on its overlay while
// the loop is stopped.
void V15EventTarget::loopStop() {
    CCScheduler* scheduler = CCScheduler::sharedScheduler();
    scheduler->unscheduleSelector(schedule_selector(V15EventTarget::update), this);
    scheduler->unscheduleSelector(schedule_selector(V15EventTarget::move), this);
    isUpdate_ = false;
}

void V15EventTarget::updateState() {
    ++stateCnt_;
    if (nextState_ == -1) return;
    // closeState() still sees the old currentState_. A state it requests itself replaces the
    // pending one, as nextState_ is read afterwards.
    closeState();
    beforeState_ = currentState_;
    currentState_ = nextState_;
    // Cleared before startState(), so a state requested there survives and is entered on the next
    // tick.
    nextState_ = -1;
    startState();
    // Reset after startState(), which therefore still reads the old state's time and count.
    // Objects updated later in this tick see 0, and the next tick sees a count of 1.
    stateTime_ = 0;
    stateCnt_ = 0;
}

void V15EventTarget::update(float dt) {
    stateTime_ += dt;
    updateState();
    updateFrom(dt);
}

void V15EventTarget::updateFrom(float dt) {
    // Hold the list: an object's update may empty or replace it.
    pf::Ref<V15List> list = objList_;
    // Goes from the newest object to the oldest. An object added during the walk is linked before
    // the head, so it gets its first update on the next tick.
    for (V15List::Node* n = list->head(); n && n->obj; n = n->next) {
        auto* obj = static_cast<V15BaseObj*>(n->obj);
        if (obj->isUpdate()) obj->update(dt);
    }
}

void V15EventTarget::move(float dt) { moveFrom(dt); }

void V15EventTarget::moveFrom(float dt) {
    pf::Ref<V15List> list = objList_;
    for (V15List::Node* n = list->head(); n && n->obj; n = n->next) {
        auto* obj = static_cast<V15BaseObj*>(n->obj);
        if (obj->isMove()) obj->move(dt);
        // Outside the isMove() test, so objects that stand still get this call each frame too.
        obj->updateDrawPos();
    }
}

// ---------------------------------------------------------------- objects

void V15EventTarget::addObjTo(V15BaseObj* obj, CCNode* layer) {
    if (!obj) return;
    // An object without a node is still listed, and so updated and moved; it just has nothing in
    // the layer.
    objList_->prepend(obj);
    if (CCNode* node = obj->dObj()) {
        layer->addChild(node);
        // Places the node at once, so it isn't drawn at its default position before the next move
        // tick.
        if (obj->pos()) node->setPosition(obj->pos()->pos());
    }
}

void V15EventTarget::addObj(V15BaseObj* obj) { addObjTo(obj, getCurrentLayer()); }
void V15EventTarget::addObjAtBackLayer(V15BaseObj* obj) { addObjTo(obj, getBackLayer()); }
void V15EventTarget::addObjAtFrontLayer(V15BaseObj* obj) { addObjTo(obj, getFrontLayer()); }

void V15EventTarget::delObj(V15BaseObj* obj) {
    if (!obj) return;
    // The list may hold the last reference. This one keeps the object alive until its node is
    // unlinked and the function ends.
    pf::Ref<V15BaseObj> keep(obj);
    if (CCNode* node = obj->dObj()) {
        // Only a direct child of a sublayer is removed; a node that was given another parent stays
        // there.
        for (CCNode* layer : {getCurrentLayer(), getBackLayer(), getFrontLayer()})
            if (layer && node->parent() == layer) layer->removeChild(node, true);
    }
    objList_->remove(obj);
}

// Clears everything in the sublayers, nodes from addDrawObject included, but keeps the sublayers
// themselves.
void V15EventTarget::delAllObj() {
    for (CCNode* layer : {getCurrentLayer(), getBackLayer(), getFrontLayer()})
        if (layer) layer->removeAllChildrenWithCleanup(true);
    objList_->removeAll();
}

// Index 0 is the newest object: after adding A, B and C, 0 gives C and 2 gives A.
V15BaseObj* V15EventTarget::getObj(int index) const { return static_cast<V15BaseObj*>(objList_->getNode(index)); }

// Judged by the node's direct parent, so an object without a node is in no layer even when it is
// in objList_.
bool V15EventTarget::isIn(V15BaseObj* obj, CCNode* layer) const {
    return obj && obj->dObj() && layer && obj->dObj()->parent() == layer;
}
bool V15EventTarget::isInCurrentLayer(V15BaseObj* obj) const { return isIn(obj, getCurrentLayer()); }
bool V15EventTarget::isInBackLayer(V15BaseObj* obj) const { return isIn(obj, getBackLayer()); }
bool V15EventTarget::isInFrontLayer(V15BaseObj* obj) const { return isIn(obj, getFrontLayer()); }

void V15EventTarget::addDrawObject(CCNode* node) {
    if (node) getCurrentLayer()->addChild(node);
}

CCNode* V15EventTarget::getDrawObject(int index) const {
    // The index runs over all children of the current layer, so nodes that came with addObj()
    // count as well.
    CCNode* layer = getCurrentLayer();
    if (!layer || !layer->children() || index < 0) return nullptr;
    return static_cast<CCNode*>(layer->children()->objectAtIndex(static_cast<uint32_t>(index)));
}

// ---------------------------------------------------------------- camera

void V15EventTarget::setCamera(V15Camera* camera) {
    if (gameCamera_) removeCamera();
    gameCamera_ = camera;
}

void V15EventTarget::removeCamera() {
    if (!gameCamera_) return;
    // The layer would otherwise keep the last scroll offset the camera gave it.
    if (CCNode* layer = getCurrentLayer()) layer->setPosition(CGPointZero);
    gameCamera_ = nullptr;
}

// ---------------------------------------------------------------- engine hooks

void V15EventTarget::visit() {
    if (gameCamera_) {
        // Steps by the fixed animation interval with each visit, not by the loop's dt, so the
        // camera goes on while the loop is stopped. It runs before CCLayer::visit() so that this
        // frame is drawn with the new offset.
        gameCamera_->update(static_cast<float>(CCDirector::sharedDirector()->animationInterval()));
        gameCamera_->updateLayer(getCurrentLayer());
    }
    CCLayer::visit();
}

void V15EventTarget::onEnter() {
    // start() comes before the loop so the first tick finds the screen set up, and before
    // CCLayer::onEnter() so the nodes it adds are entered with the rest.
    start();
    loopStart();
    CCLayer::onEnter();
}

void V15EventTarget::onExit() {
    // Called even when currentState_ is -1, so an override must cope with having no state to
    // close.
    closeState();
    currentState_ = -1;
    nextState_ = -1;
    // Removing the overlay also stops its actions, so a fade cut short neither sends its callback
    // nor restarts the loop on a screen that has left.
    deleteFadeEff();
    if (isUpdate_) loopStop();
    close();
    CCLayer::onExit();
}

void V15EventTarget::removeAllChildrenWithCleanup(bool cleanup) {
    CCLayer::removeAllChildrenWithCleanup(cleanup);
    // The sublayers went with the other children, and the getters need them back at 0 to 2.
    // objList_ isn't emptied: its objects are still updated, though their nodes are in no layer
    // now.
    addSublayers();
}

// ---------------------------------------------------------------- fades

CCLayerColor* V15EventTarget::makeOverlay() {
    // A screen has one overlay at a time; a new fade drops the one before it together with its
    // remaining steps.
    deleteFadeEff();
    effLayer_ = CCLayerColor::layerWithColor(ccColor4B{0, 0, 0, 0});
    addChild(effLayer_);
    return effLayer_;
}

void V15EventTarget::deleteFadeEff() {
    if (!effLayer_) return;
    // This runs as a step of the overlay's own sequence, so the local reference keeps the overlay
    // alive to the end. Clearing the member first makes a nested call return at once.
    pf::Ref<CCLayerColor> overlay = effLayer_;
    effLayer_ = nullptr;
    // The parent may be gone already, as after removeAllChildrenWithCleanup(); then cleanup()
    // stops the actions directly.
    if (overlay->parent())
        overlay->parent()->removeChild(overlay, true);
    else
        overlay->cleanup();
}

void V15EventTarget::makeFadeActionCallback(std::vector<CCFiniteTimeAction*>& steps, SEL_ScreenCallback callback) {
    if (callback) steps.push_back(CCCallFunc::actionWithTarget(this, callback));
}

void V15EventTarget::makeFadeActionIsUpdate(std::vector<CCFiniteTimeAction*>& steps, bool isUpdate) {
    if (isUpdate) return;
    // The loop stops here, before the sequence is run. Each fade calls this last, so the restart
    // is the final step and the callback runs with the loop still stopped.
    loopStop();
    steps.push_back(CCCallFunc::actionWithTarget(this, callfunc_selector(V15EventTarget::loopStart)));
}

void V15EventTarget::runFade(std::vector<CCFiniteTimeAction*>& steps) {
    CCArray* list = CCArray::arrayWithCapacity(static_cast<uint32_t>(steps.size()));
    for (CCFiniteTimeAction* step : steps) list->addObject(step);
    CCFiniteTimeAction* seq = CCSequence::actionsWithArray(list);
    // Runs on the overlay, whose opacity the fade steps change; the call steps carry the screen as
    // their own target.
    if (seq && effLayer_) effLayer_->runAction(seq);
}

namespace {
// The selector stores a pf::Object member pointer. The cast holds because the target passed along
// with it is a V15EventTarget.
CCFiniteTimeAction* callOn(V15EventTarget* screen, void (V15EventTarget::*fn)()) {
    return CCCallFunc::actionWithTarget(screen, pf::SEL_CallFunc{static_cast<void (pf::Object::*)()>(fn), ""});
}
}  // namespace

// CCFadeIn fades the overlay in, which turns the screen black. The overlay is deleted before the
// callback, so the picture is uncovered again unless the callback hides or replaces it.
void V15EventTarget::makeFadeOut(float t, bool isUpdate, SEL_ScreenCallback callback) {
    makeOverlay();
    std::vector<CCFiniteTimeAction*> steps{callOn(this, &V15EventTarget::drawOn), CCFadeIn::actionWithDuration(t),
                                           callOn(this, &V15EventTarget::deleteFadeEff)};
    makeFadeActionCallback(steps, callback);
    makeFadeActionIsUpdate(steps, isUpdate);
    runFade(steps);
}

void V15EventTarget::makeFadeIn(float t, bool isUpdate, SEL_ScreenCallback callback) {
    // The overlay starts transparent, so the screen stays hidden until the sequence begins;
    // otherwise it could show uncovered for a moment before the black.
    drawOff();
    makeOverlay();
    std::vector<CCFiniteTimeAction*> steps{callOn(this, &V15EventTarget::drawOn), CCFadeOut::actionWithDuration(t),
                                           callOn(this, &V15EventTarget::deleteFadeEff)};
    makeFadeActionCallback(steps, callback);
    makeFadeActionIsUpdate(steps, isUpdate);
    runFade(steps);
}

void V15EventTarget::makeFadeInNoTouch(float t, bool isUpdate, SEL_ScreenCallback callback) {
    drawOff();
    setIsTouchEnabled(false);
    makeOverlay();
    std::vector<CCFiniteTimeAction*> steps{callOn(this, &V15EventTarget::drawOn), CCFadeOut::actionWithDuration(t),
                                           callOn(this, &V15EventTarget::deleteFadeEff),
                                           callOn(this, &V15EventTarget::touchOn)};
    makeFadeActionCallback(steps, callback);
    makeFadeActionIsUpdate(steps, isUpdate);
    runFade(steps);
}

void V15EventTarget::makeFadeInOut(float t, bool isUpdate, SEL_ScreenCallback callback) {
    drawOff();
    makeOverlay();
    std::vector<CCFiniteTimeAction*> steps{callOn(this, &V15EventTarget::drawOn), CCFadeOut::actionWithDuration(t / 2)};
    // The callback falls in the middle, with the picture fully visible: for t = 1, half a second
    // of uncovering, the callback, then half a second of darkening.
    makeFadeActionCallback(steps, callback);
    steps.push_back(CCFadeIn::actionWithDuration(t / 2));
    steps.push_back(callOn(this, &V15EventTarget::deleteFadeEff));
    makeFadeActionIsUpdate(steps, isUpdate);
    runFade(steps);
}

void V15EventTarget::makeFadeOutIn(float t, bool isUpdate, SEL_ScreenCallback callback) {
    makeOverlay();
    std::vector<CCFiniteTimeAction*> steps{callOn(this, &V15EventTarget::drawOn), CCFadeIn::actionWithDuration(t / 2)};
    // The callback falls in the middle, under full black, where the picture can be changed unseen.
    makeFadeActionCallback(steps, callback);
    steps.push_back(CCFadeOut::actionWithDuration(t / 2));
    steps.push_back(callOn(this, &V15EventTarget::deleteFadeEff));
    makeFadeActionIsUpdate(steps, isUpdate);
    runFade(steps);
}
