// Web pages downloaded with their resources from the stand-in's small web site
// (routes/WebSite.cpp) and rewritten to be shown offline.
#include "RequestFixture.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "rewards/http/KP_NetDataCompressor.h"
#include "rewards/http/KP_NetDownloadCache.h"
#include "rewards/http/KP_NetEncoding.h"
#include "rewards/http/KP_NetWebPageRequest.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/net/ScriptedServer.h"
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <pthread.h>
#include <sched.h>

using kp::KP_NetWebPageRequest;

namespace {

// What the page's delegate hears, by the path of the request it is about.
struct PageRecorder : kp::KP_NetHTTPRequestDelegate {
    std::vector<std::string> finished, failed;
    std::vector<const kp::KP_NetHTTPRequest*> ended;  // finished or failed
    static std::string path(kp::KP_NetHTTPRequest* r) { return r->url() ? r->url()->path() : "?"; }
    void requestFinished(kp::KP_NetHTTPRequest* r) override {
        finished.push_back(path(r));
        ended.push_back(r);
    }
    void requestFailed(kp::KP_NetHTTPRequest* r) override {
        failed.push_back(path(r));
        ended.push_back(r);
    }
};

struct ProgressRecorder : kp::KP_NetProgressDelegate {
    std::map<std::string, long long> bytes;  // by request path
    float progress = -1;
    void setProgress(float p) override { progress = p; }
    void requestDidReceiveBytes(kp::KP_NetHTTPRequest* r, long long n) override { bytes[PageRecorder::path(r)] += n; }
};

// The text of an attribute of the element with the id, as serialised.
std::string attribute(const std::string& html, const std::string& id, const std::string& name) {
    size_t element = html.find("id=\"" + id + "\"");
    if (element == std::string::npos) return "<no element " + id + ">";
    size_t open = html.rfind('<', element);
    size_t at = html.find(" " + name + "=\"", open);
    if (at == std::string::npos || at > html.find('>', element)) return "<no attribute " + name + ">";
    at += name.size() + 3;
    return html.substr(at, html.find('"', at) - at);
}

// The bytes of a data URI (the text after "base64,"), empty when it is none.
std::string dataURIBytes(std::string_view uri) {
    if (uri.substr(0, 5) != "data:") return {};
    size_t comma = uri.find("base64,");
    if (comma == std::string::npos) return {};
    pf::Data* bytes = kp::dataFromBase64String(uri.substr(comma + 7));
    return bytes ? std::string(bytes->view()) : std::string();
}

std::string fileText(const std::string& path) {
    pf::Data* bytes = pf::Data::dataWithContentsOfFile(path);
    return bytes ? std::string(bytes->view()) : "<missing " + path + ">";
}

// The page as text, or a note that there is none.
std::string pageText(kp::KP_NetHTTPRequest* request) {
    pf::String* text = request->responseString();
    return text ? text->str() : "<no response>";
}

// What a rewritten reference holds: the bytes of its data URI, or of the file
// it names beside the page's file.
std::string referenced(const std::string& reference, const std::string& pagePath) {
    if (reference.starts_with("data:")) return dataURIBytes(reference);
    return fileText(pf::path::appendingPathComponent(pf::path::deletingLastPathComponent(pagePath), reference));
}

// The text after the first `from`, up to `end`.
std::string firstValue(const std::string& text, const std::string& from, char end = '"') {
    size_t at = text.find(from);
    if (at == std::string::npos) return "<no " + from + ">";
    at += from.size();
    return text.substr(at, text.find(end, at) - at);
}

class WebPageRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        cache->setStoragePath(home.file("cache"));
    }
    void TearDown() override { server.releaseStalls(); }

    pf::URL* site(const std::string& path) const { return pf::URL::URLWithString(server.httpBase() + "site/" + path); }

    // A page request; with a cache the page goes into a file the cache names.
    KP_NetWebPageRequest* page(const std::string& path, int mode, kp::KP_NetDownloadCache* into = nullptr) {
        KP_NetWebPageRequest* request = KP_NetWebPageRequest::requestWithURL(site(path));
        request->setUrlReplacementMode(mode);
        if (into) {
            request->setDownloadCache(into);
            request->setDownloadDestinationPath(into->pathToStoreCachedResponseDataForRequest(request));
        }
        return request;
    }

    // Runs the page until it reported its own end.
    static bool run(KP_NetWebPageRequest* request, PageRecorder& recorder, double seconds = 10) {
        request->setDelegate(&recorder);
        request->startAsynchronous();
        // Its resources may share its path (pages that differ in the query).
        auto ended = [&] { return std::count(recorder.ended.begin(), recorder.ended.end(), request); };
        bool ok = kl::runLoopUntil([&] { return ended() && request->isFinished(); }, seconds);
        kl::runLoopUntil([] { return false; }, 0.05);
        return ok && ended() == 1;
    }

    // The page run in the mode until it ended (nullptr when it did not): into
    // the cache's files in the local-URLs mode, in memory otherwise.
    KP_NetWebPageRequest* runPage(const std::string& path, int mode, PageRecorder& recorder) {
        const bool toFiles = mode == kp::KP_NetReplaceExternalResourcesWithLocalURLs;
        KP_NetWebPageRequest* request = page(path, mode, toFiles ? cache.get() : nullptr);
        return run(request, recorder, 60) ? request : nullptr;
    }
    // The page as it was saved.
    static std::string savedText(KP_NetWebPageRequest* request) {
        const std::string path = request->downloadDestinationPath();
        return path.empty() ? pageText(request) : fileText(path);
    }

    // Paths of the GET requests the site received, in order.
    std::vector<std::string> gets() const {
        std::vector<std::string> paths;
        for (const standin::Received& r : server.received("/site/"))
            if (r.method == "GET") paths.push_back(r.path);
        return paths;
    }

    pf::AutoreleasePool pool;
    kl::TempDir home{"kl-webpage"};
    standin::Standin server{[] {
        standin::Options options;
        options.https = false;
        return options;
    }()};
    pf::Ref<kp::KP_NetDownloadCache> cache = pf::make<kp::KP_NetDownloadCache>();
};

TEST_F(WebPageRequestTest, PageInMemoryIsRewrittenWithDataURIs) {
    KP_NetWebPageRequest* request = page("index.html", kp::KP_NetReplaceExternalResourcesWithData);
    request->addRequestHeader("X-Reader", "kesklunge");
    request->addRequestHeader("Authorization", "Basic a2Vza2x1bmdlOnNlY3JldA==");
    ProgressRecorder progress;
    request->setDownloadProgressDelegate(&progress);
    PageRecorder recorder;
    ASSERT_TRUE(run(request, recorder));
    ASSERT_EQ(request->error(), nullptr);
    EXPECT_EQ(request->webContentType(), kp::KP_NetHTMLContent);
    // The caller's headers go to the resources, its credentials do not.
    for (const standin::Received& r : server.received("/site/img/")) {
        EXPECT_EQ(r.header("X-Reader"), "kesklunge") << r.path;
        EXPECT_EQ(r.header("Authorization"), "") << r.path;
    }

    std::set<std::string> keys;
    for (auto [key, entry] : *request->resourceList()) keys.insert(key->description());
    EXPECT_EQ(keys, (std::set<std::string>{"css/site.css", "frame.html", "img/bg.png", "img/logo.png", "img/poster.png",
                                           "img/tile.png", "js/app.js", "media/song.mp3"}));
    // Each fetched once (the style sheet's and the frame's images too); links,
    // the icon and media the page cannot play never.
    std::vector<std::string> fetched = gets();
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"/site/css/badge.png", "/site/css/site.css", "/site/frame.html",
                                                 "/site/img/bg.png", "/site/img/frame.png", "/site/img/header.png",
                                                 "/site/img/logo.png", "/site/img/poster.png", "/site/img/tile.png",
                                                 "/site/index.html", "/site/js/app.js", "/site/media/song.mp3"}));
    // The page's delegate hears of every resource, nested ones included.
    EXPECT_EQ(recorder.finished.size(), fetched.size());
    EXPECT_TRUE(recorder.failed.empty());
    // So does its download progress receiver, to the end.
    EXPECT_EQ(progress.bytes["/site/img/header.png"], static_cast<long long>(standin::tilePNG("header", 8).size()));
    EXPECT_EQ(progress.bytes.size(), fetched.size());
    EXPECT_EQ(progress.progress, 1.0f);

    const std::string html = request->responseString()->str();
    const std::string logo = standin::tilePNG("logo", 8);
    EXPECT_EQ(dataURIBytes(attribute(html, "logo", "src")), logo);
    EXPECT_EQ(dataURIBytes(attribute(html, "again", "src")), logo);  // spaces around the reference
    EXPECT_EQ(dataURIBytes(attribute(html, "clip", "poster")), standin::tilePNG("poster", 8));
    EXPECT_EQ(attribute(html, "song", "src"), "<no attribute src>");
    EXPECT_NE(html.find("<source src=\"data:audio/mpeg;base64,"), std::string::npos);
    // Style attribute and element: the quotes stay as they were.
    const std::string styled = attribute(html, "styled", "style");
    EXPECT_EQ(styled.substr(0, 40), "background-image: url('data:image/png;ba");
    EXPECT_EQ(styled.substr(styled.size() - 2), "')");
    EXPECT_EQ(dataURIBytes(styled.substr(23, styled.size() - 25)), standin::tilePNG("tile", 8));
    EXPECT_NE(html.find("background: url(\"data:image/png;base64,"), std::string::npos);
    // The style sheet and the frame were rewritten before they were inlined.
    size_t sheet = html.find("<link rel=\"stylesheet\" href=\"");
    ASSERT_NE(sheet, std::string::npos);
    sheet += 29;
    const std::string css = dataURIBytes(html.substr(sheet, html.find('"', sheet) - sheet));
    EXPECT_NE(css.find("h1 { background: url(data:image/png;base64,"), std::string::npos) << css;
    EXPECT_NE(css.find(".badge { background-image: URL( 'data:image/png;base64,"), std::string::npos) << css;
    const std::string frame = dataURIBytes(attribute(html, "frame", "src"));
    EXPECT_NE(frame.find("<img src=\"data:image/png;base64,"), std::string::npos) << frame;
    // Untouched: the link, what was not fetched, and inline data.
    EXPECT_EQ(attribute(html, "more", "href"), "more.html?page=2&amp;sort=new");
    EXPECT_EQ(attribute(html, "tune", "src"), "media/tune.ogg");
    EXPECT_NE(html.find("<source src=\"media/clip.webm\">"), std::string::npos);
    EXPECT_NE(html.find("<link rel=\"icon\" href=\"img/favicon.png\">"), std::string::npos);
    EXPECT_EQ(attribute(html, "dot", "src"), "data:image/gif;base64,R0lGODlhAQABAAAAACw=");
    EXPECT_EQ(KP_NetWebPageRequest::parsingCount(), 0u);
}

