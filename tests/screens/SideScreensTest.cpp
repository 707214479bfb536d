// The screens beside the player's road: settings, help, the tester's screen,
// the earlier stage select, the in-game popup and the view wrapper node.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/director/EAGLView.h"
#include "engine/core/menus/CCMenu.h"
#include "engine/core/sprites/CCSprite.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Util.h"
#include "framework/state/V15StageData.h"
#include "framework/state/globalData.h"
#include "online/ui/FaceBookManager.h"
#include "online/ui/LikeViewController.h"
#include "online/V15Analytics.h"
#include "platform/gles/Device.h"
#include "platform/ui/ServicePanels.h"
#include "screens/CCUIViewWrapper.h"
#include "screens/CollectionRoomET.h"
#include "screens/ScreenKit.h"
#include "screens/ScrollViewController.h"
#include "screens/StageBanners.h"
#include "screens/gamePopupET.h"
#include "screens/helpET.h"
#include "screens/menuET.h"
#include "screens/settingsET.h"
#include "screens/testET.h"
#include "tests/screens/RoadFixture.h"
#include "tests/screens/layout/ScreenLayout.h"

namespace {

class SideScreens : public ScreenRoad {
protected:
    void goTo(int index) {
        V15ETMgr::sharedMgr()->addReserveListIndex(index);
        V15ETMgr::sharedMgr()->updateScene();
        seconds(0.1);
    }
    template <class T>
    T* screen(int index) {
        return static_cast<T*>(V15ETMgr::sharedMgr()->getET(index));
    }
    settingsET* settings() { return screen<settingsET>(kETSettings); }
    CCNode* mark(int tag) { return settings()->getBuilder()->getChildByTag(tag); }
    void tapNode(CCNode* node) { tap(node->position().x, node->position().y); }
    void touchDown(float x, float y) { app_->injectTouch(0, pf::TouchPhase::Began, CGPointMake(x, 320 - y)); }
    void touchUp(float x, float y) { app_->injectTouch(0, pf::TouchPhase::Ended, CGPointMake(x, 320 - y)); }
};

// ---------------------------------------------------------------- settings

TEST_F(SideScreens, SettingsTogglesActAtTouchDownDriveTheSoundAndSurviveARestart) {
    toTitle();
    tap(416, 29);  // the title's settings button
    seconds(0.9);
    ASSERT_EQ(screens(), (std::vector<int>{kETSettings}));
    seconds(0.3);  // the title button's feedback has ended
    globalData* gd = globalData::sharedClass();
    EXPECT_TRUE(gd->isSettingsOn());
    EXPECT_TRUE(mark(settingsET::kMusicOn)->visible());
    SoundManager* sound = SoundManager::sharedSoundManager();

    // Music off and on again; the volume follows at once.
    tapNode(mark(settingsET::kMusicOn));
    EXPECT_FALSE(gd->playBGM());
    EXPECT_FALSE(mark(settingsET::kMusicOn)->visible());
    EXPECT_FLOAT_EQ(sound->musicVolume(), 0);
    tapNode(mark(settingsET::kMusicOn));  // hidden, still answers
    EXPECT_TRUE(gd->playBGM());
    EXPECT_FLOAT_EQ(sound->musicVolume(), 0.5f);

    // A touch that goes down on the sound mark and ends elsewhere still toggles.
    const CGPoint at = mark(settingsET::kSoundOn)->position();
    touchDown(at.x, at.y);
    touchUp(240, 300);
    EXPECT_FALSE(gd->playSound());
    EXPECT_FLOAT_EQ(sound->fxVolume(), 0);
    tapNode(mark(settingsET::kHelpOn));
    EXPECT_FALSE(gd->showHelp());
    EXPECT_EQ(screens(), (std::vector<int>{kETSettings}));

    // Kept in the game state until the screen closes.
    pf::Object* stored = pf::UserDefaults::standard().objectForKey("SaveDataSond");
    EXPECT_TRUE(!stored || pf::UserDefaults::standard().boolForKey("SaveDataSond"));
    // A touch that began elsewhere and ends on the back button returns to the title.
    touchDown(240, 160);
    touchUp(40, 300);
    seconds(0.9);
    ASSERT_EQ(screens(), (std::vector<int>{kETTitle}));
    EXPECT_FALSE(gd->isSettingsOn());
    // Written when the screen closed, not only when the program ends.
    ASSERT_NE(pf::UserDefaults::standard().objectForKey("SaveDataSond"), nullptr);
    EXPECT_FALSE(pf::UserDefaults::standard().boolForKey("SaveDataSond"));
    EXPECT_FALSE(pf::UserDefaults::standard().boolForKey("SaveDataHelp"));

    stopApp();
    startApp();
    gd = globalData::sharedClass();
    EXPECT_TRUE(gd->playBGM());
    EXPECT_FALSE(gd->playSound());
    EXPECT_FALSE(gd->showHelp());
}

TEST_F(SideScreens, ASignedInFacebookSessionShowsItsMarkAndATapSignsOut) {
    toTitle();
    FaceBookManager* fb = FaceBookManager::sharedManager();
    ASSERT_NE(fb, nullptr);
    fb->facebook()->setAccessToken("token");
    fb->facebook()->setExpirationDate(pf::Date::dateWithTimeIntervalSinceNow(3600));
    goTo(kETSettings);
    EXPECT_FALSE(mark(settingsET::kFacebookLogin)->visible());
    EXPECT_TRUE(mark(settingsET::kFacebookLogout)->visible());
    tapNode(mark(settingsET::kFacebookLogin));  // its box takes the sign-out tap
    EXPECT_FALSE(fb->facebook()->isSessionValid());
    EXPECT_TRUE(mark(settingsET::kFacebookLogin)->visible());
    EXPECT_FALSE(mark(settingsET::kFacebookLogout)->visible());
    // Signed out, a tap starts the sign-in, which cannot finish offline: nothing changes.
    tapNode(mark(settingsET::kFacebookLogin));
    EXPECT_TRUE(mark(settingsET::kFacebookLogin)->visible());
}

TEST_F(SideScreens, TheTwitterAreaFollowsTheSystemVersion) {
    toTitle();
    goTo(kETSettings);
    // No system account on a fresh start: the area offers the sign-in.
    EXPECT_TRUE(mark(settingsET::kTwitterLogin)->visible());
    EXPECT_FALSE(mark(settingsET::kTwitterLogout)->visible());
    // 5.0 and later: the player is sent to the system settings.
    tapNode(mark(settingsET::kTwitterLogin));
    ASSERT_NE(pf::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(pf::AlertView::visibleAlert()->title(), "Notice");
    EXPECT_EQ(pf::AlertView::visibleAlert()->message(), "Please go to the Settings and add your Twitter account.");
    pf::AlertView::dismissAll();
    // An account added in the system settings shows when the game comes back.
    pf::TweetSheetViewController::setCanSendTweet(true);
    delegate_->willEnterForeground(app_);
    EXPECT_TRUE(mark(settingsET::kTwitterLogout)->visible());
    EXPECT_FALSE(mark(settingsET::kTwitterLogin)->visible());
    pf::TweetSheetViewController::setCanSendTweet(false);
    delegate_->willEnterForeground(app_);
    EXPECT_TRUE(mark(settingsET::kTwitterLogin)->visible());
    goTo(kETTitle);

    // Older systems: a stored sign-in shows as signed in and the area signs out.
    const std::string version = pf::device().systemVersion;
    pf::device().systemVersion = "4.3";
    V15Util::purgeSharedClass();
    pf::UserDefaults::standard().setObject(pf::String::create("login"), "TwitterState");
    goTo(kETSettings);
    EXPECT_TRUE(mark(settingsET::kTwitterLogout)->visible());
    EXPECT_FALSE(mark(settingsET::kTwitterLogin)->visible());
    tapNode(mark(settingsET::kTwitterLogin));
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey("TwitterState"), nullptr);
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey("authData"), nullptr);
    EXPECT_TRUE(mark(settingsET::kTwitterLogin)->visible());
    tapNode(mark(settingsET::kTwitterLogin));  // signed out: the sign-in starts on the tweet screen
    EXPECT_TRUE(globalData::sharedClass()->isTwitterLogin());
    pf::ViewController* root = pf::Window::keyWindow() ? pf::Window::keyWindow()->rootViewController() : nullptr;
    ASSERT_NE(root, nullptr);
    EXPECT_NE(dynamic_cast<TwitterViewController*>(root->presentedViewController()), nullptr);
    // Offline the sign-in cannot start: the screen closes again.
    seconds(3);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    pf::device().systemVersion = version;
    V15Util::purgeSharedClass();
}

