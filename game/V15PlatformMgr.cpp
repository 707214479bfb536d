/*
 * Extends the course ahead of the hero, drops what lies behind and passes the hero to the tiles'
 * contact tests. update() calls setMakeingX(), which lays plain floor outside the pattern range
 * and otherwise has makeSpecialPattern() choose six tiles and MakePlPattern() lay them.
 * typePattern_ and useToolData_ say which row applies, cntRemainPattern_ which tile is next, and
 * lastMakingX_ where the course ends. A pattern's items are placed before its tiles, because
 * laying a slide or spike clears items again.
 */
#include "game/V15PlatformMgr.h"

#include <cstdlib>
#include <cstring>

#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "game/GameStatePro.h"
#include "game/KeskPattern.h"
#include "game/V15Hero.h"
#include "game/V15ItemMgr.h"
#include "game/V15Platform.h"
#include "game/V15StageRes.h"
#include "platform/foundation/Log.h"

// A row's index is its typePattern_, on which patternOfKind() and makeItemPattern() rely, so rows
// cannot be reordered alone. Digits are the codes of addPlatform(): "040400" puts hooks over floor
// on the second and fourth tiles.
const char V15PlatformMgr::kBuiltIn[kBuiltInPatterns][kPatternTiles + 1] = {
    "000000", "010000", "000010", "010010", "020020", "002200", "020000", "000020",
    "002000", "031000", "031310", "010020", "030020", "030010", "004000", "040400",
    "010101", "050505", "020202", "010201", "020102", "131313", "040404"};

namespace {
// These heights place the sprites; the contact tests read the platform's x and the hero's y, not
// the platform's y.
constexpr float kHookY = 140;
constexpr float kSlideY = 40;
}  // namespace

V15PlatformMgr::V15PlatformMgr() {
    patternProb_[0] = 50;
    patternProb_[7] = 50;
    // The queue starts zero-filled and 0 is a valid pattern number, so without this fill with -1
    // isSetReserveMapPattern() would report a reservation.
    initReserveMapPattern();
}

void V15PlatformMgr::setTarget(V15Hero* hero, float makeOffX, float deleteOffX) {
    target_ = hero;
    offMakeX_ = makeOffX;
    offDelX_ = deleteOffX;
}

void V15PlatformMgr::setItemMgr(V15ItemMgr* items) {
    itemMgr_ = items;
    if (!items) return;
    items->setLastMakeingX(lastMakingX_ - 39);
    items->setPlMgr(this);
}

void V15PlatformMgr::setResList(V15StageRes* res) {
    resList_ = res;
    const std::string name = res ? res->modName() : std::string();
    V15PlatformFloor::setJuiceFloor(name == "tm11");
    // Both spike setters write the same static anchor, so calling setEternalSpike(false) after
    // setHeartSpike(true) would undo it. Platforms read the anchors when they are made, so the
    // resources must be set before laying starts.
    if (name == "tm12")
        V15PlatformSpike::setHeartSpike(true);
    else
        V15PlatformSpike::setEternalSpike(name == "tm13");
}

void V15PlatformMgr::setProb(int kind, float prob) {
    if (kind >= 0 && kind < kKinds) patternProb_[static_cast<size_t>(kind)] = prob;
}

void V15PlatformMgr::setTestProb(int pattern, int prob) {
    if (pattern >= 0 && pattern < kArchivePatterns) testPatternID_[static_cast<size_t>(pattern)] = prob;
}

// ---------------------------------------------------------------- per tick

void V15PlatformMgr::update(float dt) {
    const float heroX = target_ ? target_->x() : 0;
    for (V15List::Node* n = list_->head(); n && n->obj;) {
        auto* platform = static_cast<V15PlatformObj*>(n->obj);
        // Steps on before del(), which may take the current node out of the list.
        n = n->next;
        if (platform->x() <= heroX + offDelX_) del(platform);
    }
    setMakeingX(heroX + offMakeX_);
    V15BaseMgr::update(dt);
    if (itemMgr_) itemMgr_->setDeletePos(heroX + offDelX_);
}

