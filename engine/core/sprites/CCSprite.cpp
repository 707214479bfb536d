/*
 * Holds one textured quad and shows it in one of two ways. A self-rendered sprite keeps its
 * corners in local space and draw sends them to GL. A batched sprite instead marks itself dirty on
 * a change, and updateTransform later works out the corners in the batch node's space and writes
 * them to the shared atlas at atlasIndex_. Texture, rectangle, flip and colour setters edit the
 * same quad_ for both modes, and usesBatchNode_ decides where the result goes.
 */
#include "engine/core/sprites/CCSprite.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccSupport.h"
#include "engine/core/sprites/CCAnimation.h"
#include "engine/core/sprites/CCAnimationCache.h"
#include "engine/core/sprites/CCSpriteBatchNode.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureAtlas.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/foundation/Value.h"
#include "platform/gles/GL.h"

namespace {

// The quad's corners: a rectangle of `size` from `origin`, on z = 0.
void setCorners(ccV3F_C4B_T2F_Quad& quad, CGPoint origin, CGSize size) {
    // An origin of (10, 5) and a size of (20, 30) put bl at (10, 5) and tr at (30, 35).
    const float x1 = origin.x, y1 = origin.y;
    const float x2 = x1 + size.width, y2 = y1 + size.height;
    quad.bl.vertices = {x1, y1, 0};
    quad.br.vertices = {x2, y1, 0};
    quad.tl.vertices = {x1, y2, 0};
    quad.tr.vertices = {x2, y2, 0};
}

// Skew angles are in degrees. A skewX of 45 has a tangent of 1, so the point (0, 10) moves to (10,
// 10); a zero angle adds nothing. Near 90 degrees the tangent grows without bound.
CGAffineTransform skewMatrix(float skewX, float skewY) {
    return CGAffineTransformMake(1.0f, std::tan(skewY * ccDegreesToRadians), std::tan(skewX * ccDegreesToRadians), 1.0f,
                                 0.0f, 0.0f);
}

// Any node's transform, as the batched quad update reads it.
ccTransformValues transformValuesOf(const CCNode* node) {
    ccTransformValues tv;
    tv.pos = node->positionInPixels();
    tv.scale = CGPointMake(node->scaleX(), node->scaleY());
    tv.rotation = node->rotation();
    tv.skew = CGPointMake(node->skewX(), node->skewY());
    tv.ap = node->anchorPointInPixels();
    tv.visible = node->visible();
    return tv;
}

}  // namespace

// Leaves a new sprite in a complete empty state even if no initialiser is called; initWithTexture
// runs init again and starts from the same defaults.
CCSprite::CCSprite() { CCSprite::init(); }

CCSprite::~CCSprite() = default;

// ---------------------------------------------------------------------------
// Initialisers

bool CCSprite::init() {
    dirty_ = recursiveDirty_ = false;
    // Comes before setTexture below, which ends in updateColor: that method must find the sprite
    // out of batch mode, or it would try to write to an atlas.
    useSelfRender();
    opacityModifyRGB_ = true;
    opacity_ = 255;
    color_ = colorUnmodified_ = ccWHITE;
    blendFunc_ = {CC_BLEND_SRC, CC_BLEND_DST};
    // Goes through updateBlendFunc, which has the last word on blending: without a texture the
    // sprite ends up with GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA and with opacityModifyRGB_ false,
    // whatever was set above.
    CCSprite::setTexture(nullptr);
    // Clearing the quad also wipes the colours setTexture has just written, so white is put back
    // into the four corners.
    quad_ = ccV3F_C4B_T2F_Quad{};
    const ccColor4B white{255, 255, 255, 255};
    quad_.bl.colors = quad_.br.colors = quad_.tl.colors = quad_.tr.colors = white;
    flipX_ = flipY_ = false;
    animations_ = nullptr;
    anchorPoint_ = CGPointMake(0.5f, 0.5f);
    offsetPositionInPixels_ = CGPointZero;
    honorParentTransform_ = CC_HONOR_PARENT_TRANSFORM_ALL;
    hasChildren_ = false;
    setTextureRectInPixels(CGRectZero, false, CGSizeZero);
    return true;
}