// ---------------------------------------------------------------- help

TEST_F(SideScreens, HelpPagesSnapWithParallaxAndTheBackButtonAnswersOnEveryPage) {
    toTitle();
    tap(38, 29);  // the title's help button
    seconds(0.9);
    ASSERT_EQ(screens(), (std::vector<int>{kETHelp}));
    auto* help = screen<helpET>(kETHelp);
    HelpScrollView* view = help->scrollView();
    ASSERT_NE(view, nullptr);
    EXPECT_FLOAT_EQ(view->contentSize().width, 7 * 480);
    drag(400, 250, 6);  // a short drag snaps to the next page
    seconds(0.6);
    EXPECT_FLOAT_EQ(view->contentOffset().x, 480);
    EXPECT_NEAR(help->position().x, -436.36f, 0.01f);
    // The fixed items are back in their places on the display.
    CCNode* back = help->builder()->getChildByTag(helpET::kBack);
    EXPECT_NEAR(back->position().x + help->position().x, 12, 0.01f);
    for (int i = 0; i < 8; ++i) {
        drag(400, 250, 6);
        seconds(0.6);
    }
    EXPECT_FLOAT_EQ(view->contentOffset().x, 6 * 480);  // the seventh page is the last

    // Touches in the content are corrected by 44 points a page; past the strip counts as the last page.
    EXPECT_FLOAT_EQ(helpET::pageCorrection(3 * 480 + 30), 132);
    EXPECT_FLOAT_EQ(helpET::pageCorrection(-40), 0);
    EXPECT_FLOAT_EQ(helpET::pageCorrection(9 * 480), 264);

    tap(40, 300);  // the back button, where it is drawn
    seconds(0.9);
    EXPECT_EQ(screens(), (std::vector<int>{kETTitle}));
    EXPECT_FLOAT_EQ(help->position().x, 0);
}

