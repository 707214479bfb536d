// How text is broken into lines and placed in its box.
#pragma once

#include <cstdint>

namespace pf {

enum LineBreakMode : int32_t {
    LineBreakModeWordWrap = 0,
    LineBreakModeCharacterWrap = 1,
    LineBreakModeClip = 2,
    LineBreakModeHeadTruncation = 3,
    LineBreakModeTailTruncation = 4,
    LineBreakModeMiddleTruncation = 5,
};

enum TextAlignment : int32_t {
    TextAlignmentLeft = 0,
    TextAlignmentCenter = 1,
    TextAlignmentRight = 2,
};

}  // namespace pf
