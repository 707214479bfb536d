#include "engine/core/base/CCScheduler.h"

#include <uthash.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "engine/core/base/ccArrayRecord.h"
#include "engine/core/base/ccInsertionOrder.h"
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

std::string CCTimer::description() const {
    char buf[256];
    std::snprintf(buf, sizeof buf, "<%s = %08" PRIXPTR " | target:%s selector:(%s)>", className(),
                  reinterpret_cast<uintptr_t>(this), target_ ? target_->className() : "(null)", selector_.name);
    return buf;
}

// ---------------------------------------------------------------------------
// Records
//
// The update entries of a list sit by value in one array, in list order, so a
// tick reads them one after another; the hash finds a target's entry through
// its record, which knows the entry's place. Entries removed outside a tick
// leave a gap (no implementation) that the next compaction closes; during a
// tick they are only marked, so a walk never meets a gap it did not expect.

struct CCScheduler::_listEntry {
    CCUpdateProtocol* impl;    // the target's update, looked up at registration; nullptr: a gap
    _hashUpdateEntry* record;  // the hash record that owns this entry
    int32_t priority;
    bool paused;
    bool markedForDeletion;
};

struct CCScheduler::UpdateList {
    std::vector<_listEntry> entries;
};

struct CCScheduler::_hashUpdateEntry {
    UpdateList* list;    // the list this entry belongs to
    uint32_t slot;       // its place in the list's entries
    pf::Object* target;  // retained; the hash key
    UT_hash_handle hh;

    _listEntry& entry() const { return list->entries[slot]; }
};

// The fields a tick reads come first; the first timers sit in the entry itself.
struct CCScheduler::_hashSelectorEntry {
    _hashSelectorEntry(pf::Object* t, bool p) : target(t), paused(p) {}

    pf::Object* target;  // retained; the hash key
    CCTimer* currentTimer = nullptr;
    uint32_t timerIndex = 0;
    uint32_t order = 0;  // place in selectorOrder_
    bool currentTimerSalvaged = false;
    bool paused;
    ccArrayWithSlots<2> timers;  // owns its CCTimers
    UT_hash_handle hh{};
};

// ---------------------------------------------------------------------------
// CCScheduler

namespace {
pf::SharedInstance<CCScheduler> gSharedScheduler;
}  // namespace

CCScheduler* CCScheduler::sharedScheduler() { return gSharedScheduler.get(); }

void CCScheduler::purgeSharedScheduler() { gSharedScheduler.purge(); }

CCScheduler::CCScheduler() : updatesNeg(new UpdateList), updates0(new UpdateList), updatesPos(new UpdateList) {}

CCScheduler::~CCScheduler() {
    updateHashLocked = false;
    currentTarget = nullptr;
    unscheduleAllSelectors();
    delete updatesNeg;
    delete updates0;
    delete updatesPos;
}

void CCScheduler::compact() {
    selectorOrder_.compact();
    if (updateGaps_ == 0 || selectorOrder_.walking()) return;
    for (UpdateList* list : {updatesNeg, updates0, updatesPos}) {
        std::erase_if(list->entries, [](const _listEntry& e) { return !e.impl; });
        for (uint32_t i = 0; i < list->entries.size(); ++i) list->entries[i].record->slot = i;
    }
    updateGaps_ = 0;
    ++listEdits_;
}

void CCScheduler::removeHashElement(_hashSelectorEntry* element) {
    HASH_DEL(hashForSelectors, element);
    selectorOrder_.remove(element);
    pf::Object* target = element->target;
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
        element = new _hashSelectorEntry(target, paused);
        selectorOrder_.add(element);
        target->retain();
        HASH_ADD_PTR(hashForSelectors, target, element);
    } else {
        for (uint32_t i = 0; i < element->timers.array.count; ++i) {
            auto* timer = static_cast<CCTimer*>(element->timers.array.objects[i]);
            if (timer->selector() == selector) {
                timer->setInterval(interval);
                return;
            }
        }
    }
    auto* timer = new CCTimer(target, selector, interval);
    if (!element->timers.append(timer)) ccLog("CCScheduler: out of memory");
    timer->release();
}

