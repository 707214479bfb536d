// Whether the network, a host or an address can be reached now, and how:
// 0 not reachable, 1 Wi-Fi, 2 cellular. A started notifier posts
// "kNetworkReachabilityChangedNotification" (object: this) on the run loop it
// was started on whenever the target's flags change.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/net/NetworkReachability.h"

enum NetworkStatus : int { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

inline constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class Reachability : public pf::Object {
public:
    PF_CLASS(Reachability)
    // nullptr when the platform gives no handle for the name or address.
    static Reachability* reachabilityWithHostName(std::string_view hostName);
    static Reachability* reachabilityWithAddress(const sockaddr* address);
    // The internet at large (0.0.0.0).
    static Reachability* reachabilityForInternetConnection();
    // The link-local network 169.254.0.0; reachable only over a direct link.
    static Reachability* reachabilityForLocalWiFi();
    ~Reachability() override;

    NetworkStatus currentReachabilityStatus() const;
    bool connectionRequired() const;
    bool startNotifier();
    void stopNotifier();

    static NetworkStatus networkStatusForFlags(uint32_t flags);
    static NetworkStatus localWiFiStatusForFlags(uint32_t flags);

private:
    pf::Ref<pf::NetworkReachability> reachabilityRef_;
    bool localWiFiRef_ = false;
    bool scheduled_ = false;
};
