/*
 * Shows a service's web page in a framed dialog and turns the page's final redirect into a result
 * for a delegate. show() loads the page, lays the dialog out and puts it on the key window; the
 * web view then reports back through the webView methods. A redirect to the "fbconnect" scheme,
 * the close button or a load error leads to one of the dismiss methods, and dismissed_ makes sure
 * that just the first of these counts. The sign-in variant overrides the endings to pull a token
 * out of the redirect and tell its own delegate.
 */
#include "social/FBDialog.h"

#include <cmath>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Overlay.h"
#include "social/FBRequest.h"
#include "social/Facebook.h"

namespace {

// Colours are packed as red, green, blue, alpha: 0.3 of 255 rounds to 0x4d and 0.8 of 255 is 0xcc.
constexpr uint32_t kFrameColor = 0x4d4d4dcc;       // 0.3 grey, alpha 0.8
constexpr uint32_t kTitleBarFill = 0x6d84b4ff;     // 0.42578125, 0.515625, 0.703125
constexpr uint32_t kTitleBarOutline = 0x3b5999ff;  // 0.23, 0.35, 0.6
constexpr uint32_t kWebOutline = 0x4d4d4dff;       // 0.3 grey
constexpr uint32_t kCloseTitleColor = 0xa7b8d8ff;  // 167, 184, 216
constexpr const char* kBoldFont = "Helvetica-Bold";

pf::Image* bundleImage(const char* path) {
    const std::string full = pf::Bundle::main().fullPath(path);
    return pf::Image::imageWithContentsOfFile(full);
}

bool isPadDevice() { return false; }  // this system runs as a phone

// Shared by setTitle and the sign-in dialog, so both leave the same mark in the user defaults.
void recordSignedIn() { pf::UserDefaults::standard().setObject(pf::String::create("login"), "FaceBookState"); }

std::string schemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

}  // namespace

// Builds everything except the web view, which loadURL creates on the first load. The spinner is
// added last, and the web view is later inserted beneath it.
FBDialog::FBDialog() : pf::View(CGRectZero) {
    setBackgroundColor(0);
    iconView_ = pf::make<pf::ImageView>(bundleImage(kIconImage));
    closeButton_ = pf::make<pf::Button>(pf::Button::ButtonTypeCustom);
    if (pf::Image* close = bundleImage(kCloseImage)) closeButton_->setImage(close);
    closeButton_->setTitleColor(kCloseTitleColor);
    closeButton_->setTitleColor(0xffffffff, pf::ControlStateHighlighted);
    closeButton_->setFont(kBoldFont, 12);
    // The handler holds a bare pointer to the dialog, which is why the destructor removes the
    // target.
    closeButton_->addTarget(
        this, [this](pf::Object*) { cancel(); }, pf::ControlEventTouchUpInside);
    titleLabel_ = pf::make<pf::Label>();
    titleLabel_->setText(kInitialTitle);
    titleLabel_->setTextColor(0xffffffff);
    titleLabel_->setFont(kBoldFont, isPadDevice() ? 18 : 14);
    spinner_ = pf::make<pf::ActivityIndicatorView>(pf::ActivityIndicatorView::StyleWhiteLarge);
    modalBackgroundView_ = pf::make<pf::View>();
    addSubview(iconView_.get());
    addSubview(titleLabel_.get());
    addSubview(closeButton_.get());
    addSubview(spinner_.get());
}

FBDialog::FBDialog(std::string serverURL, pf::Dictionary* params, FBDialogDelegate* delegate) : FBDialog() {
    serverURL_ = std::move(serverURL);
    params_ = params;
    delegate_ = delegate;
}

// The web view and the button refer back to this dialog and could be held elsewhere, so both links
// are cut before it goes.
FBDialog::~FBDialog() {
    if (webView_) webView_->setDelegate(nullptr);
    if (closeButton_) closeButton_->removeTarget(this);
}

