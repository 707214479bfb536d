// Items and their placement: pickups with their scores and letters, the slot
// geometry of a jelly pattern, the cut at the end of the course, the chances
// and sequences of random jellies, removal behind the hero, archive patterns
// that do not fit and a golden seeded course.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/nodes/CCNode.h"
#include "framework/state/globalData.h"
#include "game/KeskPattern.h"
#include "game/V15Item.h"
#include "game/V15ItemMgr.h"
#include "game/V15PlatformMgr.h"
#include "tests/game/HeroFixture.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Holds plain copies of an item's kind and position, so the tests compare values and keep no
// pointers into the manager's list.
struct Placed {
    int kind;
    float x, y;
};

// Oldest first.
std::vector<Placed> placed(V15ItemMgr* mgr) {
    std::vector<Placed> out;
    // The walk ends at the end of the list or at the first node without an object.
    for (V15List::Node* n = mgr->getList()->head(); n && n->obj; n = n->next) {
        auto* item = static_cast<V15Item*>(n->obj);
        // The list has the newest item at its head, so inserting at the front turns the order
        // round and index 0 becomes the first item placed.
        out.insert(out.begin(), {item->eType(), item->x(), item->y()});
    }
    return out;
}

// The start is the x of the last slot made, not of the next one: the first new slot comes 26
// further on, so a start of 100 puts it at 126.
pf::Ref<V15ItemMgr> managerFrom(float startX, float endX) {
    auto mgr = pf::make<V15ItemMgr>();
    mgr->setLastMakeingX(startX);
    mgr->setEndPatternX(endX);
    return mgr;
}

// ---------------------------------------------------------------- pickups

class Pickup : public HeroFixture<> {
protected:
    // An item on the hero, with a box of its own (no atlas is loaded here).
    V15Item* itemOnHero(int kind) {
        V15Item* item = V15Item::makeItemType(kind, hero_->x(), hero_->y() + 20);
        // The origin of -10 with a size of 20 centres the box on zero, reaching 10 points to
        // either side.
        item->pos()->setRect(CGRectMake(-10, -10, 20, 20));
        return item;
    }
    // The score lives in a shared object and adds up over a test, so the table test below compares
    // differences.
    int score() const { return globalData::sharedClass()->getGameScore(); }
};

TEST_F(Pickup, ScoresAndLettersOfEachKind) {
    struct Case {
        int kind;
        int points;
        int letter;  // lit letter slot, -1 for none
    };
    // Kinds 2 and 16 share a picture, as do 1 and 18; their scores differ.
    const Case cases[] = {{1, 30, -1},  {2, 100, -1}, {16, 30, -1}, {18, 30, -1},  {19, 30, -1},
                          {4, 1000, 0}, {5, 500, 1},  {9, 500, 5},  {10, 1000, 6}, {0, 2000, -1},
                          {3, 0, -1},   {13, 0, -1},  {14, 0, -1},  {11, 0, -1},   {90, 0, -1}};
    // No points does not mean not collected: kinds 11, 13 and 14 score 0 here and still disappear,
    // while 3 and 90 stay.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const int before = score();
        V15Item* item = itemOnHero(c.kind);
        item->checkOwner(hero_);
        item->checkOwner(hero_);  // collected at most once
        EXPECT_EQ(score() - before, c.points);
        // In the table the letter slot is the kind minus 4: kind 4 lights slot 0, kind 9 slot 5
        // and kind 10 slot 6.
        if (c.letter >= 0) { EXPECT_TRUE(hero_->isOnFreedom(c.letter)); }
        // Plain items (kind 3 and kinds outside the table) are never collected.
        const bool collectable = c.kind != 3 && c.kind != 90;
        EXPECT_EQ(item->dObj()->visible(), !collectable);
        // The state is read after an update of zero seconds, which gives a pending change the
        // chance to take effect without moving time on.
        item->update(0);
        EXPECT_EQ(item->getState()->getStateId(), collectable ? kItemEffect : kItemPlay);
    }
}

