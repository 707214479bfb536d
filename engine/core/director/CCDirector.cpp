/*
 * Runs the frame loop: a frame measures the time step, ticks the scheduler, installs a queued
 * scene, draws it under the device rotation and swaps the buffers. Scene calls only change the
 * stack and set nextScene_; the switch itself waits for the next drawScene, so scenes do not
 * change halfway through a tick. The subclasses differ in what drives drawScene: a timer, the run
 * loop, a thread or the display link. Window size is held in points and pixels, both for the
 * unrotated screen, and the scale factor between them is global state outside the director.
 */
#include "engine/core/director/CCDirector.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/actions/CCActionManager.h"
#include "engine/core/base/CCConfiguration.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccMatrix.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/labels/CCLabelBMFont.h"
#include "engine/core/nodes/CCNode.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/sprites/CCAnimationCache.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureCache.h"
#include "engine/core/touch/CCTouchDispatcher.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/gles/Device.h"
#include "platform/gles/DisplayLink.h"
#include "platform/gles/GL.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace {

// Holds the single instance. The loop type is fixed once this is set, so setDirectorType must come
// before the first sharedDirector call to have an effect.
pf::Ref<CCDirector> gDirector;

// The engine's wall clock: pf::clock(), so headless runs and tests step exactly.
int clockTime(struct timeval* tv) {
    double now = pf::clock().now();
    if (!std::isfinite(now) || now < 0) return -1;
    double secs = std::floor(now);
    tv->tv_sec = static_cast<time_t>(secs);
    long long usec = std::llround((now - secs) * 1e6);
    // Rounding can reach a full second: 1.9999997 gives 1 s and 1000000 us, which is carried over
    // to 2 s and 0 us so that tv_usec stays in range.
    if (usec >= 1000000) {
        usec -= 1000000;
        secs += 1;
        tv->tv_sec = static_cast<time_t>(secs);
    }
    tv->tv_usec = static_cast<suseconds_t>(usec);
    return 0;
}

CCDirector::ClockFn gClock = clockTime;

// Compares dotted version texts component by component, numerically.
int compareVersions(const std::string& a, const std::string& b) {
    // A missing component counts as 0, because strtol yields 0 on empty text: "3.1" equals "3.1.0"
    // but comes before "3.1.2", and "3.10" comes after "3.9".
    const char* p = a.c_str();
    const char* q = b.c_str();
    while (*p || *q) {
        long x = std::strtol(p, const_cast<char**>(&p), 10);
        long y = std::strtol(q, const_cast<char**>(&q), 10);
        if (x != y) return x < y ? -1 : 1;
        if (*p == '.') ++p;
        if (*q == '.') ++q;
        if (!*p && !*q) break;
        // Stops at a non-numeric suffix. strtol would not move past it, so the loop could
        // otherwise spin for ever on two equal zeros.
        if (*p && !std::isdigit(static_cast<unsigned char>(*p)) && *p != '.') break;
        if (*q && !std::isdigit(static_cast<unsigned char>(*q)) && *q != '.') break;
    }
    return 0;
}

bool isTransition(CCScene* scene) { return scene && scene->isTransitionScene(); }

}  // namespace

// ---------------------------------------------------------------- creation

CCDirector* CCDirector::sharedDirector() {
    if (!gDirector) gDirector = pf::Ref<CCDirector>::adopt(new CCDirectorTimer());
    return gDirector;
}

bool CCDirector::setDirectorType(int type) {
    if (gDirector) return type >= 0 && type <= 3;  // the instance exists: every class returns it
    switch (type) {
        case kCCDirectorTypeNSTimer: gDirector = pf::Ref<CCDirector>::adopt(new CCDirectorTimer()); return true;
        case kCCDirectorTypeMainLoop: gDirector = pf::Ref<CCDirector>::adopt(new CCDirectorFast()); return true;
        case kCCDirectorTypeThreadMainLoop:
            gDirector = pf::Ref<CCDirector>::adopt(new CCDirectorFastThreaded());
            return true;
        case kCCDirectorTypeDisplayLink:
            if (compareVersions(pf::device().systemVersion, "3.1") < 0) return false;
            gDirector = pf::Ref<CCDirector>::adopt(new CCDirectorDisplayLink());
            return true;
        // An unknown type creates nothing, so a later sharedDirector call falls back to the timer
        // director.
        default: return true;
    }
}