// Values that are not strings are left out. Null or empty params return the address unchanged,
// without a question mark.
std::string FBDialog::generateURL(const std::string& url, const pf::Dictionary* params) {
    if (!params || params->empty()) return url;
    std::string pairs;
    for (auto entry : *params) {
        auto* value = pf::cast<pf::String>(entry.value);
        if (!value) continue;
        // Tests the text built so far, not the position, so a skipped first entry leaves no stray
        // separator.
        if (!pairs.empty()) pairs += '&';
        pairs += entry.key->description() + "=" + FBRequest::escapeValue(value->str());
    }
    return url + "?" + pairs;
}

// Returns the decoded text between the first occurrence of needle and the next '&' or the end.
// With needle "access_token=", the text "access_token=abc&expires_in=60" gives "abc". Since a
// missing field and an empty one both return an empty string, found tells them apart.
std::string FBDialog::getStringFromUrl(std::string_view url, std::string_view needle, bool* found) {
    const size_t at = url.find(needle);
    if (found) *found = at != std::string_view::npos;
    if (at == std::string_view::npos) return {};
    std::string_view rest = url.substr(at + needle.size());
    const size_t end = rest.find('&');
    return pf::crypto::percentDecode(end == std::string_view::npos ? rest : rest.substr(0, end));
}

std::string FBDialog::title() const { return titleLabel_ ? titleLabel_->text() : std::string(); }

void FBDialog::setTitle(const std::string& title) {
    pf::logf("%s", title.c_str());
    if (titleLabel_) titleLabel_->setText(title);
    // Either of two exact page titles counts as proof of being signed in. webViewDidFinishLoad
    // passes the page's title here, so merely loading such a page records it.
    if (title == "Post to Wall" || title == "\xEB\x8B\xB4\xEB\xB2\xBC\xEB\x9D\xBD\xEC\x97\x90 \xEA\xB2\x8C\xEC\x8B\x9C")
        recordSignedIn();
}

// ---------------------------------------------------------------- layout

CGRect FBDialog::frameForWindow(CGSize window, bool pad) {
    // Takes the whole window on a phone, or 0.6 of it on a tablet, less the padding on both sides,
    // and centres the result. In a 480-wide phone window the width is 480 less twice kPadding,
    // which leaves kPadding at the left.
    const float f = pad ? 0.6f : 1.0f;
    const float width = std::floor(f * window.width) - 2 * kPadding;
    const float height = std::floor(f * window.height) - 2 * kPadding;
    return CGRectMake(std::ceil((window.width - width) / 2), std::ceil((window.height - height) / 2), width, height);
}

CGAffineTransform FBDialog::transformForOrientation(int orientation) {
    switch (orientation) {
        case 4: return CGAffineTransformMakeRotation(static_cast<float>(M_PI * 1.5));
        case 3: return CGAffineTransformMakeRotation(static_cast<float>(M_PI / 2));
        case 2: return CGAffineTransformMakeRotation(static_cast<float>(-M_PI));
        default: return CGAffineTransformIdentity;
    }
}

// Refuses values outside 1 to 4 as well as the orientation already in effect.
bool FBDialog::shouldRotateToOrientation(int orientation) const {
    return orientation >= 1 && orientation <= 4 && orientation != orientation_;
}

void FBDialog::sizeToFitOrientation(bool transform) {
    // The window is already laid out in the status bar's orientation, so the
    // dialog needs no rotation of its own.
    if (transform) setTransform(CGAffineTransformIdentity);
    pf::Window* window = pf::Window::keyWindow();
    const CGSize size = window ? window->bounds().size : CGSizeMake(480, 320);
    // From here on shouldRotateToOrientation compares against this value. Without an application
    // the old one stays.
    if (pf::Application* app = pf::Application::shared()) orientation_ = app->statusBarOrientation();
    setFrame(frameForWindow(size, isPadDevice()));
    // Must follow setFrame, because the layout is computed from the new frame.
    layoutSubviews();
}

