/*
 * Fetches ad pages from the network's API, shows them through the shared presenter and carries out
 * the commands their links give. Requests for pages and clicks carry a CBInvocation, which runs
 * when the reply arrives: a page reply becomes a CBView that loads its HTML, and a click reply
 * starts a CBURLOpener. The opener loads the link first, following http(s) redirects, and then
 * hands an address to the application. A page stays in pages_ from the start of its load until it
 * fails or one of its commands closes it, and its state decides which callbacks still act on it.
 */
#include "services/ads/CrossBanner.h"

#include <algorithm>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Shared.h"
#include "platform/ui/Application.h"
#include "services/ads/CBInvocation.h"
#include "services/ads/CBText.h"
#include "support/json/TextJSON.h"

// ------------------------------------------------------------------ opener

CBURLOpener* CBURLOpener::openerWithDelegate(CBUrlOpenerDelegate* delegate) {
    // Autoreleased, so the caller has nothing to free; once open() has started a connection, that
    // connection keeps the opener alive.
    auto* opener = pf::autoreleaseNew(new CBURLOpener());
    opener->delegate_ = delegate;
    opener->delegateObject_ = dynamic_cast<pf::Object*>(delegate);
    return opener;
}

// Needs an http or https scheme, a host and at most kMaxURLLength bytes; a URL of exactly that
// length passes. Null gives false, so callers may pass a URL that failed to parse.
bool CBURLOpener::mayOpen(const pf::URL* url) {
    return url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty() &&
           url->absoluteString().size() <= kMaxURLLength;
}

// Null is ignored without a callback. A URL that mayOpen refuses is reported to the delegate at
// once, before this returns, and no connection is started.
void CBURLOpener::open(pf::URL* url) {
    if (!url) return;
    lastUrl_ = url;
    if (!mayOpen(url)) {
        pf::logf("CBURLOpener: refused to load a link that is no http(s) URL of at most %zu bytes", kMaxURLLength);
        if (delegate_) delegate_->urlDidFailToOpen(url);
        return;
    }
    // The running connection holds this opener until the load ends.
    pf::URLConnection::connectionWithRequest(pf::URLRequest::requestWithURL(url), this);
}

pf::URLRequest* CBURLOpener::connectionWillSendRequest(pf::URLConnection*, pf::URLRequest* request,
                                                       pf::URLResponse* redirectResponse) {
    // Records the address that has answered so far, not the one about to be asked. If A redirects
    // to B and B to a market: link, the calls set lastUrl_ to A, then A again, then B; the third
    // request is refused and B is the address left to open.
    lastUrl_ = redirectResponse ? redirectResponse->url() : request->url();
    // A redirect to another scheme is not followed: the address that answered
    // with it is opened.
    return mayOpen(request->url()) ? request : nullptr;
}

void CBURLOpener::connectionDidFailWithError(pf::URLConnection*, pf::Error* error) {
    pf::logf("CBURLOpener: %s did not load: %s", lastUrl_ ? lastUrl_->absoluteString().c_str() : "",
             error ? error->description().c_str() : "");
    if (delegate_) delegate_->urlDidFailToOpen(lastUrl_.get());
}

void CBURLOpener::connectionDidFinishLoading(pf::URLConnection*) {
    // The delegate is told before the application opens the address, so the client can take its
    // loading view down first. The local reference keeps this URL the one opened, whatever the
    // callback does to lastUrl_.
    pf::Ref<pf::URL> url = lastUrl_;
    if (delegate_) delegate_->urlWillOpen(url.get());
    if (pf::Application* app = pf::Application::shared()) app->openURL(url->absoluteString());
}

// ------------------------------------------------------------------ client

