// Frame animations: descriptions, records, the self-stepping sprite and the
// sprite play operations.

#include <gtest/gtest.h>

#include "engine/core/actions/CCActionManager.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/sprites/CCAnimation.h"
#include "engine/core/sprites/CCAnimationCache.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "framework/CCSpritePlay.h"
#include "framework/V15AniMgr.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Util.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Value.h"
#include "tests/framework/FrameworkFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Frames without a texture, registered as f0, f1, ... in the frame cache.
class Animations : public testing::Test {
protected:
    // Purging first gives each test an empty shared manager and frame cache, which exact checks
    // such as count() == 2 rely on. The four frames share a null texture and a size of 10 by 10,
    // so their x origins 0, 10, 20 and 30 are all that lets shown() tell them apart.
    void SetUp() override {
        klfw::purgeCaches();
        for (int i = 0; i < 4; ++i) {
            frames.push_back(CCSpriteFrame::frameWithTexture(nullptr, CGRectMake(10.0f * i, 0, 10, 10)));
            CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(frames.back(), "f" + std::to_string(i));
        }
    }
    void TearDown() override { klfw::purgeCaches(); }

    V15AniMgr* mgr() { return V15AniMgr::sharedV15AniMgr(); }
    // A record of the first n frames, s seconds each, under the name.
    V15AniData* record(const std::string& name, int n, float s) {
        // n may be at most 4, the number of frames SetUp makes, as the index isn't checked. The
        // name is the full key: a record meant to be found as "spin" with index 0 has to be added
        // as "spin0". The returned pointer is borrowed, so it needs the manager or another holder
        // to stay usable.
        pf::Array* list = pf::Array::create();
        for (int i = 0; i < n; ++i) list->addObject(frames[static_cast<size_t>(i)]);
        V15AniData* data = V15AniData::AniDataArray(list, s);
        mgr()->addAniData(data, name);
        return data;
    }
    // The index of the shown frame, -1 for none of ours.
    int shown(CCSprite* s) const {
        for (size_t i = 0; i < frames.size(); ++i)
            if (s->isFrameDisplayed(frames[i])) return static_cast<int>(i);
        return -1;
    }

    // Counted references keep the frames alive while tests purge or delete cache entries, so
    // comparing pointers with them stays valid.
    std::vector<pf::Ref<CCSpriteFrame>> frames;
    klfw::TempBundle bundle;
};

TEST_F(Animations, DescriptionRegistersNumberedRecords) {
    // Each group pairs a time per frame with indices into the name list, and its position becomes
    // the record's suffix: "run0" is f0 f1 f1 f3 at 0.1 s, "run1" is f2 alone at 0.25 s. An index
    // may repeat, so a record can be longer than its set of different frames.
    klfw::writeAniInfo(bundle.file("hero_aniinfo.plist"), "run", {"f0", "f1", "f2", "f3"},
                       {{0.1f, {0, 1, 1, 3}}, {0.25f, {2}}});
    mgr()->makeAniDataOnlyPlist("hero_aniinfo.plist");
    EXPECT_EQ(mgr()->count(), 2u);
    V15AniData* run0 = mgr()->getAniData("run", 0);
    ASSERT_NE(run0, nullptr);
    ASSERT_EQ(run0->getTotalFrame(), 4);
    const int expected[] = {0, 1, 1, 3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(run0->getFrame(i), frames[static_cast<size_t>(expected[i])]) << i;
    EXPECT_FLOAT_EQ(run0->framePerS(), 0.1f);
    EXPECT_EQ(mgr()->getAniData("run1")->getTotalFrame(), 1);
    // One past the last valid index, 3, gives null instead of reading beyond the list.
    EXPECT_EQ(run0->getFrame(4), nullptr);

    // Engine animations are built once and cached under the name.
    CCAnimation* a = mgr()->getAnimation("run", 1);
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->delay(), 0.25f);
    EXPECT_EQ(CCAnimationCache::sharedAnimationCache()->animationByName("run1"), a);
    EXPECT_EQ(mgr()->getAnimation("run1"), a);
    // A negative index names the bare base name.
    EXPECT_EQ(mgr()->getAnimation("run", -1), nullptr);
    // The same lookup gave null just before, so this also shows that a miss isn't remembered: once
    // the bare name has a record, the animation is built from its two frames.
    record("run", 2, 0.5f);
    ASSERT_NE(mgr()->getAnimation("run", -1), nullptr);
    EXPECT_EQ(mgr()->getAnimation("run", -1)->frames()->count(), 2u);

    // Deleting by description takes away the records the file names and the engine animation
    // cached for "run1". The bare "run" was added by hand and isn't in the file, so it has to
    // survive.
    mgr()->deleteAniDataOnlyPlist("hero_aniinfo.plist");
    EXPECT_EQ(mgr()->getAniData("run0"), nullptr);
    EXPECT_EQ(mgr()->getAniData("run1"), nullptr);
    EXPECT_EQ(CCAnimationCache::sharedAnimationCache()->animationByName("run1"), nullptr);
    EXPECT_NE(mgr()->getAniData("run"), nullptr);
}

