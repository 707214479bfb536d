// An 8-bit grey raster without alpha that text and rectangles are drawn into,
// with the graphics state the text code needs: a transform, a text matrix, a
// font and size, and a fill grey.
//
// Device space has its origin at the bottom left, y up, one unit per pixel; the
// rows in memory run top row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

namespace pf {

class Color;
class GraphicsFont;

class BitmapContext : public Object {
public:
    PF_CLASS(BitmapContext)

    // Autoreleased. Draws into `data` (rows of `bytesPerRow` bytes, not owned,
    // kept alive by the caller). nullptr for empty or inconsistent sizes.
    static BitmapContext* contextWithData(uint8_t* data, int width, int height, size_t bytesPerRow);
    // With a zero-filled buffer of its own.
    static BitmapContext* contextWithSize(int width, int height);

    uint8_t* data() const { return data_; }
    int width() const { return width_; }
    int height() const { return height_; }
    size_t bytesPerRow() const { return bytesPerRow_; }

    // The graphics state.
    void saveGState();
    // Nothing when nothing was saved.
    void restoreGState();
    void translateCTM(CGFloat tx, CGFloat ty);
    void scaleCTM(CGFloat sx, CGFloat sy);
    void concatCTM(const CGAffineTransform& t);
    CGAffineTransform getCTM() const { return state_.ctm; }
    // Maps glyph outlines (in text space) into user space; the text position
    // replaces its translation.
    void setTextMatrix(const CGAffineTransform& t) { state_.textMatrix = t; }
    CGAffineTransform getTextMatrix() const { return state_.textMatrix; }
    // Retained by the state.
    void setFont(GraphicsFont* font);
    GraphicsFont* font() const { return state_.font; }
    void setFontSize(CGFloat size) { state_.fontSize = size; }
    CGFloat fontSize() const { return state_.fontSize; }
    void setGrayFillColor(CGFloat gray, CGFloat alpha);
    // Colours become their grey level.
    void setFillColor(const Color* color);
    CGFloat fillGray() const { return state_.fillGray; }
    CGFloat fillAlpha() const { return state_.fillAlpha; }

    // Draws the glyphs with the current font and size, filled, the first at
    // (x, y) in user space and each next one a glyph advance further.
    void showGlyphsAtPoint(CGFloat x, CGFloat y, const uint16_t* glyphs, size_t count);
    // Fills the rectangle (user space) with the fill grey: every pixel whose
    // centre lies inside its device-space bounds.
    void fillRect(const CGRect& rect);

    // The context drawing operations go to (nullptr when none); per thread.
    static BitmapContext* current();
    // Makes `context` current (retained while pushed) until the matching pop.
    static void pushContext(BitmapContext* context);
    static void popContext();

private:
    BitmapContext() = default;
    void blend(int x, int row, float coverage);

    struct State {
        CGAffineTransform ctm = CGAffineTransformIdentity;
        CGAffineTransform textMatrix = CGAffineTransformIdentity;
        Ref<GraphicsFont> font;
        CGFloat fontSize = 0;
        CGFloat fillGray = 0;
        CGFloat fillAlpha = 1;
    };

    uint8_t* data_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    size_t bytesPerRow_ = 0;
    std::vector<uint8_t> own_;
    State state_;
    std::vector<State> saved_;
};

}  // namespace pf
