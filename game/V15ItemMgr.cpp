/*
 * Fills the course with collectibles, one pattern of 24 slots at a time. setPattern or
 * setToolPattern first chooses height digits and type codes, as a single row or a stack of rows;
 * makePattern then walks the slots and turns each digit into a height and each code into an item
 * kind. cntRemainPattern_ gives the current slot, and lastMakingX_ carries the x position from one
 * pattern to the next. Tiles have to be cleared between choosing and placing. update removes items
 * at or behind deletePos_.
 */
#include "game/V15ItemMgr.h"

#include <cstdlib>
#include <cstring>

#include "game/KeskPattern.h"
#include "game/V15Item.h"
#include "game/V15PlatformMgr.h"
#include "platform/foundation/Log.h"

// Each digit is a height level: heightOf turns d into (d + 1) * gapItemYLevel_, so with the
// default 20 a '1' lies at 40 and a '5' at 120.
const char V15ItemMgr::kBuiltIn[kBuiltInRows][kSlots + 1] = {
    "111111234554321111111111", "112345543211112345543211", "111111111123455432111111", "111111111111111111111111",
    "112345543211111111234432", "111111234554322345543211", "112345654321112345654321", "111111111111112345654321",
    "112345654321111111111111", "111000000122221000000111", "111122210000000001222221", "111000000122223444322111",
    "111123456543211000000111", "123322100000011111111111", "234566666667765432111111", "234566666776666667765432",
    "123456654321110000000011", "123456667654321000000011", "123456667654321123432111", "111234566666776654321111",
    "123456666666666677654321",
};

namespace {

constexpr char kNothing = 'X';

// Copies up to 24 characters; a short string leaves its missing slots at the filler.
void copyRow(std::array<char, V15ItemMgr::kSlots + 1>& row, const pf::String* text, char filler) {
    row.fill(filler);
    row[V15ItemMgr::kSlots] = '\0';
    if (!text) return;
    const std::string& s = text->str();
    for (size_t i = 0; i < s.size() && i < static_cast<size_t>(V15ItemMgr::kSlots); ++i) row[i] = s[i];
}

int digitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

}  // namespace

V15ItemMgr::V15ItemMgr() {
    currentPattern_.fill('\0');
    currentType_.fill('\0');
}

V15ItemMgr::~V15ItemMgr() = default;

// ---------------------------------------------------------------- choosing

void V15ItemMgr::setPattern(int row) {
    if (row < 0 || row >= kBuiltInRows) {
        pf::logf("V15ItemMgr: no built-in jelly row %d; row 0 taken", row);
        row = 0;
    }
    std::memcpy(currentPattern_.data(), kBuiltIn[row], kSlots + 1);
    setRandJelly();
    cntRemainPattern_ = kSlots;
    useArrData_ = false;
    currentType_.fill('0');
    currentType_[kSlots] = '\0';
}

void V15ItemMgr::setRandJelly() {
    if (!isRandItem_) return;
    for (int i = 0; i < kSlots; ++i) currentPattern_[static_cast<size_t>(i)] = static_cast<char>('0' + std::rand() % 8);
}

void V15ItemMgr::setToolPattern(int pattern, bool useAllItem) {
    cntRemainPattern_ = kSlots;
    PatternReader* reader = PatternReader::sharedPatternReader();
    PlatformPatternManager* platforms = reader->platformPatternManager();
    JellyPatternManager* jellies = reader->jellyPatternManager();
    // A negative pattern gives no record, and a null record counts as zero references, which leads
    // to the empty pattern at the end.
    PlatformPatternObject* record =
        platforms && pattern >= 0 ? platforms->getPlatformPatternObject(static_cast<size_t>(pattern)) : nullptr;
    const size_t count = record ? record->referenceCount() : 0;
    auto jellyAt = [&](size_t index) -> JellyPatternObject* {
        const int number = record->referenceAt(index);
        return jellies && number >= 0 ? jellies->getJellyPatternObject(static_cast<size_t>(number)) : nullptr;
    };
    if (count > 0 && useAllItem) {
        if (count > static_cast<size_t>(kMaxRows))
            pf::logf("V15ItemMgr: platform pattern %d stacks %zu jelly patterns; the first %d are placed", pattern,
                     count, kMaxRows);
        useArrData_ = true;
        cntArrData_ = static_cast<int>(count < kMaxRows ? count : kMaxRows);
        for (size_t i = 0; i < static_cast<size_t>(cntArrData_); ++i) {
            // A missing jelly pattern keeps its place in the stack as a row of type 'X', which
            // places nothing.
            JellyPatternObject* jelly = jellyAt(i);
            copyRow(arrPatterns_[i], jelly ? jelly->getPatternString() : nullptr, '0');
            copyRow(arrTypes_[i], jelly ? jelly->getItemTypeString() : nullptr, kNothing);
        }
        return;
    }
    if (count > 0) {
        JellyPatternObject* jelly = jellyAt(static_cast<size_t>(std::rand()) % count);
        copyRow(currentPattern_, jelly ? jelly->getPatternString() : nullptr, '0');
        copyRow(currentType_, jelly ? jelly->getItemTypeString() : nullptr, kNothing);
        useArrData_ = false;
        setRandJelly();
        return;
    }
    // No jelly pattern goes with this platform pattern: nothing is placed.
    setPattern(0);
    // setPattern has just set every type to '0', so this must follow it. makePattern still walks
    // the empty slots, which leaves a gap of up to 24 * 26 = 624 points at the default spacing.
    currentType_.fill(kNothing);
    currentType_[kSlots] = '\0';
}

