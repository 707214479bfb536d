// Scene transitions. A transition is a scene that holds the outgoing scene (the
// director's running scene when it is made) and the incoming one, draws both,
// animates them, and at the end hands the director over to the incoming scene.
// Touch dispatch is off from creation until the hand-over.
//
//   director->replaceScene(CCTransitionFade::transitionWithDuration(0.5f, next));
//
// Every transition ends its action sequence with finish(), which resets both
// scenes and schedules the hand-over for the next scheduler tick.
#pragma once

#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/base/ccTypes.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/fx/CCGrid.h"

class CCTransitionScene : public CCScene {
public:
    PF_CLASS(CCTransitionScene)
    CCTransitionScene() = default;

    static CCTransitionScene* transitionWithDuration(float duration, CCScene* scene);
    // False for a null scene or the running scene itself (a transition needs
    // two different scenes).
    virtual bool initWithDuration(float duration, CCScene* scene);

    bool isTransitionScene() const override { return true; }
    // Sets inSceneOnTop; YES here.
    virtual void sceneOrder();
    void draw() override;
    // Resets both scenes and schedules the hand-over.
    void finish();
    void setNewScene(float dt);
    void hideOutShowIn();
    void onEnter() override;
    void onExit() override;
    void cleanup() override;

    CCScene* inScene() const { return inScene_; }
    CCScene* outScene() const { return outScene_; }
    float duration() const { return duration_; }
    bool inSceneOnTop() const { return inSceneOnTop_; }

protected:
    // Actions that call finish() and hideOutShowIn() on this transition.
    CCFiniteTimeAction* finishAction();
    CCFiniteTimeAction* hideOutShowInAction();

    pf::Ref<CCScene> inScene_;
    pf::Ref<CCScene> outScene_;
    float duration_ = 0.0f;
    bool inSceneOnTop_ = true;
    bool sendCleanupToScene_ = false;
};

enum tOrientation {
    kOrientationLeftOver = 0,
    kOrientationRightOver = 1,
    kOrientationUpOver = 0,
    kOrientationDownOver = 1,
};

class CCTransitionSceneOriented : public CCTransitionScene {
public:
    PF_CLASS(CCTransitionSceneOriented)
    static CCTransitionSceneOriented* transitionWithDuration(float duration, CCScene* scene, int32_t orientation);
    virtual bool initWithDuration(float duration, CCScene* scene, int32_t orientation);
    using CCTransitionScene::initWithDuration;
    int32_t orientation() const { return orientation_; }

protected:
    int32_t orientation_ = kOrientationLeftOver;
};

// The transitions that wrap their main action in an ease.
class CCTransitionEaseScene {
public:
    virtual ~CCTransitionEaseScene() = default;
    virtual CCActionInterval* easeActionWithAction(CCActionInterval* action) = 0;
};

// Factories of a transition class; `Name::transitionWithDuration(d, scene)`.
#define CCFX_TRANSITION(Name, Base)                                                                 \
public:                                                                                             \
    PF_CLASS(Name)                                                                                  \
    static Name* transitionWithDuration(float duration, CCScene* scene) {                           \
        return pf::createWith<Name>([&](Name* t) { return t->initWithDuration(duration, scene); }); \
    }                                                                                               \
    using Base::initWithDuration;

#define CCFX_ORIENTED_TRANSITION(Name)                                                                           \
public:                                                                                                          \
    PF_CLASS(Name)                                                                                               \
    static Name* transitionWithDuration(float duration, CCScene* scene, int32_t orientation) {                   \
        return pf::createWith<Name>([&](Name* t) { return t->initWithDuration(duration, scene, orientation); }); \
    }                                                                                                            \
    using CCTransitionSceneOriented::initWithDuration;                                                           \
    void onEnter() override;

class CCTransitionRotoZoom : public CCTransitionScene {
    CCFX_TRANSITION(CCTransitionRotoZoom, CCTransitionScene)
    void onEnter() override;
};

