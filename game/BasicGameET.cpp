/*
 * Runs the screen of one stage, from the loading picture to the ending, as a state machine.
 * start() resets the run, picks the rule object for the chosen stage and requests the images; the
 * load step in update() then prepares the stage, and a touch on the loading picture leads through
 * ready into play. startState() and closeState() hold the work done on entering and leaving a
 * state, so the world is built on leaving the loading picture and the hero is put back on leaving
 * the dead state. What differs between stages goes through playRule_, which start() sets and
 * close() drops. The stage number, score record and play time are shared through globalData.
 */
#include "game/BasicGameET.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "audio/sound/SoundManager.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/textures/CCTextureCache.h"
#include "framework/V15AniMgr.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Camera.h"
#include "framework/V15ETMgr.h"
#include "framework/V15List.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "game/GameUIET.h"
#include "game/HeartGameDelegate.h"
#include "game/InfiniteDelegate.h"
#include "game/JuiceGameDelegate.h"
#include "game/V15Hero.h"
#include "game/V15HeroState.h"
#include "game/V15ItemMgr.h"
#include "game/V15Platform.h"
#include "game/V15PlatformMgr.h"
#include "game/V15StageRes.h"
#include "game/effects/Effect.h"
#include "game/effects/EffectIds.h"
#include "game/gameDelegate.h"
#include "game/loadImageData.h"
#include "online/V15Analytics.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Touch.h"

namespace {

// This set belongs to a nonzero eHero_; eHero_ 0 takes the second set below. requestStageImages()
// and loadHeroAnimations() both choose by that test and have to agree, or the wrong atlases would
// be fetched ahead.
const char* const kFirstHeroAtlases[] = {"kk_run", "kk_runIntro"};
const char* const kFirstHeroAnimations[] = {"kk_run_aniinfo.plist", "kk_runIntro_aniinfo.plist"};
const char* const kSecondHeroAtlases[] = {"GB_run", "GB_end"};
const char* const kSecondHeroAnimations[] = {
    "GB_bump_aniinfo.plist",    "GB_run_2_aniinfo.plist",  "stop_loop_aniinfo.plist",
    "stop_start_aniinfo.plist", "stop_stop_aniinfo.plist", "stop_end1_aniinfo.plist",
    "stop_end2_aniinfo.plist",  "stop_end3_aniinfo.plist", "stop_end4_aniinfo.plist"};
const char* const kEffectAtlases[] = {"ks_game_eff", "ks_game_tutorial_eff"};
const char* const kEffectImages[] = {"ks_game_eff_n66.png", "ks_game_eff_n58.png"};
const char* const kEffectAnimations[] = {"ks_game_eff_animation", "ks_game_tutorial_ef"};
constexpr const char* kStartButton = "ct_start.png";
// The loading picture shows at least this long (seconds of the screen's ticks).
constexpr float kLoadingTime = 0.5f;
// On a clock moved by hand, each frame of the loading picture waits up to this
// long (wall seconds) for the loader threads: short enough to keep the frame
// short, and every frame until the loading step gives them that much time.
constexpr double kLoaderWaitPerFrame = 0.015;

constexpr float kMapWidth = 228;
constexpr float kEndCloseOffset = 624;
// Distance before the stage end at which the controls are taken away: with a stage 10000 long,
// input closes once the hero's x passes 9688.
constexpr float kEndInputOffset = 312;
// Serves both as the look-ahead for obstacles and as the stretch the hero must run before another
// hint can appear.
constexpr float kTutorialReach = 400;

// Installed as the resource maker of V15StageData by the constructor; setModule() casts the stage
// data's resources back to V15StageRes.
pf::Object* makeStageRes(int theme) { return V15StageRes::stageResByNum(theme); }

// Atlas lists hold bare names, while the texture cache is asked for image files, so the extension
// is added here.
void addAtlasImages(std::span<const char* const> atlases, std::vector<std::string>& images) {
    for (const char* atlas : atlases) images.push_back(std::string(atlas) + ".png");
}

// The spinner shown over the loading picture until the stage is loaded; one for the process.
pf::Ref<pf::ActivityIndicatorView> gLoadingIndicator;

// Every object of the list, from the head, whatever its update flag.
void updateAll(V15List* objects, float dt) {
    // The local reference keeps the list alive should an update drop the screen's own. The next
    // link is read after the update, so an object linked in behind the current node during the
    // pass is still reached, and the current node must survive its own update.
    pf::Ref<V15List> list = objects;
    for (V15List::Node* n = list->head(); n && n->obj; n = n->next) static_cast<V15BaseObj*>(n->obj)->update(dt);
}

}  // namespace

