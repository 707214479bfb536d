// The product's store identifier and the short store links.
#pragma once

namespace storelinks {
inline constexpr long kAppStoreId = 100000001;
inline constexpr const char* kSequel = "https://kl.example/sequel";
inline constexpr const char* kPaidEdition = "https://kl.example/paid";
inline constexpr const char* kTolv = "https://kl.example/tolv";
inline constexpr const char* kNork = "https://kl.example/nork";
}  // namespace storelinks
