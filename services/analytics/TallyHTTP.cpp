/*
 * Sends requests for the analytics client in one of two modes. In the blocking mode a connection
 * reports to a delegate that gathers the response, body and error, while the caller turns its run
 * loop until the delegate is done and then packs the results into a record. In the web-view mode
 * the request is handed to the main thread and the reply is never read. Separate helpers build URL
 * text and keep a record on disk as a property list.
 */
#include "services/analytics/TallyHTTP.h"

#include <cmath>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/web/WebView.h"
#include "services/analytics/TallyUtil.h"

using pf::Ref;

// ---------------------------------------------------------------- response

bool TallyHTTPResponse::initWithResponse(pf::URLResponse* response, pf::Data* body, pf::Error* error) {
    // The error is stored whether or not a response came. An exchange that fails after its
    // response arrived therefore keeps the status and the bytes received so far beside the error.
    if (response) {
        body_ = body;
        statusCode_ = response->statusCode();
        headers_ = response->allHeaderFields();
    }
    error_ = error;
    return true;
}

bool TallyHTTPResponse::initWithBody(pf::Data* body, int32_t statusCode, pf::Dictionary* headers, pf::Error* error) {
    body_ = body;
    statusCode_ = statusCode;
    headers_ = headers;
    error_ = error;
    return true;
}

std::string TallyHTTPResponse::description() const {
    std::string text = body_ ? std::string(body_->view()) : std::string("(null)");
    return "status:" + std::to_string(statusCode_) +
           " error:" + (error_ ? error_->localizedDescription() : std::string("(null)")) + " body:" + text;
}

std::string TallyHTTPResponse::filePath(long long seconds) {
    return pf::documentsDirectory() + "/tallyResponse" + std::to_string(static_cast<int>(seconds));
}

void TallyHTTPResponse::saveToDisk() const {
    pf::Dictionary* record = pf::Dictionary::create();
    record->setObject(pf::Number::numberWithInt(statusCode_), "statusCode");
    // Null parts are left out of the record, and reading it back gives null for them. The error is
    // not written at all.
    if (body_) record->setObject(body_, "body");
    if (headers_) record->setObject(headers_, "headers");
    record->writeToFile(filePath(static_cast<long long>(std::trunc(pf::Date::now()->timeIntervalSince1970()))));
}

TallyHTTPResponse* TallyHTTPResponse::readFromURL(const std::string& url) {
    std::string path = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
    pf::Dictionary* record = pf::Dictionary::dictionaryWithContentsOfFile(path);
    // An unreadable file or absent status gives a record with status 0, which isSuccess() rejects,
    // rather than a null result.
    pf::Number* status = record ? record->numberForKey("statusCode") : nullptr;
    return pf::createWith<TallyHTTPResponse>([&](TallyHTTPResponse* r) {
        return r->initWithBody(record ? record->dataForKey("body") : nullptr, status ? status->intValue() : 0,
                               record ? record->dictionaryForKey("headers") : nullptr, nullptr);
    });
}

// ---------------------------------------------------------------- delegate

pf::URLRequest* TallyConnectionDelegate::connectionWillSendRequest(pf::URLConnection*, pf::URLRequest* request,
                                                                   pf::URLResponse*) {
    // Returned unchanged, so this delegate neither edits nor refuses a redirect.
    return request;
}

void TallyConnectionDelegate::connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) {
    TallyUtil::debugLog("TallyAnalytics: HTTP connection delegate received response[%s]",
                        response ? response->description().c_str() : "(null)");
    response_ = response;
}

// The body can arrive in several pieces, so each is appended to the buffer made in the
// constructor.
void TallyConnectionDelegate::connectionDidReceiveData(pf::URLConnection*, pf::Data* data) { body_->appendData(data); }

void TallyConnectionDelegate::connectionDidFailWithError(pf::URLConnection*, pf::Error* error) {
    error_ = error;
    // This flag ends the wait in sendMethod, so failure has to set it just as a normal finish
    // does.
    done_ = true;
}

void TallyConnectionDelegate::connectionDidFinishLoading(pf::URLConnection*) { done_ = true; }

// ---------------------------------------------------------------- eater

namespace {
// A load in a web view of its own, in no window (nothing of it is drawn): made
// on the main thread, kept until the page has loaded or failed or the
// request's time has run out, then let go. Nobody reads the reply.
class WebViewLoad : public pf::Object, public pf::WebViewDelegate {
public:
    PF_CLASS(WebViewLoad)
    static void start(pf::URLRequest* request) {
        auto load = pf::make<WebViewLoad>();
        // The list owns the load once this function's own reference is gone. Without it the load
        // would be destroyed on return.
        loading().push_back(load);
        load->webView_ = pf::make<pf::WebView>(CGRectMake(10, 10, 10, 10));
        load->webView_->setDelegate(load.get());
        // The timer callback takes a plain pointer because a Ref would form a cycle with timer_.
        // The pointer stays valid because finish() stops the timer before the load is let go.
        WebViewLoad* self = load.get();
        load->timer_ = pf::RunLoop::main().scheduleTimer(request->timeoutInterval(), false,
                                                         [self](pf::Timer*) { self->finish(); });
        // Loading starts last, when the delegate and the timer are already in place to catch any
        // outcome.
        load->webView_->loadRequest(request);
    }
    void webViewDidFinishLoad(pf::WebView*) override { finish(); }
    void webViewDidFailLoadWithError(pf::WebView*, pf::Error*) override { finish(); }

private:
    void finish() {
        // Loading, failure and the timer can each lead here. Only the first does the clean-up, so
        // the release below is posted once.
        if (finished_) return;
        finished_ = true;
        if (timer_) timer_->invalidate();
        timer_ = nullptr;
        // With the delegate cleared, stopLoading below cannot call back into this object.
        webView_->setDelegate(nullptr);
        // Let go on the next turn, outside the web view's own call.
        pf::RunLoop::main().post([this] {
            webView_->stopLoading();
            webView_ = nullptr;
            // This must stay the last step: erasing the entry may destroy this object, so no
            // member may be touched afterwards.
            std::erase_if(loading(), [this](const Ref<WebViewLoad>& l) { return l.get() == this; });
        });
    }
    // The loads under way (main thread).
    static std::vector<Ref<WebViewLoad>>& loading() {
        // Allocated once and never freed, so no destructor runs on the list at process exit.
        static auto* all = new std::vector<Ref<WebViewLoad>>;
        return *all;
    }

