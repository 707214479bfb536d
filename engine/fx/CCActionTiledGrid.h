// Tiled grid effects: move, lift, shrink, shuffle or hide the tiles of a
// CCTiledGrid3D. The random ones draw from rand(); the shuffle and the
// turn-off seed it with srand(seed) unless the seed is -1.
#pragma once

#include <vector>

#include "engine/fx/CCActionGrid.h"

// Keeps no record between updates: its only fields are the two settings given at construction,
// whereas CCShatteredTiles3D carries a flag because it must act once. The settings have no
// default, so the constructor has to supply both.
class CCShakyTiles3D : public CCTiledGrid3DAction {
public:
    PF_CLASS(CCShakyTiles3D)
    CCShakyTiles3D(int32_t range, bool shakeZ, ccGridSize size, float duration);
    static CCShakyTiles3D* actionWithRange(int32_t range, bool shakeZ, ccGridSize size, float duration);
    pf::Object* copy() const override;
    void update(float t) override;

private:
    int32_t randrange_;
    bool shakeZ_;
};

// Throws the tiles once, at the first update, and leaves them there.
class CCShatteredTiles3D : public CCTiledGrid3DAction {
public:
    PF_CLASS(CCShatteredTiles3D)
    CCShatteredTiles3D(int32_t range, bool shatterZ, ccGridSize size, float duration);
    static CCShatteredTiles3D* actionWithRange(int32_t range, bool shatterZ, ccGridSize size, float duration);
    pf::Object* copy() const override;
    void update(float t) override;

private:
    int32_t randrange_;
    // Starts false, so a newly constructed action still has its one throw ahead of it. An object
    // whose flag is already true would leave the tiles as they are.
    bool once_ = false;
    bool shatterZ_;
};

// Record kept per tile while the shuffle runs. startPosition and delta are whole grid cells, while
// position is floating point and can therefore hold places between cells.
struct Tile {
    CGPoint position;
    ccGridSize startPosition;
    ccGridSize delta;
};

// The seed matters beyond this class: srand resets the one generator that the whole process
// shares, so starting a seeded shuffle also changes what later rand() calls elsewhere return.
class CCShuffleTiles : public CCTiledGrid3DAction {
public:
    PF_CLASS(CCShuffleTiles)
    CCShuffleTiles(int32_t seed, ccGridSize size, float duration);
    static CCShuffleTiles* actionWithSeed(int32_t seed, ccGridSize size, float duration);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;

    // Fisher-Yates from the end with rand() % (k + 1).
    static void shuffle(int32_t* array, uint32_t count);
    ccGridSize getDelta(ccGridSize pos) const;
    void placeTile(ccGridSize pos, const Tile& t);
    // Hands out a reference to the member itself, not a copy. It shows later changes to the order
    // and must not be used after the action is destroyed.
    const std::vector<int32_t>& tilesOrder() const { return tilesOrder_; }

private:
    // With -1 the order depends on how many numbers were drawn before. Any other value makes the
    // order repeat from run to run with the same C library and tile count.
    int32_t seed_;
    uint32_t tilesCount_ = 0;
    std::vector<int32_t> tilesOrder_;
    std::vector<Tile> tiles_;
};

// Shrinks the tiles towards the top right, the nearest to the origin first.
class CCFadeOutTRTiles : public CCTiledGrid3DAction {
public:
    PF_CLASS(CCFadeOutTRTiles)
    using CCTiledGrid3DAction::CCTiledGrid3DAction;
    // Static, so it can't be overridden. Each subclass declares its own, because otherwise the
    // name would resolve to this one, whose return type is the base class.
    static CCFadeOutTRTiles* actionWithSize(ccGridSize size, float duration);
    // Overridden again in each subclass. One that left it out would fall back to its parent's
    // copy, and with it to the parent's direction of fading.
    pf::Object* copy() const override;
    void update(float t) override;
    // The point where the directions differ: each subclass overrides it, while update is declared
    // only in this class and is shared by them all.
    virtual float testFunc(ccGridSize pos, float time) const;
    void turnOnTile(ccGridSize pos);
    void turnOffTile(ccGridSize pos);
    // Virtual apart from testFunc, so the way a half-faded tile is shaped can change independently
    // of the order in which tiles fade. turnOnTile and turnOffTile are not virtual and stay the
    // same for every direction.
    virtual void transformTile(ccGridSize pos, float distance);
};