// The stage's images on their way from the texture cache's loader threads.
class StageImageLoads : public pf::Object {
public:
    PF_CLASS(StageImageLoads)
    void load(const std::string& image) {
        // Counted before the request goes out, so that an arrival reported during the call itself
        // could not bring the count below zero.
        ++pending_;
        CCTextureCache::sharedTextureCache()->addImageAsync(image, this, callfuncO_selector(StageImageLoads::arrived));
    }
    int pending() const { return pending_; }

private:
    // The argument is ignored because only the count matters here; users of the images look them
    // up in the texture cache by name.
    void arrived(pf::Object*) { --pending_; }
    int pending_ = 0;
};

BasicGameET::BasicGameET(float interval) : V15EventTarget(interval) {
    // Set before any stage data is made, which happens later in loadData(). The hero below is made
    // once and is not dropped by close(), so whatever a run leaves on it has to be cleared there.
    V15StageData::setStageResMaker(makeStageRes);
    initStage();
    player_ = V15Hero::makeHero(0, 0);
    player_->setGameET(this);
}

BasicGameET::~BasicGameET() = default;

// ---------------------------------------------------------------- loading

void BasicGameET::makeLoadScreen() {
    if (loadImageData_) getCurrentLayer()->addChild(loadImageData_);
    // The indicator is global, so one left by an earlier screen is taken out of its view before
    // the variable is overwritten; afterwards nothing here could reach it.
    removeLoadingIndicator();
    gLoadingIndicator = pf::make<pf::ActivityIndicatorView>(pf::ActivityIndicatorView::StyleWhiteLarge);
    gLoadingIndicator->setCenter(CGPointMake(240, 160));
    gLoadingIndicator->startAnimating();
    if (EAGLView* view = CCDirector::sharedDirector()->openGLView()) view->addSubview(gLoadingIndicator);
}

pf::ActivityIndicatorView* BasicGameET::loadingIndicator() { return gLoadingIndicator; }

// Does nothing when no indicator exists, so the load step and close() can both call it in either
// order.
void BasicGameET::removeLoadingIndicator() {
    if (!gLoadingIndicator) return;
    gLoadingIndicator->stopAnimating();
    gLoadingIndicator->removeFromSuperview();
    gLoadingIndicator = nullptr;
}

void BasicGameET::makeStartButton() {
    CCSprite* button = CCSprite::spriteWithFile(kStartButton);
    if (!button) return;
    if (!V15Util::isRealRetina()) button->setScale(0.5f);
    button->setPosition(CGPointMake(240, 50));
    addDrawObject(button);
    // The pop is relative to the scale set above: a button at 0.5 grows to 0.75 and returns to
    // 0.5, 0.4 seconds in all.
    const float scale = button->scale();
    button->runAction(CCSequence::actions(
        {CCScaleTo::actionWithDuration(0.2f, scale * 1.5f), CCScaleTo::actionWithDuration(0.2f, scale)}));
}

// Empties the whole layer, not just the picture, so it has to run before initStartGame() adds the
// objects of the stage.
void BasicGameET::clearLoadScreenRes() {
    if (loadImageData_) loadImageData_->clearData();
    loadImageData_ = nullptr;
    getCurrentLayer()->removeAllChildrenWithCleanup(true);
}

