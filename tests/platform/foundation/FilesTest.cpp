#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"
#include "tests/helpers/HostileFiles.h"
#include "tests/helpers/SmallDisk.h"
#include "tests/platform/foundation/FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

using namespace pf;

namespace {

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Files, DataFoldersFollowXdgDataHomeAndAreCreated) {
    kltest::TempDir dir;
    {
        ScopedEnv xdg("XDG_DATA_HOME", dir.path().c_str());
        EXPECT_EQ(dataDirectory(), dir.path() + "/kesklunge");
        EXPECT_EQ(documentsDirectory(), dir.path() + "/kesklunge/Documents");
        EXPECT_EQ(cachesDirectory(), dir.path() + "/kesklunge/Caches");
        bool isDir = false;
        EXPECT_TRUE(fileExists(dir.path() + "/kesklunge/Documents", &isDir));
        EXPECT_TRUE(isDir);
    }
    // A relative XDG_DATA_HOME is ignored in favour of ~/.local/share.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/dir");
    ScopedEnv home("HOME", dir.path().c_str());
    EXPECT_EQ(dataDirectory(), dir.path() + "/.local/share/kesklunge");
    EXPECT_TRUE(fileExists(dir.path() + "/.local/share/kesklunge"));
}

TEST(Files, AtomicWritesReplaceWholeFilesAndReportErrors) {
    kltest::TempDir dir;
    std::string path = dir.file("save.bin");
    ASSERT_TRUE(writeFileAtomically(path, "first version", 13));
    ASSERT_TRUE(writeFileAtomically(path, Data::dataWithBytes("v2", 2)));
    Data* back = readFile(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->view(), "v2");
    EXPECT_TRUE(writeFileAtomically(dir.file("empty"), "", 0));
    EXPECT_EQ(readFile(dir.file("empty"))->length(), 0u);

    Error* error = nullptr;
    EXPECT_FALSE(writeFileAtomically(dir.file("missing/dir/file"), "x", 1, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), POSIXErrorDomain);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_EQ(readFile(dir.file("nothing"), &error), nullptr);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_EQ(readFile(dir.path(), &error), nullptr);
    EXPECT_EQ(error->code(), EISDIR);

    EXPECT_TRUE(createDirectories(dir.file("a/b/c")));
    EXPECT_TRUE(createDirectories(dir.file("a/b/c")));
    EXPECT_FALSE(createDirectories(path + "/sub", &error));
    EXPECT_TRUE(moveFile(path, dir.file("moved.bin")));
    EXPECT_FALSE(fileExists(path));
    EXPECT_TRUE(removeFile(dir.file("moved.bin")));
    EXPECT_FALSE(removeFile(dir.file("moved.bin")));
}

// Keeps a child process to a megabyte of file writes and a gigabyte more
// memory than it has, so that a copy or a read without end fails soon.
void limitChildProcess() {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit megabyte{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &megabyte);
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) == 1) {
            const rlim_t room = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
            const rlimit memory{room, room};
            ::setrlimit(RLIMIT_AS, &memory);
        }
        std::fclose(statm);
    }
}

