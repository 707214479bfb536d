/*
 * Shows a reward's downloaded page in a web view, with a loading box while the file is awaited and
 * a cancel button as a way out. show adds the view to the key window and calls loadReward, which
 * reads the file on another thread and passes the text to showPage on the main thread;
 * webViewDidFinishLoad then reports the page as shown. Without a file, the view registers itself
 * in the reward dictionary to be called again. pageLoad_ and blanking_ make late results of a
 * closed or replaced page go unheeded, and links with the "perk" scheme are handled here instead
 * of being loaded.
 */
#include "rewards/views/KPWebView.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Utf8.h"
#include "platform/graphics/GraphicsFont.h"
#include "rewards/base/KPDevice.h"
#include "rewards/base/KPUtil.h"

#include <charconv>
#include <cmath>
#include <memory>

using namespace pf;

// For "close.png" this looks for "close-hd" and then "close", both of type png. A file that is
// found but gives no image falls through to the next candidate, and nullptr means that neither
// worked.
Image* KPImageNamed(const std::string& name) {
    const std::string base = path::deletingPathExtension(name), type = path::pathExtension(name);
    for (const std::string& candidate : {base + "-hd", base}) {
        const std::string file = Bundle::main().pathForResource(candidate, type);
        if (!file.empty())
            if (Image* image = Image::imageWithContentsOfFile(file)) return image;
    }
    return nullptr;
}

namespace {

// The page file's text: UTF-8, else read as Latin-1.
std::string pageText(const Data* bytes) {
    // The string is made only to test the bytes: a null result means they are not valid UTF-8.
    if (String::stringWithUTF8Bytes(bytes->bytes(), bytes->length())) return std::string(bytes->view());
    std::string converted;
    // The unsigned type matters: byte 0xE9 must reach appendUtf8 as code point 0xE9, which becomes
    // the two bytes C3 A9, and not as a negative number.
    for (unsigned char c : bytes->view()) utf8::appendUtf8(converted, c);
    return converted;
}

// The quantity of a content link: decimal digits for 1 to INT_MAX, else 0.
long perkQuantity(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" give 0. "12x" stops
    // before the end, and "2147483648" reports a range error, so both give 0 as well.
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end && value > 0 ? value : 0;
}

bool isFilled(const String* text) { return text && !text->str().empty(); }

}  // namespace

KPWebView::KPWebView(const CGRect& frame) : KPView(frame) {
    position_ = 2;
    createSubviews();
}

KPWebView::~KPWebView() {
    if (cancelTimer_) cancelTimer_->invalidate();
    // The web view holds a plain pointer to this object, which would dangle if the web view lived
    // longer.
    if (webView_) webView_->setDelegate(nullptr);
}

void KPWebView::createSubviews() {
    imageView_ = make<ImageView>(KPImageNamed("spinner-bg.png"));
    activityIndicator_ = make<ActivityIndicatorView>(ActivityIndicatorView::StyleWhite);
    // The spinner and the caption are children of the image, itself in the loading box, so hiding
    // the box hides them all.
    imageView_->addSubview(activityIndicator_.get());

    loadingView_ = make<View>(CGRectMake(0, 0, kLoadingWidth, kLoadingHeight));
    loadingView_->setBackgroundColor(0);
    // Shown only while a page is awaited (showLoading): a page already
    // downloaded shows without it.
    loadingView_->setHidden(true);
    loadingView_->addSubview(imageView_.get());
    cancelButton_ = make<Button>(Button::ButtonTypeCustom);
    cancelButton_->setImage(KPImageNamed("close.png"));
    cancelButton_->addTarget(
        this, [this](Object*) { onCancelTouchUp(); }, ControlEventTouchUpInside);
    loadingView_->addSubview(cancelButton_.get());
    addSubview(loadingView_.get());

    dialogLabel_ = make<Label>();
    dialogLabel_->setFont(Font::boldSystemFontOfSize(12));
    dialogLabel_->setTextAlignment(TextAlignmentCenter);
    dialogLabel_->setTextColor(0xffffffff);
    dialogLabel_->setBackgroundColor(0);
    dialogLabel_->setAdjustsFontSizeToFitWidth(true);
    imageView_->addSubview(dialogLabel_.get());

    webView_ = make<WebView>();
    webView_->setDelegate(this);
    webView_->setOpaque(false);
    webView_->setBackgroundColor(0);
    // Changes to the watched link arrive through webViewCloseLinkChanged, which decides anew
    // whether the cancel button shows.
    webView_->watchCloseLinks({kCloseLink});
    // Added after the loading box, so the page lies in front of it; loadReward therefore hides the
    // web view while the file is awaited.
    addSubview(webView_.get());
}

