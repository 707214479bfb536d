#include "platform/ui/Overlay.h"

#include <algorithm>
#include <cmath>

#include "platform/gles/GL.h"
#include "platform/gles/GLContext.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsFont.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace pf {

namespace {
overlay::TextPainter& painter() {
    static overlay::TextPainter p;
    return p;
}

uint64_t gGeneration = 1;

// Source-over in integers: the colour (straight alpha) at `coverage` onto a
// premultiplied pixel.
inline void blendPixel(uint8_t* px, uint32_t rgba8, float coverage) {
    const int a = static_cast<int>((rgba8 & 0xFF) * coverage + 0.5f);
    if (a <= 0) return;
    const int r = rgba8 >> 24 & 0xFF, g = rgba8 >> 16 & 0xFF, b = rgba8 >> 8 & 0xFF;
    if (a >= 255) {
        px[0] = static_cast<uint8_t>(r);
        px[1] = static_cast<uint8_t>(g);
        px[2] = static_cast<uint8_t>(b);
        px[3] = 255;
        return;
    }
    const int k = 255 - a;
    px[0] = static_cast<uint8_t>((r * a + px[0] * k + 127) / 255);
    px[1] = static_cast<uint8_t>((g * a + px[1] * k + 127) / 255);
    px[2] = static_cast<uint8_t>((b * a + px[2] * k + 127) / 255);
    px[3] = static_cast<uint8_t>((255 * a + px[3] * k + 127) / 255);
}

// The pixel box a raster may paint in: the raster, cut to its clip.
struct PixelBox {
    int x0, y0, x1, y1;
};
PixelBox clipBox(const Raster& r) {
    const float s = r.scale;
    return {std::max(0, int(std::floor(r.clip.origin.x * s))), std::max(0, int(std::floor(r.clip.origin.y * s))),
            std::min(r.width, int(std::ceil((r.clip.origin.x + r.clip.size.width) * s))),
            std::min(r.height, int(std::ceil((r.clip.origin.y + r.clip.size.height) * s)))};
}

// Blends a grey coverage buffer (w x h, at pixel ox, oy) in the colour.
void blendCoverage(Raster& r, const std::vector<uint8_t>& grey, int w, int h, int ox, int oy, uint32_t rgba8) {
    const PixelBox box = clipBox(r);
    for (int y = std::max(0, box.y0 - oy); y < std::min(h, box.y1 - oy); ++y)
        for (int x = std::max(0, box.x0 - ox); x < std::min(w, box.x1 - ox); ++x)
            if (const uint8_t g = grey[size_t(y) * w + x])
                blendPixel(&r.rgba[(size_t(oy + y) * r.width + ox + x) * 4], rgba8, g / 255.0f * r.alpha);
}

struct Painted {
    View* view;
    uint64_t version;
    bool operator==(const Painted& o) const { return view == o.view && version == o.version; }
};

void collect(View* v, std::vector<Painted>& out) {
    if (v->isHidden() || v->presentationAlpha() <= 0) return;
    if (v->drawsOverlay()) out.push_back({v, v->overlayVersion()});
    for (auto& sub : v->subviews()) collect(sub.get(), out);
}

// Calls f(view, origin, alpha, clip) for each visible view that draws, in
// painting order: `origin` is the window point of the view's (0, 0), `clip`
// (window points) what its clipping superviews leave. `at`: the window point
// of the superview's content origin.
template <class F>
void walkDrawing(View* v, CGPoint at, float alpha, CGRect clip, F& f) {
    if (v->isHidden()) return;
    alpha *= v->presentationAlpha();
    if (alpha <= 0) return;
    const CGRect frame = v->presentationFrame();
    const CGPoint origin{at.x + frame.origin.x, at.y + frame.origin.y};
    if (v->drawsOverlay()) f(v, origin, alpha, clip);
    if (v->clipsToBounds())
        clip = CGRectIntersection(clip, CGRectMake(origin.x, origin.y, frame.size.width, frame.size.height));
    const CGPoint content{origin.x - v->bounds().origin.x, origin.y - v->bounds().origin.y};
    for (auto& sub : std::vector<Ref<View>>(v->subviews())) walkDrawing(sub.get(), content, alpha, clip, f);
}

const CGRect kNoClip = CGRectMake(-1e6f, -1e6f, 2e6f, 2e6f);

// Paints the key window's views into `raster`, which covers the pixel box
// `box` of a width x height frame.
void paintBox(Raster& raster, int width, int height, PixelBox box) {
    raster.width = std::max(0, box.x1 - box.x0);
    raster.height = std::max(0, box.y1 - box.y0);
    raster.rgba.assign(size_t(raster.width) * raster.height * 4, 0);
    Window* window = Window::keyWindow();
    if (!window || width <= 0 || height <= 0 || raster.width == 0 || raster.height == 0) return;
    raster.scale = width / std::max(1.0f, window->bounds().size.width);
    auto paintView = [&raster](View* v, CGPoint origin, float alpha, CGRect clip) {
        raster.origin = origin;
        raster.alpha = alpha;
        raster.clip = clip;
        v->paintOverlay(raster);
    };
    // The box's top left is the raster's (0, 0).
    const CGPoint at{-box.x0 / raster.scale, -box.y0 / raster.scale};
    walkDrawing(window, at, 1, kNoClip, paintView);
    raster.origin = CGPointZero;
    raster.alpha = 1;
}

// The pixels of a width x height frame that the key window's drawing views may
// touch: their frames, a few points wider for edges and shadows, cut to their
// clips. Empty when nothing draws.
PixelBox paintedBox(Window* window, int width, int height) {
    constexpr float kMargin = 4;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    auto grow = [&](View* v, CGPoint origin, float, CGRect clip) {
        const CGSize size = v->presentationFrame().size;
        const CGRect r = CGRectIntersection(
            CGRectInset(CGRectMake(origin.x, origin.y, size.width, size.height), -kMargin, -kMargin), clip);
        if (CGRectIsEmpty(r)) return;
        x0 = std::min(x0, r.origin.x);
        y0 = std::min(y0, r.origin.y);
        x1 = std::max(x1, r.origin.x + r.size.width);
        y1 = std::max(y1, r.origin.y + r.size.height);
    };
    walkDrawing(window, CGPointZero, 1, kNoClip, grow);
    if (x0 >= x1 || y0 >= y1) return {0, 0, 0, 0};
    const float scale = width / std::max(1.0f, window->bounds().size.width);
    auto pixel = [scale](float points, int limit, bool up) {
        const float px = up ? std::ceil(points * scale) : std::floor(points * scale);
        return int(std::clamp(px, 0.0f, float(limit)));
    };
    return {pixel(x0, width, false), pixel(y0, height, false), pixel(x1, width, true), pixel(y1, height, true)};
}

struct Cache {
    // Weak: a context made later at the same address is another context.
    Weak<GLContext> context;
    GLuint texture = 0;
    int texW = 0, texH = 0;
    uint64_t generation = 0;
    std::vector<Painted> key;
    int frameW = 0, frameH = 0;  // the frame the raster was painted for
    PixelBox box{0, 0, 0, 0};    // the frame's pixels the raster covers
    // The last raster's pixels, kept so that a repaint reuses pages already
    // mapped: a fresh buffer costs a page fault per 4 KB.
    std::vector<uint8_t> pixels;
};
Cache& cache() {
    static Cache c;
    return c;
}

}  // namespace

