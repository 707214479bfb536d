// Bitmap-font labels: parsing ".fnt" files (and their faults), laying out the
// glyph sprites with kerning and line feeds, and drawing them.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/labels/CCLabelBMFont.h"
#include "engine/core/sprites/CCSprite.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/ImageFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

// "font.png": 'A' red at (0, 0, 6, 10), 'V' green at (8, 0, 6, 10), 'B' blue at
// (16, 0, 6, 8); the rest transparent.
pf::RGBAImage fontImage() {
    pf::RGBAImage img;
    img.width = 32;
    img.height = 16;
    // Starts with all bytes 0, so whatever fill() does not touch stays fully transparent.
    img.pixels.assign(static_cast<size_t>(img.width) * img.height * 4, 0);
    // Paints an opaque block from the top row downwards. The rectangles must agree with the x, y,
    // width and height values in kFont.
    auto fill = [&](int x0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = 0; y < h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
                p[0] = r;
                p[1] = g;
                p[2] = b;
                p[3] = 255;
            }
    };
    fill(0, 6, 10, 255, 0, 0);
    fill(8, 6, 10, 0, 255, 0);
    fill(16, 6, 8, 0, 0, 255);
    // A notch at the top right of 'A' shows which way up it is drawn.
    img.pixels[(5) * 4 + 3] = 0;
    // Pixel (5, 0) is the last column of the top row of 'A'. Green and blue are already 0 there,
    // so clearing alpha and red makes it fully transparent.
    img.pixels[(5) * 4 + 0] = 0;
    return img;
}

// The lines end in CR LF, so the parser has to cope with both characters. For all three glyphs
// yoffset + height is 11, so they stand on one base line although 'B' is two pixels lower at the
// top. The positions expected in the tests are worked out from these numbers.
const char* kFont =
    "info face=\"Test\" size=12 bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
    "padding=0,0,0,0 spacing=1,1\r\n"
    "common lineHeight=12 base=10 scaleW=32 scaleH=16 pages=1 packed=0\r\n"
    "page id=0 file=\"font.png\"\r\n"
    "chars count=3\r\n"
    "char id=65   x=0     y=0     width=6     height=10    xoffset=1     yoffset=1    xadvance=8     page=0  chnl=0\r\n"
    "char id=86   x=8     y=0     width=6     height=10    xoffset=1     yoffset=1    xadvance=8     page=0  chnl=0\r\n"
    "char id=66   x=16    y=0     width=6     height=8     xoffset=1     yoffset=3    xadvance=8     page=0  chnl=0\r\n"
    "kernings count=1\r\n"
    "kerning first=65  second=86  amount=-2\r\n";

class BitmapFontLabel : public kltex::EngineGLTest {
protected:
    BitmapFontLabel() : kltex::EngineGLTest(48, 32) {}
    void SetUp() override {
        kltex::EngineGLTest::SetUp();
        // Configurations are cached by file name, and every test writes a font.fnt of its own. An
        // entry left by an earlier test would carry the image path of that test's directory.
        CCLabelBMFont::purgeCachedData();
        ASSERT_TRUE(kltex::writePNGFile(dir.file("font.png"), fontImage()));
        ASSERT_TRUE(kl::writeFile(dir.file("font.fnt"), std::string(kFont)));
    }
    void TearDown() override {
        CCLabelBMFont::purgeCachedData();
        kltex::EngineGLTest::TearDown();
    }
    // A glyph sprite's tag is the index of its character in the text. The result is null for a
    // character that has no sprite, such as a line feed.
    static CCSprite* glyph(CCLabelBMFont* label, int tag) { return static_cast<CCSprite*>(label->getChildByTag(tag)); }
    // Must be declared before bundle, which is initialised from its path; being destroyed in
    // reverse order, the bundle also goes before the directory.
    kltex::TempDir dir;
    kltex::ScopedBundle bundle{dir.path()};
};