// What readFile and copyFileAtomically make of `path`, told by a child
// process: a read that waits for ever or has no end shows as a failure, not
// as a hung suite.
std::string readAndCopyInAChild(const std::string& path, const std::string& copy) {
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child never returns into the test, not even by an exception.
        try {
            limitChildProcess();
            Error* error = nullptr;
            std::string said;
            if (Data* data = readFile(path, &error))
                said = "read \"" + std::string(data->view()) + "\"";
            else
                said = "error " + std::to_string(error->code()) + ": " + error->localizedDescription();
            if (copyFileAtomically(path, copy, &error))
                said += "; copied \"" + std::string(readFile(copy)->view()) + "\"";
            else
                said += "; copy error " + std::to_string(error->code()) + (fileExists(copy) ? ", yet a copy" : "");
            const bool written = ::write(answer[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
            ::_exit(written ? 0 : 1);
        } catch (...) {
            ::_exit(1);
        }
    }
    ::close(answer[1]);
    // Generous: the answer comes at once unless the read never ends.
    pollfd ready{answer[0], POLLIN, 0};
    int polled = -1;
    while (pid > 0 && (polled = ::poll(&ready, 1, 60'000)) < 0 && errno == EINTR) {
    }
    if (pid > 0 && polled != 1) ::kill(pid, SIGKILL);
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(answer[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(answer[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    if (polled != 1) return "no answer within a minute";
    return said.empty() ? "the child ended without an answer" : said;
}

// A FIFO, a device or a socket where a stored file belongs fails at once, as an
// unreadable file does, for a read and a copy alike; regular files, reached
// directly or through a link, still read.
TEST(Files, OnlyRegularFilesAreReadAndOthersFailAtOnce) {
    kltest::TempDir dir;
    ASSERT_TRUE(writeFileAtomically(dir.file("saved"), "saved bytes", 11));
    ASSERT_EQ(::symlink(dir.file("saved").c_str(), dir.file("link").c_str()), 0);
    ASSERT_TRUE(writeFileAtomically(dir.file("empty"), "", 0));
    const std::string refused = "; copy error " + std::to_string(ENXIO);
    const struct {
        const char* name;
        std::optional<kl::SpecialFile> special;
        std::string said;  // "" for the refusal
    } cases[] = {
        {"saved", std::nullopt, "read \"saved bytes\"; copied \"saved bytes\""},
        {"link", std::nullopt, "read \"saved bytes\"; copied \"saved bytes\""},
        {"empty", std::nullopt, "read \"\"; copied \"\""},
        {"fifo", kl::SpecialFile::Fifo, ""},
        {"zero", kl::SpecialFile::LinkToDevZero, ""},
        {"socket", kl::SpecialFile::Socket, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (c.special) {
            ASSERT_TRUE(kl::makeSpecialFile(*c.special, path)) << std::strerror(errno);
        }
        const std::string expected = !c.said.empty() ? c.said
                                                     : "error " + std::to_string(ENXIO) + ": cannot read \"" + path +
                                                           "\": not a regular file" + refused;
        EXPECT_EQ(readAndCopyInAChild(path, path + ".copy"), expected);
    }
}

int modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Sets the process's umask while it lives.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(Files, NewFilesTakeTheUmaskAndPrivateOnesStayTheOwners) {
    kltest::TempDir dir;
    const std::string file = dir.file("f");
    struct Case {
        mode_t umask;
        FileAccess access;
        int mode;
    } cases[] = {
        {022, FileAccess::Shared, 0644},    {022, FileAccess::OwnerOnly, 0600}, {077, FileAccess::Shared, 0600},
        {077, FileAccess::OwnerOnly, 0600}, {027, FileAccess::Shared, 0640},
    };
    for (const Case& c : cases) {
        ScopedUmask mask(c.umask);
        // Written anew, and over a file that was wider.
        ::unlink(file.c_str());
        ASSERT_TRUE(writeFileAtomically(file, "x", 1, nullptr, c.access));
        EXPECT_EQ(modeOf(file), c.mode) << std::oct << c.umask;
        ::chmod(file.c_str(), 0666);
        ASSERT_TRUE(writeFileAtomically(file, "y", 1, nullptr, c.access));
        EXPECT_EQ(modeOf(file), c.mode) << std::oct << c.umask;
    }
    // The data folder is its owner's alone.
    ScopedUmask mask(022);
    ScopedEnv xdg("XDG_DATA_HOME", dir.file("home").c_str());
    EXPECT_EQ(modeOf(dataDirectory()), 0700);
}

// A save in the data folder that cannot work (here a file stands where its
// folder goes: that stops root too) is told once a run; other writes are not.
TEST(Files, AFailingSaveInTheDataFolderIsToldOnce) {
    kltest::TempDir dir;
    dir.write("home/kesklunge/Documents", "a file where a folder goes");
    dir.write("plain", "");
    ScopedEnv xdg("XDG_DATA_HOME", dir.file("home").c_str());
    kltest::LogCapture log;
    EXPECT_FALSE(writeFileAtomically(dir.file("plain/shot.png"), "x", 1));
    EXPECT_FALSE(log.contains("cannot save"));
    for (const char* name : {"StageData.txt", "StageData.txt", "Other.txt"})
        EXPECT_FALSE(writeFileAtomically(dir.file("home/kesklunge/Documents/") + name, "x", 1));
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.find("the game cannot save") != std::string::npos; }),
              1);
}

TEST(Files, LeftoverTemporaryFilesGoButLiveOnesAndLookalikesStay) {
    kltest::TempDir dir;
    kltest::TempDir outside;
    const std::string data = dir.file("data");
    for (const char* name :
         {"Library/.tallyStored.archive.tmp.Ab3dE9", "Documents/StageData.txt.tmp.000000",
          "Caches/a/b/page.html.tmp.zzzzzz", "preferences.plist.tmp.Q1w2E3", "preferences.plist.tmp.other-file",
          "Documents/x.tmp.abc", "Documents/keep.txt", "Caches/live.bin.tmp.LIVE01"})
        dir.write(std::string("data/") + name, "bytes");
    // A writer that is still at work holds the lock on its temporary file.
    int live = ::open((data + "/Caches/live.bin.tmp.LIVE01").c_str(), O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    // Links are not followed out of the folder.
    outside.write("victim.tmp.Ab3dE9", "theirs");
    std::filesystem::create_directory_symlink(outside.path(), data + "/Caches/link");
    std::filesystem::create_symlink(outside.file("victim.tmp.Ab3dE9"), data + "/Documents/y.tmp.Ab3dE9");

    removeStaleTemporaryFilesIn(data);
    for (const char* gone : {"Library/.tallyStored.archive.tmp.Ab3dE9", "Documents/StageData.txt.tmp.000000",
                             "Caches/a/b/page.html.tmp.zzzzzz", "preferences.plist.tmp.Q1w2E3"})
        EXPECT_FALSE(fileExists(data + "/" + gone)) << gone;
    for (const char* kept : {"preferences.plist.tmp.other-file", "Documents/x.tmp.abc", "Documents/keep.txt",
                             "Caches/live.bin.tmp.LIVE01"})
        EXPECT_TRUE(fileExists(data + "/" + kept)) << kept;
    EXPECT_TRUE(fileExists(outside.file("victim.tmp.Ab3dE9")));
    EXPECT_TRUE(std::filesystem::is_symlink(data + "/Documents/y.tmp.Ab3dE9"));
    ::close(live);
    // Once its writer is gone, the next sweep takes it.
    removeStaleTemporaryFilesIn(data);
    EXPECT_FALSE(fileExists(data + "/Caches/live.bin.tmp.LIVE01"));

    EXPECT_TRUE(isTemporaryFileName(path::lastPathComponent(temporaryPathBeside(data + "/save.bin"))));
}

// Saves against a thread that sweeps their folder all along: each lands whole,
// and no sweep takes a temporary file between its creation and its lock.
TEST(Files, SavesLandWhileAnotherThreadSweeps) {
    // On a tmpfs, where a flush costs nothing, so the saves come fast.
    const char* disk = kl::smallDiskFolder();
    if (!disk) return kl::runOnSmallDisk(4096);
    const std::string path = std::string(disk) + "/preferences.plist";
    std::atomic<bool> done{false};
    std::thread sweeper([&] {
        while (!done.load()) removeStaleTemporaryFiles(path);
    });
    int failed = 0;
    std::string last;
    for (int i = 0; i < 4000; ++i) {
        last = "save " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), '.');
        Error* error = nullptr;
        if (!writeFileAtomically(path, last.data(), last.size(), &error)) {
            if (failed++ == 0) ADD_FAILURE() << error->localizedDescription();
        }
    }
    done = true;
    sweeper.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(readFile(path)->view(), last);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk), {}), 1);
}