void BasicGameET::loadHeroAnimations(bool load) {
    // Loading follows eHero_, but unloading follows heroAnimations_, the set really loaded, so a
    // change of eHero_ in between cannot release the wrong one. -1 means none: after loading hero
    // 0 and unloading it, another unload returns here.
    const int hero = load ? eHero_ : heroAnimations_;
    if (hero < 0) return;
    V15AniMgr* animations = V15AniMgr::sharedV15AniMgr();
    // Generic because the lists differ in length and therefore in array type.
    auto apply = [&](const auto& atlases, const auto& plists) {
        for (const char* atlas : atlases) load ? V15Util::addAtlasSprite(atlas) : V15Util::delAtlasSprite(atlas);
        for (const char* plist : plists)
            load ? animations->makeAniDataOnlyPlist(plist) : animations->deleteAniDataOnlyPlist(plist);
    };
    if (hero != 0)
        apply(kFirstHeroAtlases, kFirstHeroAnimations);
    else
        apply(kSecondHeroAtlases, kSecondHeroAnimations);
    heroAnimations_ = load ? hero : -1;
}

void BasicGameET::loadEffects(bool load) {
    // Keeps loads and unloads paired: close() may come before the load step has run, and then
    // there is nothing to release.
    if (effectsLoaded_ == load) return;
    V15AniMgr* animations = V15AniMgr::sharedV15AniMgr();
    for (const char* atlas : kEffectAtlases) load ? V15Util::addAtlasSprite(atlas) : V15Util::delAtlasSprite(atlas);
    // The cast to void gives both branches of the conditional the same type, discarding the
    // loader's result.
    for (const char* image : kEffectImages) load ? (void)V15Util::loadImageFile(image) : V15Util::delImageFile(image);
    for (const char* file : kEffectAnimations)
        load ? animations->makeAniDataAtFile(file) : animations->deleteAniDataAtFile(file);
    effectsLoaded_ = load;
}

// Collects the image names that the load step and the start button will need, so that they are
// decoded ahead. It reads playRule_ and uiET_, so start() calls it after setting both.
void BasicGameET::requestStageImages() {
    const int stage = globalData::sharedClass()->selectStage();
    std::vector<std::string> images;
    addAtlasImages(kEffectAtlases, images);
    images.insert(images.end(), std::begin(kEffectImages), std::end(kEffectImages));
    addAtlasImages(kEffectAnimations, images);
    if (uiET_) uiET_->addResImages(images);
    // The rule is asked by stage number because loadData(), which prepares the stage and its hero,
    // has not run yet.
    if (playRule_ && playRule_->heroForStage(stage) != 0)
        addAtlasImages(kFirstHeroAtlases, images);
    else
        addAtlasImages(kSecondHeroAtlases, images);
    for (int theme : V15StageData::moduleThemes(stage)) V15StageRes::addThemeImages(theme, images);
    for (const std::string& image : V15StageData::stageImages(stage)) images.push_back(image);
    if (playRule_) playRule_->addStageImages(images);
    images.emplace_back(kStartButton);
    // unique() drops only neighbouring duplicates, hence the sort. An image shared by two modules
    // is then requested once.
    std::sort(images.begin(), images.end());
    images.erase(std::unique(images.begin(), images.end()), images.end());
    imageLoads_ = pf::make<StageImageLoads>();
    for (const std::string& image : images) imageLoads_->load(image);
}

