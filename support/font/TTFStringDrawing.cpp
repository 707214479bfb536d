/*
 * Lays out attributed text and either measures it or paints it into the current bitmap context.
 * The public calls lead to layoutText, where prepare() builds the text and its resolved runs,
 * Layout::run breaks them into lines, and Layout::draw paints those lines; run must come before
 * draw. Glyphs come from the font's own character map and are worked out once per run, on first
 * need. Text positions are UTF-16 units throughout, and y grows downward from the top of the first
 * line.
 */
#include "support/font/TTFStringDrawing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "support/font/ZAttributedString.h"
#include "support/font/ZFont.h"

namespace {

constexpr uint32_t kCmapTag = 0x636D6170;  // "cmap"
constexpr char16_t kSpace = 0x20;
constexpr char16_t kEllipsis = 0x2026;
// Second unit of a surrogate pair: it has no glyph of its own.
constexpr uint32_t kContinuation = 0xFFFFFFFF;

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// prepare() uses this set to flatten one-line text. Layout::run tests for LF, CR and 0x85 itself.
bool isNewline(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Letters, marks and digits, by block (close enough for line breaking).
bool isAlphanumeric(char32_t c) {
    // Each test below handles only the codes under its bound that the earlier tests let through,
    // so their order matters.
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (c < 0xC0)
        return c == 0xAA || c == 0xB2 || c == 0xB3 || c == 0xB5 || c == 0xB9 || c == 0xBA || (c >= 0xBC && c <= 0xBE);
    // Nearly everything here is a letter or mark; the exceptions are the multiplication and
    // division signs and two Greek punctuation marks.
    if (c < 0x2000) return c != 0xD7 && c != 0xF7 && c != 0x37E && c != 0x387;
    // Mostly punctuation and symbols; superscripts and subscripts, number forms and enclosed
    // alphanumerics count as digits or letters.
    if (c < 0x2C00) return (c >= 0x2070 && c <= 0x209F) || (c >= 0x2150 && c <= 0x218F) || (c >= 0x2460 && c <= 0x24FF);
    if (c < 0x2E00) return true;
    if (c < 0x3040) return (c >= 0x3005 && c <= 0x3007) || (c >= 0x3021 && c <= 0x3029);
    // Kana, Chinese characters and Hangul all count, the hexagram symbols do not. An unpaired
    // surrogate also falls in this range.
    if (c < 0xE000) return !(c >= 0x4DC0 && c <= 0x4DFF);
    if (c < 0xF900) return false;
    if (c < 0xFE00) return true;
    if (c < 0xFE70) return c <= 0xFE0F || (c >= 0xFE20 && c <= 0xFE2F);
    if (c < 0xFF00) return c != 0xFEFF;
    if (c < 0xFFF0)
        return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A) ||
               (c >= 0xFF66 && c <= 0xFFDC);
    if (c < 0x10000) return false;
    // Above 0xFFFF only the block range of emoji and similar pictures is left out.
    return !(c >= 0x1F000 && c <= 0x1FAFF);
}

// Characters a line may start with after a character that is none of these.
bool isBreakCharacter(char32_t c) {
    // Apostrophes are included so that a word like "don't" offers no break in its middle.
    return isAlphanumeric(c) || c == '(' || c == '[' || c == '{' || c == '\'' || c == '"' || c == 0x2019 || c == 0x02BC;
}

// ------------------------------------------------------------ character map

// A font's Unicode character map (format 4 or 12), read with every offset
// checked against the table.
class CharacterMap {
public:
    // Returns nullptr when the font has no map table or none of its subtables can be read. The
    // table is retained, since lookups read straight from its bytes.
    static std::shared_ptr<CharacterMap> read(pf::GraphicsFont* font) {
        pf::Ref<pf::Data> table = font->copyTableForTag(kCmapTag);
        if (!table) return nullptr;
        auto map = std::make_shared<CharacterMap>();
        map->table_ = table;
        map->glyphCount_ = font->numberOfGlyphs();
        return map->choose() ? map : nullptr;
    }

    // A glyph number the font does not have becomes 0, the glyph for missing characters.
    uint16_t glyph(char32_t c) const {
        uint32_t g = format_ == 12 ? glyph12(c) : glyph4(c);
        return g < glyphCount_ ? static_cast<uint16_t>(g) : 0;
    }

private:
    size_t length() const { return table_->length(); }
    // 0 when the field lies outside the table.
    uint32_t u16(size_t off) const {
        // Subtracting after the first test keeps the sum off + 2 from wrapping round for a huge
        // offset.
        if (off > length() || length() - off < 2) return 0;
        const uint8_t* p = table_->bytes() + off;
        return static_cast<uint32_t>((p[0] << 8) | p[1]);
    }
    uint32_t u32(size_t off) const {
        if (off > length() || length() - off < 4) return 0;
        const uint8_t* p = table_->bytes() + off;
        // The bytes are widened before the shift; a byte of 0x80 or more moved up by 24 would not
        // fit a signed int.
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }

