// Interval, composite, transform, colour, instant and open-ended actions.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/actions/CCActionCamera.h"
#include "engine/core/actions/CCActionEase.h"
#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/actions/CCActionManager.h"
#include "engine/core/actions/CCActionTween.h"
#include "engine/core/actions/CCFollow.h"
#include "engine/core/actions/CCRepeatForever.h"
#include "engine/core/base/CCArray.h"
#include "engine/core/base/CCProtocols.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/nodes/CCCamera.h"
#include "engine/core/nodes/CCNode.h"
#include "tests/engine/helpers/SharedLoop.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/LogCapture.h"

namespace {

// A node with a colour and an opacity, its colour side after `Before`.
template <class... Before>
struct ColorNodeAfter : CCNode, Before..., CCRGBAProtocol {
    PF_CLASS(ColorNode)
    void setColor(ccColor3B c) override { color_ = c; }
    ccColor3B color() const override { return color_; }
    uint8_t opacity() const override { return opacity_; }
    void setOpacity(uint8_t o) override { opacity_ = o; }
    ccColor3B color_{255, 255, 255};
    uint8_t opacity_ = 255;
};
// Sits between the node and the colour interface, so the interface lies at another offset than in
// ColorNode. An offset found for one class is wrong for the other.
struct Padding {
    char bytes[40] = {};
};
using ColorNode = ColorNodeAfter<>;
using PaddedColorNode = ColorNodeAfter<Padding>;

using Values = std::vector<float>;

Values pos(CCNode* n) { return {n->position().x, n->position().y}; }
Values rot(CCNode* n) { return {n->rotation()}; }
Values scales(CCNode* n) { return {n->scaleX(), n->scaleY()}; }
Values skews(CCNode* n) { return {n->skewX(), n->skewY()}; }
Values shown(CCNode* n) { return {n->visible() ? 1.0f : 0.0f}; }
Values rgba(CCNode* n) {
    // An unchecked cast. Only a ColorNode may be read this way, and so also by all(); a plain
    // CCNode or a PaddedColorNode may not.
    auto* c = static_cast<ColorNode*>(n);
    return {float(c->color_.r), float(c->color_.g), float(c->color_.b), float(c->opacity_)};
}
// Everything an action of this file may change.
Values all(CCNode* n) {
    // Gives 12 values: position (2), rotation (1), scales (2), skews (2), visibility (1), then
    // colour and opacity (4).
    Values v = pos(n);
    for (auto* part : {rot, scales, skews, shown, rgba})
        for (float f : part(n)) v.push_back(f);
    return v;
}

void expectValues(const Values& actual, const Values& expected, const std::string& what) {
    // Ends only this helper when the sizes differ, which keeps the loop below from reading past
    // the end of expected.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-3) << what << " [" << i << "]";
}

using kl::manager;
using kl::tick;

// Adds the action and runs the first tick, whose time does not count.
void run(CCAction* action, CCNode* node) {
    manager()->addAction(action, node, false);
    // An interval action ignores the time of its first step. Spending that step on 0 seconds makes
    // every later tick count in full, so tests can add up their ticks directly.
    tick(0.0f);
}

CGPoint P(float x, float y) { return CGPointMake(x, y); }

class ActionsTest : public testing::Test {
protected:
    // Drops actions that a test left running, along with the scheduler that would tick them.
    void TearDown() override {
        CCActionManager::purgeSharedManager();
        CCScheduler::purgeSharedScheduler();
    }

    // The pool owns the node; tests never release it.
    ColorNode* node() { return pf::autoreleased<ColorNode>(); }
};

// ---------------------------------------------------------------------------
// Interval timing

TEST_F(ActionsTest, FirstStepCountsNothingAndTheEndIsClamped) {
    ColorNode* n = node();
    auto* move = CCMoveBy::actionWithDuration(1, P(10, 0));
    manager()->addAction(move, n, false);
    // The 0.7 seconds are discarded, so elapsed and position are still 0 and the next tick counts
    // from there.
    tick(0.7f);  // the first step after a start
    EXPECT_EQ(move->elapsed(), 0.0f);
    EXPECT_EQ(n->position().x, 0.0f);
    tick(0.5f);
    EXPECT_FLOAT_EQ(n->position().x, 5.0f);
    EXPECT_FALSE(move->isDone());
    // 0.5 + 5.0 seconds against a duration of 1 would be a progress of 5.5, or 55 points, without
    // the limit. The same tick also takes the action off the manager.
    tick(5.0f);  // progress stops at 1
    EXPECT_FLOAT_EQ(n->position().x, 10.0f);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u);

    // A duration of 0 is raised to the smallest step above 1, so that progress, elapsed over
    // duration, stays defined.
    EXPECT_EQ(CCDelayTime::actionWithDuration(0)->duration(), FLT_EPSILON);
}

// ---------------------------------------------------------------------------
// Transform, visibility and colour actions: values at given progress

struct SampleCase {
    const char* name;
    std::function<CCFiniteTimeAction*()> make;
    std::function<void(ColorNode*)> setup;
    // Picks the properties to compare, so a case lists just the values its action is about.
    Values (*read)(CCNode*);
    std::vector<std::pair<float, Values>> samples;  // t -> values
};

void checkSamples(const SampleCase& c, ColorNode* n) {
    // Has to come before the start, because actions take their starting values from the node when
    // they start.
    c.setup(n);
    CCFiniteTimeAction* action = c.make();
    action->startWithTarget(n);
    for (const auto& [t, expected] : c.samples) {
        // Progress is handed over directly, without manager or ticks. All samples of a case run on
        // the same started action, so each result has to follow from the start values and t, not
        // from the previous sample.
        action->update(t);
        expectValues(c.read(n), expected, std::string(c.name) + " at " + std::to_string(t));
    }
}

