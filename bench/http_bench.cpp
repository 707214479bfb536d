// Loopback throughput of the rewards HTTP library beside plain libcurl doing
// the same transfers against the same server:
//   Queue/Curl small: 200 GETs of a 200-byte body, at most 4 at a time, over
//                     kept-alive connections (requests per second).
//   Large download:   one GET of a 32 MB body into memory (bytes per second).
// What each side does per iteration:
//   Library: builds a request object per GET (through a queue of at most four
//     for the small ones), whose transfer runs on the library's transfer
//     thread, on a curl handle of its own; the main thread turns its run loop
//     until the completion reaches it there. The large body ends as a Data
//     the request hands out, one per download; it is released with the
//     request at the end of the iteration.
//   libcurl: four (or one) easy handles reused across iterations on the main
//     thread. Small bodies are counted and dropped; the large body is appended
//     into one std::string cleared (capacity kept) before each download. The
//     loops wait only as long as libcurl asks and re-add a finished handle at
//     once.
// The server is the tests' scripted loopback server, in this process;
// "connections" counts the connections it accepted per iteration, "cpu_ms"
// and "faults" the CPU time of all threads of the process and its page faults.
// Compare with both sides pinned to the same cores, interleaved:
//   taskset -c 2,3 build/bench/bench_http --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true
#include "platform/foundation/RunLoop.h"
#include "rewards/http/KP_NetQueue.h"
#include "tests/rewards/http/RawServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <sys/resource.h>

#include <memory>
#include <string>

namespace {

constexpr int kSmallCount = 200;
const std::string kSmallBody(200, 's');
const std::string kLargeBody(32u << 20, 'L');

kptest::RawServer& server() {
    static kptest::RawServer* s = new kptest::RawServer([](const kptest::RawRequest& r) {
        const std::pair<std::string, std::string> keepAlive{"Keep-Alive", "timeout=30, max=1000"};
        if (r.target != "/large") return kptest::reply(200, {keepAlive}, kSmallBody);
        // The large body is sent from one shared copy, so the server's own
        // work stays small beside the clients'.
        static const auto body = std::make_shared<const std::string>(kLargeBody);
        kptest::RawReply head = kptest::reply(200, {keepAlive}, {}, static_cast<long long>(body->size()));
        head.tail = body;
        return head;
    });
    return *s;
}

// CPU time of every thread of the process (client, transfer thread and
// server alike) and minor page faults, so that the two sides compare on the
// work they cause even when a loaded machine makes wall time noisy.
struct ProcessUsage {
    double cpuSeconds = 0;
    long faults = 0;
    static ProcessUsage now() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return {seconds(u.ru_utime) + seconds(u.ru_stime), u.ru_minflt};
    }
};

// Per iteration since `before`/`start`: new connections the server accepted,
// process CPU milliseconds and page faults.
void countConnections(benchmark::State& state, int before, const ProcessUsage& start) {
    ProcessUsage end = ProcessUsage::now();
    state.counters["connections"] =
        benchmark::Counter(server().connections() - before, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter((end.cpuSeconds - start.cpuSeconds) * 1e3,
                                                  benchmark::Counter::kAvgIterations);
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(end.faults - start.faults), benchmark::Counter::kAvgIterations);
}

struct Owner : kp::KP_NetQueueDelegate {
    bool done = false;
    void queueFinished(kp::KP_NetQueue*) override { done = true; }
};

void BM_QueueSmallRequests(benchmark::State& state) {
    pf::RunLoop::main();
    std::string url = server().url("/small");
    int before = server().connections();
    ProcessUsage start = ProcessUsage::now();
    for (auto _ : state) {
        pf::AutoreleasePool pool;
        Owner owner;
        kp::KP_NetQueue* q = kp::KP_NetQueue::queue();
        q->setDelegate(&owner);
        q->setQueueDidFinishSelector(
            KP_SELECTOR(KP_QueueSelector, kp::KP_NetQueueDelegate::queueFinished, "queueFinished:"));
        for (int i = 0; i < kSmallCount; ++i)
            q->addOperation(kp::KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString(url)));
        q->go();
        while (!owner.done) pf::RunLoop::main().runOnce(0.001);
    }
    countConnections(state, before, start);
    state.SetItemsProcessed(state.iterations() * kSmallCount);
}
BENCHMARK(BM_QueueSmallRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t discard(char*, size_t size, size_t n, void* user) {
    *static_cast<size_t*>(user) += size * n;
    return size * n;
}

void BM_CurlSmallRequests(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::string url = server().url("/small");
    CURLM* multi = curl_multi_init();
    CURL* easy[4];
    size_t got[4] = {};
    for (int i = 0; i < 4; ++i) {
        easy[i] = curl_easy_init();
        curl_easy_setopt(easy[i], CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy[i], CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(easy[i], CURLOPT_WRITEDATA, &got[i]);
        curl_easy_setopt(easy[i], CURLOPT_PROXY, "");
    }
    int before = server().connections();
    ProcessUsage start = ProcessUsage::now();
    for (auto _ : state) {
        int started = 0, finished = 0;
        for (int i = 0; i < 4 && started < kSmallCount; ++i, ++started) curl_multi_add_handle(multi, easy[i]);
        while (finished < kSmallCount) {
            int running = 0;
            curl_multi_perform(multi, &running);
            bool readded = false;
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg != CURLMSG_DONE) continue;
                CURL* e = m->easy_handle;
                curl_multi_remove_handle(multi, e);
                ++finished;
                if (started < kSmallCount) {
                    curl_multi_add_handle(multi, e);
                    ++started;
                    readded = true;
                }
            }
            // A re-added handle starts at the next perform; otherwise wait no
            // longer than libcurl asks for.
            if (readded || finished == kSmallCount) continue;
            long timeout = -1;
            curl_multi_timeout(multi, &timeout);
            if (timeout != 0) curl_multi_poll(multi, nullptr, 0, timeout < 0 ? 1000 : static_cast<int>(timeout), nullptr);
        }
    }
    for (CURL* e : easy) curl_easy_cleanup(e);
    curl_multi_cleanup(multi);
    countConnections(state, before, start);
    state.SetItemsProcessed(state.iterations() * kSmallCount);
}
BENCHMARK(BM_CurlSmallRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargeDownload(benchmark::State& state) {
    pf::RunLoop::main();
    std::string url = server().url("/large");
    int before = server().connections();
    ProcessUsage start = ProcessUsage::now();
    for (auto _ : state) {
        pf::AutoreleasePool pool;
        kp::KP_NetHTTPRequest* r = kp::KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString(url));
        r->setMaximumResponseLength(kLargeBody.size());  // past the default body limit
        bool done = false;
        r->setCompletionBlock([&] { done = true; });
        r->setFailedBlock([&] { done = true; });
        r->startAsynchronous();
        while (!done) pf::RunLoop::main().runOnce(0.001);
        if (!r->rawResponseData() || r->rawResponseData()->length() != kLargeBody.size())
            state.SkipWithError("short body");
    }
    countConnections(state, before, start);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeBody.size()));
}
BENCHMARK(BM_LargeDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlLargeDownload(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::string url = server().url("/large");
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(p, s * n);
            return s * n;
        });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    int before = server().connections();
    ProcessUsage start = ProcessUsage::now();
    for (auto _ : state) {
        body.clear();
        curl_easy_perform(easy);
        if (body.size() != kLargeBody.size()) state.SkipWithError("short body");
    }
    curl_easy_cleanup(easy);
    countConnections(state, before, start);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeBody.size()));
}
BENCHMARK(BM_CurlLargeDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
