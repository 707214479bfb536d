#include "platform/ui/web/MediaPlugins.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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

// What else the framework reads that would widen what a page's process loads
// or prefers; each goes, so that the framework does as it does by default.
constexpr const char* kClearedVariables[] = {
    // "no" trusts the registry as found: plugins of any folder it names load.
    "GST_REGISTRY_UPDATE",
    // The program that reads each plugin for the registry, and says where
    // its file is.
    "GST_PLUGIN_SCANNER_1_0", "GST_PLUGIN_SCANNER",
    // Ranks: a plugin's source ranked above the engine's own loader would
    // fetch http(s) itself, around the gate.
    "GST_PLUGIN_FEATURE_RANK"};

constexpr const char* kFolderName = "MediaPlugins";
constexpr const char* kRegistryName = "MediaPlugins.registry";
// Held, shared, by every running instance of the game for its whole run.
constexpr const char* kInstancesLockName = "MediaPlugins.lock";
// The framework writes its registry to "<registry>.tmpXXXXXX", then renames it.
constexpr std::string_view kRegistryTemporaryMarker = ".tmp";
constexpr size_t kRegistryTemporaryTagLength = 6;

struct Confinement {
    bool asked = false;
    std::optional<std::string> systemPath;  // as it was before, when set
    std::string folder;                     // of the links
    int instancesLock = -1;                 // open for the whole run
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

// The process that makes the link temporary `name`; 0 when it is none.
long linkMaker(std::string_view name) {
    if (!name.ends_with(kTemporarySuffix)) return 0;
    const std::string stem(name.substr(0, name.size() - kTemporarySuffix.size()));
    const size_t dot = stem.rfind('.');
    char* end = nullptr;
    const long pid = dot == std::string::npos ? 0 : std::strtol(stem.c_str() + dot + 1, &end, 10);
    return pid > 0 && *end == '\0' ? pid : 0;
}

// Whether `name` is a temporary of another process still running.
bool linkInTheMaking(const std::string& name) {
    const long pid = linkMaker(name);
    return pid > 0 && pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

bool isRegistryTemporary(std::string_view name) {
    const std::string_view prefix = kRegistryName;
    if (name.size() != prefix.size() + kRegistryTemporaryMarker.size() + kRegistryTemporaryTagLength ||
        !name.starts_with(prefix) ||
        name.substr(prefix.size(), kRegistryTemporaryMarker.size()) != kRegistryTemporaryMarker)
        return false;
    for (const char c : name.substr(name.size() - kRegistryTemporaryTagLength))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Instances of the game hold a shared lock on one byte of the instances' lock
// file for their whole run (an open file description's lock, gone with the
// process however it ends). No instance ever takes it exclusively, so taking
// it never waits.
int registerInstance(const std::string& caches) {
    const std::string path = path::appendingPathComponent(caches, kInstancesLockName);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct flock shared = {};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    shared.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &shared) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether an instance other than the one holding `lock` runs (or cannot tell).
bool anotherInstanceRuns(int lock) {
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_len = 1;
    return ::fcntl(lock, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

// A temporary found in a folder (open at `folder`), by name and file.
struct Leftover {
    int folder;
    std::string name;
    ino_t file;
};

// Adds the entries of the folder open at `folder` that `named` accepts and
// that are no folders.
void listLeftovers(int folder, bool (*named)(std::string_view), std::vector<Leftover>& found) {
    const int listing = folder >= 0 ? ::dup(folder) : -1;
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        struct stat st;
        if (named(e->d_name) && ::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            found.push_back({folder, e->d_name, st.st_ino});
    }
    ::closedir(dir);
}

// Removes the registry and link temporaries that a run killed before its
// rename left behind. The files are listed first, then removed only when no
// other instance runs: an instance that wrote any of them had its lock before.
// An instance starting meanwhile makes its own after the listing.
void removeLeftovers(int lock, const std::string& caches, const std::string& folder) {
    const int cachesFd = ::open(caches.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folderFd = folder.empty() ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::vector<Leftover> leftovers;
    listLeftovers(cachesFd, isRegistryTemporary, leftovers);
    listLeftovers(
        folderFd, [](std::string_view name) { return linkMaker(name) > 0; }, leftovers);
    int removed = 0;
    if (!leftovers.empty() && !anotherInstanceRuns(lock))
        for (const Leftover& l : leftovers) {
            struct stat st;
            if (::fstatat(l.folder, l.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == l.file &&
                ::unlinkat(l.folder, l.name.c_str(), 0) == 0)
                ++removed;
        }
    if (removed > 0)
        logf("WebView: removed %d temporary files of the media plugins left by an unfinished run", removed);
    if (cachesFd >= 0) ::close(cachesFd);
    if (folderFd >= 0) ::close(folderFd);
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
    c.folder = path::appendingPathComponent(caches, kFolderName);
    // The framework splits its folders at colons: with one in the path, it
    // gets no plugins at all (and pages no sound or video).
    if (c.folder.find(':') != std::string::npos) {
        logf("WebView: pages play no sound or video: the media plugins' folder %s holds a colon", c.folder.c_str());
        c.folder.clear();
    }
    ::setenv(kSystemPath, c.folder.c_str(), 1);
    // Set and empty, so that the unversioned GST_PLUGIN_PATH is not read either.
    ::setenv("GST_PLUGIN_PATH_1_0", "", 1);
    ::setenv("GST_REGISTRY_1_0", path::appendingPathComponent(caches, kRegistryName).c_str(), 1);
    for (const char* variable : kClearedVariables) ::unsetenv(variable);
    c.instancesLock = registerInstance(caches);
    if (c.instancesLock >= 0) removeLeftovers(c.instancesLock, caches, c.folder);
    c.asked = true;
}

bool linkMediaPlugins() {
    const Confinement& c = confinement();
    if (!c.asked) return true;
    if (c.folder.empty()) return false;  // said at the confinement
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
        return false;
    }
    // Whoever put it there, what is not wanted goes; what stays keeps media off.
    std::string stays, why;
    std::vector<std::string> present;
    if (DIR* dir = ::opendir(c.folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) present.emplace_back(e->d_name);
        ::closedir(dir);
    } else {
        stays = c.folder;
        why = std::strerror(errno);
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
        if (failed && failed != std::errc::no_such_file_or_directory && stays.empty()) {
            stays = name;
            why = failed.message();
        }
    }
    std::string unlinked;
    int linkError = 0;
    for (const auto& [name, file] : wanted) {
        const std::string link = path::appendingPathComponent(c.folder, name);
        if (placeLink(link, file)) continue;
        const int error = errno;
        struct stat st;
        if (::lstat(link.c_str(), &st) == 0) {  // the one it would have replaced
            if (stays.empty()) {
                stays = name;
                why = std::strerror(error);
            }
        } else {
            unlinked += (unlinked.empty() ? "" : ", ") + name;
            linkError = error;
        }
    }
    if (!stays.empty()) {
        logf("WebView: pages play no sound or video: the media plugins' folder %s keeps what it may not hold (%s: %s)",
             c.folder.c_str(), stays.c_str(), why.c_str());
        return false;
    }
    if (!unlinked.empty())
        logf("WebView: pages play without the media plugins %s: they could not be linked (%s)", unlinked.c_str(),
             std::strerror(linkError));
    return true;
}

}  // namespace pf