bool CCSprite::initWithTexture(CCTexture2D* texture) {
    CGRect rect = CGRectZero;
    // A null texture is accepted here and gives a sprite of zero size, whereas the file
    // initialisers return false when they get no texture.
    if (texture) rect.size = texture->contentSize();
    return initWithTexture(texture, rect);
}

bool CCSprite::initWithTexture(CCTexture2D* texture, CGRect rect) {
    if (!init()) return false;
    // The texture goes first, because setTextureRect turns the rectangle into coordinates by
    // dividing by the texture's pixel size.
    setTexture(texture);
    setTextureRect(rect);
    return true;
}

bool CCSprite::initWithFile(const std::string& filename) {
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(filename);
    // Returns before init, so a failed load leaves the sprite as it was.
    if (!texture) return false;
    CGRect rect = CGRectZero;
    rect.size = texture->contentSize();
    return initWithTexture(texture, rect);
}

bool CCSprite::initWithFile(const std::string& filename, CGRect rect) {
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(filename);
    if (!texture) return false;
    return initWithTexture(texture, rect);
}

bool CCSprite::initWithSpriteFrame(CCSpriteFrame* frame) {
    if (!frame) {
        ccLog("CCSprite: initWithSpriteFrame: the frame must not be null");
        return false;
    }
    if (!initWithTexture(frame->texture(), frame->rect())) return false;
    // The plain rectangle above knows nothing of trimming or rotation; this second step brings in
    // the frame's offset, its rotated flag and its original size.
    setDisplayFrame(frame);
    return true;
}

bool CCSprite::initWithSpriteFrameName(const std::string& name) {
    CCSpriteFrame* frame = CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(name);
    if (!frame) {
        ccLog("CCSprite: no sprite frame named '%s'", name.c_str());
        return false;
    }
    return initWithSpriteFrame(frame);
}

bool CCSprite::initWithCGImage(pf::Image* image) {
    char key[32];
    // The key is the image's address in hexadecimal, so the same image object asks the cache for
    // the same entry. A 64-bit address takes 16 digits and a terminator, well within 32 bytes.
    std::snprintf(key, sizeof key, "%08" PRIXPTR, reinterpret_cast<uintptr_t>(image));
    return initWithCGImage(image, key);
}

bool CCSprite::initWithCGImage(pf::Image* image, const std::string& key) {
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addCGImage(image, key);
    if (!texture) return false;
    CGRect rect = CGRectZero;
    rect.size = texture->contentSize();
    return initWithTexture(texture, rect);
}

bool CCSprite::initWithBatchNode(CCSpriteBatchNode* batchNode, CGRect rect) {
    if (!batchNode) return false;
    if (!initWithTexture(batchNode->texture(), rect)) return false;
    // Must follow initWithTexture, whose init calls useSelfRender and would clear the batch node
    // again.
    useBatchNode(batchNode);
    return true;
}

bool CCSprite::initWithBatchNodeRectInPixels(CCSpriteBatchNode* batchNode, CGRect rectInPixels) {
    if (!batchNode) return false;
    if (!initWithTexture(batchNode->texture())) return false;
    // The rectangle is already in pixels, so it skips setTextureRect, which would multiply it by
    // the content scale factor.
    setTextureRectInPixels(rectInPixels, false, rectInPixels.size);
    useBatchNode(batchNode);
    return true;
}

std::string CCSprite::description() const {
    char buf[192];
    std::snprintf(buf, sizeof buf, "<%s = %08" PRIXPTR " | Rect = (%.2f,%.2f,%.2f,%.2f) | tag = %i | atlasIndex = %i>",
                  className(), reinterpret_cast<uintptr_t>(this), rect_.origin.x, rect_.origin.y, rect_.size.width,
                  rect_.size.height, tag_, static_cast<int>(atlasIndex_));
    return buf;
}

// ---------------------------------------------------------------------------
// Rendering mode

void CCSprite::useSelfRender() {
    atlasIndex_ = CCSpriteIndexNotInitialized;
    usesBatchNode_ = false;
    textureAtlas_ = nullptr;
    batchNode_ = nullptr;
    dirty_ = recursiveDirty_ = false;
    // In batch mode updateTransform leaves transformed corners in quad_. Putting the local ones
    // back matters because draw sends the corners to GL as they are.
    setCorners(quad_, offsetPositionInPixels_, rectInPixels_.size);
}