TEST_F(WebPageRequestTest, PageFileIsCachedAndASecondRunNeedsNoNetwork) {
    KP_NetWebPageRequest* first = page("index.html", kp::KP_NetReplaceExternalResourcesWithData, cache.get());
    PageRecorder recorder;
    ASSERT_TRUE(run(first, recorder));
    ASSERT_EQ(first->error(), nullptr);
    const std::string stored = fileText(first->downloadDestinationPath());
    EXPECT_EQ(dataURIBytes(attribute(stored, "logo", "src")), standin::tilePNG("logo", 8));
    EXPECT_EQ(stored, std::string(cache->cachedResponseDataForURL(site("index.html"))->view()));

    server.clearReceived();
    KP_NetWebPageRequest* second = page("index.html", kp::KP_NetReplaceExternalResourcesWithData, cache.get());
    PageRecorder again;
    ASSERT_TRUE(run(second, again));
    EXPECT_TRUE(second->didUseCachedResponse());
    EXPECT_EQ(fileText(second->downloadDestinationPath()), stored);
    EXPECT_TRUE(server.received().empty());
}

TEST_F(WebPageRequestTest, ModeTwoPointsAtTheFilesAndModeZeroLeavesThePage) {
    KP_NetWebPageRequest* local = page("index.html", kp::KP_NetReplaceExternalResourcesWithLocalURLs, cache.get());
    PageRecorder recorder;
    ASSERT_TRUE(run(local, recorder));
    ASSERT_EQ(local->error(), nullptr);
    const std::string folder = pf::path::deletingLastPathComponent(local->downloadDestinationPath());
    const std::string html = fileText(local->downloadDestinationPath());
    const std::string logo = attribute(html, "logo", "src");
    EXPECT_EQ(logo.find('/'), std::string::npos) << logo;  // beside the page in the cache's store
    EXPECT_EQ(fileText(pf::path::appendingPathComponent(folder, logo)), standin::tilePNG("logo", 8));
    EXPECT_EQ(attribute(html, "more", "href"), server.httpBase() + "site/more.html?page=2&amp;sort=new");
    EXPECT_NE(html.find("<link rel=\"icon\" href>"), std::string::npos) << html;  // nothing downloaded: empty
    EXPECT_EQ(attribute(html, "dot", "src"), "data:image/gif;base64,R0lGODlhAQABAAAAACw=");
    size_t sheet = html.find("<link rel=\"stylesheet\" href=\"") + 29;
    const std::string css =
        fileText(pf::path::appendingPathComponent(folder, html.substr(sheet, html.find('"', sheet) - sheet)));
    EXPECT_EQ(css.find("../img"), std::string::npos) << css;
    EXPECT_EQ(css.find("data:"), std::string::npos) << css;

    auto untouched = pf::make<kp::KP_NetDownloadCache>();
    untouched->setStoragePath(home.file("cache-mode-0"));
    server.clearReceived();
    KP_NetWebPageRequest* plain = page("index.html", kp::KP_NetDontReplaceURLs, untouched.get());
    PageRecorder plainRecorder;
    ASSERT_TRUE(run(plain, plainRecorder));
    ASSERT_EQ(plain->error(), nullptr);
    EXPECT_EQ(fileText(plain->downloadDestinationPath()).find("data:image/png"), std::string::npos);
    EXPECT_NE(fileText(plain->downloadDestinationPath()).find("<img id=\"logo\" src=\"img/logo.png\""),
              std::string::npos);
    EXPECT_EQ(gets().size(), 12u);  // the resources were fetched all the same
}

TEST_F(WebPageRequestTest, ModeTwoLinksLeadToTheServerWhetherOrNotAnythingWasFetched) {
    for (const char* path : {"links.html", "links.html?logo=1"}) {
        SCOPED_TRACE(path);
        pf::AutoreleasePool inner;
        KP_NetWebPageRequest* request = page(path, kp::KP_NetReplaceExternalResourcesWithLocalURLs, cache.get());
        PageRecorder recorder;
        ASSERT_TRUE(run(request, recorder));
        ASSERT_EQ(request->error(), nullptr);
        const std::string html = fileText(request->downloadDestinationPath());
        EXPECT_EQ(attribute(html, "other", "href"), server.httpBase() + "site/other.html");
        EXPECT_EQ(attribute(html, "up", "href"), "#top");
        EXPECT_EQ(fileText(cache->pathToCachedResponseDataForURL(site(path))), html);
    }
}

TEST_F(WebPageRequestTest, MissingResourceFailsThePageOnlyWhenAskedTo) {
    for (bool failOnErrors : {true, false}) {
        SCOPED_TRACE(failOnErrors ? "errors fail the page" : "errors ignored");
        pf::AutoreleasePool inner;
        auto store = pf::make<kp::KP_NetDownloadCache>();
        store->setStoragePath(home.file(failOnErrors ? "cache-fail" : "cache-ignore"));
        KP_NetWebPageRequest* request = page("broken.html", kp::KP_NetReplaceExternalResourcesWithData, store.get());
        request->setShouldIgnoreExternalResourceErrors(failOnErrors);
        PageRecorder recorder;
        ASSERT_TRUE(run(request, recorder));
        auto heard = [](const std::vector<std::string>& list, const char* path) {
            return std::find(list.begin(), list.end(), path) != list.end();
        };
        EXPECT_TRUE(heard(recorder.failed, "/site/img/missing.png"));
        EXPECT_EQ(heard(recorder.failed, "/site/broken.html"), failOnErrors);
        if (failOnErrors) {
            ASSERT_NE(request->error(), nullptr);
            EXPECT_EQ(request->error()->domain(), "NetHTTPRequestErrorDomain");
            EXPECT_NE(request->error()->localizedDescription().find("404"), std::string::npos);
            EXPECT_EQ(store->cachedResponseHeadersForURL(site("broken.html")), nullptr);  // not kept unrewritten
        } else {
            ASSERT_EQ(request->error(), nullptr);
            const std::string html = fileText(request->downloadDestinationPath());
            EXPECT_EQ(attribute(html, "gone", "src"), "img/missing.png");
            EXPECT_EQ(dataURIBytes(attribute(html, "logo", "src")), standin::tilePNG("logo", 8));
        }
    }
}

TEST_F(WebPageRequestTest, StalledResourceEndsThePageByItsTimeOut) {
    server.script("/site/img/slow.png", standin::Script{.stall = true});
    for (bool failOnErrors : {true, false}) {
        SCOPED_TRACE(failOnErrors ? "errors fail the page" : "errors ignored");
        pf::Weak<KP_NetWebPageRequest> gone;
        {
            pf::AutoreleasePool inner;
            KP_NetWebPageRequest* request = page("slow.html", kp::KP_NetReplaceExternalResourcesWithData);
            request->setTimeOutSeconds(1);
            request->setShouldIgnoreExternalResourceErrors(failOnErrors);
            gone = request;
            PageRecorder recorder;
            ASSERT_TRUE(run(request, recorder, 15));
            if (failOnErrors) {
                ASSERT_NE(request->error(), nullptr);
                EXPECT_EQ(request->error()->code(), kp::KP_NetRequestTimedOutErrorType);
            } else {
                ASSERT_EQ(request->error(), nullptr);
                const std::string html = request->responseString()->str();
                EXPECT_EQ(attribute(html, "slow", "src"), "img/slow.png");
                EXPECT_EQ(dataURIBytes(attribute(html, "logo", "src")), standin::tilePNG("logo", 8));
            }
        }
        // Nothing holds on to the page or its document once it is over.
        EXPECT_TRUE(kl::runLoopUntil([&] { return !gone.lock(); }, 60));
        EXPECT_EQ(KP_NetWebPageRequest::parsingCount(), 0u);
    }
}

