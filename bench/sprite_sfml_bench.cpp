// The peer of the sprite scene: the same sheet and motion (SpriteMotion.h)
// drawn by SFML 2.5 as one vertex array of quads into a 960 x 640 window with
// desktop GL. Built only when CMake finds SFML; run it under xvfb-run
// (sprite_scene.sh runs it in rounds with the engine's programs).
// One iteration is one frame: move, clear, draw, display, glFinish.

#include <benchmark/benchmark.h>

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <memory>

#include "bench/SpriteMotion.h"

namespace {

struct Peer {
    sf::RenderWindow window;
    sf::Texture sheet;
};

Peer* peer() {
    static std::unique_ptr<Peer> p;
    static bool tried = false;
    if (tried) return p.get();
    tried = true;
    auto made = std::make_unique<Peer>();
    made->window.create(sf::VideoMode(bench::kWidth, bench::kHeight), "sprite scene peer", sf::Style::Close);
    if (!made->window.isOpen()) return nullptr;
    made->window.setVerticalSyncEnabled(false);
    sf::Image image;
    image.create(bench::kSheetSide, bench::kSheetSide, bench::sheetPixels().data());
    if (!made->sheet.loadFromImage(image)) return nullptr;
    made->sheet.setSmooth(true);
    p = std::move(made);
    return p.get();
}

void BM_SfmlVertexArrayFrame(benchmark::State& state) {
    Peer* p = peer();
    if (!p) {
        state.SkipWithError("no window");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    std::vector<bench::Mover> movers = bench::makeMovers(n);
    // Quads by depth, then by index, as the batch node keeps them.
    std::vector<int> order;
    for (int depth = 0; depth < 3; ++depth)
        for (int i = depth; i < n; i += 3) order.push_back(i);
    sf::VertexArray quads(sf::Quads, static_cast<size_t>(n) * 4);
    for (size_t q = 0; q < order.size(); ++q) {
        const int frame = order[q] % (bench::kFramesPerSide * bench::kFramesPerSide);
        const float u = float(frame % bench::kFramesPerSide * bench::kFramePixels);
        const float v = float(frame / bench::kFramesPerSide * bench::kFramePixels);
        const float s = bench::kFramePixels;
        quads[q * 4 + 0].texCoords = {u, v};
        quads[q * 4 + 1].texCoords = {u + s, v};
        quads[q * 4 + 2].texCoords = {u + s, v + s};
        quads[q * 4 + 3].texCoords = {u, v + s};
    }
    sf::RenderStates states(&p->sheet);
    states.blendMode = sf::BlendMode(sf::BlendMode::One, sf::BlendMode::OneMinusSrcAlpha);
    const float half = bench::kFramePixels / 2.0f;
    for (auto _ : state) {
        for (size_t q = 0; q < order.size(); ++q) {
            bench::Mover& m = movers[static_cast<size_t>(order[q])];
            m.step();
            const float x = m.x * 2, y = bench::kHeight - m.y * 2;
            quads[q * 4 + 0].position = {x - half, y - half};
            quads[q * 4 + 1].position = {x + half, y - half};
            quads[q * 4 + 2].position = {x + half, y + half};
            quads[q * 4 + 3].position = {x - half, y + half};
        }
        p->window.clear();
        p->window.draw(quads, states);
        p->window.display();
        glFinish();
    }
    state.counters["sprites"] = n;
}

BENCHMARK(BM_SfmlVertexArrayFrame)->Apply(bench::frameCases);

}  // namespace
