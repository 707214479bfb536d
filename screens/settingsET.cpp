/*
 * Builds the settings scene and keeps its marks in step with the global game state and the two
 * sign-in services. start reads the state and shows or hides nodes by tag; the touch handlers then
 * flip a mark and write the same value back. The music, sound and help marks act on touch down,
 * while the back button and the sign-in areas wait for touch up. close saves the state and drops
 * the scene, after which the touch handlers return early.
 */
#include "screens/settingsET.h"

#include <iterator>

#include "engine/core/sprites/CCSprite.h"
#include "framework/CCBReader.h"
#include "framework/UiAniMaker.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "online/ui/TwitterHelper.h"
#include "online/ui/FaceBookManager.h"
#include "online/V15Analytics.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ServicePanels.h"
#include "screens/ScreenKit.h"

namespace {
// The order matters: start takes the second entry, kSettingsImages[1], as the picture of the back
// button.
constexpr const char* kSettingsImages[] = {"rule_bg.png", "ks_menu_btn.png"};
constexpr const char* kSettingsAtlas = "settings_ui";

// Gives null both for a missing manager and for a manager without a client, so callers have one
// pointer to test.
Facebook* facebookClient() {
    FaceBookManager* manager = FaceBookManager::sharedManager();
    return manager ? manager->facebook() : nullptr;
}
}  // namespace

settingsET::settingsET(float interval) : V15EventTarget(interval) {}
settingsET::~settingsET() = default;

// Gives null before start, after close, or when no child carries the tag, which is why show can
// skip an absent node.
CCNode* settingsET::tagged(int tag) const { return m_Builder ? m_Builder->getChildByTag(tag) : nullptr; }

void settingsET::show(int tag, bool on) {
    if (CCNode* n = tagged(tag)) n->setVisible(on);
}

bool settingsET::isTwitterSignedIn() const {
    if (osVersion < 5.0f) {
        pf::String* state = pf::UserDefaults::standard().stringForKey("TwitterState");
        return state && state->str() == "login";
    }
    return pf::TweetSheetViewController::canSendTweet();
}

void settingsET::addStartImages(std::vector<std::string>& images) const {
    images.insert(images.end(), std::begin(kSettingsImages), std::end(kSettingsImages));
    images.push_back(std::string(kSettingsAtlas) + ".png");
}

void settingsET::start() {
    globalData* gd = globalData::sharedClass();
    gd->setIsSettingsOn(true);
    // Must come before the sign-in check below, which picks its branch from osVersion. The field
    // starts at 0, so without this line every system would be treated as older than 5.0.
    osVersion = V15Util::getVersion();
    for (const char* image : kSettingsImages) V15Util::loadImageFile(image);
    V15Util::addAtlasSprite(kSettingsAtlas);
    m_Builder = CCBReader::nodeGraphFromFile("settings_ui.ccb");
    // An empty node stands in for a scene that did not load, so the calls below still have an
    // object and the missing marks are skipped.
    if (!m_Builder) m_Builder = CCNode::node();
    setIsTouchEnabled(true);
    controller_twitter = pf::make<TwitterViewController>();
    addChild(m_Builder);
    m_Builder->setScale(1.0f);

    if (isTwitterSignedIn())
        setLogin_Twitter();
    else
        setLogout_Twitter();
    // The two pairs are named from opposite sides. setLogout_FaceBook shows the log-out area, so
    // it goes with a valid session, while setLogin_Twitter goes with a signed-in account. Either
    // way the log-in area is hidden and the log-out area shown.
    Facebook* fb = facebookClient();
    if (fb && fb->isSessionValid())
        setLogout_FaceBook();
    else
        setLogin_FaceBook();
    show(kMusicOn, gd->playBGM());
    show(kSoundOn, gd->playSound());
    show(kHelpOn, gd->showHelp());

    // The anchor (0, 1) pins the top left corner of the picture at (12, 350). ccTouchesEnded finds
    // the button by the kBack tag given here.
    if (CCSprite* back = CCSprite::spriteWithFile(kSettingsImages[1])) {
        back->setAnchorPoint(CGPointMake(0, 1));
        back->setPosition(CGPointMake(12, 350));
        m_Builder->addChild(back, 10, kBack);
    }
}

