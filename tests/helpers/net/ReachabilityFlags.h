// Short names for the reachability flags, for tables of cases.
#pragma once

#include <cstdint>

#include "platform/net/NetworkReachability.h"

namespace kl::reach {

// Aliases the platform's reachability constants one to one as compile-time values, so tables of
// cases stay short while the values still come from the platform header, and a change there needs
// no edit here.
constexpr uint32_t R = pf::kNetworkReachabilityFlagsReachable;
constexpr uint32_t Required = pf::kNetworkReachabilityFlagsConnectionRequired;
constexpr uint32_t OnTraffic = pf::kNetworkReachabilityFlagsConnectionOnTraffic;
constexpr uint32_t OnDemand = pf::kNetworkReachabilityFlagsConnectionOnDemand;
constexpr uint32_t Intervention = pf::kNetworkReachabilityFlagsInterventionRequired;
constexpr uint32_t Local = pf::kNetworkReachabilityFlagsIsLocalAddress;
constexpr uint32_t Direct = pf::kNetworkReachabilityFlagsIsDirect;
constexpr uint32_t WWAN = pf::kNetworkReachabilityFlagsIsWWAN;

}  // namespace kl::reach
