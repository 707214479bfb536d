// The interstitial-ad network's client: reports the installation, fetches and
// shows full-screen ad pages and the more-apps page, handles the commands those
// pages send through "crossbanner" links, reports clicks and forwards the user
// to the advertised target, and tells its delegate at every step. Every call is
// a signed CBAPIRequest; pages are shown by CBDefaultViewController.
//
// Page links: crossbanner://close closes the page; crossbanner://link/<escaped
// target URL> (on the more-apps page followed by /<escaped JSON object>)
// reports a click and opens the target. A link whose target the opener does
// not load (see CBURLOpener), or one longer than the longest URL it loads, is
// no command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/net/URLConnection.h"
#include "platform/ui/web/WebView.h"
#include "services/ads/CBAPIConnection.h"
#include "services/ads/CBAPIRequest.h"
#include "services/ads/CBViews.h"

// Every message is optional; the defaults are what a delegate that does not
// answer gets.
class CrossBannerDelegate {
public:
    virtual ~CrossBannerDelegate() = default;
    // Asked at the start of loadInterstitial: false makes no request.
    virtual bool shouldRequestInterstitial() { return true; }
    // The interstitial's page has loaded: false leaves it unshown.
    virtual bool shouldDisplayInterstitial(CBView* view) { return true; }
    // No interstitial: the reply had none, the request failed, the page did
    // not load or its process ended (a shown page is then taken down first).
    virtual void didReturnWithNoInterstitial() {}
    // The shown interstitial sent a command (any), then close or link.
    virtual void didDismissInterstitial(CBView* view) {}
    virtual void didCloseInterstitial(CBView* view) {}
    virtual void didClickInterstitial(CBView* view) {}
    virtual bool shouldDisplayMoreApps(CBView* view) { return true; }
    virtual void didReturnWithNoMoreAppsPage() {}
    virtual void didDismissMoreApps(CBView* view) {}
    virtual void didCloseMoreApps(CBView* view) {}
    virtual void didClickMoreApps(CBView* view) {}
};

class CBUrlOpenerDelegate {
public:
    virtual ~CBUrlOpenerDelegate() = default;
    virtual void urlWillOpen(pf::URL* url) = 0;
    // The load failed: nothing is opened.
    virtual void urlDidFailToOpen(pf::URL* url) {}
};

// Loads a URL, following its redirects, then has the application open the
// last address that answered with a redirect (or the URL itself when none
// did). Keeps itself alive until the load ends. It loads http(s) URLs on any
// host, no longer than kMaxURLLength, with a plain GET within the bounds of
// every URLConnection (body cap, time-out, redirect limit); a redirect to
// another scheme is not followed.
class CBURLOpener : public pf::Object, public pf::URLConnectionDelegate {
public:
    PF_CLASS(CBURLOpener)
    static constexpr size_t kMaxURLLength = 8192;
    static bool mayOpen(const pf::URL* url);
    static CBURLOpener* openerWithDelegate(CBUrlOpenerDelegate* delegate);
    void open(pf::URL* url);
    pf::URL* lastUrl() const { return lastUrl_.get(); }

    pf::URLRequest* connectionWillSendRequest(pf::URLConnection*, pf::URLRequest* request,
                                              pf::URLResponse* redirectResponse) override;
    void connectionDidFailWithError(pf::URLConnection*, pf::Error* error) override;
    void connectionDidFinishLoading(pf::URLConnection*) override;

private:
    CBUrlOpenerDelegate* delegate_ = nullptr;
    pf::Ref<pf::Object> delegateObject_;  // the delegate, held when it is an object
    pf::Ref<pf::URL> lastUrl_;
};

class CrossBanner : public pf::Object,
                    public CBAPIConnectionDelegate,
                    public pf::WebViewDelegate,
                    public CBUrlOpenerDelegate {
public:
    PF_CLASS(CrossBanner)
    // The location loadInterstitial asks for.
    static constexpr const char* kDefaultLocation = "Default";
    // Seconds a page may take to load before it counts as not loaded.
    static constexpr double kPageLoadTimeout = 20;

    static CrossBanner* sharedCrossBanner();
    // Forgets the shared client (tests).
    static void purgeSharedCrossBanner();
    CrossBanner();
    ~CrossBanner() override;

    const std::string& appId() const { return appId_; }
    void setAppId(std::string_view id) { appId_ = id; }
    const std::string& appSignature() const { return appSignature_; }
    void setAppSignature(std::string_view s) { appSignature_ = s; }
    CrossBannerDelegate* delegate() const { return delegate_; }
    // Held while set, when it is an object.
    void setDelegate(CrossBannerDelegate* delegate);
    bool cache() const { return cache_; }
    void setCache(bool c) { cache_ = c; }
    CBAPIConnection* connection() const { return connection_.get(); }
    // Seconds a page may take to load (kPageLoadTimeout by default).
    double pageLoadTimeout() const { return pageLoadTimeout_; }
    void setPageLoadTimeout(double s) { pageLoadTimeout_ = s; }

    void install();
    void loadInterstitial() { loadInterstitial(kDefaultLocation); }
    void loadInterstitial(std::string_view location);
    void showInterstitial(pf::Object* view);
    void loadMoreApps();

    // Whether the application can open the URL: the web links it hands on.
    static bool canOpenURL(const pf::URL* url);
    // The pages the client holds (loading, loaded or shown).
    const std::vector<pf::Ref<CBView>>& pages() const { return pages_; }

    // Internal steps, reached through recorded calls and callbacks.
    void loadCrossBannerViewForResponse(pf::Dictionary* reply, int type);
    void handleCrossBannerViewError(int type);
    void handleCrossBannerRequest(pf::URL* url, CBView* view);
    void clickResponseReceived(pf::Dictionary* reply, pf::URL* url);

    void didReceiveAPIResponse(pf::Dictionary* response, CBAPIRequest* request) override;
    void didFailToReceiveAPIResponseForRequest(CBAPIRequest* request) override;
    void webViewDidFinishLoad(pf::WebView* webView) override;
    void webViewDidFailLoadWithError(pf::WebView* webView, pf::Error* error) override;
    void webViewCloseLinkChanged(pf::WebView* webView) override;
    bool webViewShouldStartLoadWithRequest(pf::WebView* webView, pf::URLRequest* request,
                                           pf::WebViewNavigationType type) override;
    void urlWillOpen(pf::URL* url) override;
    void urlDidFailToOpen(pf::URL* url) override;

private:
    CBAPIRequest* newRequest(std::string_view action);
    void send(CBAPIRequest* request);
    void releasePage(CBView* view);
    bool holds(const CBView* view) const;
    void pageDidNotLoad(CBView* view);
    // Dismisses the page when it is shown.
    void takeDown(CBView* view);

    std::string appId_, appSignature_;
    CrossBannerDelegate* delegate_ = nullptr;
    pf::Ref<pf::Object> delegateObject_;
    pf::Ref<CBAPIConnection> connection_;
    bool cache_ = false;
    double pageLoadTimeout_ = kPageLoadTimeout;
    std::vector<pf::Ref<CBView>> pages_;
};