TEST_F(ActionsTest, TransformActionsAtGivenProgress) {
    auto at = [](float x, float y) { return [=](ColorNode* n) { n->setPosition(P(x, y)); }; };
    // The end point comes first, then the two control points, all relative to the start. At t =
    // 0.5 the x offset is 3/8 * 0 + 3/8 * 100 + 1/8 * 100 = 50, and from x = 10 the node is at 60.
    ccBezierConfig by{P(100, 0), P(0, 100), P(100, 100)};
    // The same order in absolute points. From (10, 10) the offsets are (90, -10), (0, 100) and
    // (100, 100), so x at t = 0.5 is 10 + 3/8 * 100 + 1/8 * 90 = 58.75.
    ccBezierConfig to{P(100, 0), P(10, 110), P(110, 110)};
    // Rotations take the short way from a start reduced by whole turns: 350 to 10 is -340, hence
    // +20, ending at 370, and 765 becomes 45. Two jumps of height 50 peak at t = 0.25 and 0.75 and
    // touch the line at 0.5. Three blinks give slots of a third each: 0.1 lies in the hidden half
    // of the first, 0.25 in its visible half, 0.4 in the hidden half of the second and 0.6 in its
    // visible half.
    const SampleCase cases[] = {
        {"MoveTo",
         [] { return CCMoveTo::actionWithDuration(1, P(100, 50)); },
         at(20, 10),
         pos,
         {{0, {20, 10}}, {0.5f, {60, 30}}, {1, {100, 50}}}},
        {"MoveBy",
         [] { return CCMoveBy::actionWithDuration(1, P(10, -20)); },
         at(5, 5),
         pos,
         {{0.5f, {10, -5}}, {1, {15, -15}}}},
        {"RotateTo 350 -> 10 turns +20",
         [] { return CCRotateTo::actionWithDuration(1, 10); },
         [](ColorNode* n) { n->setRotation(350); },
         rot,
         {{0.5f, {360}}, {1, {370}}}},
        {"RotateTo -170 -> 170 turns -20",
         [] { return CCRotateTo::actionWithDuration(1, 170); },
         [](ColorNode* n) { n->setRotation(-170); },
         rot,
         {{1, {-190}}}},
        {"RotateTo reduces the start by whole turns",
         [] { return CCRotateTo::actionWithDuration(1, 90); },
         [](ColorNode* n) { n->setRotation(765); },
         rot,
         {{0, {45}}, {1, {90}}}},
        {"RotateBy",
         [] { return CCRotateBy::actionWithDuration(1, 90); },
         [](ColorNode* n) { n->setRotation(30); },
         rot,
         {{0.5f, {75}}, {1, {120}}}},
        {"ScaleTo",
         [] { return CCScaleTo::actionWithDuration(1, 2); },
         [](ColorNode*) {},
         scales,
         {{0.5f, {1.5f, 1.5f}}, {1, {2, 2}}}},
        {"ScaleTo x y",
         [] { return CCScaleTo::actionWithDuration(1, 2, 3); },
         [](ColorNode* n) { n->setScaleX(0.5f); },
         scales,
         {{0.5f, {1.25f, 2}}}},
        {"ScaleBy 2 from 1.5",
         [] { return CCScaleBy::actionWithDuration(1, 2); },
         [](ColorNode* n) { n->setScale(1.5f); },
         scales,
         {{0.5f, {2.25f, 2.25f}}, {1, {3, 3}}}},
        {"SkewTo",
         [] { return CCSkewTo::actionWithDuration(1, 30, 60); },
         [](ColorNode*) {},
         skews,
         {{0.5f, {15, 30}}}},
        {"SkewTo the shortest way",
         [] { return CCSkewTo::actionWithDuration(1, -170, 0); },
         [](ColorNode* n) { n->setSkewX(170); },
         skews,
         {{1, {190, 0}}}},
        {"SkewBy",
         [] { return CCSkewBy::actionWithDuration(1, 10, 20); },
         [](ColorNode* n) {
             // Both skews start away from 0 to show that the action adds to them: 5 + 10 = 15 and
             // 5 + 20 = 25.
             n->setSkewX(5);
             n->setSkewY(5);
         },
         skews,
         {{1, {15, 25}}}},
        {"JumpBy 2 jumps of 50",
         [] { return CCJumpBy::actionWithDuration(1, P(100, 0), 50, 2); },
         at(0, 0),
         pos,
         {{0, {0, 0}}, {0.25f, {25, 50}}, {0.5f, {50, 0}}, {0.75f, {75, 50}}, {1, {100, 0}}}},
        {"JumpTo",
         [] { return CCJumpTo::actionWithDuration(1, P(100, 20), 30, 1); },
         at(10, 10),
         pos,
         {{0.5f, {55, 45}}, {1, {100, 20}}}},
        {"BezierBy",
         [=] { return CCBezierBy::actionWithDuration(1, by); },
         at(10, 10),
         pos,
         {{0.5f, {60, 85}}, {1, {110, 10}}}},
        {"BezierTo",
         [=] { return CCBezierTo::actionWithDuration(1, to); },
         at(10, 10),
         pos,
         {{0.5f, {58.75f, 83.75f}}, {1, {100, 0}}}},
        {"Blink 3 times: hidden for the first half of each",
         [] { return CCBlink::actionWithDuration(3, 3); },
         [](ColorNode*) {},
         shown,
         {{0.1f, {0}}, {0.25f, {1}}, {0.4f, {0}}, {0.6f, {1}}}},
    };
    // Each case gets a fresh node, so no case depends on what an earlier one left behind.
    for (const SampleCase& c : cases) checkSamples(c, node());
}

TEST_F(ActionsTest, ColourActionsTruncateAndStayWithinTheByteRange) {
    auto colour = [](uint8_t r, uint8_t g, uint8_t b, uint8_t o) {
        return [=](ColorNode* n) {
            // Written straight into the fields; the fourth value is the opacity, which the tint
            // cases expect to stay at 9.
            n->color_ = {r, g, b};
            n->opacity_ = o;
        };
    };
    // Fractions are cut off, not rounded: half of 255 is 127.5 and gives 127, and 0.999 * 255 =
    // 254.7 gives 254. Results outside the byte range stick to its ends instead of wrapping:
    // TintBy takes red from 50 to -50, stored as 0, and green from 250 to 300, stored as 255. The
    // last case feeds in a progress above 1 from the ease, which must not wrap to a small opacity
    // either.
    const SampleCase cases[] = {
        {"FadeIn",
         [] { return CCFadeIn::actionWithDuration(1); },
         colour(255, 255, 255, 255),
         rgba,
         {{0, {255, 255, 255, 0}},
          {0.5f, {255, 255, 255, 127}},
          {0.999f, {255, 255, 255, 254}},
          {1, {255, 255, 255, 255}}}},
        {"FadeOut",
         [] { return CCFadeOut::actionWithDuration(1); },
         colour(255, 255, 255, 255),
         rgba,
         {{0.5f, {255, 255, 255, 127}}, {1, {255, 255, 255, 0}}}},
        {"FadeTo 255",
         [] { return CCFadeTo::actionWithDuration(1, 255); },
         colour(255, 255, 255, 0),
         rgba,
         {{0.999f, {255, 255, 255, 254}}, {1, {255, 255, 255, 255}}}},
        {"FadeTo 55",
         [] { return CCFadeTo::actionWithDuration(1, 55); },
         colour(255, 255, 255, 255),
         rgba,
         {{0.5f, {255, 255, 255, 155}}}},
        {"TintTo",
         [] { return CCTintTo::actionWithDuration(1, 255, 0, 100); },
         colour(0, 255, 100, 9),
         rgba,
         {{0.5f, {127, 127, 100, 9}}, {1, {255, 0, 100, 9}}}},
        {"TintBy past both ends",
         [] { return CCTintBy::actionWithDuration(1, -100, 50, 200); },
         colour(50, 250, 10, 9),
         rgba,
         {{0.5f, {0, 255, 110, 9}}, {1, {0, 255, 210, 9}}}},
        {"FadeIn overshooting under an ease",
         [] { return CCEaseBackOut::actionWithAction(CCFadeIn::actionWithDuration(1)); },
         colour(255, 255, 255, 0),
         rgba,
         {{0.5f, {255, 255, 255, 255}}}},
    };
    for (const SampleCase& c : cases) checkSamples(c, node());

    // A target without colour is left alone.
    CCNode* plain = CCNode::node();
    for (CCFiniteTimeAction* a : {static_cast<CCFiniteTimeAction*>(CCFadeIn::actionWithDuration(1)),
                                  static_cast<CCFiniteTimeAction*>(CCFadeTo::actionWithDuration(1, 9)),
                                  static_cast<CCFiniteTimeAction*>(CCTintBy::actionWithDuration(1, 1, 1, 1))}) {
        // No expectation follows. The case passes when both calls return without reaching for a
        // colour side that the node does not have.
        a->startWithTarget(plain);
        a->update(0.5f);
    }
}

