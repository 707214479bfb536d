/*
 * Shows two scenes at once for a set time and then hands the incoming one to the director. A
 * transition is itself a scene: its initialiser takes the running scene as the outgoing one,
 * switches touches off and asks sceneOrder which scene lies on top, and draw visits both. Each
 * effect calls the base onEnter first and then runs actions on the scenes, on a helper node or on
 * itself. One chain of actions must end up calling finish, which resets both scenes and schedules
 * setNewScene, where the director gets the incoming scene and touches come back on. The outgoing
 * scene may be null, so effects that hang their finishing action on it need another route.
 */
#include "engine/fx/CCTransition.h"

#include "engine/core/actions/CCActionCamera.h"
#include "engine/core/actions/CCActionEase.h"
#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCCamera.h"
#include "engine/core/nodes/CCLayer.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/touch/CCTouchDispatcher.h"
#include "engine/fx/CCActionGrid3D.h"
#include "engine/fx/CCActionTiledGrid.h"
#include "engine/fx/CCProgressTimer.h"
#include "engine/fx/CCRenderTexture.h"

namespace {

CGSize winSize() { return CCDirector::sharedDirector()->winSize(); }

// A sequence or spawn of interval actions is an interval action.
CCActionInterval* seq(std::initializer_list<CCFiniteTimeAction*> actions) {
    return static_cast<CCActionInterval*>(CCSequence::actions(actions));
}
CCActionInterval* spawn(std::initializer_list<CCFiniteTimeAction*> actions) {
    return static_cast<CCActionInterval*>(CCSpawn::actions(actions));
}

// (int(12 * W / H), 12): the tiles of the tile transitions.
ccGridSize tileGrid() {
    // A 480 x 320 window has an aspect of 1.5 and gets 18 x 12 tiles. The cast drops any fraction.
    const CGSize s = winSize();
    const float aspect = s.width / s.height;
    return ccg(static_cast<int32_t>(12 * aspect), 12);
}

// Undoes what the effects change on a scene while they run, including the camera that the flips
// orbit. Null is accepted because there may be no outgoing scene.
void resetScene(CCScene* scene, bool visible) {
    if (!scene) return;
    scene->setVisible(visible);
    scene->setPosition(CGPointZero);
    scene->setScale(1.0f);
    scene->setRotation(0.0f);
    scene->camera()->restore();
}

}  // namespace

// ------------------------------------------------------------------ base

CCTransitionScene* CCTransitionScene::transitionWithDuration(float duration, CCScene* scene) {
    return pf::createWith<CCTransitionScene>(
        [&](CCTransitionScene* t) { return t->initWithDuration(duration, scene); });
}

bool CCTransitionScene::initWithDuration(float duration, CCScene* scene) {
    CCDirector* director = CCDirector::sharedDirector();
    // Refused before touches are switched off, so a failed initialisation leaves the dispatcher as
    // it was.
    if (!scene || scene == director->runningScene()) {
        ccLog("Transition: the incoming scene must differ from the running scene");
        return false;
    }
    duration_ = duration;
    inScene_ = scene;
    outScene_ = director->runningScene();
    // Touches stay off until setNewScene, so a transition that is created has to be run to its
    // end.
    CCTouchDispatcher::sharedDispatcher()->setDispatchEvents(false);
    // A virtual call made before a subclass initialiser has gone on past its base call: any field
    // that an override reads must be set before that base call.
    sceneOrder();
    return true;
}

void CCTransitionScene::sceneOrder() { inSceneOnTop_ = true; }

void CCTransitionScene::draw() {
    CCScene::draw();
    CCScene* lower = inSceneOnTop_ ? outScene_.get() : inScene_.get();
    CCScene* upper = inSceneOnTop_ ? inScene_.get() : outScene_.get();
    // The lower scene is visited first so that the upper one is painted over it.
    if (lower) lower->visit();
    if (upper) upper->visit();
}

// Called from inside a running action. It only schedules the replacement, so the scenes are not
// swapped in the middle of an action step, and actions placed after it in the same sequence can
// still run.
void CCTransitionScene::finish() {
    resetScene(inScene_, true);
    resetScene(outScene_, false);
    schedule(schedule_selector(CCTransitionScene::setNewScene), 0);
}

