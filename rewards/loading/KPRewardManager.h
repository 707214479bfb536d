// Rewards granted by the service, kept under internal ids while their banner
// image and their full-screen page load; the loaders of both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "rewards/http/KP_NetHTTPRequest.h"

// Every selector is optional.
class KPImageLoaderDelegate {
public:
    virtual ~KPImageLoaderDelegate() = default;
    virtual void loadImageDidFinish(pf::Image* image, pf::Dictionary* userInfo) {}
};

class KPWebPageLoaderDelegate {
public:
    virtual ~KPWebPageLoaderDelegate() = default;
    // `path` is nullptr when the page could not be loaded.
    virtual void loadWebPageDidFinish(const std::string* path, unsigned encoding, pf::Dictionary* userInfo) {}
};

// Images through the process's shared URL cache: a cached image is reported
// before loadImageFromURL returns, others on the main thread once downloaded on
// a thread of their own.
class KPImageLoader : public pf::Object {
public:
    PF_CLASS(KPImageLoader)
    static constexpr size_t kImageMemoryCapacity = 1048576;
    static constexpr size_t kImageDiskCapacity = 5242880;
    // A reward's picture.
    static constexpr uint64_t kMaxImageBytes = 2u << 20;
    // Made on first use, which installs a disk URL cache of those capacities
    // at its default path as the shared URL cache.
    static KPImageLoader* sharedLoader();
    void loadImageFromURL(const pf::String* url, pf::Dictionary* userInfo, KPImageLoaderDelegate* delegate);
    void clearCache();
    static std::string URLEncodedString(const std::string* text);
};

// Pages downloaded with their resources into the shared download cache, the
// resources inlined as data URIs; the page's file path is reported.
class KPWebPageLoader : public pf::Object, public kp::KP_NetHTTPRequestDelegate {
public:
    PF_CLASS(KPWebPageLoader)
    static constexpr unsigned kFailedEncoding = 0xFFFFFFFFu;
    // A reward's page, and each of its resources.
    static constexpr uint64_t kMaxPageBytes = 4u << 20;
    // How long the application's end waits for the pages it stops.
    static constexpr double kExitWait = 0.5;
    // Made on first use; at the application's end (its will-terminate
    // notification) it stops every page still loading (cancelLoads).
    static KPWebPageLoader* sharedLoader();
    ~KPWebPageLoader() override;
    // The page's request (nullptr without a URL: the delegate was told at once).
    kp::KP_NetHTTPRequest* loadWebPageWithURL(pf::URL* url, pf::Dictionary* userInfo,
                                              KPWebPageLoaderDelegate* delegate);
    // Stops a page still loading: its caller hears nothing more of it, and
    // nothing of it is left behind (its transfers end, their partial files
    // removed, and nothing more of it starts).
    void cancelLoad(kp::KP_NetHTTPRequest* request);
    // Stops every page still loading, then waits at most `seconds` until the
    // network thread has ended their transfers and the writer their rewrites.
    void cancelLoads(double seconds);
    size_t loadCount() const { return loads_.size(); }

    // As the page request's delegate. It hears of every resource of the page
    // too; only the page's own end reaches the caller.
    void requestStarted(kp::KP_NetHTTPRequest*) override {}
    void requestFinished(kp::KP_NetHTTPRequest* request) override;
    void requestFailed(kp::KP_NetHTTPRequest* request) override;

private:
    void applicationWillTerminate(pf::Object*) { cancelLoads(kExitWait); }
    // The pages loading, until they end (main thread).
    std::vector<pf::Ref<kp::KP_NetHTTPRequest>> loads_;
};

class KPRewardManagerDelegate {
public:
    virtual ~KPRewardManagerDelegate() = default;
    virtual void loadImageDidFinish(pf::Image* image, pf::Dictionary* reward, pf::Dictionary* resource,
                                    pf::Dictionary* userInfo) {}
    virtual void loadWebPageDidFinish(const std::string* path, pf::Dictionary* reward, pf::Dictionary* resource,
                                      unsigned encoding, pf::Dictionary* userInfo) {}
};

class KPRewardManager : public pf::Object, public KPImageLoaderDelegate, public KPWebPageLoaderDelegate {
public:
    PF_CLASS(KPRewardManager)
    static KPRewardManager* sharedManager();
    // Forgets the shared manager (ids start again at 1).
    static void purgeSharedManager();

    KPRewardManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(KPRewardManagerDelegate* delegate) { delegate_ = delegate; }

    // Keeps a copy of the reward (a dictionary; nullptr, null or anything else
    // reports two empty loads) and starts loading its image and its page.
    void saveReward(pf::Object* reward, pf::Dictionary* userInfo);
    pf::Dictionary* rewardForId(const pf::String* internalId) const;
    static pf::String* internalIdForReward(const pf::Dictionary* reward);
    // Forgets the reward; its page, when still loading, stops (nobody would
    // show it).
    void removeReward(const pf::Dictionary* reward);
    // "id", "title", "message" and "position" (2 fullscreen, 1 bottom, else 0).
    static pf::Dictionary* resourceForReward(const pf::Dictionary* reward);
    size_t rewardCount() const { return rewards_->count(); }

    void loadImageDidFinish(pf::Image* image, pf::Dictionary* userInfo) override;
    void loadWebPageDidFinish(const std::string* path, unsigned encoding, pf::Dictionary* userInfo) override;

private:
    KPRewardManagerDelegate* delegate_ = nullptr;
    pf::Ref<pf::Dictionary> rewards_ = pf::make<pf::Dictionary>();
    // Internal id to the request of the reward's page, while it loads.
    pf::Ref<pf::Dictionary> pageLoads_ = pf::make<pf::Dictionary>();
    int internalRewardId_ = 1;
};
