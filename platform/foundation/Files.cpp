#include "platform/foundation/Files.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace pf {

// ----- path text --------------------------------------------------------------

namespace path {

namespace {

// Without trailing slashes, keeping a lone "/".
std::string_view stripTrailing(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}

// Collapses repeated slashes and drops a trailing one (a lone "/" stays).
std::string normalize(std::string_view p) {
    std::string out;
    out.reserve(p.size());
    for (char c : p) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

std::string lastPathComponent(std::string_view p) {
    std::string_view s = stripTrailing(p);
    if (s == "/") return "/";
    size_t slash = s.rfind('/');
    return std::string(slash == std::string_view::npos ? s : s.substr(slash + 1));
}

std::string pathExtension(std::string_view p) {
    std::string last = lastPathComponent(p);
    size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return last.substr(dot + 1);
}

std::string deletingPathExtension(std::string_view p) {
    std::string_view s = stripTrailing(p);
    size_t slash = s.rfind('/');
    size_t componentStart = slash == std::string_view::npos ? 0 : slash + 1;
    size_t dot = s.rfind('.');
    if (dot == std::string_view::npos || dot <= componentStart) return std::string(s);
    return std::string(s.substr(0, dot));
}

std::string deletingLastPathComponent(std::string_view p) {
    std::string_view s = stripTrailing(p);
    if (s.empty() || s == "/") return std::string(s);
    size_t slash = s.rfind('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    return std::string(stripTrailing(s.substr(0, slash)));
}

std::string appendingPathComponent(std::string_view p, std::string_view component) {
    if (p.empty()) return normalize(component);
    if (component.empty()) return normalize(p);
    std::string joined(p);
    joined += '/';
    joined.append(component);
    return normalize(joined);
}

std::string appendingPathExtension(std::string_view p, std::string_view extension) {
    std::string_view s = stripTrailing(p);
    if (s.empty() || s == "/" || extension.empty()) return std::string(s);
    std::string out(s);
    out += '.';
    out.append(extension);
    return out;
}

bool isAbsolute(std::string_view p) { return !p.empty() && p[0] == '/'; }

}  // namespace path

// ----- folders ------------------------------------------------------------------

namespace {

Error* posixError(int err, const std::string& what, const std::string& path) {
    std::string text = what + " \"" + path + "\": " + std::strerror(err);
    return Error::errorWithDescription(POSIXErrorDomain, err, text);
}

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
    return "/tmp";
}

// Said once a run: a data folder that cannot be made, is read-only or full
// fails every save alike.
void tellCannotSave(const std::string& why) {
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) logf("Files: the game cannot save: %s; it goes on without saving", why.c_str());
}

std::string ensureDirectory(const std::string& dir) {
    Error* error = nullptr;
    if (!createDirectories(dir, &error)) tellCannotSave(error->localizedDescription());
    return dir;
}

std::string dataDirectoryPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base = xdg && xdg[0] == '/' ? std::string(xdg) : homeDirectory() + "/.local/share";
    return path::appendingPathComponent(base, "kesklunge");
}

// A failed write of a file in the data folder that no retry would mend.
void noteFailedSave(int err, const std::string& path, const Error* error) {
    const bool lasting =
        err == ENOSPC || err == EDQUOT || err == EROFS || err == EACCES || err == EPERM || err == ENOTDIR;
    if (lasting && path.starts_with(dataDirectoryPath() + "/")) tellCannotSave(error->localizedDescription());
}

}  // namespace

std::string dataDirectory() {
    std::string dir = dataDirectoryPath();
    const std::string base = path::deletingLastPathComponent(dir);
    // The folder holds the player's tokens and identifiers: its owner's alone.
    if (!fileExists(dir) && createDirectories(base)) ::mkdir(dir.c_str(), 0700);
    return ensureDirectory(dir);
}

std::string documentsDirectory() { return ensureDirectory(dataDirectory() + "/Documents"); }

