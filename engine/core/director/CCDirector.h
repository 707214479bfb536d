// The director: the process-wide owner of the frame loop, the running scene and
// the scene stack, the GL projection and the window size.
//
// Loop types: CCDirectorTimer (0), CCDirectorFast (1), CCDirectorFastThreaded (2)
// and CCDirectorDisplayLink (3). Exactly one director exists per process.
#pragma once

#include <sys/time.h>
#include <atomic>
#include <cstdint>

#include "engine/core/base/CCArray.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

class CCScene;
class CCNode;
class EAGLView;

namespace pf {
class Timer;
class DisplayLink;
class Thread;
}  // namespace pf

enum ccDirectorType {
    kCCDirectorTypeNSTimer = 0,
    kCCDirectorTypeMainLoop = 1,
    kCCDirectorTypeThreadMainLoop = 2,
    kCCDirectorTypeDisplayLink = 3,
    kCCDirectorTypeDefault = kCCDirectorTypeNSTimer,
};

enum ccDirectorProjection {
    kCCDirectorProjection2D = 0,
    kCCDirectorProjection3D = 1,
    kCCDirectorProjectionCustom = 2,
    kCCDirectorProjectionDefault = kCCDirectorProjection3D,
};

enum ccDeviceOrientation {
    kCCDeviceOrientationPortrait = 1,
    kCCDeviceOrientationPortraitUpsideDown = 2,
    kCCDeviceOrientationLandscapeLeft = 3,
    kCCDeviceOrientationLandscapeRight = 4,
};

// A custom projection (projection type 2).
class CCProjectionProtocol {
public:
    virtual ~CCProjectionProtocol() = default;
    virtual void updateProjection() = 0;
};

class CCDirector : public pf::Object {
public:
    PF_CLASS(CCDirector)

    // The instance; the first call creates a timer director.
    static CCDirector* sharedDirector();
    // 0 timer, 1 fast, 2 fast threaded, 3 display link. False when the type is
    // not available (display link on systems older than 3.1).
    static bool setDirectorType(int type);
    // Destroys the instance (tests).
    static void purgeSharedDirector();
    // The wall clock the time step is read from (tests replace it).
    using ClockFn = int (*)(struct timeval*);
    static void setTimeSource(ClockFn fn);

    // Scene management.
    void runWithScene(CCScene* scene);
    void pushScene(CCScene* scene);
    void replaceScene(CCScene* scene);
    void popScene();
    CCScene* runningScene() const { return runningScene_; }
    bool isPaused() const { return isPaused_; }
    bool sendCleanupToScene() const { return sendCleanupToScene_; }
    CCNode* notificationNode() const { return notificationNode_; }
    void setNotificationNode(CCNode* node);
    CCProjectionProtocol* projectionDelegate() const { return projectionDelegate_; }
    void setProjectionDelegate(CCProjectionProtocol* d) { projectionDelegate_ = d; }
    bool displayFPS() const { return displayFPS_; }
    void setDisplayFPS(bool on) { displayFPS_ = on; }
    bool nextDeltaTimeZero() const { return nextDeltaTimeZero_; }
    void setNextDeltaTimeZero(bool z) { nextDeltaTimeZero_ = z; }
    double animationInterval() const { return animationInterval_; }
    uint32_t frames() const { return frames_.load(std::memory_order_relaxed); }
    float frameRate() const { return frameRate_; }
    float deltaTime() const { return dt_; }

    // Loop control.
    virtual void startAnimation() {}
    virtual void stopAnimation() {}
    virtual void setAnimationInterval(double interval) { animationInterval_ = interval; }
    void pause();
    void resume();
    void end();
    virtual void drawScene();