TEST(ScreenHitTest, HiddenNodesAnswerAndTheRightAndTopEdgesMiss) {
    pf::Ref<CCNode> node = pf::make<CCNode>();
    node->setContentSize(CGSizeMake(40, 20));
    node->setAnchorPoint(CGPointMake(0.5f, 0));
    node->setPosition(CGPointMake(100, 50));  // the box: x 80 to 120, y 50 to 70
    struct Case {
        CGPoint p;
        bool hit;
    };
    for (bool shown : {true, false}) {
        node->setVisible(shown);
        for (const Case& c : {Case{{80, 50}, true}, Case{{119.9f, 69.9f}, true}, Case{{120, 60}, false},
                              Case{{100, 70}, false}, Case{{79.9f, 60}, false}})
            EXPECT_EQ(screens::hits(node, c.p), c.hit) << c.p.x << "," << c.p.y << (shown ? " shown" : " hidden");
    }
    EXPECT_FALSE(screens::hits(nullptr, CGPointMake(100, 60)));
}

TEST(ScrollViewControllerHandles, MakeTheirViewsOrNone) {
    for (int handle : {2, 5}) {
        pf::Ref<ScrollViewController> c = pf::make<ScrollViewController>();
        c->setHandle(handle);
        EXPECT_EQ(c->getView(), nullptr) << handle;
        EXPECT_FLOAT_EQ(c->getCollectionScrollPoint().x, 0);
        c->setScrollEnabled(true, 4);
        c->setScrollEnabled(true, 9);
    }
    pf::Ref<ScrollViewController> c = pf::make<ScrollViewController>(1234.0f);
    c->setHandle(ScrollViewController::kCollection);
    // The collection room's own scroll view, which moves the room.
    auto* view = dynamic_cast<CollectionScrollView*>(c->getView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->delegate(), view);
    EXPECT_FALSE(view->isPagingEnabled());
    EXPECT_FALSE(view->bounces());
    EXPECT_FLOAT_EQ(view->contentSize().width, 1234);
    view->setContentOffset(CGPointMake(300, 0));
    EXPECT_FLOAT_EQ(c->getCollectionScrollPoint().x, 300);
    c->setScrollEnabled(false, 8);
    EXPECT_FALSE(view->isScrollEnabled());
    EXPECT_FLOAT_EQ(c->getCollectionScrollPoint().x, 0);
}

