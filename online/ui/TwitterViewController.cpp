/*
 * Runs one tweet from sign-in to close. The view loads with its controls hidden, the first
 * appearance creates the engine and starts the sign-in, and showUI reveals the editor once no
 * credentials are needed or authentication has succeeded. A send goes out through the engine and
 * returns through requestSucceeded or requestFailed, which both report on the progress overlay.
 * Closing is often delayed through the main run loop so that the outcome can be read. The storing,
 * lookup and logout methods share one user defaults key, and logout also works on a controller
 * that was never shown.
 */
#include "online/ui/TwitterViewController.h"

#include "framework/state/globalData.h"
#include "online/ui/SocialStateListener.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"

namespace {

constexpr const char* kAuthData = "authData";
constexpr const char* kTwitterState = "TwitterState";

// Gives null when the bundle has no path for the name; showOutcome copes with that by sizing the
// image view itself.
pf::Image* bundledImageAtPath(const char* name) {
    const std::string path = pf::Bundle::main().fullPath(name);
    return path.empty() ? nullptr : pf::Image::imageWithContentsOfFile(path);
}

}  // namespace

// The engine, overlay and text view are reference-counted and may outlive this object if something
// else holds them. Their delegate links are cut first, so that a late callback cannot reach a
// destroyed controller. Each may be null if its step was never reached.
TwitterViewController::~TwitterViewController() {
    if (engine_) {
        engine_->setDelegate(nullptr);
        engine_->closeAllConnections();
    }
    if (progressHUD_) progressHUD_->setDelegate(nullptr);
    if (textView_) textView_->setDelegate(nullptr);
    pf::RunLoop::main().cancelPerforms(this);
}

// ------------------------------------------------------------------ view

void TwitterViewController::loadView() {
    pf::Ref<pf::View> root = pf::make<pf::View>(CGRectMake(0, 0, 480, 320));
    root->setBackgroundColor(0xe8eef4ff);
    navigationBar_ = pf::make<pf::NavigationBar>(CGRectMake(0, 0, 480, 44));
    pf::Ref<pf::NavigationItem> item = pf::make<pf::NavigationItem>("");
    // The controller owns the buttons and the buttons hold these closures, so a strong capture
    // would form a cycle and the controller would never be freed.
    pf::Weak<TwitterViewController> weak(this);
    buttonCancel_ = pf::make<pf::BarButtonItem>("Cancel", pf::BarButtonItem::StyleBordered, this, [weak](pf::Object*) {
        if (TwitterViewController* c = weak.get()) c->buttonCancelTouchUp();
    });
    buttonSend_ = pf::make<pf::BarButtonItem>("Send", pf::BarButtonItem::StyleDone, this, [weak](pf::Object*) {
        if (TwitterViewController* c = weak.get()) c->buttonSendTouchUp();
    });
    item->setLeftBarButtonItem(buttonCancel_.get());
    item->setRightBarButtonItem(buttonSend_.get());
    navigationBar_->setItems({item.get()});
    root->addSubview(navigationBar_.get());

    textView_ = pf::make<pf::TextView>(CGRectMake(10, 54, 460, 150));
    textView_->setFont("Helvetica", 17);
    root->addSubview(textView_.get());
    labelCharsCount_ = pf::make<pf::Label>(CGRectMake(400, 210, 70, 24));
    labelCharsCount_->setTextAlignment(pf::TextAlignmentRight);
    labelCharsCount_->setBackgroundColor(0);
    root->addSubview(labelCharsCount_.get());
    setView(root.get());
}

void TwitterViewController::viewDidLoad() {
    textView_->setDelegate(this);
    // Nothing can be typed or sent until the sign-in is settled; showUI undoes this.
    hideUI();
    initLabels();
    textView_->setText(tweetSuggested_);
    // remaining() reads the text view, so the suggestion has to be in place first: one of 30
    // characters shows 110.
    labelCharsCount_->setText(std::to_string(remaining()));
}

// Drops only the view's controls. The engine and the suggested text stay, and remaining() falls
// back on that suggestion while there is no text view.
void TwitterViewController::viewDidUnload() {
    navigationBar_.reset();
    buttonCancel_.reset();
    buttonSend_.reset();
    textView_.reset();
    labelCharsCount_.reset();
}

// Makes this controller the engine's delegate, through which stored sign-in data is looked up and
// saved and request results arrive. Both callers check that engine_ is null first, so an existing
// engine is not replaced.
void TwitterViewController::makeEngine() {
    engine_ = pf::make<SA_OAuthTwitterEngine>();
    engine_->initOAuthWithDelegate(this);
    engine_->setConsumerKey(kConsumerKey);
    engine_->setConsumerSecret(kConsumerSecret);
}

