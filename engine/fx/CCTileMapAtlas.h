// A tile map whose layout is a 24-bit TGA image: each pixel is a cell and its
// red value picks the tile (0 = empty). The tiles come from one tile sheet cut
// into equal items; one quad per non-empty cell, numbered column by column.
// Cell (0, 0) is the bottom-left pixel.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "engine/core/labels/CCAtlasNode.h"
#include "engine/fx/TGAlib.h"

class CCTileMapAtlas : public CCAtlasNode {
public:
    PF_CLASS(CCTileMapAtlas)
    CCTileMapAtlas() = default;
    ~CCTileMapAtlas() override;

    // Throws "TileMapAtlasLoadTGA: TileMapAtas cannot load TGA file" (see
    // ccfxRaise) when the map cannot be read or is not a 24-bit image.
    static CCTileMapAtlas* tileMapAtlasWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth,
                                                    int tileHeight);
    bool initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);

    // The cell's R, G, B; black for a cell outside the map or after releaseMap.
    ccColor3B tileAt(int x, int y) const;
    // Changes a non-empty cell; empty or outside cells are left alone.
    void setTile(ccColor3B tile, int x, int y);
    void releaseMap();

    const sImageTGA* tgaInfo() const { return tgaInfo_; }
    int32_t itemsToRender() const { return itemsToRender_; }
    // The cell's quad, or -1.
    int atlasIndexAt(int x, int y) const;

    void updateAtlasValues() override;

private:
    bool loadTGAfile(const std::string& file);
    void calculateItemsToRender();
    void updateAtlasValueAt(int x, int y, ccColor3B value, uint32_t index);
    bool inside(int x, int y) const;
    const uint8_t* cell(int x, int y) const;

    sImageTGA* tgaInfo_ = nullptr;
    std::map<std::pair<int, int>, uint32_t> posToAtlasIndex_;
    int32_t itemsToRender_ = 0;
};