    // Whether the subtable at `off` is one this map can read.
    bool usable(size_t off) {
        if (off > length() || length() - off < 4) return false;
        const uint32_t format = u16(off);
        if (format == 4) {
            if (length() - off < 14) return false;
            // The field holds twice the segment count, so an odd value is rounded down. Three
            // segments give 6, and the subtable then needs 16 + 4 * 6 = 40 bytes: a 14-byte
            // header, 2 bytes of padding and four arrays of 6.
            const size_t segX2 = u16(off + 6) & ~1u;
            // endCode, pad, startCode, idDelta, idRangeOffset.
            return length() - off >= 16 + 4 * segX2;
        }
        // The 16 bytes are the header in front of the groups. How many groups really fit is
        // settled in choose().
        if (format == 12) return u16(off + 2) == 0 && length() - off >= 16;
        return false;
    }

    // Picks one subtable. A platform 0 record wins when nothing is chosen yet or its encoding
    // number is higher than the chosen one; platform 3 with encoding 1 is taken only while nothing
    // is chosen. With usable records (0,3), (0,4) and (3,1) the result is (0,4).
    bool choose() {
        const size_t count = u16(2);
        long chosenPlatform = -1;
        uint32_t chosenEncoding = 0;
        size_t chosen = 0;
        for (size_t k = 0; k < count; ++k) {
            // Records follow a 4-byte header, 8 bytes each: platform, encoding, then the 32-bit
            // offset of the subtable from the start of the table.
            const size_t rec = 4 + 8 * k;
            if (rec + 8 > length()) break;
            const uint32_t platform = u16(rec), encoding = u16(rec + 2);
            const size_t off = u32(rec + 4);
            const bool wanted = (platform == 0 && (chosenPlatform < 0 || encoding > chosenEncoding)) ||
                                (platform == 3 && encoding == 1 && chosenPlatform < 0);
            // An unreadable subtable is passed over here, before it can displace a usable choice.
            if (!wanted || !usable(off)) continue;
            chosenPlatform = platform;
            chosenEncoding = encoding;
            chosen = off;
        }
        if (chosenPlatform < 0) return false;
        sub_ = chosen;
        format_ = u16(sub_);
        if (format_ == 4) {
            // Must be rounded as in usable(), whose length check covers these positions. For a
            // value of 6 the four arrays start 14, 22, 28 and 34 bytes into the subtable.
            segX2_ = u16(sub_ + 6) & ~1u;
            endCodes_ = sub_ + 14;
            startCodes_ = endCodes_ + segX2_ + 2;
            idDeltas_ = startCodes_ + segX2_;
            idRangeOffsets_ = idDeltas_ + segX2_;
        } else {
            // Only the groups that lie wholly inside the table.
            groups_ = std::min<size_t>(u32(sub_ + 12), (length() - sub_ - 16) / 12);
        }
        return true;
    }

    // Binary search, which relies on groups sorted by character. A group holds its first
    // character, last character and first glyph: if 0x1F600 to 0x1F64F start at glyph 500, 0x1F603
    // gives 503.
    uint32_t glyph12(char32_t c) const {
        size_t lo = 0, hi = groups_;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            const size_t g = sub_ + 16 + 12 * mid;
            const uint32_t start = u32(g), end = u32(g + 4);
            if (c < start)
                hi = mid;
            else if (c > end)
                lo = mid + 1;
            else
                return (u32(g + 8) + (c - start)) & 0xFFFF;
        }
        return 0;
    }

    // Takes the first segment whose end is not below c; when that segment starts after c, the
    // character lies in a gap and has no glyph. The index i counts bytes, hence the step of 2.
    uint32_t glyph4(char32_t c) const {
        if (c > 0xFFFF) return 0;
        for (size_t i = 0; i < segX2_; i += 2) {
            if (u16(endCodes_ + i) < c) continue;
            const uint32_t start = u16(startCodes_ + i);
            if (start > c) return 0;
            const uint32_t delta = u16(idDeltas_ + i);
            const uint32_t rangeOffset = u16(idRangeOffsets_ + i);
            // The delta works modulo 65536, which lets it stand for a negative number: for c = 65
            // and delta 65507 the sum 65572 is cut to glyph 36.
            if (rangeOffset == 0) return (c + delta) & 0xFFFF;
            // The offset counts from the position of the offset field itself, not from the start
            // of the subtable. A position outside the table reads as 0, so it means no glyph.
            const uint32_t g = u16(idRangeOffsets_ + i + rangeOffset + 2 * (c - start));
            // A 0 in the glyph array must stay 0; adding the delta would turn a missing character
            // into some other glyph.
            return g == 0 ? 0 : (g + delta) & 0xFFFF;
        }
        return 0;
    }

