#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "engine/core/nodes/CCScene.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/fx/CCActionGrid3D.h"
#include "engine/fx/CCActionTiledGrid.h"
#include "engine/fx/CCGrid.h"
#include "tests/engine/fx/FxTestSupport.h"
#include "tests/helpers/GLTest.h"

namespace {

using klfx::DirectorTest;

// A w x h texture of four coloured quadrants (red, green / blue, yellow, top row first).
CCTexture2D* quadrantTexture(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(y * w + x) * 4];
            const bool right = x >= w / 2, top = y < h / 2;
            p[0] = (top && !right) || (!top && right) ? 255 : 0;
            p[1] = right ? 255 : 0;
            p[2] = (!top && !right) ? 255 : 0;
            p[3] = 255;
        }
    auto* t = new CCTexture2D();
    t->initWithData(px.data(), kCCTexture2DPixelFormat_RGBA8888, w, h, CGSizeMake(float(w), float(h)));
    t->autorelease();
    return t;
}

class GridTest : public DirectorTest {
protected:
    GridTest() : DirectorTest(64, 48) {}
    // A scene with the quadrant sprite in the middle, running.
    CCSprite* runSprite() {
        CCScene* scene = CCScene::node();
        CCSprite* sprite = CCSprite::spriteWithTexture(quadrantTexture(32, 32));
        sprite->setPosition(CGPointMake(32, 24));
        scene->addChild(sprite);
        director_->runWithScene(scene);
        frame();
        return sprite;
    }
};

class WindowGridTest : public DirectorTest {
protected:
    WindowGridTest() : DirectorTest(480, 320) {}
};

TEST_F(WindowGridTest, WindowSizedGridTextureAndStep) {
    CCGrid3D* grid = CCGrid3D::gridWithSize(ccg(15, 10));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->texture()->pixelsWide(), 512u);
    EXPECT_EQ(grid->texture()->pixelsHigh(), 512u);
    EXPECT_EQ(grid->texture()->contentSizeInPixels(), CGSizeMake(480, 320));
    EXPECT_FLOAT_EQ(grid->step().x, 32);
    EXPECT_FLOAT_EQ(grid->step().y, 32);
    EXPECT_FALSE(grid->active());
    EXPECT_NE(grid->description().find("| Dimensions = 15x10>"), std::string::npos);
}

TEST_F(GridTest, VertexGridTables) {
    CCGrid3D* grid = CCGrid3D::gridWithSize(ccg(1, 1), quadrantTexture(64, 64), false);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->vertices().size(), 4u);
    EXPECT_EQ(grid->indices(), (std::vector<uint16_t>{0, 2, 1, 2, 3, 1}));
    // Vertex (i, j) is element i * (y + 1) + j.
    const ccVertex3F v = grid->vertex(ccg(1, 0));
    EXPECT_FLOAT_EQ(v.x, 64);
    EXPECT_FLOAT_EQ(v.y, 0);
    EXPECT_FLOAT_EQ(grid->vertex(ccg(0, 1)).y, 64);

    CCGrid3D* big = CCGrid3D::gridWithSize(ccg(4, 2), quadrantTexture(64, 32), false);
    ASSERT_EQ(big->vertices().size(), 15u);
    ASSERT_EQ(big->indices().size(), 48u);
    EXPECT_FLOAT_EQ(big->step().x, 16);
    EXPECT_FLOAT_EQ(big->step().y, 16);
    // Cell (i=1, j=1) is stored at 6 * (j * x + i).
    const uint16_t* cell = &big->indices()[6 * (1 * 4 + 1)];
    EXPECT_EQ(cell[0], 1 * 3 + 1);
    EXPECT_EQ(cell[1], 2 * 3 + 1);
    EXPECT_EQ(cell[4], 2 * 3 + 2);
    const ccTex2F t = big->texCoordinates()[2 * 3 + 1];
    EXPECT_FLOAT_EQ(t.u, 32.0f / 64);
    EXPECT_FLOAT_EQ(t.v, 16.0f / 32);

    // Flipping recomputes v; setting the same value again leaves the meshes.
    big->setVertex(ccg(0, 0), {5, 5, 5});
    big->setIsTextureFlipped(false);
    EXPECT_FLOAT_EQ(big->vertex(ccg(0, 0)).z, 5);
    big->setIsTextureFlipped(true);
    EXPECT_FLOAT_EQ(big->vertex(ccg(0, 0)).z, 0);
    EXPECT_FLOAT_EQ(big->texCoordinates()[0].v, 1.0f);
}