void V15PlatformMgr::checkOwner() {
    if (!target_) return;
    for (V15List::Node* n = list_->head(); n && n->obj; n = n->next)
        if (static_cast<V15PlatformObj*>(n->obj)->checkPlatform(target_)) return;
}

// ---------------------------------------------------------------- laying

void V15PlatformMgr::setMakeingX(float x) {
    // Patterns are laid whole, so the course may run past x. With the default gap and a start at
    // 0, laying from -300 gives floors at -196, -92 and 12, and the first pattern tile at 116. If
    // x is 150, the pattern still continues to 636. gapPlatform_ must be above 0, or the loop
    // makes no progress.
    for (;;) {
        const float b = lastMakingX_, c = b + gapPlatform_;
        if (c >= x && cntRemainPattern_ == 0) return;
        if (b < startPatternX_ || (!makeInfinity_ && b > endPatternX_)) {
            addPlatform(0, c, 0);
            lastMakingX_ = c;
            if (lastMakingX_ + gapPlatform_ >= x) return;
            continue;
        }
        makeSpecialPattern();
        MakePlPattern();
    }
}

void V15PlatformMgr::makeSpecialPattern() {
    cntRemainPattern_ = kPatternTiles;
    beforeTypePattern_ = typePattern_;
    makePattern();
}

void V15PlatformMgr::MakePlPattern() {
    while (cntRemainPattern_ > 0) {
        // Passing the end position drops the rest of the pattern, and setMakeingX() goes on with
        // plain floor.
        if (!makeInfinity_ && lastMakingX_ > endPatternX_) {
            cntRemainPattern_ = 0;
            return;
        }
        lastMakingX_ += gapPlatform_;
        addPlatform(getPlatform(), lastMakingX_, 0);
        // Counted down after laying, because getPlatform() and addPlatform() both derive the tile
        // index from this counter: 6 left is tile 0, 1 left is tile 5.
        --cntRemainPattern_;
    }
}

char V15PlatformMgr::tileAt(int index) const {
    if (index < 0 || index >= kPatternTiles) return '0';
    if (useToolData_) return mapData_[static_cast<size_t>(index)];
    if (typePattern_ < 0 || typePattern_ >= kBuiltInPatterns) return '0';
    return kBuiltIn[typePattern_][index];
}

int V15PlatformMgr::getPlatform() const {
    const char c = tileAt(kPatternTiles - cntRemainPattern_);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'E') return c - 'A' + 10;
    // Other characters give their distance from '0': 'F' yields 22, which addPlatform() lays as
    // plain floor.
    return static_cast<unsigned char>(c - '0');
}

bool V15PlatformMgr::isSlied(int tile) const { return tileAt(tile) == '2'; }

bool V15PlatformMgr::isSpike(int tile) const {
    // Codes 1 and 3 count here even on stage types where addPlatform() lays a pit for them.
    const char c = tileAt(tile);
    return c == '1' || c == '3' || c == '6' || c == '8';
}

// ---------------------------------------------------------------- choosing

int V15PlatformMgr::getProbPattern() {
    useToolData_ = false;
    useAllItem_ = false;
    // One roll of 0 to 99 runs through the kind weights, then the archive weights, less each
    // weight it passes. With 50 on kinds 0 and 7, a roll of 70 leaves 20 after kind 0 and so picks
    // kind 7. useToolData_ tells the caller whether the result is a kind or an archive number.
    // Weights adding up to less than 100 leave the remainder to kind 0.
    float r = static_cast<float>(std::rand() % 100);
    for (int k = 0; k < kKinds; ++k) {
        const float w = patternProb_[static_cast<size_t>(k)];
        if (w != 0 && r < w) return k;
        r -= w;
    }
    for (int n = 0; n < kArchivePatterns; ++n) {
        const auto w = static_cast<float>(testPatternID_[static_cast<size_t>(n)]);
        if (w != 0 && r < w) {
            useToolData_ = true;
            return n;
        }
        r -= w;
    }
    return 0;
}

