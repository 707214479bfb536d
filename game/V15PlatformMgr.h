// The course generator: lays tiles 104 points apart ahead of the hero and
// removes them behind it. Before the start and past the end position it lays
// plain floor; in between, six-tile patterns chosen by the module's weights,
// from 23 built-in rows or the platform pattern archive. Each frame it offers
// the hero to the live platforms, the most recently laid first.
#pragma once

#include <array>

#include "framework/V15BaseMgr.h"
#include "framework/state/V15StageData.h"

class V15Hero;
class V15ItemMgr;
class V15PlatformObj;
class V15StageRes;

class V15PlatformMgr : public V15BaseMgr, public V15PlatformProbTarget {
public:
    PF_CLASS(V15PlatformMgr)

    static constexpr int kPatternTiles = 6;
    static constexpr int kBuiltInPatterns = 23;
    static constexpr int kKinds = 25;
    static constexpr int kArchivePatterns = 50;
    static constexpr int kReserveSlots = 5;
    static const char kBuiltIn[kBuiltInPatterns][kPatternTiles + 1];

    V15PlatformMgr();

    void setTarget(V15Hero* hero, float makeOffX, float deleteOffX);
    void setItemMgr(V15ItemMgr* items);
    void setResList(V15StageRes* res);
    V15StageRes* resList() const { return resList_; }

    float startPatternX() const { return startPatternX_; }
    void setStartPatternX(float x) { startPatternX_ = x; }
    float endPatternX() const { return endPatternX_; }
    void setEndPatternX(float x) { endPatternX_ = x; }
    int eStageType() const { return eStageType_; }
    void setEStageType(int t) { eStageType_ = t; }
    bool makeInfinity() const { return makeInfinity_; }
    void setMakeInfinity(bool on) { makeInfinity_ = on; }
    float gapPlatform() const { return gapPlatform_; }
    void setGapPlatform(float g) { gapPlatform_ = g; }
    float lastMakeingX() const { return lastMakingX_; }
    int typePattern() const { return typePattern_; }
    void setTypePattern(int t) { typePattern_ = t; }
    int cntRemainPattern() const { return cntRemainPattern_; }
    float normalPatternStartX() const { return normalPatternStartX_; }
    void setNormalPatternStartX(float x) { normalPatternStartX_ = x; }
    bool useToolData() const { return useToolData_; }
    const char* mapData() const { return mapData_.data(); }

    void setProb(int kind, float prob) override;
    void setTestProb(int pattern, int prob) override;

    void update(float dt) override;
    // Offers the hero to the platforms, newest first, until one takes it.
    void checkOwner();
    // Lays the course up to x.
    void setMakeingX(float x);

    int getProbPattern();
    void makePattern();
    void makeSpecialPattern();
    void MakePlPattern();
    void makeItemPattern();
    // Copies an archive pattern's tiles; a missing or malformed one lays plain floor (logged).
    void innerToolDataSet(int pattern);
    int getPlatform() const;
    void addPlatform(int code, float x, float y);
    void addPlatform(V15PlatformObj* platform);
    bool isSlied(int tile) const;
    bool isSpike(int tile) const;
    bool isInType(int kind, float start, float end) const;

    void initReserveMapPattern();
    void setReserveMapPattern(int pattern, bool useAllItem, int slot);
    bool isSetReserveMapPattern() const { return reservePattern_[0] >= 0; }
    // The pattern reserved in the slot; -1 for none.
    int reserveMapPattern(int slot) const {
        return slot >= 0 && slot < kReserveSlots ? reservePattern_[static_cast<size_t>(slot)] : -1;
    }
    void updateReserveMapPattern();
    void clearAndMoveLastMakingX();
    void setPattern(int pattern);

private:
    // Maps a named kind to its built-in or archive pattern.
    void patternOfKind(int kind);
    char tileAt(int index) const;

    int cntRemainPattern_ = 0;
    int typePattern_ = -1;
    int beforeTypePattern_ = -1;
    int eStageType_ = -1;
    float lastMakingX_ = -300;
    float normalPatternStartX_ = 0;
    float offMakeX_ = 0;
    float offDelX_ = 0;
    float startPatternX_ = 0;
    float endPatternX_ = 0;
    float gapPlatform_ = 104;
    bool makeInfinity_ = false;
    V15StageRes* resList_ = nullptr;  // not retained
    V15ItemMgr* itemMgr_ = nullptr;   // not retained
    V15Hero* target_ = nullptr;       // not retained
    std::array<float, kKinds> patternProb_{};
    std::array<int, kReserveSlots> reservePattern_{};
    std::array<bool, kReserveSlots> reserveUseAllItem_{};
    std::array<int, kArchivePatterns> testPatternID_{};
    std::array<char, kPatternTiles + 1> mapData_{};
    bool useToolData_ = false;
    bool useAllItem_ = false;
};