void CCScheduler::unscheduleSelector(pf::SEL_SCHEDULE selector, pf::Object* target) {
    if (!selector || !target) return;
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(hashForSelectors, &target, element);
    if (!element) return;
    for (uint32_t i = 0; i < element->timers.array.count; ++i) {
        auto* timer = static_cast<CCTimer*>(element->timers.array.objects[i]);
        if (timer->selector() != selector) continue;
        if (timer == element->currentTimer && !element->currentTimerSalvaged) {
            timer->retain();
            element->currentTimerSalvaged = true;
        }
        ccArrayRemoveObjectAtIndex(&element->timers.array, i);
        // Keep the tick loop on the timer that followed the removed one (the index
        // is unsigned: 0 wraps and the loop's increment brings it back to 0).
        if (element->timerIndex >= i) element->timerIndex--;
        if (element->timers.array.count == 0) {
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
            ccArrayContainsObject(&element->timers.array, element->currentTimer)) {
            element->currentTimer->retain();
            element->currentTimerSalvaged = true;
        }
        ccArrayRemoveAllObjects(&element->timers.array);
        if (currentTarget == element) {
            currentTargetSalvaged = true;
        } else {
            removeHashElement(element);
        }
    }
    unscheduleUpdateForTarget(target);
}

void CCScheduler::insertUpdate(UpdateList* list, size_t index, pf::Object* target, CCUpdateProtocol* impl,
                               int32_t priority, bool paused) {
    auto* record = new _hashUpdateEntry{};
    record->list = list;
    record->target = target;
    list->entries.insert(list->entries.begin() + static_cast<std::ptrdiff_t>(index),
                         _listEntry{impl, record, priority, paused, false});
    for (size_t i = index; i < list->entries.size(); ++i) list->entries[i].record->slot = static_cast<uint32_t>(i);
    ++listEdits_;
    target->retain();
    HASH_ADD_PTR(hashForUpdates, target, record);
}

void CCScheduler::priorityIn(UpdateList* list, pf::Object* target, CCUpdateProtocol* impl, int32_t priority,
                             bool paused) {
    // Before the first entry of a greater priority: after all of equal or lower priority.
    size_t index = 0;
    for (const _listEntry& e : list->entries) {
        if (e.impl && e.priority > priority) break;
        ++index;
    }
    insertUpdate(list, index, target, impl, priority, paused);
}

void CCScheduler::appendIn(UpdateList* list, pf::Object* target, CCUpdateProtocol* impl, bool paused) {
    insertUpdate(list, list->entries.size(), target, impl, 0, paused);
}

void CCScheduler::scheduleUpdateForTarget(pf::Object* target, int32_t priority, bool paused) {
    if (!target) return;
    _hashUpdateEntry* record = nullptr;
    HASH_FIND_PTR(hashForUpdates, &target, record);
    if (record) {
        _listEntry& entry = record->entry();
        if (entry.markedForDeletion) --markedCount_;
        entry.markedForDeletion = false;
        return;
    }
    auto* impl = dynamic_cast<CCUpdateProtocol*>(target);
    if (!impl) {
        ccLog("CCScheduler: %s has no update: to schedule", target->className());
        return;
    }
    compact();
    if (priority == 0) {
        appendIn(updates0, target, impl, paused);
    } else if (priority < 0) {
        priorityIn(updatesNeg, target, impl, priority, paused);
    } else {
        priorityIn(updatesPos, target, impl, priority, paused);
    }
}

void CCScheduler::removeUpdateFromHash(_hashUpdateEntry* record) {
    _listEntry& entry = record->entry();
    if (entry.markedForDeletion) --markedCount_;
    entry = _listEntry{nullptr, nullptr, 0, false, false};
    ++updateGaps_;
    pf::Object* target = record->target;
    HASH_DEL(hashForUpdates, record);
    delete record;
    target->release();
}

void CCScheduler::unscheduleUpdateForTarget(pf::Object* target) {
    if (!target) return;
    _hashUpdateEntry* record = nullptr;
    HASH_FIND_PTR(hashForUpdates, &target, record);
    if (!record) return;
    if (updateHashLocked) {
        _listEntry& entry = record->entry();
        if (!entry.markedForDeletion) ++markedCount_;
        entry.markedForDeletion = true;
    } else {
        removeUpdateFromHash(record);
    }
}

