/*
 * Runs the Twitter sign-in page in a web view and turns what happens there into one answer to the
 * delegate. initWithEngine obtains a request token and starts loading the page; the web view
 * callbacks then look for a PIN, while a pasteboard observer accepts one the user copies by hand.
 * Either way leads to gotPin, which trades the PIN for an access token; denied and cancel are the
 * other two endings. All three test and set finished_, so whichever comes first wins and later
 * events are ignored. Each tells the delegate before it schedules the dismissal.
 */
#include "social/ui/SA_OAuthTwitterController.h"

#include <algorithm>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Pasteboard.h"
#include "social/TwitterCategories.h"

namespace {

// The value of the last expression is the script's result: the whole content of the PIN element,
// under either spelling of its id.
constexpr const char* kPinScript =
    "var d = document.getElementById('oauth-pin'); if (d == null) d = document.getElementById('oauth_pin'); "
    "if (d) d = d.innerHTML; d;";
// Serves a page that wraps the PIN in a code element inside the PIN element, where the whole
// content would include the tags.
constexpr const char* kPinCodeScript =
    "var d = document.getElementById('oauth-pin'); if (d == null) d = document.getElementById('oauth_pin'); "
    "if (d) { var d2 = d.getElementsByTagName('code'); if (d2.length > 0) d2[0].innerHTML; }";

bool isLandscape(int orientation) { return orientation == 3 || orientation == 4; }

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    const size_t start = text.find_first_not_of(space);
    // Text of nothing but white space gives an empty result; without this test the substr below
    // would throw.
    if (start == std::string::npos) return {};
    return text.substr(start, text.find_last_not_of(space) - start + 1);
}

size_t utf16Length(const std::string& text) { return pf::String::create(text)->length(); }

}  // namespace

SA_OAuthTwitterController* SA_OAuthTwitterController::controllerToEnterCredentialsWithTwitterEngine(
    SA_OAuthTwitterEngine* engine, SA_OAuthTwitterControllerDelegate* delegate, int orientation) {
    // A null result can simply mean that the engine is already authorised and no page is needed. A
    // null engine passes this test and is turned down by initWithEngine.
    if (!credentialEntryRequiredWithTwitterEngine(engine)) return nullptr;
    SA_OAuthTwitterController* controller = pf::createWith<SA_OAuthTwitterController>(
        [&](SA_OAuthTwitterController* c) { return c->initWithEngine(engine, orientation); });
    if (controller) controller->setDelegate(delegate);
    return controller;
}

bool SA_OAuthTwitterController::credentialEntryRequiredWithTwitterEngine(SA_OAuthTwitterEngine* engine) {
    return !engine || !engine->isAuthorized();
}

bool SA_OAuthTwitterController::initWithEngine(SA_OAuthTwitterEngine* engine, int orientation) {
    if (!engine) return false;
    engine_ = engine;
    // The token request must come before authorizeURLRequest below, which is asked for its result
    // straight away; a null answer there is treated as a failed request.
    if (!engine->OAuthSetup()) engine->requestRequestToken();
    orientation_ = orientation;
    firstLoad_ = true;
    // Leaves room for the navigation bar, 32 points high in landscape and 44 in portrait: 32 + 288
    // fills 320, and 44 + 416 fills 460.
    const CGRect pageFrame = isLandscape(orientation) ? CGRectMake(0, 32, 480, 288) : CGRectMake(0, 44, 320, 416);
    if (OAMutableURLRequest* request = engine->authorizeURLRequest()) {
        webView_ = pf::make<pf::WebView>(pageFrame);
        // The page stays invisible until webViewDidFinishLoad raises the alpha, so the background
        // shows meanwhile.
        webView_->setAlpha(0);
        webView_->setOpaque(false);
        webView_->setDelegate(this);
        webView_->loadRequest(request);
    } else {
        // The request-token step failed: there is no page to show.
        pf::logf("SA_OAuthTwitterController :: no request token, the sign-in fails");
        // Posted rather than called, because the delegate is set only after this method returns; a
        // direct call would set finished_ with nobody told. The captured reference keeps the
        // controller alive until the post runs.
        pf::Ref<SA_OAuthTwitterController> keep(this);
        pf::RunLoop::main().post([keep] { keep->denied(); });
    }
    pf::Weak<SA_OAuthTwitterController> weak(this);
    pasteboardObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        pf::PasteboardChangedNotification, nullptr, [weak](pf::Notification* n) {
            if (SA_OAuthTwitterController* c = weak.get()) c->pasteboardChanged(n);
        });
    return true;
}