    pf::Ref<pf::Data> table_;
    size_t glyphCount_ = 0;
    size_t sub_ = 0;
    uint32_t format_ = 0;
    size_t segX2_ = 0, endCodes_ = 0, startCodes_ = 0, idDeltas_ = 0, idRangeOffsets_ = 0;
    size_t groups_ = 0;
};

// Character maps read during one layout, one per font program.
class GlyphMapCache {
public:
    // A failed read is stored as well, so a font without a usable map is tried once per layout.
    // The pointer returned stays valid as long as the cache, even when more fonts are added.
    const CharacterMap* mapFor(pf::GraphicsFont* font) {
        auto it = maps_.find(font);
        if (it == maps_.end()) it = maps_.emplace(font, CharacterMap::read(font)).first;
        return it->second.get();
    }

private:
    std::unordered_map<pf::GraphicsFont*, std::shared_ptr<CharacterMap>> maps_;
};

// -------------------------------------------------------------- attributes

pf::Dictionary* defaultAttributes() {
    // Kept for the life of the process.
    static pf::Dictionary* defaults = [] {
        auto* d = new pf::Dictionary();
        // Without a system font the key stays unset, and runs with no font of their own then have
        // a null font.
        if (ZFont* font = ZFont::fontWithUIFont(pf::Font::systemFontOfSize(12.0f)))
            d->setObject(font, ZFontAttributeName);
        d->setObject(pf::Color::blackColor(), ZForegroundColorAttributeName);
        d->setObject(pf::Color::clearColor(), ZBackgroundColorAttributeName);
        d->setObject(pf::Number::numberWithInt(0), ZUnderlineStyleAttributeName);
        return d;
    }();
    return defaults;
}

// Falls back key by key, so a run that sets only a colour still gets the default font. A value of
// the wrong class is treated like a missing one.
template <class T>
T* attributeOrDefault(const pf::Dictionary* attributes, const char* key) {
    if (attributes)
        if (T* v = dynamic_cast<T*>(attributes->objectForKey(key))) return v;
    return dynamic_cast<T*>(defaultAttributes()->objectForKey(key));
}

// One attribute run, resolved, with its glyphs and advances per UTF-16 unit.
struct Run {
    // Both vectors are indexed from the start of the run: unit i of the text is at i - start. The
    // pointers below are not owned and must outlive the layout.
    size_t start = 0, end = 0;
    ZFont* font = nullptr;
    pf::Color* foreground = nullptr;
    pf::Color* background = nullptr;
    bool underline = false;
    // Set by mapRun; until then glyphs and advances are empty and must not be read.
    bool mapped = false;
    std::vector<uint32_t> glyphs;  // kContinuation for the second unit of a pair
    std::vector<float> advances;
};

uint16_t mapCharacter(const CharacterMap* map, char32_t c) { return map ? map->glyph(c) : 0; }

// Advances (points) of glyphs in a font; zeros when the font cannot say.
std::vector<float> glyphAdvances(ZFont* font, const std::vector<uint16_t>& glyphs) {
    std::vector<int> units(glyphs.size(), 0);
    std::vector<float> out(glyphs.size(), 0.0f);
    if (glyphs.empty() || !font->cgFont()->getGlyphAdvances(glyphs.data(), glyphs.size(), units.data())) return out;
    // Advances arrive as whole font units and ratio() scales them: 600 units at a ratio of 0.012
    // make 7.2 points.
    for (size_t i = 0; i < glyphs.size(); ++i) out[i] = static_cast<float>(units[i]) * font->ratio();
    return out;
}