// The stage's images, asked for when the screen starts, come in on the loader
// threads while the loading picture shows, for at least kLoadingTime. On a
// clock moved by hand (headless runs, tests) the loading step comes at
// kLoadingTime whatever the loaders' pace, so that a run replays turn for turn:
// until then each frame gives the loaders up to kLoaderWaitPerFrame
// (waitForLoaders), and what has not arrived by then is loaded at once.
bool BasicGameET::stageImagesArrived(float dt) {
    // The caller passes the unscaled tick, so speedRate_ does not stretch the wait. On a running
    // clock, images that are in after 0.2 seconds still wait for 0.5, and images that take 2
    // seconds hold the picture that long.
    loadingTime_ += dt;
    const bool arrived = !imageLoads_ || imageLoads_->pending() == 0;
    if (!pf::clock().isManual()) return arrived && loadingTime_ >= kLoadingTime;
    return loadingTime_ >= kLoadingTime;
}

void BasicGameET::waitForLoaders() {
    if (currentState() != kGameLoad || !imageLoads_ || imageLoads_->pending() == 0 || !pf::clock().isManual()) return;
    CCTextureCache::sharedTextureCache()->waitForAsyncLoads(kLoaderWaitPerFrame);
}

// Returns to having no stage. eHero_ becomes -1, which loadHeroAnimations() takes as nothing to
// load.
void BasicGameET::initStage() {
    stageCnt_ = -1;
    eHero_ = -1;
    currentModule_ = 0;
    sizeModule_ = 0;
    totalSize_ = 0;
    if (camera()) {
        camera()->setX(0);
        camera()->setY(0);
    }
    stageData_ = nullptr;
}

void BasicGameET::initStage(int stage) {
    stageCnt_ = stage;
    stageData_ = pf::make<V15StageData>(stage, false);
    // The rule gets its turn once the stage data exists and before the sizes and lives are read
    // from it.
    if (playRule_) playRule_->initStage(stage);
    totalSize_ = static_cast<int>(stageData_->getTotalMapSize());
    sizeModule_ = stageData_->sizeModule();
    currentModule_ = 0;
    changePos_ = 0;
    // Bought lives raise the maximum and the starting count alike. One pack of the first kind and
    // one of the second give min(3, 1 + 2) = 3, so a stage with 3 starting lives of at most 5
    // begins with 6 of at most 8.
    const int bought = globalData::sharedClass()->getCntBuyHeart();
    player_->setMaxLife(stageData_->maxLife() + bought);
    player_->setLifeCnt(stageData_->startLife() + bought);
    player_->setEndingAniTag(stageData_->getEndingAniTag());
    player_->setIsLoopEndingAni(stageData_->isLoopEndingAni());
}

void BasicGameET::loadData() {
    const int stage = globalData::sharedClass()->selectStage();
    // Comes first because the steps below build on the stage: the hero's animations and type both
    // depend on eHero_.
    initStage(stage);
    SoundManager* sound = SoundManager::sharedSoundManager();
    switch (stage) {
        case 1: sound->preloadPrologSound(); break;
        case 2: sound->preloadPracticeSound(); break;
        case 3: sound->preloadChallengeSound(); break;
        // Stages 4 and 6 share one sound set; a number not listed preloads nothing.
        case 4:
        case 6: sound->preloadUniverseSound(); break;
        case 5: sound->preloadChristmasSound(); break;
        case 7: sound->preloadStomachSound(); break;
        case 8: sound->preloadHeartSound(); break;
        case 9: sound->preloadWitchsLoopSound(); break;
        case 10: sound->preloadRainbowSound(); break;
        default: break;
    }
    loadHeroAnimations(true);
    player_->pos()->setPosX(0, 0);
    player_->setType(eHero_ != 0 ? kHeroFirst : kHeroSecond);
    if (playRule_) playRule_->loadData();
    // Runs last, when the hero's position and type and the rule's own data are in place.
    player_->setInitial();
}

void BasicGameET::initCamera() {
    setCamera(V15Camera::makeCamera());
    camera()->setTarget(player_);
    // The rule can adjust the camera before its first update. That update takes zero time and
    // comes before x is read as the background's starting offset, so the offset reflects the
    // target and the rule's settings.
    if (playRule_) playRule_->initCamera();
    camera()->update(0);
    if (bg_) bg_->setStartOffsetX(camera()->x());
}