class CCTransitionJumpZoom : public CCTransitionScene {
    CCFX_TRANSITION(CCTransitionJumpZoom, CCTransitionScene)
    void onEnter() override;
};

// The incoming scene moves in from the left (and the subclasses' sides).
class CCTransitionMoveInL : public CCTransitionScene, public CCTransitionEaseScene {
    CCFX_TRANSITION(CCTransitionMoveInL, CCTransitionScene)
    void onEnter() override;
    virtual void initScenes();
    virtual CCActionInterval* action();
    CCActionInterval* easeActionWithAction(CCActionInterval* action) override;
};

class CCTransitionMoveInR : public CCTransitionMoveInL {
    CCFX_TRANSITION(CCTransitionMoveInR, CCTransitionMoveInL)
    void initScenes() override;
};

class CCTransitionMoveInT : public CCTransitionMoveInL {
    CCFX_TRANSITION(CCTransitionMoveInT, CCTransitionMoveInL)
    void initScenes() override;
};

class CCTransitionMoveInB : public CCTransitionMoveInL {
    CCFX_TRANSITION(CCTransitionMoveInB, CCTransitionMoveInL)
    void initScenes() override;
};

// Both scenes slide by the window size less half a point.
class CCTransitionSlideInL : public CCTransitionScene, public CCTransitionEaseScene {
    CCFX_TRANSITION(CCTransitionSlideInL, CCTransitionScene)
    void sceneOrder() override;
    void onEnter() override;
    virtual void initScenes();
    virtual CCActionInterval* action();
    CCActionInterval* easeActionWithAction(CCActionInterval* action) override;
};

class CCTransitionSlideInR : public CCTransitionSlideInL {
    CCFX_TRANSITION(CCTransitionSlideInR, CCTransitionSlideInL)
    void sceneOrder() override;
    void initScenes() override;
    CCActionInterval* action() override;
};

class CCTransitionSlideInT : public CCTransitionSlideInL {
    CCFX_TRANSITION(CCTransitionSlideInT, CCTransitionSlideInL)
    void sceneOrder() override;
    void initScenes() override;
    CCActionInterval* action() override;
};

class CCTransitionSlideInB : public CCTransitionSlideInL {
    CCFX_TRANSITION(CCTransitionSlideInB, CCTransitionSlideInL)
    void sceneOrder() override;
    void initScenes() override;
    CCActionInterval* action() override;
};

class CCTransitionShrinkGrow : public CCTransitionScene, public CCTransitionEaseScene {
    CCFX_TRANSITION(CCTransitionShrinkGrow, CCTransitionScene)
    void onEnter() override;
    CCActionInterval* easeActionWithAction(CCActionInterval* action) override;
};

class CCTransitionFlipX : public CCTransitionSceneOriented {
    CCFX_ORIENTED_TRANSITION(CCTransitionFlipX)
};
class CCTransitionFlipY : public CCTransitionSceneOriented {
    CCFX_ORIENTED_TRANSITION(CCTransitionFlipY)
};
class CCTransitionFlipAngular : public CCTransitionSceneOriented {
    CCFX_ORIENTED_TRANSITION(CCTransitionFlipAngular)
};
class CCTransitionZoomFlipX : public CCTransitionSceneOriented {
    CCFX_ORIENTED_TRANSITION(CCTransitionZoomFlipX)
};
class CCTransitionZoomFlipY : public CCTransitionSceneOriented {
    CCFX_ORIENTED_TRANSITION(CCTransitionZoomFlipY)
};
class CCTransitionZoomFlipAngular : public CCTransitionSceneOriented {
    CCFX_ORIENTED_TRANSITION(CCTransitionZoomFlipAngular)
};

inline constexpr int32_t kSceneFade = static_cast<int32_t>(0xFADEFADEu);
inline constexpr int32_t kSceneRadial = 0xC001;

