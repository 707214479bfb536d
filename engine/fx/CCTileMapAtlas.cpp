/*
 * Turns the red channel of a loaded image into textured quads and keeps an index from each drawn
 * cell to its quad. Initialising loads the image, counts its non-empty cells, passes that count to
 * the base class as the number of quads, and only then fills quads and index. Later edits go
 * through setTile, which changes the pixels in memory and refreshes one quad through the index, so
 * pixels, index and atlas have to stay in step.
 */
#include "engine/fx/CCTileMapAtlas.h"

#include "engine/core/base/CCFileUtils.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureAtlas.h"
#include "engine/fx/CCGrid.h"

CCTileMapAtlas::~CCTileMapAtlas() { tgaFreeImage(tgaInfo_); }

CCTileMapAtlas* CCTileMapAtlas::tileMapAtlasWithTileFile(const std::string& tile, const std::string& mapFile,
                                                         int tileWidth, int tileHeight) {
    pf::Ref<CCTileMapAtlas> map = pf::make<CCTileMapAtlas>();  // let go of if the initialiser throws
    if (!map->initWithTileFile(tile, mapFile, tileWidth, tileHeight)) return nullptr;
    return pf::autoreleaseNew(map.detach());
}

bool CCTileMapAtlas::initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth,
                                      int tileHeight) {
    if (!loadTGAfile(mapFile)) ccfxRaise("TileMapAtlasLoadTGA", "TileMapAtas cannot load TGA file");
    // Has to run before the base initialiser below, which takes the count.
    calculateItemsToRender();
    if (tileWidth <= 0 || tileHeight <= 0) return false;
    if (!CCAtlasNode::initWithTileFile(tile, static_cast<uint32_t>(tileWidth), static_cast<uint32_t>(tileHeight),
                                       static_cast<uint32_t>(itemsToRender_)))
        return false;
    // A repeated initialisation would otherwise keep cells of the previous map.
    posToAtlasIndex_.clear();
    updateAtlasValues();
    setContentSizeInPixels(CGSizeMake(float(itemWidth()) * tgaInfo_->width, float(itemHeight()) * tgaInfo_->height));
    return true;
}

bool CCTileMapAtlas::loadTGAfile(const std::string& file) {
    // The pointer is overwritten next, so an image from an earlier load is freed first.
    tgaFreeImage(tgaInfo_);
    tgaInfo_ = tgaOpenImage(CCFileUtils::fullPathFromRelativePath(file).c_str());
    // Cells are read as three bytes each.
    return tgaInfo_ && tgaInfo_->status == TGA_OK && tgaInfo_->pixelDepth == 24;
}

bool CCTileMapAtlas::inside(int x, int y) const {
    return tgaInfo_ && tgaInfo_->imageData && x >= 0 && y >= 0 && x < tgaInfo_->width && y < tgaInfo_->height;
}

const uint8_t* CCTileMapAtlas::cell(int x, int y) const {
    // Rows lie one after another, three bytes per cell: in a map 10 wide, cell (2, 1) starts at
    // byte (2 + 10) * 3 = 36. Nothing is checked here; callers pass coordinates that inside()
    // accepted or that come from loops over the image size.
    return tgaInfo_->imageData + (static_cast<size_t>(x) + static_cast<size_t>(y) * tgaInfo_->width) * 3;
}

// Tests the same byte as updateAtlasValues, so the count matches the quads filled there.
void CCTileMapAtlas::calculateItemsToRender() {
    itemsToRender_ = 0;
    for (int x = 0; x < tgaInfo_->width; ++x)
        for (int y = 0; y < tgaInfo_->height; ++y)
            if (cell(x, y)[0]) ++itemsToRender_;
}

ccColor3B CCTileMapAtlas::tileAt(int x, int y) const {
    if (!inside(x, y)) return {0, 0, 0};
    const uint8_t* c = cell(x, y);
    return {c[0], c[1], c[2]};
}

int CCTileMapAtlas::atlasIndexAt(int x, int y) const {
    auto it = posToAtlasIndex_.find({x, y});
    return it == posToAtlasIndex_.end() ? -1 : static_cast<int>(it->second);
}

void CCTileMapAtlas::setTile(ccColor3B tile, int x, int y) {
    if (!inside(x, y)) return;
    uint8_t* c = tgaInfo_->imageData + (static_cast<size_t>(x) + static_cast<size_t>(y) * tgaInfo_->width) * 3;
    // An empty cell was not counted and has no quad, so it cannot be filled later.
    if (c[0] == 0) {
        ccLog("CCTileMapAtlas: cannot set tile at empty position");
        return;
    }
    c[0] = tile.r, c[1] = tile.g, c[2] = tile.b;
    const int index = atlasIndexAt(x, y);
    if (index >= 0) updateAtlasValueAt(x, y, tile, static_cast<uint32_t>(index));
}

void CCTileMapAtlas::updateAtlasValueAt(int x, int y, ccColor3B value, uint32_t index) {
    const uint32_t n = itemsPerRow();
    if (n == 0) return;
    const float iw = static_cast<float>(itemWidth()), ih = static_cast<float>(itemHeight());
    const float tw = static_cast<float>(texture()->pixelsWide()), th = static_cast<float>(texture()->pixelsHigh());
    // The red value counts tiles row by row from the top left of the sheet. With 16 items per row,
    // 35 gives column 3, row 2; for 32-pixel items in a 512-pixel square texture, left is 96 / 512
    // = 0.1875 and top is 64 / 512 = 0.125.
    const uint32_t column = value.r % n, row = value.r / n;
    const float left = column * iw / tw, right = left + iw / tw;
    const float top = row * ih / th, bottom = top + ih / th;
    ccV3F_C4B_T2F_Quad quad{};
    quad.bl.vertices = {x * iw, y * ih, 0};
    quad.bl.texCoords = {left, bottom};
    quad.tl.vertices = {x * iw, (y + 1) * ih, 0};
    quad.tl.texCoords = {left, top};
    quad.br.vertices = {(x + 1) * iw, y * ih, 0};
    quad.br.texCoords = {right, bottom};
    quad.tr.vertices = {(x + 1) * iw, (y + 1) * ih, 0};
    quad.tr.texCoords = {right, top};
    const ccColor4B white{255, 255, 255, 255};
    quad.bl.colors = quad.br.colors = quad.tl.colors = quad.tr.colors = white;
    textureAtlas()->updateQuad(quad, index);
}

void CCTileMapAtlas::updateAtlasValues() {
    if (!tgaInfo_ || !tgaInfo_->imageData) return;
    uint32_t total = 0;
    for (int x = 0; x < tgaInfo_->width; ++x) {
        for (int y = 0; y < tgaInfo_->height; ++y) {
            // Keeps the quad number below the count the atlas was set up with. The break leaves
            // only the inner loop, but later columns then stop at once.
            if (total >= static_cast<uint32_t>(itemsToRender_)) break;
            const ccColor3B value = tileAt(x, y);
            if (value.r != 0) {
                updateAtlasValueAt(x, y, value, total);
                posToAtlasIndex_[{x, y}] = total;
                ++total;
            }
        }
    }
    setQuadsToDraw(total);
}

void CCTileMapAtlas::releaseMap() {
    tgaFreeImage(tgaInfo_);
    // The null pointer makes later reads, edits and refreshes return early, and keeps the
    // destructor from freeing the image again. The quads are left as they are.
    tgaInfo_ = nullptr;
    posToAtlasIndex_.clear();
}
