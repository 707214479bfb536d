// The game's Facebook manager against the service stand-in: the stored
// sign-in, the URL-scheme check, the feed dialog's outcomes and the photo post.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/state/globalData.h"
#include "online/ui/FaceBookManager.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/View.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/online/helpers/OnlineFixture.h"

namespace {

// Upper limit in seconds for a wait; the loop ends earlier once its condition holds.
constexpr double kWait = 20;

// Writes callbacks down as text, so one comparison with a list checks their kind, call number,
// order and count together.
struct PostLog : ksfacebookProtocol {
    std::vector<std::string> events;
    void apiWillSuccess(int call) override { events.push_back("success " + std::to_string(call)); }
    void apiWillFail(int call) override { events.push_back("fail " + std::to_string(call)); }
};

// An empty string stands for "no alert is showing", which lets tests compare titles without a null
// check.
std::string alertTitle() {
    pf::AlertView* alert = pf::AlertView::visibleAlert();
    return alert ? alert->title() : std::string();
}

// Holds the key window and the manager under test. globalData is purged on both sides of a test,
// so stage, mode and menu state do not leak from one test into the next. The manager is not made
// in SetUp(): tests call start() themselves, after preparing the stored defaults or the bundle
// that initFB() looks at.
class FacebookManager : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
        window->makeKeyAndVisible();
        globalData::purgeSharedClass();
    }
    // Alerts go first and the manager is let go before the window its dialogs are shown in.
    void TearDown() override {
        pf::AlertView::dismissAll();
        manager = nullptr;
        window = nullptr;
        globalData::purgeSharedClass();
        OnlineTest::TearDown();
    }
    // Replaces any earlier manager, which is how a test imitates a new start of the game. Pointers
    // taken from the old manager, such as facebook(), must be fetched again afterwards.
    FaceBookManager* start() {
        manager = pf::make<FaceBookManager>();
        manager->initFB();
        return manager.get();
    }
    // Puts a session with an hour to live straight into the Facebook object, without a dialog or
    // callback URL. A test that needs the stored copy as well calls storeAuthData() itself.
    void signIn(const std::string& token) {
        manager->facebook()->setAccessToken(token);
        manager->facebook()->setExpirationDate(pf::Date::dateWithTimeIntervalSinceNow(3600));
        manager->facebook()->setLastAccessTokenUpdate(pf::Date::now());
    }
    pf::Ref<pf::Window> window;
    pf::Ref<FaceBookManager> manager;
};

TEST_F(FacebookManager, AStoredSignInIsRestoredUnlessItHasExpired) {
    // expiresIn counts seconds from now: 3600 is still valid and -60 ran out a minute ago. In the
    // third case no expiry is stored, so its 3600 is unused, and a token without a date must not
    // count as a session.
    struct Case {
        double expiresIn;
        bool withExpiry, valid;
    } cases[] = {{3600, true, true}, {-60, true, false}, {3600, false, false}};
    for (const Case& c : cases) {
        pf::UserDefaults& d = pf::UserDefaults::standard();
        d.setObject(pf::String::create("stored"), FaceBookManager::kAccessTokenKey);
        // The defaults outlive a pass of the loop, so the case without an expiry has to remove the
        // date written by the case before it. Otherwise it would be refused for the old -60 date
        // and not for the missing one.
        if (c.withExpiry)
            d.setObject(pf::Date::dateWithTimeIntervalSinceNow(c.expiresIn), FaceBookManager::kExpirationDateKey);
        else
            d.removeObjectForKey(FaceBookManager::kExpirationDateKey);
        start();
        EXPECT_EQ(manager->facebook()->isSessionValid(), c.valid) << c.expiresIn << c.withExpiry;
        EXPECT_EQ(alertTitle(), "");  // the bundle declares the scheme
    }
    // A sign-in through the callback URL is stored with its expiry; sign-out forgets it.
    ASSERT_TRUE(manager->facebook()->handleOpenURL("fb100000000000001://authorize#access_token=new&expires_in=600"));
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey(FaceBookManager::kAccessTokenKey)->str(), "new");
    auto* stored = pf::cast<pf::Date>(pf::UserDefaults::standard().objectForKey(FaceBookManager::kExpirationDateKey));
    ASSERT_NE(stored, nullptr);
    // The date is computed from expires_in=600 when the URL is handled, so a few seconds may have
    // gone by; 5 are allowed.
    EXPECT_NEAR(stored->timeIntervalSinceNow(), 600, 5);
    manager->facebook()->logout();
    EXPECT_EQ(pf::UserDefaults::standard().objectForKey(FaceBookManager::kAccessTokenKey), nullptr);
    EXPECT_EQ(pf::UserDefaults::standard().objectForKey(FaceBookManager::kExpirationDateKey), nullptr);
}