// Three items of kind 2 each fail a single condition: hidden, out of reach, or already in the
// effect state. Kind 2 is worth 100, so one wrong pickup would show in the final score.
TEST_F(Pickup, OnlyAVisibleItemInPlayOverlappingTheHeroIsCollected) {
    V15Item* hidden = itemOnHero(2);
    hidden->dObj()->setVisible(false);
    hidden->checkOwner(hero_);
    // The box reaches 10 points to the side, so 100 points of distance keeps it off the hero.
    V15Item* away = V15Item::makeItemType(2, hero_->x() + 100, 20);
    away->pos()->setRect(CGRectMake(-10, -10, 20, 20));
    away->checkOwner(hero_);
    V15Item* done = itemOnHero(2);
    done->setState(V15ItemState_Effect::getState());
    done->update(0);
    done->checkOwner(hero_);
    EXPECT_EQ(score(), 0);
}

TEST_F(Pickup, TheDoorAnswersOnceAndStaysVisible) {
    // The cast is unchecked and relies on makeItemType building a V15ItemInfiniteDoor for this
    // kind.
    auto* door = static_cast<V15ItemInfiniteDoor*>(itemOnHero(kItemInfiniteDoor));
    // An anchor of 0 puts the bottom edge of the drawing, not its middle, at the item's y.
    EXPECT_FLOAT_EQ(door->dObj()->anchorPoint().y, 0);
    door->checkOwner(hero_);
    EXPECT_FALSE(door->isCheck());
    EXPECT_TRUE(door->dObj()->visible());
    // Visibility is set again so that the second call cannot be turned away for a hidden item;
    // isCheck has to stay false for another reason.
    door->dObj()->setVisible(true);
    door->checkOwner(hero_);
    EXPECT_FALSE(door->isCheck());
}

TEST(Items, KindsMakeTheirClasses) {
    EXPECT_NE(dynamic_cast<V15ItemBear*>(V15Item::makeItemType(0, 0, 0)), nullptr);
    // A dynamic_cast gives null for an unrelated class, so the comparison with nullptr checks the
    // class that was really built.
    for (int k : {1, 2, 15, 16, 17, 18, 19})
        EXPECT_NE(dynamic_cast<V15ItemBean*>(V15Item::makeItemType(k, 0, 0)), nullptr);
    for (int k = 4; k <= 10; ++k) EXPECT_NE(dynamic_cast<V15ItemAlphabet*>(V15Item::makeItemType(k, 0, 0)), nullptr);
    EXPECT_NE(dynamic_cast<V15ItemHotDog*>(V15Item::makeItemType(13, 0, 0)), nullptr);
    EXPECT_NE(dynamic_cast<V15ItemHamburg*>(V15Item::makeItemType(14, 0, 0)), nullptr);
    // Kind 3 is a gap among the known kinds, and -1 and 20 lie just outside 0 to 19; they fall
    // back to the base class but keep the number they were asked for.
    for (int k : {3, -1, 20}) {
        V15Item* plain = V15Item::makeItemType(k, 5, 6);
        // The class name is compared because a cast to V15Item would succeed for the derived
        // classes too.
        EXPECT_STREQ(plain->className(), "V15Item");
        EXPECT_EQ(plain->type(), kObjTypeItem);
        EXPECT_EQ(plain->eType(), k);
    }
}

// ---------------------------------------------------------------- placement

TEST(ItemPlacement, TwentyFourSlotsTwentySixApartAtTheirHeights) {
    std::srand(5);
    auto mgr = managerFrom(100, 10000);
    // Choosing a pattern places nothing yet: the 24 slots stay outstanding until makePattern runs.
    mgr->setPattern(14);
    EXPECT_EQ(mgr->cntRemainPattern(), 24);
    mgr->makePattern(0);
    const auto items = placed(mgr);
    ASSERT_EQ(items.size(), 24u);
    const char* digits = V15ItemMgr::kBuiltIn[14];
    for (size_t i = 0; i < 24; ++i) {
        EXPECT_FLOAT_EQ(items[i].x, 126 + 26 * static_cast<float>(i));
        // A digit d stands for the height (d + 1) * 20, so '0' lies at 20 and '3' at 80.
        EXPECT_FLOAT_EQ(items[i].y, static_cast<float>(digits[i] - '0' + 1) * 20);
    }
    // The position left behind is that of the last slot, 724, not the one after it, so a following
    // pattern continues at 750 without a gap or an overlap.
    EXPECT_FLOAT_EQ(mgr->lastMakeingX(), 126 + 26 * 23);
    EXPECT_EQ(mgr->cntRemainPattern(), 0);
}