bool KPWebView::show() {
    // The delegate's callbacks may drop the last outside reference, so the view holds itself until
    // the method returns.
    Ref<KPWebView> self(this);
    if (delegate_) delegate_->willShowWebView(this);
    if (Window* window = Window::keyWindow()) window->addSubview(this);
    setNeedsLayout();
    // Layout runs now because placeCancelButton reads the web view's origin, which reorient sets.
    layoutIfNeeded();
    // Must be set before loadReward, or the finished load would not be reported to the delegate.
    needToDisplay_ = true;
    cancelButton_->setAlpha(0);
    scheduleCancelButton();
    placeCancelButton();
    return loadReward();
}

bool KPWebView::loadReward() {
    if (!reward_) return false;
    if (reward_->objectForKey("_web_page_failed")) {
        onError();
        return true;
    }
    const String* file = reward_->stringForKey("_url_file");
    if (!file) {
        webView_->setHidden(true);
        webView_->setAlpha(0);
        // These two entries tell the holder of the reward whom to call when the file arrives.
        // dismiss removes them, so that a closed view is not called back through them.
        reward_->setObject(this, "_webViewDelegate");
        // The cast needs a method that returns nothing, so resumeLoading wraps loadReward and
        // drops its bool.
        const SEL_CallFunc resume{static_cast<void (Object::*)()>(&KPWebView::resumeLoading), "loadReward"};
        reward_->setObject(KPUtil::valueForSelector(resume), "_webViewSelector");
        showLoading();
        return false;
    }
    webView_->setHidden(false);
    webView_->setAlpha(1);
    const String* base = reward_->stringForKey("url");
    // Both flags belong to one page: callbacks count again after a dismissal or warmUp, and the
    // new page may deliver its content once.
    blanking_ = false;
    delivered_ = false;
    pageURL_ = base ? URL::URLWithString(base->str()) : nullptr;
    // The page (up to the page library's bound of 16 MiB) is read and made
    // text on a thread of its own: the main thread only hands it on.
    const uint64_t load = ++pageLoad_;
    Ref<KPWebView> self(this);
    // The block is mutable so that it can move its reference to the view into the main thread
    // task; a copy left here could release the view on this thread. The path is copied as a plain
    // string, so the thread does not touch the reward dictionary.
    Thread::detachNewThread(
        [self, load, path = file->str()]() mutable {
            Data* bytes = readFile(path);
            // The shared pointer lets the text, which may be megabytes long, change threads
            // without being copied.
            auto text = bytes ? std::make_shared<const std::string>(pageText(bytes)) : nullptr;
            // The view goes with the task: it is released on the main thread.
            performOnMainThread([self = std::move(self), load, text] { self->showPage(load, text); }, false);
        },
        "KPWebView page");
    // The file is still being read at this point, and a failure to read it shows up later as the
    // alert from showPage.
    return true;
}

void KPWebView::showPage(uint64_t load, const std::shared_ptr<const std::string>& text) {
    // Closed, or another page asked for, meanwhile.
    if (load != pageLoad_ || blanking_ || !isOpen()) return;
    if (!text) {
        onError();
        return;
    }
    webView_->loadHTMLString(*text, pageURL_.get());
}

// The view stays open behind the alert, and the tap on its button leads to dismiss.
void KPWebView::onError() {
    hideLoading();
    AlertView::show("Perk", "Unable to load", "OK", {}, this);
}

void KPWebView::alertViewClickedButtonAtIndex(AlertView*, int) { dismiss(); }

void KPWebView::dismiss() {
    Ref<KPWebView> self(this);
    if (delegate_) delegate_->willCloseWebView(this);
    if (reward_) {
        // Removed before the view goes, so that a file arriving later does not resume a closed
        // page.
        reward_->removeObjectForKey("_webViewDelegate");
        reward_->removeObjectForKey("_webViewSelector");
    }
    if (cancelTimer_) cancelTimer_->invalidate();
    cancelDue_ = false;
    needToDisplay_ = false;
    // Set before the web view is stopped and blanked, so that neither the interrupted load nor the
    // blank page is taken for a shown or failed page.
    blanking_ = true;
    ++pageLoad_;
    webView_->stopLoading();
    webView_->loadHTMLString("", nullptr);
    removeFromSuperview();
    if (delegate_) delegate_->didCloseWebView(this);
}

