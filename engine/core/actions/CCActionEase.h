// Eases: wrap one interval action and reshape its progress. An ease has the
// inner action's duration, forwards start and stop to it, and sends update(f(t))
// in place of update(t). The inner action is taken as a composite takes a part
// (see CCActionInterval.h).
#pragma once

#include "engine/core/actions/CCActionInterval.h"

// Base of the eases and, used directly, an ease that changes nothing. A new curve overrides
// update() and calls updateInner() with the reshaped progress. It needs its own copy() and
// reverse() too, because the inherited ones build an object of the parent class and would lose the
// curve.
class CCActionEase : public CCActionInterval {
public:
    PF_CLASS(CCActionEase)

    explicit CCActionEase(CCActionInterval* action);
    // Clears the held mark on the inner action, so another composite can take it without a copy.
    ~CCActionEase() override;
    static CCActionEase* actionWithAction(CCActionInterval* action);

    // The inner action is copied as well, so the two eases never drive the same object.
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void stop() override;
    // Passes t unchanged.
    void update(float t) override;
    // The same class around the inner action's reverse (nullptr when that has none).
    CCActionInterval* reverse() const override;

    // Still owned by the ease. It can be nullptr, and it is a copy rather than the action passed
    // in when that one was already held elsewhere.
    CCActionInterval* innerAction() const { return other; }

protected:
    // The single way progress reaches the inner action. There is no clamping, since the elastic
    // and back curves rely on values below 0 and above 1; without an inner action it does nothing.
    void updateInner(float t) {
        if (other) other->update(t);
    }

    // Taken with holdPart() and given back with dropPart(). Assigning to it directly would skip
    // the held mark that keeps an action from having two holders.
    pf::Ref<CCActionInterval> other;
};

// An ease with a rate.
class CCEaseRateAction : public CCActionEase {
public:
    PF_CLASS(CCEaseRateAction)

    CCEaseRateAction(CCActionInterval* action, float rate) : CCActionEase(action), rate_(rate) {}
    static CCEaseRateAction* actionWithAction(CCActionInterval* action, float rate);

    pf::Object* copy() const override;
    // The same class, inner reversed, rate 1/rate.
    CCActionInterval* reverse() const override;

    float rate() const { return rate_; }
    // Read afresh at every update, so a change during a run applies from the next one and can make
    // the progress jump. Reversal and the ease-out divide by it, so keep it away from 0.
    void setRate(float rate) { rate_ = rate; }

protected:
    // Only stored at this level: the class inherits the unchanged progress, and its subclasses
    // apply the rate.
    float rate_;
};

// t^rate.
class CCEaseIn : public CCEaseRateAction {
public:
    PF_CLASS(CCEaseIn)
    using CCEaseRateAction::CCEaseRateAction;
    static CCEaseIn* actionWithAction(CCActionInterval* action, float rate);
    pf::Object* copy() const override;
    // Rates above 1 start slowly: rate 3 turns t = 0.5 into 0.125. Rate 1 is linear.
    void update(float t) override;
    CCActionInterval* reverse() const override;
};

// t^(1/rate).
class CCEaseOut : public CCEaseRateAction {
public:
    PF_CLASS(CCEaseOut)
    using CCEaseRateAction::CCEaseRateAction;
    static CCEaseOut* actionWithAction(CCActionInterval* action, float rate);
    pf::Object* copy() const override;
    void update(float t) override;
    // Keeps the class and inverts the rate: an ease-out of rate 2 becomes one of rate 0.5, which
    // squares t.
    CCActionInterval* reverse() const override;
};

// (2t)^rate / 2 for the first half, mirrored for the second.
class CCEaseInOut : public CCEaseRateAction {
public:
    PF_CLASS(CCEaseInOut)
    using CCEaseRateAction::CCEaseRateAction;
    static CCEaseInOut* actionWithAction(CCActionInterval* action, float rate);
    pf::Object* copy() const override;
    void update(float t) override;
    // Same class, same rate.
    CCActionInterval* reverse() const override;
};

