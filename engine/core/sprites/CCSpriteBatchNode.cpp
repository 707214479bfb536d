/*
 * Draws a tree of sprites that share one texture from a single texture atlas. descendants_ and the
 * atlas run in parallel: entry i of descendants_ is the sprite whose quad is slot i and whose
 * atlasIndex is i, so inserting and removing must change all three together. Slot order is drawing
 * order: a sprite's children with negative z come before it, the others after it. Adding a sprite
 * makes room, links it into the node tree, derives its slot from its neighbours there and then
 * inserts its subtree. draw() lets the sprites rewrite their stale quads before the atlas is
 * drawn.
 */
#include "engine/core/sprites/CCSpriteBatchNode.h"

#include <cinttypes>
#include <cstdio>

#include "engine/core/base/ccMacros.h"
#include "engine/core/nodes/CCGridBase.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureAtlas.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/gles/GL.h"

namespace {

// The cast is unchecked, so the caller must know that entry i is a sprite and that i is within the
// array.
inline CCSprite* spriteAt(const ccArray* a, uint32_t i) { return static_cast<CCSprite*>(a->objects[i]); }

// In the atlas of `batch` (a sprite still being inserted has no index yet).
bool inAtlas(const CCSprite* sprite, const CCSpriteBatchNode* batch) {
    return sprite->batchNode() == batch && sprite->atlasIndex() != CCSpriteIndexNotInitialized;
}

}  // namespace

// descendants_ also holds the nested sprites, so one flat pass reaches the whole tree. It is unset
// when initWithTexture failed, because the arrays are created last.
CCSpriteBatchNode::~CCSpriteBatchNode() {
    // Sprites kept alive elsewhere must not point at this atlas any longer.
    if (descendants_) {
        for (pf::Object* o : *descendants_) static_cast<CCSprite*>(o)->useSelfRender();
    }
}

// ---------------------------------------------------------------------------
// Construction

CCSpriteBatchNode* CCSpriteBatchNode::batchNodeWithTexture(CCTexture2D* texture, uint32_t capacity) {
    return pf::createWith<CCSpriteBatchNode>(
        [&](CCSpriteBatchNode* node) { return node->initWithTexture(texture, capacity); });
}

CCSpriteBatchNode* CCSpriteBatchNode::batchNodeWithFile(const std::string& file, uint32_t capacity) {
    return pf::createWith<CCSpriteBatchNode>(
        [&](CCSpriteBatchNode* node) { return node->initWithFile(file, capacity); });
}

CCSpriteBatchNode* CCSpriteBatchNode::spriteSheetWithTexture(CCTexture2D* texture, uint32_t capacity) {
    return batchNodeWithTexture(texture, capacity);
}

CCSpriteBatchNode* CCSpriteBatchNode::spriteSheetWithFile(const std::string& file, uint32_t capacity) {
    return batchNodeWithFile(file, capacity);
}

bool CCSpriteBatchNode::initWithTexture(CCTexture2D* texture, uint32_t capacity) {
    // The default has to be set first, because updateBlendFunc only overrides it for some
    // textures.
    blendFunc_ = {CC_BLEND_SRC, CC_BLEND_DST};
    // The atlas stays local until it has initialised, so a failure leaves textureAtlas_ as it was.
    pf::Ref<CCTextureAtlas> atlas = pf::make<CCTextureAtlas>();
    if (!atlas->initWithTexture(texture, capacity)) return false;
    textureAtlas_ = atlas;
    updateBlendFunc();
    children_ = pf::make<CCArray>(capacity);
    descendants_ = pf::make<CCArray>(capacity);
    return true;
}

bool CCSpriteBatchNode::initWithFile(const std::string& file, uint32_t capacity) {
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(file);
    if (!texture) {
        ccLog("CCSpriteBatchNode: cannot load the texture %s", file.c_str());
        return false;
    }
    return initWithTexture(texture, capacity);
}

std::string CCSpriteBatchNode::description() const {
    char buf[96];
    // snprintf cuts the text to 95 characters, so a long class name shortens the result instead of
    // overrunning buf.
    std::snprintf(buf, sizeof buf, "<%s = %08" PRIXPTR " | Tag = %i>", className(), reinterpret_cast<uintptr_t>(this),
                  tag_);
    return buf;
}

// ---------------------------------------------------------------------------
// Sprites

CCSprite* CCSpriteBatchNode::createSpriteWithRect(CGRect rect) {
    // The sprite is tied to this node but holds no atlas slot and has no parent until it is passed
    // to addChild.
    CCSprite* sprite = CCSprite::spriteWithTexture(textureAtlas_->texture(), rect);
    sprite->useBatchNode(this);
    return sprite;
}

