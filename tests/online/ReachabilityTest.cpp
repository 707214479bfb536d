#include "online/Reachability.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/URLConnection.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/net/FakeNetwork.h"
#include "tests/helpers/net/ReachabilityFlags.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pf;

namespace {

using namespace kl::reach;

TEST(Reachability, StatusOfFlags) {
    struct Case {
        uint32_t flags;
        NetworkStatus status;
    } cases[] = {
        {0, NotReachable},
        {WWAN | Direct, NotReachable},
        {R, ReachableViaWiFi},
        {R | Required, NotReachable},
        {R | Required | OnTraffic, ReachableViaWiFi},
        {R | Required | OnDemand, ReachableViaWiFi},
        {R | Required | OnTraffic | Intervention, NotReachable},
        {R | WWAN, ReachableViaWWAN},
        {R | Required | Intervention | WWAN, ReachableViaWWAN},
    };
    for (const Case& c : cases) EXPECT_EQ(Reachability::networkStatusForFlags(c.flags), c.status) << c.flags;
    EXPECT_EQ(Reachability::localWiFiStatusForFlags(R), NotReachable);
    EXPECT_EQ(Reachability::localWiFiStatusForFlags(R | Direct), ReachableViaWiFi);
    EXPECT_EQ(Reachability::localWiFiStatusForFlags(Direct), NotReachable);
}

class ReachabilityOnState : public ::testing::Test {
protected:
    void SetUp() override {
        NetworkReachability::setStateSource(source);
        NetworkReachability::setPollInterval(0.02);
    }
    void TearDown() override {
        NetworkReachability::setStateSource(nullptr);
        NetworkReachability::setPollInterval(NetworkReachability::kDefaultPollInterval);
        URLConnection::setOffline(false);
    }
    AutoreleasePool pool;
    std::shared_ptr<kl::FakeNetwork> source = std::make_shared<kl::FakeNetwork>();
};

TEST_F(ReachabilityOnState, InternetStatusFollowsTheNetworkAndNotifies) {
    Ref<Reachability> internet = Reachability::reachabilityForInternetConnection();
    ASSERT_TRUE(internet);
    EXPECT_EQ(internet->currentReachabilityStatus(), ReachableViaWiFi);
    source->set(kl::lanNetworkOn("wwan0"));
    EXPECT_EQ(internet->currentReachabilityStatus(), ReachableViaWWAN);
    URLConnection::setOffline(true);
    EXPECT_EQ(internet->currentReachabilityStatus(), NotReachable);
    URLConnection::setOffline(false);
    source->set(kl::lanNetwork());

    int posts = 0;
    Object* postedObject = nullptr;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    auto observer = center.addObserver(kReachabilityChangedNotification, nullptr, [&](Notification* n) {
        ++posts;
        postedObject = n->object();
    });
    ASSERT_TRUE(internet->startNotifier());
    source->setOnline(false);
    EXPECT_TRUE(kl::runLoopUntil([&] { return posts > 0; }, 60));
    EXPECT_EQ(postedObject, internet.get());
    EXPECT_EQ(internet->currentReachabilityStatus(), NotReachable);
    internet->stopNotifier();
    const int seen = posts;
    source->setOnline(true);
    kl::runLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(posts, seen) << "a stopped notifier posts nothing";
    center.removeObserver(observer);

    EXPECT_EQ(Reachability::reachabilityWithHostName(""), nullptr);
    Ref<Reachability> local = Reachability::reachabilityForLocalWiFi();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->currentReachabilityStatus(), ReachableViaWiFi);
}

}  // namespace
