// Fonts of the system (the Liberation 2 family) that the font suites load.
#pragma once

#include <string>

namespace kl {

inline const std::string kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const std::string kMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";

}  // namespace kl