void CCTransitionScene::setNewScene(float) {
    // An interval of 0 would repeat the call every frame; unscheduling makes the hand-over happen
    // once.
    unschedule(schedule_selector(CCTransitionScene::setNewScene));
    CCDirector* director = CCDirector::sharedDirector();
    // Read before replaceScene, so a change made by that call does not reach the copy. cleanup()
    // uses it to decide whether the outgoing scene is cleaned up as well.
    sendCleanupToScene_ = director->sendCleanupToScene();
    director->replaceScene(inScene_);
    CCTouchDispatcher::sharedDispatcher()->setDispatchEvents(true);
    // finish hid the outgoing scene. If someone keeps it and shows it again later, it must not
    // come back invisible.
    if (outScene_) outScene_->setVisible(true);
}

// The change-over in the middle of an effect. It suits a moment when the screen is covered or the
// scene is out of sight, as nothing softens the switch.
void CCTransitionScene::hideOutShowIn() {
    inScene_->setVisible(true);
    if (outScene_) outScene_->setVisible(false);
}

void CCTransitionScene::onEnter() {
    CCScene::onEnter();
    // The incoming scene is entered at the start because it takes part in the effect. The outgoing
    // one is not exited here; it stays entered until onExit.
    inScene_->onEnter();
}

void CCTransitionScene::onExit() {
    CCScene::onExit();
    // The outgoing scene leaves only now, and the incoming one is told afterwards that the
    // transition is over.
    if (outScene_) outScene_->onExit();
    inScene_->onEnterTransitionDidFinish();
}

void CCTransitionScene::cleanup() {
    CCScene::cleanup();
    // An outgoing scene that is to be kept gets no cleanup, so it can be shown again.
    if (sendCleanupToScene_ && outScene_) outScene_->cleanup();
}

// Belongs after the last timed step of a sequence. Without a running chain that holds it, the
// transition would not end and touches would stay off.
CCFiniteTimeAction* CCTransitionScene::finishAction() {
    return CCCallFunc::actionWithTarget(this, callfunc_selector(CCTransitionScene::finish));
}

CCFiniteTimeAction* CCTransitionScene::hideOutShowInAction() {
    return CCCallFunc::actionWithTarget(this, callfunc_selector(CCTransitionScene::hideOutShowIn));
}

CCTransitionSceneOriented* CCTransitionSceneOriented::transitionWithDuration(float duration, CCScene* scene,
                                                                             int32_t orientation) {
    return pf::createWith<CCTransitionSceneOriented>(
        [&](CCTransitionSceneOriented* t) { return t->initWithDuration(duration, scene, orientation); });
}

bool CCTransitionSceneOriented::initWithDuration(float duration, CCScene* scene, int32_t orientation) {
    if (!CCTransitionScene::initWithDuration(duration, scene)) return false;
    // Stored after the base initialiser, so sceneOrder cannot depend on it.
    orientation_ = orientation;
    return true;
}

// --------------------------------------------------------- zooms and moves

void CCTransitionRotoZoom::onEnter() {
    CCTransitionScene::onEnter();
    // Must match the factor of the CCScaleBy below: its reverse multiplies by 1 / 0.001, which
    // brings the incoming scene to exactly 1.
    inScene_->setScale(0.001f);
    if (outScene_) outScene_->setScale(1.0f);
    inScene_->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    if (outScene_) outScene_->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    // The outgoing scene shrinks while turning twice in the first half, then waits. Reversed, the
    // same sequence waits first and then grows and turns back, so the incoming scene uses the
    // second half.
    CCActionInterval* rotozoom = seq({spawn({CCScaleBy::actionWithDuration(duration_ / 2, 0.001f),
                                             CCRotateBy::actionWithDuration(duration_ / 2, 360 * 2)}),
                                      CCDelayTime::actionWithDuration(duration_ / 2)});
    if (outScene_) outScene_->runAction(rotozoom);
    inScene_->runAction(seq({rotozoom->reverse(), finishAction()}));
}

