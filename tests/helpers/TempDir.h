// Scratch folders for tests: removed with their content when they go.
#pragma once

#include <string>
#include <string_view>

namespace kl {

// Removes a scratch folder with its content once the program's background file
// writers (pf::Thread::detachNewWriterThread) have ended, so none writes into it
// while it goes. A writer that never ends fails the test.
void removeScratchFolder(const std::string& path);

// A new folder under the system's temporary folder, removed by
// removeScratchFolder.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "kl");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of a file (or folder) inside it.
    std::string file(std::string_view relative) const { return path_ + "/" + std::string(relative); }
    // Writes `text` to the relative path, making folders as needed.
    void write(std::string_view relative, std::string_view text) const;

private:
    std::string path_;
};

// The main bundle's resources point at `dir` while it lives.
class ScopedBundle {
public:
    explicit ScopedBundle(const std::string& dir);
    ~ScopedBundle();
    ScopedBundle(const ScopedBundle&) = delete;
    ScopedBundle& operator=(const ScopedBundle&) = delete;
};

// A scratch folder that is the main bundle's resource folder while it lives.
class TempBundle : public TempDir {
public:
    explicit TempBundle(std::string_view prefix = "kl-bundle") : TempDir(prefix), bundle_(path()) {}

private:
    ScopedBundle bundle_;
};

// A scratch folder that is the application's data folder (XDG_DATA_HOME:
// Documents, Caches, the user defaults) while it lives.
class ScopedDataHome : public TempDir {
public:
    ScopedDataHome();
    ~ScopedDataHome();

private:
    std::string saved_;
    bool had_ = false;
};

}  // namespace kl
