#include "engine/fx/CCTMXTiledMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/base/ccMacros.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureAtlas.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/gles/GL.h"

namespace {

constexpr uint32_t kNotFound = ~0u;

}  // namespace

// -------------------------------------------------------------------- layer

CCTMXLayer::~CCTMXLayer() = default;

CCTMXLayer* CCTMXLayer::layerWithTilesetInfo(CCTMXTilesetInfo* tileset, CCTMXLayerInfo* layer, CCTMXMapInfo* map) {
    return pf::createWith<CCTMXLayer>([&](CCTMXLayer* l) { return l->initWithTilesetInfo(tileset, layer, map); });
}

bool CCTMXLayer::initWithTilesetInfo(CCTMXTilesetInfo* tileset, CCTMXLayerInfo* layer, CCTMXMapInfo* map) {
    if (!layer || !map) return false;
    CCTexture2D* texture = tileset ? CCTextureCache::sharedTextureCache()->addImage(tileset->sourceImage_) : nullptr;
    const CGSize size = layer->layerSize_;
    const float total = size.width * size.height;
    const auto capacity = static_cast<uint32_t>(total * 0.35f + 1);
    if (texture) {
        if (!initWithTexture(texture, capacity)) return false;
    } else {
        // Without a tileset image the layer draws nothing; an empty texture keeps the batch node sound.
        pf::Ref<CCTexture2D> blank = pf::make<CCTexture2D>();
        const uint8_t pixel[4] = {0, 0, 0, 0};
        if (!blank->initWithData(pixel, kCCTexture2DPixelFormat_RGBA8888, 1, 1, CGSizeMake(1, 1)) ||
            !initWithTexture(blank, capacity))
            return false;
    }
    layerName_ = layer->name_;
    layerSize_ = size;
    tiles_ = std::move(layer->tiles_);
    layer->tiles_.clear();
    layer->ownTiles_ = false;
    minGID_ = layer->minGID_;
    maxGID_ = layer->maxGID_;
    opacity_ = layer->opacity_;
    properties_ = layer->properties_;
    tileset_ = tileset;
    mapTileSize_ = map->tileSize();
    layerOrientation_ = static_cast<uint32_t>(map->orientation());

    const CGPoint o = layer->offset_;
    const float tw = mapTileSize_.width, th = mapTileSize_.height;
    CGPoint offset{};
    if (layerOrientation_ == CCTMXOrientationOrtho)
        offset = CGPointMake(o.x * tw, -o.y * th);
    else if (layerOrientation_ == CCTMXOrientationIso)
        offset = CGPointMake(tw / 2 * (o.x - o.y), th / 2 * (-o.x - o.y));
    setPositionInPixels(offset);
    atlasIndexArray_.reserve(std::max<size_t>(1, tiles_.size()));
    setContentSizeInPixels(CGSizeMake(size.width * tw, size.height * th));
    useAutomaticVertexZ_ = false;
    vertexZvalue_ = 0;
    alphaFuncValue_ = 0;
    return true;
}

void CCTMXLayer::parseInternalProperties() {
    auto vertexZ = properties_.find("cc_vertexz");
    if (vertexZ != properties_.end()) {
        if (vertexZ->second == "automatic")
            useAutomaticVertexZ_ = true;
        else
            vertexZvalue_ = static_cast<int32_t>(std::strtol(vertexZ->second.c_str(), nullptr, 10));
    }
    auto alpha = properties_.find("cc_alpha_func");
    alphaFuncValue_ = alpha == properties_.end() ? 0.0f : std::strtof(alpha->second.c_str(), nullptr);
}

bool CCTMXLayer::setupTiles() {
    CCTexture2D* texture = textureAtlas()->texture();
    if (tileset_) tileset_->imageSize_ = texture->contentSizeInPixels();
    texture->setAliasTexParameters();
    parseInternalProperties();
    const uint32_t first = tileset_ ? tileset_->firstGid_ : 0;
    const uint32_t count = tileset_ ? tileset_->tileCount() : 0;
    const auto cols = static_cast<uint32_t>(layerSize_.width), rows = static_cast<uint32_t>(layerSize_.height);
    bool mixed = false;
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < cols; ++x) {
            const uint32_t gid = tiles_[x + y * cols];
            if (gid == 0) continue;
            if (gid >= first && gid - first >= count) {
                ccLog("TMX: tile %u of layer %s lies past the end of its tileset", gid, layerName_.c_str());
                return false;
            }
            // A tile of an earlier tileset keeps its cell and an empty quad:
            // the layer draws from one texture only.
            mixed = mixed || gid < first;
            appendTileForGID(gid, CGPointMake(float(x), float(y)));
            minGID_ = std::min(gid, minGID_);
            maxGID_ = std::max(gid, maxGID_);
        }
    }
    if (mixed)
        ccLog("TMX: layer %s uses tiles of more than one tileset; only those of %s are drawn", layerName_.c_str(),
              tileset_->name_.c_str());
    return true;
}

