#include "rewards/http/KP_NetWebPageRequest.h"

#include "rewards/http/KP_NetHTTPRequestPrivate.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Utf8.h"
#include "platform/foundation/Words.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kp {

using pf::Data;
using pf::Dictionary;
using pf::Error;
using pf::Ref;

namespace {

// No error reports, no warnings, no network access.
constexpr int kParseOptions = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
constexpr const char* kReferencesXPath =
    "//link/@href|//a/@href|//script/@src|//img/@src|//frame/@src|//iframe/@src|//style|//*/@style|//source/@src|"
    "//video/@poster|//audio/@src";

// One lock for every use of libxml2 by page requests, and the pages holding a
// parsed document.
struct PageParsing {
    std::recursive_mutex lock;
    std::vector<KP_NetWebPageRequest*> requests;
};
PageParsing& parsing() {
    static PageParsing* shared = new PageParsing;
    return *shared;
}

std::string_view trimmed(std::string_view s, bool quotesToo = false) {
    auto strip = [](std::string_view t, auto pred) {
        while (!t.empty() && pred(t.front())) t.remove_prefix(1);
        while (!t.empty() && pred(t.back())) t.remove_suffix(1);
        return t;
    };
    s = strip(s, pf::isSpace);
    if (!quotesToo) return s;
    s = strip(s, [](char c) { return c == '"' || c == '\''; });
    return strip(s, pf::isSpace);
}

std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

size_t characterCount(std::string_view text) {
    size_t count = 0, i = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    while (i < text.size()) {
        char32_t cp = pf::utf8::decodeUtf8(bytes, text.size(), i);
        count += cp > 0xFFFF && cp != pf::utf8::kInvalid ? 2 : 1;  // UTF-16 units
    }
    return count;
}

bool startsWithData(std::string_view text) { return text.size() >= 5 && lowerASCII(text.substr(0, 5)) == "data:"; }

std::string nodeName(const xmlNode* node) {
    return node && node->name ? lowerASCII(reinterpret_cast<const char*>(node->name)) : std::string();
}

std::string nodeContent(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string out = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
}

// Sets an attribute's or element's text; the text is taken literally.
void setNodeContent(xmlNode* node, const std::string& text) {
    xmlChar* escaped = xmlEncodeSpecialChars(node->doc, reinterpret_cast<const xmlChar*>(text.c_str()));
    xmlNodeSetContent(node, escaped);
    xmlFree(escaped);
}

// Text in the response's encoding, as bytes.
std::string encodeText(const std::string& utf8, unsigned encoding) {
    if (encoding != kEncodingISOLatin1 && encoding != kEncodingWindowsCP1252 && encoding != kEncodingASCII) return utf8;
    std::string out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = pf::utf8::decodeUtf8(bytes, utf8.size(), i);
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    }
    return out;
}

// The nodes the references expression finds, last first; an error text when
// the expression cannot be run.
std::string forEachReference(xmlDoc* doc, const std::function<void(xmlNode*)>& visit) {
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    if (!context) return "Error: unable to create new XPath context";
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(kReferencesXPath), context);
    if (!result) {
        xmlXPathFreeContext(context);
        return "Error: unable to evaluate XPath expression!";
    }
    if (xmlNodeSet* nodes = result->nodesetval)
        for (int i = nodes->nodeNr - 1; i >= 0; --i) visit(nodes->nodeTab[i]);
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return {};
}

// Calls `replace` with each url() reference of a CSS text, found and trimmed
// as CSSURLsFromString finds them; a reference it answers is replaced where it
// stands, the quotes and spaces around it kept. One pass, so a replacement is
// never searched again and one reference inside another is left alone.
std::string rewriteURLs(std::string_view css,
                        const std::function<std::optional<std::string>(const std::string&)>& replace) {
    const std::string lower = lowerASCII(css);
    std::string out;
    size_t copied = 0, scan = 0;
    for (;;) {
        size_t open = lower.find("url(", scan);
        if (open == std::string::npos) break;
        size_t start = open + 4;
        while (start < css.size() && pf::isSpace(css[start])) ++start;
        size_t close = css.find(')', start);
        if (close == std::string_view::npos) close = css.size();
        if (close == start) break;
        std::string_view reference = trimmed(css.substr(start, close - start), true);
        if (!reference.empty())
            if (std::optional<std::string> replacement = replace(std::string(reference))) {
                size_t offset = static_cast<size_t>(reference.data() - css.data());
                out.append(css.substr(copied, offset - copied));
                out.append(*replacement);
                copied = offset + reference.size();
            }
        scan = close;
    }
    out.append(css.substr(copied));
    return out;
}

// Rewrites run one at a time (libxml2's lock would hold all but one anyway) on
// a writer thread that lives while there is one waiting.
struct Rewrites {
    std::mutex lock;
    std::condition_variable idle;  // told when the writer has nothing left
    std::deque<std::function<void()>> waiting;
    bool draining = false;
};
Rewrites& rewrites() {
    static auto* shared = new Rewrites;
    return *shared;
}

void drainRewrites() {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard l(rewrites().lock);
            if (rewrites().waiting.empty()) {
                rewrites().draining = false;
                rewrites().idle.notify_all();
                return;
            }
            next = std::move(rewrites().waiting.front());
            rewrites().waiting.pop_front();
        }
        pf::AutoreleasePool pool;
        next();
    }
}

void runRewrite(std::function<void()> work) {
    {
        std::lock_guard l(rewrites().lock);
        rewrites().waiting.push_back(std::move(work));
        if (rewrites().draining) return;
        rewrites().draining = true;
    }
    auto ran = std::make_shared<std::atomic<bool>>(false);
    pf::Ref<pf::Thread> worker = pf::Thread::detachNewWriterThread(
        [ran] {
            ran->store(true);
            drainRewrites();
        },
        "KP page rewrite");
    // No thread to be had: the work is done here rather than never.
    if (worker->isFinished() && !ran->load()) drainRewrites();
}

// The length of a data URI of `bytes` bytes of the type.
uint64_t dataURILength(const std::string& type, uint64_t bytes) {
    return std::string_view("data:;base64,").size() + type.size() + (bytes + 2) / 3 * 4;
}

bool isHTTPURL(const pf::URL* url) { return url && (url->scheme() == "http" || url->scheme() == "https"); }

std::string_view withoutFragment(std::string_view url) { return url.substr(0, url.find('#')); }

}  // namespace

// ---------------------------------------------------------------------------
// Making one

KP_NetWebPageRequest::KP_NetWebPageRequest() = default;

KP_NetWebPageRequest::~KP_NetWebPageRequest() {
    if (externalResourceQueue_) {
        externalResourceQueue_->setWhenEmpty(nullptr);
        externalResourceQueue_->setDelegate(nullptr);
        externalResourceQueue_->cancelAllOperations();
    }
    // A page is on the parsing list only while it holds a document: one
    // without goes without waiting for the lock (another page's rewrite).
    if (doc_) releaseDocument();
}

