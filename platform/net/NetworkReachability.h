// Whether an address or host can be reached over the system's network, and
// how, read from its interfaces and routes; with change notifications from a
// poll on a run loop.
//
// Flags of a target:
// - a loopback address or one of the machine's own: reachable, local, direct;
// - another address: reachable when a route of an interface that is up leads
//   to it; direct when that route needs no gateway; WWAN when the interface is
//   a cellular one (named wwan*, ppp*, rmnet*, ccmni* or pdp_ip*; every other
//   interface counts as Wi-Fi); connection required (and, on a cellular
//   interface, on traffic) while the interface is up without a link;
// - the link-local network 169.254.0.0: reachable and direct while a Wi-Fi
//   interface has a link and an IPv4 address;
// - 0.0.0.0: the default route's flags (the internet at large).
// A host name is never looked up (that would send a query out): "localhost"
// is 127.0.0.1, a numeric text is that address, any other name is judged as
// the internet at large. While URLConnection::setOffline is on, nothing is
// reachable.
#pragma once

#include "platform/foundation/Object.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

class RunLoop;
class Timer;

enum NetworkReachabilityFlags : uint32_t {
    kNetworkReachabilityFlagsTransientConnection = 1u << 0,
    kNetworkReachabilityFlagsReachable = 1u << 1,
    kNetworkReachabilityFlagsConnectionRequired = 1u << 2,
    kNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3,
    kNetworkReachabilityFlagsInterventionRequired = 1u << 4,
    kNetworkReachabilityFlagsConnectionOnDemand = 1u << 5,
    kNetworkReachabilityFlagsIsLocalAddress = 1u << 16,
    kNetworkReachabilityFlagsIsDirect = 1u << 17,
    kNetworkReachabilityFlagsIsWWAN = 1u << 18,
};

// The network as the system shows it. IPv4 addresses are in host byte order.
struct NetworkInterface {
    std::string name;
    bool up = false;       // configured up
    bool running = false;  // has a link
    bool loopback = false;
    std::vector<uint32_t> ipv4;
    std::vector<std::array<uint8_t, 16>> ipv6;
};

struct NetworkRoute {
    std::string interface;
    uint32_t destination = 0, mask = 0, gateway = 0;
    int metric = 0;
};

struct NetworkState {
    std::vector<NetworkInterface> interfaces;
    std::vector<NetworkRoute> routes;  // IPv4
};

// Where the state comes from; tests put in their own.
class NetworkStateSource {
public:
    virtual ~NetworkStateSource() = default;
    // False when the state cannot be read. Called from any thread.
    virtual bool read(NetworkState* state) = 0;
};

// The system's interfaces (getifaddrs) and IPv4 routes (/proc/net/route).
std::shared_ptr<NetworkStateSource> systemNetworkStateSource();

// Whether an interface of that name is a cellular one.
bool isWWANInterfaceName(std::string_view name);

class NetworkReachability : public Object {
public:
    PF_CLASS(NetworkReachability)
    using Callback = std::function<void(NetworkReachability*, uint32_t flags)>;
    static constexpr double kDefaultPollInterval = 2.0;

    // nullptr for an empty name.
    static NetworkReachability* reachabilityWithName(std::string_view name);
    // nullptr unless the address is AF_INET or AF_INET6.
    static NetworkReachability* reachabilityWithAddress(const sockaddr* address);
    ~NetworkReachability() override;

    // The current flags, read afresh; false (flags 0) when the state cannot be read.
    bool getFlags(uint32_t* flags) const;
    // Called with the new flags whenever they change while scheduled.
    bool setCallback(Callback callback);
    // Polls the flags on `loop`, which must be the calling thread's; true
    // when scheduled (false when already scheduled elsewhere).
    bool scheduleWithRunLoop(RunLoop& loop);
    bool unscheduleFromRunLoop(RunLoop& loop);

    // The flags the rules above give a target on a state.
    static uint32_t flagsForIPv4(const NetworkState& state, uint32_t address);
    static uint32_t flagsForIPv6(const NetworkState& state, const std::array<uint8_t, 16>& address);

    // The state source of every object (nullptr: the system's) and the poll
    // interval of notifiers scheduled afterwards.
    static void setStateSource(std::shared_ptr<NetworkStateSource> source);
    static void setPollInterval(double seconds);

private:
    bool isV6_ = false;
    uint32_t v4_ = 0;
    std::array<uint8_t, 16> v6_{};
    Callback callback_;
    RunLoop* loop_ = nullptr;
    Ref<Timer> timer_;
    uint32_t lastFlags_ = 0;
};

}  // namespace pf