TEST_F(GridTest, TiledGridTablesAndReuse) {
    CCTiledGrid3D* grid = CCTiledGrid3D::gridWithSize(ccg(2, 3), quadrantTexture(64, 64), false);
    ASSERT_EQ(grid->vertices().size(), 6u);
    EXPECT_EQ(std::vector<uint16_t>(grid->indices().begin() + 6, grid->indices().begin() + 12),
              (std::vector<uint16_t>{4, 5, 6, 5, 6, 7}));
    // Tile (1, 2) is element 1 * 3 + 2.
    const ccQuad3 q = grid->tile(ccg(1, 2));
    EXPECT_FLOAT_EQ(q.bl.x, 32);
    EXPECT_FLOAT_EQ(q.tr.x, 64);
    EXPECT_NEAR(q.tr.y, 64, 1e-4);
    EXPECT_FLOAT_EQ(grid->texCoordinates()[(1 * 3 + 2) * 4 + 1].u, 1.0f);

    // Without pending reuses the original mesh stays; with one it takes the current.
    ccQuad3 moved = q;
    moved.bl.z = 7;
    grid->setTile(ccg(1, 2), moved);
    grid->reuse();
    EXPECT_FLOAT_EQ(grid->originalTile(ccg(1, 2)).bl.z, 0);
    grid->setReuseGrid(1);
    grid->reuse();
    EXPECT_FLOAT_EQ(grid->originalTile(ccg(1, 2)).bl.z, 7);
    EXPECT_EQ(grid->reuseGrid(), 0);
}

TEST_F(GridTest, UndeformedGridDrawsLikeTheSpriteAlone) {
    runSprite();
    frames(2);
    const pf::RGBAImage plain = shot_;
    EXPECT_TRUE(kl::matchesGolden(plain, "fx_grid_sprite", 2, 0));

    CCNode* scene = director_->runningScene();
    scene->runAction(CCGrid3DAction::actionWithSize(ccg(4, 3), 1.0f));
    frames(2);
    ASSERT_NE(scene->grid(), nullptr);
    EXPECT_TRUE(scene->grid()->active());
    // The texture's linear filter may blend the one-pixel rim of the picture.
    EXPECT_LE(klfx::countDifferent(plain, shot_, 8), 2 * 32 + 2);
    EXPECT_TRUE(kl::matchesGolden(shot_, "fx_grid_sprite_through_grid", 2, 0));

    // A tiled grid as well.
    scene->runAction(CCTiledGrid3DAction::actionWithSize(ccg(3, 2), 1.0f));
    frames(2);
    EXPECT_LE(klfx::countDifferent(plain, shot_, 8), 2 * 32 + 2);
}

