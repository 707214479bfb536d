// A node that shows one rectangle of a texture as one textured quad.
//
// Standalone, a sprite draws its own quad with one GL call. Added to a
// CCSpriteBatchNode (directly or under other batched sprites) it draws nothing
// itself: its quad lives in the batch node's texture atlas at its atlas index and
// is rewritten by updateTransform whenever something that moves it changed.
//
// Factories return autoreleased sprites (nullptr when the initialiser fails) of
// the class named as template argument, so subclasses get their own:
//   auto* s = CCSprite::spriteWithSpriteFrameName("hero.png");
//   auto* h = CCSprite::spriteWithFile<HeroSprite>("hero.png");
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/base/CCProtocols.h"
#include "engine/core/base/ccTypes.h"
#include "engine/core/nodes/CCNode.h"
#include "engine/core/textures/CCTexture2D.h"
#include "platform/foundation/Value.h"

namespace pf {
class Image;
}  // namespace pf

class CCAnimation;
class CCSpriteBatchNode;
class CCSpriteFrame;
class CCTextureAtlas;

// Which parts of its parent's transform a batched sprite honours.
enum : uint32_t {
    CC_HONOR_PARENT_TRANSFORM_TRANSLATE = 1u << 0,
    CC_HONOR_PARENT_TRANSFORM_ROTATE = 1u << 1,
    CC_HONOR_PARENT_TRANSFORM_SCALE = 1u << 2,
    CC_HONOR_PARENT_TRANSFORM_SKEW = 1u << 3,
    CC_HONOR_PARENT_TRANSFORM_ALL = 15u,
};

// The atlas index of a sprite that has none.
constexpr uint32_t CCSpriteIndexNotInitialized = 0xffffffffu;

// A node's transform as the batched quad update reads it.
struct ccTransformValues {
    CGPoint pos;  // pixels
    CGPoint scale;
    float rotation;  // degrees
    CGPoint skew;    // degrees
    CGPoint ap;      // anchor point, pixels
    bool visible;
};

class CCSprite : public CCNode, public CCRGBAProtocol, public CCTextureProtocol {
public:
    PF_CLASS(CCSprite)

    // Runs init().
    CCSprite();
    ~CCSprite() override;

    // --- Factories (autoreleased; nullptr when the initialiser fails). ---
    template <class T = CCSprite>
    static T* spriteWithTexture(CCTexture2D* texture) {
        return create<T>([&](T* s) { return s->initWithTexture(texture); });
    }
    template <class T = CCSprite>
    static T* spriteWithTexture(CCTexture2D* texture, CGRect rect) {
        return create<T>([&](T* s) { return s->initWithTexture(texture, rect); });
    }
    template <class T = CCSprite>
    static T* spriteWithFile(const std::string& filename) {
        return create<T>([&](T* s) { return s->initWithFile(filename); });
    }
    template <class T = CCSprite>
    static T* spriteWithFile(const std::string& filename, CGRect rect) {
        return create<T>([&](T* s) { return s->initWithFile(filename, rect); });
    }
    template <class T = CCSprite>
    static T* spriteWithSpriteFrame(CCSpriteFrame* frame) {
        return create<T>([&](T* s) { return s->initWithSpriteFrame(frame); });
    }
    template <class T = CCSprite>
    static T* spriteWithSpriteFrameName(const std::string& name) {
        return create<T>([&](T* s) { return s->initWithSpriteFrameName(name); });
    }
    template <class T = CCSprite>
    static T* spriteWithCGImage(pf::Image* image, const std::string& key) {
        return create<T>([&](T* s) { return s->initWithCGImage(image, key); });
    }
    template <class T = CCSprite>
    static T* spriteWithBatchNode(CCSpriteBatchNode* batchNode, CGRect rect) {
        return create<T>([&](T* s) { return s->initWithBatchNode(batchNode, rect); });
    }

    // --- Initialisers. Each starts from init(); false means "release me". ---

