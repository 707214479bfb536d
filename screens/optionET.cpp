/*
 * Builds the pause overlay from a scene file and turns touches on its tagged nodes into actions.
 * The music and sound switches act when a finger goes down, while the buttons and the sequel link
 * act when it lifts. Resuming hides the overlay, starts a count for display and a separate timed
 * action, and that action ends in KLETMgr::resumeGame(). Leaving for another screen starts the
 * game's loop first. start() leaves touch off, so the overlay reacts only after it has been
 * enabled from elsewhere.
 */
#include "screens/optionET.h"

#include "audio/sound/SoundManager.h"
#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/labels/CCLabelAtlas.h"
#include "framework/CCBReader.h"
#include "framework/ResumeCountdown.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "online/StoreLinks.h"
#include "platform/ui/Application.h"
#include "screens/ScreenKit.h"

namespace {
enum { kResume = 0, kAgain = 1, kMenu = 2, kMusic = 14, kSound = 15, kMusicOn = 16, kSoundOn = 17, kSequel = 18 };
// start() adds and close() deletes from this one list, which keeps the atlas loads and releases
// paired.
const char* const kAtlases[] = {"ks_option_ui", "ks_result_ui"};
}  // namespace

void optionET::addStartImages(std::vector<std::string>& images) const {
    for (const char* atlas : kAtlases) images.push_back(std::string(atlas) + ".png");
}

void optionET::start() {
    for (const char* atlas : kAtlases) V15Util::addAtlasSprite(atlas);
    builder_ = CCBReader::nodeGraphFromFile("option_ui.ccb", this);
    // An empty node takes the place of a scene that failed to load, so the tag lookups below
    // simply find nothing.
    if (!builder_) builder_ = CCNode::node();
    builder_->setScale(1.0f);
    getFrontLayer()->addChild(builder_);
    setIsTouchEnabled(false);
    globalData* gd = globalData::sharedClass();
    if (CCNode* on = builder_->getChildByTag(kMusicOn)) on->setVisible(gd->playBGM());
    if (CCNode* on = builder_->getChildByTag(kSoundOn)) on->setVisible(gd->playSound());
}

void optionET::close() {
    for (const char* atlas : kAtlases) V15Util::delAtlasSprite(atlas);
    removeAllChildrenWithCleanup(true);
    // Both touch handlers test builder_ and return while it is null, that is, until the next
    // start().
    builder_ = nullptr;
    setIsTouchEnabled(false);
    if (globalData::sharedClass()->playBGM()) SoundManager::sharedSoundManager()->setMusicVolumeToDefault();
}

void optionET::Resume() {
    setVisible(false);
    setIsTouchEnabled(false);
    // The count is only a display, drawn here when no registered one ran. The sequence below is
    // what resumes the run, and both get kResumeTime so that they end together.
    if (!resume_countdown::run(kResumeTime)) showOwnCountdown(kResumeTime);
    V15EventTarget* ui = KLETMgr::sharedMgr()->getET(kETGameUI);
    // The pause screen itself is hidden: the wait runs on the in-game interface,
    // whose actions keep running while the game's loop is stopped.
    CCNode* clockNode = ui ? static_cast<CCNode*>(ui) : static_cast<CCNode*>(this);
    clockNode->runAction(
        CCSequence::actions({CCDelayTime::actionWithDuration(kResumeTime),
                             CCCallFunc::actionWithTarget(this, callfunc_selector(optionET::innerResume))}));
}

// All three labels are made at once and staggered by delays. With a duration of 2, "3" shows from
// 0 to 0.67 seconds, "2" until 1.33 and "1" until 2.
void optionET::showOwnCountdown(float duration) {
    V15EventTarget* ui = KLETMgr::sharedMgr()->getET(kETGameUI);
    CCNode* layer = ui ? ui->getFrontLayer() : getFrontLayer();
    if (!layer) return;
    SoundManager::sharedSoundManager()->playSoundWithKey("321");
    const float third = duration / 3;
    for (int i = 0; i < 3; ++i) {
        CCLabelAtlas* label =
            CCLabelAtlas::labelWithString(std::to_string(3 - i), "ks_result_score_34.png", 15, 42, '0');
        if (!label) return;
        label->setAnchorPoint(CGPointMake(0.5f, 0.5f));
        label->setPosition(CGPointMake(240, 170));
        label->setScale(2.5f);
        // Each label waits hidden for its own CCShow; otherwise the three digits would be drawn on
        // top of each other from the start.
        label->setVisible(false);
        layer->addChild(label, 50);
        label->runAction(CCSequence::actions({CCDelayTime::actionWithDuration(third * i), CCShow::action(),
                                              CCDelayTime::actionWithDuration(third), CCHide::action()}));
    }
}

void optionET::innerResume() { KLETMgr::resumeGame(); }

void optionET::PlayAgain() {
    // The pause has stopped the game's loop, so it is started again before the screen changes.
    if (V15EventTarget* game = KLETMgr::sharedMgr()->getET(kETGame)) game->loopStart();
    screens::goToScreen(kETGame);
}

void optionET::Menu() {
    if (V15EventTarget* game = KLETMgr::sharedMgr()->getET(kETGame)) game->loopStart();
    screens::goToScreen(kETStageSelect);
}

void optionET::Ad() {
    if (pf::Application* app = pf::Application::shared()) app->openURL(storelinks::kSequel);
}

void optionET::ccTouchesBegan(const pf::TouchList& touches, pf::Event*) {
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch || !builder_) return;
    globalData* gd = globalData::sharedClass();
    // These three act on release in ccTouchesEnded; returning here keeps a touch on them from also
    // flipping a switch.
    for (int tag : {kResume, kAgain, kMenu})
        if (screens::isTouchInside(builder_->getChildByTag(tag), touch)) return;
    if (screens::isTouchInside(builder_->getChildByTag(kMusic), touch)) {
        const bool on = !gd->playBGM();
        if (CCNode* mark = builder_->getChildByTag(kMusicOn)) mark->setVisible(on);
        // The flag is stored before the volume call, which takes no argument and so has to go by
        // state set beforehand.
        gd->setPlayBGM(on);
        gd->setMusicVolumeToDefault();
    } else if (screens::isTouchInside(builder_->getChildByTag(kSound), touch)) {
        const bool on = !gd->playSound();
        if (CCNode* mark = builder_->getChildByTag(kSoundOn)) mark->setVisible(on);
        gd->setPlaySound(on);
        gd->setSoundVolumeToDefault();
    }
}

void optionET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch || !builder_) return;
    // A true result ends the handling, so the sequel link is tried only when none of these buttons
    // took the touch.
    if (screens::pressButton(builder_, touch, kETOption,
                             {{kResume, callfunc_selector(optionET::Resume)},
                              {kAgain, callfunc_selector(optionET::PlayAgain)},
                              {kMenu, callfunc_selector(optionET::Menu)}}))
        return;
    if (screens::isTouchInside(builder_->getChildByTag(kSequel), touch)) Ad();
}
