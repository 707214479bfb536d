/*
 * Tries power-of-two sheets in order of area and keeps the first one that takes every rectangle.
 * pack() sorts the rectangles large to small and lists the candidate sheets. packInto() then fills
 * a fresh MaxRects bin for one candidate, and MaxRects places each rectangle and cuts the free
 * space around it. Results go back under the caller's indexes, whatever the placing order.
 */
#include "tools/bundler/Packer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <numeric>

namespace bundler {

namespace {

// Edges may coincide, so equal rectangles contain each other; split() has to break that tie.
bool contains(const PackRect& outer, const PackRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// The comparisons are strict: rectangles that only share an edge do not intersect, so a free
// neighbour stays whole.
bool intersects(const PackRect& a, const PackRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// One bin: the free space is kept as the list of maximal free rectangles.
class MaxRects {
public:
    MaxRects(int w, int h) { free_.push_back({0, 0, w, h}); }

    // Takes the free rectangle with the smallest leftover on its tighter side, then on the other.
    // For 30x20, a free 40x50 leaves 10 and 30, while 32x64 leaves 2 and 44, so the second wins.
    // On false, `placed` is untouched.
    bool insert(int w, int h, PackRect& placed) {
        int bestShort = INT_MAX, bestLong = INT_MAX;
        const PackRect* best = nullptr;
        for (const PackRect& f : free_) {
            if (f.w < w || f.h < h) continue;
            const int dw = f.w - w, dh = f.h - h;
            const int s = std::min(dw, dh), l = std::max(dw, dh);
            if (s < bestShort || (s == bestShort && l < bestLong)) {
                bestShort = s;
                bestLong = l;
                best = &f;
            }
        }
        if (!best) return false;
        // `best` points into free_, which split() rebuilds, so the position is copied out first.
        placed = {best->x, best->y, w, h};
        split(placed);
        return true;
    }

private:
    // Replaces a free rectangle that `used` overlaps with up to four strips, each as long as the
    // old rectangle allows. The strips overlap on purpose: 4x3 placed in the corner of 10x10
    // leaves {4,0,6,10} and {0,3,10,7}.
    void split(const PackRect& used) {
        std::vector<PackRect> next;
        for (const PackRect& f : free_) {
            if (!intersects(f, used)) {
                next.push_back(f);
                continue;
            }
            if (used.x > f.x) next.push_back({f.x, f.y, used.x - f.x, f.h});
            if (used.x + used.w < f.x + f.w) next.push_back({used.x + used.w, f.y, f.x + f.w - used.x - used.w, f.h});
            if (used.y > f.y) next.push_back({f.x, f.y, f.w, used.y - f.y});
            if (used.y + used.h < f.y + f.h) next.push_back({f.x, used.y + used.h, f.w, f.y + f.h - used.y - used.h});
        }
        // Drop rectangles that lie inside others.
        free_.clear();
        for (size_t i = 0; i < next.size(); ++i) {
            bool inside = false;
            for (size_t j = 0; j < next.size() && !inside; ++j) {
                if (i == j || !contains(next[j], next[i])) continue;
                // Of two equal rectangles keep the first.
                inside = !contains(next[i], next[j]) || j < i;
            }
            if (!inside) free_.push_back(next[i]);
        }
    }

    std::vector<PackRect> free_;
};

// With padding 2 a 64-wide sheet becomes a 66-wide bin, so two 31-wide images (33 each) fit: the
// second starts at 33 and ends at 64.
bool packInto(int width, int height, const std::vector<PackRect>& sizes, const std::vector<size_t>& order, int padding,
              std::vector<PackRect>& out) {
    // Each rectangle takes its padding on the right and below; the bin grows by
    // the same so that the last row and column may reach the sheet's edge.
    MaxRects bin(width + padding, height + padding);
    out.assign(sizes.size(), {});
    for (size_t i : order) {
        PackRect placed;
        if (!bin.insert(sizes[i].w + padding, sizes[i].h + padding, placed)) return false;
        out[i] = {placed.x, placed.y, sizes[i].w, sizes[i].h};
    }
    return true;
}

}  // namespace

bool pack(const std::vector<PackRect>& sizes, int padding, int maxSide, Packing& out) {
    std::vector<size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // The stable sort keeps equal sizes in input order, so the same input gives the same sheet.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int ma = std::max(sizes[a].w, sizes[a].h), mb = std::max(sizes[b].w, sizes[b].h);
        if (ma != mb) return ma > mb;
        return std::min(sizes[a].w, sizes[a].h) > std::min(sizes[b].w, sizes[b].h);
    });
    long long area = 0;
    int maxW = 1, maxH = 1;
    for (const PackRect& s : sizes) {
        area += static_cast<long long>(s.w) * s.h;
        maxW = std::max(maxW, s.w);
        maxH = std::max(maxH, s.h);
    }

    // Candidate sheets, smallest first; of equal areas the squarer, then the wider.
    struct Candidate {
        int w, h;
    };
    std::vector<Candidate> candidates;
    // The area test ignores padding, so it only rules out hopeless sheets. Three 40x40 images need
    // 4800, which rejects 64x64 (4096) and leaves 128x64 as the first try.
    for (int w = 1; w <= maxSide; w *= 2)
        for (int h = 1; h <= maxSide; h *= 2)
            if (w >= maxW && h >= maxH && static_cast<long long>(w) * h >= area) candidates.push_back({w, h});
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        const long long aa = static_cast<long long>(a.w) * a.h, ab = static_cast<long long>(b.w) * b.h;
        if (aa != ab) return aa < ab;
        const int da = std::abs(a.w - a.h), db = std::abs(b.w - b.h);
        if (da != db) return da < db;
        return a.w > b.w;
    });
    for (const Candidate& c : candidates) {
        if (packInto(c.w, c.h, sizes, order, padding, out.rects)) {
            out.width = c.w;
            out.height = c.h;
            return true;
        }
    }
    // A failed attempt leaves partial positions in out.rects; they are cleared here.
    out = {};
    return false;
}

}  // namespace bundler
