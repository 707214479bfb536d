/*
 * Downloads a reward's notification image and web page and reports both to the manager's delegate.
 * The saveReward method files a copy of the reward under a new internal id and starts both loads
 * with one context dictionary as their user information; the loaders' callbacks find the reward
 * and its resource in that context. Images missing from the cache are fetched on a thread of their
 * own and reported on the main thread. Page requests stay in loads_ until they end or are
 * cancelled, and pageLoads_ maps an internal id to its request so that removeReward can stop it.
 */
#include "rewards/loading/KPRewardManager.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Selector.h"
#include "platform/foundation/Shared.h"
#include "platform/foundation/Thread.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLConnection.h"
#include "rewards/api/KPAPIClient.h"
#include "rewards/base/KPUtil.h"
#include "rewards/http/KP_DiskURLCache.h"
#include "rewards/http/KP_NetDownloadCache.h"
#include "rewards/http/KP_NetWebPageRequest.h"

using kp::KP_DiskURLCache;
using kp::KP_NetDownloadCache;
using kp::KP_NetHTTPRequest;

namespace {
pf::SharedInstance<KPImageLoader> gImageLoader;
pf::SharedInstance<KPWebPageLoader> gPageLoader;
pf::SharedInstance<KPRewardManager> gRewardManager;

// An error page can arrive without a request error, so the status must also lie in 200 to 299; a
// 404 counts as failed.
bool succeeded(KP_NetHTTPRequest* request) {
    const int status = request->responseStatusCode();
    return !request->error() && status >= 200 && status < 300;
}

// The one line a reward's failed download leaves: what and where, the error
// and the error beneath it, or else the status the server answered with.
void logFailedDownload(const char* what, const pf::URL* url, const pf::Error* error, int status) {
    const std::string where = url ? pf::loggableURL(url->absoluteString()) : "(no address)";
    std::string why;
    if (error) {
        why = error->localizedDescription();
        if (auto* beneath = pf::cast<pf::Error>(error->userInfo()->objectForKey(pf::NSUnderlyingErrorKey)))
            why += " (" + beneath->localizedDescription() + ")";
    } else if (status) {
        // A reply of 200 whose body does not decode as an image also ends here when there is no
        // error, and is logged as "the server answered 200".
        why = "the server answered " + std::to_string(status);
    } else {
        why = "no usable reply";
    }
    pf::logf("KPRewardManager: cannot load the reward's %s %s: %s", what, where.c_str(), why.c_str());
}
}  // namespace

// ---------------------------------------------------------------------------
// Image loader

KPImageLoader* KPImageLoader::sharedLoader() {
    // Making the loader also installs the disk cache as the process's shared URL cache. The
    // lookups and stores in loadImageFromURL go through that shared cache, so the loader should be
    // obtained here before it is used.
    return gImageLoader.get([] {
        auto* loader = new KPImageLoader();
        auto cache = pf::make<KP_DiskURLCache>();
        cache->initWithMemoryCapacity(kImageMemoryCapacity, kImageDiskCapacity, KP_DiskURLCache::defaultCachePath());
        pf::URLCache::setSharedURLCache(cache.get());
        return loader;
    });
}

namespace {
// A 2xx reply's body as an image, or nullptr.
pf::Image* imageFromReply(pf::URLResponse* response, pf::Data* data) {
    // Without a response the status is 0, which fails the range check below.
    const int status = response ? response->statusCode() : 0;
    if (!data || status < 200 || status >= 300) return nullptr;
    return pf::Image::imageWithData(data->bytes(), data->length());
}
}  // namespace

