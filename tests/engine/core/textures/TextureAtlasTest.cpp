// The texture atlas: index pattern, quad moves, resizing and drawing.

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureAtlas.h"
#include "platform/gles/GL.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/ImageFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

// A quad tagged by its x position, so moves can be followed.
ccV3F_C4B_T2F_Quad tagged(float tag) {
    // Everything else is zero, so the tag alone tells one quad from another.
    ccV3F_C4B_T2F_Quad q{};
    q.tl.vertices.x = tag;
    return q;
}

// Reads the tags of the quads in use, in order, and ignores spare capacity behind them.
std::vector<float> tags(const CCTextureAtlas* atlas) {
    std::vector<float> out;
    for (uint32_t i = 0; i < atlas->totalQuads(); ++i) out.push_back(atlas->quads()[i].tl.vertices.x);
    return out;
}

// Makes an atlas without a texture, so the tests that do not draw need no GL fixture. The first
// quads are tagged with their own index, and writing them in sequence is what raises the total.
pf::Ref<CCTextureAtlas> atlasOf(uint32_t capacity, uint32_t filled) {
    pf::Ref<CCTextureAtlas> atlas = pf::make<CCTextureAtlas>();
    EXPECT_TRUE(atlas->initWithTexture(nullptr, capacity));
    for (uint32_t i = 0; i < filled; ++i) atlas->updateQuad(tagged(static_cast<float>(i)), i);
    return atlas;
}

TEST(TextureAtlas, FreshAtlasHasTheIndexPattern) {
    pf::Ref<CCTextureAtlas> atlas = atlasOf(3, 0);
    // Quad n uses the vertices from 4n on in the order 0, 1, 2, 3, 2, 1, which makes two triangles
    // sharing the edge between vertices 1 and 2. For quad 1 that gives 4, 5, 6, 7, 6, 5.
    const std::vector<uint16_t> expected = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5, 8, 9, 10, 11, 10, 9};
    EXPECT_EQ(std::vector<uint16_t>(atlas->indices(), atlas->indices() + 18), expected);
    EXPECT_EQ(atlas->totalQuads(), 0u);
    EXPECT_EQ(atlas->quads()[2].br.colors.a, 0);
}

TEST(TextureAtlas, UpdateInsertMoveAndRemove) {
    pf::Ref<CCTextureAtlas> atlas = atlasOf(8, 2);
    // Writing past the quads in use extends the total to index + 1, here from 2 to 6.
    atlas->updateQuad(tagged(5), 5);
    EXPECT_EQ(atlas->totalQuads(), 6u);

    atlas = atlasOf(8, 5);
    // Moves the quad at 4 to position 1 and shifts those between up by one. The opposite move
    // further down shifts them down, and a move to the same index changes nothing.
    atlas->insertQuadFromIndex(4, 1);
    EXPECT_EQ(tags(atlas), (std::vector<float>{0, 4, 1, 2, 3}));
    atlas = atlasOf(8, 5);
    atlas->insertQuadFromIndex(1, 4);
    EXPECT_EQ(tags(atlas), (std::vector<float>{0, 2, 3, 4, 1}));
    atlas->insertQuadFromIndex(2, 2);
    EXPECT_EQ(tags(atlas), (std::vector<float>{0, 2, 3, 4, 1}));

    atlas->insertQuad(tagged(9), 0);
    // Index 6 equals the number of quads in use, so this insertion appends.
    atlas->insertQuad(tagged(8), 6);
    EXPECT_EQ(tags(atlas), (std::vector<float>{9, 0, 2, 3, 4, 1, 8}));
    atlas->removeQuadAtIndex(6);
    atlas->removeQuadAtIndex(0);
    EXPECT_EQ(tags(atlas), (std::vector<float>{0, 2, 3, 4, 1}));
    atlas->removeAllQuads();
    EXPECT_EQ(atlas->totalQuads(), 0u);
    EXPECT_EQ(atlas->capacity(), 8u);
}

TEST(TextureAtlas, IndicesAndCapacityAreChecked) {
    LogCapture log;
    pf::Ref<CCTextureAtlas> atlas = atlasOf(3, 3);
    atlas->insertQuad(tagged(7), 1);  // full
    atlas->updateQuad(tagged(7), 3);
    atlas->removeQuadAtIndex(3);
    atlas->insertQuadFromIndex(0, 3);
    EXPECT_EQ(tags(atlas), (std::vector<float>{0, 1, 2}));
    // Frees a place, so the insertion below is no longer refused because the atlas is full.
    atlas->removeQuadAtIndex(2);
    atlas->insertQuad(tagged(7), 3);  // beyond the quads in use
    EXPECT_EQ(tags(atlas), (std::vector<float>{0, 1}));
    EXPECT_FALSE(log.lines.empty());
}