SA_OAuthTwitterController::~SA_OAuthTwitterController() {
    pf::NotificationCenter::defaultCenter().removeObserver(pasteboardObserver_);
    // Drops the delayed calls that were registered with this object as their owner.
    pf::RunLoop::main().cancelPerforms(this);
    if (webView_) {
        // Cleared before loading stops, so the web view cannot call back into a controller that is
        // being destroyed.
        webView_->setDelegate(nullptr);
        webView_->stopLoading();
    }
}

// ------------------------------------------------------------------ layout

void SA_OAuthTwitterController::loadView() {
    const bool landscape = isLandscape(orientation_);
    const float w = landscape ? 480 : 320, h = landscape ? 288 : 416;
    pf::Ref<pf::View> root = pf::make<pf::View>(CGRectMake(0, 0, w, h));

    const std::string backgroundPath = pf::Bundle::main().fullPath("twitter_load.png");
    pf::Image* backgroundImage = backgroundPath.empty() ? nullptr : pf::Image::imageWithContentsOfFile(backgroundPath);
    backgroundView_ = pf::make<pf::ImageView>(backgroundImage);
    backgroundView_->setFrame(CGRectMake(0, 44, w, h));
    backgroundView_->setBackgroundColor(0x6cd9f9ff);  // 108, 217, 249
    // Subviews added later lie on top: background, page, navigation bar, then the waiting panel.
    // Landscape leaves the background out.
    if (!landscape) root->addSubview(backgroundView_.get());

    if (webView_) root->addSubview(webView_.get());

    navBar_ = pf::make<pf::NavigationBar>(CGRectMake(0, 0, w, landscape ? 32 : 44));
    pf::Ref<pf::NavigationItem> item = pf::make<pf::NavigationItem>("Twitter Info");
    pf::Weak<SA_OAuthTwitterController> weak(this);
    item->setLeftBarButtonItem(
        pf::autoreleased<pf::BarButtonItem>(pf::BarButtonItem::SystemItemCancel, this, [weak](pf::Object*) {
            if (SA_OAuthTwitterController* c = weak.get()) c->cancel();
        }));
    navBar_->setItems({item.get()});
    root->addSubview(navBar_.get());

    blockerView_ = pf::make<pf::View>(CGRectMake(0, 0, 200, 60));
    blockerView_->setBackgroundColor(0x000000cc);
    blockerView_->setAlpha(0);
    blockerView_->setClipsToBounds(true);
    pf::Ref<pf::Label> wait = pf::make<pf::Label>(CGRectMake(0, 5, 200, 15));
    wait->setText("Please Wait…");
    wait->setBackgroundColor(0);
    wait->setTextColor(0xffffffff);
    wait->setTextAlignment(pf::TextAlignmentCenter);
    wait->setFont("Helvetica-Bold", 15);
    blockerView_->addSubview(wait.get());
    pf::Ref<pf::ActivityIndicatorView> spinner =
        pf::make<pf::ActivityIndicatorView>(pf::ActivityIndicatorView::StyleWhite);
    const CGRect s = spinner->frame();
    // Centres the spinner at (100, 40) in the 200 by 60 panel, below the label.
    spinner->setFrame(CGRectMake(100 - s.size.width / 2, 40 - s.size.height / 2, s.size.width, s.size.height));
    spinner->startAnimating();
    blockerView_->addSubview(spinner.get());
    root->addSubview(blockerView_.get());
    setView(root.get());
    // Has to follow setView, since centreBlocker does nothing until the view is loaded.
    centreBlocker();
}

