// One font at one point size, with its metrics in points.
#pragma once

#include <cstdint>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/GraphicsFont.h"

class ZFont : public pf::Object {
public:
    PF_CLASS(ZFont)

    // `initWithCGFont:size:`: retains the font. A font is always made from a
    // loaded font program (there is no empty ZFont).
    ZFont(pf::GraphicsFont* font, float pointSize);

    // Autoreleased; nullptr for a null font.
    static ZFont* fontWithCGFont(pf::GraphicsFont* font, float pointSize);
    // The platform font's program at its size; nullptr when it has none.
    static ZFont* fontWithUIFont(pf::Font* font);

    pf::GraphicsFont* cgFont() const { return cgFont_; }
    float pointSize() const { return pointSize_; }
    // Points per font unit.
    float ratio() const { return ratio_; }

    // Points, computed at each call.
    float ascender() const;
    // Normally negative.
    float descender() const;
    // ascender - descender.
    float leading() const;
    float xHeight() const;
    float capHeight() const;

    // Entries 1, 4 and 6 of the font's name table, read once; nullptr when the
    // font has no readable entry.
    pf::String* familyName() const;
    pf::String* fontName() const;
    pf::String* postScriptName() const;

    // This font when the size is its own, else an autoreleased font of that size
    // on the same program.
    ZFont* fontWithSize(float pointSize);

    // Same program (identity) and size.
    bool isEqual(const pf::Object* other) const override;
    size_t hash() const override;

    // The name-table string with the given name id in the first record of an
    // accepted platform and encoding (Unicode; Windows Unicode BMP; Macintosh
    // Roman or Macintosh UTF-16); nullptr when there is none.
    pf::Ref<pf::String> copyNameTableEntryForID(uint16_t nameID) const;

private:
    pf::String* cachedName(uint16_t nameID, pf::Ref<pf::String>& slot, bool& loaded) const;

    pf::Ref<pf::GraphicsFont> cgFont_;
    float pointSize_;
    float ratio_;
    mutable pf::Ref<pf::String> familyName_, fontName_, postScriptName_;
    mutable bool familyLoaded_ = false, fontLoaded_ = false, postScriptLoaded_ = false;
};
