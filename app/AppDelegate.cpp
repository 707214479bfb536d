/*
 * Carries the game from launch to termination as the platform's application delegate. The launch
 * sequence builds the window and the GL view, hands the view to the director, registers the
 * screens and posts the remaining work to the main run loop for after the first frame. The later
 * callbacks pause, stop, restart and resume the director, save the game data and send log records.
 * Flags kept for the whole process carry the notification and background state from one callback
 * to the next. A start stage has to be set before the launch, because the launch sequence reads
 * it.
 */
#include "app/AppDelegate.h"

#include <cstdio>
#include <cstdlib>

#include "app/RewardsDemo.h"
#include "app/ServiceKeys.h"
#include "audio/sound/SoundManager.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/textures/CCTexture2D.h"
#include "framework/CCBReader.h"
#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/V15Util.h"
#include "framework/popupET.h"
#include "framework/state/globalData.h"
#include "game/BasicGameET.h"
#include "game/GameUIET.h"
#include "online/OfferWallConnect.h"
#include "online/StorePrompt.h"
#include "online/ThreadFileDownloader.h"
#include "online/V15Analytics.h"
#include "online/ui/FaceBookManager.h"
#include "online/ui/LikeViewController.h"
#include "online/ui/PromptServices.h"
#include "online/ui/SocialStateListener.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/GraphicsFont.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/ServicePanels.h"
#include "platform/ui/web/WebView.h"
#include "screens/CollectionRoomET.h"
#include "screens/MenuET_New.h"
#include "screens/ShopET.h"
#include "screens/creditsET.h"
#include "screens/gameoverET.h"
#include "screens/helpET.h"
#include "screens/logoET.h"
#include "screens/optionET.h"
#include "screens/resultET.h"
#include "screens/settingsET.h"
#include "screens/testET.h"
#include "screens/titleET.h"
#include "services/analytics/TallyAnalytics.h"
#include "support/font/TTFStringDrawing.h"

namespace {
// Set by a remote notification with a payload that is not empty. It stays set until
// didBecomeActive finds it still fresh or resetFlags clears it.
bool gNotificationReceived = false;
// True from a notification's arrival until the game next enters the background, so a message that
// came before the player left is still there on the return.
bool gNotificationFresh = false;
// Stays true through willEnterForeground and falls only in didBecomeActive, so a notification
// delivered between the two is logged with 1 instead of 2.
bool gWasInBackground = false;
int gStartStage = 0;
// Numbers the launches in this process, so that work posted by one launch can tell whether another
// has begun since.
int gLaunches = 0;

// The game screen's play state.
constexpr int kGameStatePlay = 3;
}  // namespace

bool AppDelegate::notificationReceived() { return gNotificationReceived; }
bool AppDelegate::notificationFresh() { return gNotificationFresh; }
bool AppDelegate::wasInBackground() { return gWasInBackground; }
void AppDelegate::setStartStage(int stage) { gStartStage = stage; }

std::string AppDelegate::startStageList(size_t indent) {
    std::string list;
    for (int stage = 1; stage <= kLastStartStage; ++stage) {
        const MenuET_New::BannerWords words = MenuET_New::stageBannerWords(stage);
        // The number fills three columns and the first words sixteen, which keeps the rows
        // aligned. Null words print as nothing, and snprintf cuts a row at 95 characters.
        char line[96];
        std::snprintf(line, sizeof line, "%3d  %-16s %s", stage, words.line ? words.line : "",
                      words.name ? words.name : "");
        // The first row gets no indent because the caller has already placed its start, and the
        // list ends without a line break.
        if (stage > 1) list += "\n" + std::string(indent, ' ');
        list += line;
    }
    return list;
}

void AppDelegate::resetFlags() { gNotificationReceived = gNotificationFresh = gWasInBackground = false; }

// ---------------------------------------------------------------- root view controller

bool RootViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return orientation == 3 || orientation == 4;
}

void RootViewController::willRotateToInterfaceOrientation(int orientation, double) {
    pf::logf("%s\n%i", "-[RootViewController willRotateToInterfaceOrientation:duration:]", orientation);
    CGRect bounds = pf::Screen::main().bounds();
    CGRect frame = CGRectZero;
    // Orientations 1 and 2 keep the screen's bounds, while 3 and 4 swap the sides: 320 x 480
    // becomes 480 x 320.
    if (orientation == 1 || orientation == 2) {
        frame = bounds;
    } else if (orientation == 3 || orientation == 4) {
        frame = CGRectMake(0, 0, bounds.size.height, bounds.size.width);
    }
    float f = CCDirector::sharedDirector()->contentScaleFactor();
    // The frame is in pixels once scaled: with a factor of 2, 480 x 320 becomes 960 x 640.
    if (f != 1) {
        frame.size.width *= f;
        frame.size.height *= f;
    }
    if (pf::View* v = view()) v->setFrame(frame);
}

