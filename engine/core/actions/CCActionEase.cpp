/*
 * Reshapes the progress of a wrapped interval action: each update maps t through a curve and hands
 * the result to the inner action, which does the visible work. The base ease takes hold of the
 * inner action on construction, starts and stops it with itself, and lets go of it on destruction.
 * Copies wrap a copy of the inner action, and reversal wraps its reverse in the ease whose curve
 * suits backward motion. The curves may leave the range 0 to 1, so an inner action must cope with
 * progress outside it.
 */
#include "engine/core/actions/CCActionEase.h"

#include <cmath>

#include "engine/core/actions/CCActionCopy.h"
#include "engine/core/base/ccMacros.h"

namespace {

// Pi / 2, a quarter turn: the sine eases run through it as t goes from 0 to 1.
constexpr float kPi2 = 1.5707964f;
constexpr float kTwoPi = ccPi * 2.0f;

// An ease of class E around the inner action's reverse; nullptr when the inner
// action has none.
template <class E, class... Args>
CCActionInterval* reversedAs(const CCActionInterval* inner, Args... args) {
    // An ease without an inner action still reverses, into another empty ease; only an inner
    // action that refuses to reverse makes the result nullptr.
    CCActionInterval* reversed = inner ? inner->reverse() : nullptr;
    if (inner && !reversed) return nullptr;
    return E::actionWithAction(reversed, args...);
}

// base^rate. The whole rates that the eases are used with most are multiplied
// out: a product is at least as close to the exact power as powf, and much
// cheaper than it.
float ratePow(float base, float rate) {
    if (rate == 2.0f) return base * base;
    if (rate == 3.0f) {
        // The product is formed in double and rounded to float once at the end, instead of after
        // each multiplication.
        const double b = base;
        return static_cast<float>(b * b * b);
    }
    return std::pow(base, rate);
}

}  // namespace

// --- CCActionEase ---

CCActionEase::CCActionEase(CCActionInterval* action) : CCActionInterval(action ? action->duration() : 0.0f) {
    // holdPart() returns the action itself with an extra count, or a fresh copy if something
    // already holds it. Either way the count belongs to this ease, so the Ref adopts it without
    // retaining again.
    other = pf::Ref<CCActionInterval>::adopt(static_cast<CCActionInterval*>(holdPart(action)));
}

// detach() empties the Ref without releasing, because dropPart() does the release after clearing
// the held mark. Letting the Ref release on its own would leave the mark set on an action that
// someone else still retains.
CCActionEase::~CCActionEase() { dropPart(other.detach()); }

CCActionEase* CCActionEase::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCActionEase>(action);
}

// The copied inner action is not held by anything yet, so the constructor retains it rather than
// copying it a second time. The temporary Ref then gives up its own count, leaving the new ease as
// the owner.
pf::Object* CCActionEase::copy() const { return tagged(new CCActionEase(copyOf(other)), tag_); }

void CCActionEase::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    // The base call comes first because it sets the target_ passed on here.
    if (other) other->startWithTarget(target_);
}

void CCActionEase::stop() {
    // The inner action stops before this ease clears its own target.
    if (other) other->stop();
    CCActionInterval::stop();
}

void CCActionEase::update(float t) { updateInner(t); }

CCActionInterval* CCActionEase::reverse() const { return reversedAs<CCActionEase>(other); }

// --- Rate eases ---

CCEaseRateAction* CCEaseRateAction::actionWithAction(CCActionInterval* action, float rate) {
    return pf::autoreleased<CCEaseRateAction>(action, rate);
}

pf::Object* CCEaseRateAction::copy() const { return tagged(new CCEaseRateAction(copyOf(other), rate_), tag_); }

// The rate is a divisor here and must not be 0. A rate of 4 reverses to 0.25, and reversing that
// gives 4 again.
CCActionInterval* CCEaseRateAction::reverse() const { return reversedAs<CCEaseRateAction>(other, 1.0f / rate_); }

