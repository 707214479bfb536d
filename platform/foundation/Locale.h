// The user's locale as the environment names it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace pf {

// The first non-empty of LC_ALL, LC_MESSAGES and LANG, as it stands
// ("de_AT.UTF-8"); "" when none is set.
std::string environmentLocale();

// The name without its ".charset" and "@modifier" ("de_AT.UTF-8@euro" gives "de_AT").
std::string localeWithoutCharset(std::string_view name);

// The language and country of a locale name ("de_AT.UTF-8" gives "de" and "AT"):
// two or three letters each, the language in lower case and the country in
// upper case; empty where the name has none.
std::pair<std::string, std::string> localeLanguageAndCountry(std::string_view name);

}  // namespace pf
