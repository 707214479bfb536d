/*
 * Builds the two kinds of handler the dispatcher stores. Each keeps its receiver as a retained
 * pf::Object, used for ownership and matching, and as a raw protocol pointer, used for the calls.
 * The phase bits are read from the receiver once, at construction.
 */
#include "engine/core/touch/CCTouchHandler.h"

// The dynamic_cast crosses from the protocol to the unrelated pf::Object base and gives null when
// the receiver lacks it, which the dispatcher checks before registering.
CCStandardTouchHandler::CCStandardTouchHandler(CCStandardTouchDelegate* delegate, int32_t priority)
    : CCTouchHandler(dynamic_cast<pf::Object*>(delegate), priority), standard_(delegate) {
    enabledSelectors_ = delegate ? (delegate->standardTouchPhases() & kCCTouchAllBits) : 0;
}

CCStandardTouchHandler* CCStandardTouchHandler::handlerWithDelegate(CCStandardTouchDelegate* delegate,
                                                                    int32_t priority) {
    return pf::autoreleased<CCStandardTouchHandler>(delegate, priority);
}

CCTargetedTouchHandler::CCTargetedTouchHandler(CCTargetedTouchDelegate* delegate, int32_t priority,
                                               bool swallowsTouches)
    : CCTouchHandler(dynamic_cast<pf::Object*>(delegate), priority),
      targeted_(delegate),
      swallowsTouches_(swallowsTouches),
      claimedTouches_(pf::make<pf::Set>()) {
    // ccTouchBegan is required, so its bit is always set.
    enabledSelectors_ = delegate ? ((delegate->targetedTouchPhases() & kCCTouchAllBits) | kCCTouchBeganBit) : 0;
}

CCTargetedTouchHandler* CCTargetedTouchHandler::handlerWithDelegate(CCTargetedTouchDelegate* delegate, int32_t priority,
                                                                    bool swallowsTouches) {
    return pf::autoreleased<CCTargetedTouchHandler>(delegate, priority, swallowsTouches);
}
