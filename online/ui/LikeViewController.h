// The overlay that unlocks the fifth stage for liking the product's page: a
// dimmed, framed panel over the game with the maker's like-page sign-in page
// in a web view, then (once that page reports "kesk:login") the product's
// page above the maker's like-check page. The pages talk back by navigating
// to "kesk:<command>:<argument>" URLs; "kesk:like:1" opens stage slot 4 and
// refreshes the stage select screen.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/web/WebView.h"

// The stage select screen (index 4): re-reads its stage locks.
class StageLockListener {
public:
    virtual ~StageLockListener() = default;
    virtual void stageLockSetting() = 0;
};

// Makes every web view of the application show a page's script alert as an
// alert with no title, the page's message and the button "OK" (the like pages
// show their messages so).
void webViewRunJavaScriptAlertPanel(pf::WebView* webView, const std::string& message);
void installWebViewScriptAlerts();

class LikeViewController : public pf::ViewController, public pf::WebViewDelegate {
public:
    PF_CLASS(LikeViewController)
    // The stage a like opens (the fifth).
    static constexpr int kLikeSlot = 4;
    static constexpr const char* kSignInPath = "kesklunge/kesk/likepage/kesklogin.html";
    static constexpr const char* kLikeCheckPath = "kesklunge/kesk/likepage/keskLikeCheck.html";
    static constexpr const char* kSchemeWord = "kesk";
    // Sent the like value text ("1", "0") and the controller.
    using Callback = std::function<void(const std::string& value, LikeViewController* controller)>;

    // Builds the overlay (scaled to 0.001, ready to pop in) with its close button.
    LikeViewController();
    ~LikeViewController() override;

    // Stage select touches off, the sign-in page loaded, the overlay popped in
    // over the key window's root view.
    void show();
    pf::WebView* makeWebViewWithRect(const CGRect& rect, const std::string& url);
    // The product's page and the like-check page in place of what was shown.
    void loadLikeView();
    // The URL text split at ":".
    static std::vector<std::string> urlParts(const std::string& url);
    // Part `index` of the URL text split at ":", or "" when there is none or
    // part 0 is not `schemeWord`.
    static std::string getArument(const std::string& url, const std::string& schemeWord, size_t index);
    // Part 2 ("NO_ARG" when absent) when parts 0 and 1 match, else "".
    static std::string parseMethodFromRequest(const std::string& url, const std::string& schemeWord,
                                              const std::string& command);
    void actionClose();

    bool webViewShouldStartLoadWithRequest(pf::WebView*, pf::URLRequest* request,
                                           pf::WebViewNavigationType type) override;
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }

    pf::View* contentView() const { return contentView_.get(); }
    pf::View* closeButton() const { return closeButton_.get(); }
    void setCallback(Callback callback) { callback_ = std::move(callback); }
    // The page URL under the maker's web server or the Facebook web host ("" offline).
    static std::string makerURL(const std::string& path);

private:
    void setCloseButton();
    void setStageSelectTouches(bool on);
    void end();
    bool shown_ = false;
    pf::Ref<pf::View> contentView_;
    pf::Ref<pf::View> closeButton_;
    Callback callback_;
};
