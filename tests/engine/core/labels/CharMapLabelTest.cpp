// The atlas node and the character-map label.

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/labels/CCAtlasNode.h"
#include "engine/core/labels/CCLabelAtlas.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/LogCapture.h"

namespace {

// The tile size is used both to paint the map and to cut it up again, so the two stay in step.
constexpr int kTileW = 8, kTileH = 12;

// Tile background colours of the digits; digit 9 is white.
const uint8_t kDigitColor[10][3] = {{200, 0, 0},   {0, 200, 0},  {0, 0, 200},  {200, 200, 0}, {0, 200, 200},
                                    {200, 0, 200}, {100, 50, 0}, {0, 100, 50}, {50, 0, 100},  {255, 255, 255}};

// "digits.png": the ten digits in one row of 8 x 12 tiles. Digit d is its
// colour with d + 1 white pixels at the left of its top row.
pf::RGBAImage digitsImage() {
    pf::RGBAImage img;
    img.width = 10 * kTileW;
    img.height = kTileH;
    img.pixels.resize(static_cast<size_t>(img.width) * img.height * 4);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // Ten tiles side by side: x = 19 is in tile 2, as 19 / 8 = 2.
            const int d = x / kTileW;
            uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
            // Marks tell the digits apart by shape as well as colour: digit 3 has columns 0 to 3
            // white. A tile is only 8 wide, so from digit 7 on the whole top row is white.
            const bool mark = y == 0 && x % kTileW <= d;
            for (int c = 0; c < 3; ++c) p[c] = mark ? 255 : kDigitColor[d][c];
            p[3] = 255;
        }
    return img;
}

class CharMapLabel : public kltex::EngineGLTest {
protected:
    CharMapLabel() : kltex::EngineGLTest(48, 32) {}
    void SetUp() override {
        kltex::EngineGLTest::SetUp();
        ASSERT_TRUE(kltex::writePNGFile(dir.file("digits.png"), digitsImage()));
    }
    // With '0' as the start character, a character's tile is its code minus that of '0', so the
    // digits pick tiles 0 to 9.
    static CCLabelAtlas* digits(const std::string& text) {
        return CCLabelAtlas::labelWithString(text, "digits.png", kTileW, kTileH, '0');
    }
    // Declared ahead of bundle, whose initialiser needs the path.
    kltex::TempDir dir;
    kltex::ScopedBundle bundle{dir.path()};
};

TEST_F(CharMapLabel, DrawsOneTilePerCharacter) {
    CCLabelAtlas* label = digits("0123");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->contentSize(), CGSizeMake(32, 12));
    label->setPosition(CGPointMake(4, 10));
    label->visit();
    const pf::RGBAImage img = readBack();
    EXPECT_TRUE(kl::matchesGolden(img, "label_atlas_0123", 2));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The label covers x from 4 to 36 and y from 10 to 22, counted from the bottom. Tile i
        // starts at 4 + 8i, so this is its middle column, and y = 21 below is its top row.
        const uint8_t* centre = at(img, 4 + kTileW * i + 4, 16);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(centre[c], kDigitColor[i][c]);
        // The marks of the top row: i + 1 white pixels.
        EXPECT_EQ(at(img, 4 + kTileW * i + i, 21)[1], 255);
        // The pixel right after the last mark has the tile colour again, so the marks number
        // exactly i + 1 and the tile is not mirrored.
        EXPECT_EQ(at(img, 4 + kTileW * i + i + 1, 21)[2], kDigitColor[i][2]);
    }
    // Columns 2 and 37 are just outside the tiles on either side and must still show the
    // background.
    EXPECT_EQ(at(img, 2, 16)[0], 0);
    EXPECT_EQ(at(img, 37, 16)[0], 0);
}

