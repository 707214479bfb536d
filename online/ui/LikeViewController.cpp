/*
 * Runs a web overlay in two steps and turns the pages' navigations into game state. show() loads
 * the sign-in page; navigations then reach webViewShouldStartLoadWithRequest, where "login" swaps
 * the pages and a like of 1 opens the stage. That like and the close button both finish in end().
 * Between show() and end() the controller holds a reference to itself, and the stage select screen
 * has its touches off.
 */
#include "online/ui/LikeViewController.h"

#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/state/globalData.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Controls.h"
#include "social/FacebookService.h"

namespace {
constexpr int kStageSelect = 4;
constexpr uint32_t kDim = 0x00000099;

// Gives nullptr when the bundle has no such picture; the constructor then leaves the frame out and
// the close button falls back to a 28 by 28 area.
pf::Image* bundledPNG(const char* name) {
    const std::string path = pf::Bundle::main().pathForResource(name, "png");
    return path.empty() ? nullptr : pf::Image::imageWithContentsOfFile(path);
}
}  // namespace

void webViewRunJavaScriptAlertPanel(pf::WebView*, const std::string& message) {
    pf::AlertView::show("", message, "OK", {}, nullptr);
}

void installWebViewScriptAlerts() { pf::WebView::setScriptAlertHandler(&webViewRunJavaScriptAlertPanel); }

// Without a base the result is empty rather than a bare path, and makeWebViewWithRect then loads
// nothing.
std::string LikeViewController::makerURL(const std::string& path) {
    const std::string base = pf::ServiceDirectory::shared().baseURLString("MakerWeb");
    return base.empty() ? base : base + path;
}

LikeViewController::LikeViewController() {
    pf::Ref<pf::View> root = pf::make<pf::View>(CGRectMake(0, 0, 480, 320));
    root->setBackgroundColor(kDim);
    setView(root.get());
    // Added before the frame and the close button, so web pages put into it later still lie
    // beneath both.
    contentView_ = pf::make<pf::View>(CGRectMake(0, 0, 480, 320));
    root->addSubview(contentView_.get());
    if (pf::Image* frame = bundledPNG("fb_frame")) {
        pf::Ref<pf::ImageView> frameView = pf::make<pf::ImageView>(frame);
        frameView->setFrame(CGRectMake(0, 0, static_cast<float>(frame->width()), static_cast<float>(frame->height())));
        root->addSubview(frameView.get());
    }
    setCloseButton();
    root->setTransform(CGAffineTransformMakeScale(0.001f, 0.001f));
}

LikeViewController::~LikeViewController() {
    // A web view can outlive this controller if something else holds it, so its pointer back is
    // cleared. Pop-in steps still waiting are cancelled below.
    if (contentView_)
        for (const auto& sub : contentView_->subviews())
            if (auto* web = pf::cast<pf::WebView>(sub.get())) web->setDelegate(nullptr);
    pf::RunLoop::main().cancelPerforms(this);
}

void LikeViewController::setCloseButton() {
    pf::Image* image = bundledPNG("fb_btn_x");
    const CGSize size = image ? CGSizeMake(static_cast<float>(image->width()), static_cast<float>(image->height()))
                              : CGSizeMake(28, 28);
    pf::Ref<pf::Button> button = pf::make<pf::Button>(pf::Button::ButtonTypeCustom);
    if (image) button->setImage(image);
    // Centred on y 21 whatever the picture's height: the 28 high fallback runs from 7 to 35.
    button->setFrame(CGRectMake(435.33334f, 21 - size.height / 2, size.width, size.height));
    button->addTarget(
        this, [this](pf::Object*) { actionClose(); }, pf::ControlEventTouchUpInside);
    view()->addSubview(button.get());
    closeButton_ = button.get();
}

void LikeViewController::setStageSelectTouches(bool on) {
    if (V15EventTarget* screen = V15ETMgr::sharedMgr()->getET(kStageSelect)) screen->setIsTouchEnabled(on);
}

pf::WebView* LikeViewController::makeWebViewWithRect(const CGRect& rect, const std::string& url) {
    pf::WebView* web = pf::autoreleased<pf::WebView>(rect);
    web->setBackgroundColor(0xffffffff);
    web->setDelegate(this);
    // An empty or unparsable URL leaves a blank white view that still has its delegate.
    if (pf::URL* parsed = url.empty() ? nullptr : pf::URL::URLWithString(url))
        web->loadRequest(pf::URLRequest::requestWithURL(parsed));
    return web;
}