void V15PlatformMgr::patternOfKind(int k) {
    auto builtIn = [this](int n) {
        useToolData_ = false;
        typePattern_ = n;
    };
    auto archive = [this](std::initializer_list<int> numbers) {
        const int pick = std::rand() % static_cast<int>(numbers.size());
        const int n = numbers.begin()[pick];
        typePattern_ = n;
        useToolData_ = true;
        innerToolDataSet(n);
    };
    switch (k) {
        case 0: builtIn(0); break;
        case 1: builtIn(std::rand() % 2 + 1); break;
        case 2: builtIn(3); break;
        case 3: builtIn(std::rand() % 5 + 4); break;
        case 4: {
            int n = std::rand() % 2 + 4;
            // Replacing a third of the draws makes rows 4, 5 and 7 equally likely.
            if (std::rand() % 3 == 0) n = 7;
            builtIn(n);
            break;
        }
        case 5: builtIn(std::rand() % 3 + 11); break;
        case 6: builtIn(std::rand() % 2 + 9); break;
        case 7: builtIn(std::rand() % 10 >= 8 ? 15 : 14); break;
        case 8: builtIn(std::rand() % 2); break;
        case 9: builtIn(std::rand() % 2 + 6); break;
        case 10: builtIn(14); break;
        case 11: archive({26, 29, 6, 7}); break;
        case 12: archive({16, 17, 39}); break;
        case 13: archive({20, 23, 4}); break;
        case 14: archive({3, 18, 9, 31, 39}); break;
        case 15: archive({11, 12, 13, 30, 31, 19}); break;
        case 16: archive({21, 24, 27, 30, 31, 32}); break;
        case 17: archive({10, 21, 22, 25, 30, 31, 32, 19}); break;
        // Kinds 18 to 24 map to the last seven rows, 16 to 22; an unknown kind gives plain floor.
        default: builtIn(k >= 18 && k <= 24 ? k - 2 : 0); break;
    }
}

void V15PlatformMgr::makePattern() {
    if (isSetReserveMapPattern()) {
        useToolData_ = true;
        typePattern_ = reservePattern_[0];
        // Slot 0 must be read before updateReserveMapPattern() shifts the next reservation into
        // it.
        useAllItem_ = reserveUseAllItem_[0];
        updateReserveMapPattern();
        innerToolDataSet(typePattern_);
        pf::logf("id: %s", mapData_.data());
    } else {
        for (;;) {
            const int k = getProbPattern();
            if (useToolData_) {
                typePattern_ = k;
                innerToolDataSet(k);
                break;
            }
            patternOfKind(k);
            // A repeat of the previous number is redrawn half the time, so the loop can still end
            // when one pattern is all the weights allow. Numbers alone are compared: archive
            // pattern 6 after built-in row 6 counts as a repeat.
            if (!(typePattern_ == beforeTypePattern_ && (std::rand() & 1))) break;
        }
    }
    // Must come before the tiles are laid, since addPlatform() reads this pattern's jellies and
    // clears items at slides and spikes.
    makeItemPattern();
    V15ETMgr* screens = V15ETMgr::sharedMgr();
    if (screens->count() > kETGame)
        if (auto* game = dynamic_cast<GameStatePro*>(screens->getET(kETGame))) game->juiceUp();
}

void V15PlatformMgr::innerToolDataSet(int pattern) {
    // Filling with '0' first means that both early returns below leave six plain floor tiles.
    std::memset(mapData_.data(), '0', kPatternTiles);
    mapData_[kPatternTiles] = 0;
    PlatformPatternManager* table = PatternReader::sharedPatternReader()->platformPatternManager();
    pf::String* tiles = table && pattern >= 0 ? table->getPlatformPatternString(static_cast<size_t>(pattern)) : nullptr;
    if (!tiles) {
        pf::logf("V15PlatformMgr: platform pattern %d is missing; plain floor laid", pattern);
        return;
    }
    const std::string& text = tiles->str();
    if (text.size() != kPatternTiles) {
        pf::logf("V15PlatformMgr: platform pattern %d \"%s\" is not %d tiles; plain floor laid", pattern, text.c_str(),
                 kPatternTiles);
        return;
    }
    std::memcpy(mapData_.data(), text.data(), kPatternTiles);
}