void CCTransitionJumpZoom::onEnter() {
    CCTransitionScene::onEnter();
    const CGSize s = winSize();
    inScene_->setScale(0.5f);
    inScene_->setPosition(CGPointMake(s.width, 0));
    inScene_->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    if (outScene_) outScene_->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    // Each step takes a quarter. With a duration of 4, the outgoing scene shrinks from 0 to 1 and
    // jumps away from 1 to 2; the incoming one jumps in from 2 to 3 and grows from 3 to 4. The two
    // uses of the jump therefore do not overlap. It moves by one window width, so the incoming
    // scene lands at x = 0.
    CCActionInterval* jump = CCJumpBy::actionWithDuration(duration_ / 4, CGPointMake(-s.width, 0), s.width / 4, 2);
    CCActionInterval* scaleIn = CCScaleTo::actionWithDuration(duration_ / 4, 1.0f);
    CCActionInterval* scaleOut = CCScaleTo::actionWithDuration(duration_ / 4, 0.5f);
    if (outScene_) outScene_->runAction(seq({scaleOut, jump}));
    inScene_->runAction(seq({CCDelayTime::actionWithDuration(duration_ / 2), jump, scaleIn, finishAction()}));
}

// initScenes sets the starting side and action brings the scene to its place. Only the incoming
// scene moves, so the finishing action can always ride on it.
void CCTransitionMoveInL::onEnter() {
    CCTransitionScene::onEnter();
    initScenes();
    inScene_->runAction(seq({easeActionWithAction(action()), finishAction()}));
}

void CCTransitionMoveInL::initScenes() { inScene_->setPosition(CGPointMake(-winSize().width, 0)); }

// The target is absolute, so the same move fits whichever side initScenes starts from.
CCActionInterval* CCTransitionMoveInL::action() { return CCMoveTo::actionWithDuration(duration_, CGPointZero); }

CCActionInterval* CCTransitionMoveInL::easeActionWithAction(CCActionInterval* action) {
    return CCEaseOut::actionWithAction(action, 2.0f);
}

void CCTransitionMoveInR::initScenes() { inScene_->setPosition(CGPointMake(winSize().width, 0)); }
void CCTransitionMoveInT::initScenes() { inScene_->setPosition(CGPointMake(0, winSize().height)); }
void CCTransitionMoveInB::initScenes() { inScene_->setPosition(CGPointMake(0, -winSize().height)); }

// Slides stop half a point short of the window size.
constexpr float kSlideAdjust = 0.5f;

// During a slide the scenes overlap by half a point, which avoids a gap at the seam. The stacking
// order decides which one shows there: from the left and top the incoming scene lies below, from
// the right and bottom above.
void CCTransitionSlideInL::sceneOrder() { inSceneOnTop_ = false; }

void CCTransitionSlideInL::onEnter() {
    CCTransitionScene::onEnter();
    initScenes();
    // Both scenes move at the same time, and a running action holds the state of its own target,
    // so each scene needs a separate instance.
    CCActionInterval* in = action();
    CCActionInterval* out = action();
    inScene_->runAction(easeActionWithAction(in));
    CCActionInterval* outAction = seq({easeActionWithAction(out), finishAction()});
    if (outScene_)
        outScene_->runAction(outAction);
    else
        runAction(outAction);  // still hands over without an outgoing scene
}

// In a 480-wide window the incoming scene starts at -479.5, and the shared move of +479.5 brings
// it to 0 while the outgoing one goes from 0 to 479.5. The start here and the distance in action()
// must change together, or the scene stops beside its place.
void CCTransitionSlideInL::initScenes() { inScene_->setPosition(CGPointMake(-(winSize().width - kSlideAdjust), 0)); }

CCActionInterval* CCTransitionSlideInL::action() {
    return CCMoveBy::actionWithDuration(duration_, CGPointMake(winSize().width - kSlideAdjust, 0));
}

CCActionInterval* CCTransitionSlideInL::easeActionWithAction(CCActionInterval* action) {
    return CCEaseOut::actionWithAction(action, 2.0f);
}

void CCTransitionSlideInR::sceneOrder() { inSceneOnTop_ = true; }
void CCTransitionSlideInR::initScenes() { inScene_->setPosition(CGPointMake(winSize().width - kSlideAdjust, 0)); }
CCActionInterval* CCTransitionSlideInR::action() {
    return CCMoveBy::actionWithDuration(duration_, CGPointMake(-(winSize().width - kSlideAdjust), 0));
}

void CCTransitionSlideInT::sceneOrder() { inSceneOnTop_ = false; }
void CCTransitionSlideInT::initScenes() { inScene_->setPosition(CGPointMake(0, winSize().height - kSlideAdjust)); }
CCActionInterval* CCTransitionSlideInT::action() {
    return CCMoveBy::actionWithDuration(duration_, CGPointMake(0, -(winSize().height - kSlideAdjust)));
}

