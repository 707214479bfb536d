// One registration with the touch dispatcher: the receiver (retained), its
// priority (lower values are served first) and the phases it implements.
#pragma once

#include <cstdint>

#include "engine/core/touch/CCTouchDelegateProtocol.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class CCTouchHandler : public pf::Object {
public:
    PF_CLASS(CCTouchHandler)

    // The receiver as an object; nullptr when it is not a pf::Object.
    pf::Object* delegate() const { return delegate_; }
    int32_t priority() const { return priority_; }
    void setPriority(int32_t priority) { priority_ = priority; }
    // Phase bits (kCCTouch...Bit) of the operations the receiver implements.
    int32_t enabledSelectors() const { return enabledSelectors_; }
    void setEnabledSelectors(int32_t bits) { enabledSelectors_ = bits; }

protected:
    CCTouchHandler(pf::Object* delegate, int32_t priority) : delegate_(delegate), priority_(priority) {}

    pf::Ref<pf::Object> delegate_;
    int32_t priority_;
    int32_t enabledSelectors_ = 0;
};

class CCStandardTouchHandler : public CCTouchHandler {
public:
    PF_CLASS(CCStandardTouchHandler)
    // `initWithDelegate:priority:`.
    CCStandardTouchHandler(CCStandardTouchDelegate* delegate, int32_t priority);
    // Autoreleased.
    static CCStandardTouchHandler* handlerWithDelegate(CCStandardTouchDelegate* delegate, int32_t priority);

    CCStandardTouchDelegate* standardDelegate() const { return standard_; }

private:
    CCStandardTouchDelegate* standard_;  // the same object as delegate()
};

class CCTargetedTouchHandler : public CCTouchHandler {
public:
    PF_CLASS(CCTargetedTouchHandler)
    // `initWithDelegate:priority:swallowsTouches:`.
    CCTargetedTouchHandler(CCTargetedTouchDelegate* delegate, int32_t priority, bool swallowsTouches);
    // Autoreleased.
    static CCTargetedTouchHandler* handlerWithDelegate(CCTargetedTouchDelegate* delegate, int32_t priority,
                                                       bool swallowsTouches);

    CCTargetedTouchDelegate* targetedDelegate() const { return targeted_; }
    bool swallowsTouches() const { return swallowsTouches_; }
    void setSwallowsTouches(bool swallows) { swallowsTouches_ = swallows; }
    // The touches this receiver claimed and that have not ended yet (retained).
    pf::Set* claimedTouches() const { return claimedTouches_; }

private:
    CCTargetedTouchDelegate* targeted_;  // the same object as delegate()
    bool swallowsTouches_;
    pf::Ref<pf::Set> claimedTouches_;
};