// Starts on nodes of classes with the colour side at different offsets, or
// none, in turn: each fade reaches its own node and no other.
TEST_F(ActionsTest, ColourActionsReachEachClassesColourSide) {
    auto* one = pf::autoreleased<ColorNode>();
    auto* two = pf::autoreleased<PaddedColorNode>();
    auto* three = pf::autoreleased<ColorNode>();
    CCNode* plain = CCNode::node();
    uint8_t to = 10;
    // The order mixes the situations that matter: a change of class, the same node twice in a row,
    // another node of a known class, and a plain node before a return to a coloured one.
    for (CCNode* n : {static_cast<CCNode*>(one), static_cast<CCNode*>(two), plain, static_cast<CCNode*>(two),
                      static_cast<CCNode*>(three), static_cast<CCNode*>(one), plain, static_cast<CCNode*>(one)}) {
        const uint8_t before[] = {one->opacity(), two->opacity(), three->opacity()};
        // Each start fades to a new value, 11 up to 18, so an opacity left by an earlier start
        // cannot pass for the current one.
        auto* fade = CCFadeTo::actionWithDuration(1, ++to);
        fade->startWithTarget(n);
        fade->update(1.0f);
        const uint8_t after[] = {one->opacity(), two->opacity(), three->opacity()};
        const CCNode* nodes[] = {one, two, three};
        // Exactly the started node may change. For the plain node no entry matches, so all three
        // opacities must be as before.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i], nodes[i] == n ? to : before[i]) << "start " << int(to) << " node " << i;
    }
}

// ---------------------------------------------------------------------------
// Reversal

TEST_F(ActionsTest, ReversesUndoTheirAction) {
    struct Case {
        const char* name;
        std::function<CCFiniteTimeAction*()> make;
    };
    // End point (30, -10) and two control points. Only the end matters to this test, which never
    // looks at the path in between.
    ccBezierConfig bezier{P(30, -10), P(5, 40), P(20, 60)};
    const Case cases[] = {
        {"MoveBy", [] { return CCMoveBy::actionWithDuration(1, P(10, -4)); }},
        {"RotateBy", [] { return CCRotateBy::actionWithDuration(1, 75); }},
        {"ScaleBy", [] { return CCScaleBy::actionWithDuration(1, 2, 4); }},
        {"SkewBy", [] { return CCSkewBy::actionWithDuration(1, 10, -20); }},
        {"JumpBy", [] { return CCJumpBy::actionWithDuration(1, P(40, 10), 20, 3); }},
        {"BezierBy", [=] { return CCBezierBy::actionWithDuration(1, bezier); }},
        {"TintBy", [] { return CCTintBy::actionWithDuration(1, -20, 30, -40); }},
        {"Sequence",
         [] {
             return CCSequence::actionOne(CCMoveBy::actionWithDuration(1, P(10, 0)),
                                          CCRotateBy::actionWithDuration(1, 30));
         }},
        {"Spawn",
         [] {
             return CCSpawn::actionOne(CCMoveBy::actionWithDuration(1, P(10, 0)), CCScaleBy::actionWithDuration(2, 2));
         }},
        {"Repeat", [] { return CCRepeat::actionWithAction(CCMoveBy::actionWithDuration(1, P(0, 7)), 3); }},
    };
    for (const Case& c : cases) {
        ColorNode* n = node();
        // The start differs from the defaults, so a reverse that merely resets the node to 0 or 1
        // would be noticed.
        n->setPosition(P(3, 4));
        n->setRotation(10);
        n->setScale(1.5f);
        // Leaves room on both sides. TintBy leads to 80, 130 and 60, and a value that hit 0 or 255
        // on the way out could not be restored by the way back.
        n->color_ = {100, 100, 100};
        const Values start = all(n);
        CCFiniteTimeAction* action = c.make();
        // Taken before either action has started, so the reverse is built from an idle action and
        // reads its own start values later.
        CCFiniteTimeAction* back = action->reverse();
        ASSERT_NE(back, nullptr) << c.name;
        for (CCFiniteTimeAction* a : {action, back}) {
            a->startWithTarget(n);
            // Jumps straight to the end. Composites have to complete all their parts in this
            // single call: three times 7 points for the repeat, both moves for the sequence.
            a->update(1);
            a->stop();
            if (a == action) {
                // Without this check a pair of actions that both do nothing would pass as a
                // correct reversal.
                EXPECT_NE(all(n), start) << c.name << " changed nothing";
            }
        }
        expectValues(all(n), start, c.name);
    }
}

TEST_F(ActionsTest, ReverseKindsAndActionsWithoutReverse) {
    EXPECT_STREQ(CCFadeIn::actionWithDuration(1)->reverse()->className(), "CCFadeOut");
    EXPECT_STREQ(CCFadeOut::actionWithDuration(1)->reverse()->className(), "CCFadeIn");
    EXPECT_STREQ(CCShow::action()->reverse()->className(), "CCHide");
    EXPECT_STREQ(CCHide::action()->reverse()->className(), "CCShow");
    EXPECT_STREQ(CCDelayTime::actionWithDuration(2)->reverse()->className(), "CCDelayTime");
    EXPECT_EQ(CCDelayTime::actionWithDuration(2)->reverse()->duration(), 2.0f);
    EXPECT_STREQ(CCBlink::actionWithDuration(2, 3)->reverse()->className(), "CCBlink");
    auto* inner = CCMoveBy::actionWithDuration(1, P(1, 1));
    // Reversing a reversal yields the original direction, as a copy of the inner action and not
    // the inner action itself.
    CCActionInterval* copyOfInner = CCReverseTime::actionWithAction(inner)->reverse();
    EXPECT_STREQ(copyOfInner->className(), "CCMoveBy");
    EXPECT_NE(copyOfInner, inner);

    // Apart from the bare interval, these head for an absolute value. They do not know where they
    // will start, so they have no way back and answer null.
    for (CCFiniteTimeAction* a : std::initializer_list<CCFiniteTimeAction*>{
             CCActionInterval::actionWithDuration(1), CCMoveTo::actionWithDuration(1, P(1, 1)),
             CCRotateTo::actionWithDuration(1, 1), CCScaleTo::actionWithDuration(1, 1),
             CCSkewTo::actionWithDuration(1, 1, 1), CCFadeTo::actionWithDuration(1, 1),
             CCTintTo::actionWithDuration(1, 1, 1, 1)})
        EXPECT_EQ(a->reverse(), nullptr) << a->className();
}

// ---------------------------------------------------------------------------
// Sequences

