// The in-app web dialog of the Facebook client: a framed panel with an icon, a
// title bar, a close button and a web view over the whole window. It loads a
// dialog page of the service and turns the page's final redirect to
// "fbconnect://" into success, cancel or error callbacks. FBLoginDialog is the
// sign-in page that takes the access token from that redirect.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"
#include "platform/ui/web/WebView.h"

class FBDialog;

// Every method optional. URLs are texts; "" stands for no URL.
class FBDialogDelegate {
public:
    virtual ~FBDialogDelegate() = default;
    virtual void dialogDidComplete(FBDialog*) {}
    virtual void dialogCompleteWithUrl(const std::string& url) {}
    virtual void dialogDidNotCompleteWithUrl(const std::string& url) {}
    virtual void dialogDidNotComplete(FBDialog*) {}
    virtual void dialogDidFailWithError(FBDialog*, pf::Error*) {}
    // A tapped link opens in the system browser unless this answers false.
    virtual bool dialogShouldOpenURLInExternalBrowser(FBDialog*, const std::string& url) { return true; }
};

class FBLoginDialogDelegate {
public:
    virtual ~FBLoginDialogDelegate() = default;
    virtual void fbDialogLogin(const std::string& token, pf::Date* expirationDate) = 0;
    virtual void fbDialogNotLogin(bool cancelled) = 0;
};

class FBDialog : public pf::View, public pf::WebViewDelegate {
public:
    PF_CLASS(FBDialog)
    static constexpr const char* kIconImage = "FBDialog.bundle/images/fbicon.png";
    static constexpr const char* kCloseImage = "FBDialog.bundle/images/close.png";
    static constexpr const char* kInitialTitle = "Connect to Facebook";
    static constexpr float kPadding = 10;
    static constexpr float kBorderWidth = 10;
    static constexpr float kTitleMarginX = 8;
    static constexpr float kTitleMarginY = 4;
    static constexpr double kFadeOutTime = 0.3;
    // A web page's frame load interrupted by a policy change (not an error).
    static constexpr long kWebKitFrameLoadInterrupted = 102;

    FBDialog();
    FBDialog(std::string serverURL, pf::Dictionary* params, FBDialogDelegate* delegate);
    ~FBDialog() override;

    // Loads the page, lays the dialog out, puts it on the window and pops it in.
    void show();
    void load();
    void loadURL(const std::string& url, pf::Dictionary* params);
    // `url`, or "url?key=escaped value&..." with parameters.
    static std::string generateURL(const std::string& url, const pf::Dictionary* params);
    // The text after `needle` up to the next "&", percent-decoded; "" when the
    // needle is absent (`found` tells the two apart).
    static std::string getStringFromUrl(std::string_view url, std::string_view needle, bool* found = nullptr);

    virtual void dialogDidSucceed(const std::string& url);
    virtual void dialogDidCancel(const std::string& url);
    // The close button.
    void cancel();
    void dismissWithSuccess(bool success, bool animated);
    virtual void dismissWithError(pf::Error* error, bool animated);
    void dismiss(bool animated);
    void postDismissCleanup();
    void dialogWillAppear();
    void dialogWillDisappear() {}

    // The dialog's frame in a window of that size: 1.0 of it on phones, 0.6
    // on pads, less 20 points, centred.
    static CGRect frameForWindow(CGSize window, bool pad);
    void sizeToFitOrientation(bool transform);
    // Rotation of the status-bar orientation (1 portrait, 2 upside down, 3 and 4 landscape).
    static CGAffineTransform transformForOrientation(int orientation);
    bool shouldRotateToOrientation(int orientation) const;
    void deviceOrientationDidChange(int orientation);
    void keyboardWillShow();
    void keyboardWillHide();
    void updateWebOrientation();

    bool webViewShouldStartLoadWithRequest(pf::WebView*, pf::URLRequest* request,
                                           pf::WebViewNavigationType type) override;
    void webViewDidFinishLoad(pf::WebView*) override;
    void webViewDidFailLoadWithError(pf::WebView*, pf::Error* error) override;

    FBDialogDelegate* delegate() const { return delegate_; }
    void setDelegate(FBDialogDelegate* d) { delegate_ = d; }  // not retained
    pf::Dictionary* params() const { return params_.get(); }
    const std::string& serverURL() const { return serverURL_; }
    // The URL last asked to load; "" after closing.
    const std::string& loadingURL() const { return loadingURL_; }
    std::string title() const;
    void setTitle(const std::string& title);
    pf::WebView* webView() const { return webView_.get(); }
    pf::Button* closeButton() const { return closeButton_.get(); }
    pf::View* modalBackgroundView() const { return modalBackgroundView_.get(); }
    int orientation() const { return orientation_; }
    bool isShowingKeyboard() const { return showingKeyboard_; }
    // True once a success, cancel or error has closed it.
    bool isDismissed() const { return dismissed_; }

    void layoutSubviews() override;
    bool drawsOverlay() const override { return true; }
    void paintOverlay(pf::Raster& raster) const override;

protected:
    FBDialogDelegate* delegate_ = nullptr;
    pf::Ref<pf::Dictionary> params_;
    std::string serverURL_;
    std::string loadingURL_;
    pf::Ref<pf::WebView> webView_;
    pf::Ref<pf::ActivityIndicatorView> spinner_;
    pf::Ref<pf::ImageView> iconView_;
    pf::Ref<pf::Label> titleLabel_;
    pf::Ref<pf::Button> closeButton_;
    int orientation_ = 1;
    bool showingKeyboard_ = false;
    pf::Ref<pf::View> modalBackgroundView_;
    bool dismissed_ = false;
};

class FBLoginDialog : public FBDialog {
public:
    PF_CLASS(FBLoginDialog)
    FBLoginDialog(std::string url, pf::Dictionary* loginParams, FBLoginDialogDelegate* delegate);

    void dialogDidSucceed(const std::string& url) override;
    void dialogDidCancel(const std::string& url) override;
    // An error redirect or a failed page: closed, and the sign-in did not happen.
    void dismissWithError(pf::Error* error, bool animated) override;
    void webViewDidFailLoadWithError(pf::WebView*, pf::Error* error) override;

    FBLoginDialogDelegate* loginDelegate() const { return loginDelegate_; }
    void setLoginDelegate(FBLoginDialogDelegate* d) { loginDelegate_ = d; }  // not retained

private:
    FBLoginDialogDelegate* loginDelegate_ = nullptr;
};