// The delegate may be called before this method returns, when the address is unusable or the image
// is cached; otherwise it is called later on the main thread. Callers must have their state ready
// beforehand.
void KPImageLoader::loadImageFromURL(const pf::String* url, pf::Dictionary* userInfo, KPImageLoaderDelegate* delegate) {
    pf::URL* address = url && !url->empty() ? pf::URL::URLWithString(url->str()) : nullptr;
    if (!address) {
        if (delegate) delegate->loadImageDidFinish(nullptr, userInfo);
        return;
    }
    pf::Ref<pf::URLRequest> request(
        pf::URLRequest::requestWithURL(address, pf::URLRequestCachePolicy::UseProtocolCachePolicy, 10));
    request->setMaximumBodyLength(kMaxImageBytes);
    if (pf::CachedURLResponse* cached = pf::URLCache::sharedURLCache()->cachedResponseForRequest(request.get())) {
        // A cached body that does not decode is not reported as a failure; control falls through
        // to a fresh download.
        if (pf::Image* image = pf::Image::imageWithData(cached->data()->bytes(), cached->data()->length())) {
            if (delegate) delegate->loadImageDidFinish(image, userInfo);
            return;
        }
    }
    // The download runs on a thread of its own; the result is reported on the
    // main thread. A delegate that is an object is kept until then.
    pf::Ref<pf::Dictionary> info(userInfo);
    // A delegate that is not an Object leaves this empty, so its owner must keep it alive until
    // the callback.
    pf::Ref<pf::Object> keep(dynamic_cast<pf::Object*>(delegate));
    pf::Thread::detachNewWriterThread(
        [request, info, delegate, keep] {
            pf::URLResponse* response = nullptr;
            pf::Error* error = nullptr;
            pf::Data* data = pf::URLConnection::sendSynchronousRequest(request.get(), &response, &error);
            pf::Ref<pf::Image> image(imageFromReply(response, data));
            // Only a reply that decoded as an image is stored, so error pages and damaged bodies
            // are not put in the cache here.
            if (image)
                pf::URLCache::sharedURLCache()->storeCachedResponse(pf::CachedURLResponse::create(response, data),
                                                                    request.get());
            else
                logFailedDownload("image", request->url(), error, response ? response->statusCode() : 0);
            pf::performOnMainThread(
                [image, info, delegate, keep] {
                    if (delegate) delegate->loadImageDidFinish(image.get(), info.get());
                },
                false);
        },
        "KPImageLoader");
}

void KPImageLoader::clearCache() {
    // Does nothing if the shared cache is not a KP_DiskURLCache, for instance before sharedLoader
    // has installed one.
    if (auto* cache = pf::cast<KP_DiskURLCache>(pf::URLCache::sharedURLCache())) cache->clearCache();
}

std::string KPImageLoader::URLEncodedString(const std::string* text) { return KPAPIClient::URLEncodedString(text); }

// ---------------------------------------------------------------------------
// Page loader

KPWebPageLoader* KPWebPageLoader::sharedLoader() {
    return gPageLoader.get([] {
        auto* loader = new KPWebPageLoader();
        pf::NotificationCenter::defaultCenter().addObserver(
            loader, callfuncO_selector(KPWebPageLoader::applicationWillTerminate),
            "UIApplicationWillTerminateNotification");
        return loader;
    });
}

// The notification center was given this object as observer, so it must be taken out before the
// memory goes.
KPWebPageLoader::~KPWebPageLoader() { pf::NotificationCenter::defaultCenter().removeObserver(this); }

namespace {
// The caller of a page load: kept (when it is an object) until the page is over.
class PageLoadCaller : public pf::Object {
public:
    PF_CLASS(PageLoadCaller)
    explicit PageLoadCaller(KPWebPageLoaderDelegate* delegate)
        : delegate(delegate), keep(dynamic_cast<pf::Object*>(delegate)) {}
    // May be nullptr. The wrapper is attached to the page request even then, because its presence
    // is what tells a page from its resources.
    KPWebPageLoaderDelegate* delegate;
    pf::Ref<pf::Object> keep;
    bool cancelled = false;  // the load was stopped: nothing more is said of it
};

// Answers nullptr for a request without user information or without a "delegate" entry; the
// callers take that to mean a resource of a page, not a page.
PageLoadCaller* callerOf(KP_NetHTTPRequest* request) {
    pf::Dictionary* context = request->userInfo().get();
    return context ? pf::cast<PageLoadCaller>(context->objectForKey("delegate")) : nullptr;
}

void reportPage(KP_NetHTTPRequest* request, bool loaded) {
    auto* caller = callerOf(request);
    if (!caller || caller->cancelled) return;  // a resource of the page, or stopped
    pf::Dictionary* context = request->userInfo().get();
    // Logged before the delegate is checked, so a failure leaves its line even when nobody is to
    // be told.
    if (!loaded) logFailedDownload("page", request->url(), request->error(), request->responseStatusCode());
    if (!caller->delegate) return;  // nobody to tell
    // The callback may release the request and its user information; this keeps the caller, and
    // through it an Object delegate, until the callback returns.
    pf::Ref<PageLoadCaller> keep(caller);
    pf::Dictionary* info = context->dictionaryForKey("userInfo");
    const std::string path = request->downloadDestinationPath();
    // Without a cache folder the page has no file to be shown from.
    if (loaded && !path.empty())
        caller->delegate->loadWebPageDidFinish(&path, request->responseEncoding(), info);
    else
        caller->delegate->loadWebPageDidFinish(nullptr, KPWebPageLoader::kFailedEncoding, info);
}
}  // namespace

