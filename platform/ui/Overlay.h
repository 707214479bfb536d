// The platform's own views drawn over the engine's frame: the visible views of
// the key window that draw (alerts, labels, panels ...) paint an RGBA raster
// of the frame's size, which is uploaded as a texture and blended over the
// frame just before it is shown, so screenshots and the window both see it.
// The raster is painted again only when a view's picture or place changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/ui/Text.h"

namespace pf {

class Image;
class View;

// An RGBA raster, rows top first, premultiplied alpha. A view paints in its
// own coordinates: `origin` is where its (0, 0) lies in the window, `clip`
// (window points) bounds what it may touch, and `alpha` fades all it paints.
struct Raster {
    int width = 0, height = 0;
    float scale = 1;  // pixels per point
    std::vector<uint8_t> rgba;
    CGPoint origin = CGPointZero;
    CGRect clip = CGRectMake(-1e6f, -1e6f, 2e6f, 2e6f);
    float alpha = 1;

    // Fills a rectangle (points), with rounded corners of `radius` points.
    void fillRoundRect(CGRect r, float radius, uint32_t rgba8);
    // Draws text in the rectangle, centred, in the colour: through the
    // installed text painter when there is one, else in the bold system font.
    void drawText(const std::string& text, CGRect r, float pointSize, uint32_t rgba8);
    // Draws text laid out in the style from the rectangle's top; alignment
    // within its width.
    void drawText(const std::string& text, CGRect r, const TextStyle& style, uint32_t rgba8);
    void drawLayout(const TextLayout& layout, const TextStyle& style, CGRect r, uint32_t rgba8);
    // Draws the image scaled into the rectangle.
    void drawImage(const Image* image, CGRect r);
};

namespace overlay {
// Paints `text` as grey coverage into the current bitmap context, whose user
// space is `size` pixels with y down, centred horizontally, in `pixelSize`.
// A layer that has fonts installs it.
using TextPainter = std::function<void(const std::string& text, CGSize size, float pixelSize)>;
void setTextPainter(TextPainter painter);

// Something drawn over the frame changed: the next frame paints the raster anew.
void setNeedsDisplay();

// Paints the key window's overlay views into a raster of `width` x `height`
// pixels (tests read it; composite draws it).
void paint(Raster& raster, int width, int height);

// Draws the key window's overlay views over the bound framebuffer (GL ES 1.1
// context current), `width` x `height` pixels.
void composite(int width, int height);
}  // namespace overlay

}  // namespace pf
