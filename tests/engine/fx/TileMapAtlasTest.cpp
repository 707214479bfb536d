#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureAtlas.h"
#include "engine/fx/CCTileMapAtlas.h"
#include "engine/fx/TGAlib.h"
#include "tests/engine/fx/FxTestSupport.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/ImageFixtures.h"
#include "tests/helpers/TempDir.h"

namespace {

// An 18-byte header (no id, no colour map) and the data.
std::string tga(uint8_t type, int w, int h, uint8_t depth, bool topDown, const std::string& data,
                uint8_t idLength = 0) {
    std::string s(18, '\0');
    s[0] = static_cast<char>(idLength);
    s[2] = static_cast<char>(type);
    s[12] = static_cast<char>(w & 0xFF), s[13] = static_cast<char>(w >> 8);
    s[14] = static_cast<char>(h & 0xFF), s[15] = static_cast<char>(h >> 8);
    s[16] = static_cast<char>(depth);
    s[17] = topDown ? 0x20 : 0;
    s += std::string(idLength, 'i');
    return s + data;
}

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

sImageTGA* load(const std::string& file) {
    return tgaLoadBuffer(reinterpret_cast<const uint8_t*>(file.data()), file.size());
}

TEST(TGALoader, StatusOfEachFixture) {
    struct Case {
        const char* name;
        std::string file;
        int status;
    } cases[] = {
        {"raw 24", tga(2, 2, 1, 24, false, bytes({1, 2, 3, 4, 5, 6})), TGA_OK},
        {"grey 8", tga(3, 2, 2, 8, false, bytes({1, 2, 3, 4})), TGA_OK},
        {"rle", tga(10, 4, 1, 24, false, bytes({0x83, 9, 8, 7})), TGA_OK},
        {"colour-mapped", tga(1, 2, 1, 8, false, bytes({0, 0})), TGA_ERROR_INDEXED_COLOR},
        {"type 9", tga(9, 2, 1, 8, false, bytes({0, 0})), TGA_ERROR_COMPRESSED_FILE},
        {"truncated raw", tga(2, 4, 4, 24, false, bytes({1, 2, 3})), TGA_ERROR_READING_FILE},
        {"truncated header", std::string(10, '\0'), TGA_ERROR_READING_FILE},
        {"rle ending early", tga(10, 300, 1, 24, false, bytes({0x81, 1, 2, 3, 0x05, 1, 2})), TGA_OK},
        {"zero width", tga(2, 0, 4, 24, false, ""), TGA_ERROR_COMPRESSED_FILE},
        {"negative height", tga(2, 4, 0x8000, 24, false, ""), TGA_ERROR_COMPRESSED_FILE},
        {"depth 12", tga(2, 1, 1, 12, false, bytes({1, 2})), TGA_ERROR_COMPRESSED_FILE},
        {"huge from a small file", tga(10, 32767, 32767, 32, false, bytes({0xFF, 1, 2, 3, 4})), TGA_ERROR_MEMORY},
        {"id field past the end", tga(2, 1, 1, 24, false, "", 200).substr(0, 30), TGA_ERROR_READING_FILE},
    };
    for (const Case& c : cases) {
        sImageTGA* info = load(c.file);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->status, c.status) << c.name;
        tgaFreeImage(info);
    }
    sImageTGA* missing = tgaOpenImage("/no/such/file.tga");
    EXPECT_EQ(missing->status, TGA_ERROR_FILE_OPEN);
    tgaFreeImage(missing);
    tgaFreeImage(nullptr);
}