TEST_F(WebPageRequestTest, CancelledPageLetsGoOfItsResources) {
    server.script("/site/img/slow.png", standin::Script{.stall = true});
    pf::Weak<KP_NetWebPageRequest> gone;
    {
        pf::AutoreleasePool inner;
        pf::Ref<KP_NetWebPageRequest> request(page("slow.html", kp::KP_NetReplaceExternalResourcesWithData));
        gone = request.get();
        PageRecorder recorder;
        request->setDelegate(&recorder);
        request->startAsynchronous();
        ASSERT_TRUE(server.waitForRequests("/site/img/slow.png", 1, 60));
        EXPECT_EQ(KP_NetWebPageRequest::parsingCount(), 1u);
        request->clearDelegatesAndCancel();
        ASSERT_TRUE(kl::runLoopUntil([&] { return request->isFinished(); }, 60));
        EXPECT_EQ(request->error()->code(), kp::KP_NetRequestCancelledErrorType);
    }
    EXPECT_TRUE(kl::runLoopUntil([&] { return !gone.lock(); }, 60));
    EXPECT_EQ(KP_NetWebPageRequest::parsingCount(), 0u);
}

TEST_F(WebPageRequestTest, ContentTypeDecidesWhatIsParsed) {
    // An HTML page libxml2 makes no document of fails; the next page parses.
    KP_NetWebPageRequest* empty = page("empty.html", kp::KP_NetReplaceExternalResourcesWithData);
    PageRecorder recorder;
    ASSERT_TRUE(run(empty, recorder));
    ASSERT_NE(empty->error(), nullptr);
    EXPECT_EQ(empty->error()->code(), kp::KP_NetWebPageParseErrorType);
    EXPECT_EQ(empty->error()->localizedDescription(), "Error: unable to parse reponse XML");
    EXPECT_EQ(KP_NetWebPageRequest::parsingCount(), 0u);

    KP_NetWebPageRequest* frame = page("frame.html", kp::KP_NetReplaceExternalResourcesWithData);
    ASSERT_TRUE(run(frame, recorder));
    EXPECT_EQ(frame->error(), nullptr);
    EXPECT_EQ(frame->resourceList()->count(), 1u);

    // Neither HTML nor CSS: delivered as it came, nothing else fetched.
    server.clearReceived();
    KP_NetWebPageRequest* picture = page("picture.png", kp::KP_NetReplaceExternalResourcesWithData);
    ASSERT_TRUE(run(picture, recorder));
    EXPECT_EQ(picture->error(), nullptr);
    EXPECT_EQ(picture->webContentType(), kp::KP_NetNotParsedContent);
    EXPECT_EQ(std::string(picture->responseData()->view()), standin::tilePNG("picture", 8));
    EXPECT_EQ(gets(), (std::vector<std::string>{"/site/picture.png"}));
}

TEST_F(WebPageRequestTest, PageIsNeverOneOfItsOwnResources) {
    KP_NetWebPageRequest* request = page("self.html", kp::KP_NetReplaceExternalResourcesWithData);
    PageRecorder recorder;
    ASSERT_TRUE(run(request, recorder));
    ASSERT_EQ(request->error(), nullptr);
    EXPECT_EQ(request->resourceList()->count(), 1u);
    const std::string html = request->responseString()->str();
    EXPECT_EQ(attribute(html, "self", "src"), "self.html");
    EXPECT_EQ(attribute(html, "blank", "src"), "about:blank");
    EXPECT_EQ(attribute(html, "here", "src"), "");
    EXPECT_EQ(attribute(html, "mark", "src"), "#top");
    EXPECT_EQ(attribute(html, "section", "src"), "#section-two");
    EXPECT_EQ(gets(), (std::vector<std::string>{"/site/self.html", "/site/img/logo.png"}));
}

TEST_F(WebPageRequestTest, InPageGradientsNeverFetchThePageAgain) {
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(std::to_string(n) + " gradients");
        pf::AutoreleasePool inner;
        server.clearReceived();
        KP_NetWebPageRequest* request =
            page("gradients.html?n=" + std::to_string(n), kp::KP_NetReplaceExternalResourcesWithData);
        PageRecorder recorder;
        ASSERT_TRUE(run(request, recorder));
        ASSERT_EQ(request->error(), nullptr);
        EXPECT_EQ(gets(), std::vector<std::string>{"/site/gradients.html"});
        const std::string html = request->responseString()->str();
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(attribute(html, "r" + std::to_string(k), "style"), "fill:url(#grad" + std::to_string(k) + ")");
    }
}

TEST_F(WebPageRequestTest, InPageFrameAndPictureStayAsWritten) {
    for (int mode : {kp::KP_NetReplaceExternalResourcesWithData, kp::KP_NetReplaceExternalResourcesWithLocalURLs}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        pf::AutoreleasePool inner;
        server.clearReceived();
        const bool toFile = mode == kp::KP_NetReplaceExternalResourcesWithLocalURLs;
        KP_NetWebPageRequest* request = page("marks.html", mode, toFile ? cache.get() : nullptr);
        PageRecorder recorder;
        ASSERT_TRUE(run(request, recorder));
        ASSERT_EQ(request->error(), nullptr);
        EXPECT_EQ(gets(), (std::vector<std::string>{"/site/marks.html", "/site/img/logo.png"}));
        const std::string html =
            toFile ? fileText(request->downloadDestinationPath()) : request->responseString()->str();
        EXPECT_EQ(attribute(html, "frame", "src"), "#section-one");
        EXPECT_EQ(attribute(html, "mark", "src"), "#picture-mark");
        // A link within the page stays in the copy, not made the server's page.
        EXPECT_EQ(attribute(html, "jump", "href"), "#section-one");
        const std::string logo = attribute(html, "logo", "src");
        const std::string folder = pf::path::deletingLastPathComponent(request->downloadDestinationPath());
        EXPECT_EQ(toFile ? fileText(pf::path::appendingPathComponent(folder, logo)) : dataURIBytes(logo),
                  standin::tilePNG("logo", 8));
    }
}

TEST_F(WebPageRequestTest, ResourcesBehindRedirectsLoad) {
    for (int status : {301, 302, 303, 307, 308}) {
        for (int mode : {kp::KP_NetReplaceExternalResourcesWithData, kp::KP_NetReplaceExternalResourcesWithLocalURLs}) {
            SCOPED_TRACE("status " + std::to_string(status) + ", mode " + std::to_string(mode));
            pf::AutoreleasePool inner;
            server.clearReceived();
            const bool toFiles = mode == kp::KP_NetReplaceExternalResourcesWithLocalURLs;
            auto store = pf::make<kp::KP_NetDownloadCache>();
            store->setStoragePath(home.file("cache-" + std::to_string(status)));
            KP_NetWebPageRequest* request =
                page("redirects.html?status=" + std::to_string(status), mode, toFiles ? store.get() : nullptr);
            PageRecorder recorder;
            ASSERT_TRUE(run(request, recorder));
            ASSERT_EQ(request->error(), nullptr);

            // Each resource once at its first address and once where it moved.
            const std::string moved = "/site/moved/" + std::to_string(status) + "/";
            std::vector<std::string> fetched = gets();
            std::sort(fetched.begin(), fetched.end());
            EXPECT_EQ(fetched,
                      (std::vector<std::string>{"/site/css/badge.png", "/site/css/site.css", "/site/frame.html",
                                                "/site/img/frame.png", "/site/img/header.png", "/site/img/logo.png",
                                                moved + "css/site.css", moved + "frame.html", moved + "img/logo.png",
                                                "/site/redirects.html"}));
            const std::string path = request->downloadDestinationPath();
            const std::string html = toFiles ? fileText(path) : pageText(request);
            EXPECT_EQ(referenced(attribute(html, "logo", "src"), path), standin::tilePNG("logo", 8));
            // The frame and the sheet name what they hold where they moved to.
            const std::string frame = referenced(attribute(html, "frame", "src"), path);
            EXPECT_EQ(referenced(firstValue(frame, "<img src=\""), path), standin::tilePNG("frame", 8)) << frame;
            const std::string css = referenced(firstValue(html, "<link rel=\"stylesheet\" href=\""), path);
            EXPECT_EQ(referenced(firstValue(css, "h1 { background: url(", ')'), path), standin::tilePNG("header", 8))
                << css;
        }
    }
}

TEST_F(WebPageRequestTest, PageNamingTheAddressItWasFirstAskedByIsFetchedOnce) {
    KP_NetWebPageRequest* request = page("moved/307/self-moved.html", kp::KP_NetReplaceExternalResourcesWithData);
    PageRecorder recorder;
    ASSERT_TRUE(run(request, recorder));
    ASSERT_EQ(request->error(), nullptr);
    EXPECT_EQ(gets(), (std::vector<std::string>{"/site/moved/307/self-moved.html", "/site/self-moved.html",
                                                "/site/img/logo.png"}));
    const std::string html = pageText(request);
    EXPECT_EQ(attribute(html, "first", "src"), "moved/307/self-moved.html");
    EXPECT_EQ(attribute(html, "part", "src"), "moved/307/self-moved.html#top");
    EXPECT_EQ(dataURIBytes(attribute(html, "logo", "src")), standin::tilePNG("logo", 8));
}

