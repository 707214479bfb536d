// The modal screen on which the user grants the game access to a Twitter
// account: the service's authorisation page in a web view under a navigation
// bar. The seven-digit PIN the page shows after the grant is read from the
// page or taken from the pasteboard when the user copies it; the controller
// then completes the access-token step through the engine and reports.
#pragma once

#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/View.h"
#include "platform/ui/web/WebView.h"
#include "social/SA_OAuthTwitterEngine.h"

class SA_OAuthTwitterController;

// All optional.
class SA_OAuthTwitterControllerDelegate {
public:
    virtual ~SA_OAuthTwitterControllerDelegate() = default;
    virtual void OAuthTwitterControllerAuthenticatedWithUsername(SA_OAuthTwitterController* controller,
                                                                 const std::string& username) {}
    virtual void OAuthTwitterControllerFailed(SA_OAuthTwitterController* controller) {}
    virtual void OAuthTwitterControllerCanceled(SA_OAuthTwitterController* controller) {}
};

class SA_OAuthTwitterController : public pf::ViewController, public pf::WebViewDelegate {
public:
    PF_CLASS(SA_OAuthTwitterController)
    static constexpr double kDismissDelay = 1.0;
    static constexpr size_t kPinLength = 7;

    // nullptr when the engine is already authorised (a stored sign-in counts).
    static SA_OAuthTwitterController* controllerToEnterCredentialsWithTwitterEngine(
        SA_OAuthTwitterEngine* engine, SA_OAuthTwitterControllerDelegate* delegate, int orientation = 1);
    static bool credentialEntryRequiredWithTwitterEngine(SA_OAuthTwitterEngine* engine);

    // Runs the request-token step when the engine has none yet and starts
    // loading the authorisation page.
    bool initWithEngine(SA_OAuthTwitterEngine* engine, int orientation);
    ~SA_OAuthTwitterController() override;

    SA_OAuthTwitterEngine* engine() const { return engine_.get(); }
    SA_OAuthTwitterControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(SA_OAuthTwitterControllerDelegate* d) { delegate_ = d; }
    int orientation() const { return orientation_; }
    pf::NavigationBar* navigationBar() const { return navBar_.get(); }
    pf::WebView* webView() const { return webView_.get(); }
    pf::View* blockerView() const { return blockerView_.get(); }
    pf::View* pinCopyPromptBar();
    bool isLoading() const { return loading_; }
    bool isFirstLoad() const { return firstLoad_; }

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
    void didRotateFromInterfaceOrientation(int newOrientation);

    bool webViewShouldStartLoadWithRequest(pf::WebView* webView, pf::URLRequest* request,
                                           pf::WebViewNavigationType type) override;
    void webViewDidStartLoad(pf::WebView* webView) override;
    void webViewDidFinishLoad(pf::WebView* webView) override;

    void pasteboardChanged(pf::Notification* notification);
    // The seven-character PIN the page shows, "" when there is none.
    std::string locateAuthPinInWebView(pf::WebView* webView);
    void showPinCopyPrompt();
    void gotPin(const std::string& pin);
    void denied();
    void cancel();

private:
    void dismissAfter(double seconds);
    void centreBlocker();

    pf::Ref<SA_OAuthTwitterEngine> engine_;
    pf::Ref<pf::WebView> webView_;
    pf::Ref<pf::NavigationBar> navBar_;
    pf::Ref<pf::View> backgroundView_;
    SA_OAuthTwitterControllerDelegate* delegate_ = nullptr;  // not retained
    pf::Ref<pf::View> blockerView_;
    pf::Ref<pf::View> pinCopyPromptBar_;
    int orientation_ = 1;
    bool loading_ = false;
    bool firstLoad_ = true;
    bool finished_ = false;  // an outcome has been reported
    pf::ObserverToken pasteboardObserver_ = 0;
};
