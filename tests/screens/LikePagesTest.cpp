// The like pages on the real web view against the stand-in's pages: the
// Facebook like dialog the earlier stage select opens, and the script alerts
// of the like overlay's pages.
#include <gtest/gtest.h>

#include <string>

#include "framework/state/globalData.h"
#include "online/ui/FBLikeDialog.h"
#include "online/ui/LikeViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/web/WebView.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tests/screens/RoadFixture.h"
#include "tools/standin/Standin.h"

namespace {

class LikePages : public ScreenRoad {
protected:
    void beforeStart() override {
        ASSERT_TRUE(kl::pointServicesAt(server));
        kl::withoutInterstitials(server);
    }
    void TearDown() override {
        pf::AlertView::dismissAll();
        ScreenRoad::TearDown();
        kl::releaseServices(server);
    }
    // The like dialog on the window that has not been closed, the newest first.
    static FBLikeDialog* openDialog() {
        const auto& views = pf::Window::keyWindow()->subviews();
        for (auto it = views.rbegin(); it != views.rend(); ++it)
            if (auto* d = pf::cast<FBLikeDialog>(it->get()); d && !d->isDismissed()) return d;
        return nullptr;
    }
    bool loaded(FBDialog* dialog, const char* title) {
        return framesUntil([&] { return dialog->title() == title; });
    }
    static void click(pf::WebView* web, const char* id) {
        web->stringByEvaluatingJavaScriptFromString(std::string("document.getElementById('") + id + "').click()");
    }
    static bool navigate(FBLikeDialog* dialog, const char* url) {
        return dialog->webViewShouldStartLoadWithRequest(
            nullptr, pf::URLRequest::requestWithURL(pf::URL::URLWithString(url)), pf::WebViewNavigationType::Other);
    }
    // The alert on screen is untitled with the message and "OK"; then answered.
    static ::testing::AssertionResult answerAlert(const std::string& message) {
        pf::AlertView* alert = pf::AlertView::visibleAlert();
        if (!alert) return ::testing::AssertionFailure() << "no alert";
        const std::string title = alert->title(), text = alert->message();
        const auto buttons = alert->buttonTitles();
        alert->dismissWithClickedButtonIndex(0);
        if (title.empty() && text == message && buttons == std::vector<std::string>{"OK"})
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "alert \"" << title << "\" / \"" << text << "\" with " << buttons.size() << " buttons";
    }
    menuET* menu() { return static_cast<menuET*>(V15ETMgr::sharedMgr()->getET(kETStageSelect)); }

    standin::Standin& server = kl::suiteStandin();
};

TEST_F(LikePages, TheMakersPageOpensTheFifthStageAndItsCloseButtonEndsIt) {
    useFormerStageSelect();
    toTitle();
    reserve(kETStageSelect);
    seconds(0.7);
    globalData* gd = globalData::sharedClass();
    ASSERT_FALSE(gd->getMenuState(4));
    ASSERT_TRUE(menu()->banner(1008)->stageLocked());

    menu()->setLikeDialogFinal();
    FBLikeDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FBLikeDialog::likePageKind(), FBLikeDialog::kMakerPage);
    EXPECT_EQ(dialog->loadingURL(), server.httpBase() + "kesklunge/likepage/loginlike.html");
    ASSERT_TRUE(loaded(dialog, "Kesklunge"));

    // Only "myapp:myfunction:0" is the like; other "myapp" URLs are refused,
    // every other URL loads.
    const std::pair<const char*, bool> urls[] = {
        {"http://127.0.0.1:1/page.html", true}, {"about:blank", true},       {"myapp:other:0", false},
        {"myapp:myfunction:1", false},          {"myapp:myfunction", false},
    };
    for (const auto& [url, loads] : urls) EXPECT_EQ(navigate(dialog, url), loads) << url;
    EXPECT_FALSE(gd->getMenuState(4));

    // The page's like link: the stage opens, the lock goes, the dialog stays.
    click(dialog->webView(), "like");
    ASSERT_TRUE(framesUntil([&] { return gd->getMenuState(4); }));
    EXPECT_FALSE(menu()->banner(1008)->stageLocked());
    EXPECT_FALSE(dialog->isDismissed());

    // Closing gives the screen its touches and its scrolling back.
    menu()->setIsTouchEnabled(false);
    pf::Ref<FBLikeDialog> keep(dialog);
    dialog->closeButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    EXPECT_TRUE(dialog->isDismissed());
    EXPECT_TRUE(menu()->isTouchEnabled());
    EXPECT_TRUE(menu()->scrollView()->isScrollEnabled());
    seconds(0.5);  // faded out
    EXPECT_EQ(dialog->superview(), nullptr);
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(LikePages, TheProductsPageLeadsOnToTheMakersPage) {
    toStageSelect();
    // The service's sign-in ends on its "XD Proxy" page: the maker's page takes over.
    pf::Ref<FBLikeDialog> product = FBLikeDialog::likeDialog(FBLikeDialog::productPageURL());
    EXPECT_EQ(FBLikeDialog::likePageKind(), FBLikeDialog::kProductPage);
    product->show();
    ASSERT_TRUE(loaded(product.get(), "Kesklunge"));
    click(product->webView(), "like");
    ASSERT_TRUE(framesUntil([&] { return product->isDismissed(); }));
    EXPECT_EQ(product->superview(), nullptr);
    pf::String* state = pf::UserDefaults::standard().stringForKey("FaceBookState");
    EXPECT_EQ(state ? state->str() : "", "login");
    FBLikeDialog* maker = openDialog();
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(FBLikeDialog::likePageKind(), FBLikeDialog::kMakerPage);
    EXPECT_EQ(maker->loadingURL(), FBLikeDialog::makerPageURL());
    // The newer stage select under the same index re-reads its locks.
    ASSERT_TRUE(loaded(maker, "Kesklunge"));
    click(maker->webView(), "like");
    ASSERT_TRUE(framesUntil([&] { return globalData::sharedClass()->getMenuState(4); }));

    // An alert of the dialog takes it off the window once answered.
    pf::Ref<FBLikeDialog> answered(maker);
    maker->showAlert("Thank you!");
    ASSERT_TRUE(answerAlert("Thank you!"));
    EXPECT_EQ(answered->superview(), nullptr);

    // Closing the product's page opens the maker's page too.
    pf::Ref<FBLikeDialog> again = FBLikeDialog::likeDialog(FBLikeDialog::productPageURL());
    again->show();
    stageSelect()->setIsTouchEnabled(false);
    again->cancel();
    EXPECT_TRUE(again->isDismissed());
    EXPECT_TRUE(stageSelect()->isTouchEnabled());
    FBLikeDialog* next = openDialog();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->loadingURL(), FBLikeDialog::makerPageURL());
    next->cancel();
    seconds(0.5);
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(LikePages, ALikePagesScriptAlertShowsAsAnAlert) {
    toStageSelect();
    pf::Ref<LikeViewController> like = pf::make<LikeViewController>();
    like->show();
    ASSERT_EQ(like->contentView()->subviews().size(), 1u);
    auto* page = pf::cast<pf::WebView>(like->contentView()->subviews()[0].get());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(
        framesUntil([&] { return page->stringByEvaluatingJavaScriptFromString("document.title") == "Kesklunge"; }));
    page->stringByEvaluatingJavaScriptFromString("alert('Like Kesklunge first!')");
    EXPECT_TRUE(answerAlert("Like Kesklunge first!"));
    like->actionClose();
}

}  // namespace
