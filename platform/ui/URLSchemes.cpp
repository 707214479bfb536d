/*
 * Decides from a URL's scheme whether it can be opened, using two fixed web schemes and a
 * replaceable list. The list is shared between threads under gMutex and holds lower-case names, so
 * a lookup lowers the URL's scheme and then compares exactly.
 */
#include "platform/ui/URLSchemes.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace pf {

namespace {

std::mutex gMutex;
std::vector<std::string> gSchemes;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool legalScheme(std::string_view s) {
    // The first character must be a letter, so "1a:x" and ":x" are refused. The cast matters
    // because ctype calls are undefined for negative char values.
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

bool canOpenURL(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || !legalScheme(url.substr(0, colon))) return false;
    const std::string scheme = lower(url.substr(0, colon));
    if (scheme == "http" || scheme == "https") return true;
    std::lock_guard lock(gMutex);
    return std::find(gSchemes.begin(), gSchemes.end(), scheme) != gSchemes.end();
}

void setInstalledURLSchemes(std::vector<std::string> schemes) {
    for (std::string& s : schemes) s = lower(s);
    std::lock_guard lock(gMutex);
    gSchemes = std::move(schemes);
}

std::vector<std::string> installedURLSchemes() {
    std::lock_guard lock(gMutex);
    return gSchemes;
}

}  // namespace pf