namespace {
pf::SharedInstance<CrossBanner> gSharedCrossBanner;

CBDefaultViewController* presenter() { return CBDefaultViewController::sharedController(); }

std::vector<std::string> splitAtSlash(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

}  // namespace

CrossBanner* CrossBanner::sharedCrossBanner() { return gSharedCrossBanner.get(); }

// Detaches the delegate and the pages before dropping the shared reference. Another reference,
// such as the one handleCrossBannerRequest holds, can put off the destructor, and until then no
// page should call back into a purged client.
void CrossBanner::purgeSharedCrossBanner() {
    if (CrossBanner* c = gSharedCrossBanner.peek()) {
        c->setDelegate(nullptr);
        for (auto& page : c->pages_) page->setDelegate(nullptr);
    }
    gSharedCrossBanner.purge();
}

CrossBanner::CrossBanner() {
    connection_ = pf::make<CBAPIConnection>();
    // The API's address is looked up at each send (the service directory may change).
    connection_->initWithEndpoint("", this);
}

// The connection and the pages are reference counted and can outlive the client, for instance a
// page the presenter is still animating away. Clearing their delegates keeps them from calling a
// destroyed object.
CrossBanner::~CrossBanner() {
    connection_->setDelegate(nullptr);
    for (auto& page : pages_) page->setDelegate(nullptr);
}

// delegateObject_ is the same delegate seen as a pf::Object, and null if it is not one.
void CrossBanner::setDelegate(CrossBannerDelegate* delegate) {
    delegate_ = delegate;
    delegateObject_ = dynamic_cast<pf::Object*>(delegate);
}

// Looks at the scheme alone; CBURLOpener::mayOpen also checks the host and the length.
bool CrossBanner::canOpenURL(const pf::URL* url) {
    return url && (url->scheme() == "http" || url->scheme() == "https");
}

// Starts a request that already carries the device parameters. Callers append their own arguments,
// then sign, then send.
CBAPIRequest* CrossBanner::newRequest(std::string_view action) {
    CBAPIRequest* request = CBAPIRequest::requestWithController("api", action);
    request->appendDeviceInfoParams();
    return request;
}

void CrossBanner::send(CBAPIRequest* request) { connection_->sendRequest(request); }

void CrossBanner::install() {
    CBAPIRequest* request = newRequest("install");
    request->signWithAppId(appId_, appSignature_);
    send(request);
}

// The delegate can veto the request; with no delegate it goes ahead. The reply comes back through
// the invocation, which supplies the page type, since loadCrossBannerViewForResponse serves both
// kinds of page.
void CrossBanner::loadInterstitial(std::string_view location) {
    if (delegate_ && !delegate_->shouldRequestInterstitial()) return;
    CBAPIRequest* request = newRequest("get");
    request->appendBodyArgument("location", location);
    if (cache_) request->appendBodyArgument("cache", "1");
    request->signWithAppId(appId_, appSignature_);
    request->setContextInfo(CBInvocation::invocationWithTarget(this, [](pf::Object* self, pf::Dictionary* reply) {
        static_cast<CrossBanner*>(self)->loadCrossBannerViewForResponse(reply, CBView::kTypeInterstitial);
    }));
    send(request);
}

void CrossBanner::loadMoreApps() {
    CBAPIRequest* request = newRequest("more");
    if (cache_) request->appendBodyArgument("cache", "1");
    request->signWithAppId(appId_, appSignature_);
    request->setContextInfo(CBInvocation::invocationWithTarget(this, [](pf::Object* self, pf::Dictionary* reply) {
        static_cast<CrossBanner*>(self)->loadCrossBannerViewForResponse(reply, CBView::kTypeMoreApps);
    }));
    send(request);
}

// Takes any object and ignores one that is not a CBView. Besides showing the page it sends a
// "show" request, with the ad_id from the reply that delivered the page if there is one.
void CrossBanner::showInterstitial(pf::Object* object) {
    auto* view = dynamic_cast<CBView*>(object);
    if (!view) return;
    presenter()->displayInterstitial(view);
    view->setState(CBView::kStateShown);
    CBAPIRequest* request = newRequest("show");
    if (pf::Dictionary* reply = view->responseContext())
        if (pf::Object* adId = reply->objectForKey("ad_id")) request->appendBodyArgument("ad_id", adId);
    request->signWithAppId(appId_, appSignature_);
    send(request);
}

// A request without an invocation, such as "install" or "show", has its reply dropped here. The
// reply must be set before invoke(), since it is what the invocation's function is handed.
void CrossBanner::didReceiveAPIResponse(pf::Dictionary* response, CBAPIRequest* request) {
    auto* call = dynamic_cast<CBInvocation*>(request->contextInfo());
    if (!call) return;
    call->setReply(response);
    call->retainArguments();
    call->invoke();
}

void CrossBanner::didFailToReceiveAPIResponseForRequest(CBAPIRequest* request) {
    presenter()->dismissLoadingView();
    // A page asked for and not delivered is a page the delegate waits for.
    if (request->action() == "get")
        handleCrossBannerViewError(CBView::kTypeInterstitial);
    else if (request->action() == "more")
        handleCrossBannerViewError(CBView::kTypeMoreApps);
}

void CrossBanner::loadCrossBannerViewForResponse(pf::Dictionary* reply, int type) {
    pf::Number* status = reply ? reply->numberForKey("status") : nullptr;
    pf::String* html = reply ? reply->stringForKey("html") : nullptr;
    // A missing reply, a boolean or non-200 status, and a missing html string all end the same
    // way: the delegate hears that there is no page, and no view is made.
    if (!status || status->isBool() || status->doubleValue() != 200 || !html) {
        handleCrossBannerViewError(type);
        return;
    }
    pf::Window* window = pf::Window::keyWindow();
    pf::Ref<CBView> view = pf::make<CBView>(window ? window->frame() : CGRectZero);
    presenter()->orientView(view.get());
    view->setDelegate(this);
    view->setResponseContext(reply);
    view->setState(CBView::kStateLoading);
    view->setType(type);
    // The delegate, state and list entry are set before the load starts, because the load
    // callbacks test them: one that finds the page outside kStateLoading or not in pages_ may
    // ignore it.
    pages_.push_back(view);
    // No base: the page is the network's and reads nothing of the game's files.
    view->loadHTMLString(html->str(), nullptr);
    // A page that never finishes loading is given up.
    pf::Weak<CBView> weak(view.get());
    // Weak references let the page and the client go before the timeout runs out. The state test
    // spares a page that has finished loading, and holds() one already released.
    pf::Weak<CrossBanner> self(this);
    pf::RunLoop::main().performAfterDelay(pageLoadTimeout_, [weak, self] {
        pf::Ref<CBView> page = weak.lock();
        pf::Ref<CrossBanner> client = self.lock();
        if (page && client && page->state() == CBView::kStateLoading && client->holds(page.get())) {
            pf::logf("CrossBanner: the ad page did not load in %g s", client->pageLoadTimeout_);
            page->stopLoading();
            client->pageDidNotLoad(page.get());
        }
    });
}

void CrossBanner::handleCrossBannerViewError(int type) {
    if (!delegate_) return;
    if (type == CBView::kTypeInterstitial)
        delegate_->didReturnWithNoInterstitial();
    else if (type == CBView::kTypeMoreApps)
        delegate_->didReturnWithNoMoreAppsPage();
}

bool CrossBanner::holds(const CBView* view) const {
    return std::any_of(pages_.begin(), pages_.end(), [view](const pf::Ref<CBView>& p) { return p.get() == view; });
}

// The delegate is cleared first because erasing may drop the last reference to the view. A view
// not in the list is left alone, so a repeated call does nothing.
void CrossBanner::releasePage(CBView* view) {
    auto it = std::find_if(pages_.begin(), pages_.end(), [view](const pf::Ref<CBView>& p) { return p.get() == view; });
    if (it == pages_.end()) return;
    view->setDelegate(nullptr);
    pages_.erase(it);
}

// The local reference keeps the view alive after it leaves the list, as the caller may still be
// inside one of its callbacks. The page is gone from pages_ before the delegate hears, so a new
// request made from that callback starts clean of it.
void CrossBanner::pageDidNotLoad(CBView* view) {
    pf::Ref<CBView> keep(view);
    const int type = view->type();
    releasePage(view);
    handleCrossBannerViewError(type);
}

void CrossBanner::webViewDidFinishLoad(pf::WebView* webView) {
    auto* view = dynamic_cast<CBView*>(webView);
    // Only the first finish counts: the state leaves kStateLoading just below, so later loads
    // inside the page do not display it again, and the load timeout no longer applies.
    if (!view || view->state() != CBView::kStateLoading) return;
    pf::Ref<CBView> keep(view);
    view->setState(CBView::kStateLoaded);
    if (view->type() == CBView::kTypeInterstitial) {
        // A refusal leaves the page in pages_ as kStateLoaded, so it stays alive and can be passed
        // to showInterstitial later.
        if (delegate_ && !delegate_->shouldDisplayInterstitial(view)) return;
        presenter()->displayInterstitial(view);
    } else {
        if (delegate_ && !delegate_->shouldDisplayMoreApps(view)) return;
        presenter()->displayMoreAppsView(view);
    }
    view->setState(CBView::kStateShown);
}

void CrossBanner::webViewDidFailLoadWithError(pf::WebView* webView, pf::Error* error) {
    auto* view = dynamic_cast<CBView*>(webView);
    if (!view || !holds(view)) return;
    // Once loaded, a page fails for good only when its process ended; then it
    // is taken down as a page that did not load.
    const bool ended = error && error->code() == pf::kWebViewErrorPageEnded;
    if (view->state() != CBView::kStateLoading && !ended) return;
    pf::logf("CrossBanner: the ad page did not load: %s", error ? error->description().c_str() : "");
    pf::Ref<CBView> keep(view);
    // Does something only for a page on screen; one that failed while loading is simply released
    // by the next call.
    takeDown(view);
    pageDidNotLoad(view);
}

void CrossBanner::webViewCloseLinkChanged(pf::WebView* webView) {
    if (auto* view = dynamic_cast<CBView*>(webView)) view->placeCloseButton();
}

bool CrossBanner::webViewShouldStartLoadWithRequest(pf::WebView* webView, pf::URLRequest* request,
                                                    pf::WebViewNavigationType) {
    if (!request) return false;
    auto* view = dynamic_cast<CBView*>(webView);
    // Other schemes load as usual; only crossbanner: links are taken as commands.
    if (!view || !request->url() || request->url()->scheme() != "crossbanner") return true;
    handleCrossBannerRequest(request->url(), view);
    // The command is handled here; the page itself goes nowhere.
    return false;
}

void CrossBanner::handleCrossBannerRequest(pf::URL* url, CBView* view) {
    // A page already closed (a second tap on its link) sends nothing more.
    if (!holds(view) || view->state() == CBView::kStateDismissing) return;
    // Nothing a link may name is this long.
    if (url->absoluteString().size() > CBURLOpener::kMaxURLLength) return;
    // The delegate callbacks and releasePage below can drop the other references to the page or
    // the client, so both are held until this method returns.
    pf::Ref<CBView> keep(view);
    pf::Ref<CrossBanner> self(this);
    const bool interstitial = view->type() == CBView::kTypeInterstitial;
    const std::vector<std::string> parts = splitAtSlash(url->absoluteString());
    if (parts.size() < 3) return;
    const std::string& command = parts[2];

    pf::Ref<pf::URL> target;
    pf::Dictionary* linkInfo = nullptr;
    if (command == "link") {
        if (interstitial) {
            linkInfo = view->responseContext();
        } else {
            if (parts.size() < 5) return;
            pf::Object* json = JSONValue(pf::String::create(pf::crypto::percentDecode(parts[4])));
            linkInfo = dynamic_cast<pf::Dictionary*>(json);
            if (!linkInfo) return;
        }
        pf::String* deep = linkInfo ? linkInfo->stringForKey("deep_url") : nullptr;
        pf::URL* deepURL = deep ? pf::URL::URLWithString(deep->str()) : nullptr;
        // A usable deep_url wins over the target in the link itself; if it is missing or not
        // openable, the link's own target is tried.
        if (deepURL && canOpenURL(deepURL) && CBURLOpener::mayOpen(deepURL))
            target = deepURL;
        else if (parts.size() > 3)
            target = pf::URL::URLWithString(pf::crypto::percentDecode(parts[3]));
        // A link that names no target the opener loads is no command.
        if (!CBURLOpener::mayOpen(target.get())) return;
    }

    if (delegate_) interstitial ? delegate_->didDismissInterstitial(view) : delegate_->didDismissMoreApps(view);
    if (command == "close") {
        if (delegate_) interstitial ? delegate_->didCloseInterstitial(view) : delegate_->didCloseMoreApps(view);
    } else if (command == "link") {
        if (delegate_) interstitial ? delegate_->didClickInterstitial(view) : delegate_->didClickMoreApps(view);
        // Stays up while the click request and then the link load. It comes down when the request
        // fails, or when the opener reports that it will open the address or could not.
        presenter()->displayLoadingView();
        CBAPIRequest* click = newRequest("click");
        const char* keys[] = {"to", "cgn", "creative", "type", "more_type"};
        for (const char* key : keys) {
            // These two keys are sent for more-apps clicks only. A key absent from the link data
            // is left out of the request.
            if (interstitial && (std::string_view(key) == "type" || std::string_view(key) == "more_type")) continue;
            if (pf::Object* value = linkInfo ? linkInfo->objectForKey(key) : nullptr)
                click->appendBodyArgument(key, value);
        }
        click->signWithAppId(appId_, appSignature_);
        pf::URL* to = target.get();
        // The function captures a bare pointer, while target is released when this method returns,
        // long before the reply. Listing the URL as an argument and calling retainArguments keeps
        // it alive until then.
        CBInvocation* call =
            CBInvocation::invocationWithTarget(this,
                                               [to](pf::Object* client, pf::Dictionary* reply) {
                                                   static_cast<CrossBanner*>(client)->clickResponseReceived(reply, to);
                                               },
                                               {to});
        call->retainArguments();
        click->setContextInfo(call);
        send(click);
    } else {
        return;
    }
    // Takes the page down before releasing it: the presenter holds a shown page until its closing
    // animation ends, so dropping the reference in pages_ does not cut that short.
    takeDown(view);
    releasePage(view);
}

// Acts only on kStateShown, so a page still loading, never displayed or already on its way out is
// left as it is.
void CrossBanner::takeDown(CBView* view) {
    if (view->state() != CBView::kStateShown) return;
    if (view->type() == CBView::kTypeInterstitial)
        presenter()->dismissInterstitial(view);
    else
        presenter()->dismissMoreAppsView(view);
}

// The reply's content is not used; its arrival is the signal to open the link.
void CrossBanner::clickResponseReceived(pf::Dictionary*, pf::URL* url) {
    CBURLOpener::openerWithDelegate(this)->open(url);
}

void CrossBanner::urlWillOpen(pf::URL*) { presenter()->dismissLoadingView(); }

void CrossBanner::urlDidFailToOpen(pf::URL*) { presenter()->dismissLoadingView(); }
