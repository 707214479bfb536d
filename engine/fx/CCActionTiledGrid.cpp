/*
 * Moves, shrinks, reorders or hides the separate tiles a picture is cut into, each one a quad with
 * its own four corners. An update takes the original tile, or an empty quad to hide it, and stores
 * the result with setTile, so changes do not build up between frames. The shuffle and turn-off
 * effects draw a random tile order in startWithTarget, and the split effects read the window size
 * there, so it has to run before their update. In the fades, testFunc gives a tile's scale, and
 * that scale decides whether the tile is hidden, shrunk or shown whole. Random values come from
 * rand(), whose state is shared by the whole program.
 */
#include "engine/fx/CCActionTiledGrid.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"

namespace {

// Adds offsets to the x of the four corners, then their y, then (when asked) z.
void shakeQuad(ccQuad3& q, int32_t range, bool z) {
    ccVertex3F* corners[4] = {&q.bl, &q.br, &q.tl, &q.tr};
    // The separate loops fix which rand() result lands on which corner, so merging them would
    // change the picture a given seed produces. Neighbouring tiles get different offsets and come
    // apart.
    for (ccVertex3F* c : corners) c->x += ccfxRandomOffset(range);
    for (ccVertex3F* c : corners) c->y += ccfxRandomOffset(range);
    if (z)
        for (ccVertex3F* c : corners) c->z += ccfxRandomOffset(range);
}

void shuffleOrder(std::vector<int32_t>& order, uint32_t count, int32_t seed) {
    // A seed of -1 continues the current rand() sequence. Another seed makes the order repeatable,
    // but srand also restarts the sequence for other users of rand().
    if (seed != -1) srand(static_cast<unsigned>(seed));
    order.resize(count);
    // Starting from 0 to count - 1 and only swapping keeps the order a permutation, so no tile
    // index is lost or doubled.
    for (uint32_t k = 0; k < count; ++k) order[k] = static_cast<int32_t>(k);
    CCShuffleTiles::shuffle(order.data(), count);
}

}  // namespace

// --------------------------------------------------------------- shaky, shattered

CCShakyTiles3D::CCShakyTiles3D(int32_t range, bool shakeZ, ccGridSize size, float duration)
    : CCTiledGrid3DAction(size, duration), randrange_(range), shakeZ_(shakeZ) {}

CCShakyTiles3D* CCShakyTiles3D::actionWithRange(int32_t range, bool shakeZ, ccGridSize size, float duration) {
    return pf::autoreleased<CCShakyTiles3D>(range, shakeZ, size, duration);
}

pf::Object* CCShakyTiles3D::copy() const {
    return ccfxTagged(new CCShakyTiles3D(randrange_, shakeZ_, gridSize_, duration_), tag_);
}

void CCShakyTiles3D::update(float) {
    // The bounds are exclusive because tiles are counted by cell, not by vertex.
    for (int32_t i = 0; i < gridSize_.x; ++i) {
        for (int32_t j = 0; j < gridSize_.y; ++j) {
            ccQuad3 q = originalTile(ccg(i, j));
            shakeQuad(q, randrange_, shakeZ_);
            setTile(ccg(i, j), q);
        }
    }
}

CCShatteredTiles3D::CCShatteredTiles3D(int32_t range, bool shatterZ, ccGridSize size, float duration)
    : CCTiledGrid3DAction(size, duration), randrange_(range), shatterZ_(shatterZ) {}

CCShatteredTiles3D* CCShatteredTiles3D::actionWithRange(int32_t range, bool shatterZ, ccGridSize size, float duration) {
    return pf::autoreleased<CCShatteredTiles3D>(range, shatterZ, size, duration);
}

pf::Object* CCShatteredTiles3D::copy() const {
    return ccfxTagged(new CCShatteredTiles3D(randrange_, shatterZ_, gridSize_, duration_), tag_);
}

void CCShatteredTiles3D::update(float) {
    // Later updates stop here, so the first random offsets stay as they are instead of trembling
    // like the shaky tiles.
    if (once_) return;
    for (int32_t i = 0; i < gridSize_.x; ++i) {
        for (int32_t j = 0; j < gridSize_.y; ++j) {
            ccQuad3 q = originalTile(ccg(i, j));
            shakeQuad(q, randrange_, shatterZ_);
            setTile(ccg(i, j), q);
        }
    }
    once_ = true;
}

