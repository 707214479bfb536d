// Cost of visiting a node tree once per frame: 10,000 nodes under one root (100
// branches of 99 leaves), with a headless GL context current. The nodes draw
// nothing, so this measures the walk, the cached transforms and the GL matrix calls.

#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/nodes/CCNode.h"
#include "platform/gles/GLContext.h"

namespace {

constexpr int kBranches = 100;
constexpr int kLeaves = 99;
constexpr int kNodes = 1 + kBranches * (1 + kLeaves);

struct Tree {
    pf::Ref<CCNode> root = pf::make<CCNode>();
    std::vector<CCNode*> nodes;

    Tree() {
        nodes.push_back(root);
        for (int b = 0; b < kBranches; ++b) {
            pf::Ref<CCNode> branch = pf::make<CCNode>();
            branch->setPosition(CGPointMake(float(b % 10) * 48, float(b / 10) * 32));
            branch->setRotation(float(b));
            root->addChild(branch, b % 3 - 1);
            nodes.push_back(branch);
            for (int l = 0; l < kLeaves; ++l) {
                pf::Ref<CCNode> leaf = pf::make<CCNode>();
                leaf->setContentSize(CGSizeMake(8, 8));
                leaf->setAnchorPoint(CGPointMake(0.5f, 0.5f));
                leaf->setPosition(CGPointMake(float(l % 10) * 4, float(l / 10) * 4));
                leaf->setScale(0.5f + float(l % 4) * 0.25f);
                branch->addChild(leaf, l % 5 - 2);
                nodes.push_back(leaf);
            }
        }
    }
};

bool makeContextCurrent() {
    static pf::Ref<pf::GLContext> context;
    if (context) return true;
    if (!pf::egl::isInitialized() && !pf::egl::initHeadless()) return false;
    context = pf::GLContext::create(nullptr, 16, 16);
    return context && pf::GLContext::setCurrentContext(context);
}

void report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kNodes);
    state.counters["ns_per_node"] =
        benchmark::Counter(kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Unchanged nodes: one cached matrix multiply each.
void BM_NodeVisit(benchmark::State& state) {
    if (!makeContextCurrent()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    Tree tree;
    for (auto _ : state) tree.root->visit();
    report(state);
}

// Every node moves every frame, so every transform is recomputed.
void BM_NodeVisitMoving(benchmark::State& state) {
    if (!makeContextCurrent()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    Tree tree;
    float t = 0;
    for (auto _ : state) {
        t += 1.0f;
        for (CCNode* n : tree.nodes) n->setPosition(CGPointMake(n->position().x, t));
        tree.root->visit();
    }
    report(state);
}

}  // namespace

BENCHMARK(BM_NodeVisit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NodeVisitMoving)->Unit(benchmark::kMicrosecond);
