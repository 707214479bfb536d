/*
 * Implements actions that run over time by turning elapsed seconds into a progress t, which step()
 * passes to update(). startWithTarget resets the clock and records the node's starting values;
 * update() then computes the state for t from those values, so rounding errors don't pile up from
 * frame to frame. CCSequence, CCSpawn, CCRepeat and CCReverseTime drive inner actions by calling
 * their startWithTarget, update and stop directly, bypassing the inner step() and clock. An action
 * must therefore be started before it is updated. Relative actions often reuse the absolute
 * version's code and then correct the deltas it computed.
 */
#include "engine/core/actions/CCActionInterval.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/core/actions/CCActionCopy.h"
#include "engine/core/base/CCArray.h"
#include "engine/core/base/CCProtocols.h"
#include "engine/core/nodes/CCNode.h"

namespace {

// Takes over one retain of an action known to be a T.
template <class T>
pf::Ref<T> adoptAs(CCAction* action) {
    // The cast is unchecked, so callers must know the type. Adopting takes the existing reference
    // without adding another.
    return pf::Ref<T>::adopt(static_cast<T*>(action));
}

// A missing part counts as taking no time, which lets the composite actions accept null parts.
float durationOf(const CCFiniteTimeAction* action) { return action ? action->duration() : 0.0f; }

// The result may be null for a real action too, since CCActionInterval::reverse() returns null
// unless a subclass overrides it.
CCFiniteTimeAction* reverseOf(const CCFiniteTimeAction* action) { return action ? action->reverse() : nullptr; }

// Opacity and colour channels: truncated toward zero and held within 0..255.
uint8_t toByte(float value) {
    // Written as a negated test so that NaN, which fails every comparison, also ends up as 0.
    if (!(value > 0.0f)) return 0;
    // Must come before the cast, because converting a float that doesn't fit into an int is
    // undefined. In range, the fraction is dropped: 127.5 gives 127.
    if (value >= 255.0f) return 255;
    return static_cast<uint8_t>(static_cast<int>(value));
}

// An angle difference folded into -180..180.
float shortestWay(float diff) {
    // For example, going from 350 to 10 gives -340, which becomes 20: a short turn forward instead
    // of a long one back.
    if (diff > 180.0f) diff -= 360.0f;
    if (diff < -180.0f) diff += 360.0f;
    return diff;
}

CGPoint sub(CGPoint a, CGPoint b) { return {a.x - b.x, a.y - b.y}; }
CGPoint neg(CGPoint a) { return {-a.x, -a.y}; }

// Folds a list from the left with `pair`; nullptr for an empty list.
template <class Pair>
CCFiniteTimeAction* fold(std::initializer_list<CCFiniteTimeAction*> actions, Pair pair) {
    CCFiniteTimeAction* result = nullptr;
    for (CCFiniteTimeAction* action : actions) {
        // The first null ends the list, and later entries are ignored. Three actions a, b, c give
        // pair(pair(a, b), c); a single action is returned as it is, without a wrapper.
        if (!action) break;
        result = result ? pair(result, action) : action;
    }
    return result;
}

template <class Pair>
CCFiniteTimeAction* fold(const CCArray* actions, Pair pair) {
    CCFiniteTimeAction* result = nullptr;
    if (!actions) return nullptr;
    for (pf::Object* object : *actions) {
        auto* action = pf::cast<CCFiniteTimeAction>(object);
        // Unlike the list version, an entry that is not a finite-time action is passed over and
        // the rest still count.
        if (!action) continue;
        result = result ? pair(result, action) : action;
    }
    return result;
}

}  // namespace

// --- CCActionInterval ---

CCActionInterval::CCActionInterval(float duration) { duration_ = duration == 0.0f ? FLT_EPSILON : duration; }

CCActionInterval* CCActionInterval::actionWithDuration(float duration) {
    return pf::autoreleased<CCActionInterval>(duration);
}

pf::Object* CCActionInterval::copy() const { return tagged(new CCActionInterval(duration_), tag_); }

// Reads the clock kept by step(). An inner action driven through update() alone doesn't advance
// it.
bool CCActionInterval::isDone() const { return elapsed_ >= duration_; }

void CCActionInterval::step(float dt) {
    // The first step after a start discards dt and shows the action at t = 0, so a long frame
    // before it doesn't skip the beginning. With duration 1 and steps of 0.25, the updates are 0,
    // 0.25, 0.5, 0.75 and 1.
    if (firstTick_) {
        firstTick_ = false;
        elapsed_ = 0.0f;
    } else {
        elapsed_ += dt;
    }
    // Progress is capped at 1 so that a late last step lands on the end state. The lower bound
    // keeps the divisor positive.
    update(std::min(1.0f, elapsed_ / std::max(duration_, FLT_EPSILON)));
}