TEST_F(GridTest, GridActionInstallsReusesAndStops) {
    runSprite();
    CCNode* scene = director_->runningScene();
    auto* waves = CCWaves3D::actionWithWaves(1, 10, ccg(2, 2), 1.0f);
    scene->runAction(waves);
    frames(30);
    scene->stopAllActions();
    auto* first = dynamic_cast<CCGrid3D*>(scene->grid());
    ASSERT_NE(first, nullptr);

    // Without a reuse the next action installs a flat grid of its own.
    scene->runAction(CCGrid3DAction::actionWithSize(ccg(2, 2), 1.0f));
    EXPECT_NE(scene->grid(), first);
    EXPECT_FALSE(first->active());

    // With a reuse it starts from the mesh the previous effect left.
    auto* second = dynamic_cast<CCGrid3D*>(scene->grid());
    second->setVertex(ccg(1, 1), {1, 2, 3});
    scene->runAction(CCReuseGrid::actionWithTimes(1));
    frame();
    EXPECT_EQ(second->reuseGrid(), 1);
    scene->runAction(CCGrid3DAction::actionWithSize(ccg(2, 2), 1.0f));
    EXPECT_EQ(scene->grid(), second);
    EXPECT_FLOAT_EQ(second->originalVertex(ccg(1, 1)).z, 3);
    EXPECT_EQ(second->reuseGrid(), 0);

    // A reuse that does not fit: another size, or another kind.
    second->setReuseGrid(1);
    EXPECT_THROW(scene->runAction(CCGrid3DAction::actionWithSize(ccg(3, 2), 1.0f)), std::runtime_error);
    EXPECT_THROW(scene->runAction(CCTiledGrid3DAction::actionWithSize(ccg(2, 2), 1.0f)), std::runtime_error);
    second->setReuseGrid(0);

    // Stop: the grid stays, inactive; a reuse on an inactive grid adds nothing.
    scene->runAction(CCStopGrid::action());
    frame();
    EXPECT_EQ(scene->grid(), second);
    EXPECT_FALSE(second->active());
    scene->runAction(CCReuseGrid::actionWithTimes(2));
    frame();
    EXPECT_EQ(second->reuseGrid(), 0);

    // On a node without a grid the stop does nothing.
    CCNode* bare = CCNode::node();
    CCStopGrid::action()->startWithTarget(bare);
    EXPECT_EQ(bare->grid(), nullptr);
    EXPECT_THROW(CCGridAction::actionWithSize(ccg(1, 1), 1)->grid(), std::runtime_error);
}

TEST_F(GridTest, AmplitudeWrappers) {
    struct Case {
        const char* name;
        CCAmplitudeAction* wrapper;
        float rate;
        float t;
        float expected;
    };
    auto* w1 = CCWaves3D::actionWithWaves(1, 10, ccg(1, 1), 1);
    auto* w2 = CCWaves3D::actionWithWaves(1, 10, ccg(1, 1), 1);
    auto* w3 = CCWaves3D::actionWithWaves(1, 10, ccg(1, 1), 1);
    auto* accelDeccel = CCAccelDeccelAmplitude::actionWithAction(w1, 1);
    auto* accel = CCAccelAmplitude::actionWithAction(w2, 1);
    auto* deccel = CCDeccelAmplitude::actionWithAction(w3, 1);
    const Case cases[] = {
        {"accel-deccel 0", accelDeccel, 1, 0, 0},
        {"accel-deccel .5", accelDeccel, 1, 0.5f, 1},
        {"accel-deccel 1", accelDeccel, 1, 1, 0},
        {"accel-deccel .25^2", accelDeccel, 2, 0.25f, 0.25f},
        {"accel .5^2", accel, 2, 0.5f, 0.25f},
        {"deccel .5^2", deccel, 2, 0.5f, 0.25f},
        {"deccel 0", deccel, 1, 0, 1},
    };
    for (const Case& c : cases) {
        c.wrapper->setRate(c.rate);
        c.wrapper->update(c.t);
        EXPECT_NEAR(dynamic_cast<CCAmplitudeProtocol*>(c.wrapper->inner())->getAmplitudeRate(), c.expected, 1e-6)
            << c.name;
    }
    // Around an action without an amplitude.
    auto* plain = CCAccelAmplitude::actionWithAction(CCDelayTime::actionWithDuration(1), 1);
    EXPECT_THROW(plain->update(0.5f), std::runtime_error);
    // The reverse keeps the class with the default rate.
    accel->setRate(3);
    auto* reversed = dynamic_cast<CCAccelAmplitude*>(accel->reverse());
    ASSERT_NE(reversed, nullptr);
    EXPECT_FLOAT_EQ(reversed->rate(), 1);
}

TEST(GridWithoutWindow, EffectMovesNothing) {
    // The director has no view, so there is no window to size a grid by.
    CCNode* node = CCNode::node();
    auto* waves = CCWaves3D::actionWithWaves(1, 5, ccg(2, 2), 1);
    waves->startWithTarget(node);
    EXPECT_EQ(node->grid(), nullptr);
    waves->update(0.5f);
    EXPECT_EQ(CCGrid3D::gridWithSize(ccg(2, 2)), nullptr);
    CCDirector::purgeSharedDirector();
}

}  // namespace
