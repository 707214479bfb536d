// Where a frame's words stand: each text's ink box, the plate it is written on
// and the shapes around it, so that words that run off their frame, crowd the
// edge of their plate or lie under other art can be named before a player sees
// them. Coordinates are frame points, origin top left, y down.
#pragma once

#include <string>
#include <vector>

#include "tools/bundler/AtlasSpec.h"

namespace bundler {

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    double area() const { return width() * height(); }
    Vec2 centre() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool contains(const Box& o, double slack = 0) const {
        return o.x0 >= x0 - slack && o.y0 >= y0 - slack && o.x1 <= x1 + slack && o.y1 <= y1 + slack;
    }
    // How far the two overlap along each axis (negative: apart).
    double overlapX(const Box& o) const;
    double overlapY(const Box& o) const;
};

Box unite(const Box& a, const Box& b);
Box intersection(const Box& a, const Box& b);

// A painted shape of a frame, as the texts meet it.
struct PaintedShape {
    size_t order = 0;                        // index of its op in the frame
    Box bounds;                              // what it may cover (clips applied)
    Path outline;                            // filled shapes: the contours, frame points
    std::vector<std::vector<Vec2>> strokes;  // stroked shapes and lines: the centre lines
    double halfWidth = 0;                    // of the strokes
    bool closedStrokes = false;
    bool opaque = false;  // alpha of at least one half everywhere

    bool filled() const { return !outline.empty(); }
    // Signed distance from the shape's edge: positive inside a filled shape.
    double depth(Vec2 p) const;
    // Whether any part of the box lies on the shape.
    bool touches(const Box& box) const;
    // The least depth of the box's edge points: how far the whole box lies
    // inside the shape (negative when it leaves it).
    double inset(const Box& box) const;
};

struct TextBlock {
    std::string text;
    Box ink;           // the text and its shadow or outline copies
    double size = 0;   // font size in frame points
    size_t first = 0;  // op index of its first and last copy
    size_t last = 0;
    bool clipped = false;  // a group clip cuts into it
    int panel = -1;        // index into FrameLayout::shapes of the plate it is written on, -1 none
};

struct FrameLayout {
    std::string name;
    int width = 0, height = 0;
    std::vector<TextBlock> texts;
    std::vector<PaintedShape> shapes;  // in drawing order

    // The opaque plate drawn last before op `before` that holds the box's
    // centre and is not much smaller than the box; -1 when there is none.
    int plateUnder(const Box& box, size_t before) const;
    // The room a text of `size` points wants between its ink and the edge of
    // its plate (an outline's half width included); a lone glyph on a round
    // badge wants less.
    static double margin(double size, bool oneGlyph);
};

FrameLayout layoutOf(const FrameSpec& frame, Fonts& fonts);

// Whether the shape is a line struck through the text on purpose (a former
// price): one straight stroke drawn after it, within its height and across
// most of its width.
bool strikesThrough(const PaintedShape& shape, const TextBlock& text);

// One line per fault of the frame's texts: off the frame, clipped, too near
// the edge of their plate, a plate cut by the frame, art over the words.
std::vector<std::string> textProblems(const FrameLayout& layout);

}  // namespace bundler