TEST_F(BitmapFontLabel, LaysOutGlyphsWithKerningAndLineFeeds) {
    CCLabelBMFont* label = CCLabelBMFont::labelWithString("AVA\nB", "font.fnt");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->configuration()->commonHeight(), 12u);
    EXPECT_EQ(label->configuration()->kerningCount(), 1u);
    // The pair applies in its own order only.
    EXPECT_EQ(label->kerningAmountForFirst('A', 'V'), -2);
    EXPECT_EQ(label->kerningAmountForFirst('V', 'A'), 0);

    // Two lines of 12 pixels; the first line is 8 - 2 + 8 + 8 wide.
    EXPECT_EQ(label->contentSizeInPixels(), CGSizeMake(22, 24));
    EXPECT_EQ(label->children()->count(), 4u);  // no sprite for the line feed
    EXPECT_EQ(label->getChildByTag(3), nullptr);
    struct Expect {
        int tag;
        CGPoint position;
    };
    // Positions are glyph centres. The first 'A' is at x = 0 + 1 + 3 = 4; 'V' starts at 8 - 2 = 6
    // and so is at 10; the next 'A' starts at 14 and is at 18. In the upper line y = 24 - 1 - 5 =
    // 18, and for 'B' in the lower one y = 12 - 3 - 4 = 5. 'B' has tag 4 because the line feed
    // uses up index 3.
    for (Expect e : {Expect{0, {4, 18}}, Expect{1, {10, 18}}, Expect{2, {18, 18}}, Expect{4, {4, 5}}}) {
        SCOPED_TRACE(e.tag);
        CCSprite* s = glyph(label, e.tag);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->positionInPixels(), e.position);
    }
    EXPECT_EQ(glyph(label, 4)->textureRectInPixels(), CGRectMake(16, 0, 6, 8));

    // The middle of the 48 x 32 surface, where the label of 22 x 24 has room on all sides.
    label->setPosition(CGPointMake(24, 16));
    label->visit();
    EXPECT_TRUE(kl::matchesGolden(readBack(), "label_bmfont_kerning", 2));
}

TEST_F(BitmapFontLabel, NewTextsReuseAndHideSprites) {
    CCLabelBMFont* label = CCLabelBMFont::labelWithString("AVA\nB", "font.fnt");
    ASSERT_NE(label, nullptr);
    // Kept to show that a new text changes this very sprite and does not put another in its place.
    CCSprite* first = glyph(label, 0);

    label->setString("VA");
    // A shorter text removes no children: the sprites with tags 2 and 4 are only hidden, ready for
    // a longer text.
    EXPECT_EQ(label->children()->count(), 4u);
    EXPECT_EQ(glyph(label, 0), first);
    EXPECT_TRUE(glyph(label, 0)->visible());
    EXPECT_EQ(glyph(label, 0)->textureRectInPixels(), CGRectMake(8, 0, 6, 10));
    EXPECT_TRUE(glyph(label, 1)->visible());
    EXPECT_FALSE(glyph(label, 2)->visible());
    EXPECT_FALSE(glyph(label, 4)->visible());
    // 'V' followed by 'A' has no kerning, so the width is the plain 8 + 8, and one line is 12
    // high.
    EXPECT_EQ(label->contentSizeInPixels(), CGSizeMake(16, 12));

    // An undefined character has an empty glyph and no advance.
    label->setString("AZV");
    EXPECT_EQ(glyph(label, 1)->textureRectInPixels(), CGRectZero);
    // 'V' starts at 8, straight after the first 'A', so its centre is at 8 + 1 + 3 = 12. The
    // kerning of 'A' and 'V' does not reach across the character between them, or it would be at
    // 10.
    EXPECT_EQ(glyph(label, 2)->positionInPixels(), CGPointMake(12, 6));

    // Characters past the table are skipped.
    label->setString(
        "A\xE4\xB8\xAD"
        "B");
    // The three bytes are the UTF-8 form of U+4E2D, one character with the number 20013, so 'B'
    // has index 2. The literal is split because 'B' is a hexadecimal digit and would otherwise be
    // read as part of the escape before it.
    EXPECT_TRUE(glyph(label, 0)->visible());
    // This sprite is left over from the previous text; a skipped character must hide it, or the
    // old glyph would stay on screen.
    EXPECT_FALSE(glyph(label, 1)->visible());
    EXPECT_EQ(glyph(label, 2)->textureRectInPixels(), CGRectMake(16, 0, 6, 8));
    EXPECT_EQ(glyph(label, 2)->positionInPixels(), CGPointMake(12, 5));

    label->setColor(ccc3(10, 20, 30));
    label->setOpacity(100);
    // The loop takes in the hidden sprites too, so a sprite that is shown again later already has
    // the current colour and opacity.
    for (pf::Object* child : *label->children()) {
        EXPECT_EQ(static_cast<CCSprite*>(child)->color(), ccc3(10, 20, 30));
        EXPECT_EQ(static_cast<CCSprite*>(child)->opacity(), 100);
    }
    // Moving the anchor point lays the text out again with the stored colour.
    label->setAnchorPoint(CGPointMake(0, 0));
    EXPECT_EQ(glyph(label, 0)->opacity(), 100);
}

