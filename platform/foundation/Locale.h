// The user's locale as the environment names it.
#pragma once

#include <string>

namespace pf {

// The first non-empty of LC_ALL, LC_MESSAGES and LANG, as it stands
// ("de_AT.UTF-8"); "" when none is set.
std::string environmentLocale();

}  // namespace pf