TEST_F(CharMapLabel, QuadsAndGrowingAndShrinkingTexts) {
    CCLabelAtlas* label = digits("7");
    ASSERT_NE(label, nullptr);
    // Counted from the 80 x 12 pixels of the image, not from the larger texture: 128 / 8 would
    // give 16.
    EXPECT_EQ(label->itemsPerRow(), 10u);
    EXPECT_EQ(label->itemsPerColumn(), 1u);
    // Refers into the atlas's own array. It is read only before the longer text below makes the
    // atlas grow, which may move the quads.
    const ccV3F_C4B_T2F_Quad& q = label->textureAtlas()->quads()[0];
    // Tile 7 of a 128 x 16 texture.
    EXPECT_FLOAT_EQ(q.tl.texCoords.u, 56.0f / 128);
    EXPECT_FLOAT_EQ(q.tr.texCoords.u, 64.0f / 128);
    // The top of the image is at v = 0, while the top vertices have the greater y. The two axes
    // run opposite ways, and the tile is drawn upright.
    EXPECT_FLOAT_EQ(q.tl.texCoords.v, 0);
    EXPECT_FLOAT_EQ(q.bl.texCoords.v, 12.0f / 16);
    EXPECT_FLOAT_EQ(q.tl.vertices.y, 12);
    EXPECT_FLOAT_EQ(q.br.vertices.x, 8);

    label->setString("012345");
    EXPECT_EQ(label->textureAtlas()->capacity(), 6u);
    EXPECT_EQ(label->quadsToDraw(), 6u);
    EXPECT_EQ(label->contentSize(), CGSizeMake(48, 12));
    // The sixth tile starts after five others, at 5 * 8 = 40.
    EXPECT_FLOAT_EQ(label->textureAtlas()->quads()[5].bl.vertices.x, 40);

    label->setString("9");
    // The atlas keeps its room for six quads when the text gets shorter; only the number of quads
    // to draw falls.
    EXPECT_EQ(label->textureAtlas()->capacity(), 6u);
    EXPECT_EQ(label->quadsToDraw(), 1u);
    EXPECT_EQ(label->contentSize(), CGSizeMake(8, 12));
    EXPECT_EQ(label->string(), "9");

    // A character below the start wraps round as a byte: '/' is tile 255,
    // row 25 and column 5 of the map.
    label->setString("/");
    // '/' is one below '0', and -1 as a byte is 255 = 25 * 10 + 5. The v value of 18.75 is far
    // outside the texture, so only the coordinates are checked and nothing is drawn with them.
    EXPECT_FLOAT_EQ(label->textureAtlas()->quads()[0].tl.texCoords.u, 40.0f / 128);
    EXPECT_FLOAT_EQ(label->textureAtlas()->quads()[0].tl.texCoords.v, 25.0f * 12 / 16);

    label->setString("");
    EXPECT_EQ(label->quadsToDraw(), 0u);
    // An empty text has no width but keeps the height of a line.
    EXPECT_EQ(label->contentSize(), CGSizeMake(0, 12));
    label->visit();  // draws nothing
    // The label was not moved from the origin, so a stray first tile would cover this pixel.
    EXPECT_EQ(at(readBack(), 4, 6)[0], 0);
}

TEST_F(CharMapLabel, OpacityScalesTheDrawnColour) {
    // Digit 9 is white, so the drawn pixel is the label's colour scaled by the opacity and nothing
    // else.
    CCLabelAtlas* label = digits("9");
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->doesOpacityModifyRGB());
    label->setColor(ccc3(200, 100, 50));
    label->setOpacity(128);
    // The getter returns the colour as it was set, although the colour used for drawing is scaled
    // by the opacity.
    EXPECT_EQ(label->color(), ccc3(200, 100, 50));
    label->setPosition(CGPointMake(4, 10));
    label->visit();
    const pf::RGBAImage img = readBack();
    const uint8_t* p = at(img, 8, 16);
    // Expected are 100, 50 and 25, for instance 200 * 128 / 255 = 100; the tolerance of 1 covers
    // rounding.
    EXPECT_NEAR(p[0], 200 * 128 / 255, 1);
    EXPECT_NEAR(p[1], 100 * 128 / 255, 1);
    EXPECT_NEAR(p[2], 50 * 128 / 255, 1);

    label->setOpacityModifyRGB(false);
    // Switching the mode must start from the stored colour. Taking over the scaled one would give
    // 100, 50, 25 here.
    EXPECT_EQ(label->color(), ccc3(200, 100, 50));
    EXPECT_EQ(label->opacity(), 128);
}

TEST_F(CharMapLabel, TilesThatDoNotFitAndMissingMapsAreRefused) {
    struct Case {
        const char* name;
        const char* file;
        uint32_t width, height;
        const char* log;
    };
    // The map is 80 x 12. A width of 100 would fit the 128-pixel texture but is still refused, so
    // the limit is the image itself.
    const Case cases[] = {
        {"wider than the map", "digits.png", 100, 12, "do not fit in digits.png"},
        {"taller than the map", "digits.png", 8, 20, "do not fit in digits.png"},
        {"no area", "digits.png", 0, 12, "have no area"},
        {"missing map", "nothing.png", 8, 12, "cannot make an atlas of the tiles nothing.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(CCLabelAtlas::labelWithString("01", c.file, c.width, c.height, '0'), nullptr);
        EXPECT_TRUE(log.contains(c.log));
    }
}

TEST_F(CharMapLabel, BareAtlasNodeHasNoQuadsOfItsOwn) {
    CCAtlasNode* node = CCAtlasNode::atlasWithTileFile("digits.png", kTileW, kTileH, 4);
    ASSERT_NE(node, nullptr);
    // The number of quads is the last argument given to the factory, since a bare node has no text
    // to derive it from.
    EXPECT_EQ(node->quadsToDraw(), 4u);
    EXPECT_EQ(node->blendFunc(), (ccBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}));
    // Filling the quads is left to derived classes such as the label, so the base version throws
    // instead of leaving them unset unnoticed.
    EXPECT_THROW(node->updateAtlasValues(), std::logic_error);
}

}  // namespace
