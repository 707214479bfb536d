// Path text helpers, the application's data folders and small file helpers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace pf {

class Data;
class Error;

// Errors from the file helpers: this domain with the errno value as code.
inline constexpr const char* POSIXErrorDomain = "POSIXErrorDomain";

// Path text rules of the phone's strings: "/" separates, trailing slashes are
// ignored, an extension follows the last "." of the last component unless that
// dot starts the component.
namespace path {
// "/tmp/scratch.tiff" -> "scratch.tiff"; "/tmp/" -> "tmp"; "/" -> "/".
std::string lastPathComponent(std::string_view p);
// "/tmp/scratch.tiff" -> "tiff"; "/tmp/.hidden" -> "".
std::string pathExtension(std::string_view p);
// "/tmp/scratch.tiff" -> "/tmp/scratch"; "/tmp/" -> "/tmp"; ".tiff" -> ".tiff".
std::string deletingPathExtension(std::string_view p);
// "/tmp/scratch.tiff" -> "/tmp"; "/tmp" -> "/"; "scratch" -> "".
std::string deletingLastPathComponent(std::string_view p);
// "/tmp" + "a" -> "/tmp/a"; "/tmp/" + "/a" -> "/tmp/a"; "" + "a" -> "a".
std::string appendingPathComponent(std::string_view p, std::string_view component);
// "/tmp/scratch" + "tiff" -> "/tmp/scratch.tiff"; "/tmp/" + "tiff" -> "/tmp.tiff".
std::string appendingPathExtension(std::string_view p, std::string_view extension);
bool isAbsolute(std::string_view p);
}  // namespace path

// "$XDG_DATA_HOME/kesklunge" (an absolute XDG_DATA_HOME only), else
// "~/.local/share/kesklunge". Created on demand, as are the two below.
std::string dataDirectory();
// "<data directory>/Documents", "<data directory>/Caches" and "<data directory>/Library".
std::string documentsDirectory();
std::string cachesDirectory();
std::string libraryDirectory();

bool fileExists(const std::string& path, bool* isDirectory = nullptr);
// Bytes in a regular file; -1 when it is missing or not a regular file.
long long fileSize(const std::string& path);
// The whole file as an autoreleased Data; nullptr and *error on failure.
Data* readFile(const std::string& path, Error** error = nullptr);
// Opens a file for reading, as every reader of a stored file does: a blocking,
// close-on-exec descriptor, or -1 and *error (POSIX domain). Only a regular
// file, reached directly or through symbolic links, opens: a directory fails
// with EISDIR, and a FIFO, device or socket fails at once with ENXIO ("not a
// regular file") instead of waiting for a writer or reading without end.
int openFileForReading(const std::string& path, Error** error = nullptr);
// The same as a stdio stream; nullptr and *error on failure.
std::FILE* openFileStreamForReading(const std::string& path, Error** error = nullptr);
// Who may read a file the helpers below create: Shared gives the usual 0666
// less the umask; OwnerOnly gives 0600 (less the umask), for files holding
// tokens, secrets, receipts or identifiers. No file is made wider than the
// umask allows.
enum class FileAccess { Shared, OwnerOnly };

// Writes a temporary file beside the target, flushes it to disk and renames it
// over the target, so the target is always either the old or the new content.
bool writeFileAtomically(const std::string& path, const void* bytes, size_t length, Error** error = nullptr,
                         FileAccess access = FileAccess::Shared);
bool writeFileAtomically(const std::string& path, const Data* data, Error** error = nullptr,
                         FileAccess access = FileAccess::Shared);

// A file written for a write-then-rename. It holds an exclusive lock (flock)
// on its file from the moment the file has a name until it is closed, so that
// no sweep below removes a file that a live process is writing. Every step is
// checked, flush and close included; a failed step sets *error (POSIX domain,
// the errno as code). Going out of scope closes it and keeps the file.
class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile();
    LockedFile(LockedFile&& other) noexcept;
    LockedFile& operator=(LockedFile&& other) noexcept;
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // A new temporary file beside `target` (see temporaryPathBeside).
    bool createBeside(const std::string& target, FileAccess access, Error** error = nullptr);
    // `path` itself: created when missing; an existing file is emptied, or kept
    // for appending when `append`. Fails with EBUSY while another writer
    // holds it, and with ENOENT when `append` finds no file (it was swept).
    bool open(const std::string& path, bool append, FileAccess access, Error** error = nullptr);
    bool write(const void* bytes, size_t length, Error** error = nullptr);
    // Flushes what was written to disk; it stays open and locked.
    bool flush(Error** error = nullptr);
    // Flushes it to disk, closes it and renames it over `target`; on failure
    // the file is removed and the target left as it was.
    bool commit(const std::string& target, Error** error = nullptr);
    // Flushes and closes it, keeping the file where it is (unlocked from then on).
    bool close(Error** error = nullptr);
    // Closes and removes it.
    void discard();

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

private:
    bool fail(int err, const char* what, Error** error, bool remove);
    int fd_ = -1;
    std::string path_;
    std::string name_;  // what errors name: the target, or the file itself
};

// Temporary files of a write-then-rename are named "<target>.tmp.XXXXXX" (six
// letters or digits) and sit beside their target. A writer keeps an exclusive
// lock on its temporary file from its creation until it is closed (LockedFile),
// so only the leftovers of a process that died before its rename, or files no
// process holds any more, are removed below.
std::string temporaryPathBeside(const std::string& target);
bool isTemporaryFileName(std::string_view name);
// Removes the leftover temporary files of `path`.
void removeStaleTemporaryFiles(const std::string& path);
// Removes the leftover temporary files anywhere under `folder` (symbolic links
// are not followed); the game runs it over its data folder at start-up.
void removeStaleTemporaryFilesIn(const std::string& folder);
// Reads a small line-per-record file kept by writeFileAtomically (removing
// stale temporaries first) and hands each line to `line`, without its end;
// false when the file cannot be read.
bool forEachLineOfFile(const std::string& path, const std::function<void(const std::string&)>& line);
// A field such record files store as one word: 1 to 199 printable ASCII
// characters, no blanks.
bool isPlainWord(const std::string& s);
// Removes a file or an empty directory.
bool removeFile(const std::string& path, Error** error = nullptr);
// Renames, replacing an existing file at the destination. Across file systems
// the file is copied beside the destination, renamed into place, then removed.
bool moveFile(const std::string& from, const std::string& to, Error** error = nullptr);
// Copies `from` into a temporary file beside `to` and renames it over `to`:
// `to` is either as it was or a whole copy.
bool copyFileAtomically(const std::string& from, const std::string& to, Error** error = nullptr);
// Like mkdir -p; true when the directory exists afterwards.
bool createDirectories(const std::string& path, Error** error = nullptr);

}  // namespace pf