TEST(ItemPlacement, TheEndOfTheCourseCutsThePattern) {
    struct Case {
        float end;
        bool infinity;
        size_t count;
    };
    // With the end still 0 nothing is placed; a pattern crossing the end keeps
    // the slots up to it; endless placement ignores the end.
    const Case cases[] = {{0, false, 0}, {100 + 26 * 10, false, 10}, {100 + 26 * 10 - 1, false, 9}, {0, true, 24}};
    // The tenth slot lies at 100 + 260 = 360. An end of 360 keeps it, and an end of 359 leaves
    // nine slots, the last at 334.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        auto mgr = managerFrom(100, c.end);
        mgr->setMakeInfinity(c.infinity);
        mgr->setPattern(3);
        mgr->makePattern(0);
        EXPECT_EQ(placed(mgr).size(), c.count);
        // Slots cut off by the end count as used up too, so no remainder waits for a later call.
        EXPECT_EQ(mgr->cntRemainPattern(), 0);
    }
}

TEST(ItemPlacement, BearChanceOnRandomAndASlots) {
    std::srand(77);
    auto mgr = pf::make<V15ItemMgr>();
    // Without letters a draw cannot be taken by one before the bear's chance is tested.
    mgr->setAlphabetProb(0);
    // The flag chooses which chance applies: true uses the manager's own setting, false the fixed
    // one of 'A' slots. False can therefore give more bears than true.
    auto bears = [&](bool superAllowed) {
        int n = 0;
        for (int i = 0; i < 20000; ++i) n += mgr->getRandJelly(superAllowed) == kItemBear;
        return n;
    };
    // 'A' slots: 50 per mille, whatever the manager's own chance.
    mgr->setSuperJellyProb(0);
    EXPECT_EQ(bears(true), 0);
    // 50 per mille of 20000 draws is 1000 expected bears; the limits of 850 and 1150 leave about
    // five standard deviations on either side.
    const int a = bears(false);
    EXPECT_GT(a, 850);
    EXPECT_LT(a, 1150);
    // A setting of 4 per mille means 80 bears expected in 20000 draws, well inside the limits of
    // 40 and 130.
    mgr->setSuperJellyProb(4);
    const int plain = bears(true);
    EXPECT_GT(plain, 40);
    EXPECT_LT(plain, 130);
}

TEST(ItemPlacement, LettersAndTheRarerPairAlternating) {
    std::srand(9);
    auto mgr = pf::make<V15ItemMgr>();
    // At 100 each draw has to be a letter, which the range check of 4 to 10 in the loop relies on.
    mgr->setAlphabetProb(100);
    mgr->setSuperJellyProb(0);
    // Counts are indexed directly by kind, so entries 0 to 3 stay unused and 10 is the last index.
    std::vector<int> count(11);
    std::vector<int> rare;
    for (int i = 0; i < 14000; ++i) {
        const int kind = mgr->getRandJelly(true);
        ASSERT_GE(kind, 4);
        ASSERT_LE(kind, 10);
        ++count[static_cast<size_t>(kind)];
        if (kind == 5 || kind == 9) rare.push_back(kind);
    }
    // Kinds 5 and 9 come about half as often as the others.
    EXPECT_NEAR(count[5], count[4] / 2, count[4] / 8);
    // Five kinds at full weight and two at half make six shares, about 2333 draws for kind 4 and
    // 1167 for kind 9. The tolerance is an eighth of kind 4's count.
    EXPECT_NEAR(count[9], count[4] / 2, count[4] / 8);
    // Independent draws would drift apart by dozens; a difference of at most 2 holds because the
    // two kinds take turns.
    EXPECT_NEAR(count[5], count[9], 2);
}