// ---------------------------------------------------------------- test screen

TEST_F(SideScreens, TheTestScreenChoosesTheLevelModeOfTheStageData) {
    struct Case {
        int tag;
        int id;
    };
    for (const Case& c : {Case{testET::kEasy, 3}, Case{testET::kNormal, 103}, Case{testET::kHard, 203}}) {
        globalData::sharedClass()->setSelectStage(3);
        goTo(kETTest);
        ASSERT_EQ(screens(), (std::vector<int>{kETTest}));
        tapNode(screen<testET>(kETTest)->builder()->getChildByTag(c.tag));
        seconds(0.1);
        std::vector<int> now = screens();
        EXPECT_NE(std::find(now.begin(), now.end(), kETGame), now.end()) << c.id;
        pf::Ref<V15StageData> data = pf::make<V15StageData>(3);
        EXPECT_EQ(data->stageNum(), c.id);
    }
    goTo(kETTest);
    const int mode = globalData::sharedClass()->levelMode();
    tapNode(screen<testET>(kETTest)->builder()->getChildByTag(testET::kFourth));
    tap(20, 20);
    seconds(0.1);
    EXPECT_EQ(screens(), (std::vector<int>{kETTest}));
    EXPECT_EQ(globalData::sharedClass()->levelMode(), mode);
}

// ---------------------------------------------------------------- wrapper node

TEST_F(SideScreens, TheWrappedViewFollowsItsNode) {
    seconds(0.1);
    CCScene* scene = CCDirector::sharedDirector()->runningScene();
    ASSERT_NE(scene, nullptr);
    pf::Ref<pf::View> view = pf::make<pf::View>();
    CCUIViewWrapper* wrapper = CCUIViewWrapper::wrapperForUIView(view);
    wrapper->setContentSize(CGSizeMake(40, 20));
    EXPECT_FLOAT_EQ(view->frame().size.width, 40);
    CCNode* holder = CCNode::node();
    scene->addChild(holder);
    holder->addChild(wrapper);
    pf::Window* window = CCDirector::sharedDirector()->openGLView()->window();
    ASSERT_NE(view->superview(), nullptr);
    EXPECT_EQ(view->superview(), window);

    // Where the view's top-left corner lands in the window, against the node's on screen.
    auto corner = [&] {
        const CGAffineTransform& t = view->transform();
        return CGPointMake(t.tx, t.ty);
    };
    auto expected = [&] {
        const CGPoint gl = wrapper->convertToWorldSpace(CGPointMake(0, 20));
        return CGPointMake(gl.x, 320 - gl.y);
    };
    wrapper->setAnchorPoint(CGPointZero);
    wrapper->setPosition(CGPointMake(100, 50));
    EXPECT_NEAR(corner().x, 100, 0.01);
    EXPECT_NEAR(corner().y, 250, 0.01);
    wrapper->setScale(2);
    EXPECT_NEAR(corner().x, expected().x, 0.01);
    EXPECT_NEAR(corner().y, expected().y, 0.01);
    holder->setPosition(CGPointMake(30, 10));
    holder->setScale(1.5f);
    seconds(1.0 / 60);  // the next frame follows the parent
    EXPECT_NEAR(corner().x, expected().x, 0.01);
    EXPECT_NEAR(corner().y, expected().y, 0.01);

    wrapper->setOpacity(0);
    EXPECT_FLOAT_EQ(view->alpha(), 0);
    wrapper->setOpacity(255);
    EXPECT_FLOAT_EQ(view->alpha(), 1);
    wrapper->setVisible(false);
    EXPECT_TRUE(view->isHidden());

    pf::Ref<CCUIViewWrapper> keep(wrapper);
    wrapper->removeFromParentAndCleanup(true);
    EXPECT_EQ(view->superview(), nullptr);
    holder->addChild(wrapper);
    EXPECT_EQ(view->superview(), window);
    holder->removeFromParentAndCleanup(true);
}

// ---------------------------------------------------------------- the earlier stage select

