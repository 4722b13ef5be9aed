// Closedness, manifoldness and orientation of the imported surface.

#include "model/import/ClosedSurface.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "model/SurfaceEdges.h"

namespace {

/// Disjoint sets over 0..n-1.
struct UnionFind {
    // Starts as the identity: each index is its own set.
    std::vector<int> parent;
    explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    // Path halving: each step points i at its grandparent, so later finds walk shorter chains.
    int find(int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    void join(int a, int b) { parent[find(a)] = find(b); }
};

/// One use of an undirected edge: by which triangle, and whether it runs
/// along it from the smaller to the larger corner.
struct EdgeUse {
    int face;
    bool forward;
};
using EdgeUses = std::unordered_map<std::uint64_t, std::vector<EdgeUse>>;

// Each undirected edge collects its uses under edgeKey(a, b); forward records whether the triangle
// runs from the smaller corner.
EdgeUses edgeUses(const TriangleSoup& soup) {
    EdgeUses uses;
    uses.reserve(soup.faces.size() * 2);
    for (std::size_t f = 0; f < soup.faces.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int a = soup.faces[f][k], b = soup.faces[f][(k + 1) % 3];
            uses[edgeKey(a, b)].push_back({static_cast<int>(f), a < b});
        }
    return uses;
}

// counted(1, " edge is", " edges are") gives "1 edge is".
std::string counted(int n, const char* one, const char* many) { return std::to_string(n) + (n == 1 ? one : many); }

/// Every edge must join exactly two triangles; otherwise what is wrong.
std::string edgeProblem(const TriangleSoup& soup) {
    // Open edges are reported before crowded ones; the place named is the smaller node of the
    // first faulty edge.
    const SurfaceFaults f = surfaceFaults(surfaceEdges(soup.faces));
    if (f.open > 0)
        return "the surface is not closed: " + counted(f.open, " edge belongs", " edges belong") +
               " to only one triangle (a hole or an open rim), for example near the point " +
               pointText(soup.points[f.firstOpen.a]) +
               (f.crowded > 0 ? "; and " + std::to_string(f.crowded) + " edges are shared by more than two triangles"
                              : "");
    if (f.crowded > 0)
        return "the surface is not manifold: " + counted(f.crowded, " edge is", " edges are") +
               " shared by more than two triangles (up to " + std::to_string(f.mostCrowded) +
               "), for example near the point " + pointText(soup.points[f.firstCrowded.a]);
    return "";
}
/// Around every point the triangles must form one fan; two surfaces that
/// only touch at a point do not make one body.
std::string pinchProblem(const TriangleSoup& soup, const EdgeUses& uses) {
    // For each point, the faces that have it as a corner.
    std::vector<std::vector<int>> around(soup.points.size());
    for (std::size_t f = 0; f < soup.faces.size(); ++f)
        for (int c : soup.faces[f]) around[c].push_back(static_cast<int>(f));
    int pinched = 0, pinchedPoint = -1;
    for (std::size_t v = 0; v < around.size(); ++v) {
        const auto& fan = around[v];
        std::unordered_map<int, int> local;
        // Maps face numbers to positions in the fan, so UnionFind works over 0..fan.size()-1.
        for (std::size_t i = 0; i < fan.size(); ++i) local[fan[i]] = static_cast<int>(i);
        UnionFind sets(fan.size());
        for (int f : fan)
            for (int c : soup.faces[f]) {
                // Only edges from v to another corner count: two faces of the fan joined across
                // such an edge belong to one group around v.
                if (c == static_cast<int>(v)) continue;
                for (const EdgeUse& u : uses.at(edgeKey(static_cast<int>(v), c)))
                    if (local.count(u.face)) sets.join(local[f], local[u.face]);
            }
        // Roots count the groups; two cones meeting only at their tips share no edge at the tip,
        // giving 2 groups, so the tip is pinched.
        int groups = 0;
        for (std::size_t i = 0; i < fan.size(); ++i)
            if (sets.find(static_cast<int>(i)) == static_cast<int>(i)) ++groups;
        if (groups > 1 && pinched++ == 0) pinchedPoint = static_cast<int>(v);
    }
    if (pinched == 0) return "";
    return "the surface is not manifold: " + counted(pinched, " point joins", " points join") +
           " parts of the surface that only touch there, for example the point " + pointText(soup.points[pinchedPoint]);
}

/// Each face's piece and whether it must be turned to agree with its
/// neighbours: two neighbours agree when they run along their common edge
/// in opposite directions.
struct Orientation {
    // piece numbers each face's connected piece; turned says whether corners 1 and 2 must be
    // swapped.
    std::vector<int> piece;
    std::vector<bool> turned;
    int pieces = 0;
    std::string problem;
};

/// Walks each piece across its edges from a first face, deciding the turns.
Orientation orientPieces(const TriangleSoup& soup, const EdgeUses& uses) {
    Orientation o;
    const std::size_t faceCount = soup.faces.size();
    o.piece.assign(faceCount, -1);
    o.turned.assign(faceCount, false);
    std::vector<int> queue;
    // Each face not yet reached starts a new piece, walked depth-first with queue used as a stack.
    for (std::size_t start = 0; start < faceCount; ++start) {
        if (o.piece[start] >= 0) continue;
        o.piece[start] = o.pieces;
        queue.assign(1, static_cast<int>(start));
        while (!queue.empty()) {
            const int f = queue.back();
            queue.pop_back();
            for (int k = 0; k < 3; ++k) {
                const int a = soup.faces[f][k], b = soup.faces[f][(k + 1) % 3];
                const auto& list = uses.at(edgeKey(a, b));
                // Runs only after edgeProblem found none, so every edge has exactly two uses: this
                // face's and its neighbour's.
                const EdgeUse& mine = list[0].face == f ? list[0] : list[1];
                const EdgeUse& other = list[0].face == f ? list[1] : list[0];
                // Directions as they are after the turns decided so far.
                const bool wantTurn = other.forward == (mine.forward != o.turned[f]);
                // Neighbours agree when they run opposite ways along the edge; e.g. f not turned
                // with forward true, and the neighbour also forward, gives wantTurn true.
                if (o.piece[other.face] < 0) {
                    o.piece[other.face] = o.pieces;
                    o.turned[other.face] = wantTurn;
                    queue.push_back(other.face);
                } else if (o.turned[other.face] != wantTurn) {
                    // A face already decided the other way means no choice of turns satisfies
                    // every edge.
                    o.problem =
                        "the surface cannot be oriented: it has only one side (like a Moebius strip), "
                        "found near the point " +
                        pointText(soup.points[a]);
                    return o;
                }
            }
        }
        ++o.pieces;
    }
    return o;
}

/// With several pieces, keeps the largest (when allowed); returns its volume.
double keepLargestPiece(TriangleSoup& soup, const Orientation& o, bool allowed, BodyCheck& check) {
    // Sums signed volumes per piece; the turns were already applied by makeClosedBody, so each
    // sign tells whether the piece faces outwards or inwards.
    std::vector<double> volume(o.pieces, 0.0);
    for (std::size_t f = 0; f < soup.faces.size(); ++f) volume[o.piece[f]] += faceVolume(soup, soup.faces[f]);
    int largest = 0;
    // Compared by size, the first piece winning ties.
    for (int p = 1; p < o.pieces; ++p)
        if (std::fabs(volume[p]) > std::fabs(volume[largest])) largest = p;
    if (o.pieces > 1 && !allowed) {
        std::vector<double> sizes;
        for (double v : volume) sizes.push_back(std::fabs(v));
        // Sorted largest first; sizes[1] exists because there are at least two pieces here.
        std::sort(sizes.rbegin(), sizes.rend());
        char text[160];
        std::snprintf(text, sizeof text, " (volumes %.4g, %.4g%s)", sizes[0], sizes[1], o.pieces > 2 ? ", ..." : "");
        check.problem = "the model has " + std::to_string(o.pieces) + " separate pieces" + text +
                        "; a body is one closed surface (--largest-piece keeps only the largest)";
    } else if (o.pieces > 1) {
        // keep is built from o.piece before keepFaces changes the face list, since piece numbers
        // follow the old face order.
        std::vector<bool> keep(soup.faces.size());
        for (std::size_t f = 0; f < soup.faces.size(); ++f) keep[f] = o.piece[f] == largest;
        check.droppedPieces = o.pieces - 1;
        keepFaces(soup, keep);
    }
    // Signed, so the caller can tell an inward-facing piece by its sign.
    return volume[largest];
}

}  // namespace

BodyCheck makeClosedBody(TriangleSoup& soup, bool keepLargest) {
    BodyCheck check;
    const EdgeUses uses = edgeUses(soup);
    check.problem = edgeProblem(soup);
    // Pinches are looked for only on a surface whose edges passed, and orientation only after both
    // checks.
    if (check.problem.empty()) check.problem = pinchProblem(soup, uses);
    if (!check.problem.empty()) return check;
    const Orientation o = orientPieces(soup, uses);
    check.problem = o.problem;
    if (!check.problem.empty()) return check;
    for (std::size_t f = 0; f < soup.faces.size(); ++f)
        if (o.turned[f]) {
            std::swap(soup.faces[f][1], soup.faces[f][2]);
            ++check.turnedToAgree;
        }
    check.pieces = o.pieces;

    // Outwards: the piece must enclose a positive volume.
    const double volume = keepLargestPiece(soup, o, keepLargest, check);
    // Set when several pieces are refused.
    if (!check.problem.empty()) return check;
    const double box = boundsOf(soup.points).volume();
    // Negated comparisons make a NaN volume or box fail as well; a box of 8 needs a volume above
    // 8e-9.
    if (!(std::fabs(volume) > kSmallestVolumeShareOfBox * box) || !(box > 0)) {
        check.problem = "the surface encloses no volume (it is flat or folded onto itself)";
        return check;
    }
    // Consistent but facing inwards: swapping every triangle turns the whole surface outwards.
    if (volume < 0) {
        for (auto& f : soup.faces) std::swap(f[1], f[2]);
        check.turnedInsideOut = true;
    }
    check.ok = true;
    return check;
}
