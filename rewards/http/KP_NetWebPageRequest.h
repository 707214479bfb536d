// A web page downloaded together with what it needs to be shown offline: its
// style sheets, scripts, images, frames and media are fetched through a queue
// of their own, and the page is rewritten so that each reference becomes a data
// URI or a relative path to the downloaded file. HTML pages are parsed with
// libxml2; CSS pages are scanned for url() references. A style sheet or frame
// that is itself HTML or CSS is processed the same way before it counts as done.
//
// The page is the delegate and progress receiver of its resources and passes
// their messages on to its own delegate and progress receivers, so whoever
// listens to the page hears of every resource too.
//
// A reference to the page itself, or to a page it is part of, fragments aside,
// is never fetched, whether it names where the page is or the address it was
// first asked by. A page tree is bounded in depth, in resources and in bytes;
// references past a bound are left as they are written, and the log says once
// per tree which bound was met. Its bytes count as they arrive, in the size
// they take when kept (in the data mode, a data URI's text in every page it
// is inlined through up to the top), an announced length as soon as it is
// known: a resource that cannot fit what is left is not started, and once the
// budget is spent every transfer of the tree still running stops, its partial
// files removed. However many frames and sheets the tree has, it has at most
// kMaxTreeTransfers transfers in flight.
//
// An empty frame or sheet (no body, or white space) is an empty document.
//
// A page is rewritten and saved on a worker thread, one page at a time; its
// end comes back to the main thread, where its delegate, queue and progress
// receivers hear it as they hear everything else.
//
// However a page ends (finished, failed, cancelled, timed out), its end is
// reported once, only once nothing of its tree runs any more: a cancel or
// failure stops every resource of the tree at once (a cancel counts before it
// reaches the network thread, and the top page's gate closes, so nothing more
// starts; a resource's or frame's failure that fails the page fails every
// page above it where it happens, the top page first, with its error), then
// waits for them and for its rewrite to end, their partial files removed. A
// cancel while the page waits for its resources or its rewrite forgets at
// once what it stored as it came. After its end the page touches neither its
// download cache nor its delegate, and its delegate hears nothing more of its
// resources.
#pragma once

#include "rewards/http/KP_NetHTTPRequest.h"
#include "rewards/http/KP_NetQueue.h"
#include "rewards/http/KP_NetTransferGate.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;

namespace kp {

// Error codes of the page request in kNetHTTPRequestErrorDomain.
enum : long {
    KP_NetWebPageReadErrorType = 100,
    KP_NetWebPageParseErrorType = 101,
};

enum KP_NetWebContentType : int { KP_NetNotParsedContent = 0, KP_NetHTMLContent = 1, KP_NetCSSContent = 2 };

enum KP_NetURLReplacementMode : int {
    KP_NetDontReplaceURLs = 0,
    KP_NetReplaceExternalResourcesWithData = 1,
    KP_NetReplaceExternalResourcesWithLocalURLs = 2,
};

class KP_NetWebPageRequest : public KP_NetHTTPRequest, public KP_NetQueueDelegate, public KP_NetProgressDelegate {
public:
    PF_CLASS(KP_NetWebPageRequest)
    // Levels of resources below the top page: a frame of a frame of the page
    // is two below it. Deep enough for real pages, whose frames and sheets
    // nest a few levels; a server that names a new frame in every frame ends
    // here.
    static constexpr int kMaxResourceDepth = 8;
    // Resources fetched for one page and everything below it, the page itself
    // not counted. Far above what real pages load, small enough to end a
    // server that names new resources without end in seconds.
    static constexpr int kMaxTreeResources = 1000;
    // Bytes of one page tree, as its resources keep them: in the data mode the
    // data-URI text they become in each page up to the top (a frame's text
    // again at each level it is inlined), else the bytes. Ordinary pages of
    // hundreds of resources stay well within it; past it a tree fetches and
    // inlines nothing more, so that its rewrite stays short and its memory
    // small.
    static constexpr uint64_t kMaxTreeBytes = 16ull << 20;
    // Transfers one page tree has in flight at once, whatever frame or sheet
    // asked for them.
    static constexpr int kMaxTreeTransfers = 8;