bool CCTMXLayer::inside(CGPoint pos) const {
    return !released_ && pos.x >= 0 && pos.y >= 0 && pos.x < layerSize_.width && pos.y < layerSize_.height &&
           !tiles_.empty();
}

uint32_t CCTMXLayer::cellIndex(CGPoint pos) const {
    return static_cast<uint32_t>(pos.x) + static_cast<uint32_t>(pos.y) * static_cast<uint32_t>(layerSize_.width);
}

CGPoint CCTMXLayer::positionAt(CGPoint pos) const {
    const float w = mapTileSize_.width, h = mapTileSize_.height;
    const float cols = layerSize_.width, rows = layerSize_.height;
    const float x = std::floor(pos.x), y = std::floor(pos.y);
    switch (layerOrientation_) {
        case CCTMXOrientationIso: return CGPointMake(w / 2 * (cols + x - y - 1), h / 2 * (rows * 2 - x - y - 2));
        case CCTMXOrientationHex: {
            const float diffY = static_cast<int>(x) % 2 == 1 ? -h / 2 : 0;
            return CGPointMake(x * w * 3 / 4, (rows - y - 1) * h + diffY);
        }
        default: return CGPointMake(x * w, (rows - y - 1) * h);
    }
}

float CCTMXLayer::vertexZForPos(CGPoint pos) const {
    if (!useAutomaticVertexZ_) return static_cast<float>(vertexZvalue_);
    const float maxVal = layerSize_.width + layerSize_.height;
    switch (layerOrientation_) {
        case CCTMXOrientationIso: return -(maxVal - (pos.x + pos.y));
        case CCTMXOrientationOrtho: return -(layerSize_.height - pos.y);
        default: return 0;
    }
}

void CCTMXLayer::prepareTile(CCSprite* sprite, uint32_t gid, CGPoint pos) {
    sprite->setPositionInPixels(positionAt(pos));
    sprite->setVertexZ(vertexZForPos(pos));
    sprite->setAnchorPoint(CGPointZero);
    sprite->setOpacity(opacity_);
    (void)gid;
}

CGRect CCTMXLayer::tileRect(uint32_t gid) const {
    return tileset_ && gid >= tileset_->firstGid_ ? tileset_->rectForGID(gid) : CGRect{};
}

CCSprite* CCTMXLayer::reusedTile(uint32_t gid, CGPoint pos) {
    const CGRect rect = tileRect(gid);
    if (!reusedTile_) reusedTile_ = pf::make<CCSprite>();
    reusedTile_->initWithBatchNodeRectInPixels(this, rect);
    prepareTile(reusedTile_, gid, pos);
    return reusedTile_;
}

void CCTMXLayer::addQuadFromSprite(CCSprite* sprite, uint32_t index) {
    CCTextureAtlas* atlas = textureAtlas();
    while (index >= atlas->capacity() || atlas->capacity() == atlas->totalQuads())
        if (!increaseAtlasCapacity()) return;
    sprite->useBatchNode(this);
    sprite->setAtlasIndex(index);
    atlas->insertQuad(sprite->quad(), index);
    sprite->setDirty(true);
    sprite->updateTransform();
}

void CCTMXLayer::addSpriteWithoutQuad(CCSprite* sprite, uint32_t index, int32_t tag) {
    sprite->setAtlasIndex(index);
    CCArray* list = descendants();
    uint32_t i = 0;
    for (; i < list->count(); ++i)
        if (static_cast<CCSprite*>(list->objectAtIndex(i))->atlasIndex() >= index) break;
    list->insertObject(sprite, i);
    CCNode::addChild(sprite, static_cast<int32_t>(index), tag);
}

void CCTMXLayer::appendTileForGID(uint32_t gid, CGPoint pos) {
    const auto index = static_cast<uint32_t>(atlasIndexArray_.size());
    addQuadFromSprite(reusedTile(gid, pos), index);
    atlasIndexArray_.push_back(cellIndex(pos));
}

uint32_t CCTMXLayer::atlasIndexForExistantZ(uint32_t z) const {
    auto it = std::lower_bound(atlasIndexArray_.begin(), atlasIndexArray_.end(), z);
    if (it == atlasIndexArray_.end() || *it != z) return kNotFound;
    return static_cast<uint32_t>(it - atlasIndexArray_.begin());
}