TEST(Files, ALockedFileKeepsSweepsAndOtherWritersAway) {
    kltest::TempDir dir;
    const std::string target = dir.file("page.html");
    LockedFile file;
    ASSERT_TRUE(file.createBeside(target, FileAccess::Shared));
    EXPECT_TRUE(isTemporaryFileName(path::lastPathComponent(file.path())));
    ASSERT_TRUE(file.write("first ", 6));
    removeStaleTemporaryFilesIn(dir.path());
    ASSERT_TRUE(fileExists(file.path()));
    Error* error = nullptr;
    LockedFile other;
    EXPECT_FALSE(other.open(file.path(), true, FileAccess::Shared, &error));
    EXPECT_EQ(error->code(), EBUSY);

    // Closed, it keeps what it holds and takes more on; once no one holds it, a sweep may take it.
    const std::string partial = file.path();
    ASSERT_TRUE(file.close());
    ASSERT_TRUE(other.open(partial, true, FileAccess::Shared));
    ASSERT_TRUE(other.write("second", 6));
    ASSERT_TRUE(other.close());
    EXPECT_EQ(readFile(partial)->view(), "first second");
    removeStaleTemporaryFilesIn(dir.path());
    EXPECT_FALSE(fileExists(partial));
    EXPECT_FALSE(other.open(partial, true, FileAccess::Shared, &error));
    EXPECT_EQ(error->code(), ENOENT);

    // Opened without appending, a file is made or emptied; committed, it replaces its target whole.
    ASSERT_TRUE(other.open(partial, false, FileAccess::Shared));
    ASSERT_TRUE(other.write("whole", 5));
    ASSERT_TRUE(other.commit(target));
    EXPECT_EQ(readFile(target)->view(), "whole");
    EXPECT_FALSE(fileExists(partial));
    ASSERT_TRUE(file.createBeside(target, FileAccess::Shared));
    file.discard();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A save that meets a full disk, at once or part way (a short write), fails
// with the disk's error; the old copy stays and no temporary file is left.
TEST(Files, AFullDiskFailsASaveAndKeepsTheOldCopy) {
    const char* disk = kl::smallDiskFolder();
    if (!disk) return kl::runOnSmallDisk(256);
    const std::string path = std::string(disk) + "/StageData.txt";
    ASSERT_TRUE(writeFileAtomically(path, "old progress", 12));
    for (long long leave : {0LL, 16384LL}) {
        SCOPED_TRACE(leave);
        ASSERT_LE(kl::fillDisk(disk, leave), leave);
        const std::string big(65536, 's');
        Error* error = nullptr;
        EXPECT_FALSE(writeFileAtomically(path, big.data(), big.size(), &error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), ENOSPC);
        EXPECT_NE(error->localizedDescription().find("StageData.txt"), std::string::npos);
        EXPECT_EQ(readFile(path)->view(), "old progress");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk), {}), 2);  // the save and the filler
        ::unlink((std::string(disk) + "/filler").c_str());
    }
}

