// Instant actions: they act once when started and are done at once. They serve
// as steps inside sequences: show, hide, flip, place, and callbacks into the
// game's own code.
//
// The call-function actions retain their callback object for their whole life;
// copies share the callback object, selector, data pointer, object and block.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "engine/core/actions/CCAction.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Selector.h"

class CCActionInstant : public CCFiniteTimeAction {
public:
    PF_CLASS(CCActionInstant)

    CCActionInstant() = default;
    static CCActionInstant* action();

    pf::Object* copy() const override;
    bool isDone() const override { return true; }
    // Sends update(1).
    void step(float dt) override;
    void update(float) override {}
    // An autoreleased copy.
    CCActionInstant* reverse() const override;
};

class CCShow : public CCActionInstant {
public:
    PF_CLASS(CCShow)
    static CCShow* action();
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    CCActionInstant* reverse() const override;
};

class CCHide : public CCActionInstant {
public:
    PF_CLASS(CCHide)
    static CCHide* action();
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    CCActionInstant* reverse() const override;
};

class CCToggleVisibility : public CCActionInstant {
public:
    PF_CLASS(CCToggleVisibility)
    static CCToggleVisibility* action();
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
};

// Flips a sprite (other targets are left alone).
class CCFlipX : public CCActionInstant {
public:
    PF_CLASS(CCFlipX)
    explicit CCFlipX(bool flipX) : flipX_(flipX) {}
    static CCFlipX* actionWithFlipX(bool flipX);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    CCActionInstant* reverse() const override;

private:
    bool flipX_;
};

class CCFlipY : public CCActionInstant {
public:
    PF_CLASS(CCFlipY)
    explicit CCFlipY(bool flipY) : flipY_(flipY) {}
    static CCFlipY* actionWithFlipY(bool flipY);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    CCActionInstant* reverse() const override;

private:
    bool flipY_;
};

class CCPlace : public CCActionInstant {
public:
    PF_CLASS(CCPlace)
    explicit CCPlace(CGPoint position) : position_(position) {}
    static CCPlace* actionWithPosition(CGPoint position);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;

private:
    CGPoint position_;
};

// Calls a method of the callback object, without argument.
class CCCallFunc : public CCActionInstant {
public:
    PF_CLASS(CCCallFunc)

    CCCallFunc(pf::Object* target, pf::SEL_CallFunc selector);
    static CCCallFunc* actionWithTarget(pf::Object* target, pf::SEL_CallFunc selector);

    pf::Object* copy() const override;
    // "<Class = ADDRESS | Tag = n | target = CallbackClass | selector = name>".
    std::string description() const override;
    // Calls execute().
    void startWithTarget(CCNode* target) override;
    // Sends the selector to the callback object.
    virtual void execute();

    pf::Object* targetCallback() const { return targetCallback_; }
    void setTargetCallback(pf::Object* target) { targetCallback_ = target; }

protected:
    // For the subclasses, which keep selectors of their own kinds.
    explicit CCCallFunc(pf::Object* target) : targetCallback_(target) {}
    virtual const char* selectorName() const { return selector_.name; }

    pf::Ref<pf::Object> targetCallback_;

private:
    pf::SEL_CallFunc selector_;
};

// Calls a method of the callback object with the action's target node.
class CCCallFuncN : public CCCallFunc {
public:
    PF_CLASS(CCCallFuncN)

    CCCallFuncN(pf::Object* target, pf::SEL_CallFuncO selector) : CCCallFunc(target), selector_(selector) {}
    static CCCallFuncN* actionWithTarget(pf::Object* target, pf::SEL_CallFuncO selector);

    pf::Object* copy() const override;
    void execute() override;

protected:
    const char* selectorName() const override { return selector_.name; }

private:
    pf::SEL_CallFuncO selector_;
};

// Calls a method of the callback object with the target node and a data
// pointer (not owned).
class CCCallFuncND : public CCCallFunc {
public:
    PF_CLASS(CCCallFuncND)

    CCCallFuncND(pf::Object* target, pf::SEL_CallFuncOD selector, void* data)
        : CCCallFunc(target), selector_(selector), data_(data) {}
    static CCCallFuncND* actionWithTarget(pf::Object* target, pf::SEL_CallFuncOD selector, void* data);

    pf::Object* copy() const override;
    void execute() override;

protected:
    const char* selectorName() const override { return selector_.name; }

private:
    pf::SEL_CallFuncOD selector_;
    void* data_;
};

// Calls a method of the callback object with an object (retained).
class CCCallFuncO : public CCCallFunc {
public:
    PF_CLASS(CCCallFuncO)

    CCCallFuncO(pf::Object* target, pf::SEL_CallFuncO selector, pf::Object* object)
        : CCCallFunc(target), selector_(selector), object_(object) {}
    static CCCallFuncO* actionWithTarget(pf::Object* target, pf::SEL_CallFuncO selector, pf::Object* object);

    pf::Object* copy() const override;
    void execute() override;

    pf::Object* object() const { return object_; }
    void setObject(pf::Object* object) { object_ = object; }

protected:
    const char* selectorName() const override { return selector_.name; }

private:
    pf::SEL_CallFuncO selector_;
    pf::Ref<pf::Object> object_;
};

// Calls a block without argument.
class CCCallBlock : public CCActionInstant {
public:
    PF_CLASS(CCCallBlock)
    using Block = std::function<void()>;

    explicit CCCallBlock(Block block) : block_(std::move(block)) {}
    static CCCallBlock* actionWithBlock(Block block);

    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    virtual void execute();

private:
    Block block_;
};

// Calls a block with the action's target node.
class CCCallBlockN : public CCActionInstant {
public:
    PF_CLASS(CCCallBlockN)
    using Block = std::function<void(CCNode* node)>;

    explicit CCCallBlockN(Block block) : block_(std::move(block)) {}
    static CCCallBlockN* actionWithBlock(Block block);

    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    virtual void execute();

private:
    Block block_;
};
