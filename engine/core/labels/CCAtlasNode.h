// A node that draws equally sized tiles cut from one texture through its own
// texture atlas. Subclasses fill the atlas's quads in updateAtlasValues; the
// node draws the first quadsToDraw of them in one call.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/base/CCProtocols.h"
#include "engine/core/base/ccTypes.h"
#include "engine/core/nodes/CCNode.h"
#include "engine/core/textures/CCTextureAtlas.h"

class CCAtlasNode : public CCNode, public CCRGBAProtocol, public CCTextureProtocol {
public:
    PF_CLASS(CCAtlasNode)

    CCAtlasNode() = default;

    // Autoreleased; nullptr when the initialiser fails.
    static CCAtlasNode* atlasWithTileFile(const std::string& tile, uint32_t tileWidth, uint32_t tileHeight,
                                          uint32_t itemsToRender);

    // Tiles of tileWidth x tileHeight points from the image `tile`, room for
    // `itemsToRender` of them. False (with a log line) when the image cannot be
    // loaded or a tile does not fit in it.
    bool initWithTileFile(const std::string& tile, uint32_t tileWidth, uint32_t tileHeight, uint32_t itemsToRender);

    // Tiles across and down the texture's content.
    void calculateMaxItems();
    // Fills the atlas. Throws std::logic_error here: subclasses must override it.
    virtual void updateAtlasValues();

    void draw() override;

    // --- Colour (CCRGBAProtocol). ---
    // With opacityModifyRGB the drawn colour is the colour times opacity / 255.
    void setColor(ccColor3B color) override;
    // The colour as set when opacityModifyRGB, else the drawn colour.
    ccColor3B color() const override;
    uint8_t opacity() const override { return opacity_; }
    void setOpacity(uint8_t opacity) override;
    void setOpacityModifyRGB(bool modify) override;
    bool doesOpacityModifyRGB() const override { return opacityModifyRGB_; }

    // --- Texture (CCTextureProtocol). ---
    CCTexture2D* texture() const override;
    void setTexture(CCTexture2D* texture) override;
    ccBlendFunc blendFunc() const override { return blendFunc_; }
    void setBlendFunc(ccBlendFunc blend) override { blendFunc_ = blend; }

    CCTextureAtlas* textureAtlas() const { return textureAtlas_; }
    void setTextureAtlas(CCTextureAtlas* atlas) { textureAtlas_ = atlas; }
    uint32_t quadsToDraw() const { return quadsToDraw_; }
    void setQuadsToDraw(uint32_t n) { quadsToDraw_ = n; }
    uint32_t itemsPerRow() const { return itemsPerRow_; }
    uint32_t itemsPerColumn() const { return itemsPerColumn_; }
    // Pixels.
    uint32_t itemWidth() const { return itemWidth_; }
    uint32_t itemHeight() const { return itemHeight_; }

protected:
    // opacityModifyRGB follows the texture's premultiplied alpha.
    void updateOpacityModifyRGB();
    // Straight alpha blends with (SRC_ALPHA, ONE_MINUS_SRC_ALPHA).
    void updateBlendFunc();

    pf::Ref<CCTextureAtlas> textureAtlas_;
    uint32_t itemsPerRow_ = 0;
    uint32_t itemsPerColumn_ = 0;
    uint32_t itemWidth_ = 0;
    uint32_t itemHeight_ = 0;
    uint32_t quadsToDraw_ = 0;
    ccBlendFunc blendFunc_{};
    uint8_t opacity_ = 255;
    ccColor3B color_ = ccWHITE;
    ccColor3B colorUnmodified_ = ccWHITE;
    bool opacityModifyRGB_ = true;
};
