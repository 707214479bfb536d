// Frame animation and flips on sprites.

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionManager.h"
#include "engine/core/actions/CCAnimate.h"
#include "engine/core/actions/CCRepeatForever.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/sprites/CCAnimation.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "platform/foundation/Value.h"

namespace {

// Each test gets a new fixture object, so the sprite starts on its original rectangle. The action
// manager and scheduler are shared singletons that outlive a test and must be purged.
class AnimateTest : public testing::Test {
protected:
    void SetUp() override {
        // Four 10 x 10 frames side by side, a quarter of a second each.
        pf::Array* frames = pf::Array::create();
        // The rectangles start at x = 0, 10, 20 and 30. They have to differ, because a frame
        // without a texture can only be told apart by its rectangle.
        for (int i = 0; i < 4; ++i)
            frames->addObject(CCSpriteFrame::frameWithTexture(nullptr, CGRectMake(10.0f * i, 0, 10, 10)));
        animation = CCAnimation::animationWithFrames(frames, 0.25f);
        // The original rectangle at (100, 100) lies outside the strip of frames, so shown() cannot
        // mistake it for one of them.
        sprite = CCSprite::spriteWithTexture(nullptr, original);
    }
    // LoopsUnderRepeatForever ends with its action still running. Without the purge, that action
    // would carry over into the next test.
    void TearDown() override {
        CCActionManager::purgeSharedManager();
        CCScheduler::purgeSharedScheduler();
    }

    static void tick(float dt) { CCScheduler::sharedScheduler()->tick(dt); }
    // The zero-length tick starts the action, so frame 0 is on the sprite before time advances.
    // Later ticks then count from progress 0.
    void run(CCAction* action) {
        CCActionManager::sharedManager()->addAction(action, sprite, false);
        tick(0);
    }
    CCSpriteFrame* frame(size_t i) const { return static_cast<CCSpriteFrame*>(animation->frames()->objectAtIndex(i)); }
    // The index of the displayed frame, -1 for the original one, -2 for anything else.
    int shown() const {
        for (size_t i = 0; i < animation->frames()->count(); ++i)
            if (sprite->isFrameDisplayed(frame(i))) return int(i);
        return sprite->textureRect() == original ? -1 : -2;
    }

