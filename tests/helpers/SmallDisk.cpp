/*
 * Reruns the current test in a child process whose scratch folder is a tiny tmpfs, and offers the
 * means to fill that disk. The environment variable tells the two runs apart: the parent finds it
 * unset and starts the child, and the child finds the disk's folder in it and runs the real test
 * body. The child's output goes to a log file, from which the parent decides between skipping and
 * passing on the result.
 */
#include "tests/helpers/SmallDisk.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/helpers/TempDir.h"

extern char** environ;

namespace kl {

namespace {
constexpr const char* kFolderVariable = "KL_SMALL_DISK";
constexpr const char* kReady = "small disk ready";
}  // namespace

const char* smallDiskFolder() {
    const char* folder = std::getenv(kFolderVariable);
    return folder && *folder ? folder : nullptr;
}

pid_t startThisTestAgain(const std::vector<std::string>& prefix, const std::string& variable, const std::string& value,
                         const std::string& log, int fd3) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::vector<char> exe(4096, 0);
    // readlink adds no terminating zero; the zero-filled buffer, read one byte short of its size,
    // supplies it.
    if (::readlink("/proc/self/exe", exe.data(), exe.size() - 1) <= 0) return -1;
    std::vector<std::string> args = prefix;
    args.push_back(exe.data());
    args.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    args.push_back("--gtest_brief=1");
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must not change or grow until the
    // spawn is done; the same holds for `env` below.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    // An inherited setting is left out so that the name occurs once. The "=" in the comparison
    // spares variables whose names merely begin the same way.
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with(variable + "=")) env.emplace_back(*e);
    env.push_back(variable + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order they were added, so descriptor 1 is already the log here, and
    // both outputs share one file position.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    pid_t pid = -1;
    // The command is looked up on PATH, which finds a bare name such as unshare. An error comes
    // back as the return value, so it is copied into errno for the caller.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        errno = spawned;
        return -1;
    }
    return pid;
}

void runOnSmallDisk(int kilobytes) {
    TempDir scratch("kl-small-disk");
    const std::string disk = scratch.file("disk");
    const std::string log = scratch.file("log");
    ::mkdir(disk.c_str(), 0700);
    // The child's test binary and its arguments follow the script as $3...
    const std::string script =
        std::string("mount -t tmpfs -o size=$1k tmpfs \"$2\" || exit 99; echo '") + kReady + "'; shift 2; exec \"$@\"";
    // The second "sh" becomes $0, the size $1 and the folder $2; after `shift 2`, "$@" is the test
    // binary with its arguments. As exec replaces the shell, the status waited for is the test's
    // own.
    const pid_t pid = startThisTestAgain({"unshare", "-rm", "sh", "-c", script, "sh", std::to_string(kilobytes), disk},
                                         kFolderVariable, disk, log);
    if (pid < 0) GTEST_SKIP() << "cannot run unshare: " << std::strerror(errno);
    const int status = waitForChild(pid);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string output = text.str();
    // The script prints this line only after a successful mount, so its absence means that the
    // set-up failed, not the test.
    if (output.find(kReady) == std::string::npos)
        GTEST_SKIP() << "no user and mount namespace with a tmpfs here (unshare -rm): " << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "on a small disk:\n" << output;
}

int waitForChild(pid_t pid, int seconds, bool* endedByItself) {
    bool ended = true;
    if (seconds > 0) {
        // Where the kernel has no process descriptors, the wait is unbounded.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0) {
            // A process descriptor becomes readable when its process ends, so poll returns at once
            // then; 0 means that the time ran out.
            pollfd readable{fd, POLLIN, 0};
            int ready;
            while ((ready = ::poll(&readable, 1, seconds * 1000)) < 0 && errno == EINTR) {
            }
            ::close(fd);
            if (ready == 0) {
                ended = false;
                ::kill(pid, SIGKILL);
            }
        }
    }
    int status = 0;
    // Also reaps a child that was just killed; its status then shows SIGKILL.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (endedByItself) *endedByItself = ended;
    return status;
}

long long fillDisk(const std::string& folder, long long leaveBytes) {
    const std::string filler = folder + "/filler";
    // Appending lets a second call with a smaller `leaveBytes` add to the same filler.
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    std::vector<char> block(4096, 'f');
    auto freeBytes = [&] {
        struct statvfs vfs;
        return ::fstatvfs(fd, &vfs) == 0 ? static_cast<long long>(vfs.f_bavail * vfs.f_frsize) : -1LL;
    };
    // Ends when enough is filled or when a write fails, as on a full disk. With 20480 bytes free
    // and 8192 to leave, three blocks are written if each takes just its 4096 bytes. A failed
    // query gives -1, which also stops the loop when `leaveBytes` is not negative.
    while (freeBytes() > leaveBytes && ::write(fd, block.data(), block.size()) > 0) {
    }
    const long long left = freeBytes();
    ::close(fd);
    return left;
}

}  // namespace kl
