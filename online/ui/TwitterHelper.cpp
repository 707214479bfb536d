/*
 * The overload taking a score sets the sign-in flag in globalData, tells the settings listener if
 * there is one and builds the text. It then hands over to the overload taking a text, which alone
 * decides what to present. The flag is set before presentation because TwitterViewController reads
 * it when authentication finishes, to choose between closing itself and showing its editor.
 */
#include "online/ui/TwitterHelper.h"

#include <mutex>

#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "online/ui/SocialStateListener.h"
#include "online/ui/TwitterViewController.h"
#include "platform/foundation/Format.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ServicePanels.h"

TwitterHelper* TwitterHelper::sharedInstance() {
    static std::mutex lock;
    static TwitterHelper* instance = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!instance) instance = new TwitterHelper();
    return instance;
}

std::string TwitterHelper::scoreTweet(int score) {
    return pf::format("#Kesklunge\nRun or getbaked trying! I scored %d!!\n%s", score, kStoreLink);
}

void TwitterHelper::presentSendTweetSheetOnViewController(pf::ViewController* viewController, int newHighScore) {
    globalData* gd = globalData::sharedClass();
    std::string text;
    SocialStateListener* settings = SocialStateListener::openSettings();
    if (newHighScore == kSignIn) {
        gd->setIsTwitterLogin(true);
        text = "Login Successful\nPlease Go to the Menu...";
        if (settings) settings->setLogin_Twitter();
    } else {
        gd->setIsTwitterLogin(false);
        text = scoreTweet(gd->getGameScore());
        if (settings) settings->setLogout_Twitter();
    }
    presentSendTweetSheetOnViewController(viewController, text);
}

void TwitterHelper::presentSendTweetSheetOnViewController(pf::ViewController* viewController,
                                                          const std::string& initialText) {
    // If there is no key window either, the controller stays null: the alerts below can still
    // show, but nothing is presented.
    if (!viewController)
        if (pf::Window* window = pf::Window::keyWindow()) viewController = window->rootViewController();
    const double version = V15Util::getVersion();
    if (version >= 5.0) {
        if (!pf::TweetSheetViewController::canSendTweet()) {
            pf::AlertView::show("Notice", "Please go to the Settings and add your Twitter account.", "OK", {}, nullptr);
            return;
        }
        pf::Ref<pf::TweetSheetViewController> sheet = pf::make<pf::TweetSheetViewController>();
        sheet->setInitialText(initialText);
        if (viewController) viewController->presentModalViewController(sheet.get(), true);
        return;
    }
    pf::Ref<TwitterViewController> screen = pf::make<TwitterViewController>();
    screen->setModalTransitionStyle(pf::ViewController::CoverVertical);
    // Only versions below 5.0 get here, so 4.3 goes on to the game's own screen while 3.1 gets the
    // alert.
    if (version < 3.2) {
        pf::AlertView::show("Sorry for the Inconvenience",
                            "Tweeter does not support iOS 3.2 and lower. Please update iOS version.", "OK", {},
                            nullptr);
        return;
    }
    screen->setModalPresentationStyle(pf::ViewController::FormSheet);
    // The text must be set before presenting, since viewDidLoad copies it into the text view and
    // later changes to the suggestion would not reach the editor.
    screen->setTweetSuggested(initialText);
    if (viewController) viewController->presentModalViewController(screen.get(), true);
}
