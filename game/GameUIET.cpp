/*
 * Builds the run's interface scene and keeps it in step with the hero, the course and the touches.
 * loadRes brings in the atlases and the held screens, start resets the state, and state 1 builds
 * the scene; map and goal requests that come earlier wait in fields until startState replays them.
 * Later calls find scene nodes by tag through node and setShown, which do nothing while ccbUI_ is
 * null. Touches become state changes or reserved moves on the borrowed hero, while update copies
 * the hero's letters and lives into the scene. close gives back what loadRes took and forgets
 * scene and hero.
 */
#include "game/GameUIET.h"

#include "audio/sound/SoundManager.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/actions/CCRepeatForever.h"
#include "engine/core/base/CCArray.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/menus/CCMenu.h"
#include "engine/core/sprites/CCSprite.h"
#include "framework/CCBReader.h"
#include "framework/ScoreScreen.h"
#include "framework/V15AniMgr.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "game/BasicGameET.h"
#include "game/V15Hero.h"
#include "game/V15HeroState.h"
#include "game/effects/Effect.h"
#include "platform/ui/Touch.h"

CCB_SELECTOR(GameUIET, showOption);

namespace {
constexpr int kMarkerTag = 202;
constexpr int kPauseTag = 0;
// Touches with x below this press the left button; x of exactly 240 already counts as right.
constexpr float kHalfWidth = 240;
// Loaded by loadRes with the stage, behind the game screen's loading picture.
const char* const kAtlases[] = {"game_ui", "ks_option_ui", "ks_popup"};
// The pause and game-over screens, which the interface holds from loadRes on.
constexpr int kHeldScreens[] = {kETOption, kETGameOver};

CGPoint touchPoint(pf::Touch* touch) {
    return CCDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
}
}  // namespace

GameUIET::GameUIET(float) : V15EventTarget(0) {}

// Links both ways, so the hero can reach its interface. Passing null only clears the pointer held
// here.
void GameUIET::setPlayer(V15Hero* hero) {
    player_ = hero;
    if (hero) hero->setUiET(this);
}

// A null result is normal before state 1 and after close, so callers test it instead of assuming
// the scene exists.
CCNode* GameUIET::node(int tag) const { return ccbUI_ ? ccbUI_->getChildByTag(tag) : nullptr; }

void GameUIET::setShown(int tag, bool shown) {
    if (CCNode* n = node(tag)) n->setVisible(shown);
}

// ---------------------------------------------------------------- lifecycle

void GameUIET::start() {
    setNextState(0);
    setVisible(false);
    Effector* effector = Effector::makeWithTargetLayer(getCurrentLayer());
    objList()->prepend(effector->effManager());
    // startState asks this shared effector for the score label, so it has to be registered before
    // state 1 is entered.
    MainEffecter::sharedClass()->setUILayerEffector(effector);
    goalImage_ = -1;
    isReserveHideMap_ = false;
}

void GameUIET::close() {
    if (resLoaded_) {
        for (const char* atlas : kAtlases) V15Util::delAtlasSprite(atlas);
        V15AniMgr::sharedV15AniMgr()->deleteAniDataOnlyPlist("game_ui_aniinfo.plist");
        resLoaded_ = false;
    }
    V15ETMgr* mgr = V15ETMgr::sharedMgr();
    // Only screens that are still children of this interface are removed; one that has another
    // parent is left where it is.
    for (int index : kHeldScreens)
        if (V15EventTarget* screen = mgr->getET(index); screen && screen->parent() == this) removeChild(screen, true);
    objList()->removeAll();
    // The score label sits on the layer itself: the next run makes its own.
    if (CCNode* label = getCurrentLayer()->getChildByTag(kScoreTag)) label->removeFromParentAndCleanup(true);
    player_ = nullptr;
    ccbUI_ = nullptr;
    // ccbUI_ is already null here, so the override finds no pause menu and only the base class's
    // touch setting changes.
    setIsTouchEnabled(false);
}