// Fills in glyphs and advances the first time a run is needed, so text after the last line laid
// out may never be mapped. Calling it again costs nothing.
void mapRun(Run& run, const std::u16string& text, GlyphMapCache& cache) {
    if (run.mapped) return;
    run.mapped = true;
    const size_t n = run.end - run.start;
    run.glyphs.assign(n, 0);
    run.advances.assign(n, 0.0f);
    // A run without a font keeps zero advances: it takes up no width and draw() paints nothing for
    // it.
    if (!run.font) return;
    const CharacterMap* map = cache.mapFor(run.font->cgFont());
    std::vector<uint16_t> glyphs;
    // The text unit each glyph came from. There are fewer glyphs than units when pairs occur, so
    // the advances need this to find their way back.
    std::vector<size_t> at;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[run.start + i];
        char32_t cp = c;
        // Both halves must lie in the same run; a pair split by a run start is mapped as two
        // separate units.
        if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(text[run.start + i + 1])) {
            // Each half supplies 10 bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The second unit keeps an advance of 0, so summing over units counts the
            // pair once.
            cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[run.start + i + 1]) - 0xDC00);
            run.glyphs[i + 1] = kContinuation;
        }
        run.glyphs[i] = mapCharacter(map, cp);
        glyphs.push_back(static_cast<uint16_t>(run.glyphs[i]));
        at.push_back(i);
        if (cp > 0xFFFF) ++i;
    }
    const std::vector<float> advances = glyphAdvances(run.font, glyphs);
    for (size_t k = 0; k < at.size(); ++k) run.advances[at[k]] = advances[k];
}

// ------------------------------------------------------------------ layout

struct Line {
    size_t start = 0, end = 0;  // characters drawn: [start, end)
    // top is measured from the top of the layout, baseline from the top of the line.
    float top = 0, width = 0, height = 0, baseline = 0;
    bool ellipsis = false;
    ZFont* ellipsisFont = nullptr;
    uint16_t ellipsisGlyph = 0;
    float ellipsisAdvance = 0;
};

// Holds the text, its runs and the lines found. The runs must be in order, start at 0 and leave no
// gaps, as prepare() builds them; there must be at least one.
class Layout {
public:
    Layout(std::u16string text, std::vector<Run> runs) : text_(std::move(text)), runs_(std::move(runs)) {}

    CGSize run(float maxWidth, float maxHeight, int numberOfLines, pf::LineBreakMode mode);
    void draw(pf::BitmapContext* context, float maxWidth, pf::TextAlignment alignment, bool plain);

private:
    // The last run that starts at or before i. An index past the end gives the last run.
    size_t runAt(size_t i) const {
        size_t r = 0;
        while (r + 1 < runs_.size() && runs_[r + 1].start <= i) ++r;
        return r;
    }
    size_t unitLength(size_t i) const {
        return i + 1 < text_.size() && isHighSurrogate(text_[i]) && isLowSurrogate(text_[i + 1]) ? 2 : 1;
    }
    float advanceAt(size_t i) {
        Run& r = runs_[runAt(i)];
        mapRun(r, text_, cache_);
        return r.advances[i - r.start];
    }
    // Start of the character that ends just before `end`.
    size_t previousCharacter(size_t end) const {
        if (end >= 2 && isLowSurrogate(text_[end - 1]) && isHighSurrogate(text_[end - 2])) return end - 2;
        return end - 1;
    }
    char32_t codePointAt(size_t i) const {
        if (unitLength(i) == 2)
            return 0x10000 + ((char32_t(text_[i]) - 0xD800) << 10) + (char32_t(text_[i + 1]) - 0xDC00);
        return text_[i];
    }
    void truncateTail(Line& line, float maxWidth, ZFont* currentFont);

    std::u16string text_;
    std::vector<Run> runs_;
    std::vector<Line> lines_;
    GlyphMapCache cache_;
};

