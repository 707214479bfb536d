#include "engine/core/actions/CCActionManager.h"

#include <uthash.h>

#include <vector>

#include "engine/core/actions/CCAction.h"
#include "engine/core/base/ccArrayRecord.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/nodes/CCNode.h"

struct CCActionManager::_hashElement {
    ccArray* actions;  // retained actions in insertion order; nullptr until the first add
    CCNode* target;    // retained; the hash key
    uint32_t actionIndex;
    CCAction* currentAction;  // retained only while salvaged
    bool currentActionSalvaged;
    bool paused;
    UT_hash_handle hh;
};

namespace {

CCActionManager* gSharedManager = nullptr;

uint32_t actionCount(const ccArray* actions) { return actions ? actions->count : 0; }

// Releases a list taken out of a record; the actions are no longer held by a manager.
void freeActions(ccArray* actions, void (*unmark)(CCAction*)) {
    if (!actions) return;
    for (uint32_t i = 0; i < actions->count; ++i) unmark(static_cast<CCAction*>(actions->objects[i]));
    ccArrayFree(actions);
}

}  // namespace

CCActionManager* CCActionManager::sharedManager() {
    if (!gSharedManager) gSharedManager = new CCActionManager();
    return gSharedManager;
}

void CCActionManager::purgeSharedManager() {
    CCActionManager* manager = gSharedManager;
    if (!manager) return;
    CCScheduler::sharedScheduler()->unscheduleUpdateForTarget(manager);
    gSharedManager = nullptr;
    manager->release();
}

CCActionManager::CCActionManager() { CCScheduler::sharedScheduler()->scheduleUpdateForTarget(this, 0, false); }

CCActionManager::~CCActionManager() {
    currentTarget = nullptr;
    removeAllActions();
    if (gSharedManager == this) gSharedManager = nullptr;
}

CCActionManager::_hashElement* CCActionManager::find(const CCNode* target) const {
    if (!target) return nullptr;
    _hashElement* element = nullptr;
    HASH_FIND_PTR(targets, &target, element);
    return element;
}

void CCActionManager::deleteHashElement(_hashElement* element) {
    HASH_DEL(targets, element);
    ccArray* actions = element->actions;
    CCNode* target = element->target;
    delete element;
    // The table is consistent before any destructor can run.
    freeActions(actions, [](CCAction* a) { a->managed_ = false; });
    target->release();
}

void CCActionManager::actionAllocWithHashElement(_hashElement* element) {
    if (!element->actions) {
        element->actions = ccArrayNew(4);
    } else if (element->actions->count == element->actions->capacity) {
        ccArrayDoubleCapacity(element->actions);
    }
}

void CCActionManager::addAction(CCAction* action, CCNode* target, bool paused) {
    if (!action || !target) {
        ccLog("CCActionManager: addAction needs an action and a target");
        return;
    }
    if (action->managed_) {
        ccLog("CCActionManager: %s is already running; not added again", action->description().c_str());
        return;
    }
    _hashElement* element = find(target);
    if (!element) {
        element = new _hashElement{};
        element->paused = paused;
        element->target = target;
        target->retain();
        HASH_ADD_PTR(targets, target, element);
    }
    actionAllocWithHashElement(element);
    if (!element->actions || !ccArrayAppendObject(element->actions, action)) {
        ccLog("CCActionManager: out of memory");
        if (actionCount(element->actions) == 0 && element != currentTarget) deleteHashElement(element);
        return;
    }
    action->managed_ = true;
    // The start may run callbacks that remove the action again.
    pf::Ref<CCAction> keep(action);
    action->startWithTarget(target);
}

void CCActionManager::removeActionAtIndex(uint32_t index, _hashElement* element) {
    if (index >= actionCount(element->actions)) return;
    auto* action = static_cast<CCAction*>(element->actions->objects[index]);
    if (action == element->currentAction && !element->currentActionSalvaged) {
        action->retain();
        element->currentActionSalvaged = true;
    }
    // Held until the bookkeeping is done, in case its destructor calls back in.
    action->retain();
    action->managed_ = false;
    ccArrayRemoveObjectAtIndex(element->actions, index);
    // Keeps the update loop on the action that followed the removed one (unsigned:
    // 0 wraps and the loop's increment brings it back to 0).
    if (element->actionIndex >= index) element->actionIndex--;
    if (element->actions->count == 0) {
        if (currentTarget == element) {
            currentTargetSalvaged = true;
        } else {
            deleteHashElement(element);
        }
    }
    action->release();
}

