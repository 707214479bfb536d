/*
 * Plays scene transitions frame by frame and checks what they do to an outgoing scene a and an
 * incoming scene b. Factories of one type, Make, hide the differing signatures of the transition
 * classes, so tables of them can feed runTransition, which starts a, builds the transition to b
 * and turns frames until b runs or a limit is reached. Both scenes write to the fixture's log,
 * cleared just before the transition is built, so it holds the calls of the handover alone. Touch
 * dispatch is shared state: building a transition switches it off, and it must be on again once b
 * has taken over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/nodes/CCLayer.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/touch/CCTouchDispatcher.h"
#include "engine/fx/CCTransition.h"
#include "tests/engine/fx/FxTestSupport.h"
#include "tests/engine/helpers/RecordingScene.h"
#include "tests/helpers/GLTest.h"

namespace {

// A scene of one colour, with a white mark near its lower left corner, that
// records its lifecycle calls.
class RecordingScene : public kl::RecordingScene {
public:
    // The mark sits in one corner because a plain coloured scene would look the same after a flip
    // or a turn. It is added after the colour layer so that it draws over it.
    RecordingScene(std::string name, std::vector<std::string>* log, ccColor4B color)
        : kl::RecordingScene(std::move(name), log) {
        addChild(CCLayerColor::layerWithColor(color));
        CCLayerColor* mark = CCLayerColor::layerWithColor(ccc4(255, 255, 255, 255), 8, 8);
        mark->setPosition(CGPointMake(4, 4));
        addChild(mark);
    }
};

using Make = std::function<CCTransitionScene*(float, CCScene*)>;

// Wraps the static factory of T, whose return type differs from class to class, in a function
// returning the base pointer.
template <class T>
Make plain() {
    return [](float d, CCScene* s) -> CCTransitionScene* { return T::transitionWithDuration(d, s); };
}
// As plain(), for classes that also take an orientation; o is captured by value, so the function
// can outlive this call.
template <class T>
Make oriented(int32_t o) {
    return [o](float d, CCScene* s) -> CCTransitionScene* { return T::transitionWithDuration(d, s, o); };
}

struct Entry {
    const char* name;
    Make make;
};

// The page turns have lambdas of their own because their third argument is a bool, not an
// orientation.
std::vector<Entry> family() {
    return {
        {"RotoZoom", plain<CCTransitionRotoZoom>()},
        {"JumpZoom", plain<CCTransitionJumpZoom>()},
        {"MoveInL", plain<CCTransitionMoveInL>()},
        {"MoveInR", plain<CCTransitionMoveInR>()},
        {"MoveInT", plain<CCTransitionMoveInT>()},
        {"MoveInB", plain<CCTransitionMoveInB>()},
        {"SlideInL", plain<CCTransitionSlideInL>()},
        {"SlideInR", plain<CCTransitionSlideInR>()},
        {"SlideInT", plain<CCTransitionSlideInT>()},
        {"SlideInB", plain<CCTransitionSlideInB>()},
        {"ShrinkGrow", plain<CCTransitionShrinkGrow>()},
        {"FlipX", oriented<CCTransitionFlipX>(kOrientationRightOver)},
        {"FlipY", oriented<CCTransitionFlipY>(kOrientationUpOver)},
        {"FlipAngular", oriented<CCTransitionFlipAngular>(kOrientationLeftOver)},
        {"ZoomFlipX", oriented<CCTransitionZoomFlipX>(kOrientationLeftOver)},
        {"ZoomFlipY", oriented<CCTransitionZoomFlipY>(kOrientationDownOver)},
        {"ZoomFlipAngular", oriented<CCTransitionZoomFlipAngular>(kOrientationRightOver)},
        {"Fade", plain<CCTransitionFade>()},
        {"CrossFade", plain<CCTransitionCrossFade>()},
        {"TurnOffTiles", plain<CCTransitionTurnOffTiles>()},
        {"SplitCols", plain<CCTransitionSplitCols>()},
        {"SplitRows", plain<CCTransitionSplitRows>()},
        {"FadeTR", plain<CCTransitionFadeTR>()},
        {"FadeBL", plain<CCTransitionFadeBL>()},
        {"FadeUp", plain<CCTransitionFadeUp>()},
        {"FadeDown", plain<CCTransitionFadeDown>()},
        {"PageTurn",
         [](float d, CCScene* s) -> CCTransitionScene* {
             return CCTransitionPageTurn::transitionWithDuration(d, s, false);
         }},
        {"PageTurnBack",
         [](float d, CCScene* s) -> CCTransitionScene* {
             return CCTransitionPageTurn::transitionWithDuration(d, s, true);
         }},
        {"RadialCCW", plain<CCTransitionRadialCCW>()},
        {"RadialCW", plain<CCTransitionRadialCW>()},
    };
}

class TransitionTest : public klfx::DirectorTest {
protected:
    // Runs A, then the transition to B until B runs; true when B took over.
    bool runTransition(const Make& make, float duration, std::vector<std::string>& log, int maxFrames = 200,
                       std::function<void(int)> perFrame = nullptr) {
        // New scenes are made on every call, so no position, scale or grid left by an earlier
        // transition reaches this one. The references keep both alive after the director drops
        // them, which lets a test inspect a once it has been replaced.
        a_ = pf::make<RecordingScene>("a", &log, ccc4(200, 0, 0, 255));
        b_ = pf::make<RecordingScene>("b", &log, ccc4(0, 0, 200, 255));
        // Only the first call in a test finds no running scene; later ones replace the b that the
        // call before left running.
        if (director_->runningScene())
            director_->replaceScene(a_);
        else
            director_->runWithScene(a_);
        // This frame lets a become the running scene. Its own entry, and the exit of the scene
        // before it, are then cleared from the log.
        frame();
        log.clear();
        CCTransitionScene* t = make(duration, b_);
        // A factory that refuses returns null, which counts as no handover.
        if (!t) return false;
        // Touches are already off here, before the director has been given the transition.
        EXPECT_FALSE(CCTouchDispatcher::sharedDispatcher()->dispatchEvents());
        director_->replaceScene(t);
        for (int i = 0; i < maxFrames && director_->runningScene() != b_.get(); ++i) {
            frame();
            if (perFrame) perFrame(i);
            // Checked only while the transition itself runs: in the frame of the handover b is the
            // running scene and touches may be back.
            if (director_->runningScene() == t) {
                EXPECT_FALSE(CCTouchDispatcher::sharedDispatcher()->dispatchEvents());
            }
        }
        return director_->runningScene() == b_.get();
    }
    // Outlives the scenes, which log until the director lets them go.
    std::vector<std::string> log_;
    pf::Ref<RecordingScene> a_;
    pf::Ref<RecordingScene> b_;
};

TEST_F(TransitionTest, EveryTransitionHandsOverInOrder) {
    // b enters before a leaves, so both are live while the transition shows them. b learns that
    // the transition is over only after a has left, and a is cleaned up last.
    const std::vector<std::string> expected = {"b.onEnter", "a.onExit", "b.didFinish", "a.cleanup"};
    for (const Entry& e : family()) {
        SCOPED_TRACE(e.name);
        std::vector<std::string>& log = log_;
        ASSERT_TRUE(runTransition(e.make, 0.3f, log));
        frame();
        EXPECT_EQ(log, expected);
        log.clear();
        EXPECT_TRUE(CCTouchDispatcher::sharedDispatcher()->dispatchEvents());
        // Both scenes are checked, since effects move, scale or turn the outgoing one too, and it
        // must come back unchanged for later use. The casts give the list a single element type.
        for (CCScene* s : {static_cast<CCScene*>(a_), static_cast<CCScene*>(b_)}) {
            EXPECT_EQ(s->position(), CGPointZero);
            EXPECT_FLOAT_EQ(s->scale(), 1);
            EXPECT_FLOAT_EQ(s->rotation(), 0);
        }
        EXPECT_TRUE(b_->visible());
        EXPECT_TRUE(a_->visible());
        // A grid effect's grid is switched off at the end.
        if (a_->grid()) { EXPECT_FALSE(a_->grid()->active()); }
        // Transitions that use no grid effect leave grid() null, so there is nothing to check for
        // them.
        if (b_->grid()) { EXPECT_FALSE(b_->grid()->active()); }
    }
}

// With no duration there is no progress to measure, yet b must take over within 10 frames. The
// second run starts from the b of the first.
TEST_F(TransitionTest, ZeroLengthTransitionStillHandsOver) {
    std::vector<std::string>& log = log_;
    EXPECT_TRUE(runTransition(plain<CCTransitionFade>(), 0, log, 10));
    EXPECT_TRUE(runTransition(plain<CCTransitionMoveInL>(), 0, log, 10));
}

TEST_F(TransitionTest, OrderAndRefusals) {
    std::vector<std::string>& log = log_;
    auto b = pf::make<RecordingScene>("b", &log, ccc4(0, 0, 200, 255));
    director_->runWithScene(b);
    frame();
    // The running scene cannot be its own incoming scene.
    EXPECT_EQ(CCTransitionFade::transitionWithDuration(1, b), nullptr);
    // The refused transition must leave touches on, as no handover would follow to switch them
    // back.
    EXPECT_TRUE(CCTouchDispatcher::sharedDispatcher()->dispatchEvents());
    auto c = pf::make<RecordingScene>("c", &log, ccc4(0, 200, 0, 255));
    // The flag decides which scene is drawn over the other: sliding in from the left goes beneath
    // the outgoing scene, from the right above it. A page turned back lands on top, while one
    // turned forwards uncovers b below.
    EXPECT_FALSE(CCTransitionSlideInL::transitionWithDuration(1, c)->inSceneOnTop());
    EXPECT_TRUE(CCTransitionSlideInR::transitionWithDuration(1, c)->inSceneOnTop());
    EXPECT_TRUE(CCTransitionPageTurn::transitionWithDuration(1, c, true)->inSceneOnTop());
    EXPECT_FALSE(CCTransitionPageTurn::transitionWithDuration(1, c, false)->inSceneOnTop());
    EXPECT_EQ(CCTransitionFade::transitionWithDuration(1, c)->color(), ccc4(0, 0, 0, 0));
    // The transitions built above switched touches off and are never run, so nothing else would
    // switch them on again.
    CCTouchDispatcher::sharedDispatcher()->setDispatchEvents(true);
}

TEST_F(TransitionTest, SlideStopsHalfAPointShort) {
    std::vector<std::string>& log = log_;
    CCTransitionScene* seen = nullptr;
    ASSERT_TRUE(runTransition(
        [&](float d, CCScene* s) -> CCTransitionScene* {
            seen = CCTransitionSlideInL::transitionWithDuration(d, s);
            return seen;
        },
        0.2f, log, 200,
        [&](int i) {
            // After the first frame b is still at its start. Shifted by -(64 - 0.5) = -63.5 on a
            // screen 64 points wide, it spans -63.5 to 0.5 and so overlaps the left edge by half a
            // point.
            if (i == 0) { EXPECT_FLOAT_EQ(b_->position().x, -(64 - 0.5f)); }
        }));
}

// Middle frames of four transitions against their goldens.
TEST_F(TransitionTest, MiddleFrames) {
    struct Golden {
        const char* name;
        Make make;
    } goldens[] = {
        {"fx_transition_fade", plain<CCTransitionFade>()},
        {"fx_transition_slide_in_l", plain<CCTransitionSlideInL>()},
        {"fx_transition_fade_tr", plain<CCTransitionFadeTR>()},
        {"fx_transition_page_turn",
         [](float d, CCScene* s) -> CCTransitionScene* {
             return CCTransitionPageTurn::transitionWithDuration(d, s, false);
         }},
    };
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.name);
        std::vector<std::string>& log = log_;
        pf::RGBAImage middle;
        // 1 s at 60 frames a second: a frame a third of the way.
        ASSERT_TRUE(runTransition(g.make, 1.0f, log, 200, [&](int i) {
            // i counts from 0, so this is the 21st of about 60 frames, well inside the limit of
            // 200. The picture is copied because later frames go on replacing shot_.
            if (i == 20) middle = shot_;
        }));
        for (size_t p = 3; p < middle.pixels.size(); p += 4) middle.pixels[p] = 255;  // the screen is opaque
        EXPECT_TRUE(kl::matchesGolden(middle, g.name, 3, 8));
    }
}

}  // namespace
