// Platform contacts at their edges, and the course generator: the fresh layout,
// the pattern draw, the cut at the end, the reserve queue, a golden seeded
// course and archive patterns that do not fit.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "framework/state/globalData.h"
#include "game/GameStatePro.h"
#include "game/KeskPattern.h"
#include "game/V15Hero.h"
#include "game/V15HeroState.h"
#include "game/V15Platform.h"
#include "game/V15PlatformMgr.h"
#include "game/V15StageRes.h"
#include "tests/game/HeroFixture.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Each test puts the hero into a state with in(), builds a platform and passes it to after(),
// which applies the contact and returns the hero's resulting state. The floor flag lives in the
// shared globalData, so tests set it before they check it.
class Contact : public HeroFixture<> {
protected:
    void SetUp() override {
        HeroFixture::SetUp();
        in(V15HeroStateRun::getState());
    }
    void in(V15ObjState* state) {
        hero_->setState(state);
        // The zero-length update lets the new state take effect without any time passing.
        hero_->update(0);
    }
    template <class T>
    T* platformAt(float x, float y = 0) {
        return V15PlatformObj::makeRes<T>(nullptr, x, y);
    }
    // The state the hero is in after the platform's contact has been applied.
    int after(V15PlatformObj* p, bool* handled = nullptr) {
        const bool h = p->checkPlatform(hero_);
        if (handled) *handled = h;
        hero_->update(0);
        return hero_->stateId();
    }
};