void Raster::fillRoundRect(CGRect r, float radius, uint32_t rgba8) {
    const float x0 = (origin.x + r.origin.x) * scale, y0 = (origin.y + r.origin.y) * scale;
    const float x1 = x0 + r.size.width * scale, y1 = y0 + r.size.height * scale;
    const float rad = std::max(0.0f, std::min({radius * scale, (x1 - x0) / 2, (y1 - y0) / 2}));
    const PixelBox box = clipBox(*this);
    const int xs = std::max(box.x0, int(x0)), xe = std::min(box.x1, int(std::ceil(x1)));
    // Pixels inside the shape all take the same blend.
    const int a = static_cast<int>((rgba8 & 0xFF) * alpha + 0.5f), k = 255 - a;
    if (a <= 0) return;
    const int cr = int(rgba8 >> 24 & 0xFF) * a, cg = int(rgba8 >> 16 & 0xFF) * a, cb = int(rgba8 >> 8 & 0xFF) * a;
    for (int y = std::max(box.y0, int(y0)); y < std::min(box.y1, int(std::ceil(y1))); ++y) {
        const float py = y + 0.5f;
        const bool yBand = py >= y0 + rad && py <= y1 - rad;
        const float yEdge = std::min(py - y0, y1 - py);
        uint8_t* row = &rgba[size_t(y) * width * 4];
        // The row's inner span: full coverage, away from the edges and corners.
        int ia = xe, ib = xs - 1;
        if (yEdge >= 0.5f) {
            ia = int(std::ceil(x0 + (yBand ? 0 : rad)));
            ib = int(std::floor(x1 - (yBand ? 0 : rad))) - 1;
        }
        for (int x = xs; x < xe; ++x) {
            uint8_t* px = &row[size_t(x) * 4];
            if (x >= ia && x <= ib) {
                if (a == 255) {
                    px[0] = uint8_t(cr / 255);
                    px[1] = uint8_t(cg / 255);
                    px[2] = uint8_t(cb / 255);
                    px[3] = 255;
                } else {
                    px[0] = uint8_t((cr + px[0] * k + 127) / 255);
                    px[1] = uint8_t((cg + px[1] * k + 127) / 255);
                    px[2] = uint8_t((cb + px[2] * k + 127) / 255);
                    px[3] = uint8_t((255 * a + px[3] * k + 127) / 255);
                }
                continue;
            }
            const float pxc = x + 0.5f;
            // A soft edge one pixel wide; in the corners, along the rounding.
            float cov = std::clamp(std::min(yEdge, std::min(pxc - x0, x1 - pxc)) + 0.5f, 0.0f, 1.0f);
            if (!yBand && (pxc < x0 + rad || pxc > x1 - rad)) {
                const float cx = std::clamp(pxc, x0 + rad, x1 - rad), cy = std::clamp(py, y0 + rad, y1 - rad);
                cov = std::min(cov, std::clamp(0.5f - (std::hypot(pxc - cx, py - cy) - rad), 0.0f, 1.0f));
            }
            if (cov > 0) blendPixel(px, rgba8, cov * alpha);
        }
    }
}