KP_NetWebPageRequest* KP_NetWebPageRequest::requestWithURL(pf::URL* url) {
    return pf::createWith<KP_NetWebPageRequest>([&](KP_NetWebPageRequest* r) { return r->initWithURL(url); });
}

bool KP_NetWebPageRequest::initWithURL(pf::URL* url) {
    if (!KP_NetHTTPRequest::initWithURL(url)) return false;
    shouldIgnoreExternalResourceErrors_ = true;
    return true;
}

KP_NetQueue* KP_NetWebPageRequest::externalResourceQueue() const {
    std::lock_guard l(prop_);
    return externalResourceQueue_.get();
}
void KP_NetWebPageRequest::setExternalResourceQueue(KP_NetQueue* queue) {
    std::lock_guard l(prop_);
    externalResourceQueue_ = queue;
}
Dictionary* KP_NetWebPageRequest::resourceList() const {
    std::lock_guard l(prop_);
    return resourceList_.get();
}
void KP_NetWebPageRequest::setResourceList(Dictionary* list) {
    std::lock_guard l(prop_);
    resourceList_ = list;
}
KP_NetWebPageRequest* KP_NetWebPageRequest::parentRequest() const {
    std::lock_guard l(prop_);
    return parentRequest_.get();
}
void KP_NetWebPageRequest::setParentRequest(KP_NetWebPageRequest* parent) {
    std::lock_guard l(prop_);
    parentRequest_ = parent;
}
int KP_NetWebPageRequest::urlReplacementMode() const {
    std::lock_guard l(prop_);
    return urlReplacementMode_;
}
void KP_NetWebPageRequest::setUrlReplacementMode(int mode) {
    std::lock_guard l(prop_);
    urlReplacementMode_ = mode;
}
bool KP_NetWebPageRequest::shouldIgnoreExternalResourceErrors() const {
    std::lock_guard l(prop_);
    return shouldIgnoreExternalResourceErrors_;
}
void KP_NetWebPageRequest::setShouldIgnoreExternalResourceErrors(bool on) {
    std::lock_guard l(prop_);
    shouldIgnoreExternalResourceErrors_ = on;
}
int KP_NetWebPageRequest::webContentType() const {
    std::lock_guard l(prop_);
    return webContentType_;
}

size_t KP_NetWebPageRequest::parsingCount() {
    std::lock_guard lock(parsing().lock);
    return parsing().requests.size();
}

std::recursive_mutex& KP_NetWebPageRequest::parsingLock() { return parsing().lock; }

bool KP_NetWebPageRequest::waitForRewrites(double seconds) {
    std::unique_lock l(rewrites().lock);
    return rewrites().idle.wait_for(l, std::chrono::duration<double>(seconds),
                                    [] { return !rewrites().draining && rewrites().waiting.empty(); });
}

// ---------------------------------------------------------------------------
// The end of the page's own download

void KP_NetWebPageRequest::markAsFinished() {
    // The normal end comes once the resources are in; a failure's once its
    // tree has stopped.
    if (!error()) return;
    {
        std::lock_guard l(endLock_);
        if (endDeferred_) return;
    }
    KP_NetHTTPRequest::markAsFinished();
}

void KP_NetWebPageRequest::willCancel() {
    stopTree();
    // What the page stored as it came goes now, not once its tree and its
    // rewrite have ended: the game's end waits for those only so long. The
    // writer forgets whatever its rewrite stores after this.
    std::lock_guard l(endLock_);
    if (!documentPending_) return;
    documentPending_ = false;
    forgetStoredPage();
}

void KP_NetWebPageRequest::stopTree() {
    std::shared_ptr<KP_NetTransferGate> gate;
    if (!parentRequest()) {
        std::lock_guard l(treeLock_);
        treeStopped_ = true;
        gate = treeGate_;
    }
    // Shut first: a transfer that ends at its cancel hands its place to no
    // request of a frame whose cancel is still to come.
    if (gate) gate->shut();
    if (Ref<KP_NetQueue> queue = externalResourceQueue()) queue->cancelAllOperations();
    if (gate) gate->close();
}

bool KP_NetWebPageRequest::defersEnd() {
    // A failure that fails the top page fails each page above it with its
    // error, here and now, the top page first, as a cancel would end it: the
    // top page's gate shuts before any queue of the tree is cancelled, and no
    // frame on the way up ends as cancelled by that.
    if (KP_NetWebPageRequest* parent = parentRequest(); parent && failsTopPage())
        if (!parent->cancelRequested()) parent->failWithError(error());
    stopTree();
    {
        std::lock_guard l(endLock_);
        if (treeBusyLocked()) {
            endDeferred_ = true;
            return true;
        }
        documentPending_ = false;
    }
    forgetStoredPage();
    return false;
}

bool KP_NetWebPageRequest::failsTopPage() const {
    for (const KP_NetWebPageRequest* page = parentRequest(); page; page = page->parentRequest()) {
        Ref<KP_NetQueue> queue = page->externalResourceQueue();
        if (!queue || !queue->shouldCancelAllRequestsOnFailure()) return false;
    }
    return true;
}

bool KP_NetWebPageRequest::treeBusyLocked() const {
    if (rewriting_) return true;
    Ref<KP_NetQueue> queue = externalResourceQueue();
    return queue && queue->operationCount() > 0;
}

void KP_NetWebPageRequest::treeWentIdle() {
    {
        std::lock_guard l(endLock_);
        if (!endDeferred_ || treeBusyLocked()) return;
        endDeferred_ = false;
        documentPending_ = false;
    }
    // Nothing of the tree runs any more: what the page stored goes, then the
    // failure is told.
    forgetStoredPage();
    endAfterFailure();
}

void KP_NetWebPageRequest::forgetStoredPage() {
    // The page was stored as it came (or, a moment ago, rewritten); a page that
    // ended otherwise must not be served.
    KP_NetCacheDelegate* cache = downloadCache();
    if (cache && urlReplacementMode() != KP_NetDontReplaceURLs && !didUseCachedResponse() &&
        webContentType() != KP_NetNotParsedContent)
        cache->removeCachedDataForRequest(this);
}

void KP_NetWebPageRequest::finishNormally() {
    setComplete(true);
    KP_NetHTTPRequest::requestFinished();
    KP_NetHTTPRequest::markAsFinished();
}

void KP_NetWebPageRequest::failWithParseError(long code, const std::string& description, Error* underlying) {
    failWithError(requestError(code, description, underlying));
}

