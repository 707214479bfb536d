// The scheduler: per-frame update callbacks by priority and selector timers,
// ticked once per frame by the director.
//
// Targets are retained from their first registration until they are removed.
// Registration and removal are allowed from inside callbacks: a timer removed
// during its own call lives until the call returns, a target's selector entry
// emptied during its turn goes at the end of that turn, and update entries
// removed during a tick are only marked and unlinked at the end of the tick.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/base/ccInsertionOrder.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Selector.h"

struct ccArray;

// What a target of scheduleUpdateForTarget implements: its per-frame `update:`.
// The scheduler looks the interface up once, when the target is registered.
class CCUpdateProtocol {
public:
    virtual ~CCUpdateProtocol() = default;
    virtual void update(float dt) = 0;
};

// Calls a target's selector every `interval` seconds. The target is not retained.
class CCTimer : public pf::Object {
public:
    PF_CLASS(CCTimer)

    // `initWithTarget:selector:interval:`. A timer needs a target and a selector:
    // the convenience constructors return nullptr without them.
    CCTimer(pf::Object* target, pf::SEL_SCHEDULE selector, float interval = 0.0f);

    static CCTimer* timerWithTarget(pf::Object* target, pf::SEL_SCHEDULE selector);
    static CCTimer* timerWithTarget(pf::Object* target, pf::SEL_SCHEDULE selector, float interval);

    // The first call after creation only starts the count (elapsed -1 -> 0); later
    // calls add dt, and once elapsed reaches the interval the selector is called
    // with the elapsed time and elapsed restarts at 0 (the remainder is dropped).
    void update(float dt) {
        if (elapsed_ == -1.0f) {
            elapsed_ = 0.0f;
        } else {
            elapsed_ += dt;
        }
        if (elapsed_ >= interval_) {
            if (target_ && selector_) (target_->*selector_.fn)(elapsed_);
            elapsed_ = 0.0f;
        }
    }

    float interval() const { return interval_; }
    void setInterval(float interval) { interval_ = interval; }
    float elapsed() const { return elapsed_; }
    pf::Object* target() const { return target_; }
    pf::SEL_SCHEDULE selector() const { return selector_; }

    std::string description() const override;

private:
    pf::Object* target_;
    float elapsed_ = -1.0f;
    float interval_;
    pf::SEL_SCHEDULE selector_;
};

class CCScheduler : public pf::Object {
public:
    PF_CLASS(CCScheduler)

    CCScheduler();
    // Unschedules everything, releasing every target.
    ~CCScheduler() override;

    // The process-wide scheduler, created on first use.
    static CCScheduler* sharedScheduler();
    // Releases the shared scheduler; the next sharedScheduler() makes a fresh one.
    static void purgeSharedScheduler();

    float timeScale() const { return timeScale_; }
    void setTimeScale(float scale) { timeScale_ = scale; }

    // Calls selector on target every interval seconds (0: every tick). Scheduling a
    // selector the target already has only changes that timer's interval. `paused`
    // applies only when the target has no timers yet.
    void scheduleSelector(pf::SEL_SCHEDULE selector, pf::Object* target, float interval, bool paused);
    void unscheduleSelector(pf::SEL_SCHEDULE selector, pf::Object* target);
    // The target's timers and its update entry.
    void unscheduleAllSelectorsForTarget(pf::Object* target);

    // Calls the target's update(dt) every tick; negative priorities first, then 0,
    // then positive, equal priorities in registration order. The target must
    // implement CCUpdateProtocol (refused with a log line otherwise). A target
    // already registered keeps its priority and paused flag.
    void scheduleUpdateForTarget(pf::Object* target, int32_t priority, bool paused);
    void unscheduleUpdateForTarget(pf::Object* target);

    // Every target's timers and update entries.
    void unscheduleAllSelectors();

    void pauseTarget(pf::Object* target);
    void resumeTarget(pf::Object* target);
    // Answers from the target's timers alone (false when it has none).
    bool isTargetPaused(pf::Object* target) const;

    void tick(float dt);

private:
    struct _listEntry;
    struct _hashUpdateEntry;
    struct _hashSelectorEntry;
    struct UpdateList;

    void priorityIn(UpdateList* list, pf::Object* target, CCUpdateProtocol* impl, int32_t priority, bool paused);
    void appendIn(UpdateList* list, pf::Object* target, CCUpdateProtocol* impl, bool paused);
    void insertUpdate(UpdateList* list, size_t index, pf::Object* target, CCUpdateProtocol* impl, int32_t priority,
                      bool paused);
    void removeUpdateFromHash(_hashUpdateEntry* element);
    void removeHashElement(_hashSelectorEntry* element);
    void removeMarkedUpdates();
    // Closes the gaps left by removed entries (not while a walk is under way).
    void compact();

    float timeScale_ = 1.0f;
    // The update entries by list: negative priorities, 0, positive.
    UpdateList* updatesNeg = nullptr;
    UpdateList* updates0 = nullptr;
    UpdateList* updatesPos = nullptr;
    _hashUpdateEntry* hashForUpdates = nullptr;
    _hashSelectorEntry* hashForSelectors = nullptr;
    // The selector entries in the order they were added.
    ccInsertionOrder<_hashSelectorEntry> selectorOrder_;
    _hashSelectorEntry* currentTarget = nullptr;
    bool currentTargetSalvaged = false;
    bool updateHashLocked = false;
    uint32_t updateGaps_ = 0;   // update entries removed, not yet compacted away
    uint32_t markedCount_ = 0;  // update entries marked for deletion
    uint64_t listEdits_ = 0;    // changes of the update lists' layout
};