// Lines of the capture that contain the text.
size_t linesWith(const LogCapture& log, const std::string& text) {
    return std::count_if(log.lines.begin(), log.lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST_F(WebPageRequestTest, FrameAndSheetChainsEndAtTheDepthBound) {
    LogCapture log;
    KP_NetWebPageRequest* request = page("chain.html?n=0", kp::KP_NetReplaceExternalResourcesWithData);
    PageRecorder recorder;
    ASSERT_TRUE(run(request, recorder, 60));
    ASSERT_EQ(request->error(), nullptr);

    // Page n sits n levels down and its first sheet n + 1, so the frames end
    // at n = 8 and the sheets at n = 7; every page starts a sheet chain.
    std::multiset<int> pages, sheets;
    for (const standin::Received& r : server.received("/site/chain."))
        if (r.method == "GET") (r.path == "/site/chain.html" ? pages : sheets).insert(std::stoi(r.param("n")));
    EXPECT_EQ(pages, (std::multiset<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_FALSE(sheets.empty());
    EXPECT_EQ(*sheets.rbegin(), 7);
    EXPECT_EQ(sheets.size(), 36u);  // 8 + 7 + ... + 1
    EXPECT_EQ(gets().size(), 45u);

    // Each frame was inlined into the one above it; the deepest names the
    // next as written.
    std::string html = request->responseString()->str();
    for (int level = 1; level <= 8; ++level) html = dataURIBytes(attribute(html, "next", "src"));
    EXPECT_EQ(attribute(html, "next", "src"), "chain.html?n=9");

    EXPECT_EQ(linesWith(log, "KP_NetWebPageRequest"), 1u);
    EXPECT_EQ(linesWith(log, pf::loggableURL(site("chain.html?n=0")->absoluteString()) +
                                 ": resources more than 8 levels below the page are not fetched"),
              1u);
}

TEST_F(WebPageRequestTest, WideTreeEndsAtTheResourceCount) {
    for (int mode : {kp::KP_NetReplaceExternalResourcesWithData, kp::KP_NetReplaceExternalResourcesWithLocalURLs}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        pf::AutoreleasePool inner;
        server.clearReceived();
        LogCapture log;
        const bool toFiles = mode == kp::KP_NetReplaceExternalResourcesWithLocalURLs;
        // The frame counts for the tree too: 999 of its 1,100 pictures are
        // fetched.
        KP_NetWebPageRequest* request = page("wide.html?frames=1&images=1100", mode, toFiles ? cache.get() : nullptr);
        PageRecorder recorder;
        ASSERT_TRUE(run(request, recorder, 60));
        ASSERT_EQ(request->error(), nullptr);
        const std::vector<std::string> fetched = gets();
        EXPECT_EQ(fetched.size(), 1001u);
        EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "/site/img/wide.png"), 999);

        // The pictures past the count stay as written in the frame.
        std::string frame;
        if (toFiles) {
            const std::string folder = pf::path::deletingLastPathComponent(request->downloadDestinationPath());
            frame = fileText(pf::path::appendingPathComponent(
                folder, attribute(fileText(request->downloadDestinationPath()), "frame0", "src")));
        } else {
            frame = dataURIBytes(attribute(request->responseString()->str(), "frame0", "src"));
        }
        size_t pictures = 0, written = 0;
        for (size_t at = frame.find("<img src=\""); at != std::string::npos; at = frame.find("<img src=\"", at + 1)) {
            ++pictures;
            written += std::string_view(frame).substr(at + 10).starts_with("img/wide.png?f=0&amp;i=");
        }
        EXPECT_EQ(pictures, 1100u);
        EXPECT_EQ(written, 101u);

        EXPECT_EQ(linesWith(log, "KP_NetWebPageRequest"), 1u);
        EXPECT_EQ(linesWith(log, pf::loggableURL(site("wide.html")->absoluteString()) +
                                     "?...: no more than 1000 resources are fetched for the page"),
                  1u);
    }
}

// Occurrences of the text.
size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Files under a folder, with their sizes; temporaries named so.
struct FolderFiles {
    size_t temporaries = 0;
    uint64_t bytes = 0;
};
FolderFiles filesUnder(const std::string& folder) {
    FolderFiles found;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        found.temporaries += pf::isTemporaryFileName(it->path().filename().string());
        found.bytes += it->file_size(ec);
    }
    return found;
}

TEST_F(WebPageRequestTest, ByteBudgetKeepsWhatFitsOfBigPicturesAndAllOfAnOrdinaryHeavyPage) {
    // Each picture of 4,000 KB announces its length (HEAD): as data URIs three
    // fit the budget, as files four. Those that cannot fit are never asked for.
    const struct {
        int mode;
        long kept;
    } cases[] = {{kp::KP_NetReplaceExternalResourcesWithData, 3}, {kp::KP_NetReplaceExternalResourcesWithLocalURLs, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        pf::AutoreleasePool inner;
        server.clearReceived();
        LogCapture log;
        PageRecorder recorder;
        KP_NetWebPageRequest* request = runPage("big.html?images=12&kb=4000", c.mode, recorder);
        ASSERT_NE(request, nullptr);
        ASSERT_EQ(request->error(), nullptr);
        const std::vector<std::string> fetched = gets();
        EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "/site/img/big.png"), c.kept);
        EXPECT_EQ(linesWith(log, "KP_NetWebPageRequest"), 1u);
        EXPECT_EQ(linesWith(log, pf::loggableURL(site("big.html")->absoluteString()) +
                                     "?...: no more than 16777216 bytes of resources are fetched and inlined for the "
                                     "page"),
                  1u);
        const std::string html = savedText(request);
        EXPECT_EQ(countOf(html, "<img src=\""), 12u);
        EXPECT_EQ(countOf(html, "<img src=\"img/big.png?kb=4000&amp;i="), static_cast<size_t>(12 - c.kept));
        if (c.mode == kp::KP_NetReplaceExternalResourcesWithData) {
            EXPECT_EQ(countOf(html, "<img src=\"data:image/png;base64,"), 3u);
        } else {
            const FolderFiles files = filesUnder(home.file("cache"));
            EXPECT_EQ(files.temporaries, 0u);
            EXPECT_LT(files.bytes, KP_NetWebPageRequest::kMaxTreeBytes + 64 * 1024);
        }
    }

    server.clearReceived();
    LogCapture log;
    PageRecorder recorder;
    KP_NetWebPageRequest* heavy = runPage("heavy.html", kp::KP_NetReplaceExternalResourcesWithData, recorder);
    ASSERT_NE(heavy, nullptr);
    ASSERT_EQ(heavy->error(), nullptr);
    EXPECT_EQ(gets().size(), 903u);
    EXPECT_EQ(linesWith(log, "KP_NetWebPageRequest"), 0u);
    const std::string html = savedText(heavy);
    EXPECT_EQ(countOf(html, "=\"data:"), 512u);  // 490 pictures, 20 scripts, a frame and a sheet
    EXPECT_EQ(countOf(referenced(attribute(html, "frame", "src"), ""), "<img src=\"data:image/png;base64,"), 240u);
    EXPECT_EQ(
        countOf(referenced(firstValue(html, "<link rel=\"stylesheet\" href=\""), ""), "url(data:image/png;base64,"),
        150u);
}

TEST_F(WebPageRequestTest, SpentBudgetStopsTheTreesTransfersAndLeavesNothingOfThem) {
    // Bodies with no length, or one that inflates far past it, are counted as
    // they arrive: past the budget the transfer stops, and nothing it wrote
    // stays once the page has ended.
    for (standin::Hostile answer : {standin::Hostile::GzipBomb, standin::Hostile::EndlessBody}) {
        SCOPED_TRACE(standin::hostileName(answer));
        pf::AutoreleasePool inner;
        server.script("/site/img/bomb.png", standin::Script{.hostile = answer});
        auto store = pf::make<kp::KP_NetDownloadCache>();
        const std::string folder = home.file(std::string("cache-") + standin::hostileName(answer));
        store->setStoragePath(folder);
        LogCapture log;
        KP_NetWebPageRequest* request = page("bomb.html", kp::KP_NetReplaceExternalResourcesWithData, store.get());
        // The budget, not the length a resource may have, is what ends it.
        request->setMaximumResponseLength(64ull << 20);
        request->setShouldIgnoreExternalResourceErrors(false);
        PageRecorder recorder;
        ASSERT_TRUE(run(request, recorder, 60));
        ASSERT_EQ(request->error(), nullptr);
        EXPECT_EQ(attribute(fileText(request->downloadDestinationPath()), "bomb", "src"), "img/bomb.png");
        EXPECT_EQ(linesWith(log, "no more than 16777216 bytes of resources are fetched and inlined"), 1u);
        const FolderFiles files = filesUnder(folder);
        EXPECT_EQ(files.temporaries, 0u);
        EXPECT_LT(files.bytes, 1u << 20);
    }
}

TEST_F(WebPageRequestTest, TreeOfManyFramesHasAHandfulOfTransfersInFlight) {
    // Six frames of thirty pictures each: every frame's queue would run four
    // at once; the tree runs at most its limit, HEAD copies included.
    server.script("/site/img/wide.png", standin::Script{.delay = 0.02});
    PageRecorder recorder;
    KP_NetWebPageRequest* request = runPage("wide.html?frames=6&images=30", kp::KP_NetReplaceExternalResourcesWithData,
                                            recorder);
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->error(), nullptr);
    EXPECT_EQ(countOf(pageText(request), "<iframe"), 6u);
    std::set<std::string> asked;  // each picture's HEAD and GET
    for (const standin::Received& r : server.received("/site/img/wide.png")) asked.insert(r.method + " " + r.query);
    EXPECT_EQ(asked.size(), 360u);
    const size_t most = server.mostAtOnce("/site/img/wide.png");
    EXPECT_LE(most, static_cast<size_t>(KP_NetWebPageRequest::kMaxTreeTransfers));
    EXPECT_GE(most, 2u);
}

// Whether a frame's text shows nothing: white space, perhaps after a doctype.
bool isEmptyDocument(std::string text) {
    auto trim = [](std::string t) {
        const size_t first = t.find_first_not_of(" \t\r\n");
        return first == std::string::npos ? std::string() : t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1);
    };
    text = trim(text);
    if (text.starts_with("<!DOCTYPE")) text = trim(text.substr(text.find('>') + 1));
    return text.empty();
}