TEST(Files, AMoveAcrossFileSystemsCopiesIntoPlace) {
    kltest::TempDir dir;
    std::string from = "/dev/shm/kl-move-" + std::to_string(::getpid());
    {
        ScopedUmask mask(077);
        if (!writeFileAtomically(from, "moved bytes", 11)) GTEST_SKIP() << "no /dev/shm";
    }
    struct stat a, b;
    if (::stat(from.c_str(), &a) != 0 || ::stat(dir.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        ::unlink(from.c_str());
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    const std::string to = dir.file("moved");
    ASSERT_TRUE(writeFileAtomically(to, "old", 3));
    ASSERT_TRUE(moveFile(from, to));
    EXPECT_EQ(readFile(to)->view(), "moved bytes");
    EXPECT_EQ(modeOf(to), 0600);  // a private file stays private
    EXPECT_FALSE(fileExists(from));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
    Error* error = nullptr;
    EXPECT_FALSE(moveFile(from, to, &error));
    EXPECT_EQ(error->code(), ENOENT);
}

TEST(Bundle, FindsResourcesByNameTypeAndFolder) {
    Bundle::setMainResourcePath("");
    if (const char* env = std::getenv("KL_BUNDLE"); env && *env) {
        EXPECT_EQ(Bundle::main().resourcePath(), env);
    } else {
        EXPECT_EQ(path::lastPathComponent(Bundle::main().resourcePath()), "bundle");
    }

    kltest::TempDir dir;
    ASSERT_TRUE(writeFileAtomically(dir.file("Collection.plist"), "x", 1));
    ASSERT_TRUE(writeFileAtomically(dir.file("README"), "x", 1));
    ASSERT_TRUE(createDirectories(dir.file("images")));
    ASSERT_TRUE(writeFileAtomically(dir.file("images/hero-hd.png"), "x", 1));
    Bundle::setMainResourcePath(dir.path());
    const Bundle& b = Bundle::main();
    EXPECT_EQ(b.resourcePath(), dir.path());
    EXPECT_EQ(b.pathForResource("Collection", "plist"), dir.file("Collection.plist"));
    EXPECT_EQ(b.pathForResource("Collection.plist", ""), dir.file("Collection.plist"));
    EXPECT_EQ(b.pathForResource("README", ""), dir.file("README"));
    EXPECT_EQ(b.pathForResource("hero-hd", "png", "images"), dir.file("images/hero-hd.png"));
    EXPECT_EQ(b.pathForResource("hero-hd", "png"), "");
    EXPECT_EQ(b.pathForResource("Collection", "txt"), "");
    EXPECT_EQ(b.pathForResource("", "plist"), "");
    Bundle::setMainResourcePath("");
}

}  // namespace
