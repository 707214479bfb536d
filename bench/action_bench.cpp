// Cost of one action-manager step per running action: 10,000 sprites, each
// running a sequence of a move, an eased scale and a fade (looped, so that the
// work stays the same however long the benchmark runs). The nodes start at
// different points of their sequences, so all three parts are stepped.
//
// BM_TweenActionStep does the bare tween's own work as an action: one looped
// move per sprite.
//
// BM_ActionStep runs twice: with 10,000 sprites, whose nodes and actions far
// outgrow the caches that the yardstick's 10,000 small structs fit in, so that
// the step waits on memory; and with 2,000, which the last-level cache holds.
//
// Beside them their yardstick, a bare tween step (BM_BareTweenStep): the arithmetic
// of one interpolation (elapsed time, progress, a point moved) on each of 10,000
// plain structs, one call per struct. The figures are a record to compare runs
// by, with no target between them.
//
// The bare tween does far less than the action: one linear stretch, no easing,
// no parts, one property. BM_TimelineStep is the fair counterpart: the same
// two-second loop written out by hand on plain structs (the move, the eased
// scale with its power, the fade writing four vertex colours), one call per
// struct. What the action step costs beyond it is the price of the action
// objects themselves. BM_SpriteTimelineStep runs that hand-written loop on
// real sprites, so the setters' own share can be told apart.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/actions/CCActionEase.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/actions/CCActionManager.h"
#include "engine/core/actions/CCRepeatForever.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/sprites/CCSprite.h"