void CCSprite::useBatchNode(CCSpriteBatchNode* batchNode) {
    usesBatchNode_ = true;
    // Only the mode and the two pointers change; atlasIndex_ and the dirty flags stay as they are.
    // With a null batch node there is no atlas, and updateTransform returns without writing.
    textureAtlas_ = batchNode ? batchNode->textureAtlas() : nullptr;
    batchNode_ = batchNode;
}

// ---------------------------------------------------------------------------
// Texture rectangle and frames

void CCSprite::setTextureRect(CGRect rect) {
    const float f = ccContentScaleFactor();
    // Points to pixels: at a scale factor of 2, (10, 10, 32, 32) becomes (20, 20, 64, 64). The
    // frame counts as unrotated and untrimmed, so its own size serves as the content size.
    const CGRect pixels = CGRectMake(rect.origin.x * f, rect.origin.y * f, rect.size.width * f, rect.size.height * f);
    setTextureRectInPixels(pixels, false, pixels.size);
}

void CCSprite::setTextureRectInPixels(CGRect rect, bool rotated, CGSize untrimmedSize) {
    rectInPixels_ = rect;
    const float f = ccContentScaleFactor();
    rect_ = CGRectMake(rect.origin.x / f, rect.origin.y / f, rect.size.width / f, rect.size.height / f);
    rectRotated_ = rotated;

    setContentSizeInPixels(untrimmedSize);
    // Reads rectRotated_ and the flip flags, so the rotation has to be stored before this call.
    updateTextureCoords(rectInPixels_);

    // Finds where the trimmed rectangle sits inside the untrimmed content. For content 100 wide, a
    // rectangle 60 wide and an offset of 5 from the centre, x is 5 + (100 - 60) / 2 = 25. Flipped
    // in x the offset changes sign and x is -5 + 20 = 15, the mirrored place.
    CGPoint relative = unflippedOffsetPositionFromCenter_;
    if (flipX_) relative.x = -relative.x;
    if (flipY_) relative.y = -relative.y;
    offsetPositionInPixels_.x = relative.x + (contentSizeInPixels_.width - rectInPixels_.size.width) / 2;
    offsetPositionInPixels_.y = relative.y + (contentSizeInPixels_.height - rectInPixels_.size.height) / 2;

    // The corners of a batched sprite depend on its ancestors too, so they wait for
    // updateTransform. The texture coordinates are already in quad_ and go out with the same
    // write.
    if (usesBatchNode_) {
        dirty_ = true;
        return;
    }
    setCorners(quad_, offsetPositionInPixels_, rectInPixels_.size);
}

void CCSprite::updateTextureCoords(CGRect rect) {
    // A batched sprite is drawn with the atlas's texture, so its coordinates must be fractions of
    // that one and not of texture_.
    CCTexture2D* tex = usesBatchNode_ ? (textureAtlas_ ? textureAtlas_->texture() : nullptr) : texture_.get();
    if (!tex) return;
    const float W = static_cast<float>(tex->pixelsWide());
    const float H = static_cast<float>(tex->pixelsHigh());
    if (W == 0 || H == 0) return;
    // A rotated frame stands turned a quarter in the sheet: its width runs down
    // the texture's v axis, and its flips swap the other pair of edges.
    float left = rect.origin.x / W;
    float top = rect.origin.y / H;
    // A rotated rectangle swaps its sides in the sheet. At the origin of a 256 x 128 texture, a
    // rotated 64 x 32 frame spans 32/256 = 0.125 in u and 64/128 = 0.5 in v; unrotated it would
    // span 0.25 in both.
    float right = left + (rectRotated_ ? rect.size.height : rect.size.width) / W;
    float bottom = top + (rectRotated_ ? rect.size.width : rect.size.height) / H;
    if (rectRotated_ ? flipY_ : flipX_) std::swap(left, right);
    if (rectRotated_ ? flipX_ : flipY_) std::swap(top, bottom);
    // In the rotated case, going from bl to br changes v and keeps u, which turns the picture
    // upright again on the sprite.
    if (rectRotated_) {
        quad_.bl.texCoords = {left, top};
        quad_.br.texCoords = {left, bottom};
        quad_.tl.texCoords = {right, top};
        quad_.tr.texCoords = {right, bottom};
    } else {
        quad_.bl.texCoords = {left, bottom};
        quad_.br.texCoords = {right, bottom};
        quad_.tl.texCoords = {left, top};
        quad_.tr.texCoords = {right, top};
    }
}