// ---------------------------------------------------------------- placing

void V15ItemMgr::makePattern(float) {
    while (cntRemainPattern_ > 0) {
        // The step comes before the placing: from the initial -300 with a gap of 26, slot 0 lands
        // at -274 and slot 23 at 324.
        lastMakingX_ += gapItem_;
        if (!makeInfinity_ && lastMakingX_ > endPatternX_) {
            cntRemainPattern_ = 0;
            return;
        }
        const auto s = static_cast<size_t>(currentSlot());
        if (useArrData_) {
            for (size_t i = 0; i < static_cast<size_t>(cntArrData_); ++i)
                placeSlot(arrTypes_[i][s], arrPatterns_[i][s], lastMakingX_, heightOf(arrPatterns_[i][s]));
        } else {
            placeSlot(currentType_[s], currentPattern_[s], lastMakingX_, heightOf(currentPattern_[s]));
        }
        cntRemainPattern_ -= 1;
    }
}

bool V15ItemMgr::allowedOnTile(char digit, char code) const {
    if (!isRandItem_ || !plMgr_) return true;
    // Four slots lie over one tile, so the 24 slots cover tiles 0 to 5; slot 9 belongs to tile 2.
    const int tile = currentSlot() / 4;
    // Over such a tile only digit '0' passes; over a spike tile digits 4 and up do, which is 100
    // points or more at the default level gap.
    if (plMgr_->isSlied(tile)) return digit == '0';
    if (plMgr_->isSpike(tile)) return digitValue(digit) >= 4 && code != kNothing;
    return true;
}

void V15ItemMgr::addItem(char code, float x, float y) {
    const int slot = currentSlot();
    placeSlot(code, slot < kSlots ? currentPattern_[static_cast<size_t>(slot)] : '0', x, y);
}

void V15ItemMgr::placeSlot(char code, char digit, float x, float y) {
    // Asked before kindOfCode, so a refused slot does not advance the skittles sequence or the
    // letter toggle.
    if (!allowedOnTile(digit, code)) return;
    const int kind = kindOfCode(code);
    if (kind < 0) return;
    addItem(V15Item::makeItemType(kind, x, y));
}

void V15ItemMgr::addItem(V15Item* item) {
    if (!item) return;
    add(item);
    // Special items move this position too, so the next slot is placed one gap after the item
    // added last.
    lastMakingX_ = item->x();
}

int V15ItemMgr::kindOfCode(char code) {
    switch (code) {
        case '0': return getRandJelly(true);
        case '1':
            if (makeSkittles_) return kItemSkittlesRed + std::rand() % 5;
            return std::rand() % 9 < 6 ? kItemJellyGreen : kItemJellyGold;
        case '2': return kItemBear;
        case '3': return kItemLetterFirst + std::rand() % 7;
        case '4': return kItemHotDog;
        case '5': return kItemHamburg;
        case 'A': return getRandJelly(false);
        case 'G': return kItemSkittlesGreen;
        case 'O': return kItemSkittlesOrange;
        case 'R': return kItemSkittlesRed;
        case 'V': return kItemSkittlesPurple;
        case 'Y': return kItemSkittlesYellow;
        case kNothing: return -1;
        default:
            // An unknown code would make an item with no picture that can never be
            // collected; the slot is left empty instead.
            pf::logf("V15ItemMgr: unknown item type code 0x%02x; slot left empty", static_cast<unsigned char>(code));
            return -1;
    }
}

