/*
 * Runs the title screen: it loads the art, brings the buttons in, and sends each one to its
 * screen. start begins a chain of timed steps, in which an optional smile leads to the button
 * entrance and then to preloading the stage select. The selected stage in the global game state
 * steers this: 0 gives the full opening, while a positive stage keeps touches off and the banner
 * hidden. Touch state also acts as a gate, since the idle animations do nothing while touches are
 * disabled. Button actions run from touch up, through the button animation.
 */
#include "screens/titleET.h"

#include <cstdlib>

#include "audio/sound/SoundManager.h"
#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCNode.h"
#include "engine/core/sprites/CCSprite.h"
#include "framework/CCBReader.h"
#include "framework/CCSpritePlay.h"
#include "framework/UiAniMaker.h"
#include "framework/V15AniMgr.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/ParsMgr.h"
#include "framework/state/globalData.h"
#include "online/CrossBannerCtr.h"
#include "platform/foundation/Value.h"
#include "platform/ui/AlertView.h"
#include "screens/ScreenKit.h"
#include "screens/ShopET.h"

namespace {
constexpr const char* kJpegAtlas = "ks_title_ani2";
constexpr const char* kTitleAtlas = "ks_title_ani";
constexpr const char* kAnimation = "ks_title_ani";

// The values are the tags of the scene's nodes. kStart to kSettings must stay consecutive, because
// Animation_Menu1 loops over that range and so leaves out the hero and kDuv.
enum { kHero = 1, kStart = 2, kShop = 3, kHigh = 4, kHelp = 5, kCredits = 6, kSettings = 7, kDuv = 8 };

// The buttons' slide in: 0.2 s out past their place, 0.1 s back.
constexpr float kButtonsSettle = 0.3f;

struct Entrance {
    int tag;
    CGPoint first, settle;
};
// Both points are absolute positions within the scene. Help, for example, moves to (38, 39) and
// then drops 10 to rest at (38, 29), so moving a button in the scene file also needs a change
// here.
constexpr Entrance kEntrance[] = {
    {kStart, {397, 163}, {407, 163}}, {kShop, {83, 229}, {73, 239}},  {kHigh, {80, 136}, {70, 126}},
    {kHelp, {38, 39}, {38, 29}},      {kCredits, {98, 39}, {98, 29}}, {kSettings, {416, 39}, {416, 29}},
};
}  // namespace

titleET::~titleET() { DUVLib::releaseAllStaticVariables(); }

CCNode* titleET::button(int tag) const { return m_Builder ? m_Builder->getChildByTag(tag) : nullptr; }

// One atlas speaks for all three resources. That holds because loadRes adds the two atlases and
// the animation data together and close removes them together.
bool titleET::isLoadRes() const { return V15Util::isLoadAtlasSprite(kJpegAtlas); }

void titleET::addStartImages(std::vector<std::string>& images) const {
    images.insert(images.end(), {std::string(kJpegAtlas) + ".jpg", std::string(kTitleAtlas) + ".png"});
}

void titleET::loadRes() {
    if (!isLoadRes()) {
        V15Util::addAtlasSpriteJPG(kJpegAtlas);
        V15Util::addAtlasSprite(kTitleAtlas);
        V15AniMgr::sharedV15AniMgr()->makeAniDataOnlyPlist(std::string(kAnimation) + "_aniinfo.plist");
    }
    // Outside the check on purpose: the node graph is built anew on each call, even when the
    // atlases are already in memory.
    m_Builder = CCBReader::nodeGraphFromFile("ks_title_ui.ccb");
}