TEST_F(ActionsTest, SequenceRunsItsPartsOneAfterTheOther) {
    ColorNode* n = node();
    auto* seq =
        CCSequence::actionOne(CCMoveBy::actionWithDuration(1, P(10, 0)), CCMoveBy::actionWithDuration(1, P(0, 10)));
    // The duration of a sequence is the sum of its parts, here 1 + 1.
    EXPECT_EQ(seq->duration(), 2.0f);
    run(seq, n);
    // Positions after each half second. The second move begins from where the first one ended, at
    // x = 10.
    const Values expected[] = {{5, 0}, {10, 0}, {10, 5}, {10, 10}};
    for (const Values& v : expected) {
        tick(0.5f);
        expectValues(pos(n), v, "sequence");
    }
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u);
}

TEST_F(ActionsTest, SequenceStepPastTheSplitFinishesTheFirstPart) {
    ColorNode* n = node();
    run(CCSequence::actionOne(CCMoveBy::actionWithDuration(1, P(10, 0)), CCMoveBy::actionWithDuration(1, P(0, 10))), n);
    // Progress is 1.5 / 2 = 0.75, past the split at 0.5. The first move is never stepped on its
    // own and must still be brought to its end, x = 10, before the second shows its half, y = 5.
    tick(1.5f);
    expectValues(pos(n), {10, 5}, "after one long step");
}

TEST_F(ActionsTest, SequenceOfZeroDurationPartsRunsBothOnTheFirstTick) {
    ColorNode* n = node();
    std::string trace;
    auto* seq = CCSequence::actionOne(CCCallBlock::actionWithBlock([&] { trace += "a"; }),
                                      CCCallBlock::actionWithBlock([&] { trace += "b"; }));
    // Two parts of no duration add up to 0, which is raised like any other zero duration.
    EXPECT_EQ(seq->duration(), FLT_EPSILON);
    // This single tick passes no time at all, yet both callbacks have to fire, and in order.
    run(seq, n);
    EXPECT_EQ(trace, "ab");
}

struct Recorder : pf::Object {
    void plain() { trace += "func "; }
    // The trace gets 1 when the sender is the expected one and 0 otherwise, so a wrong sender
    // shows up in the compared text.
    void withNode(pf::Object* sender) { trace += "node:" + std::to_string(sender == expected) + " "; }
    void withData(pf::Object* sender, void* data) {
        trace += "nd:" + std::to_string(sender == expected) + "," + static_cast<const char*>(data) + " ";
    }
    void withObject(pf::Object* object) { trace += "o:" + std::to_string(object == expectedObject) + " "; }
    std::string trace;
    pf::Object* expected = nullptr;
    pf::Object* expectedObject = nullptr;
};

TEST_F(ActionsTest, CallbacksInsideASequenceReceiveTheirNode) {
    ColorNode* n = node();
    pf::Ref<Recorder> r = pf::make<Recorder>();
    r->expected = n;
    pf::Ref<pf::Object> object = pf::make<pf::Object>();
    r->expectedObject = object;
    // The action is given a bare pointer, so the text has to stay in place until the callback has
    // read it.
    static char data[] = "data";
    CCFiniteTimeAction* seq = CCSequence::actions({
        CCMoveBy::actionWithDuration(1, P(10, 0)),
        CCCallFunc::actionWithTarget(r, callfunc_selector(Recorder::plain)),
        CCCallFuncN::actionWithTarget(r, callfuncO_selector(Recorder::withNode)),
        CCCallFuncND::actionWithTarget(r, callfuncOD_selector(Recorder::withData), data),
        CCCallFuncO::actionWithTarget(r, callfuncO_selector(Recorder::withObject), object),
        CCCallBlockN::actionWithBlock([&](CCNode* sender) { r->trace += "blockN:" + std::to_string(sender == n); }),
    });
    run(seq, n);
    // Half of the move: no callback may run before the part in front of it has ended.
    tick(0.5f);
    EXPECT_EQ(r->trace, "");
    // Reaches the end of the move exactly. All five callbacks take no time, so they follow within
    // this same tick, in list order.
    tick(0.5f);
    EXPECT_EQ(r->trace, "func node:1 nd:1,data o:1 blockN:1");
    EXPECT_EQ(n->position().x, 10.0f);
}

TEST_F(ActionsTest, ListConstructorsFoldFromTheLeft) {
    auto* a = CCMoveBy::actionWithDuration(1, P(1, 0));
    auto* b = CCMoveBy::actionWithDuration(2, P(1, 0));
    auto* c = CCMoveBy::actionWithDuration(4, P(1, 0));
    // A list of one returns that action itself, without a sequence around it.
    EXPECT_EQ(CCSequence::actions({a}), a);
    EXPECT_EQ(CCSequence::actions({}), nullptr);
    // With a null in first place the list is empty, and the result is null just as for no actions
    // at all.
    EXPECT_EQ(CCSequence::actions({nullptr, a}), nullptr);
    EXPECT_EQ(CCSequence::actions({a, nullptr, b}), a);  // the list ends at its first null

    // Three actions become nested pairs, ((a, b), c), lasting (1 + 2) + 4 = 7 seconds. The pointer
    // checks below show that idle actions are used themselves and not copied.
    auto* abc = pf::cast<CCSequence>(CCSequence::actions({a, b, c}));
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(abc->duration(), 7.0f);
    auto* ab = pf::cast<CCSequence>(abc->one());
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->one(), a);
    EXPECT_EQ(ab->two(), b);
    EXPECT_EQ(abc->two(), c);

    CCArray* list = CCArray::array();
    EXPECT_EQ(CCSequence::actionsWithArray(list), nullptr);
    EXPECT_EQ(CCSpawn::actionsWithArray(list), nullptr);
    EXPECT_EQ(CCSequence::actionsWithArray(nullptr), nullptr);
    list->addObject(CCMoveBy::actionWithDuration(1, P(1, 0)));
    list->addObject(CCMoveBy::actionWithDuration(3, P(1, 0)));
    // The same list gives the sum, 1 + 3 = 4, as a sequence and the longest part, 3, as a spawn.
    // An empty or missing array gives null for want of a first action.
    EXPECT_EQ(CCSequence::actionsWithArray(list)->duration(), 4.0f);
    EXPECT_EQ(CCSpawn::actionsWithArray(list)->duration(), 3.0f);
    EXPECT_EQ(CCSpawn::actions({CCDelayTime::actionWithDuration(1), CCDelayTime::actionWithDuration(5),
                                CCDelayTime::actionWithDuration(2)})
                  ->duration(),
              5.0f);
}

// ---------------------------------------------------------------------------
// Spawn, repeat, delay and reverse time

TEST_F(ActionsTest, SpawnPadsTheShorterPart) {
    ColorNode* n = node();
    // The move lasts one second and the fade two, so the move has to be done at half of the
    // spawn's time and then hold its end.
    auto* spawn = CCSpawn::actionOne(CCMoveBy::actionWithDuration(1, P(10, 0)), CCFadeOut::actionWithDuration(2));
    EXPECT_EQ(spawn->duration(), 2.0f);
    run(spawn, n);
    // The fade is cut to whole numbers: 255 * 0.75 = 191.25 gives 191, 127.5 gives 127 and 63.75
    // gives 63.
    const std::pair<float, uint8_t> expected[] = {{5, 191}, {10, 127}, {10, 63}, {10, 0}};  // x, opacity
    for (const auto& [x, opacity] : expected) {
        tick(0.5f);
        EXPECT_FLOAT_EQ(n->position().x, x);
        EXPECT_EQ(n->opacity_, opacity);
    }
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u);
}