void Raster::drawText(const std::string& text, CGRect r, float pointSize, uint32_t rgba8) {
    if (text.empty()) return;
    if (!painter()) {
        TextStyle style;
        style.fontName = "Helvetica-Bold";
        style.pointSize = pointSize;
        style.alignment = TextAlignmentCenter;
        style.lineBreakMode = LineBreakModeWordWrap;
        style.numberOfLines = 0;
        drawText(text, r, style, rgba8);
        return;
    }
    const int w = int(r.size.width * scale), h = int(r.size.height * scale);
    if (w <= 0 || h <= 0) return;
    std::vector<uint8_t> grey(size_t(w) * h);
    Ref<BitmapContext> ctx = BitmapContext::contextWithData(grey.data(), w, h, size_t(w));
    if (!ctx) return;
    ctx->setGrayFillColor(1, 1);
    ctx->translateCTM(0, h);
    ctx->scaleCTM(1, -1);
    BitmapContext::pushContext(ctx);
    painter()(text, CGSizeMake(w, h), pointSize * scale);
    BitmapContext::popContext();
    blendCoverage(*this, grey, w, h, int((origin.x + r.origin.x) * scale), int((origin.y + r.origin.y) * scale), rgba8);
}

void Raster::drawText(const std::string& text, CGRect r, const TextStyle& style, uint32_t rgba8) {
    if (text.empty()) return;
    drawLayout(layoutText(text, style, r.size.width), style, r, rgba8);
}

void Raster::drawLayout(const TextLayout& layout, const TextStyle& style, CGRect r, uint32_t rgba8) {
    if (layout.lines.empty()) return;
    GraphicsFont* font = GraphicsFont::fontWithName(style.fontName);
    if (!font) return;
    // Pixels the text covers: the rectangle's width, the lines' height.
    const float left = (origin.x + r.origin.x) * scale, top = (origin.y + r.origin.y) * scale;
    const int ox = int(std::floor(left)), oy = int(std::floor(top));
    const int w = int(std::ceil(r.size.width * scale)) + 2;
    const int h = int(std::ceil(std::max(r.size.height, layout.size.height) * scale)) + 2;
    if (w <= 2 || h <= 2 || w > 8192 || h > 8192) return;
    std::vector<uint8_t> grey(size_t(w) * h);
    Ref<BitmapContext> ctx = BitmapContext::contextWithData(grey.data(), w, h, size_t(w));
    if (!ctx) return;
    ctx->setGrayFillColor(1, 1);
    ctx->setFont(font);
    ctx->setFontSize(style.pointSize * scale);
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        const TextLine& line = layout.lines[i];
        float x = 0;
        if (style.alignment == TextAlignmentCenter) x = (r.size.width - line.width) / 2;
        if (style.alignment == TextAlignmentRight) x = r.size.width - line.width;
        const float baseline = layout.ascent + layout.lineHeight * float(i);
        // Device space is y up from the buffer's bottom.
        ctx->showGlyphsAtPoint(left - ox + x * scale, h - (top - oy + baseline * scale), line.glyphs.data(),
                               line.glyphs.size());
    }
    // Lines below the rectangle's bottom are cut.
    const int keepRows = std::min(h, int(std::ceil(r.size.height * scale)) + 1);
    blendCoverage(*this, grey, w, keepRows, ox, oy, rgba8);
}

