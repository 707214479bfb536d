// Fonts: the manager's loading by name and file, the platform font table, font
// metrics and names, and damaged font files.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/GraphicsFont.h"
#include "support/font/FontManager.h"
#include "support/font/TTFStringDrawing.h"
#include "support/font/ZFont.h"
#include "tests/support/font/SystemFonts.h"

namespace fs = std::filesystem;

namespace {

using kl::kMono;
using kl::kSans;

// A file that cannot be read gives an empty vector, so a caller that needs real content has to
// check the size.
std::vector<uint8_t> readBytes(const std::string& path) {
    pf::Data* d = pf::Data::dataWithContentsOfFile(path);
    return d ? d->vector() : std::vector<uint8_t>{};
}

// ASSERT needs a function returning void, and its failure leaves only this helper; the calling
// test goes on.
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A bundle folder of its own for each test.
class FontFiles : public testing::Test {
protected:
    // Process id and test name together keep the folder apart from those of other tests and of
    // test runs going on at the same time.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kl_fonts_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        pf::Bundle::setMainResourcePath(dir_.string());
    }
    void TearDown() override {
        // The resource path is static and outlives the fixture, so it is changed before the folder
        // it names is deleted.
        pf::Bundle::setMainResourcePath("");
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(FontFiles, ManagerLoadsByNameOnceAndOnDemand) {
    fs::copy_file(kSans, dir_ / "SansA.ttf");
    fs::copy_file(kMono, dir_ / "MonoB.otf");
    // The manager is shared and still serves a loaded name after its file is gone. Tests that load
    // fonts therefore need names of their own, or one could be given a font left by another.
    FontManager* m = FontManager::sharedManager();

    // "<name>.ttf", or the name as given when it carries its own extension.
    ZFont* sans = m->zFontWithName("SansA", 12);
    ASSERT_NE(sans, nullptr);
    EXPECT_EQ(sans->pointSize(), 12);
    ZFont* mono = m->zFontWithName("MonoB.otf", 10);
    ASSERT_NE(mono, nullptr);
    EXPECT_NE(mono->cgFont(), sans->cgFont());
    EXPECT_EQ(m->zFontWithName("MonoB", 10), nullptr);  // no "MonoB.ttf"

    // A name with no resource records nothing; the next call looks again.
    EXPECT_EQ(m->zFontWithName("LateC", 12), nullptr);
    fs::copy_file(kSans, dir_ / "LateC.ttf");
    EXPECT_NE(m->zFontWithName("LateC", 12), nullptr);

    // Two names for one file share the font program.
    EXPECT_EQ(m->fontWithName("SansA.ttf"), sans->cgFont());
    // Once loaded, a name is served without the bundle.
    fs::remove(dir_ / "SansA.ttf");
    EXPECT_EQ(m->fontWithName("SansA"), sans->cgFont());

    // By path, loaded once.
    ZFont* byPath = m->zFontWithURL(kMono, 9);
    ASSERT_NE(byPath, nullptr);
    // The size belongs to the ZFont and not to the font program, so a request at 11 points reuses
    // the program loaded for 9.
    EXPECT_EQ(m->zFontWithURL(kMono, 11)->cgFont(), byPath->cgFont());
    EXPECT_EQ(m->zFontWithURL((dir_ / "none.ttf").string(), 9), nullptr);

    // Only membership is checked, not the count, since the shared manager may also hold fonts that
    // other tests loaded.
    pf::Ref<pf::Array> all = m->copyAllFonts();
    EXPECT_TRUE(all->containsObject(sans->cgFont()));
    EXPECT_TRUE(all->containsObject(byPath->cgFont()));
}

TEST_F(FontFiles, FilesThatAreNoFontsAreRefused) {
    writeBytes(dir_ / "Text.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
    std::vector<uint8_t> sans = readBytes(kSans);
    // Guards the slice below, which would run past the end of a file shorter than 1000 bytes.
    ASSERT_GT(sans.size(), 2000u);
    // The table directory at the start of the file survives the cut, but it now points to tables
    // beyond the end.
    writeBytes(dir_ / "Cut.ttf", std::vector<uint8_t>(sans.begin(), sans.begin() + 1000));
    writeBytes(dir_ / "Empty.ttf", {});
    for (const char* name : {"Text", "Cut", "Empty"}) {
        EXPECT_FALSE(FontManager::sharedManager()->loadFont(name)) << name;
        EXPECT_EQ(FontManager::sharedManager()->zFontWithName(name, 12), nullptr) << name;
    }
}

TEST_F(FontFiles, PlatformNamesMapToFreeFontsBundleFirst) {
    for (const char* name : {"Arial", "Helvetica", "Helvetica-Bold", "Marker Felt"}) {
        pf::Font* font = pf::Font::fontWithName(name, 16);
        ASSERT_NE(font, nullptr) << name;
        EXPECT_EQ(font->pointSize(), 16);
        // The font keeps the name it was asked for, not that of the free font standing in for it.
        EXPECT_EQ(font->fontName(), name);
    }
    EXPECT_EQ(pf::Font::fontWithName("No Such Font", 16), nullptr);
    EXPECT_EQ(pf::pathForPlatformFont("Arial"), "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");

    fs::create_directories(dir_ / "fonts");
    // Arial and Helvetica map to the same file name, so this one copy in the bundle's "fonts"
    // folder now comes before the system path checked above.
    fs::copy_file(kSans, dir_ / "fonts" / "LiberationSans-Regular.ttf");
    EXPECT_EQ(pf::pathForPlatformFont("Helvetica"), (dir_ / "fonts" / "LiberationSans-Regular.ttf").string());

    ZFont* system = ZFont::fontWithUIFont(pf::Font::systemFontOfSize(12));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->pointSize(), 12);
    EXPECT_TRUE(system->familyName()->isEqualToString("Liberation Sans"));
    ZFont* bold = ZFont::fontWithUIFont(pf::Font::boldSystemFontOfSize(12));
    ASSERT_NE(bold, nullptr);
    // The PostScript name tells the weight; the regular face has plain LiberationSans.
    EXPECT_TRUE(bold->postScriptName()->isEqualToString("LiberationSans-Bold"));
}

TEST(ZFontTest, MetricsInPointsAndNames) {
    pf::GraphicsFont* program = pf::GraphicsFont::fontWithContentsOfFile(kSans);
    ASSERT_NE(program, nullptr);
    // Liberation Sans: 2048 units per em, ascent 1854, descent -434, cap height
    // 1409, x-height 1082.
    ZFont* f = ZFont::fontWithCGFont(program, 20);
    // Font units become points by size / units per em, here 20 / 2048. The ascent gives 1854 * 20
    // / 2048 = 18.1 and the descent -434 * 20 / 2048 = -4.2, and both are rounded away from the
    // baseline so that no part of a glyph is cut off.
    EXPECT_FLOAT_EQ(f->ratio(), 20.0f / 2048);
    EXPECT_EQ(f->ascender(), 19);   // ceil(18.1)
    EXPECT_EQ(f->descender(), -5);  // floor(-4.2)
    // 24 is 19 + 5, the sum of the rounded values. Rounding the exact sum, 22.3, would give 23.
    EXPECT_EQ(f->leading(), 24);
    EXPECT_EQ(f->capHeight(), 14);  // ceil(13.8)
    EXPECT_EQ(f->xHeight(), 11);    // ceil(10.6)
    EXPECT_TRUE(f->familyName()->isEqualToString("Liberation Sans"));
    EXPECT_TRUE(f->fontName()->isEqualToString("Liberation Sans"));
    EXPECT_TRUE(f->postScriptName()->isEqualToString("LiberationSans"));

    // Asking for the size it already has returns the same object; another size makes a new ZFont
    // on the same program.
    EXPECT_EQ(f->fontWithSize(20), f);
    ZFont* bigger = f->fontWithSize(30);
    EXPECT_NE(bigger, f);
    EXPECT_EQ(bigger->cgFont(), program);
    EXPECT_TRUE(f->isEqual(ZFont::fontWithCGFont(program, 20)));
    EXPECT_FALSE(f->isEqual(bigger));
    // Loading the file again makes a second program, and fonts are equal only if they share the
    // program itself, not merely its contents.
    EXPECT_FALSE(f->isEqual(ZFont::fontWithCGFont(pf::GraphicsFont::fontWithContentsOfFile(kSans), 20)));
    EXPECT_EQ(ZFont::fontWithCGFont(nullptr, 20), nullptr);
}

// --- Damaged tables: every offset the library reads is checked. ---

struct Table {
    // Both stay zero when the tag is not found, so callers check the length before using the
    // offset.
    size_t offset = 0, length = 0;
};

// The directory has the table count at byte 4 and 16-byte records from byte 12: tag, checksum,
// offset, length, with numbers in big-endian order. Record 1 starts at 28, so its offset is at 36
// and its length at 40. The font must be intact, so call this before damaging the bytes.
Table findTable(const std::vector<uint8_t>& f, const char* tag) {
    auto be16 = [&](size_t o) { return size_t(f[o]) << 8 | f[o + 1]; };
    auto be32 = [&](size_t o) { return be16(o) << 16 | be16(o + 2); };
    for (size_t i = 0, n = be16(4); i < n; ++i) {
        const size_t rec = 12 + 16 * i;
        if (std::memcmp(&f[rec], tag, 4) == 0) return {be32(rec + 8), be32(rec + 12)};
    }
    return {};
}

// Font files are big-endian: 0xFFF0 is stored as FF F0. The bytes are replaced in place, so the
// tables do not move.
void put16(std::vector<uint8_t>& f, size_t o, unsigned v) {
    f[o] = uint8_t(v >> 8);
    f[o + 1] = uint8_t(v);
}

void put32(std::vector<uint8_t>& f, size_t o, uint32_t v) {
    put16(f, o, v >> 16);
    put16(f, o + 2, v & 0xFFFF);
}

pf::GraphicsFont* fontFromBytes(const std::vector<uint8_t>& bytes) {
    return pf::GraphicsFont::fontWithData(pf::Data::dataWithBytes(bytes.data(), bytes.size()));
}

TEST(DamagedFont, NameTableOutOfBoundsGivesNoNames) {
    std::vector<uint8_t> f = readBytes(kSans);
    const Table name = findTable(f, "name");
    // The two fields changed below, the record count at 2 and the start of the strings at 4, fill
    // the header up to byte 6.
    ASSERT_GT(name.length, 6u);
    put16(f, name.offset + 2, 0xFFFF);  // far more records than the table holds
    put16(f, name.offset + 4, 0xFFF0);  // strings beyond its end
    pf::GraphicsFont* program = fontFromBytes(f);
    // Bad names must not cost the font itself: it still loads, and only the names come back null.
    ASSERT_NE(program, nullptr);
    ZFont* z = ZFont::fontWithCGFont(program, 12);
    EXPECT_EQ(z->familyName(), nullptr);
    EXPECT_EQ(z->postScriptName(), nullptr);
}

TEST(DamagedFont, CharacterMapOutOfBoundsMapsToGlyphZero) {
    const std::vector<uint8_t> good = readBytes(kSans);
    const Table cmap = findTable(good, "cmap");
    ASSERT_GT(cmap.length, 4u);
    // Read from the intact copy, because one of the damages overwrites this very count.
    const size_t records = size_t(good[cmap.offset + 2]) << 8 | good[cmap.offset + 3];

    pf::GraphicsFont* intact = fontFromBytes(good);
    const uint16_t notdef = 0;
    int notdefAdvance = 0;
    ASSERT_TRUE(intact->getGlyphAdvances(&notdef, 1, &notdefAdvance));
    pf::String* text = pf::String::create("Wide");
    // Width of the text if each of its four characters drew glyph 0. The check below makes sure
    // that the intact font gives another width, so that the two results accepted at the end really
    // differ.
    const float notdefWidth = 4 * notdefAdvance * 20.0f / 2048;
    ASSERT_NE(sizeWithZFont(text, ZFont::fontWithCGFont(intact, 20)).width, std::ceil(notdefWidth));

    struct Damage {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture anything and get the table's
        // offset and record count as arguments.
        void (*apply)(std::vector<uint8_t>& f, size_t cmap, size_t records);
    } damages[] = {
        {"subtables beyond the table",
         [](std::vector<uint8_t>& f, size_t c, size_t n) {
             // Records are 8 bytes from byte 4 of the table, each with its subtable offset in the
             // last four. The value is so near the 32-bit limit that adding 256 or more wraps
             // round to a small number, which a check done in 32 bits would accept.
             for (size_t i = 0; i < n; ++i) put32(f, c + 4 + 8 * i + 4, 0xFFFFFF00u);
         }},
        {"segment arrays longer than the table",
         [](std::vector<uint8_t>& f, size_t c, size_t n) {
             for (size_t i = 0; i < n; ++i) {
                 const size_t sub = c + (size_t(f[c + 8 + 8 * i]) << 24 | size_t(f[c + 9 + 8 * i]) << 16 |
                                         size_t(f[c + 10 + 8 * i]) << 8 | f[c + 11 + 8 * i]);
                 // In format 4 the field at 6 is twice the segment count, so 0xFFFE claims 32767
                 // segments. In format 12 the field at 12 counts groups of 12 bytes, and the value
                 // claims 268435455 of them. Other formats are left alone.
                 if (sub + 8 < f.size() && f[sub] == 0 && f[sub + 1] == 4) put16(f, sub + 6, 0xFFFE);
                 if (sub + 16 < f.size() && f[sub] == 0 && f[sub + 1] == 12) put32(f, sub + 12, 0x0FFFFFFF);
             }
         }},
        {"more encoding records than the table holds",
         [](std::vector<uint8_t>& f, size_t c, size_t) { put16(f, c + 2, 0xFFFF); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // A fresh copy for each case, so that the damages do not add up.
        std::vector<uint8_t> f = good;
        d.apply(f, cmap.offset, records);
        pf::GraphicsFont* program = fontFromBytes(f);
        ASSERT_NE(program, nullptr);
        ZFont* z = ZFont::fontWithCGFont(program, 20);
        const CGSize size = sizeWithZFont(text, z);
        // Either a usable map survived or every character drew glyph 0.
        EXPECT_TRUE(size.width == std::ceil(notdefWidth) ||
                    size.width == sizeWithZFont(text, ZFont::fontWithCGFont(intact, 20)).width)
            << size.width;
        // The height is the leading at 20 points, which does not depend on the character map.
        EXPECT_EQ(size.height, 24);
    }
}

}  // namespace
