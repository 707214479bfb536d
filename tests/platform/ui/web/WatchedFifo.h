// A FIFO that tells whether anything opened it: held open both ways by the
// test, so that an open of it never blocks, and watched for every later open.
#pragma once

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace kltest {

class WatchedFifo {
public:
    explicit WatchedFifo(std::string path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) return;
        held_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ >= 0 && ::inotify_add_watch(watch_, path_.c_str(), IN_OPEN) < 0) {
            ::close(watch_);
            watch_ = -1;
        }
    }
    ~WatchedFifo() {
        if (watch_ >= 0) ::close(watch_);
        if (held_ >= 0) ::close(held_);
    }
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;

    bool ok() const { return held_ >= 0 && watch_ >= 0; }
    const std::string& path() const { return path_; }
    // Whether it was opened since it was made (once opened, always).
    bool opened() {
        char events[4096];
        opened_ = opened_ || ::read(watch_, events, sizeof events) > 0;
        return opened_;
    }

private:
    std::string path_;
    int held_ = -1, watch_ = -1;
    bool opened_ = false;
};

}  // namespace kltest
