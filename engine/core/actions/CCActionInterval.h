// Interval actions: actions that run over a duration, turning elapsed time into a
// progress t from 0 to 1 handed to update(t). Compositions (sequence, spawn,
// repeat, delay, reverse time) and the transform, colour and visibility actions.
//
// Construction follows the engine pattern: the constructor is the initialiser,
// the static actionWith...() factories return autoreleased actions. copy()
// answers an idle action of the same class and parameters (compositions copy
// their parts); reverse() answers an autoreleased action doing the opposite, or
// nullptr when the class cannot be reversed.
//
// A composite action takes each part for itself: a part that is already running
// or part of another action is replaced by a copy, and a part cannot be run on
// its own while it belongs to a composite. A null part does nothing and lasts 0 s.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/core/actions/CCAction.h"
#include "engine/core/base/ccTypes.h"
#include "platform/foundation/Geometry.h"

class CCArray;
class CCRGBAProtocol;

class CCActionInterval : public CCFiniteTimeAction {
public:
    PF_CLASS(CCActionInterval)

    // A duration of 0 becomes FLT_EPSILON.
    explicit CCActionInterval(float duration);
    static CCActionInterval* actionWithDuration(float duration);

    pf::Object* copy() const override;
    // Seconds since the start; the first step after a start counts nothing.
    float elapsed() const { return elapsed_; }
    bool isDone() const override;
    // Advances the elapsed time and sends update(MIN(1, elapsed / duration)).
    void step(float dt) override;
    void startWithTarget(CCNode* target) override;
    CCActionInterval* reverse() const override;

protected:
    float elapsed_ = 0.0f;
    bool firstTick_ = true;
};

// Runs one action, then the other.
class CCSequence : public CCActionInterval {
public:
    PF_CLASS(CCSequence)

    // `initOne:two:`: the duration is the sum of the two.
    CCSequence(CCFiniteTimeAction* one, CCFiniteTimeAction* two);
    ~CCSequence() override;

    // Folds the list from the left up to its first null: (a, b, c) gives
    // ((a, b), c); one action is answered as it is; an empty list gives nullptr.
    static CCFiniteTimeAction* actions(std::initializer_list<CCFiniteTimeAction*> actions);
    // The same fold over an array of actions.
    static CCFiniteTimeAction* actionsWithArray(const CCArray* actions);
    static CCSequence* actionOne(CCFiniteTimeAction* one, CCFiniteTimeAction* two);

    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void stop() override;
    void update(float t) override;
    // The reverse of the second, then the reverse of the first.
    CCActionInterval* reverse() const override;

    CCFiniteTimeAction* one() const { return actions_[0]; }
    CCFiniteTimeAction* two() const { return actions_[1]; }

private:
    // Moves from the part last updated to part `found` (ending the one, starting
    // the other) and updates it with `local`.
    void switchPart(int32_t found, float local);

    pf::Ref<CCFiniteTimeAction> actions_[2];
    float split_ = 0.0f;  // share of the duration taken by the first action
    int32_t last_ = -1;   // index of the action last updated
};

// Runs two actions at once; the shorter one is padded with a delay.
class CCSpawn : public CCActionInterval {
public:
    PF_CLASS(CCSpawn)

    CCSpawn(CCFiniteTimeAction* one, CCFiniteTimeAction* two);
    ~CCSpawn() override;

    // As CCSequence's list constructors.
    static CCFiniteTimeAction* actions(std::initializer_list<CCFiniteTimeAction*> actions);
    static CCFiniteTimeAction* actionsWithArray(const CCArray* actions);
    static CCSpawn* actionOne(CCFiniteTimeAction* one, CCFiniteTimeAction* two);

    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void stop() override;
    void update(float t) override;
    CCActionInterval* reverse() const override;

private:
    pf::Ref<CCFiniteTimeAction> one_;
    pf::Ref<CCFiniteTimeAction> two_;
};

// Runs an action a number of times.
class CCRepeat : public CCActionInterval {
public:
    PF_CLASS(CCRepeat)

    CCRepeat(CCFiniteTimeAction* action, uint32_t times);
    ~CCRepeat() override;
    static CCRepeat* actionWithAction(CCFiniteTimeAction* action, uint32_t times);

    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void stop() override;
    // Completes every repetition that t has passed, then runs the current one.
    void update(float t) override;
    bool isDone() const override;
    CCActionInterval* reverse() const override;

