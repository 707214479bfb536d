// Text as glyph outlines, for the rasteriser: fonts are the platform's named
// fonts (the same table the game's labels use), read with FreeType.
#pragma once

#include <map>
#include <string>

#include "tools/bundler/Raster.h"

namespace bundler {

enum class Align { Left, Center, Right };

class Fonts {
public:
    Fonts();
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // True when the platform font name maps to a readable font file.
    bool known(const std::string& name);
    // The first character of `text` (line breaks aside) that the font has no
    // glyph for, or 0 when it has them all.
    char32_t missingGlyph(const std::string& font, const std::string& text);

    // The outlines of `text` in `font` at `size` local units. Each line ("\n"
    // separates) has its baseline `lineHeight` below the previous one, the
    // first at `origin`, and is aligned on origin.x. Throws std::runtime_error
    // for an unknown font.
    Path textPath(const std::string& font, double size, const std::string& text, Vec2 origin, Align align,
                  double lineHeight, const Affine& t);

private:
    struct Face;
    Face* face(const std::string& name);

    void* library_ = nullptr;  // FT_Library
    std::map<std::string, Face*> faces_;
};

}  // namespace bundler