void KP_NetWebPageRequest::main() {
    const bool first = !budgetChecked_;
    budgetChecked_ = true;
    // Asked once: later starts are the same resource's turn at the gate, its
    // redirects and retries.
    if (first && parentRequest() && !error() && !cancelRequested()) {
        const uint64_t announced = lengthFromHEAD();
        if (treeBytesSpent() || (announced != kUnknownLength && !payUpTo(treeCost(announced), false))) {
            finishPastBudget();
            return;
        }
    }
    KP_NetHTTPRequest::main();
}

void KP_NetWebPageRequest::sizingCopyFailed(KP_NetHTTPRequest* head) {
    // A host that never answered the HEAD copy, or took no connection, would
    // not answer the GET either: the resource fails now, not after its turn
    // behind every other HEAD copy of the page.
    if (!parentRequest() || isFinished() || error() || cancelRequested()) return;
    Error* e = head->error();
    if (!e || e->domain() != kNetHTTPRequestErrorDomain) return;
    bool silent = e->code() == KP_NetRequestTimedOutErrorType;
    if (e->code() == KP_NetConnectionFailureErrorType) {
        // Unreachable (no name, no connection, no answer in time); a server
        // that answered and then dropped the HEAD may still serve the GET.
        auto* beneath = pf::cast<Error>(e->userInfo()->objectForKey(pf::NSUnderlyingErrorKey));
        silent = beneath && beneath->domain() == "kCFErrorDomainCFNetwork" &&
                 (beneath->code() == -1001 || beneath->code() == -1003 || beneath->code() == -1004);
    }
    if (silent) failWithError(e);
}

uint64_t KP_NetWebPageRequest::lengthFromHEAD() const {
    for (const pf::Ref<KP_NetOperation>& dependency : dependencies()) {
        auto* head = dynamic_cast<KP_NetHTTPRequest*>(dependency.get());
        if (!head || head->mainRequest() != this || head->requestMethod() != "HEAD" || head->error()) continue;
        const int status = head->responseStatusCode();
        pf::String* length = headerValue(head->responseHeaders(), "Content-Length");
        if (status < 200 || status > 299 || !length) continue;
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(length->str().c_str(), &end, 10);
        if (end && *end == '\0' && errno == 0 && !length->str().empty()) return value;
    }
    return kUnknownLength;
}

bool KP_NetWebPageRequest::admitsBody(uint64_t bytes, bool announced) {
    if (!parentRequest()) return true;
    if (announced) {
        // An error page is never kept as the resource (401 and 407 go on to
        // their challenge, their bodies dropped).
        if (const int status = responseStatusCode(); status >= 400 && status != 401 && status != 407) {
            refusedStatus_ = status;
            return false;
        }
        responseStart_ = arrived_;
        // A length past the budget is refused as it is (treeCost leaves it so).
        return bytes == kUnknownLength || payUpTo(treeCost(bytes > kMaxTreeBytes ? bytes : responseStart_ + bytes), false);
    }
    arrived_ += bytes;
    return payUpTo(treeCost(arrived_), true);
}

void KP_NetWebPageRequest::transferStopped() {
    if (parentRequest() && refusedStatus_)
        failForStatus();
    else if (parentRequest())
        finishPastBudget();
    else
        KP_NetHTTPRequest::transferStopped();
}

bool KP_NetWebPageRequest::placesErrorBody() const { return !parentRequest(); }

void KP_NetWebPageRequest::failForStatus() {
    // An error page never reached the resource's place (placesErrorBody).
    failWithError(requestError(KP_NetConnectionFailureErrorType, "The resource could not be fetched (HTTP status " +
                                                                     std::to_string(responseStatusCode()) + ")"));
}

void KP_NetWebPageRequest::requestFinished() {
    setComplete(false);
    if (mainRequest() || didUseCachedResponse()) {
        // A stored page is delivered as it was stored.
        if (keepsFetchedBody()) finishNormally();
        return;
    }
    // A resource answered with an error page is a resource that failed.
    if (parentRequest() && responseStatusCode() >= 400) {
        failForStatus();
        return;
    }
    // A resource answered with nothing has an empty file, not none (or an
    // older one).
    if (const std::string path = downloadDestinationPath(); parentRequest() && !path.empty() && totalBytesRead() == 0)
        pf::writeFileAtomically(path, "", 0);
    if (!keepsFetchedBody()) return;
    {
        std::lock_guard l(prop_);
        webContentType_ = KP_NetNotParsedContent;
        pastBound_.clear();
    }
    if (!parentRequest()) {
        std::lock_guard l(treeLock_);
        treeResources_ = 0;
        treeBytes_ = 0;
        depthBoundLogged_ = countBoundLogged_ = byteBoundLogged_ = treeBytesSpent_ = false;
        treeGate_.reset();
    }
    std::string type;
    if (pf::String* header = headerValue(responseHeaders(), "Content-Type")) {
        type = lowerASCII(header->str());
        type = std::string(trimmed(type.substr(0, type.find(';'))));
    }
    const bool html =
        type == "text/html" || type == "text/xhtml" || type == "text/xhtml+xml" || type == "application/xhtml+xml";
    // No page is shown empty: white space alone, or a 204, is no more a page
    // than nothing (a frame or sheet so is an empty document).
    if (!parentRequest() && (html || type.empty()) && bodyIsBlank()) {
        {
            std::lock_guard l(prop_);
            webContentType_ = KP_NetHTMLContent;
        }
        failWithParseError(KP_NetWebPageParseErrorType, "Error: unable to parse reponse XML");
        return;
    }
    if (html)
        parseAsHTML();
    else if (type == "text/css")
        parseAsCSS();
    else
        finishNormally();
}

const char* KP_NetWebPageRequest::encodingName() const {
    xmlCharEncoding encoding = XML_CHAR_ENCODING_ERROR;
    switch (responseEncoding()) {
        case 1: encoding = XML_CHAR_ENCODING_ASCII; break;
        case 3: encoding = XML_CHAR_ENCODING_EUC_JP; break;
        case 4: encoding = XML_CHAR_ENCODING_UTF8; break;
        case 5: encoding = XML_CHAR_ENCODING_8859_1; break;
        case 8: encoding = XML_CHAR_ENCODING_SHIFT_JIS; break;
        case 9: encoding = XML_CHAR_ENCODING_8859_2; break;
        case 21: encoding = XML_CHAR_ENCODING_2022_JP; break;
        case 0x90000100: encoding = XML_CHAR_ENCODING_UTF16BE; break;
        case 0x94000100: encoding = XML_CHAR_ENCODING_UTF16LE; break;
        case 0x98000100: encoding = XML_CHAR_ENCODING_UCS4BE; break;
        case 0x9C000100: encoding = XML_CHAR_ENCODING_UCS4LE; break;
        default: break;
    }
    return xmlGetCharEncodingName(encoding);
}