// Resetting both fields lets the same action object be run again from the beginning.
void CCActionInterval::startWithTarget(CCNode* target) {
    CCFiniteTimeAction::startWithTarget(target);
    elapsed_ = 0.0f;
    firstTick_ = true;
}

// Null means "no reverse": absolute actions such as CCMoveTo don't know where the node came from.
// Callers must be ready for it.
CCActionInterval* CCActionInterval::reverse() const { return nullptr; }

// --- CCSequence ---

CCSequence::CCSequence(CCFiniteTimeAction* one, CCFiniteTimeAction* two)
    : CCActionInterval(durationOf(one) + durationOf(two)) {
    // holdPart supplies a reference that the member adopts. The destructor mirrors this by
    // detaching it and handing it to dropPart, so the Ref itself doesn't release it a second time.
    actions_[0] = adoptAs<CCFiniteTimeAction>(holdPart(one));
    actions_[1] = adoptAs<CCFiniteTimeAction>(holdPart(two));
}

CCSequence::~CCSequence() {
    dropPart(actions_[0].detach());
    dropPart(actions_[1].detach());
}

CCFiniteTimeAction* CCSequence::actions(std::initializer_list<CCFiniteTimeAction*> actions) {
    return fold(actions, &CCSequence::actionOne);
}

CCFiniteTimeAction* CCSequence::actionsWithArray(const CCArray* actions) {
    return fold(actions, &CCSequence::actionOne);
}

CCSequence* CCSequence::actionOne(CCFiniteTimeAction* one, CCFiniteTimeAction* two) {
    return pf::autoreleased<CCSequence>(one, two);
}

// Parts carry run state such as start values, so the new sequence is built from copyOf's results
// rather than from the same parts.
pf::Object* CCSequence::copy() const { return tagged(new CCSequence(copyOf(actions_[0]), copyOf(actions_[1])), tag_); }

void CCSequence::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    // The share of the whole duration that belongs to the first part. Durations 1 and 3 give 1 / 4
    // = 0.25.
    split_ = durationOf(actions_[0]) / std::max(duration_, FLT_EPSILON);
    // -1 marks that neither part has been started yet; switchPart relies on it.
    last_ = -1;
}

void CCSequence::stop() {
    // Both parts are stopped whichever one is running, so a part's stop() must tolerate being
    // called before its start or a second time.
    if (actions_[0]) actions_[0]->stop();
    if (actions_[1]) actions_[1]->stop();
    CCActionInterval::stop();
}

void CCSequence::update(float t) {
    // The boundary belongs to the second part. With a first part of zero length split_ is 0, and
    // the second is chosen from t = 0 on.
    const int32_t found = t >= split_ ? 1 : 0;
    float local;
    if (found) {
        // Rescales t to the part's own 0..1. With split_ 0.25, t = 0.5 gives 0.25 / 0.75, a third
        // of the second part. When split_ is 1 the second part takes no time, so it gets 1
        // directly and the division by zero is avoided.
        local = split_ == 1.0f ? 1.0f : (t - split_) / (1.0f - split_);
    } else {
        local = split_ != 0.0f ? t / split_ : 1.0f;
    }
    if (found != last_) {
        switchPart(found, local);
    } else if (CCFiniteTimeAction* action = actions_[found]) {
        // Still in the same part: only its update.
        action->update(local);
    }
}

void CCSequence::switchPart(int32_t found, float local) {
    if (found) {
        // Happens when the first part has no length or one step jumps past it. Starting it matters
        // even then, as instant actions do their work in startWithTarget.
        if (last_ == -1 && actions_[0]) {
            // The first action's time was skipped: it still runs to its end.
            actions_[0]->startWithTarget(target_);
            actions_[0]->update(1.0f);
            actions_[0]->stop();
        }
    }
    // The outgoing part is brought to its exact end before the next one starts, because the next
    // one reads its starting values from the node. A move stopped at 0.97 would otherwise shift
    // everything after it.
    if (last_ != -1 && actions_[last_]) {
        actions_[last_]->update(1.0f);
        actions_[last_]->stop();
    }
    if (actions_[found]) actions_[found]->startWithTarget(target_);
    if (actions_[found]) actions_[found]->update(local);
    last_ = found;
}

// Plays the reversed parts in the opposite order. A part without a reverse becomes a null part,
// which takes no time.
CCActionInterval* CCSequence::reverse() const { return actionOne(reverseOf(actions_[1]), reverseOf(actions_[0])); }

// --- CCSpawn ---