// ---------------------------------------------------------------------- shuffle

CCShuffleTiles::CCShuffleTiles(int32_t seed, ccGridSize size, float duration)
    : CCTiledGrid3DAction(size, duration), seed_(seed) {}

CCShuffleTiles* CCShuffleTiles::actionWithSeed(int32_t seed, ccGridSize size, float duration) {
    return pf::autoreleased<CCShuffleTiles>(seed, size, duration);
}

pf::Object* CCShuffleTiles::copy() const { return ccfxTagged(new CCShuffleTiles(seed_, gridSize_, duration_), tag_); }

void CCShuffleTiles::shuffle(int32_t* array, uint32_t count) {
    // Walks down from the end and swaps each entry with one at or below it. The signed 64-bit
    // index lets a count of 0 start at -1 and skip the loop, where an unsigned one would wrap
    // round.
    for (int64_t k = static_cast<int64_t>(count) - 1; k >= 0; --k) {
        const int64_t j = rand() % (k + 1);
        std::swap(array[k], array[j]);
    }
}

// Tiles are numbered column by column, x * gridSize_.y + y, and the result is the distance in
// cells from pos to its new place. In a 4 x 3 grid, tile (1,2) has index 5; if the order holds 7
// there, the new place is (2,1) and the delta is (1,-1).
ccGridSize CCShuffleTiles::getDelta(ccGridSize pos) const {
    const int32_t n = tilesOrder_[static_cast<size_t>(pos.x) * gridSize_.y + pos.y];
    return {n / gridSize_.y - pos.x, n % gridSize_.y - pos.y};
}

void CCShuffleTiles::startWithTarget(CCNode* target) {
    CCTiledGrid3DAction::startWithTarget(target);
    // Clamping each side at 0 keeps a negative size from turning into a huge unsigned count, or
    // two negative sides into a positive one.
    tilesCount_ = static_cast<uint32_t>(std::max(0, gridSize_.x) * std::max(0, gridSize_.y));
    // The order has to be filled before the loop below, because getDelta looks up each tile in it.
    shuffleOrder(tilesOrder_, tilesCount_, seed_);
    // Starting the action again rebuilds the list instead of adding a second set of tiles.
    tiles_.clear();
    tiles_.reserve(tilesCount_);
    for (int32_t i = 0; i < gridSize_.x; ++i)
        for (int32_t j = 0; j < gridSize_.y; ++j)
            tiles_.push_back(
                {CGPointMake(static_cast<float>(i), static_cast<float>(j)), ccg(i, j), getDelta(ccg(i, j))});
}

void CCShuffleTiles::placeTile(ccGridSize pos, const Tile& t) {
    ccQuad3 q = originalTile(pos);
    CCEffectGrid* grid = ccfxGridOf(target_);
    // Without a grid the step is zero and the tile is written back at its original place.
    const CGPoint step = grid ? grid->step() : CGPoint{};
    // The position is in cells, so the step turns it into a distance, cut toward zero to a whole
    // number. A position of 1.5 with a step of 25 gives 37, and -1.5 gives -37.
    const float dx = static_cast<float>(static_cast<int>(t.position.x * step.x));
    const float dy = static_cast<float>(static_cast<int>(t.position.y * step.y));
    for (ccVertex3F* c : {&q.bl, &q.br, &q.tl, &q.tr}) {
        c->x += dx;
        c->y += dy;
    }
    setTile(pos, q);
}

void CCShuffleTiles::update(float t) {
    for (Tile& tile : tiles_) {
        // The position is an offset from the starting cell: zero at t = 0 and the full delta at t
        // = 1. The tile keeps its slot in the grid, and only its corners travel.
        tile.position = CGPointMake(static_cast<float>(tile.delta.x) * t, static_cast<float>(tile.delta.y) * t);
        placeTile(tile.startPosition, tile);
    }
}

// ----------------------------------------------------------------- tile fades

CCFadeOutTRTiles* CCFadeOutTRTiles::actionWithSize(ccGridSize size, float duration) {
    return pf::autoreleased<CCFadeOutTRTiles>(size, duration);
}

pf::Object* CCFadeOutTRTiles::copy() const { return ccfxTagged(new CCFadeOutTRTiles(gridSize_, duration_), tag_); }

