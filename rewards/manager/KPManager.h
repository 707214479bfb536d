// The rewards client's entry point for a host: opens a session at once and on
// every return to the foreground (ends it on leaving), checks achievements and
// scores against the session's lists before sending them, turns granted
// rewards into banners and full-screen pages (queued while one shows) and
// tells the host delegate of each step.
//
//   pf::Ref<KPManager> rewards = pf::make<KPManager>("app key", "app secret");
//   rewards->setDelegate(&host);
//   rewards->unlockAchievement("first_clear");
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/View.h"
#include "rewards/api/KPAPIClient.h"
#include "rewards/loading/KPRewardManager.h"
#include "rewards/base/KPRewardItem.h"
#include "rewards/views/KPRewardNotification.h"

class KPManager;

// Every selector is optional. A resource is a reward as the host sees it:
// "id", "title", "message", "position" (0 top, 1 bottom, 2 full screen, 3
// none) and, once loaded, "image". A host that answers yes for
// "manager:didStartSession:", "manager:didUnlockAchievement:" or
// "manager:didUpdateLeaderboard:" presents those rewards itself; otherwise
// they show at once.
class KPManagerDelegate {
public:
    virtual ~KPManagerDelegate() = default;
    virtual bool respondsToSelector(std::string_view name) const;
    virtual void managerDidStartSession(KPManager* manager, pf::Dictionary* resource) {}
    virtual void managerDidUpdateLocation(KPManager* manager) {}
    virtual void managerDidEndSession(KPManager* manager) {}
    virtual void managerDidGetActivePromos(KPManager* manager, pf::Object* promos) {}
    virtual void managerDidUnlockAchievement(KPManager* manager, pf::Dictionary* resource) {}
    virtual void managerDidUpdateLeaderboard(KPManager* manager, pf::Dictionary* resource) {}
    virtual void managerDidReceiveError(KPManager* manager, pf::Error* error) {}
    // The reward's internal id.
    virtual void willPresentNotification(pf::String* rewardId) {}
    virtual void didPresentNotification(pf::String* rewardId) {}
    virtual void willCloseNotification(pf::String* rewardId) {}
    virtual void didCloseNotification(pf::String* rewardId) {}
    virtual void willShowWebView(pf::String* rewardId) {}
    virtual void didShowWebView(pf::String* rewardId) {}
    virtual void willCloseWebView(pf::String* rewardId) {}
    virtual void didCloseWebView(pf::String* rewardId) {}
    virtual void didStartFlock(const std::string& value) {}
    virtual void didReceiveContent(const std::string& content, long quantity, pf::Dictionary* receipt) {}
};

class KPManager : public pf::Object,
                  public KPAPIClientDelegate,
                  public KPRewardNotificationDelegate,
                  public KPRewardManagerDelegate {
public:
    PF_CLASS(KPManager)
    KPManager(std::string key, std::string secret, int testFrequency = 0);  // initWithKey:secret:testFrequency:
    ~KPManager() override;
    static KPManager* sharedManager();
    static void setSharedManager(KPManager* manager);

    KPManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(KPManagerDelegate* delegate) { delegate_ = delegate; }  // not retained
    bool shouldAutoRotate() const { return shouldAutoRotate_; }
    void setShouldAutoRotate(bool rotate) { shouldAutoRotate_ = rotate; }
    bool isAuthenticated() const { return authenticated_; }

    void unlockAchievement(const std::string& achievementId, const std::vector<std::string>* tags = nullptr);
    void updateScore(double score, const std::string& leaderboardId, const std::vector<std::string>* tags = nullptr);
    void updateLatitude(double latitude, double longitude);
    void getActivePromos();
    void updateUserInfo(const pf::Dictionary* info);
    void presentReward(pf::Dictionary* resource, pf::View* view = nullptr);
    void loadNotificationLayout();
    void setGlobalOrientation(int orientation);
    static std::string deviceIdentifier();
    KPRewardNotification* rewardNotification() const { return rewardNotification_.get(); }
    // Sessions are automatic: these only log a warning.
    void startSession();
    void endSession();

    // The application's notifications.
    void shouldStartSession(pf::Object* notification);
    void shouldEndSession(pf::Object* notification);
    void didRotate(pf::Object* notification);

    size_t queuedRewardCount() const { return rewardQueue_->count(); }
    KPAchievement* achievement(const std::string& id) const;
    KPLeaderboard* leaderboard(const std::string& id) const;

    // KPAPIClientDelegate
    void clientDidStartSession(KPAPIClient* client, pf::Object* reply) override;
    void clientDidEndSession(KPAPIClient* client, pf::Object* reply) override;
    void clientDidUpdateLocation(KPAPIClient* client, pf::Object* reply) override;
    void clientDidUnlockAchievement(KPAPIClient* client, pf::Object* reply) override;
    void clientDidUpdateScore(KPAPIClient* client, pf::Object* reply) override;
    void clientDidGetActivePromos(KPAPIClient* client, pf::Object* reply) override;
    void clientDidGetNotificationLayout(KPAPIClient* client, pf::Object* reply) override;
    void clientSessionFailedWithError(KPAPIClient* client, pf::Error* error) override;
    void clientAchievementFailedWithError(KPAPIClient* client, pf::Error* error) override;
    void clientLeaderboardFailedWithError(KPAPIClient* client, pf::Error* error) override;
    void clientPromoActiveFailedWithError(KPAPIClient* client, pf::Error* error) override;
    void clientNotificationLayoutFailedWithError(KPAPIClient* client, pf::Error* error) override {}

    // KPRewardManagerDelegate
    void loadImageDidFinish(pf::Image* image, pf::Dictionary* reward, pf::Dictionary* resource,
                            pf::Dictionary* userInfo) override;
    void loadWebPageDidFinish(const std::string* path, pf::Dictionary* reward, pf::Dictionary* resource,
                              unsigned encoding, pf::Dictionary* userInfo) override;

    // KPRewardNotificationDelegate
    void willPresentNotification(KPNotification* notification) override;
    void didPresentNotification(KPNotification* notification) override;
    void willCloseNotification(KPNotification* notification) override;
    void didCloseNotification(KPNotification* notification) override;
    void willShowWebView(KPRewardNotification* notification) override;
    void didShowWebView(KPRewardNotification* notification) override;
    void webViewCancelled(KPRewardNotification* notification) override;
    void willCloseWebView(KPRewardNotification* notification) override;
    void didCloseWebView(KPRewardNotification* notification) override;
    void didStartFlock(const std::string& value) override;
    void didReceiveContent(const std::string& content, long quantity, pf::Dictionary* receipt) override;

private:
    class LayoutImageReceiver;
    void startSessionNow();  // _startSession
    void endSessionNow();    // _endSession
    void handleError(pf::Error* error);
    void loadWebCache(pf::Object* url);
    void playNextReward();
    void saveEvent(std::string_view event);
    pf::String* shownRewardId() const;
    // Sends the resource selector of that name; false when the delegate does not answer it.
    bool sendResourceSelector(const pf::String* name, pf::Dictionary* resource);
    void layoutImageDidLoad(pf::Image* image, pf::Dictionary* layout);

    KPManagerDelegate* delegate_ = nullptr;
    bool shouldAutoRotate_ = true;
    bool authenticated_ = false;
    int testFrequency_ = 0;
    pf::Ref<pf::Array> rewardQueue_ = pf::make<pf::Array>();
    pf::Ref<pf::Dictionary> achievements_, leaderboards_;
    pf::Ref<KPRewardNotification> rewardNotification_;
    pf::Ref<LayoutImageReceiver> layoutReceiver_;
};
