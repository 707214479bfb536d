/*
 * Implements actions that do their whole work in startWithTarget: they change the node's
 * visibility, flip or position, or call a callback method or block. Each start runs
 * CCActionInstant's first and then applies the effect; callbacks go through execute(), which may
 * read target_. As isDone() is true from the outset and update() is empty here, stepping adds no
 * effect. Factories return autoreleased objects, while copy() returns a new object that its caller
 * owns and that keeps the tag. reverse() builds the opposite action where one is defined and
 * otherwise a plain copy.
 */
#include "engine/core/actions/CCActionInstant.h"

#include <cinttypes>
#include <cstdio>

#include "engine/core/actions/CCActionCopy.h"
#include "engine/core/nodes/CCNode.h"
#include "engine/core/sprites/CCSprite.h"

// --- CCActionInstant ---

CCActionInstant* CCActionInstant::action() { return pf::autoreleased<CCActionInstant>(); }

pf::Object* CCActionInstant::copy() const { return tagged(new CCActionInstant(), tag_); }

// The elapsed time is ignored: progress goes straight to its end value.
void CCActionInstant::step(float) { update(1.0f); }

// copy() is virtual, so a subclass without its own reverse(), such as CCToggleVisibility or
// CCPlace, still gets an object of its own class here.
CCActionInstant* CCActionInstant::reverse() const { return pf::autoreleaseNew(static_cast<CCActionInstant*>(copy())); }

// --- Visibility ---

CCShow* CCShow::action() { return pf::autoreleased<CCShow>(); }

pf::Object* CCShow::copy() const { return tagged(new CCShow(), tag_); }

void CCShow::startWithTarget(CCNode* target) {
    CCActionInstant::startWithTarget(target);
    target->setVisible(true);
}

// The opposite is a fixed action, not an undo: after showing a node that was already visible, the
// reverse still hides it. The tag is not carried over.
CCActionInstant* CCShow::reverse() const { return CCHide::action(); }

CCHide* CCHide::action() { return pf::autoreleased<CCHide>(); }

pf::Object* CCHide::copy() const { return tagged(new CCHide(), tag_); }

void CCHide::startWithTarget(CCNode* target) {
    CCActionInstant::startWithTarget(target);
    target->setVisible(false);
}

CCActionInstant* CCHide::reverse() const { return CCShow::action(); }

CCToggleVisibility* CCToggleVisibility::action() { return pf::autoreleased<CCToggleVisibility>(); }

pf::Object* CCToggleVisibility::copy() const { return tagged(new CCToggleVisibility(), tag_); }

void CCToggleVisibility::startWithTarget(CCNode* target) {
    CCActionInstant::startWithTarget(target);
    // The state is read at start time, so running the action twice brings the node back to where
    // it was.
    target->setVisible(!target->visible());
}

// --- Flips ---

CCFlipX* CCFlipX::actionWithFlipX(bool flipX) { return pf::autoreleased<CCFlipX>(flipX); }

pf::Object* CCFlipX::copy() const { return tagged(new CCFlipX(flipX_), tag_); }

void CCFlipX::startWithTarget(CCNode* target) {
    CCActionInstant::startWithTarget(target);
    if (auto* sprite = dynamic_cast<CCSprite*>(target)) sprite->setFlipX(flipX_);
}

// Negates the stored flag, so the reverse of flipX true sets false, whatever the sprite had
// before.
CCActionInstant* CCFlipX::reverse() const { return actionWithFlipX(!flipX_); }

CCFlipY* CCFlipY::actionWithFlipY(bool flipY) { return pf::autoreleased<CCFlipY>(flipY); }

pf::Object* CCFlipY::copy() const { return tagged(new CCFlipY(flipY_), tag_); }

void CCFlipY::startWithTarget(CCNode* target) {
    CCActionInstant::startWithTarget(target);
    if (auto* sprite = dynamic_cast<CCSprite*>(target)) sprite->setFlipY(flipY_);
}

CCActionInstant* CCFlipY::reverse() const { return actionWithFlipY(!flipY_); }

// --- CCPlace ---

CCPlace* CCPlace::actionWithPosition(CGPoint position) { return pf::autoreleased<CCPlace>(position); }

pf::Object* CCPlace::copy() const { return tagged(new CCPlace(position_), tag_); }