void FBDialog::layoutSubviews() {
    const CGSize size = frame().size;
    // Both borders plus one point on each side, where the outline painted by paintOverlay shows.
    const float innerWidth = size.width - (kBorderWidth * 2 + 2);
    const CGSize icon = iconView_ && iconView_->image() ? iconView_->sizeThatFits(CGSizeZero) : CGSizeMake(16, 16);
    const float titleHeight =
        titleLabel_ ? std::ceil(titleLabel_->sizeThatFits(CGSizeMake(innerWidth, 100)).height) + kTitleMarginY * 2 : 22;
    // The width leaves room for the icon and for the close button, a square as wide as the title
    // is high. The label thus ends two points before the button, whatever the icon's size.
    if (titleLabel_)
        titleLabel_->setFrame(CGRectMake(kBorderWidth + kTitleMarginX + icon.width + kTitleMarginX, kBorderWidth,
                                         innerWidth - (titleHeight + icon.width + kTitleMarginX * 2), titleHeight));
    // Centred in the title bar: a height of 22 with a 16-point icon puts it 3 points below the
    // border.
    if (iconView_)
        iconView_->setFrame(CGRectMake(kBorderWidth + kTitleMarginX,
                                       kBorderWidth + std::floor(titleHeight / 2 - icon.height / 2), icon.width,
                                       icon.height));
    if (closeButton_)
        closeButton_->setFrame(
            CGRectMake(size.width - (titleHeight + kBorderWidth), kBorderWidth, titleHeight, titleHeight));
    // The height stops one point short of the bottom border, leaving the lower edge of the outline
    // visible.
    const CGRect web = CGRectMake(kBorderWidth + 1, kBorderWidth + titleHeight, innerWidth,
                                  size.height - (titleHeight + 1 + kBorderWidth * 2));
    if (webView_) webView_->setFrame(web);
    // Centred on the web area computed above, so it is placed correctly even before a web view
    // exists.
    if (spinner_) {
        spinner_->sizeToFit();
        const CGSize s = spinner_->frame().size;
        spinner_->setFrame(CGRectMake(web.origin.x + (web.size.width - s.width) / 2,
                                      web.origin.y + (web.size.height - s.height) / 2, s.width, s.height));
    }
}

// Paints from back to front, each shape covering part of the one before: frame, title bar, then
// the area behind the page.
void FBDialog::paintOverlay(pf::Raster& raster) const {
    const CGRect b = bounds();
    raster.fillRoundRect(b, 10, kFrameColor);
    const float titleHeight = titleLabel_ ? titleLabel_->frame().size.height : 22;
    const CGRect bar = CGRectMake(std::ceil(b.origin.x + kBorderWidth), std::ceil(b.origin.y + kBorderWidth),
                                  b.size.width - kBorderWidth * 2, titleHeight);
    raster.fillRoundRect(bar, 0, kTitleBarOutline);
    // The outline is the rim of the larger rectangle beneath: insetting the fill by one point
    // leaves it showing.
    raster.fillRoundRect(CGRectInset(bar, 1, 1), 0, kTitleBarFill);
    const float webHeight = webView_ ? webView_->frame().size.height : b.size.height - titleHeight - 21;
    // Two points wider than the web view and one higher, so a thin line remains at its sides and
    // bottom.
    raster.fillRoundRect(CGRectMake(bar.origin.x, bar.origin.y + titleHeight, bar.size.width, webHeight + 1), 0,
                         kWebOutline);
}

// Tells the page its orientation through an attribute on the body, which is removed again for
// portrait. Does nothing before the first load.
void FBDialog::updateWebOrientation() {
    if (!webView_) return;
    const bool landscape = orientation_ == 3 || orientation_ == 4;
    webView_->stringByEvaluatingJavaScriptFromString(
        landscape ? "document.body.setAttribute('orientation', 90);" : "document.body.removeAttribute('orientation');",
        1);
}

void FBDialog::deviceOrientationDidChange(int orientation) {
    if (!shouldRotateToOrientation(orientation)) return;
    updateWebOrientation();
    sizeToFitOrientation(true);
}

// On a phone in landscape the page is enlarged over the dialog's border and padding to make the
// most of the space the keyboard leaves. The flag stops a repeated notification from enlarging it
// twice.
void FBDialog::keyboardWillShow() {
    if (showingKeyboard_) return;
    showingKeyboard_ = true;
    if (!isPadDevice() && (orientation_ == 3 || orientation_ == 4) && webView_) {
        const float title = titleLabel_ ? titleLabel_->frame().size.height : 0;
        webView_->setFrame(CGRectInset(webView_->frame(), -(kPadding + kBorderWidth), -(kPadding + title)));
    }
}