    const CGRect original = CGRectMake(100, 100, 10, 10);
    CCAnimation* animation = nullptr;
    CCSprite* sprite = nullptr;
};

TEST_F(AnimateTest, FrameAtProgress) {
    auto* animate = CCAnimate::actionWithAnimation(animation);
    EXPECT_EQ(animate->duration(), 1.0f);
    // Started by hand and not through the manager, so that update() can be given progress values
    // outside 0..1.
    animate->startWithTarget(sprite);
    // The index is the whole part of t * 4, held within 0..3: 0.24 gives 0.96 and so 0, 0.25 gives
    // exactly 1. At t = 1 the product is 4, one past the end, and the last frame stays.
    const std::pair<float, int> cases[] = {{0, 0},     {0.24f, 0}, {0.25f, 1}, {0.5f, 2},
                                           {0.99f, 3}, {1, 3},     {-0.2f, 0}, {1.5f, 3}};
    for (const auto& [t, index] : cases) {
        animate->update(t);
        EXPECT_EQ(shown(), index) << "t = " << t;
    }
}

TEST_F(AnimateTest, StepsThroughTheFramesAndRestoresTheOriginal) {
    for (bool restore : {true, false}) {
        sprite->setTextureRect(original);
        run(CCAnimate::actionWithAnimation(animation, restore));
        EXPECT_EQ(shown(), 0);
        for (int index : {1, 2, 3}) {
            tick(0.25f);
            EXPECT_EQ(shown(), index) << restore;
        }
        tick(0.25f);  // the end: stopped
        EXPECT_EQ(shown(), restore ? -1 : 3);
        EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
    }

    // Stopped half-way.
    sprite->setTextureRect(original);
    // Four frames over 2 seconds last 0.5 each instead of the animation's own 0.25, so one second
    // in, progress is 0.5 and frame 2 shows.
    auto* animate = CCAnimate::actionWithDuration(2, animation, true);
    run(animate);
    tick(1);
    EXPECT_EQ(shown(), 2);
    sprite->stopAction(animate);
    animate->stop();
    EXPECT_EQ(shown(), -1);
}

TEST_F(AnimateTest, LoopsUnderRepeatForever) {
    // Starting shows frame 0, so the first tick already gives 1. The fourth tick completes the 1
    // second loop and must show frame 0 of the next round, not frame 3 again.
    run(CCRepeatForever::actionWithAction(CCAnimate::actionWithAnimation(animation)));
    std::string seen;
    for (int i = 0; i < 8; ++i) {
        tick(0.25f);
        seen += std::to_string(shown());
    }
    EXPECT_EQ(seen, "12301230");
}

TEST_F(AnimateTest, AnimationWithoutFramesDoesNothing) {
    // Covers an animation without frames and no animation at all. The cast gives both list
    // elements the same type. shown() still searches the fixture's four frames, so -1 means the
    // sprite was left untouched.
    for (CCAnimation* empty : {CCAnimation::animationWithFrames(nullptr, 0.5f), static_cast<CCAnimation*>(nullptr)}) {
        auto* animate = CCAnimate::actionWithAnimation(empty);
        EXPECT_LE(animate->duration(), FLT_EPSILON);
        run(animate);
        tick(0.1f);
        EXPECT_EQ(shown(), -1);
        EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
        EXPECT_NE(animate->reverse(), nullptr);
    }
}

TEST_F(AnimateTest, ReverseCopiesTheFramesBackwardsAndCopySharesTheAnimation) {
    auto* animate = CCAnimate::actionWithDuration(3, animation, false);
    auto* back = static_cast<CCAnimate*>(animate->reverse());
    EXPECT_EQ(back->duration(), 3.0f);
    CCAnimation* reversed = back->animation();
    ASSERT_EQ(reversed->frames()->count(), 4u);
    // The delay is carried over from the animation, even though this action was stretched to 3
    // seconds.
    EXPECT_EQ(reversed->delay(), 0.25f);
    for (size_t i = 0; i < 4; ++i) {
        auto* f = static_cast<CCSpriteFrame*>(reversed->frames()->objectAtIndex(i));
        // The frames are new objects with equal rectangles, in mirrored order: index 0 matches the
        // old index 3.
        EXPECT_NE(f, frame(3 - i));
        EXPECT_EQ(f->rect(), frame(3 - i)->rect());
    }
    run(back);
    tick(3);
    EXPECT_EQ(shown(), 0);  // no restore

    // copy() returns a reference the caller owns, so it is adopted without a further retain.
    pf::Ref<pf::Object> copy = pf::Ref<pf::Object>::adopt(animate->copy());
    EXPECT_EQ(static_cast<CCAnimate*>(copy.get())->animation(), animation);
    EXPECT_EQ(static_cast<CCAnimate*>(copy.get())->duration(), 3.0f);
}

// There is nothing to assert: the test passes if a plain node goes through start, update and stop,
// and through a flip, without a crash.
TEST_F(AnimateTest, NonSpriteTargetsAreLeftAlone) {
    CCNode* node = CCNode::node();
    auto* animate = CCAnimate::actionWithAnimation(animation);
    animate->startWithTarget(node);
    animate->update(0.5f);
    animate->stop();
    CCFlipX::actionWithFlipX(true)->startWithTarget(node);
}

// Flips are instant, so the zero-length tick inside run() is enough to apply them.
TEST_F(AnimateTest, FlipsSetTheSpriteAndReverseToTheOpposite) {
    run(CCFlipX::actionWithFlipX(true));
    run(CCFlipY::actionWithFlipY(true));
    EXPECT_TRUE(sprite->flipX());
    EXPECT_TRUE(sprite->flipY());
    run(CCFlipX::actionWithFlipX(true)->reverse());
    EXPECT_FALSE(sprite->flipX());
    run(CCFlipY::actionWithFlipY(true)->reverse());
    EXPECT_FALSE(sprite->flipY());
}

}  // namespace