void KP_NetWebPageRequest::parseAsHTML() {
    {
        std::lock_guard l(prop_);
        webContentType_ = KP_NetHTMLContent;
    }
    Ref<Error> failure;
    bool empty = false;
    {
        std::lock_guard lock(parsing().lock);
        // Initialising is idempotent. The parser's global state is never torn
        // down: other parts of the program may be using libxml2 at that moment.
        if (parsing().requests.empty()) xmlInitParser();
        parsing().requests.push_back(this);
        const std::string path = downloadDestinationPath();
        if (!path.empty()) {
            doc_ = htmlReadFile(path.c_str(), encodingName(), kParseOptions);
        } else {
            Data* body = responseData();
            static const char none = 0;
            const char* bytes = body && body->length() ? reinterpret_cast<const char*>(body->bytes()) : &none;
            doc_ =
                htmlReadMemory(bytes, body ? static_cast<int>(body->length()) : 0, "", encodingName(), kParseOptions);
        }
        if (!doc_) {
            releaseDocument();
            // An empty frame is a frame with nothing in it; an empty page is no page.
            if (parentRequest() && bodyIsBlank()) {
                setResourceList(Dictionary::create());
                empty = true;
            } else {
                failure = requestError(KP_NetWebPageParseErrorType, "Error: unable to parse reponse XML");
            }
        } else {
            setResourceList(Dictionary::create());
            if (std::string problem = readResourceURLs(); !problem.empty())
                failure = requestError(KP_NetWebPageParseErrorType, problem);
            empty = resourceList()->count() == 0;
            if (failure || (empty && !rewritesLinks())) releaseDocument();
        }
    }
    if (failure) {
        failWithError(failure.get());
    } else if (empty && rewritesLinks()) {
        // Its links are made absolute as when something was fetched.
        finishedFetchingExternalResources(nullptr);
    } else if (empty) {
        finishNormally();
    } else {
        fetchExternalResources();
    }
}

bool KP_NetWebPageRequest::rewritesLinks() const {
    return urlReplacementMode() == KP_NetReplaceExternalResourcesWithLocalURLs;
}

bool KP_NetWebPageRequest::readResponseText(std::string* text, Error** error) {
    const std::string path = downloadDestinationPath();
    Data* bytes = nullptr;
    if (!path.empty()) {
        bytes = pf::readFile(path, error);
        if (!bytes) return false;
    } else {
        bytes = responseData();
        if (error) *error = nullptr;
    }
    pf::String* decoded = bytes ? decodeText(bytes, responseEncoding()) : nullptr;
    if (!decoded) return false;
    *text = decoded->str();
    return true;
}

bool KP_NetWebPageRequest::writeResponseText(const std::string& text, Error** error) {
    const std::string bytes = encodeText(text, responseEncoding());
    const std::string path = downloadDestinationPath();
    if (!path.empty()) return pf::writeFileAtomically(path, bytes.data(), bytes.size(), error);
    setRawResponseData(Data::dataWithBytes(bytes.data(), bytes.size()));
    return true;
}

void KP_NetWebPageRequest::parseAsCSS() {
    {
        std::lock_guard l(prop_);
        webContentType_ = KP_NetCSSContent;
    }
    std::string text;
    Error* readError = nullptr;
    if (!readResponseText(&text, &readError)) {
        failWithParseError(KP_NetWebPageReadErrorType, "Unable to read HTML string from response", readError);
        return;
    }
    setResourceList(Dictionary::create());
    for (const std::string& reference : CSSURLsFromString(text)) addURLToFetch(reference);
    if (resourceList()->count() == 0)
        finishNormally();
    else
        fetchExternalResources();
}

// ---------------------------------------------------------------------------
// References

std::vector<std::string> KP_NetWebPageRequest::CSSURLsFromString(std::string_view css) {
    std::vector<std::string> found;
    std::string lower = lowerASCII(css);
    size_t at = 0;
    for (;;) {
        size_t open = lower.find("url(", at);
        size_t start = open == std::string::npos ? css.size() : open + 4;
        while (start < css.size() && pf::isSpace(css[start])) ++start;
        size_t close = css.find(')', start);
        if (close == std::string::npos) close = css.size();
        if (close == start) return found;
        found.emplace_back(trimmed(css.substr(start, close - start), true));
        at = close;
    }
}

std::string KP_NetWebPageRequest::readResourceURLs() {
    return forEachReference(doc_, [this](xmlNode* node) {
        const std::string parentName = nodeName(node->parent);
        const std::string name = nodeName(node);
        const std::string content = nodeContent(node);
        if (parentName == "link") {
            xmlChar* rel = xmlGetProp(node->parent, reinterpret_cast<const xmlChar*>("rel"));
            if (rel && lowerASCII(reinterpret_cast<const char*>(rel)) == "stylesheet") addURLToFetch(content);
            xmlFree(rel);
        } else if (name == "style") {
            for (const std::string& reference : CSSURLsFromString(content)) addURLToFetch(reference);
        } else if (parentName == "source" || parentName == "audio") {
            const std::string extension = lowerASCII(pf::path::pathExtension(content));
            if (extension != "ogg" && extension != "ogv" && extension != "webm") addURLToFetch(content);
        } else if (parentName != "a") {
            addURLToFetch(content);
        }
    });
}

pf::URL* KP_NetWebPageRequest::resourceURL(std::string_view text) const {
    pf::URL* resolved = pf::URL::URLWithStringRelativeToURL(text, url());
    // Only what the network can serve; a page that refers to itself, or to a
    // page it is a part of, would be fetched without end.
    if (!isHTTPURL(resolved) || namesOwnPage(resolved)) return nullptr;
    return resolved;
}

bool KP_NetWebPageRequest::namesOwnPage(const pf::URL* resolved) const {
    if (!resolved) return false;
    // "#part" and "" resolve to the page itself with another fragment.
    const std::string_view target = withoutFragment(resolved->absoluteString());
    // Each page by where it is and by the address it was first asked by.
    for (const KP_NetWebPageRequest* page = this; page; page = page->parentRequest())
        for (pf::URL* own : {page->url(), page->originalURL()})
            if (own && withoutFragment(own->absoluteString()) == target) return true;
    return false;
}

bool KP_NetWebPageRequest::admitResource() {
    int depth = 0;
    for (KP_NetWebPageRequest* page = parentRequest(); page; page = page->parentRequest()) ++depth;
    KP_NetWebPageRequest* top = treeTop();
    bool tooDeep = false;
    {
        std::lock_guard l(top->treeLock_);
        // A resource of this page would be one level below it.
        tooDeep = depth >= kMaxResourceDepth;
        if (!tooDeep && top->treeResources_ < kMaxTreeResources) {
            ++top->treeResources_;
            return true;
        }
        bool& logged = tooDeep ? top->depthBoundLogged_ : top->countBoundLogged_;
        if (logged) return false;
        logged = true;
    }
    if (tooDeep)
        top->logTreeBound("resources more than " + std::to_string(kMaxResourceDepth) +
                          " levels below the page are not fetched");
    else
        top->logTreeBound("no more than " + std::to_string(kMaxTreeResources) + " resources are fetched for the page");
    return false;
}