CCSpawn::CCSpawn(CCFiniteTimeAction* one, CCFiniteTimeAction* two)
    : CCActionInterval(std::max(durationOf(one), durationOf(two))) {
    const float d1 = durationOf(one);
    const float d2 = durationOf(two);
    pf::Ref<CCFiniteTimeAction> padded;
    if (d1 > d2) {
        // Both parts receive the same t, so the shorter one is padded with a delay to the full
        // length. With durations 3 and 1, the second becomes a sequence of itself and a delay of
        // 2. Unpadded, it would be stretched over all 3 seconds.
        padded = adoptAs<CCFiniteTimeAction>(new CCSequence(two, pf::make<CCDelayTime>(d1 - d2)));
        // The raw pointer now refers to the padded sequence, so padded has to live until holdPart
        // has taken it below.
        two = padded;
    } else if (d2 > d1) {
        padded = adoptAs<CCFiniteTimeAction>(new CCSequence(one, pf::make<CCDelayTime>(d2 - d1)));
        one = padded;
    }
    one_ = adoptAs<CCFiniteTimeAction>(holdPart(one));
    two_ = adoptAs<CCFiniteTimeAction>(holdPart(two));
}

CCSpawn::~CCSpawn() {
    dropPart(one_.detach());
    dropPart(two_.detach());
}

CCFiniteTimeAction* CCSpawn::actions(std::initializer_list<CCFiniteTimeAction*> actions) {
    return fold(actions, &CCSpawn::actionOne);
}

CCFiniteTimeAction* CCSpawn::actionsWithArray(const CCArray* actions) { return fold(actions, &CCSpawn::actionOne); }

CCSpawn* CCSpawn::actionOne(CCFiniteTimeAction* one, CCFiniteTimeAction* two) {
    return pf::autoreleased<CCSpawn>(one, two);
}

pf::Object* CCSpawn::copy() const { return tagged(new CCSpawn(copyOf(one_), copyOf(two_)), tag_); }

void CCSpawn::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    // Both parts start before either is updated, so they read the node in the same state. Instant
    // parts inside act at this moment if they stand directly in the spawn.
    if (one_) one_->startWithTarget(target_);
    if (two_) two_->startWithTarget(target_);
}

void CCSpawn::stop() {
    if (one_) one_->stop();
    if (two_) two_->stop();
    CCActionInterval::stop();
}

void CCSpawn::update(float t) {
    if (one_) one_->update(t);
    if (two_) two_->update(t);
}

// The stored parts include the padding, and reversing a padded sequence puts the delay first. In
// the 3 and 1 second case, the reversed short part waits 2 seconds and runs in the last one.
CCActionInterval* CCSpawn::reverse() const { return actionOne(reverseOf(one_), reverseOf(two_)); }

// --- CCRepeat ---

CCRepeat::CCRepeat(CCFiniteTimeAction* action, uint32_t times)
    : CCActionInterval(durationOf(action) * static_cast<float>(times)), times_(times) {
    innerAction_ = adoptAs<CCFiniteTimeAction>(holdPart(action));
}

CCRepeat::~CCRepeat() { dropPart(innerAction_.detach()); }

CCRepeat* CCRepeat::actionWithAction(CCFiniteTimeAction* action, uint32_t times) {
    return pf::autoreleased<CCRepeat>(action, times);
}

void CCRepeat::setInnerAction(CCFiniteTimeAction* action) {
    if (action == innerAction_) return;
    // The new action is taken before the old one is dropped, so it survives even if the old one
    // held the last other reference to it.
    pf::Ref<CCFiniteTimeAction> taken = adoptAs<CCFiniteTimeAction>(holdPart(action));
    dropPart(innerAction_.detach());
    innerAction_ = std::move(taken);
}

pf::Object* CCRepeat::copy() const { return tagged(new CCRepeat(copyOf(innerAction_), times_), tag_); }

void CCRepeat::startWithTarget(CCNode* target) {
    // Counts the finished repetitions. It must be reset here, because isDone() compares it with
    // times_ and a second run would otherwise be over at once.
    total_ = 0;
    CCActionInterval::startWithTarget(target);
    if (innerAction_) innerAction_->startWithTarget(target);
}

void CCRepeat::stop() {
    if (innerAction_) innerAction_->stop();
    CCActionInterval::stop();
}