// Fills lines greedily and returns the widest width and the summed height. The height limit does
// not clip: it decides which line is marked last, and text after that line is not laid out.
CGSize Layout::run(float maxWidth, float maxHeight, int numberOfLines, pf::LineBreakMode mode) {
    const size_t length = text_.size();
    CGSize result{0, 0};
    float y = 0;
    size_t index = 0;
    int lineNumber = 0;

    while (index < length) {
        ++lineNumber;
        // A numberOfLines of 0 or less sets no limit on the count.
        bool last = numberOfLines > 0 && lineNumber == numberOfLines;
        float width = 0, height = 0, baseline = 0;
        // The latest place the line could end, with the measurements up to there. Going back to it
        // restores them, so a tall font after the break does not count for this line.
        bool haveBreak = false;
        size_t breakAt = 0;
        float breakWidth = 0, breakHeight = 0, breakBaseline = 0;
        bool afterOther = false;
        // Drawing stops at end and the following line begins at next. They differ when a line
        // break or spaces between the lines are skipped.
        size_t end = length, next = length;
        size_t currentRun = SIZE_MAX;
        ZFont* font = nullptr;

        size_t i = index;
        for (; i < length;) {
            const size_t r = runAt(i);
            // Line height is the largest leading among the fonts met and baseline the largest
            // ascender, so mixed sizes share one baseline. This runs before the test for line
            // breaks, which gives an empty line the height of its font.
            if (r != currentRun) {
                currentRun = r;
                mapRun(runs_[r], text_, cache_);
                font = runs_[r].font;
                if (font) {
                    const float ascender = font->ascender();
                    if (font->leading() > height) {
                        height = font->leading();
                        // The new font would rise past the height limit, so this line becomes the
                        // last and ends before the run, unless the run opens the line.
                        if (y + ascender > maxHeight) {
                            last = true;
                            // A line always takes its first character.
                            if (i > index) {
                                end = next = i;
                                break;
                            }
                        }
                    }
                    baseline = std::max(baseline, ascender);
                }
            }

            const char16_t c = text_[i];
            if (c == 0x0A || c == 0x85) {
                end = i;
                next = i + 1;
                break;
            }
            if (c == 0x0D) {
                end = i;
                next = i + 1;
                // CR LF counts as one break; otherwise the LF would produce an extra empty line.
                if (next < length && text_[next] == 0x0A) ++next;
                break;
            }

            const char32_t cp = codePointAt(i);
            if (c == kSpace) {
                // The saved width leaves the space out. A space that opens the line offers no
                // break, as the line would be empty.
                if (i > index) {
                    haveBreak = true;
                    breakAt = i;
                    breakWidth = width;
                    breakHeight = height;
                    breakBaseline = baseline;
                }
            } else if (isBreakCharacter(cp)) {
                // A break before this character, allowed once something such as a hyphen has come
                // by. In "foo-bar" it falls before the "b", so the hyphen stays on the upper line.
                if (afterOther && i > index) {
                    haveBreak = true;
                    breakAt = i;
                    breakWidth = width;
                    breakHeight = height;
                    breakBaseline = baseline;
                }
                afterOther = false;
            } else {
                afterOther = true;
            }

            const size_t step = unitLength(i);
            const float advance = advanceAt(i);
            // A space that does not fit also arrives here, with the break just saved at its own
            // position, so wrapping at words skips it instead of starting the next line with it.
            if (width + advance > maxWidth) {
                const float ascender = font ? font->ascender() : 0;
                // Would another line of this font still fit below? With a height limit of 30,
                // leading 14 and ascender 11, the first line gives 0 + 14 + 11 = 25 and goes on;
                // the second gives 14 + 14 + 11 = 39 and is the last.
                if (!last && y + height + ascender > maxHeight) last = true;
                // Taking at least one character keeps index moving; without it a box narrower than
                // a character would loop forever.
                if (i == index) {
                    // Wider than the box on its own: it still takes a line.
                    width += advance;
                    end = next = i + step;
                } else if (mode == pf::LineBreakModeCharacterWrap || (mode == pf::LineBreakModeClip && last) ||
                           !haveBreak) {
                    end = next = i;
                } else {
                    // Returns to the saved break. The spaces after it belong to neither line.
                    end = breakAt;
                    width = breakWidth;
                    height = breakHeight;
                    baseline = breakBaseline;
                    next = breakAt;
                    while (next < length && text_[next] == kSpace) ++next;
                    if (!last && y + height + ascender > maxHeight) last = true;
                }
                break;
            }
            width += advance;
            i += step;
        }
        if (i >= length) end = next = length;

        Line line;
        line.start = index;
        line.end = end;
        line.top = y;
        line.width = width;
        line.height = height;
        line.baseline = baseline;
        // Only when text remains after the last line. This must happen before the width is added
        // to the result, since it changes the width.
        if (mode == pf::LineBreakModeTailTruncation && last && next < length) truncateTail(line, maxWidth, font);

        result.width = std::max(result.width, line.width);
        y += line.height;
        lines_.push_back(line);
        if (last) break;
        index = next;
    }
    result.height = y;
    return result;
}