// The earlier stage select in place of the newer one under the stage select's index.
class FormerStageSelect : public SideScreens {
protected:
    void SetUp() override {
        SideScreens::SetUp();
        useFormerStageSelect();
    }
    menuET* menu() { return screen<menuET>(kETStageSelect); }
    void openStages(int upTo) {
        for (int slot = 0; slot < globalData::kStageSlots; ++slot)
            globalData::sharedClass()->setMenuState(slot, slot < upTo);
    }
    void toPage(int page) {  // 0-based
        menu()->scrollView()->setContentOffset(CGPointMake(480.0f * page, 0));
        menu()->scrollView()->scrollViewDidEndDecelerating(menu()->scrollView());
    }
};

TEST_F(FormerStageSelect, PagesLocksAndTheFirstStage) {
    openStages(2);
    toTitle();
    goTo(kETStageSelect);
    seconds(0.6);
    menuET* m = menu();
    ASSERT_NE(m->scrollView(), nullptr);
    EXPECT_FLOAT_EQ(m->scrollView()->contentSize().width, 5760);
    EXPECT_EQ(m->touchAbleArray().size(), 17u);
    EXPECT_FALSE(m->banner(1001)->stageLocked());
    EXPECT_FALSE(m->banner(1002)->stageLocked());
    EXPECT_TRUE(m->banner(1003)->stageLocked());
    EXPECT_TRUE(m->banner(1003)->lockObj()->visible());
    EXPECT_FALSE(m->banner(1010)->stageLocked());  // a link page

    // A drag turns the page; the screen follows at half speed, the fixed nodes stay.
    drag(400, 200, 6);
    seconds(0.6);
    EXPECT_EQ(m->currentPage(), 1);
    EXPECT_FLOAT_EQ(m->position().x, -240);
    EXPECT_FLOAT_EQ(m->builder()->getChildByTag(menuET::kBack)->position().x + m->position().x, 25);

    // Page 3's banner is locked: its lock shakes, then the general popup.
    toPage(2);
    const CGPoint image = m->banner(1003)->getChildByTag(MenuStageImage::kImage)->position();
    tap(image.x - 240 * 2, image.y);
    seconds(0.9);
    ASSERT_TRUE(popupET::isActive());
    EXPECT_EQ(m->popup()->getSelectTag(), 3);
    m->popup()->touchedNO();
    EXPECT_TRUE(m->isTouchEnabled());

    // The first stage starts the game.
    seconds(0.3);  // the lock's feedback has ended
    toPage(0);
    tap(240, 180);
    seconds(0.9);
    EXPECT_EQ(globalData::sharedClass()->selectStage(), 1);
    EXPECT_EQ(globalData::sharedClass()->selectOrder(), 1);
    std::vector<int> now = screens();
    EXPECT_NE(std::find(now.begin(), now.end(), kETGame), now.end());
}

TEST_F(FormerStageSelect, PagesSixAndSevenShowTheirPopupOncePerVisit) {
    openStages(8);
    toTitle();
    goTo(kETStageSelect);
    seconds(0.6);
    menuET* m = menu();
    for (int page : {6, 7}) {
        toPage(page - 1);
        tap(240, 180);
        seconds(0.1);
        ASSERT_TRUE(popupET::isActive()) << page;
        EXPECT_EQ(m->popup()->getSelectTag(), page == 6 ? 5 : 6);
        m->popup()->touchedNO();
    }
    toPage(5);
    tap(240, 180);  // the second tap on page 6 starts its stage
    seconds(0.9);
    EXPECT_FALSE(popupET::isActive());
    EXPECT_EQ(globalData::sharedClass()->selectStage(), 7);
}

TEST_F(FormerStageSelect, ANewlyOpenedStagePlaysTheUnlockOnTheNextPage) {
    openStages(2);
    toTitle();
    goTo(kETStageSelect);
    seconds(0.6);
    globalData* gd = globalData::sharedClass();
    // Back from a cleared stage 2 (page 2), which opened stage 3.
    gd->setSelectStage(2);
    gd->setSelectOrder(2);
    gd->setMenuState(2, true);
    gd->setIsNewStageOpened(true);
    menu()->setPage(1);
    goTo(kETTitle);
    goTo(kETStageSelect);
    menuET* m = menu();
    EXPECT_EQ(m->currentPage(), 2);
    EXPECT_FLOAT_EQ(m->scrollView()->contentOffset().x, 960);
    EXPECT_TRUE(m->banner(1003)->lockObj()->visible());
    EXPECT_FALSE(m->isTouchEnabled());
    seconds(2.0);
    EXPECT_FALSE(gd->isNewStageOpened());
    EXPECT_TRUE(m->isTouchEnabled());
    EXPECT_FALSE(m->banner(1003)->lockObj()->visible());
}

