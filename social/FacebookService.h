// Where the Facebook service's endpoints are: entries of the service
// directory (the bundle's "Services.plist"). Each answers "" when the service
// has no address, so every call fails as it would without a network.
#pragma once

#include <string>

namespace fbservice {

// Graph calls: base + graph path ("me/photos").
std::string graphBase();
// REST calls: base + method name ("auth.extendSSOAccessToken").
std::string restBase();
// Web dialogs: base + action ("oauth", "feed").
std::string dialogBase();
// The mobile web host (the product's page lies at "Kesklunge" under it).
std::string webBase();
// The product's page on the web host.
std::string productPageURL();
// The login host whose cookies are dropped at sign-out.
std::string loginCookieURL();
// The static-content host that pages of the service load their pictures and scripts from.
std::string staticBase();

}  // namespace fbservice
