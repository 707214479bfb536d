// Keys and identifiers of the outside services, compiled in. These are the
// project's own configuration values, not credentials of any real account.
#pragma once

namespace kl {
inline constexpr const char* kAnalyticsKey = "KESKLUNGE0ANALYTICS0";  // 20 upper-case letters and digits
inline constexpr const char* kOfferWallAppId = "6b2f1c9e-4a7d-4e1b-9c3a-0d5e8f7a2b14";
inline constexpr const char* kOfferWallSecret = "kesklungeOfferWall01";  // 20 letters and digits
inline constexpr const char* kFacebookAppId = "000000000000000";
// The rewards service (the stand-in knows these).
inline constexpr const char* kRewardsAppKey = "kesklunge-rewards-key";
inline constexpr const char* kRewardsAppSecret = "kesklunge-rewards-secret";
}  // namespace kl
