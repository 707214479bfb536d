/*
 * Plays the logo as one chain of timed actions and uses the wait to load the title's art. start()
 * sets off two independent lines of work: the chain, which ends in GotoTitle(), and, if the title
 * isn't loaded yet, preloadTitleArt() followed by loadTitleArt(). The loading steps don't hold up
 * the chain, and each asks the title again whether it is already loaded.
 */
#include "screens/logoET.h"

#include "audio/sound/SoundManager.h"
#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/actions/CCAnimate.h"
#include "engine/core/sprites/CCAnimation.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "screens/ScreenKit.h"
#include "screens/titleET.h"

namespace {
constexpr const char* kLogoAtlas = "hrl_logo";
// The title's art is decoded on the loader thread from the second frame on (the
// first shows the logo as soon as it can) and taken into the title's atlases a
// few frames later, behind the logo.
constexpr float kTitleArtDelay = 0.05f;

// Null when the manager has no title screen or the screen is of another type; the callers then
// skip the loading.
titleET* title() { return dynamic_cast<titleET*>(KLETMgr::sharedMgr()->getET(kETTitle)); }
}  // namespace

void logoET::start() {
    V15Util::addAtlasSprite(kLogoAtlas);
    globalData::sharedClass()->setMusicVolumeToDefault();
    globalData::sharedClass()->setSoundVolumeToDefault();
    if (titleET* t = title(); t && !t->isLoadRes())
        screens::runAfter(this, 0, callfunc_selector(logoET::preloadTitleArt));
    setIsTouchEnabled(false);
    initLoadingImage();
}

void logoET::preloadTitleArt() {
    // Checked again because this runs later than start(), and the title may have been loaded in
    // between.
    if (titleET* t = title(); t && !t->isLoadRes()) {
        t->preloadStartImages();
        screens::runAfter(this, kTitleArtDelay, callfunc_selector(logoET::loadTitleArt));
    }
}

void logoET::loadTitleArt() {
    if (titleET* t = title(); t && !t->isLoadRes()) t->loadRes();
}

void logoET::initLoadingImage() {
    // The frame comes from the atlas that start() adds, so the atlas must be loaded before this is
    // called.
    loadingScreen_ = CCSprite::spriteWithSpriteFrameName("hrl_logo_0.png");
    if (!loadingScreen_) {
        // Without its art the logo has nothing to show: straight on to the title.
        screens::runAfter(this, 0, callfunc_selector(logoET::GotoTitle));
        return;
    }
    loadingScreen_->setPosition(CGPointMake(240, 160));
    // Starts invisible, so that the fade-in doesn't begin with a flash of the full logo.
    loadingScreen_->setOpacity(0);
    addChild(loadingScreen_);
    loadlodingscreen();
}

void logoET::loadlodingscreen() {
    pf::Ref<pf::Array> frames = pf::make<pf::Array>();
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "hrl_logo_%d.png", i);
        // A frame missing from the cache is left out rather than added as null.
        if (CCSpriteFrame* f = CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(name))
            frames->addObject(f);
    }
    CCAnimation* animation = CCAnimation::animationWithFrames(frames, 0.2f);
    // The steps take 0.2 + 0.2 + 0.6 + 0.2 + 0.2 = 1.4 s, the 0.6 s being three frames of 0.2 s.
    // The false keeps the last frame up through the pause and the fade-out instead of returning to
    // the first.
    loadingScreen_->runAction(CCSequence::actions({
        CCFadeIn::actionWithDuration(0.2f),
        CCDelayTime::actionWithDuration(0.2f),
        CCAnimate::actionWithDuration(0.6f, animation, false),
        CCDelayTime::actionWithDuration(0.2f),
        CCFadeOut::actionWithDuration(0.2f),
        CCCallFunc::actionWithTarget(this, callfunc_selector(logoET::GotoTitle)),
    }));
}

void logoET::GotoTitle() { screens::goToScreen(kETTitle); }

void logoET::close() {
    V15Util::delAtlasSprite(kLogoAtlas);
    removeAllChildrenWithCleanup(true);
    // The sprite was held only as a child, so the pointer is dead once the children are removed.
    loadingScreen_ = nullptr;
}
