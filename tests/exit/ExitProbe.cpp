// A game thread caught by the process's exit: it waits on the stand-in while
// the exit destroys every static object, then goes on and does its work.
//
//   exit_probe <case> <url> <data folder> [CA file]
//
// Cases: "reward-image" (the rewards' image loader), "ad-state" (an ad-state
// callback that fails, its queue read before the exit) and "ad-state-unread"
// (the same, the queue first read after it). The probe starts the thread,
// reads a line from its input, then exits. Once the statics are gone it says
// "statics gone" and waits for the thread; it says "done" and exits 0 when the
// thread ended with its work where it belongs. A use of anything the exit freed
// crashes it (an AddressSanitizer build reports it).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLConnection.h"
#include "rewards/loading/KPRewardManager.h"
#include "services/analytics/TallySession.h"

namespace {

void say(const char* line) {
    const std::string text = std::string(line) + "\n";
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

[[noreturn]] void failWith(const char* why, int status) {
    say(why);
    ::_exit(status);
}

// Runs after every other static object of the program is destroyed: it was
// the first one made.
std::function<void()>* gAfterStatics = nullptr;
struct AfterStatics {
    ~AfterStatics() {
        if (gAfterStatics) (*gAfterStatics)();
    }
} gLast __attribute__((init_priority(101)));

// The work's end is checked once the thread has ended.
void afterStatics(std::function<bool()> workDone) {
    gAfterStatics = new std::function<void()>([workDone = std::move(workDone)] {
        say("statics gone");
        if (!pf::Thread::waitForFileWriters(120)) failWith("the thread did not end", 3);
        pf::AutoreleasePool pool;
        if (!workDone()) failWith("the thread's work is not where it belongs", 4);
        say("done");
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) failWith("usage: exit_probe <case> <url> <data folder> [CA file]", 2);
    const std::string which = argv[1], url = argv[2];
    ::setenv("XDG_DATA_HOME", argv[3], 1);
    if (argc > 4) pf::URLConnection::setDefaultCAFile(argv[4]);
    pf::RunLoop::main();
    // Drained before the exit, as the main loop's turn drains its own.
    auto pool = std::make_unique<pf::AutoreleasePool>();

    if (which == "reward-image") {
        KPImageLoader::sharedLoader()->loadImageFromURL(pf::String::create(url), nullptr, nullptr);
        // Made now: the main thread's own objects are gone when it is looked up.
        pf::Ref<pf::URLRequest> request(pf::URLRequest::requestWithURL(pf::URL::URLWithString(url)));
        afterStatics([request] {
            return pf::URLCache::sharedURLCache()->cachedResponseForRequest(request.get()) != nullptr;
        });
    } else if (which == "ad-state" || which == "ad-state-unread") {
        TallySession::createActiveTallySession("exit-probe-application-key");
        if (which == "ad-state") TallySession::savedAdStateCallbacks();
        TallySession::asyncNotifyAdStateCompleted(url);
        // A queue read before is kept in memory only; one read first by the
        // thread is written back.
        const bool written = which == "ad-state-unread";
        afterStatics([written] {
            return TallySession::savedAdStateCallbacks()->count() == 1 &&
                   (!written || pf::fileExists(TallySession::adStateCallbacksFilePath()));
        });
    } else {
        failWith("unknown case", 2);
    }
    pool.reset();
    say("started");
    std::string line;
    for (char c; ::read(STDIN_FILENO, &c, 1) == 1 && c != '\n';) line += c;
    std::exit(0);
}
