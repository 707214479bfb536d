/*
 * Rasterises glyph runs and rectangles into an 8-bit grey buffer. showGlyphsAtPoint and fillRect
 * take user-space input through the current transform to device pixels, then hand each pixel to
 * blend, which clips it and mixes in the fill grey. Both read the one current state, which
 * saveGState and restoreGState stack per context. A separate per-thread stack of contexts decides
 * what current() returns.
 */
#include "platform/graphics/BitmapContext.h"

#include <cmath>

#include "platform/graphics/Color.h"
#include "platform/graphics/FreeTypeFace.h"

#include FT_OUTLINE_H

namespace pf {

namespace {

thread_local std::vector<Ref<BitmapContext>> gContextStack;

// FreeType's 16.16 fixed point: 1.5 becomes 98304.
FT_Fixed toFixed(CGFloat v) { return static_cast<FT_Fixed>(std::lround(static_cast<double>(v) * 65536.0)); }

// The most pixels one glyph's coverage bitmap may have.
constexpr double kMaxGlyphPixels = 4096.0 * 4096.0;

// The device pixel holding a 26.6 outline coordinate, from an origin pixel.
double ix0(double origin, FT_Pos v) { return origin + std::floor(static_cast<double>(v) / 64.0); }

CGFloat clamp01(CGFloat v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

BitmapContext* BitmapContext::contextWithData(uint8_t* data, int width, int height, size_t bytesPerRow) {
    // Rows may be longer than the width, so padded buffers are accepted.
    if (!data || width <= 0 || height <= 0 || bytesPerRow < static_cast<size_t>(width)) return nullptr;
    auto* c = new BitmapContext;
    c->data_ = data;
    c->width_ = width;
    c->height_ = height;
    c->bytesPerRow_ = bytesPerRow;
    return autoreleaseNew(c);
}

BitmapContext* BitmapContext::contextWithSize(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* c = new BitmapContext;
    // data_ points into this vector, so own_ must not be resized afterwards.
    c->own_.assign(static_cast<size_t>(width) * height, 0);
    c->data_ = c->own_.data();
    c->width_ = width;
    c->height_ = height;
    c->bytesPerRow_ = static_cast<size_t>(width);
    return autoreleaseNew(c);
}

void BitmapContext::saveGState() { saved_.push_back(state_); }

void BitmapContext::restoreGState() {
    if (saved_.empty()) return;
    state_ = std::move(saved_.back());
    saved_.pop_back();
}

void BitmapContext::translateCTM(CGFloat tx, CGFloat ty) {
    // The move happens in user space, before the existing transform: with a scale of 2 already
    // set, a tx of 5 shifts drawing by 10 pixels.
    state_.ctm = CGAffineTransformTranslate(state_.ctm, tx, ty);
}

void BitmapContext::scaleCTM(CGFloat sx, CGFloat sy) { state_.ctm = CGAffineTransformScale(state_.ctm, sx, sy); }

void BitmapContext::concatCTM(const CGAffineTransform& t) { state_.ctm = CGAffineTransformConcat(t, state_.ctm); }

void BitmapContext::setFont(GraphicsFont* font) { state_.font = font; }

void BitmapContext::setGrayFillColor(CGFloat gray, CGFloat alpha) {
    state_.fillGray = clamp01(gray);
    state_.fillAlpha = clamp01(alpha);
}

void BitmapContext::setFillColor(const Color* color) {
    if (!color) return;
    setGrayFillColor(color->grayLevel(), color->alpha());
}

// Here row counts from the top, as in memory, unlike device space. Example: a pixel of 100 under
// fill grey 1, alpha 1 and coverage 0.5 becomes 100 + 155 * 0.5 = 177.5, stored as 178.
void BitmapContext::blend(int x, int row, float coverage) {
    if (x < 0 || x >= width_ || row < 0 || row >= height_ || coverage <= 0) return;
    uint8_t& d = data_[static_cast<size_t>(row) * bytesPerRow_ + x];
    const float a = coverage * state_.fillAlpha;
    const float v = d + (state_.fillGray * 255.0f - d) * a;
    d = static_cast<uint8_t>(std::lround(v < 0 ? 0 : (v > 255 ? 255 : v)));
}

void BitmapContext::showGlyphsAtPoint(CGFloat x, CGFloat y, const uint16_t* glyphs, size_t count) {
    GraphicsFont* font = state_.font;
    const CGFloat size = state_.fontSize;
    // Written as !(size > 0) so that a NaN size is rejected too.
    if (!font || !glyphs || count == 0 || !(size > 0) || font->unitsPerEm() <= 0) return;
    // 26.6 fixed point: size 12.5 becomes 800, and a tiny size can round to 0.
    const auto ppem = static_cast<FT_F26Dot6>(std::lround(static_cast<double>(size) * 64.0));
    if (ppem <= 0) return;

    std::vector<int> advances(count);
    // This takes the FreeType lock itself, so it has to come before the lock below; the mutex is
    // not recursive.
    font->getGlyphAdvances(glyphs, count, advances.data());
    const CGFloat unit = size / font->unitsPerEm();

    // Outline space (pixels per em = size) to device space: the text matrix,
    // then the transform, without their translations.
    CGAffineTransform tm = state_.textMatrix;
    tm.tx = tm.ty = 0;
    CGAffineTransform ctm = state_.ctm;
    ctm.tx = ctm.ty = 0;
    const CGAffineTransform lin = CGAffineTransformConcat(tm, ctm);
    // FT_Matrix is ordered xx, xy, yx, yy, and x' = a*x + c*y, hence c before b.
    FT_Matrix matrix{toFixed(lin.a), toFixed(lin.c), toFixed(lin.b), toFixed(lin.d)};

    std::lock_guard<std::mutex> lock(freeTypeMutex());
    FT_Face face = font->face()->face;
    // At 72 dpi a point is a pixel, so ppem is the size in pixels per em.
    if (FT_Set_Char_Size(face, 0, ppem, 72, 72) != 0) return;

    CGFloat penX = 0;  // text space, along the baseline
    for (size_t i = 0; i < count; ++i) {
        const CGPoint inText = CGPointApplyAffineTransform(CGPointMake(penX, 0), tm);
        const CGPoint origin = CGPointApplyAffineTransform(CGPointMake(x + inText.x, y + inText.y), state_.ctm);
        // The pen moves before any of the skips below, so a glyph that is not drawn still takes up
        // its room.
        penX += advances[i] * unit;
        if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || std::fabs(origin.x) > 1e6f ||
            std::fabs(origin.y) > 1e6f)
            continue;
        // The origin splits into a whole pixel and a remainder in 1/64 pixel, which keeps subpixel
        // placement: 10.25 gives pixel 10 and a delta of 16.
        const double fx = std::floor(origin.x), fy = std::floor(origin.y);
        FT_Vector delta{static_cast<FT_Pos>(std::lround((origin.x - fx) * 64)),
                        static_cast<FT_Pos>(std::lround((origin.y - fy) * 64))};
        FT_Set_Transform(face, &matrix, &delta);
        if (FT_Load_Glyph(face, glyphs[i], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
        // Render only glyphs that reach the context and whose coverage bitmap
        // stays reasonable: a damaged font can give a glyph a box of millions
        // of pixels.
        FT_BBox box;
        // The control box encloses the curve's control points, so it may exceed the ink but never
        // cuts it. It is checked before rendering because rendering allocates the bitmap.
        FT_Outline_Get_CBox(&slot->outline, &box);
        const double left = ix0(fx, box.xMin), right = ix0(fx, box.xMax) + 1;
        const double bottom = ix0(fy, box.yMin), top = ix0(fy, box.yMax) + 1;
        if (right <= 0 || left >= width_ || top <= 0 || bottom >= height_) continue;
        if ((right - left) * (top - bottom) > kMaxGlyphPixels) continue;
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || !bm.buffer) continue;
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        // With a negative pitch the rows are read in reverse, last one first.
        const int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
        const float levels = bm.num_grays > 1 ? float(bm.num_grays - 1) : 255.0f;
        for (unsigned r = 0; r < bm.rows; ++r) {
            const unsigned char* src =
                bm.buffer + static_cast<size_t>(bm.pitch < 0 ? bm.rows - 1 - r : r) * static_cast<size_t>(pitch);
            // Bitmap row r is the pixel row (iy + top - 1 - r) counted from the bottom.
            const int row = height_ - iy - slot->bitmap_top + static_cast<int>(r);
            if (row < 0 || row >= height_) continue;
            for (unsigned c = 0; c < bm.width; ++c) {
                if (src[c]) blend(ix + slot->bitmap_left + static_cast<int>(c), row, src[c] / levels);
            }
        }
    }
    // The face is shared, so the transform must not leak into its next user.
    FT_Set_Transform(face, nullptr, nullptr);
}

void BitmapContext::fillRect(const CGRect& rect) {
    const CGRect r = CGRectApplyAffineTransform(CGRectStandardize(rect), state_.ctm);
    // Non-finite bounds would make the integer casts below undefined; finite ones are clamped to
    // the raster first.
    if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
        !std::isfinite(r.size.height))
        return;
    // Pixel columns and rows (from the bottom) whose centres lie inside.
    const double x0 = std::max(0.0, std::ceil(r.origin.x - 0.5));
    // The right edge is exclusive: x 0.5 with width 2 covers columns 0 and 1, whose centres are
    // 0.5 and 1.5. Rectangles sharing an edge therefore never paint a pixel twice.
    const double x1 = std::min(double(width_), std::ceil(r.origin.x + r.size.width - 0.5));
    const double y0 = std::max(0.0, std::ceil(r.origin.y - 0.5));
    const double y1 = std::min(double(height_), std::ceil(r.origin.y + r.size.height - 0.5));
    for (int j = static_cast<int>(y0); j < static_cast<int>(y1); ++j)
        for (int i = static_cast<int>(x0); i < static_cast<int>(x1); ++i) blend(i, height_ - 1 - j, 1.0f);
}

BitmapContext* BitmapContext::current() { return gContextStack.empty() ? nullptr : gContextStack.back().get(); }

void BitmapContext::pushContext(BitmapContext* context) { gContextStack.emplace_back(context); }

void BitmapContext::popContext() {
    // An unmatched pop does nothing.
    if (!gContextStack.empty()) gContextStack.pop_back();
}

}  // namespace pf
