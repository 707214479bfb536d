// The action manager: owns every running action, keyed by target, and steps them
// once per scheduler tick (it registers its update with the shared scheduler at
// priority 0).
//
// Each target has a record holding its actions in insertion order; the record
// retains the target and lives until its list becomes empty. Adding and removing
// actions from inside an action's step is allowed: an action removed during its
// own step (or its own stop) lives until the manager is done with it, and a
// record emptied during its own pass is deleted after the pass unless actions
// were added to it again meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccInsertionOrder.h"
#include "platform/foundation/Object.h"

class CCAction;
class CCNode;

class CCActionManager : public pf::Object, public CCUpdateProtocol {
public:
    PF_CLASS(CCActionManager)

    // `init`: an empty table; registers update() with the shared scheduler at
    // priority 0, not paused.
    CCActionManager();
    // Removes every action.
    ~CCActionManager() override;

    // The process-wide manager, created on first use.
    static CCActionManager* sharedManager();
    // Unschedules the shared manager from the scheduler and releases it; the next
    // sharedManager() makes a fresh one.
    static void purgeSharedManager();

    // Appends the action to the target's list (retained) and starts it on the
    // target. `paused` applies only when the target has no record yet. Refused
    // with a log line: a null action or target, and an action that a manager
    // already holds (for this or any other target).
    void addAction(CCAction* action, CCNode* target, bool paused);

    void removeAllActions();
    // No stop is sent to the removed actions. Null is ignored.
    void removeAllActionsFromTarget(CCNode* target);
    // Found through the action's original target. Null is ignored.
    void removeAction(CCAction* action);
    // The first action in list order with this tag.
    void removeActionByTag(int32_t tag, CCNode* target);
    // The first action in list order with this tag, or nullptr.
    CCAction* getActionByTag(int32_t tag, CCNode* target) const;
    uint32_t numberOfRunningActionsInTarget(CCNode* target) const;

    // Nothing happens for a target without actions.
    void pauseTarget(CCNode* target);
    void resumeTarget(CCNode* target);

    // The per-tick step: each record in insertion order, each action in list order.
    void update(float dt) override;

private:
    struct _hashElement;

    _hashElement* find(const CCNode* target) const;
    void stepActions(_hashElement* element, float dt);
    void deleteHashElement(_hashElement* element);
    void removeActionAtIndex(uint32_t index, _hashElement* element);
    // Empties the record's list; the caller holds the actions' retains.
    static std::vector<pf::Object*> takeActions(_hashElement* element);
    // Actions taken out of a record: no longer held by a manager, then released
    // from the last to the first.
    static void letGo(const std::vector<pf::Object*>& actions);

    _hashElement* targets = nullptr;
    // The records in insertion order.
    ccInsertionOrder<_hashElement> order_;
    // The pass's place: the record and the action being stepped, and that
    // action's index in the record's list.
    _hashElement* currentTarget = nullptr;
    CCAction* currentAction = nullptr;  // retained only while salvaged
    uint32_t actionIndex = 0;
    bool currentActionSalvaged = false;
    bool currentTargetSalvaged = false;
};