TEST(TGALoader, PixelsComeOutRGBBottomUp) {
    // Raw, stored BGR: the loader swaps to RGB; an id field is skipped.
    sImageTGA* raw = load(tga(2, 2, 1, 24, false, bytes({1, 2, 3, 4, 5, 6}), 3));
    ASSERT_EQ(raw->status, TGA_OK);
    EXPECT_EQ(std::vector<uint8_t>(raw->imageData, raw->imageData + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    tgaFreeImage(raw);

    // Header 0x83: four copies; then two literal pixels.
    sImageTGA* rle = load(tga(10, 3, 2, 24, false, bytes({0x83, 9, 8, 7, 0x01, 1, 2, 3, 4, 5, 6})));
    ASSERT_EQ(rle->status, TGA_OK);
    EXPECT_EQ(std::vector<uint8_t>(rle->imageData, rle->imageData + 18),
              (std::vector<uint8_t>{7, 8, 9, 7, 8, 9, 7, 8, 9, 7, 8, 9, 3, 2, 1, 6, 5, 4}));
    tgaFreeImage(rle);

    // A run longer than the image is cut at its end (nothing written past the buffer).
    sImageTGA* over = load(tga(10, 2, 1, 32, false, bytes({0xFF, 1, 2, 3, 4})));
    ASSERT_EQ(over->status, TGA_OK);
    EXPECT_EQ(over->imageData[4], 3);
    tgaFreeImage(over);
    sImageTGA* literal = load(tga(10, 1, 1, 24, false, bytes({0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9})));
    ASSERT_EQ(literal->status, TGA_OK);
    tgaFreeImage(literal);

    // Data ending inside a packet (a literal cut after one and a half pixels, a
    // run without its value) keeps the whole pixels read; the rest is zero.
    for (const std::string& data :
         {bytes({0x80, 9, 8, 7, 0x02, 1, 2, 3, 4, 5}), bytes({0x80, 9, 8, 7, 0x00, 1, 2, 3, 0x85, 4})}) {
        sImageTGA* cut = load(tga(10, 4, 1, 24, false, data));
        ASSERT_EQ(cut->status, TGA_OK);
        EXPECT_EQ(std::vector<uint8_t>(cut->imageData, cut->imageData + 12),
                  (std::vector<uint8_t>{7, 8, 9, 3, 2, 1, 0, 0, 0, 0, 0, 0}));
        tgaFreeImage(cut);
    }

    // Top-down rows are flipped so row 0 is the bottom one.
    sImageTGA* top = load(tga(2, 1, 2, 24, true, bytes({10, 11, 12, 20, 21, 22})));
    ASSERT_EQ(top->status, TGA_OK);
    EXPECT_EQ(top->flipped, 0);
    EXPECT_EQ(top->imageData[0], 22);
    EXPECT_EQ(top->imageData[3], 12);
    tgaFreeImage(top);
}

class TileMapAtlasTest : public klfx::DirectorTest {
protected:
    void SetUp() override {
        klfx::DirectorTest::SetUp();
        // 64 x 64 sheet of 4 x 4 items: 16 a row.
        ASSERT_TRUE(kltex::writePNGFile(dir_.file("tiles.png"), kl::solidImage(64, 64, 255, 255, 255, 255)));
    }
    kl::TempDir dir_{"kl-tilemap"};
};

TEST_F(TileMapAtlasTest, CellsQuadsAndEdits) {
    // A 3 x 2 map stored top-down: the top row holds tiles 17 and 0, 5; the bottom 0, 2, 0.
    // Stored BGR: red is the third byte.
    const std::string top = bytes({0, 0, 17, 0, 0, 0, 0, 0, 5});
    const std::string bottom = bytes({0, 0, 0, 0, 0, 2, 0, 0, 0});
    kl::writeFile(dir_.file("map.tga"), tga(2, 3, 2, 24, true, top + bottom));
    CCTileMapAtlas* map = CCTileMapAtlas::tileMapAtlasWithTileFile(dir_.file("tiles.png"), dir_.file("map.tga"), 4, 4);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->itemsToRender(), 3);
    EXPECT_EQ(map->contentSize(), CGSizeMake(12, 8));
    // Cell (0, 0) is the bottom-left pixel; quads are numbered column by column.
    EXPECT_EQ(map->tileAt(0, 0).r, 0);
    EXPECT_EQ(map->tileAt(0, 1).r, 17);
    EXPECT_EQ(map->atlasIndexAt(0, 1), 0);
    EXPECT_EQ(map->atlasIndexAt(1, 0), 1);
    EXPECT_EQ(map->atlasIndexAt(2, 1), 2);
    EXPECT_EQ(map->textureAtlas()->totalQuads(), 3u);
    // Tile 17 with 16 a row: column 1 of row 1 of the sheet.
    const ccV3F_C4B_T2F_Quad q = map->textureAtlas()->quads()[0];
    EXPECT_FLOAT_EQ(q.bl.texCoords.u, 4.0f / 64);
    EXPECT_FLOAT_EQ(q.tl.texCoords.v, 4.0f / 64);
    EXPECT_FLOAT_EQ(q.bl.vertices.y, 4);
    EXPECT_FLOAT_EQ(q.tr.vertices.x, 4);

    map->setTile({3, 0, 0}, 0, 0);  // empty: refused
    EXPECT_EQ(map->tileAt(0, 0).r, 0);
    map->setTile({1, 0, 0}, 1, 0);
    EXPECT_EQ(map->tileAt(1, 0).r, 1);
    EXPECT_FLOAT_EQ(map->textureAtlas()->quads()[1].bl.texCoords.u, 4.0f / 64);
    map->setTile({1, 0, 0}, 9, 9);  // outside: nothing
    EXPECT_EQ(map->tileAt(9, 9).r, 0);
    map->releaseMap();
    EXPECT_EQ(map->tileAt(1, 0).r, 0);
}

TEST_F(TileMapAtlasTest, AMapThatCannotBeReadRaisesTileMapAtlasLoadTGA) {
    kl::writeFile(dir_.file("rgba.tga"), tga(2, 1, 1, 32, false, bytes({1, 2, 3, 4})));
    kl::writeFile(dir_.file("short.tga"), tga(2, 4, 4, 24, false, bytes({1, 2, 3})));
    for (const char* name : {"rgba.tga", "short.tga", "missing.tga"}) {
        SCOPED_TRACE(name);
        try {
            CCTileMapAtlas::tileMapAtlasWithTileFile(dir_.file("tiles.png"), dir_.file(name), 4, 4);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "TileMapAtlasLoadTGA: TileMapAtas cannot load TGA file");
        }
    }
    // A run-length map that ends early keeps the cells read.
    kl::writeFile(dir_.file("cut.tga"), tga(10, 3, 1, 24, false, bytes({0x81, 0, 0, 7})));
    CCTileMapAtlas* cut = CCTileMapAtlas::tileMapAtlasWithTileFile(dir_.file("tiles.png"), dir_.file("cut.tga"), 4, 4);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->itemsToRender(), 2);
    EXPECT_EQ(cut->tileAt(2, 0).r, 0);
}

}  // namespace