// 2^(10(t - 1)) - 0.001, and 0 at the start: almost still for the first half, with t = 0.5 at
// about 0.03.
class CCEaseExponentialIn : public CCActionEase {
public:
    PF_CLASS(CCEaseExponentialIn)
    using CCActionEase::CCActionEase;
    static CCEaseExponentialIn* actionWithAction(CCActionInterval* action);
    pf::Object* copy() const override;
    // Ends at 0.999.
    void update(float t) override;
    // A CCEaseExponentialOut around the reversed inner action.
    CCActionInterval* reverse() const override;
};

// 1 - 2^(-10t), and exactly 1 at the end: most of the way is covered early.
class CCEaseExponentialOut : public CCActionEase {
public:
    PF_CLASS(CCEaseExponentialOut)
    using CCActionEase::CCActionEase;
    static CCEaseExponentialOut* actionWithAction(CCActionInterval* action);
    pf::Object* copy() const override;
    void update(float t) override;
    CCActionInterval* reverse() const override;
};

// The exponential rise for the first half of the time and its mirror for the second.
class CCEaseExponentialInOut : public CCActionEase {
public:
    PF_CLASS(CCEaseExponentialInOut)
    using CCActionEase::CCActionEase;
    static CCEaseExponentialInOut* actionWithAction(CCActionInterval* action);
    pf::Object* copy() const override;
    void update(float t) override;
    // The curve is its own mirror, so the class stays the same.
    CCActionInterval* reverse() const override;
};

// 1 - cos(t * pi/2), a gentle start that is fastest at the end.
class CCEaseSineIn : public CCActionEase {
public:
    PF_CLASS(CCEaseSineIn)
    using CCActionEase::CCActionEase;
    static CCEaseSineIn* actionWithAction(CCActionInterval* action);
    pf::Object* copy() const override;
    void update(float t) override;
    CCActionInterval* reverse() const override;
};

// sin(t * pi/2), fastest at the start and level at the end.
class CCEaseSineOut : public CCActionEase {
public:
    PF_CLASS(CCEaseSineOut)
    using CCActionEase::CCActionEase;
    static CCEaseSineOut* actionWithAction(CCActionInterval* action);
    pf::Object* copy() const override;
    void update(float t) override;
    CCActionInterval* reverse() const override;
};

// (1 - cos(pi * t)) / 2, level at both ends and steepest in the middle.
class CCEaseSineInOut : public CCActionEase {
public:
    PF_CLASS(CCEaseSineInOut)
    using CCActionEase::CCActionEase;
    static CCEaseSineInOut* actionWithAction(CCActionInterval* action);
    pf::Object* copy() const override;
    void update(float t) override;
    CCActionInterval* reverse() const override;
};

// An ease with a period (0.3 unless given).
class CCEaseElastic : public CCActionEase {
public:
    PF_CLASS(CCEaseElastic)

    explicit CCEaseElastic(CCActionInterval* action, float period = 0.3f) : CCActionEase(action), period_(period) {}
    // Leaves the period to the constructor's default.
    static CCEaseElastic* actionWithAction(CCActionInterval* action);
    static CCEaseElastic* actionWithAction(CCActionInterval* action, float period);

    pf::Object* copy() const override;
    // nullptr.
    CCActionInterval* reverse() const override;

    float period() const { return period_; }
    // The period divides inside the curves. Only CCEaseElasticInOut replaces a 0; the In and Out
    // forms need a non-zero value.
    void setPeriod(float period) { period_ = period; }

protected:
    // Length of one swing, in units of progress rather than seconds: 0.3 fits a little over three
    // swings into a run of the In or Out form.
    float period_;
};

// Swings with growing strength around the start, then shoots to the end.
class CCEaseElasticIn : public CCEaseElastic {
public:
    PF_CLASS(CCEaseElasticIn)
    using CCEaseElastic::CCEaseElastic;
    static CCEaseElasticIn* actionWithAction(CCActionInterval* action);
    static CCEaseElasticIn* actionWithAction(CCActionInterval* action, float period);
    pf::Object* copy() const override;
    void update(float t) override;
    // A CCEaseElasticOut with the same period.
    CCActionInterval* reverse() const override;
};