void GameUIET::addResImages(std::vector<std::string>& images) const {
    for (const char* atlas : kAtlases) images.push_back(std::string(atlas) + ".png");
    V15ETMgr* mgr = V15ETMgr::sharedMgr();
    // Skips screens that already have a parent, by the same test as loadRes, so the list names
    // images only for screens that loadRes would still add.
    for (int index : kHeldScreens)
        if (V15EventTarget* screen = mgr->getET(index); screen && !screen->parent()) screen->addStartImages(images);
}

// Can be called again without loading twice: resLoaded_ guards the atlases and the parent test
// guards the screens.
void GameUIET::loadRes() {
    if (!resLoaded_) {
        for (const char* atlas : kAtlases) V15Util::addAtlasSprite(atlas);
        V15AniMgr::sharedV15AniMgr()->makeAniDataOnlyPlist("game_ui_aniinfo.plist");
        resLoaded_ = true;
    }
    // They start (and build their scenes) as they join.
    V15ETMgr* mgr = V15ETMgr::sharedMgr();
    for (int index : kHeldScreens) {
        V15EventTarget* screen = mgr->getET(index);
        if (!screen || screen->parent()) continue;
        // Hidden and deaf to touches before addChild, because joining already starts the screen;
        // showGameOver later reveals the game-over one.
        screen->setVisible(false);
        screen->setIsTouchEnabled(false);
        addChild(screen);
    }
}

void GameUIET::startState() {
    if (currentState() != 1) return;
    ccbUI_ = CCBReader::nodeGraphFromFile("game_ui.ccb", this);
    if (ccbUI_) {
        ccbUI_->setScale(1);
        addDrawObject(ccbUI_);
    }
    if (Effector* effector = MainEffecter::sharedClass()->UILayerEffector())
        if (CCNode* label = effector->makeScoreLabel()) {
            label->setTag(kScoreTag);
            getCurrentLayer()->addChild(label);
        }
    inintButton();
    updateMapOffset(kMapLength);
    // Replays requests made before the scene existed; -1 means that none is waiting.
    if (mapUIType_ != -1) changeMapUI(mapUIType_);
    if (goalImage_ != -1) setGoalImage(goalImage_);
    // Runs last because it hides the marker, course maps and goal images that the calls above may
    // just have shown.
    if (isReserveHideMap_) hideMapUI();
    // The marker blinks in a one-second cycle that works on opacity. Hiding it through setShown
    // uses the visible flag instead, so the blink cannot bring it back.
    if (CCNode* marker = node(kMarkerTag))
        marker->runAction(CCRepeatForever::actionWithAction(static_cast<CCActionInterval*>(
            CCSequence::actions({CCFadeIn::actionWithDuration(0.5f), CCFadeOut::actionWithDuration(0.5f)}))));
    releaseLeft();
    releaseRight();
    // The controls and the pause button wait for the hero's start.
    setIsTouchEnabled(false);
}

void GameUIET::setIsTouchEnabled(bool enabled) {
    V15EventTarget::setIsTouchEnabled(enabled);
    // The cast gives null both when there is no scene and when the node with tag 0 is not a menu;
    // the base class has been updated by then in either case.
    auto* menu = dynamic_cast<CCMenu*>(getPauseMenu());
    if (!menu) return;
    menu->setIsTouchEnabled(enabled);
    // Drops a press in progress, so the menu does not keep a half-finished touch while it is
    // switched off.
    if (!enabled) menu->clearTouchState();
}

void GameUIET::update(float dt) {
    V15EventTarget::update(dt);
    if (!player_ || !ccbUI_) return;
    for (int i = 0; i < 7; ++i) visibleFreedom(i, player_->isOnFreedom(i));
    // Tags 401 to 405 follow the maximum and 411 to 415 the lives left. With a maximum of 3 and 2
    // lives, 401 to 403 and 411 to 412 are shown.
    for (int i = 0; i < 5; ++i) {
        setShown(401 + i, i < player_->getMaxLife());
        setShown(411 + i, i < player_->getLifeCnt());
    }
}