void CCDirector::purgeSharedDirector() {
    if (!gDirector) return;
    // Dropping the reference is not enough for the fast director, whose queued frames hold strong
    // references to it; clearing its running flag lets that chain end.
    gDirector->stopAnimation();
    gDirector = nullptr;
}

void CCDirector::setTimeSource(ClockFn fn) { gClock = fn ? fn : clockTime; }

CCDirector::CCDirector() {
    scenesStack_ = pf::Ref<CCArray>::adopt(new CCArray(10));
    // The scale factor outlives any one director, so a new one starts by resetting it.
    ccSetContentScaleFactor(1);
}

CCDirector::~CCDirector() {
    runningScene_ = nullptr;
    notificationNode_ = nullptr;
    scenesStack_ = nullptr;
    openGLView_ = nullptr;
}

// ---------------------------------------------------------------- scenes

void CCDirector::runWithScene(CCScene* scene) {
    if (!scene) {
        ccLog("Director: runWithScene needs a scene");
        return;
    }
    pushScene(scene);
    startAnimation();
}

void CCDirector::pushScene(CCScene* scene) {
    if (!scene) return;
    // The scene underneath stays on the stack and may come back, so at the switch it gets onExit
    // but no cleanup.
    sendCleanupToScene_ = false;
    scenesStack_->addObject(scene);
    // nextScene_ is a plain pointer; the stack entry is what keeps the queued scene alive until
    // setNextScene takes a reference.
    nextScene_ = scene;
}

void CCDirector::replaceScene(CCScene* scene) {
    if (!scene) return;
    // With no scene yet there is nothing to replace: run it as the first one.
    if (scenesStack_->count() == 0) {
        ccLog("Director: replaceScene with no running scene; running it instead");
        runWithScene(scene);
        return;
    }
    sendCleanupToScene_ = true;
    // The new scene may already be the top of the stack, and removing it there could release the
    // last reference.
    pf::Ref<CCScene> keep(scene);
    scenesStack_->removeLastObject();
    scenesStack_->addObject(scene);
    nextScene_ = scene;
}

// Popping the last scene ends the director. Otherwise the scene below is queued, and the popped
// one gets cleanup at the switch because it has left the stack.
void CCDirector::popScene() {
    if (scenesStack_->count() == 0) return;
    scenesStack_->removeLastObject();
    uint32_t n = scenesStack_->count();
    if (n == 0) {
        end();
    } else {
        sendCleanupToScene_ = true;
        nextScene_ = static_cast<CCScene*>(scenesStack_->objectAtIndex(n - 1));
    }
}

void CCDirector::setNotificationNode(CCNode* node) { notificationNode_ = node; }

// Plain scenes swap fully here: onExit and perhaps cleanup for the old one, then onEnter for the
// new one. If the incoming scene is a transition, the old scene's exit calls are skipped; if the
// outgoing one is a transition, the new scene's enter calls are skipped. Those calls are left to
// the transition.
void CCDirector::setNextScene() {
    bool runningIsTransition = isTransition(runningScene_);
    bool newIsTransition = isTransition(nextScene_);
    // Keeps the old scene alive until this function returns, even though the stack and
    // runningScene_ have let go of it.
    pf::Ref<CCScene> previous = runningScene_;
    if (!newIsTransition && previous) {
        previous->onExit();
        if (sendCleanupToScene_) previous->cleanup();
    }
    runningScene_ = nextScene_;
    // Cleared before onEnter, so that a scene which queues another one from there does not have
    // its request wiped out.
    nextScene_ = nullptr;
    if (!runningIsTransition && runningScene_) {
        runningScene_->onEnter();
        runningScene_->onEnterTransitionDidFinish();
    }
}