void FBDialog::keyboardWillHide() {
    if (!showingKeyboard_) return;
    showingKeyboard_ = false;
    if (!isPadDevice() && (orientation_ == 3 || orientation_ == 4) && webView_) {
        const float title = titleLabel_ ? titleLabel_->frame().size.height : 0;
        // Uses the same amounts as keyboardWillShow with the sign turned; change the two together
        // or the page will not return to its size.
        webView_->setFrame(CGRectInset(webView_->frame(), kPadding + kBorderWidth, kPadding + title));
    }
}

// ---------------------------------------------------------------- showing

void FBDialog::load() { loadURL(serverURL_, params_.get()); }

void FBDialog::loadURL(const std::string& url, pf::Dictionary* params) {
    // Remembered because webViewShouldStartLoadWithRequest recognises the dialog's own page by
    // comparing with it.
    loadingURL_ = generateURL(url, params);
    // The bare address is tested for emptiness separately, since with parameters the generated
    // text would be "?..." and no longer empty.
    pf::URL* parsed = url.empty() ? nullptr : pf::URL::URLWithString(loadingURL_);
    if (!parsed) {
        // No address for the service: the page cannot load.
        pf::Ref<FBDialog> keep(this);
        pf::Ref<pf::Error> error(pf::urlError(pf::URLErrorBadURL, parsed));
        // Reported on a later turn, so show() has returned before the delegate hears of the
        // failure. The captured reference keeps the dialog alive until then, and the check skips
        // one that was closed in between.
        pf::RunLoop::main().post([keep, error] {
            if (!keep->dismissed_) keep->webViewDidFailLoadWithError(keep->webView_.get(), error.get());
        });
        return;
    }
    // Made once and reused by later loads. The frame is provisional; layoutSubviews sets the real
    // one.
    if (!webView_) {
        webView_ = pf::make<pf::WebView>(CGRectMake(10, 10, 480, 480));
        webView_->setDelegate(this);
        insertSubviewBelow(webView_.get(), spinner_.get());
    }
    webView_->loadRequest(pf::URLRequest::requestWithURL(parsed));
}

void FBDialog::show() {
    // Keeps the dialog alive through the call even if the caller holds no reference.
    pf::Ref<FBDialog> keep(this);
    load();
    // A page that cannot load fails on the next turn without the dialog ever showing.
    if (!webView_) return;
    sizeToFitOrientation(false);
    spinner_->startAnimating();

    pf::Window* window = pf::Window::keyWindow();
    if (window) {
        // The background goes into the window before the dialog, so the dialog lies above it.
        // postDismissCleanup takes both out.
        modalBackgroundView_->setFrame(window->frame());
        modalBackgroundView_->addSubview(this);
        window->addSubview(modalBackgroundView_.get());
        window->addSubview(this);
    }
    dialogWillAppear();
    // Starts the pop-in: nearly invisible at first, 1.1 times the size after 0.2 seconds, 0.9
    // after 0.35 and normal after 0.5. The steps are registered under this dialog, which lets
    // dismiss() cancel those still pending.
    setTransform(CGAffineTransformMakeScale(0.001f, 0.001f));
    pf::Ref<FBDialog> self(this);
    pf::RunLoop::main().performAfterDelay(
        0.2, [self] { self->setTransform(CGAffineTransformMakeScale(1.1f, 1.1f)); }, this);
    pf::RunLoop::main().performAfterDelay(
        0.35, [self] { self->setTransform(CGAffineTransformMakeScale(0.9f, 0.9f)); }, this);
    pf::RunLoop::main().performAfterDelay(
        0.5, [self] { self->setTransform(CGAffineTransformIdentity); }, this);
}

void FBDialog::dialogWillAppear() { pf::logf("FBDialog: shown"); }

// ---------------------------------------------------------------- closing