void BasicGameET::initStartGame() {
    // The screen's own touches served to leave the loading picture; ccTouchesBegan() ignores them
    // in other states.
    setIsTouchEnabled(false);
    clearLoadScreenRes();
    CCTextureCache* textures = CCTextureCache::sharedTextureCache();
    platformMgr_ = pf::make<V15PlatformMgr>();
    addObj(platformMgr_);
    itemMgr_ = pf::make<V15ItemMgr>();
    // The texture is looked up in the cache by file name, and a missing one leaves the manager
    // without it instead of stopping the start.
    if (CCTexture2D* t = textures->textureForKey("game_ui.png")) itemMgr_->initTexture(t);
    jellyEffectMgr_ = pf::make<JellyEffectMgr>();
    if (CCTexture2D* t = textures->textureForKey("ks_game_eff_animation.png")) jellyEffectMgr_->initTexture(t);
    addObj(jellyEffectMgr_);
    addObj(itemMgr_);
    platformMgr_->setItemMgr(itemMgr_);
    bg_ = pf::make<V15BG>();
    // The rule runs when the managers and the background exist but before the hero, the camera and
    // the first module are set up.
    if (playRule_) playRule_->initStartGame();
    addObj(player_);
    addObjAtBackLayer(bg_);
    initCamera();
    // Needs the platform and item managers made above, since setModule() skips a manager that is
    // null and its resources and probabilities would not be set.
    setModule(0);
    SoundManager::sharedSoundManager()->playMusicWithKey("GAME_BGM", 2147483647u);
    player_->setState(V15HeroStateStartScript::getState());
    posXTutorial_ = 0;
    if (uiET_) uiET_->drawOn();
}

void BasicGameET::setModule(int module) {
    // Yields null without stage data or when the resource is of another type, and the platform
    // manager is then handed that null.
    stageRes_ = stageData_ ? dynamic_cast<V15StageRes*>(stageData_->getRes(module)) : nullptr;
    if (platformMgr_) platformMgr_->setResList(stageRes_);
    currentModule_ = module;
    // currentModule_ is already updated when the rule is told. The probabilities from the stage
    // data are written after the rule's turn.
    if (playRule_) playRule_->setModule(module);
    if (stageData_ && platformMgr_) stageData_->setPlatformMgrProb(platformMgr_, module);
    if (stageData_ && itemMgr_) itemMgr_->setAlphabetProb(stageData_->getAlphabetItemProb(module));
}

void BasicGameET::changeStateInfinity() {
    if (playRule_) playRule_->changeStateInfinity();
}

// Plays a frame of zero length so that the switch to the ready state is worked through at once
// instead of on the next tick, without adding play time.
void BasicGameET::ChangeRestart() {
    setNextState(kGameReady);
    update(0);
    move(0);
}

// ---------------------------------------------------------------- ticks

void BasicGameET::update(float dt) {
    globalData::sharedClass()->addPlayTime(dt);
    // Read before updateState(), which can enter the clear state and change speedRate_. The tick
    // of the change keeps the old rate; from the next one, a rate of 0.9 turns a tick of 0.02 into
    // 0.018.
    const float rate = speedRate_;
    updateState();
    const float s = dt * rate;
    switch (currentState()) {
        case kGameLoad:
            if (!stageImagesArrived(dt)) return;  // the loading picture stays meanwhile
            // The load step happens in a single tick. It ends by requesting the next state, so it
            // is not repeated, and returns before the map and the report are touched.
            loadEffects(true);
            if (uiET_) uiET_->loadRes();
            loadData();
            setNextState(kGameLoadingPicture);
            removeLoadingIndicator();
            return;
        case kGameReady: updateReady(s); break;
        case kGamePlay: updatePlay(s); break;
        case kGameDead: updateDead(s); break;
        case kGameClear: updateClear(s); break;
        default: break;
    }
    // The size check prevents a division by zero while no stage is loaded. At x 2500 in a stage
    // 10000 long the map offset is 57 of 228.
    if (uiET_ && totalSize_ > 0) uiET_->updateMapOffset(player_->x() * kMapWidth / static_cast<float>(totalSize_));
    runReport_.tick(this, dt);
}