    KP_NetWebPageRequest();
    ~KP_NetWebPageRequest() override;

    static KP_NetWebPageRequest* requestWithURL(pf::URL* url);
    bool initWithURL(pf::URL* url) override;

    KP_NetQueue* externalResourceQueue() const;
    void setExternalResourceQueue(KP_NetQueue* queue);
    // Resource URL text (as found in the page, trimmed) to its entry:
    // "ContentType", and "DataPath" or "Data" once downloaded.
    pf::Dictionary* resourceList() const;
    void setResourceList(pf::Dictionary* list);
    KP_NetWebPageRequest* parentRequest() const;
    void setParentRequest(KP_NetWebPageRequest* parent);
    int urlReplacementMode() const;
    void setUrlReplacementMode(int mode);
    // YES (the default): a resource that fails fails the page.
    bool shouldIgnoreExternalResourceErrors() const;
    void setShouldIgnoreExternalResourceErrors(bool on);
    int webContentType() const;

    // The url() references of a CSS text, in order of appearance, repeats kept.
    static std::vector<std::string> CSSURLsFromString(std::string_view css);
    // What replaces a reference in the current mode; nullopt: leave it.
    std::optional<std::string> contentForExternalURL(const std::string& theURL);
    // `target` relative to the folder of the file `base` ("" when the base's
    // components run out without a difference, or without a target).
    static std::string relativePathTo(std::string_view target, std::string_view base);
    // Where a resource of this page is downloaded.
    std::string cachePathForRequest(KP_NetHTTPRequest* request);
    // libxml2's name of the response encoding, nullptr to let it detect one.
    const char* encodingName() const;
    // Web page requests holding a parsed document right now.
    static size_t parsingCount();
    // The lock page requests hold while they parse or rewrite a document
    // (not while they write files). Whoever holds it keeps every page waiting
    // at those steps (a test catching a page between its resources and its
    // rewrite).
    static std::recursive_mutex& parsingLock();
    // Blocks (at most `seconds`) until no page is being rewritten or waits
    // for it; false when the time ran out.
    static bool waitForRewrites(double seconds);

    // A resource past its tree's byte budget, or whose announced length no
    // longer fits it, ends at once, unfetched.
    void main() override;

    // Receiving its resources' messages.
    bool respondsToSelector(std::string_view name) const override;
    void requestStarted(KP_NetHTTPRequest* request) override;
    void requestDidReceiveResponseHeaders(KP_NetHTTPRequest* request, pf::Dictionary* headers) override;
    void requestWillRedirectToURL(KP_NetHTTPRequest* request, pf::URL* url) override;
    void requestFinished(KP_NetHTTPRequest* request) override;
    void requestFailed(KP_NetHTTPRequest* request) override;
    void requestDidReceiveData(KP_NetHTTPRequest* request, pf::Data* data) override;
    void authenticationNeededForRequest(KP_NetHTTPRequest* request) override;
    void proxyAuthenticationNeededForRequest(KP_NetHTTPRequest* request) override;
    void requestDidReceiveBytes(KP_NetHTTPRequest* request, long long bytes) override;
    void requestDidSendBytes(KP_NetHTTPRequest* request, long long bytes) override;
    void requestIncrementDownloadSizeBy(KP_NetHTTPRequest* request, long long bytes) override;
    void requestIncrementUploadSizeBy(KP_NetHTTPRequest* request, long long bytes) override;

protected:
    void requestFinished() override;
    void markAsFinished() override;
    // A resource's body counts for its tree as it arrives; a resource
    // answered with an error status takes none of it.
    bool admitsBody(uint64_t bytes, bool announced) override;
    // Nor is a challenge's body kept at a resource's place.
    bool placesErrorBody() const override;
    // A resource stopped for its tree's budget finishes with nothing kept;
    // one stopped for its status fails.
    void transferStopped() override;
    // The tree stops at once, and what the page stored as it came is
    // forgotten at once when it waits for its resources or its rewrite.
    void willCancel() override;
    // A failure waits for the tree to stop before it is reported.
    bool defersEnd() override;
    // A resource whose HEAD copy found its host silent (timed out, or no
    // connection to be had) fails at once, as its GET would.
    void sizingCopyFailed(KP_NetHTTPRequest* head) override;