std::string cachesDirectory() { return ensureDirectory(dataDirectory() + "/Caches"); }

std::string libraryDirectory() { return ensureDirectory(dataDirectory() + "/Library"); }

// ----- files ----------------------------------------------------------------------

bool fileExists(const std::string& path, bool* isDirectory) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

long long fileSize(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

Data* readFile(const std::string& path, Error** error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, posixError(errno, "cannot open", path));
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        setError(error, posixError(EISDIR, "cannot read", path));
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            setError(error, posixError(err, "cannot read", path));
            return nullptr;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    return autoreleased<Data>(std::move(bytes));
}

namespace {

constexpr std::string_view kTemporaryMarker = ".tmp.";
constexpr size_t kTemporaryTagLength = 6;
constexpr std::string_view kTagLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string randomTag() {
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
    std::string tag(kTemporaryTagLength, 'x');
    for (char& c : tag) c = kTagLetters[random() % kTagLetters.size()];
    return tag;
}

// A new, locked temporary file beside `target`: its descriptor, or -1 with errno set.
int createTemporaryFile(const std::string& target, FileAccess access, std::string* tmp) {
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tmp = temporaryPathBeside(target);
        int fd = ::open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd >= 0) ::flock(fd, LOCK_EX);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// Removes a temporary file unless a live writer holds its lock.
void removeIfAbandoned(const std::string& victim) {
    int fd = ::open(victim.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(victim.c_str()) == 0)
        logf("removed a temporary file left by an unfinished save: %s", victim.c_str());
    ::close(fd);
}

// Writes all of it; false with errno set.
bool writeAll(int fd, const uint8_t* p, size_t left) {
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void syncFolderOf(const std::string& path) {
    std::string dir = path::deletingLastPathComponent(path);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Streams `from` into a temporary file beside `to` and renames it over `to`.
bool copyIntoPlace(const std::string& from, const std::string& to, Error** error) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setError(error, posixError(errno, "cannot move", from));
        return false;
    }
    struct stat st;
    const bool ownerOnly = ::fstat(in, &st) == 0 && (st.st_mode & 077) == 0;
    std::string tmp;
    int out = createTemporaryFile(to, ownerOnly ? FileAccess::OwnerOnly : FileAccess::Shared, &tmp);
    int err = out < 0 ? errno : 0;
    uint8_t buf[65536];
    while (!err) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) err = errno;
            break;
        }
        if (!writeAll(out, buf, static_cast<size_t>(n))) err = errno;
    }
    ::close(in);
    if (!err && ::fsync(out) != 0) err = errno;
    if (!err && ::rename(tmp.c_str(), to.c_str()) != 0) err = errno;
    if (out >= 0) ::close(out);
    if (err) {
        if (out >= 0) ::unlink(tmp.c_str());
        setError(error, posixError(err, "cannot move", from));
        return false;
    }
    syncFolderOf(to);
    ::unlink(from.c_str());
    return true;
}

}  // namespace

std::string temporaryPathBeside(const std::string& target) {
    return target + std::string(kTemporaryMarker) + randomTag();
}

bool isTemporaryFileName(std::string_view name) {
    const size_t suffix = kTemporaryMarker.size() + kTemporaryTagLength;
    if (name.size() <= suffix || name.find('/') != std::string_view::npos) return false;
    if (name.substr(name.size() - suffix, kTemporaryMarker.size()) != kTemporaryMarker) return false;
    return name.substr(name.size() - kTemporaryTagLength).find_first_not_of(kTagLetters) == std::string_view::npos;
}

bool forEachLineOfFile(const std::string& path, const std::function<void(const std::string&)>& line) {
    removeStaleTemporaryFiles(path);
    Data* data = readFile(path);
    if (!data) return false;
    const char* p = reinterpret_cast<const char*>(data->bytes());
    const char* end = p + data->length();
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!eol) eol = end;
        line(std::string(p, eol));
        p = eol + 1;
    }
    return true;
}