// A token that does not expire (no "expires_in") is kept with the progress
// saved after it, and both come back at the next start.
TEST_F(FacebookManager, ASignInThatDoesNotExpireIsKeptWithTheProgressSavedAfterIt) {
    kl::ScopedDataHome home;
    // A missing expires_in and a value of 0 must both mean "does not expire".
    for (const char* callback : {"fb100000000000001://authorize#access_token=forever",
                                 "fb100000000000001://authorize#access_token=forever&expires_in=0"}) {
        start();
        ASSERT_TRUE(manager->facebook()->handleOpenURL(callback));
        globalData::sharedClass()->setMenuState(3, true);  // saves

        pf::UserDefaults::resetStandardUserDefaults();  // the next start reads the file
        // Dropping globalData as well as the defaults makes the next read come from what was
        // saved, not from the object still in memory.
        globalData::purgeSharedClass();
        EXPECT_TRUE(globalData::sharedClass()->getMenuState(3)) << callback;
        start();
        EXPECT_EQ(manager->facebook()->accessToken(), "forever") << callback;
        ASSERT_NE(manager->facebook()->expirationDate(), nullptr);
        // The date has been through the file and is a different object, so the times are compared
        // and not the pointers.
        EXPECT_EQ(manager->facebook()->expirationDate()->timeIntervalSince1970(),
                  Facebook::distantFuture()->timeIntervalSince1970());
        EXPECT_TRUE(manager->facebook()->isSessionValid());
        // Clears the token and the menu state, so the second callback cannot pass on what the
        // first one left behind.
        manager->facebook()->logout();
        globalData::sharedClass()->setMenuState(3, false);
    }
}

TEST_F(FacebookManager, AManifestWithoutTheSchemeGivesTheSetupAlert) {
    // Builds the nested shape of an Info.plist: CFBundleURLTypes holds one dictionary, whose
    // CFBundleURLSchemes lists the given names.
    auto manifest = [](const std::vector<std::string>& schemes) {
        pf::Dictionary* info = pf::Dictionary::create();
        pf::Array* list = pf::Array::create();
        for (const std::string& s : schemes) list->addObject(pf::String::create(s));
        pf::Dictionary* type = pf::Dictionary::create();
        type->setObject(list, "CFBundleURLSchemes");
        info->setObject(pf::Array::arrayWithObjects({type}), "CFBundleURLTypes");
        return info;
    };
    EXPECT_TRUE(FaceBookManager::hasURLScheme(manifest({"fb100000000000001"})));
    EXPECT_TRUE(FaceBookManager::hasURLScheme(manifest({"fb100000000000001", "other"})));
    // The scheme has to be first in the list; the same two names in the other order are accepted
    // above.
    EXPECT_FALSE(FaceBookManager::hasURLScheme(manifest({"other", "fb100000000000001"})));
    // A shortened form of the scheme does not match.
    EXPECT_FALSE(FaceBookManager::hasURLScheme(manifest({"fb1000"})));
    EXPECT_FALSE(FaceBookManager::hasURLScheme(manifest({})));
    EXPECT_FALSE(FaceBookManager::hasURLScheme(pf::Dictionary::create()));
    EXPECT_FALSE(FaceBookManager::hasURLScheme(nullptr));

    // Has to be in place before start(), since initFB() does the scheme check and raises the
    // alert.
    kl::TempBundle empty;  // no Info.plist
    start();
    ASSERT_EQ(alertTitle(), "Setup Error");
    EXPECT_EQ(pf::AlertView::visibleAlert()->message(),
              "Invalid or missing URL scheme. You cannot run the app until you set up a valid URL scheme in your "
              ".plist.");
    EXPECT_NE(manager->facebook(), nullptr);  // the game goes on
}

