// A reward page tree loaded as the game's page loader loads one (the download
// cache's files, data URIs, a time-out of 30 s, at most 4 MiB a resource),
// from the stand-in's web site run as a program of its own (kl-standin), so
// that only the client's work and memory are measured. Trees:
//   Chain:  big.html?depth=7: seven frames, one in the other, the last with
//           3 pictures of 4,000 KB (8 levels below the page); /0 the same
//           chain without pictures.
//   Flat:   big.html: 80 pictures of 4,000 KB on the page; /0 without them.
//   Heavy:  heavy.html, an ordinary heavy page of 902 small resources.
//   Tree:   tree.html, frames 4 wide and 4 deep (340 frames), 2 pictures of
//           4,000 KB in each of the 256 last; /1 the same with pictures of 1 KB.
// The main thread turns its run loop as the game's frames do; counters:
//   max_turn_ms   the longest turn of the main thread (a frame of the game)
//   peak_MB       growth of the resident memory over the load (peak, from
//                 its level before the load)
//   turns         turns of the main thread that did some work
//   fetched_MB    body bytes the tree's requests received (as sent, before
//                 any inflating)
//   disk_MB       what the load left in the cache's folder
// Each tree's load time is the benchmark's (manual) time.
//
//   bench_webpage [benchmark options]   (KL_STANDIN: the stand-in program,
//                                        default ../tools/standin/kl-standin)
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "rewards/http/KP_NetDownloadCache.h"
#include "rewards/http/KP_NetWebPageRequest.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The stand-in program, started once and stopped at exit.
class StandinProgram {
public:
    StandinProgram() {
        std::string program = std::getenv("KL_STANDIN") ? std::getenv("KL_STANDIN") : "";
        if (program.empty()) {
            std::error_code ec;
            program = (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / ".." / "tools" / "standin" /
                       "kl-standin")
                          .string();
        }
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* args[] = {program.data(), const_cast<char*>("--no-https"), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, args, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // Its first line: "http BASE".
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        if (line.rfind("http ", 0) == 0) base_ = line.substr(5);
    }
    ~StandinProgram() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    const std::string& base() const { return base_; }

private:
    pid_t pid_ = 0;
    std::string base_;
};

// Stopped when the program exits.
StandinProgram& standin() {
    static StandinProgram program;
    return program;
}

// A field of /proc/self/status in MB.
double statusMB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtod(line.c_str() + std::string_view(field).size(), nullptr) / 1024;
    return 0;
}

// The page's end, and the body bytes of every request of its tree as each ends.
struct PageEnd : kp::KP_NetHTTPRequestDelegate {
    kp::KP_NetHTTPRequest* page = nullptr;
    bool ended = false, failed = false;
    uint64_t fetched = 0;
    void requestFinished(kp::KP_NetHTTPRequest* r) override {
        fetched += r->totalBytesRead();
        ended = ended || r == page;
    }
    void requestFailed(kp::KP_NetHTTPRequest* r) override {
        fetched += r->totalBytesRead();
        if (r != page) return;
        ended = failed = true;
    }
};

uint64_t bytesUnder(const std::string& folder) {
    uint64_t bytes = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) bytes += it->file_size(ec);
    return bytes;
}

void loadTree(benchmark::State& state, const std::string& path) {
    if (standin().base().empty()) {
        state.SkipWithError("the stand-in program did not start (KL_STANDIN)");
        return;
    }
    pf::AutoreleasePool outer;
    pf::URL* url = pf::URL::URLWithString(standin().base() + "site/" + path);
    double maxTurn = 0, peak = 0, fetched = 0, disk = 0;
    long turns = 0;
    for (auto _ : state) {
        pf::AutoreleasePool pool;
        const std::string folder = (std::filesystem::temp_directory_path() / "kl-webpage-bench").string();
        std::filesystem::remove_all(folder);
        auto cache = pf::make<kp::KP_NetDownloadCache>();
        cache->setStoragePath(folder);
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";  // the peak starts again from here
        }
        const double before = statusMB("VmRSS:");
        const auto start = Clock::now();
        pf::Ref<kp::KP_NetWebPageRequest> page(kp::KP_NetWebPageRequest::requestWithURL(url));
        PageEnd end;
        end.page = page.get();
        page->setDelegate(&end);
        page->setTimeOutSeconds(30);
        page->setMaximumResponseLength(4u << 20);
        page->setDownloadCache(cache.get());
        page->setDownloadDestinationPath(cache->pathToStoreCachedResponseDataForRequest(page.get()));
        page->setUrlReplacementMode(kp::KP_NetReplaceExternalResourcesWithData);
        page->setShouldIgnoreExternalResourceErrors(true);
        page->startAsynchronous();
        pf::RunLoop& loop = pf::RunLoop::main();
        while (!end.ended || !page->isFinished()) {
            loop.waitForWork(0.05);
            const auto turn = Clock::now();
            loop.runOnce(0);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - turn).count();
            maxTurn = std::max(maxTurn, ms);
            turns += ms > 0.05;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        peak = std::max(peak, statusMB("VmHWM:") - before);
        if (end.failed) state.SkipWithError(("the page failed: " + page->error()->localizedDescription()).c_str());
        // A failed page's resources may still report as they are cancelled;
        // none reaches this delegate, nor a cache gone.
        page->setDelegate(nullptr);
        page = nullptr;
        pf::Thread::waitForFileWriters(60);
        // What a game leaves there when it exits now (its session store stays
        // until a later start sweeps it).
        fetched = std::max(fetched, static_cast<double>(end.fetched) / 1e6);
        disk = std::max(disk, static_cast<double>(bytesUnder(folder)) / 1e6);
        static auto* retired = new std::vector<pf::Ref<kp::KP_NetDownloadCache>>;
        retired->push_back(cache);
        std::filesystem::remove_all(folder);
    }
    state.counters["max_turn_ms"] = maxTurn;
    state.counters["peak_MB"] = peak;
    state.counters["fetched_MB"] = fetched;
    state.counters["disk_MB"] = disk;
    state.counters["turns"] = benchmark::Counter(static_cast<double>(turns), benchmark::Counter::kAvgIterations);
}

void BM_Chain(benchmark::State& state) {
    loadTree(state, "big.html?depth=7&images=" + std::to_string(state.range(0)) + "&kb=4000");
}
BENCHMARK(BM_Chain)->Arg(3)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Flat(benchmark::State& state) {
    loadTree(state, "big.html?images=" + std::to_string(state.range(0)) + "&kb=4000");
}
BENCHMARK(BM_Flat)->Arg(80)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Heavy(benchmark::State& state) { loadTree(state, "heavy.html"); }
BENCHMARK(BM_Heavy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Tree(benchmark::State& state) {
    loadTree(state, "tree.html?width=4&depth=4&images=2&kb=" + std::to_string(state.range(0)));
}
BENCHMARK(BM_Tree)->Arg(4000)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