void FBDialog::dialogDidSucceed(const std::string& url) {
    if (dismissed_) return;
    // The delegate may drop its last reference to the dialog during the callback, so one is held
    // here until the method ends.
    pf::Ref<FBDialog> keep(this);
    // The delegate first gets the URL and then, from dismissWithSuccess, the general completion
    // call. If it closes the dialog during the first, the second is skipped.
    if (delegate_) delegate_->dialogCompleteWithUrl(url);
    dismissWithSuccess(true, true);
}

void FBDialog::dialogDidCancel(const std::string& url) {
    if (dismissed_) return;
    pf::Ref<FBDialog> keep(this);
    if (delegate_) delegate_->dialogDidNotCompleteWithUrl(url);
    dismissWithSuccess(false, true);
}

// The close button ends here; the empty URL shows that no redirect was involved.
void FBDialog::cancel() { dialogDidCancel(std::string()); }

void FBDialog::dismissWithSuccess(bool success, bool animated) {
    if (dismissed_) return;
    pf::Ref<FBDialog> keep(this);
    // Set before the delegate is called, so a delegate that closes the dialog again from its
    // callback does not get a second one.
    dismissed_ = true;
    if (delegate_) {
        if (success)
            delegate_->dialogDidComplete(this);
        else
            delegate_->dialogDidNotComplete(this);
    }
    dismiss(animated);
}

// The ending for failures: the delegate receives the error instead of a completed or not-completed
// call.
void FBDialog::dismissWithError(pf::Error* error, bool animated) {
    if (dismissed_) return;
    pf::Ref<FBDialog> keep(this);
    dismissed_ = true;
    if (delegate_) delegate_->dialogDidFailWithError(this, error);
    dismiss(animated);
}

// Takes the dialog off the screen without telling a delegate; the methods above do that first. It
// sets the flag itself so that a direct call also blocks later endings.
void FBDialog::dismiss(bool animated) {
    dismissed_ = true;
    dialogWillDisappear();
    loadingURL_.clear();
    if (webView_) webView_->stopLoading();
    // Drops pop-in steps still waiting, which would otherwise rescale the dialog while it fades.
    pf::RunLoop::main().cancelPerforms(this);
    // A dialog that is in no view has nothing to fade, so it is cleaned up at once.
    if (animated && superview()) {
        pf::Ref<FBDialog> self(this);
        pf::View::animateWithDuration(
            kFadeOutTime, [self] { self->setAlpha(0); }, [self](bool) { self->postDismissCleanup(); });
    } else {
        postDismissCleanup();
    }
}

void FBDialog::postDismissCleanup() {
    // Leaving the superview can release the last reference, and the background still has to be
    // removed after that.
    pf::Ref<FBDialog> keep(this);
    if (webView_) webView_->setDelegate(nullptr);
    removeFromSuperview();
    if (modalBackgroundView_) modalBackgroundView_->removeFromSuperview();
}

// ---------------------------------------------------------------- page events

bool FBDialog::webViewShouldStartLoadWithRequest(pf::WebView*, pf::URLRequest* request,
                                                 pf::WebViewNavigationType type) {
    // Decides about every navigation of the page. Returning true lets it load; false means the
    // dialog has dealt with it.
    if (!request || !request->url()) return true;
    const std::string url = request->url()->absoluteString();
    if (schemeOf(url) == "fbconnect") {
        pf::Ref<FBDialog> keep(this);
        const std::string_view after = std::string_view(url).substr(std::string_view("fbconnect:").size());
        // A prefix test, since rfind limited to position 0 can match nowhere else. Every
        // "fbconnect" address without this prefix counts as success.
        if (after.rfind("//cancel", 0) == 0) {
            bool hasCode = false;
            const std::string code = getStringFromUrl(url, "error_code=", &hasCode);
            if (hasCode && !code.empty()) {
                const std::string message = getStringFromUrl(url, "error_msg=");
                pf::Dictionary* info = pf::Dictionary::create();
                info->setObject(pf::String::create(message), "error_msg");
                dismissWithError(FBRequest::formError(pf::String(code).intValue(), info), true);
            } else {
                dialogDidCancel(url);
            }
        } else {
            dialogDidSucceed(url);
        }
        return false;
    }
    // Checked before the link rule, so the dialog's own address loads in place even when reached
    // by a click.
    if (url == loadingURL_) return true;
    if (type == pf::WebViewNavigationType::LinkClicked) {
        // The delegate can veto opening the link outside. Either way it does not load in the
        // dialog.
        if (delegate_ && !delegate_->dialogShouldOpenURLInExternalBrowser(this, url)) return false;
        if (pf::Application* app = pf::Application::shared()) app->openURL(url);
        return false;
    }
    // Pages of the service load their pictures and scripts from its static
    // host; that is no sign that the dialog has finished, so they load like
    // any other page. Only the "fbconnect" redirect ends a dialog.
    return true;
}

