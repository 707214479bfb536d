// Which URLs the system can open: web links always, other schemes only when an
// application that declares them is installed. This desktop has none besides
// the ones declared here (tests, or a program that knows its neighbours).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pf {

// The URL's scheme (the text before the first ':', when it is a legal scheme)
// is "http", "https" or a declared one; case does not matter.
bool canOpenURL(std::string_view url);
// Replaces the declared schemes.
void setInstalledURLSchemes(std::vector<std::string> schemes);
std::vector<std::string> installedURLSchemes();

}  // namespace pf