// The fade spreads outward from tile (0,0). In a 10 x 10 grid at t = 0.5, n is 10: tile (0,0)
// gives 0 and is hidden, (2,3) gives 0.5 to the sixth, about 0.016, and (5,5) gives 1 and is still
// whole. At t = 0 the result is 1, which avoids the division by zero and shows every tile.
float CCFadeOutTRTiles::testFunc(ccGridSize pos, float time) const {
    const float n = static_cast<float>(gridSize_.x) * time + static_cast<float>(gridSize_.y) * time;
    if (n == 0.0f) return 1.0f;
    return powf(static_cast<float>(pos.x + pos.y) / n, 6);
}

void CCFadeOutTRTiles::turnOnTile(ccGridSize pos) { setTile(pos, originalTile(pos)); }

// All four corners fall on one point, so the quad has no area and nothing of it is drawn.
void CCFadeOutTRTiles::turnOffTile(ccGridSize pos) { setTile(pos, ccQuad3{}); }

void CCFadeOutTRTiles::transformTile(ccGridSize pos, float distance) {
    ccQuad3 q = originalTile(pos);
    CCEffectGrid* grid = ccfxGridOf(target_);
    const CGPoint step = grid ? grid->step() : CGPoint{};
    // Each side moves in by half of what is lost, so the tile shrinks about its own centre. With a
    // step of 32 and a distance of 0.25 the inset is 12 per side, which leaves 8, a quarter of the
    // width.
    const float dx = (step.x / 2) * (1.0f - distance);
    const float dy = (step.y / 2) * (1.0f - distance);
    q.bl.x += dx, q.bl.y += dy;
    q.br.x -= dx, q.br.y += dy;
    q.tl.x += dx, q.tl.y -= dy;
    q.tr.x -= dx, q.tr.y -= dy;
    setTile(pos, q);
}

void CCFadeOutTRTiles::update(float t) {
    for (int32_t i = 0; i < gridSize_.x; ++i) {
        for (int32_t j = 0; j < gridSize_.y; ++j) {
            const float d = testFunc(ccg(i, j), t);
            // The sixth power drops steeply below 1, so only a narrow band of tiles is visibly
            // shrinking between the hidden and the whole ones.
            if (d == 0)
                turnOffTile(ccg(i, j));
            else if (d < 1)
                transformTile(ccg(i, j), d);
            else
                turnOnTile(ccg(i, j));
        }
    }
}

CCFadeOutBLTiles* CCFadeOutBLTiles::actionWithSize(ccGridSize size, float duration) {
    return pf::autoreleased<CCFadeOutBLTiles>(size, duration);
}

pf::Object* CCFadeOutBLTiles::copy() const { return ccfxTagged(new CCFadeOutBLTiles(gridSize_, duration_), tag_); }

// Here the tiles farthest from (0,0) go first. In a 10 x 10 grid at t = 0.75 the numerator is 5,
// so (5,5) is down to about 0.016 while (2,3) is still 1. Tile (0,0) would divide by zero and gets
// 1 at any time.
float CCFadeOutBLTiles::testFunc(ccGridSize pos, float time) const {
    const int32_t n = pos.x + pos.y;
    if (n == 0) return 1.0f;
    return powf((static_cast<float>(gridSize_.x) * (1.0f - time) + static_cast<float>(gridSize_.y) * (1.0f - time)) /
                    static_cast<float>(n),
                6);
}

CCFadeOutUpTiles* CCFadeOutUpTiles::actionWithSize(ccGridSize size, float duration) {
    return pf::autoreleased<CCFadeOutUpTiles>(size, duration);
}

pf::Object* CCFadeOutUpTiles::copy() const { return ccfxTagged(new CCFadeOutUpTiles(gridSize_, duration_), tag_); }

// Only the row counts, so a whole row shrinks together, starting with row 0. Rows at or above
// gridSize_.y * time are still whole.
float CCFadeOutUpTiles::testFunc(ccGridSize pos, float time) const {
    const float n = static_cast<float>(gridSize_.y) * time;
    if (n == 0.0f) return 1.0f;
    return powf(static_cast<float>(pos.y) / n, 6);
}

// Closes the tile from below and above and leaves x alone, so a row narrows into a strip without
// gaps between its columns.
void CCFadeOutUpTiles::transformTile(ccGridSize pos, float distance) {
    ccQuad3 q = originalTile(pos);
    CCEffectGrid* grid = ccfxGridOf(target_);
    const float dy = (grid ? grid->step().y / 2 : 0.0f) * (1.0f - distance);
    q.bl.y += dy, q.br.y += dy;
    q.tl.y -= dy, q.tr.y -= dy;
    setTile(pos, q);
}

