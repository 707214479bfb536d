/*
 * Wraps an interval action and drives it through step rather than update, either restarting it
 * whenever it ends or scaling the time it receives. Both wrappers own their inner action
 * exclusively: holdPart takes it, dropPart gives it up, and copy duplicates it. Starting a wrapper
 * starts the inner action on the same target. Either wrapper may be empty, in which case stepping
 * it does nothing.
 */
#include "engine/core/actions/CCRepeatForever.h"

#include <utility>

#include "engine/core/actions/CCActionCopy.h"

// --- CCRepeatForever ---

CCRepeatForever::CCRepeatForever(CCActionInterval* action) { setInnerAction(action); }

// detach empties the reference first, so the hold is given up once, by dropPart, and not again by
// the member's destructor.
CCRepeatForever::~CCRepeatForever() { dropPart(innerAction_.detach()); }

CCRepeatForever* CCRepeatForever::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCRepeatForever>(action);
}

// Setting the action already held returns early, since it would otherwise be taken a second time
// while still held. The new action is taken before the old one is dropped.
void CCRepeatForever::setInnerAction(CCActionInterval* action) {
    if (action && action == innerAction_) return;
    auto taken = pf::Ref<CCActionInterval>::adopt(static_cast<CCActionInterval*>(holdPart(action)));
    dropPart(innerAction_.detach());
    innerAction_ = std::move(taken);
}

pf::Object* CCRepeatForever::copy() const { return tagged(new CCRepeatForever(copyOf(innerAction_)), tag_); }

void CCRepeatForever::startWithTarget(CCNode* target) {
    CCAction::startWithTarget(target);
    if (innerAction_) innerAction_->startWithTarget(target);
}

// The end is checked once per call, so an inner action of 0 s restarts once per tick instead of
// looping endlessly.
void CCRepeatForever::step(float dt) {
    if (!innerAction_) return;
    CCActionInterval* inner = innerAction_;
    inner->step(dt);
    if (inner->isDone()) {
        const float diff = inner->duration() + dt - inner->elapsed();
        inner->startWithTarget(target_);
        inner->step(diff);
    }
}

// An empty loop reverses to another empty loop; nullptr is kept for an inner action that cannot be
// reversed.
CCRepeatForever* CCRepeatForever::reverse() const {
    if (!innerAction_) return actionWithAction(nullptr);
    CCActionInterval* reversed = innerAction_->reverse();
    return reversed ? actionWithAction(reversed) : nullptr;
}

// --- CCSpeed ---

CCSpeed::CCSpeed(CCActionInterval* action, float speed) : speed_(speed) { setInnerAction(action); }

CCSpeed::~CCSpeed() { dropPart(innerAction_.detach()); }

CCSpeed* CCSpeed::actionWithAction(CCActionInterval* action, float speed) {
    return pf::autoreleased<CCSpeed>(action, speed);
}

// Follows the same order as CCRepeatForever::setInnerAction: take the new action, then drop the
// old.
void CCSpeed::setInnerAction(CCActionInterval* action) {
    if (action && action == innerAction_) return;
    auto taken = pf::Ref<CCActionInterval>::adopt(static_cast<CCActionInterval*>(holdPart(action)));
    dropPart(innerAction_.detach());
    innerAction_ = std::move(taken);
}

pf::Object* CCSpeed::copy() const { return tagged(new CCSpeed(copyOf(innerAction_), speed_), tag_); }

void CCSpeed::startWithTarget(CCNode* target) {
    CCAction::startWithTarget(target);
    if (innerAction_) innerAction_->startWithTarget(target);
}

// The inner action is stopped first, so that it can do its own clean-up, such as restoring a
// sprite frame.
void CCSpeed::stop() {
    if (innerAction_) innerAction_->stop();
    CCAction::stop();
}

// The speed is read on each step, so a change takes effect from the next one. At speed 2, a tick
// of 0.02 s advances the inner action by 0.04 s, and a 3 s action ends after about 1.5 s.
void CCSpeed::step(float dt) {
    if (innerAction_) innerAction_->step(dt * speed_);
}

// Without an inner action it is done at once, unlike an empty CCRepeatForever, which never ends.
bool CCSpeed::isDone() const { return !innerAction_ || innerAction_->isDone(); }

CCSpeed* CCSpeed::reverse() const {
    if (!innerAction_) return actionWithAction(nullptr, speed_);
    CCActionInterval* reversed = innerAction_->reverse();
    return reversed ? actionWithAction(reversed, speed_) : nullptr;
}