    CCFiniteTimeAction* innerAction() const { return innerAction_; }
    void setInnerAction(CCFiniteTimeAction* action);
    // Repetitions completed since the start.
    uint32_t total() const { return total_; }

private:
    uint32_t times_;
    uint32_t total_ = 0;
    pf::Ref<CCFiniteTimeAction> innerAction_;
};

// Waits.
class CCDelayTime : public CCActionInterval {
public:
    PF_CLASS(CCDelayTime)

    using CCActionInterval::CCActionInterval;
    static CCDelayTime* actionWithDuration(float duration);

    pf::Object* copy() const override;
    void update(float) override {}
    CCActionInterval* reverse() const override;
};

// Runs an action backwards in time (t becomes 1 - t).
class CCReverseTime : public CCActionInterval {
public:
    PF_CLASS(CCReverseTime)

    explicit CCReverseTime(CCFiniteTimeAction* action);
    ~CCReverseTime() override;
    static CCReverseTime* actionWithAction(CCFiniteTimeAction* action);

    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void stop() override;
    void update(float t) override;
    // A copy of the inner action.
    CCActionInterval* reverse() const override;

private:
    pf::Ref<CCFiniteTimeAction> other_;
};

// --- Transform actions. Each reads the node's value at start and writes
// start + delta * t (t may leave 0..1 inside eases and repeats). ---

// Turns to an angle (degrees, clockwise) the shortest way.
class CCRotateTo : public CCActionInterval {
public:
    PF_CLASS(CCRotateTo)
    CCRotateTo(float duration, float angle);
    static CCRotateTo* actionWithDuration(float duration, float angle);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;

private:
    float dstAngle_;
    float startAngle_ = 0.0f;
    float diffAngle_ = 0.0f;
};

class CCRotateBy : public CCActionInterval {
public:
    PF_CLASS(CCRotateBy)
    CCRotateBy(float duration, float angle);
    static CCRotateBy* actionWithDuration(float duration, float angle);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;
    CCActionInterval* reverse() const override;

private:
    float angle_;
    float startAngle_ = 0.0f;
};

class CCMoveTo : public CCActionInterval {
public:
    PF_CLASS(CCMoveTo)
    CCMoveTo(float duration, CGPoint position);
    static CCMoveTo* actionWithDuration(float duration, CGPoint position);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;

protected:
    CGPoint endPosition_;
    CGPoint startPosition_{};
    CGPoint delta_{};
};

class CCMoveBy : public CCMoveTo {
public:
    PF_CLASS(CCMoveBy)
    CCMoveBy(float duration, CGPoint delta);
    static CCMoveBy* actionWithDuration(float duration, CGPoint delta);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    CCActionInterval* reverse() const override;
};

// Skews to angles (degrees) the shortest way.
class CCSkewTo : public CCActionInterval {
public:
    PF_CLASS(CCSkewTo)
    CCSkewTo(float duration, float skewX, float skewY);
    static CCSkewTo* actionWithDuration(float duration, float skewX, float skewY);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;

protected:
    float skewX_, skewY_;
    float startSkewX_ = 0.0f, startSkewY_ = 0.0f;
    float endSkewX_, endSkewY_;
    float deltaX_ = 0.0f, deltaY_ = 0.0f;
};

class CCSkewBy : public CCSkewTo {
public:
    PF_CLASS(CCSkewBy)
    CCSkewBy(float duration, float deltaSkewX, float deltaSkewY);
    static CCSkewBy* actionWithDuration(float duration, float deltaSkewX, float deltaSkewY);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    CCActionInterval* reverse() const override;
};

// Moves by an offset in `jumps` parabolic hops of the given height.
class CCJumpBy : public CCActionInterval {
public:
    PF_CLASS(CCJumpBy)
    CCJumpBy(float duration, CGPoint position, float height, uint32_t jumps);
    static CCJumpBy* actionWithDuration(float duration, CGPoint position, float height, uint32_t jumps);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;
    CCActionInterval* reverse() const override;

protected:
    CGPoint startPosition_{};
    CGPoint delta_;  // offset from the start position
    float height_;
    uint32_t jumps_;
};

// Jumps to an absolute position; the offset is taken at each start.
class CCJumpTo : public CCJumpBy {
public:
    PF_CLASS(CCJumpTo)
    CCJumpTo(float duration, CGPoint position, float height, uint32_t jumps);
    static CCJumpTo* actionWithDuration(float duration, CGPoint position, float height, uint32_t jumps);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;

private:
    CGPoint position_;  // the target position as given
};

// A cubic Bézier path: end point and two control points.
struct ccBezierConfig {
    CGPoint endPosition;
    CGPoint controlPoint_1;
    CGPoint controlPoint_2;
};