TEST_F(WebPageRequestTest, EmptyFramesAndSheetsAreEmptyDocuments) {
    const struct {
        int mode;
        bool toFiles;
    } cases[] = {{kp::KP_NetReplaceExternalResourcesWithData, false},
                 {kp::KP_NetReplaceExternalResourcesWithData, true},
                 {kp::KP_NetReplaceExternalResourcesWithLocalURLs, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.toFiles ? " to files" : " in memory"));
        pf::AutoreleasePool inner;
        auto store = pf::make<kp::KP_NetDownloadCache>();
        store->setStoragePath(home.file("cache-empty-" + std::to_string(c.mode) + (c.toFiles ? "-files" : "")));
        KP_NetWebPageRequest* request = page("empty-parts.html", c.mode, c.toFiles ? store.get() : nullptr);
        PageRecorder recorder;
        ASSERT_TRUE(run(request, recorder));
        ASSERT_EQ(request->error(), nullptr) << request->error()->localizedDescription();
        const std::string path = request->downloadDestinationPath();
        const std::string html = savedText(request);
        for (const char* frame : {"empty", "nothing", "blank"}) {
            const std::string reference = attribute(html, frame, "src");
            EXPECT_NE(reference, std::string(frame) + ".html");  // not left to the network
            EXPECT_TRUE(isEmptyDocument(referenced(reference, path))) << frame << ": " << referenced(reference, path);
        }
        const std::string sheet = firstValue(html, "<link rel=\"stylesheet\" href=\"");
        EXPECT_NE(sheet, "css/empty.css");
        EXPECT_EQ(referenced(sheet, path), "");
        EXPECT_EQ(referenced(attribute(html, "logo", "src"), path), standin::tilePNG("logo", 8));
    }
}

TEST_F(WebPageRequestTest, PageCancelledWhileItsRewriteWaitsEndsOnceAsCancelled) {
    PageRecorder recorder;
    pf::Weak<KP_NetWebPageRequest> gone;
    {
        pf::AutoreleasePool inner;
        pf::Ref<KP_NetWebPageRequest> request(page("links.html?logo=1", kp::KP_NetReplaceExternalResourcesWithData));
        gone = request.get();
        request->setDelegate(&recorder);
        request->startAsynchronous();
        // The page is parsed by the time its picture is asked for; held here,
        // its rewrite waits once the picture is in.
        ASSERT_TRUE(server.waitForRequests("/site/img/logo.png", 1, 60));
        std::unique_lock hold(KP_NetWebPageRequest::parsingLock());
        ASSERT_TRUE(kl::runLoopUntil([&] { return !recorder.finished.empty(); }, 60));
        request->cancel();
        hold.unlock();
        ASSERT_TRUE(kl::runLoopUntil([&] { return request->isFinished(); }, 60));
        ASSERT_NE(request->error(), nullptr);
        EXPECT_EQ(request->error()->code(), kp::KP_NetRequestCancelledErrorType);
    }
    // Once the page is gone (its rewrite let it go), nothing more reports it.
    EXPECT_TRUE(kl::runLoopUntil([&] { return !gone.lock(); }, 60));
    EXPECT_EQ(recorder.finished, std::vector<std::string>{"/site/img/logo.png"});
    EXPECT_EQ(recorder.failed, std::vector<std::string>{"/site/links.html"});
    EXPECT_EQ(KP_NetWebPageRequest::parsingCount(), 0u);
}

// A download cache whose store of one page's rewrite (its second store: the
// first is the page as it came) is held on the writer until the test lets it
// go, or (without `waits`) runs `during` there and goes on.
struct HeldStore : kp::KP_NetDownloadCache {
    std::string path;  // of the page's URL
    bool waits = true;
    std::function<void()> during;
    std::mutex lock;
    std::condition_variable changed;
    int stores = 0;
    bool held = false, letGo = false;

    void storeResponseForRequest(kp::KP_NetHTTPRequest* request, double maxAge) override {
        kp::KP_NetDownloadCache::storeResponseForRequest(request, maxAge);
        if (!request->url() || request->url()->path() != path) return;
        std::unique_lock l(lock);
        if (++stores != 2) return;
        if (during) during();
        if (!waits) return;
        held = true;
        changed.notify_all();
        changed.wait(l, [&] { return letGo; });
    }
    bool isHeld() {
        std::lock_guard l(lock);
        return held;
    }
    void release() {
        std::lock_guard l(lock);
        letGo = true;
        changed.notify_all();
    }
};

TEST_F(WebPageRequestTest, PageCancelledDuringItsRewriteLeavesNothingStored) {
    auto store = pf::make<HeldStore>();
    store->setStoragePath(home.file("held-cache"));
    store->path = "/site/links.html";
    PageRecorder recorder;
    pf::Weak<KP_NetWebPageRequest> gone;
    {
        pf::AutoreleasePool inner;
        KP_NetWebPageRequest* request = page("links.html?logo=1", kp::KP_NetReplaceExternalResourcesWithData, store.get());
        gone = request;
        request->setDelegate(&recorder);
        request->startAsynchronous();
        // The rewritten page is being stored when the cancel comes.
        ASSERT_TRUE(kl::runLoopUntil([&] { return store->isHeld(); }, 60));
        request->cancel();
        store->release();
        // The writer forgets it, before the main thread hears of the end.
        ASSERT_TRUE(KP_NetWebPageRequest::waitForRewrites(60));
        EXPECT_EQ(store->cachedResponseHeadersForURL(site("links.html?logo=1")), nullptr);
        ASSERT_TRUE(kl::runLoopUntil([&] { return request->isFinished(); }, 60));
        ASSERT_NE(request->error(), nullptr);
        EXPECT_EQ(request->error()->code(), kp::KP_NetRequestCancelledErrorType);
    }
    EXPECT_TRUE(kl::runLoopUntil([&] { return !gone.lock(); }, 60));
    EXPECT_EQ(store->cachedResponseHeadersForURL(site("links.html?logo=1")), nullptr);
    EXPECT_EQ(store->pathToCachedResponseDataForURL(site("links.html?logo=1")), "");
}

// A page that tells on which thread it went.
struct WatchedPage : KP_NetWebPageRequest {
    std::atomic<int>* releasedOn = nullptr;  // 1 the main thread, 2 another
    ~WatchedPage() override {
        if (releasedOn) releasedOn->store(pf::RunLoop::isMainThread() ? 1 : 2);
    }
};

// Holds the writer, after its work for a page is done, until let go.
struct WriterHold : pf::Object {
    HeldStore* store = nullptr;
    ~WriterHold() override {
        std::unique_lock l(store->lock);
        store->changed.wait(l, [&] { return store->letGo; });
    }
};

TEST_F(WebPageRequestTest, PageIsReleasedOnTheMainThreadWhateverTheWriterHolds) {
    auto store = pf::make<HeldStore>();
    store->setStoragePath(home.file("held-cache"));
    store->path = "/site/links.html";
    // The store goes on; the writer waits once its work for the page is done.
    store->waits = false;
    store->during = [&] { pf::autoreleased<WriterHold>()->store = store.get(); };
    std::atomic<int> releasedOn{0};
    PageRecorder recorder;
    pf::Weak<KP_NetWebPageRequest> gone;
    {
        pf::AutoreleasePool inner;
        auto* request = pf::createWith<WatchedPage>(
            [&](WatchedPage* p) { return p->initWithURL(site("links.html?logo=1")); });
        request->releasedOn = &releasedOn;
        request->setUrlReplacementMode(kp::KP_NetReplaceExternalResourcesWithData);
        request->setDownloadCache(store.get());
        request->setDownloadDestinationPath(store->pathToStoreCachedResponseDataForRequest(request));
        gone = request;
        ASSERT_TRUE(run(request, recorder));
        ASSERT_EQ(request->error(), nullptr);
    }
    // Everything here lets go of the page; the writer still waits after its
    // work, holding whatever it holds.
    EXPECT_TRUE(kl::runLoopUntil(
        [&] {
            pf::Ref<KP_NetWebPageRequest> page = gone.lock();
            return !page || page->retainCount() == 2;  // this one and the writer's
        },
        60));
    store->release();
    EXPECT_TRUE(kl::runLoopUntil([&] { return !gone.lock(); }, 60));
    EXPECT_EQ(releasedOn.load(), 1);
}

// ---------------------------------------------------------------------------
// How a page ends

constexpr const char* kMissingPictureBody = "no such picture on this server";

// A site on a scripted server: "/page.html?n=N[&missing=1]" shows N pictures
// "/pic?i=I" (and "/missing.png"); "/frames.html?f=F&n=N&kb=B" shows F frames
// "/frame.html?f=K&n=N&kb=B" of N pictures "/pic?f=K&kb=B&i=I" each. A
// picture's HEAD tells its B KB (200 by default); its GET sends the head and
// the first KB, then holds the connection. "/missing.png" answers 404 with a
// body, its GET once `missingGoes` is open. Every other reply closes its
// connection. With `failure`, the fourth picture GET asked fails once
// `failureGoes` is open ("500": answered 500; "gzip": a gzip body that ends
// early), or ("silent") every picture's HEAD is never answered.
struct HalfSentSite {
    kptest::Gate missingGoes;
    std::string failure;
    kptest::Gate failureGoes;
    std::atomic<int> pictureGETs{0};
    kl::ScriptedServer server{[this](const kl::ScriptedRequest& r) { return answer(r); }};
    ~HalfSentSite() { failureGoes.open(); }