void BasicGameET::updatePlay(float s) {
    // Taken before the objects move, so the end checks below use the position left by the previous
    // tick.
    const float x = player_->x();
    const float total = static_cast<float>(totalSize_);
    if (!isInfinity_) {
        // The enabled flag of the controls makes this happen once: the block switches it off and
        // so fails its own test on the next tick. Both buttons are released because a held one
        // would otherwise get no release after input closes. In infinite mode neither this nor the
        // clear below applies.
        if (x > total - kEndCloseOffset && x > total - kEndInputOffset && uiET_ && uiET_->isTouchEnabled()) {
            SoundManager::sharedSoundManager()->runEndingBGM();
            uiET_->setIsTouchEnabled(false);
            uiET_->releaseLeft();
            uiET_->releaseRight();
            clearAtInputClose();
        }
        if (x > total) setNextState(kGameClear);
    }
    updateAll(objList(), s);
    if (playRule_) playRule_->updatePlay(s);
    showTutorial();
}

void BasicGameET::showTutorial() {
    if (stageCnt_ != 1 || !globalData::sharedClass()->showHelp() || !platformMgr_) return;
    const float x = player_->x();
    // One hint per stretch: a hint given at x 1000 sets the mark to 1400, and the next can come
    // once x is beyond that. The mark stays put while nothing is found, so the search repeats each
    // tick.
    if (posXTutorial_ >= x) return;
    Effector* ui = MainEffecter::sharedClass()->UILayerEffector();
    auto has = [&](int kind) { return platformMgr_->isInType(kind, x, x + kTutorialReach); };
    // The order decides when several obstacles lie within reach: a hook wins over a slide, and a
    // slide over a spike or pit.
    if (has(kPlatformHook)) {
        makeEffectOn(ui, kEffTutBlink, player_, 1, 0);
        makeEffectOn(ui, kEffTutBlink, player_, 3, 0);
        makeEffectOn(ui, kEffTutJumpSlide, player_, 0, 1.2f);
    } else if (has(kPlatformSlide)) {
        makeEffectOn(ui, kEffTutBlink, player_, 2, 0);
        makeEffectOn(ui, kEffTutSlide, player_, 0, 1.2f);
    } else if (has(kPlatformSpike) || has(kPlatformPit)) {
        makeEffectOn(ui, kEffTutBlink, player_, 1, 0);
        makeEffectOn(ui, kEffTutJump, player_, 0, 1.2f);
    } else {
        return;
    }
    posXTutorial_ = x + kTutorialReach;
}

void BasicGameET::updateReady(float s) {
    MainEffecter::sharedClass()->removeDisplayedEffect();
    updateAll(objList(), s);
    if (playRule_) playRule_->updateReady(s);
    // Ready lasts a single update; it clears the displayed effects, ticks the objects once and
    // asks for play.
    setNextState(kGamePlay);
}

void BasicGameET::updateDead(float s) {
    updateAll(objList(), s);
    if (playRule_) playRule_->updateDead(s);
}

void BasicGameET::updateClear(float s) {
    updateAll(objList(), s);
    if (playRule_) playRule_->updateClear(s);
}

void BasicGameET::move(float dt) {
    // Waiting here, ahead of the frame's movement, gives the loaders their time before the next
    // update checks the loading time.
    waitForLoaders();
    V15EventTarget::move(dt * speedRate_);
    // The owner checks follow the base class's move, so they work on the positions of this frame.
    if (itemMgr_) itemMgr_->checkOwner(player_);
    if (platformMgr_) platformMgr_->checkOwner();
}