uint32_t CCTMXLayer::atlasIndexForNewZ(uint32_t z) const {
    return static_cast<uint32_t>(std::upper_bound(atlasIndexArray_.begin(), atlasIndexArray_.end(), z) -
                                 atlasIndexArray_.begin());
}

void CCTMXLayer::shiftSprites(uint32_t from, int delta) {
    CCArray* kids = children();
    if (!kids) return;
    for (uint32_t i = 0; i < kids->count(); ++i) {
        auto* sprite = dynamic_cast<CCSprite*>(kids->objectAtIndex(i));
        if (sprite && sprite->atlasIndex() >= from)
            sprite->setAtlasIndex(static_cast<uint32_t>(static_cast<int64_t>(sprite->atlasIndex()) + delta));
    }
}

void CCTMXLayer::insertTileForGID(uint32_t gid, CGPoint pos) {
    const uint32_t z = cellIndex(pos);
    const uint32_t index = atlasIndexForNewZ(z);
    shiftSprites(index, +1);
    addQuadFromSprite(reusedTile(gid, pos), index);
    atlasIndexArray_.insert(atlasIndexArray_.begin() + index, z);
    tiles_[z] = gid;
}

void CCTMXLayer::updateTileForGID(uint32_t gid, CGPoint pos) {
    const uint32_t z = cellIndex(pos);
    const uint32_t index = atlasIndexForExistantZ(z);
    if (index == kNotFound) return;
    CCSprite* tile = reusedTile(gid, pos);
    tile->useBatchNode(this);
    tile->setAtlasIndex(index);
    tile->setDirty(true);
    tile->updateTransform();
    tiles_[z] = gid;
}

CCSprite* CCTMXLayer::tileAt(CGPoint pos) {
    if (!inside(pos)) return nullptr;
    const uint32_t z = cellIndex(pos);
    const uint32_t gid = tiles_[z];
    if (gid == 0) return nullptr;
    if (CCNode* existing = getChildByTag(static_cast<int32_t>(z))) return dynamic_cast<CCSprite*>(existing);
    const uint32_t index = atlasIndexForExistantZ(z);
    if (index == kNotFound) return nullptr;
    auto* tile = new CCSprite();
    tile->autorelease();
    tile->initWithBatchNodeRectInPixels(this, tileRect(gid));
    prepareTile(tile, gid, pos);
    addSpriteWithoutQuad(tile, index, static_cast<int32_t>(z));
    return tile;
}

uint32_t CCTMXLayer::tileGIDAt(CGPoint pos) const { return inside(pos) ? tiles_[cellIndex(pos)] : 0; }

void CCTMXLayer::setTileGID(uint32_t gid, CGPoint pos) {
    if (!inside(pos)) return;
    const uint32_t z = cellIndex(pos);
    const uint32_t current = tiles_[z];
    if (gid == current) return;
    if (gid == 0) {
        removeTileAt(pos);
        return;
    }
    if (tileset_ && (gid < tileset_->firstGid_ || gid - tileset_->firstGid_ >= tileset_->tileCount())) {
        ccLog("TMX: tile %u lies outside the tileset", gid);
        return;
    }
    if (current == 0) {
        insertTileForGID(gid, pos);
        return;
    }
    if (auto* sprite = dynamic_cast<CCSprite*>(getChildByTag(static_cast<int32_t>(z)))) {
        const CGRect rect = tileset_->rectForGID(gid);
        sprite->setTextureRectInPixels(rect, false, rect.size);
        tiles_[z] = gid;
    } else {
        updateTileForGID(gid, pos);
    }
}

void CCTMXLayer::removeTileAt(CGPoint pos) {
    if (!inside(pos)) return;
    const uint32_t z = cellIndex(pos);
    if (tiles_[z] == 0) return;
    const uint32_t index = atlasIndexForExistantZ(z);
    if (auto* sprite = dynamic_cast<CCSprite*>(getChildByTag(static_cast<int32_t>(z)))) {
        removeChild(sprite, true);
        return;
    }
    tiles_[z] = 0;
    if (index == kNotFound) return;
    atlasIndexArray_.erase(atlasIndexArray_.begin() + index);
    textureAtlas()->removeQuadAtIndex(index);
    shiftSprites(index, -1);
}

void CCTMXLayer::removeChild(CCNode* child, bool cleanup) {
    auto* sprite = dynamic_cast<CCSprite*>(child);
    if (!sprite || sprite->parent() != this) return;
    pf::Ref<CCSprite> keep(sprite);
    const uint32_t index = sprite->atlasIndex();
    if (!released_ && index < atlasIndexArray_.size()) {
        tiles_[atlasIndexArray_[index]] = 0;
        atlasIndexArray_.erase(atlasIndexArray_.begin() + index);
    }
    // The quads of the cells without sprites keep their places: only this one goes.
    if (index < textureAtlas()->totalQuads()) textureAtlas()->removeQuadAtIndex(index);
    descendants()->removeObject(sprite);
    sprite->useSelfRender();
    CCNode::removeChild(sprite, cleanup);
    shiftSprites(index + 1, -1);
}