void CCScheduler::unscheduleAllSelectors() {
    {
        ccInsertionOrder<_hashSelectorEntry>::Walk walk(selectorOrder_);
        for (size_t i = 0; i < selectorOrder_.size(); ++i)
            if (_hashSelectorEntry* element = selectorOrder_[i]) unscheduleAllSelectorsForTarget(element->target);
        for (UpdateList* list : {updates0, updatesNeg, updatesPos})
            for (size_t i = 0; i < list->entries.size(); ++i)
                if (list->entries[i].impl) unscheduleUpdateForTarget(list->entries[i].record->target);
    }
    compact();
}

void CCScheduler::pauseTarget(pf::Object* target) {
    if (!target) return;
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(hashForSelectors, &target, element);
    if (element) element->paused = true;
    _hashUpdateEntry* update = nullptr;
    HASH_FIND_PTR(hashForUpdates, &target, update);
    if (update) update->entry().paused = true;
}

void CCScheduler::resumeTarget(pf::Object* target) {
    if (!target) return;
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(hashForSelectors, &target, element);
    if (element) element->paused = false;
    _hashUpdateEntry* update = nullptr;
    HASH_FIND_PTR(hashForUpdates, &target, update);
    if (update) update->entry().paused = false;
}

bool CCScheduler::isTargetPaused(pf::Object* target) const {
    if (!target) return false;
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(hashForSelectors, &target, element);
    return element && element->paused;
}

void CCScheduler::removeMarkedUpdates() {
    // A target released here may call back in: the scan starts again whenever
    // the lists changed under it.
    for (bool removed = true; markedCount_ > 0 && removed;) {
        removed = false;
        for (UpdateList* list : {updatesNeg, updates0, updatesPos}) {
            for (size_t i = 0; i < list->entries.size(); ++i) {
                const _listEntry& entry = list->entries[i];
                if (!entry.impl || !entry.markedForDeletion) continue;
                removeUpdateFromHash(entry.record);
                removed = true;
            }
        }
    }
}

void CCScheduler::tick(float dt) {
    // Keeps this scheduler alive when a callback purges the shared one.
    pf::Ref<CCScheduler> keep(this);
    compact();
    updateHashLocked = true;
    if (timeScale_ != 1.0f) dt *= timeScale_;

    {
        ccInsertionOrder<_hashSelectorEntry>::Walk walk(selectorOrder_);
        // Update callbacks. Each entry's successor is taken before its call, so an
        // entry added right behind the one being called waits for the next tick.
        // Entries are only marked during the tick (and the lists were compacted
        // before it), so the successor stays listed and no gap lies in the way.
        for (UpdateList* list : {updatesNeg, updates0, updatesPos}) {
            std::vector<_listEntry>& entries = list->entries;
            for (size_t i = 0; i < entries.size(); ++i) {
                const _listEntry& entry = entries[i];
                if (!entry.impl || entry.paused || entry.markedForDeletion) continue;
                _hashUpdateEntry* next = i + 1 < entries.size() ? entries[i + 1].record : nullptr;
                const uint64_t edits = listEdits_;
                entry.impl->update(dt);
                if (listEdits_ != edits) {
                    // Entries were added: go on from where the successor went.
                    if (!next) break;
                    i = next->slot - 1;
                }
            }
        }

        // Timers, target by target in registration order (targets added meanwhile
        // take their turn in this tick).
        for (size_t i = 0; i < selectorOrder_.size(); ++i) {
            _hashSelectorEntry* element = selectorOrder_[i];
            if (!element) continue;
            currentTarget = element;
            currentTargetSalvaged = false;
            if (!element->paused) {
                for (element->timerIndex = 0; element->timerIndex < element->timers.array.count;
                     ++element->timerIndex) {
                    element->currentTimer = static_cast<CCTimer*>(element->timers.array.objects[element->timerIndex]);
                    element->currentTimerSalvaged = false;
                    element->currentTimer->update(dt);
                    if (element->currentTimerSalvaged) element->currentTimer->release();
                    element->currentTimer = nullptr;
                }
            }
            if (currentTargetSalvaged && element->timers.array.count == 0) removeHashElement(element);
        }
        currentTarget = nullptr;

        // Deferred removal of update entries.
        removeMarkedUpdates();
    }

    updateHashLocked = false;
    currentTarget = nullptr;
}