void KP_NetWebPageRequest::logTreeBound(const std::string& what) {
    pf::URL* address = url();
    const std::string where = address ? pf::loggableURL(address->absoluteString()) : "(no address)";
    pf::logf("KP_NetWebPageRequest: %s: %s", where.c_str(), what.c_str());
}

KP_NetWebPageRequest* KP_NetWebPageRequest::treeTop() { return const_cast<KP_NetWebPageRequest*>(topPage()); }

bool KP_NetWebPageRequest::chargeTree(uint64_t bytes, bool spend) {
    KP_NetWebPageRequest* top = treeTop();
    std::shared_ptr<KP_NetTransferGate> stopped;
    bool log = false;
    {
        std::lock_guard l(top->treeLock_);
        if (!top->treeBytesSpent_ && bytes <= kMaxTreeBytes - top->treeBytes_) {
            top->treeBytes_ += bytes;
            return true;
        }
        if (spend && !top->treeBytesSpent_) {
            top->treeBytesSpent_ = true;
            stopped = top->treeGate_;
        }
        log = !top->byteBoundLogged_;
        top->byteBoundLogged_ = true;
    }
    if (stopped) stopped->close();
    if (log)
        top->logTreeBound("no more than " + std::to_string(kMaxTreeBytes) +
                          " bytes of resources are fetched and inlined for the page");
    return false;
}

std::shared_ptr<KP_NetTransferGate> KP_NetWebPageRequest::treeGate() {
    KP_NetWebPageRequest* top = treeTop();
    std::lock_guard l(top->treeLock_);
    if (!top->treeGate_) {
        top->treeGate_ = std::make_shared<KP_NetTransferGate>(kMaxTreeTransfers);
        if (top->treeBytesSpent_ || top->treeStopped_) top->treeGate_->close();
    }
    return top->treeGate_;
}

namespace {
// The length of the base64 text of `bytes` bytes.
uint64_t base64Length(uint64_t bytes) { return (bytes + 2) / 3 * 4; }
}  // namespace

int KP_NetWebPageRequest::treeDepth() const {
    int depth = 0;
    for (KP_NetWebPageRequest* page = parentRequest(); page; page = page->parentRequest()) ++depth;
    return depth;
}

std::vector<uint64_t> KP_NetWebPageRequest::copiesOf(uint64_t bytes) const {
    if (urlReplacementMode() != KP_NetReplaceExternalResourcesWithData) return {bytes};
    // The text in the page above, that text again in the page above that...
    std::vector<uint64_t> copies;
    uint64_t text = bytes;
    for (int level = treeDepth(); level > 0 && text <= kMaxTreeBytes; --level) copies.push_back(text = base64Length(text));
    return copies;
}

uint64_t KP_NetWebPageRequest::treeCost(uint64_t bytes) const {
    if (bytes > kMaxTreeBytes) return bytes;
    uint64_t cost = 0;
    for (uint64_t copy : copiesOf(bytes)) cost += copy;
    return cost;
}

bool KP_NetWebPageRequest::payUpTo(uint64_t cost, bool spend) {
    const uint64_t paid = paid_.load();
    if (cost <= paid) return true;
    if (!chargeTree(cost - paid, spend)) return false;
    paid_.store(cost);
    return true;
}

bool KP_NetWebPageRequest::treeBytesSpent() {
    KP_NetWebPageRequest* top = treeTop();
    std::lock_guard l(top->treeLock_);
    return top->treeBytesSpent_;
}

bool KP_NetWebPageRequest::keepsFetchedBody() {
    if (!parentRequest()) return true;
    uint64_t bytes = 0;
    if (const std::string path = downloadDestinationPath(); !path.empty()) {
        const long long size = pf::fileSize(path);
        bytes = size > 0 ? static_cast<uint64_t>(size) : 0;
    } else if (Data* raw = rawResponseData()) {
        bytes = raw->length();
    }
    if (payUpTo(treeCost(bytes), true)) {
        std::lock_guard l(prop_);
        ledger_ = copiesOf(bytes);
        return true;
    }
    // Nothing of it stays; a copy the cache held before stays the cache's.
    setRawResponseData(nullptr);
    if (!didUseCachedResponse()) {
        if (KP_NetCacheDelegate* cache = downloadCache()) cache->removeCachedDataForRequest(this);
        if (const std::string path = downloadDestinationPath(); !path.empty()) pf::removeFile(path);
    }
    finishPastBudget();
    return false;
}

std::vector<uint64_t> KP_NetWebPageRequest::ledger() const {
    std::lock_guard l(prop_);
    return ledger_;
}

bool KP_NetWebPageRequest::bodyIsBlank() {
    // Only a small body can be white space alone.
    constexpr long long kMost = 64 * 1024;
    Data* bytes = nullptr;
    if (const std::string path = downloadDestinationPath(); !path.empty()) {
        const long long size = pf::fileSize(path);
        if (size == 0) return true;
        if (size < 0 || size > kMost) return false;
        bytes = pf::readFile(path);
    } else {
        bytes = responseData();
    }
    if (!bytes) return false;
    if (bytes->length() > static_cast<size_t>(kMost)) return false;
    return std::all_of(bytes->view().begin(), bytes->view().end(), [](char c) { return pf::isSpace(c); });
}

void KP_NetWebPageRequest::finishPastBudget() {
    {
        std::lock_guard l(prop_);
        pastBudget_ = true;
    }
    finishNormally();
}

bool KP_NetWebPageRequest::isPastBudget() const {
    std::lock_guard l(prop_);
    return pastBudget_;
}

bool KP_NetWebPageRequest::isLeftAsWritten(const std::string& reference) const {
    const std::string_view text = trimmed(reference);
    {
        std::lock_guard l(prop_);
        if (pastBound_.count(std::string(text))) return true;
    }
    return namesOwnPage(pf::URL::URLWithStringRelativeToURL(text, url()));
}

void KP_NetWebPageRequest::addURLToFetch(std::string_view text) {
    std::string_view reference = trimmed(text);
    if (characterCount(reference) < 5 || startsWithData(reference)) return;
    if (!resourceURL(reference)) return;
    Dictionary* list = resourceList();
    if (list->objectForKey(std::string(reference))) return;
    if (!admitResource()) {
        std::lock_guard l(prop_);
        pastBound_.emplace(reference);
        return;
    }
    list->setObject(Dictionary::create(), std::string(reference));
}

// ---------------------------------------------------------------------------
// Fetching the resources