// ---------------------------------------------------------------- launch

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() {
    // After willTerminate the director has already been ended, so it is ended here only for a
    // delegate destroyed without that call.
    if (!terminated_) CCDirector::sharedDirector()->end();
    fbManager_ = nullptr;
    window_ = nullptr;
}

bool AppDelegate::didFinishLaunching(pf::Application* app, pf::Object* launchOptions) {
    app->setApplicationIconBadgeNumber(0);
    auto* options = pf::cast<pf::Dictionary>(launchOptions);
    // A launch that a notification caused is logged with 0; didReceiveRemoteNotification uses 1
    // and 2.
    if (options && options->objectForKey("UIApplicationLaunchOptionsRemoteNotificationKey"))
        V15Analytics::sharedClass()->sendLogRunPushNotification(0);
    app->registerForRemoteNotificationTypes(7);
    tempApplicationDidFinishLaunching();
    return true;
}

void AppDelegate::tempApplicationDidFinishLaunching() {
    window_ = pf::make<pf::Window>(pf::Screen::main().bounds());
    // The platform's alerts draw their text with the font library.
    pf::overlay::setTextPainter([](const std::string& text, CGSize size, float pixelSize) {
        // Without this font the alert's text is left undrawn.
        pf::GraphicsFont* font = pf::GraphicsFont::fontWithName("Helvetica-Bold");
        if (!font) return;
        pf::Ref<pf::String> s = pf::make<pf::String>(text);
        drawInRect(s, CGRectMake(0, 0, size.width, size.height), font, pixelSize, pf::LineBreakModeWordWrap,
                   pf::TextAlignmentCenter);
    });

    // Pages' script alerts show as the platform's alerts, in every web view.
    installWebViewScriptAlerts();
    fbManager_ = pf::make<FaceBookManager>();
    fbManager_->initFB();

    // The display link is tried first and the timer is the fallback. The type is chosen ahead of
    // sharedDirector below, since cocos2d creates the director from the type set by then.
    if (!CCDirector::setDirectorType(kCCDirectorTypeDisplayLink)) CCDirector::setDirectorType(kCCDirectorTypeNSTimer);
    CCDirector* director = CCDirector::sharedDirector();

    viewController_ = pf::make<RootViewController>();
    viewController_->setWantsFullScreenLayout(true);

    EAGLView* glView = EAGLView::viewWithFrame(window_->bounds(), kEAGLColorFormatRGB565, 0);
    // Nothing can be drawn without the GL view, so the process ends here with status 1.
    if (!glView) {
        pf::logf("cannot create the GL view");
        std::exit(1);
    }
    // The director gets its view before the retina switch, which changes the scale of that view.
    director->setOpenGLView(glView);
    director->enableRetinaDisplay(true);
    // The director itself stays unrotated, because the view controller does the turning to
    // landscape; a landscape value here would turn the picture a second time.
    director->setDeviceOrientation(kCCDeviceOrientationPortrait);
    director->setAnimationInterval(1.0 / 60);

    viewController_->setView(glView);
    window_->setRootViewController(viewController_);
    window_->makeKeyAndVisible();

    // Set before the screens are made, since cocos2d applies the default only to textures created
    // afterwards.
    CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_RGBA8888);
    removeStartupFlicker();
    CCBReader::setDoubleSize(V15Util::isRetina());
    CCBReader::setUseAutoLoad(false);
    glView->setMultipleTouchEnabled(true);
    // The run's random choices: from --seed when given (a scripted run replays
    // exactly), else from the real time (a headless clock starts at a fixed time).
    const pf::Application* app = pf::Application::shared();
    std::srand(app && app->options().seeded ? app->options().seed
                                            : static_cast<unsigned>(pf::SystemClock().wallTime()));

    // The fourteen screens; their registration order gives their indices.
    V15ETMgr* mgr = KLETMgr::sharedMgr();
    // The order must agree with the kET indices. Moving or inserting a line would make
    // getET(kETGame) and the reserved index below mean another screen.
    mgr->addList(V15EventTarget::makeET<GameUIET>(0.02f));
    mgr->addList(V15EventTarget::makeET<BasicGameET>(0.02f));
    mgr->addList(V15EventTarget::makeET<titleET>(0.1f));
    mgr->addList(V15EventTarget::makeET<creditsET>(0.1f));
    mgr->addList(V15EventTarget::makeET<MenuET_New>(0.1f));
    mgr->addList(V15EventTarget::makeET<optionET>(0.1f));
    mgr->addList(V15EventTarget::makeET<resultET>(0.1f));
    mgr->addList(V15EventTarget::makeET<gameoverET>(0.1f));
    mgr->addList(V15EventTarget::makeET<CollectionRoomET>(0.1f));
    mgr->addList(V15EventTarget::makeET<helpET>(0.1f));
    mgr->addList(V15EventTarget::makeET<settingsET>(0.1f));
    mgr->addList(V15EventTarget::makeET<logoET>(0.1f));
    mgr->addList(V15EventTarget::makeET<testET>(0.1f));
    mgr->addList(V15EventTarget::makeET<ShopET>(0.1f));
    // Both screens are looked up by index, so this has to follow their registration.
    mgr->getET(kETGame)->setChildET(mgr->getET(kETGameUI));
    // A start stage from 1 up opens the game, with the choice made on the stage select first; 0
    // opens the logo.
    if (gStartStage > 0) {
        // The state the stage select's banner would leave: the room, pages and level mode follow it.
        static_cast<MenuET_New*>(mgr->getET(kETStageSelect))->chooseStageToRun(gStartStage);
        mgr->addReserveListIndex(kETGame);
    } else {
        mgr->addReserveListIndex(kETLogo);
    }
    mgr->updateScene();

    popupET::setServices(PromptServices::shared());
    // Without a shared application the orientation falls back to 3, the member's initial value.
    orientation_ = pf::Application::shared() ? pf::Application::shared()->statusBarOrientation() : 3;
    // What the first frame does not show waits for it: the main loop's first
    // turn draws it, then runs what is posted now.
    // A later launch (tests launch again) drops what this one left unstarted.
    const bool startStage = gStartStage > 0;
    // The posted work captures copies and not the delegate, so it stays valid after the delegate
    // is gone. If launch 1 posts its work and launch 2 begins before the loop turns, 1 no longer
    // equals gLaunches and only launch 2's work runs.
    const int launch = ++gLaunches;
    pf::RunLoop::main().post([startStage, launch] {
        if (launch == gLaunches) startAfterFirstFrame(startStage);
    });
}