// ---------------------------------------------------------------- in-game popup

class Delegate : public kspopupProtocol {
public:
    void popupWillShown() override { ++shown; }
    void popupWillDisappear(bool yes) override { closed.push_back(yes); }
    void popupInnerLandingPage() override { ++landing; }
    int shown = 0;
    int landing = 0;
    std::vector<bool> closed;
};

TEST_F(SideScreens, TheEndingDoorPopsItsButtonsWigglesAndSparkles) {
    toTitle();
    Delegate delegate;
    pf::Ref<gamePopupET> popup = pf::make<gamePopupET>();
    popup->setDelegate(&delegate);
    popup->show(gamePopupET::kDoorType, title());
    EXPECT_EQ(delegate.shown, 1);
    EXPECT_TRUE(popupET::isActive());
    ASSERT_NE(popup->doorButtons(), nullptr);
    EXPECT_EQ(popup->getMenu(), popup->doorButtons());
    CCNode* wiggle = popup->doorButtons()->getChildByTag(gamePopupET::kWiggleButton);
    seconds(0.15);
    for (int tag = 0; tag < 4; ++tag) EXPECT_FLOAT_EQ(popup->doorButtons()->getChildByTag(tag)->scaleX(), 1.0f) << tag;
    // Twice every 1.5 s, starting 0.1 s after the show: up at 0.1 s and 0.4 s into a round, still after 0.5 s.
    struct Sample {
        double at;  // seconds since the show
        float angle;
    };
    double now = 0.15;
    for (const Sample& s : {Sample{0.2, 10}, {0.5, 10}, {1.1, 0}, {1.7, 10}, {2.0, 10}}) {
        seconds(s.at - now);
        now = s.at;
        EXPECT_NEAR(wiggle->rotation(), s.angle, 2.0f) << s.at;
    }
    // The sparkle plays in the buttons node.
    CCNode* node = popup->builder()->getChildByTag(gamePopupET::kButtonsTag);
    V15CCSprite* bling = nullptr;
    for (pf::Object* child : *node->children())
        if (auto* s = dynamic_cast<V15CCSprite*>(child)) bling = s;
    ASSERT_NE(bling, nullptr);
    EXPECT_FLOAT_EQ(bling->position().x, 289);
    EXPECT_NE(bling->displayedFrame(), nullptr);

    // The landing popup holds the door's buttons until it closes.
    popup->showLandingPopup();
    EXPECT_EQ(delegate.landing, 1);
    EXPECT_FALSE(popup->isTouchEnabled());
    ASSERT_NE(popup->landingPopup(), nullptr);
    popup->landingPopup()->closePopup();
    EXPECT_TRUE(popup->isTouchEnabled());

    popup->closePopup();
    EXPECT_EQ(delegate.closed, (std::vector<bool>{true}));
    EXPECT_FALSE(popupET::isActive());
    EXPECT_EQ(popup->parent(), nullptr);
}

// ---------------------------------------------------------------- pictures

TEST_F(FormerStageSelect, EachSideScreenLooksAsDrawn) {
    auto shot = [&](const std::string& name) {
        pf::RGBAImage image = captureFrame(app_, [&] { seconds(2.0 / 60); });
        ASSERT_GT(image.width, 0);
        EXPECT_TRUE(kl::matchesGolden(image, "screens/" + name, 12, 3000)) << name;
        EXPECT_TRUE(kl::looksTidy()) << name;
    };
    openStages(2);
    globalData::sharedClass()->setPlaySound(false);
    toTitle();
    goTo(kETSettings);
    seconds(0.2);
    shot("settings");
    goTo(kETHelp);
    drag(400, 250, 6);
    seconds(0.8);
    shot("help");
    for (int page = 3; page <= 7; ++page) {
        drag(400, 250, 6);
        seconds(0.8);
        EXPECT_TRUE(kl::looksTidy()) << "help page " << page;
    }
    shot("help_collection");
    goTo(kETTest);
    shot("test");
    goTo(kETStageSelect);
    seconds(0.8);
    shot("former_stage_select");
    goTo(kETTitle);
    seconds(1.8);
    pf::Ref<gamePopupET> popup = pf::make<gamePopupET>();
    popup->show(gamePopupET::kDoorType, title());
    seconds(0.5);
    shot("ending_door");
    popup->closePopup();
    pf::Ref<gamePopupET> loop = pf::make<gamePopupET>();
    loop->show(gamePopupET::kLoopType, title());
    seconds(0.3);
    shot("loop_popup");
    loop->closePopup();
}

