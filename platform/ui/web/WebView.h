// A view that shows a web page, drawn over the GL frame with the other
// platform views. Pages are laid out and drawn by a web engine running in
// processes of its own, off screen: each new picture of the page arrives as
// pixels on the main thread and is painted into the overlay raster, so it
// shows in the window and in headless screenshots alike. The engine's events
// are handled on the main run loop's turns (see pumpEvents).
//
// Over the network (http, https, ws, wss) pages reach the origin of the
// services' base alone (ServiceDirectory): its scheme, its host exactly (no
// name under it) and its port. A navigation, frame or redirect anywhere else
// is refused (see webViewDidFailLoadWithError), and every connection of the engine
// goes through a gate that lets through those to that origin alone (see
// ReachProxy.h), whatever the page asks for. With no services nothing is
// reached over the network. Files, about:, data: and blob: load as they are;
// every other scheme (mail, a phone, another application's, ftp) is refused.
//
// With authorities of the game's own for the services (URLConnection's
// default CA file) and an https base, the engine's TLS to the services ends
// at the gate, which makes each connection onward trusting those authorities
// alone (see TlsEnding.h). A load that fails there fails for what ended it:
// a certificate they did not sign, a time-out, a refused connection.
//
// Sound and video load through the engine's own loader alone, and its media
// framework loads only the plugins MediaPlugins.h allows. Where the engine's
// media elements are missing, its plugin folder cannot be made to hold those
// plugins alone, or its media rules can be neither loaded nor compiled, pages
// play no sound or video (their process would end, or reach around the gate).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/URL.h"
#include "platform/ui/View.h"

namespace pf {

class WebView;

// What started a navigation.
enum class WebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

// The failure (of kURLErrorDomain) of a page whose engine process ended: it
// passed WebView::kPageMemoryLimitMB or crashed. Loading or shown, the page is
// gone; the view keeps its last picture until it loads again.
inline constexpr long kWebViewErrorPageEnded = -1008;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Asked before every navigation of the page or its frames, those the
    // application starts included. `request` carries the URL, method, header
    // fields and, for a submitted form, its fields encoded as a form body;
    // nullptr when the target is not a URL this system can read.
    virtual bool webViewShouldStartLoadWithRequest(WebView* webView, URLRequest* request, WebViewNavigationType type) {
        return true;
    }
    // Once the application has asked for a load, a start or finish is of that
    // load (or of a navigation after it), never of a load it replaced.
    virtual void webViewDidStartLoad(WebView* webView) {}
    virtual void webViewDidFinishLoad(WebView* webView) {}
    // Errors are of kURLErrorDomain. A load replaced by another fails as cancelled.
    // Told: a failure of the page's own document (its main frame) that the
    // engine reports, the load the application asked for or one that a link,
    // form or script started (a frame's load that fails is not told), and
    // the page's process ending. A navigation to a place pages may not reach
    // is the view's refusal, not a failure: it fails only the load the
    // application asked for, its redirects included, as a failure to
    // connect. Any other (a link, form, script, new window or redirect of the
    // page or of a frame at any depth) is dropped, the page left as it is,
    // unless it stopped the page's document before anything of it showed:
    // that load then fails as a failure to connect to the refused place
    // instead of finishing. Each refused address is logged once a load the
    // application asks for.
    virtual void webViewDidFailLoadWithError(WebView* webView, Error* error) {}
    // showsCloseLink() changed (see WebView::watchCloseLinks).
    virtual void webViewCloseLinkChanged(WebView* webView) {}
};

class WebView : public View {
public:
    PF_CLASS(WebView)
    // Memory a page's engine process may use, in megabytes.
    static constexpr unsigned kPageMemoryLimitMB = 512;

    explicit WebView(const CGRect& frame = CGRectZero);
    ~WebView() override;

    WebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WebViewDelegate* d) { delegate_ = d; }  // not retained

    // Only the URL and the header fields of the request are sent (as a GET).
    void loadRequest(URLRequest* request);
    // Relative links of the page resolve against `baseURL` (nullptr: about:blank).
    void loadHTMLString(const std::string& html, URL* baseURL);
    void loadData(Data* data, const std::string& MIMEType, const std::string& textEncodingName, URL* baseURL);
    void stopLoading();
    void reload();
    bool isLoading() const;

    // Whether a page may reach the URL (see above): false for nullptr, a
    // scheme pages do not load, and a network address outside the services'
    // origin.
    static bool mayReach(const URL* url);

    // Runs the script in the page and answers its result as text ("" for
    // undefined, null or a thrown error). Waits for the page's process, turning
    // the engine's events (delegate calls may arrive meanwhile), at most
    // `timeout` seconds; "" when it ran out.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script, double timeout = 10);
    // Runs the script in the page without waiting for it: however busy the
    // page's process is, the caller goes on at once. Its result is dropped.
    void evaluateJavaScript(const std::string& script);

    // The page's own close links: links to one of `addresses`, or to one of
    // them followed by "?", "/" or "#" ("perk://destroyview" takes
    // "perk://destroyview?flock=1"). Once set, the view asks the page every
    // kCloseLinkCheckSeconds whether one shows: an a or area element with such
    // an address, at least kCloseLinkSize points each way inside the page's
    // viewport, not transparent, and the topmost element at its centre (nothing
    // covers it). The question runs in a script world of the view's own, out
    // of the page's scripts' reach. Changes are told to the delegate
    // (webViewCloseLinkChanged); an empty list stops the watch.
    static constexpr double kCloseLinkCheckSeconds = 0.25;
    static constexpr double kCloseLinkAnswerSeconds = 1.0;
    static constexpr int kCloseLinkSize = 8;
    void watchCloseLinks(std::vector<std::string> addresses);
    // Whether the page showed a close link at its last answer. False before it
    // answers, without a page or engine, and while an answer is more than
    // kCloseLinkAnswerSeconds late (the page's script is busy: its links
    // would take no tap either).
    bool showsCloseLink() const { return showsCloseLink_; }

    // An opaque view shows the page on white; otherwise where the page draws
    // no background the game shows through. Opaque by default.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque);

    // Where every web view's page script alerts go (the application shows them
    // as alerts). Without a handler they are dropped.
    using ScriptAlertHandler = std::function<void(WebView* webView, const std::string& message)>;
    static void setScriptAlertHandler(ScriptAlertHandler handler);

    // Loads the web engine's libraries once (any thread may ask first): false
    // when they are missing; a web view then stays blank and loads nothing.
    static bool engineAvailable();

    // Closes every web view's page, leaving the views blank, and waits (at
    // most a few seconds) for the web engine's processes to end, so that
    // none is cut off by the program's exit. For the program's end; a web
    // view made afterwards starts the engine anew.
    static void closeAll();

    // Handles the engine's pending events without waiting, some 4 ms of them at
    // most (a single event may take longer). Every web view does this on each
    // turn of the main run loop; tests waiting on a page call it too.
    static void pumpEvents();

    // The last picture of the page: RGBA, premultiplied, rows top first, in
    // pixels (the frame's size times the screen's scale). Empty until the
    // engine has drawn.
    int pageWidth() const { return pageWidth_; }
    int pageHeight() const { return pageHeight_; }
    const std::vector<uint8_t>& pagePixels() const { return pixels_; }

    void setFrame(const CGRect& frame) override;
    bool drawsOverlay() const override { return true; }
    void paintOverlay(Raster& raster) const override;
    uint64_t overlayVersion() const override { return version_; }

    void touchesBegan(const TouchList& touches, Event* event) override;
    void touchesMoved(const TouchList& touches, Event* event) override;
    void touchesEnded(const TouchList& touches, Event* event) override;
    void touchesCancelled(const TouchList& touches, Event* event) override;

    struct Engine;  // the engine's objects, in WebView.cpp

private:
    friend struct Engine;
    void sendTouches(const TouchList& touches, int phaseType);
    void checkCloseLink();
    void closeLinkAnswered(uint64_t check, bool shows);
    void setShowsCloseLink(bool shows);
    // Lets go of the engine's view of the page; the view stays blank.
    void closeEngine();

    Engine* engine_;  // freed by the engine when it lets go (see WebView.cpp)
    WebViewDelegate* delegate_ = nullptr;
    bool opaque_ = true;
    int observer_ = 0;
    int pageWidth_ = 0, pageHeight_ = 0;
    std::vector<uint8_t> pixels_;
    uint64_t version_ = 1;
    // The close-link watch: the addresses, its timer, the check awaiting an
    // answer (0: none) and since when.
    std::vector<std::string> closeLinks_;
    Ref<Timer> closeLinkTimer_;
    bool showsCloseLink_ = false;
    uint64_t closeLinkChecks_ = 0, closeLinkAsked_ = 0;
    double closeLinkAskedAt_ = 0;
};

}  // namespace pf