void CCSprite::setDisplayFrame(CCSpriteFrame* frame) {
    if (!frame) return;
    // Stored first, since setTextureRectInPixels below works out the quad's offset from it.
    unflippedOffsetPositionFromCenter_ = frame->offsetInPixels();
    // Skipping setTexture for an equal GL name also keeps the current blend function, which
    // setTexture would reset; frames of one sheet can follow each other without touching it.
    if (ccTextureName(frame->texture()) != ccTextureName(texture_)) setTexture(frame->texture());
    rectRotated_ = frame->rotated();
    setTextureRectInPixels(frame->rectInPixels(), frame->rotated(), frame->originalSizeInPixels());
}

namespace {

// Shared by the two lookups below. It returns null after a log line for a missing animation or an
// index past the end, and the callers then leave the displayed frame alone. With 4 frames, index 3
// is the last one accepted.
CCSpriteFrame* frameOf(CCAnimation* animation, const std::string& name, uint32_t index) {
    if (!animation) {
        ccLog("CCSprite: no animation named '%s'", name.c_str());
        return nullptr;
    }
    if (index >= animation->frames()->count()) {
        ccLog("CCSprite: animation '%s' has no frame %u", name.c_str(), index);
        return nullptr;
    }
    return static_cast<CCSpriteFrame*>(animation->frames()->objectAtIndex(index));
}

}  // namespace

void CCSprite::setDisplayFrame(const std::string& animationName, uint32_t frameIndex) {
    if (!animations_) animations_ = pf::make<pf::Dictionary>();
    // Looks only in the animations added to this sprite; setDisplayFrameWithAnimationName asks the
    // shared cache instead.
    auto* animation = static_cast<CCAnimation*>(animations_->objectForKey(animationName));
    if (CCSpriteFrame* frame = frameOf(animation, animationName, frameIndex)) setDisplayFrame(frame);
}

void CCSprite::setDisplayFrameWithAnimationName(const std::string& animationName, uint32_t frameIndex) {
    CCAnimation* animation = CCAnimationCache::sharedAnimationCache()->animationByName(animationName);
    if (CCSpriteFrame* frame = frameOf(animation, animationName, frameIndex)) setDisplayFrame(frame);
}

bool CCSprite::isFrameDisplayed(CCSpriteFrame* frame) const {
    if (!frame) return false;
    // Compares the rectangle in points and the GL texture name. Frames that differ only in offset,
    // rotation or original size count as the same.
    return CGRectEqualToRect(frame->rect(), rect_) && ccTextureName(frame->texture()) == ccTextureName(texture_);
}

CCSpriteFrame* CCSprite::displayedFrame() const {
    // Built from the sprite's current state, so compare it through isFrameDisplayed and not by
    // pointer with the frame that was set.
    return CCSpriteFrame::frameWithTexture(texture_, rectInPixels_, rectRotated_, unflippedOffsetPositionFromCenter_,
                                           contentSizeInPixels_);
}

void CCSprite::addAnimation(CCAnimation* animation) {
    if (!animation) return;
    if (!animations_) animations_ = pf::make<pf::Dictionary>();
    // Filed under the name the animation has now; renaming it later does not move the entry.
    animations_->setObject(animation, animation->name());
}

CCAnimation* CCSprite::animationByName(const std::string& name) const {
    if (!animations_) return nullptr;
    return static_cast<CCAnimation*>(animations_->objectForKey(name));
}

// ---------------------------------------------------------------------------
// Colour

void CCSprite::setColor(ccColor3B color) {
    // colorUnmodified_ keeps the colour as given, while color_ is what goes into the quad. When
    // opacityModifyRGB_ is set, color_ is scaled by the opacity to match premultiplied texels.
    color_ = colorUnmodified_ = color;
    if (opacityModifyRGB_) color_ = ccc3TimesOpacity(color, opacity_);
    updateColor();
}

ccColor3B CCSprite::color() const { return opacityModifyRGB_ ? colorUnmodified_ : color_; }