void CCTransitionSlideInB::sceneOrder() { inSceneOnTop_ = true; }
void CCTransitionSlideInB::initScenes() { inScene_->setPosition(CGPointMake(0, -(winSize().height - kSlideAdjust))); }
CCActionInterval* CCTransitionSlideInB::action() {
    return CCMoveBy::actionWithDuration(duration_, CGPointMake(0, winSize().height - kSlideAdjust));
}

void CCTransitionShrinkGrow::onEnter() {
    CCTransitionScene::onEnter();
    inScene_->setScale(0.001f);
    // The incoming scene grows around a point two thirds across the window, and the outgoing one
    // shrinks around one third, so they pull apart: at x = 320 and x = 160 in a 480-wide window.
    inScene_->setAnchorPoint(CGPointMake(2 / 3.0f, 0.5f));
    CCActionInterval* grow = CCScaleTo::actionWithDuration(duration_, 1.0f);
    CCActionInterval* shrink = CCScaleTo::actionWithDuration(duration_, 0.01f);
    inScene_->runAction(easeActionWithAction(grow));
    CCActionInterval* outAction = seq({easeActionWithAction(shrink), finishAction()});
    if (outScene_) {
        outScene_->setScale(1.0f);
        outScene_->setAnchorPoint(CGPointMake(1 / 3.0f, 0.5f));
        outScene_->runAction(outAction);
    } else {
        runAction(outAction);
    }
}

CCActionInterval* CCTransitionShrinkGrow::easeActionWithAction(CCActionInterval* action) {
    return CCEaseOut::actionWithAction(action, 2.0f);
}

// ------------------------------------------------------------------- flips

namespace {

// What sets the six flips apart; runFlip does the rest.
struct FlipSpec {
    bool zoom;
    // Only read when zoom is set: shows the incoming scene once more after the grow step.
    bool showAfterSpawn;
    float inAngleX;
    float outAngleX;
    bool forward;  // the orientation that turns with positive deltas
};

// Each scene turns for half the time. The outgoing one goes from 0 to 90 or -90 degrees, where it
// is seen edge-on, and is hidden; the incoming one then starts edge-on and turns flat, from 270 to
// 360 when forward, else from 90 to 0. The change-over falls where neither has visible width. The
// finishing action rides on the incoming scene, so a missing outgoing one does no harm.
void runFlip(CCTransitionScene* t, CCScene* in, CCScene* out, float d, const FlipSpec& f, CCFiniteTimeAction* finish) {
    const float inDeltaZ = f.forward ? 90 : -90;
    const float inAngleZ = f.forward ? 270 : 90;
    const float outDeltaZ = f.forward ? 90 : -90;
    // Otherwise it would be seen during the first half, while the outgoing scene is still turning.
    in->setVisible(false);
    if (f.zoom) in->setScale(0.5f);
    CCActionInterval* inOrbit = CCOrbitCamera::actionWithDuration(d / 2, 1, 0, inAngleZ, inDeltaZ, f.inAngleX, 0);
    CCActionInterval* outOrbit = CCOrbitCamera::actionWithDuration(d / 2, 1, 0, 0, outDeltaZ, f.outAngleX, 0);
    CCActionInterval* inA;
    CCActionInterval* outA;
    if (f.zoom) {
        // The show sits beside the orbit, so the scene appears just as its turn begins.
        CCActionInterval* grow = spawn({inOrbit, CCScaleTo::actionWithDuration(d / 2, 1.0f), CCShow::action()});
        inA = f.showAfterSpawn ? seq({CCDelayTime::actionWithDuration(d / 2), grow, CCShow::action(), finish})
                               : seq({CCDelayTime::actionWithDuration(d / 2), grow, finish});
        outA = seq({spawn({outOrbit, CCScaleTo::actionWithDuration(d / 2, 0.5f)}), CCHide::action(),
                    CCDelayTime::actionWithDuration(d / 2)});
    } else {
        inA = seq({CCDelayTime::actionWithDuration(d / 2), CCShow::action(), inOrbit, finish});
        // The closing delay makes the outgoing sequence as long as the incoming one.
        outA = seq({outOrbit, CCHide::action(), CCDelayTime::actionWithDuration(d / 2)});
    }
    in->runAction(inA);
    if (out) out->runAction(outA);
    (void)t;
}

}  // namespace