void titleET::start() {
    loadRes();
    SoundManager* sound = SoundManager::sharedSoundManager();
    sound->preloadMainMenuSound();
    // Music that is already playing is left alone, so coming back from another screen does not
    // restart the track or reset the volumes.
    if (!sound->isMusicPlaying()) {
        globalData::sharedClass()->setMusicVolumeToDefault();
        globalData::sharedClass()->setSoundVolumeToDefault();
        sound->playMusicWithKey("MAIN_BGM", 2147483647u);
    }
    random_count = 0;
    random_number = 0;
    // Touches stay off until Animation_Menu turns them on, so no button can be pressed during the
    // fade or the smile.
    setIsTouchEnabled(false);
    globalData* gd = globalData::sharedClass();
    // For stage 3, say, moveLeft hides the banner and keeps touches off, and the fade, the message
    // and the banner below are all skipped. For stage 0 those three run instead.
    if (gd->selectStage() > 0) moveLeft();
    if (!m_Builder) return;
    m_Builder->setScale(1.0f);
    getCurrentLayer()->addChild(m_Builder);
    if (gd->selectStage() == 0) {
        makeFadeInNoTouch(0.5f, true);
        gd->drawNotiMsg();
    }
    initAnimation();
    if (gd->selectStage() <= 0) CrossBannerCtr::sharedClass()->Show();
    showShopEventMark();
}

void titleET::close() {
    V15Util::delAtlasSpriteJPG(kJpegAtlas);
    V15Util::delAtlasSprite(kTitleAtlas);
    V15AniMgr::sharedV15AniMgr()->deleteAniDataOnlyPlist(std::string(kAnimation) + "_aniinfo.plist");
    // The timer is stopped before the nodes it animates are removed.
    unschedule(schedule_selector(titleET::Animation_Random));
    removeAllChildrenWithCleanup(true);
    m_Builder = nullptr;
    setIsTouchEnabled(false);
    // Comes last, so no member is used after the parent has let go of this node.
    if (parent()) removeFromParentAndCleanup(true);
}

// ---------------------------------------------------------------- buttons

void titleET::GameStart() {
    CrossBannerCtr::sharedClass()->setNoDisplay();
    setIsTouchEnabled(false);
    globalData::sharedClass()->setIsNewStageOpened(false);
    screens::goToScreen(kETStageSelect);
}

void titleET::Help() {
    CrossBannerCtr::sharedClass()->setNoDisplay();
    screens::goToScreen(kETHelp);
}

void titleET::Collection() {
    CrossBannerCtr::sharedClass()->setNoDisplay();
    // If the manager has no ShopET under this index the cast gives null; the index is then not
    // set, but the screen change still goes ahead.
    if (auto* shop = dynamic_cast<ShopET*>(KLETMgr::sharedMgr()->getET(kETShop)))
        shop->setETIndexNumberBeforeEnterTheShop(1);
    screens::goToScreen(kETShop);
}

void titleET::HighScore() {
    CrossBannerCtr::sharedClass()->setNoDisplay();
    if (V15Util::getVersion() >= 4.1f) {
        // Held in a member so that the controller outlives this call.
        controller_gamecenter = pf::make<GameCenterViewController>();
        controller_gamecenter->startGameCenter();
        return;
    }
    pf::AlertView::show("Oops!!",
                        "Sorry, Game Center is not supported on your iOS version. Please update iOS to use Game "
                        "Center",
                        "", {"OK"}, nullptr);
}

void titleET::Hi() {
    CrossBannerCtr::sharedClass()->setNoDisplay();
    screens::goToScreen(kETCredits);
}

void titleET::Settings() {
    CrossBannerCtr::sharedClass()->setNoDisplay();
    // While the scene is 1, DuvOn opens nothing; settingsET::gotoTitle sets it back to 0.
    globalData::sharedClass()->setSelectScene(1);
    screens::goToScreen(kETSettings);
}

void titleET::DuvOn() {
    CrossBannerCtr::sharedClass()->setNoDisplay();
    if (globalData::sharedClass()->selectScene() != 0) return;
    // Touches go off while the board is up; duvViewWillClose or popupWillDisappear turns them on
    // again.
    setIsTouchEnabled(false);
    screens::openPromotionBoard(this);
}

void titleET::duvViewWillClose() { setIsTouchEnabled(true); }
void titleET::popupWillShown() { setIsTouchEnabled(false); }
void titleET::popupWillDisappear(bool) { setIsTouchEnabled(true); }