void TwitterViewController::viewDidAppear(bool) {
    if (textView_) textView_->becomeFirstResponder();
    // The view can appear again, for instance when the sign-in sheet above it closes. An existing
    // engine means that the sign-in was already started, so it is not started twice.
    if (engine_) return;
    makeEngine();
    SA_OAuthTwitterController* controller =
        SA_OAuthTwitterController::controllerToEnterCredentialsWithTwitterEngine(engine_.get(), this);
    if (controller) {
        controller->setModalTransitionStyle(pf::ViewController::CoverVertical);
        controller->setModalPresentationStyle(pf::ViewController::FormSheet);
        presentModalViewController(controller, true);
    } else {
        showUI();
    }
}

int TwitterViewController::remaining() const {
    const std::string text = textView_ ? textView_->text() : tweetSuggested_;
    // Counts through pf::String because std::string::size() would count bytes, not characters. The
    // result may be negative: 150 counted characters give -10.
    return kTweetLimit - static_cast<int>(pf::String::create(text)->length());
}

void TwitterViewController::textChanged() {
    const int left = remaining();
    if (labelCharsCount_) labelCharsCount_->setText(std::to_string(left));
    // Zero left is still allowed: a text of 140 can be sent, while 141 gives -1 and turns Send
    // off.
    if (left < 0)
        disableSend();
    else
        enableSend();
}

void TwitterViewController::showUI() {
    // Sign-in callbacks lead here too, and without a loaded view the controls used below would be
    // null.
    if (!isViewLoaded()) return;
    if (pf::NavigationItem* top = navigationBar_->topItem())
        top->setTitle("@" + (engine_ ? engine_->username() : std::string()));
    buttonCancel_->setEnabled(true);
    buttonSend_->setEnabled(true);
    textView_->setHidden(false);
    labelCharsCount_->setHidden(false);
    // The length check has the last word on Send, so a suggestion over the limit appears with a
    // red counter and Send disabled until it is shortened.
    if (remaining() < 0)
        disableSend();
    else
        enableSend();
}

// Uses the controls without null checks, so loadView must have run before it.
void TwitterViewController::hideUI() {
    if (pf::NavigationItem* top = navigationBar_->topItem()) top->setTitle("");
    buttonCancel_->setEnabled(false);
    buttonSend_->setEnabled(false);
    textView_->setHidden(true);
    labelCharsCount_->setHidden(true);
}

void TwitterViewController::enableSend() {
    if (labelCharsCount_) labelCharsCount_->setTextColor(0x000000ff);
    if (buttonSend_) buttonSend_->setEnabled(true);
}

void TwitterViewController::disableSend() {
    if (labelCharsCount_) labelCharsCount_->setTextColor(0xff0000ff);
    if (buttonSend_) buttonSend_->setEnabled(false);
}

void TwitterViewController::initLabels() {
    buttonCancel_->setTitle("Cancel");
    buttonSend_->setTitle("Send");
}

void TwitterViewController::dismissAfter(double seconds) {
    // The closure's strong reference keeps the controller alive until the delay ends, even if its
    // presenter has let go of it. Passing this as the last argument ties the call to the
    // controller, the same key that the destructor cancels by.
    pf::Ref<TwitterViewController> keep(this);
    pf::RunLoop::main().performAfterDelay(
        seconds, [keep] { keep->delayedDismiss(); }, this);
}

void TwitterViewController::delayedDismiss() {
    // The screen may have been closed with Cancel during the delay; the late call then finds no
    // presenter and does nothing.
    if (presentingViewController()) dismissModalViewControllerAnimated(true);
}

void TwitterViewController::buttonCancelTouchUp() { dismissModalViewControllerAnimated(true); }

// ------------------------------------------------------------------ sending

void TwitterViewController::buttonSendTouchUp() {
    if (!engine_ || !textView_) return;
    const std::string id = engine_->sendUpdate(pf::String::create(textView_->text()));
    // An overlay left from an earlier send loses its delegate before it is removed. Otherwise its
    // late hudWasHidden would drop the new overlay, because that method acts on whatever
    // progressHUD_ holds.
    if (progressHUD_) {
        progressHUD_->setDelegate(nullptr);
        progressHUD_->removeFromSuperview();
    }
    progressHUD_ = pf::make<ProgressHUD>(view());
    view()->addSubview(progressHUD_.get());
    progressHUD_->setDelegate(this);
    const CGRect f = progressHUD_->frame();
    progressHUD_->setFrame(CGRectMake(f.origin.x, f.origin.y - 50, f.size.width, f.size.height));
    // The overlay has to be up before the empty id is handled, as showOutcome does nothing without
    // one.
    progressHUD_->show(true);
    // Nothing could be sent (no address for the service): a failure at once.
    if (id.empty()) requestFailed(id, pf::Error::errorWithDomain(pf::kURLErrorDomain, pf::URLErrorBadURL));
}