// ---------------------------------------------------------------- frame

void CCDirector::calculateDeltaTime() {
    // A step above 0.09 s is replaced by the animation interval, so a stall of half a second
    // advances the game by 1/60 s at the default rate instead of making it jump.
    struct timeval now {};
    // On failure lastUpdate_ stays as it was, so the next good reading measures from the last
    // known time.
    if (gClock(&now) != 0) {
        ccLog("error in gettimeofday");
        dt_ = 0;
        return;
    }
    if (nextDeltaTimeZero_) {
        dt_ = 0;
        nextDeltaTimeZero_ = false;
    } else {
        // Seconds and microseconds are subtracted as integers before the conversion, since a float
        // cannot hold a large clock value finely enough. From 10 s 990000 us to 11 s 6000 us this
        // gives 1 - 0.984 = 0.016.
        dt_ = static_cast<float>(now.tv_sec - lastUpdate_.tv_sec) +
              static_cast<float>(now.tv_usec - lastUpdate_.tv_usec) / 1000000.0f;
        // The wall clock can be set back; time then stands still for a frame rather than running
        // backwards.
        if (dt_ < 0) dt_ = 0;
    }
    // The step is a float: compare with 0.09 as a float too, so a step of exactly 0.09 s passes.
    if (static_cast<double>(dt_) > static_cast<double>(0.09f)) dt_ = static_cast<float>(animationInterval_);
    lastUpdate_ = now;
}

// The loops call this on starting, so time spent stopped does not count towards the first step.
void CCDirector::recordStartTime() {
    if (gClock(&lastUpdate_) != 0) ccLog("error in gettimeofday");
}

void CCDirector::drawScene() {
    calculateDeltaTime();
    if (!isPaused_) CCScheduler::sharedScheduler()->tick(dt_);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Comes after the tick, so a scene requested by a scheduled callback is already drawn in this
    // frame.
    if (nextScene_) setNextScene();

    // The rotation multiplies the current matrix, so without this push and the matching pop it
    // would build up from frame to frame.
    glPushMatrix();
    applyOrientation();
    // Nodes are visited with all three arrays and texturing switched on. Code that turns one off,
    // as showFPS does with the colour array, must turn it back on.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);

    if (runningScene_) runningScene_->visit();
    if (notificationNode_) notificationNode_->visit();
    if (displayFPS_) showFPS();

    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();

    if (openGLView_) openGLView_->swapBuffers();
}