TEST_F(FacebookManager, TheFeedDialogCarriesTheStageAndMapsItsOutcome) {
    start();
    signIn("token-1");
    globalData* gd = globalData::sharedClass();
    gd->setSelectStage(2);
    gd->setIsInfinity(false);
    manager->apiDialogFeedUser();
    // apiDialogFeedUser() leaves its call number, 9, in currentAPICall().
    EXPECT_EQ(manager->currentAPICall(), 9);
    FBDialog* dialog = manager->facebook()->fbDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog's parameters combine the feed's own texts with the app id, token and redirect
    // address needed to open it.
    pf::Dictionary* p = dialog->params();
    EXPECT_EQ(p->stringForKey("name")->str(), "I just scored 0 in Kesklunge.");
    EXPECT_NE(p->stringForKey("description")->str().find("stage 2"), std::string::npos);
    EXPECT_NE(p->stringForKey("actions")->str().find("\"name\":\"Get Kesklunge\""), std::string::npos);
    EXPECT_EQ(p->stringForKey("api_key")->str(), FaceBookManager::kAppId);
    EXPECT_EQ(p->stringForKey("app_id")->str(), FaceBookManager::kAppId);
    EXPECT_EQ(p->stringForKey("access_token")->str(), "token-1");
    EXPECT_EQ(p->stringForKey("sdk")->str(), "2");
    EXPECT_EQ(p->stringForKey("redirect_uri")->str(), "fbconnect://success");
    EXPECT_EQ(p->stringForKey("caption")->str(), " ");
    EXPECT_NE(dialog->serverURL().find("/fb/m/dialog/feed"), std::string::npos);

    // The endless mode takes entry 5 whatever stage was chosen.
    gd->setIsInfinity(true);
    gd->setSelectStage(1);
    EXPECT_EQ(manager->getFeedObject()->params()->stringForKey("description")->str(),
              "Running through the night market and down the endless road. Can you beat my score?");

    // Pairs a redirect with the alert title it must lead to. A cancel stays silent unless it
    // carries an error code, in which case it is reported as a failure.
    struct Case {
        const char* redirect;
        const char* alert;
    } cases[] = {
        {"fbconnect://success?post_id=1_2", "Facebook Feed successful"},
        {"fbconnect://cancel", ""},
        {"fbconnect://cancel?error_code=100&error_msg=Invalid", "Feed unsuccessful"},
        // Static content of the service closes nothing and reports nothing.
        {"http://127.0.0.1:1/fb/static/rsrc.js", ""},
    };
    pf::ServiceDirectory::shared().reset();
    pf::ServiceDirectory::shared().loadFile("/nonexistent");  // pages cannot load: no web engine needed
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirect);
        manager->apiDialogFeedUser();
        FBDialog* d = manager->facebook()->fbDialog();
        // Hands the redirect to the dialog directly, as if its page had navigated there. The
        // outcome is checked at once, without turning the run loop in between.
        d->webViewShouldStartLoadWithRequest(nullptr,
                                             pf::URLRequest::requestWithURL(pf::URL::URLWithString(c.redirect)),
                                             pf::WebViewNavigationType::Other);
        EXPECT_EQ(alertTitle(), c.alert);
        // rfind with position 0 is a "starts with" test: the three fbconnect addresses must
        // dismiss the dialog, the static one must leave it open.
        EXPECT_EQ(d->isDismissed(), std::string(c.redirect).rfind("fbconnect", 0) == 0);
        // A title left over from this case would otherwise be read as the result of the next.
        pf::AlertView::dismissAll();
    }
    // Unreachable, the dialog fails as a feed failure.
    manager->apiDialogFeedUser();
    // Here no redirect is handed in; the failed page load reports through the run loop, so the
    // test has to wait for it.
    ASSERT_TRUE(kl::runLoopUntil([] { return !alertTitle().empty(); }, kWait));
    EXPECT_EQ(alertTitle(), "Feed unsuccessful");
    EXPECT_EQ(pf::AlertView::visibleAlert()->message(), "Please try again!");
}