// ---------------------------------------------------------------- touches

void GameUIET::ccTouchesBegan(const pf::TouchList& touches, pf::Event*) {
    for (pf::Touch* touch : touches) {
        const CGPoint p = touchPoint(touch);
        // y grows upward after convertToGL, so this leaves touches in the strip at the top of the
        // screen to other handlers.
        if (p.y >= kTopStrip) continue;
        if (p.x < kHalfWidth)
            pressLeft();
        else
            pressRight();
    }
}

void GameUIET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    for (pf::Touch* touch : touches) {
        const CGPoint p = touchPoint(touch);
        if (p.y >= kTopStrip) continue;
        // The button of this half if held, else the other one.
        const bool left = p.x < kHalfWidth;
        // A finger may cross the middle before it lifts. Pressed at x 100 and lifted at x 300 with
        // only the left button held, it still releases left; a lift on the left half with only the
        // right button held falls through to releaseRight.
        if ((left && isPreeLeft_) || (!left && !isPreeRight_ && isPreeLeft_))
            releaseLeft();
        else if (isPreeRight_)
            releaseRight();
    }
}

void GameUIET::inintButton() {
    releaseLeft();
    releaseRight();
}

void GameUIET::pressLeft() {
    isPreeLeft_ = true;
    setShown(10, false);
    setShown(11, true);
    // Has to come before the jump is tried: it sends a sliding hero back to running and sets the
    // reserve type to 0, which would wipe out a jump reserved below if it ran later.
    releaseRight();
    if (!player_) return;
    // Jumps at once if the hero accepts it, otherwise leaves reserve type 1 on the hero if that is
    // allowed; if neither holds, the press only changes the button's picture.
    if (player_->isCanJumpMsg())
        player_->setState(V15HeroStateJump::getState());
    else if (player_->isCanReserveJump())
        player_->setEReserveType(1);
}

void GameUIET::releaseLeft() {
    isPreeLeft_ = false;
    setShown(10, true);
    setShown(11, false);
}

// The right button has four pictures: 20 and 21 are the plain one released and pressed, 22 and 23
// the hook one. One of them is visible at a time; with hook true and the button held it is 23.
void GameUIET::changeHook(bool hook) {
    isSetHookButton_ = hook;
    if (hook) {
        setShown(20, false);
        setShown(21, false);
        setShown(23, isPreeRight_);
        setShown(22, !isPreeRight_);
    } else {
        setShown(22, false);
        setShown(23, false);
        setShown(21, isPreeRight_);
        setShown(20, !isPreeRight_);
    }
}

void GameUIET::pressRight() {
    isPreeRight_ = true;
    // Passes the current mode back in just to redraw the button in its pressed look.
    changeHook(isSetHookButton_);
    if (!player_) return;
    const int id = player_->stateId();
    // The slide has priority, now or reserved as type 2. A hook is tried only when neither is
    // possible, the hero is in one of the three listed states and it accepts the hook; it is then
    // aimed at the hero's present height.
    if (player_->isCanSlideMsg()) {
        player_->setState(V15HeroStateSlide::getState());
    } else if (player_->isCanReserveSlide()) {
        player_->setEReserveType(2);
    } else if ((id == kHeroJump || id == kHeroHook || id == kHeroJumpForce) && player_->isCanHookMsg()) {
        player_->setHookEventAtY(player_->y());
    }
}

void GameUIET::releaseRight() {
    isPreeRight_ = false;
    changeHook(isSetHookButton_);
    if (!player_) return;
    // A quick tap can end while the slide is still only the queued state. Checking the next state
    // as well as the current one keeps that slide from starting after the button is up.
    V15ObjState* next = player_->getNextState();
    if (player_->stateId() == kHeroSlide || (next && next->getStateId() == kHeroSlide))
        player_->setState(V15HeroStateRun::getState());
    // Clears a reservation of either kind, not only a slide.
    player_->setEReserveType(0);
}

