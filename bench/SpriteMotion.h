// What the sprite scene draws, free of any renderer: the 512 x 512 sheet of 64
// coloured discs and N sprites bouncing around the 480 x 320 point canvas (960 x
// 640 pixels), each one frame of the sheet. The engine's scene (SpriteScene.h)
// and the peer program draw the same sheet and the same motion.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

constexpr int kWidth = 960;
constexpr int kHeight = 640;
constexpr float kPointsWide = 480;
constexpr float kPointsHigh = 320;
constexpr int kFramesPerSide = 8;
constexpr int kFramePixels = 64;  // a sprite's 32 points at content scale 2
constexpr int kSheetSide = kFramePixels * kFramesPerSide;

// RGBA rows of the sheet, premultiplied: frame (fx, fy) is a disc of radius 30
// coloured by its place, transparent around it.
inline std::vector<uint8_t> sheetPixels() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kSheetSide) * kSheetSide * 4, 0);
    for (int y = 0; y < kSheetSide; ++y)
        for (int x = 0; x < kSheetSide; ++x) {
            const int fx = x / kFramePixels, fy = y / kFramePixels;
            const int cx = x % kFramePixels - 32, cy = y % kFramePixels - 32;
            if (cx * cx + cy * cy > 30 * 30) continue;
            uint8_t* p = &pixels[(static_cast<size_t>(y) * kSheetSide + x) * 4];
            p[0] = static_cast<uint8_t>(fx * 32);
            p[1] = static_cast<uint8_t>(fy * 32);
            p[2] = 200;
            p[3] = 255;
        }
    return pixels;
}

// One sprite's centre and velocity in points; sprite i shows frame i % 64 and
// sits at depth i % 3 (drawn by depth, then by i).
struct Mover {
    float x, y, vx, vy;
    void step() {
        x += vx;
        y += vy;
        if (x < 0 || x > kPointsWide) vx = -vx;
        if (y < 0 || y > kPointsHigh) vy = -vy;
    }
};

inline std::vector<Mover> makeMovers(int n) {
    std::vector<Mover> movers;
    movers.reserve(static_cast<size_t>(n));
    uint32_t seed = 1;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < n; ++i) {
        const float x = next() * kPointsWide, y = next() * kPointsHigh;
        const float vx = next() * 4 - 2, vy = next() * 4 - 2;
        movers.push_back({x, y, vx, vy});
    }
    return movers;
}

// The cases of the frame benchmarks: 0 sprites (the present alone), 2,000 and
// 10,000; real time per frame, and the process's CPU time (the rasterizer's
// threads included).
inline void frameCases(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

}  // namespace bench