// Answers the running request, which loads_ keeps until it ends, or nullptr without an address. In
// that case the failure has already been reported to the delegate before the return.
KP_NetHTTPRequest* KPWebPageLoader::loadWebPageWithURL(pf::URL* url, pf::Dictionary* userInfo,
                                                       KPWebPageLoaderDelegate* delegate) {
    if (!url) {
        if (delegate) delegate->loadWebPageDidFinish(nullptr, kFailedEncoding, userInfo);
        return nullptr;
    }
    // The caller travels with the request even without user information.
    pf::Dictionary* context = pf::Dictionary::create();
    if (userInfo) context->setObject(userInfo, "userInfo");
    context->setObject(pf::make<PageLoadCaller>(delegate).get(), "delegate");

    KP_NetDownloadCache* cache = KP_NetDownloadCache::sharedCache();
    kp::KP_NetWebPageRequest* request = kp::KP_NetWebPageRequest::requestWithURL(url);
    request->setDelegate(this);
    request->setUserInfo(context);
    request->setTimeOutSeconds(30);
    request->setMaximumResponseLength(kMaxPageBytes);
    request->setDownloadCache(cache);
    // The page is downloaded straight to the cache's file for it, and reportPage later hands out
    // this path. An empty path makes even a successful load count as failed there.
    request->setDownloadDestinationPath(cache->pathToStoreCachedResponseDataForRequest(request));
    // Resources are embedded in the page, so the one file is enough to show it; with the next
    // setting, a resource that cannot be loaded does not fail the page.
    request->setUrlReplacementMode(kp::KP_NetReplaceExternalResourcesWithData);
    request->setShouldIgnoreExternalResourceErrors(true);
    // Entered before the start, so that the finishing callback finds the request to remove.
    loads_.emplace_back(request);
    request->startAsynchronous();
    return request;
}

void KPWebPageLoader::cancelLoad(KP_NetHTTPRequest* request) {
    auto at = std::find(loads_.begin(), loads_.end(), request);
    if (at == loads_.end()) return;  // over already
    // Takes over the reference from loads_, so the request outlives the erase and can still be
    // cancelled.
    pf::Ref<KP_NetHTTPRequest> load = std::move(*at);
    loads_.erase(at);
    // Must come before cancel(): if the cancel leads to requestFailed, reportPage sees the mark
    // and stays silent.
    if (PageLoadCaller* caller = callerOf(load.get())) caller->cancelled = true;
    load->cancel();
}

// Stops all page loads and waits for their work to end. Each cancelLoad removes its request from
// loads_, which is what ends the loop.
void KPWebPageLoader::cancelLoads(double seconds) {
    const double until = pf::clock().now() + seconds;
    while (!loads_.empty()) cancelLoad(loads_.back().get());
    // The cancels run on the network thread (their partial files go there);
    // a page being rewritten ends on the writer.
    KP_NetHTTPRequest::waitForNetworkThread(seconds);
    // Both waits share one allowance: with 2 seconds given and 1.5 used on the network thread, 0.5
    // is left here. An overrun is raised to 0 instead of going negative.
    kp::KP_NetWebPageRequest::waitForRewrites(std::max(0.0, until - pf::clock().now()));
}

// An error page is no page to show.
void KPWebPageLoader::requestFinished(KP_NetHTTPRequest* request) {
    // Removed before the report, so a delegate that calls cancelLoad from its callback finds the
    // load already over.
    if (callerOf(request)) std::erase(loads_, request);
    reportPage(request, succeeded(request));
}