CCEaseIn* CCEaseIn::actionWithAction(CCActionInterval* action, float rate) {
    return pf::autoreleased<CCEaseIn>(action, rate);
}

pf::Object* CCEaseIn::copy() const { return tagged(new CCEaseIn(copyOf(other), rate_), tag_); }

void CCEaseIn::update(float t) { updateInner(ratePow(t, rate_)); }

CCActionInterval* CCEaseIn::reverse() const { return reversedAs<CCEaseIn>(other, 1.0f / rate_); }

CCEaseOut* CCEaseOut::actionWithAction(CCActionInterval* action, float rate) {
    return pf::autoreleased<CCEaseOut>(action, rate);
}

pf::Object* CCEaseOut::copy() const { return tagged(new CCEaseOut(copyOf(other), rate_), tag_); }

// With rate 2, t = 0.25 gives 0.5, so the motion is ahead at the start and slows down later.
void CCEaseOut::update(float t) { updateInner(std::pow(t, 1.0f / rate_)); }

CCActionInterval* CCEaseOut::reverse() const { return reversedAs<CCEaseOut>(other, 1.0f / rate_); }

CCEaseInOut* CCEaseInOut::actionWithAction(CCActionInterval* action, float rate) {
    return pf::autoreleased<CCEaseInOut>(action, rate);
}

pf::Object* CCEaseInOut::copy() const { return tagged(new CCEaseInOut(copyOf(other), rate_), tag_); }

void CCEaseInOut::update(float t) {
    // u runs from 0 to 2, one unit for each half. With rate 2, t = 0.25 gives 0.5 * 0.25 = 0.125
    // and t = 0.75 gives 0.5 * (2 - 0.25) = 0.875.
    const float u = t * 2.0f;
    if (u < 1.0f) {
        updateInner(0.5f * ratePow(u, rate_));
    } else {
        // The mirror of the first half. Raising 2 - u (not u - 2) keeps rates
        // with a fractional part defined.
        updateInner(0.5f * (2.0f - ratePow(2.0f - u, rate_)));
    }
}

// The curve is symmetric about its middle, f(1 - t) = 1 - f(t), so the backward motion needs the
// same rate and not its inverse.
CCActionInterval* CCEaseInOut::reverse() const { return reversedAs<CCEaseInOut>(other, rate_); }

// --- Exponential ---

CCEaseExponentialIn* CCEaseExponentialIn::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseExponentialIn>(action);
}

pf::Object* CCEaseExponentialIn::copy() const { return tagged(new CCEaseExponentialIn(copyOf(other)), tag_); }

void CCEaseExponentialIn::update(float t) {
    // At t = 0 the power is about 0.00098, and subtracting 0.001 would give a slightly negative
    // progress, so the start is set to exactly 0.
    updateInner(t == 0.0f ? 0.0f : std::pow(2.0f, 10.0f * (t - 1.0f)) - 0.001f);
}

// Playing an ease-in backwards starts fast and ends slowly, which is the shape of the ease-out;
// the other In and Out pairs below swap for the same reason.
CCActionInterval* CCEaseExponentialIn::reverse() const { return reversedAs<CCEaseExponentialOut>(other); }

CCEaseExponentialOut* CCEaseExponentialOut::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseExponentialOut>(action);
}

pf::Object* CCEaseExponentialOut::copy() const { return tagged(new CCEaseExponentialOut(copyOf(other)), tag_); }

// The formula alone stops at 1 - 2^-10, about 0.999, so the end is set to exactly 1 to let the
// inner action finish. Halfway it has already reached 0.96875.
void CCEaseExponentialOut::update(float t) { updateInner(t == 1.0f ? 1.0f : 1.0f - std::pow(2.0f, -10.0f * t)); }

CCActionInterval* CCEaseExponentialOut::reverse() const { return reversedAs<CCEaseExponentialIn>(other); }

CCEaseExponentialInOut* CCEaseExponentialInOut::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseExponentialInOut>(action);
}

pf::Object* CCEaseExponentialInOut::copy() const { return tagged(new CCEaseExponentialInOut(copyOf(other)), tag_); }

