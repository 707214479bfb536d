// Cost of one scheduler tick per scheduled target: 10,000 targets, a mix of update
// targets (over the negative, zero and positive lists) and every-frame selector timers,
// beside its yardstick: one virtual update(float) called through a base pointer on
// each of 10,000 targets of the same kind (BM_VirtualCall). The tick should cost at
// most four of those per target.

#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/base/CCScheduler.h"

namespace {

constexpr int kTargets = 10000;

struct Target : pf::Object, CCUpdateProtocol {
    // Not inlined, so that the yardstick really calls it rather than folding the
    // body into its loop behind a guess of the target's class.
    [[gnu::noinline]] void update(float dt) override { total += dt; }
    void step(float dt) { total += dt; }
    float total = 0.0f;
};

void perTarget(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kTargets);
    state.counters["ns_per_target"] =
        benchmark::Counter(kTargets, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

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
    perTarget(state);
}

BENCHMARK(BM_SchedulerTick)->Arg(0)->Arg(50)->Arg(100)->ArgName("update_pct");

// The yardstick.
void BM_VirtualCall(benchmark::State& state) {
    std::vector<pf::Ref<Target>> targets;
    std::vector<CCUpdateProtocol*> calls;
    targets.reserve(kTargets);
    calls.reserve(kTargets);
    for (int i = 0; i < kTargets; ++i) {
        targets.push_back(pf::make<Target>());
        calls.push_back(targets.back().get());
    }
    for (auto _ : state)
        for (CCUpdateProtocol* p : calls) p->update(1.0f / 60.0f);
    benchmark::DoNotOptimize(targets.front()->total);
    perTarget(state);
}

BENCHMARK(BM_VirtualCall);

}  // namespace