TEST_F(Animations, HostileDescriptionsAddWhatTheyCan) {
    LogCapture log;
    // Of the indices 0, 7, -1 and 1, the first alone yields a frame: 7 is past the two names, -1
    // is negative, and 1 names a frame that was never registered. The bad ones are skipped and the
    // record is still added, with one frame.
    klfw::writeAniInfo(bundle.file("odd_aniinfo.plist"), "odd", {"f0", "nowhere"}, {{0.1f, {0, 7, -1, 1}}});
    mgr()->makeAniDataOnlyPlist("odd_aniinfo.plist");
    ASSERT_NE(mgr()->getAniData("odd0"), nullptr);
    EXPECT_EQ(mgr()->getAniData("odd0")->getTotalFrame(), 1);
    // A description that can't be found adds nothing, so the count stays at the one record from
    // above.
    mgr()->makeAniDataOnlyPlist("absent_aniinfo.plist");
    EXPECT_EQ(mgr()->count(), 1u);
}

TEST_F(Animations, SlicingAFrame) {
    CCSpriteFrame* wide = CCSpriteFrame::frameWithTexture(nullptr, CGRectMake(5, 7, 100, 20));
    // The number of slices is rounded up: 100 / 30 gives 4. Slice i starts at 5 + 30 * i, so the
    // last starts at 95 and keeps its full width of 30, reaching past the source's right edge at
    // 105.
    V15AniData* d = V15AniData::AniDataFrame(wide, 30, 0.1f);
    ASSERT_EQ(d->getTotalFrame(), 4);
    EXPECT_EQ(d->getFrame(0)->rect(), CGRectMake(5, 7, 30, 20));
    EXPECT_EQ(d->getFrame(3)->rect(), CGRectMake(95, 7, 30, 20));
    EXPECT_EQ(V15AniData::AniDataFrame(wide, 25, 0)->getTotalFrame(), 4);
    // A null frame or a slice width of 0 gives an empty record, not a null one, so callers can ask
    // for its length without a check.
    EXPECT_EQ(V15AniData::AniDataFrame(nullptr, 30, 0)->getTotalFrame(), 0);
    EXPECT_EQ(V15AniData::AniDataFrame(wide, 0, 0)->getTotalFrame(), 0);
}

TEST_F(Animations, SpriteSteppingTable) {
    // A frame gives way once the played time exceeds its end, not when it equals it. At 0.5 s per
    // frame, tick 2 lands on exactly 0.5 s and still shows frame 0; tick 3, at 0.75 s, moves to
    // frame 1. Quarters are exact in binary, so these boundaries don't suffer from rounding.
    record("blink0", 3, 0.5f);
    // Frame index and end flag after each 0.25 s tick.
    struct Step {
        int frame;
        bool ended;
        int loopFrame;
    } steps[] = {{0, false, 0}, {0, false, 0}, {1, false, 1}, {1, false, 1},
                 {2, false, 2}, {2, false, 2}, {3, true, 0},  {3, true, 0}};
    V15CCSprite* once = V15CCSprite::makeSprite("blink0", false);
    V15CCSprite* loop = V15CCSprite::makeSprite("blink0", true);
    EXPECT_EQ(shown(once), 0);
    int tick = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("tick " + std::to_string(++tick));
        once->updateAniData(0.25f);
        loop->updateAniData(0.25f);
        EXPECT_EQ(once->currentFrameCount(), s.frame);
        EXPECT_EQ(once->isEnd(), s.ended);
        // At the end the counter stands at 3, one past the last frame, while the picture stays on
        // frame 2. The looping sprite wraps to 0 on that same tick and never reports an end.
        EXPECT_EQ(shown(once), std::min(s.frame, 2));
        EXPECT_EQ(loop->currentFrameCount(), s.loopFrame);
        EXPECT_EQ(shown(loop), s.loopFrame);
        EXPECT_FALSE(loop->isEnd());
    }
}