// Shoots past the end at once, then swings around it with fading strength.
class CCEaseElasticOut : public CCEaseElastic {
public:
    PF_CLASS(CCEaseElasticOut)
    using CCEaseElastic::CCEaseElastic;
    static CCEaseElasticOut* actionWithAction(CCActionInterval* action);
    static CCEaseElasticOut* actionWithAction(CCActionInterval* action, float period);
    pf::Object* copy() const override;
    void update(float t) override;
    CCActionInterval* reverse() const override;
};

// Swings around the start in the first half and around the end in the second, crossing the middle
// at 0.5.
class CCEaseElasticInOut : public CCEaseElastic {
public:
    PF_CLASS(CCEaseElasticInOut)
    using CCEaseElastic::CCEaseElastic;
    static CCEaseElasticInOut* actionWithAction(CCActionInterval* action);
    static CCEaseElasticInOut* actionWithAction(CCActionInterval* action, float period);
    pf::Object* copy() const override;
    // A period of 0 becomes 0.45 at the first update, and stays.
    void update(float t) override;
    CCActionInterval* reverse() const override;
};

// Holds the curve that the three bounce eases share. It has no update() of its own, so used
// directly it passes progress on unchanged.
class CCEaseBounce : public CCActionEase {
public:
    PF_CLASS(CCEaseBounce)
    using CCActionEase::CCActionEase;
    static CCEaseBounce* actionWithAction(CCActionInterval* action);
    pf::Object* copy() const override;
    CCActionInterval* reverse() const override;

    // The bouncing curve: 0 at 0, 1 at 1, with three bounces on the way.
    static float bounceTime(float t);
};

// Bounces at the start: 1 - bounceTime(1 - t).
class CCEaseBounceIn : public CCEaseBounce {
public:
    PF_CLASS(CCEaseBounceIn)
    using CCEaseBounce::CCEaseBounce;
    static CCEaseBounceIn* actionWithAction(CCActionInterval* action);
    pf::Object* copy() const override;
    void update(float t) override;
    CCActionInterval* reverse() const override;
};

// Applies bounceTime() directly, so the bounces come at the end, like a dropped ball.
class CCEaseBounceOut : public CCEaseBounce {
public:
    PF_CLASS(CCEaseBounceOut)
    using CCEaseBounce::CCEaseBounce;
    static CCEaseBounceOut* actionWithAction(CCActionInterval* action);
    pf::Object* copy() const override;
    void update(float t) override;
    CCActionInterval* reverse() const override;
};

// Bounces at both ends, each half using the shared curve at twice the speed.
class CCEaseBounceInOut : public CCEaseBounce {
public:
    PF_CLASS(CCEaseBounceInOut)
    using CCEaseBounce::CCEaseBounce;
    static CCEaseBounceInOut* actionWithAction(CCActionInterval* action);
    pf::Object* copy() const override;
    void update(float t) override;
    // Bouncing in and out mirror each other within the curve, so reversal keeps the class.
    CCActionInterval* reverse() const override;
};

// Pulls back before moving (overshoot 1.70158).
class CCEaseBackIn : public CCActionEase {
public:
    PF_CLASS(CCEaseBackIn)
    using CCActionEase::CCActionEase;
    static CCEaseBackIn* actionWithAction(CCActionInterval* action);
    pf::Object* copy() const override;
    void update(float t) override;
    CCActionInterval* reverse() const override;
};

// Runs past the end and comes back to it, the mirror of CCEaseBackIn.
class CCEaseBackOut : public CCActionEase {
public:
    PF_CLASS(CCEaseBackOut)
    using CCActionEase::CCActionEase;
    static CCEaseBackOut* actionWithAction(CCActionInterval* action);
    pf::Object* copy() const override;
    void update(float t) override;
    CCActionInterval* reverse() const override;
};

// Pulls back at the start and runs past the end, by about 0.1 of the whole way each time.
class CCEaseBackInOut : public CCActionEase {
public:
    PF_CLASS(CCEaseBackInOut)
    using CCActionEase::CCActionEase;
    static CCEaseBackInOut* actionWithAction(CCActionInterval* action);
    pf::Object* copy() const override;
    void update(float t) override;
    CCActionInterval* reverse() const override;
};
