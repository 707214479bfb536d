// Whether a host, an address, the internet or the local Wi-Fi link can be
// reached, and over what kind of link; posts a notification when that changes.
#pragma once

#include "platform/foundation/Object.h"
#include "platform/net/NetworkReachability.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kp {

inline constexpr const char* kReachabilityChangedNotification = "NetworkReachabilityChangedNotification";

enum KP_NetworkStatus { KP_NotReachable = 0, KP_ReachableViaWWAN = 1, KP_ReachableViaWiFi = 2 };

class KP_Reachability : public pf::Object {
public:
    PF_CLASS(KP_Reachability)
    static KP_Reachability* reachabilityWithHostName(std::string_view host);
    static KP_Reachability* reachabilityWithAddress(const sockaddr_in* address);
    static KP_Reachability* reachabilityForInternetConnection();
    static KP_Reachability* reachabilityForLocalWiFi();
    // "%d.%d.%d.%d" of the address bytes in memory order.
    static std::string makeAddressKey(const in_addr& address);
    ~KP_Reachability() override;

    const std::string& key() const { return key_; }
    bool startNotifier();
    void stopNotifier();

    KP_NetworkStatus currentReachabilityStatus() const;
    bool isReachable() const;
    bool isReachableViaWWAN() const { return currentReachabilityStatus() == KP_ReachableViaWWAN; }
    bool isReachableViaWiFi() const { return currentReachabilityStatus() == KP_ReachableViaWiFi; }
    bool isConnectionRequired() const;
    bool connectionRequired() const { return isConnectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    uint32_t reachabilityFlags() const;
    KP_NetworkStatus networkStatusForFlags(uint32_t flags) const;

    bool isEqual(const Object* other) const override;

private:
    bool initWithReachabilityRef(pf::NetworkReachability* ref, std::string key);
    pf::Ref<pf::NetworkReachability> reachabilityRef_;
    std::string key_;
    pf::RunLoop* notifierLoop_ = nullptr;
};

}  // namespace kp