TEST(TextureAtlas, Resizing) {
    pf::Ref<CCTextureAtlas> atlas = atlasOf(5, 5);
    ccV3F_C4B_T2F_Quad* before = atlas->quads();
    EXPECT_TRUE(atlas->resizeCapacity(5));
    // Asking for the current capacity must not reallocate, so pointers into the array stay valid.
    EXPECT_EQ(atlas->quads(), before);

    EXPECT_TRUE(atlas->resizeCapacity(3));
    // Shrinking below the number of quads in use cuts off the last ones.
    EXPECT_EQ(atlas->totalQuads(), 3u);
    EXPECT_EQ(tags(atlas), (std::vector<float>{0, 1, 2}));

    EXPECT_TRUE(atlas->resizeCapacity(20000));
    EXPECT_EQ(atlas->capacity(), 20000u);
    EXPECT_EQ(tags(atlas), (std::vector<float>{0, 1, 2}));
    // 16-bit indices repeat every 16,384 quads.
    EXPECT_EQ(atlas->indices()[16384 * 6], 0);
    // Quad 16,384 would start at vertex 65,536, which does not fit in 16 bits, so numbering starts
    // again at 0. Quad 19,999 is number 3,615 of the second run, and its fourth index is 3,615 * 4
    // + 3 = 14,463.
    EXPECT_EQ(atlas->indices()[19999 * 6 + 3], static_cast<uint16_t>((19999 - 16384) * 4 + 3));

    LogCapture log;
    // A refused resize must leave capacity and contents as they were.
    EXPECT_FALSE(atlas->resizeCapacity(kCCTextureAtlasMaxCapacity + 1));
    EXPECT_EQ(atlas->capacity(), 20000u);
    EXPECT_EQ(tags(atlas), (std::vector<float>{0, 1, 2}));
}

class AtlasDraw : public kltex::EngineGLTest {};

// A unit quad covering pixel (x, y), white.
ccV3F_C4B_T2F_Quad pixelQuad(float x, float y) {
    ccV3F_C4B_T2F_Quad q{};
    const ccColor4B white{255, 255, 255, 255};
    q.bl = {{x, y, 0}, white, {0, 1}};
    q.br = {{x + 1, y, 0}, white, {1, 1}};
    q.tl = {{x, y + 1, 0}, white, {0, 0}};
    q.tr = {{x + 1, y + 1, 0}, white, {1, 0}};
    return q;
}

TEST_F(AtlasDraw, DrawsRunsWithOneCallPerSixteenThousandQuads) {
    pf::Ref<CCTexture2D> texture = pf::make<CCTexture2D>();
    const std::vector<uint8_t> white(4 * 4 * 4, 255);
    ASSERT_TRUE(texture->initWithData(white.data(), kCCTexture2DPixelFormat_RGBA8888, 4, 4, CGSizeMake(4, 4)));
    // Three quads more than one run of 16-bit indices can address, which forces a second draw
    // call.
    const uint32_t n = 16384 + 3;
    pf::Ref<CCTextureAtlas> atlas = pf::make<CCTextureAtlas>();
    ASSERT_TRUE(atlas->initWithTexture(texture, n));
    // Every quad off screen but the first one and the last three.
    for (uint32_t i = 0; i < n; ++i) atlas->updateQuad(pixelQuad(-10, -10), i);
    atlas->updateQuad(pixelQuad(1, 1), 0);
    // Index n - 3 is 16,384, the first quad of the second run, and n - 1 is its last. If the
    // second call did not move its vertex start, these two pixels would stay black.
    atlas->updateQuad(pixelQuad(5, 5), n - 3);
    atlas->updateQuad(pixelQuad(6, 6), n - 1);

    pf::gl::setCounting(true);
    atlas->drawQuads();
    EXPECT_EQ(pf::gl::counters().drawCalls, 2u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const pf::RGBAImage img = readBack();
    for (auto [x, y] : {std::pair{1, 1}, {5, 5}, {6, 6}}) EXPECT_EQ(at(img, x, y)[0], 255) << x << "," << y;
    EXPECT_EQ(at(img, 3, 3)[0], 0);

    pf::gl::resetCounters();
    atlas->drawNumberOfQuads(0);
    EXPECT_EQ(pf::gl::counters().drawCalls, 1u) << "a draw of zero quads is still issued";
    pf::gl::resetCounters();
    glClear(GL_COLOR_BUFFER_BIT);
    // Draws one quad from deep inside the second run, so pixel (6, 6) is lit and its neighbour at
    // (5, 5) is not.
    atlas->drawNumberOfQuads(1, n - 1);
    const pf::RGBAImage last = readBack();
    EXPECT_EQ(at(last, 6, 6)[0], 255);
    EXPECT_EQ(at(last, 5, 5)[0], 0);
    LogCapture log;
    // Two quads starting at the last one would end one past the capacity. The counter still holds
    // the single call made before, so staying at 1 means nothing was drawn.
    atlas->drawNumberOfQuads(2, n - 1);
    EXPECT_EQ(pf::gl::counters().drawCalls, 1u) << "a run beyond the capacity is refused";
}

}  // namespace
