#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "engine/core/nodes/CCNode.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/fx/CCActionGrid3D.h"
#include "engine/fx/CCActionTiledGrid.h"
#include "tests/engine/fx/FxTestSupport.h"

namespace {

// Effects run on a node that holds a grid over a 64 x 64 texture; no drawing.
class GridEffectsTest : public klfx::DirectorTest {
protected:
    void SetUp() override {
        klfx::DirectorTest::SetUp();
        node_ = CCNode::node();
        std::vector<uint8_t> px(64 * 64 * 4, 0);
        texture_ = pf::make<CCTexture2D>();
        texture_->initWithData(px.data(), kCCTexture2DPixelFormat_RGBA8888, 64, 64, CGSizeMake(64, 64));
    }
    // Starts the action on the node with a grid of the texture in place of the window's.
    template <class A>
    A* start(A* action) {
        action->startWithTarget(node_);
        auto* tiled = dynamic_cast<CCTiledGrid3DAction*>(static_cast<CCGridAction*>(action));
        CCEffectGrid* grid =
            tiled ? static_cast<CCEffectGrid*>(CCTiledGrid3D::gridWithSize(action->gridSize(), texture_, false))
                  : CCGrid3D::gridWithSize(action->gridSize(), texture_, false);
        node_->setGrid(grid);
        grid->setActive(true);
        return action;
    }
    CCGrid3D* grid3D() const { return dynamic_cast<CCGrid3D*>(node_->grid()); }
    CCTiledGrid3D* tiled() const { return dynamic_cast<CCTiledGrid3D*>(node_->grid()); }
    bool isOff(ccGridSize p) const {
        const ccQuad3 q = tiled()->tile(p);
        return q.bl.x == 0 && q.tr.x == 0 && q.tr.y == 0 && q.bl.y == 0;
    }

    CCNode* node_ = nullptr;
    pf::Ref<CCTexture2D> texture_;
};

TEST_F(GridEffectsTest, VertexEffects) {
    auto* waves = start(CCWaves3D::actionWithWaves(2, 10, ccg(4, 4), 1));
    waves->update(0);
    EXPECT_FLOAT_EQ(grid3D()->vertex(ccg(0, 0)).z, 0);  // sin 0
    waves->update(0.3f);
    EXPECT_NE(grid3D()->vertex(ccg(2, 2)).z, 0);
    waves->setAmplitudeRate(0);
    waves->update(0.3f);
    EXPECT_FLOAT_EQ(grid3D()->vertex(ccg(2, 2)).z, 0);

    // The lens recomputes only after its position changes.
    auto* lens = start(CCLens3D::actionWithPosition(CGPointMake(32, 32), 30, ccg(4, 4), 1));
    lens->update(0.1f);
    EXPECT_GT(grid3D()->vertex(ccg(1, 2)).z, 0);
    EXPECT_FLOAT_EQ(grid3D()->vertex(ccg(2, 2)).z, 0);  // the centre itself
    EXPECT_FLOAT_EQ(grid3D()->vertex(ccg(0, 0)).z, 0);  // outside the radius
    grid3D()->setVertex(ccg(1, 2), {0, 0, -1});
    lens->setPosition(CGPointMake(32, 32));
    lens->update(0.2f);
    EXPECT_FLOAT_EQ(grid3D()->vertex(ccg(1, 2)).z, -1);
    lens->setPosition(CGPointMake(16, 16));
    lens->update(0.2f);
    EXPECT_GT(grid3D()->vertex(ccg(1, 2)).z, 0);

    // Liquid moves only inner vertices: nothing on a 1 x 1 grid.
    auto* liquid = start(CCLiquid::actionWithWaves(3, 20, ccg(1, 1), 1));
    liquid->update(0.4f);
    for (int i = 0; i <= 1; ++i)
        for (int j = 0; j <= 1; ++j) {
            EXPECT_FLOAT_EQ(grid3D()->vertex(ccg(i, j)).x, grid3D()->originalVertex(ccg(i, j)).x);
            EXPECT_FLOAT_EQ(grid3D()->vertex(ccg(i, j)).y, grid3D()->originalVertex(ccg(i, j)).y);
        }

    // The flip at t = 1 mirrors the picture; nothing rises at t = 0.
    auto* flip = start(CCFlipX3D::actionWithDuration(1));
    flip->update(0);
    EXPECT_FLOAT_EQ(grid3D()->vertex(ccg(0, 0)).z, 0);
    flip->update(1);
    EXPECT_NEAR(grid3D()->vertex(ccg(0, 0)).x, 64, 1e-3);
    EXPECT_NEAR(grid3D()->vertex(ccg(1, 1)).x, 0, 1e-3);
    EXPECT_THROW(CCFlipX3D(ccg(2, 1), 1), std::runtime_error);
    auto* flipY = start(CCFlipY3D::actionWithDuration(1));
    flipY->update(1);
    EXPECT_NEAR(grid3D()->vertex(ccg(1, 0)).y, 64, 1e-3);
    EXPECT_NEAR(grid3D()->vertex(ccg(0, 1)).y, 0, 1e-3);
    EXPECT_NEAR(grid3D()->vertex(ccg(0, 1)).x, 0, 1e-3);

    // The page lies flat at t = 0 and never drops below z = 0.5.
    auto* page = start(CCPageTurn3D::actionWithSize(ccg(4, 4), 1));
    for (float t : {0.0f, 0.5f, 0.9f}) {
        page->update(t);
        for (const ccVertex3F& v : grid3D()->vertices()) EXPECT_GE(v.z, 0.5f) << t;
    }
    page->update(0);
    EXPECT_NEAR(grid3D()->vertex(ccg(4, 4)).x, 64, 1e-3);
    EXPECT_NEAR(grid3D()->vertex(ccg(4, 4)).y, 64, 1e-3);

    // A shake of range 0 moves nothing (no modulus by zero).
    auto* shaky = start(CCShaky3D::actionWithRange(0, true, ccg(2, 2), 1));
    shaky->update(0.5f);
    EXPECT_FLOAT_EQ(grid3D()->vertex(ccg(1, 1)).x, 32);
}

TEST_F(GridEffectsTest, ShuffleIsStableForASeed) {
    auto order = [&](int32_t seed) {
        auto* shuffle = start(CCShuffleTiles::actionWithSeed(seed, ccg(4, 3), 1));
        shuffle->update(1);
        return shuffle->tilesOrder();
    };
    const std::vector<int32_t> a = order(5);
    EXPECT_EQ(order(5), a);
    std::vector<int32_t> sorted = a;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t k = 0; k < 12; ++k) EXPECT_EQ(sorted[k], k);
    // At t = 1 every tile sits on its shuffled place.
    for (int32_t k = 0; k < 12; ++k) {
        const int32_t n = a[k];
        const ccQuad3 q = tiled()->tile(ccg(k / 3, k % 3));
        EXPECT_FLOAT_EQ(q.bl.x, float(n / 3) * 16);
        EXPECT_NEAR(q.bl.y, float(n % 3) * (64.0f / 3), 1.0f);
    }
}