void CCEaseExponentialInOut::update(float t) {
    const float u = t * 2.0f;
    if (u < 1.0f) {
        // The ends are not special cases in this curve: t = 0 gives about 0.0005 and t = 1 about
        // 0.9995. Both halves meet at 0.5 when u is 1.
        updateInner(0.5f * std::pow(2.0f, 10.0f * (u - 1.0f)));
    } else {
        updateInner(0.5f * (2.0f - std::pow(2.0f, -10.0f * (u - 1.0f))));
    }
}

CCActionInterval* CCEaseExponentialInOut::reverse() const { return reversedAs<CCEaseExponentialInOut>(other); }

// --- Sine ---

CCEaseSineIn* CCEaseSineIn::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseSineIn>(action);
}

pf::Object* CCEaseSineIn::copy() const { return tagged(new CCEaseSineIn(copyOf(other)), tag_); }

void CCEaseSineIn::update(float t) { updateInner(1.0f - std::cos(t * kPi2)); }

CCActionInterval* CCEaseSineIn::reverse() const { return reversedAs<CCEaseSineOut>(other); }

CCEaseSineOut* CCEaseSineOut::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseSineOut>(action);
}

pf::Object* CCEaseSineOut::copy() const { return tagged(new CCEaseSineOut(copyOf(other)), tag_); }

// The matching value at t = 0.5 is about 0.707, which is 1 minus that of the ease-in.
void CCEaseSineOut::update(float t) { updateInner(std::sin(t * kPi2)); }

CCActionInterval* CCEaseSineOut::reverse() const { return reversedAs<CCEaseSineIn>(other); }

CCEaseSineInOut* CCEaseSineInOut::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseSineInOut>(action);
}

pf::Object* CCEaseSineInOut::copy() const { return tagged(new CCEaseSineInOut(copyOf(other)), tag_); }

// Half a cosine turn, shifted and scaled to run from 0 to 1: t = 0.25 gives about 0.146 and t =
// 0.5 gives 0.5.
void CCEaseSineInOut::update(float t) { updateInner(-0.5f * (std::cos(ccPi * t) - 1.0f)); }

CCActionInterval* CCEaseSineInOut::reverse() const { return reversedAs<CCEaseSineInOut>(other); }

// --- Elastic ---

CCEaseElastic* CCEaseElastic::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseElastic>(action);
}

CCEaseElastic* CCEaseElastic::actionWithAction(CCActionInterval* action, float period) {
    return pf::autoreleased<CCEaseElastic>(action, period);
}

pf::Object* CCEaseElastic::copy() const { return tagged(new CCEaseElastic(copyOf(other), period_), tag_); }

// Because this class has no reverse, an ease wrapped around it has none either: reversedAs()
// passes the nullptr on.
CCActionInterval* CCEaseElastic::reverse() const { return nullptr; }

CCEaseElasticIn* CCEaseElasticIn::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseElasticIn>(action);
}

CCEaseElasticIn* CCEaseElasticIn::actionWithAction(CCActionInterval* action, float period) {
    return pf::autoreleased<CCEaseElasticIn>(action, period);
}

pf::Object* CCEaseElasticIn::copy() const { return tagged(new CCEaseElasticIn(copyOf(other), period_), tag_); }

void CCEaseElasticIn::update(float t) {
    // The ends bypass the formula, which at t = 0 would leave a small remainder of the wave
    // instead of exactly 0.
    if (t == 0.0f || t == 1.0f) {
        updateInner(t);
        return;
    }
    // A quarter period of shift puts the wave at its peak when t reaches 1, so the curve arrives
    // at 1 without a jump.
    const float s = period_ / 4.0f;
    const float u = t - 1.0f;
    // The period must not be 0 here. With period 0.3, t = 0.9 gives -0.5 * 0.5 = -0.25: the inner
    // action is driven backwards past its start just before the final rise.
    updateInner(-std::pow(2.0f, 10.0f * u) * std::sin((u - s) * kTwoPi / period_));
}

