// The full-screen page of a reward: the page file the reward manager
// downloaded, shown in a web view over the key window. While the page is not
// there yet a loading box (spinner, caption, cancel button) waits. The page
// talks back through "perk" links: perk://destroyview closes it, a "flock"
// query starts a flock, and "content", "quantity", "transaction_id" and
// "signature" together deliver content: once a page, and only when none is
// empty and the quantity is a whole number from 1 to INT_MAX.
//
// The cancel button is the player's way out whatever the page does: in the
// loading box while that shows, else over the page's top left corner, from
// 4 s after show until the page shows a close link of its own that takes taps
// (see WebView::watchCloseLinks), and again whenever it loses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/web/WebView.h"
#include "rewards/views/KPView.h"

class KPWebView;

class KPWebViewDelegate {
public:
    virtual ~KPWebViewDelegate() = default;
    virtual void willShowWebView(KPWebView* webView) {}
    virtual void didShowWebView(KPWebView* webView) {}
    virtual void webViewCancelled(KPWebView* webView) {}
    virtual void willCloseWebView(KPWebView* webView) {}
    virtual void didCloseWebView(KPWebView* webView) {}
    virtual void didStartFlock(const std::string& value) {}
    virtual void didReceiveContent(const std::string& content, long quantity, pf::Dictionary* receipt) {}
};

// An application image from the bundle, its "-hd" form first.
pf::Image* KPImageNamed(const std::string& name);

class KPWebView : public KPView, public pf::WebViewDelegate, public pf::AlertViewDelegate {
public:
    PF_CLASS(KPWebView)
    static constexpr float kLoadingWidth = 182, kLoadingHeight = 114;
    static constexpr double kCancelButtonDelay = 4.0, kCancelButtonFade = 0.3;

    explicit KPWebView(const CGRect& frame = CGRectZero);
    ~KPWebView() override;

    // Tells the delegate, covers the key window and loads the reward: true when
    // the page (or the error alert) shows, false while the page is awaited.
    bool show();
    // The page when it is there, the error alert when it failed, else the
    // loading box (the reward manager calls this again when the page arrives).
    bool loadReward();
    void onError();
    void dismiss();
    // Starts the web engine on a blank page, which reports nothing, so that
    // the first page shown later does not wait for the engine to start.
    void warmUp();
    void showLoading();
    void hideLoading();
    void fadeInCancelButton();
    void onCancelTouchUp();
    // The page's own way out, which makes the cancel button over the page go.
    static constexpr const char* kCloseLink = "perk://destroyview";

    void reorient() override;
    void layoutSubviews() override;

    pf::Dictionary* reward() const { return reward_.get(); }
    void setReward(pf::Dictionary* reward) { reward_ = reward; }
    KPWebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(KPWebViewDelegate* delegate) { delegate_ = delegate; }  // not retained

    // The parts, for tests and the host.
    pf::WebView* webView() const { return webView_.get(); }
    pf::View* loadingView() const { return loadingView_.get(); }
    pf::Button* cancelButton() const { return cancelButton_.get(); }
    pf::Label* dialogLabel() const { return dialogLabel_.get(); }
    pf::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    bool needToDisplay() const { return needToDisplay_; }

    // pf::WebViewDelegate
    bool webViewShouldStartLoadWithRequest(pf::WebView* webView, pf::URLRequest* request,
                                           pf::WebViewNavigationType type) override;
    void webViewDidFinishLoad(pf::WebView* webView) override;
    void webViewDidFailLoadWithError(pf::WebView* webView, pf::Error* error) override;
    void webViewCloseLinkChanged(pf::WebView* webView) override;
    // pf::AlertViewDelegate
    void alertViewClickedButtonAtIndex(pf::AlertView* alert, int buttonIndex) override;

private:
    void createSubviews();
    void resumeLoading() { loadReward(); }
    // On the main thread: the page's text for the load `load` asked for
    // (nullptr: its file could not be read).
    void showPage(uint64_t load, const std::shared_ptr<const std::string>& text);
    bool isOpen() const { return superview() != nullptr; }
    // Starts the 4 s until the cancel button fades in.
    void scheduleCancelButton();
    // Puts the cancel button where it belongs (see above), fading it in when it
    // comes back over the page.
    void placeCancelButton();

    KPWebViewDelegate* delegate_ = nullptr;
    pf::Ref<pf::Dictionary> reward_;
    pf::Ref<pf::ActivityIndicatorView> activityIndicator_;
    pf::Ref<pf::Button> cancelButton_;
    pf::Ref<pf::Label> dialogLabel_;
    pf::Ref<pf::View> loadingView_;
    pf::Ref<pf::ImageView> imageView_;
    bool needToDisplay_ = false;
    bool cancelDue_ = false;    // 4 s have passed since show
    bool blanking_ = false;     // about:blank is loading after a dismissal
    bool delivered_ = false;    // the page shown has delivered its content
    pf::Ref<pf::URL> pageURL_;  // the page's document (nullptr: about:blank)
    uint64_t pageLoad_ = 0;     // the page load asked for last
    pf::Ref<pf::WebView> webView_;
    pf::Ref<pf::Timer> cancelTimer_;
};
