// The platform's own views drawn over the engine's frame: each visible view of
// the key window that draws (alerts) paints an RGBA raster of the frame's size,
// which is uploaded as a texture and blended over the frame just before it is
// shown, so screenshots and the window both see it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"

namespace pf {

class View;

// An RGBA raster, rows top first, premultiplied alpha.
struct Raster {
    int width = 0, height = 0;
    float scale = 1;  // pixels per point
    std::vector<uint8_t> rgba;

    // Fills a rectangle (points), with rounded corners of `radius` points.
    void fillRoundRect(CGRect r, float radius, uint32_t rgba8);
    // Draws text in the rectangle (points, top-left origin), centred, in the
    // colour, through the installed text painter (nothing without one).
    void drawText(const std::string& text, CGRect r, float pointSize, uint32_t rgba8);
};

namespace overlay {
// Paints `text` as grey coverage into the current bitmap context, whose user
// space is `size` pixels with y down, centred horizontally, in `pixelSize`.
// A layer that has fonts installs it.
using TextPainter = std::function<void(const std::string& text, CGSize size, float pixelSize)>;
void setTextPainter(TextPainter painter);

// Draws the key window's overlay views over the bound framebuffer (GL ES 1.1
// context current), `width` x `height` pixels.
void composite(int width, int height);
}  // namespace overlay

}  // namespace pf