    void parseAsHTML();
    void parseAsCSS();
    // Both answer an error text when the document cannot be searched.
    std::string readResourceURLs();
    std::string updateResourceURLs();
    void addURLToFetch(std::string_view text);
    void fetchExternalResources();
    void externalResourceFetchSucceeded(KP_NetHTTPRequest* request);
    void externalResourceFetchFailed(KP_NetHTTPRequest* request);
    void finishedFetchingExternalResources(KP_NetQueue* queue);
    // On the worker: the rewrite, the save and the store in the download
    // cache, then the end posted to the main thread, which `self` goes to.
    static void rewriteAndSave(pf::Ref<KP_NetWebPageRequest> self);
    // The parsed page's references rewritten and the page serialised into
    // *html (xmlFree'd by the caller; none without a parsed page to save),
    // parsing lock held; the error, or nullptr.
    pf::Error* rewriteDocument(unsigned char** html, size_t* length);
    // Without the lock: a style sheet rewritten, the page's text written, and
    // what is kept stored in the download cache; the error, or nullptr.
    pf::Error* save(const unsigned char* html, size_t length);
    // On the main thread, after the rewrite: the page's end, unless a cancel
    // or a failure ends it (what the rewrite stored then goes).
    void finishAfterRewrite(pf::Error* failure);
    // A page that ended without its rewrite leaves nothing in the cache.
    void forgetStoredPage();
    // Cancels the page's resources, and closes the tree's gate when this is
    // the top page: nothing of what is below starts from now on.
    void stopTree();
    // Whether this request's failure fails the top page: every page above it
    // fails when one of its resources does.
    bool failsTopPage() const;
    // Resources still running, or the rewrite (endLock_ held).
    bool treeBusyLocked() const;
    // Ends the page whose failure waits, once its tree has stopped.
    void treeWentIdle();
    // Fails the resource for its HTTP status.
    void failForStatus();

private:
    // The page whose delegate and progress receivers hear everything.
    const KP_NetWebPageRequest* topPage() const;
    KP_NetHTTPRequestDelegate* routedDelegate(std::string_view name) const;
    KP_NetProgressDelegate* routedProgress(std::string_view name, bool upload) const;
    // Frees the parsed document and leaves the parsing list (class lock held).
    void releaseDocument();
    void finishNormally();
    void failWithParseError(long code, const std::string& description, pf::Error* underlying = nullptr);
    // The response as text (UTF-8); false with *error set when it cannot be read.
    bool readResponseText(std::string* text, pf::Error** error);
    bool writeResponseText(const std::string& text, pf::Error** error);
    // The CSS text with each url() reference that has a replacement replaced.
    std::string rewriteCSS(std::string_view css);
    pf::URL* resourceURL(std::string_view text) const;
    // Whether the address names this page or a page it is part of (where it
    // is, or the address it was first asked by), fragments aside.
    bool namesOwnPage(const pf::URL* resolved) const;
    // Counts one more resource for the tree, false (logged once per tree and
    // bound) when a bound forbids it.
    bool admitResource();
    // Counts bytes for the tree, false (logged once per tree) when they do not
    // fit its budget. With `spend`, a refusal spends the budget: none fit from
    // then on, and the tree's transfers in flight are stopped.
    bool chargeTree(uint64_t bytes, bool spend = true);
    bool treeBytesSpent();
    // The gate of the tree's transfers (the top page's).
    std::shared_ptr<KP_NetTransferGate> treeGate();
    // Pages above this one (0 for the top page).
    int treeDepth() const;
    // The copies `bytes` of this resource make when kept: in the data mode, a
    // data URI's text in each page above it, the nearest first (a frame's
    // text is inlined in its parent, and so on up); else the bytes once.
    std::vector<uint64_t> copiesOf(uint64_t bytes) const;
    // What they cost the tree: every copy (a length past the budget as it is).
    uint64_t treeCost(uint64_t bytes) const;
    // What this resource and the resources inlined in it paid for copies of
    // its text in the pages above: the nearest first.
    std::vector<uint64_t> ledger() const;
    // Raises what this resource has paid for its tree to `cost` (see chargeTree).
    bool payUpTo(uint64_t cost, bool spend);
    // The length the resource's HEAD copy found, kUnknownLength without one.
    uint64_t lengthFromHEAD() const;
    // Whether the response's body is empty or white space only.
    bool bodyIsBlank();
    KP_NetWebPageRequest* treeTop();
    void logTreeBound(const std::string& what);
    // For a resource: its whole body counted for the tree (one answered from
    // the cache pays here). False when that is past the budget: the resource
    // then ends, its body dropped, left as written.
    bool keepsFetchedBody();
    // Ends a resource past the budget: finished, nothing kept.
    void finishPastBudget();
    bool isPastBudget() const;
    // Whether links to other pages are made absolute (the local-URLs mode).
    bool rewritesLinks() const;
    // References the page leaves as written whatever the mode.
    bool isLeftAsWritten(const std::string& reference) const;