const std::string* CCTMXLayer::propertyNamed(const std::string& name) const {
    auto it = properties_.find(name);
    return it == properties_.end() ? nullptr : &it->second;
}

void CCTMXLayer::releaseMap() {
    tiles_ = {};
    atlasIndexArray_ = {};
    released_ = true;
}

void CCTMXLayer::draw() {
    if (useAutomaticVertexZ_) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, alphaFuncValue_);
    }
    CCSpriteBatchNode::draw();
    if (useAutomaticVertexZ_) glDisable(GL_ALPHA_TEST);
}

// ---------------------------------------------------------------------- map

CCTMXTiledMap* CCTMXTiledMap::tiledMapWithTMXFile(const std::string& file) {
    return pf::createWith<CCTMXTiledMap>([&](CCTMXTiledMap* m) { return m->initWithTMXFile(file); });
}

bool CCTMXTiledMap::initWithTMXFile(const std::string& file) {
    setContentSize(CGSizeZero);
    CCTMXMapInfo* map = CCTMXMapInfo::formatWithTMXFile(file);
    if (!map) return false;
    status_ = map->status();
    if (status_ != kCCTMXStatusOK) {
        ccLog("TMX: map %s refused (status %d)", file.c_str(), static_cast<int>(status_));
        return false;
    }
    mapSize_ = map->mapSize();
    tileSize_ = map->tileSize();
    mapOrientation_ = map->orientation();
    objectGroups_ = map->objectGroups();
    properties_ = map->properties();
    tileProperties_ = map->tileProperties();
    int32_t index = 0;
    for (CCTMXLayerInfo* info : map->layers()) {
        if (!info->visible_) continue;
        if (info->tiles_.empty()) continue;  // data in an encoding that is not read
        CCTMXLayer* layer = parseLayer(info, map);
        if (!layer) return false;
        addChild(layer, index, index);
        ++index;
        const CGSize mine = contentSize(), theirs = layer->contentSize();
        setContentSize(CGSizeMake(std::max(mine.width, theirs.width), std::max(mine.height, theirs.height)));
    }
    return true;
}

CCTMXTilesetInfo* CCTMXTiledMap::tilesetForLayer(CCTMXLayerInfo* layer, CCTMXMapInfo* map) const {
    const auto& tilesets = map->tilesets();
    for (auto it = tilesets.rbegin(); it != tilesets.rend(); ++it)
        for (uint32_t gid : layer->tiles_)
            if (gid != 0 && gid >= (*it)->firstGid_) return *it;
    return nullptr;
}

CCTMXLayer* CCTMXTiledMap::parseLayer(CCTMXLayerInfo* info, CCTMXMapInfo* map) {
    CCTMXTilesetInfo* tileset = tilesetForLayer(info, map);
    const bool hasTiles = std::any_of(info->tiles_.begin(), info->tiles_.end(), [](uint32_t g) { return g != 0; });
    if (!tileset && hasTiles) {
        status_ = kCCTMXStatusNoTileset;
        return nullptr;
    }
    CCTMXLayer* layer = CCTMXLayer::layerWithTilesetInfo(tileset, info, map);
    if (!layer) return nullptr;
    if (!layer->setupTiles()) {
        status_ = kCCTMXStatusTileOutsideTileset;
        return nullptr;
    }
    return layer;
}

CCTMXLayer* CCTMXTiledMap::layerNamed(const std::string& name) const {
    if (!children_) return nullptr;
    for (uint32_t i = 0; i < children_->count(); ++i) {
        auto* layer = dynamic_cast<CCTMXLayer*>(children_->objectAtIndex(i));
        if (layer && layer->layerName() == name) return layer;
    }
    return nullptr;
}

CCTMXObjectGroup* CCTMXTiledMap::objectGroupNamed(const std::string& name) const {
    for (CCTMXObjectGroup* g : objectGroups_)
        if (g->groupName_ == name) return g;
    return nullptr;
}

const std::string* CCTMXTiledMap::propertyNamed(const std::string& name) const {
    auto it = properties_.find(name);
    return it == properties_.end() ? nullptr : &it->second;
}

const CCTMXProperties* CCTMXTiledMap::propertiesForGID(uint32_t gid) const {
    auto it = tileProperties_.find(gid);
    return it == tileProperties_.end() ? nullptr : &it->second;
}