bool isPlainWord(const std::string& s) {
    if (s.empty() || s.size() >= 200) return false;
    for (unsigned char c : s)
        if (c <= ' ' || c >= 0x7f) return false;
    return true;
}

void removeStaleTemporaryFiles(const std::string& path) {
    const std::string dir = path::deletingLastPathComponent(path);
    const std::string prefix = path::lastPathComponent(path) + std::string(kTemporaryMarker);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (name.size() != prefix.size() + kTemporaryTagLength || !name.starts_with(prefix) ||
            !isTemporaryFileName(name))
            continue;
        removeIfAbandoned(path::appendingPathComponent(dir, name));
    }
    ::closedir(d);
}

void removeStaleTemporaryFilesIn(const std::string& folder) {
    // Deep enough for every folder the game makes; a deeper tree is not walked.
    std::vector<std::pair<std::string, int>> pending{{folder, 0}};
    while (!pending.empty()) {
        auto [dir, depth] = pending.back();
        pending.pop_back();
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = ::readdir(d)) {
            std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;
            std::string child = path::appendingPathComponent(dir, name);
            struct stat st;
            if (::lstat(child.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (depth < 16) pending.emplace_back(std::move(child), depth + 1);
            } else if (S_ISREG(st.st_mode) && isTemporaryFileName(name)) {
                removeIfAbandoned(child);
            }
        }
        ::closedir(d);
    }
}

bool writeFileAtomically(const std::string& path, const void* bytes, size_t length, Error** error, FileAccess access) {
    std::string tmp;
    int fd = createTemporaryFile(path, access, &tmp);
    if (fd < 0) {
        const int err = errno;
        Error* failure = posixError(err, "cannot create a temporary file for", path);
        noteFailedSave(err, path, failure);
        setError(error, failure);
        return false;
    }
    // The lock on the temporary file holds until it is renamed into place.
    auto fail = [&](int err, const char* what) {
        ::unlink(tmp.c_str());
        ::close(fd);
        Error* failure = posixError(err, what, path);
        noteFailedSave(err, path, failure);
        setError(error, failure);
        return false;
    };
    if (!writeAll(fd, static_cast<const uint8_t*>(bytes), bytes ? length : 0)) return fail(errno, "cannot write");
    if (::fsync(fd) != 0) return fail(errno, "cannot flush");
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno, "cannot replace");
    ::close(fd);
    // Make the rename itself durable.
    syncFolderOf(path);
    return true;
}

bool writeFileAtomically(const std::string& path, const Data* data, Error** error, FileAccess access) {
    return writeFileAtomically(path, data ? data->bytes() : nullptr, data ? data->length() : 0, error, access);
}

bool removeFile(const std::string& path, Error** error) {
    if (std::remove(path.c_str()) != 0) {
        setError(error, posixError(errno, "cannot remove", path));
        return false;
    }
    return true;
}

bool moveFile(const std::string& from, const std::string& to, Error** error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno == EXDEV) return copyIntoPlace(from, to, error);
    setError(error, posixError(errno, "cannot move", from));
    return false;
}

bool createDirectories(const std::string& path, Error** error) {
    if (path.empty()) {
        setError(error, posixError(ENOENT, "cannot create directory", path));
        return false;
    }
    bool isDir = false;
    if (fileExists(path, &isDir)) {
        if (isDir) return true;
        setError(error, posixError(ENOTDIR, "cannot create directory", path));
        return false;
    }
    std::string parent = path::deletingLastPathComponent(path);
    if (!parent.empty() && parent != path && !createDirectories(parent, error)) return false;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        setError(error, posixError(errno, "cannot create directory", path));
        return false;
    }
    if (!fileExists(path, &isDir) || !isDir) {
        setError(error, posixError(ENOTDIR, "cannot create directory", path));
        return false;
    }
    return true;
}

}  // namespace pf