void SA_OAuthTwitterController::centreBlocker() {
    if (!blockerView_ || !isViewLoaded()) return;
    const CGRect b = view()->bounds();
    blockerView_->setCenter(CGPointMake(b.size.width / 2, b.size.height / 2));
}

void SA_OAuthTwitterController::didRotateFromInterfaceOrientation(int newOrientation) {
    orientation_ = newOrientation;
    centreBlocker();
}

pf::View* SA_OAuthTwitterController::pinCopyPromptBar() {
    // Built on first use and then kept, so its width is that of the view at that moment.
    if (!pinCopyPromptBar_) {
        const float w = isViewLoaded() ? view()->bounds().size.width : 320;
        pinCopyPromptBar_ = pf::make<pf::View>(CGRectMake(0, 44, w, 44));
        pinCopyPromptBar_->setBackgroundColor(0x000000b0);
        pf::Ref<pf::Label> text = pf::make<pf::Label>(CGRectMake(0, 0, w, 44));
        text->setText("Select and Copy the PIN");
        text->setBackgroundColor(0);
        text->setTextColor(0xffffffff);
        text->setTextAlignment(pf::TextAlignmentCenter);
        text->setFont("Helvetica-Bold", 15);
        pinCopyPromptBar_->addSubview(text.get());
    }
    return pinCopyPromptBar_.get();
}

void SA_OAuthTwitterController::showPinCopyPrompt() {
    pf::View* bar = pinCopyPromptBar();
    // A bar that has a superview is already on show; later page loads must not start the slide
    // again.
    if (bar->superview()) return;
    const CGSize size = bar->frame().size;
    // The bar starts behind the navigation bar and slides out from under it, which is why it is
    // inserted below. In portrait its centre moves from y 22 to 44 + 22 = 66, in landscape to 32 +
    // 22 = 54.
    bar->setCenter(CGPointMake(size.width / 2, size.height / 2));
    view()->insertSubviewBelow(bar, navBar_.get());
    const float barHeight = navBar_->frame().size.height;
    pf::View::animateWithDuration(
        0.3, [bar, size, barHeight] { bar->setCenter(CGPointMake(size.width / 2, barHeight + size.height / 2)); });
}

// ------------------------------------------------------------------ the page

bool SA_OAuthTwitterController::webViewShouldStartLoadWithRequest(pf::WebView* webView, pf::URLRequest* request,
                                                                  pf::WebViewNavigationType type) {
    // Refusing access on the page posts a form whose body contains "cancel="; that ends the
    // sign-in here, and the request itself is not loaded.
    if (request && request->HTTPBody()) {
        const std::string_view body = request->HTTPBody()->view();
        if (body.find("cancel=") != std::string_view::npos) {
            denied();
            return false;
        }
    }
    // A link or form the user activates fades the old page while the next one loads;
    // webViewDidFinishLoad restores it.
    if (type != pf::WebViewNavigationType::Other) webView->setAlpha(0.1f);
    return true;
}

void SA_OAuthTwitterController::webViewDidStartLoad(pf::WebView*) {
    loading_ = true;
    // Loading can begin before loadView has built the panel, hence the test.
    if (blockerView_) pf::View::animateWithDuration(0.3, [this] { blockerView_->setAlpha(1); });
}

void SA_OAuthTwitterController::webViewDidFinishLoad(pf::WebView* webView) {
    // gotPin calls the delegate, which may let go of the controller while this method is still
    // running.
    pf::Ref<SA_OAuthTwitterController> keep(this);
    loading_ = false;
    if (firstLoad_) {
        pf::Ref<pf::WebView> page(webView);
        // The first page is the sign-in form and is not searched for a PIN, only scrolled down 200
        // pixels. The scroll waits for the run loop, and the closure holds the web view itself,
        // not the controller.
        pf::RunLoop::main().performAfterDelay(
            0, [page] { page->stringByEvaluatingJavaScriptFromString("window.scrollBy(0,200)"); }, this);
        firstLoad_ = false;
    } else {
        const std::string pin = locateAuthPinInWebView(webView);
        if (!pin.empty()) {
            gotPin(pin);
            // Leaves the waiting panel up and the page as it is until the controller is dismissed.
            return;
        }
        // A page with neither a PIN nor a form is taken to show the PIN in a place the scripts do
        // not know, so the user is asked to copy it; pasteboardChanged picks it up.
        if (webView->stringByEvaluatingJavaScriptFromString("document.forms.length") == "0") showPinCopyPrompt();
    }
    if (blockerView_) pf::View::animateWithDuration(0.3, [this] { blockerView_->setAlpha(0); });
    webView->setAlpha(loading_ ? 0 : 1);
}