// Follows a path given as offsets from the start position.
class CCBezierBy : public CCActionInterval {
public:
    PF_CLASS(CCBezierBy)
    CCBezierBy(float duration, const ccBezierConfig& config);
    static CCBezierBy* actionWithDuration(float duration, const ccBezierConfig& config);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;
    CCActionInterval* reverse() const override;

protected:
    ccBezierConfig config_;  // offsets from the start position
    CGPoint startPosition_{};
};

// Follows a path given in absolute points; the offsets are taken at each start.
class CCBezierTo : public CCBezierBy {
public:
    PF_CLASS(CCBezierTo)
    CCBezierTo(float duration, const ccBezierConfig& config);
    static CCBezierTo* actionWithDuration(float duration, const ccBezierConfig& config);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;

private:
    ccBezierConfig points_;  // as given
};

class CCScaleTo : public CCActionInterval {
public:
    PF_CLASS(CCScaleTo)
    CCScaleTo(float duration, float scale);
    CCScaleTo(float duration, float scaleX, float scaleY);
    static CCScaleTo* actionWithDuration(float duration, float scale);
    static CCScaleTo* actionWithDuration(float duration, float scaleX, float scaleY);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;

protected:
    float startScaleX_ = 1.0f, startScaleY_ = 1.0f;
    float endScaleX_, endScaleY_;
    float deltaX_ = 0.0f, deltaY_ = 0.0f;
};

// Multiplies the scale by factors.
class CCScaleBy : public CCScaleTo {
public:
    PF_CLASS(CCScaleBy)
    using CCScaleTo::CCScaleTo;
    static CCScaleBy* actionWithDuration(float duration, float scale);
    static CCScaleBy* actionWithDuration(float duration, float scaleX, float scaleY);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    CCActionInterval* reverse() const override;
};

// Hides and shows the node `blinks` times (hidden for the first half of each blink).
class CCBlink : public CCActionInterval {
public:
    PF_CLASS(CCBlink)
    CCBlink(float duration, uint32_t blinks);
    static CCBlink* actionWithDuration(float duration, uint32_t blinks);
    pf::Object* copy() const override;
    void update(float t) override;
    CCActionInterval* reverse() const override;

private:
    uint32_t times_;
};

// --- Colour actions: the target must adopt CCRGBAProtocol (others are left
// alone). Values are truncated toward zero and held within 0..255. ---

// The base of the colour actions: the target's colour interface, looked up when
// the action starts (nullptr while stopped or when the target has none).
class CCColorAction : public CCActionInterval {
public:
    PF_CLASS(CCColorAction)
    using CCActionInterval::CCActionInterval;
    void startWithTarget(CCNode* target) override;
    void stop() override;

protected:
    CCRGBAProtocol* rgbaTarget() const { return rgba_; }

private:
    CCRGBAProtocol* rgba_ = nullptr;
};

class CCFadeIn : public CCColorAction {
public:
    PF_CLASS(CCFadeIn)
    using CCColorAction::CCColorAction;
    static CCFadeIn* actionWithDuration(float duration);
    pf::Object* copy() const override;
    void update(float t) override;
    CCActionInterval* reverse() const override;
};

class CCFadeOut : public CCColorAction {
public:
    PF_CLASS(CCFadeOut)
    using CCColorAction::CCColorAction;
    static CCFadeOut* actionWithDuration(float duration);
    pf::Object* copy() const override;
    void update(float t) override;
    CCActionInterval* reverse() const override;
};

class CCFadeTo : public CCColorAction {
public:
    PF_CLASS(CCFadeTo)
    CCFadeTo(float duration, uint8_t opacity);
    static CCFadeTo* actionWithDuration(float duration, uint8_t opacity);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;

private:
    uint8_t toOpacity_;
    uint8_t fromOpacity_ = 0;
};

class CCTintTo : public CCColorAction {
public:
    PF_CLASS(CCTintTo)
    CCTintTo(float duration, uint8_t red, uint8_t green, uint8_t blue);
    static CCTintTo* actionWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;

private:
    ccColor3B to_;
    ccColor3B from_{};
};

class CCTintBy : public CCColorAction {
public:
    PF_CLASS(CCTintBy)
    CCTintBy(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
    static CCTintBy* actionWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;
    CCActionInterval* reverse() const override;

private:
    int16_t deltaR_, deltaG_, deltaB_;
    int16_t fromR_ = 0, fromG_ = 0, fromB_ = 0;
};