TEST(ItemPlacement, TheSkittlesSequenceContinuesAcrossRuns) {
    // The position in the sequence is static, and earlier tests may have moved it, so the expected
    // kinds are counted from where it stands now.
    const int start = V15ItemMgr::skittlesSequence();
    std::vector<int> kinds;
    for (int run = 0; run < 2; ++run) {
        // A new manager for the second run shows that the position does not belong to the manager.
        auto mgr = managerFrom(0, 10000);
        mgr->setMakeSkittles(true);
        mgr->setUseSequence(true);
        mgr->setAlphabetProb(0);
        mgr->setSuperJellyProb(0);
        for (int i = 0; i < 3; ++i) kinds.push_back(mgr->getRandJelly(true));
    }
    // The sequence goes round kinds 15 to 19. From a start of 3 the six draws would be 18, 19, 15,
    // 16, 17, 18.
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(kinds[i], 15 + (start + static_cast<int>(i)) % 5) << i;
}

TEST(ItemPlacement, ItemsAtOrBehindTheRemovalLineAreRemoved) {
    auto mgr = managerFrom(100, 10000);
    mgr->setPattern(3);
    mgr->makePattern(0);
    // The line at 230 is exactly the x of the fifth slot. That item goes as well, which leaves 19
    // with the first at 256.
    mgr->setDeletePos(126 + 26 * 4);
    mgr->update(0.02f);
    const auto items = placed(mgr);
    ASSERT_EQ(items.size(), 19u);
    EXPECT_FLOAT_EQ(items.front().x, 126 + 26 * 5);
}

TEST(ItemPlacement, ClearingKeepsTheSpecialItemAndRewindsToTheOldest) {
    auto mgr = managerFrom(100, 10000);
    mgr->setPattern(3);
    mgr->makePattern(0);
    // The special item stands at 900, beyond the pattern's last slot at 724, so its position would
    // show if it took part in the rewind.
    mgr->setSpecialMakeItem(kItemInfiniteDoor, CGPointMake(900, 0));
    mgr->clearAndMoveLastMakingX();
    // Placement had reached 724; it goes back to the x of the oldest item, 126, not to the start
    // value of 100.
    EXPECT_FLOAT_EQ(mgr->lastMakeingX(), 126);
    const auto items = placed(mgr);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, kItemInfiniteDoor);
}

// ---------------------------------------------------------------- archive patterns

class ArchivePatterns : public testing::Test {
protected:
    // The reader is shared by the whole process, so its managers are kept in references and put
    // back afterwards, or later tests would read these patterns.
    void SetUp() override {
        savedPlatforms_ = reader()->platformPatternManager();
        savedJellies_ = reader()->jellyPatternManager();
        reader()->platformPatternManager(platforms_);
        reader()->jellyPatternManager(jellies_);
    }
    void TearDown() override {
        reader()->platformPatternManager(savedPlatforms_);
        reader()->jellyPatternManager(savedJellies_);
    }
    static PatternReader* reader() { return PatternReader::sharedPatternReader(); }
    // Patterns are numbered in the order they are added, from 0; the references given to
    // platform() are these numbers.
    void jelly(const char* heights, const char* types) {
        jellies_->addPattern(pf::String::create(heights), pf::String::create(types), pf::String::create(""));
    }
    // A platform pattern referring to the jelly patterns given.
    int platform(std::vector<int> references) {
        platforms_->addPattern(pf::String::create("000000"), pf::String::create(""));
        // References are attached by index, so the pattern has to be added first; its index is the
        // count minus one.
        const size_t index = platforms_->count() - 1;
        for (int r : references) platforms_->addObjectReference(index, r);
        return static_cast<int>(platforms_->count()) - 1;
    }

    // GoogleTest builds a new fixture for each test, so both managers start empty and numbering
    // restarts at 0.
    pf::Ref<PlatformPatternManager> platforms_ = pf::make<PlatformPatternManager>();
    pf::Ref<JellyPatternManager> jellies_ = pf::make<JellyPatternManager>();
    pf::Ref<PlatformPatternManager> savedPlatforms_;
    pf::Ref<JellyPatternManager> savedJellies_;
};