    pf::Ref<KP_NetQueue> externalResourceQueue_;
    pf::Ref<pf::Dictionary> resourceList_;
    _xmlDoc* doc_ = nullptr;
    int webContentType_ = KP_NetNotParsedContent;
    pf::Ref<KP_NetWebPageRequest> parentRequest_;
    // Each fetched resource's ledger by reference, until its first copy is
    // made (under prop_).
    std::map<std::string, std::vector<uint64_t>> ledgerByReference_;
    // This page's ledger (under prop_).
    std::vector<uint64_t> ledger_;
    int urlReplacementMode_ = KP_NetDontReplaceURLs;
    bool shouldIgnoreExternalResourceErrors_ = true;
    // References not fetched because of a bound (under prop_).
    std::set<std::string> pastBound_;
    // The top page's account of its tree: resources admitted and the bounds
    // logged. A leaf lock, nothing is called under it.
    std::mutex treeLock_;
    int treeResources_ = 0;
    bool depthBoundLogged_ = false;
    bool countBoundLogged_ = false;
    uint64_t treeBytes_ = 0;
    bool treeBytesSpent_ = false;
    bool byteBoundLogged_ = false;
    std::shared_ptr<KP_NetTransferGate> treeGate_;
    // A resource's account: bytes kept so far over its exchanges, where its
    // current response began (network thread), and what it paid its tree.
    uint64_t arrived_ = 0, responseStart_ = 0;
    std::atomic<uint64_t> paid_{0};
    // This resource was not fetched, or not kept, for its tree's budget (under prop_).
    bool pastBudget_ = false;
    // Asked on the network thread, at the first start only.
    bool budgetChecked_ = false;
    // The status a resource's body was refused for (network thread).
    int refusedStatus_ = 0;
    // The gate of the tree closes when the top page is cancelled or fails
    // (under treeLock_).
    bool treeStopped_ = false;
    // The rewrite runs; a failure waits for the tree (under endLock_, taken
    // before prop_ and the queue's lock).
    mutable std::mutex endLock_;
    bool rewriting_ = false, endDeferred_ = false;
    // What the page stored as it came waits for its resources and its
    // rewrite, the page's end not yet decided (under endLock_).
    bool documentPending_ = false;
};

}  // namespace kp
