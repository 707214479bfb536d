/*
 * Runs a logged demonstration of the rewards client when the command line has asked for it.
 * Starting it creates the shared manager with a host object as delegate; when the session opens,
 * the host unlocks one achievement, and the callbacks that follow only write to the log.
 */
#include "app/RewardsDemo.h"

#include "app/ServiceKeys.h"
#include "online/CrossBannerCtr.h"
#include "platform/foundation/Log.h"
#include "rewards/manager/KPManager.h"

namespace kl {

namespace {

bool gRewardsDemo = false;

class DemoHost : public KPManagerDelegate {
public:
    // The unlock waits for this callback because it needs an open session.
    void managerDidStartSession(KPManager* manager, pf::Dictionary*) override {
        pf::logf("rewards demo: session open, unlocking first_clear");
        manager->unlockAchievement("first_clear");
    }
    // The manager asks by selector name which optional callbacks its delegate takes. The session
    // start is added here, and other names get the base class's answer.
    bool respondsToSelector(std::string_view name) const override {
        // The session's own reward (none here) is left to the manager; the
        // start is still heard.
        return name == "manager:didStartSession:" || KPManagerDelegate::respondsToSelector(name);
    }
    void managerDidReceiveError(KPManager*, pf::Error* error) override {
        pf::logf("rewards demo: error %s %ld: %s", error->domain().c_str(), error->code(),
                 error->localizedDescription().c_str());
    }
    void didPresentNotification(pf::String* id) override {
        pf::logf("rewards demo: banner of reward %s shown", id->utf8());
    }
    void didCloseNotification(pf::String* id) override {
        pf::logf("rewards demo: banner of reward %s closed", id->utf8());
    }
    void willShowWebView(pf::String* id) override { pf::logf("rewards demo: page of reward %s opening", id->utf8()); }
    void didShowWebView(pf::String* id) override { pf::logf("rewards demo: page of reward %s shown", id->utf8()); }
    void didCloseWebView(pf::String* id) override { pf::logf("rewards demo: page of reward %s closed", id->utf8()); }
    void didReceiveContent(const std::string& content, long quantity, pf::Dictionary*) override {
        pf::logf("rewards demo: received %ld x %s", quantity, content.c_str());
    }
};

}  // namespace

void setRewardsDemo(bool on) { gRewardsDemo = on; }
bool rewardsDemo() { return gRewardsDemo; }

void startRewardsDemo() {
    // The shared manager doubles as the mark that the demonstration has started, so a second call,
    // or one after a manager was set elsewhere, does nothing.
    if (!gRewardsDemo || KPManager::sharedManager()) return;
    // Static because the manager is given its address and calls it long after this function has
    // returned.
    static DemoHost host;
    // The demonstration is about the reward: no interstitial comes over its
    // banner and page.
    CrossBannerCtr::sharedClass()->setIsShow(false);
    pf::logf("rewards demo: opening a session with %s", KPAPIClient::apiBase().c_str());
    auto manager = pf::make<KPManager>(kRewardsAppKey, kRewardsAppSecret);
    // The host is attached before the manager becomes the shared one, so no callback after that
    // point lacks a listener.
    manager->setDelegate(&host);
    KPManager::setSharedManager(manager.get());
}

}  // namespace kl