void V15PlatformMgr::makeItemPattern() {
    if (!itemMgr_) return;
    if (useToolData_) {
        itemMgr_->setToolPattern(typePattern_, useAllItem_);
    } else {
        const int p = typePattern_;
        int jelly = -1;
        if (p == 0) {
            jelly = std::rand() % 9;
        } else if (p >= 1 && p <= 3) {
            // Rows 1 to 3 draw from 1 to 8 on stage types other than 0. On type 0 the choice is
            // narrower: row 1 takes 1, 4, 6 or 8, row 2 takes 1, 5, 6 or 7, and row 3 takes 1 or
            // 6.
            if (eStageType_ != 0) {
                jelly = std::rand() % 8 + 1;
            } else if (p == 1) {
                const int r = std::rand() % 4;
                jelly = r == 0 ? 1 : r * 2 + 2;
            } else if (p == 2) {
                const int r = std::rand() % 4;
                jelly = r == 0 ? 1 : r + 4;
            } else {
                jelly = (std::rand() & 1) ? 1 : 6;
            }
        } else if (p >= 4 && p <= 13) {
            jelly = p + 5;
        } else if (p == 14) {
            jelly = 19;
        } else if (p == 15) {
            jelly = 20;
        } else if (p >= 16 && p <= 22) {
            jelly = 0;
        }
        // A row outside 0 to 22 leaves jelly at -1, and the item manager keeps the pattern it had.
        if (jelly >= 0) itemMgr_->setPattern(jelly);
    }
    // lastMakingX_ is still the last tile before this pattern, so the items start 39 points past
    // that tile's centre.
    itemMgr_->setLastMakeingX(lastMakingX_ + 39);
    itemMgr_->makePattern(lastMakingX_ + 39);
}

// ---------------------------------------------------------------- tiles to platforms

void V15PlatformMgr::addPlatform(V15PlatformObj* platform) {
    if (!platform) return;
    add(platform);
    lastMakingX_ = platform->x();
}

void V15PlatformMgr::addPlatform(int code, float x, float) {
    V15StageRes* res = resList_;
    auto floorFrame = [res] { return res ? res->getFloorRes() : nullptr; };
    auto floor = [&] { addPlatform(V15PlatformObj::makeRes<V15PlatformFloor>(floorFrame(), x, 0)); };
    auto pit = [&] { addPlatform(V15PlatformObj::makeRes<V15PlatformPit>(floorFrame(), x, 0)); };
    auto spike = [&] {
        addPlatform(V15PlatformObj::makeRes<V15PlatformSpike>(res ? res->getSpikeRes() : nullptr, x, 0));
    };
    auto hook = [&] {
        addPlatform(V15PlatformObj::makeRes<V15PlatformHook>(res ? res->getHookRes() : nullptr, x, kHookY));
    };
    const int tile = kPatternTiles - cntRemainPattern_;
    switch (code) {
        case 1:
            // Stage type 0 gets a spike, other types a pit. On those, a jelly value above 3 at
            // index 4 * tile + 1 (9 for tile 2) turns the pit into a spike one time in three.
            if (eStageType_ == 0 || (itemMgr_ && itemMgr_->getJelly(4 * tile + 1) > 3 && std::rand() % 3 == 1)) {
                // The spike is added after its floor, so a newest-first scan asks it first, and a
                // hit ends the scan before the floor can act.
                floor();
                spike();
            } else {
                pit();
            }
            break;
        case 2:
            floor();
            addPlatform(V15PlatformObj::makeRes<V15PlatformSlide>(res ? res->getSlideRes() : nullptr, x, kSlideY));
            if (itemMgr_) itemMgr_->clearItemAtSlide(tile);
            break;
        case 3:
            hook();
            if (eStageType_ == 0) {
                floor();
                spike();
                if (itemMgr_) itemMgr_->clearItemAtSpike(tile);
            } else {
                pit();
            }
            break;
        case 4:
            hook();
            floor();
            break;
        case 5: pit(); break;
        case 6:
            floor();
            spike();
            if (itemMgr_) itemMgr_->clearItemAtSpike(tile);
            break;
        case 7:
            hook();
            pit();
            break;
        case 8:
            hook();
            floor();
            spike();
            if (itemMgr_) itemMgr_->clearItemAtSpike(tile);
            break;
        // Codes 9 to 13 lay no floor beneath: the pad and the strips land the hero themselves.
        case 9: addPlatform(V15PlatformObj::makeRes<V15PlatformJump>(res ? res->getJumpRes() : nullptr, x, 0)); break;
        case 10: addPlatform(V15PlatformObj::makeRes<V15PlatformSlow>(res ? res->getSlowRes() : nullptr, x, 0)); break;
        case 11: addPlatform(V15PlatformObj::makeRes<V15PlatformFast>(res ? res->getFastRes() : nullptr, x, 0)); break;
        case 12:
            addPlatform(V15PlatformObj::makeRes<V15PlatformFastStart>(res ? res->getFastStartRes() : nullptr, x, 0));
            break;
        case 13:
            addPlatform(V15PlatformObj::makeRes<V15PlatformFastEnd>(res ? res->getFastEndRes() : nullptr, x, 0));
            break;
        case 14:
            addPlatform(V15PlatformObj::makeRes<V15PlatformFloor>(res ? res->getFloor2Res() : nullptr, x, 0));
            break;
        default: floor(); break;
    }
}