void KP_NetWebPageRequest::fetchExternalResources() {
    {
        std::lock_guard l(endLock_);
        documentPending_ = true;
    }
    if (Ref<KP_NetQueue> previous = externalResourceQueue()) previous->cancelAllOperations();
    KP_NetQueue* queue = KP_NetQueue::queue();
    queue->setDelegate(this);
    queue->setShouldCancelAllRequestsOnFailure(shouldIgnoreExternalResourceErrors());
    queue->setShowAccurateProgress(showAccurateProgress());
    queue->setQueueDidFinishSelector(KP_SELECTOR(KP_QueueSelector,
                                                 KP_NetWebPageRequest::finishedFetchingExternalResources,
                                                 "finishedFetchingExternalResources:"));
    queue->setRequestDidFinishSelector(KP_SELECTOR(
        KP_RequestSelector, KP_NetWebPageRequest::externalResourceFetchSucceeded, "externalResourceFetchSucceeded:"));
    queue->setRequestDidFailSelector(KP_SELECTOR(KP_RequestSelector, KP_NetWebPageRequest::externalResourceFetchFailed,
                                                 "externalResourceFetchFailed:"));
    // A failure waiting for the tree ends the page once the last resource has.
    queue->setWhenEmpty([weak = pf::Weak<KP_NetWebPageRequest>(this)] {
        Ref<KP_NetWebPageRequest> page = weak.lock();
        if (!page) return;
        page->treeWentIdle();
        // Released on the main thread, as pages are.
        pf::performOnMainThread([page = std::move(page)] {}, false);
    });
    setExternalResourceQueue(queue);

    // The caller's headers go along; those the request builds for its own
    // address (cookies, credentials, revalidation, ranges) do not.
    pf::HeaderFields headers;
    const pf::HeaderFields own = requestHeaders();
    for (const auto& [name, value] : own.fields()) {
        const std::string key = lowerASCII(name);
        if (key != "cookie" && key != "authorization" && key != "proxy-authorization" && key != "if-none-match" &&
            key != "if-modified-since" && key != "range" && key != "content-length")
            headers.set(name, value);
    }
    const bool toFiles = !downloadDestinationPath().empty();
    const std::shared_ptr<KP_NetTransferGate> gate = treeGate();
    std::vector<std::string> keys;
    for (auto [key, entry] : *resourceList()) keys.push_back(key->description());
    for (const std::string& key : keys) {
        KP_NetWebPageRequest* resource = requestWithURL(resourceURL(key));
        resource->setRequestHeaders(headers);
        resource->setDownloadCache(downloadCache());
        resource->setCachePolicy(cachePolicy());
        resource->setCacheStoragePolicy(cacheStoragePolicy());
        Dictionary* info = Dictionary::create();
        info->setObject(pf::String::create(key), "Path");
        resource->setUserInfo(info);
        resource->setParentRequest(this);
        resource->setUrlReplacementMode(urlReplacementMode());
        resource->setShouldResetDownloadProgress(false);
        resource->setTimeOutSeconds(timeOutSeconds());
        resource->setMaximumResponseLength(maximumResponseLength());
        // Counted as they arrive: inflated as they arrive.
        resource->setShouldWaitToInflateCompressedResponses(false);
        resource->setTransferGate(gate);
        resource->setDelegate(this);
        resource->setUploadProgressDelegate(this);
        resource->setDownloadProgressDelegate(this);
        if (toFiles) resource->setDownloadDestinationPath(cachePathForRequest(resource));
        queue->addOperation(resource);
    }
    // A cancel that came meanwhile may not have seen the queue.
    if (cancelRequested()) queue->cancelAllOperations();
    queue->go();
}

void KP_NetWebPageRequest::externalResourceFetchSucceeded(KP_NetHTTPRequest* request) {
    pf::Dictionary* info = request->userInfo().get();
    pf::String* key = info ? info->stringForKey("Path") : nullptr;
    Dictionary* entry = key && resourceList() ? resourceList()->dictionaryForKey(key->str()) : nullptr;
    if (!entry) return;
    if (auto* page = pf::cast<KP_NetWebPageRequest>(request)) {
        std::lock_guard l(prop_);
        if (page->isPastBudget()) {
            pastBound_.insert(key->str());
            return;
        }
        ledgerByReference_[key->str()] = page->ledger();
    }
    pf::String* type = headerValue(request->responseHeaders(), "Content-Type");
    entry->setObject(type ? type : pf::String::create("application/octet-stream"), "ContentType");
    const std::string path = request->downloadDestinationPath();
    if (!downloadDestinationPath().empty() && !path.empty())
        entry->setObject(pf::String::create(path), "DataPath");
    else if (Data* data = request->responseData())
        entry->setObject(data, "Data");
}

void KP_NetWebPageRequest::externalResourceFetchFailed(KP_NetHTTPRequest* request) {
    Ref<KP_NetQueue> queue = externalResourceQueue();
    // A page whose cancel was asked (its tree stopped for a failure too) ends
    // by that cancel.
    if (!queue || !queue->shouldCancelAllRequestsOnFailure() || cancelRequested()) return;
    failWithError(request->error());  // its end forgets the page stored unrewritten
}

std::string KP_NetWebPageRequest::rewriteCSS(std::string_view css) {
    return rewriteURLs(css, [this](const std::string& reference) -> std::optional<std::string> {
        if (!resourceList() || !resourceList()->objectForKey(reference)) return std::nullopt;
        return contentForExternalURL(reference);
    });
}

void KP_NetWebPageRequest::finishedFetchingExternalResources(KP_NetQueue*) {
    {
        // A page that was cancelled or failed meanwhile has nothing to rewrite.
        std::lock_guard l(endLock_);
        if (cancelRequested() || error()) return;
        rewriting_ = true;
        documentPending_ = true;
    }
    runRewrite([self = Ref<KP_NetWebPageRequest>(this)]() mutable { rewriteAndSave(std::move(self)); });
}

void KP_NetWebPageRequest::rewriteAndSave(Ref<KP_NetWebPageRequest> self) {
    Ref<Error> failure;
    xmlChar* html = nullptr;
    size_t length = 0;
    bool saves = false;
    {
        std::lock_guard lock(parsing().lock);
        // A page cancelled or failed meanwhile is not worth the work.
        if (!self->cancelRequested() && !self->error()) {
            failure = self->rewriteDocument(&html, &length);
            saves = !failure;
        }
        self->releaseDocument();
    }
    // Only libxml2's part holds the lock; the files are written without it.
    if (saves && !self->cancelRequested() && !self->error()) failure = self->save(html, length);
    if (html) xmlFree(html);
    // A page that will not finish forgets what it stored here, before its end
    // is told: at the game's end nobody runs what is posted to the main thread.
    if (failure || self->cancelRequested() || self->error()) self->forgetStoredPage();
    // The page's last reference may be the worker's: it goes to the main
    // thread with the end, so that the page is released there.
    pf::performOnMainThread([self = std::move(self), failure] { self->finishAfterRewrite(failure.get()); }, false);
}

