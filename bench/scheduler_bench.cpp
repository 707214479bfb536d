// Cost of one scheduler tick per scheduled target: 10,000 targets, a mix of update
// targets (over the negative, zero and positive lists) and every-frame selector timers.

#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/base/CCScheduler.h"

namespace {

constexpr int kTargets = 10000;

struct Target : pf::Object, CCUpdateProtocol {
    void update(float dt) override { total += dt; }
    void step(float dt) { total += dt; }
    float total = 0.0f;
};

// range(0): percentage of update targets; the rest are timers.
void BM_SchedulerTick(benchmark::State& state) {
    const int updates = kTargets * static_cast<int>(state.range(0)) / 100;
    pf::Ref<CCScheduler> scheduler = pf::make<CCScheduler>();
    std::vector<pf::Ref<Target>> targets;
    targets.reserve(kTargets);
    for (int i = 0; i < kTargets; ++i) {
        targets.push_back(pf::make<Target>());
        if (i < updates) {
            scheduler->scheduleUpdateForTarget(targets.back().get(), i % 3 - 1, false);
        } else {
            scheduler->scheduleSelector(schedule_selector(Target::step), targets.back().get(), 0.0f, false);
        }
    }
    for (auto _ : state) scheduler->tick(1.0f / 60.0f);
    benchmark::DoNotOptimize(targets.front()->total);
    state.SetItemsProcessed(state.iterations() * kTargets);
    state.counters["ns_per_target"] =
        benchmark::Counter(kTargets, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SchedulerTick)->Arg(0)->Arg(50)->Arg(100)->ArgName("update_pct");

}  // namespace