// Turns the running overlay into a result mark with a text and schedules its hiding; hudWasHidden
// then releases it.
void TwitterViewController::showOutcome(const char* image, const char* text) {
    if (!progressHUD_) return;
    pf::Ref<pf::ImageView> mark = pf::make<pf::ImageView>(bundledImageAtPath(image));
    // Without an image the view would have no size of its own, so it gets a fixed one.
    if (!mark->image()) mark->setFrame(CGRectMake(0, 0, 37, 37));
    progressHUD_->setCustomView(mark.get());
    progressHUD_->setMode(ProgressHUD::ModeCustomView);
    progressHUD_->setLabelText(text);
    progressHUD_->hide(true, kResultTime);
}

void TwitterViewController::requestSucceeded(const std::string& connectionIdentifier) {
    pf::logf("Request %s succeeded", connectionIdentifier.c_str());
    showOutcome("check-mark.png", "Operation Successful");
    // The same delay as the overlay's hiding, so the result and the screen go away together.
    dismissAfter(kResultTime);
}

// Unlike success, a failure does not close the screen: the text stays in the editor and can be
// sent again.
void TwitterViewController::requestFailed(const std::string& connectionIdentifier, pf::Error* error) {
    pf::logf("Request %s failed with error: %s", connectionIdentifier.c_str(),
             error ? error->description().c_str() : "(null)");
    showOutcome("X-mark.png", "An Error Occured");
}

void TwitterViewController::hudWasHidden() {
    if (!progressHUD_) return;
    // The overlay itself makes this call, so the local reference keeps it alive until the method
    // is done. Clearing the member first also makes a repeated call return early.
    pf::Ref<ProgressHUD> hud = progressHUD_;
    progressHUD_.reset();
    hud->setDelegate(nullptr);
    hud->removeFromSuperview();
}

// ------------------------------------------------------------------ sign-in

void TwitterViewController::storeCachedTwitterOAuthDataForUsername(const std::string& data,
                                                                   const std::string& username) {
    pf::logf("storing twitter login: %s", username.c_str());
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    // The username is not part of the key, so one sign-in is kept at a time and a new one replaces
    // it. The lookup below ignores its username for the same reason.
    defaults.setObject(pf::String::create(data), kAuthData);
    defaults.synchronize();
    // An empty text is a sign-out, which the settings screen learns from logout.
    if (!data.empty() && globalData::sharedClass()->selectStage() <= 0)
        if (SocialStateListener* settings = SocialStateListener::openSettings()) settings->setLogin_Twitter();
    pf::logf("%s", tweetSuggested_.c_str());
    // The data holds the access token and its secret: never into the log.
    pf::logf("cached login data: %zu bytes", data.size());
}

std::string TwitterViewController::cachedTwitterOAuthDataForUsername(const std::string& username) {
    pf::logf("twitter login: %s", username.c_str());
    pf::String* data = pf::UserDefaults::standard().stringForKey(kAuthData);
    return data ? data->str() : std::string();
}

void TwitterViewController::OAuthTwitterControllerAuthenticatedWithUsername(SA_OAuthTwitterController*,
                                                                            const std::string& username) {
    pf::logf("Authenicated for %s", username.c_str());
    if (!pf::UserDefaults::standard().stringForKey(kAuthData)) return;
    // TwitterHelper set this flag before presenting. A sign-in from the settings has nothing to
    // post, so it is recorded and the screen closes after three seconds; otherwise the editor
    // opens for the waiting tweet.
    if (globalData::sharedClass()->isTwitterLogin()) {
        pf::UserDefaults::standard().setObject(pf::String::create("login"), kTwitterState);
        pf::UserDefaults::standard().synchronize();
        dismissAfter(kSignedInClose);
    } else {
        showUI();
    }
}

void TwitterViewController::OAuthTwitterControllerFailed(SA_OAuthTwitterController*) {
    pf::logf("Authentication Failed!");
    // With every control hidden and disabled the screen could not be left: it closes.
    dismissAfter(kResultTime);
}

void TwitterViewController::OAuthTwitterControllerCanceled(SA_OAuthTwitterController*) {
    pf::logf("Authentication Canceled.");
    dismissAfter(kResultTime);
}

// The order matters: the session is ended while the access token is still there, and the token is
// cleared afterwards. The defaults go last because the sign-in is read from them at the start, and
// so that nothing stored through the delegate on the way is left behind.
void TwitterViewController::logout() {
    if (!engine_) makeEngine();
    // The end of the session is signed with the stored sign-in.
    engine_->isAuthorized();
    engine_->endUserSession();
    engine_->clearAccessToken();
    if (SocialStateListener* settings = SocialStateListener::openSettings()) settings->setLogout_Twitter();
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    defaults.removeObjectForKey(kTwitterState);
    defaults.removeObjectForKey(kAuthData);
    defaults.synchronize();
}