void Raster::drawImage(const Image* image, CGRect r) {
    if (!image || image->width() <= 0 || image->height() <= 0) return;
    const std::vector<uint8_t>& px = image->pixels();
    const float x0 = (origin.x + r.origin.x) * scale, y0 = (origin.y + r.origin.y) * scale;
    const float w = r.size.width * scale, h = r.size.height * scale;
    if (!(w > 0) || !(h > 0)) return;
    const PixelBox box = clipBox(*this);
    const int iw = image->width(), ih = image->height();
    for (int y = std::max(box.y0, int(y0)); y < std::min(box.y1, int(std::ceil(y0 + h))); ++y) {
        const int sy = std::clamp(int((y + 0.5f - y0) / h * ih), 0, ih - 1);
        for (int x = std::max(box.x0, int(x0)); x < std::min(box.x1, int(std::ceil(x0 + w))); ++x) {
            const int sx = std::clamp(int((x + 0.5f - x0) / w * iw), 0, iw - 1);
            const uint8_t* s = &px[(size_t(sy) * iw + sx) * 4];
            if (!s[3]) continue;
            const uint32_t c = uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | s[3];
            blendPixel(&rgba[(size_t(y) * width + x) * 4], c, alpha);
        }
    }
}

namespace overlay {

void setTextPainter(TextPainter p) {
    painter() = std::move(p);
    setNeedsDisplay();
}

void setNeedsDisplay() { ++gGeneration; }

void paint(Raster& raster, int width, int height) { paintBox(raster, width, height, {0, 0, width, height}); }

void composite(int width, int height) {
    // The frame's real size: the viewport the engine drew it in.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[2] > 0 && viewport[3] > 0) {
        width = viewport[2];
        height = viewport[3];
    }
    Window* window = Window::keyWindow();
    if (!window || width <= 0 || height <= 0) return;
    std::vector<Painted> key;
    collect(window, key);
    if (key.empty()) return;

    Cache& c = cache();
    GLContext* context = GLContext::currentContext();
    if (!context || c.context.get() != context) {
        c = Cache{};
        c.context = Weak<GLContext>(context);
    }
    if (!c.texture) glGenTextures(1, &c.texture);
    glBindTexture(GL_TEXTURE_2D, c.texture);
    if (key != c.key || c.generation != gGeneration || width != c.frameW || height != c.frameH) {
        // Only the part of the frame the views cover is painted and uploaded.
        const PixelBox box = paintedBox(window, width, height);
        Raster raster;
        raster.rgba = std::move(c.pixels);
        paintBox(raster, width, height, box);
        int texW = 1, texH = 1;
        while (texW < raster.width) texW <<= 1;
        while (texH < raster.height) texH <<= 1;
        // The texture only grows, so that views moving about do not make it again.
        if (texW > c.texW || texH > c.texH) {
            c.texW = std::max(texW, c.texW);
            c.texH = std::max(texH, c.texH);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, c.texW, c.texH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        if (raster.width > 0 && raster.height > 0) {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, raster.width, raster.height, GL_RGBA, GL_UNSIGNED_BYTE,
                            raster.rgba.data());
        }
        c.box = box;
        c.frameW = width;
        c.frameH = height;
        c.key = std::move(key);
        c.generation = gGeneration;
        c.pixels = std::move(raster.rgba);
    }
    const PixelBox& box = c.box;
    if (box.x1 <= box.x0 || box.y1 <= box.y0) return;

    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisableClientState(GL_COLOR_ARRAY);
    glColor4f(1, 1, 1, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The raster's first row is the top of its box; y runs up in GL.
    const GLfloat s = float(box.x1 - box.x0) / c.texW, t = float(box.y1 - box.y0) / c.texH;
    const GLfloat left = 2.0f * box.x0 / width - 1, right = 2.0f * box.x1 / width - 1;
    const GLfloat top = 1 - 2.0f * box.y0 / height, bottom = 1 - 2.0f * box.y1 / height;
    const GLfloat verts[] = {left, bottom, right, bottom, left, top, right, top};
    const GLfloat uvs[] = {0, t, s, t, 0, 0, s, 0};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, verts);
    glTexCoordPointer(2, GL_FLOAT, 0, uvs);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glEnableClientState(GL_COLOR_ARRAY);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

}  // namespace overlay
}  // namespace pf