    // The query's value of `name`, 0 without one.
    static int number(const std::string& target, const std::string& name) {
        for (const char* before : {"?", "&"})
            if (const size_t at = target.find(before + name + "="); at != std::string::npos)
                return std::atoi(target.c_str() + at + name.size() + 2);
        return 0;
    }
    static kl::ScriptedReply html(const std::string& body) {
        return kl::httpReply(200, {{"Content-Type", "text/html"}}, "<html><body>" + body + "</body></html>");
    }
    kl::ScriptedReply answer(const kl::ScriptedRequest& r) {
        kl::ScriptedReply reply = reply_(r);
        reply.close = reply.stallAfter == 0;
        return reply;
    }
    kl::ScriptedReply reply_(const kl::ScriptedRequest& r) {
        const int n = number(r.target, "n");
        if (r.target.starts_with("/page.html") || r.target.starts_with("/frame.html")) {
            const std::string frame = r.target.starts_with("/frame.html")
                                          ? "f=" + std::to_string(number(r.target, "f")) +
                                                "&kb=" + std::to_string(number(r.target, "kb")) + "&"
                                          : "";
            std::string body;
            for (int i = 0; i < n; ++i) body += "<img src=\"pic?" + frame + "i=" + std::to_string(i) + "\">";
            if (r.target.find("missing=1") != std::string::npos) body += "<img id=\"missing\" src=\"missing.png\">";
            return html(body);
        }
        if (r.target.starts_with("/frames.html")) {
            std::string body;
            for (int f = 0; f < number(r.target, "f"); ++f)
                body += "<iframe src=\"frame.html?f=" + std::to_string(f) + "&n=" + std::to_string(n) +
                        "&kb=" + std::to_string(number(r.target, "kb")) + "\"></iframe>";
            return html(body);
        }
        if (r.target.starts_with("/missing.png")) {
            if (r.method == "GET") missingGoes.wait();
            return kl::httpReply(404, {{"Content-Type", "text/plain"}}, r.method == "GET" ? kMissingPictureBody : "");
        }
        if (failure == "silent" && r.method == "HEAD") {
            kl::ScriptedReply silent;
            silent.stallAfter = 60;
            return silent;
        }
        if ((failure == "500" || failure == "gzip") && r.method == "GET" && ++pictureGETs == 4) {
            failureGoes.wait();
            if (failure == "500") return kl::httpReply(500, {{"Content-Type", "text/plain"}}, "broken");
            return kl::httpReply(200, {{"Content-Type", "image/png"}, {"Content-Encoding", "gzip"}},
                                 std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10));
        }
        const long long length = (number(r.target, "kb") ? number(r.target, "kb") : 200) * 1024LL;
        kl::ScriptedReply reply = kl::httpReply(200, {{"Content-Type", "image/png"}}, "", length);
        if (r.method == "GET") {
            reply.bytes += std::string(1024, 'p');
            reply.stallAfter = 60;
        }
        return reply;
    }
    // Its page of four frames of eight pictures of 20 KB, in the game's
    // setting (a resource that fails fails the page), told to `recorder`.
    KP_NetWebPageRequest* treeOfFrames(PageRecorder& recorder) {
        KP_NetWebPageRequest* request =
            KP_NetWebPageRequest::requestWithURL(pf::URL::URLWithString(server.url("/frames.html?f=4&n=8&kb=20")));
        request->setUrlReplacementMode(kp::KP_NetReplaceExternalResourcesWithData);
        request->setShouldIgnoreExternalResourceErrors(true);
        request->setDelegate(&recorder);
        return request;
    }
    std::vector<std::string> picturesAsked(const std::string& method) {
        std::vector<std::string> asked;
        for (const kl::ScriptedRequest& r : server.received())
            if (r.method == method && r.target.starts_with("/pic")) asked.push_back(r.target);
        return asked;
    }
};

// Records what the page's delegate hears; at the page's own end, what its
// cache folder holds.
struct EndWatcher : PageRecorder {
    const kp::KP_NetHTTPRequest* page = nullptr;
    std::string folder;
    long temporariesAtEnd = -1;
    bool missingBodyAtEnd = true;

    void atEnd(kp::KP_NetHTTPRequest* r) {
        if (r != page) return;
        temporariesAtEnd = static_cast<long>(filesUnder(folder).temporaries);
        missingBodyAtEnd = false;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && fileText(it->path().string()).find(kMissingPictureBody) != std::string::npos)
                missingBodyAtEnd = true;
    }
    void requestFinished(kp::KP_NetHTTPRequest* r) override {
        atEnd(r);
        PageRecorder::requestFinished(r);
    }
    void requestFailed(kp::KP_NetHTTPRequest* r) override {
        atEnd(r);
        PageRecorder::requestFailed(r);
    }
};

TEST_F(WebPageRequestTest, PageLeavesNoPartialFileAndStartsNothingHoweverItEnds) {
    // Pictures arrive into files of the cache; the page fails when one does.
    const struct {
        const char* how;
        const char* path;
        double timeOut;
        size_t arriving;  // partial files there before the page is ended
        long error;
    } cases[] = {
        {"cancelled", "page.html?n=6", 30, 4, kp::KP_NetRequestCancelledErrorType},
        {"failed by a 404", "page.html?n=3&missing=1", 30, 3, kp::KP_NetConnectionFailureErrorType},
        {"timed out", "page.html?n=3", 1, 0, kp::KP_NetRequestTimedOutErrorType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        HalfSentSite site;
        EndWatcher watcher;
        watcher.folder = home.file(std::string("ends-") + c.how);
        auto store = pf::make<kp::KP_NetDownloadCache>();
        store->setStoragePath(watcher.folder);
        pf::Weak<KP_NetWebPageRequest> gone;
        {
            pf::AutoreleasePool inner;
            KP_NetWebPageRequest* request = KP_NetWebPageRequest::requestWithURL(
                pf::URL::URLWithString(site.server.url("/" + std::string(c.path))));
            request->setUrlReplacementMode(kp::KP_NetReplaceExternalResourcesWithData);
            request->setDownloadCache(store.get());
            request->setDownloadDestinationPath(store->pathToStoreCachedResponseDataForRequest(request));
            request->setTimeOutSeconds(c.timeOut);
            request->setDelegate(&watcher);
            watcher.page = request;
            gone = request;
            request->startAsynchronous();
            // The pictures running (four at a time in a page) have begun
            // their files; the others wait for a turn.
            ASSERT_TRUE(kl::runLoopUntil([&] { return filesUnder(watcher.folder).temporaries >= c.arriving; }, 60));
            if (std::string_view(c.how) == "cancelled") request->cancel();
            if (std::string_view(c.how) == "failed by a 404") site.missingGoes.open();
            ASSERT_TRUE(kl::runLoopUntil([&] { return watcher.temporariesAtEnd >= 0; }, 60));
            ASSERT_NE(request->error(), nullptr);
            EXPECT_EQ(request->error()->code(), c.error);
        }
        EXPECT_EQ(watcher.temporariesAtEnd, 0);
        EXPECT_FALSE(watcher.missingBodyAtEnd);
        // Nothing of the page is told, or goes out, after its end.
        site.missingGoes.open();
        ASSERT_TRUE(kl::runLoopUntil([&] { return !gone.lock(); }, 60));
        EXPECT_EQ(watcher.ended.back(), watcher.page);
        EXPECT_EQ(std::count(watcher.ended.begin(), watcher.ended.end(), watcher.page), 1);
        EXPECT_EQ(filesUnder(watcher.folder).temporaries, 0u);
        if (std::string_view(c.how) == "cancelled") {
            EXPECT_EQ(site.picturesAsked("GET").size(), 4u);
        }
    }
}

// Every thread of the process on one core (the first it may use) while it
// lives; threads started meanwhile start there too.
class OneCore {
public:
    OneCore() {
        cpu_set_t one;
        CPU_ZERO(&one);
        sched_getaffinity(0, sizeof before_, &before_);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &one);
                break;
            }
        setAll(one);
    }
    ~OneCore() { setAll(before_); }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    static void setAll(const cpu_set_t& cpus) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
            sched_setaffinity(std::atoi(it->path().filename().c_str()), sizeof cpus, &cpus);
    }
    cpu_set_t before_;
};

TEST_F(WebPageRequestTest, CancelledTreeOfFramesStartsNoPictureWaitingAtItsGate) {
    // Four frames of eight pictures, four running in each frame: eight hold
    // the tree's places, half sent, and eight wait at its gate when the page
    // is cancelled. The frames hear their cancel one after another; a picture
    // ending at its cancel must hand its place to none of a frame not yet
    // reached. The cancel is asked on the process's one core by a thread that
    // yields it to any other, so the network thread ends each picture as soon
    // as its cancel is posted.
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        HalfSentSite site;
        PageRecorder recorder;
        pf::Weak<KP_NetWebPageRequest> gone;
        size_t asked = 0;
        int connected = 0;
        {
            pf::AutoreleasePool inner;
            KP_NetWebPageRequest* request = site.treeOfFrames(recorder);
            gone = request;
            request->startAsynchronous();
            ASSERT_TRUE(kl::runLoopUntil(
                [&] { return site.picturesAsked("GET").size() >= size_t(KP_NetWebPageRequest::kMaxTreeTransfers); },
                60));
            asked = site.picturesAsked("GET").size();
            connected = site.server.connections();
            {
                OneCore pinned;
                std::thread canceller([&] {
                    sched_param none{};
                    pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
                    request->cancel();
                });
                canceller.join();
            }
            ASSERT_TRUE(kl::runLoopUntil(
                [&] { return request->isFinished() && recorder.ended.size() && recorder.ended.back() == request; },
                60));
            ASSERT_NE(request->error(), nullptr);
            EXPECT_EQ(request->error()->code(), kp::KP_NetRequestCancelledErrorType);
        }
        ASSERT_TRUE(kl::runLoopUntil([&] { return !gone.lock(); }, 60));
        // No transfer of the tree began after the cancel: no request, nor a
        // connection for one (the server closes each after its reply).
        EXPECT_EQ(asked, size_t(KP_NetWebPageRequest::kMaxTreeTransfers));
        EXPECT_EQ(site.picturesAsked("GET").size(), asked);
        EXPECT_EQ(site.server.connections(), connected);
    }
}

