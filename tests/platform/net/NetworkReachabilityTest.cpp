/*
 * Checks how network state is turned into reachability flags, at three levels. The rule functions
 * are given hand-built states, the reachability objects read a fake network through the
 * replaceable state source, and one last case reads the real machine. Source, poll interval and
 * offline switch are process-wide, so the fixture puts them back after each of its cases. Changes
 * are noticed by polling on a run loop, so the cases about callbacks shorten the interval and
 * pump.
 */
#include "ConnectionRecorder.h"

#include "platform/foundation/RunLoop.h"
#include "platform/net/NetworkReachability.h"
#include "platform/net/URLConnection.h"
#include "tests/helpers/net/FakeNetwork.h"
#include "tests/helpers/net/ReachabilityFlags.h"

#include <gtest/gtest.h>

#include <sys/un.h>

#include <string>
#include <vector>

using namespace pf;
using namespace kltest;

namespace {

using namespace kl::reach;

using kl::ipv4;
using kl::lanNetwork;
using kl::networkInterface;

class NetworkReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override { NetworkReachability::setStateSource(source); }
    void TearDown() override {
        // The system case uses no fixture and expects the machine's real state, so a fake source
        // left in place would mislead it.
        NetworkReachability::setStateSource(nullptr);
        NetworkReachability::setPollInterval(NetworkReachability::kDefaultPollInterval);
        URLConnection::setOffline(false);
    }
    uint32_t flagsOf(NetworkReachability* r) {
        // A value that no case expects, so a getFlags() that returned true without writing would
        // be noticed.
        uint32_t flags = 0xdead;
        EXPECT_TRUE(r->getFlags(&flags));
        return flags;
    }

    AutoreleasePool pool;
    std::shared_ptr<kl::FakeNetwork> source = std::make_shared<kl::FakeNetwork>();
};