TEST_F(ActionsTest, RepeatRunsItsActionTimesOver) {
    ColorNode* n = node();
    auto* repeat = CCRepeat::actionWithAction(CCMoveBy::actionWithDuration(1, P(10, 0)), 3);
    EXPECT_EQ(repeat->duration(), 3.0f);
    // The manager lets go of the repeat when it finishes. This reference keeps it alive for the
    // total() check afterwards.
    pf::Ref<CCRepeat> keep(repeat);
    run(repeat, n);
    // At the exact end of a repetition the node stays at that end.
    for (float x : {5.0f, 10.0f, 15.0f, 20.0f, 25.0f}) {
        tick(0.5f);
        EXPECT_FLOAT_EQ(n->position().x, x);
    }
    // After 2.5 of 3 seconds it must still be running; two full repetitions do not end it.
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 1u);
    tick(0.5f);
    EXPECT_FLOAT_EQ(n->position().x, 30.0f);
    EXPECT_EQ(repeat->total(), 3u);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u);
}

TEST_F(ActionsTest, RepeatCompletesEveryRepetitionALongStepPasses) {
    // Back and forth three times: whatever the steps, it ends where it began and
    // is done when its time is up.
    ColorNode* n = node();
    auto* there = CCMoveBy::actionWithDuration(0.5f, P(10, 0));
    // One round takes a second and returns to its start, so any part that is left out or run too
    // often shows as an offset of 10 points.
    auto* repeat = CCRepeat::actionWithAction(CCSequence::actionOne(there, there->reverse()), 3);
    pf::Ref<CCRepeat> keep(repeat);
    run(repeat, n);
    tick(0.25f);
    EXPECT_FLOAT_EQ(n->position().x, 5.0f);
    // From 0.25 seconds past the end at 3. The step has to finish the round in progress at x = 5
    // and then run the two remaining rounds completely.
    tick(5.0f);
    EXPECT_EQ(repeat->total(), 3u);
    EXPECT_FLOAT_EQ(n->position().x, 0.0f);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u);

    // Inside a sequence that skips it in one step, too.
    ColorNode* m = node();
    auto* inner = CCRepeat::actionWithAction(CCSequence::actionOne(CCMoveBy::actionWithDuration(0.5f, P(10, 0)),
                                                                   CCMoveBy::actionWithDuration(0.5f, P(-10, 0))),
                                             3);
    run(CCSequence::actionOne(inner, CCDelayTime::actionWithDuration(1)), m);
    tick(0.25f);
    // The repeat takes 3 of the sequence's 4 seconds. At 3.25 the sequence is already in the
    // delay, so the repeat gets its whole remainder in one closing update.
    tick(3.0f);
    EXPECT_FLOAT_EQ(m->position().x, 0.0f);
}

TEST_F(ActionsTest, RepeatEdgeCounts) {
    ColorNode* n = node();
    auto* never = CCRepeat::actionWithAction(CCMoveBy::actionWithDuration(1, P(10, 0)), 0);
    never->startWithTarget(n);
    never->update(1);
    // With no repetitions to wait for, it counts as done straight after its start, and the update
    // leaves the node where it was.
    EXPECT_TRUE(never->isDone());
    EXPECT_EQ(n->position().x, 0.0f);

    int calls = 0;
    run(CCRepeat::actionWithAction(CCCallBlock::actionWithBlock([&] { ++calls; }), 3), n);
    tick(0.1f);
    // The inner action takes no time, so the number of calls cannot come from the clock. It has to
    // be exactly the count, neither one nor one per tick.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u);
}

TEST_F(ActionsTest, ReverseTimePlaysItsActionBackwards) {
    ColorNode* n = node();
    auto* back = CCReverseTime::actionWithAction(CCMoveBy::actionWithDuration(1, P(10, 0)));
    EXPECT_EQ(back->duration(), 1.0f);
    back->startWithTarget(n);
    // Progress is mirrored, so 0 shows the inner action at its end, 10 points on. Likewise 0.75
    // shows it at 0.25, which is 2.5 points.
    back->update(0);
    EXPECT_FLOAT_EQ(n->position().x, 10.0f);
    back->update(0.75f);
    EXPECT_FLOAT_EQ(n->position().x, 2.5f);
}

// ---------------------------------------------------------------------------
// Parts shared between composites, copies

TEST_F(ActionsTest, OneActionInTwoSequencesMovesEachNodeOnItsOwn) {
    ColorNode* a = node();
    ColorNode* b = node();
    b->setPosition(P(100, 0));
    auto* move = CCMoveBy::actionWithDuration(1, P(10, 0));
    run(CCSequence::actionOne(move, CCDelayTime::actionWithDuration(1)), a);
    // The move is already a part of the first sequence. Sharing its state would replace the start
    // position taken from a with that of b, and one node would move from the wrong place.
    run(CCSequence::actionOne(move, CCDelayTime::actionWithDuration(1)), b);
    tick(0.5f);
    tick(0.5f);
    EXPECT_FLOAT_EQ(a->position().x, 10.0f);
    EXPECT_FLOAT_EQ(b->position().x, 110.0f);

    // A sequence of one action twice runs it twice.
    ColorNode* c = node();
    // Both halves are the same object. Each needs a start of its own for the second run to begin
    // at 10 and end at 20.
    run(CCSequence::actionOne(move, move), c);
    tick(1.0f);
    tick(1.0f);
    EXPECT_FLOAT_EQ(c->position().x, 20.0f);
}

TEST_F(ActionsTest, RunningActionAndPartsAreKeptApart) {
    ColorNode* a = node();
    ColorNode* b = node();
    auto* move = CCMoveBy::actionWithDuration(1, P(10, 0));
    run(move, a);
    // Running already: the spawn works on a copy.
    run(CCSpawn::actionOne(move, CCDelayTime::actionWithDuration(1)), b);
    tick(1.0f);
    EXPECT_FLOAT_EQ(a->position().x, 10.0f);
    EXPECT_FLOAT_EQ(b->position().x, 10.0f);

    // A part of a composite is not run on its own while the composite lives.
    ColorNode* c = node();
    auto* part = CCMoveBy::actionWithDuration(1, P(10, 0));
    {
        // The repeat is autoreleased, so it lives at least until this pool ends. The part belongs
        // to the outer pool and outlives it.
        pf::AutoreleasePool pool;
        run(CCRepeat::actionWithAction(part, 2), a);
        LogCapture log;
        manager()->addAction(part, c, false);
        EXPECT_TRUE(log.contains("already running"));
        EXPECT_EQ(manager()->numberOfRunningActionsInTarget(c), 0u);
        // Drops the manager's reference to the repeat. Together with the end of the pool this
        // destroys it, and only that frees the part.
        a->stopAllActions();
    }
    // Once it is gone, the part is free again.
    run(part, c);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(c), 1u);
}

