/*
 * Drives the director frame by frame under a hand-moved clock and checks what comes out: time
 * steps, scene callbacks, converted points, purged caches and pixels. The fixture puts a manual
 * clock in place before it fetches the shared director, and tears the shared objects and global
 * settings down again so that no test inherits them. Most tests advance the clock, call
 * drawScene() directly and then read what a StepRecorder or a RecordingScene has noted. The
 * loop-type tests turn the main run loop instead, so that the director's own frame source has to
 * ask for the frames. The last test puts two coloured nodes through a real view and reads the
 * presented surface back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/nodes/CCNode.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/sprites/CCAnimation.h"
#include "engine/core/sprites/CCAnimationCache.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gles/Device.h"
#include "platform/gles/DisplayLink.h"
#include "tests/engine/helpers/RecordingScene.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"

namespace {

using kl::RecordingScene;

// Records the time steps the scheduler receives.
class StepRecorder : public pf::Object, public CCUpdateProtocol {
public:
    // One entry per update() call, so the size is the number of ticks delivered and back() is the
    // step of the latest frame.
    std::vector<float> steps;
    void update(float dt) override { steps.push_back(dt); }
};

class DirectorTest : public testing::Test {
protected:
    void SetUp() override {
        // EGL outlives a single test, so it is initialised only when no earlier test in the
        // process has done so.
        ASSERT_TRUE(pf::egl::isInitialized() || pf::egl::initHeadless());
        // The clock must be in place before the director is fetched and an animation started.
        // Otherwise a start time taken from real time would be compared with manual times near 100
        // s.
        clock_ = std::make_unique<pf::ScopedManualClock>(100.0);
        director_ = CCDirector::sharedDirector();
    }
    void TearDown() override {
        // The director goes first, while the scheduler and the manual clock it worked with still
        // exist; the clock is released last.
        CCDirector::purgeSharedDirector();
        CCScheduler::purgeSharedScheduler();
        // Takes out the failing time source that one of the tests installs. The next three lines
        // likewise undo the tablet flag, the system version and the content scale of 2 that tests
        // set.
        CCDirector::setTimeSource(nullptr);
        pf::device() = pf::DeviceFacts{};
        ccSetContentScaleFactor(1);
        clock_.reset();
    }
    // The first star reads the unique_ptr, the second gets the ManualClock out of its scoped
    // holder.
    pf::ManualClock& clock() { return **clock_; }

    std::unique_ptr<pf::ScopedManualClock> clock_;
    CCDirector* director_ = nullptr;
};

TEST_F(DirectorTest, TimeStepRules) {
    auto rec = pf::make<StepRecorder>();
    CCScheduler::sharedScheduler()->scheduleUpdateForTarget(rec, 0, false);
    director_->startAnimation();  // records the start time
    struct Case {
        const char* what;
        double advance;  // seconds since the last frame (negative: the clock went back)
        // A step of 0.09 s is passed on as it is, whereas 0.5 s is replaced by the animation
        // interval of 1/60 s. A negative difference becomes 0, so targets are not handed a
        // negative step.
        float expected;
    } cases[] = {
        {"normal frame", 1.0 / 60, 1.0f / 60},
        {"half-second stall becomes the interval", 0.5, 1.0f / 60},
        {"exactly 0.09 s passes", 0.09, 0.09f},
        {"clock going backwards", -0.5, 0.0f},
        {"after going back, counts from there", 0.02, 0.02f},
    };
    for (const Case& c : cases) {
        clock().advance(c.advance);
        director_->drawScene();
        ASSERT_FALSE(rec->steps.empty());
        // The time source fills a timeval, which holds whole microseconds. 1/60 s is 16666.67
        // microseconds, so a step can be off by about a microsecond, and 2e-6 allows for that.
        EXPECT_NEAR(rec->steps.back(), c.expected, 2e-6) << c.what;
    }
    // The flag holds for one frame: 0.05 s have passed, yet the step is 0, and drawing that frame
    // clears the flag.
    director_->setNextDeltaTimeZero(true);
    clock().advance(0.05);
    director_->drawScene();
    EXPECT_EQ(rec->steps.back(), 0.0f);
    EXPECT_FALSE(director_->nextDeltaTimeZero());
    CCScheduler::sharedScheduler()->unscheduleUpdateForTarget(rec);
    director_->stopAnimation();
}

TEST_F(DirectorTest, FailingClockGivesZeroStep) {
    auto rec = pf::make<StepRecorder>();
    CCScheduler::sharedScheduler()->scheduleUpdateForTarget(rec, 0, false);
    director_->startAnimation();
    // Time does move on here, so a step of 0 can come only from the handling of the failed
    // reading, not from a clock that stood still.
    clock().advance(0.03);
    // Reports failure in the manner of gettimeofday and leaves the timeval unwritten, so the
    // director has no usable time for this frame.
    CCDirector::setTimeSource([](struct timeval*) { return -1; });
    LogCapture log;
    director_->drawScene();
    EXPECT_EQ(rec->steps.back(), 0.0f);
    CCScheduler::sharedScheduler()->unscheduleUpdateForTarget(rec);
    director_->stopAnimation();
}

TEST_F(DirectorTest, PauseSkipsTicksAndResumeCountsFromResuming) {
    auto rec = pf::make<StepRecorder>();
    CCScheduler::sharedScheduler()->scheduleUpdateForTarget(rec, 0, false);
    director_->startAnimation();
    // An interval other than 1/60 s makes it visible whether resume() brings back the saved value
    // or merely a default.
    director_->setAnimationInterval(1.0 / 30);
    director_->pause();
    // The second call must not save the paused interval of 0.25 s over the 1/30 s saved by the
    // first, or resume() would keep the slow rate.
    director_->pause();  // twice
    EXPECT_DOUBLE_EQ(director_->animationInterval(), 0.25);
    clock().advance(0.1);
    // A paused director can still draw, but the scheduler gets no tick, so the recorder stays
    // empty.
    director_->drawScene();
    EXPECT_TRUE(rec->steps.empty());
    clock().advance(3.0);
    director_->resume();
    EXPECT_DOUBLE_EQ(director_->animationInterval(), 1.0 / 30);  // the interval before the first pause
    clock().advance(0.01);
    director_->drawScene();
    ASSERT_EQ(rec->steps.size(), 1u);
    // Only the 0.01 s since resume() count. Without a new reference time the difference would
    // include the 3.1 s spent paused, and the stall rule would turn it into 1/30 s.
    EXPECT_NEAR(rec->steps[0], 0.01f, 2e-6);
    CCScheduler::sharedScheduler()->unscheduleUpdateForTarget(rec);
    director_->stopAnimation();
}

// The three scenes write to one shared log, so the comparison checks the order of callbacks
// between scenes as well as within each.
TEST_F(DirectorTest, SceneSwitchesHappenAtTheNextFrame) {
    std::vector<std::string> log;
    auto a = pf::make<RecordingScene>("a", &log);
    auto b = pf::make<RecordingScene>("b", &log);
    auto c = pf::make<RecordingScene>("c", &log);

    director_->runWithScene(a);
    director_->drawScene();
    EXPECT_EQ(log, (std::vector<std::string>{"a.onEnter", "a.didFinish"}));

    log.clear();
    director_->replaceScene(b);
    EXPECT_TRUE(log.empty());  // not at the call
    director_->drawScene();
    // The outgoing scene is finished completely before the incoming one starts. It also gets its
    // cleanup, because a replaced scene does not come back.
    EXPECT_EQ(log, (std::vector<std::string>{"a.onExit", "a.cleanup", "b.onEnter", "b.didFinish"}));
    EXPECT_EQ(director_->runningScene(), b.get());

    log.clear();
    director_->pushScene(c);
    director_->drawScene();
    director_->popScene();
    director_->drawScene();
    // Pushing gives b an onExit but no cleanup, since b stays on the stack and is entered again
    // after the pop. The popped c gets both.
    EXPECT_EQ(log, (std::vector<std::string>{"b.onExit", "c.onEnter", "c.didFinish", "c.onExit", "c.cleanup",
                                             "b.onEnter", "b.didFinish"}));
    director_->stopAnimation();
}

TEST_F(DirectorTest, TransitionsSkipExitAndEnterAtTheSwitch) {
    std::vector<std::string> log;
    auto a = pf::make<RecordingScene>("a", &log);
    auto t = pf::make<RecordingScene>("t", &log);
    auto b = pf::make<RecordingScene>("b", &log);
    // Marks t as a transition, which changes what the director does with its neighbours on both
    // switches below. A transition is in charge of entering and leaving the scenes it joins, so
    // the director leaves those calls out.
    t->transition_ = true;
    director_->runWithScene(a);
    director_->drawScene();
    log.clear();
    director_->replaceScene(t);
    director_->drawScene();
    // Scene a gets no cleanup from the director either.
    EXPECT_EQ(log, (std::vector<std::string>{"t.onEnter", "t.didFinish"}));  // no a.onExit
    log.clear();
    director_->replaceScene(b);
    director_->drawScene();
    EXPECT_EQ(log, (std::vector<std::string>{"t.onExit", "t.cleanup"}));  // no b.onEnter
    director_->stopAnimation();
}

TEST_F(DirectorTest, ReplaceOnEmptyStackRunsTheScene) {
    std::vector<std::string> log;
    auto a = pf::make<RecordingScene>("a", &log);
    LogCapture capture;
    director_->replaceScene(a);
    director_->drawScene();
    EXPECT_EQ(director_->runningScene(), a.get());
    EXPECT_EQ(log, (std::vector<std::string>{"a.onEnter", "a.didFinish"}));
    director_->stopAnimation();
}

TEST_F(DirectorTest, PopOfTheLastSceneEndsTheDirector) {
    std::vector<std::string> log;
    auto a = pf::make<RecordingScene>("a", &log);
    director_->runWithScene(a);
    director_->drawScene();
    log.clear();
    // With nothing left below a, the pop ends the director at once. No drawScene() follows, unlike
    // a pop that uncovers another scene, which waits for the next frame.
    director_->popScene();
    EXPECT_EQ(director_->runningScene(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a.onExit", "a.cleanup"}));
}

TEST_F(DirectorTest, CoordinateConversions) {
    // Bounds of 480 x 320 points without a view: set through the base reshape.
    struct Case {
        // With bounds of 480 x 320, orientation 1 flips y (320 - 20 = 300), 2 flips x (480 - 10 =
        // 470), 3 swaps the two coordinates, and 4 swaps and flips both (320 - 20 = 300, 480 - 10
        // = 470). The value 7 is no known orientation: it gives the origin and a log line.
        int orientation;
        CGPoint ui;
        CGPoint gl;
    } cases[] = {
        {1, {10, 20}, {10, 300}},  {2, {10, 20}, {470, 20}}, {3, {10, 20}, {20, 10}},
        {4, {10, 20}, {300, 470}}, {7, {10, 20}, {0, 0}},
    };
    // The view's frame provides the 480 x 320 bounds from which the conversions subtract.
    auto view = EAGLView::viewWithFrame(CGRectMake(0, 0, 480, 320));
    ASSERT_NE(view, nullptr);
    director_->setOpenGLView(view);
    LogCapture capture;
    for (const Case& c : cases) {
        director_->setDeviceOrientation(c.orientation);
        CGPoint gl = director_->convertToGL(c.ui);
        EXPECT_FLOAT_EQ(gl.x, c.gl.x) << c.orientation;
        EXPECT_FLOAT_EQ(gl.y, c.gl.y) << c.orientation;
    }
    EXPECT_TRUE(capture.contains("Director: Unknown device orientation"));
    director_->setDeviceOrientation(1);
    // The half point shows the cut to an integer: 320 - 300.5 is 19.5, which becomes 19 and is not
    // rounded to 20.
    CGPoint back = director_->convertToUI(CGPointMake(10, 300.5f));
    EXPECT_FLOAT_EQ(back.x, 10);
    EXPECT_FLOAT_EQ(back.y, 19);  // integer part of 320 - 300.5
    director_->setOpenGLView(nullptr);
}

TEST_F(DirectorTest, TabletPointsMapOntoTheDesignCanvas) {
    pf::device().isTablet = true;
    auto view = EAGLView::viewWithFrame(CGRectMake(0, 0, 1024, 768));
    ASSERT_NE(view, nullptr);
    director_->setOpenGLView(view);
    // Opposite corners of the screen must land on opposite corners of the 480 x 320 canvas. The
    // axes are therefore scaled separately, x by 480/1024 and y by 320/768, and y is flipped as
    // well.
    CGPoint p = director_->convertToGL(CGPointMake(1024, 0));
    EXPECT_FLOAT_EQ(p.x, 480);
    EXPECT_FLOAT_EQ(p.y, 320);
    p = director_->convertToGL(CGPointMake(0, 768));
    EXPECT_FLOAT_EQ(p.x, 0);
    EXPECT_FLOAT_EQ(p.y, 0);
    // On a tablet the factor becomes 2 directly; asking for 1 afterwards keeps it.
    EXPECT_TRUE(director_->enableRetinaDisplay(true));
    EXPECT_EQ(ccContentScaleFactor(), 2.0f);
    EXPECT_TRUE(director_->enableRetinaDisplay(false));
    EXPECT_EQ(ccContentScaleFactor(), 2.0f);
    director_->setOpenGLView(nullptr);
}

TEST_F(DirectorTest, EndPurgesTheEngineCaches) {
    auto view = EAGLView::viewWithFrame(CGRectMake(0, 0, 48, 32));
    ASSERT_NE(view, nullptr);
    director_->setOpenGLView(view);
    // Puts one entry into each cache, so that the failed lookups after end() prove a purge and not
    // a cache that was empty all along.
    CCAnimationCache::sharedAnimationCache()->addAnimation(CCAnimation::animation(), "walk");
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(
        CCSpriteFrame::frameWithTexture(nullptr, CGRectMake(0, 0, 1, 1)), "dot.png");
    director_->runWithScene(CCScene::node());
    director_->drawScene();
    director_->end();
    EXPECT_EQ(director_->runningScene(), nullptr);
    EXPECT_EQ(director_->openGLView(), nullptr);
    // The caches are fetched through their shared accessors again, because pointers obtained
    // before end() may no longer be valid.
    EXPECT_EQ(CCAnimationCache::sharedAnimationCache()->animationByName("walk"), nullptr);
    EXPECT_EQ(CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("dot.png"), nullptr);
}

TEST_F(DirectorTest, DirectorTypeNeedsSystemVersion) {
    // The type decides the class of the director made next, so the one from SetUp has to go before
    // a type is chosen.
    CCDirector::purgeSharedDirector();
    pf::device().systemVersion = "3.0.1";
    // The display link type needs system version 3.1, and 3.0.1 is just below that. The refusal is
    // reported by the return value, and a later call can still succeed.
    EXPECT_FALSE(CCDirector::setDirectorType(kCCDirectorTypeDisplayLink));
    pf::device().systemVersion = "3.1";
    EXPECT_TRUE(CCDirector::setDirectorType(kCCDirectorTypeDisplayLink));
    EXPECT_NE(dynamic_cast<CCDirectorDisplayLink*>(CCDirector::sharedDirector()), nullptr);
    // The pointer from SetUp went stale with the purge, so it is fetched afresh.
    director_ = CCDirector::sharedDirector();
}

TEST_F(DirectorTest, DisplayLinkTypeDrawsOncePerFrameInterval) {
    CCDirector::purgeSharedDirector();
    ASSERT_TRUE(CCDirector::setDirectorType(kCCDirectorTypeDisplayLink));
    director_ = CCDirector::sharedDirector();
    auto rec = pf::make<StepRecorder>();
    CCScheduler::sharedScheduler()->scheduleUpdateForTarget(rec, 0, false);
    director_->startAnimation();
    ASSERT_NE(director_->getDisplayLink(), nullptr);
    EXPECT_EQ(director_->getDisplayLink()->frameInterval(), 1);
    for (int i = 0; i < 6; ++i) {
        // One turn of the run loop after 1/60 s of manual time is one refresh of the display link.
        // Six turns at frame interval 1 must give exactly six ticks.
        clock().advance(1.0 / 60);
        pf::RunLoop::main().runOnce(0);
    }
    EXPECT_EQ(rec->steps.size(), 6u);
    director_->pause();  // 0.25 s: every 15th refresh, no ticks
    // The link counts in refreshes, not seconds: 0.25 s at 60 refreshes a second are 15.
    EXPECT_EQ(director_->getDisplayLink()->frameInterval(), 15);
    director_->stopAnimation();
    EXPECT_EQ(director_->getDisplayLink(), nullptr);
    CCScheduler::sharedScheduler()->unscheduleUpdateForTarget(rec);
}

TEST_F(DirectorTest, OtherLoopTypesDriveFramesFromTheRunLoop) {
    // Turns the loop; for the threaded type, waits for the loop thread's frames.
    auto countFrames = [&](int type, int turns) {
        // Starts each type from a new director and counts the ticks it delivers. The scheduler is
        // shared, so the recorder is unscheduled again before the next type runs.
        CCDirector::purgeSharedDirector();
        EXPECT_TRUE(CCDirector::setDirectorType(type));
        director_ = CCDirector::sharedDirector();
        auto rec = pf::make<StepRecorder>();
        CCScheduler::sharedScheduler()->scheduleUpdateForTarget(rec, 0, false);
        director_->startAnimation();
        if (type == kCCDirectorTypeThreadMainLoop) {
            kl::runLoopUntil(
                [&] {
                    // The condition also moves the clock, as nothing else would while the loop
                    // waits for frames.
                    clock().advance(0.02);
                    return rec->steps.size() >= 3;
                },
                60);
        } else {
            // A turn count that is too low ends the loop with fewer than three frames instead of
            // hanging. The 0.02 s per turn are longer than 1/60 s, so the timer type is due on
            // every turn.
            for (int i = 0; i < turns && rec->steps.size() < 3; ++i) {
                clock().advance(0.02);
                pf::RunLoop::main().runOnce(0);
            }
        }
        director_->stopAnimation();
        CCScheduler::sharedScheduler()->unscheduleUpdateForTarget(rec);
        return rec->steps.size();
    };
    EXPECT_EQ(countFrames(kCCDirectorTypeMainLoop, 3), 3u);        // one frame per turn
    EXPECT_EQ(countFrames(kCCDirectorTypeNSTimer, 10), 3u);        // the timer at 1/60 s
    // The loop thread works on its own time, so further frames may arrive before stopAnimation().
    // Only a lower bound can be checked, and the turn count is not used for this type.
    EXPECT_GE(countFrames(kCCDirectorTypeThreadMainLoop, 0), 3u);  // handed over by the loop thread
    LogCapture log;
    // The shared director is still the threaded one made by the last countFrames() call, which
    // answers a new interval with a log line.
    CCDirector::sharedDirector()->setAnimationInterval(0.5);
    EXPECT_TRUE(log.contains("FastDirector doesn't support setAnimationInterval, yet"));
    CCDirector::purgeSharedDirector();
}

// Draws through the director into the view's offscreen surface and reads it back.
class FilledNode : public CCNode {
public:
    FilledNode(float w, float h, uint8_t r, uint8_t g, uint8_t b) : color_{r, g, b, 255} {
        setContentSize(CGSizeMake(w, h));
    }
    void draw() override {
        // Vertices are in pixels, so at a content scale of 2 a node of 10 x 10 points draws a
        // square of 20 x 20.
        CGSize s = contentSizeInPixels();
        const GLfloat v[] = {0, 0, s.width, 0, 0, s.height, s.width, s.height};
        GLubyte c[16];
        // The colour array is read once per vertex, so the one colour is repeated for all four
        // corners.
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) c[i * 4 + k] = color_[k];
        // The quad has no texture coordinates, so texturing and their array are switched off for
        // this draw. Both are switched on again below because other engine nodes expect them
        // enabled.
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, v);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, c);
        // The corners run bottom left, bottom right, top left, top right, which a strip turns into
        // two triangles covering the rectangle. The arrays are locals, which is fine because the
        // call reads them before it returns.
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnable(GL_TEXTURE_2D);
    }

private:
    GLubyte color_[4];
};

TEST_F(DirectorTest, DrawsASceneIntoTheViewAndPresentsIt) {
    auto view = EAGLView::viewWithFrame(CGRectMake(0, 0, 48, 32), kEAGLColorFormatRGBA8);
    ASSERT_NE(view, nullptr);
    director_->setOpenGLView(view);
    ASSERT_TRUE(director_->enableRetinaDisplay(true));
    view->layoutIfNeeded();  // resizes to 96 x 64 pixels and draws a frame
    EXPECT_EQ(view->surfaceSize().width, 96);
    director_->setProjection(kCCDirectorProjection2D);
    // With no depth test, drawing order alone decides what is on top: back at z 0 is drawn before
    // front at z 1.
    director_->setDepthTest(false);

    auto scene = CCScene::node();
    auto back = pf::make<FilledNode>(48, 32, 0, 0, 255);
    auto front = pf::make<FilledNode>(10, 10, 255, 0, 0);
    front->setPosition(CGPointMake(5, 5));
    scene->addChild(back, 0, -1);
    scene->addChild(front, 1, -1);
    director_->runWithScene(scene);

    pf::RGBAImage shot;
    // Reads the pixels at the moment of presentation, so shot holds the very frame that is shown.
    view->layer()->setPresentHook([&](int w, int h) { shot = kl::readPixels(0, 0, w, h); });
    // Taken after the layout above, which already drew a frame; only the increase of one counts.
    uint64_t before = view->layer()->presentCount();
    clock().advance(1.0 / 60);
    director_->drawScene();
    EXPECT_EQ(view->layer()->presentCount(), before + 1);
    ASSERT_EQ(shot.width, 96);
    ASSERT_EQ(shot.height, 64);
    // The front node covers points (5..15, 5..15): pixels 10..30 from the bottom left.
    const uint8_t* inFront = shot.pixel(20, 63 - 20);
    EXPECT_EQ(inFront[0], 255);
    EXPECT_EQ(inFront[2], 0);
    // Row 10 from the top is 53 pixels above the bottom, and x = 60 is past the front node's right
    // edge at 30, so only the blue node is there.
    const uint8_t* behind = shot.pixel(60, 10);
    EXPECT_EQ(behind[0], 0);
    EXPECT_EQ(behind[2], 255);
    director_->end();
}

}  // namespace