void CCTransitionFlipX::onEnter() {
    CCTransitionScene::onEnter();
    runFlip(this, inScene_, outScene_, duration_, {false, false, 0, 0, orientation_ == kOrientationRightOver},
            finishAction());
}

void CCTransitionFlipY::onEnter() {
    CCTransitionScene::onEnter();
    // The X angle of 90 tilts the axis of the orbit, which makes this a vertical flip; the
    // horizontal ones use 0 and the angular ones 45 degrees either way.
    runFlip(this, inScene_, outScene_, duration_, {false, false, 90, 90, orientation_ == kOrientationUpOver},
            finishAction());
}

void CCTransitionFlipAngular::onEnter() {
    CCTransitionScene::onEnter();
    runFlip(this, inScene_, outScene_, duration_, {false, false, -45, 45, orientation_ == kOrientationRightOver},
            finishAction());
}

void CCTransitionZoomFlipX::onEnter() {
    CCTransitionScene::onEnter();
    runFlip(this, inScene_, outScene_, duration_, {true, false, 0, 0, orientation_ == kOrientationRightOver},
            finishAction());
}

void CCTransitionZoomFlipY::onEnter() {
    CCTransitionScene::onEnter();
    runFlip(this, inScene_, outScene_, duration_, {true, false, 90, 90, orientation_ == kOrientationUpOver},
            finishAction());
}

void CCTransitionZoomFlipAngular::onEnter() {
    CCTransitionScene::onEnter();
    runFlip(this, inScene_, outScene_, duration_, {true, true, -45, 45, orientation_ == kOrientationRightOver},
            finishAction());
}

// -------------------------------------------------------------------- fades

CCTransitionFade* CCTransitionFade::transitionWithDuration(float duration, CCScene* scene, ccColor3B color) {
    return pf::createWith<CCTransitionFade>(
        [&](CCTransitionFade* t) { return t->initWithDuration(duration, scene, color); });
}

bool CCTransitionFade::initWithDuration(float duration, CCScene* scene) {
    return initWithDuration(duration, scene, ccBLACK);
}

bool CCTransitionFade::initWithDuration(float duration, CCScene* scene, ccColor3B color) {
    if (!CCTransitionScene::initWithDuration(duration, scene)) return false;
    // Alpha starts at 0 so that the layer does not cover the scenes before the fade-in takes its
    // first step.
    color_ = {color.r, color.g, color.b, 0};
    return true;
}

void CCTransitionFade::onEnter() {
    CCTransitionScene::onEnter();
    CCLayerColor* layer = CCLayerColor::layerWithColor(color_);
    inScene_->setVisible(false);
    // A node draws itself before its children of positive z, so the layer lies above both scenes,
    // which draw() paints.
    addChild(layer, 2, kSceneFade);
    // With a duration of 2, the colour covers the screen after 1 second, the scenes are switched
    // behind it, and it clears in the next second.
    layer->runAction(seq({CCFadeIn::actionWithDuration(duration_ / 2), hideOutShowInAction(),
                          CCFadeOut::actionWithDuration(duration_ / 2), finishAction()}));
}

void CCTransitionFade::onExit() {
    CCTransitionScene::onExit();
    // The layer is found by its tag, since no pointer to it is kept.
    removeChildByTag(kSceneFade, false);
}