void CCSprite::setOpacity(uint8_t opacity) {
    opacity_ = opacity;
    // setColor brings the quad up to date itself.
    if (opacityModifyRGB_) {
        // Starts from the unmodified colour each time, so a fade down to 0 and back to 255 does
        // not lose the colour through repeated scaling.
        setColor(colorUnmodified_);
    } else {
        updateColor();
    }
}

void CCSprite::setOpacityModifyRGB(bool modify) {
    // Read before the flag changes, because color() uses the flag to choose between the two stored
    // colours. Reading it afterwards could take the scaled colour for the original when the flag
    // is switched off.
    const ccColor3B old = color();
    opacityModifyRGB_ = modify;
    setColor(old);
}

void CCSprite::updateColor() {
    const ccColor4B c{color_.r, color_.g, color_.b, opacity_};
    quad_.bl.colors = quad_.br.colors = quad_.tl.colors = quad_.tr.colors = c;
    // Without a batch node the new colours in quad_ are enough, as draw reads them from there. A
    // batched sprite with a place in the atlas sends its quad at once; one without a place is
    // marked dirty to be written later.
    if (!usesBatchNode_) return;
    if (atlasIndex_ != CCSpriteIndexNotInitialized && textureAtlas_)
        textureAtlas_->updateQuad(quad_, atlasIndex_);
    else
        dirty_ = true;
}

// ---------------------------------------------------------------------------
// Texture and blending

void CCSprite::setTexture(CCTexture2D* texture) {
    texture_ = texture;
    // Replaces a blend function set earlier, so a custom one has to be set after the texture.
    updateBlendFunc();
}

void CCSprite::updateBlendFunc() {
    // With straight alpha, GL multiplies the colour by the source alpha, so the vertex colour must
    // not be scaled as well or opacity would count twice. With premultiplied alpha the blend does
    // not do it, and setOpacityModifyRGB(true) has the vertex colour scaled instead.
    if (!texture_ || !texture_->hasPremultipliedAlpha()) {
        blendFunc_ = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
        setOpacityModifyRGB(false);
    } else {
        blendFunc_ = {CC_BLEND_SRC, CC_BLEND_DST};
        setOpacityModifyRGB(true);
    }
}

// ---------------------------------------------------------------------------
// Flips

void CCSprite::setFlipX(bool flip) {
    if (flipX_ == flip) return;
    flipX_ = flip;
    // Runs the current rectangle through again to swap the texture edges and mirror the trim
    // offset. Passing contentSizeInPixels_ back keeps the untrimmed size.
    setTextureRectInPixels(rectInPixels_, rectRotated_, contentSizeInPixels_);
}

void CCSprite::setFlipY(bool flip) {
    if (flipY_ == flip) return;
    flipY_ = flip;
    setTextureRectInPixels(rectInPixels_, rectRotated_, contentSizeInPixels_);
}

// ---------------------------------------------------------------------------
// Transforms

void CCSprite::markDirtyAfterTransform() {
    // A set recursiveDirty_ means the subtree has been marked already, so several setters called
    // in one frame walk the children once. Self-rendered sprites need no mark.
    if (!usesBatchNode_ || recursiveDirty_) return;
    dirty_ = recursiveDirty_ = true;
    if (hasChildren_) setDirtyRecursively(true);
}

void CCSprite::setDirtyRecursively(bool dirty) {
    dirty_ = recursiveDirty_ = dirty;
    if (!hasChildren_ || !children_) return;
    // A batched child's corners include its parent's transform, so they go stale along with it.
    // Children that are not sprites are passed over.
    for (pf::Object* o : *children_)
        if (auto* child = dynamic_cast<CCSprite*>(o)) child->setDirtyRecursively(true);
}

// This and the transform setters that follow let CCNode store the value first, then mark the atlas
// quad as out of date. For a self-rendered sprite the mark does nothing.
void CCSprite::setPosition(CGPoint position) {
    CCNode::setPosition(position);
    markDirtyAfterTransform();
}

void CCSprite::setPositionInPixels(CGPoint position) {
    CCNode::setPositionInPixels(position);
    markDirtyAfterTransform();
}

void CCSprite::setRotation(float rotation) {
    CCNode::setRotation(rotation);
    markDirtyAfterTransform();
}

