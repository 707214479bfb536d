// The two kinds of touch receiver served by CCTouchDispatcher.
//
// A receiver must also be a pf::Object: its handler retains it while it is
// registered. Each protocol lets the receiver say which of its optional
// operations it implements (all of them by default; an operation left out is
// simply not called).
#pragma once

#include <cstdint>

#include "platform/ui/Touch.h"

// Phase bits of a handler's enabled operations.
enum : int32_t {
    kCCTouchBeganBit = 1 << 0,
    kCCTouchMovedBit = 1 << 1,
    kCCTouchEndedBit = 1 << 2,
    kCCTouchCancelledBit = 1 << 3,
    kCCTouchAllBits = kCCTouchBeganBit | kCCTouchMovedBit | kCCTouchEndedBit | kCCTouchCancelledBit,
};

// Gets one touch at a time. A touch it claims in ccTouchBegan is sent to it alone
// (and, when it swallows, to no receiver after it) until the touch ends.
class CCTargetedTouchDelegate {
public:
    virtual ~CCTargetedTouchDelegate() = default;
    // True claims the touch.
    virtual bool ccTouchBegan(pf::Touch* touch, pf::Event* event) = 0;
    virtual void ccTouchMoved(pf::Touch* touch, pf::Event* event) {}
    virtual void ccTouchEnded(pf::Touch* touch, pf::Event* event) {}
    virtual void ccTouchCancelled(pf::Touch* touch, pf::Event* event) {}
    // Phase bits of the moved, ended and cancelled operations implemented.
    virtual int32_t targetedTouchPhases() const { return kCCTouchAllBits; }
};

// Gets every touch of a phase that no swallowing receiver kept.
class CCStandardTouchDelegate {
public:
    virtual ~CCStandardTouchDelegate() = default;
    virtual void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) {}
    virtual void ccTouchesMoved(const pf::TouchList& touches, pf::Event* event) {}
    virtual void ccTouchesEnded(const pf::TouchList& touches, pf::Event* event) {}
    virtual void ccTouchesCancelled(const pf::TouchList& touches, pf::Event* event) {}
    // Phase bits of the operations implemented.
    virtual int32_t standardTouchPhases() const { return kCCTouchAllBits; }
};