    // Geometry.
    EAGLView* openGLView() const { return openGLView_; }
    void setOpenGLView(EAGLView* view);
    CGSize winSize() const;
    CGSize winSizeInPixels() const;
    CGSize displaySizeInPixels() const { return winSizeInPixels_; }
    void reshapeProjection(CGSize size);
    int projection() const { return projection_; }
    void setProjection(int projection);
    float getZEye() const;
    void setAlphaBlending(bool on);
    void setDepthTest(bool on);
    CGPoint convertToGL(CGPoint uiPoint) const;
    CGPoint convertToUI(CGPoint glPoint) const;
    int deviceOrientation() const { return deviceOrientation_; }
    void setDeviceOrientation(int orientation);
    float contentScaleFactor() const;
    void setContentScaleFactor(float factor);
    bool enableRetinaDisplay(bool enabled);
    void updateContentScaleFactor();
    void applyOrientation();

    // Memory warning: drops cached font configurations and unused textures.
    void purgeCachedData();

    // Loop-type helpers.
    void mainLoop() { drawScene(); }
    // The display link of the display-link type (nullptr otherwise or when stopped).
    virtual pf::DisplayLink* getDisplayLink() const { return nullptr; }

    ~CCDirector() override;

protected:
    CCDirector();
    void calculateDeltaTime();
    void setNextScene();
    void showFPS();
    void setGLDefaultValues();
    void recordStartTime();

    pf::Ref<EAGLView> openGLView_;
    double animationInterval_ = 1.0 / 60;
    double oldAnimationInterval_ = 1.0 / 60;
    bool displayFPS_ = false;
    std::atomic<uint32_t> frames_{0};
    float accumDt_ = 0;
    float frameRate_ = 0;
    bool isPaused_ = false;
    pf::Ref<CCScene> runningScene_;
    pf::Ref<CCNode> notificationNode_;
    CCScene* nextScene_ = nullptr;
    bool sendCleanupToScene_ = false;
    pf::Ref<CCArray> scenesStack_;
    struct timeval lastUpdate_ {};
    float dt_ = 0;
    bool nextDeltaTimeZero_ = false;
    int projection_ = kCCDirectorProjectionDefault;
    CCProjectionProtocol* projectionDelegate_ = nullptr;
    CGSize winSizeInPoints_{};
    CGSize winSizeInPixels_{};
    int deviceOrientation_ = kCCDeviceOrientationPortrait;
    bool isContentScaleSupported_ = false;
};

// Type 0: a repeating run-loop timer at the animation interval.
class CCDirectorTimer : public CCDirector {
public:
    PF_CLASS(CCDirectorTimer)
    void startAnimation() override;
    void stopAnimation() override;
    void setAnimationInterval(double interval) override;
    ~CCDirectorTimer() override;

protected:
    friend class CCDirector;
    CCDirectorTimer() = default;
    pf::Ref<pf::Timer> animationTimer_;
};

// Type 1: draws as fast as the run loop turns.
class CCDirectorFast : public CCDirector {
public:
    PF_CLASS(CCDirectorFast)
    void startAnimation() override;
    void stopAnimation() override;
    void setAnimationInterval(double interval) override;
    void fastMainLoop();

protected:
    friend class CCDirector;
    CCDirectorFast() = default;
    bool isRunning_ = false;
};

// Type 2: a loop thread hands every frame to the main thread.
class CCDirectorFastThreaded : public CCDirector {
public:
    PF_CLASS(CCDirectorFastThreaded)
    void startAnimation() override;
    void stopAnimation() override;
    void setAnimationInterval(double interval) override;
    ~CCDirectorFastThreaded() override;

protected:
    friend class CCDirector;
    CCDirectorFastThreaded() = default;
    std::atomic<bool> isRunning_{false};
    pf::Ref<pf::Thread> thread_;
};

// Type 3: the display's refresh drives the loop.
class CCDirectorDisplayLink : public CCDirector {
public:
    PF_CLASS(CCDirectorDisplayLink)
    void startAnimation() override;
    void stopAnimation() override;
    void setAnimationInterval(double interval) override;
    pf::DisplayLink* getDisplayLink() const override;
    ~CCDirectorDisplayLink() override;

protected:
    friend class CCDirector;
    CCDirectorDisplayLink() = default;
    pf::Ref<pf::DisplayLink> displayLink_;
};
