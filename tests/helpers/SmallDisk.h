// Full-disk tests: the running test runs again in a child process inside a
// user and mount namespace (unshare -rm), where a scratch folder is a small
// tmpfs that the test fills.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kl {

// In that child: the small disk's folder; elsewhere nullptr.
const char* smallDiskFolder();

// Runs the current test again in a child with a tmpfs of `kilobytes` as
// smallDiskFolder(), and reports the child's failures as the test's own. The
// test is skipped, with the reason, where no such namespace can be made.
//     const char* disk = kl::smallDiskFolder();
//     if (!disk) return kl::runOnSmallDisk(256);
void runOnSmallDisk(int kilobytes);

// Starts the current test again in a child process: this test binary filtered
// to it, behind `prefix` (a command and its arguments, or nothing), with
// `variable`=`value` in its environment, its output going to the file `log`
// and, when `fd3` >= 0, that descriptor as its descriptor 3. The child's
// process id, or -1 with errno set.
pid_t startThisTestAgain(const std::vector<std::string>& prefix, const std::string& variable, const std::string& value,
                         const std::string& log, int fd3 = -1);

// Waits for the child `pid` to end and gives its wait status. With `seconds`
// above 0, a child still running then is killed first (an event wait on the
// child, not a poll); `*endedByItself` says whether it ended before that.
int waitForChild(pid_t pid, int seconds = 0, bool* endedByItself = nullptr);

// Fills the file system of `folder` with a file there until at most
// `leaveBytes` are free (tmpfs counts in pages); the bytes still free.
long long fillDisk(const std::string& folder, long long leaveBytes = 0);

}  // namespace kl
