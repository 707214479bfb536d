// A game thread still at work when the game exits: the exit destroys every
// static object while the thread waits (on the stand-in, or for the pages'
// lock), or before it starts, then the thread goes on. It must find what it
// uses still there (the shared URL cache, the default CA file, the ad-state
// queue and the key naming its file, the unarchiver's classes, the download
// cache's page extensions, the reachability source, the current analytics
// session, the device facts and the analytics endpoints) and end with its work
// done. The probe makes whatever the exit freed unreadable, so a read of it
// faults in every build.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/helpers/TempDir.h"
#include "tools/standin/Standin.h"

namespace {

// The probe program, talked to through its standard input and output.
class Probe {
public:
    Probe(const std::vector<std::string>& args, const std::string& errFile) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            std::vector<char*> argv{const_cast<char*>(KL_EXIT_PROBE)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(KL_EXIT_PROBE, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toProbe_ = in[1];
        fromProbe_ = out[0];
    }
    ~Probe() {
        if (toProbe_ >= 0) ::close(toProbe_);
        if (fromProbe_ >= 0) ::close(fromProbe_);
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0 && fromProbe_ >= 0; }
    void tell(const std::string& line) { (void)!::write(toProbe_, (line + "\n").data(), line.size() + 1); }
    // The next line the probe says; empty once it has ended (or said nothing
    // for two minutes).
    std::string nextLine() {
        for (;;) {
            if (size_t end = said_.find('\n'); end != std::string::npos) {
                std::string line = said_.substr(0, end);
                said_.erase(0, end + 1);
                return line;
            }
            pollfd p{fromProbe_, POLLIN, 0};
            char buf[256];
            ssize_t n = ::poll(&p, 1, 120000) == 1 ? ::read(fromProbe_, buf, sizeof buf) : 0;
            if (n <= 0) return {};
            said_.append(buf, static_cast<size_t>(n));
        }
    }
    bool running() { return status_ < 0 && pid_ > 0 && ::waitpid(pid_, &raw_, WNOHANG) == 0; }
    // Exit status, or 128 + N after signal N.
    int wait() {
        if (status_ < 0 && pid_ > 0 && (::waitpid(pid_, &raw_, WNOHANG) == pid_ || ::waitpid(pid_, &raw_, 0) == pid_))
            status_ = WIFEXITED(raw_) ? WEXITSTATUS(raw_) : WIFSIGNALED(raw_) ? 128 + WTERMSIG(raw_) : 255;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int toProbe_ = -1, fromProbe_ = -1;
    int raw_ = 0, status_ = -1;
    std::string said_;
};

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ThreadsAtExit, AThreadGoingOnAfterTheStaticsAreGoneFindsWhatItUses) {
    standin::Standin server;
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string image = server.bundleFile("close-hd.png");
    ASSERT_FALSE(image.empty());
    for (const char* path : {"/exit/icon.png", "/r/icon.png", "/exit/held.png"})
        server.addRoute("GET", path,
                        [&](const standin::Received&) { return standin::Reply::text(image, "image/png"); });
    server.addRoute("GET", "/exit/moved.png", [&](const standin::Received&) {
        standin::Reply moved;
        moved.status = 302;
        moved.headers = {{"Location", server.httpsBase() + "r/icon.png"}};
        return moved;
    });
    server.addRoute("GET", "/exit/adstate", [](const standin::Received&) {
        standin::Reply refused;
        refused.status = 500;
        return refused;
    });
    server.addRoute("GET", "/r/page.php", [](const standin::Received&) {
        return standin::Reply::text("<html><body><img src=\"/exit/held.png\"></body></html>", "text/html");
    });
    server.addRoute("POST", "/late/aas.do",
                    [](const standin::Received&) { return standin::Reply::text("", "text/plain"); });
    standin::Script stall;
    stall.stall = true;

    enum Hold {
        kRequest,          // its request waits on the stand-in as the game exits
        kRequestLetGo,     // the same, let go before the exit (the thread then waits for the probe)
        kStartsAfterward,  // it starts once the statics are gone
    };
    const struct {
        const char* what;
        const char* probeCase;
        std::string url;
        Hold hold;
        bool secure = false;
    } cases[] = {
        {"a reward's image, stored in the shared URL cache", "reward-image", server.httpBase() + "exit/icon.png",
         kRequest},
        {"a reward's image redirected over https, checked against the default CA file", "reward-image",
         server.httpsBase() + "exit/moved.png", kRequest, true},
        {"a failed ad-state callback, queued", "ad-state", server.httpBase() + "exit/adstate", kRequest},
        {"a failed ad-state callback, queued and written to a file named by the application key", "ad-state-unread",
         server.httpBase() + "exit/adstate", kRequest},
        {"a failed ad-state callback, queued after a former run's, read from a file that holds an object of "
         "another class too",
         "ad-state-mixed", server.httpBase() + "exit/adstate", kRequest},
        {"a reward page stopped by the game's end, its rewrite forgetting the page as it came", "reward-page",
         server.httpBase() + "r/page.php", kRequestLetGo},
        {"the table downloader, asking whether the network is reachable", "table-download", server.httpBase(),
         kStartsAfterward},
        {"an analytics upload of a stored session, to the endpoint set", "upload", server.httpBase() + "late/aas.do",
         kStartsAfterward},
        {"an analytics upload of a stored session, its reply read from a saved file", "upload-saved", server.httpBase(),
         kStartsAfterward},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kl::TempDir scratch("kl-exit");
        const std::string errFile = scratch.file("stderr");
        std::vector<std::string> args{c.probeCase, c.url, scratch.file("data")};
        if (c.secure) args.push_back(server.caFile());
        server.clearReceived();
        server.script("/exit/", stall);
        Probe probe(args, errFile);
        ASSERT_TRUE(probe.started());
        ASSERT_EQ(probe.nextLine(), "started") << readText(errFile);
        if (c.hold != kStartsAfterward) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!server.waitForRequests("/exit/", 1, 0.1)) {
                ASSERT_TRUE(probe.running()) << "the probe ended first: " << readText(errFile);
                ASSERT_LT(std::chrono::steady_clock::now(), limit) << "no request came";
            }
        }
        if (c.hold == kRequestLetGo) {
            server.clearScripts();
            server.releaseStalls();
        }
        probe.tell("exit");
        const std::string gone = probe.nextLine();
        server.releaseStalls();
        ASSERT_EQ(gone, "statics gone") << readText(errFile);
        const std::string done = probe.nextLine();
        const int status = probe.wait();
        EXPECT_EQ(done, "done") << readText(errFile);
        EXPECT_EQ(status, 0) << readText(errFile);
    }
}

}  // namespace
