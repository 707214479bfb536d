// The game's web pages on the https stand-in, its authority given as
// --services-ca gives it: the Facebook feed dialog and an ad page whose
// picture comes from the services load. With another authority given, the
// dialog fails with a certificate error and no page of theirs reaches the
// server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/ServiceDirectory.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Application.h"
#include "services/ads/CrossBanner.h"
#include "social/FBDialog.h"
#include "social/Facebook.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tools/standin/Standin.h"

namespace {

constexpr double kPagesWait = 90;  // the web engine starts slowly on a busy machine

// Keeps the dialog's callbacks in the order they arrive, an error as its decimal code. Comparing
// the whole vector thus checks what was reported and that nothing else was.
struct FeedDialogLog : FBDialogDelegate {
    std::vector<std::string> events;
    void dialogDidComplete(FBDialog*) override { events.push_back("complete"); }
    void dialogDidNotComplete(FBDialog*) override { events.push_back("notComplete"); }
    void dialogDidFailWithError(FBDialog*, pf::Error* e) override { events.push_back(std::to_string(e->code())); }
};

struct NoSession : FBSessionDelegate {};
struct AdLog : CrossBannerDelegate {
    bool none = false;
    void didReturnWithNoInterstitial() override { none = true; }
};
class NoAppDelegate : public pf::ApplicationDelegate {};

class PrivateAuthority : public kl::StandinTest {
protected:
    // Both tests get the same services base, the https address of `secure`; they differ only in
    // the authority file they set before the first load.
    void SetUp() override {
        kl::StandinTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_GT(secure.httpsPort(), 0) << secure.error();
        ASSERT_GT(stranger.httpsPort(), 0) << stranger.error();
        ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(secure.httpsBase()));
        app = pf::Application::createHeadless(&appDelegate);
        window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
        window->makeKeyAndVisible();
        fb = pf::make<Facebook>();
        fb->initWithAppId("100000000000001", &session);
        ads = CrossBanner::sharedCrossBanner();
        ads->setAppId("4b6c3e9a1f20d5c8e7a1b2c3");
        ads->setAppSignature("9e1d4c7b2a5f8e3d6c9b0a1f4e7d2c5b8a3f6e9d");
        ads->setDelegate(&adLog);
    }
    // The default CA file outlives a test, so it is put back first. The dialog, the ad pages and
    // the application hold pointers to members of this fixture; they are dropped here, while those
    // members still exist.
    void TearDown() override {
        pf::URLConnection::setDefaultCAFile("");
        secure.releaseStalls();
        fb = nullptr;
        CBBasicAnimation::removeAll();
        CrossBanner::purgeSharedCrossBanner();
        CBDefaultViewController::purgeSharedController();
        window.reset();
        pf::Application::purgeSharedApplication();
        kl::StandinTest::TearDown();
    }
    bool waitFor(const std::function<bool()>& done) { return kl::runLoopUntil(done, kPagesWait); }
    // The newest ad page, or null when there is none. The pointer is borrowed from the page list,
    // so callers ask again on each turn of the wait instead of keeping it.
    CBView* adPage() const { return ads->pages().empty() ? nullptr : ads->pages().back().get(); }

    // `secure` answers the requests; `stranger` is up only to lend its CA file, which did not sign
    // the certificate of `secure`.
    standin::Standin secure, stranger;
    NoAppDelegate appDelegate;
    pf::Application* app = nullptr;
    pf::Ref<pf::Window> window;
    NoSession session;
    pf::Ref<Facebook> fb;
    CrossBanner* ads = nullptr;
    AdLog adLog;
};

TEST_F(PrivateAuthority, TheServicesPagesLoadWithTheirOwnAuthority) {
    pf::URLConnection::setDefaultCAFile(secure.caFile());
    FeedDialogLog dialog;
    fb->dialog("feed", &dialog);
    FBDialog* feed = fb->fbDialog();
    ASSERT_NE(feed, nullptr);
    // Any callback ends the wait too, so a failed load shows in the checks below at once and not
    // after the full 90 seconds.
    ASSERT_TRUE(waitFor([&] { return feed->title() == "Post to Wall" || !dialog.events.empty(); }));
    EXPECT_EQ(feed->title(), "Post to Wall");
    EXPECT_EQ(dialog.events, std::vector<std::string>{});
    ASSERT_EQ(secure.received("/fb/m/dialog/feed").size(), 1u);
    EXPECT_EQ(secure.received("/fb/m/dialog/feed")[0].scheme, "https");

    // The ad page comes as text; its picture from the services' server.
    ads->install();
    ads->loadInterstitial("slow");
    ASSERT_TRUE(waitFor([&] { return adPage() && adPage()->state() == CBView::kStateShown; }));
    // The page can be shown before its picture is asked for, so the request has a wait of its own.
    ASSERT_TRUE(waitFor([&] { return !secure.received("/ads/pixel.png").empty(); }));
    EXPECT_EQ(secure.received("/ads/pixel.png")[0].scheme, "https");
}

TEST_F(PrivateAuthority, AnotherAuthorityLoadsNothing) {
    pf::URLConnection::setDefaultCAFile(stranger.caFile());
    FeedDialogLog dialog;
    fb->dialog("feed", &dialog);
    ASSERT_TRUE(waitFor([&] { return !dialog.events.empty(); }));
    // Exactly one entry: the error came once, with neither a "complete" nor a "notComplete" beside
    // it.
    EXPECT_EQ(dialog.events, std::vector<std::string>{std::to_string(pf::URLErrorServerCertificateUntrusted)});
    ads->install();
    ads->loadInterstitial("slow");
    // A failed ad load ends in the delegate's "no interstitial" call, which is the only sign there
    // is to wait for, as no page appears.
    ASSERT_TRUE(waitFor([&] { return adLog.none; }));
    EXPECT_EQ(adPage(), nullptr);
    // Asked without a path, this counts requests of every kind: the refused handshake let neither
    // the dialog's nor the ad's through.
    EXPECT_EQ(secure.received().size(), 0u);
}

}  // namespace
