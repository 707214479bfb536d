// Draws every sprite beneath it, at any depth, from one texture atlas with one
// draw call.
//
// The quads sit in the atlas in the depth-first z order of the sprite tree
// (children with a negative z before their parent, the others after it), and
// every sprite's atlas index is its place in that order: `descendants()[i]` is
// the sprite whose atlas index is i. Children must be sprites on the atlas's
// texture; other nodes are refused with a log line.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/base/CCArray.h"
#include "engine/core/base/CCProtocols.h"
#include "engine/core/base/ccTypes.h"
#include "engine/core/nodes/CCNode.h"
#include "engine/core/textures/CCTextureAtlas.h"

class CCSprite;
class CCTexture2D;

// The atlas capacity of batch nodes made without one.
inline constexpr uint32_t kCCSpriteBatchNodeDefaultCapacity = 29;

class CCSpriteBatchNode : public CCNode, public CCTextureProtocol {
public:
    PF_CLASS(CCSpriteBatchNode)

    CCSpriteBatchNode() = default;
    // Sprites still in the atlas go back to drawing themselves.
    ~CCSpriteBatchNode() override;

    // Autoreleased batch nodes; nullptr when the texture cannot be loaded.
    static CCSpriteBatchNode* batchNodeWithTexture(CCTexture2D* texture,
                                                   uint32_t capacity = kCCSpriteBatchNodeDefaultCapacity);
    static CCSpriteBatchNode* batchNodeWithFile(const std::string& file,
                                                uint32_t capacity = kCCSpriteBatchNodeDefaultCapacity);
    // Older names of the two above.
    static CCSpriteBatchNode* spriteSheetWithTexture(CCTexture2D* texture,
                                                     uint32_t capacity = kCCSpriteBatchNodeDefaultCapacity);
    static CCSpriteBatchNode* spriteSheetWithFile(const std::string& file,
                                                  uint32_t capacity = kCCSpriteBatchNodeDefaultCapacity);

    bool initWithTexture(CCTexture2D* texture, uint32_t capacity);
    // The texture from the shared texture cache.
    bool initWithFile(const std::string& file, uint32_t capacity);

    // An autoreleased sprite on the atlas's texture, set to be drawn by this
    // batch node but not added to it.
    CCSprite* createSpriteWithRect(CGRect rect);
    // Re-initialises the sprite on the atlas's texture and sets it to this batch node.
    void initSprite(CCSprite* sprite, CGRect rect);

    // --- Children. ---
    using CCNode::addChild;
    // Adds the sprite and its whole subtree to the atlas, growing it as needed;
    // refused with a log line when the child is not a sprite or the atlas cannot grow.
    void addChild(CCNode* child, int32_t z, int32_t tag) override;
    void reorderChild(CCNode* child, int32_t z) override;
    // Removes the sprite's quads (and its subtree's) first; null does nothing.
    void removeChild(CCNode* child, bool cleanup) override;
    void removeChildAtIndex(uint32_t index, bool cleanup);
    // Every sprite of the subtree goes back to drawing itself.
    void removeAllChildrenWithCleanup(bool cleanup) override;

    // --- Drawing: the children are not visited, the atlas draws them. ---
    void visit() override;
    // Updates the dirty quads and draws the atlas; nothing when it is empty.
    void draw() override;

    // --- The atlas order. ---

    // Where a sprite just added to the tree (under this node or under one of its
    // sprites) with z order `z` belongs in the atlas.
    uint32_t atlasIndexForChild(CCSprite* sprite, int32_t z);
    // The last and the first atlas index of the sprite's subtree.
    uint32_t highestAtlasIndexInChild(CCSprite* sprite);
    uint32_t lowestAtlasIndexInChild(CCSprite* sprite);
    // Puts the sprite's quad at `index` (and its children's after it, in z
    // order), moving the later sprites up. False when the atlas is full and cannot grow.
    bool insertChild(CCSprite* sprite, uint32_t index);
    // Takes the sprite's quad (and its subtree's) out of the atlas; the sprites
    // go back to drawing themselves.
    void removeSpriteFromAtlas(CCSprite* sprite);
    // Renumbers the subtree of `node` (a sprite or this node) in z order from `index`;
    // answers the next free index.
    uint32_t rebuildIndexInOrder(CCNode* node, uint32_t index);
    // Grows the atlas to (capacity + 1) * 4 / 3 quads; false (and the atlas
    // unchanged) when that fails.
    bool increaseAtlasCapacity();

    // --- Texture and blending. ---
    CCTexture2D* texture() const override;
    void setTexture(CCTexture2D* texture) override;
    ccBlendFunc blendFunc() const override { return blendFunc_; }
    void setBlendFunc(ccBlendFunc blend) override { blendFunc_ = blend; }

    CCTextureAtlas* textureAtlas() const { return textureAtlas_; }
    void setTextureAtlas(CCTextureAtlas* atlas);
    CCArray* descendants() const { return descendants_; }

    // "<CCSpriteBatchNode = ADDRESS | Tag = n>".
    std::string description() const override;

private:
    friend class CCSprite;
    void updateBlendFunc();
    // Grows the atlas until `count` more quads fit; false (nothing lost) when it cannot.
    bool reserveQuads(uint32_t count);
    // The sprite and every sprite below it.
    static uint32_t quadsInSubtree(const CCSprite* sprite);

    pf::Ref<CCTextureAtlas> textureAtlas_;
    ccBlendFunc blendFunc_{};
    pf::Ref<CCArray> descendants_;
};