CCActionInterval* CCEaseElasticIn::reverse() const { return reversedAs<CCEaseElasticOut>(other, period_); }

CCEaseElasticOut* CCEaseElasticOut::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseElasticOut>(action);
}

CCEaseElasticOut* CCEaseElasticOut::actionWithAction(CCActionInterval* action, float period) {
    return pf::autoreleased<CCEaseElasticOut>(action, period);
}

pf::Object* CCEaseElasticOut::copy() const { return tagged(new CCEaseElasticOut(copyOf(other), period_), tag_); }

void CCEaseElasticOut::update(float t) {
    if (t == 0.0f || t == 1.0f) {
        updateInner(t);
        return;
    }
    const float s = period_ / 4.0f;
    // The wave dies away around 1 instead of growing around 0. With period 0.3, t = 0.1 gives 0.5
    // * 0.5 + 1 = 1.25, well past the end.
    updateInner(std::pow(2.0f, -10.0f * t) * std::sin((t - s) * kTwoPi / period_) + 1.0f);
}

CCActionInterval* CCEaseElasticOut::reverse() const { return reversedAs<CCEaseElasticIn>(other, period_); }

CCEaseElasticInOut* CCEaseElasticInOut::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseElasticInOut>(action);
}

CCEaseElasticInOut* CCEaseElasticInOut::actionWithAction(CCActionInterval* action, float period) {
    return pf::autoreleased<CCEaseElasticInOut>(action, period);
}

pf::Object* CCEaseElasticInOut::copy() const { return tagged(new CCEaseElasticInOut(copyOf(other), period_), tag_); }

void CCEaseElasticInOut::update(float t) {
    if (t == 0.0f || t == 1.0f) {
        updateInner(t);
        return;
    }
    // Checked here, before the divisions, so that a 0 from setPeriod() is caught as well as one
    // from the constructor. An update at exactly 0 or 1 returns earlier and leaves the 0 in place;
    // copies and reverses made after the replacement carry 0.45.
    if (period_ == 0.0f) period_ = 0.3f * 1.5f;
    const float s = period_ / 4.0f;
    // u runs from -1 to 1. At its middle the wave is -1, and both branches give 0.5, so the
    // growing and fading halves join.
    const float u = t * 2.0f - 1.0f;
    const float wave = std::sin((u - s) * kTwoPi / period_);
    if (u < 0.0f) {
        updateInner(-0.5f * std::pow(2.0f, 10.0f * u) * wave);
    } else {
        updateInner(std::pow(2.0f, -10.0f * u) * wave * 0.5f + 1.0f);
    }
}

CCActionInterval* CCEaseElasticInOut::reverse() const { return reversedAs<CCEaseElasticInOut>(other, period_); }

// --- Bounce ---

float CCEaseBounce::bounceTime(float t) {
    // The limits are compared in double precision.
    if (t < 1 / 2.75) return 7.5625f * t * t;
    // Each piece is a parabola that starts and ends at 1, apart from the first, which starts at 0.
    // The pieces join at 1, and each bounce dips less than the one before: to 0.75, 0.9375 and
    // 0.984375.
    if (t < 2 / 2.75) {
        // Moves the low point of this piece to zero. For t = 0.5 the shifted value is about
        // -0.045, giving 0.0156 + 0.75 = 0.7656.
        t -= 0.54545456f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 2.5 / 2.75) {
        t -= 0.8181818f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 0.95454544f;
    return 7.5625f * t * t + 0.984375f;
}

CCEaseBounce* CCEaseBounce::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseBounce>(action);
}

pf::Object* CCEaseBounce::copy() const { return tagged(new CCEaseBounce(copyOf(other)), tag_); }

CCActionInterval* CCEaseBounce::reverse() const { return reversedAs<CCEaseBounce>(other); }

CCEaseBounceIn* CCEaseBounceIn::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseBounceIn>(action);
}

pf::Object* CCEaseBounceIn::copy() const { return tagged(new CCEaseBounceIn(copyOf(other)), tag_); }