void AppDelegate::startAfterFirstFrame(bool startStage) {
    // The menus after the run play the music the skipped title would have loaded.
    if (startStage) SoundManager::sharedSoundManager()->preloadMainMenuSound();
    V15Analytics::sharedClass()->sendLogBasic(1);
    TallyAnalytics::startSession(kl::kAnalyticsKey);
    OfferWallConnect::requestOfferWallConnect(kl::kOfferWallAppId, kl::kOfferWallSecret);
    ThreadFileDownloader::threadFileDownloader();
    kl::startRewardsDemo();
}

// ---------------------------------------------------------------- lifecycle

void AppDelegate::willResignActive(pf::Application*) {
    // Losing focus only pauses the director. Its animation stops later, in didEnterBackground, if
    // the game really leaves the screen.
    CCDirector::sharedDirector()->pause();
    V15Analytics::sharedClass()->sendLogBasic(2);
}

void AppDelegate::didBecomeActive(pf::Application*) {
    if (fbManager_ && fbManager_->facebook()) fbManager_->facebook()->extendAccessTokenIfNeeded();
    // A notification that arrived since the last move to the background is dropped here, message
    // and flag together. An older one has lost its freshness and is kept.
    if (gNotificationReceived && gNotificationFresh) {
        globalData::sharedClass()->clearNotiMsg();
        gNotificationReceived = false;
    }
    CCDirector::sharedDirector()->resume();
    V15ETMgr* mgr = KLETMgr::sharedMgr();
    V15EventTarget* game = mgr->getET(kETGame);
    V15EventTarget* ui = mgr->getET(kETGameUI);
    // A stage interrupted during play comes back with the options shown, but only if the game's
    // interface was accepting touches. In other states the game just resumes.
    if (game && ui && game->currentState() == kGameStatePlay && ui->isTouchEnabled()) KLETMgr::showOption();
    V15Util::resetInterval();
    gWasInBackground = false;
}

void AppDelegate::didReceiveMemoryWarning(pf::Application*) { CCDirector::sharedDirector()->purgeCachedData(); }