void FBDialog::webViewDidFinishLoad(pf::WebView* webView) {
    if (dismissed_) return;
    spinner_->stopAnimating();
    spinner_->setHidden(true);
    // The page's title replaces the initial one, and setTitle may take it as a sign of being
    // signed in.
    if (webView) setTitle(webView->stringByEvaluatingJavaScriptFromString("document.title", 2));
    updateWebOrientation();
}

void FBDialog::webViewDidFailLoadWithError(pf::WebView*, pf::Error* error) {
    // An interrupted load does not end the dialog; any other error does.
    if (error && error->code() == kWebKitFrameLoadInterrupted) return;
    dismissWithError(error, true);
}

// ---------------------------------------------------------------- sign-in dialog

FBLoginDialog::FBLoginDialog(std::string url, pf::Dictionary* loginParams, FBLoginDialogDelegate* delegate)
    : FBDialog(std::move(url), loginParams, nullptr), loginDelegate_(delegate) {}

// Replaces the base version: the result goes to the login delegate as a token and an expiry date,
// not as a URL.
void FBLoginDialog::dialogDidSucceed(const std::string& url) {
    if (dismissed_) return;
    pf::Ref<FBDialog> keep(this);
    const std::string token = getStringFromUrl(url, "access_token=");
    bool hasExpiry = false;
    const std::string expTime = getStringFromUrl(url, "expires_in=", &hasExpiry);
    // With "expires_in=3600" the token runs out an hour from now; a missing or zero value leads to
    // the distant future.
    const long long seconds = hasExpiry ? pf::String(expTime).longLongValue() : 0;
    // A token without an expiry does not expire (as on the callback URL path).
    pf::Date* expiry =
        seconds > 0 ? pf::Date::dateWithTimeIntervalSinceNow(static_cast<double>(seconds)) : Facebook::distantFuture();
    // A success redirect without a token is treated as a cancel, so nothing is recorded and the
    // delegate hears that there was no login.
    if (token.empty()) {
        dialogDidCancel(url);
        return;
    }
    recordSignedIn();
    if (loginDelegate_) loginDelegate_->fbDialogLogin(token, expiry);
    dismissWithSuccess(true, true);
}

// Closes first and notifies afterwards, the reverse of a successful login. The argument true marks
// a cancel; dismissWithError passes false for a failure.
void FBLoginDialog::dialogDidCancel(const std::string&) {
    pf::Ref<FBDialog> keep(this);
    if (dismissed_) return;
    dismissWithSuccess(false, true);
    if (loginDelegate_) loginDelegate_->fbDialogNotLogin(true);
}

void FBLoginDialog::dismissWithError(pf::Error* error, bool animated) {
    if (dismissed_) return;
    pf::Ref<FBDialog> keep(this);
    // The base sets dismissed_ and closes the dialog. The constructor gave it no delegate, so the
    // login delegate is the one to be told.
    FBDialog::dismissWithError(error, animated);
    if (loginDelegate_) loginDelegate_->fbDialogNotLogin(false);
}

void FBLoginDialog::webViewDidFailLoadWithError(pf::WebView* webView, pf::Error* error) {
    // Ignores cancelled loads too, which the base class would treat as a failure and close the
    // dialog.
    if (error && (error->code() == pf::URLErrorCancelled || error->code() == kWebKitFrameLoadInterrupted)) return;
    FBDialog::webViewDidFailLoadWithError(webView, error);
}