void BasicGameET::visit() {
    // Done right before drawing, so the background follows the camera's latest x rather than the
    // one at update time.
    if (bg_ && camera()) bg_->updateOffsetX(camera()->x());
    V15EventTarget::visit();
}

// ---------------------------------------------------------------- lifecycle

void BasicGameET::addStartImages(std::vector<std::string>& images) const {
    // Names the picture of the currently selected stage, so the selection must be made before the
    // images are preloaded; start() reads the same value.
    images.push_back(loadImageData::imageFile(globalData::sharedClass()->selectStage()));
}

void BasicGameET::start() {
    MainEffecter* effects = MainEffecter::sharedClass();
    Effector* world = Effector::makeWithTargetLayer(getCurrentLayer());
    // Being in the object list, the effect managers are ticked by updateAll() with the game's
    // scaled time. Prepending puts the back layer's manager, added second, ahead of this one.
    objList()->prepend(world->effManager());
    effects->setCurrentLayerEffector(world);
    Effector* back = Effector::makeWithTargetLayer(getBackLayer());
    objList()->prepend(back->effManager());
    effects->setUIBackLayerEffector(back);

    const int stage = globalData::sharedClass()->selectStage();
    runReport_.reset();
    loadImageData_ = loadImageData::makeWithStageNum(stage);
    makeLoadScreen();
    setNextState(kGameLoad);

    V15ETMgr* mgr = V15ETMgr::sharedMgr();
    // Becomes null if the screen registered there is of another type, which is why later uses test
    // it.
    uiET_ = dynamic_cast<GameUIET*>(mgr->getET(kETGameUI));
    if (uiET_) uiET_->setPlayer(player_);
    // Infinite mode and the run's record are reset before the rule starts, so that whatever the
    // rule sets in its start() is kept.
    isInfinity_ = false;
    globalData::sharedClass()->playStage();

    setRule(makeRule(stage));
    playRule_->start();
    V15Analytics::sharedClass()->initDeadLog();
    // The loaders start now, while the screen's first frame is made.
    requestStageImages();
    loadingTime_ = 0;
}

void BasicGameET::close() {
    removeLoadingIndicator();
    // The rule closes first, while the managers, the camera and the stage data are still there for
    // it, and is dropped before they go.
    if (playRule_) playRule_->close();
    playRule_ = nullptr;
    SoundManager::sharedSoundManager()->stopMusic();
    loadEffects(false);
    imageLoads_ = nullptr;
    loadHeroAnimations(false);
    uiET_ = nullptr;
    delAllObj();
    removeCamera();
    // The hero outlives the run, so what was attached to its node has to be removed here or it
    // would show up in the next one.
    if (CCNode* node = player_->dObj()) node->removeAllChildrenWithCleanup(true);
    itemMgr_ = nullptr;
    platformMgr_ = nullptr;
    bg_ = nullptr;
    stageData_ = nullptr;
    stageRes_ = nullptr;
    jellyEffectMgr_ = nullptr;
    loadImageData_ = nullptr;
}

void BasicGameET::startState() {
    switch (currentState()) {
        case kGameLoadingPicture:
            setIsTouchEnabled(true);
            if (loadImageData_) {
                loadImageData_->fadeOutBlurImage();
                loadImageData_->runEffect();
            }
            makeStartButton();
            break;
        case kGameReady:
            // A button held when the hero died would otherwise still count as pressed when play
            // resumes.
            if (uiET_) {
                uiET_->releaseLeft();
                uiET_->releaseRight();
            }
            break;
        case kGameDead:
            if (uiET_) uiET_->setIsTouchEnabled(false);
            break;
        case kGameClear:
            // The result screen follows the ending: its images decode meanwhile.
            if (V15EventTarget* result = V15ETMgr::sharedMgr()->getET(kETResult)) result->preloadStartImages();
            // A hero that crosses the end while sliding is put back to running, since the controls
            // are closed by then.
            if (player_->stateId() == kHeroSlide) player_->setState(V15HeroStateRun::getState());
            speedRate_ = player_->type() != 0 ? 0.9f : 1.0f;
            break;
        case kGameOver:
            if (uiET_) uiET_->showGameOver();
            // Runs on entering the state, so a failed run is recorded once. The screen passes
            // itself so that the module the run ended in can be logged.
            globalData::sharedClass()->endStage(false, this);
            break;
        default: break;
    }
}