    pf::Ref<pf::WebView> webView_;
    pf::Ref<pf::Timer> timer_;
    bool finished_ = false;
};
}  // namespace

TallyHTTPResponse* TallyHTTPEater::get(const std::string& url, pf::Dictionary* headerFields) {
    return sendMethod("GET", pf::URL::URLWithString(url), nullptr, headerFields, 20, false);
}

TallyHTTPResponse* TallyHTTPEater::post(const std::string& url, pf::Data* body, pf::Dictionary* headerFields) {
    return sendMethod("POST", pf::URL::URLWithString(url), body, headerFields, 20, false);
}

TallyHTTPResponse* TallyHTTPEater::sendMethod(const std::string& method, pf::URL* url, pf::Data* body,
                                              pf::Dictionary* headerFields, int timeoutSeconds, bool useWebView) {
    TallyUtil::debugLog("TallyAnalytics: %s: %s", method.c_str(), url ? url->description().c_str() : "(null)");
    auto empty = [] {
        return pf::createWith<TallyHTTPResponse>(
            [](TallyHTTPResponse* r) { return r->initWithResponse(nullptr, nullptr, nullptr); });
    };
    // A null URL or another scheme, such as "file", never reaches the network. Blocking callers
    // still get a record, with status 0, so they need no null check.
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
        if (useWebView) return nullptr;
        return empty();
    }
    pf::URLRequest* request = pf::URLRequest::requestWithURL(
        url, pf::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData, static_cast<double>(timeoutSeconds));
    if (headerFields) {
        for (auto [key, value] : *headerFields)
            request->setValueForHTTPHeaderField(value->description(), key->description());
    }
    request->setHTTPMethod(method);
    request->setHTTPBody(body);
    request->setHTTPShouldHandleCookies(false);
    // Limits the reply to 65536 bytes.
    request->setMaximumBodyLength(kMaxReplyBytes);

    if (useWebView) {
        // The engine's libraries load here, on the calling thread; the main
        // thread only makes the view and starts its load.
        if (!pf::WebView::engineAvailable()) return nullptr;
        // The lambda holds its own reference, so the request stays alive until the main thread has
        // used it.
        Ref<pf::URLRequest> keep(request);
        pf::performOnMainThread([keep] { WebViewLoad::start(keep.get()); }, true);
        return nullptr;
    }

    auto delegate = pf::make<TallyConnectionDelegate>();
    Ref<pf::URLConnection> connection = pf::URLConnection::connectionWithRequest(request, delegate.get());
    // If no connection could be made, no callback would ever set the done flag and the loop below
    // would not end.
    if (!connection) return empty();
    // The delegate's callbacks are delivered through this thread's run loop, so the wait must turn
    // it rather than sleep. Other work on the same loop, such as timers, can therefore run before
    // this call returns. Each turn waits at most 0.05 seconds before the flag is tested again.
    pf::RunLoop& loop = pf::RunLoop::current();
    while (!delegate->isDone()) loop.runOnce(0.05);
    TallyHTTPResponse* response = pf::createWith<TallyHTTPResponse>([&](TallyHTTPResponse* r) {
        return r->initWithResponse(delegate->response(), delegate->body(), delegate->error());
    });
    TallyUtil::debugLog("TallyAnalytics: HTTP Response[%s]", response->description().c_str());
    return response;
}

std::string TallyHTTPEater::queryDictionaryToString(pf::Dictionary* query) {
    std::string text;
    if (!query) return text;
    for (auto [key, value] : *query) {
        // Every pair adds at least "=", so empty text reliably marks the first pair, which takes
        // no separator.
        if (!text.empty()) text += "&";
        text += key->description() + "=" + value->description();
    }
    return text;
}

std::string TallyHTTPEater::urlWithProtocol(const std::string& scheme, const std::string& host, int port,
                                            const std::string& path, const std::string& query) {
    std::string text = (scheme.empty() ? std::string("http") : scheme) + "://" + host;
    if (port != 0 && port != 80) text += ":" + std::to_string(port);
    if (!path.empty()) text += "/" + path;
    if (!query.empty()) text += "?" + query;
    return text;
}

std::string TallyHTTPEater::urlWithProtocol(const std::string& scheme, const std::string& host, int port,
                                            const std::string& path, pf::Dictionary* query) {
    // A null or empty dictionary becomes empty text, which leaves out the "?" too.
    return urlWithProtocol(scheme, host, port, path, queryDictionaryToString(query));
}