TEST_F(Animations, OneFramePerTickAtMost) {
    record("r", 3, 0.5f);
    V15CCSprite* s = V15CCSprite::makeSprite("r", false);
    // Ten seconds would cover the whole 1.5 s record, yet one call moves one frame on.
    s->updateAniData(10);
    EXPECT_EQ(s->currentFrameCount(), 1);

    // A time per frame of 0 advances on every tick.
    s->setAniData("r", false);
    // This has to follow setAniData(), which takes the time per frame from the record and would
    // overwrite the 0 with 0.5.
    s->setFramePerS(0);
    for (int i = 1; i <= 3; ++i) {
        s->updateAniData(0.001f);
        EXPECT_EQ(s->currentFrameCount(), i);
    }
    EXPECT_TRUE(s->isEnd());

    // restart() keeps the record but drops the time per frame.
    s->restart();
    EXPECT_FALSE(s->isEnd());
    EXPECT_EQ(shown(s), 0);
    // A millisecond is far short of the record's 0.5 s, so moving on here proves the time per
    // frame is 0.
    s->updateAniData(0.001f);
    EXPECT_EQ(s->currentFrameCount(), 1);
}

TEST_F(Animations, ChangingTheTimePerFrameKeepsTheTimeInTheFrame) {
    record("r", 3, 0.5f);
    V15CCSprite* s = V15CCSprite::makeSprite("r", false);
    s->updateAniData(0.6f);  // frame 1, 0.1 s into it
    ASSERT_EQ(s->currentFrameCount(), 1);
    s->setFramePerS(1.0f);
    // The played time is rebuilt as finished frames at the new rate plus the time already spent in
    // the current one: 1 * 1.0 + 0.1 = 1.1. Frame 1 now ends at 2.0, so 1.95 stays on it and 2.05
    // leaves it.
    EXPECT_FLOAT_EQ(s->playedS(), 1.1f);
    s->updateAniData(0.85f);  // 0.95 s into frame 1
    EXPECT_EQ(s->currentFrameCount(), 1);
    s->updateAniData(0.1f);
    EXPECT_EQ(s->currentFrameCount(), 2);
}

TEST_F(Animations, UnsetSpritesAndUnknownNamesDoNothing) {
    V15CCSprite* plain = pf::autoreleaseNew(new V15CCSprite());
    EXPECT_FALSE(plain->isSetAniData());
    plain->updateAniData(1);
    EXPECT_EQ(plain->currentFrameCount(), 0);
    // An unknown name still gives a sprite, which keeps the name as its tag but has no record to
    // step through. A later setAniData() with a known name makes it playable.
    V15CCSprite* unknown = V15CCSprite::makeSprite("nothing", true);
    ASSERT_NE(unknown, nullptr);
    EXPECT_FALSE(unknown->isSetAniData());
    EXPECT_EQ(unknown->aniTag(), "nothing");

    record("r", 2, 0.5f);
    unknown->setAniData("r", true);
    EXPECT_TRUE(unknown->isSetAniData());
    EXPECT_FLOAT_EQ(unknown->framePerS(), 0.5f);
    unknown->clearAniData();
    EXPECT_FALSE(unknown->isSetAniData());
    EXPECT_EQ(unknown->aniTag(), "");
    EXPECT_FLOAT_EQ(unknown->framePerS(), 0);
}