void CCActionManager::removeAllActions() {
    std::vector<pf::Ref<CCNode>> all;
    for (_hashElement* element = targets; element; element = static_cast<_hashElement*>(element->hh.next))
        all.emplace_back(element->target);
    for (CCNode* target : all) removeAllActionsFromTarget(target);
}

void CCActionManager::removeAllActionsFromTarget(CCNode* target) {
    _hashElement* element = find(target);
    if (!element) return;
    ccArray* actions = element->actions;
    if (element->currentAction && !element->currentActionSalvaged && actions &&
        ccArrayContainsObject(actions, element->currentAction)) {
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }
    element->actions = nullptr;
    if (currentTarget == element) {
        currentTargetSalvaged = true;
        freeActions(actions, [](CCAction* a) { a->managed_ = false; });
    } else {
        element->actions = actions;
        deleteHashElement(element);
    }
}

void CCActionManager::removeAction(CCAction* action) {
    if (!action) return;
    _hashElement* element = find(action->originalTarget());
    if (!element || !element->actions) return;
    uint32_t index = ccArrayGetIndexOfObject(element->actions, action);
    if (index != CCNotFound) removeActionAtIndex(index, element);
}

void CCActionManager::removeActionByTag(int32_t tag, CCNode* target) {
    _hashElement* element = find(target);
    if (!element) return;
    for (uint32_t i = 0; i < actionCount(element->actions); ++i) {
        auto* action = static_cast<CCAction*>(element->actions->objects[i]);
        if (action->tag() == tag && action->originalTarget() == target) {
            removeActionAtIndex(i, element);
            return;
        }
    }
}

CCAction* CCActionManager::getActionByTag(int32_t tag, CCNode* target) const {
    _hashElement* element = find(target);
    if (!element) return nullptr;
    for (uint32_t i = 0; i < actionCount(element->actions); ++i) {
        auto* action = static_cast<CCAction*>(element->actions->objects[i]);
        if (action->tag() == tag) return action;
    }
    return nullptr;
}

uint32_t CCActionManager::numberOfRunningActionsInTarget(CCNode* target) const {
    _hashElement* element = find(target);
    return element ? actionCount(element->actions) : 0;
}

void CCActionManager::pauseTarget(CCNode* target) {
    if (_hashElement* element = find(target)) element->paused = true;
}

void CCActionManager::resumeTarget(CCNode* target) {
    if (_hashElement* element = find(target)) element->paused = false;
}

void CCActionManager::update(float dt) {
    // Keeps this manager alive when an action purges the shared one.
    pf::Ref<CCActionManager> keep(this);
    // The target of a record deleted after its pass is released only once the
    // next record is current, so nothing its destructor does can pull that
    // record out from under the loop.
    pf::Ref<CCNode> finished;
    for (_hashElement* element = targets; element;) {
        currentTarget = element;
        currentTargetSalvaged = false;
        finished.reset();
        if (!element->paused) {
            for (element->actionIndex = 0; element->actionIndex < actionCount(element->actions);
                 ++element->actionIndex) {
                auto* action = static_cast<CCAction*>(element->actions->objects[element->actionIndex]);
                element->currentAction = action;
                element->currentActionSalvaged = false;
                action->step(dt);
                if (!element->currentActionSalvaged && action->isDone()) {
                    action->stop();
                    if (!element->currentActionSalvaged) {
                        // Not salvaged by its own removal below.
                        element->currentAction = nullptr;
                        if (element->actions) {
                            uint32_t index = ccArrayGetIndexOfObject(element->actions, action);
                            if (index != CCNotFound) removeActionAtIndex(index, element);
                        }
                    }
                }
                element->currentAction = nullptr;
                // Removed during its step or its stop: drop the salvage retain.
                if (element->currentActionSalvaged) {
                    element->currentActionSalvaged = false;
                    action->release();
                }
            }
        }
        auto* next = static_cast<_hashElement*>(element->hh.next);
        if (currentTargetSalvaged && actionCount(element->actions) == 0) {
            finished = element->target;
            deleteHashElement(element);
        }
        element = next;
    }
    currentTarget = nullptr;
}