TEST_F(ActionsTest, CopiesAreIdleDeepAndKeepTheTag) {
    ColorNode* a = node();
    ColorNode* b = node();
    auto* seq = CCSequence::actionOne(CCMoveBy::actionWithDuration(1, P(10, 0)), CCRotateBy::actionWithDuration(1, 90));
    seq->setTag(7);
    run(seq, a);
    // The copy is taken in the middle of a run, when the move is over and the turn half done, so
    // any progress that leaks into the copy would be visible.
    tick(1.5f);
    pf::Ref<CCSequence> copy = pf::Ref<CCSequence>::adopt(static_cast<CCSequence*>(seq->copy()));
    EXPECT_EQ(copy->tag(), 7);
    EXPECT_EQ(copy->target(), nullptr);
    EXPECT_EQ(copy->elapsed(), 0.0f);
    // The parts are copied too. Otherwise the two sequences would drive the same move on different
    // nodes.
    EXPECT_NE(copy->one(), seq->one());
    run(copy, b);
    // One tick serves both: the original reaches its 2 seconds and a full turn of 90, while the
    // copy is at 0.5 seconds, halfway through its move and not yet turning.
    tick(0.5f);
    EXPECT_FLOAT_EQ(a->rotation(), 90.0f);
    expectValues(pos(b), {5, 0}, "copy");
    EXPECT_FLOAT_EQ(b->rotation(), 0.0f);
}

TEST_F(ActionsTest, AbsolutePathsStayAbsoluteWhenRepeatedOrCopied) {
    ccBezierConfig path{P(100, 0), P(60, 50), P(100, 50)};
    struct Case {
        const char* name;
        CCActionInterval* action;
    } cases[] = {
        {"JumpTo", CCJumpTo::actionWithDuration(1, P(100, 0), 20, 1)},
        {"BezierTo", CCBezierTo::actionWithDuration(1, path)},
    };
    for (const Case& c : cases) {
        ColorNode* n = node();
        // The start lies 50 points from the goal, which tells a goal from an offset: an action
        // that kept 50 as its offset would end the second round at x = 150.
        n->setPosition(P(50, 0));
        auto* repeat = CCRepeat::actionWithAction(c.action, 2);
        repeat->startWithTarget(n);
        // Half of two rounds is the exact end of the first.
        repeat->update(0.5f);
        expectValues(pos(n), {100, 0}, std::string(c.name) + " first end");
        repeat->update(1);
        expectValues(pos(n), {100, 0}, std::string(c.name) + " second end");

        // A copy taken after a start heads for the same point.
        ColorNode* m = node();
        // The inner action has been started by now and may hold values worked out from the first
        // node. The copy begins at (0, 0) and must still arrive at (100, 0).
        pf::Ref<pf::Object> copy = pf::Ref<pf::Object>::adopt(repeat->innerAction()->copy());
        auto* again = static_cast<CCActionInterval*>(copy.get());
        again->startWithTarget(m);
        again->update(1);
        expectValues(pos(m), {100, 0}, std::string(c.name) + " copy");
    }
}

// ---------------------------------------------------------------------------
// Instant actions

TEST_F(ActionsTest, InstantActionsActWhenStarted) {
    struct Case {
        const char* name;
        CCFiniteTimeAction* action;
        std::function<void(ColorNode*)> setup;
        Values (*read)(CCNode*);
        Values expected;
    } cases[] = {
        {"Show", CCShow::action(), [](ColorNode* n) { n->setVisible(false); }, shown, {1}},
        {"Hide", CCHide::action(), [](ColorNode*) {}, shown, {0}},
        {"Toggle on", CCToggleVisibility::action(), [](ColorNode* n) { n->setVisible(false); }, shown, {1}},
        {"Toggle off", CCToggleVisibility::action(), [](ColorNode*) {}, shown, {0}},
        {"Place", CCPlace::actionWithPosition(P(7, 8)), [](ColorNode*) {}, pos, {7, 8}},
        {"Place reversed places again",
         CCPlace::actionWithPosition(P(7, 8))->reverse(),
         [](ColorNode*) {},
         pos,
         {7, 8}},
    };
    for (Case& c : cases) {
        ColorNode* n = node();
        c.setup(n);
        // Instant actions report a true 0, unlike interval actions, whose zero is raised.
        EXPECT_EQ(c.action->duration(), 0.0f) << c.name;
        run(c.action, n);
        expectValues(c.read(n), c.expected, c.name);
        // The tick that runs the action also removes it, so nothing is left on the manager.
        EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u) << c.name;
    }
}

TEST_F(ActionsTest, CallFuncKeepsItsTargetAndDescribesItself) {
    pf::Ref<Recorder> r = pf::make<Recorder>();
    {
        // Lets the autoreleased action be destroyed at the closing brace, so that the last check
        // can show that its reference to r went with it.
        pf::AutoreleasePool pool;
        auto* call = CCCallFunc::actionWithTarget(r, callfunc_selector(Recorder::plain));
        call->setTag(3);
        EXPECT_EQ(r->retainCount(), 2u);
        pf::Ref<pf::Object> copy = pf::Ref<pf::Object>::adopt(call->copy());
        // One for the test, one for the action and one for the copy: a copied callback keeps the
        // target alive by itself.
        EXPECT_EQ(r->retainCount(), 3u);
        const std::string d = call->description();
        EXPECT_EQ(d.rfind("<CCCallFunc = ", 0), 0u) << d;
        // Recorder declares no class name of its own, so the description shows the inherited one,
        // Object. The address in the middle changes from run to run and is left out of the
        // comparison.
        EXPECT_NE(d.find(" | Tag = 3 | target = Object | selector = Recorder::plain>"), std::string::npos) << d;
    }
    EXPECT_EQ(r->retainCount(), 1u);
}

TEST_F(ActionsTest, CallbackThatStopsItsNodeMidSequence) {
    ColorNode* n = node();
    run(CCSequence::actions({CCMoveBy::actionWithDuration(1, P(10, 0)),
                             CCCallBlockN::actionWithBlock([](CCNode* node) { node->stopAllActions(); }),
                             CCMoveBy::actionWithDuration(1, P(0, 10))}),
        n);
    // The block runs while the sequence is still inside its own step. It takes that sequence off
    // the manager, which must neither break the step nor let the third part begin.
    tick(1.0f);
    tick(0.5f);
    tick(0.5f);
    expectValues(pos(n), {10, 0}, "stopped");
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u);
}

// ---------------------------------------------------------------------------
// Repeat forever, speed, follow, orbit camera, tween

TEST_F(ActionsTest, RepeatForeverRestartsAtTheEndOfEachRun) {
    ColorNode* n = node();
    auto* forever = CCRepeatForever::actionWithAction(CCMoveBy::actionWithDuration(1, P(10, 0)));
    run(forever, n);
    // Each run starts from where the node stands, so the position keeps growing over the ends at
    // 10 and 20 without a jump back.
    for (float x : {5.0f, 10.0f, 15.0f, 20.0f, 25.0f}) {
        tick(0.5f);
        EXPECT_FLOAT_EQ(n->position().x, x);
    }
    EXPECT_FALSE(forever->isDone());
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 1u);
    EXPECT_STREQ(forever->reverse()->innerAction()->className(), "CCMoveBy");
    // The inner move has no reverse, so the loop around it has none either and answers null
    // instead of wrapping a null action.
    EXPECT_EQ(CCRepeatForever::actionWithAction(CCMoveTo::actionWithDuration(1, P(1, 1)))->reverse(), nullptr);
}

