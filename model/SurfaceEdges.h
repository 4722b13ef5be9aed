#pragma once

// How the triangles of a surface use its edges: the one count that says
// whether a surface is closed (every edge in two triangles), manifold (in
// no more than two) and agrees on its orientation (its two triangles run
// along it in opposite directions). The mesh check, the import and the
// Python module's bodies each judge a surface by it.

#include <algorithm>
#include <array>
#include <span>
#include <vector>

/// One edge of a surface, its smaller node first, and how its triangles run along it.
struct SurfaceEdge {
    int a = -1, b = -1;
    int along = 0;    ///< triangles running along it from a to b
    int against = 0;  ///< triangles running from b to a
    int uses() const { return along + against; }
    bool open() const { return uses() == 1; }
    bool crowded() const { return uses() > 2; }
    bool disagreeing() const { return uses() == 2 && along != 1; }
};

/// Every edge of `triangles`, in order of its nodes.
inline std::vector<SurfaceEdge> surfaceEdges(std::span<const std::array<int, 3>> triangles) {
    std::vector<std::array<int, 3>> runs;  // smaller node, larger node, whether it runs from the smaller
    runs.reserve(triangles.size() * 3);
    for (const std::array<int, 3>& t : triangles)
        for (int k = 0; k < 3; ++k) {
            const int from = t[k], to = t[(k + 1) % 3];
            runs.push_back({std::min(from, to), std::max(from, to), from < to ? 1 : 0});
        }
    std::sort(runs.begin(), runs.end());
    std::vector<SurfaceEdge> edges;
    for (const std::array<int, 3>& r : runs) {
        if (edges.empty() || edges.back().a != r[0] || edges.back().b != r[1]) edges.push_back({r[0], r[1], 0, 0});
        ++(r[2] ? edges.back().along : edges.back().against);
    }
    return edges;
}

/// What is wrong with a surface's edges: how many are open, crowded and
/// disagreeing, the first of each in node order, and the most triangles a
/// crowded edge has.
struct SurfaceFaults {
    int open = 0, crowded = 0, disagreeing = 0;
    int mostCrowded = 0;
    SurfaceEdge firstOpen, firstCrowded, firstDisagreeing;
    bool closed() const { return open == 0 && crowded == 0; }
};

inline SurfaceFaults surfaceFaults(const std::vector<SurfaceEdge>& edges) {
    SurfaceFaults f;
    for (const SurfaceEdge& e : edges) {
        if (e.open() && f.open++ == 0) f.firstOpen = e;
        if (e.crowded()) {
            if (f.crowded++ == 0) f.firstCrowded = e;
            f.mostCrowded = std::max(f.mostCrowded, e.uses());
        }
        if (e.disagreeing() && f.disagreeing++ == 0) f.firstDisagreeing = e;
    }
    return f;
}
