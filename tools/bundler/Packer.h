// Places frame images on a sheet: maximal-rectangles packing (best short side
// fit) into the smallest power-of-two sheet that takes them all.
#pragma once

#include <vector>

namespace bundler {

struct PackRect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct Packing {
    int width = 0;
    int height = 0;
    std::vector<PackRect> rects;  // in the order of the sizes given; w and h as given
};

// Every rectangle lies inside the sheet and at least `padding` pixels from every
// other. False when they do not fit a sheet of maxSide x maxSide.
bool pack(const std::vector<PackRect>& sizes, int padding, int maxSide, Packing& out);

}  // namespace bundler