TEST_F(WebPageRequestTest, FailedTreeOfFramesStartsNothingAfterItsFailure) {
    // Four frames of eight pictures, the game's setting: eight transfers hold
    // the tree's places (picture GETs held half sent, or HEAD copies a silent
    // host never answers) and more wait at its gate when one fails. The
    // failure fails the page, so no place it or any other transfer gives
    // back from then on goes to a transfer of any frame: the tree stops as at
    // a cancel, and the page fails with the failure's own error once all of
    // it has ended.
    const struct {
        const char* how;
        const char* failure;
        double timeOut;
        long error;
        int runs;
    } cases[] = {
        {"a picture answered 500", "500", 30, kp::KP_NetConnectionFailureErrorType, 20},
        {"a picture's gzip body ending early", "gzip", 30, kp::kNetCompressionErrorType, 20},
        {"the HEAD copies timed out on a silent host", "silent", 0.5, kp::KP_NetRequestTimedOutErrorType, 5},
    };
    for (const auto& c : cases)
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(std::string(c.how) + ", run " + std::to_string(run));
            HalfSentSite site;
            site.failure = c.failure;
            PageRecorder recorder;
            pf::Weak<KP_NetWebPageRequest> gone;
            const std::string method = site.failure == "silent" ? "HEAD" : "GET";
            size_t asked = 0;
            int connected = 0;
            {
                pf::AutoreleasePool inner;
                KP_NetWebPageRequest* request = site.treeOfFrames(recorder);
                request->setTimeOutSeconds(c.timeOut);
                gone = request;
                request->startAsynchronous();
                ASSERT_TRUE(kl::runLoopUntil(
                    [&] {
                        return site.picturesAsked(method).size() >= size_t(KP_NetWebPageRequest::kMaxTreeTransfers);
                    },
                    60));
                asked = site.picturesAsked("HEAD").size() + site.picturesAsked("GET").size();
                connected = site.server.connections();
                site.failureGoes.open();
                ASSERT_TRUE(kl::runLoopUntil(
                    [&] { return request->isFinished() && recorder.ended.size() && recorder.ended.back() == request; },
                    60));
                ASSERT_NE(request->error(), nullptr);
                EXPECT_EQ(request->error()->code(), c.error);
                EXPECT_EQ(std::count(recorder.ended.begin(), recorder.ended.end(), request), 1);
            }
            ASSERT_TRUE(kl::runLoopUntil([&] { return !gone.lock(); }, 60));
            // No request of the tree went out after the failure, nor a
            // connection for one.
            EXPECT_EQ(site.picturesAsked(method).size(), size_t(KP_NetWebPageRequest::kMaxTreeTransfers));
            EXPECT_EQ(site.picturesAsked("HEAD").size() + site.picturesAsked("GET").size(), asked);
            EXPECT_EQ(site.server.connections(), connected);
        }
}

// What the page's delegate hears fail, by address, with the error's code.
struct FailureCodes : PageRecorder {
    std::map<std::string, long> codes;
    void requestFailed(kp::KP_NetHTTPRequest* r) override {
        codes[r->url()->absoluteString()] = r->error() ? r->error()->code() : 0;
        PageRecorder::requestFailed(r);
    }
};

TEST_F(WebPageRequestTest, EachFrameAboveAFailedPictureFailsWithItsError) {
    // A frame in a frame of the page, its two pictures answered 500 (the
    // game's setting: a resource that fails fails the page): every page on
    // the way up fails as the picture did, none of them as cancelled.
    server.script("/site/img/big.png", standin::Script{.status = 500});
    const std::string tree = "tree.html?width=1&depth=2&images=2&kb=1";
    KP_NetWebPageRequest* request = page(tree, kp::KP_NetReplaceExternalResourcesWithData);
    request->setShouldIgnoreExternalResourceErrors(true);
    FailureCodes recorder;
    ASSERT_TRUE(run(request, recorder));
    const std::string frames = server.httpBase() + "site/tree.html?width=1&depth=";
    for (const std::string& address :
         {server.httpBase() + "site/" + tree, frames + "1&images=2&kb=1&at=t.0", frames + "0&images=2&kb=1&at=t.0.0"}) {
        ASSERT_EQ(recorder.codes.count(address), 1u) << address << " " << testing::PrintToString(recorder.codes);
        EXPECT_EQ(recorder.codes[address], kp::KP_NetConnectionFailureErrorType) << address;
    }
}

// A page whose failWithError two threads call at once.
struct TwiceFailedPage : KP_NetWebPageRequest {
    using KP_NetWebPageRequest::failWithError;
};

// A download cache that holds each request asking it for a stored answer to
// fall back on until two have asked, then has none.
struct MeetingCache : kp::KP_NetDownloadCache {
    std::mutex lock;
    std::condition_variable met;
    int asked = 0;
    bool canUseCachedDataForRequest(kp::KP_NetHTTPRequest*) override {
        std::unique_lock l(lock);
        ++asked;
        met.notify_all();
        met.wait_for(l, std::chrono::seconds(30), [&] { return asked % 2 == 0; });
        return false;
    }
};

TEST_F(WebPageRequestTest, APageFailedFromTwoThreadsAtOnceEndsOnce) {
    // As a resource's failure on the network thread and a frame's on the main
    // thread may: both pass the page's check for an earlier error before
    // either sets its own (each held where the page looks for a stored
    // answer). The end is told once, with the error that stays the page's.
    auto store = pf::make<MeetingCache>();
    store->setStoragePath(home.file("meeting-cache"));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pf::AutoreleasePool inner;
        FailureCodes recorder;
        pf::Ref<TwiceFailedPage> request(
            pf::createWith<TwiceFailedPage>([&](TwiceFailedPage* p) { return p->initWithURL(site("links.html")); }));
        request->setDelegate(&recorder);
        request->setDownloadCache(store.get());
        request->setCachePolicy(kp::KP_NetCachePolicyFallbackOnFailure);
        std::vector<std::thread> failures;
        for (long code : {kp::KP_NetConnectionFailureErrorType, kp::KP_NetRequestTimedOutErrorType})
            failures.emplace_back([&, code] {
                pf::AutoreleasePool pool;
                request->failWithError(pf::Error::errorWithDescription(kp::kNetHTTPRequestErrorDomain, code, "failed"));
            });
        for (std::thread& failure : failures) failure.join();
        // Every end they told is posted to the main thread by now.
        bool drained = false;
        pf::performOnMainThread([&] { drained = true; }, false);
        ASSERT_TRUE(kl::runLoopUntil([&] { return drained; }, 60));
        EXPECT_EQ(recorder.failed.size(), 1u);
        ASSERT_NE(request->error(), nullptr);
        EXPECT_EQ(recorder.codes[site("links.html")->absoluteString()], request->error()->code());
    }
}

TEST_F(WebPageRequestTest, ChallengedResourceLeavesNoBodyOfItsOwn) {
    // A picture answered 401 or 407 whose challenge nobody can meet fails the
    // page (the game's setting); its body, short or long, is kept nowhere.
    struct Case {
        int status;
        size_t bytes;
    } cases[] = {{401, 7}, {401, 100000}, {407, 7}, {407, 100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + ", " + std::to_string(c.bytes) + " bytes");
        const std::string body = "DENIED!" + std::string(c.bytes - 7, 'd');
        kl::ScriptedServer site([&](const kl::ScriptedRequest& r) {
            if (r.target == "/page.html")
                return kl::httpReply(200, {{"Content-Type", "text/html"}},
                                     "<html><body><img src=\"secret.png\"></body></html>");
            const char* challenge = c.status == 401 ? "WWW-Authenticate" : "Proxy-Authenticate";
            return kl::httpReply(c.status, {{challenge, "Basic realm=\"perks\""}, {"Content-Type", "text/plain"}},
                                 r.method == "GET" ? body : "", r.method == "GET" ? -2 : (long long)body.size());
        });
        EndWatcher watcher;
        watcher.folder = home.file("challenged-" + std::to_string(c.status) + "-" + std::to_string(c.bytes));
        auto store = pf::make<kp::KP_NetDownloadCache>();
        store->setStoragePath(watcher.folder);
        {
            pf::AutoreleasePool inner;
            KP_NetWebPageRequest* request =
                KP_NetWebPageRequest::requestWithURL(pf::URL::URLWithString(site.url("/page.html")));
            request->setUrlReplacementMode(kp::KP_NetReplaceExternalResourcesWithData);
            request->setShouldIgnoreExternalResourceErrors(true);
            request->setDownloadCache(store.get());
            request->setDownloadDestinationPath(store->pathToStoreCachedResponseDataForRequest(request));
            watcher.page = request;
            ASSERT_TRUE(run(request, watcher));
            ASSERT_NE(request->error(), nullptr);
        }
        EXPECT_EQ(watcher.failed, (std::vector<std::string>{"/secret.png", "/page.html"}));
        ASSERT_EQ(watcher.temporariesAtEnd, 0);
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(watcher.folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            EXPECT_EQ(fileText(it->path().string()).find("DENIED!"), std::string::npos) << it->path();
        }
    }
}