CCFadeOutDownTiles* CCFadeOutDownTiles::actionWithSize(ccGridSize size, float duration) {
    return pf::autoreleased<CCFadeOutDownTiles>(size, duration);
}

pf::Object* CCFadeOutDownTiles::copy() const { return ccfxTagged(new CCFadeOutDownTiles(gridSize_, duration_), tag_); }

// The same idea from the other end: the highest row shrinks first, and row 0 gets 1 because it
// cannot be a divisor.
float CCFadeOutDownTiles::testFunc(ccGridSize pos, float time) const {
    if (pos.y == 0) return 1.0f;
    return powf(static_cast<float>(gridSize_.y) * (1.0f - time) / static_cast<float>(pos.y), 6);
}

// -------------------------------------------------------------------- turn off

CCTurnOffTiles::CCTurnOffTiles(int32_t seed, ccGridSize size, float duration)
    : CCTiledGrid3DAction(size, duration), seed_(seed) {}

CCTurnOffTiles* CCTurnOffTiles::actionWithSize(ccGridSize size, float duration) {
    return pf::autoreleased<CCTurnOffTiles>(size, duration);
}

CCTurnOffTiles* CCTurnOffTiles::actionWithSeed(int32_t seed, ccGridSize size, float duration) {
    return pf::autoreleased<CCTurnOffTiles>(seed, size, duration);
}

pf::Object* CCTurnOffTiles::copy() const { return ccfxTagged(new CCTurnOffTiles(seed_, gridSize_, duration_), tag_); }

void CCTurnOffTiles::startWithTarget(CCNode* target) {
    CCTiledGrid3DAction::startWithTarget(target);
    tilesCount_ = static_cast<uint32_t>(std::max(0, gridSize_.x) * std::max(0, gridSize_.y));
    shuffleOrder(tilesOrder_, tilesCount_, seed_);
}

void CCTurnOffTiles::turnOnTile(ccGridSize pos) { setTile(pos, originalTile(pos)); }

void CCTurnOffTiles::turnOffTile(ccGridSize pos) { setTile(pos, ccQuad3{}); }

void CCTurnOffTiles::update(float t) {
    // The product is cut to a whole number of tiles: 12 tiles at t = 0.5 give 6 hidden ones.
    const auto l = static_cast<uint32_t>(t * static_cast<float>(tilesCount_));
    for (uint32_t k = 0; k < tilesCount_; ++k) {
        const int32_t n = tilesOrder_[k];
        // Undoes the column-by-column numbering. A tile count above 0 means gridSize_.y is
        // positive, so the division is valid inside this loop.
        const ccGridSize pos = ccg(n / gridSize_.y, n % gridSize_.y);
        // The order stays fixed during the run, so a hidden tile stays hidden as t grows. Writing
        // the others too brings tiles back if t goes down.
        if (k < l)
            turnOffTile(pos);
        else
            turnOnTile(pos);
    }
}

// ---------------------------------------------------------------- waves, jumps

CCWavesTiles3D::CCWavesTiles3D(int32_t waves, float amplitude, ccGridSize size, float duration)
    : CCTiledGrid3DAction(size, duration), CCAmplitudeHolder(amplitude), waves_(waves) {}

CCWavesTiles3D* CCWavesTiles3D::actionWithWaves(int32_t waves, float amplitude, ccGridSize size, float duration) {
    return pf::autoreleased<CCWavesTiles3D>(waves, amplitude, size, duration);
}

pf::Object* CCWavesTiles3D::copy() const {
    return ccfxTagged(new CCWavesTiles3D(waves_, amplitude_, gridSize_, duration_), tag_);
}

void CCWavesTiles3D::update(float t) {
    for (int32_t i = 0; i < gridSize_.x; ++i) {
        for (int32_t j = 0; j < gridSize_.y; ++j) {
            ccQuad3 q = originalTile(ccg(i, j));
            // One phase, taken from the bottom left corner, serves all four corners, so a tile
            // rises flat instead of bending. The height replaces the original z rather than adding
            // to it.
            const float z = sinf(t * ccPi * waves_ * 2 + (q.bl.y + q.bl.x) * 0.01f) * amplitude_ * amplitudeRate_;
            q.bl.z = q.br.z = q.tl.z = q.tr.z = z;
            setTile(ccg(i, j), q);
        }
    }
}