TEST(NetworkReachabilityRulesTest, FlagsFollowInterfacesAndRoutes) {
    NetworkState wwanOnly;
    wwanOnly.interfaces = {networkInterface("lo", true, true, {ipv4("127.0.0.1")}),
                           networkInterface("wwan0", true, true, {ipv4("10.64.1.2")})};
    // The two zeros make this a default route: it matches any address. The last number is the
    // metric, and the lowest one wins.
    wwanOnly.routes = {{"wwan0", 0, 0, ipv4("10.64.1.1"), 0}};
    NetworkState noCarrier = lanNetwork();
    // The edits below rely on the order in lanNetwork(): interface 0 is the loopback, interface 1
    // the LAN link, and route 0 the default route.
    noCarrier.interfaces[1].running = false;
    NetworkState wwanDown = wwanOnly;
    wwanDown.interfaces[1].running = false;
    NetworkState noDefault = lanNetwork();
    noDefault.routes.erase(noDefault.routes.begin());
    NetworkState ethDown = lanNetwork();
    ethDown.interfaces[1].up = false;
    NetworkState loDown = lanNetwork();
    loDown.interfaces[0].up = false;
    NetworkState base = lanNetwork();
    NetworkState twoDefaults = lanNetwork();  // a cellular default of higher metric too
    twoDefaults.interfaces.push_back(networkInterface("wwan0", true, true, {ipv4("10.64.1.2")}));
    // The expected flags lack WWAN, which shows that the LAN's default route was picked although
    // this one matches as well.
    twoDefaults.routes.push_back({"wwan0", 0, 0, ipv4("10.64.1.1"), 700});

    // The cases refer to the states above without copying them. "Up" and "running" are told apart:
    // a LAN interface that is up without a link still gives R | Required for the internet, while
    // one that is down gives 0. For the local Wi-Fi address, a missing link gives 0 as well.
    struct Case {
        const char* what;
        const NetworkState& state;
        const char* address;
        uint32_t flags;
    } cases[] = {
        {"loopback", base, "127.0.0.1", R | Local | Direct},
        {"loopback without lo", loDown, "127.0.0.1", 0},
        {"own address", base, "192.168.1.20", R | Local | Direct},
        {"neighbour on the link", base, "192.168.1.7", R | Direct},
        {"internet through the gateway", base, "0.0.0.0", R},
        {"far host through the gateway", base, "8.8.4.4", R},
        {"no default route", noDefault, "0.0.0.0", 0},
        {"interface down", ethDown, "0.0.0.0", 0},
        {"no link yet", noCarrier, "0.0.0.0", R | Required},
        {"cellular", wwanOnly, "0.0.0.0", R | WWAN},
        {"cellular without link", wwanDown, "0.0.0.0", R | WWAN | Required | OnTraffic},
        {"lowest metric wins", twoDefaults, "0.0.0.0", R},
        {"local Wi-Fi", base, "169.254.0.0", R | Direct},
        {"local Wi-Fi without a link", noCarrier, "169.254.0.0", 0},
        {"local Wi-Fi on cellular only", wwanOnly, "169.254.0.0", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkReachability::flagsForIPv4(c.state, ipv4(c.address)), c.flags) << c.what;

    // All bytes zero but the last, which is 1: the IPv6 loopback address ::1.
    std::array<uint8_t, 16> loop6{};
    loop6[15] = 1;
    EXPECT_EQ(NetworkReachability::flagsForIPv6(lanNetwork(), loop6), R | Local | Direct);
    // Only the first four bytes are given and the rest are zero, which makes 2001:db8::, an
    // address beyond the local link.
    std::array<uint8_t, 16> far6{0x20, 0x01, 0x0d, 0xb8};
    EXPECT_EQ(NetworkReachability::flagsForIPv6(lanNetwork(), far6), R);
    // The name doesn't begin with "wwan" like the others here, so the rule has to know more than
    // that one prefix.
    EXPECT_TRUE(isWWANInterfaceName("pdp_ip0"));
    EXPECT_FALSE(isWWANInterfaceName("wlan0"));
}

TEST_F(NetworkReachabilityTest, TargetsByNameAndAddress) {
    EXPECT_EQ(NetworkReachability::reachabilityWithName(""), nullptr);
    EXPECT_EQ(flagsOf(NetworkReachability::reachabilityWithName("localhost")), R | Local | Direct);
    // A numeric name is judged as the address it spells, here a neighbour on the link, and not as
    // a name.
    EXPECT_EQ(flagsOf(NetworkReachability::reachabilityWithName("192.168.1.9")), R | Direct);
    EXPECT_EQ(flagsOf(NetworkReachability::reachabilityWithName("::1")), R | Local | Direct);
    // Names are not looked up: judged as the internet at large.
    EXPECT_EQ(flagsOf(NetworkReachability::reachabilityWithName("log.kl.example")), R);

    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    NetworkReachability* internet = NetworkReachability::reachabilityWithAddress(reinterpret_cast<sockaddr*>(&zero));
    ASSERT_NE(internet, nullptr);
    EXPECT_EQ(flagsOf(internet), R);
    sockaddr_in linkLocal = zero;
    // ipv4() gives the address in host byte order, while the socket structure holds it in network
    // order.
    linkLocal.sin_addr.s_addr = htonl(ipv4("169.254.0.0"));
    EXPECT_EQ(flagsOf(NetworkReachability::reachabilityWithAddress(reinterpret_cast<sockaddr*>(&linkLocal))),
              R | Direct);
    // An address family other than the internet ones gives no object at all.
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    EXPECT_EQ(NetworkReachability::reachabilityWithAddress(reinterpret_cast<sockaddr*>(&local)), nullptr);

    // The object was made before the switch was turned, so the switch is consulted at each
    // reading. Being offline is a successful reading of 0, unlike the unreadable state below,
    // where getFlags() returns false.
    URLConnection::setOffline(true);
    EXPECT_EQ(flagsOf(internet), 0u);
    URLConnection::setOffline(false);
    source->readable = false;
    // Starts at 1 so that the check can tell that a failed reading clears the flags.
    uint32_t flags = 1;
    EXPECT_FALSE(internet->getFlags(&flags));
    EXPECT_EQ(flags, 0u);
}

TEST_F(NetworkReachabilityTest, ScheduledObjectIsToldOfEachChangeOnItsLoop) {
    // At 0.02 seconds, each pumpFor(0.1) below leaves time for about five polls, enough for an
    // unwanted callback to show itself.
    NetworkReachability::setPollInterval(0.02);
    Ref<NetworkReachability> internet(NetworkReachability::reachabilityWithName("kl.example"));
    std::vector<uint32_t> heard;
    internet->setCallback([&](NetworkReachability* r, uint32_t flags) {
        EXPECT_EQ(r, internet.get());
        EXPECT_TRUE(RunLoop::current().isCurrent());
        heard.push_back(flags);
    });
    ASSERT_TRUE(internet->scheduleWithRunLoop(RunLoop::current()));
    // A second scheduling while the first still holds is turned down, so a change isn't told
    // twice.
    EXPECT_FALSE(internet->scheduleWithRunLoop(RunLoop::current()));
    pumpFor(0.1);
    EXPECT_TRUE(heard.empty());  // nothing changed

    source->set(kl::lanNetworkOn("wwan0"));
    ASSERT_TRUE(pumpUntil([&] { return heard.size() == 1; }, 60));
    EXPECT_EQ(heard[0], R | WWAN);
    NetworkState none = lanNetwork();
    none.routes.clear();
    source->set(none);
    ASSERT_TRUE(pumpUntil([&] { return heard.size() == 2; }, 60));
    EXPECT_EQ(heard[1], 0u);

    ASSERT_TRUE(internet->unscheduleFromRunLoop(RunLoop::current()));
    // The state does change here, from no routes back to the LAN, so the silence that follows
    // comes from the unscheduling.
    source->set(lanNetwork());
    pumpFor(0.1);
    EXPECT_EQ(heard.size(), 2u);
    // Released while scheduled: its poll stops with it.
    ASSERT_TRUE(internet->scheduleWithRunLoop(RunLoop::current()));
    // Dropping this reference isn't enough, as the pool may still hold the object: it is drained
    // too, so that the object really goes.
    internet.reset();
    pool.drain();
    // Differs from the LAN state seen at scheduling, so a poll still running would have something
    // to tell.
    source->set(none);
    pumpFor(0.1);
    EXPECT_EQ(heard.size(), 2u);
}

TEST(NetworkReachabilitySystemTest, ReadsThisMachinesLoopback) {
    AutoreleasePool pool;
    NetworkState state;
    ASSERT_TRUE(systemNetworkStateSource()->read(&state));
    bool loopback = false;
    for (const NetworkInterface& i : state.interfaces)
        loopback = loopback || (i.loopback && i.up && !i.ipv4.empty() && i.ipv4[0] == ipv4("127.0.0.1"));
    EXPECT_TRUE(loopback);
    uint32_t flags = 0;
    ASSERT_TRUE(NetworkReachability::reachabilityWithName("127.0.0.1")->getFlags(&flags));
    EXPECT_EQ(flags, R | Local | Direct);
}
}  // namespace