// The bounce curve turned by half a turn, so the bounces come first: t = 0.5 gives 1 - 0.7656 =
// 0.2344.
void CCEaseBounceIn::update(float t) { updateInner(1.0f - bounceTime(1.0f - t)); }

CCActionInterval* CCEaseBounceIn::reverse() const { return reversedAs<CCEaseBounceOut>(other); }

CCEaseBounceOut* CCEaseBounceOut::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseBounceOut>(action);
}

pf::Object* CCEaseBounceOut::copy() const { return tagged(new CCEaseBounceOut(copyOf(other)), tag_); }

void CCEaseBounceOut::update(float t) { updateInner(bounceTime(t)); }

CCActionInterval* CCEaseBounceOut::reverse() const { return reversedAs<CCEaseBounceIn>(other); }

CCEaseBounceInOut* CCEaseBounceInOut::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseBounceInOut>(action);
}

pf::Object* CCEaseBounceInOut::copy() const { return tagged(new CCEaseBounceInOut(copyOf(other)), tag_); }

void CCEaseBounceInOut::update(float t) {
    if (t < 0.5f) {
        // The first half is the bounce-in at double speed and half height: t = 0.25 gives about
        // 0.117.
        updateInner(0.5f * (1.0f - bounceTime(1.0f - t * 2.0f)));
    } else {
        // The second half is the bounce-out raised by 0.5, so both halves meet at 0.5; t = 0.75
        // gives about 0.883.
        updateInner(0.5f * bounceTime(t * 2.0f - 1.0f) + 0.5f);
    }
}

CCActionInterval* CCEaseBounceInOut::reverse() const { return reversedAs<CCEaseBounceInOut>(other); }

// --- Back ---

CCEaseBackIn* CCEaseBackIn::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseBackIn>(action);
}

pf::Object* CCEaseBackIn::copy() const { return tagged(new CCEaseBackIn(copyOf(other)), tag_); }

// The bracket is negative until t is about 0.63, which pulls the inner action behind its start: t
// = 0.5 gives about -0.088. At t = 1 it is exactly the difference of the two factors, 1.
void CCEaseBackIn::update(float t) { updateInner(t * t * (2.70158f * t - 1.70158f)); }

CCActionInterval* CCEaseBackIn::reverse() const { return reversedAs<CCEaseBackOut>(other); }

CCEaseBackOut* CCEaseBackOut::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseBackOut>(action);
}

pf::Object* CCEaseBackOut::copy() const { return tagged(new CCEaseBackOut(copyOf(other)), tag_); }

void CCEaseBackOut::update(float t) {
    const float u = t - 1.0f;
    // u runs from -1 to 0, which mirrors the ease-in: t = 0.5 gives about 1.088, past the end,
    // before settling at 1.
    updateInner(u * u * (2.70158f * u + 1.70158f) + 1.0f);
}

CCActionInterval* CCEaseBackOut::reverse() const { return reversedAs<CCEaseBackIn>(other); }

CCEaseBackInOut* CCEaseBackInOut::actionWithAction(CCActionInterval* action) {
    return pf::autoreleased<CCEaseBackInOut>(action);
}

pf::Object* CCEaseBackInOut::copy() const { return tagged(new CCEaseBackInOut(copyOf(other)), tag_); }

void CCEaseBackInOut::update(float t) {
    const float u = t * 2.0f;
    if (u < 1.0f) {
        // The two factors differ by 1, so this half ends at 0.5. At t = 0.25 it gives about -0.1.
        updateInner(u * u * (3.5949094f * u - 2.5949094f) / 2.0f);
    } else {
        const float v = u - 2.0f;
        // v runs from -1 to 0; the half starts at 0.5, reaches about 1.1 at t = 0.75 and returns
        // to 1.
        updateInner(v * v * (3.5949094f * v + 2.5949094f) / 2.0f + 1.0f);
    }
}

CCActionInterval* CCEaseBackInOut::reverse() const { return reversedAs<CCEaseBackInOut>(other); }