void AppDelegate::didEnterBackground(pf::Application* app) {
    // Remembered because willEnterForeground sets the status bar back to it.
    orientation_ = app->statusBarOrientation();
    // Saved now because the platform may end a background application without calling
    // willTerminate.
    globalData::sharedClass()->saveData();
    CCDirector::sharedDirector()->stopAnimation();
    gNotificationFresh = false;
    gWasInBackground = true;
}

void AppDelegate::willEnterForeground(pf::Application* app) {
    app->setApplicationIconBadgeNumber(0);
    app->setStatusBarOrientation(orientation_);
    // Undoes the stopAnimation of didEnterBackground. The pause from willResignActive lasts until
    // didBecomeActive.
    CCDirector::sharedDirector()->startAnimation();
    V15Analytics::sharedClass()->sendLogBasic(3);
    V15Util::resetInterval();
    // An account added in the system settings meanwhile shows on the open settings screen.
    if (V15Util::getVersion() >= 5.0f) {
        // Null when no settings screen is open, and then there is nothing to refresh.
        if (SocialStateListener* settings = SocialStateListener::openSettings()) {
            if (pf::TweetSheetViewController::canSendTweet())
                settings->setLogin_Twitter();
            else
                settings->setLogout_Twitter();
        }
    }
}

void AppDelegate::willTerminate(pf::Application*) {
    if (terminated_) return;  // the terminate path runs once
    // Set before the work below, so that a second call returns at once and the destructor does not
    // end the director again.
    terminated_ = true;
    // A use counted as the player left is kept.
    StorePrompt::waitForPendingCounts(2.0);
    globalData::sharedClass()->saveData();
    V15Analytics::sharedClass()->sendLogBasic(4);
    // The GL view leaves the window while the window still exists; the references to the
    // controller and the window go after that.
    if (EAGLView* view = CCDirector::sharedDirector()->openGLView()) view->removeFromSuperview();
    viewController_ = nullptr;
    window_ = nullptr;
    CCDirector::sharedDirector()->end();
    // The web engine's processes end before the game does, none cut off mid-message.
    pf::WebView::closeAll();
}

// The clock has jumped, so the next frame counts as zero time instead of moving the game on by the
// size of the jump.
void AppDelegate::significantTimeChange(pf::Application*) { CCDirector::sharedDirector()->setNextDeltaTimeZero(true); }

// ---------------------------------------------------------------- notifications and URLs

std::string AppDelegate::tokenText(const std::vector<uint8_t>& token) {
    std::string text;
    // Room for two hex digits and the terminating null.
    char byte[3];
    // Bytes after the 32nd are ignored. A shorter token gives a shorter text, for example 0x0a
    // 0xff gives "0aff", and an empty one gives an empty text.
    for (size_t i = 0; i < token.size() && i < 32; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", token[i]);
        text += byte;
    }
    return text;
}

void AppDelegate::didRegisterForRemoteNotifications(pf::Application*, const std::vector<uint8_t>& deviceToken) {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    // Stored and synchronized before requestToken, so that a request reading the stored token
    // finds the new one.
    defaults.setObject(pf::String::create(tokenText(deviceToken)), "Push");
    defaults.synchronize();
    V15Analytics::sharedClass()->requestToken();
}

void AppDelegate::didReceiveRemoteNotification(pf::Application* app, pf::Object* userInfo) {
    app->setApplicationIconBadgeNumber(0);
    auto* payload = pf::cast<pf::Dictionary>(userInfo);
    // A payload that is empty or no dictionary still clears the badge, but sets no flag and sends
    // no log record.
    if (!payload || payload->count() == 0) return;
    pf::Dictionary* aps = payload->dictionaryForKey("aps");
    pf::String* alert = aps ? aps->stringForKey("alert") : nullptr;
    std::string text = alert ? alert->str() : "";
    // A missing alert is passed as null and an empty one as an empty string, which keeps the two
    // apart. The pointer is to a local, so it is valid only during this method.
    globalData::sharedClass()->setNotiMsg(alert ? &text : nullptr);
    gNotificationReceived = true;
    gNotificationFresh = true;
    V15Analytics::sharedClass()->sendLogRunPushNotification(gWasInBackground ? 1 : 2);
}

bool AppDelegate::handleOpenURL(pf::Application*, const std::string& url) {
    // The manager is made in the launch sequence; a URL that arrives before then is refused with
    // false.
    if (!fbManager_ || !fbManager_->facebook()) return false;
    return fbManager_->facebook()->handleOpenURL(url);
}
