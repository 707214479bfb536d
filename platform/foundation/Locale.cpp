/*
 * Picks the user's locale name out of the environment and splits such a name into a normalised
 * language and country. The split drops charset and modifier first, then judges each part alone,
 * so a malformed part comes back empty while the other survives.
 */
#include "platform/foundation/Locale.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace pf {

std::string environmentLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

std::string localeWithoutCharset(std::string_view name) { return std::string(name.substr(0, name.find_first_of(".@"))); }

std::pair<std::string, std::string> localeLanguageAndCountry(std::string_view locale) {
    const std::string name = localeWithoutCharset(locale);
    const size_t under = name.find('_');
    // Without an underscore the length is npos, so the whole name is the language.
    std::string language = name.substr(0, under);
    std::string country = under == std::string::npos ? std::string() : name.substr(under + 1);
    auto letters = [](const std::string& s) {
        return s.size() >= 2 && s.size() <= 3 &&
               std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalpha(c); });
    };
    // Names such as "C" (one letter) and "POSIX" (five) fail here and give an empty language.
    if (!letters(language)) language.clear();
    if (!letters(country)) country.clear();
    for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return {language, country};
}

}  // namespace pf