TEST_F(Animations, RecordRemoval) {
    V15AniData* held = nullptr;
    pf::Ref<V15CCSprite> s;
    {
        // Pending releases in a pool would keep the new records referenced, and removeUnused()
        // could not tell "loose" from one in use. The sprite is held by a reference declared
        // outside, so it and its record outlive the pool.
        pf::AutoreleasePool pool;  // only the manager and the sprite hold records
        held = record("held", 1, 0);
        record("loose", 1, 0);
        record("other", 1, 0);
        s = V15CCSprite::makeSprite("held", false);
    }
    ASSERT_EQ(s->aniData(), held);

    mgr()->removeUnused();
    EXPECT_EQ(mgr()->getAniData("held"), held);
    EXPECT_EQ(mgr()->getAniData("loose"), nullptr);

    // Removal goes by the record itself: one that was never added reports false and leaves the
    // manager's own records alone.
    pf::Ref<V15AniData> stranger = pf::make<V15AniData>();
    EXPECT_FALSE(mgr()->removeAniData(stranger));
    EXPECT_TRUE(mgr()->removeAniData(held));
    EXPECT_EQ(mgr()->getAniData("held"), nullptr);

    mgr()->getAnimation("other");
    mgr()->removeAll();
    EXPECT_EQ(mgr()->count(), 0u);
    EXPECT_EQ(CCAnimationCache::sharedAnimationCache()->animationByName("other"), nullptr);
}

// The play operations run engine actions: ticks go through the scheduler.
class Playing : public Animations {
protected:
    void SetUp() override {
        // The base goes first because record() needs its frames. The sprite's own rectangle at
        // 100, 100 matches none of them, so shown() gives -1 until a play operation sets a frame.
        Animations::SetUp();
        record("spin0", 2, 0.25f);
        sprite = CCSprite::spriteWithTexture(nullptr, CGRectMake(100, 100, 10, 10));
        // Actions on a node that hasn't entered are paused, so without this the scheduler's ticks
        // would not move them.
        sprite->onEnter();
    }
    void TearDown() override {
        sprite->onExit();
        Animations::TearDown();
    }
    static void tick(float dt) { CCScheduler::sharedScheduler()->tick(dt); }
    CCSprite* sprite = nullptr;
};

class Listener : public pf::Object {
public:
    // Senders are kept as bare pointers in the order of the calls, so whoever passes them must
    // keep them alive until they are compared.
    void done(pf::Object* sender) { got.push_back(sender); }
    std::vector<pf::Object*> got;
};

TEST_F(Playing, LoopCountPlaysThatManyTimesAndStopsOnTheLastFrame) {
    playAnimationLoopCnt(sprite, "spin", 0, 3);
    EXPECT_EQ(shown(sprite), 0);
    // An interval action discards the time of its first tick and starts counting from 0. This
    // empty tick uses that up, so the ones that follow count in full.
    tick(0);
    // Frames of 0.25 s: 0 1 | 0 1 | 0 1, then the end.
    const int expected[] = {1, 0, 1, 0, 1};
    for (int f : expected) {
        tick(0.25f);
        EXPECT_EQ(shown(sprite), f);
        EXPECT_EQ(sprite->numberOfRunningActions(), 1u);
    }
    // Three rounds of two 0.25 s frames last 1.5 s, and five ticks have reached 1.25 s. A step of
    // 0.3 goes clearly past the end, whatever the rounding.
    tick(0.3f);
    EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
    EXPECT_EQ(shown(sprite), 1);

    playAnimationLoopCnt(sprite, "spin", 0, 0);  // once
    tick(0);
    tick(0.6f);
    EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
    EXPECT_EQ(shown(sprite), 1);
}

