/*
 * Gathers the places where sound could come out and tests them with nothing more than environment,
 * file and directory reads; no sound library is called and no socket is connected to.
 * ofThisMachine turns the process environment into a SoundOutputPlaces, and the two questions
 * below work on that struct alone, so they can be asked of made-up paths too. A file or directory
 * that cannot be opened counts as holding nothing.
 */
#include "platform/audio/SoundOutputProbe.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace pf {

namespace {

// An unset variable and one set to nothing both come back as "", so callers test only for empty.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool exists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// A line "drivers = LIST" with a list, not commented out.
bool namesDrivers(const std::string& config) {
    std::ifstream in(config);
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        // A prefix test that also copes with shorter lines. A commented line fails here because
        // its first character is the comment sign.
        if (line.compare(0, 7, "drivers") != 0) continue;
        const std::string rest = trimmed(line.substr(7));
        // "drivers = pulse" leaves "= pulse" and passes; "drivers =" has no list, and a longer key
        // such as "drivers-x = 1" leaves "-x = 1", so neither counts.
        if (!rest.empty() && rest[0] == '=' && !trimmed(rest.substr(1)).empty()) return true;
    }
    return false;
}

// ALSA's card list has a line per card that starts with its number; without
// one it says "--- no soundcards ---".
bool listsACard(const std::string& cardList) {
    std::ifstream in(cardList);
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trimmed(line);
        if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) return true;
    }
    return false;
}

// A playback node "pcmC<card>D<device>p".
bool hasPlaybackNode(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        // "pcmC0D0p" matches, while the capture node "pcmC0D0c" does not. The loop runs on after a
        // match, so closedir is reached on every path.
        if (name.compare(0, 4, "pcmC") == 0 && name.back() == 'p') found = true;
    }
    ::closedir(d);
    return found;
}

}  // namespace

SoundOutputPlaces SoundOutputPlaces::ofThisMachine() {
    SoundOutputPlaces p;
    const std::string home = env("HOME");
    std::string runtime = env("XDG_RUNTIME_DIR");
    // For user id 1000 this gives "/run/user/1000".
    if (runtime.empty()) runtime = "/run/user/" + std::to_string(::getuid());
    p.serverSockets = {runtime + "/pulse/native", runtime + "/pipewire-0", "/run/pulse/native"};
    p.serverNamed = !env("PULSE_SERVER").empty() || !env("PIPEWIRE_REMOTE").empty();
    p.soundConfigs = {"/etc/asound.conf"};
    // Without HOME the per-user files are left out; otherwise the path would become "/.asoundrc"
    // at the root.
    if (!home.empty()) p.soundConfigs.push_back(home + "/.asoundrc");
    std::string configHome = env("XDG_CONFIG_HOME");
    if (configHome.empty() && !home.empty()) configHome = home + "/.config";
    p.openalConfigs = {"/etc/openal/alsoft.conf", "/etc/xdg/alsoft.conf"};
    if (!configHome.empty()) p.openalConfigs.push_back(configHome + "/alsoft.conf");
    if (!home.empty()) p.openalConfigs.push_back(home + "/.alsoftrc");
    if (const std::string conf = env("ALSOFT_CONF"); !conf.empty()) p.openalConfigs.push_back(conf);
    p.openalDrivers = env("ALSOFT_DRIVERS");
    return p;
}

bool soundOutputsChosen(const SoundOutputPlaces& places) {
    // A value of only white space is no choice.
    if (!trimmed(places.openalDrivers).empty()) return true;
    for (const std::string& config : places.openalConfigs)
        if (namesDrivers(config)) return true;
    return false;
}

bool soundOutputFound(const SoundOutputPlaces& places) {
    if (places.serverNamed || listsACard(places.cardList) || hasPlaybackNode(places.deviceDir) ||
        exists(places.ossDevice))
        return true;
    // Existence is enough here: the contents are not read.
    for (const std::string& path : places.soundConfigs)
        if (exists(path)) return true;
    for (const std::string& path : places.serverSockets)
        if (exists(path)) return true;
    return false;
}

}  // namespace pf