// Scales t to a count of repetitions: the whole part says how many are complete, the fraction how
// far the current one is. With three repetitions, t = 0.5 gives s = 1.5: the loop finishes one
// repetition and starts the next, which is then updated to 0.5.
void CCRepeat::update(float t) {
    if (times_ == 0 || !innerAction_) return;
    CCFiniteTimeAction* inner = innerAction_;
    const float s = t * static_cast<float>(times_);
    // Completes every repetition that s has reached (a long step may pass
    // several); the last one only once s passes it, so that it ends at 1.
    bool completed = false;
    while (total_ < times_ &&
           (s > static_cast<float>(total_) + 1.0f || (s >= static_cast<float>(total_) + 1.0f && total_ + 1 < times_))) {
        // Each repetition is driven to its end and stopped before the restart, so a relative
        // action such as CCMoveBy continues from where the last repetition left the node.
        inner->update(1.0f);
        ++total_;
        inner->stop();
        inner->startWithTarget(target_);
        completed = true;
    }
    // Reached only when t goes beyond 1, since the last repetition is completed in the loop only
    // if s exceeds times_. The freshly restarted action is then held at its beginning.
    if (completed && total_ == times_) {
        inner->update(0.0f);
        return;
    }
    float r = std::fmod(s, 1.0f);
    // At t = 1, s is a whole number and fmod gives 0, which would throw the last repetition back
    // to its start. It is set to its end instead and counted, which makes isDone() true.
    if (t == 1.0f) {
        r = 1.0f;
        if (total_ < times_) ++total_;
    }
    inner->update(std::min(r, 1.0f));
}

// Decided by the count and not by the clock, so the action isn't done before its last repetition
// has been brought to its end.
bool CCRepeat::isDone() const { return total_ == times_; }

CCActionInterval* CCRepeat::reverse() const { return actionWithAction(reverseOf(innerAction_), times_); }

// --- CCDelayTime ---

CCDelayTime* CCDelayTime::actionWithDuration(float duration) { return pf::autoreleased<CCDelayTime>(duration); }

pf::Object* CCDelayTime::copy() const { return tagged(new CCDelayTime(duration_), tag_); }

CCActionInterval* CCDelayTime::reverse() const { return actionWithDuration(duration_); }

// --- CCReverseTime ---

CCReverseTime::CCReverseTime(CCFiniteTimeAction* action) : CCActionInterval(durationOf(action)) {
    other_ = adoptAs<CCFiniteTimeAction>(holdPart(action));
}

CCReverseTime::~CCReverseTime() { dropPart(other_.detach()); }

CCReverseTime* CCReverseTime::actionWithAction(CCFiniteTimeAction* action) {
    return pf::autoreleased<CCReverseTime>(action);
}

pf::Object* CCReverseTime::copy() const { return tagged(new CCReverseTime(copyOf(other_)), tag_); }

void CCReverseTime::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    if (other_) other_->startWithTarget(target);
}

void CCReverseTime::stop() {
    if (other_) other_->stop();
    CCActionInterval::stop();
}

// The inner action runs from its end to its start. A CCMoveBy of 100 started at x = 0 is put at x
// = 100 by t = 0 and travels back to 0.
void CCReverseTime::update(float t) {
    if (other_) other_->update(1.0f - t);
}

CCActionInterval* CCReverseTime::reverse() const {
    if (!other_) return nullptr;
    // copy() returns an owned object, so it is autoreleased to match what the other reverse()
    // methods return.
    auto* copy = static_cast<CCFiniteTimeAction*>(other_->copy());
    copy->autorelease();
    // Every finite-time action in the engine is an interval or an instant
    // action; an instant one is wrapped so that it keeps its effect.
    if (auto* interval = dynamic_cast<CCActionInterval*>(copy)) return interval;
    return CCSequence::actionOne(copy, nullptr);
}

// --- CCRotateTo / CCRotateBy ---

CCRotateTo::CCRotateTo(float duration, float angle) : CCActionInterval(duration), dstAngle_(angle) {}

CCRotateTo* CCRotateTo::actionWithDuration(float duration, float angle) {
    return pf::autoreleased<CCRotateTo>(duration, angle);
}

pf::Object* CCRotateTo::copy() const { return tagged(new CCRotateTo(duration_, dstAngle_), tag_); }

void CCRotateTo::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    // fmod drops full turns and keeps the sign: 725 becomes 5, and -370 becomes -10.
    startAngle_ = std::fmod(target->rotation(), 360.0f);
    diffAngle_ = shortestWay(dstAngle_ - startAngle_);
}

// The final value may be the wanted angle plus a full turn. From 350 to 10 the node ends at 370,
// which looks the same.
void CCRotateTo::update(float t) { target_->setRotation(startAngle_ + diffAngle_ * t); }

CCRotateBy::CCRotateBy(float duration, float angle) : CCActionInterval(duration), angle_(angle) {}

CCRotateBy* CCRotateBy::actionWithDuration(float duration, float angle) {
    return pf::autoreleased<CCRotateBy>(duration, angle);
}