TEST_F(Playing, OnceForeverAndCallbacks) {
    playAnimation(sprite, "spin", 0);
    tick(0);
    tick(1);
    EXPECT_EQ(sprite->numberOfRunningActions(), 0u);

    playAnimation(sprite, "spin", 0, true);
    tick(0);
    // Twenty rounds of 0.5 s go by and the action is still running. It must then be stopped by
    // hand, or it would spoil the later counts of running actions.
    tick(10);
    EXPECT_EQ(sprite->numberOfRunningActions(), 1u);
    sprite->stopAllActions();

    pf::Ref<Listener> listener = pf::make<Listener>();
    pf::Ref<pf::String> parameter = pf::String::create("p");
    // Both plays run on the sprite at once. Without a parameter the callback gets the sprite, with
    // one it gets that object, and they arrive in the order they were started.
    playanimation(sprite, "spin", 0, false, listener, callfuncO_selector(Listener::done));
    playanimation(sprite, "spin", 0, false, listener, callfuncO_selector(Listener::done), parameter);
    tick(0);
    EXPECT_TRUE(listener->got.empty());
    tick(0.6f);
    ASSERT_EQ(listener->got.size(), 2u);
    EXPECT_EQ(listener->got[0], sprite);
    EXPECT_EQ(listener->got[1], parameter.get());

    // Looping never calls back; unknown names play nothing.
    playanimation(sprite, "spin", 0, true, listener, callfuncO_selector(Listener::done));
    tick(0);
    tick(5);
    EXPECT_EQ(listener->got.size(), 2u);
    sprite->stopAllActions();
    playAnimation(sprite, "nothing", 0);
    playAnimationLoopCnt(sprite, "nothing", -1, 2);
    EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
}

class AtlasAnimations : public klfw::FrameworkGLTest {
protected:
    klfw::TempBundle bundle;
};

TEST_F(AtlasAnimations, LoadAndDeleteWithTheAtlas) {
    klfw::writeAtlas(bundle.path(), "fx", {"fx_0.png", "fx_1.png"});
    klfw::writeAniInfo(bundle.file("fx_aniinfo.plist"), "pop", {"fx_0.png", "fx_1.png"}, {{0.1f, {0, 1}}});
    V15AniMgr* mgr = V15AniMgr::sharedV15AniMgr();
    // Loading twice is deliberate: the atlas counts its loads, so it takes two deletes to drop its
    // frames, while the records already go with the first.
    mgr->makeAniDataAtFile("fx");
    mgr->makeAniDataAtFile("fx");
    ASSERT_NE(mgr->getAniData("pop0"), nullptr);
    EXPECT_EQ(mgr->getAniData("pop0")->getFrame(1), V15Util::getFrame("fx_1.png"));

    mgr->deleteAniDataAtFile("fx");
    EXPECT_EQ(mgr->getAniData("pop0"), nullptr);
    EXPECT_NE(V15Util::getFrame("fx_1.png"), nullptr);  // one load of the atlas remains
    mgr->deleteAniDataAtFile("fx");
    EXPECT_EQ(V15Util::getFrame("fx_1.png"), nullptr);
}

// The bundle's own placeholder atlas, as the game loads it at scale 2.
class BundledAtlas : public klfw::FrameworkGLTest {};

TEST_F(BundledAtlas, PlaceholderBlinkPlays) {
    if (pf::Bundle::main().pathForResource("placeholder_aniinfo", "plist").empty())
        GTEST_SKIP() << "no bundle at " << pf::Bundle::main().resourcePath();
    ccSetContentScaleFactor(2);
    V15AniMgr* mgr = V15AniMgr::sharedV15AniMgr();
    mgr->makeAniDataAtFile("placeholder");
    V15AniData* blink = mgr->getAniData("ph_blink", 0);
    ASSERT_NE(blink, nullptr);
    ASSERT_EQ(blink->getTotalFrame(), 5);
    // The index is a position in the record, not in the atlas: the fourth step shows ph_blink_1
    // again.
    EXPECT_EQ(blink->getFrame(3), V15Util::getFrame("ph_blink_1.png"));
    EXPECT_NE(blink->getFrame(0)->texture(), nullptr);
    EXPECT_EQ(mgr->getAniData("ph_blink1")->getTotalFrame(), 2);

    V15CCSprite* s = V15CCSprite::makeSprite("ph_blink0", true);
    EXPECT_TRUE(s->isFrameDisplayed(V15Util::getFrame("ph_blink_0.png")));
    s->updateAniData(0.1f);
    EXPECT_TRUE(s->isFrameDisplayed(V15Util::getFrame("ph_blink_1.png")));

    // One load was made, so a single delete drops both the records and the atlas frames.
    mgr->deleteAniDataAtFile("placeholder");
    EXPECT_EQ(mgr->getAniData("ph_blink0"), nullptr);
    EXPECT_EQ(V15Util::getFrame("ph_blink_0.png"), nullptr);
}

}  // namespace