void titleET::showShopEventMark() {
    pf::Array* table = ParsMgr::sharedInstance()->getParsDict(screens::tableName("LifeMax_ShopEvent"));
    pf::Object* value = table ? JSONParser::getValueWithKey(table, "Shop_Event", 0) : nullptr;
    bool on = false;
    // The table may hold the flag as a number or as text, so both are tried. Only 1 shows the
    // mark: 1 and "1" do, while 2, "0" or text without a leading number leave it hidden.
    if (auto* n = pf::cast<pf::Number>(value)) on = n->intValue() == 1;
    if (auto* s = pf::cast<pf::String>(value)) on = std::atoi(s->utf8()) == 1;
    // The mark is a child of the shop button and carries the same tag, kShop, hence the second
    // lookup inside the button.
    CCNode* shop = button(kShop);
    if (CCNode* mark = shop ? shop->getChildByTag(kShop) : nullptr) mark->setVisible(on);
}

// ---------------------------------------------------------------- entrance and idle animations

void titleET::initAnimation() {
    // Away from stage 0 the buttons enter after 0.5 s; at stage 0 the smile comes first and they
    // enter after 1 s.
    if (globalData::sharedClass()->selectStage() != 0)
        screens::runAfter(this, 0.5f, callfunc_selector(titleET::Animation_Menu));
    else
        Animation_Smile();
}

void titleET::Animation_Smile() {
    if (auto* hero = dynamic_cast<CCSprite*>(button(kHero))) playAnimationLoopCnt(hero, kAnimation, 1, 3);
    // Set outside the hero check, so the buttons still arrive when the hero sprite is missing.
    screens::runAfter(this, 1.0f, callfunc_selector(titleET::Animation_Menu));
}

void titleET::Animation_Menu() {
    for (const Entrance& e : kEntrance) {
        CCNode* b = button(e.tag);
        if (!b) continue;
        b->setVisible(true);
        // The two durations add up to kButtonsSettle, 0.2 + 0.1 = 0.3 s. Change them together, or
        // the preload below starts while the buttons are still moving.
        b->runAction(CCSequence::actions(
            {CCMoveTo::actionWithDuration(0.2f, e.first), CCMoveTo::actionWithDuration(0.1f, e.settle)}));
    }
    // Waits 0.4 s, so the fade starts after the buttons have settled and ends 0.9 s after the
    // entrance began.
    if (auto* duv = dynamic_cast<CCSprite*>(button(kDuv))) {
        duv->setVisible(true);
        duv->runAction(
            CCSequence::actions({CCDelayTime::actionWithDuration(0.4f), CCFadeIn::actionWithDuration(0.5f)}));
    }
    // Touches return as the entrance starts, not when it ends, so a button can be pressed while it
    // is still sliding.
    if (globalData::sharedClass()->selectStage() <= 0) setIsTouchEnabled(true);
    screens::runAfter(this, kButtonsSettle, callfunc_selector(titleET::preloadStageSelect));
}

// START leads to the stage select, whose atlases take longer to decode than
// the way there lasts. They start once the buttons have settled: decoding
// beside the entrance made its frames wait.
void titleET::preloadStageSelect() {
    if (V15EventTarget* menu = KLETMgr::sharedMgr()->getET(kETStageSelect)) menu->preloadStartImages();
}

void titleET::Animation_Menu1() {
    for (int tag = kStart; tag <= kSettings; ++tag)
        if (CCNode* b = button(tag)) b->setVisible(true);
    // Two waits of 0.15 s, here and in Animation_Menu2, put Animation_Menu3 0.3 s after the
    // buttons appear.
    screens::runAfter(this, 0.15f, callfunc_selector(titleET::Animation_Menu2));
}

void titleET::Animation_Menu2() { screens::runAfter(this, 0.15f, callfunc_selector(titleET::Animation_Menu3)); }

void titleET::Animation_Menu3() {
    if (globalData::sharedClass()->selectStage() <= 0) setIsTouchEnabled(true);
    // Removing the timer first leaves a single one running when this step is reached again.
    unschedule(schedule_selector(titleET::Animation_Random));
    schedule(schedule_selector(titleET::Animation_Random), 1.0f);
}

