// The node that shows a TMX map: one CCTMXLayer child per visible layer. A
// layer is a sprite batch node whose atlas holds one quad per non-empty cell;
// a cell gets a sprite only when asked for (tileAt). A sorted index maps each
// quad to its cell, so single tiles can be set, replaced and removed while the
// atlas stays in drawing order.
//
// A layer draws from one tileset, the last one some of its GIDs reach; cells
// holding tiles of an earlier tileset stay in the map but draw nothing. A map
// whose description reports a problem (CCTMXMapInfo::status), whose layers use
// GIDs past the end of their tileset, or which has tiles and no tileset is
// refused: the initialiser fails and status() tells why.
#pragma once

#include <string>
#include <vector>

#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteBatchNode.h"
#include "engine/fx/CCTMXXMLParser.h"

class CCTMXLayer : public CCSpriteBatchNode {
public:
    PF_CLASS(CCTMXLayer)
    CCTMXLayer() = default;
    ~CCTMXLayer() override;

    static CCTMXLayer* layerWithTilesetInfo(CCTMXTilesetInfo* tileset, CCTMXLayerInfo* layer, CCTMXMapInfo* map);
    bool initWithTilesetInfo(CCTMXTilesetInfo* tileset, CCTMXLayerInfo* layer, CCTMXMapInfo* map);
    // Fills the atlas from the tile data; false (kCCTMXStatusTileOutsideTileset)
    // when a GID lies past the end of the tileset. GIDs below the tileset's
    // first (tiles of another tileset) get empty quads.
    bool setupTiles();

    // Cells outside the layer, or a layer whose map was released, give nullptr / 0
    // and are left alone by the setters.
    CCSprite* tileAt(CGPoint pos);
    uint32_t tileGIDAt(CGPoint pos) const;
    void setTileGID(uint32_t gid, CGPoint pos);
    void removeTileAt(CGPoint pos);
    // In pixels.
    CGPoint positionAt(CGPoint pos) const;
    const std::string* propertyNamed(const std::string& name) const;
    void releaseMap();

    using CCNode::addChild;
    // Tiles come only through tileAt and setTileGID.
    void addChild(CCNode*, int32_t, int32_t) override {}
    // A tile sprite: its cell becomes empty.
    void removeChild(CCNode* child, bool cleanup) override;
    void draw() override;

    const std::string& layerName() const { return layerName_; }
    CGSize layerSize() const { return layerSize_; }
    CGSize mapTileSize() const { return mapTileSize_; }
    CCTMXTilesetInfo* tileset() const { return tileset_; }
    uint32_t layerOrientation() const { return layerOrientation_; }
    const CCTMXProperties& properties() const { return properties_; }
    const std::vector<uint32_t>& tiles() const { return tiles_; }
    const std::vector<uint32_t>& atlasIndexArray() const { return atlasIndexArray_; }
    uint32_t minGID() const { return minGID_; }
    uint32_t maxGID() const { return maxGID_; }
    float vertexZForPos(CGPoint pos) const;

    // A quad from the sprite at the index, without making it a child.
    void addQuadFromSprite(CCSprite* sprite, uint32_t index);
    // A child whose quad is already in the atlas at `index`.
    void addSpriteWithoutQuad(CCSprite* sprite, uint32_t index, int32_t tag);

private:
    bool inside(CGPoint pos) const;
    uint32_t cellIndex(CGPoint pos) const;
    // Where the cell's quad sits in the atlas (binary search); ~0u when absent.
    uint32_t atlasIndexForExistantZ(uint32_t z) const;
    uint32_t atlasIndexForNewZ(uint32_t z) const;
    // The tile's rectangle in the tileset image; empty for a GID of another tileset.
    CGRect tileRect(uint32_t gid) const;
    void prepareTile(CCSprite* sprite, uint32_t gid, CGPoint pos);
    CCSprite* reusedTile(uint32_t gid, CGPoint pos);
    void appendTileForGID(uint32_t gid, CGPoint pos);
    void insertTileForGID(uint32_t gid, CGPoint pos);
    void updateTileForGID(uint32_t gid, CGPoint pos);
    // Shifts the atlas index of every tile sprite at or after `from` by `delta`.
    void shiftSprites(uint32_t from, int delta);
    void parseInternalProperties();

    pf::Ref<CCTMXTilesetInfo> tileset_;
    std::string layerName_;
    CGSize layerSize_{};
    CGSize mapTileSize_{};
    std::vector<uint32_t> tiles_;
    uint32_t layerOrientation_ = CCTMXOrientationOrtho;
    CCTMXProperties properties_;
    uint8_t opacity_ = 255;
    uint32_t minGID_ = 0;
    uint32_t maxGID_ = 0;
    int32_t vertexZvalue_ = 0;
    bool useAutomaticVertexZ_ = false;
    float alphaFuncValue_ = 0.0f;
    pf::Ref<CCSprite> reusedTile_;
    std::vector<uint32_t> atlasIndexArray_;
    bool released_ = false;
};

class CCTMXTiledMap : public CCNode {
public:
    PF_CLASS(CCTMXTiledMap)
    static CCTMXTiledMap* tiledMapWithTMXFile(const std::string& file);
    bool initWithTMXFile(const std::string& file);

    CCTMXLayer* layerNamed(const std::string& name) const;
    CCTMXObjectGroup* objectGroupNamed(const std::string& name) const;
    CCTMXObjectGroup* groupNamed(const std::string& name) const { return objectGroupNamed(name); }
    const std::string* propertyNamed(const std::string& name) const;
    const CCTMXProperties* propertiesForGID(uint32_t gid) const;

    CGSize mapSize() const { return mapSize_; }
    CGSize tileSize() const { return tileSize_; }
    int32_t mapOrientation() const { return mapOrientation_; }
    const std::vector<pf::Ref<CCTMXObjectGroup>>& objectGroups() const { return objectGroups_; }
    const CCTMXProperties& properties() const { return properties_; }
    CCTMXStatus status() const { return status_; }

private:
    CCTMXLayer* parseLayer(CCTMXLayerInfo* layer, CCTMXMapInfo* map);
    CCTMXTilesetInfo* tilesetForLayer(CCTMXLayerInfo* layer, CCTMXMapInfo* map) const;

    CGSize mapSize_{};
    CGSize tileSize_{};
    int32_t mapOrientation_ = CCTMXOrientationOrtho;
    std::vector<pf::Ref<CCTMXObjectGroup>> objectGroups_;
    CCTMXProperties properties_;
    std::map<uint32_t, CCTMXProperties> tileProperties_;
    CCTMXStatus status_ = kCCTMXStatusOK;
};
