// Text layout measured with a monospaced font, so that every width is a number
// of character cells, and a paragraph drawn into a grey bitmap (golden image).

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsFont.h"
#include "support/font/TTFStringDrawing.h"
#include "support/font/ZAttributedString.h"
#include "support/font/ZFont.h"
#include "tests/helpers/GLTest.h"
#include "tests/support/font/SystemFonts.h"

namespace {

using kl::kMono;
using kl::kSans;

// Loads the monospaced font at 20 points before each test and derives the two units the
// expectations are written in: cell_ for widths and line_ for heights.
class Layout : public testing::Test {
protected:
    void SetUp() override {
        program_ = pf::GraphicsFont::fontWithContentsOfFile(kMono);
        ASSERT_NE(program_, nullptr);
        font_ = ZFont::fontWithCGFont(program_, 20);
        const uint16_t a = 68;  // any glyph: every advance of the font is the same
        int advance = 0;
        // A fatal failure in SetUp keeps the test body from running, so no test measures with a
        // cell of zero.
        ASSERT_TRUE(program_->getGlyphAdvances(&a, 1, &advance));
        // The advance is a whole number in the units of the font program; ratio() scales it to
        // points at the size of font_.
        cell_ = advance * font_->ratio();
        line_ = font_->leading();
    }
    pf::Ref<pf::GraphicsFont> program_;
    ZFont* font_ = nullptr;
    float cell_ = 0;  // 12.0 points
    float line_ = 0;  // 24 points
};

struct Case {
    const char* what;
    const char16_t* text;
    float widthCells;  // plus half a cell; < 0: unlimited
    int heightLines;   // 0: unlimited
    // The line limit handed to layoutText: 0 lets the text take as many lines as it needs. With 1,
    // a line break in the text becomes a space, so "ab\ncd" is 5 cells on one line instead of 2
    // cells on two.
    int lines;
    pf::LineBreakMode mode;
    float cells;  // the widest line
    // The expected height in lines, which is 0 for empty text.
    int lineCount;
};

using M = pf::LineBreakMode;
constexpr M kWord = pf::LineBreakModeWordWrap, kChar = pf::LineBreakModeCharacterWrap, kClip = pf::LineBreakModeClip,
            kHead = pf::LineBreakModeHeadTruncation, kTail = pf::LineBreakModeTailTruncation,
            kMiddle = pf::LineBreakModeMiddleTruncation;

// Limits get half a cell of slack, so a row of 12 means 12.5 cells: "aaa bbbbb cc" takes 3+1+5+1+2
// = 12 and fits, and "dd" moves to a second line. In the tail rows the ellipsis takes a cell too:
// at 8.5 cells "aaaa bbbb" (9) is too wide, so "aaaa" plus the ellipsis gives 5, while head and
// middle truncation give 4 for the same text.
const Case kCases[] = {
    {"one line: a line feed is a space", u"ab\ncd", -1, 0, 1, kClip, 5, 1},
    {"one line: CR LF is one space", u"ab\r\ncd", -1, 0, 1, kClip, 5, 1},
    {"line feed ends a line", u"ab\ncd", -1, 0, 0, kWord, 2, 2},
    {"CR LF ends one line", u"ab\r\ncd", -1, 0, 0, kWord, 2, 2},
    {"CR and NEL end lines", u"ab\rcd\u0085ef", -1, 0, 0, kWord, 2, 3},
    {"an empty line counts", u"ab\n\ncd", -1, 0, 0, kWord, 2, 3},
    {"no line after a final line feed", u"ab\n", -1, 0, 0, kWord, 2, 1},
    {"wrap at the last space that fits", u"aaa bbbbb cc dd", 12, 0, 0, kWord, 12, 2},
    {"spaces after the break begin no line", u"aaa    bbbbb", 5, 0, 0, kWord, 5, 2},
    {"a word may start after punctuation", u"aaaa-bbbb", 6, 0, 0, kWord, 5, 2},
    {"a long word breaks between characters", u"abcdefghijklmnop", 6, 0, 0, kWord, 6, 3},
    {"a long word after a short one starts a line", u"ab abcdefghij", 6, 0, 0, kWord, 6, 3},
    {"a character wider than the box still takes a line", u"abc", 0, 0, 0, kWord, 1, 3},
    {"character wrap ignores spaces", u"aaa bbbbb", 5, 0, 0, kChar, 5, 2},
    {"tail truncation of a long word", u"abcdefghij", 5, 0, 1, kTail, 5, 1},
    {"tail truncation after the last whole word", u"aaaa bbbb cccc", 8, 0, 1, kTail, 5, 1},
    {"no space before the ellipsis", u"ab. cd", 5, 0, 1, kTail, 4, 1},
    {"tail truncation on the last of two lines", u"aa bb cc dd", 3, 0, 2, kTail, 3, 2},
    {"no ellipsis when the text fits", u"aaaa bbbb", 9, 0, 1, kTail, 9, 1},
    {"head truncation cuts without an ellipsis", u"aaaa bbbb cccc", 8, 0, 1, kHead, 4, 1},
    {"middle truncation cuts without an ellipsis", u"aaaa bbbb cccc", 8, 0, 1, kMiddle, 4, 1},
    {"clip on the last line keeps whole characters", u"abcdefghij", 5, 0, 1, kClip, 5, 1},
    {"clip wraps words on lines before the last", u"aaa bbbbb", 6, 0, 0, kClip, 5, 2},
    {"line count limit", u"aa bb cc dd", 3, 0, 2, kWord, 2, 2},
    {"height limit", u"aa bb cc dd", 3, 2, 0, kWord, 2, 2},
    {"a surrogate pair is one character", u"a\U0001F600b", -1, 0, 0, kWord, 3, 1},
    {"empty text", u"", -1, 0, 0, kWord, 0, 0},
};

// The parameter is an index into kCases. The set-up of Layout runs for every row, so cell_ and
// line_ are ready when the limits are computed from them.
class Measure : public Layout, public testing::WithParamInterface<int> {};

TEST_P(Measure, WidestLineAndLineCount) {
    const Case& c = kCases[GetParam()];
    SCOPED_TRACE(c.what);
    // The size is in UTF-16 units, not characters: the surrogate pair row passes 4 units and still
    // expects 3 cells.
    std::u16string text(c.text);
    pf::String* s = pf::String::stringWithUTF16(text.data(), text.size());
    // Half a cell of slack keeps the limits off the sums of advances.
    const float w = c.widthCells < 0 ? FLT_MAX : (c.widthCells + 0.5f) * cell_;
    // One extra point keeps a limit of whole lines off the exact sum: two lines of 24 give 49,
    // enough for two and too little for a third at 72.
    const float h = c.heightLines == 0 ? FLT_MAX : c.heightLines * line_ + 1;
    const CGSize size =
        layoutText(false, s, singleRunForFont(font_), w, h, c.lines, c.mode, pf::TextAlignmentLeft, true);
    // The width is a sum of float advances and gets a tolerance; the height must be an exact
    // multiple of the line height.
    EXPECT_NEAR(size.width, c.cells * cell_, 0.01);
    EXPECT_EQ(size.height, c.lineCount * line_);
}

// The range follows the size of the table, so a new row is run without a change here.
INSTANTIATE_TEST_SUITE_P(Table, Measure, testing::Range(0, static_cast<int>(std::size(kCases))));

TEST_F(Layout, SizeOperationsRoundUpAndTakeTheirDefaults) {
    pf::String* s = pf::String::create("ab\ncd");
    // Without a constraint the text is one line and the line feed counts as a space, hence 5
    // cells. Widths are rounded up to whole points here, unlike those layoutText returns.
    EXPECT_EQ(sizeWithZFont(s, font_), CGSizeMake(std::ceil(5 * cell_), line_));
    // Constrained: word wrap, any number of lines.
    EXPECT_EQ(sizeWithZFont(s, font_, CGSizeMake(1000, 1000)), CGSizeMake(std::ceil(2 * cell_), 2 * line_));
    EXPECT_EQ(sizeWithCGFont(s, program_, 20), sizeWithZFont(s, font_));
    // Null and empty text both measure zero in height as well, not one blank line.
    EXPECT_EQ(sizeWithZFont(nullptr, font_), CGSizeZero);
    EXPECT_EQ(sizeWithZFont(pf::String::create(""), font_), CGSizeZero);
}

TEST_F(Layout, LineHeightIsTheTallestFontMetAndReturnsAtTheBreak) {
    // Twice the size doubles the advance, so a big cell is 2 * cell_, about 24 points.
    ZFont* big = font_->fontWithSize(40);
    const float bigCell = 2 * cell_;
    auto* small = pf::Dictionary::create();
    small->setObject(font_, ZFontAttributeName);
    auto* large = pf::Dictionary::create();
    large->setObject(big, ZFontAttributeName);
    // A run holds from its index up to the next one: "aa " is small and "BB" is large. On one line
    // that makes 3 small and 2 big cells, about 36 + 48 = 84 points. Limited to 4.5 small cells
    // (54 points), "BB" wraps, and its 48 points are then the widest line.
    ZAttributedString* text = ZAttributedString::attributedStringWithString(
        pf::String::create("aa BB"),
        {ZAttributeRun::attributeRunWithIndex(0, small), ZAttributeRun::attributeRunWithIndex(3, large)});

    // On one line the big font sets the height.
    EXPECT_EQ(text->size(), CGSizeMake(std::ceil(3 * cell_ + 2 * bigCell), big->leading()));
    // Wrapped before the big run: the first line keeps the small height.
    EXPECT_EQ(text->sizeConstrainedToSize(CGSizeMake(4.5f * cell_, 1000)),
              CGSizeMake(std::ceil(2 * bigCell), line_ + big->leading()));
}

// A flipped grey bitmap, as text textures use.
struct Raster {
    // Makes the new bitmap the current context, which the drawing functions use, so a Raster must
    // exist before a test draws. The fill starts out white at full alpha.
    Raster(int w, int h) : context(pf::BitmapContext::contextWithSize(w, h)) {
        context->setGrayFillColor(1, 1);
        // Translating before scaling maps y to h - y, which puts the origin at the top. In the
        // other order y would become -(y + h), outside the bitmap.
        context->translateCTM(0, float(h));
        context->scaleCTM(1, -1);
        pf::BitmapContext::pushContext(context);
    }
    // Pops what the constructor pushed, so Rasters must end in the reverse order of their
    // creation. The context member is released only after this body has run.
    ~Raster() { pf::BitmapContext::popContext(); }
    // Row y from the top, as the text is laid out.
    int at(int x, int y) const { return context->data()[y * context->bytesPerRow() + x]; }
    // Copies each grey value into red, green and blue with full alpha, the form matchesGolden
    // compares.
    pf::RGBAImage image() const {
        pf::RGBAImage img;
        img.width = context->width();
        img.height = context->height();
        for (int i = 0; i < img.width * img.height; ++i) {
            const uint8_t v = context->data()[i];
            img.pixels.insert(img.pixels.end(), {v, v, v, 255});
        }
        return img;
    }
    pf::Ref<pf::BitmapContext> context;
};

TEST_F(Layout, ParagraphGolden) {
    Raster raster(200, 64);
    ZFont* sans = ZFont::fontWithCGFont(pf::GraphicsFont::fontWithContentsOfFile(kSans), 14);
    pf::String* text = pf::String::create(
        "Jellies and bears wait past the pits. Touch the left side to jump and the right side to slide, "
        "and keep running until the very last platform.");
    const CGSize size =
        drawInRect(text, CGRectMake(0, 0, 200, 64), sans, pf::LineBreakModeTailTruncation, pf::TextAlignmentCenter, 0);
    // Four lines fit; the fourth ends in an ellipsis.
    EXPECT_EQ(size.height, 4 * sans->leading());
    EXPECT_TRUE(kl::matchesGolden(raster.image(), "font_paragraph", 2, 4));
}

TEST_F(Layout, AttributedColoursAndUnderline) {
    Raster raster(80, 30);
    auto* attributes = pf::Dictionary::create();
    attributes->setObject(font_, ZFontAttributeName);
    // Half white reads back as about 128 and the white foreground as 255, so untouched pixels (0),
    // background and ink can be told apart.
    attributes->setObject(pf::Color::colorWithWhite(0.5f, 1), ZBackgroundColorAttributeName);
    attributes->setObject(pf::Color::whiteColor(), ZForegroundColorAttributeName);
    attributes->setObject(pf::Number::numberWithInt(1), ZUnderlineStyleAttributeName);
    // The middle character is a space, so its cell shows the background and the underline but no
    // letter.
    ZAttributedString* text = ZAttributedString::attributedStringWithString(pf::String::create("i i"), attributes);
    text->drawAtPoint(CGPointMake(0, 2));

    // The text starts at row 2, and the ascender leads from there down to the baseline.
    const int baseline = 2 + int(font_->ascender());
    // The background fills the line box behind the text (between the letters).
    EXPECT_NEAR(raster.at(int(1.5f * cell_), 4), 128, 1);
    // The text is 3 cells wide, about 36 points; column 38 lies just past it and must still be
    // black.
    EXPECT_EQ(raster.at(int(3 * cell_) + 2, 4), 0);  // after the text
    // The underline: one row at the baseline, the width of the text.
    EXPECT_EQ(raster.at(int(1.5f * cell_), baseline), 255);
    // Column 35 is the last one inside the text, so the underline has to reach its end.
    EXPECT_EQ(raster.at(int(3 * cell_) - 1, baseline), 255);
    // The letters are drawn in the foreground colour, upright: the dot of the
    // i sits above its stem, both over the baseline.
    int brightest = 0;
    // Scans the column through the middle of the first letter. It stops above the baseline because
    // the underline is 255 as well and would hide a missing letter.
    for (int y = 2; y < baseline; ++y) brightest = std::max(brightest, raster.at(int(cell_ / 2), y));
    EXPECT_EQ(brightest, 255);
}

TEST_F(Layout, PlainTextUsesTheContextFillAndDrawsNothingWithoutAContext) {
    {
        // The block limits the life of the Raster: leaving it pops the context, which the second
        // half of the test depends on.
        Raster raster(40, 30);
        // Replaces the white fill set by Raster. The brightest pixel must then be about 128, since
        // plain text carries no colour of its own.
        raster.context->setGrayFillColor(0.5f, 1);
        drawAtPoint(pf::String::create("H"), CGPointMake(0, 0), font_);
        int brightest = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) brightest = std::max(brightest, raster.at(x, y));
        EXPECT_NEAR(brightest, 128, 1);
    }
    // Makes sure that no context is left before the call that has to do without one.
    ASSERT_EQ(pf::BitmapContext::current(), nullptr);
    // The size is still returned, one cell for one character, even though there is nowhere to
    // draw.
    EXPECT_NEAR(drawAtPoint(pf::String::create("H"), CGPointMake(0, 0), font_).width, cell_, 0.01);
}

}  // namespace
