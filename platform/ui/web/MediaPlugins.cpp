#include "platform/ui/web/MediaPlugins.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

namespace pf {

namespace {

// The plugins pages may use, by name (the file "libgst<name>.so"): each
// demuxes, decodes, converts or plays. None posts a redirect or reaches the
// network; their URL sources (the core elements' file, fd and data, gio's
// file) open only what the player is handed, and the engine hands it http,
// https, blob and data alone. Left out among others: isomp4 (its demuxer
// sends the player on to a reference movie's locations), soup, rtsp, udp,
// tcp, rtp, rtpmanager and adaptivedemux2 (sockets and playlists of their
// own), multifile, debug and video4linux2 (files and devices by name).
constexpr const char* kAllowedPlugins[] = {
    "coreelements", "typefindfunctions", "playback", "app",
    // sound
    "audioconvert", "audioresample", "volume",
    "audiofx",  // scaletempo, for playback rates
    "autodetect", "pulseaudio", "alsa",
    // pictures (videoconvert and videoscale are one plugin from 1.22 on)
    "videoconvertscale", "videoconvert", "videoscale", "videofilter", "deinterlace", "opengl",
    // containers and codecs
    "ogg", "vorbis", "opus", "theora", "vpx", "matroska", "wavparse", "audioparsers", "mpg123", "flac",
    "id3demux",  // the ID3 tag before most MP3s
    // Web Audio: its decoding, from memory (giostreamsrc) to planes
    // (deinterleave); its output, from planes (audiointerleave)
    "gio", "interleave", "audiomixer"};

constexpr const char* kSystemPath = "GST_PLUGIN_SYSTEM_PATH_1_0";

struct Confinement {
    bool asked = false;
    std::optional<std::string> systemPath;  // as it was before, when set
    std::string folder;                     // of the links
};

Confinement& confinement() {
    static Confinement c;
    return c;
}

// The framework's own plugin folder: "gstreamer-1.0" beside its library, as
// the dynamic loader finds it; "" when it cannot be loaded.
std::string frameworkFolder() {
    // Left loaded: the web view starts the framework next.
    void* library = ::dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    link_map* map = nullptr;
    if (!library || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) return {};
    return path::appendingPathComponent(path::deletingLastPathComponent(map->l_name), "gstreamer-1.0");
}

std::vector<std::string> sourceFolders(const Confinement& c) {
    if (!c.systemPath) {
        std::string own = frameworkFolder();
        return own.empty() ? std::vector<std::string>{} : std::vector<std::string>{own};
    }
    std::vector<std::string> folders;
    std::string_view rest = *c.systemPath;
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        if (const std::string_view folder = rest.substr(0, colon); !folder.empty()) folders.emplace_back(folder);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return folders;
}

std::string linkTarget(const std::string& link) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n > 0 && size_t(n) < sizeof target ? std::string(target, size_t(n)) : std::string();
}

// A link is made under a temporary name that the framework ignores (it
// loads "*.so" alone), "<name>.<process id>.new", then renamed into place.
constexpr std::string_view kTemporarySuffix = ".new";

// Whether `name` is a temporary of another process still running.
bool linkInTheMaking(const std::string& name) {
    if (!name.ends_with(kTemporarySuffix)) return false;
    const std::string stem = name.substr(0, name.size() - kTemporarySuffix.size());
    const size_t dot = stem.rfind('.');
    char* end = nullptr;
    const long pid = dot == std::string::npos ? 0 : std::strtol(stem.c_str() + dot + 1, &end, 10);
    return pid > 0 && *end == '\0' && pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Puts a link to `target` at `link` in one step; false with errno set.
bool placeLink(const std::string& link, const std::string& target) {
    const std::string temporary = link + "." + std::to_string(::getpid()) + std::string(kTemporarySuffix);
    // ENOENT: another instance took the temporary for a leftover and removed
    // it (seen from another process namespace, its process id names none).
    for (int attempt = 0; attempt < 3; ++attempt) {
        ::unlink(temporary.c_str());
        if (::symlink(target.c_str(), temporary.c_str()) != 0) return false;
        if (::rename(temporary.c_str(), link.c_str()) == 0) return true;
        if (errno != ENOENT) break;
    }
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
}

}  // namespace

void confineMediaPlugins() {
    Confinement& c = confinement();
    if (c.asked) return;
    // The framework reads the unversioned variable where the versioned one is unset.
    const char* system = std::getenv(kSystemPath);
    if (!system) system = std::getenv("GST_PLUGIN_SYSTEM_PATH");
    if (system) c.systemPath = system;
    const std::string caches = cachesDirectory();
    c.folder = path::appendingPathComponent(caches, "MediaPlugins");
    // The framework splits its folders at colons: with one in the path, it
    // gets no plugins at all (and pages no sound or video).
    if (c.folder.find(':') != std::string::npos) {
        logf("WebView: pages play no sound or video: the media plugins' folder %s holds a colon", c.folder.c_str());
        c.folder.clear();
    }
    ::setenv(kSystemPath, c.folder.c_str(), 1);
    // Set and empty, so that the unversioned GST_PLUGIN_PATH is not read either.
    ::setenv("GST_PLUGIN_PATH_1_0", "", 1);
    ::setenv("GST_REGISTRY_1_0", path::appendingPathComponent(caches, "MediaPlugins.registry").c_str(), 1);
    c.asked = true;
}

void linkMediaPlugins() {
    const Confinement& c = confinement();
    if (!c.asked || c.folder.empty()) return;
    // Each link names the plugin's file itself, so that links made from
    // another instance's folder of links lead to the files too.
    std::map<std::string, std::string> wanted;  // link name -> file
    for (const std::string& folder : sourceFolders(c))
        for (const char* plugin : kAllowedPlugins) {
            const std::string name = std::string("libgst") + plugin + ".so";
            char file[PATH_MAX];
            struct stat st;
            if (!wanted.count(name) && ::realpath(path::appendingPathComponent(folder, name).c_str(), file) &&
                ::stat(file, &st) == 0 && S_ISREG(st.st_mode))
                wanted[name] = file;
        }
    // The folder is the game's own, never one a link leads to.
    struct stat own;
    if (::lstat(c.folder.c_str(), &own) == 0 && !S_ISDIR(own.st_mode)) ::unlink(c.folder.c_str());
    Error* error = nullptr;
    if (!createDirectories(c.folder, &error)) {
        logf("WebView: pages play no sound or video: no folder for the media plugins (%s)",
             error->localizedDescription().c_str());
        return;
    }
    // Whoever put it there, what is not wanted goes.
    std::vector<std::string> present;
    if (DIR* dir = ::opendir(c.folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) present.emplace_back(e->d_name);
        ::closedir(dir);
    }
    for (const std::string& name : present) {
        const std::string entry = path::appendingPathComponent(c.folder, name);
        struct stat st;
        const bool folder = ::lstat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        auto it = wanted.find(name);
        if (it != wanted.end() && !folder) {
            // A link to another file is replaced below, in one step.
            if (linkTarget(entry) == it->second) wanted.erase(it);
            continue;
        }
        if (linkInTheMaking(name)) continue;
        // (A folder too: the framework would search it.)
        std::error_code failed;
        std::filesystem::remove_all(entry, failed);
        if (failed && failed != std::errc::no_such_file_or_directory)
            logf("WebView: %s could not be removed from the media plugins (%s)", name.c_str(),
                 failed.message().c_str());
    }
    for (const auto& [name, file] : wanted)
        if (!placeLink(path::appendingPathComponent(c.folder, name), file))
            logf("WebView: pages play without the media plugin %s: it could not be linked (%s)", name.c_str(),
                 std::strerror(errno));
}

}  // namespace pf
