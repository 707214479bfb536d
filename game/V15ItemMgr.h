// The item manager: lays the run's collectibles in jelly patterns of 24 slots,
// 26 points apart, one height digit and one type code per slot, as the course
// generator hands it each platform pattern; removes items that fall behind
// the hero and offers the hero to the rest for pickup. Items draw through one
// batch node on the interface atlas.
#pragma once

#include <array>

#include "framework/V15BaseMgr.h"
#include "platform/foundation/Geometry.h"

class V15Hero;
class V15Item;
class V15PlatformMgr;

class V15ItemMgr : public V15BatchNodeMgr {
public:
    PF_CLASS(V15ItemMgr)

    static constexpr int kSlots = 24;
    static constexpr int kMaxRows = 8;
    static constexpr int kBuiltInRows = 21;
    static const char kBuiltIn[kBuiltInRows][kSlots + 1];

    V15ItemMgr();
    ~V15ItemMgr() override;

    // --- Placement settings. ---
    void setPlMgr(V15PlatformMgr* mgr) { plMgr_ = mgr; }
    int cntRemainPattern() const { return cntRemainPattern_; }
    float lastMakeingX() const { return lastMakingX_; }
    void setLastMakeingX(float x) { lastMakingX_ = x; }
    float deletePos() const { return deletePos_; }
    void setDeletePos(float x) { deletePos_ = x; }
    float startPatternX() const { return startPatternX_; }
    void setStartPatternX(float x) { startPatternX_ = x; }
    float endPatternX() const { return endPatternX_; }
    void setEndPatternX(float x) { endPatternX_ = x; }
    bool makeInfinity() const { return makeInfinity_; }
    void setMakeInfinity(bool on) { makeInfinity_ = on; }
    bool makeSkittles() const { return makeSkittles_; }
    void setMakeSkittles(bool on) { makeSkittles_ = on; }
    bool useSequence() const { return useSequence_; }
    void setUseSequence(bool on) { useSequence_ = on; }
    float gapItem() const { return gapItem_; }
    void setGapItem(float g) { gapItem_ = g; }
    float gapItemYLevel() const { return gapItemYLevel_; }
    void setGapItemYLevel(float g) { gapItemYLevel_ = g; }
    int alphabetProb() const { return alphabetProb_; }
    void setAlphabetProb(int prob) { alphabetProb_ = prob; }
    int superJellyProb() const { return superJellyProb_; }
    void setSuperJellyProb(int prob) { superJellyProb_ = prob; }
    int hotdogProb() const { return hotdogProb_; }
    void setHotdogProb(int prob) { hotdogProb_ = prob; }
    int hotdogOverHamburg() const { return hotdogOverHamburg_; }
    void setHotdogOverHamburg(int prob) { hotdogOverHamburg_ = prob; }
    bool isRandItem() const { return isRandItem_; }
    void setIsRandItem(bool on) { isRandItem_ = on; }
    V15Item* specialItem() const { return specialItem_; }

    // --- Choosing the jelly pattern. ---
    // A row of the built-in height table (rows outside it take row 0), all codes '0'.
    void setPattern(int row);
    // The jelly patterns the archive's platform pattern refers to: all of them
    // stacked (at most eight rows) with useAllItem, else one at random.
    void setToolPattern(int pattern, bool useAllItem);
    // Random height digits, with isRandItem only.
    void setRandJelly();

    // --- Placing. ---
    // Places every remaining slot of the current pattern, stopping at the end of the course.
    void makePattern(float x);
    // Places one slot of the given type code.
    void addItem(char code, float x, float y);
    void addItem(V15Item* item);
    // The item kind of a random jelly.
    int getRandJelly(bool superAllowed);
    void setSpecialMakeItem(int kind, CGPoint position);

    // --- Slot readers: the slot being placed, or the one given. ---
    int getJelly() const { return getJelly(currentSlot()); }
    int getJelly(int slot) const;
    char getJellyType() const { return getJellyType(currentSlot()); }
    char getJellyType(int slot) const;
    int getArrJelly(int row) const;
    char getArrType(int row) const;
    bool useArrData() const { return useArrData_; }
    int cntArrData() const { return cntArrData_; }

    // --- Per frame and course changes. ---
    void update(float dt) override;
    // Offers the hero to every item, the most recently added first.
    void checkOwner(V15Hero* hero);
    void clearAndMoveLastMakingX();
    // With isRandItem, the slots of the tile place nothing.
    void clearItemAtSlide(int tile) { clearTile(tile); }
    void clearItemAtSpike(int tile) { clearTile(tile); }

    // Class-wide skittles cycle position (0-4), carried from run to run.
    static int skittlesSequence() { return sequence_; }

private:
    using Row = std::array<char, kSlots + 1>;
    int currentSlot() const { return kSlots - cntRemainPattern_; }
    void clearTile(int tile);
    void placeSlot(char code, char digit, float x, float y);
    float heightOf(char digit) const;
    // The kind a type code places; -1 for nothing.
    int kindOfCode(char code);
    // Whether the slot may hold an item with random placement over the tile below it.
    bool allowedOnTile(char digit, char code) const;

    V15PlatformMgr* plMgr_ = nullptr;  // not retained
    pf::Ref<V15Item> specialItem_;
    int cntRemainPattern_ = 0;
    float lastMakingX_ = -300;
    float deletePos_ = 0;
    float startPatternX_ = 0;
    float endPatternX_ = 0;
    bool makeInfinity_ = false;
    bool makeSkittles_ = false;
    bool useSequence_ = false;
    float gapItem_ = 26;
    float gapItemYLevel_ = 20;
    int alphabetProb_ = 10;
    int superJellyProb_ = 4;
    int hotdogProb_ = 0;
    int hotdogOverHamburg_ = 0;
    bool isRandItem_ = false;
    Row currentPattern_{};
    Row currentType_{};
    std::array<Row, kMaxRows> arrPatterns_{};
    std::array<Row, kMaxRows> arrTypes_{};
    int cntArrData_ = 0;
    bool useArrData_ = false;

    inline static bool letterToggle_ = false;
    inline static int sequence_ = 0;
};
