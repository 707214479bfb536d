/*
 * Wraps one graphics font program at a fixed point size and reports its metrics and names. Metrics
 * are font units multiplied by the ratio set in the constructor, then rounded to whole points.
 * Names come from parsing the raw name table; cachedName() keeps each of the three public ones, so
 * the table is searched once per name. Equality and hash both rest on the identity of the font
 * program and the size.
 */
#include "support/font/ZFont.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

constexpr uint32_t kNameTag = 0x6E616D65;  // "name"

// Mac OS Roman 0x80-0xFF.
constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Name table fields are big-endian whatever the host is: the bytes 01 02 give 258.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

// At 12 points a 2048-unit em gives a ratio of about 0.00586. A font without a positive em size
// gets ratio 0, which avoids the division and makes its metrics 0.
ZFont::ZFont(pf::GraphicsFont* font, float pointSize)
    : cgFont_(font),
      pointSize_(pointSize),
      ratio_(font && font->unitsPerEm() > 0 ? pointSize / static_cast<float>(font->unitsPerEm()) : 0) {}

ZFont* ZFont::fontWithCGFont(pf::GraphicsFont* font, float pointSize) {
    return font ? pf::autoreleased<ZFont>(font, pointSize) : nullptr;
}

ZFont* ZFont::fontWithUIFont(pf::Font* font) {
    if (!font) return nullptr;
    return fontWithCGFont(pf::GraphicsFont::fontWithName(font->fontName()), font->pointSize());
}

float ZFont::ascender() const { return std::ceil(ratio_ * static_cast<float>(cgFont_->ascent())); }
// Descent lies below the baseline and is normally negative, so floor rounds it outwards as ceil
// does the ascent. A descent of -2.5 becomes -3, and with an ascent of 10.9, rounded to 11,
// leading() is 14.
float ZFont::descender() const { return std::floor(ratio_ * static_cast<float>(cgFont_->descent())); }
float ZFont::leading() const { return ascender() - descender(); }
float ZFont::capHeight() const { return std::ceil(ratio_ * static_cast<float>(cgFont_->capHeight())); }
float ZFont::xHeight() const { return std::ceil(ratio_ * static_cast<float>(cgFont_->xHeight())); }

// The flag, not the slot, tells whether the look-up was done, so a font with no such entry is not
// searched again. The slot keeps ownership of the string returned.
pf::String* ZFont::cachedName(uint16_t nameID, pf::Ref<pf::String>& slot, bool& loaded) const {
    if (!loaded) {
        slot = copyNameTableEntryForID(nameID);
        loaded = true;
    }
    return slot;
}

pf::String* ZFont::familyName() const { return cachedName(1, familyName_, familyLoaded_); }
pf::String* ZFont::fontName() const { return cachedName(4, fontName_, fontLoaded_); }
pf::String* ZFont::postScriptName() const { return cachedName(6, postScriptName_, postScriptLoaded_); }

ZFont* ZFont::fontWithSize(float pointSize) {
    if (pointSize == pointSize_) return this;
    return fontWithCGFont(cgFont_, pointSize);
}

bool ZFont::isEqual(const pf::Object* other) const {
    const auto* o = dynamic_cast<const ZFont*>(other);
    return o && o->cgFont_.get() == cgFont_.get() && o->pointSize_ == pointSize_;
}

size_t ZFont::hash() const { return std::hash<const void*>()(cgFont_.get()) ^ (std::hash<float>()(pointSize_) << 1); }

pf::Ref<pf::String> ZFont::copyNameTableEntryForID(uint16_t nameID) const {
    pf::Ref<pf::Data> table = cgFont_->copyTableForTag(kNameTag);
    if (!table || table->length() < 6) return nullptr;
    const uint8_t* t = table->bytes();
    const size_t length = table->length();
    const size_t count = be16(t + 2);
    const size_t storage = be16(t + 4);

    for (size_t k = 0; k < count; ++k) {
        const size_t rec = 6 + 12 * k;
        // The record count comes from the table itself, so a record cut off by the end of the
        // table stops the search.
        if (rec + 12 > length) break;
        const uint16_t platform = be16(t + rec);
        const uint16_t encoding = be16(t + rec + 2);
        if (be16(t + rec + 6) != nameID) continue;
        const size_t size = be16(t + rec + 8);
        const size_t start = storage + be16(t + rec + 10);

        bool utf16;
        if (platform == 0 || (platform == 3 && encoding == 1) || (platform == 1 && encoding == 1))
            utf16 = true;
        else if (platform == 1 && encoding == 0)
            utf16 = false;
        else
            continue;
        // A string outside the table is not read; a later record may still serve.
        if (start > length || size > length - start) continue;

        std::u16string text;
        const uint8_t* s = t + start;
        if (utf16) {
            // An odd last byte is dropped: 5 bytes give 2 units. Surrogate pairs pass through as
            // two units.
            for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(be16(s + i)));
        } else {
            // Bytes below 0x80 are ASCII; the rest index the table from 0x80, so 0x8A takes entry
            // 10, U+00E4.
            for (size_t i = 0; i < size; ++i) text.push_back(s[i] < 0x80 ? char16_t(s[i]) : kMacRoman[s[i] - 0x80]);
        }
        return pf::String::stringWithUTF16(text.data(), text.size());
    }
    return nullptr;
}