TEST_F(Contact, FloorLandsADroppingHeroUpToFiftyTwoPoints) {
    struct Case {
        float dx;
        bool drop;
        bool lands;
    };
    // The reach of 52 is inclusive: at 52 the hero lands, at 52.01 it keeps jumping and may still
    // drop. The last row is in reach but not dropping, so the hero stays in its jump and only the
    // floor flag is set.
    const Case cases[] = {{52, true, true}, {52.01f, true, false}, {0, true, true}, {52, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        globalData::sharedClass()->setIsFloor(false);
        in(V15HeroStateJump::getState());
        hero_->setIsCanDrop(c.drop);
        hero_->setY(0);
        hero_->setJumpSpeed(-100);
        EXPECT_EQ(after(platformAt<V15PlatformFloor>(c.dx)), c.lands ? kHeroRun : kHeroJump);
        EXPECT_EQ(hero_->isCanDrop(), c.drop && !c.lands);
        // A hero that is not dropping only marks the floor.
        EXPECT_EQ(globalData::sharedClass()->isFloor(), !c.drop);
    }
}

TEST_F(Contact, LandingStartsTheReservedAction) {
    // Reserve 1 turns the landing into a jump and 2 into a slide, while 0 leaves the hero running.
    // The landing uses up the reservation, so it is 0 afterwards in all three cases.
    for (int reserve : {0, 1, 2}) {
        in(V15HeroStateJump::getState());
        hero_->setY(0);
        hero_->setEReserveType(reserve);
        EXPECT_EQ(after(platformAt<V15PlatformFloor>(0)), reserve == 2   ? kHeroSlide
                                                          : reserve == 1 ? kHeroJump
                                                                         : kHeroRun);
        EXPECT_EQ(hero_->eReserveType(), 0);
    }
    // The second hero falling to its death is not put back on a floor.
    in(V15HeroStateFall::getState());
    hero_->setY(-30);
    EXPECT_EQ(after(platformAt<V15PlatformFloor>(0)), kHeroFall);
    EXPECT_FLOAT_EQ(hero_->y(), -30);
}

TEST_F(Contact, SpikesAndSlideObstacles) {
    struct Case {
        const char* what;
        bool slide;  // a slide obstacle, else a spike
        float dx, y;
        int state;
        bool immortal;
        bool kills;
    };
    // A spike reaches 26 points sideways and in height, both inclusive, and spares an immortal
    // hero. A slide obstacle reaches 52 points sideways, and height does not help: at 400 it still
    // kills. Sliding gets the hero under it.
    const Case cases[] = {
        {"spike at 26", false, 26, 26, kHeroRun, false, true},
        {"spike beyond 26", false, 26.5f, 0, kHeroRun, false, false},
        {"spike below the jumping hero", false, 0, 26.5f, kHeroJump, false, false},
        {"spike, immortal", false, 0, 0, kHeroRun, true, false},
        {"slide obstacle high above", true, 52, 400, kHeroJump, false, true},
        {"slide obstacle while sliding", true, 0, 0, kHeroSlide, false, false},
        {"slide obstacle beyond 52", true, 52.5f, 0, kHeroRun, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in(heroStateById(c.state));
        hero_->setIsImmortal(c.immortal);
        hero_->setY(c.y);
        V15PlatformObj* p = c.slide ? static_cast<V15PlatformObj*>(platformAt<V15PlatformSlide>(c.dx, 40))
                                    : platformAt<V15PlatformSpike>(c.dx);
        bool handled = false;
        EXPECT_EQ(after(p, &handled) == kHeroDead, c.kills);
        EXPECT_EQ(handled, c.kills);
        hero_->setIsImmortal(false);
    }
}

TEST_F(Contact, PitsAndHooks) {
    hero_->setY(0);
    // At 48 points the hero still runs on and at 47 it falls. The safe distance is tried first, so
    // the hero is still running when the second pit is tested.
    EXPECT_EQ(after(platformAt<V15PlatformPit>(48)), kHeroRun);
    EXPECT_EQ(after(platformAt<V15PlatformPit>(47)), kHeroFall);

    struct Case {
        float dx, y, hookAt;
        bool catches;
    };
    // The first row is caught at 62 across, a height of 91 and a hook value of 31. The others miss
    // with 62.5 across, with a height of 90 and with a hook value of 30.
    const Case hooks[] = {{62, 91, 31, true}, {62.5f, 91, 31, false}, {0, 90, 31, false}, {0, 120, 30, false}};
    for (const Case& c : hooks) {
        in(V15HeroStateJump::getState());
        hero_->setY(c.y);
        hero_->setHookEventAtY(c.hookAt);
        auto* hook = platformAt<V15PlatformHook>(c.dx, 140);
        EXPECT_EQ(after(hook) == kHeroHook, c.catches) << c.dx << " " << c.y << " " << c.hookAt;
        EXPECT_EQ(hook->checked(), c.catches);
    }
}

TEST_F(Contact, PadsAndStripsActOnce) {
    auto* pad = platformAt<V15PlatformJump>(0);
    hero_->setY(0);
    EXPECT_EQ(after(pad), kHeroReadyJumpForce);
    EXPECT_TRUE(globalData::sharedClass()->isRunning());
    in(V15HeroStateRun::getState());
    EXPECT_EQ(after(pad), kHeroRun);

    // A jumping hero over a pad is thrown again at once.
    in(V15HeroStateJump::getState());
    hero_->setY(0);
    // A new pad is needed, since the first one is spent and no longer acts. From a jump the hero
    // skips the ready state that a running hero goes through.
    EXPECT_EQ(after(platformAt<V15PlatformJump>(0)), kHeroJumpForce);

    globalData::sharedClass()->setIsFloor(true);
    in(V15HeroStateRun::getState());
    auto* slow = platformAt<V15PlatformSlow>(0);
    slow->pos()->setPosY(0);
    EXPECT_EQ(after(slow), kHeroSlow);
    EXPECT_FALSE(globalData::sharedClass()->isFloor());
    in(V15HeroStateRun::getState());
    globalData::sharedClass()->setIsFloor(true);
    EXPECT_EQ(after(platformAt<V15PlatformFastStart>(0)), kHeroFast);
    EXPECT_TRUE(globalData::sharedClass()->isFloor());
    EXPECT_EQ(platformAt<V15PlatformFastEnd>(0)->eType(), kPlatformFast);
}

// ---------------------------------------------------------------- course generator

// Kind and x of every live platform, oldest first.
std::vector<std::pair<int, float>> layout(V15PlatformMgr* mgr) {
    std::vector<std::pair<int, float>> out;
    for (V15List::Node* n = mgr->getList()->head(); n && n->obj; n = n->next) {
        auto* p = static_cast<V15PlatformObj*>(n->obj);
        out.insert(out.begin(), {p->eType(), p->x()});
    }
    return out;
}

// Tiles are 104 points apart. Six floors run from -196 to -196 + 5 * 104 = 324, the first position
// past the pattern start of 300, and the first pattern takes the next six, from 428 to 948.
TEST(Course, AFreshManagerLaysFloorsThenTheFirstPatternAt428) {
    std::srand(1);
    auto mgr = pf::make<V15PlatformMgr>();
    mgr->setStartPatternX(300);
    mgr->setEndPatternX(10000);
    mgr->setProb(7, 0);
    mgr->setProb(0, 100);  // plain patterns only
    mgr->setMakeingX(624);
    const auto tiles = layout(mgr);
    ASSERT_GE(tiles.size(), 12u);
    const float floors[] = {-196, -92, 12, 116, 220, 324};
    for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(tiles[i].second, floors[i]);
    for (size_t i = 6; i < 12; ++i) EXPECT_FLOAT_EQ(tiles[i].second, 428 + 104 * static_cast<float>(i - 6));
    EXPECT_EQ(mgr->cntRemainPattern(), 0);
}

TEST(Course, PatternDrawFollowsTheWeights) {
    auto mgr = pf::make<V15PlatformMgr>();
    mgr->setProb(0, 30);
    mgr->setProb(7, 0);
    mgr->setProb(1, 70);
    // r = rand() % 100; find seeds giving 29 and 30.
    auto drawWith = [&](int r) {
        for (unsigned seed = 1; seed < 100000; ++seed) {
            std::srand(seed);
            if (std::rand() % 100 == r) {
                // The seed is set a second time because finding it used up the first number.
                // getProbPattern then starts with the same number and draws r. If no seed fits, -1
                // matches none of the expected kinds.
                std::srand(seed);
                return mgr->getProbPattern();
            }
        }
        return -1;
    };
    // The weights form consecutive ranges: 0 to 29 gives kind 0 and 30 to 99 gives kind 1, so 29
    // and 30 are the two sides of the border.
    EXPECT_EQ(drawWith(29), 0);
    EXPECT_EQ(drawWith(30), 1);
    mgr->setProb(0, 0);
    mgr->setProb(1, 60);
    mgr->setTestProb(5, 40);
    // Test weights come after the normal ones: kind 1 covers 0 to 59 and test kind 5 covers 60 to
    // 99, so 65 draws 5 and turns on the tool data.
    EXPECT_EQ(drawWith(65), 5);
    EXPECT_TRUE(mgr->useToolData());
    mgr->setProb(1, 0);
    mgr->setTestProb(5, 0);
    EXPECT_EQ(drawWith(99), 0);
    EXPECT_FALSE(mgr->useToolData());
}

TEST(Course, APatternCrossingTheEndIsCutAndOnlyFloorsFollow) {
    std::srand(3);
    auto mgr = pf::make<V15PlatformMgr>();
    mgr->setStartPatternX(300);
    mgr->setEndPatternX(1000);
    mgr->setProb(7, 0);
    mgr->setProb(0, 0);
    mgr->setProb(24, 100);  // built-in "040404": a hook over every other tile
    mgr->setMakeingX(2000);
    // Patterns from 428 to 948; the next one is cut after its first tile, at
    // 1052; then floors only, one tile apiece.
    float previous = -1e9f;
    for (const auto& [kind, x] : layout(mgr)) {
        if (x > 1000) {
            EXPECT_EQ(kind, kPlatformFloor) << x;
            // A hook shares its x with the floor under it, so a strictly rising x shows that no
            // second platform was laid on a tile.
            EXPECT_GT(x, previous) << "one platform per tile beyond the end";
        }
        previous = x;
    }
    // The tiles of 040404 stand at 428, 532, 636, 740, 844 and 948, so the last hook is at 948,
    // just before the end at 1000.
    EXPECT_TRUE(mgr->isInType(kPlatformHook, 900, 1000));
    EXPECT_TRUE(mgr->isInType(kPlatformFloor, 1051, 1053));
}

TEST(Course, ReservedArchivePatternsComeFirst) {
    auto table = pf::make<PlatformPatternManager>();
    pf::Ref<PlatformPatternManager> saved = PatternReader::sharedPatternReader()->platformPatternManager();
    PatternReader::sharedPatternReader()->platformPatternManager(table);
    for (const char* tiles : {"000000", "900000", "0000000", "01"})
        table->addPattern(pf::String::create(tiles), pf::String::create(""));

    auto mgr = pf::make<V15PlatformMgr>();
    // The last argument gives the place in the queue: pattern 1 is taken by the first
    // makeSpecialPattern call and pattern 2, with its seven tiles, by the second.
    mgr->setReserveMapPattern(1, true, 0);
    mgr->setReserveMapPattern(2, false, 1);
    mgr->makeSpecialPattern();
    EXPECT_STREQ(mgr->mapData(), "900000");
    EXPECT_EQ(mgr->getPlatform(), 9);
    // Patterns of the wrong length are refused and lay plain floor.
    LogCapture log;
    mgr->makeSpecialPattern();
    EXPECT_STREQ(mgr->mapData(), "000000");
    EXPECT_FALSE(mgr->isSetReserveMapPattern());
    mgr->innerToolDataSet(3);
    EXPECT_STREQ(mgr->mapData(), "000000");
    mgr->innerToolDataSet(40);
    EXPECT_STREQ(mgr->mapData(), "000000");
    EXPECT_TRUE(log.contains("not 6 tiles"));
    // The checks above are all EXPECT, so a failed one does not skip this and leave later tests
    // with the small table.
    PatternReader::sharedPatternReader()->platformPatternManager(saved);
}

// Kind, x and y of a seeded 3000-point course on the built-in patterns.
TEST(Course, SeededCourseIsGolden) {
    std::srand(2024);
    auto mgr = pf::make<V15PlatformMgr>();
    mgr->setStartPatternX(300);
    mgr->setEndPatternX(3000 - 624);
    mgr->setEStageType(-1);
    mgr->setProb(0, 20);
    mgr->setProb(7, 0);
    for (int kind : {1, 3, 5, 6}) mgr->setProb(kind, 20);
    mgr->setMakeingX(3000);
    std::ostringstream out;
    for (V15List::Node* n = mgr->getList()->head(); n && n->obj; n = n->next) {
        auto* p = static_cast<V15PlatformObj*>(n->obj);
        out << p->eType() << ',' << p->x() << ',' << p->y() << ' ';
    }
    // Newest first, as the walk starts at the head. Entries with the same x are one tile:
    // 4,2404,40 stands on the floor 0,2404,-1. That tile is the first past the end at 2376, and
    // plain floors follow it. The course depends on the C library's rand and on the number and
    // order of draws.
    const std::string golden =
        "0,2924,1 0,2820,1 0,2716,1 0,2612,1 0,2508,1 4,2404,40 0,2404,-1 0,2300,-1 0,2196,0 1,2092,0 0,1988,1 "
        "0,1884,-1 1,1780,0 6,1780,140 0,1676,0 0,1572,0 1,1468,0 0,1364,1 0,1260,1 0,1156,-1 0,1052,-1 0,948,0 "
        "0,844,0 0,740,1 0,636,-1 0,532,-1 0,428,1 0,324,-1 0,220,-1 0,116,1 0,12,1 0,-92,-1 0,-196,1 ";
    EXPECT_EQ(out.str(), golden);
}

}  // namespace
