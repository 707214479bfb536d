#include "platform/ui/Overlay.h"

#include <algorithm>
#include <cmath>

#include "platform/gles/GL.h"
#include "platform/gles/GLContext.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/ui/View.h"

namespace pf {

namespace {
overlay::TextPainter& painter() {
    static overlay::TextPainter p;
    return p;
}

void blendPixel(uint8_t* px, uint32_t rgba8, float coverage) {
    const float a = ((rgba8 & 0xFF) / 255.0f) * coverage;
    const float c[3] = {float(rgba8 >> 24 & 0xFF), float(rgba8 >> 16 & 0xFF), float(rgba8 >> 8 & 0xFF)};
    for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(c[i] * a + px[i] * (1 - a) + 0.5f);
    px[3] = static_cast<uint8_t>(255 * a + px[3] * (1 - a) + 0.5f);
}

void collect(View* v, std::vector<View*>& out) {
    if (v->isHidden()) return;
    if (v->drawsOverlay()) out.push_back(v);
    for (auto& sub : v->subviews()) collect(sub.get(), out);
}

struct Cache {
    GLContext* context = nullptr;
    GLuint texture = 0;
    int texW = 0, texH = 0;
    std::vector<std::pair<const View*, uint64_t>> key;
};
Cache& cache() {
    static Cache c;
    return c;
}
}  // namespace

void Raster::fillRoundRect(CGRect r, float radius, uint32_t rgba8) {
    const float x0 = r.origin.x * scale, y0 = r.origin.y * scale;
    const float x1 = x0 + r.size.width * scale, y1 = y0 + r.size.height * scale;
    const float rad = radius * scale;
    for (int y = std::max(0, int(y0)); y < std::min(height, int(std::ceil(y1))); ++y) {
        for (int x = std::max(0, int(x0)); x < std::min(width, int(std::ceil(x1))); ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            // Distance outside the rounded corner, for a soft edge one pixel wide.
            const float cx = std::clamp(px, x0 + rad, x1 - rad), cy = std::clamp(py, y0 + rad, y1 - rad);
            const float d = std::hypot(px - cx, py - cy) - rad;
            const float edge = std::min({px - x0, x1 - px, py - y0, y1 - py});
            float cov = std::clamp(0.5f - d, 0.0f, 1.0f) * std::clamp(edge + 0.5f, 0.0f, 1.0f);
            if (cov > 0) blendPixel(&rgba[(size_t(y) * width + x) * 4], rgba8, cov);
        }
    }
}

void Raster::drawText(const std::string& text, CGRect r, float pointSize, uint32_t rgba8) {
    if (!painter() || text.empty()) return;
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
    const int ox = int(r.origin.x * scale), oy = int(r.origin.y * scale);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int X = ox + x, Y = oy + y;
            if (X < 0 || Y < 0 || X >= width || Y >= height) continue;
            if (const uint8_t g = grey[size_t(y) * w + x])
                blendPixel(&rgba[(size_t(Y) * width + X) * 4], rgba8, g / 255.0f);
        }
}

namespace overlay {

void setTextPainter(TextPainter p) { painter() = std::move(p); }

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
    std::vector<View*> views;
    collect(window, views);
    if (views.empty()) return;

    Cache& c = cache();
    std::vector<std::pair<const View*, uint64_t>> key;
    for (View* v : views) key.emplace_back(v, v->overlayVersion());
    GLContext* context = GLContext::currentContext();
    if (c.context != context) c = Cache{context};
    int texW = 1, texH = 1;
    while (texW < width) texW <<= 1;
    while (texH < height) texH <<= 1;
    if (!c.texture) glGenTextures(1, &c.texture);
    glBindTexture(GL_TEXTURE_2D, c.texture);
    if (key != c.key || texW != c.texW || texH != c.texH) {
        Raster raster;
        raster.width = width;
        raster.height = height;
        raster.scale = width / std::max(1.0f, window->bounds().size.width);
        raster.rgba.assign(size_t(width) * height * 4, 0);
        for (View* v : views) v->paintOverlay(raster);
        if (texW != c.texW || texH != c.texH) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texW, texH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            c.texW = texW;
            c.texH = texH;
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raster.rgba.data());
        c.key = key;
    }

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
    // The raster's first row is the top of the frame.
    const GLfloat s = float(width) / texW, t = float(height) / texH;
    const GLfloat verts[] = {-1, -1, 1, -1, -1, 1, 1, 1};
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