void CCSprite::setSkewX(float skewX) {
    CCNode::setSkewX(skewX);
    markDirtyAfterTransform();
}

void CCSprite::setSkewY(float skewY) {
    CCNode::setSkewY(skewY);
    markDirtyAfterTransform();
}

void CCSprite::setScaleX(float scaleX) {
    CCNode::setScaleX(scaleX);
    markDirtyAfterTransform();
}

void CCSprite::setScaleY(float scaleY) {
    CCNode::setScaleY(scaleY);
    markDirtyAfterTransform();
}

void CCSprite::setScale(float scale) {
    CCNode::setScale(scale);
    markDirtyAfterTransform();
}

void CCSprite::setVertexZ(float vertexZ) {
    CCNode::setVertexZ(vertexZ);
    markDirtyAfterTransform();
}

void CCSprite::setAnchorPoint(CGPoint point) {
    CCNode::setAnchorPoint(point);
    markDirtyAfterTransform();
}

void CCSprite::setVisible(bool visible) {
    CCNode::setVisible(visible);
    // A hidden batched sprite still has a quad in the atlas, so both hiding and showing need
    // updateTransform to rewrite it, for the children as well.
    markDirtyAfterTransform();
}

void CCSprite::setIsRelativeAnchorPoint(bool relative) { CCNode::setIsRelativeAnchorPoint(relative); }

// ---------------------------------------------------------------------------
// Children

void CCSprite::addChild(CCNode* child, int32_t z, int32_t tag) {
    CCSprite* sprite = nullptr;
    // The checks for batch mode come before anything changes, so a refused child leaves the tree
    // as it was. A child that already has a parent skips them and is left to CCNode::addChild.
    if (usesBatchNode_ && child && !child->parent()) {
        sprite = dynamic_cast<CCSprite*>(child);
        if (!sprite) {
            ccLog("CCSprite: a batched sprite takes only sprites as children, not %s", child->description().c_str());
            return;
        }
        // Reserves room for the child's whole subtree, since its descendants take quads in the
        // same atlas.
        if (!batchNode_ || !batchNode_->reserveQuads(CCSpriteBatchNode::quadsInSubtree(sprite))) {
            ccLog("CCSprite: the batch node's atlas cannot grow; %s not added", child->description().c_str());
            return;
        }
    }
    CCNode::addChild(child, z, tag);
    // The parent pointer tells whether the base class took the child; if not, nothing goes into
    // the atlas. The child is in the tree by the time its atlas index is asked for.
    if (!child || child->parent() != this) return;
    if (sprite) batchNode_->insertChild(sprite, batchNode_->atlasIndexForChild(sprite, z));
    hasChildren_ = true;
}

void CCSprite::reorderChild(CCNode* child, int32_t z) {
    if (!child || child->parent() != this) {
        CCNode::reorderChild(child, z);
        return;
    }
    if (z == child->zOrder()) return;
    // In batch mode the drawing order is the order of quads in the atlas, so the child is taken
    // out and inserted again at its new z.
    if (usesBatchNode_) {
        // Holds a reference across the removal, which could otherwise release the last one and
        // destroy the child before it is added back.
        pf::Ref<CCNode> keep(child);
        removeChild(child, false);
        addChild(child, z);
    } else {
        CCNode::reorderChild(child, z);
    }
}

void CCSprite::removeChild(CCNode* child, bool cleanup) {
    if (!child || child->parent() != this) return;
    if (usesBatchNode_ && batchNode_) {
        // Leaves the atlas while the sprite is still a child; CCNode::removeChild may release the
        // last reference to it.
        if (auto* sprite = dynamic_cast<CCSprite*>(child)) batchNode_->removeSpriteFromAtlas(sprite);
    }
    CCNode::removeChild(child, cleanup);
    hasChildren_ = children_ && children_->count() > 0;
}

void CCSprite::removeAllChildrenWithCleanup(bool cleanup) {
    if (usesBatchNode_ && batchNode_ && children_) {
        // Walks a copy, so the loop does not depend on children_ staying unchanged while sprites
        // leave the atlas.
        pf::Ref<CCArray> children = pf::make<CCArray>(children_.get());
        for (pf::Object* o : *children)
            if (auto* sprite = dynamic_cast<CCSprite*>(o)) batchNode_->removeSpriteFromAtlas(sprite);
    }
    CCNode::removeAllChildrenWithCleanup(cleanup);
    hasChildren_ = false;
}