void CCDirector::showFPS() {
    frames_.fetch_add(1, std::memory_order_relaxed);
    accumDt_ += dt_;
    // The rate is averaged over a little more than 0.1 s to keep the number readable: with steps
    // of 0.03 s the fourth frame brings the sum to 0.12, giving 4 / 0.12 = 33.33.
    if (accumDt_ > 0.1f) {
        frameRate_ = static_cast<float>(frames_.load(std::memory_order_relaxed)) / accumDt_;
        frames_.store(0, std::memory_order_relaxed);
        accumDt_ = 0;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", frameRate_);
    pf::Ref<CCTexture2D> texture = pf::make<CCTexture2D>();
    // Leaving here is harmless to later drawing because no GL state has been changed yet.
    if (!texture->initWithString(text, CGSizeMake(100, 30), pf::TextAlignmentLeft, "Arial", 24)) return;
    // With the colour array on, GL would take colours from it and ignore the single glColor4ub
    // value.
    glDisableClientState(GL_COLOR_ARRAY);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4ub(224, 224, 244, 200);
    texture->drawAtPoint(CGPointMake(5, 2));
    glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
    glEnableClientState(GL_COLOR_ARRAY);
}

// ---------------------------------------------------------------- loop control

void CCDirector::pause() {
    // A second pause would otherwise save the slow interval as the one to return to.
    if (isPaused_) return;
    oldAnimationInterval_ = animationInterval_;
    // Paused directors go on drawing about four times a second without ticking the scheduler. The
    // two fast types ignore this interval and sleep 0.25 s in their own loops instead.
    setAnimationInterval(1 / 4.0);
    isPaused_ = true;
}

void CCDirector::resume() {
    if (!isPaused_) return;
    setAnimationInterval(oldAnimationInterval_);
    // Restarts the measurement so the length of the pause does not show up as a time step.
    recordStartTime();
    isPaused_ = false;
    dt_ = 0;
}

void CCDirector::end() {
    // Touch delegates go first, then the scene exits and is cleaned up while the scheduler, action
    // manager and caches are still there for its nodes to use. Only after that are the shared
    // objects purged. The director object itself stays until purgeSharedDirector.
    CCTouchDispatcher::sharedDispatcher()->removeAllDelegates();
    if (runningScene_) {
        runningScene_->onExit();
        runningScene_->cleanup();
    }
    runningScene_ = nullptr;
    // Must not outlive the stack entries released next, since it owns nothing.
    nextScene_ = nullptr;
    scenesStack_->removeAllObjects();
    stopAnimation();
    projectionDelegate_ = nullptr;
    CCLabelBMFont::purgeCachedData();
    CCAnimationCache::purgeSharedAnimationCache();
    CCSpriteFrameCache::purgeSharedSpriteFrameCache();
    CCScheduler::purgeSharedScheduler();
    CCActionManager::purgeSharedManager();
    CCTextureCache::purgeSharedTextureCache();
    openGLView_ = nullptr;
}

void CCDirector::purgeCachedData() {
    CCLabelBMFont::purgeCachedData();
    CCTextureCache::sharedTextureCache()->removeUnusedTextures();
}

// ---------------------------------------------------------------- geometry

void CCDirector::setOpenGLView(EAGLView* view) {
    // Makes GL calls through setGLDefaultValues, so a GL context has to be current. Setting the
    // same view again does nothing, which means a resized view has to go through
    // reshapeProjection.
    if (view == openGLView_) return;
    openGLView_ = view;
    CGSize size = view ? view->bounds().size : CGSizeZero;
    winSizeInPoints_ = size;
    winSizeInPixels_ = size;
    setGLDefaultValues();
    float f = ccContentScaleFactor();
    winSizeInPixels_ = CGSizeMake(winSizeInPoints_.width * f, winSizeInPoints_.height * f);
    if (f != 1) updateContentScaleFactor();
    CCTextureCache::setShareContext(view ? view->context() : nullptr);
    if (view) {
        CCTouchDispatcher* dispatcher = CCTouchDispatcher::sharedDispatcher();
        view->setTouchDelegate(dispatcher);
        dispatcher->setDispatchEvents(true);
    }
}

void CCDirector::setGLDefaultValues() {
    setAlphaBlending(true);
    setDepthTest(true);
    setProjection(projection_);
    glClearColor(0, 0, 0, 1);
}

void CCDirector::setAlphaBlending(bool on) {
    if (on) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

void CCDirector::setDepthTest(bool on) {
    if (on) {
        glClearDepthf(1.0f);
        glEnable(GL_DEPTH_TEST);
        // Equal depth passes, so among nodes at the same z the one drawn later covers the earlier
        // one. A strict comparison would keep the first.
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
}

// With the 60 degree field of view, the visible height at this distance is about 2 * tan(30) /
// 1.1566 = 0.998 of the window height. For 480 pixels the eye sits at about 415, so at z = 0 one
// unit covers roughly one pixel.
float CCDirector::getZEye() const { return winSizeInPixels_.height / 1.1566f; }

// The built-in projections leave GL_MODELVIEW selected, which drawScene relies on when it pushes
// and rotates the current matrix. Both put the origin at the lower left, with units in pixels at z
// = 0.
void CCDirector::setProjection(int projection) {
    CGSize size = winSizeInPixels_;
    float f = ccContentScaleFactor();
    switch (projection) {
        case kCCDirectorProjection2D:
            glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            // The depth range grows with the scale factor, so it remains 1024 points either way.
            glOrthof(0, size.width, 0, size.height, -1024 * f, 1024 * f);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            break;
        case kCCDirectorProjection3D: {
            float zeye = getZEye();
            glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            ccPerspective(60, size.width / size.height, 0.5f, 1500);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            ccLookAt(size.width / 2, size.height / 2, zeye, size.width / 2, size.height / 2, 0, 0, 1, 0);
            break;
        }
        case kCCDirectorProjectionCustom:
            // The delegate is not owned, so it must be cleared before it is destroyed. Without one
            // the GL matrices stay as they are.
            if (projectionDelegate_) projectionDelegate_->updateProjection();
            break;
        default: break;
    }
    projection_ = projection;
}

void CCDirector::reshapeProjection(CGSize) {
    // The size passed in is ignored; the view's bounds, in points, decide.
    winSizeInPoints_ = openGLView_ ? openGLView_->bounds().size : CGSizeZero;
    float f = ccContentScaleFactor();
    winSizeInPixels_ = CGSizeMake(winSizeInPoints_.width * f, winSizeInPoints_.height * f);
    setProjection(projection_);
}

CGSize CCDirector::winSize() const {
    // The stored size does not turn with the device, so landscape swaps the sides: 320 x 480 is
    // reported as 480 x 320. displaySizeInPixels returns the unswapped size.
    CGSize s = winSizeInPoints_;
    if (deviceOrientation_ == kCCDeviceOrientationLandscapeLeft ||
        deviceOrientation_ == kCCDeviceOrientationLandscapeRight)
        return CGSizeMake(s.height, s.width);
    return s;
}

CGSize CCDirector::winSizeInPixels() const {
    CGSize s = winSize();
    float f = ccContentScaleFactor();
    return CGSizeMake(s.width * f, s.height * f);
}

float CCDirector::contentScaleFactor() const { return ccContentScaleFactor(); }

void CCDirector::setContentScaleFactor(float factor) {
    if (factor == ccContentScaleFactor()) return;
    ccSetContentScaleFactor(factor);
    // The viewport and projection are in pixels, so both follow the factor: 320 x 480 points at
    // factor 2 become 640 x 960.
    winSizeInPixels_ = CGSizeMake(winSizeInPoints_.width * factor, winSizeInPoints_.height * factor);
    if (openGLView_) updateContentScaleFactor();
    setProjection(projection_);
}

void CCDirector::updateContentScaleFactor() {
    if (!openGLView_) return;
    openGLView_->setContentScaleFactor(ccContentScaleFactor());
    isContentScaleSupported_ = true;
}

bool CCDirector::enableRetinaDisplay(bool enabled) {
    float f = ccContentScaleFactor();
    if ((enabled && f == 2) || (!enabled && f == 1)) return true;
    if (!openGLView_) return false;
    if (pf::device().isTablet) {
        ccSetContentScaleFactor(2);
        return true;
    }
    // A screen with one pixel per point has no higher resolution to switch to.
    if (pf::Screen::main().scale() == 1) return false;
    setContentScaleFactor(enabled ? 2 : 1);
    return true;
}

void CCDirector::setDeviceOrientation(int orientation) {
    if (orientation == deviceOrientation_) return;
    // Stored even when unknown. Values outside 1 to 4 draw unrotated, and both point conversions
    // then return zero.
    deviceOrientation_ = orientation;
    if (orientation >= 1 && orientation <= 4) {
        if (pf::Application* app = pf::Application::shared()) app->setStatusBarOrientation(orientation);
    } else {
        ccLog("Director: Unknown device orientation");
    }
}

void CCDirector::applyOrientation() {
    CGSize s = winSizeInPixels_;
    // Each case moves the screen centre to the origin, turns, and moves back; GL applies the last
    // call first. Landscape shifts by the swapped halves because the scene is as wide as the
    // screen is high. On 320 x 480 in landscape left, scene point (0, 0) goes to (-240, -160),
    // turns to (-160, 240) and ends at (0, 480), the upper left corner of the unrotated screen.
    float w = s.width / 2, h = s.height / 2;
    switch (deviceOrientation_) {
        case kCCDeviceOrientationPortraitUpsideDown:
            glTranslatef(w, h, 0);
            glRotatef(180, 0, 0, 1);
            glTranslatef(-w, -h, 0);
            break;
        case kCCDeviceOrientationLandscapeLeft:
            glTranslatef(w, h, 0);
            glRotatef(-90, 0, 0, 1);
            glTranslatef(-h, -w, 0);
            break;
        case kCCDeviceOrientationLandscapeRight:
            glTranslatef(w, h, 0);
            glRotatef(90, 0, 0, 1);
            glTranslatef(-h, -w, 0);
            break;
        default: break;
    }
}

CGPoint CCDirector::convertToGL(CGPoint p) const {
    // UI points run down from the top left, GL points up from the bottom left of the rotated
    // scene. On 320 x 480 in portrait, (10, 20) becomes (10, 460).
    CGSize s = winSizeInPoints_;
    CGPoint r;
    switch (deviceOrientation_) {
        case kCCDeviceOrientationPortrait: r = {p.x, s.height - p.y}; break;
        case kCCDeviceOrientationPortraitUpsideDown: r = {s.width - p.x, p.y}; break;
        case kCCDeviceOrientationLandscapeLeft: r = {p.y, p.x}; break;
        case kCCDeviceOrientationLandscapeRight: r = {s.height - p.y, s.width - p.x}; break;
        default: return CGPointZero;
    }
    // Tablet points are scaled from a 1024 x 768 screen to a 480 x 320 scene: x 512 becomes 240
    // and y 384 becomes 160.
    if (pf::device().isTablet) {
        r.x = r.x * 480 / 1024;
        r.y = r.y * 320 / 768;
    }
    return r;
}

CGPoint CCDirector::convertToUI(CGPoint p) const {
    CGSize s = winSizeInPoints_;
    switch (deviceOrientation_) {
        // Flipped portrait coordinates are cut to whole points: with height 480, y 20.5 gives 459,
        // not 459.5.
        case kCCDeviceOrientationPortrait: return {p.x, std::trunc(s.height - p.y)};
        case kCCDeviceOrientationPortraitUpsideDown: return {std::trunc(s.width - p.x), p.y};
        case kCCDeviceOrientationLandscapeLeft: return {p.y, p.x};
        case kCCDeviceOrientationLandscapeRight: return {s.width - p.y, s.height - p.x};
        default: return CGPointZero;
    }
}

// ---------------------------------------------------------------- loop types

CCDirectorTimer::~CCDirectorTimer() {
    if (animationTimer_) animationTimer_->invalidate();
}

void CCDirectorTimer::startAnimation() {
    recordStartTime();
    // Starting twice must not leave two timers drawing; runWithScene starts the loop on every
    // call.
    if (animationTimer_) animationTimer_->invalidate();
    // A strong reference would form a cycle, as the director owns the timer and the timer owns
    // this callback.
    pf::Weak<CCDirector> self(this);
    animationTimer_ = pf::RunLoop::main().scheduleTimer(animationInterval_, true, [self](pf::Timer*) {
        if (CCDirector* d = self.get()) d->mainLoop();
    });
}

void CCDirectorTimer::stopAnimation() {
    if (animationTimer_) animationTimer_->invalidate();
    animationTimer_ = nullptr;
}

void CCDirectorTimer::setAnimationInterval(double interval) {
    animationInterval_ = interval;
    // The timer's interval is fixed when it is scheduled, so a running one is replaced. A stopped
    // director only remembers the value for its next start.
    if (animationTimer_) {
        stopAnimation();
        startAnimation();
    }
}

void CCDirectorFast::startAnimation() {
    recordStartTime();
    // A second start while running would queue a second chain of frames beside the first.
    if (isRunning_) return;
    isRunning_ = true;
    pf::Ref<CCDirectorFast> self(this);
    pf::RunLoop::main().post([self] { self->fastMainLoop(); });
}

// One frame per run-loop turn: each frame queues the next while running.
void CCDirectorFast::fastMainLoop() {
    // Stopping only lowers the flag; the turn already queued sees it here, draws nothing and
    // queues no successor.
    if (!isRunning_) return;
    if (isPaused_) pf::Thread::sleepForTimeInterval(0.25);
    drawScene();
    pf::Ref<CCDirectorFast> self(this);
    pf::RunLoop::main().post([self] { self->fastMainLoop(); });
}

void CCDirectorFast::stopAnimation() { isRunning_ = false; }

void CCDirectorFast::setAnimationInterval(double) { ccLog("FastDirectory doesn't support setAnimationInterval, yet"); }

CCDirectorFastThreaded::~CCDirectorFastThreaded() {
    if (thread_) thread_->cancel();
}

void CCDirectorFastThreaded::startAnimation() {
    recordStartTime();
    isRunning_ = true;
    // The thread is created once. Later starts and stops only flip the flag it polls.
    if (thread_) return;
    pf::Weak<CCDirector> self(this);
    // Points into the director, so the thread reads it only while holding the strong reference
    // taken at the top of each turn.
    std::atomic<bool>* running = &isRunning_;
    thread_ = pf::Thread::detachNewThread(
        [self, running] {
            pf::Thread* me = pf::Thread::current();
            while (me && !me->isCancelled()) {
                pf::Ref<CCDirector> d = self.lock();
                // The thread does not keep the director alive between turns; once the director is
                // gone, the loop ends here.
                if (!d) break;
                bool paused = d->isPaused();
                if (running->load()) {
                    pf::performOnMainThread(
                        [self] {
                            // Scheduler, scenes and GL are touched on the main thread only; the
                            // loop thread just sets the pace.
                            if (CCDirector* dd = self.get()) dd->drawScene();
                        },
                        true);
                } else {
                    // Stopped: poll without spinning.
                    pf::Thread::sleepForTimeInterval(1.0 / 60);
                }
                if (paused) pf::Thread::sleepForTimeInterval(0.25);
            }
        },
        "director loop");
}

void CCDirectorFastThreaded::stopAnimation() { isRunning_ = false; }

void CCDirectorFastThreaded::setAnimationInterval(double) {
    ccLog("FastDirector doesn't support setAnimationInterval, yet");
}

CCDirectorDisplayLink::~CCDirectorDisplayLink() {
    if (displayLink_) displayLink_->invalidate();
}

void CCDirectorDisplayLink::startAnimation() {
    recordStartTime();
    if (displayLink_) displayLink_->invalidate();
    // Weak for the same reason as in the timer: the director owns the link that owns this
    // callback.
    pf::Weak<CCDirector> self(this);
    displayLink_ = pf::make<pf::DisplayLink>([self](pf::DisplayLink*) {
        if (CCDirector* d = self.get()) d->mainLoop();
    });
    // Converts seconds to whole refreshes, taking 60 a second: the paused 0.25 s gives 15, while
    // 0.04 s gives 2.4, cut to 2, so frames come slightly sooner than asked.
    displayLink_->setFrameInterval(static_cast<int>(std::floor(animationInterval_ * 60.0)));
    displayLink_->addToRunLoop();
}

void CCDirectorDisplayLink::stopAnimation() {
    if (displayLink_) displayLink_->invalidate();
    displayLink_ = nullptr;
}

void CCDirectorDisplayLink::setAnimationInterval(double interval) {
    animationInterval_ = interval;
    // A running link is rebuilt so that startAnimation works out the frame interval afresh, which
    // also restarts the time measurement.
    if (displayLink_) {
        stopAnimation();
        startAnimation();
    }
}

pf::DisplayLink* CCDirectorDisplayLink::getDisplayLink() const { return displayLink_; }