Error* KP_NetWebPageRequest::rewriteDocument(xmlChar** html, size_t* length) {
    if (urlReplacementMode() == KP_NetDontReplaceURLs || webContentType() != KP_NetHTMLContent || !doc_)
        return nullptr;
    if (std::string problem = updateResourceURLs(); !problem.empty())
        return requestError(KP_NetWebPageParseErrorType, problem);
    if (cancelRequested() || error()) return nullptr;  // nothing to save
    xmlBuffer* buffer = xmlBufferCreate();
    xmlSaveCtxtPtr save = buffer ? xmlSaveToBuffer(buffer, nullptr, XML_SAVE_NO_DECL) : nullptr;
    if (save) {
        xmlSaveDoc(save, doc_);
        xmlSaveClose(save);
        *length = static_cast<size_t>(xmlBufferLength(buffer));
        *html = xmlBufferDetach(buffer);
    }
    if (buffer) xmlBufferFree(buffer);
    if (!*html) return requestError(KP_NetWebPageParseErrorType, "Error: unable to save the page");
    return nullptr;
}

Error* KP_NetWebPageRequest::save(const xmlChar* html, size_t length) {
    const int mode = urlReplacementMode();
    const std::string path = downloadDestinationPath();
    if (mode != KP_NetDontReplaceURLs && webContentType() == KP_NetCSSContent) {
        std::string text;
        if (!readResponseText(&text, nullptr))
            return requestError(KP_NetWebPageParseErrorType, "Error: unable to read response CSS from disk");
        Error* writeError = nullptr;
        if (!writeResponseText(rewriteCSS(text), &writeError))
            return requestError(KP_NetWebPageParseErrorType, "Error: unable to write response CSS to disk", writeError);
    }
    if (html) {
        const char* bytes = reinterpret_cast<const char*>(html);
        if (path.empty()) {
            setRawResponseData(Data::dataWithBytes(bytes, length));
        } else if (Error* writeError = nullptr; !pf::writeFileAtomically(path, bytes, length, &writeError)) {
            return requestError(KP_NetFileManagementError, "Failed to write the page to '" + path + "'", writeError);
        }
    }
    // What is kept now is the text as it was inflated, or rewritten.
    pf::HeaderFields headers = responseHeaderFields();
    headers.remove("Content-Encoding");
    setResponseHeaders(headers);
    if (mode != KP_NetDontReplaceURLs)
        if (KP_NetCacheDelegate* cache = downloadCache()) cache->storeResponseForRequest(this, secondsToCache());
    return nullptr;
}

void KP_NetWebPageRequest::finishAfterRewrite(Error* failure) {
    bool stopped;
    {
        std::lock_guard l(endLock_);
        rewriting_ = false;
        stopped = cancelRequested() || error();
        // From here on a cancel leaves the finished page as it is.
        if (!stopped && !failure) documentPending_ = false;
    }
    // A cancel or failure that came meanwhile ends the page, now that the
    // rewrite is done with the cache; what it stored goes with it.
    if (stopped) {
        treeWentIdle();
        return;
    }
    if (failure) {
        failWithError(failure);
        return;
    }
    if (!parentRequest())
        if (KP_NetProgressDelegate* progress = downloadProgressDelegate();
            progress && progress->respondsToSelector("setProgress:"))
            progress->setProgress(1.0f);
    finishNormally();
}

std::string KP_NetWebPageRequest::updateResourceURLs() {
    const int mode = urlReplacementMode();
    Ref<pf::URL> base(url());
    return forEachReference(doc_, [&](xmlNode* node) {
        // A page cancelled or failed meanwhile (the game may be ending) is
        // not worth the rest of the work.
        if (cancelRequested() || error()) return;
        const std::string content = nodeContent(node);
        if (nodeName(node) == "style") {
            const std::string rewritten = rewriteCSS(content);
            if (rewritten != content) setNodeContent(node, rewritten);
            return;
        }
        std::optional<std::string> value;
        if (mode == KP_NetReplaceExternalResourcesWithLocalURLs && nodeName(node->parent) == "a") {
            // Links lead to the server's pages; one to a place in the page
            // ("#part") stays in the copy.
            if (!trimmed(content).starts_with('#'))
                if (pf::URL* absolute = pf::URL::URLWithStringRelativeToURL(content, base.get()))
                    value = absolute->absoluteString();
        } else {
            value = contentForExternalURL(std::string(trimmed(content)));
        }
        if (value) setNodeContent(node, *value);
    });
}

// ---------------------------------------------------------------------------
// Replacements and paths

std::optional<std::string> KP_NetWebPageRequest::contentForExternalURL(const std::string& theURL) {
    Dictionary* list = resourceList();
    Dictionary* entry = list ? list->dictionaryForKey(theURL) : nullptr;
    pf::String* dataPath = entry ? entry->stringForKey("DataPath") : nullptr;
    if (urlReplacementMode() == KP_NetReplaceExternalResourcesWithLocalURLs) {
        // Inline data needs no file; in-page references and those past a
        // bound stay as written.
        if ((!entry && startsWithData(trimmed(theURL))) || isLeftAsWritten(theURL)) return std::nullopt;
        return relativePathTo(dataPath ? dataPath->str() : std::string(), downloadDestinationPath());
    }
    pf::String* type = entry ? entry->stringForKey("ContentType") : nullptr;
    if (!type) return std::nullopt;
    Data* held = dataPath ? nullptr : pf::cast<Data>(entry->objectForKey("Data"));
    const long long length = dataPath ? pf::fileSize(dataPath->str())
                             : held   ? static_cast<long long>(held->length())
                                      : -1;
    // The text counts for the tree before it is made, but for what the
    // resource paid for it as it arrived (once: a second copy pays whole).
    if (length < 0) return std::nullopt;
    const uint64_t text = dataURILength(type->str(), static_cast<uint64_t>(length));
    std::vector<uint64_t> paid;
    {
        std::lock_guard l(prop_);
        if (auto at = ledgerByReference_.find(theURL); at != ledgerByReference_.end()) {
            paid = std::move(at->second);
            ledgerByReference_.erase(at);
        }
    }
    const uint64_t paidHere = paid.empty() ? 0 : paid[0];
    if (text > paidHere && !chargeTree(text - paidHere)) return std::nullopt;
    {
        // What it paid for the pages above this one goes with this page's text.
        std::lock_guard l(prop_);
        for (size_t level = 1; level < paid.size(); ++level) {
            if (ledger_.size() < level) ledger_.resize(level);
            ledger_[level - 1] += paid[level];
        }
    }
    Data* bytes = dataPath ? Data::dataWithContentsOfFile(dataPath->str()) : held;
    if (!bytes) return std::nullopt;
    return "data:" + type->str() + ";base64," + base64forData(bytes);
}