// ---------------------------------------------------------------------------
// Drawing

// Whether drawing the quad would leave the frame as it is: every corner fully
// transparent, and the blend adds nothing for such a source (its colour is
// black too, or scaled by its alpha) and keeps what is there. A first draw
// costs the software renderer a shader compile, which an invisible sprite (a
// logo about to fade in) need not bring forward.
bool CCSprite::drawsNothing() const {
    const ccV3F_C4B_T2F* corners[] = {&quad_.tl, &quad_.bl, &quad_.tr, &quad_.br};
    bool black = true;
    for (const ccV3F_C4B_T2F* c : corners) {
        // Corner colours are interpolated over the quad, so alpha 0 at the four corners means
        // alpha 0 throughout, whatever the texture holds.
        if (c->colors.a != 0) return false;
        black = black && c->colors.r == 0 && c->colors.g == 0 && c->colors.b == 0;
    }
    // With a source alpha of 0, GL_ONE_MINUS_SRC_ALPHA is a factor of 1, the same as GL_ONE: the
    // pixels already there stay whole. Other destination factors could change them, so the quad is
    // drawn.
    const bool keeps = blendFunc_.dst == GL_ONE_MINUS_SRC_ALPHA || blendFunc_.dst == GL_ONE;
    const bool addsNothing = black || blendFunc_.src == GL_SRC_ALPHA || blendFunc_.src == GL_ZERO;
    return keeps && addsNothing;
}

void CCSprite::draw() {
    CCNode::draw();
    if (drawsNothing()) return;
    const bool newBlend = blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST;
    if (newBlend) glBlendFunc(blendFunc_.src, blendFunc_.dst);
    glBindTexture(GL_TEXTURE_2D, ccTextureName(texture_));
    const auto* base = reinterpret_cast<const uint8_t*>(&quad_);
    constexpr GLsizei kStride = sizeof(ccV3F_C4B_T2F);
    // Addresses inside this object, in client memory; GL reads them during the draw call below.
    glVertexPointer(3, GL_FLOAT, kStride, base + offsetof(ccV3F_C4B_T2F, vertices));
    glColorPointer(4, GL_UNSIGNED_BYTE, kStride, base + offsetof(ccV3F_C4B_T2F, colors));
    glTexCoordPointer(2, GL_FLOAT, kStride, base + offsetof(ccV3F_C4B_T2F, texCoords));
    // The strip takes the corners in the order the quad struct lays them out, so reordering its
    // members would change the shape drawn.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Other draw code here compares against the default blend and skips glBlendFunc when it
    // matches, so the default has to be back in place.
    if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
}

void CCSprite::getTransformValues(ccTransformValues* tv) const { *tv = transformValuesOf(this); }

void CCSprite::hideQuadInAtlas() {
    // Four corners on one point cover no area and draw nothing. The quad keeps its slot, so other
    // sprites' atlas indices stay valid.
    quad_.br.vertices = quad_.tl.vertices = quad_.tr.vertices = quad_.bl.vertices = {0, 0, 0};
    textureAtlas_->updateQuad(quad_, atlasIndex_);
    dirty_ = recursiveDirty_ = false;
}

