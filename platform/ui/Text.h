// Text for the platform's views: lines laid out in a named platform font (the
// font table of platform/graphics), measured in points, and painted into a
// raster. Lines break at spaces (a word wider than the line at a character)
// and at line ends; text that does not fit ends in an ellipsis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/graphics/TextTypes.h"

namespace pf {

struct TextStyle {
    std::string fontName = "Helvetica";
    float pointSize = 17;
    TextAlignment alignment = TextAlignmentLeft;
    LineBreakMode lineBreakMode = LineBreakModeTailTruncation;
    int numberOfLines = 1;  // 0: as many as the text needs
};

struct TextLine {
    std::vector<uint16_t> glyphs;
    float width = 0;  // points
};

struct TextLayout {
    std::vector<TextLine> lines;
    float ascent = 0;      // points from a line's top to its baseline
    float lineHeight = 0;  // points
    CGSize size = CGSizeZero;
};

// Lays the text out in lines no wider than `maxWidth` points (no limit when 0
// or less). An unknown font lays out nothing.
TextLayout layoutText(const std::string& text, const TextStyle& style, float maxWidth);
// The size the text takes, as layoutText measures it.
CGSize sizeOfText(const std::string& text, const TextStyle& style, float maxWidth);

}  // namespace pf