// Called once a second by the timer from Animation_Menu3. Ticks with touches off are not counted;
// of the others, the 1st, 2nd, 4th, 6th and so on play an animation.
void titleET::Animation_Random(float) {
    if (!isTouchEnabled()) return;
    ++random_count;
    if (random_count == 1 || random_count % 2 == 0) {
        switch (ani_number) {
            case 1: Animation_Wink(); break;
            case 2: Animation_Collection(); break;
            case 3: Animation_High(); break;
            default: Animation_Start(); break;
        }
        // Picks the animation for the next turn: the mask keeps 0 to 3, and adding 1 gives 1 to 4,
        // where 4 falls to the default case. The same number can come twice running.
        ani_number = static_cast<int>(static_cast<unsigned>(std::rand()) & 3u) + 1;
    }
}

void titleET::Animation_Wink() {
    if (!isTouchEnabled()) return;
    if (auto* hero = dynamic_cast<CCSprite*>(button(kHero))) {
        hero->setVisible(true);
        playAnimation(hero, kAnimation, 0);
    }
}

void titleET::Animation_Start() {
    if (!isTouchEnabled()) return;
    if (auto* b = dynamic_cast<CCSprite*>(button(kStart))) playAnimationLoopCnt(b, kAnimation, 2, 3);
}

void titleET::Animation_Collection() {
    if (!isTouchEnabled()) return;
    if (auto* b = dynamic_cast<CCSprite*>(button(kShop))) playAnimationLoopCnt(b, kAnimation, 3, 3);
}

void titleET::Animation_High() {
    if (!isTouchEnabled()) return;
    if (auto* b = dynamic_cast<CCSprite*>(button(kHigh))) playAnimationLoopCnt(b, kAnimation, 4, 3);
}

void titleET::moveLeft() {
    CrossBannerCtr::sharedClass()->setNoDisplay();
    setIsTouchEnabled(false);
    if (globalData::sharedClass()->selectStage() <= 0) makeFadeIn(0.2f, true);
}

void titleET::moveRight() {
    // Touches are back on at once, while the slide still has 0.5 s to run; initPosition reaches
    // the same place without a slide.
    setIsTouchEnabled(true);
    if (m_Builder) m_Builder->runAction(CCMoveTo::actionWithDuration(0.5f, CGPointZero));
}

void titleET::initPosition() {
    setIsTouchEnabled(true);
    if (m_Builder) m_Builder->setPosition(CGPointZero);
    globalData::sharedClass()->drawNotiMsg();
}

void titleET::setOffsetX(float x) {
    // Only x changes; the current y is kept.
    if (m_Builder) m_Builder->setPosition(CGPointMake(x, m_Builder->position().y));
}

// ---------------------------------------------------------------- touches

namespace {
struct ButtonAction {
    int tag;
    pf::SEL_CallFunc action;
};
}  // namespace

// Touch down only hides the banner, and only over one of these six buttons. The action waits for
// touch up.
void titleET::ccTouchesBegan(const pf::TouchList& touches, pf::Event*) {
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch) return;
    for (int tag : {kStart, kHelp, kShop, kHigh, kCredits, kSettings}) {
        if (screens::isTouchInside(button(tag), touch)) {
            CrossBannerCtr::sharedClass()->setNoDisplay();
            return;
        }
    }
}

void titleET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    // A popup on top owns the touch, so a release over a button beneath it must not start that
    // button's action.
    if (popupET::isActive()) return;
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch) return;
    const ButtonAction actions[] = {
        {kStart, callfunc_selector(titleET::GameStart)}, {kHelp, callfunc_selector(titleET::Help)},
        {kShop, callfunc_selector(titleET::Collection)}, {kHigh, callfunc_selector(titleET::HighScore)},
        {kCredits, callfunc_selector(titleET::Hi)},      {kSettings, callfunc_selector(titleET::Settings)},
    };
    // The first button under the finger wins and ends the search. Its action is handed to the
    // button animation instead of being called here.
    for (const ButtonAction& a : actions) {
        if (screens::isTouchInside(button(a.tag), touch)) {
            UiAniMaker::ButtonAnimation(button(a.tag), kETTitle, a.action, UiAniMaker::kSquash);
            return;
        }
    }
    // Tested after the six buttons, so a button overlapping this node takes the touch. DuvOn is
    // called directly, with no button animation.
    if (screens::isTouchInside(button(kDuv), touch)) DuvOn();
}
