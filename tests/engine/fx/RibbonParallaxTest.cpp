#include <gtest/gtest.h>

#include "engine/core/nodes/CCScene.h"
#include "engine/fx/CCParallaxNode.h"
#include "engine/fx/CCRibbon.h"
#include "tests/engine/fx/FxTestSupport.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/ImageFixtures.h"
#include "tests/helpers/TempDir.h"

namespace {

class RibbonTest : public klfx::DirectorTest {
protected:
    void SetUp() override {
        klfx::DirectorTest::SetUp();
        ASSERT_TRUE(kltex::writePNGFile(dir_.file("band.png"), kl::solidImage(8, 8, 255, 255, 255, 255)));
    }
    CCRibbon* ribbon(float fade) {
        return CCRibbon::ribbonWithWidth(4, dir_.file("band.png"), 16, ccc4(255, 0, 0, 255), fade);
    }
    kl::TempDir dir_{"kl-ribbon"};
};

TEST_F(RibbonTest, PointsFillSegmentsThatRollOver) {
    CCRibbon* r = ribbon(1.0f);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->contentSizeInPixels(), CGSizeMake(8, 8));
    r->addPointAt(CGPointMake(0, 0), 4);
    EXPECT_EQ(r->segments()[0]->end, 0u);  // the first point draws nothing
    r->update(0.01f);
    r->addPointAt(CGPointMake(10, 0), 4);
    // The second point makes the first quad: slot 0 from the first point, slot 1 the new one.
    const CCRibbonSegment* s = r->segments()[0];
    ASSERT_EQ(s->end, 2u);
    EXPECT_NEAR(s->verts[1], 2, 1e-4);   // half width on one side of (0, 0)
    EXPECT_NEAR(s->verts[4], -2, 1e-4);  // and on the other
    EXPECT_NEAR(s->verts[6], 10, 1e-4);
    EXPECT_FLOAT_EQ(s->coords[5], 10.0f / 16);  // v grows with length over texture length

    for (int i = 2; i < 50; ++i) {
        r->update(0.01f);
        r->addPointAt(CGPointMake(10.0f * float(i), 0), 4);
    }
    ASSERT_EQ(r->segments().size(), 1u);
    EXPECT_EQ(r->segments()[0]->end, 50u);
    // The 51st point starts a second segment whose slot 0 repeats the 50th.
    r->update(0.01f);
    r->addPointAt(CGPointMake(500, 0), 4);
    ASSERT_EQ(r->segments().size(), 2u);
    const CCRibbonSegment* second = r->segments()[1];
    EXPECT_EQ(second->end, 2u);
    EXPECT_FLOAT_EQ(second->verts[0], r->segments()[0]->verts[49 * 6]);
    EXPECT_FLOAT_EQ(second->creationTime[0], r->segments()[0]->creationTime[49]);
    EXPECT_NE(second->description().find("| end = 2, begin = 0>"), std::string::npos);
}

TEST_F(RibbonTest, FadedPointsAreSkippedAndSegmentsReused) {
    CCScene* scene = CCScene::node();
    CCRibbon* r = ribbon(0.1f);
    scene->addChild(r);
    director_->runWithScene(scene);
    frame();
    for (int i = 0; i <= 50; ++i) {
        r->update(0.001f);
        r->addPointAt(CGPointMake(float(i), 24), 4);
    }
    ASSERT_EQ(r->segments().size(), 2u);
    frame();  // draws: every point is still young
    EXPECT_EQ(r->segments()[0]->begin, 0u);
    r->update(1.0f);  // everything is older than the fade time
    frame();
    EXPECT_EQ(r->segments()[0]->begin, 50u);
    frame();
    EXPECT_TRUE(r->segments()[0]->finished);
    // The next segment change recycles the finished one.
    r->addPointAt(CGPointMake(60, 24), 4);
    EXPECT_EQ(r->segments().size(), 1u);
    EXPECT_EQ(r->deletedSegments().size(), 1u);
    for (int i = 0; i < 50; ++i) r->addPointAt(CGPointMake(61.0f + float(i), 24), 4);
    EXPECT_EQ(r->segments().size(), 2u);
    EXPECT_TRUE(r->deletedSegments().empty());
    // A fade time of 0 neither divides by zero nor draws stale points.
    CCRibbon* instant = ribbon(0);
    scene->addChild(instant);
    instant->addPointAt(CGPointMake(0, 0), 2);
    instant->update(0.1f);
    instant->addPointAt(CGPointMake(5, 0), 2);
    frame();
    EXPECT_EQ(instant->segments()[0]->begin, 1u);
}

TEST_F(RibbonTest, MotionStreakAddsPointsPastTheThreshold) {
    CCScene* scene = CCScene::node();
    CCMotionStreak* streak = CCMotionStreak::streakWithFade(1, 10, dir_.file("band.png"), 4, 16, ccc4(0, 255, 0, 255));
    ASSERT_NE(streak, nullptr);
    scene->addChild(streak);
    director_->runWithScene(scene);
    frame();
    streak->setPosition(CGPointMake(10, 0));  // exactly the threshold: no point
    frame();
    EXPECT_EQ(streak->ribbon()->segments()[0]->end, 0u);
    streak->setPosition(CGPointMake(11, 0));
    frame();
    streak->setPosition(CGPointMake(30, 0));
    frame();
    EXPECT_EQ(streak->ribbon()->segments()[0]->end, 2u);
    // The ribbon is held where the world's origin is.
    EXPECT_EQ(streak->ribbon()->position(), CGPointMake(-30, 0));
}

TEST(ParallaxNode, ChildrenFollowTheirRatios) {
    CCNode* root = CCNode::node();
    CCParallaxNode* parallax = CCParallaxNode::node();
    root->addChild(parallax);
    CCNode* far = CCNode::node();
    CCNode* near = CCNode::node();
    CCNode* fixedChild = CCNode::node();
    parallax->addChild(far, 0, CGPointMake(0.5f, 0), CGPointZero);
    parallax->addChild(near, 1, CGPointMake(1, 1), CGPointMake(5, 6));
    parallax->addChild(fixedChild, 2, CGPointMake(0, 0), CGPointMake(1, 1));
    parallax->addChild(CCNode::node(), 0, 7);  // without a ratio: nothing
    EXPECT_EQ(parallax->children()->count(), 3u);
    EXPECT_EQ(near->position(), CGPointMake(5, 6));

    // The first visit places the children even at (0, 0).
    near->setPosition(CGPointMake(99, 99));
    root->visit();
    EXPECT_EQ(near->position(), CGPointMake(5, 6));

    root->setPosition(CGPointMake(60, 40));
    parallax->setPosition(CGPointMake(40, 0));
    root->visit();
    EXPECT_EQ(far->position(), CGPointMake(-50, -40));
    EXPECT_EQ(near->position(), CGPointMake(5, 6));
    EXPECT_EQ(fixedChild->position(), CGPointMake(-99, -39));

    // Removing: the record goes with the child; a node without a record still goes.
    parallax->removeChild(far, true);
    EXPECT_EQ(parallax->parallaxArray().size(), 2u);
    CCNode* stray = CCNode::node();
    parallax->CCNode::addChild(stray, 0, 0);
    parallax->removeChild(stray, true);
    EXPECT_EQ(stray->parent(), nullptr);
    parallax->removeAllChildrenWithCleanup(true);
    EXPECT_TRUE(parallax->parallaxArray().empty());
}

}  // namespace
