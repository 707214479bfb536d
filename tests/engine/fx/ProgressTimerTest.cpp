/*
 * Checks the vertices a progress timer builds for its radial and bar types, how it treats
 * percentages, and the actions that animate them. The fixture adds a white 32 x 32 texture to the
 * director set-up, and most checks compare a timer's texture coordinates with lists worked out by
 * hand. setPercentage builds the vertices when the value changes and setType discards them, so a
 * test that needs vertices sets the type first. The last test runs a scene and reads pixels back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/nodes/CCScene.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/fx/CCProgressTimer.h"
#include "platform/graphics/Image.h"
#include "tests/engine/fx/FxTestSupport.h"

namespace {

class ProgressTimerTest : public klfx::DirectorTest {
protected:
    void SetUp() override {
        klfx::DirectorTest::SetUp();
        std::vector<uint8_t> px(32 * 32 * 4, 255);
        texture_ = pf::make<CCTexture2D>();
        texture_->initWithData(px.data(), kCCTexture2DPixelFormat_RGBA8888, 32, 32, CGSizeMake(32, 32));
    }
    std::vector<CGPoint> texCoords(const CCProgressTimer* timer) const {
        std::vector<CGPoint> out;
        for (const ccV2F_C4B_T2F& v : timer->vertexData()) out.push_back({v.u, v.v});
        return out;
    }
    pf::Ref<CCTexture2D> texture_;
};

// A size mismatch returns before the loop can index past the shorter list. It ends only this
// helper, so the calling test runs on.
void expectPoints(const std::vector<CGPoint>& actual, const std::vector<CGPoint>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-5) << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-5) << i;
    }
}

TEST_F(ProgressTimerTest, PercentageIsClampedAndRebuildsOnChange) {
    CCProgressTimer* timer = CCProgressTimer::progressWithTexture(texture_);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->vertexData().empty());
    EXPECT_EQ(timer->contentSize(), CGSizeMake(32, 32));
    timer->setPercentage(150);
    EXPECT_FLOAT_EQ(timer->percentage(), 100);
    timer->setPercentage(-5);
    EXPECT_FLOAT_EQ(timer->percentage(), 0);
    // A type change discards the vertices; the next change of value rebuilds them.
    timer->setPercentage(30);
    EXPECT_FALSE(timer->vertexData().empty());
    timer->setType(kCCProgressTimerTypeHorizontalBarLR);
    EXPECT_TRUE(timer->vertexData().empty());
    // 30 is already the percentage, so this is no change and the list stays empty after setType.
    timer->setPercentage(30);
    EXPECT_TRUE(timer->vertexData().empty());
}

TEST_F(ProgressTimerTest, RadialVertices) {
    CCProgressTimer* timer = CCProgressTimer::progressWithTexture(texture_);
    timer->setType(kCCProgressTimerTypeRadialCW);
    timer->setPercentage(25);
    // The order is centre, top middle, corners passed, end point. 25 percent is 90 degrees
    // clockwise from the top: corner (1, 0) lies at 45 degrees and the sweep ends at (1, 0.5).
    expectPoints(texCoords(timer), {{0.5f, 0.5f}, {0.5f, 0}, {1, 0}, {1, 0.5f}});
    // Positions: v grows downwards, y upwards.
    EXPECT_FLOAT_EQ(timer->vertexData()[2].x, 32);
    EXPECT_FLOAT_EQ(timer->vertexData()[2].y, 32);

    timer->setPercentage(100);
    expectPoints(texCoords(timer), {{0.5f, 0.5f}, {0.5f, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {0.5f, 0}});
    timer->setPercentage(0);
    // At 0 the end point falls on the start point, so the slice has no area.
    expectPoints(texCoords(timer), {{0.5f, 0.5f}, {0.5f, 0}, {0.5f, 0}});

    // Counter-clockwise at 25 percent passes the top-left corner.
    timer->setType(kCCProgressTimerTypeRadialCCW);
    timer->setPercentage(25);
    expectPoints(texCoords(timer), {{0.5f, 0.5f}, {0.5f, 0}, {0, 0}, {0, 0.5f}});
}

TEST_F(ProgressTimerTest, BarVertices) {
    struct Case {
        int32_t type;
        // Expected texture coordinates at 40 percent. v grows downwards, so the bar rising from
        // the bottom spans v from 0.6 to 1.
        std::vector<CGPoint> at40;
    } cases[] = {
        {kCCProgressTimerTypeHorizontalBarLR, {{0, 0}, {0, 1}, {0.4f, 0}, {0.4f, 1}}},
        {kCCProgressTimerTypeHorizontalBarRL, {{0.6f, 1}, {0.6f, 0}, {1, 1}, {1, 0}}},
        {kCCProgressTimerTypeVerticalBarBT, {{0, 0.6f}, {0, 1}, {1, 0.6f}, {1, 1}}},
        {kCCProgressTimerTypeVerticalBarTB, {{0, 0}, {0, 0.4f}, {1, 0}, {1, 0.4f}}},
    };
    for (const Case& c : cases) {
        // A fresh timer for each case: on a shared one, a second setPercentage(40) would not
        // rebuild what setType discarded.
        CCProgressTimer* timer = CCProgressTimer::progressWithTexture(texture_);
        timer->setType(c.type);
        timer->setPercentage(40);
        SCOPED_TRACE(c.type);
        expectPoints(texCoords(timer), c.at40);
    }
}

TEST_F(ProgressTimerTest, PremultipliedColourAndActions) {
    pf::Image* image = pf::Image::imageWithRGBA(4, 4, std::vector<uint8_t>(64, 200), true);
    pf::Ref<CCTexture2D> texture = pf::make<CCTexture2D>();
    ASSERT_TRUE(texture->initWithImage(image));
    ASSERT_TRUE(texture->hasPremultipliedAlpha());
    CCProgressTimer* timer = CCProgressTimer::progressWithTexture(texture);
    timer->sprite()->setOpacity(128);
    timer->setPercentage(50);
    const ccV2F_C4B_T2F& v = timer->vertexData()[0];
    // With premultiplied alpha the opacity scales the colour as well: 255 * 128 / 255 = 128.
    EXPECT_EQ(v.r, 128);
    EXPECT_EQ(v.g, 128);
    EXPECT_EQ(v.a, 128);

    timer->setPercentage(100);
    auto* to = CCProgressTo::actionWithDuration(1, 60);
    to->startWithTarget(timer);
    // update takes the elapsed share of the action, not seconds. Half way from 0 to 60 is 30;
    // below, half way from 40 to 60 is 50.
    to->update(0.5f);
    EXPECT_FLOAT_EQ(timer->percentage(), 30);  // from 0, not from 100
    timer->setPercentage(40);
    to->startWithTarget(timer);
    to->update(0.5f);
    EXPECT_FLOAT_EQ(timer->percentage(), 50);

    auto* fromTo = CCProgressFromTo::actionWithDuration(2, 10, 90);
    auto* back = dynamic_cast<CCProgressFromTo*>(fromTo->reverse());
    ASSERT_NE(back, nullptr);
    EXPECT_FLOAT_EQ(back->from(), 90);
    EXPECT_FLOAT_EQ(back->to(), 10);
    back->startWithTarget(timer);
    back->update(0.25f);
    // 90 + (10 - 90) * 0.25 = 70.
    EXPECT_FLOAT_EQ(timer->percentage(), 70);
}

TEST_F(ProgressTimerTest, RadialWipeDrawsItsSlice) {
    CCScene* scene = CCScene::node();
    CCProgressTimer* timer = CCProgressTimer::progressWithTexture(texture_);
    timer->setType(kCCProgressTimerTypeRadialCW);
    timer->setPercentage(25);
    timer->setPosition(CGPointMake(32, 24));
    scene->addChild(timer);
    director_->runWithScene(scene);
    frames(2);
    // The top-right quarter of the 32 x 32 picture centred at (32, 24) is lit.
    EXPECT_EQ(at(40, 32)[0], 255);
    EXPECT_EQ(at(24, 32)[0], 0);
    EXPECT_EQ(at(40, 16)[0], 0);
    EXPECT_EQ(at(24, 16)[0], 0);
}

}  // namespace
