// Labels drawn from a bitmap font: a ".fnt" text file that places each
// character's glyph in one image, with its offsets, advance and kerning pairs.
// The label is a sprite batch node over that image with one sprite per
// character (the sprite of character i has tag i). Parsed files are shared
// through a cache keyed by the file name.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/core/base/CCProtocols.h"
#include "engine/core/sprites/CCSpriteBatchNode.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

// Character ids below this have a definition.
inline constexpr uint32_t kCCBMFontMaxChars = 2048;

// One character of a bitmap font, in pixels.
struct ccBMFontDef {
    uint32_t charID = 0;
    CGRect rect{};  // the glyph in the image
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    int32_t xAdvance = 0;
};

struct ccBMFontPadding {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A parsed ".fnt" file. Lines that do not parse, and characters with ids
// outside the table, are skipped with a log line; a file that cannot be read
// gives an empty configuration (no image).
class CCBMFontConfiguration : public pf::Object {
public:
    PF_CLASS(CCBMFontConfiguration)

    CCBMFontConfiguration() = default;

    // Autoreleased.
    static CCBMFontConfiguration* configurationWithFNTFile(const std::string& fntFile);
    // False when the file cannot be read (the configuration is then empty).
    bool initWithFNTfile(const std::string& fntFile);

    // The amount for the pair (first, second), 0 when there is none.
    int32_t kerningAmount(uint32_t first, uint32_t second) const;
    void purgeKerningDictionary() { kerningDictionary_.clear(); }
    size_t kerningCount() const { return kerningDictionary_.size(); }

    // Indexed by character id (below kCCBMFontMaxChars).
    const ccBMFontDef& definition(uint32_t charID) const { return BMFontArray_[charID]; }
    uint32_t commonHeight() const { return commonHeight_; }
    const ccBMFontPadding& padding() const { return padding_; }
    // The full path of the glyph image ("" when the file named none).
    const std::string& atlasName() const { return atlasName_; }

    // "<CCBMFontConfiguration = ADDRESS | Kernings:n | Image = path>".
    std::string description() const override;

private:
    bool parseConfigFile(const std::string& fntFile);
    bool parseCharacterDefinition(const std::string& line);
    bool parseKerningEntry(const std::string& line);

    ccBMFontDef BMFontArray_[kCCBMFontMaxChars];
    uint32_t commonHeight_ = 0;
    ccBMFontPadding padding_;
    std::string atlasName_;
    // (first << 16) | (second & 0xFFFF) -> amount.
    std::unordered_map<int32_t, int32_t> kerningDictionary_;
};

// The cached configuration of a ".fnt" file, parsed on first use.
CCBMFontConfiguration* FNTConfigLoadFile(const std::string& fntFile);
// Empties the cache.
void FNTConfigRemoveCache();

class CCLabelBMFont : public CCSpriteBatchNode, public CCLabelProtocol, public CCRGBAProtocol {
public:
    PF_CLASS(CCLabelBMFont)

    CCLabelBMFont() = default;

    // Autoreleased; nullptr when the font's image cannot be loaded.
    static CCLabelBMFont* labelWithString(const std::string& string, const std::string& fntFile);
    static CCLabelBMFont* bitmapFontAtlasWithString(const std::string& string, const std::string& fntFile);
    // Empties the configuration cache.
    static void purgeCachedData();

    bool initWithString(const std::string& string, const std::string& fntFile);

    // Hides every character sprite, then lays the text out. Line feeds start a
    // new line; characters with ids past the table are skipped.
    void setString(const std::string& string) override;
    void setCString(const char* string) { setString(string ? string : ""); }
    const std::string& string() const override { return string_; }

    // Lays the text out again when the point changes.
    void setAnchorPoint(CGPoint point) override;

    // --- Colour (CCRGBAProtocol): stored and passed on to every character. ---
    void setColor(ccColor3B color) override;
    ccColor3B color() const override { return color_; }
    uint8_t opacity() const override { return opacity_; }
    void setOpacity(uint8_t opacity) override;
    void setOpacityModifyRGB(bool modify) override;
    bool doesOpacityModifyRGB() const override { return opacityModifyRGB_; }

    int32_t kerningAmountForFirst(uint32_t first, uint32_t second) const;
    CCBMFontConfiguration* configuration() const { return configuration_; }

    // Builds or updates the sprite of each character and the content size.
    void createFontChars();

private:
    std::string string_;
    pf::Ref<CCBMFontConfiguration> configuration_;
    uint8_t opacity_ = 255;
    ccColor3B color_ = ccWHITE;
    bool opacityModifyRGB_ = false;
};