// A loop run by the manager shows, after every step, exactly what its action
// stepped by hand shows: each step through the action's own step, and at each
// end a restart stepped with duration + dt - elapsed, which only clears the
// restarted action's first tick.
TEST_F(ActionsTest, ALoopRunByTheManagerShowsWhatItsActionSteppedByHandShows) {
    // Frames of a 60 Hz display, steps that land on the ends of parts (0.7,
    // 1.15, 1.45, 1.8), a long one and 30 Hz frames; then uneven frames with
    // now and then a frame of no time or a stall of up to two loops.
    std::vector<float> steps = {0.0f};  // the first step counts no time
    steps.insert(steps.end(), 30, 1.0f / 60.0f);
    // The 30 frames before this add up to 0.5 seconds. Adding 0.2 gives 0.7, then 0.45 gives 1.15,
    // and 0.65 gives 1.8, the end of the loop. Then 0.7 and 0.45 meet the first two ends again,
    // and 1.1 runs over the end of the loop.
    for (float dt : {0.2f, 0.45f, 0.65f, 0.7f, 0.45f, 1.1f, 0.05f}) steps.push_back(dt);
    steps.insert(steps.end(), 90, 1.0f / 30.0f);
    // A fixed seed, so every run of the test uses the same steps and a failure can be repeated.
    uint32_t seed = 54321;
    const auto unit = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // Dropping 8 bits leaves 24, which a float holds exactly. Scaled by 2 to the power of -24
        // the result lies from 0 up to but not including 1.
        return static_cast<float>(seed >> 8) * 0x1p-24f;
    };
    while (steps.size() < 10000) {
        const float kind = unit();
        // About 1 step in 100 takes no time and 2 in 100 last up to 3.6 seconds, twice the loop of
        // 1.8. The others are 60 Hz or 30 Hz frames stretched by a factor from 0.5 to 1.5, so 1/60
        // becomes between 8 and 25 milliseconds.
        if (kind < 0.01f) {
            steps.push_back(0.0f);
        } else if (kind < 0.03f) {
            steps.push_back(unit() * 3.6f);
        } else {
            steps.push_back((kind < 0.5f ? 1.0f / 60.0f : 1.0f / 30.0f) * (0.5f + unit()));
        }
    }

    auto* sequence = static_cast<CCActionInterval*>(CCSequence::actions({
        CCMoveBy::actionWithDuration(0.7f, P(40, 10)),
        CCEaseInOut::actionWithAction(CCScaleTo::actionWithDuration(0.45f, 1.5f), 2),
        CCFadeTo::actionWithDuration(0.3f, 20),
        CCRotateBy::actionWithDuration(0.35f, 90),
    }));
    // Copied before anything has started, so the manager and the hand-driven side begin from equal
    // but separate actions.
    pf::Ref<CCActionInterval> byHand =
        pf::Ref<CCActionInterval>::adopt(static_cast<CCActionInterval*>(sequence->copy()));
    ColorNode* looped = node();
    ColorNode* stepped = node();
    // Added without the usual tick of 0, because the list of steps begins with one and both sides
    // have to receive the same steps.
    manager()->addAction(CCRepeatForever::actionWithAction(sequence), looped, false);
    byHand->startWithTarget(stepped);

    const auto bits = [](CCNode* n) {
        std::vector<uint32_t> b;
        // Compares bit patterns, without any tolerance: the smallest rounding difference counts,
        // and even 0 and -0 are told apart.
        for (float f : all(n)) b.push_back(std::bit_cast<uint32_t>(f));
        return b;
    };
    float now = 0.0f;
    for (size_t i = 0; i < steps.size(); ++i) {
        const float dt = steps[i];
        tick(dt);
        byHand->step(dt);
        if (byHand->isDone()) {
            const float left = byHand->duration() + dt - byHand->elapsed();
            // Restarts from where the node now stands, so the moves and turns of all loops add up,
            // and a difference in any loop would stay visible afterwards.
            byHand->startWithTarget(stepped);
            byHand->step(left);
        }
        now += dt;
        // Stops at the first difference, since all later steps would differ because of it. The
        // running time only serves the message.
        ASSERT_EQ(bits(looped), bits(stepped)) << "step " << i << " (" << dt << " s, about " << now << " s in)";
    }
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(looped), 1u);
}

// A part that stops every action of its node, the loop with it, from inside
// the loop's step.
struct StopsItsNode : CCActionInterval {
    using CCActionInterval::CCActionInterval;
    void update(float t) override {
        // The limit lies between two frames. This part begins at 0.5 seconds, so frame 60 gives
        // 1.0 - 0.5 = 0.5 and goes on, while frame 61 gives about 0.517 and stops. The distance on
        // both sides keeps rounding from shifting it to another frame.
        if (t > 0.508f) target_->stopAllActions();
    }
};

TEST_F(ActionsTest, ALoopStoppedByItsOwnPartLetsGoCleanly) {
    ColorNode* n = node();
    // Held by the test, because the loop lets go of the sequence when it is stopped and the checks
    // below still read it.
    pf::Ref<CCSequence> sequence = CCSequence::actionOne(CCMoveBy::actionWithDuration(0.5f, P(10, 0)),
                                                         pf::autoreleased<StopsItsNode>(1.0f));
    run(CCRepeatForever::actionWithAction(sequence), n);
    // 1.5 seconds in all, well past frame 61, so the later ticks would reveal a loop that is still
    // being stepped.
    for (int i = 0; i < 90; ++i) tick(1.0f / 60.0f);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u);
    // The sequence ran up to the step that stopped it, and runs on its own afterwards.
    EXPECT_NEAR(sequence->elapsed(), 61.0f / 60.0f, 1e-4);
    const float x = n->position().x;
    pf::Ref<CCSequence> again = pf::Ref<CCSequence>::adopt(static_cast<CCSequence*>(sequence->copy()));
    run(again, n);
    tick(0.0f);
    // Half of the 0.5 second move, so 5 of its 10 points, counted from where the stopped run left
    // the node.
    tick(0.25f);
    EXPECT_NEAR(n->position().x, x + 5.0f, 1e-3);
}

TEST_F(ActionsTest, SpeedScalesTheStepsOfItsAction) {
    ColorNode* n = node();
    auto* speed = CCSpeed::actionWithAction(CCMoveBy::actionWithDuration(1, P(10, 0)), 2);
    run(speed, n);
    // 0.25 seconds at double speed count as 0.5. The new factor then applies to later time only:
    // 0.5 * 0.5 = 0.25 more gives 7.5 points, and another 0.5 passes the end and is held at 10.
    tick(0.25f);
    EXPECT_FLOAT_EQ(n->position().x, 5.0f);
    speed->setSpeed(0.5f);
    tick(0.5f);
    EXPECT_FLOAT_EQ(n->position().x, 7.5f);
    tick(1.0f);
    EXPECT_FLOAT_EQ(n->position().x, 10.0f);
    EXPECT_EQ(manager()->numberOfRunningActionsInTarget(n), 0u);
}

