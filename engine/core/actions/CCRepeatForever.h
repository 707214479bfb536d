// Actions that drive an interval action by its steps: CCRepeatForever restarts
// it each time it ends, CCSpeed runs it faster or slower. The inner action is
// taken as a composite takes a part (see CCActionInterval.h).
#pragma once

#include "engine/core/actions/CCActionInterval.h"

class CCRepeatForever : public CCAction {
public:
    PF_CLASS(CCRepeatForever)

    explicit CCRepeatForever(CCActionInterval* action);
    // copy() makes copies: a loop shares its inner action with no other.
    CCRepeatForever(const CCRepeatForever&) = delete;
    ~CCRepeatForever() override;
    static CCRepeatForever* actionWithAction(CCActionInterval* action);

    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    // Steps the inner action; when it ends, starts it again and steps it with the
    // time left over (which its first step after the start does not count).
    void step(float dt) override;
    // Never done.
    bool isDone() const final { return false; }
    // Around the inner action's reverse (nullptr when that has none).
    CCRepeatForever* reverse() const;

    CCActionInterval* innerAction() const { return innerAction_; }
    void setInnerAction(CCActionInterval* action);

private:
    pf::Ref<CCActionInterval> innerAction_;
};

class CCSpeed : public CCAction {
public:
    PF_CLASS(CCSpeed)

    CCSpeed(CCActionInterval* action, float speed);
    ~CCSpeed() override;
    static CCSpeed* actionWithAction(CCActionInterval* action, float speed);

    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void stop() override;
    // Steps the inner action with speed * dt.
    void step(float dt) override;
    bool isDone() const override;
    // Around the inner action's reverse, same speed (nullptr when that has none).
    CCSpeed* reverse() const;

    // May change while running.
    float speed() const { return speed_; }
    void setSpeed(float speed) { speed_ = speed; }
    CCActionInterval* innerAction() const { return innerAction_; }
    void setInnerAction(CCActionInterval* action);

private:
    pf::Ref<CCActionInterval> innerAction_;
    float speed_;
};