void CCSprite::updateTransform() {
    if (!dirty_) return;
    // Returns with dirty_ still set, so the quad is written once the sprite has an atlas and an
    // index.
    if (!textureAtlas_ || atlasIndex_ == CCSpriteIndexNotInitialized) return;

    if (!visible_) {
        hideQuadInAtlas();
        return;
    }

    CGAffineTransform matrix;
    // Directly under the batch node just this sprite's own transform counts, so one matrix is
    // built by hand instead of walking up the tree.
    if (!parent_ || parent_ == batchNode_) {
        // Most sprites are not turned: no cosine and sine for them.
        float c = 1.0f, s = 0.0f;
        if (rotation_ != 0.0f) {
            const float radians = -rotation_ * ccDegreesToRadians;
            c = std::cos(radians);
            s = std::sin(radians);
        }
        matrix = CGAffineTransformMake(c * scaleX_, s * scaleX_, -s * scaleY_, c * scaleY_, positionInPixels_.x,
                                       positionInPixels_.y);
        // Concat applies its first argument first, so the skew acts on local points before scale,
        // rotation and position do.
        if (skewX_ != 0.0f || skewY_ != 0.0f) matrix = CGAffineTransformConcat(skewMatrix(skewX_, skewY_), matrix);
        // Translate also acts before what is already in the matrix: the anchor point is moved to
        // the origin first, and the sprite turns and scales around it.
        matrix = CGAffineTransformTranslate(matrix, -anchorPointInPixels_.x, -anchorPointInPixels_.y);
    } else {
        matrix = CGAffineTransformIdentity;
        uint32_t honor = CC_HONOR_PARENT_TRANSFORM_ALL;
        // Climbs from this sprite to the batch node, multiplying in one matrix per level. The
        // batch node's own transform stays out, because the quads are kept in its space.
        for (CCNode* p = this; p && p != batchNode_; p = p->parent()) {
            ccTransformValues tv;
            auto* sprite = dynamic_cast<CCSprite*>(p);
            if (sprite)
                sprite->getTransformValues(&tv);
            else
                tv = transformValuesOf(p);
            // One hidden ancestor is enough to hide the quad, even when this sprite is visible
            // itself.
            if (!tv.visible) {
                hideQuadInAtlas();
                return;
            }
            CGAffineTransform m = CGAffineTransformIdentity;
            // honor holds the flags of the level below, and starts as all for the sprite itself. A
            // child without the rotate flag still follows its parent's position but ignores its
            // rotation.
            if (honor & CC_HONOR_PARENT_TRANSFORM_TRANSLATE) m = CGAffineTransformTranslate(m, tv.pos.x, tv.pos.y);
            if (honor & CC_HONOR_PARENT_TRANSFORM_ROTATE)
                m = CGAffineTransformRotate(m, -tv.rotation * ccDegreesToRadians);
            if (honor & CC_HONOR_PARENT_TRANSFORM_SKEW)
                m = CGAffineTransformConcat(skewMatrix(tv.skew.x, tv.skew.y), m);
            if (honor & CC_HONOR_PARENT_TRANSFORM_SCALE) m = CGAffineTransformScale(m, tv.scale.x, tv.scale.y);
            m = CGAffineTransformTranslate(m, -tv.ap.x, -tv.ap.y);
            // The levels gathered so far apply first and this ancestor after them, so a point
            // passes from the child's space outwards.
            matrix = CGAffineTransformConcat(matrix, m);
            // Read after this level's matrix is built: a sprite's flags limit what its parent adds
            // on the next pass, not its own transform.
            honor = sprite ? sprite->honorParentTransform_ : CC_HONOR_PARENT_TRANSFORM_ALL;
        }
    }

    const float x1 = offsetPositionInPixels_.x, y1 = offsetPositionInPixels_.y;
    const float x2 = x1 + rectInPixels_.size.width, y2 = y1 + rectInPixels_.size.height;
    // Each corner is (a * px + c * py + tx, b * px + d * py + ty), with sr2 holding -c. With no
    // offset, a 20 x 10 rectangle, position (100, 50), scale 1, anchor 0 and a rotation of 90, a
    // and d are 0, b is -1 and c is 1: br, locally (20, 0), lands at (100, 30), a clockwise turn.
    const float cr = matrix.a, sr = matrix.b, cr2 = matrix.d, sr2 = -matrix.c;
    const float x = matrix.tx, y = matrix.ty;
    const float z = vertexZ_;
    quad_.bl.vertices = {x1 * cr - y1 * sr2 + x, x1 * sr + y1 * cr2 + y, z};
    quad_.br.vertices = {x2 * cr - y1 * sr2 + x, x2 * sr + y1 * cr2 + y, z};
    quad_.tr.vertices = {x2 * cr - y2 * sr2 + x, x2 * sr + y2 * cr2 + y, z};
    quad_.tl.vertices = {x1 * cr - y2 * sr2 + x, x1 * sr + y2 * cr2 + y, z};
    textureAtlas_->updateQuad(quad_, atlasIndex_);
    // Cleared once the atlas has the new quad, so the next change to the transform can mark the
    // sprite again.
    dirty_ = recursiveDirty_ = false;
}
