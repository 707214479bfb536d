/*
 * Handles path text, the data folders, and the reading and writing of files. A save goes through
 * LockedFile: createBeside makes a locked temporary file next to the target, write fills it, and
 * commit flushes it and renames it over the target, so the old content stays until the new is
 * complete. The lock tells a live writer from a leftover, and the sweep functions remove temporary
 * files that nobody has locked. Failures come back as false, null or -1, with an Error for callers
 * that pass a place for it.
 */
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
#include <utility>

namespace pf {

// ----- path text --------------------------------------------------------------

namespace path {

namespace {

// Without trailing slashes, keeping a lone "/".
std::string_view stripTrailing(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    // A view into the caller's text, valid as long as that text is.
    return p;
}

// Collapses repeated slashes and drops a trailing one (a lone "/" stays).
std::string normalize(std::string_view p) {
    // For example, //a///b/ becomes /a/b.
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

// Trailing slashes do not count: /a/b/ gives b. The root gives / and an empty path gives an empty
// string.
std::string lastPathComponent(std::string_view p) {
    std::string_view s = stripTrailing(p);
    if (s == "/") return "/";
    size_t slash = s.rfind('/');
    return std::string(slash == std::string_view::npos ? s : s.substr(slash + 1));
}

std::string pathExtension(std::string_view p) {
    std::string last = lastPathComponent(p);
    size_t dot = last.rfind('.');
    // A dot at position 0 marks a hidden file and not an extension, so .profile has none. a.tar.gz
    // gives gz.
    if (dot == std::string::npos || dot == 0) return "";
    return last.substr(dot + 1);
}

std::string deletingPathExtension(std::string_view p) {
    std::string_view s = stripTrailing(p);
    size_t slash = s.rfind('/');
    size_t componentStart = slash == std::string_view::npos ? 0 : slash + 1;
    size_t dot = s.rfind('.');
    // The dot must lie inside the last component and not start it. In /a.b/c the dot is at 2 and
    // the component starts at 5, so the path stays; in /a/b.c they are 4 and 3, which gives /a/b.
    if (dot == std::string_view::npos || dot <= componentStart) return std::string(s);
    return std::string(s.substr(0, dot));
}

// Gives an empty string for a bare name such as a, which callers here take as the current folder,
// and / for /a.
std::string deletingLastPathComponent(std::string_view p) {
    std::string_view s = stripTrailing(p);
    if (s.empty() || s == "/") return std::string(s);
    size_t slash = s.rfind('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    // Stripped again because a doubled slash leaves one behind: a//b is cut to a/ and then to a.
    return std::string(stripTrailing(s.substr(0, slash)));
}

// A leading slash in component does not restart at the root: /a with /b gives /a/b.
std::string appendingPathComponent(std::string_view p, std::string_view component) {
    if (p.empty()) return normalize(component);
    if (component.empty()) return normalize(p);
    std::string joined(p);
    joined += '/';
    joined.append(component);
    return normalize(joined);
}

// The extension goes onto the name even if the path ends in a slash: a/ with txt gives a.txt. An
// empty path and the root have no name to extend and come back without it.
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

// "<what> "<path>": <reason>", the reason by default the errno's own text.
Error* posixError(int err, const std::string& what, const std::string& path, const char* reason = nullptr) {
    std::string text = what + " \"" + path + "\": " + (reason ? reason : std::strerror(err));
    return Error::errorWithDescription(POSIXErrorDomain, err, text);
}

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    // A relative HOME is passed over, since it would make the data folder depend on the current
    // directory.
    if (home && home[0] == '/') return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    // A result of 0 with found still null means the user has no entry. The name points into buf,
    // and returning a std::string copies it before buf goes.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
    return "/tmp";
}

// Said once a run: a data folder that cannot be made, is read-only or full
// fails every save alike.
void tellCannotSave(const std::string& why) {
    static std::atomic<bool> told{false};
    // The exchange lets one caller through even if several threads fail at once.
    if (!told.exchange(true)) logf("Files: the game cannot save: %s; it goes on without saving", why.c_str());
}

std::string ensureDirectory(const std::string& dir) {
    Error* error = nullptr;
    // Relies on createDirectories setting the error whenever it returns false. The path is
    // returned even then, and later opens in it report their own failure.
    if (!createDirectories(dir, &error)) tellCannotSave(error->localizedDescription());
    return dir;
}

std::string dataDirectoryPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of the default under the home directory.
    std::string base = xdg && xdg[0] == '/' ? std::string(xdg) : homeDirectory() + "/.local/share";
    return path::appendingPathComponent(base, "kesklunge");
}

// A failed write of a file in the data folder that no retry would mend.
void noteFailedSave(int err, const std::string& path, const Error* error) {
    const bool lasting =
        err == ENOSPC || err == EDQUOT || err == EROFS || err == EACCES || err == EPERM || err == ENOTDIR;
    // The added slash stops a neighbouring folder from matching: with the data folder /d/x, the
    // file /d/xy/f is not inside it.
    if (lasting && path.starts_with(dataDirectoryPath() + "/")) tellCannotSave(error->localizedDescription());
}

}  // namespace

std::string dataDirectory() {
    // The folder itself is made by a separate mkdir with mode 0700, because createDirectories
    // would use 0755; it makes just the parents. The mode of a folder that already exists is not
    // changed.
    std::string dir = dataDirectoryPath();
    const std::string base = path::deletingLastPathComponent(dir);
    // The folder holds the player's tokens and identifiers: its owner's alone.
    if (!fileExists(dir) && createDirectories(base)) ::mkdir(dir.c_str(), 0700);
    // Also covers a failed mkdir above: it tries once more and reports what went wrong.
    return ensureDirectory(dir);
}

std::string documentsDirectory() { return ensureDirectory(dataDirectory() + "/Documents"); }

std::string cachesDirectory() { return ensureDirectory(dataDirectory() + "/Caches"); }

std::string libraryDirectory() { return ensureDirectory(dataDirectory() + "/Library"); }

// ----- files ----------------------------------------------------------------------

bool fileExists(const std::string& path, bool* isDirectory) {
    struct stat st;
    // stat follows links, so a link to nothing counts as missing. On false, isDirectory is left
    // untouched.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

// Returns -1 for whatever is not a regular file, directories included, so 0 means an existing
// empty file.
long long fileSize(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

// Returns a descriptor for a regular file, which the caller must close, or -1. The type is checked
// on the open descriptor and not on the path, so the file tested is the file read even if the name
// changes hands meanwhile.
int openFileForReading(const std::string& path, Error** error) {
    // Without O_NONBLOCK a FIFO would wait here for a writer; with O_NOCTTY a
    // terminal does not become the process's controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    int err = 0;
    if (fd < 0) {
        // ENXIO: the kernel's own refusal of a socket.
        if (errno != ENXIO) {
            if (error) setError(error, posixError(errno, "cannot open", path));
            return -1;
        }
        err = ENXIO;
    } else {
        // A directory opens without complaint for reading and would fail at the first read, so it
        // is refused here. For a regular file O_NONBLOCK is then cleared, as it was needed just
        // for the open.
        struct stat st;
        if (::fstat(fd, &st) != 0)
            err = errno;
        else if (S_ISDIR(st.st_mode))
            err = EISDIR;
        else if (!S_ISREG(st.st_mode))
            err = ENXIO;
        else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            err = errno;
        if (err == 0) return fd;
        ::close(fd);
    }
    // Built only when asked for: some readers run where no autorelease pool is.
    if (error) setError(error, posixError(err, "cannot read", path, err == ENXIO ? "not a regular file" : nullptr));
    return -1;
}

// On success the stream owns the descriptor and fclose closes it. If fdopen fails the descriptor
// is still ours to close, with errno saved first because close may change it.
std::FILE* openFileStreamForReading(const std::string& path, Error** error) {
    const int fd = openFileForReading(path, error);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        if (error) setError(error, posixError(err, "cannot open", path));
    }
    return f;
}

// An empty file gives an empty Data and not null, so null means failure. The result is
// autoreleased.
Data* readFile(const std::string& path, Error** error) {
    const int fd = openFileForReading(path, error);
    if (fd < 0) return nullptr;
    std::vector<uint8_t> bytes;
    struct stat st;
    // The size is a hint that saves reallocations. The loop reads until the end, so a file that
    // grew or reports size 0 is still read in full.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal interrupted the call before it read anything; the read is simply repeated.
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
    // One generator a thread, so no lock is needed. Mixing in the process id helps keep two
    // processes from drawing the same tags.
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
    std::string tag(kTemporaryTagLength, 'x');
    for (char& c : tag) c = kTagLetters[random() % kTagLetters.size()];
    return tag;
}

// The process's umask narrows 0666 further, so Shared usually ends up as 0644.
mode_t modeFor(FileAccess access) { return access == FileAccess::OwnerOnly ? 0600 : 0666; }

// Whether `path` still names the file open at `fd`.
bool namesFile(const std::string& path, int fd) {
    // Device and inode together identify a file. lstat is used so that a link put in its place
    // does not count as the file itself.
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Makes `path` a new file that is locked before it has its name: an unnamed
// file in its folder, locked, then linked in. Where the file system has no
// unnamed files (or /proc is missing) it is created, then locked, and made
// again should a sweep have taken it in between. The descriptor, or -1 with
// errno set (EEXIST when `path` exists).
int createLocked(const std::string& path, mode_t mode) {
    // An empty folder means a path relative to the current directory, hence the dot below.
    const std::string dir = path::deletingLastPathComponent(path);
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
        ::flock(fd, LOCK_EX);
        char proc[40];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        // Unlike a rename, linkat does not replace an existing file but fails with EEXIST, so no
        // other writer's file is lost. Following the link under /proc reaches the unnamed file.
        if (::linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
        const int err = errno;
        ::close(fd);
        errno = err;
        // ENOENT points to a missing /proc, since the folder itself has just been opened; the loop
        // below does without it.
        if (err != ENOENT) return -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        // Errors such as a missing folder or a lack of permission would stop the named way as
        // well.
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) return -1;
        // Between open and flock the file has a name but no lock, so a sweep may remove it. The
        // lock would then be on a file nobody can find, and the loop makes a new one.
        if (::flock(fd, LOCK_EX) == 0 && namesFile(path, fd)) return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// Removes a temporary file unless a live writer holds its lock.
void removeIfAbandoned(const std::string& victim) {
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a FIFO of that name from blocking the sweep.
    int fd = ::open(victim.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    // The order matters: the lock comes first, without waiting, and then the name is checked
    // again, so that unlink does not hit a newer file. A writer's lock ends with its process,
    // which is why a leftover of a crash can be locked here.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && namesFile(victim, fd) &&
        ::unlink(victim.c_str()) == 0)
        logf("removed a temporary file left by an unfinished save: %s", victim.c_str());
    ::close(fd);
}

// Writes all of it; false with errno set.
bool writeAll(int fd, const uint8_t* p, size_t left) {
    // write may take less than asked: if 4 of 10 bytes go out, the next round starts at byte 4
    // with 6 left. With left at 0 nothing is written and p may be null.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Flushes the folder entry, as syncing a file does not cover its name. Failure is not reported.
void syncFolderOf(const std::string& path) {
    std::string dir = path::deletingLastPathComponent(path);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace

std::string temporaryPathBeside(const std::string& target) {
    // Placed in the target's own folder because rename cannot cross file systems. save.dat gives a
    // name like save.dat.tmp.Ab3xYz.
    return target + std::string(kTemporaryMarker) + randomTag();
}

bool isTemporaryFileName(std::string_view name) {
    // Marker and tag take 5 + 6 = 11 characters. A name must be longer than that, so that
    // something is left for the target's own name.
    const size_t suffix = kTemporaryMarker.size() + kTemporaryTagLength;
    if (name.size() <= suffix || name.find('/') != std::string_view::npos) return false;
    if (name.substr(name.size() - suffix, kTemporaryMarker.size()) != kTemporaryMarker) return false;
    return name.substr(name.size() - kTemporaryTagLength).find_first_not_of(kTagLetters) == std::string_view::npos;
}

// Calls line for each line without its newline; a carriage return stays in. A final newline adds
// no empty line, so a file of a, newline, b, newline gives two calls. Returns false if the file
// cannot be read.
bool forEachLineOfFile(const std::string& path, const std::function<void(const std::string&)>& line) {
    removeStaleTemporaryFiles(path);
    Data* data = readFile(path);
    if (!data) return false;
    const char* p = reinterpret_cast<const char*>(data->bytes());
    const char* end = p + data->length();
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        // The last line may lack a newline and then runs to the end of the data.
        if (!eol) eol = end;
        line(std::string(p, eol));
        p = eol + 1;
    }
    return true;
}

// Accepts 1 to 199 bytes of visible ASCII, from ! to ~, so spaces, control characters and UTF-8
// sequences are refused.
bool isPlainWord(const std::string& s) {
    if (s.empty() || s.size() >= 200) return false;
    for (unsigned char c : s)
        if (c <= ' ' || c >= 0x7f) return false;
    return true;
}

// Sweeps leftovers of this one target. For save.dat the prefix has 13 characters, so a match has
// exactly 19. The exact length keeps out temporary files of targets whose names merely begin the
// same way.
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
        // Copied out before pop_back, which destroys the element.
        auto [dir, depth] = pending.back();
        pending.pop_back();
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = ::readdir(d)) {
            std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;
            std::string child = path::appendingPathComponent(dir, name);
            struct stat st;
            // lstat does not follow links, so the walk stays inside the folder and cannot run in
            // circles.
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

// ----- locked files -----------------------------------------------------------------

LockedFile::~LockedFile() {
    // Closing gives up the lock but leaves the file on disk. A temporary file neither committed
    // nor discarded then counts as abandoned, and a later sweep can remove it.
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor that moved here.
LockedFile::LockedFile(LockedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), name_(std::move(other.name_)) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        name_ = std::move(other.name_);
    }
    return *this;
}

// Ends use of the file, returns false so that callers can return its result directly, and leaves
// err in errno. With remove set, the file is unlinked while its lock is still held.
bool LockedFile::fail(int err, const char* what, Error** error, bool remove) {
    if (remove && !path_.empty()) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (remove) path_.clear();
    setError(error, posixError(err, what, name_));
    // Set last, because unlink, close and building the error may each change it.
    errno = err;
    return false;
}

bool LockedFile::createBeside(const std::string& target, FileAccess access, Error** error) {
    *this = LockedFile();
    name_ = target;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = temporaryPathBeside(target);
        fd_ = createLocked(path_, modeFor(access));
        if (fd_ >= 0) return true;
        // EEXIST means the random name is taken, so another one is tried. Other errors would come
        // back with a new name too.
        if (errno != EEXIST) break;
    }
    const int err = errno;
    // This name may belong to another writer's file, so it is forgotten; otherwise a later
    // discard() would unlink it.
    path_.clear();
    return fail(err, "cannot create a temporary file for", error, false);
}

// Opens the real file for writing in place, under an exclusive lock. With append the file must
// exist; without it, a missing file is created and an existing one is emptied.
bool LockedFile::open(const std::string& path, bool append, FileAccess access, Error** error) {
    *this = LockedFile();
    name_ = path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // O_TRUNC is left out on purpose: emptying has to wait for the lock, or it would destroy
        // what another process is writing.
        int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : 0));
        if (fd < 0) {
            if (errno != ENOENT || append) return fail(errno, "cannot open", error, false);
            fd_ = createLocked(path, modeFor(access));
            if (fd_ >= 0) break;
            // Another process made the file after the open failed, so the next round opens that
            // one.
            if (errno == EEXIST) continue;
            return fail(errno, "cannot create", error, false);
        }
        // Does not wait: a lock held elsewhere is reported as EBUSY.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            return fail(err == EWOULDBLOCK ? EBUSY : err, "another process is writing", error, false);
        }
        if (!namesFile(path, fd)) {  // swept before the lock
            ::close(fd);
            if (append) return fail(ENOENT, "cannot open", error, false);
            continue;
        }
        fd_ = fd;
        // Done after the lock is held and the name has been checked, so this is the file others
        // see under path.
        if (!append && ::ftruncate(fd_, 0) != 0) return fail(errno, "cannot empty", error, false);
        break;
    }
    if (fd_ < 0) return fail(EAGAIN, "cannot open", error, false);
    // Set on success alone. From here on path_ is the real file, and discard() would remove that.
    path_ = path;
    return true;
}