void KPWebView::warmUp() {
    // Stays set until loadReward starts a real page, and keeps webViewDidFinishLoad silent until
    // then.
    blanking_ = true;
    webView_->loadHTMLString("", nullptr);
}

void KPWebView::showLoading() {
    loadingView_->setHidden(false);
    activityIndicator_->startAnimating();
    const String* title = reward_ ? reward_->stringForKey("dialog_title") : nullptr;
    dialogLabel_->setText(title ? title->str() : "loading your perk reward");
    // In the box the button is present but transparent until the timer fades it in, since
    // placeCancelButton leaves the alpha alone there.
    cancelButton_->setAlpha(0);
    scheduleCancelButton();
    placeCancelButton();
}

void KPWebView::scheduleCancelButton() {
    // Starting over clears the flag and the old timer, so the full delay counts from the latest
    // call.
    cancelDue_ = false;
    if (cancelTimer_) cancelTimer_->invalidate();
    Ref<KPWebView> self(this);
    cancelTimer_ = RunLoop::main().scheduleTimer(kCancelButtonDelay, false, [self](Timer*) {
        self->cancelDue_ = true;
        // Over the page the button is still hidden, and placeCancelButton can now show it because
        // cancelDue_ is set. In the box it is already placed and needs only the fade.
        if (self->loadingView_->isHidden())
            self->placeCancelButton();
        else
            self->fadeInCancelButton();
    });
}

// Safe to call at any state change, since it works out the button's parent, frame and visibility
// afresh. If the page finishes after 2 s, the button moves out of the box and hides; at 4 s the
// timer calls this again, and it fades in unless the page shows its own close link.
void KPWebView::placeCancelButton() {
    const bool boxed = !loadingView_->isHidden();
    View* home = boxed ? loadingView_.get() : static_cast<View*>(this);
    if (cancelButton_->superview() != home) home->addSubview(cancelButton_.get());  // over the page
    // Over the page the offset starts at the web view's origin, so with a 20 point status bar in
    // portrait the button's y is 29.
    const CGPoint corner = boxed ? CGPointZero : webView_->frame().origin;
    cancelButton_->setFrame(CGRectMake(corner.x + 11, corner.y + 9, 26, 30));
    const bool shown = boxed || (cancelDue_ && isOpen() && !webView_->showsCloseLink());
    // Being unequal means the state is already right: shown true with hidden false, or the
    // reverse. Returning here keeps a visible button from fading in again at each layout.
    if (shown != cancelButton_->isHidden()) return;
    cancelButton_->setHidden(!shown);
    if (shown && !boxed) {
        cancelButton_->setAlpha(0);
        fadeInCancelButton();
    }
}

void KPWebView::fadeInCancelButton() {
    Button* button = cancelButton_.get();
    View::animateWithDuration(kCancelButtonFade, [button] { button->setAlpha(1); });
}

void KPWebView::hideLoading() {
    loadingView_->setHidden(true);
    activityIndicator_->stopAnimating();
    // Comes after the box is hidden, because the box's visibility decides where the button
    // belongs.
    placeCancelButton();
}

void KPWebView::onCancelTouchUp() {
    // Both the delegate and dismiss may let go of the view, and the delegate hears of the
    // cancelling before the close.
    Ref<KPWebView> self(this);
    if (delegate_) delegate_->webViewCancelled(this);
    dismiss();
}

void KPWebView::reorient() {
    View* parent = superview();
    const CGSize size = parent ? parent->frame().size : frame().size;
    const float W = size.width, H = size.height, S = std::trunc(statusBarThickness());
    setFrame(CGRectMake(0, 0, W, H));
    const float halfPi = static_cast<float>(M_PI / 2), pi = static_cast<float>(M_PI);
    CGAffineTransform turn = CGAffineTransformIdentity;
    CGPoint box;
    switch (orientation()) {
        case 4:
            // The page gives up a strip as thick as the status bar on the side where the
            // interface's top lies: left here, right for 3, bottom for 2 and top otherwise.
            webView_->setFrame(CGRectMake(S, 0, W - S, H));
            turn = CGAffineTransformMakeRotation(-halfPi);
            box = CGPointMake((W - 114 - 10) / 2, (H - 10) / 2);
            break;
        case 3:
            webView_->setFrame(CGRectMake(0, 0, W - S, H));
            turn = CGAffineTransformMakeRotation(halfPi);
            box = CGPointMake((W - 228 - 10) / 2, (H - 182 - 10) / 2);
            break;
        case 2:
            webView_->setFrame(CGRectMake(0, 0, W, H - S));
            turn = CGAffineTransformMakeRotation(pi);
            box = CGPointMake((W - 182 - 10) / 2, (H - 114 - 10) / 2);
            break;
        default:
            webView_->setFrame(CGRectMake(0, S, W, H - S));
            // The 10 is the image's inset within the box, set in layoutSubviews. On a 320 by 480
            // parent the box starts at x (320 - 192) / 2 = 64 and the image ends at 64 + 10 + 182
            // = 256, which leaves 64 on the right too.
            box = CGPointMake((W - 182 - 10) / 2, (H - 114 - 10) / 2);
    }
    webView_->setTransform(turn);
    loadingView_->setTransform(turn);
    loadingView_->setFrame(CGRectMake(box.x, box.y, kLoadingWidth, kLoadingHeight));
}