// ---------------------------------------------------------------- like page

TEST_F(SideScreens, ALikeReportedByThePageOpensStageFiveAndRefreshesTheLocks) {
    toStageSelect();
    globalData* gd = globalData::sharedClass();
    ASSERT_FALSE(gd->getMenuState(4));
    auto fifthBanner = [this]() -> StageSelectMenuImage* {
        for (int tag = 100; tag <= 109; ++tag)
            if (auto* b = dynamic_cast<StageSelectMenuImage*>(stageSelect()->baseNode()->getChildByTag(tag)))
                if (b->stageNumber() == 5) return b;
        return nullptr;
    };
    ASSERT_NE(fifthBanner(), nullptr);
    EXPECT_TRUE(fifthBanner()->isStageLocked());

    pf::Ref<LikeViewController> like = pf::make<LikeViewController>();
    std::vector<std::string> values;
    like->setCallback([&values](const std::string& value, LikeViewController*) { values.push_back(value); });
    stageSelect()->setIsTouchEnabled(false);  // as the overlay's show leaves it
    auto navigate = [&like](const char* url) {
        return like->webViewShouldStartLoadWithRequest(
            nullptr, pf::URLRequest::requestWithURL(pf::URL::URLWithString(url)), pf::WebViewNavigationType::Other);
    };
    EXPECT_TRUE(navigate("http://127.0.0.1:1/kesklunge/kesk/likepage/kesklogin.html"));
    EXPECT_TRUE(navigate("other:like:1"));
    EXPECT_FALSE(navigate("kesk:like:0"));
    EXPECT_FALSE(gd->getMenuState(4));
    EXPECT_FALSE(stageSelect()->isTouchEnabled());
    EXPECT_FALSE(navigate("kesk:like:1"));
    EXPECT_EQ(values, (std::vector<std::string>{"0", "1"}));
    EXPECT_TRUE(gd->getMenuState(4));
    EXPECT_FALSE(fifthBanner()->isStageLocked());
    EXPECT_TRUE(stageSelect()->isTouchEnabled());

    EXPECT_EQ(LikeViewController::getArument("kesk:like", "kesk", 2), "");
    EXPECT_EQ(LikeViewController::getArument("kesk:like:1", "kesk", 1), "like");
    EXPECT_EQ(LikeViewController::parseMethodFromRequest("kesk:login", "kesk", "login"), "NO_ARG");
    EXPECT_EQ(LikeViewController::parseMethodFromRequest("kesk:like:1", "kesk", "login"), "");

    // The close button always gives the stage select its touches back.
    pf::Ref<LikeViewController> other = pf::make<LikeViewController>();
    stageSelect()->setIsTouchEnabled(false);
    other->actionClose();
    EXPECT_TRUE(stageSelect()->isTouchEnabled());
}

TEST_F(SideScreens, TheSettingsButtonsFollowTheSession) {
    toTitle();
    goTo(kETSettings);
    FaceBookManager* fb = FaceBookManager::sharedManager();
    ASSERT_NE(fb, nullptr);
    EXPECT_TRUE(mark(settingsET::kFacebookLogin)->visible());
    // A sign-in through the callback URL switches the open screen to its signed-in mark.
    ASSERT_TRUE(app_->injectOpenURL("fb100000000000001://authorize#access_token=abc&expires_in=3600"));
    EXPECT_TRUE(fb->facebook()->isSessionValid());
    EXPECT_FALSE(mark(settingsET::kFacebookLogin)->visible());
    EXPECT_TRUE(mark(settingsET::kFacebookLogout)->visible());
    // The service reporting the session expired signs out with an alert.
    fb->fbSessionInvalidated();
    ASSERT_NE(pf::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(pf::AlertView::visibleAlert()->title(), "Auth Exception");
    EXPECT_TRUE(mark(settingsET::kFacebookLogin)->visible());
    pf::AlertView::dismissAll();
}

}  // namespace