// Makes room for an ellipsis at the end of the line and records it there; the text itself is
// unchanged. It takes the font of the last character before shortening, or the current font when
// the line is empty.
void Layout::truncateTail(Line& line, float maxWidth, ZFont* currentFont) {
    ZFont* font = line.end > line.start ? runs_[runAt(previousCharacter(line.end))].font : currentFont;
    if (!font) return;
    const CharacterMap* map = cache_.mapFor(font->cgFont());
    const uint16_t glyph = mapCharacter(map, kEllipsis);
    const float advance = glyphAdvances(font, {glyph})[0];

    auto characters = [&] {
        size_t n = 0;
        for (size_t i = line.start; i < line.end; i += unitLength(i)) ++n;
        return n;
    };
    // Drops whole characters but keeps at least one, even if the ellipsis then sticks out. With a
    // limit of 50, width 48, an ellipsis of 10 and characters of 7, the width goes 48, 41, 34 and
    // stops, as 34 + 10 fits.
    while (line.end > line.start && characters() >= 2 && line.width + advance > maxWidth) {
        const size_t p = previousCharacter(line.end);
        line.width -= advanceAt(p);
        line.end = p;
    }
    // Spaces at the cut are removed so that the ellipsis follows directly after a word.
    while (line.end - line.start >= 2 && text_[line.end - 1] == kSpace) {
        line.width -= advanceAt(line.end - 1);
        --line.end;
    }
    line.ellipsis = true;
    line.ellipsisFont = font;
    line.ellipsisGlyph = glyph;
    line.ellipsisAdvance = advance;
    // Counted in the width, so that alignment and the reported size include the ellipsis.
    line.width += advance;
}

// Paints the lines found by run(). Each line is placed within maxWidth by its own width, so centre
// and right alignment need a real width, not the unlimited extent.
void Layout::draw(pf::BitmapContext* context, float maxWidth, pf::TextAlignment alignment, bool plain) {
    for (const Line& line : lines_) {
        float x = 0;
        if (alignment == pf::TextAlignmentCenter)
            x = (maxWidth - line.width) / 2;
        else if (alignment == pf::TextAlignmentRight)
            x = maxWidth - line.width;

        const size_t firstRun = runAt(line.start);
        // An empty line still visits one run, so a line that holds nothing but an ellipsis is
        // drawn.
        const size_t lastRun = line.end > line.start ? runAt(line.end - 1) : firstRun;
        for (size_t r = firstRun; r <= lastRun; ++r) {
            Run& run = runs_[r];
            mapRun(run, text_, cache_);
            std::vector<uint16_t> glyphs;
            float width = 0;
            // The part of the run that lies on this line; a run may span several lines.
            const size_t from = std::max(run.start, line.start), to = std::min(run.end, line.end);
            for (size_t i = from; i < to; ++i) {
                if (run.glyphs[i - run.start] == kContinuation) continue;
                glyphs.push_back(static_cast<uint16_t>(run.glyphs[i - run.start]));
                width += run.advances[i - run.start];
            }
            ZFont* font = run.font;
            // The ellipsis joins the last piece of the line, so background and underline extend
            // beneath it.
            if (line.ellipsis && r == lastRun) {
                font = line.ellipsisFont;
                glyphs.push_back(line.ellipsisGlyph);
                width += line.ellipsisAdvance;
            }
            if (!font) {
                x += width;
                continue;
            }
            context->setFont(font->cgFont());
            context->setFontSize(font->pointSize());
            // Plain text leaves the fill colour alone and is drawn in whatever colour the caller
            // has set on the context.
            if (!plain) {
                // The background goes first so the glyphs land on top of it. The foreground set
                // afterwards also colours the underline.
                if (run.background && !run.background->isEqual(pf::Color::clearColor())) {
                    context->setFillColor(run.background);
                    context->fillRect(CGRectMake(x, line.top, width, line.height));
                }
                context->setFillColor(run.foreground);
            }
            const float baselineY = line.top + line.baseline;
            context->showGlyphsAtPoint(x, baselineY, glyphs.data(), glyphs.size());
            if (!plain && run.underline) context->fillRect(CGRectMake(x, baselineY, width, 1));
            x += width;
        }
    }
}