    // Back to the defaults: standalone, white, opaque, no texture, no flips,
    // anchor (0.5, 0.5), empty rect. The node part (tree, position) is kept.
    virtual bool init();
    // The whole texture (a null texture gives an empty rect).
    bool initWithTexture(CCTexture2D* texture);
    // The designated initialiser: init, the texture, then the rect (points).
    bool initWithTexture(CCTexture2D* texture, CGRect rect);
    // The texture from the shared texture cache; false when it cannot be loaded.
    bool initWithFile(const std::string& filename);
    bool initWithFile(const std::string& filename, CGRect rect);
    bool initWithSpriteFrame(CCSpriteFrame* frame);
    // The frame of that name in the shared sprite-frame cache; false (and a log
    // line) when there is none.
    bool initWithSpriteFrameName(const std::string& name);
    // The image added to the texture cache under "%08X" of its address, or under `key`.
    bool initWithCGImage(pf::Image* image);
    bool initWithCGImage(pf::Image* image, const std::string& key);
    // The batch node's texture and a rect in points, drawn by the batch node.
    bool initWithBatchNode(CCSpriteBatchNode* batchNode, CGRect rect);
    bool initWithBatchNodeRectInPixels(CCSpriteBatchNode* batchNode, CGRect rectInPixels);

    // "<CCSprite = ADDRESS | Rect = (x,y,w,h) | tag = n | atlasIndex = i>".
    std::string description() const override;

    // --- Rendering mode. ---

    // Standalone: no atlas, no batch node, no atlas index; the quad is rebuilt.
    void useSelfRender();
    // Drawn by the batch node, in its atlas (neither is retained).
    void useBatchNode(CCSpriteBatchNode* batchNode);

    // --- Texture rectangle and frames. ---

    // Points: not rotated, untrimmed size = the rect's size.
    void setTextureRect(CGRect rect);
    void setTextureRectInPixels(CGRect rect, bool rotated, CGSize untrimmedSize);
    void setDisplayFrame(CCSpriteFrame* frame);
    // Frame `frameIndex` of the animation stored under `animationName` in this sprite.
    void setDisplayFrame(const std::string& animationName, uint32_t frameIndex);
    // Frame `frameIndex` of that animation in the shared animation cache.
    void setDisplayFrameWithAnimationName(const std::string& animationName, uint32_t frameIndex);
    // Same rect (points) and same GL texture name.
    bool isFrameDisplayed(CCSpriteFrame* frame) const;
    // An autoreleased frame of what the sprite shows now.
    CCSpriteFrame* displayedFrame() const;
    // Stores the animation under its name.
    void addAnimation(CCAnimation* animation);
    CCAnimation* animationByName(const std::string& name) const;

    // --- Colour (CCRGBAProtocol). ---
    void setColor(ccColor3B color) override;
    // The colour as set (unmodified by the opacity).
    ccColor3B color() const override;
    uint8_t opacity() const override { return opacity_; }
    void setOpacity(uint8_t opacity) override;
    void setOpacityModifyRGB(bool modify) override;
    bool doesOpacityModifyRGB() const override { return opacityModifyRGB_; }

    // --- Texture and blending (CCTextureProtocol). ---
    CCTexture2D* texture() const override { return texture_; }
    void setTexture(CCTexture2D* texture) override;
    ccBlendFunc blendFunc() const override { return blendFunc_; }
    void setBlendFunc(ccBlendFunc blend) override { blendFunc_ = blend; }

    // --- Flips. ---
    bool flipX() const { return flipX_; }
    void setFlipX(bool flip);
    bool flipY() const { return flipY_; }
    void setFlipY(bool flip);