// Tries the plain element first and the nested code element second. The length is the only test,
// so markup or an error text of another length is passed over, and an empty result means no PIN.
std::string SA_OAuthTwitterController::locateAuthPinInWebView(pf::WebView* webView) {
    for (const char* script : {kPinScript, kPinCodeScript}) {
        const std::string pin = trimmed(webView->stringByEvaluatingJavaScriptFromString(script));
        if (utf16Length(pin) == kPinLength) return pin;
    }
    return {};
}

void SA_OAuthTwitterController::pasteboardChanged(pf::Notification* notification) {
    pf::Dictionary* info = notification ? notification->userInfo() : nullptr;
    // Ignores changes that add no content, such as a removal.
    if (!info || !info->objectForKey(pf::PasteboardChangedTypesAddedKey)) return;
    const std::string text = pf::Pasteboard::generalPasteboard()->string();
    // The length is counted in bytes, which equals characters once the digits test has passed; the
    // length test also keeps out empty text, which the digits test would accept.
    if (text.size() != kPinLength || !oauthtwitter_isNumeric(text)) return;
    gotPin(text);
}

// ------------------------------------------------------------------ outcomes

void SA_OAuthTwitterController::dismissAfter(double seconds) {
    pf::Ref<SA_OAuthTwitterController> keep(this);
    // The closure holds a strong reference, so the controller survives the wait even if the
    // delegate releases it. Something else may have dismissed it by then, so the presenter is
    // checked first.
    pf::RunLoop::main().performAfterDelay(
        seconds,
        [keep] {
            if (keep->presentingViewController()) keep->dismissModalViewControllerAnimated(true);
        },
        this);
}

void SA_OAuthTwitterController::gotPin(const std::string& pin) {
    if (finished_) return;
    // Set before the engine is called, so a PIN that arrives from both the page and the pasteboard
    // is used once.
    finished_ = true;
    pf::Ref<SA_OAuthTwitterController> keep(this);
    // The order matters: the PIN must be in place for the token request, and the token is read
    // only after that request.
    engine_->setPin(pin);
    engine_->requestAccessToken();
    // Only an access token that came back counts as a sign-in.
    OAToken* token = engine_->accessToken();
    // A token object alone is not enough; with an empty key or secret the delegate is told of a
    // failure.
    const bool signedIn = token && !token->key.empty() && !token->secret.empty();
    if (delegate_) {
        if (signedIn)
            delegate_->OAuthTwitterControllerAuthenticatedWithUsername(this, engine_->username());
        else
            delegate_->OAuthTwitterControllerFailed(this);
    }
    dismissAfter(kDismissDelay);
}

// Serves both a refusal on the page and a failed request token, so the delegate cannot tell the
// two apart.
void SA_OAuthTwitterController::denied() {
    if (finished_) return;
    finished_ = true;
    pf::Ref<SA_OAuthTwitterController> keep(this);
    if (delegate_) delegate_->OAuthTwitterControllerFailed(this);
    dismissAfter(kDismissDelay);
}

void SA_OAuthTwitterController::cancel() {
    if (finished_) return;
    finished_ = true;
    pf::Ref<SA_OAuthTwitterController> keep(this);
    if (delegate_) delegate_->OAuthTwitterControllerCanceled(this);
    // Even with no delay the dismissal goes through the run loop, so the button's handler returns
    // first.
    dismissAfter(0);
}
