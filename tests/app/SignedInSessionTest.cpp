// A whole signed-in session of the game against the service stand-in:
// Facebook, Twitter, rewards, analytics, a pushed device token and a purchase.
// None of the tokens, secrets, receipts or the device's address those bring
// reaches the log, and every file that holds one is readable by its owner only.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/RewardsDemo.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/director/CCDirector.h"
#include "framework/V15ETMgr.h"
#include "framework/V15Util.h"
#include "framework/state/globalData.h"
#include "online/ui/FaceBookManager.h"
#include "online/ui/KeskIAPDelegate.h"
#include "online/ui/TwitterViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/net/URLConnection.h"
#include "platform/store/PaymentQueue.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "rewards/manager/KPManager.h"
#include "services/analytics/TallyAnalytics.h"
#include "social/SA_OAuthTwitterEngine.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/app/HeadlessApp.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tools/standin/routes/Twitter.h"

namespace {

namespace tw = standin::twitter;

constexpr double kWait = 30;
constexpr const char* kPushToken = "5a17e0c19b2d4f6a8c3e5b7d9f1a2c4e6b8d0f2a4c6e8b0d2f4a6c8e0b2d4f6a";

// The value of `name` in a form-encoded text.
std::string field(const std::string& form, const std::string& name) {
    const size_t at = ("&" + form).find("&" + name + "=");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 1;
    return form.substr(start, form.find('&', start) - start);
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps the receipt of every purchase the store completes.
struct Receipts : pf::PaymentTransactionObserver {
    std::vector<std::string> kept;
    void paymentQueueUpdatedTransactions(pf::PaymentQueue*, const std::vector<pf::PaymentTransaction*>& list) override {
        for (pf::PaymentTransaction* t : list)
            if (!t->transactionReceipt().empty()) kept.push_back(t->transactionReceipt());
    }
};

class SignedInSession : public testing::Test {
protected:
    void SetUp() override {
        oldMask_ = ::umask(022);  // files anyone may read unless made private
        ASSERT_TRUE(kl::pointServicesAt(server));
        kl::withoutInterstitials(server);
        ::setenv("KL_DEVICE_TOKEN", kPushToken, 1);
        kl::setRewardsDemo(true);
        V15ETMgr::purgeSharedV15AniMgr();
        globalData::purgeSharedClass();
        AppDelegate::resetFlags();
        delegate_ = std::make_unique<AppDelegate>();
        app_ = pf::Application::createHeadless(delegate_.get());
    }
    void TearDown() override {
        pf::AlertView::dismissAll();
        if (app_) pf::Application::purgeSharedApplication();
        TallyAnalytics::waitForUploads(5.0);
        KPManager::setSharedManager(nullptr);
        kl::setRewardsDemo(false);
        ::unsetenv("KL_DEVICE_TOKEN");
        delegate_.reset();
        kl::purgeGameSingletons();
        KeskIAPDelegate::purgeSharedKeskIAPDelegate();
        pf::PaymentQueue::purgeDefaultQueue();
        kl::releaseServices(server);
        ::umask(oldMask_);
    }

    bool waitFor(const std::function<bool()>& done) { return kl::runLoopUntil(done, kWait); }
    // Turns the main run loop until the stand-in has had a request under the prefix.
    bool arrived(std::string_view prefix) {
        return waitFor([&] { return !server.received(prefix).empty(); });
    }

    // The player allows the stand-in's sign-in page; the browser hands its
    // redirect back to the game.
    std::string signInToFacebook() {
        const std::string page =
            server.httpBase() + "fb/m/dialog/oauth?client_id=100000000000001&redirect_uri=fbconnect%3A%2F%2Fsuccess";
        pf::URLResponse* response = nullptr;
        pf::Data* body = pf::URLConnection::sendSynchronousRequest(
            pf::URLRequest::requestWithURL(pf::URL::URLWithString(page)), &response, nullptr);
        const std::string html = body ? std::string(body->view()) : "";
        const size_t at = html.find("#access_token=");
        if (at == std::string::npos) return {};
        const std::string token = html.substr(at + 14, html.find('&', at) - at - 14);
        app_->injectOpenURL("fb100000000000001://authorize#access_token=" + token + "&expires_in=5184000");
        return token;
    }

    LogCapture log;
    kl::ScopedDataHome home;
    kl::ScopedBundle bundle{kl::bundleDir()};
    standin::Standin server{kl::httpOnlyStandin()};
    std::unique_ptr<AppDelegate> delegate_;
    pf::Application* app_ = nullptr;
    mode_t oldMask_ = 0;
};

TEST_F(SignedInSession, NoTokenSecretOrReceiptReachesTheLogAndTheirFilesAreTheOwnersAlone) {
    std::vector<std::string> secrets = {kPushToken};
    // A device without the configured interface has no address to keep out.
    if (const std::string mac = getMacAddressString(); !mac.empty()) secrets.push_back(mac);
    const size_t deviceSecrets = secrets.size();

    // The pushed device token reaches the push service; analytics uploads.
    ASSERT_TRUE(arrived("/push/"));
    ASSERT_TRUE(arrived("/analytics/"));

    // Rewards: a session, an unlocked achievement and its banner (which the
    // service hears of).
    ASSERT_TRUE(arrived("/rewards/1.0/event/save"));
    for (const standin::Received& r : server.received("/rewards/1.0/"))
        if (!r.param("session_token").empty()) secrets.push_back(r.param("session_token"));
    ASSERT_GT(secrets.size(), deviceSecrets);

    // Facebook: signed in, then a photo posted with the token.
    const std::string fbToken = signInToFacebook();
    ASSERT_FALSE(fbToken.empty());
    secrets.push_back(fbToken);
    FaceBookManager* fb = delegate_->fbManager();
    ASSERT_TRUE(fb && fb->facebook()->isSessionValid());
    fb->apiGraphUserPhotosPost(pf::Image::imageWithRGBA(8, 8, std::vector<uint8_t>(256, 120), true), "Stage 1",
                               "cleared");
    ASSERT_TRUE(arrived("/fb/graph/me/photos"));

    // Twitter: the OAuth sign-in as the game keeps it, then a status.
    pf::Ref<TwitterViewController> signer = pf::make<TwitterViewController>();
    pf::Ref<SA_OAuthTwitterEngine> engine = pf::make<SA_OAuthTwitterEngine>();
    engine->initOAuthWithDelegate(signer.get());
    engine->setConsumerKey(tw::kConsumerKey);
    engine->setConsumerSecret(tw::kConsumerSecret);
    engine->requestRequestToken();
    ASSERT_TRUE(engine->requestToken() && !engine->requestToken()->key.empty());
    secrets.push_back(engine->requestToken()->key);
    secrets.push_back(engine->requestToken()->secret);
    engine->setPin(tw::grant(server, engine->requestToken()->key));
    engine->requestAccessToken();
    pf::String* authData = pf::UserDefaults::standard().stringForKey("authData");
    ASSERT_NE(authData, nullptr);
    secrets.push_back(field(authData->str(), "oauth_token"));
    secrets.push_back(field(authData->str(), "oauth_token_secret"));
    engine->sendUpdate(pf::String::create("Stage 1 cleared"));
    ASSERT_TRUE(waitFor([&] { return !tw::statuses(server).empty(); }));

    // A purchase in the store, approved.
    Receipts receipts;
    pf::PaymentQueue* queue = pf::PaymentQueue::defaultQueue();
    queue->addTransactionObserver(&receipts);
    queue->setAnswer(pf::PaymentQueue::Answer::Approve);
    KeskIAPDelegate* shop = KeskIAPDelegate::sharedKeskIAPDelegate();
    shop->requestProduct();
    ASSERT_TRUE(waitFor([&] { return !shop->hlPurchaser()->productDict().empty(); }));
    shop->purchaseProductWithKey(std::string(KeskIAPDelegate::kProductPrefix) + ".iap13");
    ASSERT_TRUE(waitFor([&] { return !receipts.kept.empty() && queue->transactions().empty(); }));
    queue->removeTransactionObserver(&receipts);
    secrets.insert(secrets.end(), receipts.kept.begin(), receipts.kept.end());

    // The player leaves: everything is saved.
    app_->injectResignActive();
    app_->injectEnterBackground();
    pf::Application::purgeSharedApplication();
    app_ = nullptr;
    TallyAnalytics::waitForUploads(5.0);

    for (const std::string& secret : secrets) {
        ASSERT_GE(secret.size(), 6u);
        for (const std::string& line : log.lines)
            EXPECT_EQ(line.find(secret), std::string::npos) << "\"" << secret << "\" in the log: " << line;
    }
    bool preferencesHoldSecrets = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string text = fileText(entry.path());
        for (const std::string& secret : secrets) {
            if (text.find(secret) == std::string::npos) continue;
            struct stat st {};
            ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 077, 0u) << entry.path() << " holds \"" << secret << "\"";
            preferencesHoldSecrets |= entry.path().filename() == "preferences.plist";
        }
    }
    EXPECT_TRUE(preferencesHoldSecrets);
}

}  // namespace