TEST_F(ArchivePatterns, TypeCodesPlaceTheirKinds) {
    // Height and type are paired by position. The nine codes come first and the 15 'X' slots place
    // nothing, so item i is also slot i.
    jelly("012345678000000000000000", "2345GORVYXXXXXXXXXXXXXXX");
    auto mgr = managerFrom(0, 10000);
    mgr->setToolPattern(platform({0}), false);
    mgr->makePattern(0);
    const auto items = placed(mgr);
    ASSERT_EQ(items.size(), 9u);
    // The -1 marks code '3', which gives a random letter and is checked by range at the end.
    const int kinds[] = {0, -1, 13, 14, 18, 16, 15, 19, 17};
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        if (kinds[i] >= 0) { EXPECT_EQ(items[i].kind, kinds[i]); }
        EXPECT_FLOAT_EQ(items[i].y, static_cast<float>(i + 1) * 20);
    }
    EXPECT_GE(items[1].kind, 4);
    EXPECT_LE(items[1].kind, 10);
}

TEST_F(ArchivePatterns, AllReferencesStackAndMoreThanEightAreDropped) {
    for (int row = 0; row < 10; ++row) {
        // Row r puts a single item at height (r + 1) * 20 in the first slot, so the height tells
        // which reference an item came from.
        const std::string heights(24, static_cast<char>('0' + row % 10));
        jelly(heights.c_str(), "2XXXXXXXXXXXXXXXXXXXXXXX");
    }
    auto mgr = managerFrom(0, 10000);
    // The capture has to exist before setToolPattern, which logs the dropped references.
    LogCapture log;
    mgr->setToolPattern(platform({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), true);
    EXPECT_EQ(mgr->cntArrData(), 8);
    EXPECT_TRUE(log.contains("first 8"));
    mgr->makePattern(0);
    const auto items = placed(mgr);
    // References 0 to 7 remain, at heights 20 to 160 on the same x; rows 8 and 9, at 180 and 200,
    // are missing.
    ASSERT_EQ(items.size(), 8u);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_FLOAT_EQ(items[i].x, 26);
        EXPECT_FLOAT_EQ(items[i].y, static_cast<float>(i + 1) * 20);
    }
}

TEST_F(ArchivePatterns, PatternsThatDoNotFitPlaceNothingWrong) {
    jelly("1111", "2222");                                          // short: the rest stays empty
    jelly("111111111111111111111111", "2Z~XXXXXXXXXXXXXXXXXXXXX");  // unknown codes
    const int noJelly = platform({});
    const int shortOne = platform({0});
    const int unknown = platform({1});
    // No jelly pattern 40 exists, and the 99 used further down is no platform pattern; both must
    // come out as nothing placed.
    const int missing = platform({40});
    // A new manager for each count keeps items of one pattern out of the next result.
    auto countOf = [&](int pattern) {
        auto mgr = managerFrom(0, 10000);
        mgr->setToolPattern(pattern, false);
        mgr->makePattern(0);
        return placed(mgr).size();
    };
    LogCapture log;
    EXPECT_EQ(countOf(noJelly), 0u);
    EXPECT_EQ(countOf(shortOne), 4u);
    // Only the '2' places an item: 'Z' and '~' are logged and skipped, and the pattern goes on
    // after them.
    EXPECT_EQ(countOf(unknown), 1u);
    EXPECT_TRUE(log.contains("unknown item type code"));
    EXPECT_EQ(countOf(missing), 0u);
    EXPECT_EQ(countOf(99), 0u);
}