// A request that cancelLoad stopped may end here too; it is already out of loads_ and marked, so
// nothing is reported for it.
void KPWebPageLoader::requestFailed(KP_NetHTTPRequest* request) {
    if (callerOf(request)) std::erase(loads_, request);
    reportPage(request, false);
}

// ---------------------------------------------------------------------------
// Reward manager

KPRewardManager* KPRewardManager::sharedManager() { return gRewardManager.get(); }
void KPRewardManager::purgeSharedManager() { gRewardManager.purge(); }

namespace {
// The loading context travels as user information: the reward, its resource
// and the caller's user information.
pf::Dictionary* context(pf::Dictionary* reward, pf::Dictionary* resource, pf::Dictionary* userInfo) {
    pf::Dictionary* record = pf::Dictionary::create();
    record->setObject(reward, "reward");
    record->setObject(resource, "resource");
    if (userInfo) record->setObject(userInfo, "userInfo");
    return record;
}
}  // namespace

// Anything but a dictionary is answered with both failure callbacks, so the delegate hears about
// image and page in this case too.
void KPRewardManager::saveReward(pf::Object* reward, pf::Dictionary* userInfo) {
    auto* given = pf::cast<pf::Dictionary>(reward);
    if (!given) {
        if (delegate_) delegate_->loadImageDidFinish(nullptr, nullptr, nullptr, userInfo);
        // Checked again because the first callback may have cleared the delegate.
        if (delegate_) delegate_->loadWebPageDidFinish(nullptr, nullptr, nullptr, 0, userInfo);
        return;
    }
    pf::String* internalId = pf::String::create(std::to_string(internalRewardId_));
    // The bookkeeping entries that start with an underscore go into this copy and leave the
    // caller's dictionary as it was. An "_id" the reward brought along is replaced by the internal
    // one.
    pf::Dictionary* copy = pf::Dictionary::dictionaryWithDictionary(given);
    copy->setObject(internalId, "_id");
    rewards_->setObject(copy, internalId);
    // Raised before the loads start, because a delegate called at once may save another reward,
    // which needs an id of its own. If this reward got "7", that one gets "8".
    ++internalRewardId_;
    // Both load times are measured from here by secondsSince, so it must be set before either load
    // can finish.
    copy->setObject(pf::Date::now(), "_load_start_date");

    pf::Ref<pf::Dictionary> record(context(copy, resourceForReward(copy), userInfo));
    // Either load can call back before it returns, and the delegate may then let go of the
    // manager.
    pf::Ref<KPRewardManager> keep(this);
    KPImageLoader::sharedLoader()->loadImageFromURL(copy->stringForKey("notification_url"), record.get(), this);
    pf::String* page = copy->stringForKey("url");
    // A missing address gives nullptr: loadWebPageDidFinish has then already reported the failure
    // and removed the reward, and there is no load to file.
    if (KP_NetHTTPRequest* load = KPWebPageLoader::sharedLoader()->loadWebPageWithURL(
            page ? pf::URL::URLWithString(page->str()) : nullptr, record.get(), this))
        pageLoads_->setObject(load, internalId);
}

pf::Dictionary* KPRewardManager::rewardForId(const pf::String* internalId) const {
    return internalId ? rewards_->dictionaryForKey(internalId->str()) : nullptr;
}

pf::String* KPRewardManager::internalIdForReward(const pf::Dictionary* reward) {
    return reward ? reward->stringForKey("_id") : nullptr;
}

// Goes by the "_id" alone, so any dictionary that carries it will do. A running page load is
// cancelled without a callback; an image download is not stopped and still reports, since its
// context holds the reward.
void KPRewardManager::removeReward(const pf::Dictionary* reward) {
    if (pf::String* id = internalIdForReward(reward)) {
        rewards_->removeObjectForKey(id->str());
        if (auto* load = pf::cast<KP_NetHTTPRequest>(pageLoads_->objectForKey(id->str()))) {
            KPWebPageLoader::sharedLoader()->cancelLoad(load);
            pageLoads_->removeObjectForKey(id->str());
        }
    }
}

