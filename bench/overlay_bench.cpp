// Painting the platform's views over a frame: the raster a frame needs when a
// view moved (the leaderboard panel's table and bar, text included).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/ServicePanels.h"

namespace {

void BM_PaintLeaderboardPanel(benchmark::State& state) {
    const char* bundle = std::getenv("KL_BUNDLE");
    pf::Bundle::setMainResourcePath(bundle ? bundle : "bundle");  // the fonts
    pf::Ref<pf::Window> window = pf::make<pf::Window>(CGRectMake(0, 0, 320, 480));
    window->makeKeyAndVisible();
    pf::Ref<pf::ViewController> root = pf::make<pf::ViewController>();
    window->setRootViewController(root);
    pf::Ref<pf::LeaderboardViewController> board = pf::make<pf::LeaderboardViewController>();
    std::vector<pf::LeaderboardEntry> entries;
    for (int i = 0; i < 20; ++i)
        entries.push_back({i + 1, "Player " + std::to_string(i + 1), std::to_string(50000 - i * 999)});
    board->setEntries(entries);
    root->presentViewController(board, false);
    window->layoutIfNeeded();
    pf::Raster raster;
    for (auto _ : state) {
        pf::overlay::paint(raster, 960, 640);
        benchmark::DoNotOptimize(raster.rgba.data());
    }
}
BENCHMARK(BM_PaintLeaderboardPanel)->Unit(benchmark::kMillisecond);

}  // namespace
