// The TMX tile-map format: CCTMXMapInfo reads a map file (orthogonal,
// isometric or hexagonal; tile layers, tilesets, object groups, properties)
// into plain descriptions. Layer data is base64 text, optionally gzip or zlib
// compressed, one little-endian 32-bit GID per cell, the top row first.
//
// XML errors stop the reading and leave what was read. Layer data that cannot
// be decoded, is shorter than the layer, or belongs to a layer too large to
// hold leaves that layer without tiles and is reported in status().
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

using CCTMXProperties = std::map<std::string, std::string>;

enum {
    CCTMXOrientationOrtho = 0,
    CCTMXOrientationHex = 1,
    CCTMXOrientationIso = 2,
};

// What went wrong with a map; kCCTMXStatusOK when nothing did.
enum CCTMXStatus {
    kCCTMXStatusOK = 0,
    kCCTMXStatusLayerDataUnreadable = 1,  // not base64, or a corrupt or truncated stream
    kCCTMXStatusLayerDataShort = 2,       // fewer GIDs than cells
    kCCTMXStatusLayerTooLarge = 3,        // more cells than a layer may hold
    kCCTMXStatusTileOutsideTileset = 4,   // a GID past the last tile of its tileset (tiled map)
    kCCTMXStatusNoTileset = 5,            // a layer with tiles and no tileset (tiled map)
};

// Cells a layer may hold: 4096 x 4096.
inline constexpr uint64_t kCCTMXMaxLayerCells = 4096ull * 4096ull;

class CCTMXLayerInfo : public pf::Object {
public:
    PF_CLASS(CCTMXLayerInfo)
    std::string name_;
    CGSize layerSize_{};
    // width x height GIDs, top row first; empty when the data was not read.
    std::vector<uint32_t> tiles_;
    bool visible_ = true;
    uint8_t opacity_ = 255;
    bool ownTiles_ = true;
    uint32_t minGID_ = 100000;
    uint32_t maxGID_ = 0;
    CCTMXProperties properties_;
    CGPoint offset_{};
};

class CCTMXTilesetInfo : public pf::Object {
public:
    PF_CLASS(CCTMXTilesetInfo)
    std::string name_;
    uint32_t firstGid_ = 0;
    CGSize tileSize_{};
    uint32_t spacing_ = 0;
    uint32_t margin_ = 0;
    std::string sourceImage_;
    CGSize imageSize_{};

    // The tile's rectangle in the image, in pixels.
    CGRect rectForGID(uint32_t gid) const;
    // Tiles the image holds (0 while the image size is not known).
    uint32_t tileCount() const;
};

// An object: "name", "type", "x", "y" (pixels, origin bottom-left, as decimal
// text), "width", "height" and one entry per property.
using CCTMXObject = std::map<std::string, std::string>;

class CCTMXObjectGroup : public pf::Object {
public:
    PF_CLASS(CCTMXObjectGroup)
    std::string groupName_;
    CGPoint positionOffset_{};
    std::vector<CCTMXObject> objects_;
    CCTMXProperties properties_;

    // The first object with that "name"; nullptr when none.
    const CCTMXObject* objectNamed(const std::string& name) const;
    // The property's value, or nullptr.
    const std::string* propertyNamed(const std::string& name) const;
};

class CCTMXMapInfo : public pf::Object {
public:
    PF_CLASS(CCTMXMapInfo)
    static CCTMXMapInfo* formatWithTMXFile(const std::string& file);
    bool initWithTMXFile(const std::string& file);
    // Reads a map or tileset file into this description.
    void parseXMLFile(const std::string& file);

    int32_t orientation() const { return orientation_; }
    CGSize mapSize() const { return mapSize_; }
    CGSize tileSize() const { return tileSize_; }
    const std::string& filename() const { return filename_; }
    const std::vector<pf::Ref<CCTMXLayerInfo>>& layers() const { return layers_; }
    const std::vector<pf::Ref<CCTMXTilesetInfo>>& tilesets() const { return tilesets_; }
    const std::vector<pf::Ref<CCTMXObjectGroup>>& objectGroups() const { return objectGroups_; }
    const CCTMXProperties& properties() const { return properties_; }
    const std::map<uint32_t, CCTMXProperties>& tileProperties() const { return tileProperties_; }
    // The first problem met, if any.
    CCTMXStatus status() const { return status_; }

    // The parser's events (public for the XML reader's callbacks).
    void startElement(const std::string& name, const std::map<std::string, std::string>& attributes);
    void endElement(const std::string& name);
    void characters(const char* text, int length);

private:
    void parseBuffer(const char* bytes, size_t length);
    void fail(CCTMXStatus status) {
        if (status_ == kCCTMXStatusOK) status_ = status;
    }

    std::string currentString_;
    bool storingCharacters_ = false;
    int32_t layerAttribs_ = 1;
    int32_t parentElement_ = 0;
    uint32_t parentGID_ = 0;
    std::string filename_;
    int32_t orientation_ = CCTMXOrientationOrtho;
    CGSize mapSize_{};
    CGSize tileSize_{};
    std::vector<pf::Ref<CCTMXLayerInfo>> layers_;
    std::vector<pf::Ref<CCTMXTilesetInfo>> tilesets_;
    std::vector<pf::Ref<CCTMXObjectGroup>> objectGroups_;
    CCTMXProperties properties_;
    std::map<uint32_t, CCTMXProperties> tileProperties_;
    CCTMXStatus status_ = kCCTMXStatusOK;
    // Files being read, for refusing a tileset that includes itself.
    std::vector<std::string> openFiles_;
    uint32_t pendingFirstGid_ = 0;
    // What properties belonged to before the tile element being read.
    int32_t parentBeforeTile_ = 0;
};
