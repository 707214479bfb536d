#include "engine/core/base/CCScheduler.h"

#include <uthash.h>
#include <utlist.h>

#include <cinttypes>
#include <cstdio>

#include "engine/core/base/ccArrayRecord.h"
#include "engine/core/base/ccMacros.h"
#include "platform/foundation/Shared.h"

// ---------------------------------------------------------------------------
// CCTimer

CCTimer::CCTimer(pf::Object* target, pf::SEL_SCHEDULE selector, float interval)
    : target_(target), interval_(interval), selector_(selector) {}

CCTimer* CCTimer::timerWithTarget(pf::Object* target, pf::SEL_SCHEDULE selector) {
    return timerWithTarget(target, selector, 0.0f);
}

CCTimer* CCTimer::timerWithTarget(pf::Object* target, pf::SEL_SCHEDULE selector, float interval) {
    if (!target || !selector) return nullptr;
    return pf::autoreleaseNew(new CCTimer(target, selector, interval));
}

void CCTimer::update(float dt) {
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

std::string CCTimer::description() const {
    char buf[256];
    std::snprintf(buf, sizeof buf, "<%s = %08" PRIXPTR " | target:%s selector:(%s)>", className(),
                  reinterpret_cast<uintptr_t>(this), target_ ? target_->className() : "(null)", selector_.name);
    return buf;
}

// ---------------------------------------------------------------------------
// Records

struct CCScheduler::_listEntry {
    _listEntry* prev;
    _listEntry* next;
    CCUpdateProtocol* impl;  // the target's update, looked up at registration
    pf::Object* target;      // retained by the hash entry
    int32_t priority;
    bool paused;
    bool markedForDeletion;
};

struct CCScheduler::_hashUpdateEntry {
    _listEntry** list;  // the head this entry's list entry belongs to
    _listEntry* entry;
    pf::Object* target;  // retained; the hash key
    UT_hash_handle hh;
};

struct CCScheduler::_hashSelectorEntry {
    ccArray* timers;     // owns its CCTimers
    pf::Object* target;  // retained; the hash key
    uint32_t timerIndex;
    CCTimer* currentTimer;
    bool currentTimerSalvaged;
    bool paused;
    UT_hash_handle hh;
};

// ---------------------------------------------------------------------------
// CCScheduler

namespace {
pf::SharedInstance<CCScheduler> gSharedScheduler;
}

CCScheduler* CCScheduler::sharedScheduler() { return gSharedScheduler.get(); }

void CCScheduler::purgeSharedScheduler() { gSharedScheduler.purge(); }

CCScheduler::CCScheduler() = default;

CCScheduler::~CCScheduler() {
    updateHashLocked = false;
    currentTarget = nullptr;
    unscheduleAllSelectors();
}

void CCScheduler::removeHashElement(_hashSelectorEntry* element) {
    HASH_DEL(hashForSelectors, element);
    pf::Object* target = element->target;
    ccArrayFree(element->timers);
    delete element;
    target->release();  // last, in case the target's destructor calls back in
}

void CCScheduler::scheduleSelector(pf::SEL_SCHEDULE selector, pf::Object* target, float interval, bool paused) {
    if (!selector || !target) {
        ccLog("CCScheduler: scheduleSelector needs a selector and a target");
        return;
    }
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(hashForSelectors, &target, element);
    if (!element) {
        auto* timers = ccArrayNew(10);
        if (!timers) {
            ccLog("CCScheduler: out of memory");
            return;
        }
        element = new _hashSelectorEntry{};
        element->timers = timers;
        element->target = target;
        element->paused = paused;
        target->retain();
        HASH_ADD_PTR(hashForSelectors, target, element);
    } else {
        for (uint32_t i = 0; i < element->timers->count; ++i) {
            auto* timer = static_cast<CCTimer*>(element->timers->objects[i]);
            if (timer->selector() == selector) {
                timer->setInterval(interval);
                return;
            }
        }
    }
    auto* timer = new CCTimer(target, selector, interval);
    ccArrayAppendObject(element->timers, timer);
    timer->release();
}

void CCScheduler::unscheduleSelector(pf::SEL_SCHEDULE selector, pf::Object* target) {
    if (!selector || !target) return;
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(hashForSelectors, &target, element);
    if (!element) return;
    for (uint32_t i = 0; i < element->timers->count; ++i) {
        auto* timer = static_cast<CCTimer*>(element->timers->objects[i]);
        if (timer->selector() != selector) continue;
        if (timer == element->currentTimer && !element->currentTimerSalvaged) {
            timer->retain();
            element->currentTimerSalvaged = true;
        }
        ccArrayRemoveObjectAtIndex(element->timers, i);
        // Keep the tick loop on the timer that followed the removed one (the index
        // is unsigned: 0 wraps and the loop's increment brings it back to 0).
        if (element->timerIndex >= i) element->timerIndex--;
        if (element->timers->count == 0) {
            if (currentTarget == element) {
                currentTargetSalvaged = true;
            } else {
                removeHashElement(element);
            }
        }
        return;
    }
}

void CCScheduler::unscheduleAllSelectorsForTarget(pf::Object* target) {
    if (!target) return;
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(hashForSelectors, &target, element);
    if (element) {
        if (element->currentTimer && !element->currentTimerSalvaged &&
            ccArrayContainsObject(element->timers, element->currentTimer)) {
            element->currentTimer->retain();
            element->currentTimerSalvaged = true;
        }
        ccArrayRemoveAllObjects(element->timers);
        if (currentTarget == element) {
            currentTargetSalvaged = true;
        } else {
            removeHashElement(element);
        }
    }
    unscheduleUpdateForTarget(target);
}

void CCScheduler::addUpdateToHash(_listEntry** list, _listEntry* entry, pf::Object* target) {
    auto* hashElement = new _hashUpdateEntry{};
    hashElement->list = list;
    hashElement->entry = entry;
    hashElement->target = target;
    target->retain();
    HASH_ADD_PTR(hashForUpdates, target, hashElement);
}

void CCScheduler::priorityIn(_listEntry** list, pf::Object* target, CCUpdateProtocol* impl, int32_t priority,
                             bool paused) {
    auto* entry = new _listEntry{nullptr, nullptr, impl, target, priority, paused, false};
    _listEntry* before = nullptr;
    for (_listEntry* e = *list; e; e = e->next) {
        if (e->priority > priority) {
            before = e;
            break;
        }
    }
    if (before) {
        DL_PREPEND_ELEM(*list, before, entry);
    } else {
        DL_APPEND(*list, entry);
    }
    addUpdateToHash(list, entry, target);
}

void CCScheduler::appendIn(_listEntry** list, pf::Object* target, CCUpdateProtocol* impl, bool paused) {
    auto* entry = new _listEntry{nullptr, nullptr, impl, target, 0, paused, false};
    DL_APPEND(*list, entry);
    addUpdateToHash(list, entry, target);
}

void CCScheduler::scheduleUpdateForTarget(pf::Object* target, int32_t priority, bool paused) {
    if (!target) return;
    _hashUpdateEntry* hashElement = nullptr;
    HASH_FIND_PTR(hashForUpdates, &target, hashElement);
    if (hashElement) {
        hashElement->entry->markedForDeletion = false;
        return;
    }
    auto* impl = dynamic_cast<CCUpdateProtocol*>(target);
    if (!impl) {
        ccLog("CCScheduler: %s has no update: to schedule", target->className());
        return;
    }
    if (priority == 0) {
        appendIn(&updates0, target, impl, paused);
    } else if (priority < 0) {
        priorityIn(&updatesNeg, target, impl, priority, paused);
    } else {
        priorityIn(&updatesPos, target, impl, priority, paused);
    }
}

void CCScheduler::removeUpdateFromHash(_listEntry* entry) {
    _hashUpdateEntry* element = nullptr;
    pf::Object* target = entry->target;
    HASH_FIND_PTR(hashForUpdates, &target, element);
    if (!element) return;
    DL_DELETE(*element->list, element->entry);
    delete element->entry;
    HASH_DEL(hashForUpdates, element);
    delete element;
    target->release();
}

void CCScheduler::unscheduleUpdateForTarget(pf::Object* target) {
    if (!target) return;
    _hashUpdateEntry* element = nullptr;
    HASH_FIND_PTR(hashForUpdates, &target, element);
    if (!element) return;
    if (updateHashLocked) {
        element->entry->markedForDeletion = true;
    } else {
        removeUpdateFromHash(element->entry);
    }
}

void CCScheduler::unscheduleAllSelectors() {
    for (_hashSelectorEntry* element = hashForSelectors; element;) {
        auto* next = static_cast<_hashSelectorEntry*>(element->hh.next);
        unscheduleAllSelectorsForTarget(element->target);
        element = next;
    }
    for (_listEntry** list : {&updates0, &updatesNeg, &updatesPos}) {
        for (_listEntry* entry = *list; entry;) {
            _listEntry* next = entry->next;
            unscheduleUpdateForTarget(entry->target);
            entry = next;
        }
    }
}

void CCScheduler::pauseTarget(pf::Object* target) {
    if (!target) return;
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(hashForSelectors, &target, element);
    if (element) element->paused = true;
    _hashUpdateEntry* update = nullptr;
    HASH_FIND_PTR(hashForUpdates, &target, update);
    if (update) update->entry->paused = true;
}

void CCScheduler::resumeTarget(pf::Object* target) {
    if (!target) return;
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(hashForSelectors, &target, element);
    if (element) element->paused = false;
    _hashUpdateEntry* update = nullptr;
    HASH_FIND_PTR(hashForUpdates, &target, update);
    if (update) update->entry->paused = false;
}

bool CCScheduler::isTargetPaused(pf::Object* target) const {
    if (!target) return false;
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(hashForSelectors, &target, element);
    return element && element->paused;
}

void CCScheduler::tick(float dt) {
    // Keeps this scheduler alive when a callback purges the shared one.
    pf::Ref<CCScheduler> keep(this);
    updateHashLocked = true;
    if (timeScale_ != 1.0f) dt *= timeScale_;

    // Update callbacks. Entries are only marked during the tick, so the successor
    // read before each call stays valid.
    for (_listEntry** list : {&updatesNeg, &updates0, &updatesPos}) {
        for (_listEntry* entry = *list; entry;) {
            _listEntry* next = entry->next;
            if (!entry->paused && !entry->markedForDeletion) entry->impl->update(dt);
            entry = next;
        }
    }

    // Timers, target by target in registration order.
    for (_hashSelectorEntry* element = hashForSelectors; element;) {
        currentTarget = element;
        currentTargetSalvaged = false;
        if (!element->paused) {
            for (element->timerIndex = 0; element->timerIndex < element->timers->count; ++element->timerIndex) {
                element->currentTimer = static_cast<CCTimer*>(element->timers->objects[element->timerIndex]);
                element->currentTimerSalvaged = false;
                element->currentTimer->update(dt);
                if (element->currentTimerSalvaged) element->currentTimer->release();
                element->currentTimer = nullptr;
            }
        }
        auto* next = static_cast<_hashSelectorEntry*>(element->hh.next);
        if (currentTargetSalvaged && element->timers->count == 0) removeHashElement(element);
        element = next;
    }

    // Deferred removal of update entries.
    for (_listEntry** list : {&updatesNeg, &updates0, &updatesPos}) {
        for (_listEntry* entry = *list; entry;) {
            _listEntry* next = entry->next;
            if (entry->markedForDeletion) removeUpdateFromHash(entry);
            entry = next;
        }
    }

    updateHashLocked = false;
    currentTarget = nullptr;
}