TEST_F(ActionsTest, OrbitCameraMovesTheEyeAroundTheCentre) {
    ColorNode* n = node();
    // The action takes its radius in units of the camera's default eye distance, so 100 points are
    // divided by it here and multiplied back when the radius is read below.
    const float radius = 100.0f / CCCamera::getZEye();  // 100 points
    // The 90 is the sweep in degrees. It carries the eye from straight in front, (0, 0, 100), to
    // the side, (100, 0, 0), at the same distance.
    auto* orbit = CCOrbitCamera::actionWithDuration(1, radius, 0, 0, 90, 0, 0);
    orbit->startWithTarget(n);
    float x, y, z;
    for (const auto& [t, expected] : {std::pair<float, Values>{0, {0, 0, 100}}, {1, {100, 0, 0}}}) {
        orbit->update(t);
        n->camera()->eyeX(&x, &y, &z);
        expectValues({x, y, z}, expected, "eye");
    }
    float r, zenith, azimuth;
    orbit->sphericalRadius(&r, &zenith, &azimuth);
    EXPECT_NEAR(r * CCCamera::getZEye(), 100.0f, 1e-3);
    // The orbit ended on the x axis, a quarter turn away from the z axis, which is half of pi in
    // radians.
    EXPECT_NEAR(zenith, 1.5707964f, 1e-5);
    EXPECT_STREQ(orbit->reverse()->className(), "CCReverseTime");
}

// The follow action reads the window size from the director's view.
class FollowTest : public kl::GLTest {
protected:
    void SetUp() override {
        kl::GLTest::SetUp();
        EAGLView* view = EAGLView::viewWithFrame(CGRectMake(0, 0, 480, 320));
        ASSERT_NE(view, nullptr);
        // The view of 480 by 320 sets the window size and so the centre (240, 160) that the
        // expected positions are worked out from. It has to be in place before a follow action is
        // created.
        CCDirector::sharedDirector()->setOpenGLView(view);
    }
    void TearDown() override {
        // The shared objects go first and the base fixture last, so they are released while what
        // it set up still exists.
        CCDirector::purgeSharedDirector();
        CCActionManager::purgeSharedManager();
        CCScheduler::purgeSharedScheduler();
        kl::GLTest::TearDown();
    }
};

TEST_F(FollowTest, KeepsTheFollowedNodeCentredWithinTheWorld) {
    CCNode* hero = CCNode::node();
    // The hero has to be running: a follow counts as done once its node is not, as the last check
    // shows after onExit.
    hero->onEnter();
    // The layer moves by centre minus hero: 240 - 100 = 140 and 160 - 50 = 110. A world of 1000 by
    // 320 limits x to between 480 - 1000 = -520 and 0, and y to 0. So the hero at 100 gives 140,
    // held at 0; at 600 gives -360; at 990 gives -750, held at -520. In a world smaller than the
    // screen the layer does not move at all.
    struct Case {
        const char* name;
        CCFollow* follow;
        CGPoint heroAt;
        CGPoint layerAt;
    } cases[] = {
        {"no boundary", CCFollow::actionWithTarget(hero), P(100, 50), P(140, 110)},
        {"wide world, left edge", CCFollow::actionWithTarget(hero, CGRectMake(0, 0, 1000, 320)), P(100, 50), P(0, 0)},
        {"wide world, inside", CCFollow::actionWithTarget(hero, CGRectMake(0, 0, 1000, 320)), P(600, 200), P(-360, 0)},
        {"wide world, right edge", CCFollow::actionWithTarget(hero, CGRectMake(0, 0, 1000, 320)), P(990, 0),
         P(-520, 0)},
        {"world smaller than the screen", CCFollow::actionWithTarget(hero, CGRectMake(0, 0, 200, 100)), P(600, 200),
         P(5, 5)},
    };
    for (const Case& c : cases) {
        // The second round uses a copy, which has to carry the boundary and its derived limits
        // along with the followed node.
        for (bool copied : {false, true}) {
            CCNode* layer = CCNode::node();
            // A position that no other case expects, so a layer that was left alone can be told
            // from one that was moved to 0.
            layer->setPosition(P(5, 5));
            hero->setPosition(c.heroAt);
            pf::Ref<CCAction> follow = copied ? pf::Ref<CCAction>::adopt(static_cast<CCAction*>(c.follow->copy()))
                                              : pf::Ref<CCAction>(c.follow);
            run(follow, layer);
            expectValues(pos(layer), {c.layerAt.x, c.layerAt.y}, std::string(c.name) + (copied ? " (copy)" : ""));
            EXPECT_FALSE(follow->isDone());
            // Takes the action off this layer, as a follow does not end by itself while the hero
            // is running.
            layer->stopAllActions();
        }
    }
    hero->onExit();
    EXPECT_TRUE(cases[0].follow->isDone());
}

// A node with a float property of its own, registered for tweens.
struct Gauge : CCNode {
    PF_CLASS(Gauge)
    float level = 0;
};

TEST_F(ActionsTest, TweenSetsAPropertyByKey) {
    ColorNode* n = node();
    auto* spin = CCActionTween::actionWithDuration(1, "rotation", 0, 90);
    spin->startWithTarget(n);
    spin->update(0.5f);
    EXPECT_FLOAT_EQ(n->rotation(), 45.0f);
    auto* fade = CCActionTween::actionWithDuration(1, "opacity", 255, 0);
    fade->startWithTarget(n);
    // Halfway from 255 to 0 is 127.5, cut to 127 for the byte property.
    fade->update(0.5f);
    EXPECT_EQ(n->opacity_, 127);
    CCActionInterval* back = spin->reverse();
    back->startWithTarget(n);
    // The reverse runs from 90 to 0, so a quarter of the way is 90 - 22.5 = 67.5.
    back->update(0.25f);
    EXPECT_FLOAT_EQ(n->rotation(), 67.5f);

    // The setter reports whether the node took the value. Returning false marks the property as
    // missing on that node.
    CCFloatProperties::registerProperty("level", [](CCNode* node, float v) {
        // Any node can be the target of a tween with this key, so the type has to be checked
        // before the field is written.
        auto* g = dynamic_cast<Gauge*>(node);
        if (g) g->level = v;
        return g != nullptr;
    });
    Gauge* g = pf::autoreleased<Gauge>();
    run(CCActionTween::actionWithDuration(2, "level", 10, 20), g);
    // Half of the 2 seconds, so halfway from 10 to 20.
    tick(1);
    EXPECT_FLOAT_EQ(g->level, 15.0f);

    // A key the target does not have: one log line, nothing set.
    LogCapture log;
    CCNode* plain = CCNode::node();
    // Three ways to fail: a registered key whose setter turns the node down, a colour property on
    // a node without colour, and a key that nobody registered.
    for (const char* key : {"level", "opacity", "nonsense"}) {
        auto* tween = CCActionTween::actionWithDuration(1, key, 0, 1);
        tween->startWithTarget(plain);
        tween->update(0.5f);
        tween->update(1);
    }
    // Each of the three tweens was updated twice, so three lines mean that a tween reports its
    // missing property once and not on every update.
    EXPECT_EQ(log.lines.size(), 3u);
    EXPECT_TRUE(log.contains("has no float property \"nonsense\""));
}

}  // namespace