void CCPlace::startWithTarget(CCNode* target) {
    CCActionInstant::startWithTarget(target);
    target->setPosition(position_);
}

// --- Call-function actions ---

CCCallFunc::CCCallFunc(pf::Object* target, pf::SEL_CallFunc selector) : targetCallback_(target), selector_(selector) {}

CCCallFunc* CCCallFunc::actionWithTarget(pf::Object* target, pf::SEL_CallFunc selector) {
    return pf::autoreleased<CCCallFunc>(target, selector);
}

pf::Object* CCCallFunc::copy() const { return tagged(new CCCallFunc(targetCallback_, selector_), tag_); }

std::string CCCallFunc::description() const {
    char buf[256];
    // "%08" pads the address to at least eight hex digits. snprintf cuts the text at 255
    // characters and still terminates it. selectorName() is virtual because the subclasses keep
    // their selector in a member of their own and leave this class's selector_ unset.
    std::snprintf(buf, sizeof buf, "<%s = %08" PRIXPTR " | Tag = %i | target = %s | selector = %s>", className(),
                  reinterpret_cast<uintptr_t>(this), tag_, targetCallback_ ? targetCallback_->className() : "(null)",
                  selectorName());
    return buf;
}

// CCCallFuncN, CCCallFuncND and CCCallFuncO inherit this start and replace only execute(). The
// base start must come first, since their execute() may pass target_ on.
void CCCallFunc::startWithTarget(CCNode* target) {
    CCActionInstant::startWithTarget(target);
    execute();
}

void CCCallFunc::execute() {
    // A missing callback object or selector turns the call into a no-op.
    if (targetCallback_ && selector_) (targetCallback_.get()->*selector_.fn)();
}

CCCallFuncN* CCCallFuncN::actionWithTarget(pf::Object* target, pf::SEL_CallFuncO selector) {
    return pf::autoreleased<CCCallFuncN>(target, selector);
}

pf::Object* CCCallFuncN::copy() const { return tagged(new CCCallFuncN(targetCallback_, selector_), tag_); }

void CCCallFuncN::execute() {
    if (targetCallback_ && selector_) (targetCallback_.get()->*selector_.fn)(target_);
}

CCCallFuncND* CCCallFuncND::actionWithTarget(pf::Object* target, pf::SEL_CallFuncOD selector, void* data) {
    return pf::autoreleased<CCCallFuncND>(target, selector, data);
}

// Only the pointer is copied, so the data must stay valid until this action and its copies have
// made their calls.
pf::Object* CCCallFuncND::copy() const { return tagged(new CCCallFuncND(targetCallback_, selector_, data_), tag_); }

void CCCallFuncND::execute() {
    if (targetCallback_ && selector_) (targetCallback_.get()->*selector_.fn)(target_, data_);
}

CCCallFuncO* CCCallFuncO::actionWithTarget(pf::Object* target, pf::SEL_CallFuncO selector, pf::Object* object) {
    return pf::autoreleased<CCCallFuncO>(target, selector, object);
}

pf::Object* CCCallFuncO::copy() const { return tagged(new CCCallFuncO(targetCallback_, selector_, object_), tag_); }

void CCCallFuncO::execute() {
    if (targetCallback_ && selector_) (targetCallback_.get()->*selector_.fn)(object_);
}

// --- Blocks ---

CCCallBlock* CCCallBlock::actionWithBlock(Block block) { return pf::autoreleased<CCCallBlock>(std::move(block)); }

// Copying a std::function copies what it captured by value: a counter held that way runs
// separately in each copy, while captured pointers lead to the same object.
pf::Object* CCCallBlock::copy() const { return tagged(new CCCallBlock(block_), tag_); }

void CCCallBlock::startWithTarget(CCNode* target) {
    CCActionInstant::startWithTarget(target);
    execute();
}

void CCCallBlock::execute() {
    // Calling an empty std::function would throw, so an empty block is skipped.
    if (block_) block_();
}

CCCallBlockN* CCCallBlockN::actionWithBlock(Block block) { return pf::autoreleased<CCCallBlockN>(std::move(block)); }

pf::Object* CCCallBlockN::copy() const { return tagged(new CCCallBlockN(block_), tag_); }

void CCCallBlockN::startWithTarget(CCNode* target) {
    CCActionInstant::startWithTarget(target);
    execute();
}

void CCCallBlockN::execute() {
    if (block_) block_(target_);
}