void LikeViewController::show() {
    // Shown, the overlay keeps its controller until it ends (close or unlock).
    if (!shown_) {
        // Balanced by the autorelease in end(). The flag keeps a repeated show() from taking a
        // second reference that nothing would give back.
        retain();
        shown_ = true;
    }
    setStageSelectTouches(false);
    contentView_->addSubview(makeWebViewWithRect(CGRectMake(33, 21, 413, 278), makerURL(kSignInPath)));
    pf::View* root = view();
    if (pf::Window* window = pf::Window::keyWindow()) {
        pf::View* host = window->rootViewController() ? window->rootViewController()->view() : window;
        (host ? host : window)->addSubview(root);
    }
    // The scale goes from 0.001 to 1.1 at 0.2 s, 0.9 at 0.35 s and full size at 0.5 s. The steps
    // hold the view itself, and the controller is passed as the key by which the destructor
    // cancels them.
    pf::Ref<pf::View> keep(root);
    pf::RunLoop::main().performAfterDelay(
        0.2, [keep] { keep->setTransform(CGAffineTransformMakeScale(1.1f, 1.1f)); }, this);
    pf::RunLoop::main().performAfterDelay(
        0.35, [keep] { keep->setTransform(CGAffineTransformMakeScale(0.9f, 0.9f)); }, this);
    pf::RunLoop::main().performAfterDelay(
        0.5, [keep] { keep->setTransform(CGAffineTransformIdentity); }, this);
}

void LikeViewController::loadLikeView() {
    // A copy, because removing a view changes the list being walked. Clearing the delegate before
    // the removal keeps a departing page from sending further commands.
    std::vector<pf::Ref<pf::View>> old = contentView_->subviews();
    for (auto& sub : old) {
        if (auto* web = pf::cast<pf::WebView>(sub.get())) web->setDelegate(nullptr);
        sub->removeFromSuperview();
    }
    // The two pages share the sign-in page's area: 196 and 82 make its height of 278, and the
    // second starts at 21 + 196 = 217.
    contentView_->addSubview(makeWebViewWithRect(CGRectMake(33, 21, 413, 196), fbservice::productPageURL()));
    contentView_->addSubview(makeWebViewWithRect(CGRectMake(33, 217, 413, 82), makerURL(kLikeCheckPath)));
}

std::vector<std::string> LikeViewController::urlParts(const std::string& url) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = url.find(':', start);
        parts.push_back(url.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) return parts;
        start = colon + 1;
    }
}

std::string LikeViewController::getArument(const std::string& url, const std::string& schemeWord, size_t index) {
    const std::vector<std::string> parts = urlParts(url);
    if (index >= parts.size() || parts[0] != schemeWord) return {};
    return parts[index];
}

std::string LikeViewController::parseMethodFromRequest(const std::string& url, const std::string& schemeWord,
                                                       const std::string& command) {
    // An empty command is refused because getArument also answers "" for a URL that does not
    // match, and the two would compare equal. "kesk:login" with "login" gives "NO_ARG".
    if (getArument(url, schemeWord, 1) != command || command.empty()) return {};
    const std::string arg = getArument(url, schemeWord, 2);
    return arg.empty() ? "NO_ARG" : arg;
}

bool LikeViewController::webViewShouldStartLoadWithRequest(pf::WebView*, pf::URLRequest* request,
                                                           pf::WebViewNavigationType) {
    if (!request || !request->url()) return true;
    // The callback or end() may drop other references to the controller while this method is still
    // running.
    pf::Ref<LikeViewController> keep(this);
    const std::string url = request->url()->absoluteString();
    const std::string command = getArument(url, kSchemeWord, 1);
    if (command == "login") {
        loadLikeView();
    } else if (command == "like") {
        const std::string value = getArument(url, kSchemeWord, 2);
        // The callback hears whatever value came, before anything is unlocked. Text without a
        // leading number counts as 0 in atoi, so the overlay then stays open.
        if (callback_) callback_(value, this);
        if (std::atoi(value.c_str()) == 1) {
            // The slot is opened before the screen is asked to read its locks again, or it would
            // still find the old state.
            globalData::sharedClass()->setMenuState(kLikeSlot, true);
            if (auto* screen = dynamic_cast<StageLockListener*>(V15ETMgr::sharedMgr()->getET(kStageSelect)))
                screen->stageLockSetting();
            setStageSelectTouches(true);
            end();
        }
    }
    // Bridge URLs are not pages: the web view would only fail on them.
    return command.empty();
}

// Closing by hand reports "0" to the callback and leaves the stage slot as it was.
void LikeViewController::actionClose() {
    pf::Ref<LikeViewController> keep(this);
    setStageSelectTouches(true);
    if (callback_) callback_("0", this);
    end();
}

void LikeViewController::end() {
    view()->removeFromSuperview();
    if (shown_) {
        shown_ = false;
        // Autorelease rather than release, so the object lasts while its own methods return. A
        // second call finds shown_ false and gives nothing back.
        autorelease();
    }
}