pf::Object* CCRotateBy::copy() const { return tagged(new CCRotateBy(duration_, angle_), tag_); }

void CCRotateBy::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    // The angle is kept without removing full turns, so a CCRotateBy of 720 really spins twice.
    startAngle_ = target->rotation();
}

void CCRotateBy::update(float t) { target_->setRotation(startAngle_ + angle_ * t); }

CCActionInterval* CCRotateBy::reverse() const { return actionWithDuration(duration_, -angle_); }

// --- CCMoveTo / CCMoveBy ---

CCMoveTo::CCMoveTo(float duration, CGPoint position) : CCActionInterval(duration), endPosition_(position) {}

CCMoveTo* CCMoveTo::actionWithDuration(float duration, CGPoint position) {
    return pf::autoreleased<CCMoveTo>(duration, position);
}

pf::Object* CCMoveTo::copy() const { return tagged(new CCMoveTo(duration_, endPosition_), tag_); }

void CCMoveTo::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    startPosition_ = target->position();
    delta_ = sub(endPosition_, startPosition_);
}

void CCMoveTo::update(float t) {
    target_->setPosition(CGPointMake(startPosition_.x + delta_.x * t, startPosition_.y + delta_.y * t));
}

// The base's end position is only a placeholder, as startWithTarget below keeps delta_ from being
// derived from it.
CCMoveBy::CCMoveBy(float duration, CGPoint delta) : CCMoveTo(duration, CGPointZero) { delta_ = delta; }

CCMoveBy* CCMoveBy::actionWithDuration(float duration, CGPoint delta) {
    return pf::autoreleased<CCMoveBy>(duration, delta);
}

pf::Object* CCMoveBy::copy() const { return tagged(new CCMoveBy(duration_, delta_), tag_); }

void CCMoveBy::startWithTarget(CCNode* target) {
    // The base start overwrites delta_ with end minus start, which for a node at (10, 5) would be
    // (-10, -5). The requested offset is saved across the call, so it is also intact for copy(),
    // reverse() and the next run.
    const CGPoint delta = delta_;
    CCMoveTo::startWithTarget(target);
    delta_ = delta;
}

CCActionInterval* CCMoveBy::reverse() const { return actionWithDuration(duration_, neg(delta_)); }

// --- CCSkewTo / CCSkewBy ---

CCSkewTo::CCSkewTo(float duration, float skewX, float skewY)
    : CCActionInterval(duration), skewX_(skewX), skewY_(skewY), endSkewX_(skewX), endSkewY_(skewY) {}

CCSkewTo* CCSkewTo::actionWithDuration(float duration, float skewX, float skewY) {
    return pf::autoreleased<CCSkewTo>(duration, skewX, skewY);
}

pf::Object* CCSkewTo::copy() const { return tagged(new CCSkewTo(duration_, skewX_, skewY_), tag_); }

void CCSkewTo::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    startSkewX_ = std::fmod(target->skewX(), 180.0f);
    // Takes the shorter way round, as CCRotateTo does: from 170 to -170 the difference of -340
    // becomes 20.
    deltaX_ = shortestWay(endSkewX_ - startSkewX_);
    startSkewY_ = std::fmod(target->skewY(), 360.0f);
    deltaY_ = shortestWay(endSkewY_ - startSkewY_);
}

void CCSkewTo::update(float t) {
    target_->setSkewX(startSkewX_ + deltaX_ * t);
    target_->setSkewY(startSkewY_ + deltaY_ * t);
}

CCSkewBy::CCSkewBy(float duration, float deltaSkewX, float deltaSkewY) : CCSkewTo(duration, deltaSkewX, deltaSkewY) {}

CCSkewBy* CCSkewBy::actionWithDuration(float duration, float deltaSkewX, float deltaSkewY) {
    return pf::autoreleased<CCSkewBy>(duration, deltaSkewX, deltaSkewY);
}

pf::Object* CCSkewBy::copy() const { return tagged(new CCSkewBy(duration_, skewX_, skewY_), tag_); }

void CCSkewBy::startWithTarget(CCNode* target) {
    CCSkewTo::startWithTarget(target);
    // Replaces the differences computed by the base start with the requested ones, which are used
    // unfolded. The end values are then brought into line with them.
    deltaX_ = skewX_;
    deltaY_ = skewY_;
    endSkewX_ = startSkewX_ + deltaX_;
    endSkewY_ = startSkewY_ + deltaY_;
}

CCActionInterval* CCSkewBy::reverse() const { return actionWithDuration(duration_, -skewX_, -skewY_); }

// --- CCJumpBy / CCJumpTo ---

