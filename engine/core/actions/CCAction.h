// The action protocol: a timed change applied to one target node.
//
// CCAction is the root of every action; CCFiniteTimeAction adds a duration and
// reversal. Actions run under the shared CCActionManager, which calls
// startWithTarget() when an action is added, step(dt) every tick, and stop() once
// isDone() answers true. Neither the target nor the original target is retained.
//
// Subclasses override copy() (a new object of their own class, count 1, owned
// by the caller, carrying the tag) and the subset of startWithTarget, stop,
// isDone, step and update that they need.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Object.h"

class CCNode;

// "No tag", for actions and nodes alike.
constexpr int32_t kCCActionTagInvalid = -1;

class CCAction : public pf::Object {
public:
    PF_CLASS(CCAction)

    // `init`: no target, no original target, tag -1.
    CCAction() = default;
    // Copies carry the tag only: a copy is idle, whatever the state of the original.
    CCAction(const CCAction& other) : pf::Object(), tag_(other.tag_) {}
    CCAction& operator=(const CCAction&) = delete;

    // `+action`: an autoreleased new action.
    static CCAction* action();

    // `copyWithZone:`: a new action of the same class (count 1, owned by the caller).
    pf::Object* copy() const override;
    // "<Class = ADDRESS | Tag = n>".
    std::string description() const override;

    // Sets both the target and the original target.
    virtual void startWithTarget(CCNode* target);
    // Clears the target; the original target stays.
    virtual void stop();
    virtual bool isDone() const;
    // dt: seconds since the last step. The base logs "[Action step]. override me".
    virtual void step(float dt);
    // t: progress from 0 to 1. The base logs "[Action update]. override me".
    virtual void update(float t);

    int32_t tag() const { return tag_; }
    void setTag(int32_t tag) { tag_ = tag; }
    // The node being changed; nullptr when stopped.
    CCNode* target() const { return target_; }
    // The node the action was started on; kept after stop.
    CCNode* originalTarget() const { return originalTarget_; }

protected:
    // For actions that run other actions as their parts: the part itself, or a
    // copy when a manager or another action already holds it, retained for the
    // caller (null stays null). The managers refuse a part while it is held.
    static CCAction* holdPart(CCAction* part) {
        if (!part) return nullptr;
        if (part->managed_) {
            part = static_cast<CCAction*>(part->copy());
        } else {
            part->retain();
        }
        part->managed_ = true;
        return part;
    }
    // Lets go of a part taken by holdPart, and releases it.
    static void dropPart(CCAction* part) {
        if (!part) return;
        part->managed_ = false;
        part->release();
    }

    CCNode* originalTarget_ = nullptr;  // not retained
    CCNode* target_ = nullptr;          // not retained
    int32_t tag_ = kCCActionTagInvalid;

private:
    friend class CCActionManager;
    // Set while an action manager holds the action in one of its lists.
    bool managed_ = false;
};

// An action with a duration in seconds, which may be reversible.
class CCFiniteTimeAction : public CCAction {
public:
    PF_CLASS(CCFiniteTimeAction)

    CCFiniteTimeAction() = default;
    CCFiniteTimeAction(const CCFiniteTimeAction& other) = default;

    pf::Object* copy() const override;

    float duration() const { return duration_; }
    virtual void setDuration(float duration) { duration_ = duration; }
    // An autoreleased action doing the opposite, or nullptr when the class cannot
    // be reversed (the base answers nullptr).
    virtual CCFiniteTimeAction* reverse() const;

protected:
    float duration_ = 0.0f;
};