CCJumpTiles3D::CCJumpTiles3D(int32_t jumps, float amplitude, ccGridSize size, float duration)
    : CCTiledGrid3DAction(size, duration), CCAmplitudeHolder(amplitude), jumps_(jumps) {}

CCJumpTiles3D* CCJumpTiles3D::actionWithJumps(int32_t jumps, float amplitude, ccGridSize size, float duration) {
    return pf::autoreleased<CCJumpTiles3D>(jumps, amplitude, size, duration);
}

pf::Object* CCJumpTiles3D::copy() const {
    return ccfxTagged(new CCJumpTiles3D(jumps_, amplitude_, gridSize_, duration_), tag_);
}

void CCJumpTiles3D::update(float t) {
    const float sinz = sinf(ccPi * t * jumps_ * 2) * amplitude_ * amplitudeRate_;
    // Adding 1 inside the bracket shifts the sine by pi, so sinz2 is the opposite of sinz. With
    // one jump, amplitude 40, rate 1 and t = 0.25, the two are 40 and -40.
    const float sinz2 = sinf(ccPi * (t * jumps_ * 2 + 1)) * amplitude_ * amplitudeRate_;
    for (int32_t i = 0; i < gridSize_.x; ++i) {
        for (int32_t j = 0; j < gridSize_.y; ++j) {
            ccQuad3 q = originalTile(ccg(i, j));
            // The parity of i + j forms a checkerboard, so tiles that share a side move in
            // opposite directions.
            const float dz = ((i + j) % 2 == 0) ? sinz : sinz2;
            q.bl.z += dz, q.br.z += dz, q.tl.z += dz, q.tr.z += dz;
            setTile(ccg(i, j), q);
        }
    }
}

// ----------------------------------------------------------------------- split

CCSplitRows::CCSplitRows(int32_t rows, float duration) : CCTiledGrid3DAction(ccg(1, rows), duration), rows_(rows) {}

CCSplitRows* CCSplitRows::actionWithRows(int32_t rows, float duration) {
    return pf::autoreleased<CCSplitRows>(rows, duration);
}

pf::Object* CCSplitRows::copy() const { return ccfxTagged(new CCSplitRows(rows_, duration_), tag_); }

void CCSplitRows::startWithTarget(CCNode* target) {
    CCTiledGrid3DAction::startWithTarget(target);
    // Taken once at the start and in pixels, so a window resized during the run does not change
    // the distance.
    winSize_ = CCDirector::sharedDirector()->winSizeInPixels();
}

void CCSplitRows::update(float t) {
    for (int32_t j = 0; j < gridSize_.y; ++j) {
        ccQuad3 q = originalTile(ccg(0, j));
        // Even rows go left and odd rows go right. With a window 480 wide, t = 0.5 moves them by
        // -240 and 240, and at t = 1 each row has moved a full window width.
        const float direction = (j % 2 == 0) ? -1.0f : 1.0f;
        const float dx = direction * winSize_.width * t;
        q.bl.x += dx, q.br.x += dx, q.tl.x += dx, q.tr.x += dx;
        setTile(ccg(0, j), q);
    }
}

CCSplitCols::CCSplitCols(int32_t cols, float duration) : CCTiledGrid3DAction(ccg(cols, 1), duration), cols_(cols) {}

CCSplitCols* CCSplitCols::actionWithCols(int32_t cols, float duration) {
    return pf::autoreleased<CCSplitCols>(cols, duration);
}

pf::Object* CCSplitCols::copy() const { return ccfxTagged(new CCSplitCols(cols_, duration_), tag_); }

void CCSplitCols::startWithTarget(CCNode* target) {
    CCTiledGrid3DAction::startWithTarget(target);
    winSize_ = CCDirector::sharedDirector()->winSizeInPixels();
}

void CCSplitCols::update(float t) {
    for (int32_t i = 0; i < gridSize_.x; ++i) {
        ccQuad3 q = originalTile(ccg(i, 0));
        // Even columns go down and odd ones up, each covering the full window height by t = 1.
        const float direction = (i % 2 == 0) ? -1.0f : 1.0f;
        const float dy = direction * winSize_.height * t;
        q.bl.y += dy, q.br.y += dy, q.tl.y += dy, q.tr.y += dy;
        setTile(ccg(i, 0), q);
    }
}