TEST(ItemPlacement, RandomPlacementKeepsLowItemsOnSlidesAndHighOnesOverSpikes) {
    auto course = pf::make<V15PlatformMgr>();
    course->setTypePattern(11);  // "010020": a spike on tile 1, a slide on tile 4
    // Seeding once, outside the loop, gives the 20 rounds different draws while the whole test
    // stays repeatable.
    std::srand(31);
    for (int round = 0; round < 20; ++round) {
        auto mgr = managerFrom(0, 10000);
        mgr->setPlMgr(course);
        mgr->setIsRandItem(true);
        mgr->setPattern(3);
        mgr->makePattern(0);
        std::vector<int> perTile(6);
        for (const Placed& p : placed(mgr)) {
            // Six tiles share 24 slots, four each. For x = 130 this is 130 / 26 - 1 = 4, and 4 / 4
            // gives tile 1; x = 104 is still tile 0.
            const int tile = static_cast<int>(p.x / 26 - 1) / 4;
            ++perTile[static_cast<size_t>(tile)];
            if (tile == 4) { EXPECT_FLOAT_EQ(p.y, 20) << "slide tile"; }
            if (tile == 1) { EXPECT_GE(p.y, 100) << "spike tile"; }
        }
        // Plain tiles must be filled completely. How many items tiles 1 and 4 receive is left
        // open; only their heights are checked.
        for (int tile : {0, 2, 3, 5}) EXPECT_EQ(perTile[static_cast<size_t>(tile)], 4);
    }
}

// ---------------------------------------------------------------- a seeded course

// Kind, x and y of the items of a seeded 3000-point course on the built-in patterns.
TEST(ItemPlacement, SeededCourseIsGolden) {
    std::srand(2024);
    auto platforms = pf::make<V15PlatformMgr>();
    auto items = pf::make<V15ItemMgr>();
    // The platforms drive the items, so they need the item manager before the course is laid.
    platforms->setItemMgr(items);
    platforms->setStartPatternX(300);
    // 624 is 24 slots of 26, the width of one pattern; the items may go on for half a pattern
    // more, to 2688. The last item stands at 2677, since 2703 would be past that end.
    platforms->setEndPatternX(3000 - 624);
    items->setEndPatternX(3000 - 312);
    platforms->setEStageType(-1);
    // The five kinds set to 20 add up to 100, and kind 7 is switched off.
    platforms->setProb(0, 20);
    platforms->setProb(7, 0);
    for (int kind : {1, 3, 5, 6}) platforms->setProb(kind, 20);
    // This call lays the whole course, so the ends and chances have to be set before it.
    platforms->setMakeingX(3000);
    std::ostringstream out;
    for (const Placed& p : placed(items)) out << p.kind << ',' << p.x << ',' << p.y << ' ';
    const std::string golden =
        "2,389,40 2,415,40 1,441,40 1,467,40 1,493,40 1,519,40 1,545,60 2,571,80 1,597,100 2,623,120 "
        "1,649,120 2,675,100 1,701,80 1,727,60 1,753,60 1,779,80 2,805,100 6,831,120 1,857,120 1,883,100 "
        "1,909,80 8,935,60 2,961,40 2,987,40 2,1013,40 1,1039,40 1,1065,40 1,1091,40 10,1117,60 1,1143,60 "
        "10,1169,60 1,1195,40 1,1221,20 1,1247,20 1,1273,20 1,1299,20 2,1325,20 6,1351,20 2,1377,20 "
        "2,1403,20 1,1429,20 2,1455,40 2,1481,60 1,1507,60 2,1533,60 2,1559,60 2,1585,60 1,1611,40 1,1637,40 "
        "2,1663,60 1,1689,80 1,1715,100 2,1741,120 1,1767,140 1,1793,140 1,1819,140 2,1845,160 1,1871,140 "
        "1,1897,120 2,1923,100 2,1949,80 1,1975,60 1,2001,40 1,2027,20 2,2053,20 1,2079,20 2,2105,20 "
        "1,2131,20 1,2157,20 1,2183,20 0,2209,40 2,2235,40 2,2261,40 1,2287,60 2,2313,80 10,2339,100 "
        "4,2365,120 1,2391,140 1,2417,140 2,2443,140 1,2469,160 1,2495,140 1,2521,120 1,2547,100 1,2573,80 "
        "4,2599,60 2,2625,40 1,2651,40 1,2677,60 ";
    // The draws follow one another, so an added or removed random call changes the items after it.
    // A mismatch may therefore have its cause well before the first item that differs.
    EXPECT_EQ(out.str(), golden);
}

}  // namespace
