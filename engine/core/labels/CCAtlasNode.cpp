/*
 * Loads a tile image into a texture atlas, works out how many whole tiles it holds and draws a run
 * of quads from it in a single colour. Initialisation settles tile size, blending and colour mode
 * from the loaded texture; a subclass then writes the quads, and draw renders the first
 * quadsToDraw_. Colour is kept twice, as set and as drawn, so that opacity can be applied again
 * without loss.
 */
#include "engine/core/labels/CCAtlasNode.h"

#include <stdexcept>

#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccSupport.h"
#include "engine/core/textures/CCTexture2D.h"
#include "platform/gles/GL.h"

CCAtlasNode* CCAtlasNode::atlasWithTileFile(const std::string& tile, uint32_t tileWidth, uint32_t tileHeight,
                                            uint32_t itemsToRender) {
    return pf::createWith<CCAtlasNode>(
        [&](CCAtlasNode* node) { return node->initWithTileFile(tile, tileWidth, tileHeight, itemsToRender); });
}

bool CCAtlasNode::initWithTileFile(const std::string& tile, uint32_t tileWidth, uint32_t tileHeight,
                                   uint32_t itemsToRender) {
    const float f = ccContentScaleFactor();
    // Points become pixels: a 16 point tile at a scale of 2 is 32 pixels wide.
    itemWidth_ = static_cast<uint32_t>(static_cast<float>(tileWidth) * f);
    itemHeight_ = static_cast<uint32_t>(static_cast<float>(tileHeight) * f);
    opacity_ = 255;
    color_ = colorUnmodified_ = ccWHITE;
    opacityModifyRGB_ = true;
    // Set before updateBlendFunc, which replaces it only when the alpha is not premultiplied.
    blendFunc_ = {CC_BLEND_SRC, CC_BLEND_DST};

    pf::Ref<CCTextureAtlas> atlas = pf::make<CCTextureAtlas>();
    if (!atlas->initWithFile(tile, itemsToRender)) {
        ccLog("CCAtlasNode: cannot make an atlas of the tiles %s", tile.c_str());
        return false;
    }
    // Stored only after a successful load, so a failed one leaves the member as it was.
    textureAtlas_ = atlas;
    updateBlendFunc();
    updateOpacityModifyRGB();
    if (itemWidth_ == 0 || itemHeight_ == 0) {
        ccLog("CCAtlasNode: the tiles of %s have no area", tile.c_str());
        return false;
    }
    calculateMaxItems();
    // A tile wider or taller than the image would leave no tile to pick.
    if (itemsPerRow_ == 0 || itemsPerColumn_ == 0) {
        const CGSize size = texture()->contentSizeInPixels();
        ccLog("CCAtlasNode: tiles of %u x %u pixels do not fit in %s (%.0f x %.0f)", itemWidth_, itemHeight_,
              tile.c_str(), size.width, size.height);
        return false;
    }
    quadsToDraw_ = itemsToRender;
    return true;
}

// Counts whole tiles and ignores any remainder: 500 pixels with 32 pixel tiles give 15. A missing
// texture or a zero tile size gives 0 instead of a division by zero.
void CCAtlasNode::calculateMaxItems() {
    CCTexture2D* t = texture();
    const CGSize size = t ? t->contentSizeInPixels() : CGSizeZero;
    itemsPerRow_ = itemWidth_ ? static_cast<uint32_t>(size.width) / itemWidth_ : 0;
    itemsPerColumn_ = itemHeight_ ? static_cast<uint32_t>(size.height) / itemHeight_ : 0;
}

void CCAtlasNode::updateAtlasValues() {
    throw std::logic_error("CCAtlasNode:Abstract: updateAtlasValue not overriden");
}

void CCAtlasNode::draw() {
    if (!textureAtlas_) return;
    // With the colour array off, the one colour set below applies to the whole run and the colours
    // stored in the quads are ignored. The array and the default blending are restored afterwards.
    glDisableClientState(GL_COLOR_ARRAY);
    glColor4ub(color_.r, color_.g, color_.b, opacity_);
    const bool newBlend = blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST;
    if (newBlend) glBlendFunc(blendFunc_.src, blendFunc_.dst);
    if (quadsToDraw_) textureAtlas_->drawNumberOfQuads(quadsToDraw_, 0);
    if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
    glEnableClientState(GL_COLOR_ARRAY);
}

void CCAtlasNode::setColor(ccColor3B color) {
    color_ = colorUnmodified_ = color;
    // For a colour component of 200 and an opacity of 128, about 100 is drawn, while
    // colorUnmodified_ keeps 200.
    if (opacityModifyRGB_) color_ = ccc3TimesOpacity(color, opacity_);
}

ccColor3B CCAtlasNode::color() const { return opacityModifyRGB_ ? colorUnmodified_ : color_; }

void CCAtlasNode::setOpacity(uint8_t opacity) {
    opacity_ = opacity;
    // Starts from the unmodified colour, so going to opacity 0 and back to 255 restores it in
    // full.
    if (opacityModifyRGB_) setColor(colorUnmodified_);
}

void CCAtlasNode::setOpacityModifyRGB(bool modify) {
    // Read before the flag changes, because color() depends on it; read afterwards, switching the
    // mode off would return the dimmed colour.
    const ccColor3B old = color();
    opacityModifyRGB_ = modify;
    setColor(old);
}

void CCAtlasNode::updateOpacityModifyRGB() {
    CCTexture2D* t = texture();
    opacityModifyRGB_ = t && t->hasPremultipliedAlpha();
}

void CCAtlasNode::updateBlendFunc() {
    CCTexture2D* t = texture();
    if (!t || !t->hasPremultipliedAlpha()) blendFunc_ = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
}

CCTexture2D* CCAtlasNode::texture() const { return textureAtlas_ ? textureAtlas_->texture() : nullptr; }

void CCAtlasNode::setTexture(CCTexture2D* texture) {
    if (!textureAtlas_) return;
    textureAtlas_->setTexture(texture);
    updateBlendFunc();
    updateOpacityModifyRGB();
}