CCLabelAtlas* GameUIET::makeScore() { return Effector::newScoreLabel(); }

// ---------------------------------------------------------------- map, letters, gauge

void GameUIET::updateMapOffset(float x) {
    // Capped at the full map length only; there is no lower limit.
    if (x > kMapLength) x = kMapLength;
    if (CCNode* marker = node(kMarkerTag))
        marker->setPosition(CGPointMake(marker->position().x + (x - mapOffset_), marker->position().y));
    mapOffset_ = x;
}

// Picks the course map by module count: 3, 4 and 5 have their own, other counts share 213, and 100
// stands for the endless map, which has no goal image 1004 and no marker. Without a scene the
// count is stored for startState.
void GameUIET::changeMapUI(int modules) {
    if (!ccbUI_) {
        mapUIType_ = modules;
        return;
    }
    for (int tag = 210; tag <= 213; ++tag) setShown(tag, false);
    switch (modules) {
        case 3: setShown(210, true); break;
        case 4: setShown(211, true); break;
        case 5: setShown(212, true); break;
        case 100:
            setShown(250, true);
            setShown(1004, false);
            setShown(kMarkerTag, false);
            break;
        default: setShown(213, true); break;
    }
    mapUIType_ = -1;
}

void GameUIET::hideMapUI() {
    if (!ccbUI_) {
        isReserveHideMap_ = true;
        return;
    }
    for (int tag = 210; tag <= 213; ++tag) setShown(tag, false);
    setShown(kMarkerTag, false);
    for (int tag = 1001; tag <= 1007; ++tag) setShown(tag, false);
    isReserveHideMap_ = false;
}

void GameUIET::setGoalImage(int stage) {
    goalImage_ = stage;
    if (!ccbUI_) return;
    // Stage 3 shows node 1003, but stage 8 shows 1006. A goal image shown earlier is not hidden
    // here.
    setShown(stage == 7 ? 1007 : stage == 8 ? 1006 : 1000 + stage, true);
    goalImage_ = -1;
}

void GameUIET::visibleFreedom(int index, bool visible) { setShown(301 + index, visible); }

void GameUIET::makeLongHotdog() {
    longHotdogBG_ = CCSprite::spriteWithSpriteFrameName("ks_game_hotdog_bg.png");
    longHotdogGrayBG_ = CCSprite::spriteWithSpriteFrameName("ks_game_hotdog_g.png");
    longHotdog_ = CCSprite::spriteWithSpriteFrameName("ks_game_hotdog_c.png");
    const CGPoint at[] = {CGPointMake(125, 250), CGPointMake(125, 250), CGPointMake(130, 256)};
    CCSprite* parts[] = {longHotdogBG_, longHotdogGrayBG_, longHotdog_};
    // Added from back to front, so the coloured strip is drawn over the gray one. The zero anchor
    // pins the lower left corner, which makes the strip grow to the right as its width changes.
    for (int i = 0; i < 3; ++i) {
        if (!parts[i]) continue;
        parts[i]->setAnchorPoint(CGPointZero);
        parts[i]->setPosition(at[i]);
        getCurrentLayer()->addChild(parts[i]);
    }
    drawHotdog(0, 1);
}

// Nulling the pointers makes later drawHotdog calls return early and lets this be called again
// without effect.
void GameUIET::removeLongHotdog() {
    for (CCSprite** part : {&longHotdogBG_, &longHotdogGrayBG_, &longHotdog_}) {
        if (*part) (*part)->removeFromParentAndCleanup(true);
        *part = nullptr;
    }
}