bool LockedFile::write(const void* bytes, size_t length, Error** error) {
    if (fd_ < 0) return fail(EBADF, "cannot write", error, false);
    // A failed write keeps the descriptor and the lock, unlike fail(), so the caller decides
    // between discard() and going on. A null bytes writes nothing.
    if (!writeAll(fd_, static_cast<const uint8_t*>(bytes), bytes ? length : 0)) {
        const int err = errno;
        setError(error, posixError(err, "cannot write", name_));
        errno = err;
        return false;
    }
    return true;
}

bool LockedFile::flush(Error** error) {
    if (fd_ < 0) return fail(EBADF, "cannot flush", error, false);
    if (::fsync(fd_) != 0) {
        const int err = errno;
        setError(error, posixError(err, "cannot flush", name_));
        errno = err;
        return false;
    }
    return true;
}

// Puts the finished temporary file in the target's place. A failure up to and including the rename
// removes the temporary file and leaves the target as it was.
bool LockedFile::commit(const std::string& target, Error** error) {
    if (fd_ < 0) return fail(EBADF, "cannot replace", error, false);
    // Must come before the rename; after a power loss the target's name could otherwise lead to a
    // file whose data did not reach the disk.
    if (::fsync(fd_) != 0) return fail(errno, "cannot flush", error, true);
    // A second descriptor keeps the lock while the written one closes.
    const int keep = ::dup(fd_);
    if (keep < 0) return fail(errno, "cannot flush", error, true);
    // Closing can report write errors that appear late, for instance on network file systems. The
    // exchange puts keep into fd_ first, so fail() closes the remaining descriptor.
    const int closed = ::close(std::exchange(fd_, keep));
    if (closed != 0) return fail(errno, "cannot close", error, true);
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail(errno, "cannot replace", error, true);
    ::close(std::exchange(fd_, -1));
    // The temporary name no longer exists, so a discard() after this has nothing to unlink.
    path_.clear();
    // Make the rename itself durable.
    syncFolderOf(target);
    return true;
}

