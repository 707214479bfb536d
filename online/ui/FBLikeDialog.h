// The like dialog on the Facebook client's web dialog: the product's page on
// the service's web host, or the maker's like-via-sign-in page. The page
// reports a given like by navigating to "myapp:myfunction:0", which opens the
// fifth stage and refreshes the locks of the screen under the stage select's
// index. It stands with the game's online parts rather than with the client,
// for it opens a stage and talks to that screen.
#pragma once

#include <string>

#include "platform/foundation/Selector.h"
#include "platform/ui/AlertView.h"
#include "social/FBDialog.h"

// The earlier stage select as the like dialog reaches it (under index 4).
class LikeDialogScreen {
public:
    virtual ~LikeDialogScreen() = default;
    // Re-reads the stage locks.
    virtual void imageSetting() = 0;
    virtual void setScrollEnabled(bool on) = 0;
};

class FBLikeDialog : public FBDialog, public pf::AlertViewDelegate {
public:
    PF_CLASS(FBLikeDialog)
    // Which like page was opened last (process-wide).
    enum { kProductPage = 0, kMakerPage = 1 };
    static constexpr const char* kMakerPagePath = "kesklunge/likepage/loginlike.html";
    // The title of the page the service's sign-in ends on.
    static constexpr const char* kSignInEndTitle = "XD Proxy";

    static std::string productPageURL();
    static std::string makerPageURL();
    static int likePageKind();

    // A dialog on `url` with no parameters and no delegate; the product's page
    // or the maker's page sets the page kind, other URLs leave it.
    static FBLikeDialog* likeDialog(const std::string& url);
    FBLikeDialog(std::string url, pf::Dictionary* params);

    // Kept, never called.
    void setTarget(pf::Object* target, pf::SEL_CallFunc callback) {
        target_ = target;
        callback_ = callback;
    }
    // An alert with the message; once it is dismissed the dialog leaves the window.
    void showAlert(const std::string& message);

    bool webViewShouldStartLoadWithRequest(pf::WebView*, pf::URLRequest* request,
                                           pf::WebViewNavigationType type) override;
    void webViewDidFinishLoad(pf::WebView* webView) override;
    void webViewDidFailLoadWithError(pf::WebView* webView, pf::Error* error) override;
    void dialogDidSucceed(const std::string& url) override;
    void dialogDidCancel(const std::string& url) override;
    void alertViewClickedButtonAtIndex(pf::AlertView* alert, int buttonIndex) override;

private:
    pf::Object* target_ = nullptr;  // not retained
    pf::SEL_CallFunc callback_;
    bool alertShown_ = false;
};
