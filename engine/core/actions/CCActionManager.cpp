#include "engine/core/actions/CCActionManager.h"

#include <uthash.h>

#include <vector>

#include "engine/core/actions/CCAction.h"
#include "engine/core/base/ccArrayRecord.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/nodes/CCNode.h"

// A target's record. A pass only reads it: the pass's own state is kept in the
// manager.
struct CCActionManager::_hashElement {
    _hashElement(CCNode* t, bool p) : paused(p), target(t) {}

    bool paused;
    ccArrayWithSlots<2> actions;  // retained actions in insertion order
    CCNode* target;               // retained; the hash key
    uint32_t order = 0;           // place in the manager's order_
    UT_hash_handle hh{};
};

namespace {

CCActionManager* gSharedManager = nullptr;

}  // namespace

void CCActionManager::letGo(const std::vector<pf::Object*>& actions) {
    for (pf::Object* a : actions) static_cast<CCAction*>(a)->managed_ = false;
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) (*it)->release();
}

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

std::vector<pf::Object*> CCActionManager::takeActions(_hashElement* element) {
    ccArray& list = element->actions.array;
    std::vector<pf::Object*> taken(list.objects, list.objects + list.count);
    list.count = 0;  // the retains move to `taken`
    return taken;
}

void CCActionManager::deleteHashElement(_hashElement* element) {
    HASH_DEL(targets, element);
    order_.remove(element);
    std::vector<pf::Object*> actions = takeActions(element);
    CCNode* target = element->target;
    delete element;
    // The table is consistent before any destructor can run.
    letGo(actions);
    target->release();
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
        element = new _hashElement(target, paused);
        order_.add(element);
        target->retain();
        HASH_ADD_PTR(targets, target, element);
    }
    if (!element->actions.append(action)) {
        ccLog("CCActionManager: out of memory");
        if (element->actions.array.count == 0 && element != currentTarget) deleteHashElement(element);
        return;
    }
    action->managed_ = true;
    // The start may run callbacks that remove the action again.
    pf::Ref<CCAction> keep(action);
    action->startWithTarget(target);
}

void CCActionManager::removeActionAtIndex(uint32_t index, _hashElement* element) {
    ccArray& list = element->actions.array;
    if (index >= list.count) return;
    auto* action = static_cast<CCAction*>(list.objects[index]);
    if (action == currentAction && !currentActionSalvaged) {
        action->retain();
        currentActionSalvaged = true;
    }
    // Held until the bookkeeping is done, in case its destructor calls back in.
    action->retain();
    action->managed_ = false;
    ccArrayRemoveObjectAtIndex(&list, index);
    // Keeps the update loop on the action that followed the removed one (unsigned:
    // 0 wraps and the loop's increment brings it back to 0).
    if (element == currentTarget && actionIndex >= index) actionIndex--;
    if (list.count == 0) {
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
    for (size_t i = 0; i < order_.size(); ++i)
        if (_hashElement* element = order_[i]) all.emplace_back(element->target);
    for (CCNode* target : all) removeAllActionsFromTarget(target);
}

void CCActionManager::removeAllActionsFromTarget(CCNode* target) {
    _hashElement* element = find(target);
    if (!element) return;
    if (element == currentTarget && currentAction && !currentActionSalvaged &&
        ccArrayContainsObject(&element->actions.array, currentAction)) {
        currentAction->retain();
        currentActionSalvaged = true;
    }
    if (currentTarget == element) {
        currentTargetSalvaged = true;
        std::vector<pf::Object*> actions = takeActions(element);
        letGo(actions);
    } else {
        deleteHashElement(element);
    }
}

void CCActionManager::removeAction(CCAction* action) {
    if (!action) return;
    _hashElement* element = find(action->originalTarget());
    if (!element) return;
    uint32_t index = ccArrayGetIndexOfObject(&element->actions.array, action);
    if (index != CCNotFound) removeActionAtIndex(index, element);
}

void CCActionManager::removeActionByTag(int32_t tag, CCNode* target) {
    _hashElement* element = find(target);
    if (!element) return;
    const ccArray& list = element->actions.array;
    for (uint32_t i = 0; i < list.count; ++i) {
        auto* action = static_cast<CCAction*>(list.objects[i]);
        if (action->tag() == tag && action->originalTarget() == target) {
            removeActionAtIndex(i, element);
            return;
        }
    }
}

CCAction* CCActionManager::getActionByTag(int32_t tag, CCNode* target) const {
    _hashElement* element = find(target);
    if (!element) return nullptr;
    const ccArray& list = element->actions.array;
    for (uint32_t i = 0; i < list.count; ++i) {
        auto* action = static_cast<CCAction*>(list.objects[i]);
        if (action->tag() == tag) return action;
    }
    return nullptr;
}

uint32_t CCActionManager::numberOfRunningActionsInTarget(CCNode* target) const {
    _hashElement* element = find(target);
    return element ? element->actions.array.count : 0;
}

void CCActionManager::pauseTarget(CCNode* target) {
    if (_hashElement* element = find(target)) element->paused = true;
}

void CCActionManager::resumeTarget(CCNode* target) {
    if (_hashElement* element = find(target)) element->paused = false;
}

// currentActionSalvaged and currentTargetSalvaged are false between steps:
// they are set only while their action or record is current, and cleared where
// they are read.
void CCActionManager::stepActions(_hashElement* element, float dt) {
    // An action added to this target meanwhile takes its turn in this pass; a
    // removal moves actionIndex back onto the action that followed.
    const ccArray& list = element->actions.array;
    for (actionIndex = 0; actionIndex < list.count; ++actionIndex) {
        auto* action = static_cast<CCAction*>(list.objects[actionIndex]);
        currentAction = action;
        action->step(dt);
        if (!currentActionSalvaged && action->isDone()) {
            action->stop();
            if (!currentActionSalvaged) {
                // Cleared first, so that its removal does not salvage it.
                currentAction = nullptr;
                uint32_t found = ccArrayGetIndexOfObject(&list, action);
                if (found != CCNotFound) removeActionAtIndex(found, element);
            }
        }
        currentAction = nullptr;
        // Removed during its step or its stop: drop the salvage retain.
        if (currentActionSalvaged) {
            currentActionSalvaged = false;
            action->release();
        }
    }
}

void CCActionManager::update(float dt) {
    // Keeps this manager alive when an action purges the shared one.
    pf::Ref<CCActionManager> keep(this);
    order_.compact();
    ccInsertionOrder<_hashElement>::Walk walk(order_);
    // Records in insertion order; those added meanwhile take their turn in this
    // pass, those deleted leave a gap.
    for (size_t i = 0; i < order_.size(); ++i) {
        _hashElement* element = order_[i];
        if (!element || element->paused) continue;
        currentTarget = element;
        stepActions(element, dt);
        // No record is current while a finished one goes, so nothing its
        // target's destructor does is taken for this record's pass.
        currentTarget = nullptr;
        if (currentTargetSalvaged) {
            currentTargetSalvaged = false;
            if (element->actions.array.count == 0) deleteHashElement(element);
        }
    }
}
