/*
 * Checks the reading of TMX tile maps and the layer nodes built from them. The tests assemble map
 * text from small helpers: GIDs become bytes, then a data element, a layer element and a whole
 * map, which the fixture writes to a temporary folder beside a sheet of coloured tiles.
 * CCTMXMapInfo is used where the parsed records matter, including a status for refused layers;
 * CCTMXTiledMap is used where nodes, editing or drawn pixels matter, and it gives null for maps it
 * can't build.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/nodes/CCScene.h"
#include "engine/core/textures/CCTextureAtlas.h"
#include "engine/fx/CCTMXTiledMap.h"
#include "platform/crypto/Crypto.h"
#include "tests/engine/fx/FxTestSupport.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/TempDir.h"

namespace {

// GIDs as little-endian bytes.
std::string gidBytes(const std::vector<uint32_t>& gids) {
    std::string out;
    // Four bytes for each GID, lowest first: 258 becomes 2, 1, 0, 0.
    for (uint32_t g : gids)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((g >> (8 * i)) & 0xFF));
    return out;
}

// An empty compression leaves the bytes as they are and writes no attribute. Compression comes
// before base64, so a reader has to undo them in the opposite order. The line breaks and spaces
// around the text are part of the input: the parser has to cope with them.
std::string dataElement(const std::vector<uint32_t>& gids, const std::string& compression) {
    std::string bytes = gidBytes(gids);
    if (compression == "gzip") bytes = kltex::gzipBytes(bytes);
    if (compression == "zlib") bytes = kltex::zlibBytes(bytes);
    const std::string attr = compression.empty() ? "" : " compression=\"" + compression + "\"";
    return "<data encoding=\"base64\"" + attr + ">\n   " + pf::crypto::base64Encode(bytes) + "\n  </data>";
}

// extra goes into the start tag straight after the height, so it must begin with a space. The
// sizes are signed and written unchecked, which lets a test ask for a negative or huge layer that
// doesn't match its data.
std::string layerElement(const std::string& name, int w, int h, const std::string& data,
                         const std::string& extra = "") {
    return "<layer name=\"" + name + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"" +
           extra + ">" + data + "</layer>\n";
}

std::string mapText(const std::string& orientation, int w, int h, int tw, int th, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.0\" orientation=\"" + orientation +
           "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" tilewidth=\"" +
           std::to_string(tw) + "\" tileheight=\"" + std::to_string(th) + "\">\n" + body + "</map>\n";
}

// A 32 x 16 sheet of eight 8 x 8 tiles, each of its own colour.
const uint8_t kTileColors[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0},
                                   {255, 0, 255}, {0, 255, 255}, {255, 128, 0}, {128, 128, 255}};

// The sheet holds 4 x 2 tiles, so this tileset owns GIDs 1 to 8, and GID n shows kTileColors[n -
// 1].
const char* kTileset =
    "<tileset name=\"sheet\" firstgid=\"1\" tilewidth=\"8\" tileheight=\"8\">"
    "<image source=\"sheet.png\" width=\"32\" height=\"16\"/></tileset>\n";

// Puts sheet.png into the folder that write also uses, because the maps name their image relative
// to themselves.
class TMXTest : public klfx::DirectorTest {
protected:
    void SetUp() override {
        klfx::DirectorTest::SetUp();
        pf::RGBAImage sheet;
        sheet.width = 32;
        sheet.height = 16;
        sheet.pixels.resize(32 * 16 * 4);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                // Tiles count along the rows from the top left: pixel (17, 9) is in column 2 of
                // row 1, so it takes colour 1 * 4 + 2 = 6.
                const uint8_t* c = kTileColors[(y / 8) * 4 + x / 8];
                uint8_t* p = &sheet.pixels[(y * 32 + x) * 4];
                p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
            }
        // A fatal failure in SetUp keeps the test body from running, so no test meets a missing
        // sheet.
        ASSERT_TRUE(kltex::writePNGFile(dir_.file("sheet.png"), sheet));
    }
    // Returns the full path, ready to hand to the map loaders.
    std::string write(const std::string& name, const std::string& text) {
        dir_.write(name, text);
        return dir_.file(name);
    }
    kl::TempDir dir_{"kl-tmx"};
};

TEST_F(TMXTest, ParsesTheEdgeList) {
    // The body mixes the forms a map can take: a tileset with and without spacing, layers in gzip,
    // plain and zlib form, and properties at map, tile, group and object level. The second tileset
    // starts at GID 5, inside the range of the first.
    const std::string body =
        std::string(kTileset) +
        "<tileset firstgid=\"5\" name=\"props\" tilewidth=\"8\" tileheight=\"8\" spacing=\"2\" margin=\"1\">"
        "<image source=\"sheet.png\"/><tile id=\"3\"><properties><property name=\"solid\" value=\"yes\"/>"
        "</properties></tile></tileset>\n"
        "<properties><property name=\"title\" value=\"Test\"/></properties>\n" +
        layerElement("gz", 3, 2, dataElement({1, 2, 3, 4, 5, 6}, "gzip")) +
        layerElement("plain", 3, 2, dataElement({6, 5, 4, 3, 2, 1}, ""), " visible=\"0\" opacity=\"0.5\"") +
        layerElement("zl", 3, 2, dataElement({0, 1, 0, 2, 0, 3}, "zlib"), " x=\"1\" y=\"2\"") +
        "<objectgroup name=\"things\"><properties><property name=\"kind\" value=\"coins\"/></properties>"
        "<object name=\"coin\" type=\"gold\" x=\"16\" y=\"0\" width=\"32\" height=\"32\">"
        "<properties><property name=\"value\" value=\"5\"/></properties></object>"
        // Properties after a closed object or layer belong to nothing.
        "<properties><property name=\"late\" value=\"1\"/></properties></objectgroup>\n"
        "<properties><property name=\"later\" value=\"1\"/></properties>\n";
    CCTMXMapInfo* map = CCTMXMapInfo::formatWithTMXFile(write("map.tmx", mapText("isometric", 3, 10, 32, 32, body)));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->status(), kCCTMXStatusOK);
    EXPECT_EQ(map->orientation(), CCTMXOrientationIso);
    EXPECT_EQ(map->mapSize(), CGSizeMake(3, 10));
    ASSERT_EQ(map->layers().size(), 3u);
    EXPECT_EQ(map->layers()[0]->tiles_, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(map->layers()[1]->tiles_, (std::vector<uint32_t>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(map->layers()[2]->tiles_, (std::vector<uint32_t>{0, 1, 0, 2, 0, 3}));
    EXPECT_EQ(map->layers()[0]->opacity_, 255);
    // 0.5 * 255 = 127.5, cut down to 127.
    EXPECT_EQ(map->layers()[1]->opacity_, 127);
    EXPECT_TRUE(map->layers()[0]->visible_);
    EXPECT_FALSE(map->layers()[1]->visible_);
    EXPECT_EQ(map->layers()[2]->offset_, CGPointMake(1, 2));
    ASSERT_EQ(map->tilesets().size(), 2u);
    EXPECT_EQ(map->tilesets()[1]->spacing_, 2u);
    EXPECT_EQ(map->tilesets()[1]->margin_, 1u);
    EXPECT_EQ(map->tilesets()[0]->sourceImage_, dir_.file("sheet.png"));
    // Tile properties are stored by GID, not by the id in the tileset: firstgid 5 + id 3 = 8.
    EXPECT_EQ(map->tileProperties().at(8).at("solid"), "yes");
    EXPECT_EQ(map->properties().at("title"), "Test");
    ASSERT_EQ(map->objectGroups().size(), 1u);
    const CCTMXObjectGroup* group = map->objectGroups()[0];
    EXPECT_EQ(*group->propertyNamed("kind"), "coins");
    const CCTMXObject* coin = group->objectNamed("coin");
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->at("y"), "288");  // 10 tiles of 32 - 0 - 32
    EXPECT_EQ(coin->at("x"), "16");
    EXPECT_EQ(coin->at("type"), "gold");
    // An object's own properties share one dictionary with its attributes, so value is found
    // beside x and type.
    EXPECT_EQ(coin->at("value"), "5");
    EXPECT_EQ(coin->count("late"), 0u);
    // A missing property gives a null pointer, so callers must test the result before they
    // dereference it as the line for kind does.
    EXPECT_EQ(group->propertyNamed("late"), nullptr);
    EXPECT_EQ(map->properties().count("later"), 0u);
    EXPECT_EQ(map->properties().size(), 1u);
    EXPECT_EQ(group->objectNamed("none"), nullptr);

    CCTMXMapInfo* hex = CCTMXMapInfo::formatWithTMXFile(write("hex.tmx", mapText("hexagonal", 1, 1, 8, 8, "")));
    EXPECT_EQ(hex->orientation(), CCTMXOrientationHex);

    // The tile rectangle with spacing and margin: 8 px tiles, 2 px apart, 1 px in.
    CCTMXTilesetInfo* props = map->tilesets()[1];
    // The image element of this tileset states no size, so the test sets one; the number of
    // columns follows from the width. Tiles start at x = 1, 11 and 21, and a fourth at 31 would
    // not fit into 32.
    props->imageSize_ = CGSizeMake(32, 16);
    const CGRect r = props->rectForGID(5 + 4);
    EXPECT_EQ(r.origin, CGPointMake(1 + 1 * 10, 1 + 1 * 10));  // 3 columns: tile 4 is column 1 of row 1
}

// Object positions are the group's offset in tiles plus the object's own pixels, with y turned to
// count from the bottom. In the first case y is 96 - 2147483647 - 200, which is below the smallest
// 32-bit int, so the result stops at that limit instead of wrapping round to a positive number.
TEST_F(TMXTest, ObjectsFarOutsideTheMapKeepTheNearestCoordinateAnIntHolds) {
    // A 4 x 3 map of 32 px tiles: 96 px high; objects' y counts from its top.
    const struct {
        const char* group;   // the object group's attributes
        const char* object;  // the object's
        // The expected values are text because the object's dictionary stores text. The last case
        // stays in range and shows the plain sum: x is 1 * 32 + 3 = 35, and y is 96 - (32 + 4) - 8
        // = 52.
        const char* x;
        const char* y;
    } cases[] = {
        {"", "x=\"2147483647\" y=\"2147483647\" height=\"200\"", "2147483647", "-2147483648"},
        {" x=\"1\" y=\"-1\"", "x=\"2147483647\" y=\"-2147483648\"", "2147483647", "2147483647"},
        {" x=\"-100000000\" y=\"100000000\"", "x=\"5\" y=\"8888888864\"", "-2147483648", "-2147483648"},
        {" x=\"1\" y=\"1\"", "x=\"3\" y=\"4\" height=\"8\"", "35", "52"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.object);
        const std::string body = std::string("<objectgroup name=\"g\"") + c.group + "><object name=\"o\" " + c.object +
                                 "/></objectgroup>\n";
        CCTMXMapInfo* map = CCTMXMapInfo::formatWithTMXFile(write("far.tmx", mapText("orthogonal", 4, 3, 32, 32, body)));
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(map->objectGroups().size(), 1u);
        const CCTMXObject* object = map->objectGroups()[0]->objectNamed("o");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->at("x"), c.x);
        EXPECT_EQ(object->at("y"), c.y);
    }
}

TEST_F(TMXTest, ExternalTilesetAndSelfReference) {
    // The map's reference to this tileset gives no firstgid, so the 3 expected below can only come
    // from the external file.
    dir_.write("tiles/set.tsx",
               "<tileset name=\"ext\" firstgid=\"3\" tilewidth=\"8\" tileheight=\"8\" spacing=\"1\" margin=\"2\">"
               "<image source=\"sheet.png\"/></tileset>");
    // A tileset file that names itself must neither trap the parser in a loop nor add a tileset,
    // which is why only one is expected.
    dir_.write("loop.tsx", "<tileset source=\"loop.tsx\"/>");
    const std::string body = "<tileset source=\"tiles/set.tsx\"/><tileset firstgid=\"9\" source=\"loop.tsx\"/>" +
                             layerElement("a", 1, 1, dataElement({3}, ""));
    CCTMXMapInfo* map = CCTMXMapInfo::formatWithTMXFile(write("ext.tmx", mapText("orthogonal", 1, 1, 8, 8, body)));
    ASSERT_EQ(map->tilesets().size(), 1u);
    const CCTMXTilesetInfo* t = map->tilesets()[0];
    EXPECT_EQ(t->name_, "ext");
    EXPECT_EQ(t->firstGid_, 3u);
    EXPECT_EQ(t->spacing_, 1u);
    EXPECT_EQ(t->margin_, 2u);
    EXPECT_EQ(t->tileSize_, CGSizeMake(8, 8));
    // The .tsx file lies in tiles/, yet its image is looked up beside the map.
    EXPECT_EQ(t->sourceImage_, dir_.file("sheet.png"));  // against the map's folder
}

// Each layer's declared size disagrees with its data or the data can't be decoded. 4 x 4 cells
// need 16 * 4 = 64 bytes, while three GIDs supply 12. 100000 x 100000 cells would need 40 GB, so
// that size has to be refused before anything is allocated for it.
TEST_F(TMXTest, HostileLayersAreRefused) {
    struct Case {
        const char* name;
        std::string layer;
        CCTMXStatus status;
    } cases[] = {
        {"short", layerElement("l", 4, 4, dataElement({1, 2, 3}, "")), kCCTMXStatusLayerDataShort},
        {"short gzip", layerElement("l", 4, 4, dataElement({1, 2, 3}, "gzip")), kCCTMXStatusLayerDataShort},
        {"not base64", layerElement("l", 2, 1, "<data encoding=\"base64\">@@@@!</data>"),
         kCCTMXStatusLayerDataUnreadable},
        {"corrupt zlib", layerElement("l", 2, 1, "<data encoding=\"base64\" compression=\"zlib\">AAAAAAAA</data>"),
         kCCTMXStatusLayerDataUnreadable},
        {"huge", layerElement("l", 100000, 100000, dataElement({1}, "")), kCCTMXStatusLayerTooLarge},
        {"negative", layerElement("l", -5, 3, dataElement({1}, "")), kCCTMXStatusOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("bad.tmx", mapText("orthogonal", 4, 4, 8, 8, kTileset + c.layer));
        CCTMXMapInfo* map = CCTMXMapInfo::formatWithTMXFile(path);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->status(), c.status);
        // A refused layer stays in the list with no tiles, so code that walks the layers can't
        // assume that the tiles fill width * height.
        ASSERT_EQ(map->layers().size(), 1u);
        EXPECT_TRUE(map->layers()[0]->tiles_.empty());
        // The negative size is left out here because it parses with an OK status and merely yields
        // no tiles.
        if (c.status != kCCTMXStatusOK) {
            EXPECT_EQ(CCTMXTiledMap::tiledMapWithTMXFile(path), nullptr);
        }
    }
    // A GID past the tileset's eight tiles, and tiles without any tileset.
    const std::string past = write(
        "past.tmx", mapText("orthogonal", 2, 1, 8, 8, kTileset + layerElement("l", 2, 1, dataElement({1, 9}, ""))));
    // The only tileset ends at GID 8, so 9 has no tile to show and the whole map is refused, even
    // though its first cell is valid.
    EXPECT_EQ(CCTMXTiledMap::tiledMapWithTMXFile(past), nullptr);
    const std::string none =
        write("none.tmx", mapText("orthogonal", 2, 1, 8, 8, layerElement("l", 2, 1, dataElement({1, 2}, ""))));
    EXPECT_EQ(CCTMXTiledMap::tiledMapWithTMXFile(none), nullptr);
    // Broken XML keeps what was read; a missing file gives an empty map.
    CCTMXMapInfo* broken =
        CCTMXMapInfo::formatWithTMXFile(write("broken.tmx", "<map width=\"3\" height=\"2\"><layer name=\"x\""));
    // The map's start tag was complete before the text broke off, so its size survives.
    EXPECT_EQ(broken->mapSize(), CGSizeMake(3, 2));
    CCTMXMapInfo* missing = CCTMXMapInfo::formatWithTMXFile(dir_.file("missing.tmx"));
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->layers().empty());
}

// A layer draws from a single tileset, here the later one. GID 2 belongs to the other sheet, yet
// the map still loads: the cell keeps its GID and its place in the atlas, but its rectangle is
// empty.
TEST_F(TMXTest, ALayerWithTilesOfTwoTilesetsLoadsAndDrawsFromTheLastOne) {
    // Cells of the first tileset (GID 2) and of the second (GIDs 9 and 12, its tiles 0 and 3).
    const std::string body = std::string(kTileset) +
                             "<tileset name=\"more\" firstgid=\"9\" tilewidth=\"8\" tileheight=\"8\">"
                             "<image source=\"sheet.png\"/></tileset>\n" +
                             layerElement("l", 4, 1, dataElement({2, 9, 12, 0}, ""));
    CCTMXTiledMap* map = CCTMXTiledMap::tiledMapWithTMXFile(write("two.tmx", mapText("orthogonal", 4, 1, 8, 8, body)));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->status(), kCCTMXStatusOK);
    CCTMXLayer* layer = map->layerNamed("l");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->tileset()->name_, "more");
    EXPECT_EQ(layer->tileGIDAt(CGPointMake(0, 0)), 2u);
    // The array lists the cells that have a quad, as y * width + x. Cell 3 holds GID 0 and is
    // missing, while cell 0 counts although it draws nothing.
    EXPECT_EQ(layer->atlasIndexArray(), (std::vector<uint32_t>{0, 1, 2}));
    ASSERT_NE(layer->tileAt(CGPointMake(0, 0)), nullptr);
    EXPECT_EQ(layer->tileAt(CGPointMake(0, 0))->textureRectInPixels().size, CGSizeZero);

    CCScene* scene = CCScene::node();
    scene->addChild(map);
    director_->setProjection(kCCDirectorProjection2D);
    director_->runWithScene(scene);
    frames(2);
    const uint8_t* empty = at(4, 4);
    EXPECT_EQ(empty[0] + empty[1] + empty[2], 0);  // the other tileset's cell draws nothing
    // Cell 1 spans x from 8 to 16, so (12, 4) is its middle. GID 9 is tile 0 of the second
    // tileset, which is red; GID 12 in the next cell is tile 3, yellow.
    EXPECT_EQ(std::vector<int>(at(12, 4), at(12, 4) + 3), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(std::vector<int>(at(20, 4), at(20, 4) + 3), (std::vector<int>{255, 255, 0}));
}

TEST_F(TMXTest, TiledMapLayersAndEditing) {
    const std::string body =
        std::string(kTileset) + layerElement("ground", 4, 10, dataElement(std::vector<uint32_t>(40, 1), "zlib")) +
        layerElement("hidden", 4, 10, dataElement(std::vector<uint32_t>(40, 2), ""), " visible=\"0\"") +
        layerElement("top", 4, 10,
                     dataElement(
                         [] {
                             // Cells are stored row by row, so (x, y) sits at y * 4 + x: 1 * 4 + 1
                             // = 5 and 9 * 4 + 3 = 39.
                             std::vector<uint32_t> g(40, 0);
                             g[5] = 3;   // (1, 1)
                             g[39] = 4;  // (3, 9)
                             return g;
                         }(),
                         "gzip"));
    const std::string properties = "<properties><property name=\"level\" value=\"3\"/></properties>";
    const std::string group = "<objectgroup name=\"spawn\"><object name=\"hero\" x=\"8\" y=\"8\"/></objectgroup>";
    CCTMXTiledMap* map = CCTMXTiledMap::tiledMapWithTMXFile(
        write("m.tmx", mapText("orthogonal", 4, 10, 8, 8, properties + body + group)));
    ASSERT_NE(map, nullptr);
    // The hidden layer gets no node. It takes no number either: top is third in the file but has
    // tag 1.
    ASSERT_EQ(map->children()->count(), 2u);
    CCTMXLayer* ground = map->layerNamed("ground");
    CCTMXLayer* top = map->layerNamed("top");
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(map->layerNamed("hidden"), nullptr);
    EXPECT_EQ(ground->zOrder(), 0);
    EXPECT_EQ(top->tag(), 1);
    EXPECT_EQ(map->contentSize(), CGSizeMake(32, 80));
    EXPECT_EQ(*map->propertyNamed("level"), "3");
    EXPECT_EQ(map->propertyNamed("none"), nullptr);
    ASSERT_NE(map->objectGroupNamed("spawn"), nullptr);
    // The hero states no height, so y is 80 - 8 - 0 = 72.
    EXPECT_EQ(map->groupNamed("spawn")->objectNamed("hero")->at("y"), "72");
    EXPECT_EQ(map->objectGroupNamed("none"), nullptr);
    EXPECT_EQ(map->propertiesForGID(1), nullptr);
    // Cell rows count from the top and node positions from the bottom: (10 - 0 - 1) * 8 = 72.
    EXPECT_EQ(ground->positionAt(CGPointMake(0, 0)), CGPointMake(0, 72));
    EXPECT_EQ(ground->textureAtlas()->totalQuads(), 40u);
    // The cell numbers are in ascending order, and a cell's place in this array is the index of
    // its quad in the atlas. Every edit below has to keep the array, the quads and the sprites'
    // indices in step.
    EXPECT_EQ(top->atlasIndexArray(), (std::vector<uint32_t>{5, 39}));

    // Sprites on demand; the same sprite twice.
    CCSprite* a = top->tileAt(CGPointMake(3, 9));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(top->tileAt(CGPointMake(3, 9)), a);
    // Cell 39 is second in the array, hence index 1.
    EXPECT_EQ(a->atlasIndex(), 1u);
    EXPECT_EQ(top->tileAt(CGPointMake(0, 0)), nullptr);
    EXPECT_EQ(top->tileAt(CGPointMake(7, 0)), nullptr);  // outside
    // Inserting before the existing quads moves the sprite's index along.
    top->setTileGID(5, CGPointMake(0, 0));
    EXPECT_EQ(top->atlasIndexArray(), (std::vector<uint32_t>{0, 5, 39}));
    EXPECT_EQ(a->atlasIndex(), 2u);
    EXPECT_EQ(top->textureAtlas()->totalQuads(), 3u);
    EXPECT_EQ(top->tileGIDAt(CGPointMake(0, 0)), 5u);
    // Same GID: nothing; a GID past the tileset: refused; 0 removes.
    top->setTileGID(5, CGPointMake(0, 0));
    top->setTileGID(99, CGPointMake(0, 0));
    EXPECT_EQ(top->tileGIDAt(CGPointMake(0, 0)), 5u);
    // Writing GID 0 takes cell 5 out of the array, and the sprite of cell 39 moves back from index
    // 2 to 1.
    top->setTileGID(0, CGPointMake(1, 1));
    EXPECT_EQ(top->atlasIndexArray(), (std::vector<uint32_t>{0, 39}));
    EXPECT_EQ(a->atlasIndex(), 1u);
    // Removing the sprite's cell removes the sprite.
    top->removeTileAt(CGPointMake(3, 9));
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(top->tileGIDAt(CGPointMake(3, 9)), 0u);
    EXPECT_EQ(top->textureAtlas()->totalQuads(), 1u);
    top->releaseMap();
    // The cell held GID 5 until releaseMap dropped the GIDs; after that, reading gives 0 and
    // writing does nothing.
    EXPECT_EQ(top->tileGIDAt(CGPointMake(0, 0)), 0u);
    top->setTileGID(2, CGPointMake(0, 0));  // no map: nothing
}

TEST_F(TMXTest, AutomaticVertexZ) {
    const std::string body = std::string(kTileset) +
                             layerElement("l", 2, 10, dataElement(std::vector<uint32_t>(20, 1), ""),
                                          "><properties><property name=\"cc_vertexz\" value=\"automatic\"/></properties"
                                          " a=\"1\"");
    // The properties element sits inside the layer.
    const std::string text = mapText("orthogonal", 2, 10, 32, 32,
                                     std::string(kTileset) +
                                         "<layer name=\"l\" width=\"2\" height=\"10\"><properties>"
                                         "<property name=\"cc_vertexz\" value=\"automatic\"/></properties>" +
                                         dataElement(std::vector<uint32_t>(20, 1), "") + "</layer>");
    (void)body;
    CCTMXTiledMap* map = CCTMXTiledMap::tiledMapWithTMXFile(write("z.tmx", text));
    ASSERT_NE(map, nullptr);
    CCTMXLayer* layer = map->layerNamed("l");
    // The depth is -(layer height - y): row 9 gives -(10 - 9) = -1 and row 0 gives -10, so rows
    // nearer the bottom of the map lie in front.
    EXPECT_FLOAT_EQ(layer->vertexZForPos(CGPointMake(0, 9)), -1);
    EXPECT_FLOAT_EQ(layer->vertexZForPos(CGPointMake(0, 0)), -10);
    EXPECT_EQ(layer->positionAt(CGPointMake(0, 0)), CGPointMake(0, 288));
    EXPECT_EQ(*layer->propertyNamed("cc_vertexz"), "automatic");
}

TEST_F(TMXTest, CellPositionsByOrientation) {
    struct Case {
        const char* orientation;
        CGPoint cell;
        // Where positionAt must put the cell. Orthogonal: 1 * 16 = 16 and (4 - 2 - 1) * 8 = 8.
        // Hexagonal columns are three quarters of a tile apart, 16 * 3 / 4 = 12, and odd columns
        // sit half a tile, 4 pixels, lower.
        CGPoint expected;
        CGPoint layerPosition;  // the layer offset (1, 2) in pixels
    } cases[] = {
        {"orthogonal", {1, 2}, {16, 8}, {16, -16}},
        {"isometric", {1, 2}, {8 * (4 + 1 - 2 - 1), 4 * (8 - 1 - 2 - 2)}, {8 * (1 - 2), 4 * (-1 - 2)}},
        {"hexagonal", {1, 2}, {12, 8 - 4}, {0, 0}},
        {"hexagonal", {2, 2}, {24, 8}, {0, 0}},
    };
    for (const Case& c : cases) {
        // The cell's x is in the trace because two cases share the hexagonal orientation.
        SCOPED_TRACE(std::string(c.orientation) + " " + std::to_string(c.cell.x));
        const std::string body =
            std::string(kTileset) +
            layerElement("l", 4, 4, dataElement(std::vector<uint32_t>(16, 2), "zlib"), " x=\"1\" y=\"2\"");
        // Cells of 16 x 8 pixels.
        CCTMXTiledMap* map =
            CCTMXTiledMap::tiledMapWithTMXFile(write("o.tmx", mapText(c.orientation, 4, 4, 16, 8, body)));
        ASSERT_NE(map, nullptr);
        CCTMXLayer* layer = map->layerNamed("l");
        EXPECT_EQ(layer->positionAt(c.cell), c.expected);
        // The layer offset counts in tiles. For the orthogonal map (1, 2) becomes 1 * 16 and -2 *
        // 8, since y in the file points down; the hexagonal cases expect no shift at all.
        EXPECT_EQ(layer->positionInPixels(), c.layerPosition);
    }
}

TEST_F(TMXTest, SmallMapRendersToItsGolden) {
    // 8 x 6 cells of 8 x 8 pixels: a diagonal of every tile over a ground row.
    std::vector<uint32_t> gids(48, 0);
    // Row 5 is the last of six and so ends up at the bottom of the picture.
    for (int x = 0; x < 8; ++x) gids[5 * 8 + x] = 1;
    // Cell (k + 1, k) gets GID k + 2, so GIDs 2 to 6 run down to the right from (1, 0) to (5, 4).
    for (int k = 0; k < 5; ++k) gids[k * 8 + k + 1] = static_cast<uint32_t>(k + 2);
    const std::string body = std::string(kTileset) + layerElement("l", 8, 6, dataElement(gids, "gzip"));
    CCTMXTiledMap* map = CCTMXTiledMap::tiledMapWithTMXFile(write("g.tmx", mapText("orthogonal", 8, 6, 8, 8, body)));
    ASSERT_NE(map, nullptr);
    CCScene* scene = CCScene::node();
    scene->addChild(map);
    director_->setProjection(kCCDirectorProjection2D);
    director_->runWithScene(scene);
    frames(2);
    // The ground row is red; the tile of (1, 0) at the top is green.
    EXPECT_EQ(at(4, 4)[0], 255);
    // Cell (1, 0) covers x from 8 to 16 and y from (6 - 0 - 1) * 8 = 40 to 48, so (12, 44) is its
    // middle.
    EXPECT_EQ(at(12, 44)[1], 255);
    EXPECT_TRUE(kl::matchesGolden(shot_, "fx_tmx_small_map", 2, 0));
}

}  // namespace