// The text and its runs, ready for the layout. With one line, line breaks
// become spaces (CR LF one space) and the run starts move with the text.
std::unique_ptr<Layout> prepare(const pf::String* string, const pf::Array* runs, int numberOfLines) {
    const std::u16string source = string->utf16();
    std::u16string text;
    // For each source position, how many units were dropped before it. The extra entry serves a
    // run that starts at the very end of the text.
    std::vector<size_t> removedBefore(source.size() + 1, 0);
    size_t removed = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        removedBefore[i] = removed;
        const char16_t c = source[i];
        if (numberOfLines == 1 && isNewline(c)) {
            text.push_back(kSpace);
            if (c == 0x0D && i + 1 < source.size() && source[i + 1] == 0x0A) {
                ++i;
                // Only the LF of a CR LF is dropped. For "a\r\nb" the text becomes "a b", and a
                // run starting at source index 3 moves to 3 - 1 = 2, still at the "b".
                removedBefore[i] = removed;
                ++removed;
            }
        } else {
            text.push_back(c);
        }
    }
    removedBefore[source.size()] = removed;

    // Runs sorted by index; the first starts at 0; empty ones are dropped.
    std::vector<const ZAttributeRun*> sorted;
    if (runs)
        for (pf::Object* o : *runs)
            if (auto* r = dynamic_cast<const ZAttributeRun*>(o)) sorted.push_back(r);
    // Stable, so runs with the same index keep their order in the array and the later one can
    // replace the earlier.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ZAttributeRun* a, const ZAttributeRun* b) { return a->index() < b->index(); });

    std::vector<Run> resolved;
    auto addRun = [&](size_t start, const pf::Dictionary* attributes) {
        // A later run at the same index replaces the earlier one.
        if (!resolved.empty() && start <= resolved.back().start) resolved.pop_back();
        Run run;
        run.start = start;
        run.font = attributeOrDefault<ZFont>(attributes, ZFontAttributeName);
        run.foreground = attributeOrDefault<pf::Color>(attributes, ZForegroundColorAttributeName);
        run.background = attributeOrDefault<pf::Color>(attributes, ZBackgroundColorAttributeName);
        const pf::Number* underline = attributeOrDefault<pf::Number>(attributes, ZUnderlineStyleAttributeName);
        run.underline = underline && underline->integerValue() != 0;
        resolved.push_back(run);
    };
    // Without any run the whole text gets the defaults; the layout needs at least one run.
    if (sorted.empty()) addRun(0, nullptr);
    for (size_t k = 0; k < sorted.size(); ++k) {
        // The first run is pulled to 0 whatever its index, so no text is left without attributes.
        // An index past the end is brought back to the end.
        const size_t start = k == 0 ? 0 : std::min(sorted[k]->index(), source.size());
        addRun(start - removedBefore[start], sorted[k]->attributes());
    }
    // Ends follow from the starts, so the runs join without gaps and the last one reaches the end
    // of the text.
    for (size_t k = 0; k < resolved.size(); ++k)
        resolved[k].end = k + 1 < resolved.size() ? resolved[k + 1].start : text.size();
    return std::make_unique<Layout>(std::move(text), std::move(resolved));
}

}  // namespace

CGSize roundedUpTextSize(CGSize s) { return CGSizeMake(std::ceil(s.width), std::ceil(s.height)); }

// Returns the unrounded size in both cases. If drawing is asked for without a current context, the
// text is only measured.
CGSize layoutText(bool draw, const pf::String* string, const pf::Array* runs, float maxWidth, float maxHeight,
                  int numberOfLines, pf::LineBreakMode mode, pf::TextAlignment alignment, bool plainString) {
    if (!string || string->length() == 0) return CGSizeZero;
    std::unique_ptr<Layout> layout = prepare(string, runs, numberOfLines);
    const CGSize size = layout->run(maxWidth, maxHeight, numberOfLines, mode);
    if (draw)
        if (pf::BitmapContext* context = pf::BitmapContext::current())
            layout->draw(context, maxWidth, alignment, plainString);
    return size;
}

CGSize drawTextAtOrigin(CGPoint origin, float width, float height, const pf::String* string, const pf::Array* runs,
                        pf::LineBreakMode mode, pf::TextAlignment alignment, int numberOfLines, bool plainString) {
    pf::BitmapContext* context = pf::BitmapContext::current();
    if (context) {
        context->saveGState();
        // Glyph outlines have y pointing up while the layout has it pointing down; the -1 turns
        // the glyphs upright. The translation lets draw() work from 0,0, and the saved state keeps
        // both changes from the caller.
        context->setTextMatrix(CGAffineTransformMake(1, 0, 0, -1, 0, 0));
        context->translateCTM(origin.x, origin.y);
    }
    const CGSize size = layoutText(true, string, runs, width, height, numberOfLines, mode, alignment, plainString);
    if (context) context->restoreGState();
    return size;
}

// A null font leaves the attributes empty, and the layout then uses the default font.
pf::Array* singleRunForFont(ZFont* font) {
    auto* attributes = pf::Dictionary::create();
    if (font) attributes->setObject(font, ZFontAttributeName);
    return pf::Array::arrayWithObjects({ZAttributeRun::attributeRunWithIndex(0, attributes)});
}

// ---------------------------------------------------------- plain strings

CGSize sizeWithZFont(const pf::String* s, ZFont* font) {
    if (!s) return CGSizeZero;
    // The limit of one line makes prepare() turn line breaks into spaces, so this measures the
    // whole string side by side.
    return roundedUpTextSize(layoutText(false, s, singleRunForFont(font), kUnlimitedTextExtent, kUnlimitedTextExtent, 1,
                                        pf::LineBreakModeClip, pf::TextAlignmentLeft, true));
}