CCJumpBy::CCJumpBy(float duration, CGPoint position, float height, uint32_t jumps)
    : CCActionInterval(duration), delta_(position), height_(height), jumps_(jumps) {}

CCJumpBy* CCJumpBy::actionWithDuration(float duration, CGPoint position, float height, uint32_t jumps) {
    return pf::autoreleased<CCJumpBy>(duration, position, height, jumps);
}

pf::Object* CCJumpBy::copy() const { return tagged(new CCJumpBy(duration_, delta_, height_, jumps_), tag_); }

void CCJumpBy::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    startPosition_ = target->position();
}

void CCJumpBy::update(float t) {
    // Progress within the current jump. With 2 jumps, t = 0.25 gives 0.5, the middle of the first
    // one.
    const float frac = std::fmod(t * static_cast<float>(jumps_), 1.0f);
    // A parabola that is 0 at both ends of a jump and reaches height_ in the middle. For height
    // 40, a frac of 0.25 gives 160 * 0.25 * 0.75 = 30. At t = 1 frac is 0, so the node ends
    // exactly at the offset.
    float y = height_ * 4.0f * frac * (1.0f - frac);
    y += delta_.y * t;
    const float x = delta_.x * t;
    target_->setPosition(CGPointMake(startPosition_.x + x, startPosition_.y + y));
}

CCActionInterval* CCJumpBy::reverse() const {
    return CCJumpBy::actionWithDuration(duration_, neg(delta_), height_, jumps_);
}

CCJumpTo::CCJumpTo(float duration, CGPoint position, float height, uint32_t jumps)
    : CCJumpBy(duration, position, height, jumps), position_(position) {}

CCJumpTo* CCJumpTo::actionWithDuration(float duration, CGPoint position, float height, uint32_t jumps) {
    return pf::autoreleased<CCJumpTo>(duration, position, height, jumps);
}

pf::Object* CCJumpTo::copy() const { return tagged(new CCJumpTo(duration_, position_, height_, jumps_), tag_); }

void CCJumpTo::startWithTarget(CCNode* target) {
    CCJumpBy::startWithTarget(target);
    // Turns the absolute goal into an offset from the start position that the base has just
    // recorded. position_ itself stays untouched, so copies and later runs aim at the same point.
    delta_ = sub(position_, startPosition_);
}

// --- CCBezierBy / CCBezierTo ---

namespace {

float bezierAt(float b, float c, float d, float t) {
    // A cubic Bézier curve for one axis whose first point is 0, so that point's term drops out. It
    // gives 0 at t = 0 and d at t = 1; with b = 0 and c = d = 10, t = 0.5 gives 3.75 + 1.25 = 5.
    return 3.0f * t * std::pow(1.0f - t, 2.0f) * b + 3.0f * std::pow(t, 2.0f) * (1.0f - t) * c + std::pow(t, 3.0f) * d;
}

}  // namespace

CCBezierBy::CCBezierBy(float duration, const ccBezierConfig& config) : CCActionInterval(duration), config_(config) {}

CCBezierBy* CCBezierBy::actionWithDuration(float duration, const ccBezierConfig& config) {
    return pf::autoreleased<CCBezierBy>(duration, config);
}

pf::Object* CCBezierBy::copy() const { return tagged(new CCBezierBy(duration_, config_), tag_); }

void CCBezierBy::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    startPosition_ = target->position();
}

void CCBezierBy::update(float t) {
    const float x = bezierAt(config_.controlPoint_1.x, config_.controlPoint_2.x, config_.endPosition.x, t);
    const float y = bezierAt(config_.controlPoint_1.y, config_.controlPoint_2.y, config_.endPosition.y, t);
    target_->setPosition(CGPointMake(startPosition_.x + x, startPosition_.y + y));
}

CCActionInterval* CCBezierBy::reverse() const {
    ccBezierConfig r;
    r.endPosition = neg(config_.endPosition);
    // The way back begins at the old end, so the control points swap places and are measured from
    // there. For an end of (100, 0) with controls (20, 50) and (80, 50), the result is an end of
    // (-100, 0) with controls (-20, 50) and (-80, 50).
    r.controlPoint_1 = sub(config_.controlPoint_2, config_.endPosition);
    r.controlPoint_2 = sub(config_.controlPoint_1, config_.endPosition);
    return CCBezierBy::actionWithDuration(duration_, r);
}

CCBezierTo::CCBezierTo(float duration, const ccBezierConfig& config) : CCBezierBy(duration, config), points_(config) {}

CCBezierTo* CCBezierTo::actionWithDuration(float duration, const ccBezierConfig& config) {
    return pf::autoreleased<CCBezierTo>(duration, config);
}

pf::Object* CCBezierTo::copy() const { return tagged(new CCBezierTo(duration_, points_), tag_); }