    // --- Node overrides: transforms mark a batched sprite (and its children) dirty. ---
    using CCNode::addChild;
    void setPosition(CGPoint position) override;
    void setPositionInPixels(CGPoint position) override;
    void setRotation(float rotation) override;
    void setSkewX(float skewX) override;
    void setSkewY(float skewY) override;
    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;
    void setScale(float scale) override;
    void setVertexZ(float vertexZ) override;
    void setAnchorPoint(CGPoint point) override;
    void setVisible(bool visible) override;
    void setIsRelativeAnchorPoint(bool relative) override;
    // When batched, the child (which must be a sprite) also gets its quads in the
    // batch node's atlas; refused with a log line when the atlas cannot grow.
    void addChild(CCNode* child, int32_t z, int32_t tag) override;
    void reorderChild(CCNode* child, int32_t z) override;
    void removeChild(CCNode* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // Standalone drawing: one triangle strip of the sprite's own quad.
    void draw() override;

    // Batched: recomputes the quad when dirty and writes it into the atlas.
    virtual void updateTransform();
    // Sets both dirty flags and marks every child dirty as well.
    void setDirtyRecursively(bool dirty);

    // --- Accessors. ---
    bool dirty() const { return dirty_; }
    void setDirty(bool dirty) { dirty_ = dirty; }
    ccV3F_C4B_T2F_Quad quad() const { return quad_; }
    uint32_t atlasIndex() const { return atlasIndex_; }
    void setAtlasIndex(uint32_t index) { atlasIndex_ = index; }
    // Points.
    CGRect textureRect() const { return rect_; }
    CGRect textureRectInPixels() const { return rectInPixels_; }
    bool textureRectRotated() const { return rectRotated_; }
    bool usesBatchNode() const { return usesBatchNode_; }
    void setUsesBatchNode(bool uses) { usesBatchNode_ = uses; }
    CCTextureAtlas* textureAtlas() const { return textureAtlas_; }
    void setTextureAtlas(CCTextureAtlas* atlas) { textureAtlas_ = atlas; }
    CCSpriteBatchNode* batchNode() const { return batchNode_; }
    void setBatchNode(CCSpriteBatchNode* batchNode) { batchNode_ = batchNode; }
    uint32_t honorParentTransform() const { return honorParentTransform_; }
    void setHonorParentTransform(uint32_t honor) { honorParentTransform_ = honor; }
    CGPoint offsetPositionInPixels() const { return offsetPositionInPixels_; }

protected:
    template <class T, class Init>
    static T* create(Init&& init) {
        return pf::createWith<T>(init);
    }

    void updateColor();
    bool drawsNothing() const;
    void updateBlendFunc();
    void updateTextureCoords(CGRect rectInPixels);
    void getTransformValues(ccTransformValues* tv) const;
    // After a transform setter: marks a batched sprite and its subtree dirty once.
    void markDirtyAfterTransform();
    // Writes all four vertex positions as the origin into the atlas slot.
    void hideQuadInAtlas();

    // What every setter reads first.
    bool usesBatchNode_ = false;
    bool dirty_ = false;
    bool recursiveDirty_ = false;
    bool hasChildren_ = false;
    CCTextureAtlas* textureAtlas_ = nullptr;  // not owned
    uint32_t atlasIndex_ = CCSpriteIndexNotInitialized;
    CCSpriteBatchNode* batchNode_ = nullptr;  // not owned
    uint32_t honorParentTransform_ = CC_HONOR_PARENT_TRANSFORM_ALL;
    ccBlendFunc blendFunc_{};
    pf::Ref<CCTexture2D> texture_;
    CGRect rect_{};
    CGRect rectInPixels_{};
    bool rectRotated_ = false;
    CGPoint offsetPositionInPixels_{};
    CGPoint unflippedOffsetPositionFromCenter_{};
    ccV3F_C4B_T2F_Quad quad_{};
    uint8_t opacity_ = 255;
    ccColor3B color_ = ccWHITE;
    ccColor3B colorUnmodified_ = ccWHITE;
    bool opacityModifyRGB_ = true;
    bool flipX_ = false;
    bool flipY_ = false;
    pf::Ref<pf::Dictionary> animations_;
};