void BasicGameET::closeState() {
    switch (currentState()) {
        // Building the world on leaving the picture means that the managers and the hero are in
        // place before the ready state's first update.
        case kGameLoadingPicture: initStartGame(); break;
        case kGameDead:
            player_->setState(V15HeroStateReady::getState());
            if (platformMgr_) platformMgr_->clearAndMoveLastMakingX();
            player_->initReadyGameState();
            // New patterns start 300 ahead of the x that initReadyGameState() leaves, read before
            // the hero is moved to deadPosX(): at x 1000 they start at 1300. Moving the hero first
            // would shift them.
            if (itemMgr_) itemMgr_->setStartPatternX(player_->x() + 300);
            if (platformMgr_) platformMgr_->setStartPatternX(player_->x() + 300);
            player_->setX(player_->deadPosX());
            // The life is taken on leaving the dead state, whichever state follows, not at the
            // moment of death.
            player_->subLife();
            break;
        default: break;
    }
}

void BasicGameET::ccTouchesBegan(const pf::TouchList&, pf::Event*) {
    // The pending-change test drops further touches until the switch has happened, so the controls
    // screen is sent to its next state once.
    if (currentState() != kGameLoadingPicture || isChangeState()) return;
    setNextState(kGameReady);
    if (uiET_) uiET_->setNextState(1);
}

pf::Ref<gameDelegate> BasicGameET::makeRule(int stage) {
    switch (stage) {
        case 6: return pf::make<InfiniteDelegate>();
        case 7: return pf::make<JuiceGameDelegate>();
        case 8: return pf::make<HeartGameDelegate>();
        case 9: return pf::make<InfiniteDelegate2>();
        case 10: return pf::make<InfiniteDelegateRainbow>();
        // Stages without a case of their own, 1 to 5 among them, play by the base rule.
        default: return pf::make<gameDelegate>();
    }
}

void BasicGameET::setRule(gameDelegate* rule) {
    playRule_ = rule;
    // The rule needs its owner before start() calls it; a null rule is accepted and leaves the
    // screen without one.
    if (rule) rule->setOwner(this);
}

// ---------------------------------------------------------------- GameStatePro

void BasicGameET::playerDead() {
    if (playRule_) playRule_->playerDead();
    // Logged after the rule has reacted, and also when there is no rule.
    V15Analytics::sharedClass()->deadAtModule();
}

// This and the calls below pass game events on to the rule. Without one, before start() or after
// close(), they do nothing, and isJuiceStage() answers false.
void BasicGameET::changeInfinity() {
    if (playRule_) playRule_->changeInfinity();
}
bool BasicGameET::isJuiceStage() { return playRule_ && playRule_->isJuiceStage(); }
void BasicGameET::juiceUp() {
    if (playRule_) playRule_->juiceUp();
}
void BasicGameET::juiceMoveDown(int amount) {
    if (playRule_) playRule_->juiceMoveDown(amount);
}
void BasicGameET::juiceStageGetFreedom() {
    if (playRule_) playRule_->juiceStageGetFreedom();
}
void BasicGameET::getJelly() {
    if (playRule_) playRule_->getJelly();
}
void BasicGameET::getSuperJelly() {
    if (playRule_) playRule_->getSuperJelly();
}
void BasicGameET::getAlphabet() {
    if (playRule_) playRule_->getAlphabet();
}
void BasicGameET::setWarn(int on) {
    if (playRule_) playRule_->setWarn(on);
}
void BasicGameET::clearAtInputClose() {
    if (playRule_) playRule_->clearAtInputClose();
}