void settingsET::close() {
    globalData* gd = globalData::sharedClass();
    gd->setIsSettingsOn(false);
    for (const char* image : kSettingsImages) V15Util::delImageFile(image);
    V15Util::delAtlasSprite(kSettingsAtlas);
    removeAllChildrenWithCleanup(true);
    // With the reference cleared, a sign-in update that arrives after close changes nothing,
    // because tagged then gives null.
    m_Builder = nullptr;
    setIsTouchEnabled(false);
    gd->saveData();
}

void settingsET::setLogin_FaceBook() {
    show(kFacebookLogin, true);
    show(kFacebookLogout, false);
}

void settingsET::setLogout_FaceBook() {
    show(kFacebookLogin, false);
    show(kFacebookLogout, true);
}

void settingsET::setLogin_Twitter() {
    show(kTwitterLogin, false);
    show(kTwitterLogout, true);
}

void settingsET::setLogout_Twitter() {
    show(kTwitterLogin, true);
    show(kTwitterLogout, false);
}

void settingsET::setLoginDialog_Twitter() {
    TwitterHelper::sharedInstance()->presentSendTweetSheetOnViewController(nullptr, TwitterHelper::kSignIn);
}

void settingsET::setLogoutDialog_Twitter() {
    if (controller_twitter) controller_twitter->logout();
}

// The title screen reads both values: stage 0 selects its fade-in and smile, and scene 0 lets its
// promotion button answer again after titleET::Settings set the scene to 1.
void settingsET::gotoTitle() {
    globalData* gd = globalData::sharedClass();
    gd->setSelectScene(0);
    gd->setSelectStage(0);
    screens::goToScreen(kETTitle);
}

void settingsET::ccTouchesBegan(const pf::TouchList& touches, pf::Event*) {
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch || !m_Builder) return;
    const CGPoint p = screens::glPoint(touch);
    globalData* gd = globalData::sharedClass();
    // The marks answer where they are drawn, shown or hidden.
    if (screens::hits(tagged(kMusicOn), p)) {
        // Music takes its new value from the game state; the sound and help marks take theirs from
        // the node's visibility, which start has set from that state.
        const bool on = !gd->playBGM();
        show(kMusicOn, on);
        gd->setPlayBGM(on);
        gd->setMusicVolumeToDefault();
    } else if (screens::hits(tagged(kSoundOn), p)) {
        const bool on = !tagged(kSoundOn)->visible();
        show(kSoundOn, on);
        gd->setPlaySound(on);
        gd->setSoundVolumeToDefault();
    } else if (screens::hits(tagged(kHelpOn), p)) {
        const bool on = !tagged(kHelpOn)->visible();
        show(kHelpOn, on);
        gd->setShowHelp(on);
    }
}

void settingsET::ccTouchesEnded(const pf::TouchList& touches, pf::Event*) {
    pf::Touch* touch = screens::firstTouch(touches);
    if (!touch || !m_Builder) return;
    const CGPoint p = screens::glPoint(touch);
    if (screens::hits(tagged(kBack), p)) {
        UiAniMaker::ButtonAnimation(tagged(kBack), kETSettings, callfunc_selector(settingsET::gotoTitle),
                                    UiAniMaker::kBounce);
    } else if (screens::hits(tagged(kFacebookLogin), p)) {
        Facebook* fb = facebookClient();
        if (!fb) return;
        if (!fb->isSessionValid())
            fb->authorize({"read_stream", "publish_stream", "offline_access"});
        else
            fb->logout();
    } else if (screens::hits(tagged(kTwitterLogin), p)) {
        // From 5.0 on the system holds the account, so a tap only shows a notice. Below 5.0 the
        // visibility of the log-in node tells the state: visible means signed out, hidden means
        // signed in.
        if (osVersion >= 5.0f) {
            pf::AlertView::show("Notice", "Please go to the Settings and add your Twitter account.", "OK", {}, this);
        } else if (tagged(kTwitterLogin)->visible()) {
            setLoginDialog_Twitter();
        } else {
            setLogoutDialog_Twitter();
        }
    }
}