TEST_F(GridEffectsTest, TileEffects) {
    auto* off = start(CCTurnOffTiles::actionWithSeed(7, ccg(4, 4), 1));
    off->startWithTarget(node_);
    off->update(0.5f);
    int offCount = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) offCount += isOff(ccg(i, j));
    EXPECT_EQ(offCount, 8);
    off->update(0);
    offCount = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) offCount += isOff(ccg(i, j));
    EXPECT_EQ(offCount, 0);

    // Near t = 0 only tile (0, 0) is off; every other stays whole.
    auto* fade = start(CCFadeOutTRTiles::actionWithSize(ccg(3, 3), 1));
    fade->update(0.001f);
    EXPECT_TRUE(isOff(ccg(0, 0)));
    EXPECT_FLOAT_EQ(tiled()->tile(ccg(1, 0)).bl.x, 64.0f / 3);
    EXPECT_FLOAT_EQ(tiled()->tile(ccg(2, 2)).tr.x, 64);
    // Halfway a tile on the diagonal shrinks towards its centre.
    fade->update(0.5f);
    const ccQuad3 mid = tiled()->tile(ccg(1, 1));
    EXPECT_GT(mid.bl.x, 64.0f / 3);
    EXPECT_LT(mid.tr.x, 2 * 64.0f / 3);

    auto* down = start(CCFadeOutDownTiles::actionWithSize(ccg(1, 4), 1));
    down->update(0.999f);
    EXPECT_FALSE(isOff(ccg(0, 0)));  // the bottom row goes last
    EXPECT_TRUE(isOff(ccg(0, 3)) || tiled()->tile(ccg(0, 3)).tl.y < 64);

    // Tile waves keep every tile flat.
    auto* waves = start(CCWavesTiles3D::actionWithWaves(2, 12, ccg(3, 3), 1));
    waves->update(0.37f);
    for (const ccQuad3& q : tiled()->vertices()) {
        EXPECT_FLOAT_EQ(q.bl.z, q.tr.z);
        EXPECT_FLOAT_EQ(q.br.z, q.tl.z);
        EXPECT_FLOAT_EQ(q.bl.z, q.br.z);
    }
    // Jumping tiles form a checkerboard in opposite phase.
    auto* jumps = start(CCJumpTiles3D::actionWithJumps(1, 10, ccg(2, 2), 1));
    jumps->update(0.25f);
    EXPECT_NEAR(tiled()->tile(ccg(0, 0)).bl.z, 10, 1e-4);
    EXPECT_NEAR(tiled()->tile(ccg(0, 1)).bl.z, -10, 1e-4);
}

TEST_F(GridEffectsTest, SplitRowsFlyOutAlternately) {
    // The window is 64 pixels wide.
    auto* split = start(CCSplitRows::actionWithRows(3, 1));
    split->CCSplitRows::startWithTarget(node_);
    node_->setGrid(CCTiledGrid3D::gridWithSize(ccg(1, 3), texture_, false));
    split->update(1);
    EXPECT_FLOAT_EQ(tiled()->tile(ccg(0, 0)).bl.x, -64);
    EXPECT_FLOAT_EQ(tiled()->tile(ccg(0, 1)).bl.x, 64);
    EXPECT_FLOAT_EQ(tiled()->tile(ccg(0, 2)).tr.x, 0);

    auto* cols = start(CCSplitCols::actionWithCols(2, 1));
    cols->CCSplitCols::startWithTarget(node_);
    node_->setGrid(CCTiledGrid3D::gridWithSize(ccg(2, 1), texture_, false));
    cols->update(0.5f);
    EXPECT_FLOAT_EQ(tiled()->tile(ccg(0, 0)).bl.y, -24);  // half the 48-pixel window
    EXPECT_FLOAT_EQ(tiled()->tile(ccg(1, 0)).bl.y, 24);
}

}  // namespace