// Changes only the test; the shape of a partly faded tile comes from CCFadeOutTRTiles.
class CCFadeOutBLTiles : public CCFadeOutTRTiles {
public:
    PF_CLASS(CCFadeOutBLTiles)
    using CCFadeOutTRTiles::CCFadeOutTRTiles;
    static CCFadeOutBLTiles* actionWithSize(ccGridSize size, float duration);
    pf::Object* copy() const override;
    float testFunc(ccGridSize pos, float time) const override;
};

// Replaces both the test and the tile shape, and so serves as the base for the other vertical
// direction.
class CCFadeOutUpTiles : public CCFadeOutTRTiles {
public:
    PF_CLASS(CCFadeOutUpTiles)
    using CCFadeOutTRTiles::CCFadeOutTRTiles;
    static CCFadeOutUpTiles* actionWithSize(ccGridSize size, float duration);
    pf::Object* copy() const override;
    float testFunc(ccGridSize pos, float time) const override;
    void transformTile(ccGridSize pos, float distance) override;
};

// Derives from the upward version rather than from CCFadeOutTRTiles, so a change to
// CCFadeOutUpTiles::transformTile alters this effect too.
class CCFadeOutDownTiles : public CCFadeOutUpTiles {
public:
    PF_CLASS(CCFadeOutDownTiles)
    using CCFadeOutUpTiles::CCFadeOutUpTiles;
    static CCFadeOutDownTiles* actionWithSize(ccGridSize size, float duration);
    pf::Object* copy() const override;
    float testFunc(ccGridSize pos, float time) const override;
};

// Tiles vanish one by one in a shuffled order. Made with actionWithSize it
// seeds the generator with 0.
class CCTurnOffTiles : public CCTiledGrid3DAction {
public:
    PF_CLASS(CCTurnOffTiles)
    CCTurnOffTiles(ccGridSize size, float duration) : CCTurnOffTiles(0, size, duration) {}
    CCTurnOffTiles(int32_t seed, ccGridSize size, float duration);
    static CCTurnOffTiles* actionWithSize(ccGridSize size, float duration);
    static CCTurnOffTiles* actionWithSeed(int32_t seed, ccGridSize size, float duration);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;
    void turnOnTile(ccGridSize pos);
    void turnOffTile(ccGridSize pos);

private:
    // The seed of 0 that the short constructor passes is an ordinary seed, so such actions repeat
    // one order; only -1 leaves the generator alone.
    int32_t seed_;
    uint32_t tilesCount_ = 0;
    std::vector<int32_t> tilesOrder_;
};

// The amplitude goes to the CCAmplitudeHolder base, which is why the wave count is the only field
// declared here.
class CCWavesTiles3D : public CCTiledGrid3DAction, public CCAmplitudeHolder {
public:
    PF_CLASS(CCWavesTiles3D)
    CCWavesTiles3D(int32_t waves, float amplitude, ccGridSize size, float duration);
    static CCWavesTiles3D* actionWithWaves(int32_t waves, float amplitude, ccGridSize size, float duration);
    pf::Object* copy() const override;
    void update(float t) override;

private:
    int32_t waves_;
};

class CCJumpTiles3D : public CCTiledGrid3DAction, public CCAmplitudeHolder {
public:
    PF_CLASS(CCJumpTiles3D)
    CCJumpTiles3D(int32_t jumps, float amplitude, ccGridSize size, float duration);
    static CCJumpTiles3D* actionWithJumps(int32_t jumps, float amplitude, ccGridSize size, float duration);
    pf::Object* copy() const override;
    void update(float t) override;

private:
    int32_t jumps_;
};

// Rows fly out alternately left (even) and right (odd).
class CCSplitRows : public CCTiledGrid3DAction {
public:
    PF_CLASS(CCSplitRows)
    CCSplitRows(int32_t rows, float duration);
    static CCSplitRows* actionWithRows(int32_t rows, float duration);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;

private:
    // Given instead of a grid size: unlike the effects above, the two split actions take only a
    // count along one axis.
    int32_t rows_;
    CGSize winSize_{};
};

// Columns fly out alternately down (even) and up (odd).
class CCSplitCols : public CCTiledGrid3DAction {
public:
    PF_CLASS(CCSplitCols)
    CCSplitCols(int32_t cols, float duration);
    static CCSplitCols* actionWithCols(int32_t cols, float duration);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;

private:
    int32_t cols_;
    CGSize winSize_{};
};

float ccfxRandomOffset(int32_t range);
