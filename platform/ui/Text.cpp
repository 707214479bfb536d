/*
 * Turns UTF-8 text into lines of glyph ids with widths in points. layoutText decodes the text into
 * glyphs with their advances, splits those into index ranges at line ends and, in the wrap modes,
 * at the width, then has makeLine build a line from each range it keeps. The last kept line may
 * get an ellipsis, but only in modes that neither wrap nor clip. sizeOfText runs the same layout,
 * so a measured size matches what is painted for the same text, style and width.
 */
#include "platform/ui/Text.h"

#include <algorithm>

#include "platform/foundation/Utf8.h"
#include "platform/graphics/GraphicsFont.h"

namespace pf {

namespace {

struct Glyph {
    char32_t cp;
    uint16_t glyph;
    float advance;  // points
};

bool isBreakSpace(char32_t cp) { return cp == ' ' || cp == '\t'; }

// Glyphs of a line, trimmed of trailing spaces.
TextLine makeLine(const std::vector<Glyph>& g, size_t from, size_t to) {
    while (to > from && isBreakSpace(g[to - 1].cp)) --to;
    TextLine line;
    for (size_t i = from; i < to; ++i) {
        line.glyphs.push_back(g[i].glyph);
        line.width += g[i].advance;
    }
    return line;
}

// Cuts the line's tail so that it and an ellipsis fit in `maxWidth`.
void truncateTail(TextLine& line, const std::vector<float>& advances, const Glyph& ellipsis, float maxWidth) {
    // With five glyphs of 10 points, an ellipsis of 10 and a maxWidth of 45, two glyphs go and the
    // line ends 40 wide. If not even the ellipsis fits, the line is emptied and still gets it.
    while (!line.glyphs.empty() && line.width + ellipsis.advance > maxWidth) {
        line.width -= advances[line.glyphs.size() - 1];
        line.glyphs.pop_back();
    }
    line.glyphs.push_back(ellipsis.glyph);
    line.width += ellipsis.advance;
}

}  // namespace

TextLayout layoutText(const std::string& text, const TextStyle& style, float maxWidth) {
    TextLayout out;
    GraphicsFont* font = GraphicsFont::fontWithName(style.fontName);
    if (!font || font->unitsPerEm() <= 0 || !(style.pointSize > 0)) return out;
    const float unit = style.pointSize / font->unitsPerEm();
    out.ascent = font->ascent() * unit;
    out.lineHeight = (font->ascent() - font->descent()) * unit;
    // Empty text has no lines and no size, but ascent and lineHeight are already set, so a caller
    // can still size a caret.
    if (text.empty()) return out;

    auto glyphOf = [&](char32_t cp) {
        Glyph g{cp, font->glyphForCharacter(cp), 0};
        int adv = 0;
        font->getGlyphAdvances(&g.glyph, 1, &adv);
        g.advance = adv * unit;
        return g;
    };
    std::vector<Glyph> glyphs;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = utf8::decodeUtf8(bytes, text.size(), i);
        if (cp == utf8::kInvalid) cp = utf8::kReplacement;
        // Without '\r', a "\r\n" pair counts as one line break.
        if (cp == '\r') continue;
        glyphs.push_back(glyphOf(cp));
    }

    const bool wrap = style.lineBreakMode == LineBreakModeWordWrap || style.lineBreakMode == LineBreakModeCharacterWrap;
    const bool limitWidth = maxWidth > 0;
    std::vector<std::pair<size_t, size_t>> ranges;  // glyph ranges of the lines
    size_t start = 0;
    // The `<=` gives text ending in '\n' its empty last line: for "a\n" the second pass starts at
    // 2, the glyph count, and adds the range (2, 2).
    while (start <= glyphs.size()) {
        size_t end = start;
        float width = 0;
        size_t lastSpace = std::string::npos;
        bool hardBreak = false;
        while (end < glyphs.size()) {
            const Glyph& g = glyphs[end];
            if (g.cp == '\n') {
                hardBreak = true;
                break;
            }
            // Spaces may run past the width, since makeLine trims them. `end > start` puts at
            // least one glyph on a line; without it a glyph wider than maxWidth would repeat this
            // pass for ever.
            if (wrap && limitWidth && width + g.advance > maxWidth && !isBreakSpace(g.cp) && end > start) break;
            if (isBreakSpace(g.cp)) lastSpace = end;
            width += g.advance;
            ++end;
        }
        if (!hardBreak && end < glyphs.size()) {
            // Wrapped: at the last space when the mode breaks words there.
            size_t cut = end;
            // For "aaa bbb" with glyphs of 10 points and a maxWidth of 50, the scan stops at glyph
            // 5 and cuts after the space, at 4, so "bbb" moves down whole.
            if (style.lineBreakMode == LineBreakModeWordWrap && lastSpace != std::string::npos && lastSpace > start)
                cut = lastSpace + 1;
            ranges.emplace_back(start, cut);
            start = cut;
            while (start < glyphs.size() && isBreakSpace(glyphs[start].cp)) ++start;
            continue;
        }
        ranges.emplace_back(start, end);
        if (!hardBreak) break;
        start = end + 1;
    }

    size_t keep = ranges.size();
    if (style.numberOfLines > 0) keep = std::min(keep, static_cast<size_t>(style.numberOfLines));
    const Glyph ellipsis = glyphOf(0x2026);
    for (size_t i = 0; i < keep; ++i) {
        TextLine line = makeLine(glyphs, ranges[i].first, ranges[i].second);
        const bool last = i + 1 == keep;
        const bool cut = last && keep < ranges.size();
        const bool clips = style.lineBreakMode == LineBreakModeClip || style.lineBreakMode == LineBreakModeWordWrap ||
                           style.lineBreakMode == LineBreakModeCharacterWrap;
        // Dropped lines call for an ellipsis even when the last kept line fits.
        if ((cut && !clips) || (limitWidth && line.width > maxWidth && !clips && last)) {
            std::vector<float> advances;
            for (size_t k = ranges[i].first; k < ranges[i].first + line.glyphs.size(); ++k)
                advances.push_back(glyphs[k].advance);
            // Without a width limit the bound is the line plus the ellipsis, so no glyph is
            // removed.
            truncateTail(line, advances, ellipsis, limitWidth ? maxWidth : line.width + ellipsis.advance);
        }
        out.size.width = std::max(out.size.width, limitWidth ? std::min(line.width, maxWidth) : line.width);
        out.lines.push_back(std::move(line));
    }
    out.size.height = out.lineHeight * static_cast<float>(out.lines.size());
    return out;
}

CGSize sizeOfText(const std::string& text, const TextStyle& style, float maxWidth) {
    return layoutText(text, style, maxWidth).size;
}

}  // namespace pf
