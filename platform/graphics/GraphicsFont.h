// Font programs (TrueType / OpenType files) loaded through FreeType, and the
// platform's named fonts.
//
// Platform font names ("Arial", "Helvetica-Bold", "Marker Felt", the system
// font ...) map through one table to free fonts: the file is looked up in the
// bundle's "fonts" folder first, then among the fonts installed on the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"

namespace pf {

class Data;

class GraphicsFont : public Object {
public:
    PF_CLASS(GraphicsFont)
    ~GraphicsFont() override;

    // Autoreleased; nullptr when the file cannot be read or holds no usable font.
    static GraphicsFont* fontWithContentsOfFile(const std::string& path);
    static GraphicsFont* fontWithData(const Data* data);
    // A platform font by name, loaded once and shared; nullptr when the name is
    // unknown or its file is missing.
    static GraphicsFont* fontWithName(std::string_view name);

    // Font units.
    int unitsPerEm() const { return unitsPerEm_; }
    int ascent() const { return ascent_; }
    // Normally negative.
    int descent() const { return descent_; }
    int capHeight() const { return capHeight_; }
    int xHeight() const { return xHeight_; }
    size_t numberOfGlyphs() const { return numberOfGlyphs_; }

    // A copy of the table with the given tag (0x636D6170 for "cmap"); nullptr
    // when the font has none.
    Ref<Data> copyTableForTag(uint32_t tag) const;
    // Horizontal advances in font units; false (and zeros) when a glyph id is
    // out of range.
    bool getGlyphAdvances(const uint16_t* glyphs, size_t count, int* advances) const;
    // The glyph the font's character map gives for a Unicode code point; 0 (the
    // missing glyph) when it has none.
    uint16_t glyphForCharacter(char32_t codepoint) const;

    struct Face;
    Face* face() const { return face_; }

private:
    GraphicsFont() = default;
    Face* face_ = nullptr;
    int unitsPerEm_ = 0;
    int ascent_ = 0;
    int descent_ = 0;
    int capHeight_ = 0;
    int xHeight_ = 0;
    size_t numberOfGlyphs_ = 0;
};

// The file behind a platform font name: "<bundle>/fonts/<file>" when the bundle
// has it, else the system's copy; "" when the name is unknown or no file exists.
std::string pathForPlatformFont(std::string_view name);

// The platform's font object: a name from the table and a size in points.
class Font : public Object {
public:
    PF_CLASS(Font)
    // Autoreleased; nullptr when the name is unknown or its file is missing.
    static Font* fontWithName(std::string_view name, float pointSize);
    static Font* systemFontOfSize(float pointSize);
    static Font* boldSystemFontOfSize(float pointSize);
    static Font* italicSystemFontOfSize(float pointSize);

    const std::string& fontName() const { return fontName_; }
    float pointSize() const { return pointSize_; }
    Font* fontWithSize(float pointSize) const;

private:
    Font(std::string name, float size) : fontName_(std::move(name)), pointSize_(size) {}
    std::string fontName_;
    float pointSize_;
};

}  // namespace pf