void CCBezierTo::startWithTarget(CCNode* target) {
    CCBezierBy::startWithTarget(target);
    // The curve code works with offsets, so the absolute points are converted at each start.
    // points_ keeps the originals, which copy() needs because config_ depends on the last start
    // position.
    config_.endPosition = sub(points_.endPosition, startPosition_);
    config_.controlPoint_1 = sub(points_.controlPoint_1, startPosition_);
    config_.controlPoint_2 = sub(points_.controlPoint_2, startPosition_);
}

// --- CCScaleTo / CCScaleBy ---

CCScaleTo::CCScaleTo(float duration, float scale) : CCScaleTo(duration, scale, scale) {}

CCScaleTo::CCScaleTo(float duration, float scaleX, float scaleY)
    : CCActionInterval(duration), endScaleX_(scaleX), endScaleY_(scaleY) {}

CCScaleTo* CCScaleTo::actionWithDuration(float duration, float scale) {
    return pf::autoreleased<CCScaleTo>(duration, scale);
}

CCScaleTo* CCScaleTo::actionWithDuration(float duration, float scaleX, float scaleY) {
    return pf::autoreleased<CCScaleTo>(duration, scaleX, scaleY);
}

pf::Object* CCScaleTo::copy() const { return tagged(new CCScaleTo(duration_, endScaleX_, endScaleY_), tag_); }

void CCScaleTo::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    startScaleX_ = target->scaleX();
    startScaleY_ = target->scaleY();
    deltaX_ = endScaleX_ - startScaleX_;
    deltaY_ = endScaleY_ - startScaleY_;
}

void CCScaleTo::update(float t) {
    target_->setScaleX(startScaleX_ + deltaX_ * t);
    target_->setScaleY(startScaleY_ + deltaY_ * t);
}

CCScaleBy* CCScaleBy::actionWithDuration(float duration, float scale) {
    return pf::autoreleased<CCScaleBy>(duration, scale);
}

CCScaleBy* CCScaleBy::actionWithDuration(float duration, float scaleX, float scaleY) {
    return pf::autoreleased<CCScaleBy>(duration, scaleX, scaleY);
}

pf::Object* CCScaleBy::copy() const { return tagged(new CCScaleBy(duration_, endScaleX_, endScaleY_), tag_); }

void CCScaleBy::startWithTarget(CCNode* target) {
    CCScaleTo::startWithTarget(target);
    // Here the "end" scales are factors, so the differences from the base start are replaced. A
    // node at scale 2 with factor 3 gets a delta of 4 and ends at 6.
    deltaX_ = startScaleX_ * endScaleX_ - startScaleX_;
    deltaY_ = startScaleY_ * endScaleY_ - startScaleY_;
}

// Scaling multiplies, so its inverse uses reciprocals: a factor of 2 is undone by 0.5.
CCActionInterval* CCScaleBy::reverse() const {
    return actionWithDuration(duration_, 1.0f / endScaleX_, 1.0f / endScaleY_);
}

// --- CCBlink ---

CCBlink::CCBlink(float duration, uint32_t blinks) : CCActionInterval(duration), times_(blinks) {}

CCBlink* CCBlink::actionWithDuration(float duration, uint32_t blinks) {
    return pf::autoreleased<CCBlink>(duration, blinks);
}

pf::Object* CCBlink::copy() const { return tagged(new CCBlink(duration_, times_), tag_); }

void CCBlink::update(float t) {
    // Once the action's own clock has run out, the visibility set by the previous update is left
    // in place.
    if (isDone()) return;
    const float slice = 1.0f / static_cast<float>(times_);
    const float m = std::fmod(t, slice);
    // Each blink hides the node in the first half of its slice and shows it in the second. With 2
    // blinks a slice is 0.5, so t = 0.1 hides and t = 0.3 shows.
    target_->setVisible(m > slice / 2.0f);
}

CCActionInterval* CCBlink::reverse() const { return actionWithDuration(duration_, times_); }

// --- Fades and tints ---

void CCColorAction::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    // Looked up once per run. The fades and tints test for null before use, so on a target without
    // this interface they just let their time pass.
    rgba_ = ccRGBAOf(target);
}

void CCColorAction::stop() {
    CCActionInterval::stop();
    // Clears the pointer so that a stopped action doesn't keep referring to its former target.
    rgba_ = nullptr;
}

CCFadeIn* CCFadeIn::actionWithDuration(float duration) { return pf::autoreleased<CCFadeIn>(duration); }

pf::Object* CCFadeIn::copy() const { return tagged(new CCFadeIn(duration_), tag_); }

