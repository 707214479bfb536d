// Internal to platform/graphics: the FreeType face behind a GraphicsFont.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/graphics/GraphicsFont.h"

namespace pf {

struct GraphicsFont::Face {
    FT_Face face = nullptr;
    std::vector<uint8_t> bytes;  // the font file; FreeType reads from it
};

// Every FreeType call runs under this lock: faces are shared by all users.
std::mutex& freeTypeMutex();

}  // namespace pf