namespace {
std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> out;
    if (!path.empty() && path.front() == '/') out.emplace_back("/");
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        if (end > at) out.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return out;
}
}  // namespace

std::string KP_NetWebPageRequest::relativePathTo(std::string_view target, std::string_view base) {
    const std::vector<std::string> to = pathComponents(target), from = pathComponents(base);
    size_t i = 0;
    while (i < from.size() && (i >= to.size() || from[i] == to[i])) ++i;
    if (i == from.size()) return {};
    // One step up for each folder of the base from the first difference on.
    std::string out;
    for (size_t j = i; j + 1 < from.size(); ++j) out += "../";
    for (size_t j = i; j < to.size(); ++j) out += to[j] + (j + 1 < to.size() ? "/" : "");
    return out;
}

std::string KP_NetWebPageRequest::cachePathForRequest(KP_NetHTTPRequest* request) {
    if (KP_NetCacheDelegate* cache = downloadCache()) return cache->pathToStoreCachedResponseDataForRequest(request);
    pf::URL* address = request->url();
    std::string hex = pf::crypto::hex(pf::crypto::md5(address ? address->absoluteString() : std::string()));
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return pf::path::appendingPathComponent(pf::cachesDirectory(), hex + ".html");
}

void KP_NetWebPageRequest::releaseDocument() {
    std::lock_guard lock(parsing().lock);
    if (doc_) {
        xmlFreeDoc(doc_);
        doc_ = nullptr;
    }
    std::erase(parsing().requests, this);
}

// ---------------------------------------------------------------------------
// Messages of the resources, passed on to the top page's receivers

const KP_NetWebPageRequest* KP_NetWebPageRequest::topPage() const {
    const KP_NetWebPageRequest* page = this;
    while (KP_NetWebPageRequest* parent = page->parentRequest()) page = parent;
    return page;
}

namespace {
bool isDelegateMessage(std::string_view name) {
    return name == "requestStarted:" || name == "request:didReceiveResponseHeaders:" ||
           name == "request:willRedirectToURL:" || name == "requestFinished:" || name == "requestFailed:" ||
           name == "request:didReceiveData:" || name == "authenticationNeededForRequest:" ||
           name == "proxyAuthenticationNeededForRequest:";
}
bool isDownloadMessage(std::string_view name) {
    return name == "request:didReceiveBytes:" || name == "request:incrementDownloadSizeBy:";
}
bool isUploadMessage(std::string_view name) {
    return name == "request:didSendBytes:" || name == "request:incrementUploadSizeBy:";
}
}  // namespace

KP_NetHTTPRequestDelegate* KP_NetWebPageRequest::routedDelegate(std::string_view name) const {
    // Once the page's end is told, nothing more of its tree is.
    if (topPage()->hasReportedEnd()) return nullptr;
    KP_NetHTTPRequestDelegate* d = topPage()->delegate();
    return d && d->respondsToSelector(name) ? d : nullptr;
}

KP_NetProgressDelegate* KP_NetWebPageRequest::routedProgress(std::string_view name, bool upload) const {
    const KP_NetWebPageRequest* top = topPage();
    if (top->hasReportedEnd()) return nullptr;
    KP_NetProgressDelegate* p = upload ? top->uploadProgressDelegate() : top->downloadProgressDelegate();
    return p && p->respondsToSelector(name) ? p : nullptr;
}

bool KP_NetWebPageRequest::respondsToSelector(std::string_view name) const {
    if (isDelegateMessage(name)) return routedDelegate(name) != nullptr;
    if (isDownloadMessage(name)) return routedProgress(name, false) != nullptr;
    if (isUploadMessage(name)) return routedProgress(name, true) != nullptr;
    return false;
}

void KP_NetWebPageRequest::requestStarted(KP_NetHTTPRequest* r) {
    if (auto* d = routedDelegate("requestStarted:")) d->requestStarted(r);
}
void KP_NetWebPageRequest::requestDidReceiveResponseHeaders(KP_NetHTTPRequest* r, pf::Dictionary* headers) {
    if (auto* d = routedDelegate("request:didReceiveResponseHeaders:")) d->requestDidReceiveResponseHeaders(r, headers);
}
void KP_NetWebPageRequest::requestWillRedirectToURL(KP_NetHTTPRequest* r, pf::URL* newURL) {
    if (auto* d = routedDelegate("request:willRedirectToURL:")) d->requestWillRedirectToURL(r, newURL);
}
void KP_NetWebPageRequest::requestFinished(KP_NetHTTPRequest* r) {
    if (auto* d = routedDelegate("requestFinished:")) d->requestFinished(r);
}
void KP_NetWebPageRequest::requestFailed(KP_NetHTTPRequest* r) {
    if (auto* d = routedDelegate("requestFailed:")) d->requestFailed(r);
}
void KP_NetWebPageRequest::requestDidReceiveData(KP_NetHTTPRequest* r, pf::Data* data) {
    if (auto* d = routedDelegate("request:didReceiveData:")) d->requestDidReceiveData(r, data);
}
void KP_NetWebPageRequest::authenticationNeededForRequest(KP_NetHTTPRequest* r) {
    if (auto* d = routedDelegate("authenticationNeededForRequest:")) d->authenticationNeededForRequest(r);
}
void KP_NetWebPageRequest::proxyAuthenticationNeededForRequest(KP_NetHTTPRequest* r) {
    if (auto* d = routedDelegate("proxyAuthenticationNeededForRequest:")) d->proxyAuthenticationNeededForRequest(r);
}
void KP_NetWebPageRequest::requestDidReceiveBytes(KP_NetHTTPRequest* r, long long bytes) {
    if (auto* p = routedProgress("request:didReceiveBytes:", false)) p->requestDidReceiveBytes(r, bytes);
}
void KP_NetWebPageRequest::requestIncrementDownloadSizeBy(KP_NetHTTPRequest* r, long long bytes) {
    if (auto* p = routedProgress("request:incrementDownloadSizeBy:", false))
        p->requestIncrementDownloadSizeBy(r, bytes);
}
void KP_NetWebPageRequest::requestDidSendBytes(KP_NetHTTPRequest* r, long long bytes) {
    if (auto* p = routedProgress("request:didSendBytes:", true)) p->requestDidSendBytes(r, bytes);
}
void KP_NetWebPageRequest::requestIncrementUploadSizeBy(KP_NetHTTPRequest* r, long long bytes) {
    if (auto* p = routedProgress("request:incrementUploadSizeBy:", true)) p->requestIncrementUploadSizeBy(r, bytes);
}

}  // namespace kp