void CCFadeIn::update(float t) {
    // Begins at 0 regardless of the node's current opacity; t = 0.5 gives 127.
    if (CCRGBAProtocol* node = rgbaTarget()) node->setOpacity(toByte(t * 255.0f));
}

CCActionInterval* CCFadeIn::reverse() const { return CCFadeOut::actionWithDuration(duration_); }

CCFadeOut* CCFadeOut::actionWithDuration(float duration) { return pf::autoreleased<CCFadeOut>(duration); }

pf::Object* CCFadeOut::copy() const { return tagged(new CCFadeOut(duration_), tag_); }

void CCFadeOut::update(float t) {
    if (CCRGBAProtocol* node = rgbaTarget()) node->setOpacity(toByte((1.0f - t) * 255.0f));
}

CCActionInterval* CCFadeOut::reverse() const { return CCFadeIn::actionWithDuration(duration_); }

CCFadeTo::CCFadeTo(float duration, uint8_t opacity) : CCColorAction(duration), toOpacity_(opacity) {}

CCFadeTo* CCFadeTo::actionWithDuration(float duration, uint8_t opacity) {
    return pf::autoreleased<CCFadeTo>(duration, opacity);
}

pf::Object* CCFadeTo::copy() const { return tagged(new CCFadeTo(duration_, toOpacity_), tag_); }

void CCFadeTo::startWithTarget(CCNode* target) {
    CCColorAction::startWithTarget(target);
    // The base start must have run first, as it finds the node that the opacity is read from.
    if (CCRGBAProtocol* node = rgbaTarget()) fromOpacity_ = node->opacity();
}

void CCFadeTo::update(float t) {
    if (CCRGBAProtocol* node = rgbaTarget())
        node->setOpacity(toByte(fromOpacity_ + static_cast<float>(toOpacity_ - fromOpacity_) * t));
}

CCTintTo::CCTintTo(float duration, uint8_t red, uint8_t green, uint8_t blue)
    : CCColorAction(duration), to_{red, green, blue} {}

CCTintTo* CCTintTo::actionWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue) {
    return pf::autoreleased<CCTintTo>(duration, red, green, blue);
}

pf::Object* CCTintTo::copy() const { return tagged(new CCTintTo(duration_, to_.r, to_.g, to_.b), tag_); }

void CCTintTo::startWithTarget(CCNode* target) {
    CCColorAction::startWithTarget(target);
    if (CCRGBAProtocol* node = rgbaTarget()) from_ = node->color();
}

void CCTintTo::update(float t) {
    CCRGBAProtocol* node = rgbaTarget();
    if (!node) return;
    auto channel = [t](uint8_t from, uint8_t to) { return toByte(from + static_cast<float>(to - from) * t); };
    node->setColor({channel(from_.r, to_.r), channel(from_.g, to_.g), channel(from_.b, to_.b)});
}

CCTintBy::CCTintBy(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
    : CCColorAction(duration), deltaR_(deltaRed), deltaG_(deltaGreen), deltaB_(deltaBlue) {}

CCTintBy* CCTintBy::actionWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue) {
    return pf::autoreleased<CCTintBy>(duration, deltaRed, deltaGreen, deltaBlue);
}

pf::Object* CCTintBy::copy() const { return tagged(new CCTintBy(duration_, deltaR_, deltaG_, deltaB_), tag_); }

void CCTintBy::startWithTarget(CCNode* target) {
    CCColorAction::startWithTarget(target);
    if (CCRGBAProtocol* node = rgbaTarget()) {
        // Stored in wider signed fields, so that adding a signed delta can be worked out before
        // the result is clamped.
        const ccColor3B c = node->color();
        fromR_ = c.r;
        fromG_ = c.g;
        fromB_ = c.b;
    }
}

void CCTintBy::update(float t) {
    CCRGBAProtocol* node = rgbaTarget();
    if (!node) return;
    // Each channel is clamped on its own: from 200 with a delta of 100, t = 0.5 gives 250 and t =
    // 1 gives 255.
    auto channel = [t](int16_t from, int16_t delta) { return toByte(from + static_cast<float>(delta) * t); };
    node->setColor({channel(fromR_, deltaR_), channel(fromG_, deltaG_), channel(fromB_, deltaB_)});
}

// Negating an int16_t yields an int, hence the casts back. Where the forward tint was clamped, the
// reverse doesn't return to the old colour: 200 plus 100 stops at 255, and minus 100 leads to 155.
CCActionInterval* CCTintBy::reverse() const {
    return actionWithDuration(duration_, static_cast<int16_t>(-deltaR_), static_cast<int16_t>(-deltaG_),
                              static_cast<int16_t>(-deltaB_));
}