void KPWebView::layoutSubviews() {
    // Runs first because the lines below use the box size and web view frame it sets.
    reorient();
    const CGSize box = loadingView_->frame().size;
    imageView_->setFrame(CGRectMake(10, 10, box.width, box.height));
    // In a box of 182 by 114 the spinner lands at (76, 28) and ends at y 58, above the caption at
    // y 70.
    activityIndicator_->setFrame(CGRectMake((box.width - 30) / 2, (box.height - 30) / 2 - 14, 30, 30));
    const float lineHeight = sizeOfText("M", dialogLabel_->style(), 0).height;
    dialogLabel_->setFrame(CGRectMake(0, 70, box.width, lineHeight));
    placeCancelButton();
}

bool KPWebView::webViewShouldStartLoadWithRequest(WebView*, URLRequest* request, WebViewNavigationType) {
    URL* url = request ? request->url() : nullptr;
    // Other schemes, and a request without a URL, are left to the web view.
    if (!url || url->scheme() != "perk") return true;
    Ref<KPWebView> self(this);
    // The query is still read after closing, so a single link can close the page and deliver
    // content. The delegate then hears of the close first.
    if (url->host() == "destroyview") dismiss();
    if (!url->query().empty()) {
        Dictionary* query = KPURL::queryDictionary(url);
        if (const String* flock = query->stringForKey("flock"))
            if (delegate_) delegate_->didStartFlock(flock->str());
        const String* content = query->stringForKey("content");
        const String* quantity = query->stringForKey("quantity");
        // A link lacking one of the four values is passed over without a log line.
        if (content && quantity && query->objectForKey("transaction_id") && query->objectForKey("signature")) {
            // Delivered once a page, and only whole: a named content, a
            // quantity of at least one that needs no clamping, and a receipt.
            const long count = perkQuantity(quantity->str());
            if (delivered_) {
                logf("KPWebView: the page already delivered its content");
            } else if (!isFilled(content) || count == 0 || !isFilled(query->stringForKey("transaction_id")) ||
                       !isFilled(query->stringForKey("signature"))) {
                logf("KPWebView: refused a content link with a malformed value");
            } else {
                // Set before the delegate is called, so a link that arrives during that call is
                // not delivered again. A refused link leaves the flag clear, and a later
                // well-formed one can still deliver.
                delivered_ = true;
                Dictionary* receipt = Dictionary::create();
                // The receipt keeps the four values as the link gave them, so a quantity of "007"
                // stays text there while count is 7.
                for (const char* key : {"content", "quantity", "transaction_id", "signature"})
                    receipt->setObject(query->objectForKey(key), key);
                if (delegate_) delegate_->didReceiveContent(content->str(), count, receipt);
            }
        }
    }
    return false;
}

void KPWebView::webViewDidFinishLoad(WebView*) {
    if (!needToDisplay_ || blanking_) return;
    // Cleared at the first finished load, so later loads within the same showing are not reported
    // as a new page.
    needToDisplay_ = false;
    hideLoading();
    // Not waited for: a big page's process may be busy a long while yet.
    webView_->evaluateJavaScript("window.location.hash='#display'");
    if (delegate_) delegate_->didShowWebView(this);
}

void KPWebView::webViewDidFailLoadWithError(WebView*, Error* error) {
    // A load replaced by another (closing loads a blank page) is no failure.
    // (A place the web view refuses to let the page's content reach is none
    // either: the view drops it and the page shows as it is.)
    if (blanking_ || !isOpen() || (error && error->code() == URLErrorCancelled)) return;
    onError();
}

void KPWebView::webViewCloseLinkChanged(WebView*) { placeCancelButton(); }
