/*
 * Turns a text into a row of textured quads, one tile for each character counted. Setting a text
 * makes room in the atlas, stores the text, rewrites the quads and then sets how many are drawn.
 * The base class supplies the tile sizes, tiles per row and drawing, so its initialiser has to
 * succeed before a text is set.
 */
#include "engine/core/labels/CCLabelAtlas.h"

#include "engine/core/base/ccMacros.h"
#include "engine/core/textures/CCTexture2D.h"
#include "platform/foundation/Value.h"

namespace {

uint32_t characterCount(const std::string& text) { return static_cast<uint32_t>(pf::String(text).length()); }

}  // namespace

CCLabelAtlas* CCLabelAtlas::labelWithString(const std::string& string, const std::string& charMapFile,
                                            uint32_t itemWidth, uint32_t itemHeight, uint8_t startCharMap) {
    return pf::createWith<CCLabelAtlas>([&](CCLabelAtlas* label) {
        return label->initWithString(string, charMapFile, itemWidth, itemHeight, startCharMap);
    });
}

CCLabelAtlas* CCLabelAtlas::labelAtlasWithString(const std::string& string, const std::string& charMapFile,
                                                 uint32_t itemWidth, uint32_t itemHeight, uint8_t startCharMap) {
    return labelWithString(string, charMapFile, itemWidth, itemHeight, startCharMap);
}

bool CCLabelAtlas::initWithString(const std::string& string, const std::string& charMapFile, uint32_t itemWidth,
                                  uint32_t itemHeight, uint8_t startCharMap) {
    if (!initWithTileFile(charMapFile, itemWidth, itemHeight, characterCount(string))) return false;
    // Must come before setString, which already uses it to pick tiles.
    mapStartChar_ = startCharMap;
    setString(string);
    return true;
}

void CCLabelAtlas::setString(const std::string& string) {
    const uint32_t length = characterCount(string);
    // Room is made before anything changes, so on failure the old text and its quads stay in
    // place.
    if (textureAtlas_->capacity() < length && !textureAtlas_->resizeCapacity(length)) {
        ccLog("CCLabelAtlas: no room for a text of %u characters", length);
        return;
    }
    // updateAtlasValues reads both members, so they are set first.
    string_ = string;
    length_ = length;
    updateAtlasValues();
    setContentSizeInPixels(CGSizeMake(static_cast<float>(length * itemWidth_), static_cast<float>(itemHeight_)));
    // After a shorter text the atlas keeps its capacity, and this count keeps the leftover quads
    // from being drawn.
    quadsToDraw_ = length;
}

void CCLabelAtlas::updateAtlasValues() {
    CCTexture2D* texture = textureAtlas_->texture();
    const float textureWide = static_cast<float>(texture->pixelsWide());
    const float textureHigh = static_cast<float>(texture->pixelsHigh());
    const float itemW = static_cast<float>(itemWidth_);
    const float itemH = static_cast<float>(itemHeight_);
    const auto* bytes = reinterpret_cast<const uint8_t*>(string_.data());
    for (uint32_t i = 0; i < length_; ++i) {
        // With start character 32, byte 65 gives index 33, which at 16 tiles per row is row 2,
        // column 1. Byte 31 wraps to 255.
        const uint8_t index = static_cast<uint8_t>(bytes[i] - mapStartChar_);
        const uint32_t row = index / itemsPerRow_;
        const uint32_t column = index % itemsPerRow_;

        // Coordinates are fractions of the whole texture, not just its content: column 1 of 32
        // pixel tiles in a 512 pixel wide texture spans 0.0625 to 0.125.
        const float left = static_cast<float>(column) * itemW / textureWide;
        const float right = left + itemW / textureWide;
        const float top = static_cast<float>(row) * itemH / textureHigh;
        const float bottom = top + itemH / textureHigh;
        const float x0 = static_cast<float>(i) * itemW;
        const float x1 = static_cast<float>(i + 1) * itemW;

        // Works on a copy of the existing quad, so its vertex colours are carried over unchanged.
        ccV3F_C4B_T2F_Quad quad = textureAtlas_->quads()[i];
        quad.tl.texCoords = {left, top};
        quad.tr.texCoords = {right, top};
        quad.bl.texCoords = {left, bottom};
        quad.br.texCoords = {right, bottom};
        quad.bl.vertices = {x0, 0, 0};
        quad.br.vertices = {x1, 0, 0};
        // The tile's top edge goes to the larger y, since texture rows count downwards while the
        // node's y grows upwards.
        quad.tl.vertices = {x0, itemH, 0};
        quad.tr.vertices = {x1, itemH, 0};
        textureAtlas_->updateQuad(quad, i);
    }
}
