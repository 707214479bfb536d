// A label drawn from a character map: an image of equally sized tiles standing
// in character order from a start character. Each byte of the text selects
// tile (byte - start character), wrapping round as an unsigned byte. Texts are
// single-byte characters; the label shows as many bytes as the text has
// characters.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/base/CCProtocols.h"
#include "engine/core/labels/CCAtlasNode.h"

class CCLabelAtlas : public CCAtlasNode, public CCLabelProtocol {
public:
    PF_CLASS(CCLabelAtlas)

    CCLabelAtlas() = default;

    // Autoreleased; nullptr when the initialiser fails. Tile sizes in points.
    static CCLabelAtlas* labelWithString(const std::string& string, const std::string& charMapFile, uint32_t itemWidth,
                                         uint32_t itemHeight, uint8_t startCharMap);
    static CCLabelAtlas* labelAtlasWithString(const std::string& string, const std::string& charMapFile,
                                              uint32_t itemWidth, uint32_t itemHeight, uint8_t startCharMap);

    // False (with a log line) when the character map cannot be loaded or a tile
    // does not fit in it.
    bool initWithString(const std::string& string, const std::string& charMapFile, uint32_t itemWidth,
                        uint32_t itemHeight, uint8_t startCharMap);

    // Grows the atlas when needed, rewrites the quads and sets the content size.
    void setString(const std::string& string) override;
    const std::string& string() const override { return string_; }

    void updateAtlasValues() override;

    uint8_t mapStartChar() const { return mapStartChar_; }

private:
    std::string string_;
    uint8_t mapStartChar_ = 0;
    // The text's length in characters (UTF-16 units).
    uint32_t length_ = 0;
};