// Fades out to a colour (black by default) and in again.
class CCTransitionFade : public CCTransitionScene {
    CCFX_TRANSITION(CCTransitionFade, CCTransitionScene)
    static CCTransitionFade* transitionWithDuration(float duration, CCScene* scene, ccColor3B color);
    bool initWithDuration(float duration, CCScene* scene) override;
    bool initWithDuration(float duration, CCScene* scene, ccColor3B color);
    void onEnter() override;
    void onExit() override;
    ccColor4B color() const { return color_; }

private:
    ccColor4B color_{0, 0, 0, 0};
};

// Pictures of both scenes; the outgoing one fades away.
class CCTransitionCrossFade : public CCTransitionScene {
    CCFX_TRANSITION(CCTransitionCrossFade, CCTransitionScene)
    void draw() override {}
    void onEnter() override;
    void onExit() override;
};

class CCTransitionTurnOffTiles : public CCTransitionScene, public CCTransitionEaseScene {
    CCFX_TRANSITION(CCTransitionTurnOffTiles, CCTransitionScene)
    void sceneOrder() override;
    void onEnter() override;
    CCActionInterval* easeActionWithAction(CCActionInterval* action) override { return action; }
};

// Runs its split on the transition node itself.
class CCTransitionSplitCols : public CCTransitionScene, public CCTransitionEaseScene {
    CCFX_TRANSITION(CCTransitionSplitCols, CCTransitionScene)
    void onEnter() override;
    virtual CCActionInterval* action();
    CCActionInterval* easeActionWithAction(CCActionInterval* action) override;
};

class CCTransitionSplitRows : public CCTransitionSplitCols {
    CCFX_TRANSITION(CCTransitionSplitRows, CCTransitionSplitCols)
    CCActionInterval* action() override;
};

// The outgoing scene leaves through a tile fade of (12 * W / H) x 12 tiles.
class CCTransitionFadeTR : public CCTransitionScene, public CCTransitionEaseScene {
    CCFX_TRANSITION(CCTransitionFadeTR, CCTransitionScene)
    void sceneOrder() override;
    void onEnter() override;
    virtual CCActionInterval* actionWithSize(ccGridSize size);
    CCActionInterval* easeActionWithAction(CCActionInterval* action) override { return action; }
};

class CCTransitionFadeBL : public CCTransitionFadeTR {
    CCFX_TRANSITION(CCTransitionFadeBL, CCTransitionFadeTR)
    CCActionInterval* actionWithSize(ccGridSize size) override;
};

class CCTransitionFadeUp : public CCTransitionFadeTR {
    CCFX_TRANSITION(CCTransitionFadeUp, CCTransitionFadeTR)
    CCActionInterval* actionWithSize(ccGridSize size) override;
};

class CCTransitionFadeDown : public CCTransitionFadeTR {
    CCFX_TRANSITION(CCTransitionFadeDown, CCTransitionFadeTR)
    CCActionInterval* actionWithSize(ccGridSize size) override;
};

// Turns the outgoing scene away like a page, or (backwards) the incoming one in.
class CCTransitionPageTurn : public CCTransitionScene {
public:
    PF_CLASS(CCTransitionPageTurn)
    static CCTransitionPageTurn* transitionWithDuration(float duration, CCScene* scene, bool backwards);
    bool initWithDuration(float duration, CCScene* scene, bool backwards);
    using CCTransitionScene::initWithDuration;
    void sceneOrder() override;
    void onEnter() override;
    CCActionInterval* actionWithSize(ccGridSize size);

private:
    bool back_ = false;
};

// A radial wipe of the outgoing scene's picture.
class CCTransitionRadialCCW : public CCTransitionScene {
    CCFX_TRANSITION(CCTransitionRadialCCW, CCTransitionScene)
    void sceneOrder() override;
    void onEnter() override;
    void onExit() override;
    virtual int32_t radialType();
};

class CCTransitionRadialCW : public CCTransitionRadialCCW {
    CCFX_TRANSITION(CCTransitionRadialCW, CCTransitionRadialCCW)
    int32_t radialType() override;
};

#undef CCFX_TRANSITION
#undef CCFX_ORIENTED_TRANSITION