bool V15PlatformMgr::isInType(int kind, float start, float end) const {
    for (V15List::Node* n = list_->head(); n && n->obj; n = n->next) {
        auto* p = static_cast<V15PlatformObj*>(n->obj);
        // Both bounds are exclusive, so a platform exactly at start or end does not count.
        if (p->eType() == kind && start < p->x() && p->x() < end) return true;
    }
    return false;
}

// ---------------------------------------------------------------- reserve queue and reset

void V15PlatformMgr::initReserveMapPattern() {
    reservePattern_.fill(-1);
    reserveUseAllItem_.fill(false);
}

void V15PlatformMgr::setReserveMapPattern(int pattern, bool useAllItem, int slot) {
    // Reservations should fill the slots from 0 upward: the queue is used and shifted just when
    // slot 0 is set, so one in slot 2 waits until then. A negative pattern empties the slot.
    if (slot < 0 || slot >= kReserveSlots) return;
    reservePattern_[static_cast<size_t>(slot)] = pattern;
    reserveUseAllItem_[static_cast<size_t>(slot)] = useAllItem;
}

void V15PlatformMgr::updateReserveMapPattern() {
    for (int i = 0; i + 1 < kReserveSlots; ++i) {
        reservePattern_[static_cast<size_t>(i)] = reservePattern_[static_cast<size_t>(i + 1)];
        reserveUseAllItem_[static_cast<size_t>(i)] = reserveUseAllItem_[static_cast<size_t>(i + 1)];
    }
    reservePattern_[kReserveSlots - 1] = -1;
    reserveUseAllItem_[kReserveSlots - 1] = false;
}

void V15PlatformMgr::clearAndMoveLastMakingX() {
    V15List::Node* tail = nullptr;
    for (V15List::Node* n = list_->head(); n && n->obj; n = n->next) tail = n;
    // Read before removeAll() frees the list: laying resumes one gap past the platform at its end.
    // With no platforms left, lastMakingX_ stays as it was.
    if (tail) lastMakingX_ = static_cast<V15PlatformObj*>(tail->obj)->x();
    removeAll();
    if (itemMgr_) itemMgr_->clearAndMoveLastMakingX();
    cntRemainPattern_ = 0;
}

// Prepares a built-in row and its items without laying tiles; with the counter at six,
// MakePlPattern() can then lay the row from its first tile.
void V15PlatformMgr::setPattern(int pattern) {
    typePattern_ = pattern;
    useToolData_ = false;
    cntRemainPattern_ = kPatternTiles;
    makeItemPattern();
}