namespace {

constexpr int kNodes = 10000;
constexpr float kFrame = 1.0f / 60.0f;

void perStep(benchmark::State& state, int nodes = kNodes) {
    state.SetItemsProcessed(state.iterations() * nodes);
    state.counters["ns_per_step"] =
        benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Steps the shared manager with one looped action on each of `nodes` sprites,
// spread over the loop's two seconds.
void stepLoops(benchmark::State& state, CCActionInterval* (*makeLoopBody)(), int nodes = kNodes) {
    pf::AutoreleasePool pool;
    pf::Ref<CCActionManager> manager = CCActionManager::sharedManager();
    std::vector<pf::Ref<CCSprite>> sprites;
    sprites.reserve(nodes);
    for (int i = 0; i < nodes; ++i) {
        CCSprite* sprite = CCSprite::spriteWithTexture(nullptr, CGRectMake(0, 0, 16, 16));
        sprites.emplace_back(sprite);
        auto* loop = CCRepeatForever::actionWithAction(makeLoopBody());
        manager->addAction(loop, sprite, false);
        loop->step(0);                                     // the first step counts no time
        loop->step(static_cast<float>(i % 120) * kFrame);  // spread over the two seconds
    }
    pool.drain();
    for (auto _ : state) manager->update(kFrame);
    benchmark::DoNotOptimize(sprites.front()->position());
    perStep(state, nodes);
    manager->removeAllActions();
    CCActionManager::purgeSharedManager();
    CCScheduler::purgeSharedScheduler();
}

void BM_ActionStep(benchmark::State& state) {
    stepLoops(
        state,
        [] {
            return static_cast<CCActionInterval*>(CCSequence::actions({
                CCMoveBy::actionWithDuration(1.0f, CGPointMake(40, 10)),
                CCEaseInOut::actionWithAction(CCScaleTo::actionWithDuration(0.5f, 1.5f), 2),
                CCFadeOut::actionWithDuration(0.5f),
            }));
        },
        static_cast<int>(state.range(0)));
}

BENCHMARK(BM_ActionStep)->Arg(kNodes)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The bare tween's own work as an action: a looped two-second move by (40, 10).
void BM_TweenActionStep(benchmark::State& state) {
    stepLoops(state, [] { return static_cast<CCActionInterval*>(CCMoveBy::actionWithDuration(2.0f, CGPointMake(40, 10))); });
}

BENCHMARK(BM_TweenActionStep)->Unit(benchmark::kMicrosecond);

// The yardstick.
struct BareTween {
    float startX, startY, deltaX, deltaY;
    float x, y;
    float elapsed, duration;
};

[[gnu::noinline]] void bareTweenStep(BareTween& tween, float dt) {
    tween.elapsed += dt;
    if (tween.elapsed >= tween.duration) tween.elapsed = 0.0f;
    const float t = std::min(1.0f, tween.elapsed / tween.duration);
    tween.x = tween.startX + tween.deltaX * t;
    tween.y = tween.startY + tween.deltaY * t;
}

void BM_BareTweenStep(benchmark::State& state) {
    std::vector<BareTween> tweens(kNodes);
    for (int i = 0; i < kNodes; ++i)
        tweens[i] = {0.0f, 0.0f, 40.0f, 10.0f, 0.0f, 0.0f, static_cast<float>(i % 120) * kFrame, 2.0f};
    for (auto _ : state) {
        for (BareTween& tween : tweens) bareTweenStep(tween, kFrame);
        benchmark::ClobberMemory();
    }
    perStep(state);
}

BENCHMARK(BM_BareTweenStep);

// The two-second loop written out: the move over its first half, the eased
// scale over the next quarter, the fade over the last; hands the part it is
// in its local progress (the scale its eased value).
template <class Line>
inline void stepLoop(Line& line, float dt) {
    constexpr float kLoop = 2.0f;
    line.elapsed += dt;
    if (line.elapsed >= kLoop) line.elapsed -= kLoop;
    const float t = std::min(1.0f, line.elapsed / kLoop);
    if (t < 0.5f) {
        line.move(t / 0.5f);
    } else if (t < 0.75f) {
        const float u = (t - 0.5f) / 0.25f * 2.0f;
        line.scale(u < 1.0f ? 0.5f * std::pow(u, 2.0f) : 0.5f * (2.0f - std::pow(2.0f - u, 2.0f)));
    } else {
        line.fade((t - 0.75f) / 0.25f);
    }
}

// The fair counterpart.
struct Timeline {
    float elapsed;
    float startX, startY, x, y;
    float startScale, scaleX, scaleY;
    uint8_t opacity;
    uint8_t colors[4][4];

    void move(float local) {
        x = startX + 40.0f * local;
        y = startY + 10.0f * local;
    }
    void scale(float eased) { scaleX = scaleY = startScale + 0.5f * eased; }
    void fade(float local) {
        opacity = static_cast<uint8_t>((1.0f - local) * 255.0f);
        for (auto& color : colors) color[3] = opacity;
    }
};

[[gnu::noinline]] void timelineStep(Timeline& line, float dt) { stepLoop(line, dt); }

void BM_TimelineStep(benchmark::State& state) {
    std::vector<Timeline> lines(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        lines[i] = Timeline{};
        lines[i].elapsed = static_cast<float>(i % 120) * kFrame;
        lines[i].startScale = lines[i].scaleX = lines[i].scaleY = 1.0f;
    }
    for (auto _ : state) {
        for (Timeline& line : lines) timelineStep(line, kFrame);
        benchmark::ClobberMemory();
    }
    perStep(state);
}

BENCHMARK(BM_TimelineStep);


// The same timeline written out by hand on real sprites, through their own
// setters: what changing the nodes costs without any action objects.
struct SpriteLine {
    CCSprite* sprite;
    float elapsed;
    CGPoint start;
    float startScale;

    void move(float local) { sprite->setPosition(CGPointMake(start.x + 40.0f * local, start.y + 10.0f * local)); }
    void scale(float eased) {
        sprite->setScaleX(startScale + 0.5f * eased);
        sprite->setScaleY(startScale + 0.5f * eased);
    }
    void fade(float local) { sprite->setOpacity(static_cast<uint8_t>((1.0f - local) * 255.0f)); }
};

[[gnu::noinline]] void spriteLineStep(SpriteLine& line, float dt) { stepLoop(line, dt); }

void BM_SpriteTimelineStep(benchmark::State& state) {
    pf::AutoreleasePool pool;
    std::vector<pf::Ref<CCSprite>> sprites;
    std::vector<SpriteLine> lines(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        CCSprite* sprite = CCSprite::spriteWithTexture(nullptr, CGRectMake(0, 0, 16, 16));
        sprites.emplace_back(sprite);
        lines[i] = SpriteLine{sprite, static_cast<float>(i % 120) * kFrame, CGPointZero, 1.0f};
    }
    pool.drain();
    for (auto _ : state) {
        for (SpriteLine& line : lines) spriteLineStep(line, kFrame);
        benchmark::ClobberMemory();
    }
    perStep(state);
}

BENCHMARK(BM_SpriteTimelineStep);

}  // namespace