int V15ItemMgr::getRandJelly(bool superAllowed) {
    int kind;
    if (std::rand() % 100 < alphabetProb_) {
        int r = std::rand() % 7;
        // Letters 1 and 5 are kept in one case of four and otherwise drawn again, which makes the
        // pair rarer: together about 13 percent of the letters instead of 2 in 7.
        if ((r == 1 || r == 5) && std::rand() % 4 != 1) r = std::rand() % 7;
        if (r == 1 || r == 5) {
            // When one of the pair does come up, the class-wide toggle decides which, so here they
            // alternate, starting with 5.
            letterToggle_ = !letterToggle_;
            r = letterToggle_ ? 5 : 1;
        }
        kind = kItemLetterFirst + r;
    } else if (!makeSkittles_) {
        kind = std::rand() % 9 <= 5 ? kItemJellyGreen : kItemJellyGold;
    } else if (useSequence_) {
        kind = kItemSkittlesRed + sequence_;
        sequence_ = (sequence_ + 1) % 5;
    } else {
        kind = kItemSkittlesRed + std::rand() % 5;
    }
    const int d = std::rand() % 1000;
    // Out of 1000: the default 4 is 0.4 percent, while code 'A' passes false and gets a fixed 5
    // percent.
    if (d < (superAllowed ? superJellyProb_ : 50)) kind = kItemBear;
    // Out of 10000, and drawn last, so it overrides even a bear. hotdogOverHamburg_ is the
    // percentage of hamburgs among these: at 0 all are hot dogs, at 30 three in ten are hamburgs.
    if (std::rand() % 10000 < hotdogProb_) kind = std::rand() % 100 < hotdogOverHamburg_ ? kItemHamburg : kItemHotDog;
    return kind;
}

void V15ItemMgr::setSpecialMakeItem(int kind, CGPoint position) {
    V15Item* item = V15Item::makeItemType(kind, position.x, position.y);
    addItem(item);
    // Remembered so that clearAndMoveLastMakingX can put the item back after emptying the list.
    specialItem_ = item;
}

// ---------------------------------------------------------------- slot readers

int V15ItemMgr::getJelly(int slot) const {
    if (slot < 0 || slot >= kSlots) return 0;
    return digitValue(currentPattern_[static_cast<size_t>(slot)]);
}

char V15ItemMgr::getJellyType(int slot) const {
    if (slot < 0 || slot >= kSlots) return kNothing;
    return currentType_[static_cast<size_t>(slot)];
}

int V15ItemMgr::getArrJelly(int row) const {
    if (row < 0 || row >= cntArrData_ || currentSlot() >= kSlots) return 0;
    return digitValue(arrPatterns_[static_cast<size_t>(row)][static_cast<size_t>(currentSlot())]);
}

char V15ItemMgr::getArrType(int row) const {
    if (row < 0 || row >= cntArrData_ || currentSlot() >= kSlots) return kNothing;
    return arrTypes_[static_cast<size_t>(row)][static_cast<size_t>(currentSlot())];
}

// ---------------------------------------------------------------- per frame

void V15ItemMgr::update(float dt) {
    for (V15List::Node* n = list_->head(); n && n->obj;) {
        auto* item = static_cast<V15Item*>(n->obj);
        // Step on before del, which takes the node out of the list.
        n = n->next;
        if (item->x() <= deletePos_) del(item);
    }
    V15BaseMgr::update(dt);
}

void V15ItemMgr::checkOwner(V15Hero* hero) {
    if (!hero) return;
    for (V15List::Node* n = list_->head(); n && n->obj; n = n->next) static_cast<V15Item*>(n->obj)->checkOwner(hero);
}

void V15ItemMgr::clearAndMoveLastMakingX() {
    V15List::Node* tail = nullptr;
    for (V15List::Node* n = list_->head(); n && n->obj; n = n->next) tail = n;
    // New items go in at the head, so the tail is the oldest one left. Its x must be read before
    // removeAll; with no items lastMakingX_ keeps its value.
    if (tail) lastMakingX_ = static_cast<V15Item*>(tail->obj)->x();
    removeAll();
    cntRemainPattern_ = 0;
    // add is called directly, not addItem, so lastMakingX_ keeps the value set above.
    if (specialItem_) add(specialItem_);
}

void V15ItemMgr::clearTile(int tile) {
    if (!isRandItem_ || tile < 0 || tile >= kSlots / 4) return;
    // Tile 2 blanks slots 8 to 11. Only the single row is changed; stacked rows keep their types.
    for (int s = 4 * tile; s < 4 * tile + 4; ++s) currentType_[static_cast<size_t>(s)] = kNothing;
}

float V15ItemMgr::heightOf(char digit) const { return static_cast<float>(digitValue(digit) + 1) * gapItemYLevel_; }