void CCSpriteBatchNode::initSprite(CCSprite* sprite, CGRect rect) {
    if (!sprite) return;
    sprite->initWithTexture(textureAtlas_->texture(), rect);
    // This must follow initWithTexture, which puts the sprite back to standalone drawing.
    sprite->useBatchNode(this);
}

// Counts the sprite itself plus its sprite descendants. A child that is not a sprite is skipped
// with everything below it, which matches what insertChild puts into the atlas.
uint32_t CCSpriteBatchNode::quadsInSubtree(const CCSprite* sprite) {
    uint32_t count = 1;
    if (CCArray* children = sprite->children()) {
        for (pf::Object* o : *children)
            if (auto* child = dynamic_cast<CCSprite*>(o)) count += quadsInSubtree(child);
    }
    return count;
}

bool CCSpriteBatchNode::reserveQuads(uint32_t count) {
    // One growth step may not be enough. With 29 of 29 slots used and 12 wanted, the capacity goes
    // to 40 (11 free) and then to 54 (25 free). The unsigned subtraction relies on totalQuads
    // never exceeding the capacity.
    while (textureAtlas_->capacity() - textureAtlas_->totalQuads() < count) {
        if (!increaseAtlasCapacity()) return false;
    }
    return true;
}

bool CCSpriteBatchNode::increaseAtlasCapacity() {
    // Grows by about a third. Adding 1 first lets tiny atlases grow too: 0 becomes 1 and 1 becomes
    // 2, where 1 * 4 / 3 would stay at 1 and reserveQuads would loop forever. The 64-bit type
    // keeps the product from wrapping before the limit is tested.
    const uint64_t quantity = (static_cast<uint64_t>(textureAtlas_->capacity()) + 1) * 4 / 3;
    if (quantity > kCCTextureAtlasMaxCapacity || !textureAtlas_->resizeCapacity(static_cast<uint32_t>(quantity))) {
        ccLog("CCSpriteBatchNode: cannot grow the atlas to %llu quads", static_cast<unsigned long long>(quantity));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Children

void CCSpriteBatchNode::addChild(CCNode* child, int32_t z, int32_t tag) {
    auto* sprite = dynamic_cast<CCSprite*>(child);
    if (!sprite) {
        ccLog("CCSpriteBatchNode: only sprites can be children, not %s",
              child ? child->description().c_str() : "(null)");
        return;
    }
    // Room for the whole subtree is secured before the node tree changes, so a refused sprite is
    // left without a parent and nothing has to be undone.
    if (!sprite->parent() && !reserveQuads(quadsInSubtree(sprite))) {
        ccLog("CCSpriteBatchNode: the atlas cannot grow; %s not added", sprite->description().c_str());
        return;
    }
    CCNode::addChild(child, z, tag);
    if (sprite->parent() != this) return;
    // The slot is worked out from the sprite's place among its siblings, so CCNode::addChild must
    // have linked it already.
    insertChild(sprite, atlasIndexForChild(sprite, z));
}

void CCSpriteBatchNode::reorderChild(CCNode* child, int32_t z) {
    if (!child || child->parent() != this) {
        CCNode::reorderChild(child, z);
        return;
    }
    if (z == child->zOrder()) return;
    // Removing the child may drop the last reference to it, so this one keeps it alive until it is
    // added again. The removal frees the slots that the subtree needs on its way back.
    pf::Ref<CCNode> keep(child);
    removeChild(child, false);
    addChild(child, z);
}

void CCSpriteBatchNode::removeChild(CCNode* child, bool cleanup) {
    if (!child || child->parent() != this) return;
    // The atlas goes first, while the parent still holds the sprite and its subtree is intact.
    if (auto* sprite = dynamic_cast<CCSprite*>(child)) removeSpriteFromAtlas(sprite);
    CCNode::removeChild(child, cleanup);
}

void CCSpriteBatchNode::removeChildAtIndex(uint32_t index, bool cleanup) {
    if (!children_ || index >= children_->count()) {
        ccLog("CCSpriteBatchNode: removeChildAtIndex: no child at %u", index);
        return;
    }
    // The index counts direct children in children_, not atlas slots.
    removeChild(static_cast<CCNode*>(children_->objectAtIndex(index)), cleanup);
}

void CCSpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup) {
    // The sprites are detached while the arrays still hold them. Emptying the atlas in one go
    // afterwards avoids shifting the later indices once per removed sprite.
    for (pf::Object* o : *descendants_) static_cast<CCSprite*>(o)->useSelfRender();
    CCNode::removeAllChildrenWithCleanup(cleanup);
    descendants_->removeAllObjects();
    textureAtlas_->removeAllQuads();
}

// ---------------------------------------------------------------------------
// The atlas order

uint32_t CCSpriteBatchNode::highestAtlasIndexInChild(CCSprite* sprite) {
    // The subtree ends with the last child's subtree, unless every child sits
    // below the sprite (negative z).
    CCArray* children = sprite->children();
    // Relies on children being sorted by z. For a sprite in slot 4 with children at z -1 (slot 3)
    // and z 2 (slot 5) the result is 5, and the next sibling's subtree starts one further.
    if (!children || children->count() == 0) return sprite->atlasIndex();
    auto* last = dynamic_cast<CCSprite*>(children->lastObject());
    if (!last || last->zOrder() < 0 || !inAtlas(last, this)) return sprite->atlasIndex();
    return highestAtlasIndexInChild(last);
}

uint32_t CCSpriteBatchNode::lowestAtlasIndexInChild(CCSprite* sprite) {
    // The subtree starts with the first child's subtree when that one sits below
    // the sprite, else with the sprite.
    CCArray* children = sprite->children();
    // Mirrors highestAtlasIndexInChild: for a sprite in slot 4 whose first child has z -1 and sits
    // in slot 3, the result is 3.
    if (!children || children->count() == 0) return sprite->atlasIndex();
    auto* first = dynamic_cast<CCSprite*>(children->objectAtIndex(0));
    if (!first || first->zOrder() >= 0 || !inAtlas(first, this)) return sprite->atlasIndex();
    return lowestAtlasIndexInChild(first);
}

// Returns the slot the sprite should take, judged by the sibling before it. The sprite must
// already be in its parent's children, while its own slot is not yet filled.
uint32_t CCSpriteBatchNode::atlasIndexForChild(CCSprite* sprite, int32_t z) {
    CCNode* parent = sprite->parent();
    CCArray* brothers = parent ? parent->children() : nullptr;
    if (!brothers) return 0;
    const uint32_t i = brothers->indexOfObject(sprite);
    if (i == CCNotFound) return 0;
    const ccArray* b = brothers->data;

    if (parent == this) {
        if (i == 0) return 0;
        return highestAtlasIndexInChild(spriteAt(b, i - 1)) + 1;
    }
    auto* parentSprite = static_cast<CCSprite*>(parent);
    if (i == 0) {
        if (z >= 0) return parentSprite->atlasIndex() + 1;
        // First and below the parent: the parent's subtree starts here, before
        // the negative siblings already in the atlas.
        if (b->count > 1) {
            // With the parent in slot 6 and a child of z -1 in slot 5, a new first child of z -3
            // gets slot 5, and insertion pushes the other two up.
            CCSprite* next = spriteAt(b, 1);
            if (next->zOrder() < 0 && inAtlas(next, this)) return lowestAtlasIndexInChild(next);
        }
        return parentSprite->atlasIndex();
    }
    CCSprite* previous = spriteAt(b, i - 1);
    // A previous sibling on the same side of the parent is followed directly after its subtree.
    // Otherwise, as children are sorted, it is negative and this one is not, so the parent's own
    // quad lies between them and the slot is the one after the parent.
    if ((previous->zOrder() < 0) == (z < 0)) return highestAtlasIndexInChild(previous) + 1;
    return parentSprite->atlasIndex() + 1;
}

bool CCSpriteBatchNode::insertChild(CCSprite* sprite, uint32_t index) {
    if (!sprite) return false;
    if (!reserveQuads(quadsInSubtree(sprite))) {
        ccLog("CCSpriteBatchNode: the atlas cannot grow; %s not inserted", sprite->description().c_str());
        return false;
    }
    // An index equal to totalQuads is valid and appends.
    if (index > textureAtlas_->totalQuads()) {
        ccLog("CCSpriteBatchNode: atlas index %u is beyond the %u quads", index, textureAtlas_->totalQuads());
        return false;
    }
    sprite->useBatchNode(this);
    sprite->setAtlasIndex(index);
    // The quad inserted below is whatever the sprite holds now; the dirty flag makes
    // updateTransform recompute it at the next draw.
    sprite->setDirty(true);
    textureAtlas_->insertQuad(sprite->quad(), index);

    descendants_->insertObject(sprite, index);
    const ccArray* d = descendants_->data;
    // Everything behind the new entry has moved up one slot, so its stored index must follow.
    for (uint32_t i = index + 1; i < d->count; ++i) {
        CCSprite* later = spriteAt(d, i);
        later->setAtlasIndex(later->atlasIndex() + 1);
    }

    if (CCArray* children = sprite->children()) {
        for (uint32_t i = 0; i < children->count(); ++i) {
            auto* child = dynamic_cast<CCSprite*>(children->objectAtIndex(i));
            if (!child) {
                ccLog("CCSpriteBatchNode: a batched sprite's child that is not a sprite is not drawn");
                continue;
            }
            // Each slot is computed only after the earlier siblings are in, because they shift it.
            // With the sprite inserted at 5, a child of z -1 takes 5 and moves the sprite to 6,
            // then a child of z 1 takes 7.
            insertChild(child, atlasIndexForChild(child, child->zOrder()));
        }
    }
    return true;
}

void CCSpriteBatchNode::removeSpriteFromAtlas(CCSprite* sprite) {
    if (!sprite) return;
    pf::Ref<CCSprite> keep(sprite);
    // The position in descendants_ also names the quad to remove. Children look up their own
    // position in the recursion below, so shifts made by earlier removals do no harm.
    const uint32_t i = descendants_->indexOfObject(sprite);
    if (i != CCNotFound) {
        textureAtlas_->removeQuadAtIndex(i);
        descendants_->removeObjectAtIndex(i);
        const ccArray* d = descendants_->data;
        for (uint32_t j = i; j < d->count; ++j) {
            CCSprite* later = spriteAt(d, j);
            later->setAtlasIndex(later->atlasIndex() - 1);
        }
    }
    sprite->useSelfRender();
    if (CCArray* children = sprite->children()) {
        for (uint32_t j = 0; j < children->count(); ++j)
            if (auto* child = dynamic_cast<CCSprite*>(children->objectAtIndex(j))) removeSpriteFromAtlas(child);
    }
}

// Numbers the subtree in drawing order, starting at index, and returns the next free number. It
// only sets the sprites' indices; quads and descendants_ are not moved. A sprite with children at
// z -1 and z 1, started at 0, gives 0 to the first child, 1 to itself and 2 to the last.
uint32_t CCSpriteBatchNode::rebuildIndexInOrder(CCNode* node, uint32_t index) {
    if (!node) return index;
    CCArray* children = node->children();
    if (children) {
        for (pf::Object* o : *children) {
            auto* child = static_cast<CCNode*>(o);
            if (child->zOrder() < 0) index = rebuildIndexInOrder(child, index);
        }
    }
    if (node != this) {
        if (auto* sprite = dynamic_cast<CCSprite*>(node)) sprite->setAtlasIndex(index);
        ++index;
    }
    if (children) {
        for (pf::Object* o : *children) {
            auto* child = static_cast<CCNode*>(o);
            if (child->zOrder() >= 0) index = rebuildIndexInOrder(child, index);
        }
    }
    return index;
}

// ---------------------------------------------------------------------------
// Drawing

void CCSpriteBatchNode::visit() {
    // An invisible node returns before beginVisit, so no endVisit is owed. The children are not
    // visited here, since their quads are drawn by draw().
    if (!visible_) return;
    const pf::Ref<CCGridBase> grid = beginVisit();
    draw();
    endVisit(grid);
}

void CCSpriteBatchNode::draw() {
    CCNode::draw();
    if (textureAtlas_->totalQuads() == 0) return;
    const ccArray* d = descendants_->data;
    // updateTransform writes into the atlas, so it has to run for the descendants before
    // drawQuads.
    for (uint32_t i = 0; i < d->count; ++i) spriteAt(d, i)->updateTransform();
    const bool newBlend = blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST;
    if (newBlend) glBlendFunc(blendFunc_.src, blendFunc_.dst);
    textureAtlas_->drawQuads();
    // Puts the default blending back, so nodes drawn later can count on it.
    if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
}

// ---------------------------------------------------------------------------
// Texture and blending

CCTexture2D* CCSpriteBatchNode::texture() const { return textureAtlas_ ? textureAtlas_->texture() : nullptr; }

void CCSpriteBatchNode::setTexture(CCTexture2D* texture) {
    textureAtlas_->setTexture(texture);
    // Must come after the atlas has its new texture, which is the one examined.
    updateBlendFunc();
}

void CCSpriteBatchNode::updateBlendFunc() {
    CCTexture2D* tex = textureAtlas_->texture();
    // Colours not premultiplied by alpha must be multiplied while blending; a missing texture is
    // treated the same way. With a premultiplied texture blendFunc_ keeps its present value.
    if (!tex || !tex->hasPremultipliedAlpha()) blendFunc_ = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
}

void CCSpriteBatchNode::setTextureAtlas(CCTextureAtlas* atlas) { textureAtlas_ = atlas; }