void CCTransitionCrossFade::onEnter() {
    CCTransitionScene::onEnter();
    const CGSize size = winSize();
    CCLayerColor* layer = CCLayerColor::layerWithColor(ccc4(0, 0, 0, 0));
    // Draws a scene once into a window-sized texture, so the fade works on still pictures. A null
    // scene gives a picture with nothing drawn; a null result means the texture could not be made.
    auto picture = [&](CCScene* scene) {
        CCRenderTexture* rt =
            CCRenderTexture::renderTextureWithWidth(static_cast<int>(size.width), static_cast<int>(size.height));
        if (!rt) return rt;
        rt->sprite()->setAnchorPoint(CGPointMake(0.5f, 0.5f));
        rt->setPosition(CGPointMake(size.width / 2, size.height / 2));
        rt->setAnchorPoint(CGPointMake(0.5f, 0.5f));
        rt->begin();
        if (scene) scene->visit();
        rt->end();
        return rt;
    };
    CCRenderTexture* inTexture = picture(inScene_);
    CCRenderTexture* outTexture = picture(outScene_);
    // Without both pictures there is nothing to blend, so the transition finishes at once and does
    // not wait out its duration.
    if (!inTexture || !outTexture) {
        runAction(finishAction());
        return;
    }
    inTexture->sprite()->setBlendFunc({GL_ONE, GL_ONE});
    // The outgoing picture is added last and so lies on top. Its opacity is the mix: near 127
    // about half of it is left and half of what lies beneath shows through.
    outTexture->sprite()->setBlendFunc({GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
    layer->addChild(inTexture);
    layer->addChild(outTexture);
    inTexture->sprite()->setOpacity(255);
    outTexture->sprite()->setOpacity(255);
    outTexture->sprite()->runAction(
        seq({CCFadeTo::actionWithDuration(duration_, 0), hideOutShowInAction(), finishAction()}));
    addChild(layer, 2, kSceneFade);
}

void CCTransitionCrossFade::onExit() {
    removeChildByTag(kSceneFade, false);
    CCTransitionScene::onExit();
}

// ------------------------------------------------------------ tiles and grids

void CCTransitionTurnOffTiles::sceneOrder() { inSceneOnTop_ = false; }

void CCTransitionTurnOffTiles::onEnter() {
    CCTransitionScene::onEnter();
    CCActionInterval* off = easeActionWithAction(CCTurnOffTiles::actionWithSize(tileGrid(), duration_));
    // finish only schedules the swap, so CCStopGrid still runs after it. It takes the grid off the
    // outgoing scene, which may be shown again later.
    CCActionInterval* all = seq({off, finishAction(), CCStopGrid::action()});
    if (outScene_)
        outScene_->runAction(all);
    else
        runAction(seq({CCDelayTime::actionWithDuration(duration_), finishAction()}));
}

void CCTransitionSplitCols::onEnter() {
    CCTransitionScene::onEnter();
    // Hidden until the columns have moved apart; hideOutShowInAction then swaps the scenes.
    inScene_->setVisible(false);
    CCActionInterval* split = action();
    // split takes half the duration and its reverse the other half. With a duration of 2, the
    // columns leave in 1 second, the scenes change while they are away, and the new scene's
    // columns come back in the next.
    CCActionInterval* both = seq({split, hideOutShowInAction(), split->reverse()});
    // Runs on the transition itself, whose draw() paints both scenes, so one grid serves the old
    // scene and then the new. The easing spans the whole split, swap and return.
    runAction(seq({easeActionWithAction(both), finishAction(), CCStopGrid::action()}));
}

CCActionInterval* CCTransitionSplitCols::action() { return CCSplitCols::actionWithCols(3, duration_ / 2.0f); }

CCActionInterval* CCTransitionSplitCols::easeActionWithAction(CCActionInterval* action) {
    return CCEaseInOut::actionWithAction(action, 3.0f);
}

CCActionInterval* CCTransitionSplitRows::action() { return CCSplitRows::actionWithRows(3, duration_ / 2.0f); }

void CCTransitionFadeTR::sceneOrder() { inSceneOnTop_ = false; }

void CCTransitionFadeTR::onEnter() {
    CCTransitionScene::onEnter();
    CCActionInterval* fade = easeActionWithAction(actionWithSize(tileGrid()));
    // The tiles of the outgoing scene fade to uncover the incoming one beneath. Without an
    // outgoing scene the delay alone keeps the duration.
    if (outScene_)
        outScene_->runAction(seq({fade, finishAction(), CCStopGrid::action()}));
    else
        runAction(seq({CCDelayTime::actionWithDuration(duration_), finishAction()}));
}

// The step that tells the four tile fades apart: each hands back an action with another direction,
// and onEnter does the rest.
CCActionInterval* CCTransitionFadeTR::actionWithSize(ccGridSize size) {
    return CCFadeOutTRTiles::actionWithSize(size, duration_);
}
CCActionInterval* CCTransitionFadeBL::actionWithSize(ccGridSize size) {
    return CCFadeOutBLTiles::actionWithSize(size, duration_);
}
CCActionInterval* CCTransitionFadeUp::actionWithSize(ccGridSize size) {
    return CCFadeOutUpTiles::actionWithSize(size, duration_);
}
CCActionInterval* CCTransitionFadeDown::actionWithSize(ccGridSize size) {
    return CCFadeOutDownTiles::actionWithSize(size, duration_);
}

CCTransitionPageTurn* CCTransitionPageTurn::transitionWithDuration(float duration, CCScene* scene, bool backwards) {
    return pf::createWith<CCTransitionPageTurn>(
        [&](CCTransitionPageTurn* t) { return t->initWithDuration(duration, scene, backwards); });
}

bool CCTransitionPageTurn::initWithDuration(float duration, CCScene* scene, bool backwards) {
    back_ = backwards;  // read by sceneOrder during the base initialiser
    return CCTransitionScene::initWithDuration(duration, scene);
}

// Turning forwards, the outgoing page lies on top and is lifted off the incoming scene. Backwards,
// the incoming page is on top and is laid down over the outgoing one.
void CCTransitionPageTurn::sceneOrder() { inSceneOnTop_ = back_; }

CCActionInterval* CCTransitionPageTurn::actionWithSize(ccGridSize size) {
    CCActionInterval* turn = CCPageTurn3D::actionWithSize(size, duration_);
    // Played in reverse, the turn starts with the page folded away and ends with it flat.
    return back_ ? CCReverseTime::actionWithAction(turn) : turn;
}

void CCTransitionPageTurn::onEnter() {
    CCTransitionScene::onEnter();
    const CGSize s = winSize();
    // The finer division goes along the longer side; a square window gets 12 x 16.
    const ccGridSize grid = s.width > s.height ? ccg(16, 12) : ccg(12, 16);
    CCActionInterval* turn = actionWithSize(grid);
    if (!back_) {
        if (outScene_)
            outScene_->runAction(seq({turn, finishAction(), CCStopGrid::action()}));
        else
            runAction(seq({CCDelayTime::actionWithDuration(duration_), finishAction()}));
    } else {
        // Backwards, the page should first be seen folded away. Left visible, it could be drawn
        // flat before the turn takes its first step.
        inScene_->setVisible(false);
        inScene_->runAction(seq({CCShow::action(), turn, finishAction(), CCStopGrid::action()}));
    }
}

// ------------------------------------------------------------------- radial

void CCTransitionRadialCCW::sceneOrder() { inSceneOnTop_ = false; }

// The direction of the sweep is all that the clockwise variant changes.
int32_t CCTransitionRadialCCW::radialType() { return kCCProgressTimerTypeRadialCCW; }
int32_t CCTransitionRadialCW::radialType() { return kCCProgressTimerTypeRadialCW; }

void CCTransitionRadialCCW::onEnter() {
    CCTransitionScene::onEnter();
    const CGSize size = winSize();
    CCRenderTexture* rt =
        CCRenderTexture::renderTextureWithWidth(static_cast<int>(size.width), static_cast<int>(size.height));
    if (!rt) {
        // With no picture to wipe away, the scenes are switched at once.
        hideOutShowIn();
        runAction(finishAction());
        return;
    }
    rt->sprite()->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    rt->setPosition(CGPointMake(size.width / 2, size.height / 2));
    rt->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    // Opaque black fills whatever the outgoing scene does not paint, so the incoming scene does
    // not show through the picture early. Without an outgoing scene the picture is plain black.
    rt->clear(0, 0, 0, 1);
    rt->begin();
    if (outScene_) outScene_->visit();
    rt->end();
    // Must come after the picture is taken, because a hidden scene would not be drawn into it.
    // From here on the live incoming scene is on screen, covered by the picture.
    hideOutShowIn();

    CCProgressTimer* node = CCProgressTimer::progressWithTexture(rt->sprite()->texture());
    // A rendered texture has its first row at the bottom, so without the flip the picture would
    // stand on its head.
    node->sprite()->setFlipY(true);
    node->setType(radialType());
    node->setPercentage(100);
    node->setPosition(CGPointMake(size.width / 2, size.height / 2));
    node->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    // Sweeping from 100 down to 0 takes the old picture away sector by sector and uncovers the
    // incoming scene.
    node->runAction(seq({CCProgressFromTo::actionWithDuration(duration_, 100, 0), finishAction()}));
    addChild(node, 2, kSceneRadial);
}

void CCTransitionRadialCCW::onExit() {
    removeChildByTag(kSceneRadial, false);
    CCTransitionScene::onExit();
}