// Builds the part of a reward the delegate needs for display. Title, message and id appear only if
// the reward has them, while "position" is set for every reward but a null one, which yields an
// empty dictionary.
pf::Dictionary* KPRewardManager::resourceForReward(const pf::Dictionary* reward) {
    pf::Dictionary* resource = pf::Dictionary::create();
    if (!reward) return resource;
    for (const char* key : {"title", "message"})
        if (pf::Object* value = reward->objectForKey(key)) resource->setObject(value, key);
    if (pf::Object* id = reward->objectForKey("_id")) resource->setObject(id, "id");
    pf::String* position = reward->stringForKey("position");
    // Stays 0 when the position is missing or is neither of the two names below.
    int code = 0;
    if (position && position->str() == "fullscreen")
        code = 2;
    else if (position && position->str() == "notification_bottom")
        code = 1;
    resource->setObject(pf::Number::numberWithInt(code), "position");
    return resource;
}

namespace {
std::string secondsSince(const pf::Dictionary* reward) {
    auto* start = pf::cast<pf::Date>(reward->objectForKey("_load_start_date"));
    char text[32];
    // The interval to a past date is negative, hence the minus: a start 1.5 seconds ago gives
    // "1.500000". Without a start date the text is "0.000000".
    std::snprintf(text, sizeof text, "%f", start ? -start->timeIntervalSinceNow() : 0.0);
    return text;
}
}  // namespace

void KPRewardManager::loadImageDidFinish(pf::Image* image, pf::Dictionary* userInfo) {
    pf::Ref<KPRewardManager> keep(this);
    pf::Dictionary* reward = userInfo ? userInfo->dictionaryForKey("reward") : nullptr;
    pf::Dictionary* resource = userInfo ? userInfo->dictionaryForKey("resource") : nullptr;
    if (!reward || !resource) return;
    // Recorded for a failed image as well; the resource simply gets no "image" then.
    reward->setObject(pf::String::create(secondsSince(reward)), "_load_time_notification");
    if (image) resource->setObject(image, "image");
    if (delegate_) delegate_->loadImageDidFinish(image, reward, resource, userInfo->dictionaryForKey("userInfo"));
}

void KPRewardManager::loadWebPageDidFinish(const std::string* path, unsigned encoding, pf::Dictionary* userInfo) {
    pf::Ref<KPRewardManager> keep(this);
    // Held because removeReward below may take it out of rewards_, while it is still read and
    // passed on afterwards.
    pf::Ref<pf::Dictionary> reward(userInfo ? userInfo->dictionaryForKey("reward") : nullptr);
    pf::Dictionary* given = userInfo ? userInfo->dictionaryForKey("resource") : nullptr;
    if (!reward || !given) return;
    // The load is over, so its entry goes first; removeReward below then finds nothing to cancel.
    if (pf::String* id = internalIdForReward(reward.get())) pageLoads_->removeObjectForKey(id->str());
    // The delegate gets a copy, so an image that arrives after the page does not show up in this
    // dictionary.
    pf::Dictionary* resource = pf::Dictionary::dictionaryWithDictionary(given);
    if (path) {
        reward->setObject(pf::String::create(*path), "_url_file");
        reward->setObject(pf::Number::numberWithUnsignedLongLong(encoding), "_url_encoding");
        reward->setObject(pf::String::create(secondsSince(reward.get())), "_load_time_web_page");
    } else {
        reward->setObject(pf::Number::numberWithBool(true), "_web_page_failed");
        // A reward without its page is dropped, and rewardForId no longer finds it; holders of the
        // dictionary can still see the failure mark.
        removeReward(reward.get());
    }
    // A web view that opened before its page arrived goes on loading.
    pf::Ref<pf::Object> waiting(reward->objectForKey("_webViewDelegate"));
    auto resume =
        KPUtil::getSelectorFromValue<decltype(pf::SEL_CallFunc::fn)>(reward->stringForKey("_webViewSelector"));
    // Called after success and failure alike, once the file or the failure mark is set, so the
    // view can tell which it was. The selector must name a method of that same waiting object.
    if (waiting && resume) (waiting.get()->*resume.fn)();
    if (delegate_)
        delegate_->loadWebPageDidFinish(path, reward.get(), resource, encoding, userInfo->dictionaryForKey("userInfo"));
}