// Crops the coloured strip instead of stretching it, by setting its texture rectangle in pixels.
// With a gray bar 200 points wide, current 30, maximum 120 and a scale factor of 2, the strip is
// 200 * 30 / 120 * 2 = 100 pixels wide. Expects current between 0 and maximum, since nothing here
// clamps it; a maximum of 0 returns before the division.
void GameUIET::drawHotdog(float current, float maximum) {
    if (!longHotdog_ || !longHotdogGrayBG_ || maximum == 0) return;
    const float scale = CCDirector::sharedDirector()->contentScaleFactor();
    const CGSize gray = longHotdogGrayBG_->contentSize();
    const CGRect r = longHotdog_->textureRectInPixels();
    const CGSize size = CGSizeMake(gray.width * current / maximum * scale, gray.height * scale);
    longHotdog_->setTextureRectInPixels(CGRectMake(r.origin.x, r.origin.y, size.width, size.height), false, size);
}

// ---------------------------------------------------------------- screens

void GameUIET::showOption(pf::Object*) { KLETMgr::showOption(); }

void GameUIET::showGameOver() {
    SoundManager::sharedSoundManager()->stopMusic();
    SoundManager::sharedSoundManager()->playSoundWithKey("GAME_OVER");
    setIsTouchEnabled(false);
    V15ETMgr* mgr = V15ETMgr::sharedMgr();
    // An open pause screen is put away first, so that it neither covers the game-over screen nor
    // takes its touches.
    if (V15EventTarget* pause = mgr->getET(kETOption); pause && pause->isDraw()) {
        pause->setVisible(false);
        pause->setIsTouchEnabled(false);
    }
    if (V15EventTarget* game = mgr->getET(kETGame)) game->loopStop();
    if (V15EventTarget* over = mgr->getET(kETGameOver)) {
        over->setVisible(true);
        over->setIsTouchEnabled(true);
        if (auto* score = dynamic_cast<ScoreScreen*>(over)) {
            score->setScore();
            score->setFontPos();
        }
    }
}

// Only starts the fade; the map and the game change over in callbackChangeInfinity, which the fade
// calls.
void GameUIET::changeInfinity() { makeFadeOutIn(2.5f, true, callfunc_selector(GameUIET::callbackChangeInfinity)); }

void GameUIET::callbackChangeInfinity() {
    changeMapUI(100);
    if (auto* game = dynamic_cast<BasicGameET*>(V15ETMgr::sharedMgr()->getET(kETGame))) game->changeStateInfinity();
}

// ---------------------------------------------------------------- lower half fades

template <class F>
void GameUIET::forBottom(F&& f) {
    // f runs while the child array is being walked, so it must not add or remove children of the
    // scene.
    if (!ccbUI_ || !ccbUI_->children()) return;
    for (pf::Object* child : *ccbUI_->children()) {
        auto* n = static_cast<CCNode*>(child);
        // Passing over tag 0 also leaves out the node that getPauseMenu returns, so the pause menu
        // does not fade.
        if (n->tag() != 0 && n->position().y < 160) f(n);
    }
}

void GameUIET::fadeOutBottomUI() {
    // The marker is switched by visibility because its endless blink keeps writing its opacity and
    // would override a fade.
    setShown(kMarkerTag, false);
    forBottom([](CCNode* n) { n->runAction(CCFadeOut::actionWithDuration(1)); });
}

void GameUIET::fadeInBottomUI() {
    setShown(kMarkerTag, true);
    // A duration of 0 brings the nodes back at once rather than gradually.
    forBottom([](CCNode* n) { n->runAction(CCFadeIn::actionWithDuration(0)); });
}

void GameUIET::fadeEffClearBottomUI() {
    setShown(kMarkerTag, true);
    forBottom([](CCNode* n) {
        // Sets the opacity directly, without an action; nodes that have no colour interface are
        // skipped.
        if (auto* rgba = ccRGBAOf(n)) rgba->setOpacity(255);
    });
}
