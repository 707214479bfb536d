// A reward's full-screen page shown as the game shows one: the page file the
// loader kept (its pictures inlined as data URIs) loaded into the reward's web
// view over a key window, while the main thread turns its run loop a frame at
// a time. Arg: megabytes of pictures on the page (3 pictures; 12 makes a page
// of about 16 MB, the page library's bound), 0 a page of text alone.
// Counters:
//   max_turn_ms    the longest turn of the main thread (a frame of the game)
//   slow_turns     turns over 50 ms
//   shown_ms       from the show to the page's "shown"
//
//   bench_reward_page [benchmark options]
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/View.h"
#include "rewards/views/KPWebView.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Shown : KPWebViewDelegate {
    bool shown = false;
    void didShowWebView(KPWebView*) override { shown = true; }
};

// A page as the loader keeps it: `megabytes` of pictures in three data URIs.
std::string pageText(int megabytes) {
    std::string body = "<h1>A perk for you!</h1><p>Three golden jellies are yours.</p>";
    const std::string picture(static_cast<size_t>(megabytes) * 1024 * 1024 / 3, '\x7f');
    const std::string text = pf::crypto::base64Encode(picture.data(), picture.size());
    for (int i = 0; megabytes > 0 && i < 3; ++i) body += "<img src=\"data:image/png;base64," + text + "\">";
    return "<html><body>" + body + "<a id=\"close\" href=\"perk://destroyview\">Close</a></body></html>";
}

void BM_Show(benchmark::State& state) {
    char folder[] = "/tmp/kl-reward-page-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string file = std::string(folder) + "/page.html";
    const std::string text = pageText(static_cast<int>(state.range(0)));
    pf::writeFileAtomically(file, text.data(), text.size());
    pf::ServiceDirectory::shared().setServicesBase("http://127.0.0.1:9/");
    double maxTurn = 0, shownMs = 0;
    long slow = 0;
    for (auto _ : state) {
        pf::AutoreleasePool pool;
        auto window = pf::make<pf::Window>(CGRectMake(0, 0, 480, 320));
        window->makeKeyAndVisible();
        Shown delegate;
        auto page = pf::make<KPWebView>();
        pf::Dictionary* reward = pf::Dictionary::create();
        reward->setObject(pf::String::create("http://127.0.0.1:9/rewards/pages/perk1.html"), "url");
        reward->setObject(pf::String::create(file), "_url_file");
        reward->setObject(pf::Number::numberWithUnsignedLongLong(4), "_url_encoding");
        page->setReward(reward);
        page->setDelegate(&delegate);
        const auto start = Clock::now();
        page->show();
        int after = 0;
        // Frames of 1/60 s: the turn's work, then the wait for the next one.
        for (auto frame = Clock::now(); after < 60 && Clock::now() - start < std::chrono::seconds(60);) {
            const auto turn = Clock::now();
            window->layoutIfNeeded();
            pf::RunLoop::main().runOnce(0);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - turn).count();
            maxTurn = std::max(maxTurn, ms);
            slow += ms > 50;
            if (delegate.shown && after++ == 0)
                shownMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            frame += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(frame);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!delegate.shown) state.SkipWithError("the page was not shown");
        page->dismiss();
        pf::AlertView::dismissAll();
        pf::RunLoop::main().runOnce(0);
    }
    state.counters["max_turn_ms"] = maxTurn;
    state.counters["slow_turns"] = benchmark::Counter(static_cast<double>(slow), benchmark::Counter::kAvgIterations);
    state.counters["shown_ms"] = benchmark::Counter(shownMs, benchmark::Counter::kAvgIterations);
    pf::ServiceDirectory::shared().reset();
    pf::removeFile(file);
    rmdir(folder);
}
BENCHMARK(BM_Show)->Arg(0)->Arg(4)->Arg(12)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
