// The touch dispatcher: receives every touch phase from the GL view and hands it
// to registered receivers by priority (lower values first).
//
// Targeted receivers get one touch at a time and may claim it when it begins;
// they then get its later phases, and when they swallow, receivers after them do
// not see it. Standard receivers then get the set of touches that is left.
//
// Registrations made while a phase is being dispatched (from inside a receiver)
// are queued and applied when the dispatch ends: additions and removals in the
// order they were made, then a removal of all receivers, which also takes those
// added during the dispatch.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/director/EAGLView.h"
#include "engine/core/touch/CCTouchHandler.h"
#include "platform/foundation/Object.h"

// Phase indices of touches(touches, event, type).
enum : int {
    kCCTouchBegan = 0,
    kCCTouchMoved = 1,
    kCCTouchEnded = 2,
    kCCTouchCancelled = 3,
    kCCTouchMax = 4,
};

class CCTouchDispatcher : public pf::Object, public EAGLTouchDelegate {
public:
    PF_CLASS(CCTouchDispatcher)

    // The one dispatcher, created on first use and kept for the life of the process.
    static CCTouchDispatcher* sharedDispatcher();

    // A receiver that is not a pf::Object is refused with a log line.
    void addStandardDelegate(CCStandardTouchDelegate* delegate, int32_t priority);
    void addTargetedDelegate(CCTargetedTouchDelegate* delegate, int32_t priority, bool swallowsTouches);
    // Removes the first handler of this receiver from each list. Nothing for null.
    void removeDelegate(pf::Object* delegate);
    void removeAllDelegates();
    // `setPriority:forDelegate:`: changes the first handler of the receiver
    // (targeted first), then re-sorts both lists, keeping the order of equal
    // priorities.
    void setPriority(int32_t priority, pf::Object* delegate);
    // The first handler of the receiver, targeted list first; nullptr when none.
    CCTouchHandler* findHandler(pf::Object* delegate) const;

    // When off, touches are dropped (claims of touches that end meanwhile are
    // forgotten). The director turns it on when it gets its view.
    bool dispatchEvents() const { return dispatchEvents_; }
    void setDispatchEvents(bool on) { dispatchEvents_ = on; }
    // True while a phase is being dispatched.
    bool isLocked() const { return lockDepth_ > 0; }

    const std::vector<pf::Ref<CCTargetedTouchHandler>>& targetedHandlers() const { return targetedHandlers_; }
    const std::vector<pf::Ref<CCStandardTouchHandler>>& standardHandlers() const { return standardHandlers_; }

    // From the view.
    void touchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void touchesMoved(const pf::TouchList& touches, pf::Event* event) override;
    void touchesEnded(const pf::TouchList& touches, pf::Event* event) override;
    void touchesCancelled(const pf::TouchList& touches, pf::Event* event) override;

    // Dispatches one phase (kCCTouchBegan .. kCCTouchCancelled).
    void touches(const pf::TouchList& touches, pf::Event* event, int touchType);

private:
    CCTouchDispatcher() = default;

    struct Change {
        enum Kind { Add, Remove, Quit } kind;
        pf::Ref<CCTouchHandler> handler;  // Add
        pf::Ref<pf::Object> delegate;     // Remove
    };

    void forceAddHandler(CCTouchHandler* handler);
    void forceRemoveDelegate(pf::Object* delegate);
    void forceRemoveAllDelegates();
    void addHandler(CCTouchHandler* handler);
    void applyQueuedChanges();
    void forgetClaims(const pf::TouchList& touches);

    std::vector<pf::Ref<CCTargetedTouchHandler>> targetedHandlers_;
    std::vector<pf::Ref<CCStandardTouchHandler>> standardHandlers_;
    int lockDepth_ = 0;
    std::vector<Change> queued_;
    bool dispatchEvents_ = true;
};