// A download cache that holds the page's rewritten store (as HeldStore) and
// counts what is asked of it once the page has ended.
struct EndedPageStore : HeldStore {
    std::atomic<bool> pageEnded{false};
    std::atomic<int> askedAfterEnd{0};
    void note() {
        if (pageEnded.load()) ++askedAfterEnd;
    }
    void storeResponseForRequest(kp::KP_NetHTTPRequest* r, double maxAge) override {
        note();
        HeldStore::storeResponseForRequest(r, maxAge);
    }
    void removeCachedDataForRequest(kp::KP_NetHTTPRequest* r) override {
        note();
        HeldStore::removeCachedDataForRequest(r);
    }
    void removeCachedDataForURL(pf::URL* url) override {
        note();
        HeldStore::removeCachedDataForURL(url);
    }
    bool canUseCachedDataForRequest(kp::KP_NetHTTPRequest* r) override {
        note();
        return HeldStore::canUseCachedDataForRequest(r);
    }
    std::string pathToStoreCachedResponseDataForRequest(kp::KP_NetHTTPRequest* r) override {
        note();
        return HeldStore::pathToStoreCachedResponseDataForRequest(r);
    }
};

// Lets go of the page's cache when it hears the page's end, as an owner of
// both may.
struct CacheOwner : PageRecorder {
    const kp::KP_NetHTTPRequest* page = nullptr;
    pf::Ref<EndedPageStore> store;
    bool frees = false;
    void requestFailed(kp::KP_NetHTTPRequest* r) override {
        PageRecorder::requestFailed(r);
        if (r != page) return;
        store->pageEnded.store(true);
        if (frees) store = nullptr;
    }
};

TEST_F(WebPageRequestTest, PageCancelledDuringItsRewriteAsksNothingOfItsCacheAfterItsEnd) {
    // Counted, and (under AddressSanitizer) freed in the end's callback.
    for (bool frees : {false, true}) {
        SCOPED_TRACE(frees ? "cache freed at the end" : "cache kept");
        CacheOwner owner;
        owner.frees = frees;
        owner.store = pf::make<EndedPageStore>();
        owner.store->setStoragePath(home.file(frees ? "freed-cache" : "kept-cache"));
        owner.store->path = "/site/links.html";
        pf::Ref<EndedPageStore> counted = frees ? nullptr : owner.store;
        pf::Weak<KP_NetWebPageRequest> gone;
        {
            pf::AutoreleasePool inner;
            KP_NetWebPageRequest* request =
                page("links.html?logo=1", kp::KP_NetReplaceExternalResourcesWithData, owner.store.get());
            owner.page = request;
            gone = request;
            request->setDelegate(&owner);
            request->startAsynchronous();
            EndedPageStore* held = owner.store.get();
            ASSERT_TRUE(kl::runLoopUntil([&] { return held->isHeld(); }, 60));
            request->cancel();
            // The cancel has reached the page; its end waits for the rewrite,
            // which still uses the cache.
            ASSERT_TRUE(kl::runLoopUntil([&] { return request->error() != nullptr; }, 60));
            EXPECT_FALSE(kl::runLoopUntil([&] { return !owner.failed.empty(); }, 1));
            held->release();
            ASSERT_TRUE(kl::runLoopUntil([&] { return !owner.failed.empty() && owner.ended.back() == request; }, 60));
            EXPECT_EQ(request->error()->code(), kp::KP_NetRequestCancelledErrorType);
        }
        ASSERT_TRUE(kl::runLoopUntil([&] { return !gone.lock(); }, 60));
        if (counted) {
            EXPECT_EQ(counted->askedAfterEnd.load(), 0);
            EXPECT_EQ(counted->cachedResponseHeadersForURL(site("links.html?logo=1")), nullptr);
        }
    }
}

TEST_F(WebPageRequestTest, PageOfPicturesOnASilentHostEndsAfterOneTimeOut) {
    // Each picture's HEAD copy times out; its GET fails with it, unsent, and
    // with it the page (the game's setting), not a time-out per four pictures.
    server.script("/site/img/big.png", standin::Script{.stall = true});
    KP_NetWebPageRequest* silent = page("big.html?images=100&kb=1", kp::KP_NetReplaceExternalResourcesWithData);
    silent->setTimeOutSeconds(1);
    PageRecorder recorder;
    ASSERT_TRUE(run(silent, recorder, 10));
    ASSERT_NE(silent->error(), nullptr);
    EXPECT_EQ(silent->error()->code(), kp::KP_NetRequestTimedOutErrorType);
    size_t heads = 0, gets = 0;
    for (const standin::Received& r : server.received("/site/img/big.png")) (r.method == "HEAD" ? heads : gets)++;
    EXPECT_EQ(gets, 0u);
    EXPECT_LE(heads, 16u);
    server.releaseStalls();
    server.clearScripts();

    // A HEAD answered with an error status leaves the GET to try.
    server.script("/site/img/logo.png", standin::Script{.status = 500, .times = 1});
    PageRecorder answered;
    KP_NetWebPageRequest* request = page("links.html?logo=1", kp::KP_NetReplaceExternalResourcesWithData);
    ASSERT_TRUE(run(request, answered));
    ASSERT_EQ(request->error(), nullptr);
    EXPECT_EQ(dataURIBytes(attribute(pageText(request), "logo", "src")), standin::tilePNG("logo", 8));
}

TEST_F(WebPageRequestTest, TopPageOfNothingFailsWhetherEmptyWhiteSpaceOrNoContent) {
    for (const char* path : {"empty.html", "blank.html", "nothing.html"}) {
        SCOPED_TRACE(path);
        pf::AutoreleasePool inner;
        KP_NetWebPageRequest* request = page(path, kp::KP_NetReplaceExternalResourcesWithData, cache.get());
        PageRecorder recorder;
        ASSERT_TRUE(run(request, recorder));
        ASSERT_NE(request->error(), nullptr);
        EXPECT_EQ(request->error()->code(), kp::KP_NetWebPageParseErrorType);
        EXPECT_EQ(request->error()->localizedDescription(), "Error: unable to parse reponse XML");
        EXPECT_EQ(cache->cachedResponseHeadersForURL(site(path)), nullptr);
    }
}

TEST(WebPageReferences, CSSURLsFromString) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"a { background: url(x.png) }", {"x.png"}},
        {"URL( 'a b.png' ) url(\"c.png\")", {"a b.png", "c.png"}},
        {"url(x.png) url(x.png)", {"x.png", "x.png"}},
        {"url(\n  \"q.png\"  \n)", {"q.png"}},
        {"url('')", {""}},
        {"url() url(y.png)", {}},
        {"url(   ) url(y.png)", {}},
        {"h1 { color: red }", {}},
        {"url(x.png) url(open.png", {"x.png", "open.png"}},
    };
    for (const auto& [css, urls] : cases) EXPECT_EQ(KP_NetWebPageRequest::CSSURLsFromString(css), urls) << css;
}

TEST(WebPageReferences, RelativePathTo) {
    const char* const cases[][3] = {
        {"/c/s/img.png", "/c/s/page.html", "img.png"},
        {"/c/t/img.png", "/c/s/page.html", "../t/img.png"},
        {"/c/t/u/img.png", "/c/s/x/page.html", "../../t/u/img.png"},
        {"/c/s/sub/img.png", "/c/s/page.html", "sub/img.png"},
        {"/c/s/page.html", "/c/s/page.html", ""},
        {"", "/c/s/page.html", ""},
    };
    for (const auto& [target, base, relative] : cases)
        EXPECT_EQ(KP_NetWebPageRequest::relativePathTo(target, base), relative) << target << " from " << base;
}

TEST(WebPageReferences, ResourcePathsAndEncodingNames) {
    pf::AutoreleasePool pool;
    KP_NetWebPageRequest* request =
        KP_NetWebPageRequest::requestWithURL(pf::URL::URLWithString("http://127.0.0.1:9/a/page.html"));
    kp::KP_NetHTTPRequest* resource =
        kp::KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString("http://127.0.0.1:9/a/img.png"));
    std::string key = pf::crypto::hex(pf::crypto::md5("http://127.0.0.1:9/a/img.png"));
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    EXPECT_EQ(request->cachePathForRequest(resource), pf::cachesDirectory() + "/" + key + ".html");
    kl::TempDir dir("kl-webpage-paths");
    auto store = pf::make<kp::KP_NetDownloadCache>();
    store->setStoragePath(dir.path());
    request->setDownloadCache(store.get());
    EXPECT_EQ(request->cachePathForRequest(resource), store->pathToStoreCachedResponseDataForRequest(resource));

    const std::pair<unsigned, const char*> encodings[] = {
        {4, "UTF-8"}, {5, "ISO-8859-1"}, {3, "EUC-JP"}, {10, nullptr}, {12, nullptr}};
    for (const auto& [encoding, name] : encodings) {
        request->setResponseEncoding(encoding);
        const char* got = request->encodingName();
        EXPECT_EQ(got ? std::string(got) : "none", name ? std::string(name) : "none") << encoding;
    }
}

}  // namespace