TEST_F(BitmapFontLabel, MalformedLinesAreSkipped) {
    // Good and bad lines are mixed so that a bad one is seen not to stop the parsing. The faults
    // are ids that are too large, negative or not a number, a glyph and a kerning pair with fields
    // missing, and a second page line that cannot be used.
    ASSERT_TRUE(kl::writeFile(dir.file("bad.fnt"),
                              std::string("common lineHeight=12\n"
                                          "page id=0 file=\"font.png\"\n"
                                          "char id=5000 x=0 y=0 width=6 height=10 xoffset=1 yoffset=1 xadvance=8\n"
                                          "char id=-3 x=0 y=0 width=6 height=10 xoffset=1 yoffset=1 xadvance=8\n"
                                          "char id=abc x=0 y=0 width=6 height=10 xoffset=1 yoffset=1 xadvance=8\n"
                                          "char id=66 x=16\n"
                                          "char id=65 x=0 y=0 width=6 height=10 xoffset=1 yoffset=1 xadvance=8\n"
                                          "kerning first=65\n"
                                          "kerning first=65 second=66 amount=3\n"
                                          "page id=1 file=nofile\n")));
    LogCapture log;
    CCLabelBMFont* label = CCLabelBMFont::labelWithString("AB", "bad.fnt");
    ASSERT_NE(label, nullptr);
    CCBMFontConfiguration* config = label->configuration();
    EXPECT_EQ(config->definition('A').rect, CGRectMake(0, 0, 6, 10));
    // The line for id 66 gives only an x value. It is dropped as a whole, so no half-filled glyph
    // remains.
    EXPECT_EQ(config->definition('B').rect, CGRectZero);
    EXPECT_EQ(config->kerningAmount('A', 'B'), 3);
    EXPECT_EQ(config->kerningCount(), 1u);
    // The unusable second page line must not replace the image named by the first.
    EXPECT_EQ(config->atlasName(), dir.file("font.png"));
    const auto skipped = std::count_if(log.lines.begin(), log.lines.end(),
                                       [](const std::string& l) { return l.find("skipped") != std::string::npos; });
    EXPECT_EQ(skipped, 6);
    EXPECT_TRUE(log.contains("bad.fnt line 3 skipped: char id=5000"));
}

TEST_F(BitmapFontLabel, MissingFilesGiveNoLabel) {
    // A readable font file whose image does not exist, as opposed to nothing.fnt, which is itself
    // absent at first.
    ASSERT_TRUE(kl::writeFile(dir.file("noimage.fnt"), std::string("common lineHeight=12\n"
                                                                   "page id=0 file=\"missing.png\"\n")));
    LogCapture log;
    EXPECT_EQ(CCLabelBMFont::labelWithString("A", "nothing.fnt"), nullptr);
    EXPECT_TRUE(log.contains("cannot read the font file nothing.fnt"));
    // An unreadable file leaves the configuration without an image name, hence a second message
    // for the same file.
    EXPECT_TRUE(log.contains("the font file nothing.fnt names no image"));
    EXPECT_EQ(CCLabelBMFont::labelWithString("A", "noimage.fnt"), nullptr);
    EXPECT_TRUE(log.contains("missing.png"));
    // A failure is not cached: once the file is there, it loads.
    ASSERT_TRUE(kl::writeFile(dir.file("nothing.fnt"), std::string(kFont)));
    // The contents are those of kFont, which names the font.png written by SetUp, so this time the
    // image is found too.
    EXPECT_NE(CCLabelBMFont::labelWithString("A", "nothing.fnt"), nullptr);
}

TEST_F(BitmapFontLabel, ConfigurationsAreCachedByFileName) {
    CCBMFontConfiguration* first = FNTConfigLoadFile("font.fnt");
    EXPECT_EQ(FNTConfigLoadFile("font.fnt"), first);
    EXPECT_NE(first->description().find("| Kernings:1 | Image = " + dir.file("font.png") + ">"), std::string::npos);
    // Keeps the first configuration alive across the purge. Were it freed, the new one could be
    // given the same address and the last comparison would fail by chance.
    pf::Ref<CCBMFontConfiguration> keep(first);
    CCLabelBMFont::purgeCachedData();
    EXPECT_NE(FNTConfigLoadFile("font.fnt"), first);
}

}  // namespace