CGSize sizeWithZFont(const pf::String* s, ZFont* font, CGSize size) {
    // 0 lines means as many as the height allows.
    return sizeWithZFont(s, font, size, pf::LineBreakModeWordWrap, 0);
}

CGSize sizeWithZFont(const pf::String* s, ZFont* font, CGSize size, pf::LineBreakMode mode) {
    return sizeWithZFont(s, font, size, mode, 0);
}

CGSize sizeWithZFont(const pf::String* s, ZFont* font, CGSize size, pf::LineBreakMode mode, int numberOfLines) {
    if (!s) return CGSizeZero;
    return roundedUpTextSize(layoutText(false, s, singleRunForFont(font), size.width, size.height, numberOfLines, mode,
                                        pf::TextAlignmentLeft, true));
}

CGSize sizeWithCGFont(const pf::String* s, pf::GraphicsFont* font, float pointSize) {
    return sizeWithZFont(s, ZFont::fontWithCGFont(font, pointSize));
}

CGSize sizeWithCGFont(const pf::String* s, pf::GraphicsFont* font, float pointSize, CGSize size) {
    return sizeWithZFont(s, ZFont::fontWithCGFont(font, pointSize), size);
}

CGSize sizeWithCGFont(const pf::String* s, pf::GraphicsFont* font, float pointSize, CGSize size,
                      pf::LineBreakMode mode) {
    return sizeWithZFont(s, ZFont::fontWithCGFont(font, pointSize), size, mode);
}

// Unlike the sizeWith calls, the drawing calls return the size without rounding up.
CGSize drawAtPoint(const pf::String* s, CGPoint point, ZFont* font) {
    if (!s) return CGSizeZero;
    return drawTextAtOrigin(point, kUnlimitedTextExtent, kUnlimitedTextExtent, s, singleRunForFont(font),
                            pf::LineBreakModeClip, pf::TextAlignmentLeft, 1, true);
}

// Still a single line: text beyond the width is cut off as the mode says, with an ellipsis for
// tail truncation, and is not carried to a second line.
CGSize drawAtPoint(const pf::String* s, CGPoint point, float width, ZFont* font, pf::LineBreakMode mode) {
    if (!s) return CGSizeZero;
    return drawTextAtOrigin(point, width, kUnlimitedTextExtent, s, singleRunForFont(font), mode, pf::TextAlignmentLeft,
                            1, true);
}

CGSize drawAtPoint(const pf::String* s, CGPoint point, pf::GraphicsFont* font, float pointSize) {
    return drawAtPoint(s, point, ZFont::fontWithCGFont(font, pointSize));
}

CGSize drawInRect(const pf::String* s, CGRect rect, ZFont* font) {
    return drawInRect(s, rect, font, pf::LineBreakModeWordWrap, pf::TextAlignmentLeft, 0);
}

CGSize drawInRect(const pf::String* s, CGRect rect, ZFont* font, pf::LineBreakMode mode) {
    return drawInRect(s, rect, font, mode, pf::TextAlignmentLeft, 0);
}

CGSize drawInRect(const pf::String* s, CGRect rect, ZFont* font, pf::LineBreakMode mode, pf::TextAlignment alignment) {
    return drawInRect(s, rect, font, mode, alignment, 0);
}

// The other drawInRect overloads end up here. The height of the rectangle limits how many lines
// are laid out, but glyphs are not clipped to it.
CGSize drawInRect(const pf::String* s, CGRect rect, ZFont* font, pf::LineBreakMode mode, pf::TextAlignment alignment,
                  int numberOfLines) {
    if (!s) return CGSizeZero;
    return drawTextAtOrigin(rect.origin, rect.size.width, rect.size.height, s, singleRunForFont(font), mode, alignment,
                            numberOfLines, true);
}

// The overloads for a GraphicsFont wrap it in a ZFont of the given point size and then follow the
// same path.
CGSize drawInRect(const pf::String* s, CGRect rect, pf::GraphicsFont* font, float pointSize) {
    return drawInRect(s, rect, ZFont::fontWithCGFont(font, pointSize));
}

CGSize drawInRect(const pf::String* s, CGRect rect, pf::GraphicsFont* font, float pointSize, pf::LineBreakMode mode) {
    return drawInRect(s, rect, ZFont::fontWithCGFont(font, pointSize), mode);
}

CGSize drawInRect(const pf::String* s, CGRect rect, pf::GraphicsFont* font, float pointSize, pf::LineBreakMode mode,
                  pf::TextAlignment alignment) {
    return drawInRect(s, rect, ZFont::fontWithCGFont(font, pointSize), mode, alignment);
}