TEST_F(FacebookManager, APhotoPostReportsToItsDelegate) {
    start();
    PostLog log;
    manager->setDelegate(&log);
    signIn("token-1");
    // 8 x 8 pixels at 4 bytes each make the 256 bytes.
    pf::Image* picture = pf::Image::imageWithRGBA(8, 8, std::vector<uint8_t>(256, 120), true);
    // The description holds a backslash followed by "n", two characters, and the message checked
    // below must have a real line break in that place.
    manager->apiGraphUserPhotosPost(picture, "Paper Crown", "Folded from\\nan old map.");
    ASSERT_TRUE(kl::runLoopUntil([&] { return !log.events.empty(); }, kWait));
    // Exactly one callback, carrying the photo post's call number, 20.
    EXPECT_EQ(log.events, std::vector<std::string>{"success 20"});
    auto got = server.received("/fb/graph/me/photos");
    ASSERT_EQ(got.size(), 1u);
    // Compares the start of the message alone; whatever follows the promotional lines is left
    // open.
    EXPECT_EQ(got[0].param("message").rfind("Paper Crown\n\nFolded from\nan old map.\nJOIN THE FIGHT!\n"
                                            "Kesklunge, the greatest escape game on the iOS!\n",
                                            0),
              0u);
    EXPECT_EQ(manager->userPermissions(), nullptr);  // the reply has no "data"

    // An expired session: the post fails, the session ends with its alert, the stored sign-in goes.
    log.events.clear();
    // signIn() sets an expiry an hour ahead, so by its date the session still looks valid, and it
    // is the service's answer that must end it.
    signIn("expired-token");
    // Stores the sign-in first, so that the check for its removal at the end has something to
    // prove.
    manager->storeAuthData("expired-token", manager->facebook()->expirationDate());
    manager->apiGraphUserPhotosPost(picture, "t", "d");
    ASSERT_TRUE(kl::runLoopUntil([&] { return !log.events.empty(); }, kWait));
    EXPECT_EQ(log.events, std::vector<std::string>{"fail 20"});
    EXPECT_FALSE(manager->facebook()->isSessionValid());
    EXPECT_EQ(alertTitle(), "Auth Exception");
    EXPECT_EQ(pf::UserDefaults::standard().objectForKey(FaceBookManager::kAccessTokenKey), nullptr);
}

// The sign-in and feed dialogs on the real web engine, against the stand-in's pages.
TEST_F(FacebookManager, SignInAndFeedThroughTheWebDialogs) {
    constexpr double kPageWait = 90;  // the engine's processes start slowly on a busy machine
    start();
    Facebook* fb = manager->facebook();
    fb->authorize({"read_stream", "publish_stream", "offline_access"});
    FBDialog* login = fb->loginDialog();
    ASSERT_NE(login, nullptr);
    ASSERT_NE(login->webView(), nullptr);
    EXPECT_EQ(login->superview(), window.get());
    // The title shows that the page has loaded; the script below needs its "allow" button to
    // exist.
    ASSERT_TRUE(kl::runLoopUntil([&] { return login->title() == "Log In"; }, kPageWait));
    // Safe to index now, because the loaded page means the request has reached the server. The
    // permissions arrive as one list joined by commas, in the order given.
    EXPECT_EQ(server.received("/fb/m/dialog/oauth")[0].param("scope"), "read_stream,publish_stream,offline_access");
    login->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('allow').click();");
    // The click returns before the sign-in is done; the session becomes valid once the dialog has
    // handled the redirect that follows.
    ASSERT_TRUE(kl::runLoopUntil([&] { return fb->isSessionValid(); }, kPageWait));
    // The expiry must lie more than 59 days ahead, that is 5,097,600 seconds.
    EXPECT_GT(fb->expirationDate()->timeIntervalSinceNow(), 59 * 24 * 3600.0);
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey(FaceBookManager::kAccessTokenKey)->str(), fb->accessToken());
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey("FaceBookState")->str(), "login");

    globalData::sharedClass()->setSelectStage(3);
    manager->apiDialogFeedUser();
    FBDialog* feed = fb->fbDialog();
    ASSERT_NE(feed, nullptr);
    // Waits for the feed page as for the sign-in page, since its "publish" button is clicked by
    // script next.
    ASSERT_TRUE(kl::runLoopUntil([&] { return feed->title() == "Post to Wall"; }, kPageWait));
    EXPECT_EQ(alertTitle(), "");  // the page's static content is no success
    feed->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('publish').click();");
    // No alert was showing before the click, so the first title to appear belongs to the published
    // post.
    ASSERT_TRUE(kl::runLoopUntil([] { return !alertTitle().empty(); }, kPageWait));
    EXPECT_EQ(alertTitle(), "Facebook Feed successful");
    EXPECT_TRUE(feed->isDismissed());
}

}  // namespace
