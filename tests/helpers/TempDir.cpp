/*
 * Gives a test scratch folders and temporarily redirects the resource path or the data home,
 * undoing each in a destructor. Removal first waits for background file writers. As it runs from
 * destructors, it reports trouble as a test failure instead of throwing.
 */
#include "tests/helpers/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UserDefaults.h"

namespace kl {

void removeScratchFolder(const std::string& path) {
    // A limit for a machine under any load: writers end within seconds when idle.
    if (!pf::Thread::waitForFileWriters(120)) {
        ADD_FAILURE() << "a background writer still runs; " << path << " is left in place";
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) ADD_FAILURE() << "cannot remove " << path << ": " << ec.message();
}

TempDir::TempDir(std::string_view prefix) {
    // mkdtemp replaces the six X in place with a unique ending and creates the folder, so it needs
    // a modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() { removeScratchFolder(path_); }

void TempDir::write(std::string_view relative, std::string_view text) const {
    const std::filesystem::path target = file(relative);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + target.string());
}

ScopedBundle::ScopedBundle(const std::string& dir) { pf::Bundle::setMainResourcePath(dir); }
ScopedBundle::~ScopedBundle() { pf::Bundle::setMainResourcePath(""); }

// The base class has already made the folder, so path() is valid here.
ScopedDataHome::ScopedDataHome() : TempDir("kl-home") {
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        saved_ = old;
        had_ = true;
    }
    setenv("XDG_DATA_HOME", path().c_str(), 1);
    pf::UserDefaults::resetStandardUserDefaults();
}

ScopedDataHome::~ScopedDataHome() {
    // `had_` keeps a variable that was set but empty apart from one that was not set. This body
    // runs before the base destructor, so the variable stops naming the folder before it is
    // removed.
    if (had_)
        setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    pf::UserDefaults::resetStandardUserDefaults();
}

}  // namespace kl
