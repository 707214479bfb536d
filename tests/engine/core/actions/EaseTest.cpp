// Eases: the progress each family hands to its inner action, and their reverses.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/actions/CCActionEase.h"
#include "engine/core/actions/CCActionManager.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/nodes/CCNode.h"

namespace {

// Records the progress it is given.
struct ProgressProbe : CCActionInterval {
    PF_CLASS(ProgressProbe)
    ProgressProbe() : CCActionInterval(1) {}
    // The copy is owned by the caller, while reverse() returns an autoreleased probe. Both are new
    // objects, which lets a test tell a reversed inner action from the one it came from.
    pf::Object* copy() const override { return new ProgressProbe(); }
    CCActionInterval* reverse() const override { return pf::autoreleased<ProgressProbe>(); }
    void update(float t) override { last = t; }
    // Starts as NaN, which fails each comparison, so an ease that never forwards its progress
    // cannot pass by accident.
    float last = NAN;
};

// One row of the sample table. The factory receives the probe, so the test can read what the ease
// hands to its inner action.
struct EaseCase {
    const char* name;
    std::function<CCActionEase*(CCActionInterval*)> make;
    std::vector<std::pair<float, float>> samples;  // t -> f(t)
};

TEST(EaseTest, EachFamilyAtSamplePoints) {
    using A = CCActionInterval*;
    // Some rows worked out: InOut with rate 2 at 0.25 is 0.5 * 0.5^2 = 0.125, and at 0.75 it is 1
    // - 0.125 = 0.875. ExponentialIn at 0.5 is 2^-5 - 0.001 = 0.03025, which is why it ends at
    // 0.999 and not 1. BounceIn mirrors BounceOut: 1 - 0.765625 = 0.234375 at 0.5, and BounceInOut
    // at 0.25 is half of that. The Elastic and Back rows deliberately include values outside 0..1.
    const EaseCase cases[] = {
        {"Ease", [](A a) { return CCActionEase::actionWithAction(a); }, {{0.3f, 0.3f}}},
        {"In 2", [](A a) { return CCEaseIn::actionWithAction(a, 2); }, {{0.5f, 0.25f}, {1, 1}}},
        {"Out 2", [](A a) { return CCEaseOut::actionWithAction(a, 2); }, {{0.25f, 0.5f}, {1, 1}}},
        {"InOut 2",
         [](A a) { return CCEaseInOut::actionWithAction(a, 2); },
         {{0.25f, 0.125f}, {0.5f, 0.5f}, {0.75f, 0.875f}, {1, 1}}},
        {"InOut 3",
         [](A a) { return CCEaseInOut::actionWithAction(a, 3); },
         {{0.25f, 0.0625f}, {0.75f, 0.9375f}, {1, 1}}},
        {"InOut 2.5 stays defined",
         [](A a) { return CCEaseInOut::actionWithAction(a, 2.5f); },
         {{0.75f, 1 - 0.5f * std::pow(0.5f, 2.5f)}, {1, 1}}},
        {"ExponentialIn",
         [](A a) { return CCEaseExponentialIn::actionWithAction(a); },
         {{0, 0}, {0.5f, 0.03025f}, {1, 0.999f}}},
        {"ExponentialOut",
         [](A a) { return CCEaseExponentialOut::actionWithAction(a); },
         {{0, 0}, {0.5f, 0.96875f}, {1, 1}}},
        {"ExponentialInOut",
         [](A a) { return CCEaseExponentialInOut::actionWithAction(a); },
         {{0.25f, 0.015625f}, {0.75f, 0.984375f}}},
        {"SineIn", [](A a) { return CCEaseSineIn::actionWithAction(a); }, {{0, 0}, {0.5f, 0.2928932f}, {1, 1}}},
        {"SineOut", [](A a) { return CCEaseSineOut::actionWithAction(a); }, {{0.5f, 0.7071068f}, {1, 1}}},
        {"SineInOut",
         [](A a) { return CCEaseSineInOut::actionWithAction(a); },
         {{0.25f, 0.1464466f}, {0.5f, 0.5f}, {1, 1}}},
        {"ElasticIn", [](A a) { return CCEaseElasticIn::actionWithAction(a); }, {{0, 0}, {0.5f, -0.015625f}, {1, 1}}},
        {"ElasticOut", [](A a) { return CCEaseElasticOut::actionWithAction(a); }, {{0, 0}, {0.5f, 1.015625f}, {1, 1}}},
        {"ElasticInOut, period 0",
         [](A a) { return CCEaseElasticInOut::actionWithAction(a, 0); },
         {{0, 0}, {0.25f, 0.0119694f}, {1, 1}}},
        {"BounceIn", [](A a) { return CCEaseBounceIn::actionWithAction(a); }, {{0, 0}, {0.5f, 0.234375f}, {1, 1}}},
        {"BounceOut",
         [](A a) { return CCEaseBounceOut::actionWithAction(a); },
         {{0.2f, 0.3025f}, {0.5f, 0.765625f}, {0.85f, 0.94515625f}, {1, 1}}},
        {"BounceInOut",
         [](A a) { return CCEaseBounceInOut::actionWithAction(a); },
         {{0.25f, 0.1171875f}, {0.75f, 0.8828125f}, {1, 1}}},
        {"BackIn dips below 0",
         [](A a) { return CCEaseBackIn::actionWithAction(a); },
         {{0.42f, -0.1000040f}, {0.5f, -0.0876975f}, {1, 1}}},
        {"BackOut", [](A a) { return CCEaseBackOut::actionWithAction(a); }, {{0.5f, 1.0876975f}, {1, 1}}},
        {"BackInOut",
         [](A a) { return CCEaseBackInOut::actionWithAction(a); },
         {{0.25f, -0.0996818f}, {0.75f, 1.0996818f}, {1, 1}}},
    };
    CCNode* node = CCNode::node();
    for (const EaseCase& c : cases) {
        // A new probe for each row, so a value left by the previous ease cannot satisfy this one.
        auto* probe = pf::autoreleased<ProgressProbe>();
        CCActionEase* ease = c.make(probe);
        // The ease takes its duration from the inner action, which is 1 second for the probe.
        EXPECT_EQ(ease->duration(), 1.0f) << c.name;
        ease->startWithTarget(node);
        // Starting the ease must start the inner action on the same target, and stop() below must
        // clear it again.
        EXPECT_EQ(probe->target(), node) << c.name;
        for (const auto& [t, f] : c.samples) {
            ease->update(t);
            // The tolerance covers both float rounding and the expected values written with about
            // seven decimals.
            EXPECT_NEAR(probe->last, f, 2e-6) << c.name << " at " << t;
        }
        ease->stop();
        EXPECT_EQ(probe->target(), nullptr) << c.name;
    }
}

// Whole rates are multiplied out rather than raised with powf: the progress
// stays within one float step of the power, for t inside and outside 0..1 (an
// outer ease may overshoot), and an odd rate keeps the sign.
TEST(EaseTest, WholeRatesTrackThePower) {
    CCNode* node = CCNode::node();
    // One even and one odd rate, because they treat a negative t differently.
    for (const float rate : {2.0f, 3.0f}) {
        auto* probe = pf::autoreleased<ProgressProbe>();
        CCActionEase* ease = CCEaseIn::actionWithAction(probe, rate);
        ease->startWithTarget(node);
        // 201 samples from -0.2 to 1.2 in steps of 0.007, so both kinds of overshoot are covered.
        for (int i = -200; i <= 1200; i += 7) {
            const float t = static_cast<float>(i) / 1000.0f;
            ease->update(t);
            const float expected = std::pow(t, rate);
            // The allowed error is the gap between the expected value and the next larger float.
            // It shrinks with the value, so results close to 0 are held to a much finer limit than
            // a fixed tolerance would give.
            EXPECT_LE(std::fabs(probe->last - expected),
                      std::fabs(std::nextafter(expected, INFINITY) - expected))
                << "rate " << rate << " at " << t;
        }
        // -0.5 and its powers are exact in binary, so these can be compared for equality: the cube
        // is -0.125, the square 0.25.
        ease->update(-0.5f);
        EXPECT_EQ(probe->last, rate == 3.0f ? -0.125f : 0.25f);
    }
}

TEST(EaseTest, ElasticInOutKeepsThePeriodItChose) {
    // A period of 0 means that none was chosen. It stays 0 until the first update, which stores
    // 0.3 * 1.5 = 0.45 in the ease itself, so later updates and readers of period() see the chosen
    // value.
    auto* ease = CCEaseElasticInOut::actionWithAction(pf::autoreleased<ProgressProbe>(), 0);
    EXPECT_EQ(ease->period(), 0.0f);
    ease->startWithTarget(CCNode::node());
    ease->update(0.5f);
    EXPECT_EQ(ease->period(), 0.3f * 1.5f);
}

// Compares class names, because reverse() returns only the base type. In and Out swap, while the
// InOut families and the plain CCActionEase and CCEaseBounce reverse to their own class. CCEaseIn
// and CCEaseOut also keep their class, and the rate changes instead.
TEST(EaseTest, ReversesPairTheFamilies) {
    auto probe = [] { return pf::autoreleased<ProgressProbe>(); };
    struct Case {
        CCActionInterval* ease;
        const char* reverse;
    } cases[] = {
        {CCActionEase::actionWithAction(probe()), "CCActionEase"},
        {CCEaseIn::actionWithAction(probe(), 2), "CCEaseIn"},
        {CCEaseOut::actionWithAction(probe(), 2), "CCEaseOut"},
        {CCEaseInOut::actionWithAction(probe(), 2), "CCEaseInOut"},
        {CCEaseExponentialIn::actionWithAction(probe()), "CCEaseExponentialOut"},
        {CCEaseExponentialOut::actionWithAction(probe()), "CCEaseExponentialIn"},
        {CCEaseExponentialInOut::actionWithAction(probe()), "CCEaseExponentialInOut"},
        {CCEaseSineIn::actionWithAction(probe()), "CCEaseSineOut"},
        {CCEaseSineOut::actionWithAction(probe()), "CCEaseSineIn"},
        {CCEaseSineInOut::actionWithAction(probe()), "CCEaseSineInOut"},
        {CCEaseElasticIn::actionWithAction(probe(), 0.4f), "CCEaseElasticOut"},
        {CCEaseElasticOut::actionWithAction(probe(), 0.4f), "CCEaseElasticIn"},
        {CCEaseElasticInOut::actionWithAction(probe(), 0.4f), "CCEaseElasticInOut"},
        {CCEaseBounce::actionWithAction(probe()), "CCEaseBounce"},
        {CCEaseBounceIn::actionWithAction(probe()), "CCEaseBounceOut"},
        {CCEaseBounceOut::actionWithAction(probe()), "CCEaseBounceIn"},
        {CCEaseBounceInOut::actionWithAction(probe()), "CCEaseBounceInOut"},
        {CCEaseBackIn::actionWithAction(probe()), "CCEaseBackOut"},
        {CCEaseBackOut::actionWithAction(probe()), "CCEaseBackIn"},
        {CCEaseBackInOut::actionWithAction(probe()), "CCEaseBackInOut"},
    };
    for (const Case& c : cases) {
        CCActionInterval* r = c.ease->reverse();
        // Fatal on null, since the next lines dereference the result.
        ASSERT_NE(r, nullptr) << c.ease->className();
        EXPECT_STREQ(r->className(), c.reverse) << c.ease->className();
        auto* ease = static_cast<CCActionEase*>(r);
        ASSERT_NE(ease->innerAction(), nullptr);
        // The reversed ease must wrap the reverse of the inner action. Sharing the original would
        // have two eases driving the same object.
        EXPECT_NE(ease->innerAction(), static_cast<CCActionEase*>(c.ease)->innerAction());
    }
    // Undoing a power means inverting the rate: 4 becomes 1 / 4 = 0.25. InOut is symmetric and
    // keeps 4, and the elastic eases carry their period across.
    EXPECT_FLOAT_EQ(static_cast<CCEaseIn*>(CCEaseIn::actionWithAction(probe(), 4)->reverse())->rate(), 0.25f);
    EXPECT_FLOAT_EQ(static_cast<CCEaseInOut*>(CCEaseInOut::actionWithAction(probe(), 4)->reverse())->rate(), 4.0f);
    EXPECT_FLOAT_EQ(
        static_cast<CCEaseElasticOut*>(CCEaseElasticIn::actionWithAction(probe(), 0.4f)->reverse())->period(), 0.4f);

    // The general elastic ease has no opposite and answers null, so callers of reverse() must be
    // ready for that.
    EXPECT_EQ(CCEaseElastic::actionWithAction(probe())->reverse(), nullptr);
    // Around an action without a reverse.
    EXPECT_EQ(CCEaseIn::actionWithAction(CCMoveTo::actionWithDuration(1, CGPointMake(1, 1)), 2)->reverse(), nullptr);
}

// The whole chain: scheduler tick, manager, ease, move. Half-way through the 2 seconds the
// progress is 0.5, eased to 0.5^2 = 0.25, so x is 25 and not 50. The end must land exactly on 100
// and the manager must drop the action.
TEST(EaseTest, EasedMoveThroughTheManager) {
    CCNode* node = CCNode::node();
    CCActionManager::sharedManager()->addAction(
        CCEaseIn::actionWithAction(CCMoveTo::actionWithDuration(2, CGPointMake(100, 0)), 2), node, false);
    // Starts the action at progress 0, so that the next tick counts as a full second.
    CCScheduler::sharedScheduler()->tick(0);
    CCScheduler::sharedScheduler()->tick(1);
    EXPECT_FLOAT_EQ(node->position().x, 25.0f);
    CCScheduler::sharedScheduler()->tick(1);
    EXPECT_FLOAT_EQ(node->position().x, 100.0f);
    EXPECT_EQ(CCActionManager::sharedManager()->numberOfRunningActionsInTarget(node), 0u);
    // This test has no fixture to clean up after it, so it purges the shared objects itself.
    CCActionManager::purgeSharedManager();
    CCScheduler::purgeSharedScheduler();
}

}  // namespace