// Closing a file that is not open counts as success. The file keeps its name on disk even when
// flushing fails.
bool LockedFile::close(Error** error) {
    if (fd_ < 0) return true;
    if (::fsync(fd_) != 0) return fail(errno, "cannot flush", error, false);
    if (::close(std::exchange(fd_, -1)) != 0) return fail(errno, "cannot close", error, false);
    return true;
}

// Unlinks before closing, so the file is still locked when its name goes.
void LockedFile::discard() {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

bool writeFileAtomically(const std::string& path, const void* bytes, size_t length, Error** error, FileAccess access) {
    LockedFile file;
    // Collected locally because the caller may pass no error, while noteFailedSave needs one. Each
    // of the three steps sets it when it returns false, so it is not null below.
    Error* failure = nullptr;
    if (file.createBeside(path, access, &failure) && file.write(bytes, length, &failure) && file.commit(path, &failure))
        return true;
    file.discard();
    noteFailedSave(static_cast<int>(failure->code()), path, failure);
    setError(error, failure);
    return false;
}

bool writeFileAtomically(const std::string& path, const Data* data, Error** error, FileAccess access) {
    // A null data writes an empty file.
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
    // EXDEV means the two paths lie on different file systems, where rename cannot work and the
    // content has to be copied. The source is unlinked after the copy is in place, so a failure
    // leaves it untouched.
    if (errno != EXDEV) {
        setError(error, posixError(errno, "cannot move", from));
        return false;
    }
    if (!copyFileAtomically(from, to, error)) return false;
    ::unlink(from.c_str());
    return true;
}

bool copyFileAtomically(const std::string& from, const std::string& to, Error** error) {
    int in = openFileForReading(from, error);
    if (in < 0) return false;
    struct stat st;
    // Keeps a private file private: mode 0600 has no group or other bits and stays owner-only,
    // while 0640 leaves 040 and is copied as Shared.
    const bool ownerOnly = ::fstat(in, &st) == 0 && (st.st_mode & 077) == 0;
    LockedFile out;
    Error* failure = nullptr;
    bool ok = out.createBeside(to, ownerOnly ? FileAccess::OwnerOnly : FileAccess::Shared, &failure);
    uint8_t buf[65536];
    while (ok) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // The error is built before close can change errno. The end of the file, n = 0, leaves ok
        // true, and a failed read makes it false.
        if (n < 0) failure = posixError(errno, "cannot read", from);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = out.write(buf, static_cast<size_t>(n), &failure);
    }
    ::close(in);
    if (ok && out.commit(to, &failure)) return true;
    out.discard();
    setError(error, failure);
    return false;
}

// Makes missing parents first by calling itself. An existing directory is a success; another kind
// of file under that name is ENOTDIR.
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
    // An empty parent is the current directory. The comparison with path stops the recursion at
    // the root, which is its own parent.
    if (!parent.empty() && parent != path && !createDirectories(parent, error)) return false;
    // EEXIST is let through because another process may have made the folder since the check
    // above.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        setError(error, posixError(errno, "cannot create directory", path));
        return false;
    }
    // After EEXIST the name may still belong to something other than a directory, so it is checked
    // once more.
    if (!fileExists(path, &isDir) || !isDir) {
        setError(error, posixError(ENOTDIR, "cannot create directory", path));
        return false;
    }
    return true;
}

}  // namespace pf
